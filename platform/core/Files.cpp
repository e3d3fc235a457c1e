// POSIX file operations behind CP932 paths: conversion at the system call, atomic replace, no-replace moves.
#include "platform/core/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "platform/core/CodePage.h"
#include "platform/core/TextCase.h"

namespace tv {
namespace {

constexpr auto npos = AnsiString::npos;

std::atomic<bool> gFaultSet{false};
std::mutex gFaultLock;
std::function<bool(FileOp, const AnsiString&)> gFault;
int gFaultError = 0;

// True when a test made this operation fail; errno is set as the test asked, or as a broken disk would set it.
bool Injected(FileOp op, const AnsiString& path) {
  if (!gFaultSet) return false;
  std::function<bool(FileOp, const AnsiString&)> hook;
  int error = 0;
  {
    std::lock_guard lock(gFaultLock);
    hook = gFault;
    error = gFaultError;
  }
  if (!hook || !hook(op, path)) return false;
  errno = error != 0 ? error : op == FileOp::Write ? ENOSPC : EIO;
  return true;
}

// After a failed fsync of fd: true when fd is a directory whose file system has no sync for directories (the
// kernel answers EINVAL; EBADF where a directory cannot be opened for writing). Its entries are then as durable
// as that file system makes them, and there is nothing more to ask for.
bool DirectorySyncUnsupported(int fd) {
  const int error = errno;
  if (error != EINVAL && error != EBADF) return false;
  struct stat st {};
  const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  errno = error;
  return directory;
}

// Closes a descriptor on every path out.
class Fd {
public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool Close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

private:
  int fd_;
};

bool WriteAll(int fd, const AnsiString& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<struct stat> Stat(const AnsiString& path) {
  struct stat st {};
  if (::stat(ToSystemPath(path).c_str(), &st) != 0) return std::nullopt;
  return st;
}

// "/" is below every trail byte, so splitting at the last one by byte is safe.
AnsiString DirectoryOf(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Byte length of the character starting at i.
std::size_t CharLength(const AnsiString& s, std::size_t i) {
  return IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

AnsiString CutComponent(const AnsiString& name, std::size_t maxBytes, bool keepExtension) {
  if (SjisToUtf8(name).size() <= maxBytes) return name;
  AnsiString ext;
  const std::size_t dot = name.rfind('.');  // "." is never a trail byte
  if (keepExtension && dot != npos && dot > 0 && SjisToUtf8(name.substr(dot)).size() <= 16) ext = name.substr(dot);
  const std::size_t budget = maxBytes - std::min(maxBytes, SjisToUtf8(ext).size());
  const AnsiString stem = name.substr(0, name.size() - ext.size());
  std::size_t used = 0, end = 0;
  while (end < stem.size()) {
    const std::size_t len = CharLength(stem, end);
    const std::size_t utf8 = SjisToUtf8(stem.substr(end, len)).size();
    if (used + utf8 > budget) break;
    used += utf8;
    end += len;
  }
  return stem.substr(0, end) + ext;
}

AnsiString Numbered(const AnsiString& target, int n) {
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == npos ? 0 : slash + 1;
  const std::size_t dot = target.rfind('.');
  const std::string suffix = "_" + std::to_string(n);
  if (dot == npos || dot <= nameStart) return target + suffix;
  return target.substr(0, dot) + suffix + target.substr(dot);
}

// Copies a regular file to a name that must not exist yet, and makes the copy durable. Returns 0, or the errno of
// the failure (EEXIST when the name is taken).
int CopyToNew(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EXDEV;
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
  if (out.get() < 0) return errno;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out.get(), AnsiString(buf, static_cast<std::size_t>(n)))) {
      ok = false;
      break;
    }
  }
  ok = ok && ::fsync(out.get()) == 0;
  ok = out.Close() && ok;
  if (!ok) {
    ::unlink(to.c_str());
    return EIO;
  }
  return 0;
}

bool Matches(ListKind kind, const std::string& dirSys, const dirent* e) {
  if (kind == ListKind::All) return true;
  unsigned char type = e->d_type;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    struct stat st {};
    if (::stat((dirSys + "/" + e->d_name).c_str(), &st) != 0) return false;
    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
  }
  return kind == ListKind::Files ? type == DT_REG : type == DT_DIR;
}

bool EndsWithNoCase(const AnsiString& name, const AnsiString& suffix) {
  if (name.size() < suffix.size()) return false;
  // The suffix must start on a character, not on the trail byte of one.
  std::size_t i = 0;
  const std::size_t start = name.size() - suffix.size();
  while (i < start) i += CharLength(name, i);
  return i == start && SameTextNoCase(name.substr(start), suffix);
}

// A free name for a temporary file in sysDir: hidden, never a ".txt", and telling whose it is, so that the
// leftovers of a killed writer can be told apart (RemoveStaleTemporaryFiles). Short and of a fixed form: a
// target's own name may already be near the length limit.
std::string TemporaryName(const std::string& sysDir) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 rng{std::random_device{}()};
  char name[64];
  std::snprintf(name, sizeof name, "/.tvtmp-%d-%u-%08x", static_cast<int>(::getpid()), counter++,
                static_cast<unsigned>(rng()));
  return sysDir + name;
}

