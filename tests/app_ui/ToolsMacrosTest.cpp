// The tool dialogs, the main window's Tools and Macro submenus and the About box.
#include <QAction>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/AppExecute.h"
#include "app/GetVerUnit.h"
#include "app/ui/MainUnit.h"
#include "app/ui/ToolUnit.h"
#include "app/ui/VarsionUnit.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MacroEntryPoints.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/RegisteredMenu.h"
#include "platform/ui/TrayBackend.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRecorder.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

namespace {

// A tray backend that reports no tray and ignores each request, so the main windows opened by
// MainTools do not touch the desktop's tray.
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

// A file that cannot be read comes back as empty text instead of stopping the test.
AnsiString ReadAll(const AnsiString& path) {
  return tv::ReadFileBytes(path).value_or("");
}

// The constructor points the argument recorder at the temporary directory before a dialog can
// start it, and the tests collect the recordings from that same directory. The dialogs here are
// given the path of the settings file directly, and their click handlers are called without
// showing a window.
class ToolDialogs : public ::testing::Test {
protected:
  ToolDialogs() { tvtest::RecorderOutput(dir.Path()); }
  // ASSERT_TRUE needs a function that returns void. When it fails it leaves this helper only, and
  // the calling test goes on.
  void WriteIni(const AnsiString& text) { ASSERT_TRUE(tv::WriteFileBytes(Ini(), text)); }
  [[nodiscard]] AnsiString Ini() const { return dir / "tarvo.ini"; }
  [[nodiscard]] static QStringList Titles(const TToolListForm& form) {
    QStringList titles;
    for (int i = 0; i < form.ListView->topLevelItemCount(); ++i) titles << form.ListView->topLevelItem(i)->text(0);
    return titles;
  }
  // Rows count from 0 but the keys in the file from 1, so row 1 is the tool stored under Title2.
  static void SelectRow(TToolListForm& form, int row) {
    form.ListView->setCurrentItem(form.ListView->topLevelItem(row));
  }
  tvtest::TempDir dir;
};

// The comment line and the [Other] section do not belong to the tools and have to survive a save.
// The second tool has no switches at all, and only the third has a shortcut.
constexpr const char* kThreeTools =
    "; kept\r\n[Other]\r\nx=1\r\n[Tool]\r\nitemCount=3\r\nTitle1=one\r\nFile1=/bin/one\r\nMainMenu1=ON\r\n"
    "Title2=two\r\nFile2=/bin/two\r\nTitle3=three\r\nFile3=/bin/three\r\nShortCut3=Ctrl+F12\r\n";

TEST_F(ToolDialogs, ListAddsFirstRenumbersAndCancelLeavesTheFileAlone) {
  WriteIni(kThreeTools);
  const AnsiString before = ReadAll(Ini());
  {
    // The block destroys the cancelled form before another one is opened on the same file.
    TToolListForm form(nullptr, Ini());
    SelectRow(form, 1);
    form.BTN_DELClick();
    form.BTN_CANCELClick();
  }
  EXPECT_EQ(ReadAll(Ini()), before);

  TToolListForm form(nullptr, Ini());
  EXPECT_EQ(form.ListView->topLevelItem(2)->text(8), "Ctrl+F12");
  // The second tool has no such key in the file, and a missing switch is shown as OFF.
  EXPECT_EQ(form.ListView->topLevelItem(1)->text(4), "OFF");
  SelectRow(form, 1);
  form.BTN_DELClick();
  tv::DialogScript script;
  script.Answer([](QDialog& d) {
    auto& edit = dynamic_cast<TToolEditForm&>(d);
    edit.EDIT_TITLE->setText("new");
    edit.FE_PROGRAM->SetText("/bin/new");
    edit.EDIT_COMMAND->SetText("\"a b\" \"c\"");
    // Entry 2 of the check list is the start-up switch, as StartUp1 ON and MainMenu1 OFF show
    // after saving.
    edit.CLB->item(2)->setCheckState(Qt::Checked);
    edit.HK_HK->setKeySequence(QKeySequence(QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A)));
    edit.BTN_OKClick();
    return d.result();
  });
  form.BTN_ADDClick();
  // Row 1, "two", is gone and the new tool stands first, so "one" moves from number 1 to 2 while
  // "three" keeps number 3 when the list is saved.
  EXPECT_EQ(Titles(form), (QStringList{"new", "one", "three"}));
  form.BTN_OKClick();

