// The six compose dialogs opened by their commands on compose windows.
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "compose/ComposeDialogs.h"
#include "compose/ui/AttachUnit.h"
#include "compose/ui/FindStrUnit.h"
#include "compose/ui/SettingsDialogs.h"
#include "compose/ui/SignatureUnit.h"
#include "compose/ui/WriteUnit.h"
#include "compose/ui/XHeaderUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/ReplacedTexts.h"
#include "widgets/FilePathEdit.h"

using namespace compose_test;

namespace {

// Opens the compose dialogs through their window's actions and answers them from a script while
// trigger() is still running. Run does this for one dialog type: its fill callback edits the
// widgets and clicks a button, and further queued answers serve the questions asked meanwhile.
// Results are then read from the window's model and status texts, from tarvo.ini, or from the
// editor's search state; a second window often serves to show that nothing leaks across. The
// helper here picks a search direction by its id in the button group, which must exist, since
// button() returns null for an unknown one.
void RG_Check(TFindStrForm& f, int id) { f.RG->button(id)->setChecked(true); }

class ComposeDialogs : public ComposeStoreFixture {
protected:
  void TearDown() override {
    // Gathers the windows first and deletes them afterwards, because a delete can take child
    // dialogs with it that are in the same top-level list.
    std::vector<TTarvoVoskWriteForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) forms.push_back(f);
    for (TTarvoVoskWriteForm* f : forms) delete f;
  }
  TTarvoVoskWriteForm* OpenWindow() {
    // Left without a parent or an owning pointer; TearDown finds it among the top-level widgets
    // and deletes it.
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
    form->show();
    return form;
  }
  [[nodiscard]] AnsiString Ini() const { return Root + "/tarvo.ini"; }
  [[nodiscard]] AnsiString Bytes() const { return tv::ReadFileBytes(Ini()).value_or("<none>"); }
  // Takes the section as well, since the dialogs tested here write to several of them.
  [[nodiscard]] AnsiString Get(const char* section, const char* key) const {
    return tv::IniFile(Ini()).ReadString(section, key, "-");
  }
  AnsiString MakeFile(const AnsiString& name, std::size_t bytes) {
    const AnsiString path = Root + "/" + name;
    // The content is only filler; the exact length matters, because the attachment list shows
    // sizes.
    EXPECT_TRUE(tv::WriteFileBytes(path, AnsiString(bytes, 'x')));
    return path;
  }
  // Runs the command with the dialog answered by fill (plus any further answers).
  template <class Form>
  void Run(QAction* action, std::function<void(Form&)> fill, std::vector<int> more = {}) {
    // Lives for one run only, so answers left over from one dialog cannot reach the next.
    tv::DialogScript script;
    script.Answer([fill](QDialog& d) {
      // A reference cast throws if the action opens a dialog of another type, so the wrong command
      // cannot pass.
      auto& f = dynamic_cast<Form&>(d);
      fill(f);
      return f.result();
    });
    // Queued behind the dialog's own answer, so they go in order to the message boxes that fill
    // brings up.
    for (int r : more) script.Answer(r);
    action->trigger();
    // Fails both when the dialog did not open and when fewer questions were asked than the test
    // expects.
    EXPECT_EQ(script.Pending(), 0U);
    // Copied out because the script ends with this function, while the tests look at the recorded
    // calls afterwards.
    calls_ = script.Calls;
  }
  std::vector<tv::TDialogCall> calls_;
};

