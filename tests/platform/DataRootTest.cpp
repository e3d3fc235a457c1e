#include "platform/core/DataRoot.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Tree(const std::string& dir) {
  std::set<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) paths.insert(e.path().string());
  return paths;
}

TEST(DataRoot, ChosenAndCreatedWhereTheRuleSays) {
  struct Row {
    const char* name;
    bool iniBesideProgram;
    const char* xdg;     // relative to the temporary directory when it does not start with "/"; null: unset
    bool xdgAbsolute;
    const char* expect;  // relative to the temporary directory
    bool existing = false;  // the root is there already, readable by everyone
  };
  const Row rows[] = {
      {"program-folder-with-ini", true, "xdg", true, "exe"},
      {"writable-program-folder-without-ini", false, "xdg", true, "xdg/tarvo"},
      {"xdg-unset", false, nullptr, false, "home/.local/share/tarvo"},
      {"xdg-empty", false, "", false, "home/.local/share/tarvo"},
      {"xdg-relative-ignored", false, "xdg", false, "home/.local/share/tarvo"},
      {"existing-xdg-root", false, "xdg", true, "xdg/tarvo", true},
      {"existing-home-root", false, nullptr, false, "home/.local/share/tarvo", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tvtest::TempDir t;
    fs::create_directories(t / "exe");
    fs::create_directories(t / "home");
    if (row.iniBesideProgram) std::ofstream(t / "exe/tarvo.ini");
    if (row.existing) {
      fs::create_directories(t / row.expect);
      ::chmod((t / row.expect).c_str(), 0755);
    }
    ::chmod((t / "exe").c_str(), 0755);
    const std::string xdg = !row.xdg ? "" : row.xdgAbsolute ? t / row.xdg : row.xdg;
    const auto before = Tree(t.Path());
    const std::string cwd = fs::current_path();
    fs::current_path(t.Path());  // a relative variable must not create anything under the working directory
    const auto root = tv::PrepareDataRoot(t / "exe", row.xdg ? xdg.c_str() : nullptr, (t / "home").c_str());
    fs::current_path(cwd);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, tv::FromSystemPath(t / row.expect));
    EXPECT_TRUE(fs::is_directory(t / row.expect));
    // Nothing but the root and its missing parents appeared.
    for (const std::string& p : Tree(t.Path())) {
      if (before.count(p)) continue;
      EXPECT_EQ((t / row.expect).rfind(p, 0), 0u) << p;
    }
    // Mail and account files are the owner's only, in a folder found as in one made now.
    struct stat st {};
    ASSERT_EQ(::stat((t / row.expect).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// The lock is taken once per data root across processes, and a dead holder (even killed) never blocks.
TEST(DataRoot, LockIsExclusiveAndDiesWithItsHolder) {
  tvtest::TempDir t;
  const AnsiString root = tv::FromSystemPath(t.Path());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    tv::TDataRootLock lock;
    const char ok = lock.Acquire(root) == tv::TDataRootLock::lrTaken ? 1 : 0;
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  tv::TDataRootLock second;
  EXPECT_EQ(second.Acquire(root), tv::TDataRootLock::lrBusy);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_TRUE(fs::exists(t / "tarvo.lock"));  // left behind, as after a crash
  EXPECT_EQ(second.Acquire(root), tv::TDataRootLock::lrTaken);
  tv::TDataRootLock third;
  EXPECT_EQ(third.Acquire(root), tv::TDataRootLock::lrBusy);
  second.Release();
  EXPECT_EQ(third.Acquire(root), tv::TDataRootLock::lrTaken);
  EXPECT_EQ(tv::TDataRootLock().Acquire(root + "/missing"), tv::TDataRootLock::lrFailed);
}

}  // namespace
