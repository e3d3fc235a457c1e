// Macro runs through the application binding: the run's constants and objects, argument checks, windows,
// menus, settings files, dates and the calling compose window.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include "app/AppExecute.h"
#include "app/GetVerUnit.h"
#include "app/ui/MacroEntryPoints.h"
#include "compose/ui/WriteUnit.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/TarvoMacro.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/StatusBarPanels.h"
#include "tests/support/TempDir.h"

namespace {

// Macro programs and the binding's messages are in CP932, while literals in this source are UTF-8.
AnsiString S(const char8_t* utf8) { return tv::Utf8ToSjis(reinterpret_cast<const char*>(utf8)); }

// An empty Error means the run ended normally. Out keeps what was shown before a failure, so a
// test can check both for the same run.
struct TRun {
  std::vector<std::string> Out;  // texts of the message boxes, in order
  std::string Error;             // the error that ended the run (its message's first line, before the place)
};

// The caller is a plain main window, not a compose window, so the macro has no mail editor to work
// on. Runs use TTarvoMacro directly and errors arrive as exceptions, not as message boxes.
class MacroRun : public ::testing::Test {
protected:
  void SetUp() override {
    // The hook is global and holds this fixture's pointer, so TearDown must clear it before the
    // fixture is gone.
    MacroMainWindowHooks().DataRoot = [this] { return AnsiString(Dir.Path()); };
  }
  void TearDown() override { MacroMainWindowHooks() = {}; }

  // Runs a program for the caller; each MessageBox of the program is one output line.
  TRun Run(QWidget* caller, const std::string& program, std::function<void(tv::DialogScript&)> script = {}) {
    const AnsiString file = Dir / "m.p2s";
    EXPECT_TRUE(tv::WriteFileBytes(file, program));
    TRun result;
    tv::DialogScript dialogs;
    // Answers have to be queued before the macro starts, because its boxes take them while Execute
    // is still running.
    if (script) script(dialogs);
    try {
      // The macro object lives inside the try block, so it is already destroyed when the results
      // are gathered below.
      TTarvoMacro macro(caller);
      macro.Execute(file);
    } catch (const Exception& e) {
      // A message has the error on its first line and the file and place on the next ones. Without
      // a line break find gives npos, and substr then keeps the whole text.
      result.Error = e.Message.substr(0, e.Message.find('\n'));
    }
    for (const tv::TDialogCall& call : dialogs.Calls)
      if (call.What == tv::TDialogCall::dkMessage) result.Out.push_back(call.Text.toStdString());
    return result;
  }
  tvtest::TempDir Dir;
  QMainWindow Window;
};

// Wraps statements into a program whose output goes through message boxes.
std::string Prog(const std::string& body) { return "var r: integer; s: string;\nbegin\n" + body + "\nend."; }
// The argument is macro source and not a value, so a text needs its own single quotes: Out("'x'")
// shows x, while Out("x") would look up a name.
std::string Out(const std::string& strExpr) { return "r := MessageBox(" + strExpr + ", 'o', 0);"; }
std::string OutI(const std::string& intExpr) { return Out("IntToStr(" + intExpr + ")"); }

TEST_F(MacroRun, ConstantsAndObjectsStartFreshInEveryRun) {
  EXPECT_EQ(Run(&Window, "begin end.").Error, "");
  // The first value is read before the assignment, so one run shows the starting 72 and the new
  // 10. The next run must start at 72 and an empty subject again.
  EXPECT_EQ(Run(&Window, Prog(OutI("Column") + "Column := 10; MailSubject := 'x';" + OutI("Column") +
                              Out("MailSubject")))
                .Out,
            (std::vector<std::string>{"72", "10", "x"}));
  // One sum covers several constants: 0 + 1 + 4 + 16 + 32 + 48 + 64 is 165 for the box flags, and
  // 5 + 0 + 6 + 3 + 9 is 23 for the window states.
  EXPECT_EQ(Run(&Window, Prog(OutI("Column") + Out("'[' + MailSubject + ']'") + OutI("WordWrap") +
                              OutI("OK + OKCANCEL + YESNO + ERROR + QUESTION + EXCLAMATION + INFORMATION") +
                              OutI("SHOW + HIDE + MINIMIZE + MAXIMIZE + RESTORE")))
                .Out,
            (std::vector<std::string>{"72", "[]", "-1", "165", "23"}));
  EXPECT_EQ(Run(&Window, Prog("OK := 1;")).Error, S(u8"読取専用オブジェクトには代入できません[OK]"));
}

TEST_F(MacroRun, ErrorsNameTheFileThePlaceAndTheWholeToken) {
  const struct {
    const char* Name;
    std::string Bytes;
    std::string Message;  // UTF-8, "FILE" for the file's name
  } cases[] = {
      {"japanese-name-in-utf8-with-mark", "\xEF\xBB\xBFvar n: integer;\nbegin\n  変数 := 2;\nend.",
       "文法エラーです[変数]\nファイル: FILE\n位置: 3行 : 3桁 「変数」"},
      {"routine-out-of-range", "var r: integer;\nbegin r := IsWindow(-1) end.",
       "値が範囲を超えています\nファイル: FILE\n位置: 2行 : 12桁 「IsWindow」"},
  };
  // Lines and columns count from 1 and point at the start of the token. In the second program
  // "begin r := " takes 11 columns, so IsWindow is at 12. In the first, two spaces put the name at
  // column 3, and it is reported whole although it is not ASCII.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const AnsiString file = Dir / "m.p2s";
    ASSERT_TRUE(tv::WriteFileBytes(file, c.Bytes));
    // This text stays if nothing is thrown, so the comparison below fails with a readable reason.
    std::string message = "<no error>";
    try {
      TTarvoMacro macro(&Window);
      macro.Execute(file);
    } catch (const Exception& e) {
      message = tv::SjisToUtf8(e.Message);
    }
    std::string expected = c.Message;
    // The path is known only at run time, as the directory is a temporary one, so it replaces the
    // four letters of the placeholder.
    expected.replace(expected.find("FILE"), 4, file);
    EXPECT_EQ(message, expected);
  }
}

