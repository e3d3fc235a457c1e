// The signature editor "署名の編集" of one compose window.
#pragma once

#include <QDialog>

#include "platform/core/Strings.h"

class QPushButton;
class TTextEditorEx;

class TSignatureForm : public QDialog {
public:
  // signature: the window's SignatureLines (every line followed by CR LF).
  TSignatureForm(QWidget* owner, AnsiString& signature);

  TTextEditorEx* TTextEditor = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *BB_Help = nullptr;

  void OKBtnClick();

private:
  AnsiString& FSignature;
};
