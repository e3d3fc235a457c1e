// Values of the macro language: literal readers, conversions, checked arithmetic and the error messages.
#include "macro/MacroValues.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/core/CodePage.h"

// Converts between macro texts, 64-bit integers and doubles, and does the language's arithmetic.
// The readers answer bad text with 0 or an empty optional, while division by zero, truncation out
// of range and faulty real results raise through MacroError. Integer sums, products and left
// shifts go through unsigned values, where overflow wraps instead of being undefined.
void MacroError(const char8_t* Format, std::string_view Arg) {
  AnsiString m = tv::Sjis(std::u8string_view(Format));
  if (const std::size_t p = m.find("%s"); p != AnsiString::npos) m.replace(p, 2, Arg);
  throw Exception(std::move(m));
}

AnsiString FormatMacroError(const AnsiString& FileName, const EMacroError& Error) {
  AnsiString m = Error.Message + "\n" + tv::Sjis(u8"ファイル: ") + FileName;
  if (Error.Line > 0) {
    m += "\n" + tv::Sjis(u8"位置: ") + std::to_string(Error.Line) + tv::Sjis(u8"行 : ") + std::to_string(Error.Column) +
         tv::Sjis(u8"桁");
    if (!Error.Token.empty()) m += " " + tv::Sjis(u8"「") + Error.Token + tv::Sjis(u8"」");
  }
  return m;
}

namespace {

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::uint64_t> Hex(std::string_view d) noexcept {
  // Sixteen digits fill the 64 bits, so the shift below cannot lose a digit.
  if (d.empty() || d.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : d) {
    const int h = HexValue(c);
    if (h < 0) return std::nullopt;
    v = v << 4 | static_cast<unsigned>(h);
  }
  return v;
}

// Decimal digits as a magnitude up to limit.
std::optional<std::uint64_t> Decimal(std::string_view d, std::uint64_t limit) noexcept {
  if (d.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so v cannot overflow. With the limit 9223372036854775807 and v =
    // 922337203685477580, a final 7 passes and an 8 fails.
    if (v > (limit - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

constexpr std::uint64_t kMaxMagnitude = 9223372036854775807ULL;

}  // namespace

// Takes no sign. "$FFFFFFFFFFFFFFFF" gives -1, and an invalid text cannot be told from a literal
// 0.
std::int64_t ReadIntLiteral(std::string_view Text) noexcept {
  if (!Text.empty() && Text[0] == '$') {
    const auto v = Hex(Text.substr(1));
    return v ? static_cast<std::int64_t>(*v) : 0;
  }
  const auto v = Decimal(Text, kMaxMagnitude);
  return v ? static_cast<std::int64_t>(*v) : 0;
}

// Only leading spaces are skipped; a trailing one makes the text invalid, as does a "$" or "0x"
// without digits.
std::optional<std::int64_t> TextToInt(std::string_view Text) noexcept {
  std::size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  bool negative = false;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) negative = Text[i++] == '-';
  const std::string_view rest = Text.substr(i);
  std::optional<std::uint64_t> magnitude;
  if (!rest.empty() && rest[0] == '$') {
    magnitude = Hex(rest.substr(1));
  } else if (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    magnitude = Hex(rest.substr(2));
  } else {
    // The negative side reaches one further, so that "-9223372036854775808" is read; its magnitude
    // negated as unsigned is the minimum's bit pattern.
    if (auto d = Decimal(rest, kMaxMagnitude + (negative ? 1 : 0))) magnitude = d;
    if (!magnitude) return std::nullopt;
    return static_cast<std::int64_t>(negative ? 0 - *magnitude : *magnitude);
  }
  if (!magnitude) return std::nullopt;
  // A hexadecimal text is the bit pattern; a sign negates it with wrap-around.
  return static_cast<std::int64_t>(negative ? 0 - *magnitude : *magnitude);
}

// Takes no sign; TextToReal handles that. "5." and ".5" are numbers, "." is not, because the
// mantissa needs a digit on at least one side.
std::optional<double> ReadReal(std::string_view Text) noexcept {
  std::size_t i = 0, n = Text.size();
  auto digits = [&] {
    const std::size_t s = i;
    while (i < n && Text[i] >= '0' && Text[i] <= '9') ++i;
    return i - s;
  };
  std::size_t mantissa = digits();
  if (i < n && Text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < n && (Text[i] == 'E' || Text[i] == 'e')) {
    ++i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;  // "1E" is no number
  }
  if (i != n) return std::nullopt;
  // The text is validated above; from_chars (locale-free, never "inf", "nan" or hexadecimal here) only does
  // the correctly rounded conversion of these plain digits.
  double v = 0.0;
  const auto r = std::from_chars(Text.data(), Text.data() + n, v, std::chars_format::general);
  // A well-formed text can still be too large, such as "1E400".
  if (r.ec != std::errc() || r.ptr != Text.data() + n || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Blanks are dropped only at the ends, so "- 5" fails: after the sign ReadReal expects a digit or
// the point.
std::optional<double> TextToReal(std::string_view Text) noexcept {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  bool negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  const auto v = ReadReal(Text);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

// The negated range test also catches NaN, for which both comparisons are false. The cast is
// defined only for values that pass; -2.9 gives -2.
std::int64_t TruncReal(double X) {
  // -2^63 is exact as a double; 2^63 is the first value beyond the range.
  if (!(X >= -9223372036854775808.0 && X < 9223372036854775808.0)) MacroError(u8"不正な浮動小数点数演算命令");
  return static_cast<std::int64_t>(X);
}

// 2.5 gives 2 and 3.5 gives 4.
std::int64_t RoundReal(double X) {
  if (!std::isfinite(X)) MacroError(u8"不正な浮動小数点数演算命令");
  return TruncReal(std::nearbyint(X));  // the default rounding mode is to nearest, ties to even
}

std::int64_t IntAdd(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t IntSub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t IntMul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::int64_t IntNeg(std::int64_t a) noexcept { return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a)); }

// The quotient is cut toward zero: -7 by 2 gives -3, and IntMod gives the matching -1.
std::int64_t IntDiv(std::int64_t a, std::int64_t b) {
  if (b == 0) MacroError(u8"ゼロによる除算");
  if (b == -1) return IntNeg(a);  // the minimum value stays itself instead of trapping
  return a / b;
}

std::int64_t IntMod(std::int64_t a, std::int64_t b) {
  if (b == 0) MacroError(u8"ゼロによる除算");
  // The remainder by -1 is 0 for every value, and computing it for the minimum would be undefined.
  if (b == -1) return 0;
  return a % b;
}

namespace {

// The count's low byte as a signed byte: 0..63 shift, 64..127 clear, negative shifts by its low 5 bits.
int ShiftCount(std::int64_t count, bool& clear) noexcept {
  // 256 has low byte 0 and shifts nothing, 70 clears the value, and -1 shifts by 31.
  const auto c = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint64_t>(count) & 0xFF));
  clear = c >= 64;
  return c < 0 ? (c & 31) : c;
}

}  // namespace

std::int64_t IntShl(std::int64_t a, std::int64_t count) noexcept {
  bool clear = false;
  const int c = ShiftCount(count, clear);
  if (clear) return 0;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << c);
}

// The shift is unsigned, so zeros enter from the left: -1 shifted by 60 gives 15.
std::int64_t IntShr(std::int64_t a, std::int64_t count) noexcept {
  bool clear = false;
  const int c = ShiftCount(count, clear);
  if (clear) return 0;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) >> c);
}

