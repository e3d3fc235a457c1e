// The p2srun program: output lines on stdout, the exact message and a failing exit code on error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "MacroTestUtil.h"

namespace {

struct TResult {
  int Status = -1;
  std::string Out;
};

// One file per test: ctest runs the tests side by side.
std::string ProgramPath() {
  return testing::TempDir() + "p2srun_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
         std::to_string(getpid()) + ".p2s";
}

// A run that would wait for ever ends after the timeout with status 124.
TResult RunFile(const std::string& program) {
  const std::string path = ProgramPath();
  std::ofstream(path, std::ios::binary) << program;
  TResult r;
  if (FILE* pipe = popen(("timeout 60 " + std::string(P2SRUN) + " " + path + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.Out.append(buffer, n);
    r.Status = WEXITSTATUS(pclose(pipe));
  }
  std::remove(path.c_str());
  return r;
}

TEST(P2srun, PrintsLinesAndFailsWithTheMessageAndItsPlace) {
  using macrotest::S;
  TResult ok = RunFile(S(u8"var s: string;\r\nbegin\r\n  s := '日本';\r\n  Out(s + '語'); Out(IntToStr(Length(s)))\r\nend."));
  EXPECT_EQ(ok.Status, 0);
  EXPECT_EQ(ok.Out, "日本語\n4\n");
  TResult bad = RunFile("Out('a'); Out(IntToStr(1 div 0)); Out('b')");
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Out, "a\nゼロによる除算\nファイル: " + ProgramPath() + "\n位置: 1行 : 26桁 「div」\n");
}

TEST(P2srun, ReadsUtf8FilesWithAndWithoutMark) {
  const std::string program = "var s: string;\nbegin\n  s := '日本';\n  Out(s + '語'); Out(IntToStr(Length(s)))\nend.";
  const struct {
    const char* Name;
    std::string Bytes;
  } files[] = {{"cp932", macrotest::S(std::u8string(program.begin(), program.end()))},
               {"utf8", program},
               {"utf8-with-mark", "\xEF\xBB\xBF" + program}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    const TResult r = RunFile(f.Bytes);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "日本語\n4\n");
  }
}

TEST(P2srun, PauseGoesOnSinceNothingCouldResumeIt) {
  const TResult r = RunFile("Out('a'); Pause; Out('b')");
  EXPECT_EQ(r.Status, 0);
  EXPECT_EQ(r.Out, "a\nb\n");
}

}  // namespace
