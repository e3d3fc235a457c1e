// The address-book window, the entry editor and the add-sender dialog on real widgets, and the commands of the
// main window and of a compose window that open them.
#include <sys/stat.h>
#include <utime.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "compose/ui/AddressBookUnit.h"
#include "compose/ui/AddressEditUnit.h"
#include "compose/ui/SenderToUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempDir.h"

using tv::Q8;
using tvtest::NoTray;

namespace {

// Pages and folder names are CP932 in the program, so Japanese literals pass through S for them,
// while Q8 makes the QString that widgets show.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// An entry editor answer: the fields typed, then OK pressed as the user would.
std::function<int(QDialog&)> Typed(const QString& name, const QString& address, const QString& notes = {},
                                   int mark = -1) {
  // The fields are captured by value, as the function runs later, when the editor opens. The cast
  // throws if some other dialog appears. The result is Accepted just when the editor took the
  // fields, so a refused entry comes back as not accepted. A mark of -1 selects nothing and is
  // stored as 0.
  return [=](QDialog& d) {
    auto& editor = dynamic_cast<TAddressEditForm&>(d);
    editor.LE_NAME->setText(name);
    editor.LE_ADDRESS->setText(address);
    editor.LE_NOTES->setText(notes);
    editor.CB_MARK->setCurrentIndex(mark);
    editor.OKBtnClick();
    return editor.result();
  };
}

// Two accounts in a temporary folder, both with an inbox and an ini file. A gets its pages from
// the tests; B starts without one, for the cases where no page is there or none may appear.
class AddressBookWindow : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* account : {"A", "B"}) {
      ASSERT_TRUE(tv::ForceDirectories(Root() + "/" + account + "/" + S(u8"受信フォルダ")));
      ASSERT_TRUE(tv::WriteFileBytes(Root() + "/" + account + "/" + account + ".ini", "[Mail]\r\nFROM=me@x.jp\r\n"));
    }
  }
  AnsiString Root() const { return Dir.Path(); }
  AnsiString Page(const AnsiString& name, const char* account = "A") const {
    return Root() + "/" + account + "/" + name + ".abk";
  }
  void PutPage(const AnsiString& name, const AnsiString& bytes) { ASSERT_TRUE(tv::WriteFileBytes(Page(name), bytes)); }
  AnsiString Bytes(const AnsiString& name, const char* account = "A") const {
    return tv::ReadFileBytes(Page(name, account)).value_or("<none>");
  }
  // Searches below the root node, because the root shows the account name and a page may have the
  // same name. Returns nullptr when no page matches.
  static QTreeWidgetItem* Node(TAddressBookForm& form, const char* page) {
    for (int i = 0; i < form.RootNode->childCount(); ++i)
      if (form.RootNode->child(i)->text(0) == QString::fromUtf8(page)) return form.RootNode->child(i);
    return nullptr;
  }
  // Puts the page's modification time an hour back, so that a rewrite shows.
  void Age(const AnsiString& name) {
    // Times are compared in seconds, so without this shift a rewrite right after PutPage could
    // leave the same time and go unnoticed.
    struct utimbuf t {};
    t.actime = t.modtime = time(nullptr) - 3600;
    ASSERT_EQ(utime(tv::ToSystemPath(Page(name)).c_str(), &t), 0);
  }
  std::int64_t MTime(const AnsiString& name) const { return tv::FileModifiedUnix(Page(name)).value_or(-1); }

  tvtest::TempDir Dir;
};

