// External tools: the arguments a started program really receives, which event tools start, and that none is
// left a zombie.
#include "app/AppExecute.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/support/ProbeFile.h"
#include "tests/support/TempDir.h"

namespace {

using tvtest::WaitForProbe;

// Counts the children of this process that have ended but were not yet waited for, by reading the
// stat file of each entry in /proc. Entries without a readable stat line are passed over, as are
// processes that vanish during the scan.
int Zombies() {
  int n = 0;
  DIR* proc = ::opendir("/proc");
  while (const dirent* e = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold blanks or a ")", so only the last
    // ")" marks its end. In "12 (a) b) Z 7" the state Z and the parent 7 follow that one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid() && state == 'Z') ++n;
  }
  ::closedir(proc);
  return n;
}

// Each test has its own settings file and an output path handed to the probe program through the
// environment, which started tools inherit. TearDown removes the variable so that it does not leak
// into other tests.
class ToolTest : public ::testing::Test {
protected:
  void SetUp() override {
    out_ = dir_ / "args.out";
    ::setenv("TARVO_ARGS_OUT", out_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TARVO_ARGS_OUT"); }
  // Replaces the whole Tool section, since a key left from an earlier round would otherwise still
  // apply to a case that omits it. Keys are numbered from 1, so the first tool gets File1,
  // Command1 and so on.
  void WriteTools(const std::vector<std::vector<std::pair<std::string, std::string>>>& tools) {
    tv::IniFile ini(dir_ / "tarvo.ini");
    ini.EraseSection("Tool");
    ini.WriteInteger("Tool", "itemCount", static_cast<int>(tools.size()));
    for (std::size_t n = 0; n < tools.size(); ++n)
      for (const auto& [key, value] : tools[n]) ini.WriteString("Tool", key + std::to_string(n + 1), value);
    ini.Save();
  }
  tvtest::TempDir dir_;
  std::string out_;
};

TEST_F(ToolTest, EveryValueStaysOneArgumentWhateverItHolds) {
  const AnsiString values[] = {"a b.txt", "q\"uote", "semi;colon", "$(touch x)", "`id`", tv::Sjis(u8"ソフト 表"),
                               "back\\slash"};
  for (const AnsiString& value : values) {
    SCOPED_TRACE(tv::SjisToUtf8(value));
    // The previous round's output is removed first, so what is read below comes from the program
    // started in this round.
    std::remove(out_.c_str());
    WriteTools({{{"File", TARVO_ARGS_PROBE}, {"Command", "%WQ%%PATH%%WQ% %user% x%FileName%y \"%DIR%\" %DRIVE%"},
                 {"Directory", dir_.Path()}, {"StartUp", "ON"}}});
    TAppExecute exec(dir_ / "tarvo.ini", "/opt/tarvo/tarvo");
    // The awkward value serves as user name, as last part of the folder and as file name, so it
    // reaches the command line through several placeholders at once.
    const TToolContext context{value, "/mail/" + value, value, "", ""};
    EXPECT_EQ(exec.ExecuteEventTools("StartUp", context), 1);
    const auto got = WaitForProbe(out_);
    const std::string v = tv::SjisToUtf8(value);
    // The probe reports its working directory first, then its arguments. For "a b.txt" those are
    // "/mail/a b.txt/a b.txt", "a b.txt", "xa b.txty" and "/mail/a b.txt". The unquoted, empty
    // %DRIVE% adds no argument. The started program gets UTF-8, hence the converted v.
    EXPECT_EQ(got, (std::vector<std::string>{dir_.Path(), "/mail/" + v + "/" + v, v, "x" + v + "y", "/mail/" + v}));
  }
}

TEST_F(ToolTest, ExpansionOfTheEventTools) {
  TAppExecute exec(dir_ / "tarvo.ini", "/opt/tarvo/tarvo.bin");
  const TToolContext c{"u", "/d", "m.txt", "", "/att"};
  // %EXEDIR% is the data root, where the settings file lies, as for menu tools.
  EXPECT_EQ(exec.ExpandToolCommand("%exename%|%EXEDIR%|%Apath%|%drive%|%wq%", c),
            "tarvo.bin|" + dir_.Path() + "|/att/||\"");
}

// The flag is compared exactly, so "on" does not start a tool although "ON" does. A tool whose
// program is missing is not counted as started.
TEST_F(ToolTest, OnlyExactlyOnWithAnExistingProgramStarts) {
  const std::string missing = dir_ / "missing-program";
  struct Case {
    const char* flag;  // nullptr: no key
    bool present;
    int started;
  } const cases[] = {
      {"ON", true, 1}, {"on", true, 0}, {"OFF", true, 0}, {nullptr, true, 0}, {"ON", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag ? c.flag : "(none)") + (c.present ? " present" : " missing"));
    std::remove(out_.c_str());
    std::vector<std::pair<std::string, std::string>> tool = {{"File", c.present ? TARVO_ARGS_PROBE : missing},
                                                             {"Directory", "/"}};
    // A null flag leaves the key out altogether, which is a different case from a key that says
    // OFF.
    if (c.flag) tool.emplace_back("ListSelect", c.flag);
    WriteTools({tool});
    TAppExecute exec(dir_ / "tarvo.ini", "/opt/tarvo/tarvo");
    EXPECT_EQ(exec.ExecuteEventTools("ListSelect", {}), c.started);
    if (c.started) {
      const auto got = WaitForProbe(out_);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], "/");
    }
  }
  // Every started tool has ended and been reaped.
  bool clean = false;
  // A tool may end and be reaped a little after its output appears, so the check is repeated for
  // up to 200 times 10 ms, about two seconds.
  for (int i = 0; i < 200 && !clean; ++i) {
    clean = Zombies() == 0;
    if (!clean) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(clean);
}

}  // namespace
