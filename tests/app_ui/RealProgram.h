// The real program as a child process, and a virtual X server with a window manager for it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tvtest {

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
  [[nodiscard]] pid_t Pid() const { return pid_; }
  // Waits up to ten seconds for the program to end by itself; its exit status, or -1 when it had to be killed.
  int Wait() { return Stop(0); }
  // Sends sig and waits up to ten seconds; the exit status, or -1 when it had to be killed.
  int Stop(int sig) {
    if (sig != 0) ::kill(pid_, sig);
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

// A virtual X server with a window manager that puts frames around windows, for the real program.
class XSession {
public:
  XSession() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0 || ::access("/usr/bin/icewm", X_OK) != 0) return;
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return;
    server_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(pipeFd[1]),
                                                               "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                      std::vector<std::pair<std::string, std::string>>{}, pipeFd[1]);
    ::close(pipeFd[1]);
    std::string number;
    char c;
    while (::read(pipeFd[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipeFd[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    wm_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/icewm"},
                                  std::vector<std::pair<std::string, std::string>>{{"DISPLAY", display_}});
    QTest::qWait(1000);
  }
  // Empty when Xvfb or icewm is missing or did not start.
  [[nodiscard]] const std::string& Display() const { return display_; }

private:
  std::unique_ptr<Child> server_;
  std::unique_ptr<Child> wm_;
  std::string display_;
};

}  // namespace tvtest