TEST_F(MacroRun, MissingFileDoesNothing) {
  TTarvoMacro macro(&Window);
  tv::DialogScript dialogs;
  macro.Execute(Dir / "none.p2s");
  EXPECT_TRUE(dialogs.Calls.empty());
  // The path stays empty as well, so a macro that was not found leaves no trace of a run.
  EXPECT_EQ(macro.MacroPath, "");
}

TEST_F(MacroRun, ArgumentsOutside32BitsAndNegativeHandlesAreRangeErrors) {
  // The four calls reach the limits from different sides: one above the largest 32-bit value, a
  // plain negative handle, one below the smallest value, and the smallest value itself. The last
  // one does fit into 32 bits, yet HelpContext answers it with the same error.
  for (const char* call : {"SetWindowTop(TarvoHandle, 2147483648);", "r := IsWindow(-1);",
                           "r := GetWindowTop(-2147483649);", "HelpContext('x', -2147483647 - 1);"}) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(&Window, Prog(call)).Error, S(u8"値が範囲を超えています"));
  }
  // The routines that serve nothing answer 0 whatever the window.
  EXPECT_EQ(Run(&Window, Prog(OutI("GetEditMode + GetTextSize + IsSelected + SelLength + CurposX + CurposY + "
                                   "LineCount") + Out("'[' + GetIniValue('a', 'b') + ']'")))
                .Out,
            (std::vector<std::string>{"0", "[]"}));
}

TEST_F(MacroRun, WindowGeometryAndStates) {
  Window.setGeometry(50, 60, 300, 200);
  Window.show();
  // The macro reads back what it has just set, and the check after it compares with Qt's own view
  // of the window. The handle 999999 belongs to nothing and gives 0.
  const TRun geometry = Run(&Window, Prog("SetWindowLeft(TarvoHandle, 120); SetWindowTop(TarvoHandle, 130);"
                                          "SetWindowWidth(TarvoHandle, 410); SetWindowHeight(TarvoHandle, 220);" +
                                          OutI("GetWindowLeft(TarvoHandle)") + OutI("GetWindowTop(TarvoHandle)") +
                                          OutI("GetWindowWidth(TarvoHandle)") +
                                          OutI("GetWindowHeight(TarvoHandle)") + OutI("GetWindowTop(999999)")));
  EXPECT_EQ(geometry.Out, (std::vector<std::string>{"120", "130", "410", "220", "0"}));
  EXPECT_EQ(Window.frameGeometry(), QRect(120, 130, 410, 220));

  const struct {
    const char* Flag;
    // True is -1 in the macro language. A minimized window still counts as visible, so MINIMIZE
    // gives -1 in the first two places.
    const char* Expect;  // IsWindowVisible, IsIconic, IsZoomed
  } cases[] = {{"HIDE", "0 0 0"},     {"SHOW", "-1 0 0"},    {"MINIMIZE", "-1 -1 0"}, {"RESTORE", "-1 0 0"},
               {"MAXIMIZE", "-1 0 -1"}, {"1", "-1 0 0"},     {"2", "-1 -1 0"},        {"4", "-1 -1 0"}};
  // The order of the rows matters, since every run takes the window as the row before left it:
  // RESTORE starts from a minimized window, "1" from a maximized one, and "4" from the one "2" has
  // minimized.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Flag);
    const std::string probe = "r := MessageBox(IntToStr(IsWindowVisible(TarvoHandle)) + ' ' + "
                              "IntToStr(IsIconic(TarvoHandle)) + ' ' + IntToStr(IsZoomed(TarvoHandle)), 'o', 0);";
    EXPECT_EQ(Run(&Window, Prog(std::string("ShowWindow(TarvoHandle, ") + c.Flag + ");" + probe)).Out,
              std::vector<std::string>{c.Expect});
  }
  // The last row leaves the window minimized, so it is brought back before the remaining checks.
  Window.showNormal();
  EXPECT_EQ(Run(&Window, Prog(OutI("IsWindow(TarvoHandle)") + OutI("IsWindow(999999)") +
                              OutI("IsWindowEnable(TarvoHandle)")))
                .Out,
            (std::vector<std::string>{"-1", "0", "-1"}));
}

