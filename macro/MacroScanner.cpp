// The one reader of macro program text: byte tokens of CP932 text, without types or symbols.
#include "macro/MacroScanner.h"

#include "macro/MacroValues.h"
#include "platform/core/TextCase.h"

namespace {

// Turns macro text into tokens once, so that later walks over it need no rescanning. The
// TTokenText constructor calls Scan until the end token, lets Classify attach a keyword and stores
// the value of numeric literals beside each token. TMacroScanner then only moves an index over
// that shared result, and its tests compare the stored keyword or the token's bytes. Scanning
// relies on the terminating zero of the copied text, which stops every inner loop.
bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) noexcept {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsLetter(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

struct TWord {
  std::string_view Text;
  TKw Keyword;
};

constexpr TWord kWords[] = {
    {"BEGIN", TKw::Begin}, {"END", TKw::End}, {"IF", TKw::If}, {"THEN", TKw::Then}, {"ELSE", TKw::Else},
    {"FOR", TKw::For}, {"TO", TKw::To}, {"DOWNTO", TKw::Downto}, {"DO", TKw::Do}, {"WHILE", TKw::While},
    {"REPEAT", TKw::Repeat}, {"UNTIL", TKw::Until}, {"CASE", TKw::Case}, {"OF", TKw::Of}, {"BREAK", TKw::Break},
    {"CONTINUE", TKw::Continue}, {"EXIT", TKw::Exit}, {"VAR", TKw::Var}, {"DIV", TKw::Div}, {"MOD", TKw::Mod},
    {"AND", TKw::And}, {"OR", TKw::Or}, {"XOR", TKw::Xor}, {"NOT", TKw::Not}, {"SHL", TKw::Shl},
    {"SHR", TKw::Shr}, {"INTEGER", TKw::Integer}, {"REAL", TKw::Real}, {"STRING", TKw::String},
    {"INDEX", TKw::Index},
};

constexpr TWord kSymbols[] = {
    {"(", TKw::LParen}, {")", TKw::RParen}, {",", TKw::Comma}, {";", TKw::Semicolon}, {":", TKw::Colon},
    {"+", TKw::Plus}, {"-", TKw::Minus}, {"*", TKw::Star}, {"/", TKw::Slash}, {"=", TKw::Eq}, {"<", TKw::Lt},
    {">", TKw::Gt}, {":=", TKw::Assign}, {"<=", TKw::Le}, {"<>", TKw::Ne}, {">=", TKw::Ge}, {"..", TKw::DotDot},
};

// Words match in any case, symbols exactly. The kind is tested first, so a quoted 'END' stays a
// string with keyword None.
TKw Classify(std::uint8_t kind, std::string_view text) noexcept {
  if (kind == tkIdentifier) {
    for (const TWord& w : kWords)
      if (SameAsciiNoCase(text, w.Text)) return w.Keyword;
  } else if (kind == tkOther || kind == tkOperator) {
    for (const TWord& w : kSymbols)
      if (text == w.Text) return w.Keyword;
  }
  return TKw::None;
}

// The next token of buf (zero-terminated) from p: its kind, start and end.
std::uint8_t Scan(const char* buf, std::size_t& p, std::size_t& start) noexcept {
  // Unsigned, so that CP932 bytes above 127 do not turn negative in the comparisons. Looking one
  // byte past a nonzero byte reaches the terminating zero at the furthest.
  auto at = [buf](std::size_t i) { return static_cast<unsigned char>(buf[i]); };
  p = TMacroScanner::SkipBlanks(buf, p);
  start = p;
  const unsigned char c = at(p);
  // p stays on the zero, so the end token is empty.
  if (c == 0) return tkEnd;
  if (c == '/' && at(p + 1) == '/') {
    p += 2;
    while (at(p) != 0 && at(p) != 10 && at(p) != 13) ++p;
    return tkComment;
  }
  if (c == '\'') {
    ++p;
    for (;;) {
      const unsigned char d = at(p);
      // An unclosed string runs to the end of the text and still counts as a string token.
      if (d == 0) break;
      if (d == '\'') {
        // A doubled quote belongs to the string: 'it''s' is one token, kept as written with both
        // quotes. CP932 trail bytes start at 0x40, so none can pass for a quote.
        if (at(p + 1) == '\'') {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
    return tkString;
  }
  if (c == '$') {
    ++p;
    while (IsHexDigit(at(p))) ++p;
    return tkInteger;
  }
  // #13#10 gives two string tokens, since each stops at the first byte that is not a digit.
  if (c == '#') {
    ++p;
    if (at(p) == '$') {
      ++p;
      while (IsHexDigit(at(p))) ++p;
    } else {
      while (IsDigit(at(p))) ++p;
    }
    return tkString;
  }
  const unsigned char n = at(p + 1);
  // Tested before the single-byte fallback, which would otherwise split := into a colon and an
  // equals sign.
  if ((c == ':' && n == '=') || (c == '<' && (n == '=' || n == '>')) || (c == '>' && n == '=') ||
      (c == '.' && n == '.')) {
    p += 2;
    return tkOperator;
  }
  if (IsDigit(c)) {
    while (IsDigit(at(p))) ++p;
    // The sign and the digits are both optional, so 1E alone is already a real token.
    auto exponent = [&] {
      ++p;  // E
      if (at(p) == '+' || at(p) == '-') ++p;
      while (IsDigit(at(p))) ++p;
    };
    if (at(p) == '.') {
      // In "1..5" the "." is not taken, but the 1 is still a real token.
      const unsigned char a = at(p + 1);
      // 2.5E3 and 1.E5 are each taken whole. For 1..5 the tokens are 1 (real), .. (operator) and 5
      // (integer).
      if (IsDigit(a) || a == 'E' || a == 'e') {
        ++p;
        while (IsDigit(at(p))) ++p;
        if (at(p) == 'E' || at(p) == 'e') exponent();
      }
      return tkReal;
    }
    if (at(p) == 'E' || at(p) == 'e') {
      exponent();
      return tkReal;
    }
    return tkInteger;
  }
  if (IsLetter(c)) {
    ++p;
    while (IsLetter(at(p)) || IsDigit(at(p))) ++p;
    return tkIdentifier;
  }
  // Taking one byte even when nothing matches keeps the constructor's loop moving forward.
  ++p;
  return tkOther;
}

}  // namespace

bool SameAsciiNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Only a to z are folded; bytes above 127 must be identical.
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

TTokenText::TTokenText(std::string_view Text) {
  // Cut before copying, so the stored text ends where scanning ends and Rest cannot return
  // unscanned bytes.
  const std::size_t zero = Text.find('\0');
  if (zero != std::string_view::npos) Text = Text.substr(0, zero);
  FText.reserve(Text.size() + 1);
  FText.assign(Text);
  const char* buf = FText.c_str();  // the terminating zero ends every scan
  std::size_t p = 0;
  for (;;) {
    std::size_t start = 0;
    const std::uint8_t kind = Scan(buf, p, start);
    TToken t;
    t.Start = static_cast<std::uint32_t>(start);
    t.Length = static_cast<std::uint32_t>(p - start);
    t.Kind = kind;
    const std::string_view text(buf + start, p - start);
    t.Keyword = Classify(kind, text);
    if (kind == tkInteger) t.IntValue = ReadIntLiteral(text);
    // Integer tokens carry a real value as well, so a reader wanting a real need not parse the
    // text again.
    if (kind == tkInteger || kind == tkReal) t.RealValue = ReadReal(text).value_or(0.0);
    FTokens.push_back(t);
    // Leaving after the push means there is at least one token, which At needs when it clamps an
    // index to the last one.
    if (kind == tkEnd) break;
  }
}

std::size_t TMacroScanner::SkipBlanks(const char* Buffer, std::size_t Offset) noexcept {
  while (static_cast<unsigned char>(Buffer[Offset]) >= 1 && static_cast<unsigned char>(Buffer[Offset]) <= 32) ++Offset;
  return Offset;
}

// The scanner owns this token text through its shared pointer, so copies of the scanner keep it
// alive too.
TMacroScanner::TMacroScanner(std::string_view Text) : TMacroScanner(std::make_shared<const TTokenText>(Text)) {}

AnsiString TMacroScanner::TokenUpper() const {
  AnsiString s(Token());
  tv::UpperCaseCP932(s);
  return s;
}

bool TMacroScanner::TokenEquals(std::string_view Keyword) const noexcept {
  // The end token's text is empty; without the kind test an empty Keyword would match there.
  return Kind() != tkEnd && SameAsciiNoCase(Token(), Keyword);
}

bool TMacroScanner::TokenIs(std::string_view Keyword) {
  if (!TokenEquals(Keyword)) return false;
  NextToken();
  return true;
}

void TMacroScanner::Expect(TKw Keyword) {
  // Compares the keyword stored by Classify, so letter case no longer matters here.
  if (!TokenIs(Keyword)) MacroError(u8"右括弧がありません");
}
