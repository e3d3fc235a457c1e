// Buffer search with case, width and kana folding, and the CP932 character tables it rests on.
#include "editor/HTSearch.h"

#include <array>
#include <memory>
#include <vector>

#include "editor/EditorUtils.h"
#include "platform/core/CodePage.h"
#include "platform/core/TextCase.h"

namespace {

// Half-width katakana 0xA1-0xDF as UTF-16.
constexpr char16_t kHalfKana[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

constexpr unsigned char kVoicedMark = 0xDE, kSemiVoicedMark = 0xDF;

// Returns the CP932 code of one UTF-16 unit, or 0 when it has no exact form. A one-byte result
// stays at or below 0xFF, which is how the callers tell it from a double-byte code.
std::uint16_t EncodeOne(char16_t u) {
  bool substituted = false;
  const AnsiString s = tv::FromWide(932, std::u16string_view(&u, 1), &substituted);
  if (substituted || s.empty()) return 0;
  if (s.size() == 1) return static_cast<unsigned char>(s[0]);
  if (s.size() == 2) return static_cast<std::uint16_t>(static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
  return 0;
}

// Tables used for folding single bytes, filled through the code page conversion when Tables() is
// first called. Upper changes a-z alone; the other bytes map to themselves.
struct TTables {
  std::array<unsigned char, 256> Upper{};
  std::array<std::uint16_t, 256> Full{};  // full-width form of a single byte, 0 when none
  TTables() {
    for (unsigned b = 0; b < 256; ++b)
      Upper[b] = static_cast<unsigned char>(b >= 'a' && b <= 'z' ? b - 0x20 : b);
    for (unsigned b = 0x20; b < 0x7F; ++b) {
      // Printable ASCII lies 0xFEE0 below its full-width form: 0x41 becomes 0xFF21. Space is
      // outside that pattern and goes to U+3000.
      const std::uint16_t f = EncodeOne(b == 0x20 ? char16_t{0x3000} : static_cast<char16_t>(b + 0xFEE0));
      Full[b] = f > 0xFF ? f : 0;
    }
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
      const std::uint16_t f = EncodeOne(kHalfKana[b - 0xA1]);
      Full[b] = f > 0xFF ? f : 0;
    }
  }
};

const TTables& Tables() {
  static const TTables t;
  return t;
}

// Full-width form of a half-width kana with a voiced (DE) or semi-voiced (DF) mark, 0 when they do not join.
std::uint16_t JoinedKana(unsigned char kana, unsigned char mark) {
  // The marks DE and DF themselves are excluded as a base.
  if (kana < 0xA1 || kana > 0xDD) return 0;
  const char16_t u = kHalfKana[kana - 0xA1];
  char16_t joined = 0;
  const bool haRow = u == 0x30CF || u == 0x30D2 || u == 0x30D5 || u == 0x30D8 || u == 0x30DB;
  if (mark == kVoicedMark) {
    // In Unicode the voiced form follows its base directly and the semi-voiced one comes after
    // that. B6 DE reads 0x30AB and joins to 0x30AC; CA DF reads 0x30CF and joins to 0x30D1. 0x30A6
    // is the exception, with its voiced form at 0x30F4, and 0x30C3 has none.
    if (u == 0x30A6) joined = 0x30F4;
    else if ((u >= 0x30AB && u <= 0x30C8 && u != 0x30C3) || haRow) joined = static_cast<char16_t>(u + 1);
  } else if (mark == kSemiVoicedMark && haRow) {
    joined = static_cast<char16_t>(u + 2);
  }
  if (joined == 0) return 0;
  const std::uint16_t f = EncodeOne(joined);
  return f > 0xFF ? f : 0;
}

enum : unsigned char { bkSingle, bkLead, bkTrail };

bool IsSearchDelimiter(unsigned char b) {
  // Unlike the set built by InitDelimiters, this one includes "_" (0x5F), so a whole-word search
  // treats it as a separator.
  return b <= 0x2F || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x80) ||
         (b >= 0xA0 && b <= 0xA5) || b >= 0xFD;
}

// One character of the buffer or pattern as compared: a single byte or a double-byte code.
struct TUnit {
  std::uint16_t Code = 0;
  bool Double = false;
  // Bytes is independent of Double: in a fuzzy search a single half-width byte yields a
  // double-byte Code with Bytes 1, and a kana with its mark yields one with Bytes 2.
  int Bytes = 0;  // bytes consumed
};

// One search over one buffer. The constructor classifies the buffer's bytes and splits the pattern
// into units; Run then moves over candidate starts and lets Compare test them. Buf points into the
// caller's buffer, which must outlive the object.
class TSearcher {
public:
  TSearcher(std::string_view buffer, const AnsiString& pattern, std::uint16_t options)
      : Buf(reinterpret_cast<const unsigned char*>(buffer.data())), Len(static_cast<std::int32_t>(buffer.size())),
        Options(options), Kinds(buffer.size(), bkSingle) {
    for (std::int32_t i = 0; i < Len; ++i) {
      // A lead byte at the end of the buffer has no trail and stays bkSingle, so reading Buf[b +
      // 1] after bkLead stays inside the buffer.
      if (IsLeadByte(Buf[i]) && i + 1 < Len) {
        Kinds[static_cast<std::size_t>(i)] = bkLead;
        Kinds[static_cast<std::size_t>(i) + 1] = bkTrail;
        ++i;
      }
    }
    // BufferUnit widens the buffer side in the same way, so a fuzzy comparison sees full-width
    // codes on both sides.
    AnsiString p = (options & stFuzzy) ? HankakuToZenkaku(pattern) : pattern;
    const auto* pb = reinterpret_cast<const unsigned char*>(p.data());
    const std::int32_t pl = static_cast<std::int32_t>(p.size());
    for (std::int32_t i = 0; i < pl;) {
      TUnit u;
      if (IsLeadByte(pb[i]) && i + 1 < pl) {
        u.Code = static_cast<std::uint16_t>(pb[i] << 8 | pb[i + 1]);
        u.Double = true;
        u.Bytes = 2;
      } else {
        // Single bytes are folded here, by character, so a trail byte is never upper-cased.
        u.Code = (options & stMatchCase) ? pb[i] : Tables().Upper[pb[i]];
        u.Bytes = 1;
      }
      Pattern.push_back(u);
      i += u.Bytes;
    }
    PatternBytes = pl;
  }

