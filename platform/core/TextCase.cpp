// Case folding of CP932 text: ASCII-only for names, and the code page's own case forms for text.
#include "platform/core/TextCase.h"

#include <vector>

#include "platform/core/CodePage.h"

namespace tv {
namespace {

// Folds upwards, which also fixes the order: "a" counts as 41 and so sorts before "_" (5F).
unsigned char Fold(unsigned char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

// Lower case of the UTF-16 characters CP932 has in two cases.
char16_t LowerWide(char16_t u) {
  if (u >= u'A' && u <= u'Z') return static_cast<char16_t>(u + 0x20);
  if (u >= 0xFF21 && u <= 0xFF3A) return static_cast<char16_t>(u + 0x20);
  // U+03A2 is an unassigned gap in the Greek capitals.
  if (u >= 0x0391 && u <= 0x03A9 && u != 0x03A2) return static_cast<char16_t>(u + 0x20);
  if (u >= 0x0410 && u <= 0x042F) return static_cast<char16_t>(u + 0x20);
  // This letter lies outside the main Cyrillic run, and its two forms are 0x50 apart instead of
  // 0x20.
  if (u == 0x0401) return 0x0451;
  if (u >= 0x2160 && u <= 0x216F) return static_cast<char16_t>(u + 0x10);
  return u;
}

char16_t UpperWide(char16_t u) {
  if (u >= u'a' && u <= u'z') return static_cast<char16_t>(u - 0x20);
  if (u >= 0xFF41 && u <= 0xFF5A) return static_cast<char16_t>(u - 0x20);
  // Final sigma (U+03C2) would land on the unassigned U+03A2, so it keeps its form.
  if (u >= 0x03B1 && u <= 0x03C9 && u != 0x03C2) return static_cast<char16_t>(u - 0x20);
  if (u >= 0x0430 && u <= 0x044F) return static_cast<char16_t>(u - 0x20);
  if (u == 0x0451) return 0x0401;
  if (u >= 0x2170 && u <= 0x217F) return static_cast<char16_t>(u - 0x10);
  return u;
}

// Returns 0 when the character has no double-byte code. A one-byte result is refused too, since
// MapCP932 replaces two bytes by two.
std::uint16_t EncodeOne(char16_t u) {
  bool substituted = false;
  const AnsiString s = FromWide(932, std::u16string_view(&u, 1), &substituted);
  if (substituted || s.size() != 2) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
}

struct TCaseTables {
  std::vector<std::uint16_t> Lower, Upper;  // by double-byte code
  TCaseTables() : Lower(0x10000), Upper(0x10000) {
    // Starting from identity, codes that are undefined or cannot be encoded back map to
    // themselves.
    for (unsigned c = 0; c < 0x10000; ++c) Lower[c] = Upper[c] = static_cast<std::uint16_t>(c);
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsSjisLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const unsigned code = lead << 8 | trail;
        const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        const WideString w = ToWide(932, std::string_view(bytes, 2));
        // U+30FB is the middle dot, whose own code is 8145; coming from another code it is taken
        // as the mark of an undefined one.
        if (w.size() != 1 || (w[0] == 0x30FB && code != 0x8145)) continue;  // undefined code
        // For example 8260 decodes to U+FF21, lower-cases to U+FF41 and encodes to 8281.
        if (const std::uint16_t low = EncodeOne(LowerWide(w[0]))) Lower[code] = low;
        if (const std::uint16_t up = EncodeOne(UpperWide(w[0]))) Upper[code] = up;
      }
    }
  }
};

// Built on first use; the language makes that initialisation thread-safe, and afterwards the
// tables are only read.
const TCaseTables& CaseTables() {
  static const TCaseTables t;
  return t;
}

void MapCP932(AnsiString& S, const std::vector<std::uint16_t>& table, bool upper) {
  const std::size_t n = S.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(S[i]);
    if (IsSjisLeadByte(b)) {
      // A lead byte at the very end has no partner and stays as it is.
      if (i + 1 >= n) break;
      const std::uint16_t m = table[static_cast<std::size_t>(b) << 8 | static_cast<unsigned char>(S[i + 1])];
      S[i] = static_cast<char>(m >> 8);
      S[i + 1] = static_cast<char>(m & 0xFF);
      // Steps over the trail byte, which may look like an ASCII letter.
      ++i;
    } else if (upper ? (b >= 'a' && b <= 'z') : (b >= 'A' && b <= 'Z')) {
      S[i] = static_cast<char>(upper ? b - 0x20 : b + 0x20);
    }
  }
}

}  // namespace

// Works byte by byte without the tables, so double-byte letters such as full-width ones stay
// distinct by case. If one text is a prefix of the other, the shorter comes first: "AB" before
// "abc".
int CompareTextNoCase(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0;
  bool trail = false;  // the byte at i is the second byte of a double-byte character (same in both: prefix equal)
  for (; i < a.size() && i < b.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    const unsigned char fa = trail ? ca : Fold(ca), fb = trail ? cb : Fold(cb);
    if (fa != fb) return fa < fb ? -1 : 1;
    trail = !trail && IsSjisLeadByte(ca);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameTextNoCase(std::string_view a, std::string_view b) noexcept {
  // Folding keeps the length, so texts of different sizes are told apart without a scan.
  return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

// The table covers all 16-bit values, so no range check is needed. Single-byte codes come back
// unchanged, ASCII letters included: 0x0041 stays 0x0041.
std::uint16_t SjisLowerCode(std::uint16_t Code) { return CaseTables().Lower[Code]; }
std::uint16_t SjisUpperCode(std::uint16_t Code) { return CaseTables().Upper[Code]; }

void LowerCaseCP932(AnsiString& S) { MapCP932(S, CaseTables().Lower, false); }
void UpperCaseCP932(AnsiString& S) { MapCP932(S, CaseTables().Upper, true); }

}  // namespace tv