TEST_F(AddressBookWindow, CaptionsTreeListAndMenus) {
  PutPage("work", "a\ta@x\r\n");
  PutPage("Home", "");
  PutPage("A", "named\tlike@the.account\r\n");  // a page of its own, not the root's
  TAddressBookForm form(nullptr, Root(), "A");
  EXPECT_EQ(form.windowTitle(), Q8(u8"アドレス帳 [A]"));
  EXPECT_EQ(form.size(), QSize(560, 260));
  // The pages were written in the order work, Home, A; the tree shows them sorted by name.
  ASSERT_EQ(form.RootNode->childCount(), 3);
  EXPECT_EQ(form.RootNode->text(0), QStringLiteral("A"));
  EXPECT_EQ(form.RootNode->child(0)->text(0), QStringLiteral("A"));
  EXPECT_EQ(form.RootNode->child(1)->text(0), QStringLiteral("Home"));
  EXPECT_EQ(form.RootNode->child(2)->text(0), QStringLiteral("work"));
  QStringList headers;
  for (int c = 0; c < form.LV->columnCount(); ++c) headers << form.LV->headerItem()->text(c);
  EXPECT_EQ(headers, (QStringList{Q8(u8"名前"), Q8(u8"アドレス"), Q8(u8"備考"), Q8(u8"関連 URL"), Q8(u8"敬称")}));
  struct Row {
    QAction* Action;
    const char8_t* Caption;
    const char* Key;
    const char8_t* Hint;
  };
  const Row rows[] = {
      {form.P1, u8"ページ追加 (&P)...", "", u8"新規ページを追加します"},
      {form.D1, u8"ページ削除 (&D)", "", u8"現在のページを削除します"},
      {form.A1, u8"アドレス追加 (&A)...", "Ctrl+A", u8"新規アドレスを追加します"},
      {form.E1, u8"アドレス編集 (&E)...", "Return", u8"選択アドレスを再編集します"},
      {form.X1, u8"アドレス削除 (&Z)", "Del", u8"選択アドレスを削除します"},
      {form.URL1, u8"関連 URL を開く (&U)", "F5", u8"関連 URL をブラウザで開きます"},
      {form.Close1, u8"閉じる (&X)", "Alt+F4", u8"閉じます"},
      {form.Help2, u8"ヘルプ (&H)...", "", u8"この項目のヘルプを開きます"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Action->objectName().toStdString());
    EXPECT_EQ(row.Action->text(), Q8(row.Caption));
    EXPECT_EQ(row.Action->shortcut(), QKeySequence(QString::fromLatin1(row.Key)));
    EXPECT_EQ(row.Action->statusTip(), Q8(row.Hint));
  }
  QStringList menus;
  for (QAction* m : form.MainMenu->actions()) menus << m->text();
  EXPECT_EQ(menus, (QStringList{Q8(u8"ファイル (&F)"), Q8(u8"ヘルプ (&H)")}));
  // The root is no page: it shows nothing and takes nothing.
  EXPECT_EQ(form.LV->topLevelItemCount(), 0);
  {
    // While a DialogScript lives, the program's boxes and dialogs are recorded in Calls and
    // answered from its queue instead of waiting for a user. Nothing is queued here, since both
    // boxes just inform.
    tv::DialogScript script;
    form.A1Click();
    form.D1Click();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"登録するページを選択してください"));
    EXPECT_EQ(script.Calls[0].Type, tv::TMsgDlgType::mtWarning);
    EXPECT_EQ(script.Calls[1].Text, Q8(u8"これは削除できません"));
    EXPECT_EQ(script.Calls[1].Caption, Q8(u8"TARVO☆VOSK"));
    EXPECT_EQ(script.Calls[1].Type, tv::TMsgDlgType::mtError);
  }
  form.TV->setCurrentItem(Node(form, "work"));
  ASSERT_EQ(form.LV->topLevelItemCount(), 1);
  EXPECT_EQ(form.LV->topLevelItem(0)->text(1), QStringLiteral("a@x"));
}

TEST_F(AddressBookWindow, EditingWritesThePageOnLeaveAndCloseOnlyWhenChanged) {
  PutPage("p", "one\t1@x\r\ntwo\t2@x\tn\r\n");
  PutPage("q", "q\tq@x\t\t\t\t4\r\n");
  Age("p");
  Age("q");
  // q is already in the six-field form that a save produces, so its bytes would look the same
  // after a needless rewrite. The modification time is what shows one.
  const std::int64_t qTime = MTime("q");
  {
    TAddressBookForm form(nullptr, Root(), "A");
    form.TV->setCurrentItem(Node(form, "q"));  // looked at, not changed
    form.TV->setCurrentItem(Node(form, "p"));
    EXPECT_EQ(MTime("q"), qTime);
    EXPECT_EQ(Bytes("q"), "q\tq@x\t\t\t\t4\r\n");
    tv::DialogScript script;
    // Queued before the click, as A1Click runs the editor to its end before it returns. The last
    // argument, mark 2, comes back as the sixth field of the saved line.
    script.Answer(Typed(Q8(u8"ソニー"), QStringLiteral("so@x"), QString(), 2));
    form.A1Click();
    ASSERT_EQ(form.LV->topLevelItemCount(), 3);
    EXPECT_EQ(form.LV->topLevelItem(0)->text(0), Q8(u8"ソニー"));  // a new entry goes on top
    // The new entry took row 0 and pushed "two" from row 1 to row 2.
    form.LV->topLevelItem(2)->setSelected(true);
    script.Answer(Typed(QStringLiteral("TWO"), QStringLiteral("2@y"), QStringLiteral("m")));
    form.E1Click();
    EXPECT_EQ(form.LV->topLevelItem(2)->text(0), QStringLiteral("TWO"));  // an edited one keeps its place
    EXPECT_EQ(Bytes("p"), "one\t1@x\r\ntwo\t2@x\tn\r\n");  // nothing is written before the page is left
    form.TV->setCurrentItem(form.RootNode);
    // Leaving the page saves all of it in list order: the untouched entry "one" is now padded to
    // six fields too.
    EXPECT_EQ(Bytes("p"), S(u8"ソニー") + "\tso@x\t\t\t\t2\r\none\t1@x\t\t\t\t0\r\nTWO\t2@y\tm\t\t\t0\r\n");
    form.Close1->trigger();
  }
  EXPECT_EQ(MTime("q"), qTime);
  // Deleting every entry leaves an empty page, written when the window closes.
  {
    TAddressBookForm form(nullptr, Root(), "A");
    form.TV->setCurrentItem(Node(form, "p"));
    tv::DialogScript script;
    // Row 0 is deleted three times, as the list moves up after every Yes; one answer is queued per
    // question.
    for (int i = 0; i < 3; ++i) {
      form.LV->topLevelItem(0)->setSelected(true);
      script.Answer(tv::mrYes);
      form.X1Click();
    }
    EXPECT_EQ(script.Calls.back().Text, Q8(u8"このアドレスを削除してもいいですか?"));
    EXPECT_EQ(script.Calls.back().Buttons, tv::mbYes | tv::mbNo);
    form.X1Click();  // nothing selected: nothing asked
    EXPECT_EQ(script.Calls.size(), 3u);
    // Resized before the close, so that tarvo.ini has the new size by then and the next window
    // opens with it.
    form.resize(600, 300);
    form.Close1->trigger();
  }
  EXPECT_EQ(Bytes("p"), "");
  const AnsiString ini = *tv::ReadFileBytes(Root() + "/tarvo.ini");
  EXPECT_NE(ini.find("Width=600"), AnsiString::npos);
  EXPECT_NE(ini.find("Height=300"), AnsiString::npos);
  TAddressBookForm again(nullptr, Root(), "A");
  EXPECT_EQ(again.size(), QSize(600, 300));
  again.TV->setCurrentItem(Node(again, "p"));
  EXPECT_EQ(again.LV->topLevelItemCount(), 0);
}

