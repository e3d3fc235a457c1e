// The sorting rules dialog, the extraction dialog and F9 through the main window, on temporary stores.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/Furiwake.h"
#include "app/MailStore.h"
#include "app/ui/FindUnit.h"
#include "app/ui/FuriwakeUnit.h"
#include "app/ui/MainUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/TrayBackend.h"
#include "tests/app_ui/MainWindowFixture.h"

using tv::Q8;

namespace {

// File names and rule targets are compared as CP932 bytes, while text on the screen is compared as
// QString through Q8.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// Gives the bytes unconverted, since the tests put these mails into the store exactly as they are,
// raw CP932 subjects included.
AnsiString Fixture(const char* name) {
  return tv::ReadFileBytes(AnsiString(TARVO_SOURCE_DIR) + "/tests/fixtures/app/rules/" + name).value();
}

// Stands in for the desktop's tray, so that the main window can be built without one. It reports
// itself as neither available nor shown and drops whatever it is given; the menu pointer is not
// kept or deleted.
class NoTray : public tv::TrayBackend {
public:
  bool IsAvailable() const override { return false; }
  void SetIcon(const QIcon&) override {}
  void SetToolTip(const QString&) override {}
  void SetContextMenu(QMenu*) override {}
  void Show() override {}
  void Hide() override {}
  bool IsShown() const override { return false; }
};

// Every test starts from a fresh temporary store with the single account A and no rule file; a
// test that needs rules or mails writes them itself.
class RulesForms : public ::testing::Test {
protected:
  void SetUp() override {
    // The first path makes three levels at once, which the tree test walks down. The search folder
    // and the trash are there as targets for the extraction. A failed ASSERT here keeps the test
    // body from running.
    for (const char8_t* f : {u8"受信フォルダ/ソフト/深い", u8"受信フォルダ/ml", u8"検索フォルダ", u8"ごみ箱"})
      ASSERT_TRUE(tv::ForceDirectories(Dir(f)));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
  }
  AnsiString Root() const { return tv::FromQ(dir_.path()); }
  AnsiString Dir(const char8_t* rel) const { return Root() + "/A/" + S(rel); }
  AnsiString RuleFile() const { return Root() + "/A/furiwake.dat"; }
  // Fills the three inputs and no more: the list changes only when the caller then calls
  // BTN_ADDClick or BTN_REPLACEClick. The field and the search text are UTF-8, the target is CP932
  // with backslashes between folders.
  static void Edit(TFuriwakeForm& form, const char* field, const char* search, const AnsiString& target) {
    form.LE_FIELD->setEditText(QString::fromUtf8(field));
    form.LE_STRING->setText(QString::fromUtf8(search));
    form.LE_MOVE->setText(tv::ToQ(target));
  }
  // The row must exist, as the item is not checked for null.
  static QStringList Row(const TFuriwakeForm& form, int i) {
    const QTreeWidgetItem* item = form.LV->topLevelItem(i);
    return {item->text(0), item->text(1), item->text(2)};
  }

