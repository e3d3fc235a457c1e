/*
 * Runs a menu and returns the chosen action, taking the choice from the active DialogScript when
 * there is one.
 */
#include "platform/ui/PopupMenu.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

#include "platform/ui/Dialogs.h"

namespace tv {

QAction* PopupMenu(QMenu& menu, const QPoint& at) {
  if (DialogScript* script = DialogScript::Active()) {
    const QList<QAction*> actions = menu.actions();
    QStringList texts;
    for (QAction* action : actions) texts << action->text();
    TDialogCall call{TDialogCall::dkModal, QStringLiteral("popup"), texts.join(QLatin1Char('\n'))};
    const std::optional<DialogScript::Entry> answer = script->Take();
    call.Answered = answer.has_value();
    script->Calls.push_back(call);
    // No answer left counts as 0. Positions include separators: in "Copy", separator, "Paste", 3
    // picks "Paste".
    const int position = answer ? answer->Result : 0;
    return position >= 1 && position <= actions.size() ? actions[position - 1] : nullptr;
  }
  return menu.exec(at);
}

}  // namespace tv