TEST_F(AddressBookWindow, EntryEditorRefusesEmptyNameAddressAndTextCp932CannotHold) {
  PutPage("p", "a\ta@x\r\n");
  TAddressBookForm form(nullptr, Root(), "A");
  form.TV->setCurrentItem(Node(form, "p"));
  form.LV->topLevelItem(0)->setSelected(true);
  tv::DialogScript script;
  bool stayedOpen = true;
  // One editor stays open through three attempts, so the callback checks after every OK that it
  // was not accepted. Its final result is not Accepted either, which leaves the row in the list
  // unchanged.
  script.Answer([&](QDialog& d) {
    auto& editor = dynamic_cast<TAddressEditForm&>(d);
    EXPECT_EQ(editor.windowTitle(), Q8(u8"アドレスの編集"));
    EXPECT_EQ(editor.LE_NAME->text(), QStringLiteral("a"));
    // The last is asked about, and the unscripted answer is the default No.
    for (const auto& [name, address] : {std::pair{QString(), QStringLiteral("b@x")}, {QStringLiteral("b"), QString()},
                                        {Q8(u8"김"), QStringLiteral("b@x")}}) {
      editor.LE_NAME->setText(name);
      editor.LE_ADDRESS->setText(address);
      editor.OKBtnClick();
      stayedOpen = stayedOpen && editor.result() != QDialog::Accepted;
    }
    return editor.result();
  });
  form.E1Click();
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(script.Calls.size(), 4u);  // the two messages and the question, then the editor itself
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"名前を入力してください"));
  EXPECT_EQ(script.Calls[1].Text, Q8(u8"メールアドレスを入力してください"));
  EXPECT_TRUE(script.Calls[2].Text.contains(Q8(u8"\n김\n"))) << script.Calls[2].Text.toStdString();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(script.Calls[static_cast<std::size_t>(i)].Caption, QStringLiteral("err"));
    EXPECT_EQ(script.Calls[static_cast<std::size_t>(i)].Type, tv::TMsgDlgType::mtWarning);
  }
  EXPECT_EQ(form.LV->topLevelItem(0)->text(0), QStringLiteral("a"));
  form.Close1->trigger();
  EXPECT_EQ(Bytes("p"), "a\ta@x\r\n");  // unchanged, so not rewritten in the six-field form
  // The honorifics on offer.
  TAddressEditForm editor(nullptr, false);
  EXPECT_EQ(editor.windowTitle(), Q8(u8"アドレスの追加"));
  ASSERT_EQ(editor.CB_TITLE->count(), 12);
  EXPECT_EQ(editor.CB_TITLE->itemText(0), Q8(u8"様"));
  EXPECT_EQ(editor.CB_TITLE->itemText(11), Q8(u8"ちゃん"));
  EXPECT_EQ(editor.CB_MARK->count(), 6);
}

