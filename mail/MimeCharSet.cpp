// Mail charsets: the charset table, own Japanese/Chinese/Korean converters, header-value decoding.
#include "mail/MimeCharSet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mail/MimeParser.h"
#include "mail/QelMimeAnalyser.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/CodePage.h"

std::atomic<TUnicodeEncodingType> UnicodeEncoding{ueUTF_7};

namespace {

constexpr char kEsc = '\x1B';
constexpr char kSo = '\x0E';
constexpr char kSi = '\x0F';
// "・" in Shift_JIS: what a broken double-byte sequence becomes.
constexpr std::string_view kSjisMiddleDot = "\x81\x45";

[[nodiscard]] unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }
[[nodiscard]] bool IsJisByte(unsigned char b) noexcept { return b >= 0x21 && b <= 0x7E; }
[[nodiscard]] bool IsSjisTrail(unsigned char b) noexcept {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

[[nodiscard]] AnsiString LowerAscii(std::string_view s) {
  AnsiString out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// JIS X 0208 row/cell bytes to Shift_JIS bytes, and back.
void AppendJisAsSjis(AnsiString& out, unsigned j1, unsigned j2) {
  const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  const unsigned s2 = j2 + ((j1 & 1) != 0 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
  out += static_cast<char>(s1);
  out += static_cast<char>(s2);
}

[[nodiscard]] unsigned SjisToJisCode(unsigned code) noexcept {
  const unsigned s1 = code >> 8, s2 = code & 0xFF;
  const unsigned row = s1 < 0xA0 ? s1 - 0x81 : s1 - 0xC1;
  if (s2 >= 0x9F) return (row * 2 + 0x22) << 8 | (s2 - 0x7E);
  return (row * 2 + 0x21) << 8 | (s2 - (s2 >= 0x80 ? 0x20 : 0x1F));
}

// Vendor codes (NEC row 13, IBM rows) to the JIS codes 7-bit mail carries for them; anything else is "・".
[[nodiscard]] unsigned VendorToJis(unsigned code) noexcept {
  struct Range { unsigned first, last, subtract; };
  static constexpr Range kRanges[] = {
      {0x8740, 0x8775, 0x5A1F}, {0x877E, 0x877E, 0x5A1F}, {0x8780, 0x879D, 0x5A20}, {0xFA40, 0xFA49, 0x7DCF},
      {0xFA55, 0xFA57, 0x7DD9}, {0xFA5C, 0xFA7E, 0x813B}, {0xFA80, 0xFABA, 0x813C}, {0xFABB, 0xFAFC, 0x809A},
      {0xFB40, 0xFB5B, 0x80DD}, {0xFB5C, 0xFB7E, 0x803B}, {0xFB80, 0xFBBA, 0x803C}, {0xFBBB, 0xFBFC, 0x7F9A},
      {0xFC40, 0xFC4B, 0x7FDD},
  };
  for (const Range& r : kRanges) {
    if (code >= r.first && code <= r.last) return code - r.subtract;
  }
  return 0x2126;
}

[[nodiscard]] bool IsJisX0208Code(unsigned code) noexcept {
  return (code >= 0x8140 && code <= 0x84BE) || (code >= 0x889F && code <= 0x9872) ||
         (code >= 0x989F && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEAA4);
}

// Length of an escape sequence at i: ESC, intermediate bytes 0x20-0x2F, one final byte.
[[nodiscard]] std::size_t EscapeLength(std::string_view s, std::size_t i) noexcept {
  std::size_t j = i + 1;
  while (j < s.size() && Byte(s[j]) >= 0x20 && Byte(s[j]) <= 0x2F) ++j;
  if (j < s.size() && Byte(s[j]) >= 0x30 && Byte(s[j]) <= 0x7E) ++j;
  return j - i;
}

// Eight bytes at a time for the JIS decoder's plain runs.
[[nodiscard]] std::uint64_t Load8(const char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Mask of the bytes of w equal to zero; its lowest set bit is exact (borrows only mark bytes above a zero).
[[nodiscard]] constexpr std::uint64_t ZeroBytes(std::uint64_t w) noexcept { return (w - kOnes) & ~w & kHighs; }

// Position of the next ESC, SO or SI at or after i, or n: the only bytes that change the plain state.
[[nodiscard]] std::size_t NextJisControl(const char* in, std::size_t i, std::size_t n) noexcept {
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t w = Load8(in + i);
    const std::uint64_t hits = ZeroBytes(w ^ (kOnes * 0x1B)) | ZeroBytes((w ^ (kOnes * 0x0E)) & (kOnes * 0xFE));
    if (hits == 0) continue;
    if constexpr (std::endian::native == std::endian::little) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
    break;
  }
  while (i < n && in[i] != kEsc && in[i] != kSo && in[i] != kSi) ++i;
  return i;
}

// A JIS X 0208 row/cell pair written as its two Shift_JIS bytes.
void JisPairToSjis(unsigned j1, unsigned j2, char* out) noexcept {
  out[0] = static_cast<char>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  out[1] = static_cast<char>(j2 + ((j1 & 1) != 0 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E));
}

// Eight pairs at once, the same rule lane by lane; false, with nothing written, unless all sixteen bytes are
// JIS bytes. Lanes are read little-endian, so other machines take the pair loop alone.
using TBytes16 = std::uint8_t __attribute__((vector_size(16)));
using TWords8 = std::uint16_t __attribute__((vector_size(16)));
[[nodiscard]] bool JisPairs8ToSjis(const char* in, char* out) noexcept {
  TBytes16 bytes;
  std::memcpy(&bytes, in, sizeof bytes);
  const auto bad = (bytes - 0x21) > 0x5D;
  std::uint64_t halves[2];
  std::memcpy(halves, &bad, sizeof halves);
  if ((halves[0] | halves[1]) != 0) return false;
  TWords8 w;
  std::memcpy(&w, in, sizeof w);
  const TWords8 j1 = w & 0xFF, j2 = w >> 8;
  const TWords8 s1 = ((j1 + 1) >> 1) + 0x70 + (reinterpret_cast<TWords8>(j1 > 0x5E) & 0x40);
  const TWords8 odd = reinterpret_cast<TWords8>((j1 & 1) != 0);
  const TWords8 oddAdd = 0x1F + (reinterpret_cast<TWords8>(j2 >= 0x60) & 1);
  const TWords8 s2 = j2 + ((odd & oddAdd) | (~odd & 0x7E));
  const TWords8 sjis = s1 | (s2 << 8);
  std::memcpy(out, &sjis, sizeof sjis);
  return true;
}

[[nodiscard]] bool At(std::string_view s, std::size_t i, std::string_view seq) noexcept {
  return s.compare(i, seq.size(), seq) == 0;
}

// Text without a JIS escape or shift is its own Shift_JIS: a large body is not copied on the way.
[[nodiscard]] WideString ViaJis932(std::string_view bytes) {
  if (NextJisControl(bytes.data(), 0, bytes.size()) == bytes.size()) return tv::ToWide(932, bytes);
  return tv::ToWide(932, JisToSjis(bytes));
}

[[nodiscard]] AnsiString ToIso2022Jp(const WideString& text, bool& failed) {
  bool substituted = false;
  const AnsiString sjis = tv::FromWide(932, text, &substituted);
  bool jisFailed = false;
  AnsiString jis = SjisToJis(sjis, jisFailed);
  failed = substituted || jisFailed;
  return jis;
}

[[nodiscard]] AnsiString Narrow(const WideString& text) { return tv::FromWide(932, text); }

// Whether ISO-2022-JP bytes hold a double-byte code in a row that JIS X 0208 leaves empty: the rows the JIS
// encoder gives NEC and IBM vendor characters.
[[nodiscard]] bool HoldsVendorRows(const AnsiString& jis) noexcept {
  bool kanji = false;
  for (std::size_t i = 0; i < jis.size();) {
    if (jis[i] == kEsc) {
      if (At(jis, i, "\x1B$B") || At(jis, i, "\x1B$@")) kanji = true;
      else if (At(jis, i, "\x1B(")) kanji = false;
      i += EscapeLength(jis, i);
    } else if (kanji && i + 1 < jis.size() && IsJisByte(Byte(jis[i]))) {
      const unsigned row = Byte(jis[i]);
      if ((row >= 0x29 && row <= 0x2F) || row >= 0x75) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Names and labels

TMimeCharSet CharSetFromName(const AnsiString& name) {
  // 19 slots of 20 characters; a name matches by substring, and only a match at a slot start counts.
  static const AnsiString kTable = [] {
    const char* slots[] = {"iso-8859-", "us-ascii", "iso-2022-jp", "shift_jis", "euc-jp", "utf-7", "utf-8",
                           "windows-1252", "windows-1250", "gb2312", "gb-2312", "cn-gb", "big5", "cn-big5",
                           "hz-gb-2312", "iso-2022-kr", "euc-kr", "ks_c_5601-1987", "gbk"};
    AnsiString t;
    for (const char* s : slots) {
      AnsiString slot(s);
      slot.resize(20, ' ');
      t += slot;
    }
    return t;
  }();
  static constexpr TMimeCharSet kSlotValues[] = {
      mcsUnKnown, mcsUS_ASCII, mcsISO_2022_JP, mcsSHIFT_JIS, mcsEUC_JP,   mcsUTF_7,       mcsUTF_8,
      mcsISO_8859_1, mcsISO_8859_2, mcsGB2312, mcsGB2312, mcsGB2312, mcsBIG5, mcsBIG5,
      mcsGB2312HZ, mcsISO_2022_KR, mcsEUC_KR, mcsKSC5601, mcsGBK};
  const AnsiString lower = LowerAscii(name);
  if (!lower.empty()) {
    const std::size_t pos = kTable.find(lower);
    if (pos != AnsiString::npos && pos % 20 == 0 && pos > 0) return kSlotValues[pos / 20];
    const std::size_t iso = lower.find("iso-8859-");
    if (iso != AnsiString::npos && iso + 9 < lower.size()) {
      const char d = lower[iso + 9];
      if (d == '1') return iso + 10 < lower.size() && lower[iso + 10] == '0' ? mcsISO_8859_10 : mcsISO_8859_1;
      if (d >= '2' && d <= '9') return static_cast<TMimeCharSet>(mcsISO_8859_2 + (d - '2'));
    }
  }
  // Labels real mail uses that the table above does not know.
  struct Alias { const char* label; TMimeCharSet charset; };
  static constexpr Alias kAliases[] = {
      {"shift-jis", mcsSHIFT_JIS},  {"shift_jis", mcsSHIFT_JIS}, {"x-sjis", mcsSHIFT_JIS},
      {"sjis", mcsSHIFT_JIS},       {"ms_kanji", mcsSHIFT_JIS},  {"cp932", mcsSHIFT_JIS},
      {"windows-31j", mcsSHIFT_JIS}, {"iso2022jp", mcsISO_2022_JP}, {"csiso2022jp", mcsISO_2022_JP},
      {"x-euc-jp", mcsEUC_JP},      {"euc-jp-ms", mcsEUC_JP},     {"ks_c_5601-1987", mcsKSC5601},
      {"cp949", mcsKSC5601},
  };
  for (const Alias& a : kAliases) {
    if (lower == a.label) return a.charset;
  }
  return mcsUnKnown;
}

void TransferEncodingOf(TMimeCharSet charset, AnsiString& name, AnsiString& transferEncoding) {
  static const char* const kNames[] = {
      "US-ASCII", "ISO-2022-JP", "Shift_Jis", "euc-jp", "UTF-7", "UTF-8", "GB2312", "HZ-GB-2312",
      "GBK", "BIG5", "euc-kr", "euc-kr", "ISO-2022-KR", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3",
      "ISO-8859-4", "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10",
      "US-ASCII"};
  const unsigned i = charset <= mcsUnKnown ? charset : mcsUnKnown;
  name = kNames[i];
  switch (charset) {
    case mcsSHIFT_JIS: case mcsEUC_JP: case mcsUTF_8: case mcsGB2312: case mcsGBK: case mcsBIG5:
    case mcsKSC5601: case mcsEUC_KR:
      transferEncoding = "8bit";
      break;
    default:
      transferEncoding = charset >= mcsISO_8859_1 && charset <= mcsISO_8859_10 ? "quoted-printable" : "7bit";
  }
}

// ---------------------------------------------------------------------------------------------------------
// Conversions by the charset table

WideString CharsetBytesToWide(const AnsiString& charsetName, std::string_view bytes, std::string_view fallback,
                              TMimeCharSet& charset) {
  charset = CharSetFromName(charsetName);
  switch (charset) {
    case mcsUS_ASCII: case mcsISO_2022_JP: case mcsSHIFT_JIS: return ViaJis932(bytes);
    case mcsEUC_JP: return tv::ToWide(932, EucToSjis(bytes));
    case mcsUTF_7: return tv::ToWide(65000, bytes);
    case mcsUTF_8: return tv::ToWide(65001, bytes);
    case mcsGB2312: case mcsGBK: return tv::ToWide(936, bytes);
    case mcsGB2312HZ: return HzToWide(bytes);
    case mcsBIG5: return tv::ToWide(950, bytes);
    case mcsKSC5601: return tv::ToWide(949, bytes);
    case mcsEUC_KR: return tv::ToWide(51949, bytes);
    case mcsISO_2022_KR: return Iso2022KrToWide(bytes);
    case mcsISO_8859_1: return tv::ToWide(1252, bytes);
    case mcsISO_8859_2: return tv::ToWide(28592, bytes);
    default: return ViaJis932(fallback);
  }
}

AnsiString WideToCharsetBytes(const WideString& text, TMimeCharSet& charset, bool& failed, bool checkAscii) {
  failed = false;
  if (checkAscii && IsAsciiWide(text)) {
    charset = mcsUS_ASCII;
    return AnsiString(text.begin(), text.end());
  }
  auto page = [&](unsigned codePage) {
    bool substituted = false;
    AnsiString out = tv::FromWide(codePage, text, &substituted);
    // A character the charset cannot carry became "?": that is a failure, so the caller falls back.
    failed = substituted;
    return out;
  };
  AnsiString out;
  switch (charset) {
    case mcsUTF_7: out = page(65000); break;
    case mcsUTF_8: out = page(65001); break;
    case mcsGB2312: case mcsGBK: out = page(936); break;
    case mcsGB2312HZ: out = WideToHz(text, failed); break;
    case mcsBIG5: out = page(950); break;
    case mcsKSC5601: out = page(949); break;
    case mcsEUC_KR: out = page(51949); break;
    case mcsISO_2022_KR: out = WideToIso2022Kr(text, failed); break;
    case mcsISO_8859_1: out = page(1252); break;
    case mcsISO_8859_2: case mcsISO_8859_3: case mcsISO_8859_4: case mcsISO_8859_5: case mcsISO_8859_6:
    case mcsISO_8859_7: case mcsISO_8859_8:
      out = page(28592 + (charset - mcsISO_8859_2));
      break;
    case mcsISO_8859_9: case mcsISO_8859_10:
      out = page(65000);
      failed = true;
      break;
    default:
      out = ToIso2022Jp(text, failed);
      charset = mcsISO_2022_JP;
      break;
  }
  if (failed && charset != mcsISO_2022_JP && charset != mcsUTF_7 && charset != mcsUTF_8) {
    bool jisFailed = false;
    AnsiString jis = ToIso2022Jp(text, jisFailed);
    if (!jisFailed) {
      failed = false;
      charset = mcsISO_2022_JP;
      return jis;
    }
  }
  return out;
}

AnsiString WideToHeaderBytes(const WideString& text, TMimeCharSet& charset) {
  bool failed = false;
  if (charset != mcsUTF_7) {
    TMimeCharSet chosen = charset;
    AnsiString bytes = WideToCharsetBytes(text, chosen, failed, false);
    if (!failed && !(chosen == mcsISO_2022_JP && HoldsVendorRows(bytes))) {
      charset = chosen;
      return bytes;
    }
  }
  charset = mcsUTF_8;
  return WideToCharsetBytes(text, charset, failed, false);
}

void DetectHeaderCharset(const WideString& text, TMimeCharSet& charset) {
  if (charset == mcsUTF_7 || charset == mcsUTF_8) return;
  TMimeCharSet tested = charset;
  (void)WideToHeaderBytes(text, tested);
  if (tested == mcsUTF_8) charset = mcsUTF_8;
}

// ---------------------------------------------------------------------------------------------------------
// Whole header values

WideString DecodeHeaderField(const AnsiString& value, bool unfold, TMimeCharSet& charset, int* wordControls) {
  charset = mcsUS_ASCII;
  if (wordControls) *wordControls = 0;
  // Raw JIS among the words is decoded too; text in any other state passes the JIS decoder unchanged.
  TQelMimeAnalyser scan(tv::ToWide(932, JisToSjis(value)));
  WideString result;
  // Adjacent words of one charset are joined as bytes and converted once: senders split characters, and
  // the JIS shift state, across words.
  bool pending = false;
  AnsiString pendingCharset, pendingBytes, pendingFallback;
  auto flush = [&] {
    if (!pending) return;
    pending = false;
    WideString text = CharsetBytesToWide(pendingCharset, pendingBytes, pendingFallback, charset);
    // No control character of a word may reach the header text (a decoded CR LF would make a new line).
    for (char16_t& c : text) {
      if (c < 0x20 || c == 0x7F) {
        if (wordControls && c != u'\t') ++*wordControls;
        c = u' ';
      }
    }
    result += text;
  };
  for (scan.Next(); !scan.AtEnd(); scan.Next()) {
    if (scan.Kind() == 2) continue;
    if (scan.Kind() == 1) {
      const AnsiString encoded = Narrow(scan.EncodedText());
      AnsiString bytes;
      const char16_t letter = scan.Encoding();
      if (letter == u'B' || letter == u'b') {
        bytes = Base64Decode(encoded);
      } else if (letter == u'Q' || letter == u'q') {
        AnsiString q = encoded;
        for (char& c : q) {
          if (c == '_') c = ' ';
        }
        bytes = QDecode(q);
      } else {
        continue;
      }
      AnsiString name = Narrow(scan.CharSet());
      name = name.substr(0, name.find('*'));  // RFC 2231 language suffix
      if (!pending || LowerAscii(name) != LowerAscii(pendingCharset)) {
        flush();
        pending = true;
        pendingCharset = name;
        pendingBytes.clear();
        pendingFallback.clear();
      }
      pendingBytes += bytes;
      pendingFallback += Narrow(scan.Text());
      continue;
    }
    flush();
    WideString text = scan.Text();
    if (unfold) {
      WideString joined;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
          ++i;
          continue;
        }
        joined += text[i];
      }
      text = joined;
    }
    if (scan.PrevKind() == 2 || !scan.PrevPlain()) result += u' ';
    result += text;
  }
  flush();
  return result;
}

AnsiString DecodeHeaderFieldA(const AnsiString& value, bool unfold, TMimeCharSet& charset) {
  return tv::FromWide(932, DecodeHeaderField(value, unfold, charset));
}

WideString DetectRawCharset(const AnsiString& bytes, TMimeCharSet& charset) {
  // A "~{" counts when a "~}" follows it anywhere: looked up once, so a value of many "~{" stays linear.
  const std::size_t lastClose = bytes.rfind("~}");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '~') {
      if (i + 1 < bytes.size() && bytes[i + 1] == '{' && lastClose != AnsiString::npos && lastClose >= i + 2) {
        charset = mcsGB2312HZ;
        return HzToWide(bytes);
      }
    } else if (bytes[i] == kEsc) {
      if (At(bytes, i, "\x1B$)C")) {
        charset = mcsISO_2022_KR;
        return Iso2022KrToWide(bytes);
      }
      if (At(bytes, i, "\x1B$@") || At(bytes, i, "\x1B$B")) {
        charset = mcsISO_2022_JP;
        return ViaJis932(bytes);
      }
    }
  }
  charset = mcsUS_ASCII;
  return {};
}

// ---------------------------------------------------------------------------------------------------------
// Small helpers

AnsiString SanitizeFileName(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a real trail byte joins its lead: a "/" or NUL after a stray lead byte must still be replaced.
    if (tv::IsSjisLeadByte(Byte(c)) && i + 1 < text.size() && tv::IsSjisTrailByte(Byte(text[i + 1]))) {
      out += c;
      out += text[++i];
      continue;
    }
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '\\') {
      out += tv::Sjis(u8"￥");
    } else if (std::string_view("/:,;*?\"<>|").find(c) != std::string_view::npos) {
      out += tv::FromWide(932, WideString(1, static_cast<char16_t>(0xFF01 + (c - '!'))));
    } else {
      out += c;
    }
  }
  // Trim blanks; trail bytes are never at or below the blank, so the byte test is safe.
  std::size_t first = 0, last = out.size();
  while (first < last && Byte(out[first]) <= ' ') ++first;
  while (last > first && Byte(out[last - 1]) <= ' ') --last;
  return out.substr(first, last - first);
}