  // dir_ has to stay above app_: members are initialized in the order of declaration, and app_
  // takes its path from dir_.
  QTemporaryDir dir_;
  TAppData app_{tv::FromQ(dir_.path())};
};

TEST_F(RulesForms, AddsGoOnTopAndKeepTheirOrderThroughTheFile) {
  {
    // The first dialog lives in a block of its own, so what the second one shows can only have
    // come from the files.
    TFuriwakeForm form(app_, "A");
    EXPECT_EQ(form.windowTitle(), Q8(u8"振り分け設定 "));
    EXPECT_EQ(form.LV->topLevelItemCount(), 0);
    EXPECT_FALSE(form.CB_READ->isChecked());
    Edit(form, "Subject:", "one", "A\\x1");
    form.BTN_ADDClick();
    Edit(form, "From:", "two", "A\\x2");
    form.BTN_ADDClick();
    Edit(form, "To:", "three", "A\\x3");
    form.BTN_ADDClick();
    form.CB_READ->setChecked(true);
    form.BTN_OKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
  }
  // Added as one, two, three, each on top of the last, the rules are written as three, two, one:
  // tabs between the parts and CRLF after each line.
  EXPECT_EQ(tv::ReadFileBytes(RuleFile()).value(),
            "To:\tthree\tA\\x3\r\nFrom:\ttwo\tA\\x2\r\nSubject:\tone\tA\\x1\r\n");
  EXPECT_TRUE(ReadFuriwakeReadedOnly(app_));
  TFuriwakeForm again(app_, "A");
  ASSERT_EQ(again.LV->topLevelItemCount(), 3);
  EXPECT_EQ(Row(again, 0), (QStringList{"To:", "three", "A\\x3"}));
  EXPECT_EQ(Row(again, 2), (QStringList{"Subject:", "one", "A\\x1"}));
  EXPECT_TRUE(again.CB_READ->isChecked());

  // Copy back, edit, replace, delete.
  again.LV->setCurrentItem(again.LV->topLevelItem(1));
  // Copies the selected row into the three inputs, here row 1 with From:, two and A\x2.
  again.BTN_REFClick();
  EXPECT_EQ(again.LE_FIELD->currentText(), QStringLiteral("From:"));
  EXPECT_EQ(again.LE_STRING->text(), QStringLiteral("two"));
  EXPECT_EQ(again.LE_MOVE->text(), QStringLiteral("A\\x2"));
  again.LE_STRING->setText(QStringLiteral("TWO"));
  // Writes the inputs over the selected row and leaves its place in the list alone; the edit in
  // LE_STRING had not touched the list until now.
  again.BTN_REPLACEClick();
  EXPECT_EQ(Row(again, 1), (QStringList{"From:", "TWO", "A\\x2"}));
  again.LV->setCurrentItem(again.LV->topLevelItem(0));
  again.BTN_DELETEClick();
  // With row 0 deleted, the changed rule moves up to the first place.
  EXPECT_EQ(again.Rules(), (std::vector<TFuriwakeRule>{{"From:", "TWO", "A\\x2"}, {"Subject:", "one", "A\\x1"}}));
}

TEST_F(RulesForms, EmptyInputsAreRefusedInOrderWithTheFocus) {
  TFuriwakeForm form(app_, "A");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Each step leaves exactly one input empty, so the message and the focus tell which check
  // refused it.
  const struct Step {
    const char* Field;
    const char* Search;
    const char* Target;
    const char8_t* Message;
    QWidget* Focus;
  } steps[] = {
      {"", "s", "A\\x", u8"検索フィールド名が不正です", form.LE_FIELD},
      {"Subject:", "", "A\\x", u8"検索文字列が不正です", form.LE_STRING},
      {"Subject:", "s", "", u8"移動先フォルダが不正です", form.LE_MOVE},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Field);
    Edit(form, s.Field, s.Search, s.Target);
    // Moves the focus away first. Otherwise an input that already had it would pass without the
    // refusal having set it.
    form.BTN_OK->setFocus();
    // A new script for each step, so that its Calls start from zero.
    tv::DialogScript script;
    form.BTN_ADDClick();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, QStringLiteral("err"));
    EXPECT_EQ(script.Calls[0].Type, tv::TMsgDlgType::mtWarning);
    EXPECT_EQ(script.Calls[0].Text, Q8(s.Message));
    EXPECT_EQ(QApplication::focusWidget(), s.Focus);
    EXPECT_EQ(form.LV->topLevelItemCount(), 0);
  }
}

