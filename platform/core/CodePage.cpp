// Windows code pages over glibc iconv, with CP932, UTF-8, ISO-2022-JP and HZ done in our own tables and code.
#include "platform/core/CodePage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace tv {
namespace {

// What Windows puts for an undefined code of the East Asian double-byte pages (KATAKANA MIDDLE DOT),
// and for an undecodable sequence of the Unicode pages.
constexpr char16_t kDbcsSubstitute = u'\u30FB';
constexpr char16_t kUnicodeSubstitute = u'\uFFFD';
constexpr char16_t kNoChar = u'\uFFFF';
constexpr std::uint16_t kNoCode = 0xFFFF;  // 0xFF is never a CP932 lead byte
const iconv_t kBadIconv = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
constexpr std::size_t kIconvError = static_cast<std::size_t>(-1);

// IsSjisLeadByte for the inner loops: 0x81-0x9F and 0xE0-0xFC become one range when bit 5 is flipped.
[[nodiscard]] inline bool IsLead(unsigned char b) noexcept { return static_cast<unsigned char>((b ^ 0x20) - 0xA1) < 0x3C; }

[[nodiscard]] bool IsSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }
[[nodiscard]] bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
[[nodiscard]] bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf16Le(WideString& out, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
}

[[nodiscard]] std::string ToUtf16LeBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------------------
// CP932: tables built once from glibc's CP932, then adjusted to what Windows does.

struct Cp932Tables {
  std::array<char16_t, 256> single{};
  std::vector<char16_t> dbcs = std::vector<char16_t>(0x10000, kNoChar);       // by code lead<<8|trail
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, kNoCode);  // by UTF-16 unit
  // For codes of the IBM rows 0xFA-0xFC: the same character outside them (NEC row 13, NEC-selected rows),
  // which is what the 7-bit JIS form can carry.
  std::vector<std::uint16_t> jisSafe = std::vector<std::uint16_t>(0x10000, kNoCode);
};

[[nodiscard]] char16_t DecodeOneWithIconv(iconv_t cd, const char* in, std::size_t len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  std::size_t il = len;
  char out[8];
  char* op = out;
  std::size_t ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == kIconvError || il != 0 || op - out != 2) return kNoChar;
  return static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
}

[[nodiscard]] Cp932Tables BuildCp932() {
  Cp932Tables t;
  for (unsigned b = 0; b < 0x80; ++b) t.single[b] = static_cast<char16_t>(b);
  for (unsigned b = 0xA1; b <= 0xDF; ++b) t.single[b] = static_cast<char16_t>(0xFF61 + (b - 0xA1));
  // The single bytes Windows maps although no character is assigned to them.
  t.single[0x80] = u'\u0080';
  t.single[0xA0] = u'\uF8F0';
  t.single[0xFD] = u'\uF8F1';
  t.single[0xFE] = u'\uF8F2';
  t.single[0xFF] = u'\uF8F3';
  for (unsigned b = 0x81; b <= 0xFC; ++b) {
    if (IsSjisLeadByte(static_cast<unsigned char>(b))) t.single[b] = kNoChar;
  }

  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd != kBadIconv) {
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsSjisTrailByte(static_cast<unsigned char>(trail))) continue;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        t.dbcs[lead << 8 | trail] = DecodeOneWithIconv(cd, pair, 2);
      }
    }
    iconv_close(cd);
  }

  // Encoder: where a character has several codes Windows takes the lowest, except that the NEC-selected
  // IBM rows 0xED/0xEE lose to the IBM rows 0xFA-0xFC ("¬" stays 0x81CA, "ⅰ" becomes 0xFA40).
  for (unsigned b = 0; b < 0x100; ++b) {
    const char16_t c = t.single[b];
    if (c != kNoChar && t.encode[c] == kNoCode) t.encode[c] = static_cast<std::uint16_t>(b);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned code = 0x8140; code <= 0xFCFC; ++code) {
      const unsigned lead = code >> 8;
      const bool necSelected = lead == 0xED || lead == 0xEE;
      if (necSelected != (pass == 1)) continue;
      const char16_t c = t.dbcs[code];
      if (c != kNoChar && t.encode[c] == kNoCode) t.encode[c] = static_cast<std::uint16_t>(code);
    }
  }
  // Characters of the JIS-based tables that CP932 spells with another code point; Windows maps them by
  // best fit, and mail decoded from EUC-JP or ISO-2022-JP elsewhere carries them.
  const std::pair<char16_t, std::uint16_t> variants[] = {{u'\u301C', 0x8160}, {u'\u2016', 0x8161},
                                                         {u'\u2212', 0x817C}, {u'\u00A2', 0x8191},
                                                         {u'\u00A3', 0x8192}, {u'\u00AC', 0x81CA}};
  for (const auto& [c, code] : variants) {
    if (t.encode[c] == kNoCode) t.encode[c] = code;
  }
  for (unsigned code = 0xFA40; code <= 0xFCFC; ++code) {
    const char16_t c = t.dbcs[code];
    if (c == kNoChar) continue;
    for (unsigned other = 0x8140; other < 0xF000; ++other) {
      if (t.dbcs[other] == c) {
        t.jisSafe[code] = static_cast<std::uint16_t>(other);
        break;
      }
    }
  }
  return t;
}

