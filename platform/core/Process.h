// Windows-style command lines split into arguments, programs started without a shell, documents opened.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/Strings.h"

namespace tv {

class ProcessError : public Exception {
public:
  using Exception::Exception;
};

// Splits a whole command line as a Windows program's start-up code reads it: the first word is the program
// name (quotes group, backslashes are plain), the rest as SplitArguments. CP932 text, walked by character.
[[nodiscard]] std::vector<AnsiString> SplitCommandLine(const AnsiString& commandLine);
// Splits parameters: blanks and tabs separate outside quotes; 2n backslashes before a quote give n and the
// quote opens or closes a quoted part, 2n+1 give n and a literal quote; "" inside quotes is a literal quote;
// other backslashes are plain.
[[nodiscard]] std::vector<AnsiString> SplitArguments(const AnsiString& parameters);

// A started program. A ChildProcess let go before its program ended is reaped in the background.
class ChildProcess {
public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  [[nodiscard]] int Pid() const noexcept { return pid_; }
  // The exit code, or 128 + the signal number when a signal ended the program.
  [[nodiscard]] int Wait();
  // As Wait; empty when the program is still running at the time-out.
  [[nodiscard]] std::optional<int> Wait(std::chrono::milliseconds timeout);

private:
  friend ChildProcess Spawn(const std::vector<AnsiString>&, const AnsiString&);
  explicit ChildProcess(int pid) : pid_(pid) {}
  void Release() noexcept;

  int pid_ = -1;
  std::optional<int> exitCode_;
};

// Starts argv[0] (looked up on PATH when it has no "/") with argv as its arguments, no shell, in directory
// (the current one when empty). CP932 text, passed on as UTF-8. Throws ProcessError when it cannot start.
ChildProcess Spawn(const std::vector<AnsiString>& argv, const AnsiString& directory = {});

// Hands a file or URL (CP932) to the desktop's default application and does not wait; false when the
// opener cannot be started. notOpened, when given, runs later on the UI thread when the opener ends saying that
// nothing opened the target (any exit but 0; it may also stay until the application it started ends).
[[nodiscard]] bool OpenDocument(const AnsiString& path, std::function<void()> notOpened = {});

}  // namespace tv
