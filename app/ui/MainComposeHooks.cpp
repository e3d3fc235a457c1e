// The main window's commands that a compose window calls.
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"

TWriteFormHooks TTarvoVoskMainForm::ComposeHooks() {
  TWriteFormHooks hooks;
  // Left empty while the macro windows are not registered: the compose window then disables the items.
  if (MacroEntryPoints().ShowList) hooks.MacroConfig = [this] { ActionMacroConfigExecute(); };
  hooks.MacroEdit = MacroEntryPoints().ShowEditor;
  return hooks;
}
