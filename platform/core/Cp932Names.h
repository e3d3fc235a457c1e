// Names on disk still spelled in CP932 bytes (an archive unpacked without name conversion, a copy from a
// Windows share): found and respelled in UTF-8, the spelling every other file function uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Strings.h"

namespace tv {

[[nodiscard]] bool IsUtf8(std::string_view bytes) noexcept;
// The UTF-8 spelling of a name that is not UTF-8 but reads as CP932 (every character defined); else nothing.
[[nodiscard]] std::optional<std::string> Cp932NameAsUtf8(std::string_view name);

struct TCp932Name {
  std::string Path;     // system path as on disk
  std::string NewPath;  // the same with its last component respelled
};
// Every entry below root (a system path) with such a name, deepest first, so that renaming them in order
// never changes a path still to come. Symbolic links are listed, not followed.
[[nodiscard]] std::vector<TCp932Name> FindCp932Names(const std::string& root);

struct TRespellReport {
  std::size_t Renamed = 0;            // entries renamed or moved into their UTF-8 twin
  std::vector<std::string> Clashes;   // UTF-8 paths taken by another entry: the raw one is left where it is
  std::vector<std::string> Failures;  // the rename failed for another reason: left alone
};
// Renames each entry to its UTF-8 spelling, never replacing an existing name. Where the UTF-8 spelling is a
// directory already (made by an earlier start, say), a raw directory's entries move into it one by one, by the
// same rule; a raw directory left empty goes. An empty file or directory of the UTF-8 spelling gives way to a
// non-empty raw one. A raw folder's index.dat, which names its mail files, stays behind when one of those files
// clashed (it would name another mail in the twin). dryRun: nothing is touched, Renamed counts what would change.
[[nodiscard]] TRespellReport RespellCp932Names(const std::vector<TCp932Name>& names, bool dryRun = false);

// True when the directory holds a subdirectory whose name is not UTF-8.
[[nodiscard]] bool HasNonUtf8Directory(const AnsiString& dir);

}  // namespace tv