TEST_F(AddressBookWindow, PagesAddedDeletedAndRefused) {
  PutPage("Work", "w\tw@x\r\n");
  TAddressBookForm form(nullptr, Root(), "A");
  // Lists everything in the account folder, so that a file created under a mangled name would be
  // noticed too.
  const auto files = [&] { return tv::ListDirectory(Root() + "/A", tv::ListKind::All); };
  const auto before = files();
  tv::DialogScript script;
  // Names that would leave the folder, name no file, exceed the usual 255-byte limit of a file
  // name, or cannot be written in CP932. The second CP932 byte of ソ is 5C, the code of the
  // backslash, so that row puts a real backslash directly after a byte that looks like one.
  for (const QString& bad : {QStringLiteral("../x"), QStringLiteral("a/b"), Q8(u8"ソ\\x"), QString(), QStringLiteral(".."),
                             QString(300, QChar('n')), Q8(u8"한글")}) {
    script.Input(bad);
    form.P1Click();
    ASSERT_FALSE(script.Calls.empty());
    EXPECT_EQ(script.Calls.back().Text, Q8(u8"このページ名は使えません")) << bad.toStdString();
    EXPECT_EQ(script.Calls.back().Caption, QStringLiteral("err"));
  }
  EXPECT_EQ(files(), before);
  // "../x" would have landed here, outside the folder that files() lists.
  EXPECT_FALSE(tv::PathExists(Root() + "/x.abk"));
  // An existing name in another case selects that page and keeps its entries.
  script.Input(QStringLiteral("WORK"));
  // The name is matched without regard to case, so no second page is made beside Work.
  form.P1Click();
  EXPECT_EQ(form.TV->currentItem(), Node(form, "Work"));
  EXPECT_EQ(form.LV->topLevelItemCount(), 1);
  EXPECT_EQ(Bytes("Work"), "w\tw@x\r\n");
  // A new page: an empty file and a node at the end, not selected.
  script.Input(Q8(u8"友人"));
  form.P1Click();
  EXPECT_EQ(Bytes(S(u8"友人")), "");
  EXPECT_EQ(form.RootNode->child(1)->text(0), Q8(u8"友人"));
  EXPECT_EQ(form.TV->currentItem(), Node(form, "Work"));
  // Deleting: Cancel keeps it, OK removes file and node; nothing of it is written afterwards.
  script.Answer(tv::mrCancel);
  form.D1Click();
  EXPECT_TRUE(tv::FileExists(Page("Work")));
  script.Answer(tv::mrOk);
  form.D1Click();
  EXPECT_EQ(script.Calls.back().Text, Q8(u8"削除してもいいですか？"));
  EXPECT_FALSE(tv::PathExists(Page("Work")));
  EXPECT_EQ(form.RootNode->childCount(), 1);
  // Closing saves a changed page, so this is the last moment at which the deleted one could come
  // back.
  form.Close1->trigger();
  EXPECT_FALSE(tv::PathExists(Page("Work")));
}

TEST_F(AddressBookWindow, UrlOpensAsOneArgumentAndHelpTopic) {
  PutPage("p", "a\ta@x\t\thttp://x.jp/a b;c\r\nb\tb@x\r\n");
  TAddressBookForm form(nullptr, Root(), "A");
  std::vector<AnsiString> opened;
  // Stands in for the program that opens the URL and reports success. The space and the semicolon
  // must arrive within one string, as a shell would split or end a command at them.
  form.OnOpenDocument = [&](const AnsiString& url) {
    opened.push_back(url);
    return true;
  };
  form.TV->setCurrentItem(Node(form, "p"));
  form.URL1Click();  // no row
  form.LV->setCurrentItem(form.LV->topLevelItem(1));
  form.URL1Click();  // no URL
  form.LV->setCurrentItem(form.LV->topLevelItem(0));
  form.URL1->trigger();
  EXPECT_EQ(opened, std::vector<AnsiString>{"http://x.jp/a b;c"});
  std::vector<AnsiString> pages;
  tv::SetHelpBrowserForTests([&](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  form.Help2->trigger();
  TAddressEditForm editor(&form, false);
  editor.HelpBtn->click();
  // The hook is global and refers to the local list, so it is removed before the test ends.
  tv::SetHelpBrowserForTests(nullptr);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].ends_with("/tarvo/63.html")) << pages[0];
  EXPECT_TRUE(pages[1].ends_with("/tarvo/85.html")) << pages[1];
}

