// Macros run from the main window's macro entries through the registered entry point.
#include <QAction>
#include <QMenu>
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

}  // namespace
