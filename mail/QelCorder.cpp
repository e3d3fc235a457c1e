// Transfer coder between a byte stream and encoded text lines.
#include "mail/QelCorder.h"

#include <algorithm>

#include "mail/QelMimeUtils.h"

// Turns the bytes behind Stream into Lines and back again, as Base64 or uuencode. Encode empties
// Lines before it fills them, and Decode gathers its whole output before it overwrites Stream. A
// null Stream makes both do nothing.
void TQelCorder::Encode() {
  if (!Stream || (Mode != ModeBase64 && Mode != ModeUU)) return;
  Lines.clear();
  const AnsiString& bytes = *Stream;
  if (Mode == ModeBase64) {
    // 48 is a multiple of 3, so padding can occur in the last line alone: 100 bytes give lines of
    // 64, 64 and 8 characters.
    for (std::size_t off = 0; off < bytes.size(); off += 48)
      Lines.push_back(Base64Encode(bytes.substr(off, std::min<std::size_t>(48, bytes.size() - off))));
    return;
  }
  const AnsiString text = UUEncode(bytes);
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find("\r\n", pos);
    if (end == AnsiString::npos) end = text.size();
    Lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
}

void TQelCorder::Decode() {
  if (!Stream || (Mode != ModeBase64 && Mode != ModeUU)) return;
  AnsiString out;
  for (const AnsiString& line : Lines) out += Mode == ModeBase64 ? Base64Decode(line) : UUDecode(line);
  *Stream = std::move(out);
}