  const tv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("Tool", "itemCount", 0), 3);
  EXPECT_EQ(ini.ReadString("Tool", "Title1", ""), "new");
  EXPECT_EQ(ini.ReadString("Tool", "Command1", ""), "\"a b\" \"c\"");
  EXPECT_EQ(ini.ReadString("Tool", "StartUp1", ""), "ON");
  EXPECT_EQ(ini.ReadString("Tool", "MainMenu1", ""), "OFF");
  // The file puts Shift before Ctrl, whereas Qt's portable text for the same keys is Ctrl+Shift+A.
  // The text is therefore converted on saving, and the reloaded entry dialog below checks the way
  // back.
  EXPECT_EQ(ini.ReadString("Tool", "ShortCut1", ""), "Shift+Ctrl+A");
  EXPECT_EQ(ini.ReadString("Tool", "Title3", ""), "three");
  // The key is spelled differently here than in the starting text, because key names are matched
  // without regard to case.
  EXPECT_EQ(ini.ReadString("Tool", "Shortcut3", ""), "Ctrl+F12");
  EXPECT_FALSE(ini.ValueExists("Tool", "Title4"));
  EXPECT_EQ(ini.ReadString("Other", "x", ""), "1");
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // file still begins with the comment line.
  EXPECT_EQ(ReadAll(Ini()).rfind("; kept\r\n", 0), 0u);
  // The record comes back into the entry dialog as it was written.
  TToolListForm again(nullptr, Ini());
  SelectRow(again, 0);
  TToolEditForm edit(&again, 1);
  // LoadRow fills the fields from the row selected in the list, so the selection has to be made
  // first.
  edit.LoadRow();
  EXPECT_EQ(edit.EDIT_COMMAND->text(), "\"a b\" \"c\"");
  EXPECT_EQ(edit.HK_HK->keySequence(), QKeySequence(QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A)));
  EXPECT_EQ(edit.CLB->item(2)->checkState(), Qt::Checked);
}

TEST_F(ToolDialogs, EntryDialogRefusesAnEmptyTitleOrProgramAndEditsInPlace) {
  WriteIni(kThreeTools);
  TToolListForm form(nullptr, Ini());
  struct Case {
    const char* Title;
    const char* Program;
    const char8_t* Message;  // nullptr: accepted
  };
  // Only an empty title is refused: a single blank passes untrimmed. The program has to be named
  // but need not exist yet. The accepted case comes last because it changes the row that each
  // round loads.
  const Case cases[] = {
      {"", "/bin/x", u8"タイトルを入力してください"},
      {"t", "", u8"プログラムを指定してください"},
      {" ", "missing-yet", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Title);
    SelectRow(form, 2);
    TToolEditForm edit(&form, 1);
    edit.LoadRow();
    edit.EDIT_TITLE->setText(c.Title);
    edit.FE_PROGRAM->SetText(c.Program);
    tv::DialogScript script;
    edit.BTN_OKClick();
    if (c.Message != nullptr) {
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_EQ(script.Calls[0].Text, Q8(c.Message));
      EXPECT_EQ(script.Calls[0].Caption, "err");
      // Rejected is also the result a QDialog starts with, so this shows that the dialog was not
      // accepted, not that it was closed.
      EXPECT_EQ(edit.result(), QDialog::Rejected);
    } else {
      EXPECT_TRUE(script.Calls.empty());
      EXPECT_EQ(form.ListView->topLevelItem(2)->text(0), " ");
      // Only the title and the program were typed in; the shortcut comes from LoadRow and must be
      // written back with them.
      EXPECT_EQ(form.ListView->topLevelItem(2)->text(8), "Ctrl+F12");
    }
  }
  EXPECT_EQ(form.ListView->topLevelItemCount(), 3);
}