TEST_F(ComposeDialogs, AttachmentsApplyAtOnceAndRowsKeepTheirOwnIcons) {
  TTarvoVoskWriteForm* form = OpenWindow();
  TTarvoVoskWriteForm* other = OpenWindow();
  // The sizes differ so that the size column can be checked: 2048 bytes must read "2 KB".
  const AnsiString a = MakeFile("a.txt", 10), b = MakeFile("b.png", 2048), c = MakeFile("c.html", 5000);
  Run<TAttachForm>(form->AttachAction, [&](TAttachForm& f) {
    EXPECT_EQ(f.windowTitle(), tv::Q8(u8"添付ファイル"));
    for (const AnsiString& p : {a, b, c}) f.AddFile(tv::ToQ(p));
    ASSERT_EQ(f.ListView1->topLevelItemCount(), 3);
    EXPECT_EQ(f.ListView1->topLevelItem(1)->text(2), QStringLiteral("2 KB"));
    f.ListView1->setCurrentItem(f.ListView1->topLevelItem(1));
    // Removing the middle row moves c.html up to row 1. The checks below show that its name and
    // icon moved with it instead of staying with the old position.
    f.BTN_DEL->click();
    const QFileIconProvider icons;
    for (int i = 0; i < 2; ++i) {
      const AnsiString path = i == 0 ? a : c;
      QTreeWidgetItem* item = f.ListView1->topLevelItem(i);
      EXPECT_EQ(item->text(0), tv::ToQ(AttachRowOf(path).Name));
      // Compared as rendered images, as QIcon has no equality operator.
      EXPECT_EQ(item->icon(0).pixmap(16).toImage(),
                icons.icon(QFileInfo(QString::fromStdString(tv::ToSystemPath(path)))).pixmap(16).toImage());
    }
    f.reject();  // closed by its frame
  });
  // The model has the two remaining files even though the dialog was rejected: adding and deleting
  // take effect at once. The status text, however, stays empty until a run ends with OK.
  EXPECT_EQ(form->Model().AttachFiles, (std::vector<AnsiString>{a, c}));
  EXPECT_EQ(form->StatusText(4), QString());
  Run<TAttachForm>(form->AttachAction, [](TAttachForm& f) {
    // The list is filled from the window's model when it opens again, so the two files are back
    // without being added.
    EXPECT_EQ(f.ListView1->topLevelItemCount(), 2);
    f.BTN_OK->click();
  });
  EXPECT_EQ(form->StatusText(4), tv::Q8(u8"添付あり"));
  EXPECT_TRUE(other->Model().AttachFiles.empty());
  EXPECT_EQ(other->StatusText(4), QString());
}

TEST_F(ComposeDialogs, NameWithoutCp932SpellingIsRefused) {
  TTarvoVoskWriteForm* form = OpenWindow();
  Run<TAttachForm>(
      form->AttachAction,
      [](TAttachForm& f) {
        // The emoji has no CP932 spelling, so no row is added and one message appears, answered by
        // the mrOk passed below.
        f.AddFile(QString::fromUtf8("/tmp/photo-\xF0\x9F\x98\x80.jpg"));
        EXPECT_EQ(f.ListView1->topLevelItemCount(), 0);
        f.BTN_OK->click();
      },
      {tv::mrOk});
  EXPECT_TRUE(form->Model().AttachFiles.empty());
  int messages = 0;
  for (const tv::TDialogCall& call : calls_) {
    // The recorded calls include the attachment dialog itself, so only real messages are counted.
    if (call.What != tv::TDialogCall::dkMessage) continue;
    ++messages;
    EXPECT_EQ(call.Caption, QStringLiteral("err"));
    EXPECT_TRUE(call.Text.contains(QStringLiteral("photo-")));
  }
  EXPECT_EQ(messages, 1);
}

