// CP932 names on disk, found and respelled.
#include "platform/core/Cp932Names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace tv {

namespace {

bool IsDirectoryEntry(const std::string& dir, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::lstat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Collect(const std::string& dir, int depth, std::vector<TCp932Name>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::pair<std::string, bool>> entries;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name, IsDirectoryEntry(dir, e));
  }
  ::closedir(d);
  for (const auto& [name, isDir] : entries) {
    const std::string path = dir + "/" + name;
    if (isDir && depth < 64) Collect(path, depth + 1, out);
    if (const auto utf8 = Cp932NameAsUtf8(name)) out.push_back({path, dir + "/" + *utf8});
  }
}

// rename(2) that fails with EEXIST instead of replacing the target.
int RenameNoReplaceSys(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: check first (nothing else writes the data folder while it is locked).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

bool IsUtf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::optional<std::string> Cp932NameAsUtf8(std::string_view name) {
  if (IsUtf8(name) || !IsCp932Text(name)) return std::nullopt;
  std::string utf8 = SjisToUtf8(name);
  if (utf8.find('/') != std::string::npos) return std::nullopt;
  return utf8;
}

std::vector<TCp932Name> FindCp932Names(const std::string& root) {
  std::vector<TCp932Name> names;
  Collect(root, 0, names);
  return names;
}

namespace {

enum class TEntry { None, EmptyFile, File, EmptyDir, Dir };

// The mail list's index of a mail folder.
constexpr std::string_view kFolderIndex = "index.dat";

TEntry EntryOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return TEntry::None;
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return TEntry::Dir;
    bool empty = true;
    while (const dirent* e = ::readdir(d)) {
      if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") {
        empty = false;
        break;
      }
    }
    ::closedir(d);
    return empty ? TEntry::EmptyDir : TEntry::Dir;
  }
  return S_ISREG(st.st_mode) && st.st_size == 0 ? TEntry::EmptyFile : TEntry::File;
}

bool IsEmptyEntry(TEntry e) { return e == TEntry::EmptyFile || e == TEntry::EmptyDir; }

int RemoveEmptyEntry(const std::string& path, TEntry e) {
  return (e == TEntry::EmptyDir ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 ? 0 : errno;
}

// One entry to its UTF-8 path, by the rules of RespellCp932Names.
void Respell(const std::string& from, const std::string& to, bool dryRun, int depth, TRespellReport& report) {
  const TEntry source = EntryOf(from);
  if (source == TEntry::None) return;
  const TEntry target = EntryOf(to);
  const bool sourceDir = source == TEntry::Dir || source == TEntry::EmptyDir;
  const bool targetDir = target == TEntry::Dir || target == TEntry::EmptyDir;
  // Free, or taken by an empty file or directory that a non-empty entry takes over (an empty directory takes a
  // directory's entries by merging instead).
  const bool take = target == TEntry::None || (target == TEntry::EmptyFile && !IsEmptyEntry(source)) ||
                    (target == TEntry::EmptyDir && source == TEntry::File);
  if (!take) {
    if (!sourceDir || !targetDir || depth >= 64) {
      report.Clashes.push_back(to);
      return;
    }
    if (source == TEntry::EmptyDir) ++report.Renamed;  // it goes
    std::vector<std::string> children;
    bool hasIndex = false;
    if (DIR* d = ::opendir(from.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == kFolderIndex)
          hasIndex = true;
        else if (name != "." && name != "..")
          children.emplace_back(name);
      }
      ::closedir(d);
    }
    const std::size_t clashesBefore = report.Clashes.size();
    for (const std::string& name : children)
      Respell(from + "/" + name, to + "/" + Cp932NameAsUtf8(name).value_or(name), dryRun, depth + 1, report);
    if (hasIndex) {
      // A folder's index names its mail files. Where one of them clashed, the twin's file of that name is another
      // mail, so the index would show one mail and open another: it stays behind with the clashed file, and the
      // twin's folder is listed from its own files.
      const bool fileClashed = std::any_of(report.Clashes.begin() + static_cast<std::ptrdiff_t>(clashesBefore),
                                           report.Clashes.end(), [&to](const std::string& clash) {
                                             return clash.size() > to.size() + 1 && clash.compare(0, to.size(), to) == 0 &&
                                                    clash[to.size()] == '/' &&
                                                    clash.find('/', to.size() + 1) == std::string::npos;
                                           });
      if (fileClashed)
        report.Clashes.push_back(to + "/" + std::string(kFolderIndex));
      else
        Respell(from + "/" + std::string(kFolderIndex), to + "/" + std::string(kFolderIndex), dryRun, depth + 1,
                report);
    }
    // Emptied, the raw directory has nothing left to show; one that holds clashes stays.
    if (!dryRun && EntryOf(from) == TEntry::EmptyDir) (void)::rmdir(from.c_str());
    return;
  }
  ++report.Renamed;
  if (dryRun) return;
  int err = target == TEntry::None ? 0 : RemoveEmptyEntry(to, target);
  if (err == 0) err = RenameNoReplaceSys(from, to);
  if (err == 0) return;
  --report.Renamed;
  if (err == EEXIST || err == ENOTEMPTY)
    report.Clashes.push_back(to);
  else
    report.Failures.push_back(from);
}

}  // namespace

TRespellReport RespellCp932Names(const std::vector<TCp932Name>& names, bool dryRun) {
  TRespellReport report;
  for (const TCp932Name& n : names) Respell(n.Path, n.NewPath, dryRun, 0, report);
  return report;
}

bool HasNonUtf8Directory(const AnsiString& dir) {
  const std::string sys = ToSystemPath(dir);
  DIR* d = ::opendir(sys.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    if (!IsUtf8(e->d_name) && IsDirectoryEntry(sys, e)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace tv
