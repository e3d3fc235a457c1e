// Macro files on disk: CP932 or UTF-8.
#include "macro/MacroFile.h"

#include <algorithm>

#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

TMacroFileText DecodeMacroFile(std::string_view Bytes) {
  if (Bytes.substr(0, kBom.size()) == kBom) return {tv::Utf8ToSjis(Bytes.substr(kBom.size())), TMacroFileEncoding::UTF8Bom};
  const bool wide = std::any_of(Bytes.begin(), Bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (wide && tv::IsUtf8(Bytes)) return {tv::Utf8ToSjis(Bytes), TMacroFileEncoding::UTF8};
  return {AnsiString(Bytes), TMacroFileEncoding::CP932};
}

std::string EncodeMacroFile(const AnsiString& Text, TMacroFileEncoding Encoding) {
  switch (Encoding) {
    case TMacroFileEncoding::UTF8: return tv::SjisToUtf8(Text);
    case TMacroFileEncoding::UTF8Bom: return std::string(kBom) + tv::SjisToUtf8(Text);
    case TMacroFileEncoding::CP932: break;
  }
  return Text;
}
