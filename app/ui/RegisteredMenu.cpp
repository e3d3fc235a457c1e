// The registered-item menu builder.
#include "app/ui/RegisteredMenu.h"

#include <QAction>
#include <QMenu>

#include "platform/ui/QtStrings.h"
#include "platform/ui/ShortcutText.h"

// Rebuilds the variable tail of a menu from numbered ini records, so a second call replaces the
// earlier entries instead of doubling them. The handler copies run, so whatever it captures must
// live as long as the actions.
void BuildRegisteredItems(QMenu* menu, const tv::IniFile& ini, const TRegisteredMenuSpec& items,
                          const std::vector<QAction*>& builtIn, const std::function<void(int tag)>& run,
                          bool enabled) {
  const QList<QAction*> entries = menu->actions();
  // The list is a copy taken before the loop, so removing actions from the menu does not shift the
  // indexes.
  for (qsizetype i = items.FixedCount; i < entries.size(); ++i) {
    menu->removeAction(entries[i]);
    // An action with another parent is just taken out of the menu, since its owner still holds it.
    if (entries[i]->parent() == menu) delete entries[i];
  }
  const int count = ini.ReadInteger(items.Section, "itemCount", 0);
  for (int n = 1; n <= count; ++n) {
    const AnsiString i = std::to_string(n);
    // A skipped record leaves a gap: with 1 and 3 on, the tags are 1 and 3.
    if (ini.ReadString(items.Section, items.FlagKey + i, "") != "ON") continue;
    auto* action = new QAction(tv::ToQ(ini.ReadString(items.Section, "Title" + i, "")), menu);
    action->setProperty("tag", n);
    action->setProperty("registeredSection", tv::ToQ(items.Section));
    // Two actions on one key would both stay silent; the built-in one came first in the menus.
    const QKeySequence key = tv::TextToShortCut(tv::ToQ(ini.ReadString(items.Section, "ShortCut" + i, "")));
    bool taken = false;
    for (const QAction* b : builtIn) taken = taken || (!key.isEmpty() && b->shortcut() == key);
    if (!taken) action->setShortcut(key);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, [run, n] { run(n); });
    menu->addAction(action);
  }
}