namespace {

// Looks at the result, so an infinity coming in as an operand is also reported as overflow unless
// the result is finite or NaN.
double Checked(double r) {
  if (std::isnan(r)) MacroError(u8"不正な浮動小数点数演算命令");
  if (std::isinf(r)) MacroError(u8"浮動小数点数のオーバーフロー");
  return r;
}

}  // namespace

double RealAdd(double a, double b) { return Checked(a + b); }
double RealSub(double a, double b) { return Checked(a - b); }
double RealMul(double a, double b) { return Checked(a * b); }
double RealDiv(double a, double b) {
  // Tested before dividing: 1/0 would otherwise give an infinity, and Checked would call it an
  // overflow.
  if (b == 0.0) {
    if (a == 0.0 || std::isnan(a)) MacroError(u8"不正な浮動小数点数演算命令");
    MacroError(u8"0 による浮動小数点数除算");
  }
  return Checked(a / b);
}

// Rounds to 15 digits first and places the point by the exponent that results. 1234.5 gives digits
// "12345" and exponent 3, so four digits stand before the point.
AnsiString FloatToStr(double X) {
  if (X == 0.0) return "0";
  if (std::isnan(X)) return "NAN";
  if (std::isinf(X)) return X > 0 ? "INF" : "-INF";
  char buf[64];
  // d.dddddddddddddde[+-]x: the 15 significant digits and the exponent after rounding.
  const auto r = std::to_chars(buf, buf + sizeof buf, X, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = s[0] == '-';
  if (negative) s.remove_prefix(1);
  const std::size_t e = s.find('e');
  AnsiString digits;
  digits += s[0];
  digits.append(s.substr(2, e - 2));
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a plus is stepped over.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  AnsiString out = negative ? "-" : "";
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      out += "0.";
      // 0.0025 has digits "25" and exponent -3, so two zeros follow the point.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      out += digits;
      // 1200 has digits "12" and exponent 3, so two zeros are added.
      out.append(static_cast<std::size_t>(exponent + 1) - digits.size(), '0');
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
      out += '.';
      out.append(digits, static_cast<std::size_t>(exponent) + 1);
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}
