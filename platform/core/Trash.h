// The desktop's trash can (the freedesktop layout: files/ and info/*.trashinfo under $XDG_DATA_HOME/Trash).
#pragma once

#include "platform/core/Strings.h"

namespace tv {

// The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash (CP932 path).
[[nodiscard]] AnsiString HomeTrashDir();
// Moves a file or directory into the trash by a rename on the same file system, with its .trashinfo (original
// absolute path, deletion time). False when it cannot be trashed (another file system, no rights): then nothing
// was moved and no info file is left.
[[nodiscard]] bool MoveToTrash(const AnsiString& path, const AnsiString& trashDir = HomeTrashDir());

}  // namespace tv
