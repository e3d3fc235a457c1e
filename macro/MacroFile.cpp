// Macro files on disk: CP932 or UTF-8.
#include "macro/MacroFile.h"

#include <algorithm>

#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"

namespace {

// Turns the bytes of a macro file into CP932 text and back, keeping the encoding and line end so
// that a file can be saved in the form it was read. DecodeMacroFile settles the encoding first,
// then takes the line end from the raw bytes. The caller hands both values to EncodeMacroFile,
// which changes line ends while the text is still CP932 and converts the encoding last. No state
// is kept between calls.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Neither encoding has CR or LF inside a character, so the bytes can be looked at as they are.
TMacroLineBreak LineBreakOf(std::string_view Bytes) {
  const std::size_t end = Bytes.find_first_of("\r\n");
  if (end == std::string_view::npos || Bytes.substr(end, 2) == "\r\n") return TMacroLineBreak::CrLf;
  return Bytes[end] == '\n' ? TMacroLineBreak::Lf : TMacroLineBreak::Cr;
}

TMacroFileText FromUtf8(std::string_view Bytes, TMacroFileEncoding Encoding) {
  return {tv::Utf8ToSjis(Bytes), tv::AlteredCharacters(tv::kSystemCodePage, tv::Utf8ToUtf16(Bytes)), Encoding};
}

TMacroFileText Decode(std::string_view Bytes) {
  if (Bytes.substr(0, kBom.size()) == kBom) return FromUtf8(Bytes.substr(kBom.size()), TMacroFileEncoding::UTF8Bom);
  // Where char is signed, bytes from 0x80 up are negative, hence the cast. A file of ASCII alone
  // counts as CP932.
  const bool wide = std::any_of(Bytes.begin(), Bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (wide && tv::IsUtf8(Bytes)) return FromUtf8(Bytes, TMacroFileEncoding::UTF8);
  return {AnsiString(Bytes), {}, TMacroFileEncoding::CP932};
}

}  // namespace

TMacroFileText DecodeMacroFile(std::string_view Bytes) {
  TMacroFileText file = Decode(Bytes);
  file.LineBreak = LineBreakOf(Bytes);
  return file;
}

std::string EncodeMacroFile(const AnsiString& Text, TMacroFileEncoding Encoding, TMacroLineBreak LineBreak) {
  AnsiString text;
  if (LineBreak == TMacroLineBreak::CrLf) {
    text = Text;
  } else {
    const char end = LineBreak == TMacroLineBreak::Lf ? '\n' : '\r';
    text.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
      // Only the pair is replaced; a CR or LF standing alone stays as it is.
      if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') {
        text += end;
        ++i;
      } else {
        text += Text[i];
      }
    }
  }
  switch (Encoding) {
    case TMacroFileEncoding::UTF8: return tv::SjisToUtf8(text);
    case TMacroFileEncoding::UTF8Bom: return std::string(kBom) + tv::SjisToUtf8(text);
    case TMacroFileEncoding::CP932: break;
  }
  return text;
}
