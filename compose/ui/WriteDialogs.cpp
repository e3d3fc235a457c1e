// The compose window's six dialog commands: attachments, extension headers, signature, external editor,
// encoding and find, each through the dialog rule.
#include "compose/ui/AttachUnit.h"
#include "compose/ui/FindStrUnit.h"
#include "compose/ui/SettingsDialogs.h"
#include "compose/ui/SignatureUnit.h"
#include "compose/ui/WriteUnit.h"
#include "compose/ui/XHeaderUnit.h"
#include "platform/ui/Dialogs.h"

void TTarvoVoskWriteForm::AttachActionExecute() {
  RunDialog([this] {
    TAttachForm dialog(this, FModel->AttachFiles, [this](const QString& text) { SetStatusText(4, text); });
    (void)tv::ShowModal(dialog);
  });
}

void TTarvoVoskWriteForm::ActionHeaderFieldShowExecute() {
  RunDialog([this] {
    TXHeaderForm dialog(this, FModel->XHeaderLines, [this](const QString& text) { SetStatusText(6, text); });
    (void)tv::ShowModal(dialog);
  });
}

void TTarvoVoskWriteForm::ActionSignatureShowExecute() {
  RunDialog([this] {
    TSignatureForm dialog(this, FModel->SignatureLines);
    (void)tv::ShowModal(dialog);
  });
}

void TTarvoVoskWriteForm::ActionExtEditerShowExecute() {
  RunDialog([this] {
    TExtraEditerForm dialog(this, *FModel->AppData);
    (void)tv::ShowModal(dialog);
  });
}

void TTarvoVoskWriteForm::ActionEncodeSetExecute() {
  RunDialog([this] {
    TEncodeForm dialog(this, *FModel->AppData);
    (void)tv::ShowModal(dialog);
  });
}

void TTarvoVoskWriteForm::ActionFindStrExecute() {
  RunDialog([this] {
    TFindStrForm dialog(this);
    dialog.Editor = TTextEditor;
    dialog.FormShow();
    (void)tv::ShowModal(dialog);
    // It searched: what an earlier search said of its own string is over (the dialog itself says nothing).
    if (dialog.result() == QDialog::Accepted) ClearNotFound();
  });
}