[[nodiscard]] const Cp932Tables& Cp932() {
  static const Cp932Tables tables = BuildCp932();
  return tables;
}

// ASCII runs go sixteen bytes at a time: most mail text, paths and header values are mostly ASCII.
[[nodiscard]] bool Ascii16(const char* p) noexcept {
  std::uint64_t w[2];
  std::memcpy(w, p, sizeof w);
  return ((w[0] | w[1]) & 0x8080808080808080ULL) == 0;
}

using TBytes8 = std::uint8_t __attribute__((vector_size(8)));
using TUnits8 = std::uint16_t __attribute__((vector_size(16)));

// Sixteen ASCII bytes widened to UTF-16.
void WidenAscii16(const char* p, char16_t* o) noexcept {
  TBytes8 half[2];
  std::memcpy(half, p, sizeof half);
  const TUnits8 lo = __builtin_convertvector(half[0], TUnits8), hi = __builtin_convertvector(half[1], TUnits8);
  std::memcpy(o, &lo, sizeof lo);
  std::memcpy(o + 8, &hi, sizeof hi);
}

// The UTF-16 unit of the CP932 character at i, and its byte length. Windows turns a lead byte whose follower
// is no trail byte into U+30FB; we keep that follower as a character of its own, so a CR LF or an ASCII
// letter after a stray lead byte is not swallowed.
[[nodiscard]] inline char16_t Cp932Unit(const Cp932Tables& t, std::string_view s, std::size_t i,
                                        std::size_t& length) noexcept {
  const auto b = static_cast<unsigned char>(s[i]);
  length = 1;
  if (!IsLead(b)) return t.single[b];
  if (i + 1 < s.size() && IsSjisTrailByte(static_cast<unsigned char>(s[i + 1]))) {
    length = 2;
    const char16_t c = t.dbcs[b << 8 | static_cast<unsigned char>(s[i + 1])];
    return c == kNoChar ? kDbcsSubstitute : c;
  }
  return kDbcsSubstitute;
}

// Written through a pointer into a buffer of the worst case: one unit per byte.
[[nodiscard]] WideString DecodeCp932(std::string_view s) {
  const Cp932Tables& t = Cp932();
  WideString out(s.size(), u'\0');
  char16_t* o = out.data();
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      while (i + 16 <= n && Ascii16(s.data() + i)) {
        WidenAscii16(s.data() + i, o);
        i += 16;
        o += 16;
      }
      while (i < n && static_cast<unsigned char>(s[i]) < 0x80) *o++ = static_cast<char16_t>(s[i++]);
      if (i == n) break;
    }
    std::size_t length = 0;
    *o++ = Cp932Unit(t, s, i, length);
    i += length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Walks UTF-16 text; fn(unit) gets each non-surrogate unit, bad(nullptr) each surrogate pair or lone surrogate.
template <typename Unit, typename Bad>
void WalkUnits(std::u16string_view text, Unit unit, Bad bad) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!IsSurrogate(c)) {
      unit(c);
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    bad();
  }
}

