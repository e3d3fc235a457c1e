// The program's start as the user meets it: where the data goes, and one running copy per data folder.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "app/ui/ImageLists.h"
#include "app/ui/ProgramStart.h"
#include "platform/core/Cp932Names.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/app/BroughtFolderFixture.h"
#include "tests/app_ui/RealProgram.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TempDir.h"
#ifdef TARVO_HAVE_XCB
#include "tests/app_ui/WindowManagerClient.h"
#endif

namespace {

namespace fs = std::filesystem;

// A copy of the program in its own directory, with HOME and XDG_DATA_HOME under a temporary directory.
class RunningCopy {
public:
  explicit RunningCopy(const tvtest::TempDir& t) : dir_(t.Path()) {
    fs::create_directories(dir_ + "/bin");
    if (!fs::exists(dir_ + "/bin/tarvo")) fs::copy_file(TARVO_PROGRAM, dir_ + "/bin/tarvo");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("HOME", (dir_ + "/home").c_str(), 1);
      ::setenv("XDG_DATA_HOME", (dir_ + "/xdg").c_str(), 1);
      const std::string exe = dir_ + "/bin/tarvo";
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~RunningCopy() {
    if (pid_ > 0) Kill(SIGKILL);
  }
  [[nodiscard]] std::string Root() const { return dir_ + "/xdg/tarvo"; }
  // Waits until the copy holds the lock and has made its folders.
  [[nodiscard]] bool WaitStarted() const {
    return tvtest::Eventually([&] { return fs::exists(Root() + "/work/Attach") && LockHeld(); });
  }
  // Holds the copy where it is, with its lock; whether it has come to a stop. The stop is waited for: the signal
  // alone leaves the copy running for a while.
  [[nodiscard]] bool Hold() const {
    ::kill(pid_, SIGSTOP);
    int status = 0;
    return ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  // Whether this copy itself holds the lock on the folder's lock file, as the kernel's table of locks says: a
  // failed try of our own would not tell who holds it.
  [[nodiscard]] bool LockHeld() const {
    struct stat st {};
    if (::stat((Root() + "/tarvo.lock").c_str(), &st) != 0) return false;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string number, type, kind, mode, id;
      long pid = 0;
      if (fields >> number >> type >> kind >> mode >> pid >> id && type == "FLOCK" && pid == pid_ && id == file)
        return true;
    }
    return false;
  }
  // Sends sig and returns the exit status (-1 when it hung).
  int Kill(int sig) {
    ::kill(pid_, sig);
    int status = 0;
    if (!tvtest::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      status = -1;
    }
    pid_ = -1;
    return status;
  }

private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Every entry under dir with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::ostringstream v;
    v << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ' << st.st_size << ' ';
    if (e.is_regular_file()) v << std::ifstream(e.path(), std::ios::binary).rdbuf();
    files[e.path().string()] = v.str();
  }
  return files;
}

// The entries that differ between two snapshots: a short message where printing whole snapshots (the program
// and its data) takes minutes on a busy machine.
std::vector<std::string> Changed(const std::map<std::string, std::string>& a,
                                 const std::map<std::string, std::string>& b) {
  std::vector<std::string> changed;
  for (const auto& [path, value] : a) {
    const auto it = b.find(path);
    if (it == b.end() || it->second != value) changed.push_back(path);
  }
  for (const auto& [path, value] : b)
    if (!a.contains(path)) changed.push_back(path);
  return changed;
}

TEST(ProgramStart, SecondCopyOnOneDataFolderIsRefusedAndTouchesNothing) {
  tvtest::TempDir t;
  fs::create_directories(t / "home");
  RunningCopy first(t);
  ASSERT_TRUE(first.WaitStarted()) << "the program did not start";
  // The data went to the XDG folder, not beside the program.
  for (const auto& e : fs::directory_iterator(t / "bin")) EXPECT_EQ(e.path().filename(), "tarvo");
  EXPECT_TRUE(fs::is_directory(first.Root() + "/work"));
  // Held still, however far its start has come: what changes from here on is the second copy's doing.
  ASSERT_TRUE(first.Hold());
  ASSERT_TRUE(first.LockHeld()) << "the held copy no longer holds its lock";
  const auto before = Snapshot(t.Path());

  {
    tv::DialogScript script;
    tv::TDataRootLock lock;
    // Refused at once: a wait for the lock would never end, the first copy being held (DataRoot tests the
    // try itself).
    EXPECT_FALSE(LockDataRootOrExplain(lock, tv::FromSystemPath(first.Root())))
        << "the held copy " << (first.LockHeld() ? "still holds" : "lost") << " its lock";
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, tv::Q8(u8"TARVO☆VOSK"));
    EXPECT_TRUE(script.Calls[0].Text.contains(tv::Q8(u8"すでに実行中"))) << script.Calls[0].Text.toStdString();
  }
  EXPECT_EQ(Changed(Snapshot(t.Path()), before), std::vector<std::string>{});