TEST_F(MacroRun, WindowNamesAndSearch) {
  // 300 characters are more than GetWindowText returns, which the length of 259 and the last
  // search below both rely on.
  Window.setWindowTitle(QString(300, QLatin1Char('a')));
  Window.show();
  auto* child = new QPushButton(QStringLiteral("b"), &Window);
  // FindWindowEx compares the window title, also for a child widget. The button's own text is "b",
  // so finding it as 'kid' shows that the title is used.
  child->setWindowTitle(QStringLiteral("kid"));
  const TRun r = Run(&Window, Prog(Out("GetClassName(TarvoHandle)") + OutI("Length(GetWindowText(TarvoHandle))") +
                                   OutI("FindWindow('', 'x')") + OutI("FindWindowEx(TarvoHandle, 'QPushButton', 'kid')") +
                                   Out("GetClassName(FindWindowEx(TarvoHandle, 'QPushButton', 'kid'))") +
                                   OutI("FindWindowEx(TarvoHandle, 'QPushButton', 'other')") +
                                   OutI("FindWindowEx(0, 'QMainWindow', GetWindowText(TarvoHandle))")));
  // The elements are read by index below, so the test has to stop here if the run broke off early;
  // the error is printed to say why.
  ASSERT_EQ(r.Out.size(), 7U) << r.Error;
  EXPECT_EQ(r.Out[0], "QMainWindow");
  EXPECT_EQ(r.Out[1], "259");
  EXPECT_EQ(r.Out[2], "0");
  EXPECT_NE(r.Out[3], "0");
  EXPECT_EQ(r.Out[4], "QPushButton");
  EXPECT_EQ(r.Out[5], "0");
  EXPECT_EQ(r.Out[6], "0");  // the caption searched for is cut, so it names no window
}

TEST_F(MacroRun, PopupMenusReturnTheChosenIdentifier) {
  // The identifiers differ from the positions, so a routine that returned the position of the
  // chosen item would be noticed.
  const std::string program = Prog("r := CreatePopUpMenu; InsertMenu(r, 100, 'A'); InsertMenu(r, 200, 'B');" +
                                   OutI("TrackPopUpMenu(r, 10, 10)"));
  for (const auto& [answer, expect] : std::vector<std::pair<int, std::string>>{{1, "100"}, {2, "200"}, {0, "0"}}) {
    std::vector<tv::TDialogCall> calls;
    const AnsiString file = Dir / "m.p2s";
    ASSERT_TRUE(tv::WriteFileBytes(file, program));
    tv::DialogScript dialogs;
    // The answers are used in the order the dialogs appear: the first picks the menu item, counted
    // from 1 with 0 for none, and the second closes the message box that shows the result.
    dialogs.Answer(answer).Answer(tv::mrOk);
    TTarvoMacro macro(&Window);
    macro.Execute(file);
    ASSERT_EQ(dialogs.Calls.size(), 2U);
    // A menu is recorded like a dialog, with the fixed caption "popup" and its items joined by
    // line breaks. The test runs the macro itself because Run would drop this entry.
    EXPECT_EQ(dialogs.Calls[0].Caption, QStringLiteral("popup"));
    EXPECT_EQ(dialogs.Calls[0].Text, QStringLiteral("A\nB"));
    EXPECT_EQ(dialogs.Calls[1].Text.toStdString(), expect);
  }
  // Not a menu: nothing shown.
  EXPECT_EQ(Run(&Window, Prog(OutI("TrackPopUpMenu(TarvoHandle, 0, 0)") + OutI("TrackPopUpMenu(0, 0, 0)"))).Out,
            (std::vector<std::string>{"0", "0"}));
  // The program's menu bar survives DestroyMenu.
  Window.menuBar()->addMenu(QStringLiteral("File"));
  // The handle is asked for again after DestroyMenu. Anything but 0 means that the window still
  // has its menu bar.
  EXPECT_EQ(Run(&Window, Prog("DestroyMenu(GetMenu(TarvoHandle));" + OutI("GetMenu(TarvoHandle)")))
                .Out.front() != "0",
            true);
  EXPECT_NE(Window.menuWidget(), nullptr);
  EXPECT_EQ(Window.menuBar()->actions().size(), 1);
}

TEST_F(MacroRun, DatesFormatLikePython) {
  // With the clock standing still, the values the macro reads one after another and those computed
  // here belong to the same second.
  tv::SetClockForTests([] { return std::int64_t{1700000000}; });
  const tv::TDateTime now = tv::Now();
  // Packing the parts into one number checks them together: 14 November 2023 would give 20231114.
  const TRun r = Run(&Window, Prog(Out("Now") + OutI("Year * 10000 + Month * 100 + Day") +
                                   OutI("Hour * 10000 + Minute * 100 + Second") +
                                   Out("FormatDateTime('yyyy-mm-dd hh:nn:ss ddd dddd mmm mmmm', '2024/02/29 13:05:09')") +
                                   Out("FormatDateTime('yy/m/d', '2001/1/2')")));
  // The clock is reset before the first ASSERT, which would leave the test early and keep the time
  // frozen for the tests after it.
  tv::SetClockForTests({});
  ASSERT_EQ(r.Out.size(), 5U) << r.Error;
  EXPECT_EQ(r.Out[0], tv::SjisToUtf8(tv::DateTimeToStr(now)));
  EXPECT_EQ(r.Out[1], tv::SjisToUtf8(tv::FormatDateTime("yyyymmdd", now)));
  // The macro's number has no leading zeros, so the formatted text goes through stoi: "090507"
  // becomes 90507.
  EXPECT_EQ(r.Out[2], std::to_string(std::stoi(tv::FormatDateTime("hhnnss", now))));
  // Python supplies the expected text, including the names of days and months. The second date
  // takes month and day as plain numbers, because 'm' and 'd' do not pad with zeros: 2001/1/2
  // gives 01/1/2.
  const std::string python = tvtest::Run(
      "python3 -c \"import datetime,sys\n"
      "d=datetime.datetime(2024,2,29,13,5,9)\n"
      "print(d.strftime('%Y-%m-%d %H:%M:%S %a %A %b %B'))\n"
      "e=datetime.datetime(2001,1,2)\n"
      "print(e.strftime('%y/') + str(e.month) + '/' + str(e.day))\"",
      "");
  EXPECT_EQ(r.Out[3] + "\n" + r.Out[4] + "\n", python);
  // Month 13 does not exist. The error quotes the text as the macro gave it.
  EXPECT_EQ(Run(&Window, Prog(Out("FormatDateTime('yyyy', '2024/13/01')"))).Error,
            S(u8"'2024/13/01' は正しい日付時刻ではありません"));
}

