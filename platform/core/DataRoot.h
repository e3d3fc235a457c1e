// Where the program keeps its data, and the lock that lets one running copy use it at a time.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Strings.h"

namespace tv {

// The directory of this process's executable (a system path); empty when it cannot be read.
[[nodiscard]] std::string ExecutableDirectory();

// The data root as a system (UTF-8) path: the executable's directory when it already holds "tarvo.ini" (a
// folder brought from the original platform, or a portable copy); else "tarvo" under $XDG_DATA_HOME when that
// is an absolute path; else under home + "/.local/share". Null arguments count as unset variables.
[[nodiscard]] std::string ChooseDataRoot(const std::string& exeDir, const char* xdgDataHome, const char* home);

// ChooseDataRoot, created when it is missing; nothing when it cannot be created. Made readable by its owner
// only (mode 0700), an existing root too.
[[nodiscard]] std::optional<AnsiString> PrepareDataRoot(const std::string& exeDir, const char* xdgDataHome,
                                                        const char* home);

// An advisory lock on "tarvo.lock" in the data root. The kernel drops it when the process ends, crash
// included, so a lock file left behind never blocks a start; programs started from this one do not inherit it.
class TDataRootLock {
public:
  enum TResult { lrTaken, lrBusy, lrFailed };

  TDataRootLock() = default;
  ~TDataRootLock();
  TDataRootLock(const TDataRootLock&) = delete;
  TDataRootLock& operator=(const TDataRootLock&) = delete;

  // lrBusy: another process holds it. lrFailed: the lock file cannot be opened (a read-only folder).
  TResult Acquire(const AnsiString& root);
  void Release();

private:
  int fd_ = -1;
};

}  // namespace tv
