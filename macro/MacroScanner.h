// The one reader of macro program text: byte tokens of CP932 text, without types or symbols.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/Strings.h"

// Token kinds.
inline constexpr std::uint8_t tkEnd = 0;
inline constexpr std::uint8_t tkOther = 1;
inline constexpr std::uint8_t tkString = 2;
inline constexpr std::uint8_t tkInteger = 3;
inline constexpr std::uint8_t tkReal = 4;
inline constexpr std::uint8_t tkComment = 7;
inline constexpr std::uint8_t tkIdentifier = 8;
inline constexpr std::uint8_t tkOperator = 100;

class TMacroScanner {
public:
  // Copies Text (up to a zero byte inside it) and stands on its first token.
  explicit TMacroScanner(std::string_view Text);
  TMacroScanner(const TMacroScanner&) = delete;
  TMacroScanner& operator=(const TMacroScanner&) = delete;

  std::uint8_t NextToken();
  [[nodiscard]] std::uint8_t Kind() const noexcept { return FKind; }
  // The current token exactly as written; a view into the scanner's own copy.
  [[nodiscard]] std::string_view Token() const noexcept {
    return std::string_view(FBuf.data() + FTokenStart, FCursor - FTokenStart);
  }
  [[nodiscard]] AnsiString TokenString() const { return AnsiString(Token()); }
  [[nodiscard]] AnsiString TokenUpper() const;
  // Whole-token match ignoring ASCII case (keywords and operators are ASCII); consumes the token on a match.
  bool TokenIs(std::string_view Keyword);
  // As TokenIs without consuming.
  [[nodiscard]] bool TokenEquals(std::string_view Keyword) const noexcept;
  // Consumes Keyword or fails with "右括弧がありません".
  void Expect(std::string_view Keyword);
  // Offset of the current token's start.
  [[nodiscard]] std::int32_t Position() const noexcept { return static_cast<std::int32_t>(FTokenStart); }
  void SkipBlanks() noexcept;
  [[nodiscard]] bool AtEnd() const noexcept { return FKind == tkEnd; }
  // The text from the current token's start to the end.
  [[nodiscard]] std::string_view Rest() const noexcept {
    return std::string_view(FBuf.data() + FTokenStart, FLength - FTokenStart);
  }

private:
  [[nodiscard]] unsigned char At(std::size_t i) const noexcept { return static_cast<unsigned char>(FBuf[i]); }

  AnsiString FBuf;  // the text and one zero byte
  std::size_t FCursor = 0;
  std::size_t FTokenStart = 0;
  std::uint8_t FKind = tkEnd;
  std::size_t FLength = 0;
};

// Equal ignoring ASCII case, without allocating (identifiers and keywords are ASCII).
[[nodiscard]] bool SameAsciiNoCase(std::string_view a, std::string_view b) noexcept;
