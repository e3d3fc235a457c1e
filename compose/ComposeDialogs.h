// What the compose dialogs show and store, without their windows: the rows of the attachment list, the line
// lists of the extension-header editor and the check of the Reply-To input.
#pragma once

#include <vector>

#include "platform/core/Strings.h"

// One row of the attachment list: file name, its directory, its size as "%d KB" (bytes / 1024, rounded down;
// "?" when the file cannot be read).
struct TAttachRow {
  AnsiString Name;
  AnsiString Dir;
  AnsiString Size;
};
[[nodiscard]] TAttachRow AttachRowOf(const AnsiString& path);

// Editor text to lines (CR LF separated; a final line break adds no empty line) and back.
[[nodiscard]] std::vector<AnsiString> LinesOfText(const AnsiString& text);
[[nodiscard]] AnsiString TextOfLines(const std::vector<AnsiString>& lines);

// Why a Reply-To text cannot be stored (CP932, naming the address as typed), or empty when it can: it is read
// and checked as the recipient fields are (UnsendableAddress), so a word holding "@" or "＠" is an address,
// never a name, and an address that is not ASCII is refused.
[[nodiscard]] AnsiString ReplyToRefusal(const WideString& text);