TEST_F(MacroRun, IniValuesReadBackByConfigparser) {
  // The program is put together as UTF-8, so the value is turned back from CP932 first. The call
  // of Run then converts the finished text once; mixing both encodings in one string would spoil
  // the value.
  const std::string program =
      Prog("SetIniValueEx('t.ini', 'Sec', 'Key', '" + tv::SjisToUtf8(S(u8"値です")) + "');" + Out("GetIniValueEx('t.ini', 'Sec', 'Key')") +
           Out("'[' + GetIniValueEx('t.ini', 'Sec', 'None') + GetIniValueEx('none.ini', 'Sec', 'Key') + ']'"));
  // Programs are CP932.
  const TRun r = Run(&Window, S(reinterpret_cast<const char8_t*>(program.c_str())).c_str());
  ASSERT_EQ(r.Out.size(), 2U) << r.Error;
  EXPECT_EQ(r.Out[1], "[]");
  // By default configparser turns key names to lower case. With optionxform set to str the printed
  // list shows that the file has the single key 'Key' in its original spelling.
  const std::string python = tvtest::Run(
      "python3 -c \"import configparser\nc=configparser.ConfigParser()\nc.optionxform=str\n"
      "c.read('" + Dir / "t.ini" + "', encoding='cp932')\nprint(c['Sec']['Key'], sorted(c['Sec']))\"",
      "");
  EXPECT_EQ(python, reinterpret_cast<const char*>(u8"値です ['Key']\n"));
}

TEST_F(MacroRun, VersionOnlyOfTheProgram) {
  // The file exists, so the error expected below comes from asking for another file's version and
  // not from a missing file.
  ASSERT_TRUE(tv::WriteFileBytes(Dir / "other.exe", "x"));
  const TRun r = Run(&Window, Prog(Out("GetVerEx(GetProgramPath)") + Out("TarvoVersion") + Out("GetVerEx('" +
                                                                                                Dir / "other.exe" + "')")));
  // The third expression fails before its box is shown, so two texts are left and the error names
  // the path.
  ASSERT_EQ(r.Out.size(), 2U);
  EXPECT_EQ(r.Out[0], tv::SjisToUtf8(GetFileVersionString(ExecutablePath())));
  EXPECT_EQ(r.Out[0], r.Out[1]);
  EXPECT_EQ(r.Error, S(u8"バージョン情報がありません[") + Dir / "other.exe" + "]");
}

TEST_F(MacroRun, PathsAndNames) {
  // Two backslashes in this source are one in the macro. A dot counts as the start of an extension
  // only in the last part of the path: a.b/file has none, so .x is added after file. In d:name the
  // drive part stays.
  const TRun r = Run(&Window, Prog(Out("ChangeFileExt('c:\\a.b\\file.txt', '.p2s')") +
                                   Out("ChangeFileExt('a.b/file', '.x')") + Out("ChangeFileExt('d:name', '.x')") +
                                   Out("GetMacroPath") + OutI("FileExists(GetMacroPath)") +
                                   OutI("FileExists(GetMacroPath + 'x')")));
  EXPECT_EQ(r.Out, (std::vector<std::string>{"c:\\a.b\\file.p2s", "a.b/file.x", "d:name.x", Dir / "m.p2s", "-1",
                                              "0"}));
}

