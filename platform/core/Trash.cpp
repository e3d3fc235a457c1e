// The desktop's trash can (the freedesktop layout: files/ and info/*.trashinfo under $XDG_DATA_HOME/Trash).
#include "platform/core/Trash.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/core/Files.h"

namespace tv {

namespace {

// Percent-encodes a UTF-8 path as the trash info's Path key wants it ("/" kept).
std::string PercentPath(const std::string& utf8) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Taken as unsigned so that a byte from 0x80 up gives a table index of 0 to 15. The byte 0xE3
  // splits into 14 and 3 and becomes "%E3".
  for (unsigned char c : utf8) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". A lone "/" gives an empty name, which
// MoveToTrash refuses.
std::string BaseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

// A relative XDG_DATA_HOME is passed over in favour of HOME. This only builds the path;
// MoveToTrash creates the directories.
AnsiString HomeTrashDir() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.local/share";
  else
    base = "/tmp";
  return FromSystemPath(base + "/Trash");
}

bool MoveToTrash(const AnsiString& path, const AnsiString& trashDir) {
  const std::string source = ToSystemPath(path);
  char resolved[PATH_MAX];
  // The entry itself, not what a link points to: only its directory is resolved.
  const std::string name = BaseName(source);
  const std::string parent = source.substr(0, source.size() - name.size());
  // A bare file name has an empty parent, so the current directory is resolved to make the
  // recorded path absolute.
  if (name.empty() || name == "." || name == ".." || ::realpath(parent.empty() ? "." : parent.c_str(), resolved) == nullptr)
    return false;
  std::string original = resolved;
  // Only the root comes back from realpath with a slash at its end; this avoids "//name" there.
  if (original.back() != '/') original += '/';
  original += name;

  const AnsiString files = trashDir + "/files", info = trashDir + "/info";
  if (!ForceDirectories(files) || !ForceDirectories(info)) return false;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string content = "[Trash Info]\nPath=" + PercentPath(original) + "\nDeletionDate=" + stamp + "\n";
  // Tries "a.txt", then "a.txt.2", "a.txt.3" and so on up to 9999, until both the info name and
  // the files name are free.
  for (int n = 1; n < 10000; ++n) {
    const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
    const std::string infoPath = ToSystemPath(info) + "/" + entry + ".trashinfo";
    // The info file is taken first and exclusively: it reserves the name in files/.
    const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    const std::string target = ToSystemPath(files) + "/" + entry;
    // rename would silently replace an existing file, hence the look at the target first.
    if (written && ::access(target.c_str(), F_OK) != 0 && ::rename(source.c_str(), target.c_str()) == 0) return true;
    // A target that exists without an info file of its own costs only this number: the reservation
    // is undone and the next one tried. A short write or a failed rename with no target there, as
    // across file systems, ends the attempt.
    const bool taken = written && ::access(target.c_str(), F_OK) == 0;
    ::unlink(infoPath.c_str());
    if (!taken) return false;
  }
  return false;
}

}  // namespace tv
