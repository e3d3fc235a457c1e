// Macros run from the main window's macro entries through the registered entry point.
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/TarvoMacro.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TempDir.h"

namespace {

class MainWindowMacro : public ::testing::Test {
protected:
  void SetUp() override { RegisterMacroBinding(); }
  void TearDown() override {
    MacroEntryPoints() = {};
    MacroMainWindowHooks() = {};
  }
  // Entry n runs file n of the list.
  void Entries(const std::vector<std::pair<std::string, std::string>>& files) {
    tv::IniFile ini(Dir.Path() + "/tarvo.ini");
    ini.WriteInteger("Macro", "itemCount", static_cast<int>(files.size()));
    for (std::size_t n = 0; n < files.size(); ++n) {
      const std::string k = std::to_string(n + 1);
      ASSERT_TRUE(tv::WriteFileBytes(Dir / files[n].first, files[n].second));
      ini.WriteString("Macro", "Title" + k, files[n].first);
      ini.WriteString("Macro", "Source" + k, Dir / files[n].first);
      ini.WriteString("Macro", "MainMenu" + k, "ON");
    }
    ini.Save();
  }
  tvtest::TempDir Dir;
};

TEST_F(MainWindowMacro, EntriesRunAndAFailureIsShownOnce) {
  Entries({{"view.p2s", "var r: integer; begin InsertText('x', 0); SetIniValueEx('out.ini', 'S', 'K', "
                        "IntToStr(LineCount) + '|' + GetUserName + '|' + GetMacroPath) end."},
           {"bad.p2s", "begin undefined_name end."}});
  TTarvoVoskMainForm form(Dir.Path());
  const AnsiString body = form.BodyView->Lines().GetTextStr(), head = form.HeadView->Lines().GetTextStr();
  emit form.MM_Macro->aboutToShow();
  EXPECT_TRUE(form.ActionMacroExecute->isEnabled());
  const auto actions = form.MM_Macro->actions();
  ASSERT_GE(actions.size(), 6);
  tv::DialogScript boxes;
  actions[4]->trigger();
  EXPECT_TRUE(boxes.Calls.empty());
  EXPECT_EQ(tv::IniFile(Dir / "out.ini").ReadString("S", "K", "-"),
            "0|" + form.AppData->UserName() + "|" + Dir / "view.p2s");
  EXPECT_EQ(form.BodyView->Lines().GetTextStr(), body);
  EXPECT_EQ(form.HeadView->Lines().GetTextStr(), head);
  // A failing macro gives one message; the next run goes on.
  actions[5]->trigger();
  EXPECT_EQ(boxes.Calls.size(), 1U);
  ASSERT_TRUE(tv::DeleteFile(Dir / "out.ini"));
  actions[4]->trigger();
  EXPECT_EQ(boxes.Calls.size(), 1U);
  EXPECT_TRUE(tv::FileExists(Dir / "out.ini"));
}

TEST_F(MainWindowMacro, AnEndlessEntryStopsWithEscAndItsMenuStaysUntilTheEnd) {
  Entries({{"loop.p2s", "var n: integer; begin while 1 = 1 do n := n + 1 end."}, {"other.p2s", "begin end."}});
  TTarvoVoskMainForm form(Dir.Path());
  emit form.MM_Macro->aboutToShow();
  const QPointer<QAction> entry = form.MM_Macro->actions().at(4);
  bool panel = false, entriesOff = false, keptOnOpening = false, fallback = false;
  int polls = 0;
  QTimer poll;
  poll.setInterval(0);
  TTarvoMacro* run = nullptr;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!run) run = TTarvoMacro::Running();
    if (!run) return;
    if (polls++ == 0) {
      panel = form.findChild<QLabel*>(QStringLiteral("MacroRunPanel")) != nullptr;
      entriesOff = !form.ActionMacroExecute->isEnabled() && !form.MM_Macro->actions().at(5)->isEnabled();
      // Opening the menu during the run keeps the entry that runs, switched off.
      emit form.MM_Macro->aboutToShow();
      keptOnOpening = entry && form.MM_Macro->actions().at(4) == entry && !entry->isEnabled();
      QTest::keyClick(&form, Qt::Key_Escape);
    } else if (polls == 100) {
      fallback = true;  // not stopped: ended another way, so that the test ends
      run->Interpreter()->RequestAbort();
    }
  });
  poll.start();
  tv::DialogScript boxes;
  entry->trigger();
  poll.stop();
  EXPECT_FALSE(fallback);
  EXPECT_TRUE(boxes.Calls.empty());  // a stop is no error
  EXPECT_TRUE(panel);
  EXPECT_TRUE(entriesOff);
  EXPECT_TRUE(keptOnOpening);
  EXPECT_EQ(TTarvoMacro::Running(), nullptr);
  EXPECT_TRUE(form.ActionMacroExecute->isEnabled());
  emit form.MM_Macro->aboutToShow();
  EXPECT_TRUE(form.MM_Macro->actions().at(4)->isEnabled());
}

TEST_F(MainWindowMacro, RunDialogOpensInTheMacroDirectoryAndIsGoneDuringTheRun) {
  TTarvoVoskMainForm form(Dir.Path());
  QString shown;
  tv::DialogScript dialogs;
  dialogs.Answer([&](QDialog& d) {
    auto& files = dynamic_cast<QFileDialog&>(d);
    shown = files.directory().absolutePath();
    EXPECT_TRUE(tv::WriteFileBytes(Dir / "Macro/probe.p2s", "begin end."));
    files.selectFile(QString::fromStdString(tv::ToSystemPath(Dir / "Macro/probe.p2s")));
    return static_cast<int>(tv::mrOk);
  });
  // Left open, its pop-ups would keep the keyboard from the window, and with it the Esc that stops the run.
  bool ran = false, dialogDuringRun = true;
  QTimer poll;
  poll.setInterval(0);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (ran || !TTarvoMacro::Running()) return;
    ran = true;
    dialogDuringRun = form.findChild<QFileDialog*>() != nullptr;
  });
  poll.start();
  form.ActionMacroExecute->trigger();
  EXPECT_EQ(shown.toStdString(), Dir / "Macro");
  EXPECT_TRUE(ran);
  EXPECT_FALSE(dialogDuringRun);
}

}  // namespace