TEST_F(AddressBookWindow, KeysReachTheCommandsFromTheList) {
  PutPage("p", "a\ta@x\t\thttp://x.jp/\r\n");
  TAddressBookForm form(nullptr, Root(), "A");
  std::vector<AnsiString> opened;
  form.OnOpenDocument = [&](const AnsiString& url) {
    opened.push_back(url);
    return true;
  };
  form.show();
  // Shortcuts need a shown window, hence the wait before the focus is set and keys are sent.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.TV->setCurrentItem(Node(form, "p"));
  form.LV->setCurrentItem(form.LV->topLevelItem(0));
  form.LV->setFocus();
  tv::DialogScript script;
  // 0 is QDialog::Rejected, so the entry stays as it was when the expected editor opened.
  script.Answer([](QDialog& d) { return d.windowTitle() == Q8(u8"アドレスの編集") ? 0 : 1; });
  QTest::keyClick(form.LV, Qt::Key_Return);
  QTest::keyClick(form.LV, Qt::Key_F5);
  script.Answer(tv::mrNo);
  QTest::keyClick(form.LV, Qt::Key_Delete);
  script.Answer([](QDialog& d) { return d.windowTitle() == Q8(u8"アドレスの追加") ? 0 : 1; });
  // A Qt item view takes Ctrl+A as "select all" by itself, so this shows that the window's
  // shortcut comes first.
  QTest::keyClick(form.LV, Qt::Key_A, Qt::ControlModifier);
  // Four keys, three dialogs: F5 goes to OnOpenDocument and shows none.
  ASSERT_EQ(script.Calls.size(), 3u);
  EXPECT_EQ(script.Calls[0].Caption, Q8(u8"アドレスの編集"));
  EXPECT_EQ(script.Calls[1].Text, Q8(u8"このアドレスを削除してもいいですか?"));
  EXPECT_EQ(script.Calls[2].Caption, Q8(u8"アドレスの追加"));
  EXPECT_EQ(opened, std::vector<AnsiString>{"http://x.jp/"});
  form.Close1->trigger();
}

