#include "macro/ui/MacroWindows.h"

#include "macro/ui/MacroEditUnit.h"
#include "macro/ui/MacroListUnit.h"
#include "platform/ui/MacroEntryPoints.h"

void RegisterMacroWindows(const AnsiString& iniFileName) {
  tv::MacroEntries().ShowList = [iniFileName](QWidget* owner) { ShowMacroList(owner, iniFileName); };
  tv::MacroEntries().ShowEditor = [iniFileName](QWidget* owner) { ShowMacroEditor(owner, iniFileName); };
}
