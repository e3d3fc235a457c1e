// What a compose window uses of the main window: the tool dialogs, the version dialog and the macro commands.
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "app/ui/ToolUnit.h"
#include "app/ui/VarsionUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/ui/Dialogs.h"

TWriteFormHooks TTarvoVoskMainForm::WriteFormHooks() {
  TWriteFormHooks hooks;
  hooks.ToolConfig = [this](QWidget* owner) {
    TToolListForm form(*AppData, owner);
    (void)tv::ShowModal(form);
    MM_ToolClick();
  };
  hooks.ToolExecute = [this](QWidget* owner) {
    // Expanded for the compose window that opened it, not for whichever was created last.
    auto* compose = qobject_cast<TTarvoVoskWriteForm*>(owner);
    TToolExecuteForm form(
        *AppData, "Write",
        [compose](const AnsiString& text) { return compose ? compose->ExpandCommandMacros(text) : text; }, owner);
    (void)tv::ShowModal(form);
  };
  hooks.VersionShow = [](QWidget* owner) {
    TVarsionForm form(owner);
    (void)tv::ShowModal(form);
  };
  const TMacroEntryPoints& macros = MacroEntryPoints();
  if (macros.ShowList) hooks.MacroConfig = [this] { ActionMacroConfigExecute(); };
  if (macros.Execute)
    hooks.RunMacroFile = [](QWidget* form, const AnsiString& file) { MacroEntryPoints().Execute(form, file); };
  if (macros.ShowEditor) hooks.MacroEdit = [](QWidget* owner) { MacroEntryPoints().ShowEditor(owner); };
  return hooks;
}