  // Killed without a chance to clean up: the lock file stays, and still a new start succeeds.
  first.Kill(SIGKILL);
  ASSERT_TRUE(fs::exists(first.Root() + "/tarvo.lock"));
  // The folders the first copy made would tell of a start the next copy has not made yet: a request to end
  // before it catches one would kill it outright.
  fs::remove_all(first.Root() + "/work");
  RunningCopy next(t);
  ASSERT_TRUE(next.WaitStarted()) << "a lock left by a killed copy blocked the start";
  {
    tv::DialogScript script;
    tv::TDataRootLock lock;
    EXPECT_FALSE(LockDataRootOrExplain(lock, tv::FromSystemPath(next.Root())))
        << "the running copy " << (next.LockHeld() ? "still holds" : "lost") << " its lock";
  }
  const int status = next.Kill(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  tv::DialogScript none;
  tv::TDataRootLock lock;
  EXPECT_TRUE(LockDataRootOrExplain(lock, tv::FromSystemPath(next.Root())));
  EXPECT_TRUE(none.Calls.empty());
}

}  // namespace

namespace {

TEST(ProgramStart, InstallLaysOutProgramDesktopEntryAndIcons) {
  tvtest::TempDir t;
  const std::string prefix = t / "usr";
  ASSERT_EQ(std::system((std::string(TARVO_CMAKE) + " --install " + TARVO_BUILD_DIR + " --prefix " + prefix +
                         " >/dev/null")
                            .c_str()),
            0);
  EXPECT_EQ(::access((prefix + "/bin/tarvo").c_str(), X_OK), 0);
  const std::string entry = prefix + "/share/applications/tarvo.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(std::system(("desktop-file-validate " + entry).c_str()), 0) << "needs desktop-file-utils";
  std::ostringstream text;
  text << std::ifstream(entry).rdbuf();
  for (const char* line : {"Name=TARVO☆VOSK\n", "Exec=tarvo\n", "Icon=tarvo\n", "Terminal=false\n",
                           "Categories=Network;Email;\n"})
    EXPECT_NE(text.str().find(line), std::string::npos) << line;
  EXPECT_EQ(text.str().find("MimeType"), std::string::npos);
  const std::string icons = prefix + "/share/icons/hicolor/";
  EXPECT_TRUE(fs::exists(icons + "scalable/apps/tarvo.svg"));
  for (int size : {16, 24, 32, 48, 256}) {
    SCOPED_TRACE(size);
    const std::string png = icons + std::to_string(size) + "x" + std::to_string(size) + "/apps/tarvo.png";
    const QImage installed(QString::fromStdString(png));
    ASSERT_EQ(installed.size(), QSize(size, size));
    // The window icon is the same picture.
    const QImage window = ApplicationIcon().pixmap(QSize(size, size)).toImage();
    EXPECT_EQ(window.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              installed.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  // The help pages and the two documents the Help menu opens, where the program looks for them.
  const std::string docs = prefix + "/share/tarvo";
  for (const char* file : {"help/tarvo/index.html", "help/tarvo/1.html", "help/tarvo/74.html", "help/macro/index.html",
                           "Readme.txt", "History.txt"})
    EXPECT_TRUE(fs::is_regular_file(docs + "/" + file)) << file;
  EXPECT_EQ(tv::ProgramDocDir(tv::FromSystemPath(prefix + "/bin")), tv::FromSystemPath(docs));
}

#ifdef TARVO_HAVE_XCB
// The installed program, moved away from where it was installed and far from the build, opens its own help page
// on F1; with no browser on the desktop it says so.
TEST(ProgramStart, InstalledProgramOpensItsOwnHelp) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::TempDir t;
  ASSERT_EQ(std::system((std::string(TARVO_CMAKE) + " --install " + TARVO_BUILD_DIR + " --prefix " + (t / "first") +
                         " >/dev/null")
                            .c_str()),
            0);
  fs::rename(t / "first", t / "moved");
  // The desktop's opener: notes what it is handed and finds no browser.
  fs::create_directories(t / "bin");
  std::ofstream(t / "bin/xdg-open") << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit 3\n";
  fs::permissions(t / "bin/xdg-open", fs::perms::owner_all);
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());
  tvtest::Child program({t / "moved/bin/tarvo"}, {{"DISPLAY", x.Display()},
                                                  {"QT_QPA_PLATFORM", "xcb"},
                                                  {"HOME", t / "home"},
                                                  {"XDG_DATA_HOME", t / "data"},
                                                  {"PATH", (t / "bin") + ":/usr/bin:/bin"}});
  const std::optional<xcb_window_t> window = wm.WaitForWindow(program.Pid());
  ASSERT_TRUE(window.has_value());
  wm.PressKey(*window, 0xFFBE);  // F1
  std::string opened;
  EXPECT_TRUE(tvtest::Eventually([&] {
    std::ifstream in(t / "bin/opened");
    return static_cast<bool>(std::getline(in, opened));
  }));
  EXPECT_EQ(opened, t / "moved/share/tarvo/help/tarvo/index.html");
  // The box saying there is no browser is a window of the program's own.
  EXPECT_TRUE(tvtest::Eventually([&] { return wm.Windows(program.Pid()).size() == 2; }));
  EXPECT_TRUE(WIFEXITED(program.Stop(SIGTERM)));
}
#endif

}  // namespace

