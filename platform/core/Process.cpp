// Command-line splitting by the Windows start-up rules, and child processes started with posix_spawn.
#include "platform/core/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/core/CodePage.h"
#include "platform/core/Threads.h"

extern char** environ;

namespace tv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Bytes of the character at i: a CP932 trail byte may be '\\' or '"' and must never be read as one.
std::size_t CharLength(const AnsiString& s, std::size_t i) {
  return IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

void SplitArgumentsFrom(const AnsiString& s, std::size_t i, std::vector<AnsiString>& out) {
  const std::size_t n = s.size();
  for (;;) {
    while (i < n && IsBlank(s[i])) ++i;
    if (i >= n) return;
    AnsiString arg;
    bool inQuotes = false;
    for (;;) {
      std::size_t backslashes = 0;
      while (i < n && s[i] == '\\') {
        ++i;
        ++backslashes;
      }
      bool copy = true;
      if (i < n && s[i] == '"') {
        if (backslashes % 2 == 0) {
          if (inQuotes && i + 1 < n && s[i + 1] == '"') {
            ++i;  // "" inside quotes: one literal quote, still quoted
          } else {
            copy = false;
            inQuotes = !inQuotes;
          }
        }
        backslashes /= 2;
      }
      arg.append(backslashes, '\\');
      if (i >= n || (!inQuotes && IsBlank(s[i]))) break;
      const std::size_t len = CharLength(s, i);
      if (copy) arg.append(s, i, len);
      i += len;
    }
    out.push_back(std::move(arg));
  }
}

AnsiString ErrorText(const AnsiString& what, int error) {
  const char* desc = strerrordesc_np(error);
  return what + ": " + (desc ? desc : "error " + std::to_string(error));
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::vector<AnsiString> SplitArguments(const AnsiString& parameters) {
  std::vector<AnsiString> out;
  SplitArgumentsFrom(parameters, 0, out);
  return out;
}

std::vector<AnsiString> SplitCommandLine(const AnsiString& commandLine) {
  std::vector<AnsiString> out;
  const std::size_t n = commandLine.size();
  std::size_t i = 0;
  while (i < n && IsBlank(commandLine[i])) ++i;
  if (i >= n) return out;
  // The program name: quotes group and vanish, backslashes are plain path separators.
  AnsiString program;
  bool inQuotes = false;
  while (i < n && (inQuotes || !IsBlank(commandLine[i]))) {
    if (commandLine[i] == '"') {
      inQuotes = !inQuotes;
      ++i;
      continue;
    }
    const std::size_t len = CharLength(commandLine, i);
    program.append(commandLine, i, len);
    i += len;
  }
  out.push_back(std::move(program));
  SplitArgumentsFrom(commandLine, i, out);
  return out;
}

// ---- Child processes -----------------------------------------------------------------------------------

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), exitCode_(other.exitCode_) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = other.pid_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() noexcept {
  if (pid_ > 0 && !exitCode_) {
    // Nobody waits any more; reap it when it ends so that it does not stay a zombie.
    try {
      std::thread([pid = pid_] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (...) {
      // No thread to spare: the child stays a zombie until the program ends.
    }
  }
  pid_ = -1;
}

int ChildProcess::Wait() {
  if (exitCode_) return *exitCode_;
  if (pid_ <= 0) throw ProcessError("wait: no process");
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) throw ProcessError(ErrorText("wait", errno));
  }
  exitCode_ = ExitCodeOf(status);
  return *exitCode_;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exitCode_) return exitCode_;
  if (pid_ <= 0) throw ProcessError("wait: no process");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exitCode_ = ExitCodeOf(status);
      return exitCode_;
    }
    if (r < 0 && errno != EINTR) throw ProcessError(ErrorText("wait", errno));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

ChildProcess Spawn(const std::vector<AnsiString>& argv, const AnsiString& directory) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("spawn: no program");
  std::vector<std::string> utf8;
  utf8.reserve(argv.size());
  for (const AnsiString& a : argv) utf8.push_back(SjisToUtf8(a));
  std::vector<char*> args;
  for (std::string& a : utf8) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The child starts with every signal unblocked and at its default, whatever this process set for itself.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const std::string dir = SjisToUtf8(directory);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw ProcessError(ErrorText("spawn: " + argv[0], rc));
  return ChildProcess(pid);
}

bool OpenDocument(const AnsiString& path, std::function<void()> notOpened) {
  std::optional<ChildProcess> opener;
  try {
    opener.emplace(Spawn({"xdg-open", path}));
  } catch (const ProcessError&) {
    return false;
  }
  if (!notOpened) return true;  // let go at once: reaped in the background
  // The opener may stay until the application it started ends, so its verdict is waited for on a thread of
  // its own. Without a thread to spare it is let go unwatched.
  try {
    std::thread([opener = std::move(*opener), notOpened = std::move(notOpened)]() mutable {
      if (opener.Wait() != 0) (void)Synchronize(notOpened);
    }).detach();
  } catch (const std::system_error&) {
  }
  return true;
}

}  // namespace tv
