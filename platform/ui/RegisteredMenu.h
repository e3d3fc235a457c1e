// Menus of user-registered items (tools, macros): numbered entries of one settings section become menu
// entries after the menu's fixed ones.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/IniFile.h"
#include "platform/core/Strings.h"

class QAction;
class QMenu;
class QWidget;

namespace tv {

struct RegisteredItem {
  int Tag = 0;  // the entry's number n
  AnsiString Caption;
  AnsiString ShortCut;  // stored shortcut text
};

// Entries 1..itemCount of section whose flagKey<n> is exactly "ON", in order: caption Title<n>, shortcut
// ShortCut<n>.
[[nodiscard]] std::vector<RegisteredItem> ReadRegisteredItems(const IniFile& ini, const AnsiString& section,
                                                              const AnsiString& flagKey);

// Drops every entry of menu after the first fixedCount (separators count), then appends one entry per item
// with its caption, its Tag (property "tag") and its shortcut, which is left off when the text is no shortcut
// or when another action of window already holds it. Choosing an entry calls onClick with its Tag.
void BuildRegisteredMenu(QMenu& menu, int fixedCount, const std::vector<RegisteredItem>& items,
                         const std::function<void(int tag)>& onClick, const QWidget* window);

// The Tag of an entry made here; 0 for any other action.
[[nodiscard]] int RegisteredItemTag(const QAction* action);

}  // namespace tv
