// Macro files on disk: CP932 as the program writes them, or UTF-8 (with or without a byte-order mark) as the
// editors of the desktop write them. In memory a macro is CP932 text.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Strings.h"

enum class TMacroFileEncoding { CP932, UTF8, UTF8Bom };
// The line end the file uses, as its first line end shows; a file without one gets CR LF.
enum class TMacroLineBreak { CrLf, Lf, Cr };

struct TMacroFileText {
  AnsiString Text;  // CP932, with the file's line ends
  // The characters of a UTF-8 file that CP932 does not keep as they are, each once: "?" or a look-alike in Text.
  WideString Replaced;
  TMacroFileEncoding Encoding = TMacroFileEncoding::CP932;
  TMacroLineBreak LineBreak = TMacroLineBreak::CrLf;
};

// A file with the UTF-8 byte-order mark, or one that is well-formed UTF-8 with characters beyond ASCII, is
// UTF-8: CP932 Japanese is practically never well-formed UTF-8 (its common lead bytes 0x81-0x9F cannot start a
// UTF-8 character), while UTF-8 Japanese is often well-formed CP932. Anything else is CP932.
[[nodiscard]] TMacroFileText DecodeMacroFile(std::string_view Bytes);
// Text in Encoding, its CR LF line ends (the editor's) written as LineBreak; characters CP932 lacks were already
// '?' when the file was read.
[[nodiscard]] std::string EncodeMacroFile(const AnsiString& Text, TMacroFileEncoding Encoding,
                                          TMacroLineBreak LineBreak = TMacroLineBreak::CrLf);
