// Running a private server program for tests: its files, the start as an unprivileged process group that dies
// with the test, the wait until it listens on its loopback port and the stop.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HangGuard.h"
#include "tests/support/Loopback.h"

namespace tvtest {

inline void WriteServerFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadServerFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void ChownTree(const std::filesystem::path& root, uid_t uid, gid_t gid) {
  if (::chown(root.c_str(), uid, gid) != 0) throw std::runtime_error("chown " + root.string());
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (::lchown(e.path().c_str(), uid, gid) != 0) throw std::runtime_error("chown " + e.path().string());
}

// Starts program (argv[0] being args[0]) in its own process group, as uid:gid when the test runs as root. Standard input (and, without
// a log file, standard output) is /dev/null; with logPath, standard output and error go there.
inline pid_t StartServerProcess(const std::string& program, const std::vector<std::string>& args, uid_t uid, gid_t gid,
                                const std::string& logPath = {}) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    }
    // Set after the credential change, which clears it: the server goes when the test process dies.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) ::dup2(null, 0);
    if (logPath.empty()) {
      if (null >= 0) ::dup2(null, 1);
    } else {
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) {
        ::dup2(log, 1);
        ::dup2(log, 2);
      }
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  return pid;
}

// Waits until the server process itself listens on port. False (with pid -1) when it exited while mayRetry:
// most likely another server took the port between the probe and the bind, so the caller tries another one.
// Otherwise an early exit or a hang before listening calls stop and throws with "<name> ...: " and the log.
inline bool AwaitServerListening(pid_t& pid, int port, bool mayRetry, const std::string& name,
                                 const std::function<std::string()>& log, const std::function<void()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (!ProcessListensOn(pid, port)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      if (mayRetry) return false;
      const std::string text = log();
      stop();
      throw std::runtime_error(name + " exited at start: " + text);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      const std::string text = log();
      stop();
      throw std::runtime_error(name + " does not listen: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Stops the server with SIGTERM (3 s to go), then kills whatever is left in its process group.
inline void StopServerProcess(pid_t& pid) noexcept {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid)
      gone = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid, SIGKILL);
  if (!gone) ::waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace tvtest