TEST_F(ComposeDialogs, ExtensionHeadersAndSignatureOnTheirOwnWindow) {
  TTarvoVoskWriteForm* form = OpenWindow();
  TTarvoVoskWriteForm* other = OpenWindow();
  Run<TXHeaderForm>(form->ActionHeaderFieldShow, [](TXHeaderForm& f) {
    EXPECT_FALSE(f.TTextEditor->WordWrap());
    f.TTextEditor->Lines().SetTextStr("X-Mailer-Note: one\r\nX-Two: 2");
    f.OKBtn->click();
  });
  // The header text is split at its line breaks into separate entries without line ends; the last
  // line needs no break of its own.
  EXPECT_EQ(form->Model().XHeaderLines, (std::vector<AnsiString>{"X-Mailer-Note: one", "X-Two: 2"}));
  EXPECT_EQ(form->StatusText(6), QStringLiteral("XHeader"));
  EXPECT_TRUE(other->Model().XHeaderLines.empty());
  Run<TXHeaderForm>(form->ActionHeaderFieldShow, [](TXHeaderForm& f) {
    f.TTextEditor->Lines().SetTextStr("changed");
    f.CancelBtn->click();
  });
  EXPECT_EQ(form->Model().XHeaderLines.size(), 2U);
  Run<TXHeaderForm>(form->ActionHeaderFieldShow, [](TXHeaderForm& f) {
    // Only the first 18 characters are compared, exactly the length of the first header, so the
    // check does not depend on what follows.
    EXPECT_EQ(f.TTextEditor->Lines().GetTextStr().substr(0, 18), "X-Mailer-Note: one");
    f.TTextEditor->Lines().SetTextStr("");
    f.OKBtn->click();
  });
  // Empty text must give an empty list, not a list with one empty line, or the status text would
  // still announce headers.
  EXPECT_TRUE(form->Model().XHeaderLines.empty());
  EXPECT_EQ(form->StatusText(6), QString());
  // A click past the end of the empty last line, then typing: the header is stored as typed, no blanks before it.
  Run<TXHeaderForm>(form->ActionHeaderFieldShow, [](TXHeaderForm& f) {
    f.show();
    // The click position below comes from the viewport's real size and row height, so the dialog
    // has to be laid out on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    TTextEditorEx& memo = *f.TTextEditor;
    memo.Lines().SetTextStr("X-A: 1\r\n");
    // One and a half rows below the top margin is the middle of the second row: with rows 20
    // pixels high, 30 lies between 20 and 40. That row is the empty one after "X-A: 1", and the
    // point is near the right edge, far past its end.
    const QPoint past(memo.viewport()->width() - 10, memo.TopMarginHeight() + memo.RowHeight() * 3 / 2);
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, past);
    QTest::keyClicks(&memo, "X-B: 2");
    f.OKBtn->click();
  });
  EXPECT_EQ(form->Model().XHeaderLines, (std::vector<AnsiString>{"X-A: 1", "X-B: 2"}));
  form->Model().XHeaderLines.clear();

  // The signature is held as one string with CRLF line ends, unlike the headers, which are a list
  // of lines.
  form->Model().SignatureLines = "-- \r\nme\r\n";
  Run<TSignatureForm>(form->ActionSignatureShow, [](TSignatureForm& f) {
    EXPECT_EQ(f.TTextEditor->Lines().Get(1), "me");
    // Ctrl+A takes the whole signature, Ctrl+Insert copies it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(f.TTextEditor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.TTextEditor, Qt::Key_Insert, Qt::ControlModifier);
    // The copy has plain "\n" line ends where the memo was filled with CRLF, and it includes the
    // final line break.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("-- \nme\n"));
    f.TTextEditor->Lines().SetTextStr(tv::Sjis(u8"-- \r\n表示 太郎"));
    f.OKBtn->click();
  });
  // The text was set without a final line break; storing it adds one.
  EXPECT_EQ(form->Model().SignatureLines, tv::Sjis(u8"-- \r\n表示 太郎\r\n"));
  EXPECT_NE(other->Model().SignatureLines, form->Model().SignatureLines);
}