// Written through a pointer into a buffer of the worst case: two bytes per unit.
[[nodiscard]] AnsiString EncodeCp932(std::u16string_view text, bool& substituted) {
  const Cp932Tables& t = Cp932();
  AnsiString out(text.size() * 2, '\0');
  char* o = out.data();
  WalkUnits(
      text,
      [&](char16_t c) {
        const std::uint16_t code = t.encode[c];
        if (code == kNoCode) {
          *o++ = '?';
          substituted = true;
        } else {
          if (code >= 0x100) *o++ = static_cast<char>(code >> 8);
          *o++ = static_cast<char>(code & 0xFF);
        }
      },
      [&] {
        *o++ = '?';
        substituted = true;
      });
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// UTF-8, with each maximal ill-formed subsequence becoming one U+FFFD as Windows does.

// Written through a pointer into a buffer of the worst case: one unit per byte (a four-byte sequence gives two).
[[nodiscard]] WideString DecodeUtf8(std::string_view s) {
  WideString out(s.size(), u'\0');
  char16_t* o = out.data();
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      while (i + 16 <= s.size() && Ascii16(s.data() + i)) {
        WidenAscii16(s.data() + i, o);
        i += 16;
        o += 16;
      }
      while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) *o++ = static_cast<char16_t>(s[i++]);
      continue;
    }
    // Well-formed two- and three-byte sequences, all of the BMP text mail carries, without the general walk.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      *o++ = static_cast<char16_t>((b & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      i += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF && i + 2 < s.size()) {
      const auto c1 = static_cast<unsigned char>(s[i + 1]), c2 = static_cast<unsigned char>(s[i + 2]);
      const unsigned char lo1 = b == 0xE0 ? 0xA0 : 0x80, hi1 = b == 0xED ? 0x9F : 0xBF;
      if (c1 >= lo1 && c1 <= hi1 && (c2 & 0xC0) == 0x80) {
        *o++ = static_cast<char16_t>((b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F));
        i += 3;
        continue;
      }
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      *o++ = kUnicodeSubstitute;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= s.size()) {
        ok = false;
        break;
      }
      const auto c = static_cast<unsigned char>(s[j]);
      if (c < lo || c > hi) {
        ok = false;
        break;
      }
      cp = cp << 6 | (c & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    i = j;
    if (!ok) {
      *o++ = kUnicodeSubstitute;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// Writes the UTF-8 bytes of cp at o (room for four) and returns the end.
char* PutUtf8(char* o, char32_t cp) noexcept {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | cp >> 6);
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | cp >> 12);
    *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | cp >> 18);
    *o++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

