// Stand-alone ISO-2022-JP word decoder over the engine's Base64 and JIS decoder.
#include "mail/PzConv.h"

#include "mail/MimeCharSet.h"
#include "mail/QelMimeUtils.h"

AnsiString TPzConv::DecodeHeader(const AnsiString& text) const {
  static constexpr char kIntro[] = "=?ISO-2022-JP?B?";
  constexpr std::size_t kIntroLength = sizeof kIntro - 1;
  auto atIntro = [&](std::size_t i) {
    if (i + kIntroLength > text.size()) return false;
    for (std::size_t k = 0; k < kIntroLength; ++k) {
      char c = text[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != kIntro[k]) return false;
    }
    return true;
  };
  AnsiString out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (atIntro(i)) {
      i += kIntroLength;
      const std::size_t close = text.find("?=", i);
      const std::size_t end = close == AnsiString::npos ? text.size() : close;
      out += JisToSjis(Base64Decode(text.substr(i, end - i)));
      i = end;
      if (close == AnsiString::npos) break;
    }
    // "?=" is skipped wherever it stands, and the character after it is always plain text.
    if (text.compare(i, 2, "?=") == 0) {
      i += 2;
      if (i < text.size()) out += text[i++];
      continue;
    }
    out += text[i++];
  }
  return out;
}
