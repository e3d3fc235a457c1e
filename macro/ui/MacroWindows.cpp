#include "macro/ui/MacroWindows.h"

#include "app/AppData.h"
#include "app/ui/MacroEntryPoints.h"
#include "macro/ui/MacroEditUnit.h"
#include "macro/ui/MacroListUnit.h"

void RegisterMacroWindows(const AnsiString& iniFileName) {
  // The settings file lies in the data root, and so do the macros that the run command offers.
  const std::size_t slash = iniFileName.rfind('/');
  const AnsiString root = slash == AnsiString::npos ? AnsiString(".") : iniFileName.substr(0, slash + 1);
  MacroEntryPoints().ShowList = [iniFileName, root](QWidget* owner) {
    ShowMacroList(owner, iniFileName, TAppData(root).MacroDir());
  };
  MacroEntryPoints().ShowEditor = [iniFileName, root](QWidget* owner) {
    ShowMacroEditor(owner, iniFileName, TAppData(root).MacroDir());
  };
}