// Pasted text the signature or header box (CP932) cannot keep as it is names those characters first: No leaves the
// box as it was, Yes puts them in as "?" or a look-alike. OK names what the "?" stand for, and No keeps the dialog
// open with the window's list unchanged.
TEST_F(ComposeDialogs, SignatureAndHeaderBoxesNameCharactersTheyCannotKeep) {
  TTarvoVoskWriteForm* form = OpenWindow();
  // Used up in this order: first paste refused, second paste agreed, first OK refused, second OK
  // agreed.
  const std::vector<int> answers{tv::mrNo, tv::mrYes, tv::mrNo, tv::mrYes};
  for (const tvtest::TReplacedText& row : tvtest::kReplacedTexts) {
    SCOPED_TRACE(row.Name);
    QApplication::clipboard()->setText(QString::fromUtf8(row.Pasted));
    // A paste refused (the editor's own paste), one agreed (Ctrl+V), OK refused (the window's list stays empty),
    // OK agreed.
    auto pasteAndOk = [&](auto& f, const std::function<bool()>& listEmpty) {
      f.TTextEditor->setFocus();
      f.TTextEditor->PasteFromClipboard();
      // The refused paste must leave nothing behind, so the box has to be empty when the dialog
      // opens.
      EXPECT_EQ(f.TTextEditor->Lines().GetTextStr(), "");
      QTest::keyClick(f.TTextEditor, Qt::Key_V, Qt::ControlModifier);
      f.OKBtn->click();
      // Asked through a callback, because the window's list has to be read at this moment, while
      // the dialog is still open, and each dialog has its own list.
      EXPECT_TRUE(listEmpty());
      f.OKBtn->click();
    };
    auto asked = [&] {
      // Four questions plus the dialog itself. Indexes 0 and 1 are the pastes, 2 and 3 the two
      // clicks on OK, and 4 the dialog. The assertion also keeps the indexing below within range.
      ASSERT_EQ(calls_.size(), 5u);
      // The dialog's own call is recorded when it returns, after the questions asked in it.
      for (std::size_t i : {0, 1})
        EXPECT_TRUE(calls_[i].Text.contains(QString::fromUtf8(row.NamedAtPaste))) << calls_[i].Text.toStdString();
      EXPECT_TRUE(calls_[2].Text.contains(QString::fromUtf8(row.NamedAtStore))) << calls_[2].Text.toStdString();
    };
    const AnsiString kept = tv::Sjis(row.Kept);
    // Cleared for each row; otherwise the dialog would open with the text of the row before, and
    // the empty checks would fail.
    form->Model().SignatureLines.clear();
    Run<TSignatureForm>(
        form->ActionSignatureShow,
        [&](TSignatureForm& f) { pasteAndOk(f, [&] { return form->Model().SignatureLines.empty(); }); }, answers);
    asked();
    // The same pasted text is stored with a line end as a signature but without one as a header
    // entry.
    EXPECT_EQ(form->Model().SignatureLines, kept + "\r\n");
    Run<TXHeaderForm>(
        form->ActionHeaderFieldShow,
        [&](TXHeaderForm& f) { pasteAndOk(f, [&] { return form->Model().XHeaderLines.empty(); }); }, answers);
    asked();
    EXPECT_EQ(form->Model().XHeaderLines, std::vector<AnsiString>{kept});
    form->Model().XHeaderLines.clear();
  }
}

TEST_F(ComposeDialogs, SettingsDialogsWriteOnOkOnly) {
  TTarvoVoskWriteForm* form = OpenWindow();
  // The dialog rule stores the window's topmost state once; the dialogs' own keys are what is compared.
  Run<TEncodeForm>(form->ActionEncodeSet, [](TEncodeForm& f) { f.BTN_Cancel->click(); });
  // Taken after one cancelled dialog, so that a difference below can only come from the settings
  // dialogs' own edits.
  const AnsiString before = Bytes();
  Run<TExtraEditerForm>(form->ActionExtEditerShow, [](TExtraEditerForm& f) {
    f.Edit1->SetText("/usr/bin/vi");
    f.CancelBtn->click();
  });
  Run<TEncodeForm>(form->ActionEncodeSet, [](TEncodeForm& f) {
    f.CB_Encode->setCurrentIndex(5);
    f.BTN_Cancel->click();
  });
  // Both dialogs were edited before Cancel, so unchanged bytes show that edits are not written as
  // they are made.
  EXPECT_EQ(Bytes(), before);
  Run<TExtraEditerForm>(form->ActionExtEditerShow, [](TExtraEditerForm& f) {
    f.Edit1->SetText("/usr/bin/vi");
    f.Edit2->setText(QStringLiteral("%s"));
    f.CheckBox1->setChecked(true);
    f.OkBtn->click();
  });
  EXPECT_EQ(Get("ExEditer", "ExePath"), "/usr/bin/vi");
  EXPECT_EQ(Get("ExEditer", "Comdline"), "%s");
  // This one dialog writes to two sections: the path and command line to "ExEditer", the checkbox
  // to "Editer".
  EXPECT_EQ(Get("Editer", "Always"), "1");
  Run<TEncodeForm>(form->ActionEncodeSet, [](TEncodeForm& f) {
    // The trailing space belongs to the item text.
    EXPECT_EQ(f.CB_Encode->itemText(3), QStringLiteral("EUC-JP "));
    EXPECT_EQ(f.CB_Encode->count(), 6);
    EXPECT_EQ(f.CB_ATTACH->count(), 4);
    f.CB_Encode->setCurrentIndex(3);
    f.CB_ATTACH->setCurrentIndex(1);
    f.BTN_OK->click();
  });
  // The position in the list is what gets stored, so changing the order of the items would change
  // the meaning of saved settings.
  EXPECT_EQ(Get("Encode", "Encode"), "3");
  EXPECT_EQ(Get("Encode", "Attach"), "1");
  Run<TExtraEditerForm>(form->ActionExtEditerShow, [](TExtraEditerForm& f) {
    EXPECT_EQ(f.Edit1->Text(), "/usr/bin/vi");
    EXPECT_TRUE(f.CheckBox1->isChecked());
    f.CancelBtn->click();
  });
  Run<TEncodeForm>(form->ActionEncodeSet, [](TEncodeForm& f) {
    // Opening the dialog again selects the stored index 3, which closes the round trip through the
    // file.
    EXPECT_EQ(f.CB_Encode->currentIndex(), 3);
    f.BTN_Cancel->click();
  });
}

