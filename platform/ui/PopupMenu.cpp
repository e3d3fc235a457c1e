#include "platform/ui/PopupMenu.h"

#include <QMenu>

namespace tv {

namespace {
std::function<QAction*(QMenu&)>& Script() {
  static std::function<QAction*(QMenu&)> script;
  return script;
}
}  // namespace

QAction* PopupMenuAt(QMenu& menu, const QPoint& at) {
  if (Script()) return Script()(menu);
  return menu.exec(at);
}

void SetPopupMenuScriptForTests(std::function<QAction*(QMenu&)> choose) { Script() = std::move(choose); }

}  // namespace tv
