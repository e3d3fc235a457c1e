// The data root and its single-writer lock.
#include "platform/core/DataRoot.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/Files.h"

namespace tv {

namespace {

std::string HomeFromPasswd() {
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

std::string ExecutableDirectory() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  exe.resize(static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

std::string ChooseDataRoot(const std::string& exeDir, const char* xdgDataHome, const char* home) {
  if (!exeDir.empty()) {
    struct stat st {};
    if (::stat((exeDir + "/tarvo.ini").c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exeDir;
  }
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rule says.
  if (xdgDataHome && *xdgDataHome == '/') return std::string(xdgDataHome) + "/tarvo";
  const std::string base = home && *home ? std::string(home) : HomeFromPasswd();
  return base + "/.local/share/tarvo";
}

std::optional<AnsiString> PrepareDataRoot(const std::string& exeDir, const char* xdgDataHome, const char* home) {
  const std::string root = ChooseDataRoot(exeDir, xdgDataHome, home);
  const AnsiString path = FromSystemPath(root);
  if (DirectoryExists(path)) {
    // A folder made by an earlier version, or brought in, may let other local users read the mail. One owned
    // by someone else refuses the change and stays as it is.
    (void)::chmod(root.c_str(), 0700);
    return path;
  }
  const std::size_t slash = root.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(FromSystemPath(root.substr(0, slash))))
    return std::nullopt;
  // Mail and account files: the owner's only.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  return path;
}

TDataRootLock::~TDataRootLock() { Release(); }

TDataRootLock::TResult TDataRootLock::Acquire(const AnsiString& root) {
  Release();
  const std::string path = ToSystemPath(root) + "/tarvo.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return lrFailed;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? lrBusy : lrFailed;
  }
  fd_ = fd;
  return lrTaken;
}

void TDataRootLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tv