TEST_F(RulesForms, CancelWritesNothing) {
  const AnsiString rules = "Subject:\tx\tA\\" + S(u8"ごみ箱") + "\r\n";
  ASSERT_TRUE(tv::WriteFileBytes(RuleFile(), rules));
  // Sets the option to true beforehand, so that unticking the box below would change the file if
  // Cancel saved it.
  app_.WriteIniBool("Furiwake", "ReadedOnly", true);
  const AnsiString ini = tv::ReadFileBytes(app_.IniFileName()).value();
  TFuriwakeForm form(app_, "A");
  Edit(form, "From:", "y", "A\\y");
  form.BTN_ADDClick();
  form.CB_READ->setChecked(false);
  form.BTN_CANCELClick();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  // Compares whole files byte for byte: neither the added rule nor a mere rewrite in another form
  // gets through.
  EXPECT_EQ(tv::ReadFileBytes(RuleFile()).value(), rules);
  EXPECT_EQ(tv::ReadFileBytes(app_.IniFileName()).value(), ini);
}

TEST_F(RulesForms, TreeAndTrashFillTheTarget) {
  TFuriwakeForm form(app_, "A");
  // Account, 受信フォルダ and its folders (not the other fixed folders), expanded, the first node selected.
  ASSERT_EQ(form.TV->topLevelItemCount(), 1);
  QTreeWidgetItem* account = form.TV->topLevelItem(0);
  EXPECT_EQ(form.TV->currentItem(), account);
  // SetUp also made the search folder and the trash, yet the account shows only one child.
  ASSERT_EQ(account->childCount(), 1);
  QTreeWidgetItem* inbox = account->child(0);
  ASSERT_EQ(inbox->childCount(), 2);
  EXPECT_EQ(inbox->child(0)->text(0), QStringLiteral("ml"));
  // ml comes before ソフト, so index 1 is ソフト and its first child is 深い.
  QTreeWidgetItem* deep = inbox->child(1)->child(0);
  ASSERT_NE(deep, nullptr);
  EXPECT_TRUE(inbox->child(1)->isExpanded());
  form.TV->setCurrentItem(deep);
  // Return on a node writes its path from the account down, joined by backslashes.
  QTest::keyClick(form.TV, Qt::Key_Return);
  EXPECT_EQ(tv::FromQ(form.LE_MOVE->text()), S(u8"A\\受信フォルダ\\ソフト\\深い"));
  // Replaces the target that the tree has just filled in.
  form.BB_TRASHClick();
  EXPECT_EQ(tv::FromQ(form.LE_MOVE->text()), S(u8"A\\ごみ箱"));
}

TEST_F(RulesForms, ExtractionDialog) {
  ASSERT_TRUE(tv::WriteFileBytes(Dir(u8"受信フォルダ") + "/b64.txt", Fixture("b64-utf8-body.txt")));
  ASSERT_TRUE(tv::WriteFileBytes(Dir(u8"受信フォルダ") + "/ml.txt", Fixture("folded-ml.txt")));
  TFindForm form(app_, "A", Dir(u8"受信フォルダ"));
  EXPECT_EQ(form.windowTitle(), Q8(u8"メール抽出"));
  {
    // In a block of its own, so that the refusal does not count among the Calls of the real search
    // below.
    tv::DialogScript script;
    QTest::keyClick(form.EDIT_STRING, Qt::Key_Return);
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"検索文字列を入力してください"));
    EXPECT_EQ(form.result(), 0);  // still open
  }
  form.EDIT_STRING->setText(Q8(u8"抽出テスト"));
  tv::DialogScript script;
  QTest::keyClick(form.EDIT_STRING, Qt::Key_Return);
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"1個抽出しました。"));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // One mail matched and was moved to the search folder; the other is still in the inbox, which
  // agrees with the count of 1 in the message.
  EXPECT_TRUE(tv::FileExists(Dir(u8"検索フォルダ") + "/b64.txt"));
  EXPECT_TRUE(tv::FileExists(Dir(u8"受信フォルダ") + "/ml.txt"));
}

