// The help opener: which page a help file and context open, and the "err" box when there is none.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/UIQueue.h"
#include "tests/support/HangGuard.h"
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

// The documents are found beside the executable as an installation or a portable copy lays them out, never
// anywhere else.
TEST(Help, DocumentsLieBesideTheProgram) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tv::ForceDirectories(dir / "usr/bin"));
  ASSERT_TRUE(tv::ForceDirectories(dir / "usr/share/tarvo/help"));
  ASSERT_TRUE(tv::ForceDirectories(dir / "portable/help"));
  ASSERT_TRUE(tv::ForceDirectories(dir / "bare/bin"));
  EXPECT_EQ(tv::ProgramDocDir(dir / "usr/bin"), dir / "usr/share/tarvo");
  EXPECT_EQ(tv::ProgramDocDir(dir / "portable"), dir / "portable");
  EXPECT_EQ(tv::ProgramDocDir(dir / "bare/bin"), "");
  EXPECT_EQ(tv::ProgramDocDir(""), "");
  // The test program itself runs with them as the build lays them out.
  EXPECT_TRUE(tv::HelpRoot().ends_with("/share/tarvo/help")) << tv::HelpRoot();
  EXPECT_FALSE(tv::ProgramDocument("Readme.txt").empty());
  EXPECT_FALSE(tv::ProgramDocument("History.txt").empty());
  EXPECT_EQ(tv::ProgramDocument("no-such.txt"), "");
}

// With no browser on the desktop (the opener finds nothing, or is not there at all), help says so.
TEST(Help, NoBrowserIsReported) {
  tv::AttachUIQueue(*QCoreApplication::instance());  // the opener's verdict comes through it, as in the program
  tvtest::TempDir dir;
  const std::string opener = dir / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > \"$0.arg\"\nexit 3\n";
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  struct RestorePath {
    std::string Path;
    ~RestorePath() { ::setenv("PATH", Path.c_str(), 1); }
  } restore{savedPath};
  for (const std::string& path : {dir.Path(), dir / "empty"}) {
    SCOPED_TRACE(path);
    ::setenv("PATH", path.c_str(), 1);
    tv::DialogScript script;
    (void)tv::OpenHelp(tv::kProgramHelpFile, 22);
    (void)QTest::qWaitFor([&] { return !script.Calls.empty(); }, tvtest::kHangGuardMs);
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, "err");
    EXPECT_TRUE(script.Calls[0].Text.startsWith(tv::Q8(u8"ヘルプを表示するブラウザが見つかりません。"))) << script.Calls[0].Text.toStdString();
    EXPECT_TRUE(script.Calls[0].Text.endsWith(QStringLiteral("/tarvo/22.html")));
  }
  std::ifstream arg(opener + ".arg");
  std::string handed;
  std::getline(arg, handed);
  EXPECT_TRUE(handed.ends_with("/share/tarvo/help/tarvo/22.html")) << handed;
}

// The pages the dialogs ask for ship with the program.
TEST(Help, ProgramPagesExist) {
  for (const int context : {17, 18, 22, 67, 74, 76}) {
    const AnsiString page = tv::HelpPage(tv::kProgramHelpFile, context);
    EXPECT_EQ(page.substr(page.rfind('/') + 1), std::to_string(context) + ".html");
  }
}

}  // namespace
