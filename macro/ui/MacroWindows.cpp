#include "macro/ui/MacroWindows.h"

#include "app/ui/MacroEntryPoints.h"
#include "macro/ui/MacroEditUnit.h"
#include "macro/ui/MacroListUnit.h"

void RegisterMacroWindows(const AnsiString& iniFileName) {
  MacroEntryPoints().ShowList = [iniFileName](QWidget* owner) { ShowMacroList(owner, iniFileName); };
  MacroEntryPoints().ShowEditor = [iniFileName](QWidget* owner) { ShowMacroEditor(owner, iniFileName); };
}
