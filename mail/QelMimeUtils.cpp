// Transfer codecs and header words.
#include "mail/QelMimeUtils.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"

namespace {

// Turns bytes and wide text into the text forms of mail and back: base64, Q, quoted-printable,
// uuencode, encoded words, folded headers and RFC 2231 parameters; it also makes zone offsets and
// boundaries. Header text runs through EncodeHeaderPhrase, which copies plain runs and sends the
// others through EncodeWords and EncodeWord, then folds the result with FoldHeader and
// SplitAtBreak. Rfc2231Value reads parameters back from the list that ScanParams makes. The one
// piece of changing shared state is the boundary generator, which is used under gBoundaryLock.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Plain char may be signed: without this cast a byte above 0x7F would give a negative table index
// and smear sign bits over the shifts below.
[[nodiscard]] unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }
[[nodiscard]] bool IsBlankOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// Takes both letter cases; -1 marks a character that is no hex digit, and the decoders test both
// digits for it before they combine them.
[[nodiscard]] int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes the prefix and two capital hex digits: 0xE9 with '=' gives "=E9". Q and quoted-printable
// pass '=', the RFC 2231 code passes '%'.
void AppendHexEscape(AnsiString& out, char prefix, unsigned char b) {
  out += prefix;
  out += kHexDigits[b >> 4];
  out += kHexDigits[b & 0x0F];
}

