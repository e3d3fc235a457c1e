// The tool dialogs over a real program settings file: the list renumbers, adds on top and cancels cleanly,
// quoted command lines survive, the entry checks, and the run dialog's start and histories.
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/AppExecute.h"
#include "app/ui/ToolUnit.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

namespace {

// Each test gets its own temporary directory, and the TAppData built on it names the settings file
// that the tests fill, let a dialog change and then read back. dir_ has to stay declared before
// app_: members are initialized in declaration order and app_ takes its path from dir_, while
// destruction in reverse removes the directory last.
class ToolDialogTest : public ::testing::Test {
protected:
  [[nodiscard]] AnsiString Ini() const { return app_.IniFileName(); }
  void SaveTools(const std::vector<TToolRecord>& records) {
    tv::IniFile ini(Ini());
    SaveToolRecords(ini, records);
    ini.Save();
  }
  // Opens the list dialog; fill acts on it.
  void RunList(const std::function<void(TToolListForm&)>& fill) {
    TToolListForm form(app_);
    tv::DialogScript script;
    // The answer is queued before ShowModal, since the form is open only during that call. fill
    // ends by clicking a button of the form, and d.result() passes on what that button set. A
    // dialog opened from inside fill needs a script of its own, because the cast here expects the
    // list form.
    script.Answer([&](QDialog& d) {
      fill(static_cast<TToolListForm&>(d));
      return d.result();
    });
    (void)tv::ShowModal(form);
  }
  // File is the same for each record, so the tests tell records apart by title and command.
  static TToolRecord Tool(const char* title, const char* command = "") {
    TToolRecord r;
    r.Title = title;
    r.File = "/bin/true";
    r.Command = command;
    return r;
  }

  QTemporaryDir dir_;
  TAppData app_{tv::FromQ(dir_.path())};
};

TEST_F(ToolDialogTest, ListRenumbersAddsOnTopAndKeepsQuotedCommandLines) {
  SaveTools({Tool("one"), Tool("two", "\"a b\" \"c\""), Tool("three")});
  RunList([](TToolListForm& f) {
    ASSERT_EQ(f.ListView->topLevelItemCount(), 3);
    // The command begins and ends with a quote. A reader that strips one outer pair would turn "a
    // b" "c" into a b" "c, which this text would show.
    EXPECT_EQ(f.ListView->topLevelItem(1)->text(2), "\"a b\" \"c\"");
    f.ListView->setCurrentItem(f.ListView->topLevelItem(0));
    f.BTN_DEL->click();
    // This second script must be in place before BTN_ADD is clicked, because the click opens the
    // entry dialog and the answer has to close it before BTN_OK of the list can follow.
    tv::DialogScript entry;
    entry.Answer([](QDialog& d) {
      auto& e = static_cast<TToolEditForm&>(d);
      e.EDIT_TITLE->setText("new");
      e.FE_PROGRAM->SetText("/usr/bin/env");
      e.EDIT_COMMAND->SetText("\"x y\"");
      e.HK_HK->setKeySequence(QKeySequence(QStringLiteral("Ctrl+F12")));
      // Entry 0 of the check list is the main menu switch: the saved record has MainMenu ON while
      // StartUp stays OFF.
      e.CLB->item(0)->setCheckState(Qt::Checked);
      e.BTN_OK->click();
      return d.result();
    });
    f.BTN_ADD->click();
    f.BTN_OK->click();
  });
  // A fresh IniFile reads the file again, so the checks see what was saved and not the state of
  // the widgets. With "one" deleted and "new" put on top, the order is new, two, three.
  const tv::IniFile ini(Ini());
  const auto records = LoadToolRecords(ini);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Title, "new");
  EXPECT_EQ(records[0].Command, "\"x y\"");
  EXPECT_EQ(records[0].MainMenu, "ON");
  EXPECT_EQ(records[0].StartUp, "OFF");
  EXPECT_EQ(ini.ReadString("Tool", "ShortCut1", ""), "Ctrl+F12");
  EXPECT_EQ(records[1].Title, "two");
  EXPECT_EQ(records[1].Command, "\"a b\" \"c\"");
  EXPECT_EQ(records[2].Title, "three");
  // The dash as default tells a missing Title4 from one that is stored empty.
  EXPECT_EQ(ini.ReadString("Tool", "Title4", "-"), "-");
}

TEST_F(ToolDialogTest, CancelLeavesTheFileAsItWas) {
  SaveTools({Tool("one"), Tool("two")});
  // The whole file is compared byte for byte, so even a rewrite with the same records but another
  // layout would fail.
  const AnsiString before = *tv::ReadFileBytes(Ini());
  RunList([](TToolListForm& f) {
    f.ListView->setCurrentItem(f.ListView->topLevelItem(0));
    f.BTN_DEL->click();
    f.BTN_CANCEL->click();
  });
  EXPECT_EQ(*tv::ReadFileBytes(Ini()), before);
}

TEST_F(ToolDialogTest, PlaceholderMenuAppendsByTag) {
  TToolListForm list(app_);
  TToolEditForm e(list, 0);
  const auto items = e.PM->actions();
  ASSERT_EQ(items.size(), 9);
  EXPECT_EQ(items[2]->text(), Q8(u8"%PATH%\u3000表示中のメールのフルパス"));
  e.EDIT_COMMAND->SetText("-x ");
  // The tags serve as indexes into the actions. Each trigger appends its placeholder to the end of
  // the text with no space added, so 0, 2, 0 after "-x " gives %WQ%, %PATH%, %WQ% in a row.
  for (const int tag : {0, 2, 0}) items[tag]->trigger();
  EXPECT_EQ(e.EDIT_COMMAND->Text(), "-x %WQ%%PATH%%WQ%");
}