// A lone surrogate becomes U+FFFD, as Windows writes it. Written through a pointer into a buffer of the worst
// case: three bytes per unit (a surrogate pair gives four for two).
[[nodiscard]] std::string EncodeUtf8(std::u16string_view text, bool& substituted) {
  std::string out(text.size() * 3, '\0');
  char* o = out.data();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (!IsSurrogate(c)) {
      o = PutUtf8(o, c);
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      o = PutUtf8(o, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      o = PutUtf8(o, kUnicodeSubstitute);
      substituted = true;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Code pages converted by glibc iconv. The descriptors are opened on first use and kept; a descriptor
// carries shift state, so each one is used under its page's lock.

struct IconvPage {
  unsigned codePage;
  const char* name;
  char16_t substitute;  // 0: an undefined byte of a single-byte page decodes to U+00xx, as Windows does for 1252
  std::mutex lock{};
  iconv_t decoder = kBadIconv;
  iconv_t encoder = kBadIconv;
  bool opened = false;
};

IconvPage gIconvPages[] = {
    {936, "CP936", kDbcsSubstitute},        {949, "CP949", kDbcsSubstitute},
    {950, "CP950", kDbcsSubstitute},        {1252, "CP1252", 0},
    {20932, "EUC-JP-MS", kDbcsSubstitute},  {28591, "ISO-8859-1", 0},
    {28592, "ISO-8859-2", 0},               {28593, "ISO-8859-3", 0},
    {28594, "ISO-8859-4", 0},               {28595, "ISO-8859-5", 0},
    {28596, "ISO-8859-6", 0},               {28597, "ISO-8859-7", 0},
    {28598, "ISO-8859-8", 0},               {28599, "ISO-8859-9", 0},
    {28600, "ISO-8859-10", 0},              {51949, "EUC-KR", kDbcsSubstitute},
    {65000, "UTF-7", kUnicodeSubstitute},
};

[[nodiscard]] IconvPage* FindIconvPage(unsigned codePage) {
  for (IconvPage& p : gIconvPages) {
    if (p.codePage == codePage) return &p;
  }
  return nullptr;
}

void OpenLocked(IconvPage& p) {
  if (p.opened) return;
  p.opened = true;
  p.decoder = iconv_open("UTF-16LE", p.name);
  p.encoder = iconv_open(p.name, "UTF-16LE");
}

[[nodiscard]] WideString DecodeIconv(IconvPage& p, std::string_view s) {
  std::lock_guard<std::mutex> guard(p.lock);
  OpenLocked(p);
  WideString out;
  out.reserve(s.size());
  auto undefined = [&](unsigned char b) {
    out += p.substitute != 0 ? p.substitute : static_cast<char16_t>(b);
  };
  if (p.decoder == kBadIconv) {
    for (char ch : s) {
      const auto b = static_cast<unsigned char>(ch);
      if (b < 0x80) out += static_cast<char16_t>(b); else undefined(b);
    }
    return out;
  }
  iconv(p.decoder, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(s.data());
  std::size_t il = s.size();
  char buffer[4096];
  while (il > 0) {
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    const std::size_t r = iconv(p.decoder, &ip, &il, &op, &ol);
    AppendUtf16Le(out, buffer, static_cast<std::size_t>(op - buffer));
    if (r != kIconvError || errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut off at the end): one byte is undefined; carry on after it.
    undefined(static_cast<unsigned char>(*ip));
    ++ip;
    --il;
  }
  return out;
}

[[nodiscard]] AnsiString EncodeIconv(IconvPage& p, std::u16string_view text, bool& substituted) {
  std::lock_guard<std::mutex> guard(p.lock);
  OpenLocked(p);
  AnsiString out;
  if (p.encoder == kBadIconv) {
    for (char16_t c : text) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += '?';
        substituted = true;
      }
    }
    return out;
  }
  iconv(p.encoder, nullptr, nullptr, nullptr, nullptr);
  std::string in = ToUtf16LeBytes(text);
  char* ip = in.data();
  std::size_t il = in.size();
  char buffer[4096];
  auto flush = [&] {
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    iconv(p.encoder, nullptr, nullptr, &op, &ol);
    out.append(buffer, static_cast<std::size_t>(op - buffer));
  };
  while (il > 0) {
    char* op = buffer;
    std::size_t ol = sizeof buffer;
    const std::size_t r = iconv(p.encoder, &ip, &il, &op, &ol);
    out.append(buffer, static_cast<std::size_t>(op - buffer));
    if (r != kIconvError || errno == E2BIG) continue;
    // Close any shift state before the '?' goes in, so it is read as itself.
    flush();
    out += '?';
    substituted = true;
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(ip[0]) |
                                            (il > 1 ? static_cast<unsigned char>(ip[1]) << 8 : 0));
    std::size_t skip = il < 2 ? il : 2;
    if (IsHighSurrogate(unit) && il >= 4) {
      const auto next = static_cast<char16_t>(static_cast<unsigned char>(ip[2]) |
                                              static_cast<unsigned char>(ip[3]) << 8);
      if (IsLowSurrogate(next)) skip = 4;
    }
    ip += skip;
    il -= skip;
  }
  flush();
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// ISO-2022-JP (50220: half-width katakana written full-width; 50221: ESC ( I; 50222: SO/SI), over CP932.

[[nodiscard]] std::uint16_t JisToSjis(unsigned j1, unsigned j2) noexcept {
  const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  const unsigned s2 = j2 + ((j1 & 1) != 0 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
  return static_cast<std::uint16_t>(s1 << 8 | s2);
}

void SjisToJis(std::uint16_t code, unsigned& j1, unsigned& j2) noexcept {
  const unsigned s1 = code >> 8, s2 = code & 0xFF;
  const unsigned row = s1 < 0xA0 ? s1 - 0x81 : s1 - 0xC1;
  if (s2 >= 0x9F) {
    j1 = row * 2 + 0x22;
    j2 = s2 - 0x7E;
  } else {
    j1 = row * 2 + 0x21;
    j2 = s2 - (s2 >= 0x80 ? 0x20 : 0x1F);
  }
}

[[nodiscard]] WideString DecodeIso2022Jp(std::string_view s) {
  const Cp932Tables& t = Cp932();
  enum class Set { Ascii, Kana, Jis0208, Jis0212 } set = Set::Ascii;
  bool shiftOut = false;
  WideString out;
  out.reserve(s.size());
  auto startsWith = [&](std::size_t i, std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b == 0x1B) {
      struct Escape { std::string_view seq; Set set; };
      static constexpr Escape kEscapes[] = {
          {"\x1B(B", Set::Ascii},   {"\x1B(J", Set::Ascii},   {"\x1B(I", Set::Kana},
          {"\x1B$@", Set::Jis0208}, {"\x1B$B", Set::Jis0208}, {"\x1B$(D", Set::Jis0212}};
      bool known = false;
      for (const Escape& e : kEscapes) {
        if (startsWith(i, e.seq)) {
          set = e.set;
          i += e.seq.size();
          known = true;
          break;
        }
      }
      if (!known) {
        out += u'\x1B';
        ++i;
      }
      continue;
    }
    if (b == 0x0E || b == 0x0F) {
      shiftOut = b == 0x0E;
      ++i;
      continue;
    }
    if (b >= 0x80) {
      out += (b >= 0xA1 && b <= 0xDF) ? t.single[b] : kDbcsSubstitute;
      ++i;
      continue;
    }
    if ((shiftOut || set == Set::Kana) && b >= 0x21 && b <= 0x5F) {
      out += t.single[b + 0x80];
      ++i;
      continue;
    }
    const bool kanji = !shiftOut && (set == Set::Jis0208 || set == Set::Jis0212);
    if (kanji && b >= 0x21 && b <= 0x7E && i + 1 < s.size() && s[i + 1] >= 0x21 && s[i + 1] <= 0x7E) {
      const auto b2 = static_cast<unsigned char>(s[i + 1]);
      if (set == Set::Jis0208) {
        const char16_t c = t.dbcs[JisToSjis(b, b2)];
        out += c == kNoChar ? kDbcsSubstitute : c;
      } else {
        const char euc[3] = {'\x8F', static_cast<char>(b | 0x80), static_cast<char>(b2 | 0x80)};
        WideString w = DecodeIconv(*FindIconvPage(20932), std::string_view(euc, 3));
        out += w.size() == 1 ? w : WideString(1, kDbcsSubstitute);
      }
      i += 2;
      continue;
    }
    out += static_cast<char16_t>(b);
    ++i;
  }
  return out;
}

// Half-width katakana 0xA1..0xDF and the full-width characters code page 50220 writes for them.
constexpr std::u16string_view kFullWidthKana =
    u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
    u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

[[nodiscard]] AnsiString EncodeIso2022Jp(unsigned codePage, std::u16string_view text, bool& substituted) {
  const Cp932Tables& t = Cp932();
  enum class Set { Ascii, Kana, Jis0208 } set = Set::Ascii;
  bool shiftOut = false;
  AnsiString out;
  auto select = [&](Set wanted) {
    if (shiftOut && wanted != Set::Kana) {
      out += '\x0F';
      shiftOut = false;
    }
    if (set == wanted) return;
    set = wanted;
    out += wanted == Set::Ascii ? "\x1B(B" : wanted == Set::Kana ? "\x1B(I" : "\x1B$B";
  };
  auto ascii = [&](char c) {
    select(Set::Ascii);
    out += c;
  };
  auto failed = [&] {
    ascii('?');
    substituted = true;
  };
  auto kanji = [&](std::uint16_t code) {
    if (code >= 0xFA00) code = t.jisSafe[code];
    if (code == kNoCode || code >= 0xF000) {
      failed();
      return;
    }
    unsigned j1 = 0, j2 = 0;
    SjisToJis(code, j1, j2);
    select(Set::Jis0208);
    out += static_cast<char>(j1);
    out += static_cast<char>(j2);
  };
  WalkUnits(
      text,
      [&](char16_t c) {
        const std::uint16_t code = t.encode[c];
        if (code == kNoCode || code == 0x1B || code == 0x0E || code == 0x0F) {
          failed();
        } else if (code < 0x80) {
          ascii(static_cast<char>(code));
        } else if (code >= 0xA1 && code <= 0xDF) {
          if (codePage == 50220) {
            kanji(t.encode[kFullWidthKana[code - 0xA1]]);
          } else if (codePage == 50221) {
            select(Set::Kana);
            out += static_cast<char>(code - 0x80);
          } else {
            if (!shiftOut) {
              select(Set::Ascii);
              out += '\x0E';
              shiftOut = true;
            }
            out += static_cast<char>(code - 0x80);
          }
        } else if (code >= 0x100) {
          kanji(code);
        } else {
          failed();
        }
      },
      failed);
  if (shiftOut) {
    out += '\x0F';
    shiftOut = false;
  }
  if (set != Set::Ascii) out += "\x1B(B";
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// HZ (52936): GB2312 pairs with the high bits cleared between "~{" and "~}", over code page 936.

[[nodiscard]] WideString DecodeHz(std::string_view s) {
  WideString out;
  bool gb = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '~' && i + 1 < s.size()) {
      const char n = s[i + 1];
      if (n == '{' || n == '}' || n == '~' || n == '\n') {
        if (n == '{') gb = true;
        if (n == '}') gb = false;
        if (n == '~') out += u'~';
        i += 2;
        continue;
      }
    }
    const auto b = static_cast<unsigned char>(c);
    if (gb && b >= 0x21 && b <= 0x7E && i + 1 < s.size()) {
      const char pair[2] = {static_cast<char>(b | 0x80), static_cast<char>(s[i + 1] | 0x80)};
      out += DecodeIconv(*FindIconvPage(936), std::string_view(pair, 2));
      i += 2;
      continue;
    }
    if (c == '\n') gb = false;
    out += b < 0x80 ? static_cast<char16_t>(b) : kDbcsSubstitute;
    ++i;
  }
  return out;
}

[[nodiscard]] AnsiString EncodeHz(std::u16string_view text, bool& substituted) {
  AnsiString out;
  bool gb = false;
  auto plain = [&](const char* s) {
    if (gb) out += "~}";
    gb = false;
    out += s;
  };
  auto failed = [&] {
    plain("?");
    substituted = true;
  };
  WalkUnits(
      text,
      [&](char16_t c) {
        if (c == u'~') return plain("~~");
        if (c < 0x80) {
          const char s[2] = {static_cast<char>(c), 0};
          return plain(s);
        }
        bool sub = false;
        const AnsiString gbk = EncodeIconv(*FindIconvPage(936), std::u16string_view(&c, 1), sub);
        const auto ok = [](char b) { return static_cast<unsigned char>(b) >= 0xA1 && static_cast<unsigned char>(b) <= 0xFE; };
        if (sub || gbk.size() != 2 || !ok(gbk[0]) || !ok(gbk[1])) return failed();
        if (!gb) out += "~{";
        gb = true;
        out += static_cast<char>(gbk[0] & 0x7F);
        out += static_cast<char>(gbk[1] & 0x7F);
      },
      failed);
  if (gb) out += "~}";
  return out;
}

}  // namespace