// A second name under a temporary one for the entry sysPath: a hard link, or where the file system has none, a
// copy of a regular file's bytes. Empty when neither could be made.
std::string KeepAside(const std::string& sysPath, const std::string& sysDir, bool regular) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(sysDir);
    if (::link(sysPath.c_str(), name.c_str()) == 0) return name;
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return {};
    break;
  }
  for (int attempt = 0; regular && attempt < 100; ++attempt) {
    const std::string name = TemporaryName(sysDir);
    const int err = CopyToNew(sysPath, name);
    if (err == 0) return name;
    if (err != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string ToSystemPath(const AnsiString& path) { return SjisToUtf8(path); }

AnsiString FromSystemPath(const std::string& utf8) { return Utf8ToSjis(utf8); }

AnsiString FromWindowsPath(const AnsiString& path) {
  AnsiString out = path;
  for (std::size_t i = 0; i < out.size(); i += CharLength(out, i))
    if (out[i] == '\\') out[i] = '/';
  return out;
}

AnsiString CutPathComponents(const AnsiString& path, std::size_t maxBytes) {
  AnsiString out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const bool last = slash == npos;
    out += CutComponent(path.substr(start, last ? npos : slash - start), maxBytes, last);
    if (last) return out;
    out += '/';
    start = slash + 1;
  }
}

bool PathExists(const AnsiString& path) { return Stat(path).has_value(); }

bool FileExists(const AnsiString& path) {
  const auto st = Stat(path);
  return st && S_ISREG(st->st_mode);
}

bool DirectoryExists(const AnsiString& path) {
  const auto st = Stat(path);
  return st && S_ISDIR(st->st_mode);
}

std::optional<std::int64_t> FileSize(const AnsiString& path) {
  const auto st = Stat(path);
  if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st->st_size);
}

std::optional<std::int64_t> FileModifiedUnix(const AnsiString& path) {
  const auto st = Stat(path);
  if (!st) return std::nullopt;
  return static_cast<std::int64_t>(st->st_mtim.tv_sec);
}

