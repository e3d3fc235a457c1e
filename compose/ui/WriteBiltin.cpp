// The compose window's command エディタの設定: the editor settings dialog for this window's editor.
#include "app/ui/EditSettingsLoader.h"
#include "compose/ui/WriteUnit.h"
#include "compose/ui/biltinUnit.h"
#include "platform/ui/Dialogs.h"

void TTarvoVoskWriteForm::ActionBuiltinConfigExecute() {
  RunDialog([this] {
    TBiltinForm dialog(this, *FModel->AppData, [this] {
      TEditSettingsLoader(*FModel->AppData).LoadEditorSettings("Editor", *TTextEditor, *MailF);
    });
    (void)tv::ShowModal(dialog);
  });
}
