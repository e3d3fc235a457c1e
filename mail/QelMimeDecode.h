// Names of the attachment directory and files of a decoded message.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/core/Strings.h"

class TQelMime;

// The names under which the subdirectory holding the attachments of the loaded message (one path component,
// no separator) may stand, the name a new one gets first. With a Message-ID that is its one name: the field as
// stored (unfolded, not decoded). Without one: the DOS date-time of the Date field as read (0 when the field is
// missing or unreadable, never the current time) in decimal, followed by the bare From addresses joined with ",";
// the From as people read it gives the first, and the readings of earlier versions the others, so that the
// attachments they stored are still found. Each made safe as a file name and cut to 255 bytes of its UTF-8
// form; never empty.
[[nodiscard]] std::vector<AnsiString> AttachSubDirNames(TQelMime& mime);
// The one of those names whose directory `exists`, else the first: where the decoder writes, and where the mail
// store, the main window and emptying the trash look.
[[nodiscard]] AnsiString FindAttachSubDir(TQelMime& mime, const std::function<bool(const AnsiString& name)>& exists);

// One path component made safe: separators and the characters Windows refuses become full-width, control
// characters (NUL included) go, a name of dots only has its dots made full-width, and the UTF-8 form is cut
// to 255 bytes on a character boundary, keeping a short extension. Empty when nothing is left.
[[nodiscard]] AnsiString SafeComponentName(const AnsiString& name);

// Position of the next delimiter line "\r\n--boundary" (`delimiter`) at or after `from`, that is followed by
// "--", a blank, a line end or the end of the text; a longer boundary that merely starts with this one does
// not count. npos when there is none.
[[nodiscard]] std::size_t FindDelimiter(std::string_view text, std::string_view delimiter, std::size_t from);
