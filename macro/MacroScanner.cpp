// The one reader of macro program text: byte tokens of CP932 text, without types or symbols.
#include "macro/MacroScanner.h"

#include "platform/core/CodePage.h"
#include "platform/core/TextCase.h"

namespace {

bool IsDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) noexcept {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsLetter(unsigned char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

bool SameAsciiNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

TMacroScanner::TMacroScanner(std::string_view Text) {
  const std::size_t zero = Text.find('\0');
  if (zero != std::string_view::npos) Text = Text.substr(0, zero);
  FBuf.reserve(Text.size() + 1);
  FBuf.assign(Text);
  FBuf.push_back('\0');
  FLength = Text.size();
  NextToken();
}

void TMacroScanner::SkipBlanks() noexcept {
  while (At(FCursor) >= 1 && At(FCursor) <= 32) ++FCursor;
}

std::uint8_t TMacroScanner::NextToken() {
  SkipBlanks();
  FTokenStart = FCursor;
  std::size_t p = FCursor;
  const unsigned char c = At(p);
  if (c == 0) return FKind = tkEnd;
  if (c == '/' && At(p + 1) == '/') {
    p += 2;
    while (At(p) != 0 && At(p) != 10 && At(p) != 13) ++p;
    FCursor = p;
    return FKind = tkComment;
  }
  if (c == '\'') {
    ++p;
    for (;;) {
      const unsigned char d = At(p);
      if (d == 0) break;
      if (d == '\'') {
        if (At(p + 1) == '\'') {
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      ++p;
    }
    FCursor = p;
    return FKind = tkString;
  }
  if (c == '$') {
    ++p;
    while (IsHexDigit(At(p))) ++p;
    FCursor = p;
    return FKind = tkInteger;
  }
  if (c == '#') {
    ++p;
    if (At(p) == '$') {
      ++p;
      while (IsHexDigit(At(p))) ++p;
    } else {
      while (IsDigit(At(p))) ++p;
    }
    FCursor = p;
    return FKind = tkString;
  }
  const unsigned char n = At(p + 1);
  if ((c == ':' && n == '=') || (c == '<' && (n == '=' || n == '>')) || (c == '>' && n == '=') ||
      (c == '.' && n == '.')) {
    FCursor = p + 2;
    return FKind = tkOperator;
  }
  if (IsDigit(c)) {
    while (IsDigit(At(p))) ++p;
    std::uint8_t kind = tkInteger;
    auto exponent = [&] {
      ++p;  // E
      if (At(p) == '+' || At(p) == '-') ++p;
      while (IsDigit(At(p))) ++p;
    };
    if (At(p) == '.') {
      kind = tkReal;
      const unsigned char a = At(p + 1);
      if (IsDigit(a) || a == 'E' || a == 'e') {
        ++p;
        while (IsDigit(At(p))) ++p;
        if (At(p) == 'E' || At(p) == 'e') exponent();
      }
    } else if (At(p) == 'E' || At(p) == 'e') {
      kind = tkReal;
      exponent();
    }
    FCursor = p;
    return FKind = kind;
  }
  if (IsLetter(c)) {
    ++p;
    while (IsLetter(At(p)) || IsDigit(At(p))) ++p;
    FCursor = p;
    return FKind = tkIdentifier;
  }
  FCursor = p + 1;
  return FKind = tkOther;
}

AnsiString TMacroScanner::TokenUpper() const {
  AnsiString s(Token());
  tv::UpperCaseCP932(s);
  return s;
}

bool TMacroScanner::TokenEquals(std::string_view Keyword) const noexcept {
  return FKind != tkEnd && SameAsciiNoCase(Token(), Keyword);
}

bool TMacroScanner::TokenIs(std::string_view Keyword) {
  if (!TokenEquals(Keyword)) return false;
  NextToken();
  return true;
}

void TMacroScanner::Expect(std::string_view Keyword) {
  if (!TokenIs(Keyword)) throw Exception(tv::Sjis(u8"右括弧がありません"));
}