WideString RemoveComments(const WideString& text) {
  WideString out;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\' && i + 1 < text.size()) {
      if (depth == 0) {
        out += c;
        out += text[i + 1];
      }
      ++i;
      continue;
    }
    if (c == u'(') {
      ++depth;
    } else if (c == u')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

bool IsAsciiText(const AnsiString& bytes) noexcept {
  for (char c : bytes) {
    if (Byte(c) > 127) return false;
  }
  return true;
}

bool IsAsciiWide(const WideString& text) noexcept {
  for (char16_t c : text) {
    if (c > 126) return false;
  }
  return true;
}

std::size_t FieldEnd(const AnsiString& text, std::size_t from) noexcept {
  for (std::size_t p = text.find("\r\n", from); p != AnsiString::npos; p = text.find("\r\n", p + 1)) {
    if (p + 2 >= text.size() || (text[p + 2] != ' ' && text[p + 2] != '\t')) return p;
  }
  return text.size();
}

bool ParamSpan(const AnsiString& field, const AnsiString& name, std::size_t& start, std::size_t& length) {
  const AnsiString lower = LowerAscii(field);
  const AnsiString key = LowerAscii(name);
  const std::size_t end = FieldEnd(field);
  if (key.empty()) return false;
  for (std::size_t p = lower.find(key); p != AnsiString::npos && p < end; p = lower.find(key, p + 1)) {
    // The name must stand whole: "name" is not the tail of "filename".
    if (p > 0 && std::string_view(" \t;\r\n").find(lower[p - 1]) == std::string_view::npos) continue;
    std::size_t q = p + key.size();
    while (q < end && (lower[q] == ' ' || lower[q] == '\t')) ++q;
    if (q >= end || lower[q] != '=') continue;
    ++q;
    while (q < end && Byte(field[q]) <= ' ') ++q;
    std::size_t e = q;
    bool quoted = false;
    for (; e < end; ++e) {
      if (tv::IsSjisLeadByte(Byte(field[e])) && quoted) {
        ++e;
      } else if (field[e] == '\\' && quoted) {
        ++e;
      } else if (field[e] == '"') {
        quoted = !quoted;
      } else if (field[e] == ';' && !quoted) {
        break;
      }
    }
    if (e > end) e = end;
    while (e > q && Byte(field[e - 1]) <= ' ') --e;
    start = q;
    length = e - q;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Own converters

AnsiString JisToSjis(std::string_view jis) {
  // ASCII and JIS Roman are copied alike, and both kanji sets convert alike: three states cover the five.
  enum class State : unsigned char { Plain, Kanji, Kana };
  State state = State::Plain, saved = State::Plain;
  const std::size_t n = jis.size();
  const char* in = jis.data();
  // Every step writes at most the bytes it reads, except a cut character (one byte in, the two of "・" out):
  // the buffer is the input's size and grows only on that path.
  AnsiString out(n, '\0');
  char* o = out.data();
  std::size_t i = 0;
  while (i < n) {
    if (state == State::Plain) {
      const std::size_t stop = NextJisControl(in, i, n);
      std::memcpy(o, in + i, stop - i);
      o += stop - i;
      i = stop;
      if (i == n) break;
    } else if (state == State::Kanji) {
      if constexpr (std::endian::native == std::endian::little) {
        while (i + 16 <= n && JisPairs8ToSjis(in + i, o)) {
          o += 16;
          i += 16;
        }
      }
      while (i + 1 < n && IsJisByte(Byte(in[i])) && IsJisByte(Byte(in[i + 1]))) {
        JisPairToSjis(Byte(in[i]), Byte(in[i + 1]), o);
        o += 2;
        i += 2;
      }
      if (i == n) break;
    }
    const unsigned char b = Byte(in[i]);
    if (b == Byte(kEsc)) {
      if (i + 2 < n && (in[i + 1] == '$' || in[i + 1] == '(')) {
        const char f = in[i + 2];
        const bool two = in[i + 1] == '$';
        const bool known = two ? (f == 'B' || f == '@') : (f == 'B' || f == 'J' || f == 'I');
        if (known) {
          state = two ? State::Kanji : f == 'I' ? State::Kana : State::Plain;
          i += 3;
          continue;
        }
      }
      const std::size_t len = EscapeLength(jis, i);
      std::memcpy(o, in + i, len);
      o += len;
      i += len;
      continue;
    }
    if (b == Byte(kSo)) {
      saved = state;
      state = State::Kana;
      ++i;
      continue;
    }
    if (b == Byte(kSi)) {
      state = saved;
      ++i;
      continue;
    }
    if (b == '\r' && i + 1 < n && in[i + 1] == '\n') {
      state = State::Plain;
      *o++ = '\r';
      *o++ = '\n';
      i += 2;
      continue;
    }
    if (state == State::Kanji && IsJisByte(b)) {
      // Half a character (the pair loop took every whole one): at the end, or cut by a control byte.
      ++i;
      const std::size_t used = static_cast<std::size_t>(o - out.data());
      if (used + 2 + (n - i) > out.size()) {
        out.resize(std::max(used + 2 + (n - i), out.size() * 2));
        o = out.data() + used;
      }
      *o++ = kSjisMiddleDot[0];
      *o++ = kSjisMiddleDot[1];
      continue;
    }
    *o++ = static_cast<char>(state == State::Kana && b >= 0x21 && b <= 0x5F ? b + 0x80 : b);
    ++i;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

AnsiString SjisToJis(const AnsiString& sjis, bool& failed) {
  // Half-width katakana 0xA1..0xDF are written as these full-width characters, one for one.
  static const std::array<unsigned, 63> kKanaJis = [] {
    const WideString full = u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                            u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
    std::array<unsigned, 63> codes{};
    for (std::size_t k = 0; k < codes.size(); ++k) {
      const AnsiString b = tv::FromWide(932, full.substr(k, 1));
      codes[k] = SjisToJisCode(Byte(b[0]) << 8 | Byte(b[1]));
    }
    return codes;
  }();
  failed = false;
  AnsiString out;
  out.reserve(sjis.size() + 8);
  bool kanji = false;
  auto writeKanji = [&](unsigned jis) {
    if (!kanji) out += "\x1B$B";
    kanji = true;
    out += static_cast<char>(jis >> 8);
    out += static_cast<char>(jis & 0xFF);
  };
  const std::size_t n = sjis.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = Byte(sjis[i]);
    if (b < 0x7F) {
      if (kanji) out += "\x1B(B";
      kanji = false;
      out += static_cast<char>(b);
      ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      writeKanji(kKanaJis[b - 0xA1]);
      ++i;
    } else if (tv::IsSjisLeadByte(b)) {
      unsigned code = 0;
      if (i + 1 < n && IsSjisTrail(Byte(sjis[i + 1]))) {
        code = b << 8 | Byte(sjis[i + 1]);
        i += 2;
      } else {
        ++i;  // a lead byte without its trail byte: the next byte is a character of its own
      }
      if (code != 0 && IsJisX0208Code(code)) {
        writeKanji(SjisToJisCode(code));
      } else {
        if (code == 0 || !((code >= 0x8740 && code <= 0x879F) || (code >> 8) >= 0xF0)) failed = true;
        writeKanji(VendorToJis(code));
      }
    } else {
      ++i;  // 0x7F, 0x80, 0xA0, 0xFD..0xFF carry nothing in JIS
    }
  }
  if (kanji) out += "\x1B(B";
  return out;
}

AnsiString EucToSjis(std::string_view euc) {
  AnsiString out;
  out.reserve(euc.size());
  const std::size_t n = euc.size();
  auto isHigh = [&](std::size_t k) { return k < n && Byte(euc[k]) >= 0xA1 && Byte(euc[k]) <= 0xFE; };
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = Byte(euc[i]);
    if (b < 0x81 || b > 0xFE) {
      out += static_cast<char>(b);
      ++i;
    } else if (b == 0x8E) {
      if (i + 1 < n && Byte(euc[i + 1]) >= 0xA1 && Byte(euc[i + 1]) <= 0xDF) {
        out += euc[i + 1];
        i += 2;
      } else {
        out += kSjisMiddleDot;
        ++i;
      }
    } else if (b == 0x8F) {
      // JIS X 0212 has no Shift_JIS code: three bytes, one "・".
      out += kSjisMiddleDot;
      ++i;
      for (int k = 0; k < 2 && isHigh(i); ++k) ++i;
    } else if (b >= 0xA1 && isHigh(i + 1)) {
      AppendJisAsSjis(out, b & 0x7F, Byte(euc[i + 1]) & 0x7F);
      i += 2;
    } else {
      out += kSjisMiddleDot;
      ++i;
    }
  }
  return out;
}

WideString HzToWide(std::string_view hz) {
  AnsiString gb;  // GB2312 in its 8-bit form, ASCII as it is
  gb.reserve(hz.size());
  bool gbMode = false;
  const std::size_t n = hz.size();
  for (std::size_t i = 0; i < n;) {
    const char c = hz[i];
    if (c == '~' && i + 1 < n) {
      const char next = hz[i + 1];
      if (next == '{' || next == '}' || next == '~') {
        if (next == '~') gb += '~';
        gbMode = next == '{' ? true : next == '}' ? false : gbMode;
        i += 2;
        continue;
      }
      if (next == '\r' || next == '\n' || next == ' ') {
        // Line continuation: the tilde and its line end go.
        i += At(hz, i + 1, "\r\n") ? 3 : 2;
        continue;
      }
    }
    if (c == '\r' && i + 1 < n && hz[i + 1] == '\n') {
      gbMode = false;
      gb += "\r\n";
      i += 2;
      continue;
    }
    if (gbMode && IsJisByte(Byte(c)) && i + 1 < n && IsJisByte(Byte(hz[i + 1]))) {
      gb += static_cast<char>(Byte(c) | 0x80);
      gb += static_cast<char>(Byte(hz[i + 1]) | 0x80);
      i += 2;
      continue;
    }
    gb += c;
    ++i;
  }
  return tv::ToWide(936, gb);
}

WideString Iso2022KrToWide(std::string_view bytes) {
  AnsiString euc;  // KS C 5601 in its 8-bit form, ASCII as it is
  euc.reserve(bytes.size());
  bool designated = false, shiftOut = false;
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const char c = bytes[i];
    if (At(bytes, i, "\x1B$)C")) {
      designated = true;
      i += 4;
      continue;
    }
    if (c == kEsc) {
      const std::size_t len = EscapeLength(bytes, i);
      euc.append(bytes, i, len);
      i += len;
      continue;
    }
    if (c == kSo || c == kSi) {
      shiftOut = c == kSo;
      ++i;
      continue;
    }
    if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
      shiftOut = false;
      euc += "\r\n";
      i += 2;
      continue;
    }
    if (designated && shiftOut && IsJisByte(Byte(c)) && i + 1 < n && IsJisByte(Byte(bytes[i + 1]))) {
      euc += static_cast<char>(Byte(c) | 0x80);
      euc += static_cast<char>(Byte(bytes[i + 1]) | 0x80);
      i += 2;
      continue;
    }
    euc += c;
    ++i;
  }
  return tv::ToWide(949, euc);
}

namespace {

// Cuts text into ASCII runs and other runs; the others are converted with the code page and written
// with the high bit cleared, between `open` and `close`. A byte that has no 7-bit form becomes "?".
[[nodiscard]] AnsiString SevenBitRuns(const WideString& text, unsigned codePage, std::string_view open,
                                      std::string_view close, bool doubleTilde, bool& failed) {
  failed = false;
  AnsiString out;
  TMimeParser runs;
  runs.SetText(text);
  for (runs.NextRun(); runs.Kind() != mpEnd; runs.NextRun()) {
    const WideString run = runs.TokenText();
    if (runs.Kind() == mpAtom) {
      for (char16_t c : run) {
        out += static_cast<char>(c);
        if (doubleTilde && c == u'~') out += '~';
      }
      continue;
    }
    bool substituted = false;
    const AnsiString bytes = tv::FromWide(codePage, run, &substituted);
    failed = failed || substituted;
    out += open;
    for (char c : bytes) {
      if (Byte(c) >= 0xA1 && Byte(c) <= 0xFE) {
        out += static_cast<char>(Byte(c) - 0x80);
      } else {
        out += '?';
        failed = true;
      }
    }
    out += close;
  }
  return out;
}

}  // namespace

AnsiString WideToHz(const WideString& text, bool& failed) {
  return SevenBitRuns(text, 936, "~{", "~}", true, failed);
}

AnsiString WideToIso2022Kr(const WideString& text, bool& failed) {
  return "\x1B$)C" + SevenBitRuns(text, 949, "\x0E", "\x0F", false, failed);
}
