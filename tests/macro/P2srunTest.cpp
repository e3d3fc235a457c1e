// The p2srun program: output lines on stdout, the exact message and a failing exit code on error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "MacroTestUtil.h"

namespace {

struct TResult {
  int Status = -1;
  std::string Out;
};

TResult RunFile(const AnsiString& program) {
  const std::string path = testing::TempDir() + "p2srun_test.p2s";
  std::ofstream(path, std::ios::binary) << program;
  TResult r;
  if (FILE* pipe = popen((std::string(P2SRUN) + " " + path + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.Out.append(buffer, n);
    r.Status = WEXITSTATUS(pclose(pipe));
  }
  std::remove(path.c_str());
  return r;
}

TEST(P2srun, PrintsLinesAndFailsWithTheMessage) {
  using macrotest::S;
  TResult ok = RunFile(S(u8"var s: string;\r\nbegin\r\n  s := '日本';\r\n  Out(s + '語'); Out(IntToStr(Length(s)))\r\nend."));
  EXPECT_EQ(ok.Status, 0);
  EXPECT_EQ(ok.Out, "日本語\n4\n");
  TResult bad = RunFile("Out('a'); Out(IntToStr(1 div 0)); Out('b')");
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Out, "a\nゼロによる除算\n");
}

}  // namespace