bool IsSjisLeadByte(unsigned char byte) noexcept {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsSjisTrailByte(unsigned char byte) noexcept {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

int EraseControlBytes(AnsiString& text) {
  return static_cast<int>(
      std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 0x80 && IsStrayControl(c); }));
}

namespace {

template <class Text>
void LineEndsToBlanks(Text& text) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      text[out++] = ' ';
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}

}  // namespace

int MakeHeaderLine(WideString& text) {
  LineEndsToBlanks(text);
  return static_cast<int>(std::erase_if(text, [](char16_t c) { return IsStrayControl(c); }));
}

int MakeHeaderLine(AnsiString& text) {
  LineEndsToBlanks(text);
  return EraseControlBytes(text);
}

AnsiString ControlsDroppedText(int count) {
  return Sjis(u8"制御文字 ") + std::to_string(count) + Sjis(u8" 個を取り除きました");
}

AnsiString VisibleControls(std::string_view text) {
  AnsiString out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      out += '^';
      out += static_cast<char>(b ^ 0x40);
    } else {
      out += c;
    }
  }
  return out;
}

bool IsCp932Text(std::string_view text) {
  // Undefined codes decode to substitutes that do not come back.
  return IsWholeSjis(text) && Utf8ToSjis(SjisToUtf8(text)) == text;
}

