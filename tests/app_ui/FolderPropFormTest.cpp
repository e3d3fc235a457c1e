// The folder properties dialog on a main window over a temporary data root.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "app/AppData.h"
#include "app/FolderProperty.h"
#include "app/MailStore.h"
#include "app/MailView.h"
#include "app/ui/FolderPropUnit.h"
#include "app/ui/MainUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ReplacedTexts.h"

namespace {

// Drives the folder property dialog over a real main window and checks what reaches the property
// file, the editors and the mail viewer. The fixture gives the main window a temporary data root
// and one current folder, which the dialog takes from that window. A file a test needs is written
// before Dialog() is called, because the constructor loads it. Tests then set fields, send keys or
// call the click handlers directly, and read the result back as raw bytes, as ini values or
// through LoadFolderProperty. Where a message box is expected, a DialogScript has to be alive
// before the call that raises it, and its answers are used up in order.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

class FolderPropForm : public ::testing::Test {
protected:
  void SetUp() override {
    main_ = std::make_unique<TTarvoVoskMainForm>(Root());
    main_->show();
    // A fatal failure here makes gtest skip the test body, so no test runs on a window that never
    // came up.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get()));
    ASSERT_TRUE(tv::ForceDirectories(Dir()));
    // The dialog gets only the main window as argument, so directory and caption must be set
    // before Dialog(). The caption comes back inside the brackets of the dialog's title.
    main_->AppData->SetFolderDir(Dir());
    main_->AppData->SetFolderCaption(S(u8"u - 受信フォルダ"));
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString Dir() const { return Root() + "/u/" + S(u8"受信フォルダ"); }
  [[nodiscard]] AnsiString File() const { return tv::ReadFileBytes(FolderPropertyFile(Dir())).value_or("<none>"); }
  // A dialog owned by the main window, as the opener makes it.
  TFolderPropForm& Dialog() {
    dialog_ = new TFolderPropForm(*main_);
    return *dialog_;
  }

  // Declared before main_, so it is destroyed after it: the directory outlives the window that
  // works in it.
  QTemporaryDir dir_;
  std::unique_ptr<TTarvoVoskMainForm> main_;
  // Not an owner: the main window is. After a test's own delete it dangles until the next Dialog()
  // call sets it again.
  TFolderPropForm* dialog_ = nullptr;
};

TEST_F(FolderPropForm, OkWithoutEditsLeavesTheFileByteIdentical) {
  // Each line is stored inside one added pair of quotes, and only that pair comes off: ""quoted""
  // loads as "quoted" with its quotes, and three quotes load as one. The quotes also keep the
  // leading blanks. In CP932 the second byte of ソ and of 表 is 0x5C, the backslash, so handling
  // that byte as an escape would damage Line4.
  const AnsiString file =
      "[Mail]\r\nMidiku=4\r\n"
      "[MesTemplate]\r\nLineCount=4\r\nLine1=\"  indented\"\r\nLine2=\"\"quoted\"\"\r\nLine3=\"\"\"\r\nLine4=\"" +
      S(u8"ソフト 表計算") + "\"\r\n"
      "[Address]\r\nTo=\"a@x.jp\"\r\nSubject=\"  s \"\r\nCc=\"\"\r\nBcc=\"\"\r\n"
      "[KeyWord]\r\nLineCount=1\r\nLine1=\"urgent\"\r\n";
  ASSERT_TRUE(tv::WriteFileBytes(FolderPropertyFile(Dir()), file));
  TFolderPropForm& d = Dialog();
  EXPECT_EQ(d.windowTitle(), tv::Q8(u8"プロパティ [u - 受信フォルダ]"));
  EXPECT_EQ(d.Edit2->text(), "  s ");
  EXPECT_EQ(d.Editors[0]->Lines().GetTextStr(), "  indented\r\n\"quoted\"\r\n\"\r\n" + S(u8"ソフト 表計算") + "\r\n");
  d.BTN_OKClick();
  // Equal bytes also mean that the unread count and the empty Cc and Bcc stay, and that the empty
  // signature and header boxes add no section.
  EXPECT_EQ(File(), file);
}

TEST_F(FolderPropForm, ClearingOneEditorRemovesOnlyItsSectionAndTheUnreadCountSurvives) {
  ASSERT_TRUE(tv::WriteFileBytes(FolderPropertyFile(Dir()),
                                 "[Mail]\r\nMidiku=1\r\n[Signature]\r\nLineCount=1\r\nLine1=\"--\"\r\n"
                                 "[XHeader]\r\nLineCount=1\r\nLine1=\"X-A: 1\"\r\n"));
  TFolderPropForm& d = Dialog();
  d.Editors[2]->Lines().SetTextStr("");
  // The dialog loaded while the count was 1. Writing back a copy taken at opening would bring that
  // 1 back in place of 9.
  ASSERT_TRUE(WriteFolderUnread(Dir(), 9));  // a receive while the dialog is open
  d.BTN_OKClick();
  const tv::IniFile ini(FolderPropertyFile(Dir()));
  EXPECT_FALSE(ini.SectionExists("Signature"));
  EXPECT_EQ(ini.ReadString("XHeader", "Line1", ""), "X-A: 1");
  EXPECT_EQ(ini.ReadInteger("Mail", "Midiku", 0), 9);
  // The file had no [Address] section: OK writes all four keys even when their fields are empty.
  for (const char* key : {"To", "Cc", "Bcc", "Subject"}) EXPECT_TRUE(ini.ValueExists("Address", key)) << key;
}

TEST_F(FolderPropForm, MenusInsertAtTheCaretOfTheirEditor) {
  // The five editors sit on pages 0 to 3 and 5, so editor 4 belongs to page 5. The numbers given
  // to the click handlers are positions in the menus.
  const struct {
    const char* name;
    int page;
    std::function<void(TFolderPropForm&)> click;
    int editor;  // -1: nothing inserted anywhere
    const char8_t* text;
  } rows[] = {
      {"example-1", 0, [](TFolderPropForm& d) { d.N1Click(1); }, 0, u8"%NAME%です。(%YYYY%/%MM%/%DD%)"},
      {"example-2", 1, [](TFolderPropForm& d) { d.Beack1Click(0); }, 1, u8"On %date%\r\n%from% wrote:\r\n"},
      {"macro-on-page-1", 0, [](TFolderPropForm& d) { d.N4Click(17); }, 0, u8"%dddd%"},
      {"macro-on-page-2", 1, [](TFolderPropForm& d) { d.N4Click(6); }, 1, u8"%hh%"},
      {"macro-on-page-3", 2, [](TFolderPropForm& d) { d.N4Click(13); }, 2, u8"%address%"},
      {"macro-on-header-page", 3, [](TFolderPropForm& d) { d.N4Click(0); }, -1, nullptr},
      {"macro-on-keyword-page", 5, [](TFolderPropForm& d) { d.N4Click(0); }, -1, nullptr},
      {"reply-macro", 1, [](TFolderPropForm& d) { d.N18Click(13); }, 1, u8"%faddress%"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TFolderPropForm& d = Dialog();
    d.show();
    // All five editors start with the same text and selection, so an insertion into the wrong one
    // shows up as well.
    for (TTextEditorEx* e : d.Editors) {
      e->Lines().SetTextStr("abcXYZdef");
      e->SetSelStart(3);
      e->SetSelLength(3);  // "XYZ" selected: replaced
    }
    d.PC->setCurrentIndex(r.page);
    r.click(d);
    for (int i = 0; i < 5; ++i) {
      TTextEditorEx& e = *d.Editors[static_cast<std::size_t>(i)];
      // With editor -1 every pass ends here, so the null text of those rows never reaches S().
      if (i != r.editor) {
        EXPECT_EQ(e.Lines().GetTextStr(), "abcXYZdef") << i;
        continue;
      }
      const AnsiString text = S(r.text);
      EXPECT_EQ(e.Lines().GetTextStr(), "abc" + text + "def");
      // Positions count CP932 bytes, with CR LF as two. For "example-2" the text is 26 bytes long,
      // so the caret ends at 29.
      EXPECT_EQ(e.GetSelStart(), static_cast<std::int32_t>(3 + text.size()));
      EXPECT_EQ(e.GetSelLength(), 0);
      EXPECT_TRUE(QTest::qWaitFor([&] { return e.hasFocus(); }, tvtest::kHangGuardMs));
    }
    delete dialog_;
  }
}

TEST_F(FolderPropForm, KeywordsReachTheViewerAtOnce) {
  // TColor keeps red in the low byte, so 0x0000FF is the QColor(255, 0, 0) counted below.
  main_->MailF->Reserve().SetColor(0x0000FF);
  main_->BodyView->Lines().SetTextStr("nothing here\r\nthis is urgent\r\n");
  auto redPixels = [&] {
    const QImage img = main_->BodyView->RenderImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == QColor(255, 0, 0);
    return n;
  };
  // No pure red before the keyword is stored, so red found afterwards comes from the highlighted
  // word.
  EXPECT_EQ(redPixels(), 0);
  TFolderPropForm& d = Dialog();
  d.PC->setCurrentIndex(5);
  d.Editors[4]->Lines().SetTextStr("urgent\r\n");
  d.BTN_OKClick();
  std::int32_t index = 0;
  EXPECT_TRUE(main_->MailF->ReserveWordList().Find("urgent", index));
  EXPECT_GT(redPixels(), 0);
}

TEST_F(FolderPropForm, AnEntryTypedAfterAClickPastTheLineEndIsStoredAsTyped) {
  const struct {
    const char* name;
    int page;
    std::size_t editor;
    const char* typed;
    // A pointer to member lets one loop check a different property for each row.
    AnsiString TFolderProperty::*stored;
    const char* expected;
  } rows[] = {
      {"keyword", 5, 4, "news", &TFolderProperty::KeyWord, "urgent\r\nnews"},
      {"extension-header", 3, 3, "X-B: 2", &TFolderProperty::XHeader, "X-A: 1\r\nX-B: 2"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Written anew for each row, since OK in the row before has changed it.
    ASSERT_TRUE(tv::WriteFileBytes(FolderPropertyFile(Dir()), "[KeyWord]\r\nLineCount=1\r\nLine1=\"urgent\"\r\n"
                                                              "[XHeader]\r\nLineCount=1\r\nLine1=\"X-A: 1\"\r\n"));
    TFolderPropForm& d = Dialog();
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.PC->setCurrentIndex(r.page);
    TTextEditorEx& memo = *d.Editors[r.editor];
    // The empty line under the stored entry, far right of where its text could end.
    const QPoint past(memo.viewport()->width() - 10, memo.TopMarginHeight() + memo.RowHeight() * 3 / 2);
    // One and a half row heights down is the middle of the second row: with rows of 20 pixels, 30
    // lies between 20 and 40. Blanks filled in up to the click would be stored in front of the
    // typed entry.
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, past);
    QTest::keyClicks(&memo, r.typed);
    d.BTN_OKClick();
    EXPECT_EQ(LoadFolderProperty(Dir()).*r.stored, r.expected);
    delete dialog_;
  }
}

// In the template, reply and signature boxes Ctrl+A takes the whole text, and Ctrl+C or Ctrl+Insert copies it.
TEST_F(FolderPropForm, SelectAllAndCopyKeysInTheTextBoxes) {
  TFolderPropForm& d = Dialog();
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  const struct {
    const char* name;
    int page;
    Qt::Key copy;
  } rows[] = {{"template-ctrl-c", 0, Qt::Key_C}, {"reply-ctrl-insert", 1, Qt::Key_Insert},
              {"signature-ctrl-insert", 2, Qt::Key_Insert}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    d.PC->setCurrentIndex(r.page);
    // The page number serves as editor index here, which holds for pages 0 to 3 only.
    TTextEditorEx& memo = *d.Editors[static_cast<std::size_t>(r.page)];
    memo.setFocus();
    memo.Lines().SetTextStr(S(u8"一行目\r\n") + r.name + "\r\n");
    // A known text beforehand, so a copy key that does nothing cannot pass on what the previous
    // row left behind.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&memo, r.copy, Qt::ControlModifier);
    // The editor's CR LF arrives on the clipboard as a plain line feed.
    EXPECT_EQ(QApplication::clipboard()->text(), tv::Q8(u8"一行目\n") + r.name + "\n");
  }
  delete dialog_;
}

// The property file is CP932. Pasted text that cannot be kept as it is names those characters first, in each of the
// five boxes and by the menu's paste and the key's: No leaves the box as it was, Yes puts them in as "?" or a
// look-alike; typed, such text is refused. OK names what the "?" stand for, and what the address and subject fields
// hold that the file cannot keep; No writes nothing and keeps the dialog.
TEST_F(FolderPropForm, CharactersTheFileCannotKeepAreNamedBeforeTheyAreReplaced) {
  const struct {
    int Page;
    std::size_t Editor;
    AnsiString TFolderProperty::*Stored;
  } boxes[] = {{0, 0, &TFolderProperty::MesTemplate}, {1, 1, &TFolderProperty::ResTemplate},
               {2, 2, &TFolderProperty::Signature},   {3, 3, &TFolderProperty::XHeader},
               {5, 4, &TFolderProperty::KeyWord}};
  for (const tvtest::TReplacedText& t : tvtest::kReplacedTexts) {
    for (const auto& box : boxes) {
      SCOPED_TRACE(std::string(t.Name) + " page " + std::to_string(box.Page));
      (void)tv::DeleteFile(FolderPropertyFile(Dir()));
      QApplication::clipboard()->setText(QString::fromUtf8(t.Pasted));
      TFolderPropForm& d = Dialog();
      d.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
      d.PC->setCurrentIndex(box.Page);
      TTextEditorEx& memo = *d.Editors[box.Editor];
      d.activateWindow();
      memo.setFocus();
      ASSERT_TRUE(QTest::qWaitFor([&] { return memo.hasFocus(); }, tvtest::kHangGuardMs));
      // Typed (a key or an input method's commit), it is refused whole with a word at the caret.
      memo.TypeForeignText(QString::fromUtf8(t.Pasted));
      EXPECT_EQ(memo.Lines().GetTextStr(), "");
      tv::DialogScript script;
      // In order: No to the menu's paste, Yes to the key's paste, No to the first OK, Yes to the
      // second.
      script.Answer(tv::mrNo).Answer(tv::mrYes).Answer(tv::mrNo).Answer(tv::mrYes);
      d.Paste1Click();
      EXPECT_EQ(memo.Lines().GetTextStr(), "");
      QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
      EXPECT_EQ(memo.Lines().GetTextStr(), S(t.Kept));
      d.BTN_OKClick();
      EXPECT_EQ(File(), "<none>");
      d.BTN_OKClick();
      // Fatal, because the checks below index into Calls. The refusal of typed text came before
      // the script and is not among the four.
      ASSERT_EQ(script.Calls.size(), 4u);
      for (std::size_t i : {0, 1}) EXPECT_TRUE(script.Calls[i].Text.contains(QString::fromUtf8(t.NamedAtPaste))) << i;
      // By now the box holds the replaced text, so OK's question is compared with NamedAtStore,
      // not with the names given at the paste.
      EXPECT_TRUE(script.Calls[2].Text.contains(QString::fromUtf8(t.NamedAtStore)))
          << script.Calls[2].Text.toStdString();
      EXPECT_EQ(LoadFolderProperty(Dir()).*box.Stored, S(t.Kept));
      delete dialog_;
    }
    // The address and subject fields keep what is typed until OK, which names what the file cannot keep.
    SCOPED_TRACE(std::string(t.Name) + " address fields");
    (void)tv::DeleteFile(FolderPropertyFile(Dir()));
    TFolderPropForm& d = Dialog();
    d.Edit1->setText(QString::fromUtf8(t.Pasted) + QStringLiteral(" <a@x.jp>"));
    d.Edit2->setText(QString::fromUtf8(t.Pasted));
    tv::DialogScript script;
    script.Answer(tv::mrNo).Answer(tv::mrYes);
    d.BTN_OKClick();
    EXPECT_EQ(File(), "<none>");
    d.BTN_OKClick();
    // Two presses of OK give two calls: one question covers both fields.
    ASSERT_EQ(script.Calls.size(), 2u);
    // These fields still hold the original characters, so the names are the ones a paste would
    // give.
    EXPECT_TRUE(script.Calls[0].Text.contains(QString::fromUtf8(t.NamedAtPaste))) << script.Calls[0].Text.toStdString();
    const TFolderProperty p = LoadFolderProperty(Dir());
    EXPECT_EQ(p.To, S(t.Kept) + " <a@x.jp>");
    EXPECT_EQ(p.Subject, S(t.Kept));
    delete dialog_;
  }
}

// A property file that cannot be written is said so, and the dialog stays with what was typed.
TEST_F(FolderPropForm, AFileThatCannotBeWrittenIsSaidSoAndTheDialogStays) {
  // A directory in the file's place makes the write fail for every user, whereas permission bits
  // would not stop root.
  ASSERT_TRUE(tv::ForceDirectories(FolderPropertyFile(Dir())));  // a directory where the file would go
  TFolderPropForm& d = Dialog();
  d.Editors[2]->Lines().SetTextStr("-- me");
  tv::DialogScript script;
  d.BTN_OKClick();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_TRUE(script.Calls[0].Text.contains(QStringLiteral("SetProperty.dat"))) << script.Calls[0].Text.toStdString();
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(d.Editors[2]->Lines().GetTextStr(), "-- me");
  delete dialog_;
}

TEST_F(FolderPropForm, OpensFromF8AndCancelWritesNothing) {
  tv::DialogScript script;
  // Runs inside trigger() below, while the dialog is open. The edit gives Cancel something to
  // discard.
  script.Answer([](QDialog& d) {
    auto& f = static_cast<TFolderPropForm&>(d);
    f.Edit1->setText("x@y.jp");
    f.BTN_CancelClick();
    return tv::mrCancel;
  });
  main_->ActionFolderProperty->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Caption, tv::Q8(u8"プロパティ [u - 受信フォルダ]"));
  EXPECT_EQ(File(), "<none>");
}

}  // namespace