TEST_F(RulesForms, HelpButtonsOpenTheirOwnPages) {
  std::vector<AnsiString> pages;
  // Notes the page instead of opening a browser, and returns true to report it as opened.
  tv::SetHelpBrowserForTests([&pages](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  // The hook is global and its lambda refers to the local pages. The destructor removes the hook
  // on every way out, a failed ASSERT included, and as noBrowser is declared after pages, it does
  // so before the vector is gone.
  struct NoBrowser {
    ~NoBrowser() { tv::SetHelpBrowserForTests({}); }
  } noBrowser;
  TFuriwakeForm rules(app_, "A");
  rules.BB_Help->click();
  TFindForm find(app_, "A", Dir(u8"受信フォルダ"));
  find.BB_Help->click();
  ASSERT_EQ(pages.size(), 2u);
  // Only the end of the path is compared, because the folder holding the help depends on where the
  // tests run.
  EXPECT_TRUE(pages[0].ends_with("/tarvo/33.html")) << pages[0];
  EXPECT_TRUE(pages[1].ends_with("/tarvo/48.html")) << pages[1];
}

TEST_F(RulesForms, F9SortsTheShownFolder) {
  const AnsiString inbox = Dir(u8"受信フォルダ");
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/a.txt", Fixture("folded-ml.txt")));
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/b.txt", Fixture("raw-cp932-subject.txt")));
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/c.txt", Fixture("encoded-ja-subject.txt")));
  TTarvoVoskMainForm form(Root(), std::make_unique<NoTray>());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTreeWidgetItem* account = form.TreeView->topLevelItem(0);
  form.TreeView->setCurrentItem(account->child(0));
  // Opens the folder directly instead of waiting for the delay after a selection. The timer is
  // then stopped, so that a pending timeout cannot open the folder again in the middle of the
  // test.
  form.OpenSelectedFolder();
  form.TreeChangeTimer->stop();
  ASSERT_EQ(form.Store->List.Items.size(), 3u);
  {
    // No rule file exists yet, so F9 gives a message and moves nothing; all three mails are still
    // there for the second try.
    tv::DialogScript script;
    form.ActionMailFileing->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"振り分け設定ファイルがありません"));
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
  }
  // The rules as the dialog writes them.
  tv::DialogScript script;
  // The callable runs in place of the user when the dialog opens, and what it returns is the
  // dialog's answer. The cast to a reference throws if some other dialog comes up.
  script.Answer([&](QDialog& d) {
    auto& rules = dynamic_cast<TFuriwakeForm&>(d);
    Edit(rules, "From:", "Admin", S(u8"A\\受信フォルダ\\ml"));
    rules.BTN_ADDClick();
    Edit(rules, "Subject:", "", S(u8"A\\受信フォルダ\\ソフト"));
    // Set apart from Edit, whose search text is a const char* that a u8 literal does not convert
    // to.
    rules.LE_STRING->setText(Q8(u8"ソフト"));
    rules.BTN_ADDClick();
    rules.BTN_OKClick();
    return rules.result();
  });
  form.ActionMailFileingRule->trigger();
  // Must be in place before the sorting starts: the progress text is painted during trigger() and
  // is gone when it returns.
  tvtest::PaintSpy spy(form.StatusPanels[0]);
  form.ActionMailFileing->trigger();
  EXPECT_EQ(script.Calls.size(), 1u);  // the dialog only: sorting asks nothing
  // a.txt goes by its From: and b.txt by its Subject:. No rule fits c.txt, so it alone stays in
  // the inbox and in the list.
  EXPECT_TRUE(tv::FileExists(Dir(u8"受信フォルダ/ml") + "/a.txt"));
  EXPECT_TRUE(tv::FileExists(Dir(u8"受信フォルダ/ソフト") + "/b.txt"));
  EXPECT_EQ(ReadFolderUnread(Dir(u8"受信フォルダ/ml")), 1);   // a.txt was unread
  EXPECT_EQ(ReadFolderUnread(Dir(u8"受信フォルダ/ソフト")), 0);
  ASSERT_EQ(form.Store->List.Items.size(), 1u);
  EXPECT_EQ(form.Store->List.Items[0].FileName(), "c.txt");
  ASSERT_FALSE(spy.Seen.isEmpty());
  // The first text painted counts the first of the three listed mails; afterwards the panels are
  // empty again.
  EXPECT_EQ(spy.Seen.front(), Q8(u8"振り分け中... 1 / 3"));
  EXPECT_EQ(form.StatusText(0), QString());
  EXPECT_EQ(form.StatusText(3), QString());
}