  bool Run(TSearchRange& range) {
    if (Pattern.empty() || Len == 0) return false;
    if (range.Start < 0 || range.Start > Len || range.Length < 0) return false;
    const bool fuzzy = Options & stFuzzy;
    // The fewest buffer bytes a match can take. In a fuzzy search one byte may satisfy a two-byte
    // pattern unit, so the units are counted. Three double-byte characters in a 10-byte buffer
    // give a last start of 4 normally and 7 when fuzzy.
    const std::int32_t n = fuzzy ? static_cast<std::int32_t>(Pattern.size()) : PatternBytes;
    if (Options & stForward) {
      // Starting behind the current selection keeps a repeated search from finding the same match
      // again.
      std::int32_t c = range.Start + range.Length;
      if (c > Len) return false;
      // An offset inside a double-byte character moves on to the next character; comparing from a
      // trail byte would misread the text.
      if (c < Len && Kinds[static_cast<std::size_t>(c)] == bkTrail) ++c;
      const std::int32_t last = Len - n;  // a match may end at the buffer end
      while (c <= last) {
        if (Options & stWholeWord) {
          c = NextWordStart(c);
          if (c < 0 || c > last) return false;
        }
        if (const std::int32_t e = Compare(c); e >= 0 && WordEndOk(e)) {
          range.Start = c;
          range.Length = e - c;
          return true;
        }
        c = Step(c, +1);
      }
      return false;
    }
    std::int32_t c = range.Start;
    if (fuzzy) {
      std::int32_t k = 0;
      // The byte length of a fuzzy match isn't known in advance, so the first candidate is found
      // by going back as many characters as the pattern has units.
      for (; k < n && c > 0; ++k) c = PrevChar(c);
      if (k < n) return false;  // fewer characters before Start than the pattern has
    } else {
      // Without folding, the pattern's byte length gives the first candidate directly: Start 10
      // and a 4-byte pattern give 6. If that lands on a trail byte, the candidate moves back to
      // its lead.
      c -= n;
      if (c < 0) return false;
      if (c < Len && Kinds[static_cast<std::size_t>(c)] == bkTrail) --c;
    }
    while (c >= 0) {
      if (Options & stWholeWord) c = PrevWordStart(c);
      if (const std::int32_t e = Compare(c); e >= 0 && WordEndOk(e)) {
        range.Start = c;
        range.Length = e - c;
        return true;
      }
      if (c == 0) break;
      c = Step(c, -1);
    }
    return false;
  }

private:
  std::int32_t Step(std::int32_t c, int dir) const {
    c += dir;
    // Landing on a trail byte means one more step in the same direction: forward to the next
    // character, backward to the lead. The result may be -1 or Len, which callers must check
    // before indexing.
    if (c >= 0 && c < Len && Kinds[static_cast<std::size_t>(c)] == bkTrail) c += dir;
    return c;
  }
  // Start of the character before c, a half-width kana with its mark counted as one.
  std::int32_t PrevChar(std::int32_t c) const {
    c = Step(c, -1);
    // Mirrors the joining in BufferUnit, so that stepping back and reading forward agree on what
    // one character is.
    if (c > 0 && (Buf[c] == kVoicedMark || Buf[c] == kSemiVoicedMark) && Kinds[static_cast<std::size_t>(c)] == bkSingle &&
        Kinds[static_cast<std::size_t>(c) - 1] == bkSingle && JoinedKana(Buf[c - 1], Buf[c]) != 0)
      --c;
    return c;
  }
  bool DelimiterAt(std::int32_t c) const {
    // Double-byte punctuation doesn't count as a delimiter here.
    return Kinds[static_cast<std::size_t>(c)] == bkSingle && IsSearchDelimiter(Buf[c]);
  }
  bool AtWordStart(std::int32_t c) const { return c == 0 || DelimiterAt(Step(c, -1)); }
  std::int32_t NextWordStart(std::int32_t c) const {
    while (c < Len && !AtWordStart(c)) c = Step(c, +1);
    // -1 tells Run that no word start is left before the end of the buffer.
    return c < Len ? c : -1;
  }
  std::int32_t PrevWordStart(std::int32_t c) const {
    while (c > 0 && !AtWordStart(c)) c = Step(c, -1);
    return c;
  }
  bool WordEndOk(std::int32_t e) const {
    // e lies on a character boundary and the lead byte ranges don't overlap the delimiters, so the
    // byte can be tested without looking at Kinds.
    return !(Options & stWholeWord) || e >= Len || IsSearchDelimiter(Buf[e]);
  }