// Changes A to Z only, so the length and the bytes above 0x7F stay as they are and positions match
// those in the source text.
[[nodiscard]] AnsiString LowerAscii(std::string_view s) {
  AnsiString out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Wide text that is ASCII by construction (encoded words, plain runs) to bytes.
[[nodiscard]] AnsiString AsciiBytes(const WideString& text) { return tv::FromWide(932, text); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Date helpers

AnsiString ZoneOffsetText() { return ZoneOffsetText(tv::NowUnix()); }

// The offset is the one in force at the given instant: 540 minutes give "+0900", -210 give
// "-0330", and zero gives "GMT" instead of digits.
AnsiString ZoneOffsetText(std::int64_t unixTime) {
  const int offset = tv::UtcOffsetMinutesAt(unixTime);
  if (offset == 0) return "GMT";
  // The sign is printed apart, so hours and minutes are taken from the absolute value; a negative
  // remainder would put a second minus into the digits.
  const int a = std::abs(offset);
  char text[8];
  std::snprintf(text, sizeof text, "%c%02d%02d", offset > 0 ? '+' : '-', a / 60 % 100, a % 60);
  return text;
}

// Reads dateTime as wall time in the named zone, goes to UTC and from there to local time. A zone
// that matches none of the forms below leaves minutes at 0 and so counts as UTC.
double ZoneToLocal(const AnsiString& zone, double dateTime) {
  AnsiString z = zone;
  for (char& c : z) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  int minutes = 0;
  if (z.size() == 1 && z[0] >= 'A' && z[0] <= 'Z') {
    // The place in the string is the offset: Z at index 13 gives 0, A at 12 gives -1 hour and N at
    // 14 gives +1. All 26 letters occur, so find cannot fail.
    minutes = (static_cast<int>(std::string_view("JMLKIHGFEDCBAZNOPQRSTUVWXY").find(z[0])) + 1 - 14) * 60;
  } else if (z.size() == 2 || z.size() == 3) {
    struct Named { const char* name; int hours; };
    static constexpr Named kNamed[] = {{"UT", 0},   {"GMT", 0},  {"EDT", -4}, {"EST", -5}, {"CDT", -5},
                                       {"CST", -6}, {"MDT", -6}, {"MST", -7}, {"PDT", -7}, {"PST", -8},
                                       {"JST", 9}};
    for (const Named& n : kNamed) {
      if (z == n.name) minutes = n.hours * 60;
    }
  } else if (z.size() == 5 && (z[0] == '+' || z[0] == '-')) {
    bool digits = true;
    for (std::size_t i = 1; i < 5; ++i) digits = digits && z[i] >= '0' && z[i] <= '9';
    if (digits) {
      const int hhmm = std::atoi(z.c_str() + 1);
      // The sign covers hours and minutes alike: "-0330" is read as 330, split into 3 * 60 + 30,
      // and gives -210.
      minutes = (z[0] == '-' ? -1 : 1) * (hhmm / 100 * 60 + hhmm % 100);
    }
  }
  // Date-times count in days, hence 1440 minutes to the unit: noon at +0900 goes back 0.375 and
  // becomes 03:00 UTC. Day 25569 is the one where Unix time is 0.
  const double utc = dateTime - minutes / 1440.0;
  // The local offset in force at that instant, not today's: a winter date read in summer keeps winter time.
  const auto unixTime = static_cast<std::int64_t>(std::llround((utc - 25569.0) * 86400.0));
  return utc + tv::UtcOffsetMinutesAt(unixTime) / 1440.0;
}

// ---------------------------------------------------------------------------------------------------------
// Base64, Q and quoted-printable

AnsiString Base64Encode(const AnsiString& bytes) {
  AnsiString out;
  // Rounds up to whole groups, since padding fills the last one: 4 bytes need 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = Byte(bytes[i]) << 16 | Byte(bytes[i + 1]) << 8 | Byte(bytes[i + 2]);
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[v >> 12 & 63];
    out += kBase64Alphabet[v >> 6 & 63];
    out += kBase64Alphabet[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    // The missing bytes count as zero bits and their characters become "=". The single byte 0x4D
    // gives indexes 19 and 16, so "TQ==".
    const unsigned v = Byte(bytes[i]) << 16 | (two ? Byte(bytes[i + 1]) << 8 : 0);
    out += kBase64Alphabet[v >> 18];
    out += kBase64Alphabet[v >> 12 & 63];
    out += two ? kBase64Alphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// Characters outside the alphabet (line ends, blanks, junk) are skipped; "=" ends the data; a last group of
// two or three characters gives one or two bytes.
AnsiString Base64Decode(std::string_view text) {
  // kShifted[k][c]: the value of character c placed for position k of a group; 1 << 24 marks characters
  // outside the alphabet ("=" included), so one test checks a whole group.
  static const auto kShifted = [] {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (auto& row : t) row.fill(1U << 24);
    for (std::uint32_t i = 0; i < 64; ++i) {
      const unsigned char c = Byte(kBase64Alphabet[i]);
      t[0][c] = i << 18;
      t[1][c] = i << 12;
      t[2][c] = i << 6;
      t[3][c] = i;
    }
    return t;
  }();
  // The four values lie in separate bits, so OR joins them into 24 data bits. The caller must make
  // sure that four characters can be read from `at`.
  auto group = [](const char* at) {
    return kShifted[0][Byte(at[0])] | kShifted[1][Byte(at[1])] | kShifted[2][Byte(at[2])] | kShifted[3][Byte(at[3])];
  };
  // Written through a pointer into a buffer sized for the worst case: appending byte by byte costs a
  // capacity check per byte on megabyte attachments.
  AnsiString out(text.size() / 4 * 3 + 3, '\0');
  char* dst = out.data();
  const char* src = text.data();
  const char* const stop = src + text.size();
  // Writes three bytes for four characters already checked, which is the ratio the buffer was
  // sized by, so the pointer stays inside it.
  auto put = [&dst](std::uint32_t bits) {
    dst[0] = static_cast<char>(bits >> 16 & 0xFF);
    dst[1] = static_cast<char>(bits >> 8 & 0xFF);
    dst[2] = static_cast<char>(bits & 0xFF);
    dst += 3;
  };
  std::uint32_t bits = 0;
  int count = 0;
  while (src < stop) {
    // Whole groups of four alphabet characters, the bulk of every line, two at a time.
    if (count == 0) {
      // Runs only between groups, because a block read with characters pending would straddle two
      // of them. A foreign character in either half leaves src unmoved, so the steps below go over
      // the same eight again.
      while (stop - src >= 8) {
        const std::uint32_t a = group(src), b = group(src + 4);
        if (((a | b) >> 24) != 0) break;
        put(a);
        put(b);
        src += 8;
      }
      if (stop - src >= 4) {
        const std::uint32_t a = group(src);
        if ((a >> 24) == 0) {
          put(a);
          src += 4;
          continue;
        }
      }
    }
    // Steps singly over line ends and junk, or through a group that they interrupt; as soon as
    // count is back at 0 the block path above takes over again.
    const char c = *src++;
    if (c == '=') break;
    const std::uint32_t v = kShifted[3][Byte(c)];
    if (v >> 24) continue;
    bits = bits << 6 | v;
    if (++count == 4) {
      put(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count >= 2) {
    // Moves the bits to where a full group would hold them: two characters have 12 bits, shifted
    // by 12 for one byte, and three have 18, shifted by 6 for two bytes. A single leftover
    // character has too few bits for a byte and is dropped.
    bits <<= 6 * (4 - count);
    *dst++ = static_cast<char>(bits >> 16 & 0xFF);
    if (count == 3) *dst++ = static_cast<char>(bits >> 8 & 0xFF);
  }
  // The buffer was sized for the worst case, so its unused zero bytes must be cut off.
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

// Only characters that are safe in every place an encoded word may stand are copied; "?" and "_" would
// end the word early or turn into blanks.
AnsiString QEncode(const AnsiString& bytes) {
  AnsiString out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!*+-/").find(c) != std::string_view::npos;
    if (safe) {
      out += c;
    } else {
      AppendHexEscape(out, '=', Byte(c));
    }
  }
  return out;
}

// An "=" before CR LF is a soft line break and vanishes; an "=" with two characters that are not
// hex becomes one blank; an "=" with fewer than two characters after it is copied. An underscore
// comes through unchanged.
AnsiString QDecode(std::string_view text) {
  AnsiString out(text.size(), '\0');  // never longer than its input
  char* dst = out.data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (text[i] != '=' || i + 2 >= n) {
      // Copied whole up to the next "=" that has two characters after it.
      std::size_t end = text.find('=', i + 1);
      // An "=" too near the end to start an escape is no stopping point, so the rest of the text
      // goes out in this one copy.
      if (end == std::string_view::npos || end + 2 >= n) end = n;
      text.copy(dst, end - i, i);
      dst += end - i;
      i = end;
      continue;
    }
    if (text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 3;
      continue;
    }
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    *dst++ = hi >= 0 && lo >= 0 ? static_cast<char>(hi << 4 | lo) : ' ';
    i += 3;
  }
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return out;
}

AnsiString QuotedPrintableEncode(const AnsiString& bytes) {
  AnsiString out;
  out.reserve(bytes.size() * 3 / 2 + 8);
  std::size_t column = 0;
  std::size_t lineStart = 0;  // index in out where the current output line starts
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = Byte(bytes[i]);
    // A blank or tab before a line end or at the end of the data must be escaped, because
    // transport may strip it there.
    const bool lineEndNext = i + 1 >= n || bytes[i + 1] == '\r';
    // Only a CR LF pair passes as a line break; a CR or LF on its own falls through and is written
    // as =0D or =0A.
    if (b == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
      out += "\r\n";
      ++i;
      column = 0;
      lineStart = out.size();
      continue;
    }
    if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126) || (b == '\t' && !lineEndNext) ||
        (b == ' ' && !lineEndNext)) {
      out += static_cast<char>(b);
    } else {
      AppendHexEscape(out, '=', b);
    }
    ++column;
    if (column > 76 && !lineEndNext) {
      // The search runs over the whole output, so lineStart is needed to reject a blank that
      // belongs to a line already finished.
      const std::size_t blank = out.find_last_of(' ');
      const std::size_t tail = blank != AnsiString::npos && blank >= lineStart ? out.size() - blank - 1 : 0;
      if (blank != AnsiString::npos && blank >= lineStart && tail <= column) {
        // The break goes in behind the blank, which is then followed by "=" and does not end the
        // line. The new line starts after the blank and the three inserted characters, hence blank
        // + 4.
        out.insert(blank + 1, "=\r\n");
        lineStart = blank + 4;
        column = tail;
      } else {
        out += "=\r\n";
        lineStart = out.size();
        column = 0;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// uuencode

AnsiString UUEncode(const AnsiString& bytes) {
  // Zero would be character 32, a blank that can get lost at a line end, so a backquote stands for
  // it; UUDecode's mask maps that back to 0.
  auto encode = [](unsigned v) { return v == 0 ? '`' : static_cast<char>(32 + v); };
  AnsiString out;
  // A full line carries 45 bytes: the count character 32 + 45, which is "M", then 15 groups of
  // four, 60 characters.
  for (std::size_t off = 0; off < bytes.size(); off += 45) {
    const std::size_t count = std::min<std::size_t>(45, bytes.size() - off);
    out += static_cast<char>(32 + count);
    for (std::size_t k = 0; k < count; k += 3) {
      // A short last group is filled with zero bits and still written as four characters; the
      // count at the head of the line tells the decoder where the data stops.
      unsigned v = Byte(bytes[off + k]) << 16;
      if (k + 1 < count) v |= Byte(bytes[off + k + 1]) << 8;
      if (k + 2 < count) v |= Byte(bytes[off + k + 2]);
      for (int shift = 18; shift >= 0; shift -= 6) out += encode(v >> shift & 63);
    }
    out += "\r\n";
  }
  // A line with count zero closes the data; for empty input it is the whole output.
  out += "`\r\n";
  return out;
}

// Expects data lines only: the first character of a line that is not empty is taken as its byte
// count, so a "begin" or "end" line would be decoded as data.
AnsiString UUDecode(std::string_view text) {
  auto value = [](char c) { return static_cast<unsigned>(Byte(c) - 32) & 63; };
  AnsiString out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t end = i;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    if (end > i) {
      std::size_t count = value(text[i]);
      // Characters a line lacks (blanks cut off in transport) count as zero bits; the count is at most 63.
      for (std::size_t k = i + 1; count > 0; k += 4) {
        unsigned v = 0;
        for (std::size_t m = 0; m < 4; ++m) v = v << 6 | (k + m < end ? value(text[k + m]) : 0);
        // Counting down inside the loop stops in the middle of a group when the line's count is
        // reached, which drops the encoder's fill bytes.
        for (int shift = 16; shift >= 0 && count > 0; shift -= 8, --count) out += static_cast<char>(v >> shift & 0xFF);
      }
    }
    // Steps over one line-end character; the LF of a CR LF pair then shows up as an empty line,
    // which the end > i test passes over.
    i = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Encoded words

AnsiString EncodeWord(TMimeCharSet charset, const WideString& text) {
  // Empty text gives no word at all rather than a word with nothing in it.
  if (text.empty()) return {};
  const AnsiString bytes = WideToHeaderBytes(text, charset);
  AnsiString name, transfer;
  // The charset's transfer encoding also picks the word form: quoted-printable means Q, and the
  // others go out as B.
  TransferEncodingOf(charset, name, transfer);
  if (transfer == "quoted-printable") return "=?" + name + "?Q?" + QEncode(bytes) + "?=";
  return "=?" + name + "?B?" + Base64Encode(bytes) + "?=";
}

AnsiString EncodeWords(TMimeCharSet charset, const WideString& text) {
  AnsiString out;
  // The first word takes up to 10 code units and the later ones up to 13, so 30 units are cut at
  // 10, 23 and 30. Each piece is converted by itself and can be decoded without its neighbours;
  // readers drop the blank between adjacent encoded words.
  std::size_t pos = 0, piece = 10;
  while (pos < text.size()) {
    std::size_t end = std::min(text.size(), pos + piece);
    // Never cut between the two halves of a surrogate pair.
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
      // With a high half at index 9, the first word takes units 0 to 8 and the next one starts
      // with the whole pair.
      end = end - 1 > pos ? end - 1 : end + 1;
    }
    if (!out.empty()) out += ' ';
    out += EncodeWord(charset, text.substr(pos, end - pos));
    pos = end;
    piece = 13;
  }
  return out;
}

// Puts a blank where an encoded word would touch other text, as readers recognize such a word only
// when it stands apart: "Re:" and "=?..." become "Re: =?...". Two plain texts are joined directly.
AnsiString JoinWords(const AnsiString& left, const AnsiString& right) {
  if (right.compare(0, 2, "=?") == 0) {
    if (left.empty() || IsBlankOrTab(left.back())) return left + right;
    return left + " " + right;
  }
  if (left.size() > 2 && left.compare(left.size() - 2, 2, "?=") == 0) return left + " " + right;
  return left + right;
}

// The charset is passed by reference because detection may replace it before the words are
// encoded.
AnsiString EncodeHeaderPhrase(const WideString& text, TMimeCharSet& charset, bool fold, bool detect) {
  if (detect) DetectHeaderCharset(text, charset);
  // A CR or LF in the text must not start a header line of its own.
  WideString clean = text;
  for (char16_t& c : clean) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  TQelMimeAnalyser scan(clean, 0x80);
  AnsiString result;
  for (scan.Next(); !scan.AtEnd(); scan.Next()) {
    if (scan.IsPlain()) {
      // The blank parts this plain run from the encoded word before it; without it the word's
      // closing "?=" would run into the text.
      if (!scan.PrevPlain()) result += ' ';
      result += AsciiBytes(scan.Text());
    } else {
      if (!result.empty() && !IsBlankOrTab(result.back())) result += ' ';
      result += EncodeWords(charset, scan.Text());
    }
  }
  // The empty hard set leaves blanks and tabs as the only places to fold, and encoded words hold
  // neither, so folding does not cut one.
  return fold ? FoldHeader(result, "", " \t") : result;
}

// Takes the charset by value, so the caller's variable stays as it is, and encodes with that
// charset without detection.
AnsiString EncodeHeaderText(const WideString& text, TMimeCharSet charset) {
  return EncodeHeaderPhrase(text, charset, true, false);
}

// ---------------------------------------------------------------------------------------------------------
// Folding

void SplitAtBreak(const AnsiString& line, std::size_t limit, const AnsiString& hardSet, const AnsiString& softSet,
                  AnsiString& head, AnsiString& rest) {
  // This is the answer when no break is found. Whatever the outcome, head followed by rest is the
  // line again, with nothing dropped.
  head = line;
  rest.clear();
  if (line.size() < limit) return;
  std::size_t brk = AnsiString::npos;
  if (!hardSet.empty()) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // Characters of the hard set inside a quoted string are no break points, and a quote after a
      // backslash does not open or close one.
      if (line[i] == '"' && (i == 0 || line[i - 1] != '\\')) quoted = !quoted;
      if (!quoted && hardSet.find(line[i]) != AnsiString::npos) {
        // A hard break comes after its character, at the first one in the line, wherever the limit
        // lies.
        brk = i + 1;
        break;
      }
    }
  }
  if (brk == AnsiString::npos && !softSet.empty()) {
    // Looks backwards from the limit for the nearest soft character and cuts before it, so the
    // rest begins with the blank that a continuation line needs. Index 0 is left out: a cut there
    // would give an empty head and no progress.
    for (std::size_t i = std::min(limit, line.size() - 1); i >= 1; --i) {
      if (softSet.find(line[i]) != AnsiString::npos) {
        brk = i;
        break;
      }
    }
    // With nothing to cut at within the limit, the first soft character beyond it is taken, so a
    // long word stays whole and its line runs over.
    for (std::size_t i = limit; brk == AnsiString::npos && i < line.size(); ++i) {
      if (softSet.find(line[i]) != AnsiString::npos) brk = i;
    }
  }
  if (brk == AnsiString::npos || brk == 0 || brk >= line.size()) return;
  head = line.substr(0, brk);
  rest = line.substr(brk);
}

AnsiString FoldHeader(const AnsiString& value, const AnsiString& hardSet, const AnsiString& softSet) {
  AnsiString result;
  std::size_t start = 0;
  bool first = true;
  // The <= lets an empty value pass through once and keeps the empty last line of a value that
  // ends in CR LF.
  while (start <= value.size()) {
    std::size_t end = value.find("\r\n", start);
    if (end == AnsiString::npos) end = value.size();
    AnsiString head, rest;
    // Lines already present are folded one by one; the first gets the lower limit of 58, the
    // others 64.
    SplitAtBreak(value.substr(start, end - start), first ? 58 : 64, hardSet, softSet, head, rest);
    if (!first) result += "\r\n";
    result += head;
    while (!rest.empty()) {
      // The copy is needed: SplitAtBreak clears its rest argument while it still reads the line,
      // so passing the same string for both would lose the text.
      const AnsiString piece = rest;
      SplitAtBreak(piece, 64, hardSet, softSet, head, rest);
      result += "\r\n";
      // A continuation line must start with a blank or tab, or it would be read as a new field.
      // Soft breaks bring their own; hard breaks need this one.
      if (!IsBlankOrTab(head.front())) result += ' ';
      result += head;
    }
    first = false;
    if (end == value.size()) break;
    start = end + 2;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------------
// RFC 2231 parameters

AnsiString PercentEncode(const AnsiString& bytes) {
  AnsiString out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // Letters and digits alone pass, so quotes, blanks, "%", "*" and "'" cannot be mistaken for
    // parameter syntax.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += c;
    } else {
      AppendHexEscape(out, '%', Byte(c));
    }
  }
  return out;
}

AnsiString PercentDecode(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    // A "%" without two characters after it is copied as it is; one followed by two that are not
    // both hex digits becomes a single blank in place of all three.
    if (text[i] != '%' || i + 2 >= n) {
      out += text[i++];
      continue;
    }
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    out += hi >= 0 && lo >= 0 ? static_cast<char>(hi << 4 | lo) : ' ';
    i += 3;
  }
  return out;
}

// The value comes in percent-encoded. The result starts with a blank and has no semicolon before
// or after it, so the caller supplies the one that parts it from the previous parameter.
AnsiString Rfc2231Param(const AnsiString& name, const AnsiString& charsetName, const AnsiString& encodedValue) {
  const bool ascii = LowerAscii(charsetName) == "us-ascii";
  std::vector<AnsiString> pieces;
  if (ascii) {
    // Readers take a quoted value as it stands, so it goes out decoded, with '"' and '\' escaped.
    const AnsiString value = PercentDecode(encodedValue);
    // 80 bytes give pieces of 36, 36 and 8. The backslashes are added after the cut, so an escaped
    // pair is never split, though a piece may grow beyond 36. The pos == 0 test gives an empty
    // value one piece, "".
    for (std::size_t pos = 0; pos < value.size() || pos == 0; pos += 36) {
      AnsiString piece = "\"";
      for (char c : value.substr(pos, 36)) {
        if (c == '"' || c == '\\') piece += '\\';
        piece += c;
      }
      pieces.push_back(piece + "\"");
      if (value.empty()) break;
    }
  } else {
    const AnsiString value = charsetName + "''" + encodedValue;
    for (std::size_t pos = 0; pos < value.size();) {
      std::size_t end = std::min(value.size(), pos + 36);
      // Stretch to the next escape so that none is split.
      for (int k = 0; k < 4 && end < value.size() && value[end] != '%'; ++k) ++end;
      // Four steps are enough: a cut inside an escape lies at most two characters before its end,
      // so the loop stops at the next "%" or past the escape.
      pieces.push_back(value.substr(pos, end - pos));
      pos = end;
    }
  }
  const AnsiString assign = ascii ? "=" : "*=";
  // A single piece goes out without a number; only several pieces get *0, *1 and so on. The
  // charset prefix stands in the first piece alone.
  if (pieces.size() == 1) return " " + name + assign + pieces[0];
  AnsiString out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    out += " " + name + "*" + std::to_string(k) + assign + pieces[k];
    if (k + 1 < pieces.size()) out += ";\r\n";
  }
  return out;
}

namespace {

struct TParam {
  AnsiString name;   // lower case, with any "*n" and "*" suffix
  AnsiString value;  // without quotes and quoting backslashes
};

// The parameters of a field value between `begin` and `end`: "; name=value" with quoted values that may
// hold ";" and folded lines.
[[nodiscard]] std::vector<TParam> ScanParams(const AnsiString& text, const AnsiString& lower, std::size_t begin,
                                             std::size_t end) {
  // Names are cut from lower and values from text at the same positions, so both strings must have
  // the same length.
  std::vector<TParam> params;
  std::size_t i = begin;
  bool quoted = false;
  for (; i < end; ++i) {  // past the field's own value
    if (text[i] == '"') quoted = !quoted;
    if (text[i] == ';' && !quoted) break;
  }
  while (i < end) {
    ++i;  // the ';'
    while (i < end && Byte(text[i]) <= ' ') ++i;
    const std::size_t nameStart = i;
    while (i < end && text[i] != '=' && text[i] != ';') ++i;
    std::size_t nameEnd = i;
    while (nameEnd > nameStart && Byte(text[nameEnd - 1]) <= ' ') --nameEnd;
    // A name without "=" is dropped. The index then stands at a ";" or at the end, as the top of
    // the loop expects.
    if (i >= end || text[i] != '=') continue;
    ++i;
    while (i < end && Byte(text[i]) <= ' ') ++i;
    TParam p{lower.substr(nameStart, nameEnd - nameStart), {}};
    if (i < end && text[i] == '"') {
      for (++i; i < end && text[i] != '"'; ++i) {
        // Raw CP932 names occur: a trail byte 0x5C is not an escape.
        if (tv::IsSjisLeadByte(Byte(text[i])) && i + 1 < end) {
          p.value += text[i++];
        } else if (text[i] == '\\' && i + 1 < end) {
          ++i;
        }
        // Line ends from folding inside the quotes are left out, while the blanks that follow them
        // stay in the value.
        if (text[i] != '\r' && text[i] != '\n') p.value += text[i];
      }
      while (i < end && text[i] != ';') ++i;
    } else {
      const std::size_t valueStart = i;
      while (i < end && text[i] != ';') ++i;
      std::size_t valueEnd = i;
      while (valueEnd > valueStart && Byte(text[valueEnd - 1]) <= ' ') --valueEnd;
      p.value = text.substr(valueStart, valueEnd - valueStart);
    }
    params.push_back(std::move(p));
  }
  return params;
}

}  // namespace

AnsiString Rfc2231Value(const AnsiString& header, const AnsiString& lowerHeader, const AnsiString& fieldKey,
                        const AnsiString& paramName) {
  const AnsiString key = LowerAscii(fieldKey);
  const std::size_t p = lowerHeader.find(key);
  // Positions found in the lowered copy are used on the original, so copies of different length
  // give an empty result, as a missing field does.
  if (p == AnsiString::npos || header.size() != lowerHeader.size()) return {};
  // A key may start with CR LF to match only at a line start; the search for the field's end must
  // begin after that pair, which is itself a line end.
  const std::size_t end = FieldEnd(header, p + (key.compare(0, 2, "\r\n") == 0 ? 2 : 0));
  const std::vector<TParam> params = ScanParams(header, lowerHeader, p + key.size(), end);
  const AnsiString name = LowerAscii(paramName);
  auto find = [&](const AnsiString& wanted) -> const TParam* {
    for (const TParam& param : params) {
      if (param.name == wanted) return &param;
    }
    return nullptr;
  };
  // The pieces in order, each with whether it is an extended (charset and percent-encoded) value.
  std::vector<std::pair<const TParam*, bool>> pieces;
  // Numbered pieces come first, then the extended form, then the plain one, so a sender's plain
  // fallback is used only when neither of the others is there.
  if (find(name + "*0*") != nullptr || find(name + "*0") != nullptr) {
    // Stops at the first missing number: with pieces 0, 1 and 3 only the first two are used.
    for (int k = 0;; ++k) {
      const AnsiString base = name + "*" + std::to_string(k);
      if (const TParam* ext = find(base + "*")) {
        pieces.emplace_back(ext, true);
      } else if (const TParam* plain = find(base)) {
        pieces.emplace_back(plain, false);
      } else {
        break;
      }
    }
  } else if (const TParam* ext = find(name + "*")) {
    pieces.emplace_back(ext, true);
  } else if (const TParam* plain = find(name)) {
    pieces.emplace_back(plain, false);
  }
  if (pieces.empty()) return {};

  AnsiString charset, raw, bytes;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    AnsiString value = pieces[k].first->value;
    if (pieces[k].second) {
      // Only the first piece carries charset'language'. From iso-8859-1'en'%A3 the charset is
      // kept, the language dropped and %A3 left as the value; without two quotes the value stays
      // whole and the charset empty.
      if (k == 0) {
        const std::size_t a1 = value.find('\'');
        const std::size_t a2 = a1 == AnsiString::npos ? a1 : value.find('\'', a1 + 1);
        if (a2 != AnsiString::npos) {
          charset = value.substr(0, a1);
          value.erase(0, a2 + 1);
        }
      }
      raw += value;
      // Bytes of all pieces are joined before the charset conversion, so a multibyte character
      // divided between two pieces comes out whole.
      bytes += PercentDecode(value);
    } else {
      raw += value;
      bytes += value;
    }
  }
  TQelMimeAnalyser scan(tv::ToWide(932, raw));
  for (scan.Next(); !scan.AtEnd(); scan.Next()) {
    if (scan.Kind() == 1) {
      TMimeCharSet met = mcsUS_ASCII;
      // Here the whole raw value goes to the header decoder, and the charset and unescaped bytes
      // collected above are not used.
      return DecodeHeaderFieldA(raw, true, met);
    }
  }
  TMimeCharSet met = mcsUS_ASCII;
  return tv::FromWide(932, CharsetBytesToWide(charset, bytes, bytes, met));
}

// ---------------------------------------------------------------------------------------------------------
// Small helpers, boundary

AnsiString TrimLeftBlanks(const AnsiString& text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlankOrTab(text[i])) ++i;
  return text.substr(i);
}

