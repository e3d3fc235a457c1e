// CP932 names on disk, found and respelled.
#include "platform/core/Cp932Names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
  if (IsUtf8(name)) return std::nullopt;
  std::string utf8 = SjisToUtf8(name);
  // Undefined codes decode to substitutes that do not come back: such a name is not CP932.
  if (Utf8ToSjis(utf8) != name || utf8.find('/') != std::string::npos) return std::nullopt;
  return utf8;
}

std::vector<TCp932Name> FindCp932Names(const std::string& root) {
  std::vector<TCp932Name> names;
  Collect(root, 0, names);
  return names;
}

TRespellReport RespellCp932Names(const std::vector<TCp932Name>& names) {
  TRespellReport report;
  for (const TCp932Name& n : names) {
    const int err = RenameNoReplaceSys(n.Path, n.NewPath);
    if (err == 0)
      ++report.Renamed;
    else if (err == EEXIST || err == ENOTEMPTY)
      report.Clashes.push_back(n.NewPath);
    else
      report.Failures.push_back(n.Path);
  }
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
