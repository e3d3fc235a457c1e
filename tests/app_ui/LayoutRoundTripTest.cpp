// The window layout written at close comes back exactly at the next start, run after run.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "platform/core/IniFile.h"
#include "platform/ui/QtStrings.h"

namespace {

constexpr std::array<const char*, 6> kReaderKeys = {"Left", "Top", "Width", "Height", "TreeWidth", "ListHeight"};

std::string ReaderText(const AnsiString& iniPath) {
  const tv::IniFile ini(iniPath);
  std::string text;
  for (const char* key : kReaderKeys) text += std::string(key) + "=" + ini.ReadString("Reader", key, "-") + " ";
  return text;
}

void WriteReader(const AnsiString& iniPath, const char* showSetting, const char* lock) {
  tv::IniFile ini(iniPath);
  const std::pair<const char*, const char*> values[] = {
      {"ShowSetting", showSetting}, {"SplitterLock", lock}, {"Left", "100"},      {"Top", "80"},
      {"Width", "760"},             {"Height", "560"},      {"TreeWidth", "150"}, {"ListHeight", "260"}};
  for (const auto& [key, value] : values) ini.WriteString("Reader", key, value);
  ini.Save();
}

// Starts and closes the main window as the user would, with no action in between; the Reader values it wrote.
std::string StartAndClose(const AnsiString& root) {
  TTarvoVoskMainForm form(root);
  form.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(20);
  form.ActionClose->trigger();
  QTest::qWait(1);
  return ReaderText(root + "/tarvo.ini");
}

TEST(LayoutRoundTrip, TenStartsAndClosesKeepTheReaderValues) {
  const struct {
    const char* ShowSetting;
    const char* Lock;
  } cases[] = {{"2", "0"}, {"2", "1"}, {"0", "0"}, {"0", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ShowSetting ") + c.ShowSetting + ", SplitterLock " + c.Lock);
    QTemporaryDir dir;
    const AnsiString root = tv::FromQ(dir.path());
    WriteReader(root + "/tarvo.ini", c.ShowSetting, c.Lock);
    const std::string first = StartAndClose(root);
    for (int run = 2; run <= 10; ++run) EXPECT_EQ(StartAndClose(root), first) << "run " << run;
    if (std::string(c.ShowSetting) == "2") EXPECT_EQ(first.substr(0, first.find(" TreeWidth")), "Left=100 Top=80 Width=760 Height=560");
    if (std::string(c.Lock) == "1" && std::string(c.ShowSetting) == "2") {
      EXPECT_NE(first.find("TreeWidth=150 ListHeight=260"), std::string::npos) << first;
    }
  }
}

// With the splitters locked, panes set by hand stay through resizes and come back at the next start.
TEST(LayoutRoundTrip, LockedPanesSetByHandSurviveResizesAndRestarts) {
  QTemporaryDir dir;
  const AnsiString root = tv::FromQ(dir.path());
  WriteReader(root + "/tarvo.ini", "2", "1");
  {
    TTarvoVoskMainForm form(root);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.SetTreePanelWidth(222);
    form.SetViewPanelHeight(188);
    form.resize(900, 640);
    QTest::qWait(20);
    EXPECT_EQ(form.TreePanelWidth(), 222);
    EXPECT_EQ(form.ViewPanelHeight(), 188);
    form.ActionClose->trigger();
  }
  const std::string written = ReaderText(root + "/tarvo.ini");
  EXPECT_EQ(written, "Left=100 Top=80 Width=900 Height=640 TreeWidth=222 ListHeight=188 ");
  EXPECT_EQ(StartAndClose(root), written);
}

// A child process started with extra environment, stopped (SIGTERM, then SIGKILL) when it goes out of scope.
class Child {
public:
  Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
        int keepFd = -1) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd) ::close(fd);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0) Stop(SIGKILL);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Sends sig and waits up to ten seconds; the exit status, or -1 when it had to be killed.
  int Stop(int sig) {
    ::kill(pid_, sig);
    int status = 0;
    for (int i = 0; i < 400; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      ::usleep(25000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }

private:
  pid_t pid_ = -1;
};

bool LockHeld(const std::string& root) {
  const int fd = ::open((root + "/tarvo.lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// The real program under a virtual X server with a window manager that puts frames around windows: started
// and closed (as at log-out) ten times with no action in between.
TEST(LayoutRoundTrip, UnderAWindowManagerTheWindowStaysPut) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/icewm", X_OK) != 0)
    GTEST_SKIP() << "needs Xvfb and icewm";
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  Child server({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipeFd[1]), "-screen", "0", "1024x768x24", "-nolisten",
                "tcp"},
               {}, pipeFd[1]);
  ::close(pipeFd[1]);
  std::string number;
  char c;
  while (::read(pipeFd[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(pipeFd[0]);
  if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
  const std::string display = ":" + number;
  Child wm({"/usr/bin/icewm"}, {{"DISPLAY", display}});
  QTest::qWait(1000);

  for (const char* lock : {"0", "1"}) {
    SCOPED_TRACE(std::string("SplitterLock ") + lock);
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::copy_file(TARVO_PROGRAM, root + "/tarvo");
    WriteReader(tv::FromQ(dir.path()) + "/tarvo.ini", "2", lock);
    std::string first;
    for (int run = 1; run <= 10; ++run) {
      Child program({root + "/tarvo"}, {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
      bool started = false;
      for (int i = 0; i < 200 && !started; ++i) {
        started = LockHeld(root) && std::filesystem::exists(root + "/work/Attach");
        QTest::qWait(25);
      }
      ASSERT_TRUE(started) << "run " << run;
      QTest::qWait(400);  // mapped and framed by the window manager
      const int status = program.Stop(SIGTERM);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
      const std::string reader = ReaderText(tv::FromQ(dir.path()) + "/tarvo.ini");
      if (run == 1) {
        first = reader;
        EXPECT_EQ(first.substr(0, first.find(" TreeWidth")), "Left=100 Top=80 Width=760 Height=560");
      } else {
        EXPECT_EQ(reader, first) << "run " << run;
      }
    }
  }
}

}  // namespace