  TUnit BufferUnit(std::int32_t b) const {
    TUnit u;
    if (Kinds[static_cast<std::size_t>(b)] == bkLead) {
      u.Code = static_cast<std::uint16_t>(Buf[b] << 8 | Buf[b + 1]);
      u.Double = true;
      u.Bytes = 2;
      return u;
    }
    u.Code = Buf[b];
    u.Bytes = 1;
    if (Options & stFuzzy) {
      // Joining is tried before widening the single byte; otherwise the kana and its mark would
      // come out as two units and miss the joined unit in the pattern.
      if (b + 1 < Len && Kinds[static_cast<std::size_t>(b) + 1] == bkSingle)
        if (const std::uint16_t j = JoinedKana(Buf[b], Buf[b + 1])) {
          u.Code = j;
          u.Double = true;
          u.Bytes = 2;
          return u;
        }
      if (const std::uint16_t f = Tables().Full[Buf[b]]) {
        u.Code = f;
        u.Double = true;
      }
    }
    return u;
  }

  bool UnitsEqual(const TUnit& p, const TUnit& b) const {
    // Half-width and full-width forms differ here unless stFuzzy has already widened both.
    if (p.Double != b.Double) return false;
    if (Options & stMatchCase) return p.Code == b.Code;
    // The pattern's single bytes were folded in the constructor, so the buffer side alone is
    // folded here.
    if (!p.Double) return p.Code == Tables().Upper[b.Code];
    return SjisCharEqual(p.Code, b.Code);
  }

