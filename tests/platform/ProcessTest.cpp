// Tests of command-line splitting and child processes.
#include "platform/core/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Threads.h"
#include "tests/support/HangGuard.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Args = std::vector<AnsiString>;

namespace {

const AnsiString kSo = tv::Sjis(u8"ソ");         // 83 5C: trail byte is a backslash
const AnsiString kHyo = tv::Sjis(u8"表");        // 95 5C
const AnsiString kSoft = tv::Sjis(u8"ソフト");

// One table row for both splitters; the name goes into the failure trace, and an empty want means
// no arguments at all.
struct SplitRow {
  const char* name;
  AnsiString input;
  Args want;
};

// Backslashes count only in front of a quote: each pair gives one, and an odd one left over makes
// the quote literal. Three and a quote give \" as text, so the blank after b still splits; four
// and a quote give two backslashes and open a quoted part, so "b c" stays together. The CP932 rows
// check that a 5C trail byte is not counted as such a backslash.
TEST(SplitArguments, ReadsQuotesAndBackslashesAsWindowsDoes) {
  const std::vector<SplitRow> rows = {
      {"empty", "", {}},
      {"only-blanks", " \t ", {}},
      {"blanks-and-tabs", " a b\tc ", {"a", "b", "c"}},
      {"quoted-blank", "\"a b\" c", {"a b", "c"}},
      {"quotes-inside-word", "d\"e f\"g h", {"de fg", "h"}},
      {"backslashes-not-before-quote", "a\\\\\\b", {"a\\\\\\b"}},
      {"odd-backslashes-quote", "a\\\\\\\"b c", {"a\\\"b", "c"}},
      {"even-backslashes-quote", "a\\\\\\\\\"b c\" d", {"a\\\\b c", "d"}},
      {"doubled-quote-inside-quotes", "\"a\"\"b\" c", {"a\"b", "c"}},
      {"doubled-quote-stays-quoted", "a\"b\"\" c d", {"ab\" c d"}},
      {"empty-quoted", "\"\" x \"\"", {"", "x", ""}},
      {"dir-with-trailing-backslash", "\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
      {"unclosed-quote", "\"a b", {"a b"}},
      {"cp932-trail-before-quote", "\"" + kSo + "\" x", {kSo, "x"}},
      {"cp932-trail-then-escaped-quote", kHyo + "\\\"x", {kHyo + "\"x"}},
      {"cp932-lone-lead-at-end", "a \x83", {"a", "\x83"}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tv::SplitArguments(row.input), row.want);
  }
}

TEST(SplitCommandLine, FirstWordIsTheProgramName) {
  const std::vector<SplitRow> rows = {
      {"empty", "", {}},
      {"plain", "  prog.exe a \"b c\"", {"prog.exe", "a", "b c"}},
      {"quoted-program", "\"C:\\Program Files\\a.exe\" \"x y\"", {"C:\\Program Files\\a.exe", "x y"}},
      {"program-backslash-is-plain", "\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
      {"cp932-program", kSoft + "\\a.exe \"" + kSo + "\"", {kSoft + "\\a.exe", kSo}},
      {"quoted-cp932-program", "\"" + kSo + "\" a", {kSo, "a"}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tv::SplitCommandLine(row.input), row.want);
  }
}

class Process : public ::testing::Test {
protected:
  // mkdtemp replaces the X's in the buffer itself, so the template must be writable and dir can
  // take the name only after the call.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tv-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

// The second "sh" becomes $0 of the script, so "$@" starts at "a b". The relative name out lands
// in sub only if the child really starts in that directory.
TEST_F(Process, ArgumentsAndDirectoryArriveAsUtf8WithoutAShell) {
  const fs::path sub = dir / reinterpret_cast<const char*>(u8"ソフト");
  fs::create_directory(sub);
  // "$HOME" stays literal: no shell reads the arguments on the way.
  tv::ChildProcess p = tv::Spawn({"sh", "-c", "pwd > out; printf '%s\\n' \"$@\" >> out", "sh", "a b", kSoft, "$HOME"},
                                 tv::Utf8ToSjis(sub.string()));
  // Waiting first makes sure the shell has finished writing before the file is read.
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(Slurp(sub / "out"), sub.string() + "\na b\n" + reinterpret_cast<const char*>(u8"ソフト") + "\n$HOME\n");
}

// A child ended by a signal reports 128 plus the signal number: 143 for SIGTERM, 137 for SIGKILL.
// A timed wait that runs out gives nullopt and leaves the child waitable, which the later waits on
// the same object depend on.
TEST_F(Process, ExitCodesSignalsAndTimedWaits) {
  EXPECT_EQ(tv::Spawn({"sh", "-c", "exit 3"}).Wait(), 3);
  EXPECT_EQ(tv::Spawn({"sh", "-c", "kill -TERM $$"}).Wait(), 128 + SIGTERM);
  tv::ChildProcess sleeper = tv::Spawn({"sleep", "30"});
  EXPECT_EQ(sleeper.Wait(20ms), std::nullopt);
  ::kill(sleeper.Pid(), SIGKILL);
  EXPECT_EQ(sleeper.Wait(tvtest::kHangGuard), 128 + SIGKILL);
  EXPECT_EQ(sleeper.Wait(), 128 + SIGKILL) << "the code is kept once reaped";
}

// A start that fails shows as an exception from Spawn and not as an exit code of the child, be it
// for an empty list, an unknown program or a missing directory.
TEST_F(Process, WhatCannotStartThrows) {
  EXPECT_THROW(tv::Spawn({}), tv::ProcessError);
  EXPECT_THROW(tv::Spawn({"tv-no-such-program-here"}), tv::ProcessError);
  EXPECT_THROW(tv::Spawn({"true"}, tv::Utf8ToSjis((dir / "missing").string())), tv::ProcessError);
}

TEST_F(Process, AChildLetGoIsReapedInTheBackground) {
  int pid = 0;
  {
    // The object goes out of scope without a Wait, so nothing in this test collects the child;
    // only its pid is kept.
    tv::ChildProcess p = tv::Spawn({"true"});
    pid = p.Pid();
  }
  // A zombie still answers kill(pid, 0); a reaped child does not.
  EXPECT_TRUE(tvtest::Eventually([&] { return ::kill(pid, 0) != 0; }));
}

TEST_F(Process, OpenDocumentHandsThePathToTheDesktopOpener) {
  const fs::path opener = dir / "xdg-open";
  {
    std::ofstream s(opener);
    // The script writes to a .tmp name and renames it when done, so the poll for "opened" cannot
    // see a half-written file.
    s << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "opened").string() << ".tmp\"\nmv \""
      << (dir / "opened").string() << ".tmp\" \"" << (dir / "opened").string() << "\"\n";
  }
  // The stream's block has ended by now: Linux refuses to execute a file that is still open for
  // writing.
  fs::permissions(opener, fs::perms::owner_all);
  const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  const bool started = tv::OpenDocument(kSoft + "/a b.txt");
  ::setenv("PATH", oldPath.c_str(), 1);
  // Checked after PATH is restored, because a failed ASSERT leaves the test at once and would pass
  // the changed PATH on to later tests.
  ASSERT_TRUE(started);
  EXPECT_TRUE(tvtest::Eventually([&] { return fs::exists(dir / "opened"); }));
  EXPECT_EQ(Slurp(dir / "opened"), std::string(reinterpret_cast<const char*>(u8"ソフト")) + "/a b.txt");

  ::setenv("PATH", dir.string().c_str(), 1);
  // With PATH cut down to this directory and the script gone, there is no opener to find and the
  // call returns false.
  fs::remove(opener);
  EXPECT_FALSE(tv::OpenDocument("x"));
  ::setenv("PATH", oldPath.c_str(), 1);
}

// Whatever the opener's reason for not opening the target (the file is gone, no program for its type, the program
// failed), the caller is told once, on the UI thread.
TEST_F(Process, OpenDocumentReportsATargetTheOpenerCouldNotOpen) {
  // Makes the test's thread the UI thread, the one the callback is expected on and the one that
  // pumps below.
  tv::SetUIThread();
  const fs::path opener = dir / "xdg-open";
  const std::string oldPath = ::getenv("PATH") ? ::getenv("PATH") : "";
  for (const int code : {2, 3, 4}) {
    SCOPED_TRACE(code);
    // The temporary stream closes at the end of the statement, so the script is complete before it
    // is run; each round overwrites the last one.
    std::ofstream(opener) << "#!/bin/sh\nexit " << code << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
    int calls = 0;
    bool onUiThread = false;
    // Starting the opener counts as success here; its exit code comes later and reaches the caller
    // through the callback.
    const bool started = tv::OpenDocument("x", [&] {
      ++calls;
      onUiThread = tv::IsUIThread();
    });
    ::setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(started);
    // The callback needs this thread to pump; the pump ends at the first call or when the guard
    // time is up.
    EXPECT_TRUE(tv::PumpUntil([&] { return calls > 0; }, tvtest::kHangGuard));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onUiThread);
  }
}

}  // namespace