std::optional<AnsiString> ReadFileBytes(const AnsiString& path) {
  Fd fd(::open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  AnsiString out;
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool WriteFileBytes(const AnsiString& path, const AnsiString& bytes) {
  Fd fd(::open(ToSystemPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  const bool ok = WriteAll(fd.get(), bytes);
  return fd.Close() && ok;
}

bool AppendFileBytes(const AnsiString& path, const AnsiString& bytes, bool sync) {
  Fd fd(::open(ToSystemPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd.get() < 0) return false;
  bool ok = !Injected(FileOp::Write, path) && WriteAll(fd.get(), bytes);
  if (ok && sync) ok = !Injected(FileOp::Sync, path) && ::fdatasync(fd.get()) == 0;
  return fd.Close() && ok;
}

bool SyncFile(const AnsiString& path) {
  Fd fd(::open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  return !Injected(FileOp::Sync, path) && ::fsync(fd.get()) == 0;
}

std::vector<SyncResult> SyncFiles(const std::vector<AnsiString>& paths) {
  std::vector<int> fds;
  std::vector<SyncResult> result;
  fds.reserve(paths.size());
  result.reserve(paths.size());
  for (const auto& path : paths) {
    fds.push_back(::open(ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    // Only a name that is no more is "gone"; a file that cannot be opened for another reason failed.
    result.push_back(fds.back() >= 0 ? SyncResult::Synced : errno == ENOENT ? SyncResult::Gone : SyncResult::Failed);
  }
  // Each fsync pays a journal commit of its own (about the cost of a whole group here); for a group one
  // syncfs of their file system is far cheaper, even though it flushes what others wrote there too.
  constexpr std::size_t kWholeFileSystem = 8;
  if (paths.size() >= kWholeFileSystem) {
    int synced = -1;  // -1 not tried, 0 failed, 1 done
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0) continue;
      if (synced < 0) synced = !Injected(FileOp::Sync, paths[i]) && ::syncfs(fds[i]) == 0 ? 1 : 0;
      if (synced == 0) result[i] = SyncResult::Failed;
      ::close(fds[i]);
    }
    return result;
  }
  for (const int fd : fds)
    if (fd >= 0) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    if ((Injected(FileOp::Sync, paths[i]) || ::fsync(fds[i]) != 0) && !DirectorySyncUnsupported(fds[i]))
      result[i] = SyncResult::Failed;
    ::close(fds[i]);
  }
  return result;
}

void SetFileFaultForTests(std::function<bool(FileOp op, const AnsiString& path)> hook, int error) {
  std::lock_guard lock(gFaultLock);
  gFaultSet = static_cast<bool>(hook);
  gFault = std::move(hook);
  gFaultError = error;
}

int RemoveStaleTemporaryFiles(const AnsiString& dir) {
  const std::string sysDir = ToSystemPath(dir.empty() ? AnsiString(".") : dir);
  DIR* d = ::opendir(sysDir.c_str());
  if (!d) return 0;
  int removed = 0;
  const int self = static_cast<int>(::getpid());
  while (const dirent* e = ::readdir(d)) {
    int pid = 0;
    unsigned counter = 0;
    if (std::sscanf(e->d_name, ".tvtmp-%d-%u-", &pid, &counter) != 2 || pid <= 0 || pid == self) continue;
    // A writer that is still alive may be about to rename its file.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

std::optional<AnsiString> WriteTemporaryFile(const AnsiString& dir, const AnsiString& bytes,
                                             std::optional<unsigned> mode, bool sync) {
  {
    // The leftovers of a killed writer go the first time this run writes into the directory.
    static std::mutex lock;
    static std::set<AnsiString> cleaned;
    std::unique_lock guard(lock);
    if (cleaned.insert(dir).second) {
      guard.unlock();
      (void)RemoveStaleTemporaryFiles(dir);
    }
  }
  const std::string sysDir = ToSystemPath(dir.empty() ? AnsiString(".") : dir);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(sysDir);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? (*mode & 0666) : 0666);
    if (fd < 0 && errno != EEXIST) return std::nullopt;
  }
  if (fd < 0) return std::nullopt;
  Fd file(fd);
  const AnsiString tempPath = gFaultSet ? FromSystemPath(temp) : AnsiString();
  bool ok = !Injected(FileOp::Write, tempPath) && WriteAll(fd, bytes);
  if (ok && mode) ok = ::fchmod(fd, *mode & 07777) == 0;
  if (ok && sync) ok = !Injected(FileOp::Sync, tempPath) && ::fsync(fd) == 0;
  ok = file.Close() && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    return std::nullopt;
  }
  return FromSystemPath(temp);
}

bool SyncDirectory(const AnsiString& dir) {
  Fd d(::open(ToSystemPath(dir.empty() ? AnsiString(".") : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() < 0) return false;
  return (!Injected(FileOp::Sync, dir) && ::fsync(d.get()) == 0) || DirectorySyncUnsupported(d.get());
}

bool ReplaceFileAtomic(const AnsiString& path, const AnsiString& bytes, bool sync, std::optional<unsigned> mode) {
  const std::string sysPath = ToSystemPath(path);
  struct stat existing {};
  const bool exists = ::lstat(sysPath.c_str(), &existing) == 0;
  if (!mode && exists) {
    if (const auto target = Stat(path)) mode = target->st_mode & 07777;
  }
  const AnsiString dir = DirectoryOf(path);
  const auto temp = WriteTemporaryFile(dir, bytes, mode, sync);
  if (!temp) return false;
  const std::string sysTemp = ToSystemPath(*temp);
  // Until the new bytes are durable the old ones stay under a second name (a hard link, or a copy where the file
  // system has none): a directory sync that fails after the rename puts them back, so that false always means
  // the old bytes are in place.
  std::string kept;
  if (sync && exists && !S_ISDIR(existing.st_mode)) {
    kept = KeepAside(sysPath, ToSystemPath(dir), S_ISREG(existing.st_mode));
    // Without a second name a failed directory sync could neither put the old bytes back nor be reported: the
    // write is refused while the old bytes are still what a reader finds.
    if (kept.empty()) {
      ::unlink(sysTemp.c_str());
      return false;
    }
  }
  if (Injected(FileOp::Rename, path) || ::rename(sysTemp.c_str(), sysPath.c_str()) != 0) {
    ::unlink(sysTemp.c_str());
    if (!kept.empty()) ::unlink(kept.c_str());
    return false;
  }
  if (!sync || SyncDirectory(dir)) {
    if (!kept.empty()) ::unlink(kept.c_str());
    return true;
  }
  if (!exists) return ::unlink(sysPath.c_str()) != 0;  // no file, as before
  if (::rename(kept.c_str(), sysPath.c_str()) == 0) return false;
  // The old bytes could not be put back: the new ones are what a reader finds, and false would deny them.
  ::unlink(kept.c_str());
  return true;
}

bool SamePath(const AnsiString& a, const AnsiString& b) {
  const auto x = Stat(a);
  const auto y = Stat(b);
  return x && y && x->st_dev == y->st_dev && x->st_ino == y->st_ino;
}

std::optional<AnsiString> MoveNoReplace(const AnsiString& source, const AnsiString& target) {
  const std::string src = ToSystemPath(source);
  const auto from = Stat(source);
  if (!from) return std::nullopt;
  if (const auto to = Stat(target); to && to->st_dev == from->st_dev && to->st_ino == from->st_ino)
    return source;  // already there: moving it onto itself must not lose it
  for (int n = 0; n < 100000; ++n) {
    const AnsiString candidate = n == 0 ? target : Numbered(target, n);
    const std::string dst = ToSystemPath(candidate);
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != EXDEV) return std::nullopt;
    // File systems without the no-replace rename, or another file system: a hard link never replaces either;
    // failing that, copy into a name created exclusively.
    if (errno != EXDEV) {
      if (::link(src.c_str(), dst.c_str()) == 0) {
        ::unlink(src.c_str());
        return candidate;
      }
      if (errno == EEXIST) continue;
    }
    // The copy reaches the disk before the source goes.
    const int err = CopyToNew(src, dst);
    if (err == 0) {
      ::unlink(src.c_str());
      return candidate;
    }
    if (err != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool RenameNoReplace(const AnsiString& source, const AnsiString& target) {
  if (Injected(FileOp::Rename, target)) return false;
  const std::string src = ToSystemPath(source), dst = ToSystemPath(target);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  if (::lstat(dst.c_str(), &st) == 0) return false;
  return ::rename(src.c_str(), dst.c_str()) == 0;
}

bool ForceDirectories(const AnsiString& path) {
  std::error_code ec;
  std::filesystem::create_directories(ToSystemPath(path), ec);
  return DirectoryExists(path);
}

bool DeleteFile(const AnsiString& path) { return ::unlink(ToSystemPath(path).c_str()) == 0; }

bool RemoveDirectory(const AnsiString& path) { return ::rmdir(ToSystemPath(path).c_str()) == 0; }

bool RemoveTree(const AnsiString& path) {
  std::error_code ec;
  std::filesystem::remove_all(ToSystemPath(path), ec);
  return !ec;
}

std::vector<AnsiString> ListDirectory(const AnsiString& dir, ListKind kind) {
  std::vector<AnsiString> names;
  const std::string dirSys = ToSystemPath(dir);
  DIR* d = ::opendir(dirSys.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!Matches(kind, dirSys, e)) continue;
    // An ASCII name is its own CP932 spelling: most mail files are, and a folder holds thousands.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      names.push_back(name);
      continue;
    }
    AnsiString cp932 = FromSystemPath(name);
    if (ToSystemPath(cp932) != name) continue;
    names.push_back(std::move(cp932));
  }
  ::closedir(d);
  // Sorted by a folded key made once per name (the order of CompareTextNoCase, exact bytes breaking ties)
  // instead of folding both names in every comparison.
  std::vector<std::pair<AnsiString, AnsiString>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) {
    AnsiString key = name;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const auto c = static_cast<unsigned char>(key[i]);
      if (IsSjisLeadByte(c)) {
        ++i;  // its trail byte is no letter
      } else if (c >= 'a' && c <= 'z') {
        key[i] = static_cast<char>(c - 32);
      }
    }
    keyed.emplace_back(std::move(key), std::move(name));
  }
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
  return names;
}

std::vector<AnsiString> ListFilesWithExtension(const AnsiString& dir, const AnsiString& extension) {
  std::vector<AnsiString> names = ListDirectory(dir, ListKind::Files);
  std::erase_if(names, [&](const AnsiString& n) { return !EndsWithNoCase(n, extension); });
  return names;
}

std::optional<AnsiString> FindNameNoCase(const AnsiString& dir, const AnsiString& name) {
  const std::vector<AnsiString> names = ListDirectory(dir);
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  for (const AnsiString& n : names)
    if (SameTextNoCase(n, name)) return n;
  return std::nullopt;
}

}  // namespace tv
