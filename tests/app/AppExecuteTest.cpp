// External tools: the command line as the started program receives it, and which event tools start.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/AppExecute.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRecorder.h"

namespace {

using Args = std::vector<std::string>;

std::string Sys(const AnsiString& cp932) { return tv::ToSystemPath(cp932); }

struct ToolFixture : ::testing::Test {
  ToolFixture() {
    tvtest::RecorderOutput(dir.Path());
    context.UserName = "%USER%";
    context.FolderDir = dir.Path() + "/my box; $(touch p) `id`";
    context.MailFileName = "a \"b\".txt";
    context.AttachDir = dir.Path() + "/att";
    context.AttachName = tv::Sjis(u8"ソフト");
  }
  // The section Tool, one record per entry.
  void WriteTools(const std::vector<std::vector<std::pair<const char*, AnsiString>>>& tools) {
    tv::IniFile ini(dir / "tarvo.ini");
    ini.WriteInteger("Tool", "itemCount", static_cast<int>(tools.size()));
    for (std::size_t i = 0; i < tools.size(); ++i)
      for (const auto& [key, value] : tools[i])
        ini.WriteString("Tool", key + std::to_string(i + 1), QuoteToolValue(value));
    ini.Save();
  }
  tvtest::TempDir dir;
  TToolContext context;
};

TEST_F(ToolFixture, PlaceholdersExpandInsideOneArgumentWithoutAShell) {
  const AnsiString path = context.FolderDir + "/" + context.MailFileName;
  struct Case {
    const char* Command;
    Args Expected;
  };
  const Case cases[] = {
      {"%WQ%%PATH%%WQ%", {Sys(path)}},
      {"%wq%%path%%wq% %user%", {Sys(path), "%USER%"}},
      {"-u %USER% %DIR% %FILENAME%", {"-u", "%USER%", Sys(context.FolderDir), Sys(context.MailFileName)}},
      {"%APATH%", {Sys(context.AttachDir + "/" + context.AttachName)}},
      {"%EXENAME% %EXEDIR% %DRIVE%x", {"tarvo", "/opt/t v", "x"}},
      {"\"a b\" c", {"a b", "c"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    WriteTools({{{"Title", "t"}, {"File", TARVO_ARG_RECORDER}, {"Command", c.Command}, {"StartUp", "ON"}}});
    TAppExecute execute(dir / "tarvo.ini");
    execute.ExeFileName = "/opt/t v/tarvo";
    EXPECT_EQ(execute.ExecuteEventTools("StartUp", context), 1);
    const auto runs = tvtest::TakeRecordings(dir.Path(), 1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Arguments, c.Expected);
  }
  // An empty attachment name leaves the directory and its separator.
  context.AttachName.clear();
  WriteTools({{{"File", TARVO_ARG_RECORDER}, {"Command", "%APATH%"}, {"ListSelect", "ON"}}});
  EXPECT_EQ(TAppExecute(dir / "tarvo.ini").ExecuteEventTools("ListSelect", context), 1);
  const auto runs = tvtest::TakeRecordings(dir.Path(), 1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Arguments, Args{Sys(context.AttachDir) + "/"});
}

TEST_F(ToolFixture, OnlyExactOnWithAnExistingProgramStartsInItsDirectoryAndLeavesNoZombie) {
  ASSERT_TRUE(tv::ForceDirectories(dir / "work dir"));
  const AnsiString missing = dir / "no-such-tool";
  WriteTools({
      {{"File", TARVO_ARG_RECORDER}, {"Command", "1"}, {"StartUp", "ON"}, {"Directory", dir / "work dir"}},
      {{"File", TARVO_ARG_RECORDER}, {"Command", "2"}, {"StartUp", "on"}},
      {{"File", TARVO_ARG_RECORDER}, {"Command", "3"}, {"StartUp", "OFF"}},
      {{"File", TARVO_ARG_RECORDER}, {"Command", "4"}},
      {{"File", missing}, {"Command", "5"}, {"StartUp", "ON"}},
      {{"File", TARVO_ARG_RECORDER}, {"Command", "6"}, {"StartUp", "ON"}, {"ListSelect", "OFF"}},
  });
  TAppExecute execute(dir / "tarvo.ini");
  EXPECT_EQ(execute.ExecuteEventTools("StartUp", context), 2);
  EXPECT_EQ(execute.ExecuteEventTools("ListSelect", context), 0);
  const auto runs = tvtest::TakeRecordings(dir.Path(), 2);
  ASSERT_EQ(runs.size(), 2u);
  std::vector<std::pair<std::string, Args>> got;
  for (const auto& r : runs) got.emplace_back(r.Directory, r.Arguments);
  const std::string here = std::filesystem::current_path().string();
  std::vector<std::pair<std::string, Args>> expected{{dir / "work dir", {"1"}}, {here, {"6"}}};
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);

  int zombies = 0;
  for (int i = 0; i < 200 && (zombies = tvtest::ZombieChildren()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(zombies, 0);
}

TEST(ToolValue, EnclosingQuotesSurviveTheIniFile) {
  tvtest::TempDir dir;
  const AnsiString values[] = {"\"a b\" \"c\"", "\"x\"", "a \"b\"", "\"a", "\"", "plain"};
  {
    tv::IniFile ini(dir / "t.ini");
    for (std::size_t i = 0; i < std::size(values); ++i) ini.WriteString("Tool", "Command" + std::to_string(i), QuoteToolValue(values[i]));
    ini.Save();
  }
  const tv::IniFile ini(dir / "t.ini");
  for (std::size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(ini.ReadString("Tool", "Command" + std::to_string(i), ""), values[i]);
}

}  // namespace