TEST_F(ToolDialogs, RunDialogStartsTheProgramAndKeepsFiveHistoriesOnTop) {
  // The program history is already full with five entries. Command1 carries an extra pair of
  // quotes: reading strips the outer pair of ""x y"" and leaves "x y".
  WriteIni("[ExternalTool]\r\nExeCount=5\r\nFile1=/opt/a/tool\r\nFile2=b\r\nFile3=c\r\nFile4=d\r\nFile5=e\r\n"
           "CommandCount=1\r\nCommand1=\"\"x y\"\"\r\n");
  // The function replaces %EXENAME% only when that is the whole text it is given. The expected
  // argument "tarvo" therefore shows that the command line is split first and each part expanded
  // afterwards.
  TToolExecuteForm form(nullptr, Ini(), "Read", [](const AnsiString& s) {
    AnsiString r = s;
    return r == "%EXENAME%" ? AnsiString("tarvo") : r;
  });
  EXPECT_EQ(form.CB_EXE->currentText(), "/opt/a/tool");
  EXPECT_EQ(form.CB_COMMAND->currentText(), "\"x y\"");

  // A missing program: the box, the dialog stays, nothing stored.
  const AnsiString before = ReadAll(Ini());
  form.CB_EXE->setEditText("/no/such/program");
  {
    // The script lives only for the failing start. The same form is used again for the successful
    // one, as the failure leaves it usable.
    tv::DialogScript script;
    form.BTN_OKClick();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"起動できません"));
  }
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(ReadAll(Ini()), before);

  form.CB_EXE->setEditText(TARVO_ARG_RECORDER);
  form.CB_COMMAND->setEditText("%EXENAME% \"1 2\"");
  form.BTN_OKClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // The recorder runs as a process of its own, so its arguments are read from what it leaves in
  // the directory. The quotes have done their work by then: "1 2" arrives as one argument without
  // them.
  const auto runs = tvtest::TakeRecordings(dir.Path(), 1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Arguments, (std::vector<std::string>{"tarvo", "1 2"}));
  tv::IniFile ini(Ini());
  EXPECT_EQ(ini.ReadInteger("ExternalTool", "ExeCount", 0), 5);
  EXPECT_EQ(ini.ReadString("ExternalTool", "File1", ""), TARVO_ARG_RECORDER);
  // The recorder on top pushes the others down to /opt/a/tool, b, c, d, and "e" drops out as the
  // sixth.
  EXPECT_EQ(ini.ReadString("ExternalTool", "File5", ""), "d");
  EXPECT_EQ(ini.ReadInteger("ExternalTool", "CommandCount", 0), 2);
  EXPECT_EQ(ini.ReadString("ExternalTool", "Command1", ""), "%EXENAME% \"1 2\"");
  EXPECT_EQ(ini.ReadString("ExternalTool", "Command2", ""), "\"x y\"");

  // A text contained in an entry is not added and moves nothing.
  TToolExecuteForm second(nullptr, Ini(), "Read", {});
  second.CB_EXE->setEditText(TARVO_ARG_RECORDER);
  // "1 2" is a part of the stored %EXENAME% "1 2", so it counts as known, and CommandCount stays
  // 2.
  second.CB_COMMAND->setEditText("1 2");
  second.BTN_OKClick();
  (void)tvtest::TakeRecordings(dir.Path(), 1);
  // The earlier object holds what the file said before the second run, so the file is read anew.
  ini = tv::IniFile(Ini());
  EXPECT_EQ(ini.ReadInteger("ExternalTool", "CommandCount", 0), 2);
  EXPECT_EQ(ini.ReadString("ExternalTool", "File1", ""), TARVO_ARG_RECORDER);
  EXPECT_EQ(ini.ReadString("ExternalTool", "File2", ""), "/opt/a/tool");
}

// The entry points returned by MacroEntries are shared by the whole process, and the tests put in
// lambdas that refer to their local variables. The destructor empties them so that none reaches
// the next test. Its body runs before the members go, and form is destroyed before dir, so the
// window never outlives its data directory.
class MainTools : public ::testing::Test {
protected:
  MainTools() { tvtest::RecorderOutput(dir.Path()); }
  ~MainTools() override { tv::MacroEntries() = {}; }
  // The settings must be on disk before the window is created, because the window builds the macro
  // menu from them as it starts. The fixture keeps the window; the caller gets only a reference.
  TTarvoVoskMainForm& Open(const AnsiString& ini) {
    EXPECT_TRUE(tv::WriteFileBytes(dir / "tarvo.ini", ini));
    form = std::make_unique<TTarvoVoskMainForm>(dir.Path(), std::make_unique<NoTray>());
    return *form;
  }
  // Generated entries carry the number of their record in the file, while the fixed commands and
  // separators count as 0.
  static std::vector<int> Tags(QMenu* menu) {
    std::vector<int> tags;
    for (QAction* a : menu->actions()) tags.push_back(tv::RegisteredItemTag(a));
    return tags;
  }
  tvtest::TempDir dir;
  std::unique_ptr<TTarvoVoskMainForm> form;
};

