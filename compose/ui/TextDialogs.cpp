// The extension-header and signature editors: a plain editor without word wrap and OK / キャンセル / ヘルプ.
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "compose/ComposeDialogs.h"
#include "compose/ui/SignatureUnit.h"
#include "compose/ui/XHeaderUnit.h"
#include "editor/TextEditorScreenStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Lays out the editor and the three buttons; returns the editor. Text that would lose characters on its way in
// asks first, naming place.
TTextEditorEx* BuildTextDialog(QDialog& d, const char8_t* caption, const char8_t* place, int help, QPushButton*& ok,
                               QPushButton*& cancel, QPushButton*& helpBtn) {
  d.setWindowTitle(Q8(caption));
  auto* root = new QVBoxLayout(&d);
  auto* editor = new TTextEditorEx(&d);
  editor->setObjectName(QStringLiteral("TTextEditor"));
  editor->SetWordWrap(false);
  editor->SetFontName(tv::Sjis(u8"ＭＳ ゴシック"));
  editor->OnLossyText = [&d, place](const QString& text) { return tv::AgreeToInsert(&d, text, Q8(place)); };
  root->addWidget(editor, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok = new QPushButton(QStringLiteral("OK"), &d);
  ok->setObjectName(QStringLiteral("OKBtn"));
  ok->setDefault(true);
  cancel = new QPushButton(Q8(u8"キャンセル"), &d);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  helpBtn = new QPushButton(Q8(u8"ヘルプ(&H)"), &d);
  helpBtn->setObjectName(QStringLiteral("BB_Help"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(helpBtn);
  root->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
  QObject::connect(helpBtn, &QPushButton::clicked, &d, [help] { (void)tv::OpenHelp(tv::kProgramHelpFile, help); });
  d.resize(480, 300);
  return editor;
}

// Before OK keeps the editor's text: the "?" that stand for lost characters are named, and No keeps the dialog.
bool AgreeToKeep(QDialog& d, TTextEditorEx& editor, const char8_t* place) {
  const WideString lost = StandInsLost(editor.ScreenStrings()->AllStandIns());
  return tv::AgreeToStore(&d, Q8(place), QString::fromStdU16String(lost));
}

constexpr const char8_t* kXHeaderPlace = u8"拡張ヘッダ";
constexpr const char8_t* kSignaturePlace = u8"署名";

}  // namespace

TXHeaderForm::TXHeaderForm(QWidget* owner, std::vector<AnsiString>& lines, std::function<void(const QString&)> setPanel6)
    : QDialog(owner), FLines(lines), FSetPanel6(std::move(setPanel6)) {
  setObjectName(QStringLiteral("XHeaderForm"));
  TTextEditor = BuildTextDialog(*this, u8"拡張ヘッダフィールド", kXHeaderPlace, 91, OKBtn, CancelBtn, BB_Help);
  // One header per line: a click past a line's end must not pad the next header with blanks (a folded line).
  TTextEditor->Caret().FreeCaret = false;
  if (!FLines.empty()) TTextEditor->Lines().SetTextStr(TextOfLines(FLines));
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

void TXHeaderForm::OKBtnClick() {
  if (!AgreeToKeep(*this, *TTextEditor, kXHeaderPlace)) return;
  FLines = LinesOfText(TTextEditor->Lines().GetTextStr());
  // Lines that are all blank hold no header.
  bool any = false;
  for (const AnsiString& line : FLines) any = any || line.find_first_not_of(" \t") != AnsiString::npos;
  if (!any) FLines.clear();
  if (FSetPanel6) FSetPanel6(FLines.empty() ? QString() : QStringLiteral("XHeader"));
  accept();
}

TSignatureForm::TSignatureForm(QWidget* owner, AnsiString& signature) : QDialog(owner), FSignature(signature) {
  setObjectName(QStringLiteral("SignatureForm"));
  TTextEditor = BuildTextDialog(*this, u8"署名の編集", kSignaturePlace, 88, OKBtn, CancelBtn, BB_Help);
  TTextEditor->Lines().SetTextStr(FSignature);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
}

void TSignatureForm::OKBtnClick() {
  if (!AgreeToKeep(*this, *TTextEditor, kSignaturePlace)) return;
  // Stored as the window keeps it: every line followed by CR LF.
  AnsiString text;
  for (const AnsiString& line : LinesOfText(TTextEditor->Lines().GetTextStr())) text += line + "\r\n";
  FSignature = text;
  accept();
}