TEST_F(MacroRun, HelpOpensOnlyExistingFiles) {
  std::vector<std::string> pages;
  // Pages are noted instead of opened; returning true reports to the caller that the page was
  // shown.
  tv::SetHelpBrowserForTests([&](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  tv::SetHelpRoot(Dir.Path());
  // The pages of Mine.hlp are looked for in a folder with its name in lower case and without the
  // extension.
  ASSERT_TRUE(tv::ForceDirectories(Dir / "mine"));
  ASSERT_TRUE(tv::WriteFileBytes(Dir / "mine/7.html", "<p>7</p>"));
  ASSERT_TRUE(tv::WriteFileBytes(Dir / "mine/index.html", "<p>i</p>"));
  ASSERT_TRUE(tv::WriteFileBytes(Dir / "Mine.hlp", "x"));
  // HelpContext with 7 leads to 7.html and HelpKeyWord to index.html. Gone.hlp does not exist, so
  // its call opens nothing, and it does not end the run either.
  const TRun r = Run(&Window, Prog("HelpContext('" + Dir / "Mine.hlp" + "', 7); HelpKeyWord('" + Dir / "Mine.hlp" +
                                   "', 'word'); HelpContext('" + Dir / "Gone.hlp" + "', 7);"));
  // The browser function refers to a local vector and the help root is global, so both are reset
  // as soon as the run is over.
  tv::SetHelpBrowserForTests({});
  tv::SetHelpRoot("");
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(pages, (std::vector<std::string>{Dir / "mine/7.html", Dir / "mine/index.html"}));
}

// Uses compose windows on a mail store as callers. Execute lets exceptions through, so a stopped
// run reaches the test as EAbort.
class ComposeMacro : public compose_test::ComposeStoreFixture {
protected:
  void TearDown() override {
    std::vector<TTarvoVoskWriteForm*> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) forms.push_back(f);
    for (TTarvoVoskWriteForm* f : forms) delete f;
    // RegisterMacroBinding fills these global entry points; clearing them keeps tests that do not
    // register from depending on those that do.
    MacroEntryPoints() = {};
  }
  TTarvoVoskWriteForm* Open() {
    // As the main window hands them over: the macro runner once the binding is registered.
    TWriteFormHooks hooks;
    // The function is copied when the window is opened. A test that uses the window's own macro
    // commands must therefore call RegisterMacroBinding before Open.
    hooks.RunMacroFile = MacroEntryPoints().Execute;
    auto* form =
        new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""}, hooks);
    form->show();
    return form;
  }
  void Execute(QWidget* caller, const std::string& program) {
    // A failed ASSERT returns from this function only and not from the test, which then goes on
    // without a run.
    ASSERT_TRUE(tv::WriteFileBytes(Root + "/m.p2s", program));
    TTarvoMacro macro(caller);
    macro.Execute(Root + "/m.p2s");
  }
};

TEST_F(ComposeMacro, EditorRoutinesReachOnlyTheCallersEditor) {
  TTarvoVoskWriteForm* one = Open();
  TTarvoVoskWriteForm* two = Open();
  one->TTextEditor->Lines().SetTextStr("a\r\nb\r\nc");
  two->TTextEditor->Lines().SetTextStr("z");
  tv::DialogScript dialogs;
  // The box shows 4 because the new line is counted at once: three lines before, one inserted. The
  // user name follows without a separator.
  Execute(one, "var r: integer; begin InsertText('x', 0); r := MessageBox(IntToStr(LineCount) + GetUserName, '', 0); "
               "EditorAllSelect end.");
  EXPECT_EQ(one->TTextEditor->Lines().Get(0), "x");
  EXPECT_EQ(one->TTextEditor->Lines().GetCount(), 4);
  EXPECT_EQ(two->TTextEditor->Lines().GetTextStr().substr(0, 1), "z");
  EXPECT_EQ(two->TTextEditor->Lines().GetCount(), 1);
  ASSERT_EQ(dialogs.Calls.size(), 1U);
  EXPECT_EQ(dialogs.Calls[0].Text.toStdString(), "4" + Account);
}

TEST_F(ComposeMacro, MacroEntriesRunForTheirWindow) {
  RegisterMacroBinding();
  tv::IniFile ini(Root + "/tarvo.ini");
  // WriteMenu puts an entry into the compose window's menu. The settings are read for the window,
  // so the file has to be saved before Open.
  for (const char* n : {"1", "2"}) {
    ini.WriteString("Macro", AnsiString("WriteMenu") + n, "ON");
    ini.WriteString("Macro", AnsiString("Title") + n, AnsiString("m") + n);
  }
  ini.WriteString("Macro", "itemCount", "2");
  ini.WriteString("Macro", "Source1", Root + "/a.p2s");
  ini.WriteString("Macro", "Source2", Root + "/bad.p2s");
  ini.Save();
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/a.p2s", "begin InsertText('macro', 0) end."));
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/bad.p2s", "begin InsertText('half', 0); nothing_such end."));
  TTarvoVoskWriteForm* form = Open();
  ASSERT_TRUE(form->ActionMacroExecute->isEnabled());
  // The configured macros follow four other menu actions, so the first is at index 4 and the
  // second at 5.
  const auto actions = form->MM_Macro->actions();
  ASSERT_GE(actions.size(), 6);
  tv::DialogScript boxes;
  actions[4]->trigger();
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "macro");
  EXPECT_TRUE(boxes.Calls.empty());
  // A failure keeps what was done, shows one message, and the window runs the next macro.
  actions[5]->trigger();
  EXPECT_EQ(boxes.Calls.size(), 1U);
  // The unknown name is only met after the first statement has run, so its line is already in the
  // editor and stays there. The program is not checked as a whole before it starts.
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "half");
  actions[4]->trigger();
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "macro");
  EXPECT_EQ(boxes.Calls.size(), 1U);
}

TEST_F(ComposeMacro, ClosingTheCallerDuringPauseAbortsAndClosesAfter) {
  // Closing can delete the window, so a QPointer is used and tested before each later access.
  QPointer<TTarvoVoskWriteForm> form = Open();
  // The macro's text is a change: the close asks, and the mail is discarded.
  tv::DialogScript boxes;
  boxes.Answer(tv::mrNo);
  bool sawPauseWindow = false;
  // Close once the run waits in Pause: a fixed delay could fire in the pump before Pause on a slow machine.
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!form || form->findChild<QWidget*>(QStringLiteral("MacroPauseWindow")) == nullptr) return;
    sawPauseWindow = true;
    // The timer is stopped before the close, so that it does not ask for a second close while the
    // macro is still ending.
    poll.stop();
    form->close();
  });
  poll.start();
  bool aborted = false;
  try {
    Execute(form, "begin InsertText('before', 0); Pause; InsertText('after', 0) end.");
  } catch (const EAbort&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(sawPauseWindow);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "before");
  // The close was kept for after the run.
  for (int i = 0; i < 20 && form && form->isVisible(); ++i) QApplication::processEvents();
  EXPECT_TRUE(!form || !form->isVisible());
}