// A page is CP932 and its names go into the To and Cc of mails: the entry editor and the add-sender dialog name
// at OK what a field cannot keep as typed; No writes nothing and keeps the dialog with the text and the focus on
// the field, Yes stores it as "?" or a look-alike.
TEST_F(AddressBookWindow, EntryTextCp932CannotHoldIsNamedBeforeItIsStored) {
  // 鷗 and 😀 have no CP932 code and become "?", one for each. The wave dash U+301C turns into
  // U+FF5E, which looks alike but is another character, so it is named as well. Named has the
  // characters between line breaks, as the question lists them.
  const struct {
    const char* Name;
    const char* Typed;           // UTF-8, into the name (or the notes)
    const char8_t* Kept;
    const char* Named;
  } rows[] = {{"lost", "鷗外 😀", u8"?外 ?", "\n鷗 😀\n"}, {"look-alike", "〜", u8"～", "\n〜\n"}};
  for (const auto& row : rows) {
    for (bool inNotes : {false, true}) {
      SCOPED_TRACE(std::string(row.Name) + (inNotes ? " notes" : " name"));
      const QString typed = QString::fromUtf8(row.Typed);
      const AnsiString name = inNotes ? AnsiString("n") : S(row.Kept);
      const AnsiString notes = inNotes ? S(row.Kept) : AnsiString();
      // The entry editor, from the address-book window.
      PutPage("p", "");
      {
        TAddressBookForm form(nullptr, Root(), "A");
        form.TV->setCurrentItem(Node(form, "p"));
        tv::DialogScript script;
        script.Answer([&](QDialog& d) {
          auto& editor = dynamic_cast<TAddressEditForm&>(d);
          editor.show();
          editor.LE_NAME->setText(inNotes ? QStringLiteral("n") : typed);
          editor.LE_ADDRESS->setText(QStringLiteral("o@x.jp"));
          editor.LE_NOTES->setText(inNotes ? typed : QString());
          // The focus starts on a field that is not at fault, so finding it on the name or the
          // notes afterwards proves that the refused OK moved it.
          editor.LE_URL->setFocus();
          editor.OKBtnClick();
          EXPECT_NE(editor.result(), QDialog::Accepted);
          EXPECT_EQ((inNotes ? editor.LE_NOTES : editor.LE_NAME)->text(), typed);
          EXPECT_EQ(editor.focusWidget(), inNotes ? editor.LE_NOTES : editor.LE_NAME);
          editor.OKBtnClick();
          return editor.result();
        });
        // Answers are taken in the order in which dialogs open: the editor first, then No for its
        // first OK and Yes for the second. Calls lists a dialog when it is done, so the two
        // questions stand before the editor.
        script.Answer(tv::mrNo).Answer(tv::mrYes);
        form.A1Click();
        ASSERT_EQ(script.Calls.size(), 3u);
        for (std::size_t i : {0, 1}) {  // the questions, then the editor itself
          const QString& text = script.Calls[i].Text;
          EXPECT_TRUE(text.contains(QString::fromUtf8(row.Named))) << text.toStdString();
          EXPECT_TRUE(text.startsWith(Q8(u8"アドレス帳の"))) << text.toStdString();
          EXPECT_EQ(script.Calls[i].DefaultButton, tv::mbNo);
        }
        ASSERT_EQ(form.LV->topLevelItemCount(), 1);
        form.Close1->trigger();
      }
      EXPECT_EQ(Bytes("p"), name + "\to@x.jp\t" + notes + "\t\t\t0\r\n");
      // The add-sender dialog.
      PutPage("p", "");
      tv::DialogScript script;
      script.Answer(tv::mrNo).Answer(tv::mrYes);
      // Used without being run as a dialog, so Calls holds just the two questions. The page was
      // emptied again above, so the same single line is expected.
      TSenderToForm dialog(nullptr, Root(), "A");
      dialog.LE_NAME->setText(inNotes ? QStringLiteral("n") : typed);
      dialog.LE_ADDRESS->setText(QStringLiteral("o@x.jp"));
      dialog.LE_NOTES->setText(inNotes ? typed : QString());
      dialog.OKBtnClick();
      EXPECT_NE(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(Bytes("p"), "");
      dialog.OKBtnClick();
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      ASSERT_EQ(script.Calls.size(), 2u);
      EXPECT_TRUE(script.Calls[0].Text.contains(QString::fromUtf8(row.Named))) << script.Calls[0].Text.toStdString();
      EXPECT_EQ(Bytes("p"), name + "\to@x.jp\t" + notes + "\t\t\t0\r\n");
    }
  }
}

TEST_F(AddressBookWindow, AddSenderAppendsOrSaysWhy) {
  PutPage("friends", "a\ta@x");  // no final line end
  PutPage("other", "");
  tv::DialogScript script;
  {
    TSenderToForm dialog(nullptr, Root(), "A");
    EXPECT_EQ(dialog.windowTitle(), Q8(u8"アドレス帳 [A]"));
    ASSERT_EQ(dialog.CB_PAGE->count(), 2);
    EXPECT_EQ(dialog.CB_PAGE->currentText(), QStringLiteral("friends"));
    // A tab separates the fields of a page, so one inside a name must not reach the file; it
    // becomes a space.
    dialog.LE_NAME->setText(Q8(u8"山田\t太郎"));
    dialog.LE_ADDRESS->setText(QStringLiteral("t@x.jp"));
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // The old last line lacked its line end, which is added first so that the two entries do not run
  // together. Appending leaves that line in its short form, unlike a save from the address-book
  // window.
  EXPECT_EQ(Bytes("friends"), "a\ta@x\r\n" + S(u8"山田 太郎") + "\tt@x.jp\t\t\t\t0\r\n");
  EXPECT_TRUE(script.Calls.empty());
  {
    TSenderToForm dialog(nullptr, Root(), "A");
    dialog.LE_NAME->setText(Q8(u8"김철수"));
    dialog.LE_ADDRESS->setText(QStringLiteral("k@x.kr"));
    dialog.OKBtnClick();  // the question's default No
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_TRUE(script.Calls[0].Text.contains(Q8(u8"김 철 수"))) << script.Calls[0].Text.toStdString();
    // The page goes away while the dialog is open.
    ASSERT_TRUE(tv::DeleteFile(Page("friends")));
    // Plain ASCII, so no question comes this time and OK gets as far as the missing page.
    dialog.LE_NAME->setText(QStringLiteral("Kim"));
    dialog.OKBtnClick();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_EQ(script.Calls[1].Text, Q8(u8"アドレス帳が見つかりません") + "\r" + tv::ToQ(Page("friends")));
    EXPECT_EQ(script.Calls[1].Caption, QStringLiteral("err"));
    EXPECT_EQ(script.Calls[1].Type, tv::TMsgDlgType::mtError);
    // Nothing typed is lost: the dialog stays for another page or a cancel.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.LE_NAME->text(), QStringLiteral("Kim"));
  }
  // The missing page is not made again, and the entry is not put into another one instead.
  EXPECT_FALSE(tv::PathExists(Page("friends")));
  EXPECT_EQ(Bytes("other"), "");
}

// A new account has no page: the sender goes into a first page made for it.
TEST_F(AddressBookWindow, AddSenderOnAnAccountWithoutPagesMakesTheFirstPage) {
  tv::DialogScript script;
  {
    // B has no .abk file, so the box offers a default page name in place of a list.
    TSenderToForm dialog(nullptr, Root(), "B");
    ASSERT_EQ(dialog.CB_PAGE->count(), 1);
    EXPECT_EQ(dialog.CB_PAGE->currentText(), Q8(u8"アドレス帳"));
    dialog.LE_NAME->setText(Q8(u8"山田"));
    dialog.LE_ADDRESS->setText(QStringLiteral("y@x.jp"));
    dialog.LE_NOTES->setText(Q8(u8"友だち"));
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(script.Calls.empty());
  EXPECT_EQ(TAddressBookPages(Root() + "/B").List(), std::vector<AnsiString>{S(u8"アドレス帳")});
  EXPECT_EQ(Bytes(S(u8"アドレス帳"), "B"), S(u8"山田\ty@x.jp\t友だち\t\t\t0\r\n"));
}

// ---- the commands that open them ----

class AddressCommands : public AddressBookWindow {
protected:
  // The main window takes its compose windows with it.
  void TearDown() override { main_.reset(); }
  // Built on first use, so a test can put pages and mails in place before the window starts. A has
  // to be the current account, as the tests below expect its pages.
  TTarvoVoskMainForm& Main() {
    if (!main_) {
      main_ = std::make_unique<TTarvoVoskMainForm>(Root(), std::make_unique<NoTray>());
      main_->show();
      EXPECT_EQ(main_->AppData->UserName(), "A");
    }
    return *main_;
  }
  std::unique_ptr<TTarvoVoskMainForm> main_;
};

TEST_F(AddressCommands, F7OfBothWindowsShowsTheMainWindowsAccount) {
  PutPage("p", "a\ta@x\r\n");
  TTarvoVoskMainForm& main = Main();
  // The compose window belongs to account B, so an address book opened for its own account would
  // show another caption and lack page p.
  auto* compose = new TTarvoVoskWriteForm(&main, TComposeParams{Root(), "/N", "B", Root() + "/B/" + S(u8"受信フォルダ"), ""});
  compose->show();
  tv::DialogScript script;
  QStringList captions;
  // Runs inside the open address book: it notes the caption, deletes the entry of page p and
  // closes, which saves. The Yes for the delete question is queued from within, on the script that
  // is already answering this dialog.
  auto look = [&](QDialog& d) {
    auto& form = dynamic_cast<TAddressBookForm&>(d);
    captions << form.windowTitle();
    form.TV->setCurrentItem(Node(form, "p"));
    form.LV->topLevelItem(0)->setSelected(true);
    tv::DialogScript* outer = tv::DialogScript::Active();
    outer->Answer(tv::mrYes);
    form.X1Click();
    form.Close1->trigger();
    return form.result();
  };
  script.Answer(look);
  main.ActionAddressEditShow->trigger();
  EXPECT_EQ(Bytes("p"), "");
  // Put back for the second run, which needs an entry to delete and a page whose emptying shows
  // that A was written.
  PutPage("p", "a\ta@x\r\n");
  script.Answer(look);
  compose->ActionAddressEditShow->trigger();
  EXPECT_EQ(captions, (QStringList{Q8(u8"アドレス帳 [A]"), Q8(u8"アドレス帳 [A]")}));
  EXPECT_EQ(Bytes("p"), "");
  EXPECT_FALSE(tv::PathExists(Page("p", "B")));
}

TEST_F(AddressCommands, AddSenderTakesTheFromOfTheSelectedMail) {
  PutPage("friends", "");
  // Python writes the field, so the expected parts do not rest on the program's own encoder. The
  // name holds a tab, quotes and a comma and goes out as an encoded word, with a second address
  // after it.
  const std::string mail = tvtest::RunPython(
      "import sys\n"
      "from email.header import Header\n"
      "from email.utils import formataddr\n"
      "n = formataddr(('山田\\t\"太郎\", Jr.', 'taro@example.jp'), charset='iso-2022-jp')\n"
      "sys.stdout.write('From: ' + n + ', b@example.jp\\r\\nSubject: s\\r\\n\\r\\nbody\\r\\n')\n");
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/" + S(u8"受信フォルダ") + "/m.txt", mail));
  TTarvoVoskMainForm& main = Main();
  QTreeWidgetItem* account = main.TreeView->topLevelItem(0);
  for (int i = 0; i < account->childCount(); ++i)
    if (account->child(i)->text(0) == Q8(u8"受信フォルダ")) main.TreeView->setCurrentItem(account->child(i));
  // The folder is opened at once and the timer stopped, so that it cannot fire while the test
  // works on the rows.
  main.OpenSelectedFolder();
  main.TreeChangeTimer->stop();
  tv::DialogScript script;
  main.ActionSenderTo->trigger();  // no row: nothing
  EXPECT_TRUE(script.Calls.empty());
  main.ListView->selectionModel()->select(main.ListModel->index(0, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  script.Answer([](QDialog& d) {
    auto& dialog = dynamic_cast<TSenderToForm&>(d);
    // Both addresses are kept, joined by a comma, while the comma inside the name separates
    // nothing.
    EXPECT_EQ(dialog.LE_ADDRESS->text(), QStringLiteral("taro@example.jp,b@example.jp"));
    // The name as its owner wrote it: one name, no quoting.
    EXPECT_EQ(dialog.LE_NAME->text(), Q8(u8"山田 \"太郎\", Jr."));
    dialog.OKBtnClick();
    return dialog.result();
  });
  main.ActionSenderTo->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  const auto entries = TAddressBookPages(Root() + "/A").Read("friends");
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Address, "taro@example.jp,b@example.jp");
  EXPECT_EQ(tv::SjisToUtf8((*entries)[0].Name).find('\t'), std::string::npos);
  EXPECT_NE(tv::SjisToUtf8((*entries)[0].Name).find("山田"), std::string::npos);
  // The command has to leave no mail in the main window's FM and Busy switched off.
  EXPECT_TRUE(main.FM->GetSource().empty());
  EXPECT_FALSE(main.Busy);
}

TEST_F(AddressCommands, CsvImportWritesThroughThePageStore) {
  const AnsiString csv = Root() + "/list.csv";
  ASSERT_TRUE(tv::WriteFileBytes(csv, S(u8"山田,y@x.jp,友\tだち") + "\nb,b@x\r\n"));
  TTarvoVoskMainForm& main = Main();
  tv::DialogScript script;
  auto choose = [&](QDialog& d) {
    dynamic_cast<QFileDialog&>(d).selectFile(tv::ToQ(csv));
    return int(QDialog::Accepted);
  };
  // Queued in the order of the steps: the file dialog, then the message that the import is done.
  script.Answer(choose).Answer(tv::mrOk);
  main.ActionAddressImport->trigger();
  // Commas became tabs, the tab inside a field a space, and the lone LF a CR LF; the page is named
  // after the file. Missing fields are not padded here.
  EXPECT_EQ(Bytes("list"), S(u8"山田\ty@x.jp\t友 だち") + "\r\nb\tb@x\r\n");
  EXPECT_EQ(script.Calls.back().Text, Q8(u8"list をインポートしました"));
  // An existing page is replaced only after a Yes.
  ASSERT_TRUE(tv::WriteFileBytes(Page("list"), "keep\tk@x\r\n"));
  // With the page in place, a question comes between the file dialog and the final message; No
  // ends the import there.
  script.Answer(choose).Answer(tv::mrNo);
  main.ActionAddressImport->trigger();
  EXPECT_EQ(Bytes("list"), "keep\tk@x\r\n");
  script.Answer(choose).Answer(tv::mrYes).Answer(tv::mrOk);
  main.ActionAddressImport->trigger();
  EXPECT_EQ(Bytes("list"), S(u8"山田\ty@x.jp\t友 だち") + "\r\nb\tb@x\r\n");
}

// A UTF-8 file comes in with its names right; a name CP932 cannot hold is named, not stored as "?"; a file of
// another encoding is refused by its name and no page appears.
TEST_F(AddressCommands, CsvImportReadsUtf8AndRefusesOtherEncodings) {
  TTarvoVoskMainForm& main = Main();
  // boxes is the number of messages expected after the file dialog, whose own call is skipped in
  // the returned texts. The messages get no scripted answer, so their default applies.
  auto import = [&](const char* file, const std::string& bytes, int boxes) {
    const AnsiString csv = Root() + "/" + file;
    EXPECT_TRUE(tv::WriteFileBytes(csv, bytes));
    tv::DialogScript script;
    script.Answer([&](QDialog& d) {
      dynamic_cast<QFileDialog&>(d).selectFile(tv::ToQ(csv));
      return int(QDialog::Accepted);
    });
    main.ActionAddressImport->trigger();
    EXPECT_EQ(script.Calls.size(), static_cast<std::size_t>(boxes + 1));
    QStringList texts;
    for (std::size_t i = 1; i < script.Calls.size(); ++i) texts << script.Calls[i].Text;
    return texts;
  };
  // The file starts with a byte order mark. Because of 鷗 the whole entry 森鷗外 is left out of the
  // page and named in the second message, while 山田 goes in.
  QStringList boxes = import("u8.csv", "\xEF\xBB\xBF" + std::string(reinterpret_cast<const char*>(u8"森鷗外,o@x.jp\r\n山田,y@x.jp\r\n")), 2);
  EXPECT_EQ(Bytes("u8"), S(u8"山田\ty@x.jp\r\n"));
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_EQ(boxes[0], Q8(u8"u8 をインポートしました"));
  EXPECT_TRUE(boxes[1].contains(Q8(u8"森鷗外"))) << boxes[1].toStdString();
  // Byte FC does not occur in UTF-8, and FC followed by "l" is no CP932 character either, so the
  // file fits neither encoding.
  boxes = import("latin.csv", "M\xFCller,m@x.de\r\n", 1);
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("latin.csv "))) << boxes[0].toStdString();
  EXPECT_FALSE(tv::FileExists(Page("latin")));
}

}  // namespace
