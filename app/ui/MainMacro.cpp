// The macro binding joined to the program: the entry point that runs a file for a calling window, and what the
// binding reads of the main window.
#include <QApplication>

#include "app/AppData.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "macro/binding/TarvoMacro.h"

void RegisterMacroBinding() {
  MacroEntryPoints().Execute = [](QWidget* form, const AnsiString& fileName) {
    TTarvoMacro macro(form);
    macro.Execute(fileName);
  };
  MacroEntryPoints().Running = [] { return TTarvoMacro::Running() != nullptr; };
  TMacroMainWindowHooks& hooks = MacroMainWindowHooks();
  auto mainForm = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TTarvoVoskMainForm*>(w)) return form;
    return static_cast<TTarvoVoskMainForm*>(nullptr);
  };
  hooks.UserName = [mainForm] {
    TTarvoVoskMainForm* form = mainForm();
    return form ? form->AppData->UserName() : AnsiString();
  };
  hooks.Viewers = [](QWidget* caller) {
    std::vector<TTextEditorEx*> viewers;
    if (auto* form = qobject_cast<TTarvoVoskMainForm*>(caller)) viewers = {form->BodyView, form->HeadView};
    return viewers;
  };
  hooks.DataRoot = [mainForm] {
    TTarvoVoskMainForm* form = mainForm();
    return form ? form->RootDir() : AnsiString(".");
  };
}