TEST_F(ComposeMacro, QuitDuringPauseAbortsTheRunFirst) {
  TTarvoVoskWriteForm* form = Open();
  // What quitting sends the application, once the run waits in Pause.
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!form->findChild<QWidget*>(QStringLiteral("MacroPauseWindow"))) return;
    poll.stop();
    // The event is sent directly to the application object, so it arrives while the macro is still
    // inside Pause.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
  });
  poll.start();
  bool quitSeen = false;
  // Notes a quit event and swallows it by returning true; otherwise it would go on to the
  // application that runs the tests.
  struct TQuitSpy : QObject {
    bool& Seen;
    explicit TQuitSpy(bool& seen) : Seen(seen) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::Quit) return false;
      Seen = true;
      return true;
    }
  } spy(quitSeen);
  EXPECT_THROW(Execute(form, "begin Pause; InsertText('after', 0) end."), EAbort);
  EXPECT_FALSE(quitSeen);  // held back during the run
  EXPECT_EQ(form->TTextEditor->Lines().GetTextStr().find("after"), AnsiString::npos);
  qApp->installEventFilter(&spy);
  // The quit was put off by posting it again, so it is delivered here, with the spy installed to
  // see it.
  QCoreApplication::sendPostedEvents();
  qApp->removeEventFilter(&spy);
  EXPECT_TRUE(quitSeen);  // and carried out after it
}

TEST_F(ComposeMacro, EscOrTheStopCommandEndsAnEndlessLoopAndNoSecondRunStarts) {
  RegisterMacroBinding();
  TTarvoVoskWriteForm* form = Open();
  TTarvoVoskWriteForm* other = Open();
  // A bare statement without begin and end is also a valid program.
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/second.p2s", "InsertText('second', 0)"));
  // Both ways of stopping go through the same checks, the second time on windows that already had
  // a run stopped, so leftovers of the first round would show.
  for (const bool byMenu : {false, true}) {
    SCOPED_TRACE(byMenu ? "stop command" : "Esc");
    form->TTextEditor->Lines().SetTextStr("");
    other->TTextEditor->Lines().SetTextStr("");
    bool panel = false, panelWhole = false, stopCommand = false, commandsOff = false, fallback = false;
    int linesAtStop = -1, polls = 0;
    QTimer poll;
    poll.setInterval(0);
    TTarvoMacro* run = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!run) run = TTarvoMacro::Running();
      if (!run) return;
      if (linesAtStop < 0) {
        // Waiting for three lines makes sure that the loop is really running, and that the stop
        // reaches it between statements and not before the first one.
        if (form->TTextEditor->Lines().GetCount() < 3) return;  // stopped while it loops
        auto* note = form->findChild<QLabel*>(QStringLiteral("MacroRunPanel"));
        panel = note != nullptr;
        // The note is shown whole beside the window's own panels.
        std::vector<QWidget*> row(form->StatusPanels.begin(), form->StatusPanels.end());
        row.push_back(note);
        // A label narrower than its size hint would cut its text, so the width is checked as well
        // as its place beside the other panels.
        panelWhole = note && note->width() >= note->sizeHint().width() && tvtest::SideBySide(row);
        QAction* stop = form->findChild<QAction*>(QStringLiteral("MacroStopAction"));
        stopCommand = stop != nullptr;
        commandsOff = !form->ActionMacroExecute->isEnabled() && !other->ActionMacroExecute->isEnabled();
        MacroEntryPoints().Execute(other, Root + "/second.p2s");  // refused: it would nest inside this one
        // The count is taken right before the stop. If it is unchanged after the run, no further
        // InsertText was carried out.
        linesAtStop = form->TTextEditor->Lines().GetCount();
        // If the stop command is missing, Esc is used in its place so that the loop still ends;
        // the missing command is reported by its own flag.
        if (byMenu && stop) stop->trigger();
        else QTest::keyClick(form->TTextEditor, Qt::Key_Escape);
        return;
      }
      // Not stopped: ended another way, so that the test ends.
      if (++polls == 100) {
        fallback = true;
        run->Interpreter()->RequestAbort();
      }
    });
    poll.start();
    // The emergency abort throws EAbort as well, so the exception alone proves nothing; the
    // fallback flag tells the two endings apart.
    EXPECT_THROW(Execute(form, "while 1 = 1 do InsertText('x', 0)"), EAbort);
    poll.stop();
    EXPECT_FALSE(fallback);
    EXPECT_TRUE(panel);
    EXPECT_TRUE(panelWhole);
    EXPECT_TRUE(stopCommand);
    EXPECT_TRUE(commandsOff);
    // The statements after the stop did not run; the other window got no run of its own.
    EXPECT_EQ(form->TTextEditor->Lines().GetCount(), linesAtStop);
    EXPECT_EQ(other->TTextEditor->Lines().GetTextStr().find("second"), AnsiString::npos);
    // Everything of the run is gone and the windows run macros again.
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("MacroRunPanel")), nullptr);
    EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("MacroStopAction")), nullptr);
    EXPECT_TRUE(form->ActionMacroExecute->isEnabled());
    EXPECT_TRUE(other->ActionMacroExecute->isEnabled());
    Execute(form, "InsertText('after', 0)");
    EXPECT_EQ(form->TTextEditor->Lines().Get(0), "after");
  }
}

