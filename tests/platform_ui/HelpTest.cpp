// The help opener: which page a help file and context open, and the "err" box when there is none.
#include <fstream>

#include <gtest/gtest.h>

#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/TempDir.h"

namespace {

struct HelpBrowser {
  explicit HelpBrowser(bool starts = true) {
    tv::SetHelpBrowserForTests([this, starts](const AnsiString& page) {
      Opened.push_back(page);
      return starts;
    });
  }
  ~HelpBrowser() {
    tv::SetHelpBrowserForTests({});
    tv::SetHelpRoot({});
  }
  std::vector<AnsiString> Opened;
};

TEST(Help, ContextPageOrIndexOrTheMissingFileBox) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tv::ForceDirectories(dir / "tarvo"));
  std::ofstream(dir / "tarvo/index.html") << "i";
  std::ofstream(dir / "tarvo/22.html") << "p";
  HelpBrowser browser;
  tv::SetHelpRoot(dir.Path());

  struct Case {
    const char* file;
    int context;
    std::string page;  // empty: no page
  } const cases[] = {
      {"Tarvo.hlp", 22, dir / "tarvo/22.html"},
      {"C:\\Program Files\\TARVO.HLP", 22, dir / "tarvo/22.html"},
      {"Tarvo.hlp", 17, dir / "tarvo/index.html"},
      {"Macro.hlp", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.context));
    browser.Opened.clear();
    tv::DialogScript script;
    EXPECT_EQ(tv::OpenHelp(c.file, c.context), !c.page.empty());
    if (c.page.empty()) {
      EXPECT_TRUE(browser.Opened.empty());
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_EQ(script.Calls[0].Caption, "err");
      EXPECT_EQ(script.Calls[0].Text, tv::Q8(u8"ヘルプファイルが見つかりません"));
    } else {
      EXPECT_EQ(browser.Opened, std::vector<AnsiString>{c.page});
      EXPECT_TRUE(script.Calls.empty());
    }
  }
}

TEST(Help, BrowserThatDoesNotStartIsReported) {
  HelpBrowser browser(false);
  tv::DialogScript script;
  EXPECT_FALSE(tv::OpenHelp(tv::kProgramHelpFile, 22));
  EXPECT_EQ(browser.Opened.size(), 1u);
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Caption, "err");
}

// The pages the dialogs ask for ship with the program.
TEST(Help, ProgramPagesExist) {
  for (const int context : {17, 18, 22, 67, 74, 76}) {
    const AnsiString page = tv::HelpPage(tv::kProgramHelpFile, context);
    EXPECT_EQ(page.substr(page.rfind('/') + 1), std::to_string(context) + ".html");
  }
}

}  // namespace
