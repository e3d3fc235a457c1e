// Conversions between code page 932 and wide text (iconv; undecodable bytes become U+FFFD, unencodable
// characters "?").
#include "mail/SysCodePage.h"

#include <iconv.h>

#include <cerrno>

namespace {

class TIconv {
public:
  TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~TIconv() {
    if (FHandle != reinterpret_cast<iconv_t>(-1)) iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  [[nodiscard]] bool Ok() const noexcept { return FHandle != reinterpret_cast<iconv_t>(-1); }
  // Converts one chunk; returns false on an invalid or incomplete sequence (in moved past what was done).
  bool Step(const char*& in, std::size_t& inLeft, std::string& out) {
    char buf[1024];
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    char* i = const_cast<char*>(in);
    const std::size_t r = iconv(FHandle, &i, &inLeft, &o, &oLeft);
    const int err = errno;
    in = i;
    out.append(buf, static_cast<std::size_t>(o - buf));
    return !(r == static_cast<std::size_t>(-1) && err != E2BIG);
  }

private:
  iconv_t FHandle;
};

}  // namespace

WideString SysToWide(const AnsiString& text) {
  TIconv cv("UTF-16LE", "CP932");
  WideString result;
  if (!cv.Ok()) return result;
  std::string bytes;
  const char* in = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    if (!cv.Step(in, left, bytes)) {
      bytes.append("\xFD\xFF", 2);  // U+FFFD
      ++in;
      --left;
    }
  }
  result.resize(bytes.size() / 2);
  for (std::size_t k = 0; k < result.size(); ++k)
    result[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                      (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  return result;
}

AnsiString WideToSys(const WideString& text) {
  TIconv cv("CP932", "UTF-16LE");
  AnsiString result;
  if (!cv.Ok()) return result;
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  const char* in = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    if (!cv.Step(in, left, result)) {
      // Skip one UTF-16 unit (two for a surrogate pair) and write "?".
      const auto lo = static_cast<unsigned char>(in[0]);
      const auto hi = left > 1 ? static_cast<unsigned char>(in[1]) : 0;
      const unsigned unit = lo | (hi << 8);
      const std::size_t skip = (unit >= 0xD800 && unit < 0xDC00 && left >= 4) ? 4 : 2;
      result.push_back('?');
      in += skip > left ? left : skip;
      left -= skip > left ? left : skip;
    }
  }
  return result;
}
