// The Tools and Macro submenus of the main window: generated entries, their shortcuts, starting a tool with the
// shown mail as one argument, the macro commands through faked entry points, start-up tools and the About box.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/AppData.h"
#include "app/GetVerUnit.h"
#include "app/AppExecute.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "app/ui/VarsionUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/ProbeFile.h"

using tv::Q8;

namespace {

using tvtest::WaitForProbe;

// The temporary directory is the data root of each main window here. SetUp puts the path of the
// output file into the environment, where the probe program inherits it, and must do so before a
// window exists, as start-up tools run during construction. TearDown clears that variable and the
// macro entry points, which belong to the whole process and may hold lambdas referring to a
// finished test's variables.
class ToolsMenuTest : public ::testing::Test {
protected:
  void SetUp() override {
    out_ = tv::FromQ(dir_.path()) + "/args.out";
    ::setenv("TARVO_ARGS_OUT", out_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("TARVO_ARGS_OUT");
    MacroEntryPoints() = {};
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  // Replaces the whole section, so a second call leaves no key of the first behind. The position
  // in the list supplies the number: {"Title", "one"} in the first item becomes Title1=one, and
  // itemCount is the number of items.
  void Write(const AnsiString& section, const std::vector<std::vector<std::pair<std::string, std::string>>>& items) {
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.EraseSection(section);
    ini.WriteInteger(section, "itemCount", static_cast<int>(items.size()));
    for (std::size_t n = 0; n < items.size(); ++n)
      for (const auto& [key, value] : items[n]) ini.WriteString(section, key + std::to_string(n + 1), value);
    ini.Save();
  }
  // Skips the first fixed actions, which are the menu's own commands and separators. An action
  // without the property would read as 0.
  static std::vector<int> Tags(QMenu* menu, int fixed) {
    std::vector<int> tags;
    const auto actions = menu->actions();
    for (qsizetype i = fixed; i < actions.size(); ++i) tags.push_back(actions[i]->property("tag").toInt());
    return tags;
  }

  QTemporaryDir dir_;
  std::string out_;
};

TEST_F(ToolsMenuTest, GeneratedEntriesTagsShortcutsAndNoDuplicates) {
  Write("Tool", {{{"Title", "one"}, {"MainMenu", "ON"}, {"Shortcut", "Ctrl+F12"}},
                 {{"Title", "two"}, {"MainMenu", "OFF"}},
                 {{"Title", "three"}, {"MainMenu", "ON"}, {"ShortCut", "F3"}},
                 {{"Title", "four"}, {"MainMenu", "on"}}});
  TTarvoVoskMainForm form(Root());
  // The second opening would double the entries if the menu did not remove the old ones first.
  for (int i = 0; i < 2; ++i) emit form.MM_Tool->aboutToShow();
  // Entry 4 is missing because the value must be exactly ON; "on" does not count, although key
  // names may differ in case.
  EXPECT_EQ(Tags(form.MM_Tool, 3), (std::vector<int>{1, 3}));
  const auto actions = form.MM_Tool->actions();
  EXPECT_EQ(actions[0], form.ActionToolConfig);
  EXPECT_EQ(actions[3]->text(), "one");
  EXPECT_EQ(actions[3]->shortcut(), QKeySequence(QStringLiteral("Ctrl+F12")));  // written as "Shortcut1"
  EXPECT_TRUE(actions[4]->shortcut().isEmpty());                               // F3 stays the receive's
}

TEST_F(ToolsMenuTest, AnEntryOnF3LeavesF3ReceivingOnce) {
  Write("Tool", {{{"Title", "probe"}, {"File", TARVO_ARGS_PROBE}, {"MainMenu", "ON"}, {"ShortCut", "F3"}}});
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/R"));
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/R/R.ini", "[Mail]\r\nPopPort=none\r\n"));  // the receive stops there
  TTarvoVoskMainForm form(Root());
  form.AppData->SetUserName("R");
  int receives = 0;
  QObject::connect(form.ActionMailReceve, &QAction::triggered, [&] { ++receives; });
  form.show();
  form.activateWindow();
  // Qt delivers a shortcut only to the active window, so the key must not be sent before the
  // window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_F3);
  // If the tool's entry also claimed F3, Qt would find the shortcut ambiguous and trigger neither
  // action, so a count of 1 covers that case too.
  EXPECT_EQ(receives, 1);
  // A tool started by mistake would write its file from another process, so it gets a moment to do
  // so before the file is looked for.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(tv::FileExists(out_));  // the tool did not start
}

TEST_F(ToolsMenuTest, MenuToolGetsTheShownMailAsOneArgumentOrSaysItCannotStart) {
  // The lower-case %wq% has to work like %WQ%. The second tool names a file that does not exist in
  // the data root.
  Write("Tool", {{{"Title", "probe"}, {"File", TARVO_ARGS_PROBE}, {"Command", "%wq%%PATH%%WQ% %USER%"},
                  {"Directory", "/"}, {"MainMenu", "ON"}},
                 {{"Title", "gone"}, {"File", "%EXEDIR%/no-such-tool"}, {"MainMenu", "ON"}}});
  TTarvoVoskMainForm form(Root());
  form.AppData->SetFolderDir(Root() + "/A/" + tv::Sjis(u8"受信フォルダ"));
  // The blank, the semicolon and $( ) all mean something to a shell, so the name arrives unchanged
  // only if no shell interprets it.
  form.AppData->SetMailFileName("a b;$(x).txt");
  form.AppData->SetUserName(tv::Sjis(u8"ソフト"));
  emit form.MM_Tool->aboutToShow();
  tv::DialogScript boxes;
  form.MM_Tool->actions()[3]->trigger();
  // The probe reports its working directory first and then its arguments. The names were set in
  // Shift_JIS but must reach the program as UTF-8.
  const auto got = WaitForProbe(out_);
  EXPECT_EQ(got, (std::vector<std::string>{"/", dir_.path().toStdString() + reinterpret_cast<const char*>(u8"/A/受信フォルダ/a b;$(x).txt"),
                                           reinterpret_cast<const char*>(u8"ソフト")}));
  EXPECT_TRUE(boxes.Calls.empty());
  form.MM_Tool->actions()[4]->trigger();
  ASSERT_EQ(boxes.Calls.size(), 1u);
  EXPECT_EQ(boxes.Calls[0].Text, Q8(u8"起動できません"));
  EXPECT_EQ(boxes.Calls[0].Caption, "err");
}

TEST_F(ToolsMenuTest, StartUpToolRunsWhenTheWindowIsCreated) {
  // The record has neither a title nor MainMenu, so StartUp alone decides. Nothing is clicked
  // afterwards: creating the window is enough to start the tool.
  Write("Tool", {{{"File", TARVO_ARGS_PROBE}, {"Command", "started"}, {"Directory", Root()}, {"StartUp", "ON"}}});
  TTarvoVoskMainForm form(Root());
  EXPECT_EQ(WaitForProbe(out_), (std::vector<std::string>{dir_.path().toStdString(), "started"}));
}

// %EXEDIR%, %EXENAME% and %DRIVE% follow one rule whichever way a tool starts: the data root, the executable's
// file name, nothing.
TEST_F(ToolsMenuTest, PlaceholdersExpandAlikeForEveryKindOfTool) {
  // The link puts the probe into the data root, so that %EXEDIR%/probe finds it there.
  ASSERT_EQ(::symlink(TARVO_ARGS_PROBE, (dir_.path().toStdString() + "/probe").c_str()), 0);
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/A/" + tv::Sjis(u8"受信フォルダ")));
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
  // The ListSelect round needs a folder with a mail in it, since that kind of tool starts when a
  // mail is selected.
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/" + tv::Sjis(u8"受信フォルダ") + "/m.txt", "Subject: s\r\n\r\nb\r\n"));
  const AnsiString exe = ExecutablePath();
  // The working directory comes from Directory. %EXENAME% is the part after the last slash, so
  // /a/b/prog would give prog, and x%DRIVE%y shrinks to xy.
  const std::vector<std::string> expected{"/", dir_.path().toStdString(), exe.substr(exe.rfind('/') + 1), "xy"};
  // Each word is both the key that is set to ON and the way the tool is started below. StartUp
  // needs no branch, as the window has started it already.
  for (const char* kind : {"StartUp", "ListSelect", "MainMenu"}) {
    SCOPED_TRACE(kind);
    // Without this a later round could read the output of the one before. In the first round there
    // is nothing to remove, which does no harm.
    std::remove(out_.c_str());
    Write("Tool", {{{"Title", "probe"}, {"File", "%EXEDIR%/probe"}, {"Command", "%EXEDIR% %EXENAME% x%DRIVE%y"},
                    {"Directory", "/"}, {kind, "ON"}}});
    TTarvoVoskMainForm form(Root());
    if (std::string(kind) == "ListSelect") {
      form.TreeView->setCurrentItem(form.TreeView->topLevelItem(0)->child(0));
      form.OpenSelectedFolder();
      form.ListViewSelectItem(0, true);
    } else if (std::string(kind) == "MainMenu") {
      emit form.MM_Tool->aboutToShow();
      form.MM_Tool->actions()[3]->trigger();
    }
    EXPECT_EQ(WaitForProbe(out_), expected);
  }
}

TEST_F(ToolsMenuTest, MacroMenuThroughTheEntryPoints) {
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/hello.p2s", "begin end."));
  Write("Macro", {{{"Title", "hello"}, {"Source", "%EXEDIR%/hello.p2s"}, {"MainMenu", "ON"}},
                  {{"Title", "off"}, {"MainMenu", "OFF"}},
                  {{"Title", "gone"}, {"Source", "%EXEDIR%/gone.p2s"}, {"MainMenu", "ON"}}});
  {
    // No binding yet: the commands and the entries are there but disabled.
    TTarvoVoskMainForm form(Root());
    emit form.MM_Macro->aboutToShow();
    EXPECT_EQ(Tags(form.MM_Macro, 4), (std::vector<int>{1, 3}));
    EXPECT_FALSE(form.ActionMacroExecute->isEnabled());
    EXPECT_FALSE(form.ActionMacroConfig->isEnabled());
    EXPECT_FALSE(form.MM_Macro->actions()[4]->isEnabled());
  }
  std::vector<AnsiString> ran;
  int lists = 0;
  MacroEntryPoints().Execute = [&](QWidget*, const AnsiString& file) { ran.push_back(file); };
  // Only the count is set to 0; the numbered keys stay in the file. The menu must therefore go by
  // itemCount to end up empty.
  MacroEntryPoints().ShowList = [&](QWidget*) {
    ++lists;
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString("Macro", "itemCount", "0");
    ini.Save();
  };
  TTarvoVoskMainForm form(Root());
  emit form.MM_Macro->aboutToShow();
  EXPECT_TRUE(form.ActionMacroExecute->isEnabled());
  // No edit entry point was given, so that command stays disabled beside the enabled ones.
  EXPECT_FALSE(form.ActionMacroEdit->isEnabled());
  tv::DialogScript boxes;
  form.MM_Macro->actions()[4]->trigger();
  EXPECT_EQ(ran, std::vector<AnsiString>{Root() + "/hello.p2s"});
  // Index 5 is the macro whose file is missing: the window shows the box and Execute is not
  // called.
  form.MM_Macro->actions()[5]->trigger();
  ASSERT_EQ(boxes.Calls.size(), 1u);
  EXPECT_EQ(boxes.Calls[0].Text, Q8(u8"実行できません"));
  EXPECT_EQ(ran.size(), 1u);
  // A failing macro is reported and the window goes on.
  MacroEntryPoints().Execute = [](QWidget*, const AnsiString&) { throw Exception("macro failed"); };
  // The newer script receives the box although the older one still exists, so its list starts
  // empty.
  tv::DialogScript failure;
  form.MM_Macro->actions()[4]->trigger();
  ASSERT_EQ(failure.Calls.size(), 1u);
  EXPECT_EQ(failure.Calls[0].Text, "macro failed");
  // The list window rewrote the section: the menu follows at once.
  form.ActionMacroConfig->trigger();
  EXPECT_EQ(lists, 1);
  EXPECT_TRUE(Tags(form.MM_Macro, 4).empty());
}

TEST_F(ToolsMenuTest, AboutBoxShowsTheVersion) {
  TTarvoVoskMainForm form(Root());
  tv::DialogScript script;
  QString version;
  script.Answer([&](QDialog& d) {
    // With some other dialog the cast gives null and version stays empty, so the comparison below
    // fails instead of the test crashing.
    auto* box = dynamic_cast<TVarsionForm*>(&d);
    if (box != nullptr) version = box->Label2->text();
    EXPECT_EQ(d.windowTitle(), Q8(u8"バージョン情報"));
    return int(tv::mrOk);
  });
  form.ActionOpenVersion->trigger();
  EXPECT_EQ(version, QStringLiteral("Ver ") + tv::ToQ(GetFileVersionString(ExecutablePath())));
  // "Ver " alone is four characters, so a longer text means that a version was really found.
  EXPECT_TRUE(version.size() > 4);
}

}  // namespace
