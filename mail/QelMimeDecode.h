// Names of the attachment directory and files of a decoded message.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/Strings.h"

class TQelMime;

// The subdirectory that holds the attachments of one message (one path component, no separator): the
// Message-ID as stored (unfolded, not decoded); when there is none, the DOS date-time of the Date field as
// read (0 when the field is missing or unreadable, never the current time) in decimal, followed by the bare
// From addresses joined with ",". Made safe as a file name and cut to 255 bytes of its UTF-8 form.
// `dateField` is the raw Date value, `from` the decoded From field.
[[nodiscard]] AnsiString AttachSubDirName(const AnsiString& messageId, const AnsiString& dateField,
                                          const WideString& from);
// The same, read from the header block of the loaded message. The mail store and the main window use this to
// find the directory a receive-time decode wrote.
[[nodiscard]] AnsiString AttachSubDirName(TQelMime& mime);

// One path component made safe: separators and the characters Windows refuses become full-width, control
// characters (NUL included) go, a name of dots only has its dots made full-width, and the UTF-8 form is cut
// to 255 bytes on a character boundary, keeping a short extension. Empty when nothing is left.
[[nodiscard]] AnsiString SafeComponentName(const AnsiString& name);

// Position of the next delimiter line "\r\n--boundary" (`delimiter`) at or after `from`, that is followed by
// "--", a blank, a line end or the end of the text; a longer boundary that merely starts with this one does
// not count. npos when there is none.
[[nodiscard]] std::size_t FindDelimiter(std::string_view text, std::string_view delimiter, std::size_t from);
