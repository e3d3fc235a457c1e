// The real notification area: a private Xvfb display with trayer as its XEmbed tray host, and a copy of this
// test program on it (QT_QPA_PLATFORM=xcb) that minimises a window to the tray and back.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/HangGuard.h"
#include "tests/support/TempDir.h"
#include "widgets/TrayIcon.h"

extern char** environ;

namespace {

// A started program, stopped by its process id at the end of the scope.
class Child {
public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& dir) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& x : extraEnv) replaced |= x.substr(0, x.find('=')) == name;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir);
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    std::filesystem::current_path(cwd);
  }
  ~Child() { Stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  [[nodiscard]] bool Started() const { return pid_ > 0; }
  // The exit status, or -1 when it ran past the limit (then it is stopped).
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
};

bool Exists(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Pumps events until pred holds; false when it never does.
template <class Pred>
bool WaitFor(Pred pred) {
  return QTest::qWaitFor(pred, tvtest::kHangGuardMs);
}

TEST(TrayOnXvfb, MinimisingPlacesTheIconAndRestoringRemovesIt) {
  if (!Exists("Xvfb") || !Exists("trayer")) GTEST_SKIP() << "xvfb or trayer missing";
  tvtest::TempDir dir;
  // Xvfb picks a free display itself and reports its number, so parallel tests never share one.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Child xvfb({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {},
             dir.Path());
  ::close(fds[1]);
  ASSERT_TRUE(xvfb.Started());
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string name = ":" + number;
  Child trayer({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                "--height", "24", "--SetDockType", "true"},
               {"DISPLAY=" + name}, dir.Path());
  ASSERT_TRUE(trayer.Started());
  Child run({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=TrayOnXvfbChild.*"},
            {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb", "TARVO_TRAY_CHILD=1", "HOME=" + dir.Path(),
             "XDG_RUNTIME_DIR=" + dir.Path()},
            dir.Path());
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Wait(tvtest::kHangGuard), 0) << "the run on the display failed";
}

// Runs only as the child of the test above.
TEST(TrayOnXvfbChild, OnTheDisplay) {
  if (!std::getenv("TARVO_TRAY_CHILD")) GTEST_SKIP() << "started by TrayOnXvfb only";
  ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "no tray host";
  QWidget window;
  window.resize(200, 100);
  TTrayIcon tray(&window);
  QPixmap pm(22, 22);
  pm.fill(Qt::blue);
  tray.SetIcon(QIcon(pm));
  tray.SetMinimized(true);
  tray.HideOnTaskBar = true;
  tray.Loaded();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(tray.Backend().IsShown());
  window.showMinimized();
  EXPECT_TRUE(WaitFor([&] { return !tray.Backend().Geometry().isEmpty(); })) << "the icon was not placed";
  EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); })) << "the window stays on the task bar";
  tray.RestoreOwner();
  EXPECT_TRUE(WaitFor([&] { return window.isVisible() && !tray.Backend().IsShown(); }));
}

}  // namespace