// The extracted mails leave the shown list with their files; a cancelled dialog leaves the list alone. In the search
// folder shown, the matches stay listed.
TEST_F(RulesForms, ExtractionReloadsTheShownFolder) {
  const AnsiString inbox = Dir(u8"受信フォルダ");
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/b64.txt", Fixture("b64-utf8-body.txt")));
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/ml.txt", Fixture("folded-ml.txt")));
  TTarvoVoskMainForm form(Root(), std::make_unique<NoTray>());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.TreeView->setCurrentItem(form.TreeView->topLevelItem(0)->child(0));
  form.OpenSelectedFolder();
  form.TreeChangeTimer->stop();
  ASSERT_EQ(form.Store->List.Items.size(), 2u);
  {
    tv::DialogScript script;
    // Cancel ends the dialog without a search, so the list keeps both mails.
    script.Answer(tv::mrCancel);
    form.ActionMailGrep->trigger();
    EXPECT_EQ(form.Store->List.Items.size(), 2u);
  }
  // This script lives through both extractions, so its Calls add up: two after the first, four
  // after the second.
  tv::DialogScript script;
  // Kept in a variable because the same search is run twice, first with the inbox shown and then
  // with the search folder.
  const auto extract = [](QDialog& d) {
    auto& find = dynamic_cast<TFindForm&>(d);
    find.EDIT_STRING->setText(Q8(u8"抽出テスト"));
    find.BTN_OKClick();
    return find.result();
  };
  script.Answer(extract);
  form.ActionMailGrep->trigger();
  ASSERT_EQ(script.Calls.size(), 2u);  // the dialog and its count
  EXPECT_TRUE(tv::FileExists(Dir(u8"検索フォルダ") + "/b64.txt"));
  ASSERT_EQ(form.Store->List.Items.size(), 1u);
  EXPECT_EQ(form.Store->List.Items[0].FileName(), "ml.txt");
  EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : 1"));
  // Run again in the search folder shown: the match stays and is counted, the other result goes to the trash.
  ASSERT_TRUE(tv::MoveNoReplace(inbox + "/ml.txt", Dir(u8"検索フォルダ") + "/ml.txt"));
  QTreeWidgetItem* account = form.TreeView->topLevelItem(0);
  // Finds the folder by its label, so the test does not depend on the order of the account's
  // folders.
  for (int i = 0; i < account->childCount(); ++i)
    if (account->child(i)->text(0) == Q8(u8"検索フォルダ")) form.TreeView->setCurrentItem(account->child(i));
  form.OpenSelectedFolder();
  form.TreeChangeTimer->stop();
  ASSERT_EQ(form.Store->List.Items.size(), 2u);
  script.Answer(extract);
  // The search folder now holds b64.txt from the first run and ml.txt moved in by hand. Only
  // b64.txt matches, so it stays listed, and ml.txt makes way by going to the trash rather than
  // being deleted.
  form.ActionMailGrep->trigger();
  ASSERT_EQ(script.Calls.size(), 4u);
  EXPECT_EQ(script.Calls[2].Text, Q8(u8"1個抽出しました。"));  // recorded before its dialog
  ASSERT_EQ(form.Store->List.Items.size(), 1u);
  EXPECT_EQ(form.Store->List.Items[0].FileName(), "b64.txt");
  EXPECT_TRUE(tv::FileExists(Dir(u8"ごみ箱") + "/ml.txt"));
}

}  // namespace
