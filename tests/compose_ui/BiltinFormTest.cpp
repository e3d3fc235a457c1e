// The compose editor settings dialog: on its own over a settings file, and opened by F4 on compose windows.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSlider>
#include <QTabWidget>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/EditSettings.h"
#include "compose/ui/WriteUnit.h"
#include "compose/ui/biltinUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"
#include "widgets/ColorComboBox.h"

using namespace compose_test;

namespace {

// Drives the editor settings dialog in two ways: built directly over the fixture's tarvo.ini, or
// opened modally by a compose window's action and filled in by a scripted answer. The direct tests
// look at the widgets and at what OK writes to the file. The F4 tests also look at the live editor
// and highlighter, comparing the window that opened the dialog with others. The settings file is
// the state they all share, so the order of Put, opening a dialog or window, and taking a snapshot
// matters.
constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;

class BiltinForm : public ComposeStoreFixture {
protected:
  void TearDown() override {
    // Collected before the first delete: deleting a window also deletes its child dialogs, which
    // are top-level widgets too, so their pointers in the list being walked would dangle.
    std::vector<TTarvoVoskWriteForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) forms.push_back(f);
    for (TTarvoVoskWriteForm* f : forms) delete f;
  }
  [[nodiscard]] AnsiString Ini() const { return Root + "/tarvo.ini"; }
  // A file that cannot be read yields a marker text, so a before/after comparison also notices the
  // file being created.
  [[nodiscard]] AnsiString Bytes() const { return tv::ReadFileBytes(Ini()).value_or("<none>"); }
  void Put(const char* key, const AnsiString& value) {
    tv::IniFile ini(Ini());
    ini.WriteString("Editor", key, value);
    ini.Save();
  }
  // Opens the file anew for each read, so it sees what is on disk. The "-" tells a missing key
  // from an empty value.
  [[nodiscard]] AnsiString Get(const char* key) const { return tv::IniFile(Ini()).ReadString("Editor", key, "-"); }
  TTarvoVoskWriteForm* OpenWindow() {
    // Has no parent and is not freed by the tests; TearDown deletes it.
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
    form->show();
    return form;
  }
  std::unique_ptr<TBiltinForm> Dialog() {
    // Built on first use, so keys set with Put earlier in the test are in the file by then. Later
    // dialogs of the same test share this object.
    if (!app_) app_ = std::make_unique<TAppData>(Root);
    return std::make_unique<TBiltinForm>(nullptr, *app_, nullptr);
  }
  // F4 on the window, the dialog answered by fill.
  void RunF4(TTarvoVoskWriteForm* form, std::function<void(TBiltinForm&)> fill) {
    // Must be set up before trigger(), which does not return until the dialog has been answered.
    tv::DialogScript script;
    script.Answer([fill](QDialog& d) {
      auto& f = dynamic_cast<TBiltinForm&>(d);
      fill(f);
      // The answer is whatever result the buttons clicked in fill have left, so accepting or
      // rejecting is decided there.
      return f.result();
    });
    form->ActionBuiltinConfig->trigger();
    // Without this, a dialog that never opened would pass unnoticed, since the checks inside fill
    // would not run.
    EXPECT_EQ(script.Pending(), 0U);
  }

  // A fixture member, so it outlives the dialogs that are given a reference to it; those are
  // locals of the test body.
  std::unique_ptr<TAppData> app_;
};

TEST_F(BiltinForm, ShapeAndHelpByPage) {
  auto d = Dialog();
  EXPECT_EQ(d->windowTitle(), tv::Q8(u8"内蔵エディターの設定"));
  EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(d->minimumSize(), d->maximumSize());
  ASSERT_EQ(d->PC->count(), 5);
  const char8_t* captions[] = {u8"表示", u8"ガイド", u8"フォント", u8"禁則処理", u8"色"};
  // Indexed by page: the first three share one topic, while the last two have their own, 106
  // before 105.
  const int help[] = {104, 104, 104, 106, 105};
  for (int i = 0; i < 5; ++i) {
    d->PC->setCurrentIndex(i);
    EXPECT_EQ(d->PC->tabText(i), tv::Q8(captions[i]));
    EXPECT_EQ(d->HelpContext(), help[i]) << i;
  }
  // The loop above left page 4 current, so this shows that showing the form goes back to page 0.
  d->FormShow();
  EXPECT_EQ(d->PC->currentIndex(), 0);
  EXPECT_EQ(d->LB->item(16)->text(), tv::Q8(u8"括弧「　」"));
  d->TB_Size->setValue(24);
  EXPECT_EQ(d->LB_Size->text(), QStringLiteral("Size : 24"));
}

