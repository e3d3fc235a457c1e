// Files and directories addressed by CP932 paths with "/" between components.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/Strings.h"

namespace tv {

// The UTF-8 form handed to the system, and back. A name whose UTF-8 form has no CP932 spelling cannot be
// reached through a CP932 path; FromSystemPath gives "?" for such characters.
[[nodiscard]] std::string ToSystemPath(const AnsiString& path);
[[nodiscard]] AnsiString FromSystemPath(const std::string& utf8);
// A stored path of the Windows form: every "\" that is a character of its own (not the trail byte of "ソ")
// becomes "/".
[[nodiscard]] AnsiString FromWindowsPath(const AnsiString& path);

// Each component cut, on a character boundary, so that its UTF-8 form is at most maxBytes long; a short
// extension (".txt") of the last component is kept and the name before it is cut instead.
[[nodiscard]] AnsiString CutPathComponents(const AnsiString& path, std::size_t maxBytes = 255);

[[nodiscard]] bool PathExists(const AnsiString& path);       // anything, symbolic links followed
[[nodiscard]] bool FileExists(const AnsiString& path);       // a regular file
[[nodiscard]] bool DirectoryExists(const AnsiString& path);
[[nodiscard]] std::optional<std::int64_t> FileSize(const AnsiString& path);
[[nodiscard]] std::optional<std::int64_t> FileModifiedUnix(const AnsiString& path);  // seconds since 1970 UTC
// Both paths name one existing file or directory (links followed): two spellings of one folder compare equal.
[[nodiscard]] bool SamePath(const AnsiString& a, const AnsiString& b);

// Whole-file bytes; nothing when the file cannot be read.
[[nodiscard]] std::optional<AnsiString> ReadFileBytes(const AnsiString& path);
// Creates or truncates the file in place: for work files only, never for user data.
[[nodiscard]] bool WriteFileBytes(const AnsiString& path, const AnsiString& bytes);
// Writes a temporary file in the same directory and renames it over path, so that readers see the old or the
// new content and never a part. With sync the data and the directory entry reach the disk before it returns.
// False always leaves the old bytes (or no file) in place, also when the directory sync after the rename failed.
// The file keeps the replaced file's permissions, or takes `mode` when given (from the temporary file's creation
// on, so a private file is never readable by others even for a moment).
[[nodiscard]] bool ReplaceFileAtomic(const AnsiString& path, const AnsiString& bytes, bool sync = true,
                                     std::optional<unsigned> mode = std::nullopt);
// Writes bytes to a new hidden temporary file in dir (".tvtmp-...", never a ".txt"), with `mode` when given,
// synced when asked; returns its path, or nothing (and no file) on failure. The caller renames or deletes it.
[[nodiscard]] std::optional<AnsiString> WriteTemporaryFile(const AnsiString& dir, const AnsiString& bytes,
                                                           std::optional<unsigned> mode = std::nullopt,
                                                           bool sync = true);
// Appends bytes to the file, creating it when missing; with sync its data reaches the disk before it returns.
[[nodiscard]] bool AppendFileBytes(const AnsiString& path, const AnsiString& bytes, bool sync = false);
// Makes a file's content durable.
[[nodiscard]] bool SyncFile(const AnsiString& path);
enum class SyncResult { Synced, Gone, Failed };
// The same for several files (or directories) at the cost of about one (a group of 8 or more by one sync of
// their file system, which must be the same for all). Gone: the path names nothing any more.
[[nodiscard]] std::vector<SyncResult> SyncFiles(const std::vector<AnsiString>& paths);
// Removes the temporary files WriteTemporaryFile left in dir when their writer was killed (its process is
// gone); returns how many. WriteTemporaryFile does this the first time a run writes into a directory.
int RemoveStaleTemporaryFiles(const AnsiString& dir);
// Makes the directory's entries (a rename into it) durable; false when the system says it could not. A file
// system that has no sync for directories (EINVAL, or EBADF) counts as done, here and in SyncFiles; any other
// failure does not.
bool SyncDirectory(const AnsiString& dir);

// Tests make writes, syncs and renames fail where the hook says so (true: the operation fails with `error`, or
// when 0 as a full or broken disk would). The path is the file written, synced or renamed to, or the directory
// synced.
enum class FileOp { Write, Sync, Rename };
void SetFileFaultForTests(std::function<bool(FileOp op, const AnsiString& path)> hook, int error = 0);

// Moves a file or directory to target without ever replacing what is there. When target is taken the next free
// name is used: "stem_1.ext", "stem_2.ext", ... (the extension is the part from the last "." of the last
// component; a name without one, or starting with its only ".", just gets "_1", "_2"). Works across file
// systems for regular files. Returns the path used, or nothing when the move failed (the source is then kept).
[[nodiscard]] std::optional<AnsiString> MoveNoReplace(const AnsiString& source, const AnsiString& target);
// Renames, failing when target exists.
[[nodiscard]] bool RenameNoReplace(const AnsiString& source, const AnsiString& target);

// Creates the directory and every missing parent; true when it exists afterwards.
[[nodiscard]] bool ForceDirectories(const AnsiString& path);
[[nodiscard]] bool DeleteFile(const AnsiString& path);
[[nodiscard]] bool RemoveDirectory(const AnsiString& path);  // an empty one
// The directory and everything below it; symbolic links are removed, not followed.
[[nodiscard]] bool RemoveTree(const AnsiString& path);

enum class ListKind { Files, Directories, All };
// Names (not paths) in the directory, "." and ".." left out, sorted by name: ASCII letters compare without
// case, other bytes by value, exact bytes break ties. Names without a CP932 spelling are left out, since no
// CP932 path could open them. An unreadable directory lists as empty.
[[nodiscard]] std::vector<AnsiString> ListDirectory(const AnsiString& dir, ListKind kind = ListKind::All);
// Regular files whose name ends in extension (".txt"), ASCII case ignored, in the same order.
[[nodiscard]] std::vector<AnsiString> ListFilesWithExtension(const AnsiString& dir, const AnsiString& extension);
// The spelling on disk of the entry named like name ("D.ini" finds "d.INI"), ASCII case ignored; an exact
// match wins. Nothing when there is none.
[[nodiscard]] std::optional<AnsiString> FindNameNoCase(const AnsiString& dir, const AnsiString& name);

}  // namespace tv