WideString TrimLeftBlanks(const WideString& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  return text.substr(i);
}

// The length test leaves a bare "<>" as it is, and text with only one of the two delimiters is
// also returned unchanged.
WideString StripDelimiters(const WideString& text, char16_t open, char16_t close) {
  if (text.size() >= 3 && text.front() == open && text.back() == close) return text.substr(1, text.size() - 2);
  return text;
}

namespace {
std::mutex gBoundaryLock;
// Created and seeded at first use; the generator changes with each draw, so callers must hold
// gBoundaryLock.
std::mt19937& BoundaryRandom() {
  static std::mt19937 random{std::random_device{}()};
  return random;
}
}  // namespace

// Makes the letters of later boundaries repeatable; the time stamp in them still follows the
// clock.
void SeedBoundaryRandom(std::uint32_t seed) {
  std::lock_guard<std::mutex> guard(gBoundaryLock);
  BoundaryRandom().seed(seed);
}

// Joins prefix, six random letters and 14 digits of local time: "QelMime" gives 7 + 1 + 6 + 1 + 14
// = 29 characters. The letters tell apart boundaries made within the same second.
AnsiString MakeBoundary(const AnsiString& prefix) {
  AnsiString letters;
  {
    std::lock_guard<std::mutex> guard(gBoundaryLock);
    std::uniform_int_distribution<int> pick(0, 24);  // "A".."Y"
    for (int i = 0; i < 6; ++i) letters += static_cast<char>('A' + pick(BoundaryRandom()));
  }
  // Date and time are decoded from one reading of the clock, so a call at midnight cannot pair the
  // old day with the new hour.
  const tv::TDateTime now = tv::Now();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  tv::DecodeDate(now, year, month, day);
  tv::DecodeTime(now, hour, minute, second, msec);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", year % 10000, month % 100, day % 100, hour % 100,
                minute % 100, second % 100);
  return prefix + "_" + letters + "_" + stamp;
}