// While a compose window's macro waits on its input box, typing into either compose window and closing the other
// one are held back with a word; what is typed into the box goes into the box.
TEST_F(ComposeMacro, AnInputBoxOfTheRunHoldsBackTheOtherInputOfTheWindows) {
  RegisterMacroBinding();
  TTarvoVoskWriteForm* form = Open();
  TTarvoVoskWriteForm* other = Open();
  form->TTextEditor->Lines().SetTextStr("");
  other->TTextEditor->Lines().SetTextStr("");
  // closeTaken starts as true, so the check also fails if the box never appears and the attempts
  // are not made.
  bool tried = false, fallback = false, closeTaken = true;
  QString word, otherWord;  // in the caller's note of the run, and where the other window shows its hints
  int polls = 0;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QInputDialog* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QInputDialog*>(w); d && d->isVisible()) box = d;
    if (++polls > 20000 || fallback) {
      fallback = true;  // not ended as it should be: ended another way, so that the test ends
      if (box) box->reject();
      return;
    }
    if (tried || !box) return;
    tried = true;
    QTest::keyClicks(form->TTextEditor, "zz");
    word = form->findChild<QLabel*>(QStringLiteral("MacroRunPanel"))->text();
    QTest::keyClicks(other->TTextEditor, "zz");
    // The close the window manager sends (notified as it is: sendEvent would make it the program's own).
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    qApp->notify(other, &close);
    // Qt takes an accepted close event as permission to close, so a refused one must come back not
    // accepted.
    closeTaken = close.isAccepted();
    otherWord = other->statusBar()->currentMessage();
    QTest::keyClicks(box->findChild<QLineEdit*>(), "ok");
    // The box is accepted only after this timer function has returned, since accepting it lets the
    // macro go on.
    QMetaObject::invokeMethod(box, &QDialog::accept, Qt::QueuedConnection);
  });
  poll.start();
  Execute(form, "var s: string; begin s := InputBox('c', 'p', ''); InsertText(s, 0) end.");
  poll.stop();
  EXPECT_FALSE(fallback);
  EXPECT_TRUE(tried);
  EXPECT_FALSE(closeTaken);
  EXPECT_TRUE(other->isVisible());
  for (const QString& w : {word, otherWord})
    EXPECT_TRUE(w.contains(tv::Q8(u8"ボックスの答え待ち"))) << w.toStdString();
  // The "zz" typed into the editor is missing, and the text typed into the box arrived once as the
  // inserted line.
  EXPECT_EQ(form->TTextEditor->Lines().GetTextStr(), "ok\r\n");
  EXPECT_EQ(other->TTextEditor->Lines().GetTextStr(), "");
}

// While a compose window's macro waits on its box (an input box, a message box, a file dialog), keys typed into
// either compose window, as the keyboard types them (into the window that has the focus), are refused there: the
// box comes up but does not take the keyboard, so none of them reaches it (an Enter among them would answer it
// with text meant for the mail).
TEST_F(ComposeMacro, KeysTypedIntoAComposeWindowNeverReachTheBox) {
  RegisterMacroBinding();
  TTarvoVoskWriteForm* form = Open();
  TTarvoVoskWriteForm* other = Open();
  const auto pumpUntil = [](const std::function<bool()>& done) {
    // The number of rounds is limited, so a condition that never comes true gives false instead of
    // hanging the test.
    for (int i = 0; i < 20000 && !done(); ++i) QApplication::processEvents();
    return done();
  };
  const struct {
    const char* Name;
    std::string Program;
    const char* BoxClass;
    // Ends the box the way the row needs it, once the typing is done: accepted with a text,
    // clicked on Cancel, or rejected.
    std::function<void(QDialog&)> Answer;
    std::string Inserted;
  } rows[] = {
      {"input box", "InputBox('c', 'p', '')", "QInputDialog",
       [](QDialog& d) {
         static_cast<QInputDialog&>(d).setTextValue(QStringLiteral("ok"));
         d.accept();
       },
       "ok"},
      {"message box", "IntToStr(MessageBox('t', 'c', 1))", "QMessageBox",
       [](QDialog& d) { static_cast<QMessageBox&>(d).button(QMessageBox::Cancel)->click(); }, "2"},
      {"save dialog", "SaveDialog", "QFileDialog", [](QDialog& d) { d.reject(); }, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    form->TTextEditor->Lines().SetTextStr("");
    other->TTextEditor->Lines().SetTextStr("");
    bool tried = false, focused = true;
    std::vector<std::pair<std::string, QString>> boxAfter;  // per window typed into: the box's text then
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QDialog* box = nullptr;
      // Comparing by class name lets the three kinds of dialog share one search.
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits(row.BoxClass) && w->isVisible()) box = static_cast<QDialog*>(w);
      if (tried || !box) return;
      tried = true;
      for (TTarvoVoskWriteForm* window : {form, other}) {
        window->activateWindow();
        // Activating a window takes effect only after events were handled, so the focus is waited
        // for. Without it the keys would go to the wrong window and the test would show nothing.
        focused = focused && pumpUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); });
        for (const char key : {'a', 'b', 'c', '\r'}) {
          // The key goes to whichever window has the focus and not to a chosen widget, so a box
          // that had taken the keyboard would receive it.
          QTest::keyClick(QGuiApplication::focusWindow(), key);
          QApplication::processEvents();
        }
        // Leaving here adds no entry for this window, which the check for two entries after the
        // run turns into a failure.
        if (!box->isVisible()) return;  // answered by what was typed
        auto* field = box->findChild<QLineEdit*>();
        // A box without a text field is recorded as empty; for it, still being visible is what
        // counts.
        boxAfter.emplace_back(window == form ? "caller" : "other", field ? field->text() : QString());
      }
      row.Answer(*box);
    });
    poll.start();
    Execute(form, "begin InsertText(" + row.Program + ", 0) end.");
    poll.stop();
    EXPECT_TRUE(tried);
    EXPECT_TRUE(focused);
    for (const auto& [window, text] : boxAfter) EXPECT_EQ(text.toStdString(), "") << window;
    EXPECT_EQ(boxAfter.size(), 2U);
    // The rejected save dialog gives an empty text, so that row leaves one empty line.
    EXPECT_EQ(form->TTextEditor->Lines().GetTextStr(), row.Inserted + "\r\n");
    EXPECT_EQ(other->TTextEditor->Lines().GetTextStr(), "");
  }
}