TEST_F(BiltinForm, ColourPageEnablingAndUnifyingAllEntries) {
  auto d = Dialog();
  for (int i = 0; i < kColorEntryCount; ++i) {
    d->LB->setCurrentRow(i);
    // Rows 0 to 20 allow both italic and a background, 21 to 24 and 26 only a background, and 25
    // neither.
    EXPECT_EQ(d->CB_Italic->isEnabled(), i <= 20) << i;
    EXPECT_EQ(d->CCB_Back->isEnabled(), i <= 24 || i == 26) << i;
  }
  d->LB->setCurrentRow(0);
  d->CCB_Back->SetValue(kBlue);
  // Copies the background of the selected row 0 to the other entries; Button5 below does the same
  // for the font colour.
  d->BTN_Back->click();
  d->CCB_Font->SetValue(kRed);
  d->Button5->click();
  for (std::size_t i = 0; i < 35; ++i) {
    EXPECT_EQ(d->Colors[i].BkColor, kBlue) << i;
    EXPECT_EQ(d->Colors[i].Color, kRed) << i;
  }
  d->BTN_OK->click();
  // The font colour comes first and the background last. TColor keeps red in its low byte, so
  // 0x0000FF is written as clRed.
  EXPECT_EQ(Get("RulerMark"), "clRed,0,0,0,clBlue");
  EXPECT_EQ(Get("WrapLineColor"), "clRed,0,0,0,clBlue");
}

TEST_F(BiltinForm, BoxesWriteTheirOwnKeys) {
  Put("WrapByte", "0");
  auto d = Dialog();
  // The stored 0 is not shown as it is: the box opens at 20, and OK writes that 20 back.
  EXPECT_EQ(d->SE_WrapByte->value(), 20);
  d->CB_Punctuation->setChecked(true);
  d->CB_TabIndent->setChecked(true);
  d->CB_SoftTab->setChecked(true);
  d->ED_Punctation->setText(QStringLiteral("x"));
  d->ED_LeadStr->clear();
  // Between them the two buttons put the default texts back over the "x" and the emptied box, as
  // the stored values show below.
  d->Button1->click();
  d->Button2->click();
  d->BTN_OK->click();
  EXPECT_EQ(Get("PunctuationWrap"), "1");
  // Boxes left unticked are written too, as "0"; a skipped key would read "-".
  EXPECT_EQ(Get("RetWrap"), "0");
  EXPECT_EQ(Get("AutoIndent"), "0");
  EXPECT_EQ(Get("TabIndent"), "1");
  EXPECT_EQ(Get("SoftTab"), "1");
  EXPECT_EQ(Get("WrapByte"), "20");
  EXPECT_EQ(Get("Punctuation"), DefaultPunctuation());
  EXPECT_EQ(Get("LeadStr"), DefaultLeadStr());
  auto again = Dialog();
  EXPECT_TRUE(again->CB_TabIndent->isChecked());
  EXPECT_FALSE(again->CB_AutoIndent->isChecked());
}

TEST_F(BiltinForm, F4OkChangesOnlyTheOpeningWindow) {
  TTarvoVoskWriteForm* first = OpenWindow();
  TTarvoVoskWriteForm* second = OpenWindow();
  TTextEditorEx& editor = *first->TTextEditor;
  // Snapshots of a window that is already open when OK is clicked. It has to keep these values
  // although the file changes.
  const TColor quoteBefore = second->MailF->Quotation(1).BkColor();
  const int wrapBefore = second->TTextEditor->WrapOption().WrapByte();
  RunF4(first, [](TBiltinForm& f) {
    EXPECT_EQ(f.PC->currentIndex(), 0);
    f.CB_RET->setChecked(true);
    f.SE_WrapByte->setValue(40);
    f.TB_Size->setValue(14);
    f.BTN_OK->click();
  });
  EXPECT_EQ(Get("Kaigyo"), "1");
  EXPECT_EQ(Get("WrapByte"), "40");
  // The font name was not touched in the dialog, yet it is stored and applied: OK takes over all
  // pages, not just the edited fields.
  EXPECT_EQ(Get("Font"), tv::Sjis(u8"ＭＳ ゴシック"));
  EXPECT_TRUE(editor.Marks().RetMark.Visible());
  EXPECT_EQ(editor.WrapOption().WrapByte(), 40);
  EXPECT_EQ(editor.FontSize(), 14);
  EXPECT_EQ(editor.FontName(), tv::Sjis(u8"ＭＳ ゴシック"));
  EXPECT_EQ(first->MailF->Quotation(1).BkColor(), 0x808080);  // level 1: white on gray
  EXPECT_EQ(first->MailF->Brackets().Items(5).ItemColor.Style(), fsBold);
  EXPECT_FALSE(second->TTextEditor->Marks().RetMark.Visible());
  EXPECT_EQ(second->TTextEditor->WrapOption().WrapByte(), wrapBefore);
  EXPECT_EQ(second->MailF->Quotation(1).BkColor(), quoteBefore);
  // A window opened afterwards loads what was stored.
  TTarvoVoskWriteForm* third = OpenWindow();
  EXPECT_TRUE(third->TTextEditor->Marks().RetMark.Visible());
  EXPECT_EQ(third->TTextEditor->WrapOption().WrapByte(), 40);
  EXPECT_EQ(third->TTextEditor->FontSize(), 14);
  EXPECT_EQ(third->MailF->Quotation(1).BkColor(), 0x808080);
}

