// Pop-up menus shown where a caller asks, scriptable in tests like the dialogs.
#pragma once

#include <functional>

#include <QPoint>

class QAction;
class QMenu;

namespace tv {

// Shows the menu at the screen point and waits; the chosen action, or null when the menu was dismissed.
QAction* PopupMenuAt(QMenu& menu, const QPoint& at);

// Tests: while set, nothing is shown and choose picks the answer (it sees the menu as filled).
void SetPopupMenuScriptForTests(std::function<QAction*(QMenu&)> choose);

}  // namespace tv
