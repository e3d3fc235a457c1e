/*
 * Turns the numbered entries of a settings section into menu actions and replaces them when the
 * menu is built again. ReadRegisteredItems yields the entries that are switched on, and
 * BuildRegisteredMenu puts one action for each behind the menu's fixed part. RegisteredItemTag
 * maps such an action back to its entry number. The last two are tied by dynamic properties on the
 * action: a marker that sets generated actions apart, and the tag itself.
 */
#include "platform/ui/RegisteredMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "platform/ui/QtStrings.h"
#include "platform/ui/ShortcutText.h"

namespace tv {
namespace {

constexpr const char* kGenerated = "registeredItem";

// Whether an action of window other than the generated entries holds keys.
bool ShortcutTaken(const QWidget* window, const QKeySequence& keys) {
  if (window == nullptr) return false;
  // The search is recursive, so actions owned by the window's menus count as well as its own.
  for (const QAction* action : window->findChildren<QAction*>())
    if (!action->property(kGenerated).toBool() && action->shortcuts().contains(keys)) return true;
  return false;
}

}  // namespace

std::vector<RegisteredItem> ReadRegisteredItems(const IniFile& ini, const AnsiString& section,
                                                const AnsiString& flagKey) {
  std::vector<RegisteredItem> items;
  const int count = ini.ReadInteger(section, "itemCount", 0);
  for (int n = 1; n <= count; ++n) {
    const AnsiString number = std::to_string(n);
    // A skipped entry leaves a gap instead of renumbering the rest: with only 1 and 3 switched on,
    // the tags are 1 and 3.
    if (ini.ReadString(section, flagKey + number, "") != "ON") continue;
    items.push_back({n, ini.ReadString(section, "Title" + number, ""), ini.ReadString(section, "ShortCut" + number, "")});
  }
  return items;
}

void BuildRegisteredMenu(QMenu& menu, int fixedCount, const std::vector<RegisteredItem>& items,
                         const std::function<void(int tag)>& onClick, const QWidget* window) {
  // A copy of the list, so removing actions below does not shift the indexes being walked.
  const QList<QAction*> actions = menu.actions();
  for (qsizetype i = fixedCount; i < actions.size(); ++i) {
    QAction* action = actions[i];
    menu.removeAction(action);
    // Deleted at once: a late deletion would leave its shortcut alive beside the new entry's.
    if (action->parent() == &menu) delete action;
  }
  for (const RegisteredItem& item : items) {
    auto* action = new QAction(ToQ(item.Caption), &menu);
    action->setProperty(kGenerated, true);
    action->setProperty("tag", item.Tag);
    const QKeySequence keys = TextToShortCut(item.ShortCut);
    if (!keys.isEmpty() && !ShortcutTaken(window, keys)) {
      action->setShortcut(keys);
      action->setShortcutContext(Qt::WindowShortcut);
    }
    // Copied because item refers into the caller's vector, which may be gone when the entry is
    // chosen.
    const int tag = item.Tag;
    QObject::connect(action, &QAction::triggered, &menu, [onClick, tag] {
      if (onClick) onClick(tag);
    });
    menu.addAction(action);
  }
}

int RegisteredItemTag(const QAction* action) {
  if (action == nullptr || !action->property(kGenerated).toBool()) return 0;
  return action->property("tag").toInt();
}

}  // namespace tv