  bool Skippable(std::int32_t b, int& bytes) const {
    bytes = 1;
    const unsigned char c = Buf[b];
    if ((Options & stSkipCrLf) && (c == '\r' || c == '\n')) return true;
    if (Options & stSkipBlank) {
      if (c == ' ' || c == '\t') return true;
      if (c == 0x81 && Kinds[static_cast<std::size_t>(b)] == bkLead && Buf[b + 1] == 0x40) {
        bytes = 2;
        return true;
      }
    }
    return false;
  }

  // End of the match at c, or -1.
  std::int32_t Compare(std::int32_t c) const {
    std::int32_t b = c;
    for (std::size_t pi = 0; pi < Pattern.size();) {
      if (b >= Len) return -1;
      const TUnit bu = BufferUnit(b);
      // The pattern is tried before skipping, so a blank that the pattern asks for is matched and
      // not passed over.
      if (UnitsEqual(Pattern[pi], bu)) {
        b += bu.Bytes;
        ++pi;
        continue;
      }
      int skip = 0;
      // Nothing is skipped before the first unit matches, so a match begins on its own first
      // character. With stSkipCrLf the pattern "ab" matches "a\r\nb": CR and LF are stepped over
      // and the end returned is 4.
      if (pi > 0 && Skippable(b, skip)) {
        b += skip;
        continue;
      }
      return -1;
    }
    return b;
  }

  const unsigned char* Buf;
  std::int32_t Len;
  std::uint16_t Options;
  std::vector<unsigned char> Kinds;
  std::vector<TUnit> Pattern;
  std::int32_t PatternBytes = 0;
};

}  // namespace

bool SjisCharEqual(std::uint16_t A, std::uint16_t B) {
  return A == B || tv::SjisLowerCode(A) == tv::SjisLowerCode(B);
}

AnsiString HankakuToZenkaku(const AnsiString& S) {
  const TTables& t = Tables();
  AnsiString out;
  out.reserve(S.size() * 2);
  const std::size_t n = S.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(S[i]);
    // Double-byte characters are copied whole, so a trail byte in the kana or ASCII range isn't
    // widened.
    if (IsLeadByte(b) && i + 1 < n) {
      out += S[i];
      out += S[i + 1];
      ++i;
      continue;
    }
    std::uint16_t f = 0;
    // A joined pair consumes the mark too. B6 DE gives one double-byte character, while B6
    // followed by anything that doesn't join is widened alone.
    if (i + 1 < n && (f = JoinedKana(b, static_cast<unsigned char>(S[i + 1]))) != 0) ++i;
    else f = t.Full[b];
    if (f != 0) {
      out += static_cast<char>(f >> 8);
      out += static_cast<char>(f & 0xFF);
    } else {
      out += S[i];
    }
  }
  return out;
}

std::uint16_t JisToSjis(std::uint16_t Jis) noexcept {
  const unsigned j1 = Jis >> 8, j2 = Jis & 0xFF;
  // Two JIS rows share one lead byte: odd rows take the lower half of the trails, even rows the
  // upper. 0x2422 gives s1 = (3 >> 1) + 0x81 = 0x82 and, the row being even, s2 = 0x22 + 0x7E =
  // 0xA0, so 0x82A0.
  unsigned s1 = ((j1 - 0x21) >> 1) + 0x81;
  // Leads jump from 0x9F to 0xE0, leaving out the half-width katakana: row 0x5F computes 0xA0 and
  // becomes 0xE0.
  if (s1 > 0x9F) s1 += 0x40;
  unsigned s2;
  if (j1 & 1) {
    s2 = j2 + 0x1F;
    // 0x7F is not a valid trail, so the values from there on move up by one.
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = j2 + 0x7E;
  }
  return static_cast<std::uint16_t>((s1 & 0xFF) << 8 | (s2 & 0xFF));
}

bool SearchText(std::string_view Buffer, TSearchRange& Range, const AnsiString& Pattern, std::uint16_t Options) {
  if (Pattern.empty() || Buffer.empty()) return false;
  TSearcher s(Buffer, Pattern, Options);
  return s.Run(Range);
}
