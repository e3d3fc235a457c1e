/*
 * Drives the commands of a real compose window: external editor, tools and macros, searching,
 * clipboard and drag and drop, Reply-To, and above all what happens to characters the CP932 body
 * cannot hold. A test writes settings and mails under the fixture's root, opens a window, triggers
 * its actions and then compares the body, the status bar and the stored files. Modal questions are
 * answered by a DialogScript, which must be alive before the action that asks and whose list of
 * calls shows what was asked. Child processes are real scripts, so waiting is done by pumping
 * events until a file or a state appears. The repeated ways of inserting or moving text stand in
 * tables, and the loop below a table applies the same checks to its rows.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ui/MainUnit.h"
#include "app/ui/ToolUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/ui/TrayBackend.h"
#include "editor/widget/EditorSupport.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/DateTime.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/HangGuard.h"

using namespace compose_test;
using tv::Q8;

namespace {

// Pumps events until done() or the time-out.
bool PumpUntil(const std::function<bool()>& done, int ms = tvtest::kHangGuardMs) {
  // The condition is tried before the first event is handled and once more after the loop, so one
  // that comes true just as the time runs out still counts.
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Adds the work directory that the external editor's file is written to, and helpers for settings,
// windows and scripts. Windows still open at the end are destroyed in TearDown, so a test may stop
// anywhere.
class WriteCommandsTest : public ComposeStoreFixture {
protected:
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    ASSERT_TRUE(tv::ForceDirectories(Root + "/work/temp"));
  }
  void TearDown() override {
    // The windows are collected first and held by QPointer: if deleting one takes another with it,
    // that entry turns null and the second delete does nothing.
    std::vector<QPointer<TTarvoVoskWriteForm>> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) forms.emplace_back(f);
    for (auto& f : forms) delete f.data();
  }
  // Saves after each key, because the windows read their settings from the file and not from this
  // object.
  void Ini(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
    tv::IniFile ini(Root + "/tarvo.ini");
    ini.WriteString(section, key, value);
    ini.Save();
  }
  // Opens an empty new mail in the inbox. The window has no parent, so the test deletes it or
  // leaves it to TearDown.
  TTarvoVoskWriteForm* OpenForm(TWriteFormHooks hooks = {}) {
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""},
                                         std::move(hooks));
    form->show();
    return form;
  }
  // A python script that records its arguments and working directory in <record>, then runs body.
  AnsiString Script(const AnsiString& path, const AnsiString& record, const std::string& body) {
    // The record is written under another name and then renamed in one step, so a test that waits
    // for the file never reads it half written. The path is placed between single quotes in the
    // script and must not contain one itself.
    const std::string text = "#!/usr/bin/python3\nimport os, sys, json, time\n"
                             "open('" + record + ".tmp', 'w').write(json.dumps([os.getcwd()] + sys.argv[1:]))\n"
                             "os.replace('" + record + ".tmp', '" + record + "')\n" + body;
    EXPECT_TRUE(tv::WriteFileBytes(path, text));
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }
  static AnsiString Text(TTarvoVoskWriteForm* f) { return f->TTextEditor->Lines().GetTextStr(); }
};

TEST_F(WriteCommandsTest, ExternalEditorWaitsWithTheWindowDisabledThenReloads) {
  // Both the directory and the script have a blank in their names, so the path must reach the
  // system as a whole.
  const AnsiString dir = Root + "/ed itor";
  ASSERT_TRUE(tv::ForceDirectories(dir));
  // Waits until told, then rewrites the work file (argv[1]).
  const AnsiString exe = Script(dir + "/ed it.py", Root + "/args.json",
                                "while not os.path.exists('" + Root + "/go'): time.sleep(0.01)\n"
                                "open(sys.argv[1], 'wb').write(b'edited\\r\\n')\n");
  Ini("ExEditer", "ExePath", exe);
  // The quotes group words: the editor gets "-x" and "two words" as two arguments, behind the work
  // file's name.
  Ini("ExEditer", "Comdline", "-x \"two words\"");
  TTarvoVoskWriteForm* form = OpenForm();
  form->TTextEditor->Lines().SetTextStr(S(u8"元の本文\r\n"));
  // The command returns at once while the script is still waiting for the file "go"; from here on
  // the window counts as waiting.
  form->ExtEditAction->trigger();
  ASSERT_TRUE(form->ExtEditWaiting());
  EXPECT_FALSE(form->isEnabled());
  // Other windows keep getting events during the wait.
  QPushButton other(QStringLiteral("other"));
  other.show();
  int clicks = 0;
  QObject::connect(&other, &QPushButton::clicked, [&] { ++clicks; });
  // The click comes from a timer, so it can only arrive if the event loop really runs during the
  // wait.
  QTimer::singleShot(0, &other, [&] { other.click(); });
  ASSERT_TRUE(PumpUntil([&] { return clicks == 1 && tv::FileExists(Root + "/args.json"); }));
  EXPECT_FALSE(form->isEnabled());
  const AnsiString work = Root + "/work/temp/" + form->Model().MailName + ".txt";
  EXPECT_EQ(tv::ReadFileBytes(work).value_or(""), S(u8"元の本文\r\n"));
  // The first element is the child's working directory, which must be the test's own: the editor
  // is started without changing it.
  EXPECT_EQ(tv::ReadFileBytes(Root + "/args.json").value_or(""),
            "[\"" + tv::FromSystemPath(std::filesystem::current_path().string()) + "\", \"" + work +
                "\", \"-x\", \"two words\"]");
  // Lets the script go on, rewrite the work file and end; its end makes the window load the file
  // again.
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/go", ""));
  ASSERT_TRUE(PumpUntil([&] { return !form->ExtEditWaiting(); }));
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(Text(form), "edited\r\n");
}

TEST_F(WriteCommandsTest, ExternalEditorFailuresLeaveTheWindowUsable) {
  const AnsiString plain = Root + "/not-executable.txt";
  ASSERT_TRUE(tv::WriteFileBytes(plain, "x"));
  // Each case fails at a later step: no path set, a path that leads nowhere, and a file that
  // exists but has no execute permission. The last gets the caption "err" because it fails in the
  // start itself.
  const struct {
    const char* Name;
    AnsiString ExePath;
    const char8_t* Message;
    const char* Caption;
  } cases[] = {
      {"empty", "", u8"外部エディタが指定されていません", "TARVO☆VOSK"},
      {"missing", Root + "/missing editor", u8"外部エディタのパスが不正です", "TARVO☆VOSK"},
      {"cannot execute", plain, u8"起動できません", "err"},
  };
  TTarvoVoskWriteForm* form = OpenForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ini("ExEditer", "ExePath", c.ExePath);
    tv::DialogScript script;
    form->ExtEditAction->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(c.Message));
    EXPECT_EQ(script.Calls[0].Caption, QString::fromUtf8(c.Caption));
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->ExtEditWaiting());
  }
  // A work directory that is gone: the standard error message, the window enabled again.
  ASSERT_TRUE(tv::RemoveTree(Root + "/work/temp"));
  // /bin/true can be started, so the error can only come from the work file that has no directory
  // to go to.
  Ini("ExEditer", "ExePath", "/bin/true");
  tv::DialogScript script;
  form->ExtEditAction->trigger();
  EXPECT_EQ(script.Calls.size(), 1u);
  EXPECT_TRUE(form->isEnabled());
  EXPECT_FALSE(form->ExtEditWaiting());
}

TEST_F(WriteCommandsTest, WindowClosedDuringTheWaitReloadsNothingAndLeavesNoZombie) {
  // Writes its process number by rename, as the record is written, and then waits, so the window
  // can be closed while the editor is certainly still running.
  const AnsiString exe = Script(Root + "/ed.py", Root + "/args.json",
                                "open('" + Root + "/pid.tmp', 'w').write(str(os.getpid()))\n"
                                "os.replace('" + Root + "/pid.tmp', '" + Root + "/pid')\n"
                                "while not os.path.exists('" + Root + "/go'): time.sleep(0.01)\n"
                                "open(sys.argv[1], 'wb').write(b'late\\r\\n')\n");
  Ini("ExEditer", "ExePath", exe);
  TTarvoVoskWriteForm* form = OpenForm();
  form->ExtEditAction->trigger();
  ASSERT_TRUE(PumpUntil([&] { return tv::FileExists(Root + "/pid"); }));
  const std::string pid = tv::ReadFileBytes(Root + "/pid").value_or("");
  ASSERT_FALSE(pid.empty());
  // Turns null when the window is destroyed, which makes the deletion observable without touching
  // the dead object.
  QPointer<TTarvoVoskWriteForm> guard(form);
  form->close();  // deletes itself
  ASSERT_TRUE(PumpUntil([&] { return guard.isNull(); }));
  // The script may go on only once the window is gone, so its change to the work file and its end
  // come with no window left to reload it. An ended child keeps its /proc entry until it is waited
  // for, so the entry going away proves the reaping.
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/go", ""));
  // The child ends and is reaped in the background: its /proc entry goes away.
  EXPECT_TRUE(PumpUntil([&] { return !tv::PathExists("/proc/" + pid); }));
}

TEST_F(WriteCommandsTest, ToolSubmenuFromTheSettingsAndAToolClick) {
  const AnsiString dir = Root + "/tool dir";
  ASSERT_TRUE(tv::ForceDirectories(dir));
  const AnsiString tool = Script(Root + "/tool.py", Root + "/tool.json", "");
  Ini("Tool", "itemCount", "4");
  // WriteMenu must be exactly "ON": "on" and an empty value leave the entry out. A shortcut that
  // cannot be read costs the entry its key but not its place in the menu.
  const struct {
    const char* WriteMenu;
    const char* Title;
    const char* ShortCut;
  } rows[] = {{"ON", "one", "Ctrl+Shift+F9"}, {"on", "lower", ""}, {"ON", "badkey", "Nonsense+Key"}, {"", "off", ""}};
  for (int n = 1; n <= 4; ++n) {
    const auto& r = rows[n - 1];
    Ini("Tool", "WriteMenu" + std::to_string(n), r.WriteMenu);
    Ini("Tool", "Title" + std::to_string(n), r.Title);
    Ini("Tool", "ShortCut" + std::to_string(n), r.ShortCut);
  }
  Ini("Tool", "File1", "%exedir%/tool.py");
  // %FILENAME% becomes the mail name, and the pair of %wq% becomes quotes, so "a b" arrives as one
  // argument.
  Ini("Tool", "Command1", "%FILENAME% %wq%a b%wq%");
  Ini("Tool", "Directory1", dir);
  Ini("Tool", "File3", Root + "/gone.py");
  // Macro entries wait for the macro binding; "itemCount" missing gives none.
  Ini("Macro", "WriteMenu1", "ON");
  Ini("Macro", "Title1", "m");
  TTarvoVoskWriteForm* form = OpenForm();
  auto titles = [](QMenu* m) {
    QStringList t;
    for (QAction* a : m->actions()) t << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return t;
  };
  // The first three entries belong to the menu itself, so the tools from the settings start at
  // index 3.
  const QStringList fixed{form->ActionToolConfig->text(), form->ActionToolExecute->text(), QStringLiteral("|")};
  EXPECT_EQ(titles(form->MM_ExtTool), (fixed + QStringList{"one", "badkey"}));
  EXPECT_EQ(form->MM_ExtTool->actions()[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F9")));
  EXPECT_TRUE(form->MM_ExtTool->actions()[4]->shortcut().isEmpty());
  // WriteMenu1 alone adds nothing without an itemCount, so the four entries here are the menu's
  // own.
  EXPECT_EQ(form->MM_Macro->actions().size(), 4);
  // A rebuild after the settings changed keeps the first three.
  Ini("Tool", "WriteMenu4", "ON");
  // The configuration command reads the settings again and rebuilds the entries behind the fixed
  // ones; "off" now appears because its WriteMenu was set to ON.
  form->ActionToolConfig->trigger();
  EXPECT_EQ(titles(form->MM_ExtTool), (fixed + QStringList{"one", "badkey", "off"}));

  // Entry 3 is "one". The recorded working directory must be Directory1, whose name has a blank.
  form->MM_ExtTool->actions()[3]->trigger();
  ASSERT_TRUE(PumpUntil([&] { return tv::FileExists(Root + "/tool.json"); }));
  EXPECT_EQ(tv::ReadFileBytes(Root + "/tool.json").value_or(""),
            "[\"" + dir + "\", \"" + form->Model().MailName + "\", \"a b\"]");
  tv::DialogScript script;
  // Entry 4 is "badkey", whose file gone.py does not exist, so the start fails with a message.
  form->MM_ExtTool->actions()[4]->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"起動できません"));
  EXPECT_EQ(script.Calls[0].Caption, QStringLiteral("err"));
}

TEST_F(WriteCommandsTest, MacroEntriesWaitForARunnerThenRunTheExpandedSource) {
  Ini("Macro", "itemCount", "2");
  for (const char* n : {"1", "2"}) {
    Ini("Macro", AnsiString("WriteMenu") + n, "ON");
    Ini("Macro", AnsiString("Title") + n, AnsiString("m") + n);
  }
  // The content never runs here; the file only has to exist for the entry to be accepted.
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/a.p2s", "begin end."));
  Ini("Macro", "Source1", "%EXEDIR%/a.p2s");
  Ini("Macro", "Source2", "%exedir%/gone.p2s");
  // A window opened without a RunMacroFile hook lists the macros but keeps them disabled. The four
  // entries of the menu itself come first, so the first macro is entry 4.
  TTarvoVoskWriteForm* before = OpenForm();
  EXPECT_FALSE(before->ActionMacroExecute->isEnabled());
  EXPECT_FALSE(before->MM_Macro->actions()[4]->isEnabled());
  std::vector<std::pair<QWidget*, AnsiString>> runs;
  TWriteFormHooks hooks;
  // Records the call instead of running anything, which shows both the window that asked and the
  // path after %EXEDIR% was replaced.
  hooks.RunMacroFile = [&](QWidget* caller, const AnsiString& file) { runs.emplace_back(caller, file); };
  TTarvoVoskWriteForm* form = OpenForm(hooks);
  EXPECT_TRUE(form->ActionMacroExecute->isEnabled());
  form->MM_Macro->actions()[4]->trigger();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, form);
  EXPECT_EQ(runs[0].second, Root + "/a.p2s");
  tv::DialogScript script;
  // The second source is not on the disk: the message appears and the runner is not called, so the
  // number of runs stays at one.
  form->MM_Macro->actions()[5]->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"実行できません\rファイルが削除・移動されたか、ファイル名が間違っています"));
  EXPECT_EQ(script.Calls[0].Caption, QStringLiteral("err"));
  EXPECT_EQ(runs.size(), 1u);
}

// Lets the main window be built without a system tray: it reports none as available and ignores
// the rest.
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

TEST_F(WriteCommandsTest, ToolExecutionFromAComposeWindowExpandsForThatWindow) {
  TTarvoVoskMainForm main(Root, std::make_unique<NoTray>());
  // Account and folder are set before the command, since the new mail is opened for them.
  main.AppData->SetUserName(Account);
  main.AppData->SetFolderDir(Folder(TFolderKind::fkInbox));
  main.ActionNewMail->trigger();
  TTarvoVoskWriteForm* first = nullptr;
  // Just one compose window exists at this moment, so the loop cannot pick the wrong one.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) first = f;
  ASSERT_NE(first, nullptr);
  main.ActionNewMail->trigger();  // the last window created is another one
  AnsiString mode;
  std::vector<AnsiString> args;
  tv::DialogScript script;
  script.Answer([&](QDialog& d) {
    auto& form = dynamic_cast<TToolExecuteForm&>(d);
    mode = form.Mode();
    // Takes the place of starting the program: it keeps the expanded arguments and reports
    // success.
    form.OnStart = [&](const AnsiString&, const std::vector<AnsiString>& a) {
      args = a;
      return true;
    };
    form.CB_EXE->setEditText(QStringLiteral("/bin/true"));
    form.CB_COMMAND->setEditText(QStringLiteral("%filename%"));
    form.BTN_OKClick();
    return int(tv::mrOk);
  });
  first->ActionToolExecute->trigger();
  EXPECT_EQ(mode, "Write");
  ASSERT_EQ(args.size(), 1u);
  // Guards the comparison below, which would also hold if both names were empty.
  EXPECT_FALSE(first->Model().MailName.empty());
  EXPECT_EQ(args[0], first->Model().MailName);
}

TEST_F(WriteCommandsTest, FindNextPreviousAndTheNotFoundText) {
  TTarvoVoskWriteForm* form = OpenForm();
  TTextEditorEx* ed = form->TTextEditor;
  ed->Lines().SetTextStr("ab1 ab2 ab3\r\n");
  form->activateWindow();
  // Focus and key presses reach the editor only in an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  ed->setFocus();
  ed->SetFindString("ab");
  // A new window: F3 works once a search string is set, without the submenu having been opened.
  ASSERT_FALSE(form->ActionFindNext->isEnabled());
  // The first F3 finds the "ab" at offset 0 and the second the one at 4. The action was still
  // disabled before, so the key must bring it up to date by itself.
  QTest::keyClick(ed, Qt::Key_F3);
  QTest::keyClick(ed, Qt::Key_F3);
  EXPECT_TRUE(form->ActionFindNext->isEnabled());
  EXPECT_EQ(ed->GetSelStart(), 4);
  form->ActionFindForward->trigger();
  EXPECT_EQ(ed->GetSelStart(), 0);
  ed->SetFindString("zz");
  form->ActionFindNext->trigger();
  EXPECT_EQ(form->StatusText(0), Q8(u8"\"zz\" は見つかりませんでした"));
  // The status tells of the latest search only: a hit takes the old word away, both ways.
  for (QAction* search : {form->ActionFindNext, form->ActionFindForward}) {
    // A miss comes first in each round, so that there is an old message for the following hit to
    // remove.
    ed->SetFindString("zz");
    search->trigger();
    ASSERT_FALSE(form->StatusText(0).isEmpty());
    ed->SetFindString("ab");
    search->trigger();
    EXPECT_TRUE(ed->Selected());
    EXPECT_EQ(form->StatusText(0), QString());
  }
  // Hits far out on an unwrapped line, and in the same paragraph wrapped: found both ways and brought into view.
  const AnsiString line = AnsiString(1500, '-') + "key" + AnsiString(1500, '-') + "key";
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrap" : "no wrap");
    ed->SetWordWrap(wrap);
    ed->Lines().SetTextStr("top\r\n" + line + "\r\n");
    // Back to the top, so that both rounds search the same way from before the first hit.
    ed->SetRowCol(0, 0);
    ed->SetFindString("key");
    std::vector<int> starts;
    // Twice forward and once back: the last step must return to the first hit.
    for (QAction* search : {form->ActionFindNext, form->ActionFindNext, form->ActionFindForward}) {
      search->trigger();
      starts.push_back(ed->GetSelStart());
      EXPECT_EQ(form->StatusText(0), QString());
      // The caret has to lie within the visible columns and rows; an offset alone would not show
      // whether the editor scrolled.
      EXPECT_GE(ed->CaretCol(), ed->LeftCol());
      EXPECT_LT(ed->CaretCol(), ed->LeftCol() + ed->VisibleColCount());
      EXPECT_GE(ed->CaretRow(), ed->TopRow());
      EXPECT_LT(ed->CaretRow(), ed->TopRow() + ed->VisibleRowCount());
    }
    // "top" and its line end take 5 bytes, so the first key starts at 5 + 1500 = 1505. The second
    // follows 3 letters and 1500 dashes later, at 3008. Wrapping does not change these offsets.
    EXPECT_EQ(starts, (std::vector<int>{5 + 1500, 5 + 3003, 5 + 1500}));
  }
  ed->SetWordWrap(false);
  // Opening the submenu with an empty search string disables both again.
  ed->SetFindString("");
  // Emitting the signal updates the two actions just as opening the submenu does, without a popup
  // on the screen.
  emit form->MM_Find->aboutToShow();
  EXPECT_FALSE(form->ActionFindNext->isEnabled());
  EXPECT_FALSE(form->ActionFindForward->isEnabled());
}

TEST_F(WriteCommandsTest, EditingGoesToTheFocusedFieldOnly) {
  TTarvoVoskWriteForm* form = OpenForm();
  form->TTextEditor->Lines().SetTextStr("body");
  form->EDIT_Subject->setText(QStringLiteral("subject"));
  form->EDIT_Subject->setFocus();
  form->EDIT_Subject->selectAll();
  // A known text on the clipboard, so that a copy that did nothing would show.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  form->CopyAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("subject"));
  // Undo, select-all, delete and clear act only while the editor has the focus.
  form->TTextEditor->setFocus();
  // Puts "x" before "body" and gives the editor something to undo.
  form->TTextEditor->SetSelTextBuf("x");
  form->EDIT_TO->setFocus();
  form->UndoAction->trigger();
  form->ActionSelectALL->trigger();
  // With the focus in the recipient field this must neither ask nor clear.
  form->AllClearAction->trigger();
  EXPECT_EQ(Text(form), "xbody");
  form->TTextEditor->setFocus();
  // With the focus back in the editor the same command takes the "x" out, which shows that the
  // earlier attempt had left the undo step in place.
  form->UndoAction->trigger();
  EXPECT_EQ(Text(form), "body");
  {
    tv::DialogScript script;
    script.Answer(tv::mrYes);
    form->AllClearAction->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"全て消去していいですか？"));
  }
  EXPECT_EQ(Text(form), "");
}

TEST_F(WriteCommandsTest, QuotedPasteFromTheClipboardKeepsTheQuotedText) {
  TTarvoVoskWriteForm* form = OpenForm();
  form->TTextEditor->setFocus();
  QApplication::clipboard()->setText(Q8(u8"漢字\r\n\r\nb"));
  form->QuotedPasteAction->trigger();
  // Each line gets its ">", the empty one too, and the last line gains a line end it did not have.
  EXPECT_EQ(Text(form), S(u8">漢字\r\n>\r\n>b\r\n"));
  // The quoted text is also put back on the clipboard. The line ends are made equal first, as the
  // clipboard may return either kind.
  EXPECT_EQ(QApplication::clipboard()->text().replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
            Q8(u8">漢字\n>\n>b\n"));
}

// The body and the header fields take the clipboard keys of every text box: Ctrl+C (the window's copy) and
// Ctrl+Insert copy, Shift+Delete cuts and Shift+Insert pastes.
TEST_F(WriteCommandsTest, ClipboardKeysInTheBodyAndTheFields) {
  TTarvoVoskWriteForm* form = OpenForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  TTextEditorEx* body = form->TTextEditor;
  body->Lines().SetTextStr(S(u8"本文の一行目\r\n二行目"));
  form->EDIT_Subject->setText(Q8(u8"件名"));
  form->EDIT_TO->setText(QStringLiteral("to@example.jp"));
  // The body and the two fields have different classes, so each row brings its own way to select
  // all and to read the text; the loop can then treat them alike.
  const struct {
    const char* Name;
    QWidget* Field;
    std::function<void()> SelectAll;
    std::function<QString()> Text;
  } rows[] = {
      {"body", body, [&] { body->SelectAll(); },
       [&] { return tv::ToQ(body->Lines().GetTextStr()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }},
      {"subject", form->EDIT_Subject, [&] { form->EDIT_Subject->selectAll(); }, [&] { return form->EDIT_Subject->text(); }},
      {"recipient", form->EDIT_TO, [&] { form->EDIT_TO->selectAll(); }, [&] { return form->EDIT_TO->text(); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    r.Field->setFocus();
    const QString whole = r.Text();
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
      r.SelectAll();
      // Reset for each key, or the second copy would pass on the result of the first.
      QApplication::clipboard()->setText(QStringLiteral("before"));
      QTest::keyClick(r.Field, key, Qt::ControlModifier);
      EXPECT_EQ(QApplication::clipboard()->text(), whole) << key;
    }
    r.SelectAll();
    // A cut must both empty the field and fill the clipboard; the paste that follows then has to
    // restore exactly the same text.
    QTest::keyClick(r.Field, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(r.Text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), whole);
    QTest::keyClick(r.Field, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(r.Text(), whole);
  }
}

// Text that the body cannot hold, pasted or dropped, names those characters and asks: No leaves the body as
// it was, Yes puts them in as "?". Every store afterwards names them again and No stores nothing.
TEST_F(WriteCommandsTest, CharactersTheBodyCannotHoldAreNamedBeforeTheyAreLost) {
  const QString foreign = QString::fromUtf8("a😀鷗b😀");
  struct Row {
    const char* Name;
    std::function<void(TTarvoVoskWriteForm*)> Insert;
    const char* Inserted;
  };
  const Row rows[] = {
      {"paste", [](TTarvoVoskWriteForm* f) { f->PasteAction->trigger(); }, "a??b?"},
      {"editor-menu-paste", [](TTarvoVoskWriteForm* f) { f->TTextEditor->ExecuteCommand(ecPaste); }, "a??b?"},
      {"shift-insert", [](TTarvoVoskWriteForm* f) { QTest::keyClick(f->TTextEditor, Qt::Key_Insert, Qt::ShiftModifier); },
       "a??b?"},
      {"quoted-paste", [](TTarvoVoskWriteForm* f) { f->QuotedPasteAction->trigger(); }, ">a??b?\r\n"},
      {"drop",
       [&](TTarvoVoskWriteForm* f) {
         QMimeData data;
         data.setText(foreign);
         // A point just inside the text area, past the margins, so that the drop lands on the
         // first row.
         const QPoint at(f->TTextEditor->LeftMarginWidth() + 1, f->TTextEditor->TopMarginHeight() + 2);
         QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(f->TTextEditor->viewport(), &enter);
         QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(f->TTextEditor->viewport(), &drop);
         QApplication::processEvents();  // the question comes after the drop has ended
       },
       "a??b?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TTarvoVoskWriteForm* form = OpenForm();
    form->TTextEditor->setFocus();
    // No comes first and must leave the body empty, so Yes then starts from the same state.
    for (const int answer : {tv::mrNo, tv::mrYes}) {
      // Set again in each round, because the quoted paste replaces the clipboard's content.
      QApplication::clipboard()->setText(foreign);
      tv::DialogScript script;
      script.Answer(answer);
      row.Insert(form);
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_TRUE(script.Calls[0].Text.contains(QString::fromUtf8("\n😀 鷗\n"))) << script.Calls[0].Text.toStdString();
      EXPECT_EQ(Text(form), answer == tv::mrYes ? row.Inserted : "");
    }
    // Again No first: the draft must not exist after it and must exist after Yes.
    for (const int answer : {tv::mrNo, tv::mrYes}) {
      tv::DialogScript script;
      script.Answer(answer);
      form->DraftBoxSaveAction->trigger();
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_TRUE(script.Calls[0].Text.contains(QString::fromUtf8("\n😀 鷗\n")));
      EXPECT_EQ(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + form->Model().MailName + ".txt"), answer == tv::mrYes);
    }
    delete form;
  }
  // A look-alike (〜 becomes ～) is named with them.
  TTarvoVoskWriteForm* form = OpenForm();
  form->TTextEditor->setFocus();
  // The second text has no character that turns into "?", only the look-alike that would be
  // replaced quietly; it must be named all the same. No keeps the body empty for the next round.
  for (const char* pasted : {"鷗〜", "〜"}) {
    SCOPED_TRACE(pasted);
    QApplication::clipboard()->setText(QString::fromUtf8(pasted));
    tv::DialogScript script;
    script.Answer(tv::mrNo);
    form->PasteAction->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_TRUE(script.Calls[0].Text.contains(QLatin1Char('\n') + tv::SpacedCharacters(QString::fromUtf8(pasted)) +
                                              QLatin1Char('\n')))
        << script.Calls[0].Text.toStdString();
    EXPECT_EQ(Text(form), "");
  }
  // Text the body holds goes in without a question.
  QApplication::clipboard()->setText(Q8(u8"漢字 ～"));
  // No answer is queued; the empty list of calls shows that neither the paste nor the store asked.
  tv::DialogScript script;
  form->PasteAction->trigger();
  form->DraftBoxSaveAction->trigger();
  EXPECT_TRUE(script.Calls.empty());
  EXPECT_EQ(Text(form), S(u8"漢字 ～"));
}

// Text the body cannot hold, by each way it comes in: named when it is lost (quoting names it as the window
// opens), and at every store while a "?" that stands for it remains in the body as it then is. A typed "?"
// asks nothing; an undo that brings a "?" back brings its question back.
TEST_F(WriteCommandsTest, LostCharactersAreNamedWhileTheirQuestionMarksStand) {
  // Three characters here are lost and the final "?" is ordinary text, so the body shows four
  // question marks of which three stand for something.
  const std::string text = "森鷗外です😀。𠮷野家か?";
  PutMail(TFolderKind::fkInbox, "src.txt",
          "From: a@example.jp\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n" + text + "\r\n");
  const QString named = QString::fromUtf8("\n鷗 😀 𠮷\n");
  struct Row {
    const char* Name;
    const char* Mode;
    TFolderKind Folder;
    const char* Shown;  // the body's line that holds the text
  };
  // Three rows let the window load the text itself from a stored mail and one pastes it. The reply
  // row expects the quote mark in front.
  const Row rows[] = {
      {"quoted-reply", "/R", TFolderKind::fkInbox, ">森?外です?。?野家か?"},
      {"quoted-forward", "/T", TFolderKind::fkInbox, "森?外です?。?野家か?"},
      {"re-edit", "/S", TFolderKind::fkInbox, "森?外です?。?野家か?"},
      {"pasted", "/N", TFolderKind::fkInbox, "森?外です?。?野家か?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    tv::DialogScript script;
    // Yes answers the first question, about the loss; No answers the one at the first store.
    script.Answer(tv::mrYes).Answer(tv::mrNo);
    const bool pasted = std::string(row.Mode) == "/N";
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, row.Mode, Account, Folder(row.Folder),
                                                                 pasted ? "" : "src.txt"});
    form->show();
    form->TTextEditor->setFocus();
    if (pasted) {
      QApplication::clipboard()->setText(QString::fromStdString(text));
      form->PasteAction->trigger();
    }
    // The question about a loaded text may come only after the window has opened, hence the
    // waiting.
    ASSERT_TRUE(PumpUntil([&] { return !script.Calls.empty(); }));
    EXPECT_TRUE(script.Calls[0].Text.contains(named)) << script.Calls[0].Text.toStdString();
    EXPECT_NE(Text(form).find(S(reinterpret_cast<const char8_t*>(row.Shown))), AnsiString::npos);
    // Stored while they stand: named again, and No keeps the store from happening.
    const std::size_t drafts = tv::ListFilesWithExtension(Folder(TFolderKind::fkDraft), ".txt").size();
    form->DraftBoxSaveAction->trigger();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_TRUE(script.Calls[1].Text.contains(named)) << script.Calls[1].Text.toStdString();
    EXPECT_EQ(tv::ListFilesWithExtension(Folder(TFolderKind::fkDraft), ".txt").size(), drafts);
    // The user deletes each of those "?" (the last "?" was typed and stays): the store asks nothing.
    const AnsiString body = Text(form);
    const std::size_t typed = body.rfind('?');
    // Goes from the end to the front, so a deletion does not shift the positions still to come. A
    // byte search is right here, because "?" cannot be the second byte of a CP932 character. The
    // test for at > 0 keeps at - 1 from wrapping round.
    for (std::size_t at = body.rfind('?', typed - 1); at != AnsiString::npos && at > 0; at = body.rfind('?', at - 1)) {
      form->TTextEditor->SetSelStart(static_cast<std::int32_t>(at));
      form->TTextEditor->SetSelLength(1);
      form->ActionDelete->trigger();
    }
    const AnsiString left = Text(form);
    // Just the typed one is left, and a store with it must not ask.
    EXPECT_EQ(std::count(left.begin(), left.end(), '?'), 1);
    form->DraftBoxSaveAction->trigger();
    EXPECT_EQ(script.Calls.size(), 2u);
    EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + form->Model().MailName + ".txt"));
    // Undo brings back the last "?" deleted, the one for 鷗: the next store names it alone.
    script.Answer(tv::mrYes);
    // The deletions ran backwards, so the latest one was the first "?" in the text, the one for 鷗.
    // Undo brings back that mark together with what it stands for, and the other two characters
    // are no longer named.
    form->UndoAction->trigger();
    form->DraftBoxSaveAction->trigger();
    ASSERT_EQ(script.Calls.size(), 3u);
    EXPECT_TRUE(script.Calls[2].Text.contains(QString::fromUtf8("\n鷗\n"))) << script.Calls[2].Text.toStdString();
    delete form;
  }
}

// A "?" that stands for a lost character is asked about at every store and send wherever the user moved it:
// the quote of a reply cut and pasted below one's answer, pasted in place, copied, dragged, undone and
// redone, quoted from the clipboard, or pasted or dropped into another compose window.
TEST_F(WriteCommandsTest, MovedQuestionMarksAreStillAskedAbout) {
  // The same three characters are lost when this mail is quoted, so each row starts from a body
  // with three marks that stand for something.
  PutMail(TFolderKind::fkInbox, "src.txt",
          "From: a@example.jp\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n森鷗外です😀。𠮷野家\r\n");
  const QString named = QString::fromUtf8("\n鷗 😀 𠮷\n");
  const AnsiString shown = S(u8"森?外です?。?野家");
  // Works through the window's own commands, which need the focus in the editor.
  auto cutAll = [](TTarvoVoskWriteForm* f) {
    f->ActionSelectALL->trigger();
    f->CutAction->trigger();
  };
  // Types the reply and ends its line, so a quote pasted afterwards starts on a line of its own.
  auto answer = [](TTarvoVoskWriteForm* f) {
    f->TTextEditor->TypeForeignText(Q8(u8"了解です"));
    f->TTextEditor->KeyEnter(false);
  };
  struct Row {
    const char* Name;
    // Moves the reply's quote; returns the window whose store and send must ask.
    std::function<TTarvoVoskWriteForm*(TTarvoVoskWriteForm*)> Move;
  };
  const Row rows[] = {
      {"cut-answer-paste-below",
       [&](TTarvoVoskWriteForm* f) {
         // The marks leave the body and come back through the clipboard at another position, so
         // their meaning must travel with the text and not be tied to the old offsets.
         cutAll(f);
         answer(f);
         f->PasteAction->trigger();
         return f;
       }},
      {"cut-paste-in-place",
       [&](TTarvoVoskWriteForm* f) {
         cutAll(f);
         f->PasteAction->trigger();
         return f;
       }},
      {"copied-original-deleted",
       [&](TTarvoVoskWriteForm* f) {
         f->ActionSelectALL->trigger();
         f->CopyAction->trigger();
         // Here the original is deleted after the copy, so only the clipboard still knows what the
         // marks stand for.
         f->ActionDelete->trigger();
         answer(f);
         f->PasteAction->trigger();
         return f;
       }},
      {"dragged-below-the-answer",
       [&](TTarvoVoskWriteForm* f) {
         f->TTextEditor->SetRowCol(0, 0);
         answer(f);
         // Offsets count CP932 bytes, so the selection starts after the byte length of the answer
         // and its line end. The length asked for is more than what is left, which selects up to
         // the end.
         f->TTextEditor->SetSelStart(static_cast<std::int32_t>(S(u8"了解です\r\n").size()));
         f->TTextEditor->SetSelLength(f->TTextEditor->TextLength());
         f->TTextEditor->DropSelection(0, 0);
         return f;
       }},
      {"deleted-undone",
       [&](TTarvoVoskWriteForm* f) {
         f->ActionSelectALL->trigger();
         f->ActionDelete->trigger();
         // Undo has to restore the meaning of the marks along with the bytes.
         f->UndoAction->trigger();
         return f;
       }},
      {"cut-undone-redone-pasted",
       [&](TTarvoVoskWriteForm* f) {
         cutAll(f);
         f->UndoAction->trigger();
         // Redo cuts the text a second time; the paste must still find the marks' meaning on the
         // clipboard.
         f->RepeatAction->trigger();
         f->PasteAction->trigger();
         return f;
       }},
      {"quoted-paste",
       [&](TTarvoVoskWriteForm* f) {
         cutAll(f);
         f->QuotedPasteAction->trigger();
         return f;
       }},
      {"pasted-into-another-window",
       [&](TTarvoVoskWriteForm* f) {
         f->ActionSelectALL->trigger();
         f->CopyAction->trigger();
         // The second window has never seen the mail, so it can learn the lost characters only
         // from the clipboard.
         TTarvoVoskWriteForm* other = OpenForm();
         other->TTextEditor->setFocus();
         other->PasteAction->trigger();
         return other;
       }},
      {"dropped-into-another-window",
       [&](TTarvoVoskWriteForm* f) {
         f->TTextEditor->SelectAll();
         // Builds by hand what a drag from the editor carries: GetSelText fills in which marks
         // stand for which characters, and PutEditorText stores that list beside the text. The
         // plain text alone would arrive as ordinary question marks.
         TStandInList standIns;
         const AnsiString text = f->TTextEditor->GetSelText(&standIns);
         QMimeData data;
         PutEditorText(data, text, standIns);
         TTarvoVoskWriteForm* other = OpenForm();
         const QPoint at(other->TTextEditor->LeftMarginWidth() + 1, other->TTextEditor->TopMarginHeight() + 2);
         QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(other->TTextEditor->viewport(), &enter);
         QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(other->TTextEditor->viewport(), &drop);
         return other;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Answers the question that comes while the quoted reply opens; a separate script below then
    // counts just the questions of the store and the send.
    tv::DialogScript opening;
    opening.Answer(tv::mrOk);
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/R", Account, Folder(TFolderKind::fkInbox), "src.txt"});
    form->show();
    form->TTextEditor->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return !opening.Calls.empty(); }));
    TTarvoVoskWriteForm* asks = row.Move(form);
    asks->TTextEditor->setFocus();
    // Makes sure that the quote really arrived. Otherwise a window that had lost the text would
    // fail for the wrong reason.
    EXPECT_NE(Text(asks).find(shown), AnsiString::npos) << Text(asks);
    tv::DialogScript script;
    // One No for the store and one for the send, each of which must ask on its own and name all
    // three characters.
    script.Answer(tv::mrNo).Answer(tv::mrNo);
    asks->DraftBoxSaveAction->trigger();
    asks->MailSendAction->trigger();
    ASSERT_EQ(script.Calls.size(), 2u);
    for (const tv::TDialogCall& call : script.Calls) EXPECT_TRUE(call.Text.contains(named)) << call.Text.toStdString();
    EXPECT_FALSE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + asks->Model().MailName + ".txt"));
    // In two rows the asking window is a second one, which has to be deleted as well.
    if (asks != form) delete asks;
    delete form;
  }
}

// However many characters were lost, the box names a few dozen and counts the rest, and stays on the screen.
TEST_F(WriteCommandsTest, ManyLostCharactersAreCountedNotListed) {
  QString korean;
  // 1500 different Hangul syllables from U+AC00 on; CP932 has none of them, so each one is lost
  // and none is a repeat.
  for (int i = 0; i < 1500; ++i) korean += QChar(static_cast<char16_t>(0xAC00 + i));
  TTarvoVoskWriteForm* form = OpenForm();
  form->TTextEditor->setFocus();
  QApplication::clipboard()->setText(korean);
  tv::DialogScript script;
  script.Answer(tv::mrYes).Answer(tv::mrNo);
  form->PasteAction->trigger();
  form->DraftBoxSaveAction->trigger();
  ASSERT_EQ(script.Calls.size(), 2u);
  for (const tv::TDialogCall& call : script.Calls) {
    // Forty characters are named, so 1500 - 40 = 1460 are left to be counted.
    EXPECT_TRUE(call.Text.contains(Q8(u8" ほか 1460 文字\n"))) << call.Text.toStdString();
    QStringList second;
    // The names stand twenty to a line. The second line holds the characters 20 to 39 and runs
    // straight into the count; character 40 must not appear.
    for (int i = 20; i < 40; ++i) second << korean.at(i);
    EXPECT_TRUE(call.Text.contains(QLatin1Char('\n') + second.join(QLatin1Char(' ')) + Q8(u8" ほか")));
    EXPECT_FALSE(call.Text.contains(korean.at(40)));
    // Limits the height of the box by its line breaks, whatever the number of lost characters.
    EXPECT_LT(call.Text.count(QLatin1Char('\n')), 12);
  }
}

// Control characters pasted or dropped from a terminal (colour codes) never go into the body, and the status bar
// says so; the stored ISO-2022-JP body reads back whole.
TEST_F(WriteCommandsTest, ControlCharactersArePastedWithoutAWordLost) {
  // Three control characters have to go: two ESC and the BEL at the end. The tab and the line end
  // are text and stay, as do the printable rests of the colour codes.
  const QString colored = QString::fromUtf8("\x1b[01;34m青い字\x1b[0m\tタブ\r\n次の行\x07");
  struct Row {
    const char* Name;
    std::function<void(TTarvoVoskWriteForm*)> Insert;
  };
  const Row rows[] = {
      {"paste", [&](TTarvoVoskWriteForm* f) {
         QApplication::clipboard()->setText(colored);
         f->PasteAction->trigger();
       }},
      {"drop", [&](TTarvoVoskWriteForm* f) {
         QMimeData data;
         data.setText(colored);
         const QPoint at(f->TTextEditor->LeftMarginWidth() + 1, f->TTextEditor->TopMarginHeight() + 2);
         QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(f->TTextEditor->viewport(), &enter);
         QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(f->TTextEditor->viewport(), &drop);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TTarvoVoskWriteForm* form = OpenForm();
    form->TTextEditor->setFocus();
    row.Insert(form);
    EXPECT_EQ(Text(form), S(u8"[01;34m青い字[0m\tタブ\r\n次の行"));
    EXPECT_EQ(form->StatusText(0), Q8(u8"制御文字 3 個を取り除きました"));
    form->DraftBoxSaveAction->trigger();
    const std::optional<AnsiString> stored =
        tv::ReadFileBytes(Folder(TFolderKind::fkDraft) + "/" + form->Model().MailName + ".txt");
    ASSERT_TRUE(stored);
    // The check looks for ESC followed by "[0" and not for ESC alone, because ISO-2022-JP itself
    // uses ESC sequences to switch character sets.
    EXPECT_EQ(stored->find('\x1b' + std::string("[0")), std::string::npos);
    const std::vector<TPyMail> read = ReadWithPython({*stored});
    ASSERT_EQ(read.size(), 1u);
    std::string body = read[0].Body;
    // Carriage returns are removed so that the comparison does not depend on how the reader
    // returns line ends.
    std::erase(body, '\r');
    // Cuts the body after its last pasted line: 行 takes three bytes in UTF-8 and the line end one,
    // hence the 4. Anything the mail has behind that is not compared.
    EXPECT_EQ(body.substr(0, body.find("行\n") + 4), "[01;34m青い字[0m\tタブ\n次の行\n");
    delete form;
  }
}

// Each way text enters a one-line header field, with the clipboard (or the dragged data) holding it.
struct FieldRoad {
  // Shown in the trace, and compared by a test that has to leave out two of the roads.
  const char* Name;
  std::function<void(TTarvoVoskWriteForm*, THeaderFieldEdit*, const QString&)> Insert;
};

// One table for two tests. Most roads read the clipboard and ignore the text parameter; the input
// method and the setting by code use only that parameter, so a caller must fill both for them to
// agree.
const std::vector<FieldRoad>& FieldRoads() {
  static const std::vector<FieldRoad> roads = {
      {"paste-command", [](TTarvoVoskWriteForm* f, THeaderFieldEdit*, const QString&) { f->PasteAction->trigger(); }},
      {"ctrl-v", [](TTarvoVoskWriteForm*, THeaderFieldEdit* e, const QString&) {
         QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
       }},
      {"shift-insert", [](TTarvoVoskWriteForm*, THeaderFieldEdit* e, const QString&) {
         QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
       }},
      {"context-menu", [](TTarvoVoskWriteForm*, THeaderFieldEdit* e, const QString&) {
         // The menu is opened by an event as a right click would do it, and is then found as the
         // active popup. Its paste action is looked up by object name, which does not depend on
         // the language of the caption.
         QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), e->mapToGlobal(QPoint(2, 2)));
         QApplication::sendEvent(e, &event);
         auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
         ASSERT_NE(menu, nullptr);
         QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
         ASSERT_NE(paste, nullptr);
         paste->trigger();
         menu->close();
       }},
      {"drop", [](TTarvoVoskWriteForm*, THeaderFieldEdit* e, const QString&) {
         // What a drag carries: the clipboard's data as it stands.
         QMimeData data;
         const QMimeData* clip = QApplication::clipboard()->mimeData();
         // Copies each format and not just the text, so the editor's own data about its question
         // marks is dragged along.
         for (const QString& format : clip->formats()) data.setData(format, clip->data(format));
         // At the right end of the field, in the middle of its height.
         const QPointF at(e->width() - 2, e->height() / 2);
         QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(e, &enter);
         QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(e, &drop);
       }},
      {"input-method-commit", [](TTarvoVoskWriteForm*, THeaderFieldEdit* e, const QString& text) {
         QInputMethodEvent event;
         // Text committed this way comes with no key press and no clipboard, so a check placed
         // only in those paths would miss it.
         event.setCommitString(text);
         QApplication::sendEvent(e, &event);
       }},
      // As any code sets it (the address picker, a macro).
      {"set-by-code", [](TTarvoVoskWriteForm*, THeaderFieldEdit* e, const QString& text) { e->setText(text); }},
  };
  return roads;
}

// No control character enters 件名 or the recipient field (TO, CC, BCC) by any road: line ends become blanks,
// the others go with a word in the status bar, and the stored mail reads back as the fields show.
TEST_F(WriteCommandsTest, ControlCharactersNeverEnterTheHeaderFields) {
  // Added separately, because a NUL inside a literal would end the string for fromUtf8.
  const QChar nul(u'\0');
  // Four control characters go: two ESC, the BEL and the NUL. The line end becomes one blank and
  // the tab stays, which gives "ls", tab, "a next".
  const QString subject = QString::fromUtf8("\x1b[01;34m青い字\x1b[0m ls\ta\a\r\n") + nul + QStringLiteral("next");
  auto recipients = [&](const char* who) {
    return QString::fromUtf8("\x1b[1mTaro\x1b[0m <%1@example.jp\a>\r\n%1-2@example.jp").arg(QLatin1String(who)) + nul;
  };
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  // What the mail reader must find: the first address with the rest of the colour code in its
  // display name, the second with no name.
  auto pairs = [](const std::string& who) {
    return TPairs{{"[1mTaro[0m", who + "@example.jp"}, {"", who + "-2@example.jp"}};
  };
  for (const FieldRoad& road : FieldRoads()) {
    SCOPED_TRACE(road.Name);
    TTarvoVoskWriteForm* form = OpenForm();
    struct Target {
      THeaderFieldEdit* Field;
      QString Text, Shown;
    };
    // One field serves TO, CC and BCC in turn, so it appears three times with different addresses;
    // a text that went into the wrong one would be seen in the stored mail.
    const Target targets[] = {
        {form->EDIT_Subject, subject, QString::fromUtf8("[01;34m青い字[0m ls\ta next")},
        {form->EDIT_TO, recipients("to"), QStringLiteral("[1mTaro[0m <to@example.jp> to-2@example.jp")},
        {form->EDIT_TO, recipients("cc"), QStringLiteral("[1mTaro[0m <cc@example.jp> cc-2@example.jp")},
        {form->EDIT_TO, recipients("bcc"), QStringLiteral("[1mTaro[0m <bcc@example.jp> bcc-2@example.jp")},
    };
    for (std::size_t k = 0; k < std::size(targets); ++k) {
      const Target& t = targets[k];
      // The field starts on TO, so targets 2 and 3 each need one click to move on.
      if (k >= 2) form->SB_TOClick();  // CC, then BCC
      // Emptied each time, or the equal message of the target before would hide that this one said
      // nothing.
      form->SetStatusText(0, QString());
      QApplication::clipboard()->setText(t.Text);
      t.Field->setFocus();
      road.Insert(form, t.Field, t.Text);
      EXPECT_EQ(t.Field->text(), t.Shown) << k;
      EXPECT_EQ(form->StatusText(0), Q8(u8"制御文字 4 個を取り除きました")) << k;
    }
    form->DraftBoxSaveAction->trigger();
    // Nothing was left for the store to remove: the fields had already dropped the control
    // characters when the text came in.
    EXPECT_EQ(form->Model().DroppedControls, 0);
    const std::optional<AnsiString> stored =
        tv::ReadFileBytes(Folder(TFolderKind::fkDraft) + "/" + form->Model().MailName + ".txt");
    ASSERT_TRUE(stored);
    const std::vector<TPyMail> read = ReadWithPython({*stored});
    ASSERT_EQ(read.size(), 1u);
    // No defects reported by the parser means that the headers are well formed, beyond having the
    // expected values.
    EXPECT_EQ(read[0].Defects, 0);
    EXPECT_EQ(read[0].Header("subject"), "[01;34m青い字[0m ls\ta next");
    EXPECT_EQ(read[0].Addresses.at("to"), pairs("to"));
    EXPECT_EQ(read[0].Addresses.at("cc"), pairs("cc"));
    EXPECT_EQ(read[0].Addresses.at("bcc"), pairs("bcc"));
    delete form;
  }
  // A re-edited mail whose header holds one: the field shows it gone, and says so.
  PutMail(TFolderKind::fkOutbox, "old.txt",
          "From: me@example.jp\r\nTo: <taro@example.jp\a>\r\nSubject: s\r\nMessage-Id: <o@example.jp>\r\n\r\nb\r\n");
  // Here the text comes from a stored mail and not from the user. The single BEL in its To header
  // must vanish on loading, with the same message.
  auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/S", Account, Folder(TFolderKind::fkOutbox), "old.txt"});
  form->show();
  EXPECT_EQ(form->EDIT_TO->text(), QStringLiteral("<taro@example.jp>"));
  EXPECT_EQ(form->StatusText(0), Q8(u8"制御文字 1 個を取り除きました"));
}

// A "?" that stands for a character the body could not hold, copied from the body and pasted into 件名 or the
// recipient field (both hold any character), pastes as that character by every road; a "?" of the text stays.
TEST_F(WriteCommandsTest, CopiedStandInsPasteAsTheirCharactersIntoTheFields) {
  for (const FieldRoad& road : FieldRoads()) {
    // These two roads carry bare text without the clipboard's data, so they cannot know what a "?"
    // stands for.
    if (road.Name == std::string("input-method-commit") || road.Name == std::string("set-by-code")) continue;
    SCOPED_TRACE(road.Name);
    TTarvoVoskWriteForm* form = OpenForm();
    form->TTextEditor->setFocus();
    QApplication::clipboard()->setText(QString::fromUtf8("X😀Y?鷗"));
    {
      tv::DialogScript script;
      script.Answer(tv::mrYes);
      form->PasteAction->trigger();
    }
    ASSERT_EQ(Text(form), "X?Y??");
    form->ActionSelectALL->trigger();
    form->CopyAction->trigger();
    for (THeaderFieldEdit* field : {form->EDIT_Subject, form->EDIT_TO}) {
      field->setFocus();
      tv::DialogScript script;
      // The text parameter stays empty, as the roads left in this loop take their data from the
      // clipboard.
      road.Insert(form, field, QString());
      EXPECT_TRUE(script.Calls.empty());
      EXPECT_EQ(field->text(), QString::fromUtf8("X😀Y?鷗"));
    }
    delete form;
  }
  // Text from elsewhere keeps its own "?".
  TTarvoVoskWriteForm* form = OpenForm();
  // This comes from the clipboard as plain text, so its "?" is just a "?"; the emoji goes into the
  // field unharmed because a field is not limited to CP932.
  QApplication::clipboard()->setText(QString::fromUtf8("a?b😀"));
  form->EDIT_Subject->setFocus();
  form->PasteAction->trigger();
  EXPECT_EQ(form->EDIT_Subject->text(), QString::fromUtf8("a?b😀"));
  form->DraftBoxSaveAction->trigger();
  const std::vector<TPyMail> read =
      ReadWithPython({tv::ReadFileBytes(Folder(TFolderKind::fkDraft) + "/" + form->Model().MailName + ".txt").value_or("")});
  ASSERT_EQ(read.size(), 1u);
  // The stored header must keep the emoji too, not only the field on the screen.
  EXPECT_EQ(read[0].Header("subject"), "a?b😀");
}

// The external editor may save the work file as UTF-8 or as CP932: each comes back as the text it holds, and
// one undo brings back the text from before.
TEST_F(WriteCommandsTest, ExternalEditorFileComesBackInTheEncodingItWasSavedIn) {
  // Copies <root>/out.bin over the work file when there is one; else leaves the file as it was written.
  const AnsiString exe = Root + "/ed.sh";
  // The closing "exit 0" matters: without out.bin the test in front fails, and the script would
  // otherwise end with an error status.
  ASSERT_TRUE(tv::WriteFileBytes(exe, "#!/bin/sh\n[ -f '" + Root + "/out.bin' ] && cat '" + Root + "/out.bin' > \"$1\"\nexit 0\n"));
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  Ini("ExEditer", "ExePath", exe);
  struct Row {
    const char* Name;
    AnsiString Before;       // CP932
    const char* Out;         // what the editor saves; nullptr: nothing
    AnsiString After;        // CP932
    bool Asks;
  };
  // The encoding has to be found from the bytes: a byte order mark is removed, valid UTF-8 is
  // taken as such and other bytes as CP932. An emoji saved by the editor cannot enter the body and
  // leads to the question.
  const Row rows[] = {
      {"utf8", S(u8"元の本文\r\n"), "元の本文\r\nUTF-8で追記\r\n", S(u8"元の本文\r\nUTF-8で追記\r\n"), false},
      {"utf8-bom", S(u8"元\r\n"), "\xEF\xBB\xBF鷺\r\n", S(u8"鷺\r\n"), false},
      {"cp932", S(u8"元\r\n"), "\x8A\xBF\x8E\x9A\r\n", S(u8"漢字\r\n"), false},
      // "ﾃｽ" in CP932 happens to be valid UTF-8: unchanged, it is the text written.
      {"unchanged-cp932-like-utf8", S(u8"ﾃｽ"), nullptr, S(u8"ﾃｽ"), false},
      {"utf8-with-emoji", S(u8"元"), "元😀", S(u8"元?"), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    (void)tv::DeleteFile(Root + "/out.bin");
    // Without the file the script leaves the work file alone, which is the case for the row that
    // saves nothing.
    if (row.Out) {
      ASSERT_TRUE(tv::WriteFileBytes(Root + "/out.bin", row.Out));
    }
    TTarvoVoskWriteForm* form = OpenForm();
    form->TTextEditor->Lines().SetTextStr(row.Before);
    tv::DialogScript script;
    // Queued for each row, though only one is expected to ask; the number of calls below tells the
    // difference.
    script.Answer(tv::mrYes);
    form->ExtEditAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !form->ExtEditWaiting(); }));
    EXPECT_EQ(script.Calls.size(), row.Asks ? 1u : 0u);
    EXPECT_EQ(Text(form), row.After);
    form->TTextEditor->setFocus();
    // One step must be enough, so the reload counts as a single edit however much of the text it
    // replaced.
    form->UndoAction->trigger();
    EXPECT_EQ(Text(form), row.Before);
    delete form;
  }
}

// The work file is CP932: a character the body lost is a bare "?" there. Whichever way the text comes back from
// it, the "?" it kept still stand for those characters: the store and the send name them.
TEST_F(WriteCommandsTest, ExternalEditorRoundTripKeepsWhatTheQuestionMarksStandFor) {
  PutMail(TFolderKind::fkInbox, "src.txt",
          "From: a@example.jp\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
          "Content-Transfer-Encoding: 8bit\r\n\r\n森鷗外です😀。𠮷野家\r\n");
  // Writes an executable shell script and returns its path. The first script leaves the work file
  // as it is, the second adds one line at its end.
  auto shellScript = [&](const char* name, const std::string& body) {
    const AnsiString path = Root + "/" + name;
    EXPECT_TRUE(tv::WriteFileBytes(path, "#!/bin/sh\n" + body));
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  };
  const AnsiString keeps = shellScript("keeps.sh", "exit 0\n");
  const AnsiString appends = shellScript("appends.sh", "printf 'added line\\r\\n' >> \"$1\"\n");
  // A tool that appends to the work file its command line names.
  Ini("Tool", "itemCount", "1");
  Ini("Tool", "WriteMenu1", "ON");
  Ini("Tool", "Title1", "append");
  Ini("Tool", "File1", appends);
  // Hands the tool the path of the window's work file, so it changes the same file that the reload
  // command reads.
  Ini("Tool", "Command1", "%path%");
  auto workFile = [&](TTarvoVoskWriteForm* f) { return Root + "/work/temp/" + f->Model().MailName + ".txt"; };
  // The editor is set right before the command, so one window can be used with either script, and
  // the helper returns once the window is usable again.
  auto extEdit = [&](TTarvoVoskWriteForm* f, const AnsiString& editor) {
    Ini("ExEditer", "ExePath", editor);
    f->ExtEditAction->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !f->ExtEditWaiting(); }));
  };
  struct Road {
    const char* Name;
    std::function<void(TTarvoVoskWriteForm*)> Run;
    bool Appended;
  };
  const Road roads[] = {
      {"F5-editor-leaves-the-file", [&](TTarvoVoskWriteForm* f) { extEdit(f, keeps); }, false},
      {"F5-editor-appends-a-line", [&](TTarvoVoskWriteForm* f) { extEdit(f, appends); }, true},
      {"ctrl-F5-after-the-body-was-cleared",
       [&](TTarvoVoskWriteForm* f) {
         // This first run is there to have the work file written. Then the body is emptied, so the
         // text and the meaning of its marks have to come back from the reload alone.
         extEdit(f, keeps);
         f->TTextEditor->setFocus();
         f->ActionSelectALL->trigger();
         f->ActionDelete->trigger();
         ASSERT_EQ(Text(f), "");
         f->ExtLoadAction->trigger();
       },
       false},
      {"ctrl-F5-after-a-tool-changed-the-file",
       [&](TTarvoVoskWriteForm* f) {
         // Entry 3 is the first tool behind the menu's three own entries. The body has not been
         // written by an editor run here, so the work file must exist for the tool without one.
         f->MM_ExtTool->actions()[3]->trigger();
         // Waits for the added line and not merely for the file, since the file can be there
         // before the tool has appended to it.
         ASSERT_TRUE(PumpUntil([&] {
           return tv::ReadFileBytes(workFile(f)).value_or("").find("added line") != AnsiString::npos;
         }));
         f->ExtLoadAction->trigger();
       },
       true},
      {"ctrl-F5-of-a-file-the-window-did-not-write",
       [&](TTarvoVoskWriteForm* f) {
         // The name of the work file depends on the mail name, so the mail must have one before
         // the test can write the file.
         f->Model().EnsureMailFileName();
         // Written by the test itself: the text agrees with the body apart from one line more, and
         // the marks must be recognised by that text.
         ASSERT_TRUE(tv::WriteFileBytes(workFile(f), Text(f) + "added line\r\n"));
         f->ExtLoadAction->trigger();
       },
       true},
  };
  struct Source {
    const char* Name;
    const char* Mode;
    const char* Shown;
    const char* Named;
  };
  // One source loses a character by pasting and the other loses three by quoting, so both origins
  // of a mark go through each road.
  const Source sources[] = {
      {"pasted", "/N", "X?Y", "\n😀\n"},
      {"reply-quote", "/R", ">森?外です?。?野家", "\n鷗 😀 𠮷\n"},
  };
  for (const Source& source : sources) {
    for (const Road& road : roads) {
      SCOPED_TRACE(std::string(source.Name) + " " + road.Name);
      tv::DialogScript opening;
      // Answers the question about the loss, whether it comes from the paste or from the opening
      // reply.
      opening.Answer(tv::mrYes);
      const bool pasted = std::string(source.Mode) == "/N";
      auto* form = new TTarvoVoskWriteForm(
          nullptr, TComposeParams{Root, source.Mode, Account, Folder(TFolderKind::fkInbox), pasted ? "" : "src.txt"});
      form->show();
      form->TTextEditor->setFocus();
      if (pasted) {
        QApplication::clipboard()->setText(QString::fromUtf8("X😀Y"));
        form->PasteAction->trigger();
      }
      ASSERT_TRUE(PumpUntil([&] { return !opening.Calls.empty(); }));
      road.Run(form);
      const AnsiString shown = S(reinterpret_cast<const char8_t*>(source.Shown));
      EXPECT_NE(Text(form).find(shown), AnsiString::npos) << Text(form);
      // Shows that the file really was loaded again; without this check a road that did nothing
      // would pass.
      EXPECT_EQ(Text(form).find("added line") != AnsiString::npos, road.Appended) << Text(form);
      tv::DialogScript script;
      // Both the store and the send have to ask after the round trip, and No must keep the draft
      // from being written.
      script.Answer(tv::mrNo).Answer(tv::mrNo);
      form->DraftBoxSaveAction->trigger();
      form->MailSendAction->trigger();
      ASSERT_EQ(script.Calls.size(), 2u);
      for (const tv::TDialogCall& call : script.Calls)
        EXPECT_TRUE(call.Text.contains(QString::fromUtf8(source.Named))) << call.Text.toStdString();
      EXPECT_FALSE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + form->Model().MailName + ".txt"));
      delete form;
    }
  }
}

TEST_F(WriteCommandsTest, DateReplyToAndWordWrap) {
  // Holds the time still, so the time the command inserts and the one computed for the comparison
  // are the same.
  ScopedClock clock(1765530000);  // 2025-12-12 09:00:00 UTC
  TTarvoVoskWriteForm* form = OpenForm();
  form->TTextEditor->setFocus();
  form->ActionDateTime->trigger();
  EXPECT_EQ(Text(form), tv::DateTimeToStr(tv::Now()));
  {
    tv::DialogScript script;
    script.Input(QStringLiteral("r@example.jp"));
    form->ActionReplyToShow->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"Reply-To設定"));
  }
  EXPECT_EQ(form->Model().ReplyTo, "r@example.jp");
  EXPECT_EQ(form->StatusText(5), QStringLiteral("ReplyTo"));
  // An address the window (CP932) cannot keep as typed is named, and No keeps the one it had.
  {
    tv::DialogScript script;
    // The input is refused in a second step: the question names both the lost 鷗 and the look-alike
    // 〜, and No leaves the earlier address.
    script.Input(QString::fromUtf8("鷗〜 <x@example.jp>")).Answer(tv::mrNo);
    form->ActionReplyToShow->trigger();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_TRUE(script.Calls[1].Text.contains(QString::fromUtf8("\n鷗 〜\n"))) << script.Calls[1].Text.toStdString();
  }
  EXPECT_EQ(form->Model().ReplyTo, "r@example.jp");
  {
    tv::DialogScript script;
    // An empty input is an answer, not a cancel: it removes the address and the mark in the status
    // bar.
    script.Input(QString());
    form->ActionReplyToShow->trigger();
  }
  EXPECT_EQ(form->StatusText(5), QString());
  form->ActionWordWrap->trigger();
  EXPECT_TRUE(form->TTextEditor->WordWrap());
  // The switch is also saved. The default is false, so a key that was not written would fail here.
  EXPECT_TRUE(form->Model().AppData->ReadIniBool("Editor", "WordWrap", false));
}

// "ReplyToの設定" reads and checks the text as To is read and checked: a refused text is named and comes back to
// be mended (Cancel then keeps what was there); addresses with only a blank between them are taken as typed.
TEST_F(WriteCommandsTest, ReplyToIsCheckedAsRecipientsAre) {
  TTarvoVoskWriteForm* form = OpenForm();
  // Three texts that must be refused, each with the message expected for it, and one that is
  // taken. In the first row only the address with the full-width sign is named, not the good one
  // beside it.
  const struct {
    const char* Name;
    const char8_t* Typed;
    const char8_t* Named;  // in the refusal; nullptr: taken
  } rows[] = {
      {"full-width-at", u8"hanako＠example.jp r@example.jp", u8"ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp"},
      {"not-ascii", u8"山田@例え.jp", u8"ASCII 以外の文字を含むアドレスには送信できません: 山田@例え.jp"},
      {"words-without-at", u8"taro yamada", u8"アドレスとして読めない宛先です: taro yamada"},
      {"two-addresses", u8"reply1@example.jp reply2@example.jp", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Read anew for each row, so the check for an unchanged value holds whatever the rows before
    // have set.
    const AnsiString before = form->Model().ReplyTo;
    tv::DialogScript script;
    script.Input(Q8(row.Typed));
    // A refused text leads to a message and then to the input box again; nullopt cancels that
    // second box.
    if (row.Named) script.Answer(tv::mrOk).Input(std::nullopt);
    form->ActionReplyToShow->trigger();
    if (!row.Named) {
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_EQ(form->Model().ReplyTo, tv::Sjis(row.Typed));
      EXPECT_EQ(form->StatusText(5), QStringLiteral("ReplyTo"));
      continue;
    }
    // Input, refusal and input again. A box that closed for good after the refusal would give only
    // two calls.
    ASSERT_EQ(script.Calls.size(), 3u);
    EXPECT_EQ(script.Calls[1].What, tv::TDialogCall::dkMessage);
    EXPECT_EQ(script.Calls[1].Type, tv::TMsgDlgType::mtWarning);
    EXPECT_EQ(script.Calls[1].Text, QStringLiteral("Reply-To: ") + Q8(row.Named));
    EXPECT_EQ(script.Calls[2].What, tv::TDialogCall::dkInput);
    // The box comes back with the text as it was typed, so the user can correct it instead of
    // starting over.
    EXPECT_EQ(script.Calls[2].Value, Q8(row.Typed));
    EXPECT_EQ(form->Model().ReplyTo, before);
  }
  delete form;
}

}  // namespace