namespace {

// A folder brought with its names in CP932 bytes: one question; Cancel leaves everything, OK respells every
// name. A UTF-8 twin of a raw folder takes its entries one by one, nothing overwritten; what clashes is reported
// once. The next start neither asks nor reports again.
TEST(ProgramStart, Cp932NamesAreRespelledOnlyWhenTheUserAgrees) {
  const struct {
    const char* name;
    int answer;
    bool twin;
    bool clash;  // the twin holds an account file of its own
  } cases[] = {{"cancel", tv::mrCancel, false, false},
               {"ok", tv::mrOk, false, false},
               {"ok-with-twin", tv::mrOk, true, false},
               {"ok-with-clash", tv::mrOk, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tvtest::TempDir t;
    ASSERT_TRUE(brought::Make(t, true));
    const std::string root = t / "root";
    if (c.twin) {
      fs::create_directories(root + "/山田");
      std::ofstream(root + "/山田/note.txt") << "mine";
    }
    if (c.clash) std::ofstream(root + "/山田/山田.ini") << "[Mail]\r\nPOP3=mine\r\n";
    const std::size_t changes = tv::RespellCp932Names(tv::FindCp932Names(root), true).Renamed;
    ASSERT_GT(changes, 0u);
    ::chmod(root.c_str(), 0755);  // as unpacked
    const auto before = brought::Snapshot(root);
    tv::DialogScript script;
    script.Answer(c.answer);
    // The folder holds tarvo.ini: beside the program, it is the data root.
    bool cancelled = false;
    const std::optional<AnsiString> prepared = PrepareDataRootAsking(root, nullptr, nullptr, cancelled);
    const bool goOn = prepared.has_value();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, tv::Q8(u8"TARVO☆VOSK"));
    EXPECT_TRUE(script.Calls[0].Text.contains(QString::number(changes) + tv::Q8(u8" 個"))) << script.Calls[0].Text.toStdString();
    EXPECT_EQ(goOn, c.answer == tv::mrOk);
    EXPECT_EQ(cancelled, c.answer == tv::mrCancel);
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, goOn ? 0700u : 0755u);
    if (!goOn) {
      EXPECT_EQ(brought::Snapshot(root), before);
      continue;
    }
    EXPECT_EQ(*prepared, tv::FromSystemPath(root));
    RespellCp932Names(tv::FromSystemPath(root));
    if (c.clash) {
      ASSERT_EQ(script.Calls.size(), 2u);
      EXPECT_TRUE(script.Calls[1].Text.contains(tv::Q8(u8"山田/山田.ini"))) << script.Calls[1].Text.toStdString();
      EXPECT_EQ(brought::ReadAll(root + "/山田/山田.ini"), "[Mail]\r\nPOP3=mine\r\n");
    } else {
      EXPECT_EQ(script.Calls.size(), 1u);  // nothing clashed: no report
      EXPECT_TRUE(tv::FindCp932Names(root).empty());
    }
    TAppData app(tv::FromSystemPath(root));
    TMailStore store(app);
    LoadAccounts(store.Tree, tv::FromSystemPath(root));
    EXPECT_EQ(store.Tree.Accounts.size(), 2u);
    if (c.twin) {
      EXPECT_EQ(brought::ReadAll(root + "/山田/note.txt"), "mine");
      EXPECT_TRUE(fs::exists(root + "/山田/受信フォルダ/20240102-00030500.txt"));
    }
    // The next start has nothing to ask or to report.
    const std::size_t calls = script.Calls.size();
    EXPECT_TRUE(AskToRespellCp932Names(tv::FromSystemPath(root)));
    RespellCp932Names(tv::FromSystemPath(root));
    EXPECT_EQ(script.Calls.size(), calls);
  }
}

}  // namespace