TEST_F(MainTools, ToolMenuStartsTheShownMailAsOneArgument) {
  auto& f = Open("[Tool]\r\nitemCount=3\r\nTitle1=show\r\nFile1=" TARVO_ARG_RECORDER "\r\nCommand1=%WQ%%PATH%%WQ% %EXENAME%\r\n"
                 "MainMenu1=ON\r\nTitle2=off\r\nMainMenu2=OFF\r\nTitle3=gone\r\nFile3=/no/such\r\nMainMenu3=ON\r\n");
  emit f.MM_Tool->aboutToShow();
  // Opening the menu a second time must replace the generated entries, not add them again. Tool 2
  // is switched off and left out, but tool 3 keeps its number, so the action at index 4 has tag 3.
  emit f.MM_Tool->aboutToShow();
  EXPECT_EQ(Tags(f.MM_Tool), (std::vector<int>{0, 0, 0, 1, 3}));
  // Folder and file name both contain a blank, so the path stays one argument only if the quotes
  // from %WQ% are honoured.
  f.AppData->SetFolderDir(dir / "in box");
  f.AppData->SetMailFileName("1 2.txt");
  f.MM_Tool->actions()[3]->trigger();
  const auto runs = tvtest::TakeRecordings(dir.Path(), 1);
  ASSERT_EQ(runs.size(), 1u);
  const AnsiString root = dir.Path();
  EXPECT_EQ(runs[0].Arguments, (std::vector<std::string>{dir / "in box/1 2.txt", root.substr(root.rfind('/') + 1)}));
  tv::DialogScript script;
  f.MM_Tool->actions()[4]->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"起動できません"));
}

TEST_F(MainTools, MacroEntriesWaitForTheBindingAndRunThroughIt) {
  ASSERT_TRUE(tv::WriteFileBytes(dir / "m.p2s", "x\r\n"));
  auto& f = Open("[Macro]\r\nitemCount=3\r\nTitle1=here\r\nSource1=%EXEDIR%/m.p2s\r\nMainMenu1=ON\r\n"
                 "Title2=no\r\nMainMenu2=OFF\r\nTitle3=gone\r\nSource3=%EXEDIR%/gone.p2s\r\nmainmenu3=ON\r\n");
  // No aboutToShow was sent, so these entries were made while the window was created. The
  // lower-case mainmenu3 is found as well.
  EXPECT_EQ(Tags(f.MM_Macro), (std::vector<int>{0, 0, 0, 0, 1, 3}));
  EXPECT_FALSE(f.ActionMacroExecute->isEnabled());
  EXPECT_FALSE(f.MM_Macro->actions()[4]->isEnabled());

  // Counts its living objects, so the test can tell whether an exception thrown by the entry point
  // below still destroys what was on its stack.
  struct Binding {
    explicit Binding(int& alive) : Alive(alive) { ++Alive; }
    ~Binding() { --Alive; }
    int& Alive;
  };
  int alive = 0;
  std::vector<std::pair<QWidget*, AnsiString>> runs;
  // The run is recorded before the size is tested, so the first call returns normally and the
  // second throws.
  tv::MacroEntries().RunFile = [&](QWidget* caller, const AnsiString& file) {
    Binding binding(alive);
    runs.emplace_back(caller, file);
    if (runs.size() > 1) throw Exception("macro failed");
  };
  int lists = 0;
  // Stands in for the macro list window: it switches macro 2 on in the file, and the menu has to
  // pick that up once the call returns.
  tv::MacroEntries().ShowList = [&](QWidget*) {
    ++lists;
    tv::IniFile ini(dir / "tarvo.ini");
    ini.WriteString("Macro", "MainMenu2", "ON");
    ini.Save();
  };
  // The entry points were set after the window was built, and trigger does nothing on a disabled
  // action, so the command is enabled by hand.
  f.ActionMacroConfig->setEnabled(true);
  f.ActionMacroConfig->trigger();
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(Tags(f.MM_Macro), (std::vector<int>{0, 0, 0, 0, 1, 2, 3}));
  EXPECT_TRUE(f.MM_Macro->actions()[4]->isEnabled());
  EXPECT_FALSE(f.ActionMacroEdit->isEnabled());

  f.MM_Macro->actions()[4]->trigger();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, &f);
  EXPECT_EQ(runs[0].second, dir / "m.p2s");
  {
    tv::DialogScript script;
    // Index 6 is macro 3, whose source file was never created. The window must report that itself
    // without calling RunFile, so the number of runs stays at 1.
    f.MM_Macro->actions()[6]->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"実行できません"));
    EXPECT_EQ(runs.size(), 1u);
    f.MM_Macro->actions()[4]->trigger();  // throws inside the binding: reported, the binding freed
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(alive, 0);
  }
}

TEST(AboutBox, ShowsTheBuildsVersion) {
  TVarsionForm form(nullptr);
  form.show();
  EXPECT_EQ(form.windowTitle(), Q8(u8"バージョン情報"));
  EXPECT_EQ(form.Label1->text(), Q8(u8"TARVO☆VOSK"));
  // The label is compared with the version function's own result, so the test needs no change when
  // the version does.
  EXPECT_EQ(form.Label2->text(), "Ver " + tv::ToQ(GetFileVersionString("")));
  EXPECT_FALSE(form.Image1->pixmap().isNull());
}

}  // namespace