TEST_F(ToolDialogTest, EntryNeedsATitleAndAProgram) {
  struct Case {
    const char *title, *program;
    const char8_t* message;
    bool titleFocused;
  } const cases[] = {{"", "/bin/true", u8"タイトルを入力してください", true},
                     {"t", "", u8"プログラムを指定してください", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(reinterpret_cast<const char*>(c.message));
    TToolListForm list(app_);
    TToolEditForm e(list, 0);
    e.EDIT_TITLE->setText(c.title);
    e.FE_PROGRAM->SetText(c.program);
    // No answer is queued; the script is here to record the message box that the click brings up.
    tv::DialogScript boxes;
    e.BTN_OK->click();
    ASSERT_EQ(boxes.Calls.size(), 1u);
    EXPECT_EQ(boxes.Calls[0].Text, Q8(c.message));
    EXPECT_EQ(boxes.Calls[0].Caption, "err");
    // focusWidget names the child that last asked for focus, even though the form is never shown.
    // The cast gives both branches of the conditional a common pointer type.
    EXPECT_EQ(e.focusWidget(), c.titleFocused ? static_cast<QWidget*>(e.EDIT_TITLE) : e.FE_PROGRAM);
    EXPECT_EQ(list.ListView->topLevelItemCount(), 0);
  }
}

TEST_F(ToolDialogTest, RunDialogStartsAndKeepsAtMostFiveNewOnTop) {
  const AnsiString root = tv::FromQ(dir_.path());
  // The path is the start of root + "/tool-long", so the history counts it as present already
  // although no entry equals it.
  const AnsiString tool = root + "/tool";  // exists; its text is part of the first entry below
  ASSERT_TRUE(tv::WriteFileBytes(tool, "#!/bin/sh\n"));
  {
    tv::IniFile ini(Ini());
    ini.WriteString("ExternalTool", "ExeCount", "5");
    ini.WriteString("ExternalTool", "File1", root + "/tool-long");
    for (int i = 2; i <= 5; ++i) ini.WriteString("ExternalTool", "File" + std::to_string(i), "/opt/t" + std::to_string(i));
    ini.WriteString("ExternalTool", "CommandCount", "1");
    ini.WriteString("ExternalTool", "Command1", "-v");
    ini.Save();
  }
  const std::vector<AnsiString> initial = {root + "/tool-long", "/opt/t2", "/opt/t3", "/opt/t4", "/opt/t5"};
  struct Case {
    const char* name;
    AnsiString program;
    const char* command;
    bool starts;
    std::vector<AnsiString> files;  // the history after OK
    // The cases share one settings file and their order matters: the first two leave both
    // histories unchanged, so the third also starts from the initial lists. There /bin/true goes
    // on top and /opt/t5 falls out as the sixth.
    std::vector<AnsiString> commands;
  } const cases[] = {
      {"missing program: nothing stored", "/no/such/program", "x", false, initial, {"-v"}},
      {"contained in an entry: not added", tool, "", true, initial, {"-v"}},
      {"new: on top, the oldest dropped", "/bin/true", "%WQ%%USER%%WQ% x", true,
       {"/bin/true", root + "/tool-long", "/opt/t2", "/opt/t3", "/opt/t4"}, {"%WQ%%USER%%WQ% x", "-v"}},
  };
  // The blank in the user name shows that %WQ% really quotes: the third command expands to "a b" x
  // and must split into two arguments, not three.
  app_.SetUserName("a b");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TToolExecuteForm form(app_, "Read", [this](AnsiString t) { return app_.ExpandPathMacros(t); });
    EXPECT_EQ(tv::FromQ(form.CB_EXE->currentText()), tv::IniFile(Ini()).ReadString("ExternalTool", "File1", ""));
    std::vector<std::vector<AnsiString>> started;
    // The callback stands in for the real start and records the program followed by its arguments.
    // Returning true reports success. For the missing program it must not be called at all.
    form.OnStart = [&](const AnsiString& program, const std::vector<AnsiString>& args) {
      std::vector<AnsiString> call{program};
      call.insert(call.end(), args.begin(), args.end());
      started.push_back(call);
      return true;
    };
    form.CB_EXE->setEditText(tv::ToQ(c.program));
    form.CB_COMMAND->setEditText(c.command);
    tv::DialogScript boxes;
    form.BTN_OK->click();
    const tv::IniFile ini(Ini());
    std::vector<AnsiString> files, commands;
    // The histories are read through their stored counts, so ExeCount and CommandCount are checked
    // together with the entries.
    for (int i = 1; i <= ini.ReadInteger("ExternalTool", "ExeCount", 0); ++i)
      files.push_back(ini.ReadString("ExternalTool", "File" + std::to_string(i), ""));
    for (int i = 1; i <= ini.ReadInteger("ExternalTool", "CommandCount", 0); ++i)
      commands.push_back(ini.ReadString("ExternalTool", "Command" + std::to_string(i), ""));
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(started.size(), c.starts ? 1u : 0u);
    EXPECT_EQ(boxes.Calls.size(), c.starts ? 0u : 1u);
    if (!c.starts && !boxes.Calls.empty()) { EXPECT_EQ(boxes.Calls[0].Text, Q8(u8"起動できません")); }
    if (std::string(c.command) == "%WQ%%USER%%WQ% x") {
      EXPECT_EQ(started, (std::vector<std::vector<AnsiString>>{{"/bin/true", "a b", "x"}}));
    }
  }
}

}  // namespace