// The character boxes of 禁則処理 are kept in the settings file (CP932): what it cannot keep as typed is named at OK,
// and No writes nothing.
TEST_F(BiltinForm, WrapCharacterBoxesNameWhatTheFileCannotKeep) {
  // Each row names a key, its box, the typed UTF-8 text, what is stored, and the list of
  // characters the question must show. In the second row both characters are named, though only
  // the first becomes "?"; the wave dash is replaced by the full-width tilde.
  const struct {
    const char* Key;
    QLineEdit* TEditorSettingsPages::*Box;
    const char* Typed;
    const char8_t* Kept;
    const char* Named;
  } rows[] = {
      {"Punctuation", &TEditorSettingsPages::ED_Punctation, "A😀B", u8"A?B", "\n😀\n"},
      {"LeadStr", &TEditorSettingsPages::ED_LeadStr, "鷗〜", u8"?～", "\n鷗 〜\n"},
      {"FollowStr", &TEditorSettingsPages::ED_FollowStr, "「😀", u8"「?", "\n😀\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Key);
    auto d = Dialog();
    (d.get()->*row.Box)->setText(QString::fromUtf8(row.Typed));
    // Taken anew for each row, because the Yes of the row before has changed the file.
    const AnsiString before = Bytes();
    tv::DialogScript script;
    // One answer for each click on OK: the first is refused, the second agreed.
    script.Answer(tv::mrNo).Answer(tv::mrYes);
    d->BTN_OK->click();
    EXPECT_EQ(Bytes(), before);
    // Still 0 after No, so the dialog has not been accepted and the second click works on the same
    // text.
    EXPECT_EQ(d->result(), 0);
    d->BTN_OK->click();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_TRUE(script.Calls[0].Text.contains(QString::fromUtf8(row.Named))) << script.Calls[0].Text.toStdString();
    EXPECT_EQ(Get(row.Key), tv::Sjis(row.Kept));
  }
}

TEST_F(BiltinForm, CancelAndABlankDigitChangeNothing) {
  // Written before the window opens and before the snapshot, so this key is already part of the
  // bytes compared below.
  Put("onTop", "0");
  TTarvoVoskWriteForm* form = OpenWindow();
  TTextEditorEx& editor = *form->TTextEditor;
  const AnsiString before = Bytes();
  const int wrap = editor.WrapOption().WrapByte();
  RunF4(form, [](TBiltinForm& f) {
    f.CB_RET->setChecked(true);
    f.SE_WrapByte->setValue(30);
    f.BTN_CANCEL->click();
  });
  EXPECT_EQ(Bytes(), before);
  RunF4(form, [](TBiltinForm& f) {
    // Shown explicitly, as the isVisible() check after the refused OK needs a dialog that is on
    // screen.
    f.show();
    f.CB_RET->setChecked(true);
    f.ME_LeftBarColumn->clear();
    // With the digit box blank, OK neither closes nor saves; it moves the focus to that box.
    // Cancel then ends the dialog, and the ticked CB_RET is dropped as well.
    f.BTN_OK->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.focusWidget(), f.ME_LeftBarColumn);
    f.BTN_CANCEL->click();
  });
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(editor.Marks().RetMark.Visible());
  EXPECT_EQ(editor.WrapOption().WrapByte(), wrap);
}

}  // namespace
