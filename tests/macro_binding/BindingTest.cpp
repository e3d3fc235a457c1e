/*
 * Runs small macro programs from real files on behalf of compose windows and checks what they
 * leave behind. Each program is written below the store's root and started through RunMacroFile,
 * which reports a failing run as a message box instead of throwing. A test therefore reads two
 * results: the list of box texts, empty for a run without errors, and the lines the macro put into
 * the caller's editor. Macros print mostly with InsertText, whose second argument is the line
 * index, so the expected text depends on where each line was inserted as well as on the order of
 * the calls.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <gtest/gtest.h>

#include "app/GetVerUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/MacroRoutines.h"
#include "macro/binding/TarvoMacro.h"
#include "platform/core/DateTime.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/QtTestMain.h"

using namespace compose_test;
using tv::Q8;

namespace {

class BindingTest : public ComposeStoreFixture {
protected:
  void TearDown() override {
    // Deleting a form could take others with it. A QPointer turns null when its object dies, and
    // deleting null does nothing, so no form is deleted twice.
    std::vector<QPointer<TTarvoVoskWriteForm>> forms;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) forms.emplace_back(f);
    for (auto& f : forms) delete f.data();
    // The popup script is global and its lambda refers to locals of the test that set it, so it
    // has to be gone before another test opens a menu.
    tv::SetPopupMenuScriptForTests({});
  }
  TTarvoVoskWriteForm* OpenForm() {
    // The form has no parent, which makes it a top-level widget; that is how TearDown finds it
    // again.
    auto* form =
        new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
    form->show();
    return form;
  }
  // Runs a program for the form the way its menus do; the messages shown, in order.
  std::vector<QString> Run(QWidget* caller, const std::string& program, const AnsiString& name = "m.p2s") {
    const AnsiString file = Root + "/" + name;
    EXPECT_TRUE(tv::WriteFileBytes(file, program));
    // The script must exist before the run starts, as it records the boxes shown while it lives.
    // No answers are queued, so each box counts as closed.
    tv::DialogScript script;
    RunMacroFile(caller, file);
    std::vector<QString> texts;
    for (const auto& c : script.Calls) texts.push_back(c.Text);
    return texts;
  }
  // The compose editor's lines as the macro left them.
  static AnsiString Text(TTarvoVoskWriteForm* f) { return f->TTextEditor->Lines().GetTextStr(); }
};

TEST_F(BindingTest, ObjectsAndConstantsStartFreshInEveryRun) {
  TTarvoVoskWriteForm* form = OpenForm();
  // Each run appends two lines: the starting values, 72 and an empty subject, then the values just
  // assigned, 1 and 'x'. If state leaked between runs, the third line would read 1[x] instead of
  // 72[].
  const std::string probe =
      "begin InsertText(IntToStr(Column) + '[' + MailSubject + ']', LineCount); Column := 1; MailSubject := 'x'; "
      "InsertText(IntToStr(Column) + '[' + MailSubject + ']', LineCount) end";
  EXPECT_TRUE(Run(form, probe).empty());
  EXPECT_TRUE(Run(form, probe).empty());
  EXPECT_EQ(Text(form), "72[]\r\n1[x]\r\n72[]\r\n1[x]\r\n");
  // The window's own fields are not the objects.
  EXPECT_EQ(form->EDIT_Subject->text(), QString());
  EXPECT_EQ(Run(form, "begin OK := 1 end"), std::vector<QString>{Q8(u8"読取専用オブジェクトには代入できません[OK]")});
  // An empty program with every declaration runs, and a missing file does nothing.
  EXPECT_TRUE(Run(form, "begin end").empty());
  tv::DialogScript script;
  RunMacroFile(form, Root + "/missing.p2s");
  EXPECT_TRUE(script.Calls.empty());
  // The number of declarations is fixed here, so adding or removing one in the binding means
  // changing this figure too.
  EXPECT_EQ(TTarvoMacro::Declarations().size(), 63u);
}

TEST_F(BindingTest, DispatchNarrowsArgumentsAndRefusesNegativeHandles) {
  TTarvoVoskWriteForm* form = OpenForm();
  const struct {
    const char* Name;
    std::string Program;
    bool Fails;
  } cases[] = {
      {"argument over 32 bits", "begin InsertText('a', 2147483648) end", true},
      {"negative handle", "begin ShowWindow(-1, 0) end", true},
      {"handle of nothing", "begin ShowWindow(12345, 0); InsertText(IntToStr(GetWindowTop(999)), 0) end", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A range error ends the run with exactly one message. An unknown but non-negative handle is
    // no error, so its run shows none.
    EXPECT_EQ(Run(form, c.Program).size(), c.Fails ? 1u : 0u);
  }
  // Only the third program gets as far as inserting: GetWindowTop of the unknown handle 999 gives
  // 0. The first two stop before any line is added, 2147483648 being one more than a signed 32-bit
  // number can hold.
  EXPECT_EQ(Text(form), "0\r\n");
  // A name the handlers do not know gives 0 or ''.
  TTarvoMacro macro(form);
  std::int64_t i = 7;
  AnsiString s = "keep";
  int err = 0;
  i = 0, s.clear();
  // The handlers are called directly here, without the interpreter, which would meet the unknown
  // name first. They also have to leave the error code at 0.
  macro.DoIntFunction("NOSUCH", 0, {}, err, i);
  macro.DoStrFunction("NOSUCH", 0, {}, err, s);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(s, "");
  EXPECT_EQ(err, 0);
}

TEST_F(BindingTest, InsertTextReachesOnlyItsCallersEditor) {
  TTarvoVoskWriteForm* a = OpenForm();
  TTarvoVoskWriteForm* b = OpenForm();
  a->TTextEditor->Lines().SetTextStr("one\r\ntwo\r\nthree");
  // LineCount is read after 'x' went in, so it is 4, and inserting at index 4 appends. The last
  // line has no line break because the old text ended without one.
  EXPECT_TRUE(Run(a, "begin InsertText('x', 0); InsertText(IntToStr(LineCount), LineCount); EditorAllSelect end").empty());
  EXPECT_EQ(Text(a), "x\r\none\r\ntwo\r\nthree\r\n4");
  EXPECT_TRUE(a->TTextEditor->Selected());
  EXPECT_EQ(Text(b), "");
  EXPECT_TRUE(Run(b, "begin InsertText(GetUserName + '|' + GetMacroPath, 0) end", "b.p2s").empty());
  EXPECT_EQ(Text(b), Account + "|" + Root + "/b.p2s\r\n");
}

TEST_F(BindingTest, WindowsGeometryStatesAndSearch) {
  TTarvoVoskWriteForm* form = OpenForm();
  // The title is longer than what GetWindowText returns: of its 300 characters the macro sees 259.
  form->setWindowTitle(QString(300, QLatin1Char('c')));
  auto* probe = new QLineEdit(form);
  probe->setWindowTitle(QStringLiteral("probe"));
  EXPECT_TRUE(Run(form,
                  "var h: integer; begin h := TarvoHandle; SetWindowLeft(h, 40); SetWindowTop(h, 30); "
                  "SetWindowWidth(h, 500); SetWindowHeight(h, 400); "
                  "InsertText(IntToStr(GetWindowLeft(h)) + ',' + IntToStr(GetWindowTop(h)) + ',' + "
                  "IntToStr(GetWindowWidth(h)) + ',' + IntToStr(GetWindowHeight(h)), 0); "
                  "InsertText(GetClassName(h), 1); InsertText(IntToStr(Length(GetWindowText(h))), 2); "
                  "InsertText(IntToStr(FindWindow('', 'x')), 3); "
                  "InsertText(IntToStr(FindWindowEx(h, 'QLineEdit', 'probe')), 4); "
                  "InsertText(IntToStr(IsWindow(h)) + IntToStr(IsWindow(GetMenu(h))), 5) end")
                  .empty());
  const QRect frame = form->frameGeometry();
  // The macro's positions and sizes mean the window with its frame, so they are compared with
  // frameGeometry and not with geometry.
  EXPECT_EQ(frame, QRect(40, 30, 500, 400));
  EXPECT_EQ(form->TTextEditor->Lines().Get(0), "40,30,500,400");
  EXPECT_EQ(form->TTextEditor->Lines().Get(1), "TTarvoVoskWriteForm");
  EXPECT_EQ(form->TTextEditor->Lines().Get(2), "259");
  EXPECT_EQ(form->TTextEditor->Lines().Get(3), "0");
  // The handle went through the macro as decimal text and must still lead back to the same child
  // widget.
  EXPECT_EQ(macro_handles::WidgetOf(std::stoll(form->TTextEditor->Lines().Get(4))), probe);
  // Two results stand side by side without a separator: -1 for the window, then 0 for the menu
  // handle, which is a valid handle but not a window.
  EXPECT_EQ(form->TTextEditor->Lines().Get(5), "-10");
  // ShowWindow flags and the state tests.
  const struct {
    // The rows depend on their order, since each run starts from the state the row before left.
    // Flag 9 has to undo the maximizing of 3, and flag 1 the minimizing of 6.
    int Flag;
    bool Visible, Minimized, Maximized;
  } states[] = {{0, false, false, false}, {5, true, false, false}, {3, true, false, true},
                {9, true, false, false},  {6, true, true, false},  {1, true, false, false}};
  const std::int32_t h = macro_handles::HandleOf(form);
  for (const auto& s : states) {
    SCOPED_TRACE(s.Flag);
    form->TTextEditor->Lines().SetTextStr("");
    EXPECT_TRUE(Run(form, "begin ShowWindow(" + std::to_string(h) + ", " + std::to_string(s.Flag) +
                              "); InsertText(IntToStr(IsWindowVisible(TarvoHandle)) + IntToStr(IsIconic(TarvoHandle)) "
                              "+ IntToStr(IsZoomed(TarvoHandle)), 0) end")
                    .empty());
    EXPECT_EQ(form->isVisible(), s.Visible);
    EXPECT_EQ(form->isMinimized(), s.Minimized);
    EXPECT_EQ(form->isMaximized(), s.Maximized);
    EXPECT_EQ(form->TTextEditor->Lines().Get(0), AnsiString(s.Visible ? "-1" : "0") + (s.Minimized ? "-1" : "0") +
                                                     (s.Maximized ? "-1" : "0"));
  }
}

TEST_F(BindingTest, PopUpMenusWithScriptedChoices) {
  TTarvoVoskWriteForm* form = OpenForm();
  QStringList shown;
  int choose = 0;  // 0 none, else the n-th item
  tv::SetPopupMenuScriptForTests([&](QMenu& menu) -> QAction* {
    for (QAction* a : menu.actions()) shown << a->text();
    // Choices count from 1 and the action list from 0. A choice of 0 returns null, which is a menu
    // closed without choosing.
    return choose ? menu.actions().value(choose - 1) : nullptr;
  });
  const std::string program =
      "var h: integer; begin h := CreatePopUpMenu; InsertMenu(h, 100, 'A'); InsertMenu(h, 200, 'B'); "
      "InsertText(IntToStr(TrackPopUpMenu(h, 10, 10)), 0); InsertText(IntToStr(TrackPopUpMenu(TarvoHandle, 1, 1)), 0); "
      "DestroyMenu(h); DestroyMenu(GetMenu(TarvoHandle)) end";
  for (int c : {1, 2, 0}) {
    SCOPED_TRACE(c);
    choose = c;
    shown.clear();
    form->TTextEditor->Lines().SetTextStr("");
    EXPECT_TRUE(Run(form, program).empty());
    // A handle that is no menu shows nothing and gives 0.
    EXPECT_EQ(shown, (QStringList{"A", "B"}));
    EXPECT_EQ(Text(form), "0\r\n" + std::to_string(c == 1 ? 100 : c == 2 ? 200 : 0) + "\r\n");
  }
  // The program's own menu bar survives DestroyMenu.
  EXPECT_FALSE(form->menuBar()->actions().isEmpty());
}

TEST_F(BindingTest, ProfilesDatesAndFiles) {
  TTarvoVoskWriteForm* form = OpenForm();
  ScopedClock clock(1765530000);  // 2025-12-12 09:00:00 UTC
  // Hour is local time, so the zone is fixed along with the clock; otherwise the expected 9 would
  // change with the machine.
  ScopedTimeZone tz("UTC");
  // The second byte of ソ in CP932 has the value of a backslash, so the text would be damaged by
  // code that treats bytes as characters. Reading it back with 's' and 'k' also shows that section
  // and key names match whatever their case.
  const std::string program =
      "begin SetIniValueEx('macro.ini', 'S', 'K', '" + std::string(S(u8"値ソ")) + "'); "
      "SetIniValue('S', 'K', 'v'); "
      "InsertText(GetIniValueEx('macro.ini', 's', 'k') + '|' + GetIniValueEx('macro.ini', 'S', 'none') + '|' + "
      "GetIniValue('S', 'K'), LineCount); "
      "InsertText(FormatDateTime('ddd dddd mmm mmmm yyyy/mm/dd hh:nn:ss', '2026/12/01 10:05:09'), LineCount); "
      "InsertText(IntToStr(Year) + '-' + IntToStr(Month) + '-' + IntToStr(Day) + ' ' + IntToStr(Hour), LineCount); "
      "InsertText(Now, LineCount); "
      "InsertText(ChangeFileExt('a.b\\c', '.x') + '|' + ChangeFileExt('d.txt', '.p2s') + '|' + "
      "ChangeFileExt('e/f.g/h', '.i'), LineCount); "
      "InsertText(IntToStr(FileExists(GetMacroPath)) + IntToStr(FileExists('" + Root + "/none')), LineCount); "
      "InsertText(GetVerEx(GetProgramPath), LineCount) end";
  EXPECT_TRUE(Run(form, program).empty());
  // The two empty fields after the value are the missing key and GetIniValue, which gives an empty
  // text even after SetIniValue with the same names. In ChangeFileExt the dot of a directory does
  // not count: a.b\c becomes a.b\c.x.
  const AnsiString expected = S(u8"値ソ") + "||\r\nTue Tuesday Dec December 2026/12/01 10:05:09\r\n2025-12-12 9\r\n" +
                              tv::DateTimeToStr(tv::Now()) + "\r\na.b\\c.x|d.p2s|e/f.g/h.i\r\n-10\r\n" +
                              GetFileVersionString(AnsiString()) + "\r\n";
  EXPECT_EQ(Text(form), expected);
  // Python reads what SetIniValueEx wrote.
  const std::string py = RunPython(
      "import configparser,sys\nc=configparser.ConfigParser()\nc.read(sys.stdin.read().strip(), encoding='cp932')\n"
      "sys.stdout.write(c['S']['K'].encode('utf-8').hex())",
      std::string(Root + "/macro.ini"));
  EXPECT_EQ(Unhex(py), std::string(reinterpret_cast<const char*>(u8"値ソ")));
  // A bad date text and another file's version end the run with one message each; the next run goes on.
  EXPECT_EQ(Run(form, "begin InsertText(FormatDateTime('yyyy', 'nonsense'), 0) end").size(), 1u);
  EXPECT_EQ(Run(form, "begin InsertText(GetVerEx('" + Root + "/m.p2s'), 0) end").size(), 1u);
  EXPECT_TRUE(Run(form, "begin end").empty());
}

}  // namespace