TEST_F(ComposeDialogs, FindSetsTheOptionsAndSearchesByDirection) {
  TTarvoVoskWriteForm* form = OpenWindow();
  TTextEditorEx& editor = *form->TTextEditor;
  editor.Lines().SetTextStr("abc 1\r\nabc 2\r\nabc 3");
  // A text that does not occur, with match case on: it makes the search below fail and gives the
  // dialog known values to start from.
  editor.SetFindString("old");
  editor.SetExSearchOptions(soMatchCase);
  // trigger() does nothing on a disabled action, so it is enabled by hand here.
  form->ActionFindNext->setEnabled(true);
  form->ActionFindNext->trigger();
  // This message has to be present first, so that the empty status text after the dialog's search
  // proves it was cleared.
  ASSERT_EQ(form->StatusText(0), tv::Q8(u8"\"old\" は見つかりませんでした"));
  Run<TFindStrForm>(form->ActionFindStr, [](TFindStrForm& f) {
    // The dialog starts from the editor's current search text and options; match case shows up as
    // CheckBox1.
    EXPECT_EQ(f.EDIT_STR->text(), QStringLiteral("old"));
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.CheckBox3->isChecked());
    EXPECT_EQ(f.RG->checkedId(), 0);
    f.EDIT_STR->clear();
    EXPECT_FALSE(f.BTN_OK->isEnabled());
    f.EDIT_STR->setText(QStringLiteral("abc"));
    EXPECT_TRUE(f.BTN_OK->isEnabled());
    f.CheckBox1->setChecked(false);
    f.CheckBox2->setChecked(true);
    f.BTN_OK->click();
  });
  EXPECT_EQ(editor.FindString(), "abc");
  // The options are replaced, not added to: match case was unticked and whole word ticked, and
  // only whole word remains.
  EXPECT_EQ(editor.ExSearchOptions(), soWholeWord);
  EXPECT_EQ(editor.SelStartRow(), 0);  // from the top: the first hit
  EXPECT_EQ(form->StatusText(0), QString()) << "the dialog's search is the latest one";

  // Drops the hit of the previous search and puts the caret at a known place, because this
  // direction starts from there.
  editor.CleanSelection();
  editor.SetRow(2);
  editor.SetCol(5);
  Run<TFindStrForm>(form->ActionFindStr, [](TFindStrForm& f) {
    EXPECT_TRUE(f.CheckBox2->isChecked());
    RG_Check(f, 1);
    f.BTN_OK->click();
  });
  EXPECT_EQ(editor.SelStartRow(), 2);  // upward from the end of the last row

  editor.CleanSelection();
  editor.SetRow(0);
  // Column 5 is the end of "abc 1". Searching downward from there must skip row 0 and hit row 1,
  // whereas a search from the top would find row 0 again.
  editor.SetCol(5);
  Run<TFindStrForm>(form->ActionFindStr, [](TFindStrForm& f) {
    RG_Check(f, 2);
    f.CheckBox3->setChecked(true);  // with a regular expression, whole word is dropped by the editor
    f.BTN_OK->click();
  });
  EXPECT_EQ(editor.SelStartRow(), 1);
  Run<TFindStrForm>(form->ActionFindStr, [](TFindStrForm& f) {
    EXPECT_EQ(f.EDIT_STR->text(), QStringLiteral("abc"));
    EXPECT_TRUE(f.CheckBox3->isChecked());
    // Whole word was still ticked from the earlier run when the regular expression was switched
    // on, so its absence here shows that the dialog reads back what the editor kept, not what was
    // ticked.
    EXPECT_FALSE(f.CheckBox2->isChecked());
    f.BTN_Cancel->click();
  });
}

}  // namespace
