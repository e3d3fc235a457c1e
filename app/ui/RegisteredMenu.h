// The entries of registered tools and macros in a menu: one builder for the main window's Tools and Macro
// submenus and the compose window's menus.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/IniFile.h"
#include "platform/core/Strings.h"

class QAction;
class QMenu;

struct TRegisteredMenuSpec {
  AnsiString Section;  // "Tool" or "Macro"
  AnsiString FlagKey;  // "MainMenu" or "WriteMenu"
  int FixedCount = 0;  // entries at the top of the menu that stay
};

// Removes every entry after the fixed ones, then appends one per record n (1..itemCount) whose flag is exactly
// "ON": caption Title<n>, the properties "tag" = n and "registeredSection" = the section, the shortcut of ShortCut<n> unless the text names no key or a
// built-in action already holds it. Each entry's trigger calls run with its tag.
void BuildRegisteredItems(QMenu* menu, const tv::IniFile& ini, const TRegisteredMenuSpec& items,
                          const std::vector<QAction*>& builtIn, const std::function<void(int tag)>& run,
                          bool enabled = true);