TEST_F(ComposeMacro, ClosingThePauseWindowStopsTheRun) {
  TTarvoVoskWriteForm* form = Open();
  bool closed = false, stillWaiting = false;
  int polls = 0;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* window = form->findChild<QWidget*>(QStringLiteral("MacroPauseWindow"));
    if (!window) return;
    // The window is closed only once. Later polls find it only if closing did not end the wait,
    // and they are the ones that are counted.
    if (!closed) {
      closed = true;
      window->close();  // as its frame's close button does
      return;
    }
    // Closed but still waiting: stopped by its button, so that the test ends.
    if (++polls == 100) {
      stillWaiting = true;
      window->findChild<QPushButton*>(QStringLiteral("AbortButton"))->click();
    }
  });
  poll.start();
  EXPECT_THROW(Execute(form, "begin Pause; InsertText('after', 0) end."), EAbort);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(stillWaiting);
  EXPECT_EQ(form->TTextEditor->Lines().GetTextStr().find("after"), AnsiString::npos);
  EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("MacroPauseWindow")), nullptr);
}

TEST_F(ComposeMacro, RunDialogOpensInTheMacroDirectory) {
  RegisterMacroBinding();
  TTarvoVoskWriteForm* form = Open();
  QString shown;
  tv::DialogScript dialogs;
  dialogs.Answer([&](QDialog& d) {
    // The file dialog is looked for as a child of the dialog that was shown. If there is none, the
    // text stays empty and the comparison below fails.
    if (auto* files = d.findChild<QFileDialog*>()) shown = files->directory().absolutePath();
    // Cancelling means that no macro is run; the test is only about where the dialog opens.
    return tv::mrCancel;
  });
  form->ActionMacroExecute->trigger();
  EXPECT_EQ(shown.toStdString(), Root + "/Macro");
  // The test does not create the directory itself, yet it has to be there once the command has
  // been used.
  EXPECT_TRUE(tv::DirectoryExists(Root + "/Macro"));
}

TEST_F(ComposeMacro, LinesInsertedByAMacroShowAtOnce) {
  TTarvoVoskWriteForm* form = Open();
  TTextEditorEx* editor = form->TTextEditor;
  editor->Lines().SetTextStr("alpha\r\nbeta\r\ngamma\r\ndelta");
  // Handling events here lets the window paint the four lines first, so the macro changes a text
  // that is already on the screen.
  QApplication::processEvents();
  // Every line goes in at index 1 and pushes the earlier ones down. Counting from 3 to 1 therefore
  // leaves [1], [2], [3] in rising order below alpha.
  Execute(form, "var i: integer; begin for i := 3 downto 1 do InsertText('[' + IntToStr(i) + ']', 1) end.");
  EXPECT_EQ(editor->Lines().GetTextStr(), "alpha\r\n[1]\r\n[2]\r\n[3]\r\nbeta\r\ngamma\r\ndelta");
  // What the window shows is what a paint of the whole text gives.
  editor->FlushPaint();
  // Surface holds what the editor has painted step by step and RenderImage draws everything anew;
  // a line missed by a partial repaint would make the two differ.
  EXPECT_TRUE(editor->Surface() == editor->RenderImage());
}

TEST_F(ComposeMacro, PauseWindowResumes) {
  TTarvoVoskWriteForm* form = Open();
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* b = form->findChild<QPushButton*>(QStringLiteral("ResumeButton"))) {
      // The timer is stopped before the click, so the button is pressed once even if the window
      // takes a moment to go.
      poll.stop();
      b->click();
    }
  });
  poll.start();
  Execute(form, "begin Pause; InsertText('after', 0) end.");
  // The statement after Pause did run, unlike in the tests where the wait is aborted.
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "after");
  EXPECT_EQ(form->findChild<QWidget*>(QStringLiteral("MacroPauseWindow")), nullptr);
}

}  // namespace