bool IsWholeSjis(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsSjisLeadByte(static_cast<unsigned char>(text[i]))) continue;
    if (++i >= text.size() || !IsSjisTrailByte(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool IsValidCodePage(unsigned codePage) noexcept {
  switch (codePage) {
    case 932: case 50220: case 50221: case 50222: case 52936: case 65001:
      return true;
    default:
      return FindIconvPage(codePage) != nullptr;
  }
}

WideString ToWide(unsigned codePage, std::string_view bytes) {
  switch (codePage) {
    case 65001: return DecodeUtf8(bytes);
    case 50220: case 50221: case 50222: return DecodeIso2022Jp(bytes);
    case 52936: return DecodeHz(bytes);
    default: break;
  }
  if (IconvPage* page = FindIconvPage(codePage)) return DecodeIconv(*page, bytes);
  return DecodeCp932(bytes);
}

AnsiString FromWide(unsigned codePage, std::u16string_view text, bool* substituted) {
  bool sub = false;
  AnsiString out;
  switch (codePage) {
    case 65001: out = EncodeUtf8(text, sub); break;
    case 50220: case 50221: case 50222: out = EncodeIso2022Jp(codePage, text, sub); break;
    case 52936: out = EncodeHz(text, sub); break;
    default:
      if (IconvPage* page = FindIconvPage(codePage)) {
        out = EncodeIconv(*page, text, sub);
      } else {
        out = EncodeCp932(text, sub);
      }
  }
  if (substituted != nullptr) *substituted = sub;
  return out;
}

namespace {

// Each character of text once, in the order first met (a surrogate pair is one), for which changed holds.
template <class Changed>
WideString EachChanged(std::u16string_view text, Changed changed) {
  WideString found;
  std::set<std::u16string_view> seen;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = (i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                           text[i + 1] <= 0xDFFF)
                              ? 2
                              : 1;
    const std::u16string_view c = text.substr(i, n);
    i += n;
    if (seen.insert(c).second && changed(c)) found += c;
  }
  return found;
}

}  // namespace

WideString LostCharacters(unsigned codePage, std::u16string_view text) {
  bool any = false;
  (void)FromWide(codePage, text, &any);
  if (!any) return {};
  return EachChanged(text, [codePage](std::u16string_view c) {
    bool substituted = false;
    (void)FromWide(codePage, c, &substituted);
    return substituted;
  });
}

WideString AlteredCharacters(unsigned codePage, std::u16string_view text) {
  const auto altered = [codePage](std::u16string_view t) { return ToWide(codePage, FromWide(codePage, t)) != t; };
  if (!altered(text)) return {};
  return EachChanged(text, altered);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  bool sub = false;
  return EncodeUtf8(text, sub);
}

WideString Utf8ToUtf16(std::string_view utf8) { return DecodeUtf8(utf8); }

// CP932 and UTF-8 share ASCII, so names and paths, mostly ASCII, pass without a detour through UTF-16.
std::string SjisToUtf8(std::string_view cp932) {
  const Cp932Tables& t = Cp932();
  std::string out(cp932.size() * 3, '\0');  // a half-width katakana byte gives three
  char* o = out.data();
  for (std::size_t i = 0; i < cp932.size();) {
    const auto b = static_cast<unsigned char>(cp932[i]);
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t length = 0;
    o = PutUtf8(o, Cp932Unit(t, cp932, i, length));
    i += length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

AnsiString Utf8ToSjis(std::string_view utf8) {
  std::size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
  if (ascii == utf8.size()) return AnsiString(utf8);
  bool sub = false;
  return EncodeCp932(DecodeUtf8(utf8), sub);
}

AnsiString Sjis(std::string_view utf8Literal) { return Utf8ToSjis(utf8Literal); }

AnsiString Sjis(std::u8string_view utf8Literal) {
  return Utf8ToSjis(std::string_view(reinterpret_cast<const char*>(utf8Literal.data()), utf8Literal.size()));
}

}  // namespace tv
