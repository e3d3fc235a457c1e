// Buffer search with case, width and kana folding, and the CP932 character tables it rests on.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/Strings.h"
#include "platform/core/TextCase.h"

// The current selection going in, the match coming out (0-based byte offsets into the buffer).
struct TSearchRange {
  std::int32_t Start = 0;
  std::int32_t Length = 0;
};

// Option bits of SearchText.
inline constexpr std::uint16_t stForward = 0x1;
inline constexpr std::uint16_t stMatchCase = 0x2;
inline constexpr std::uint16_t stWholeWord = 0x4;
inline constexpr std::uint16_t stFuzzy = 0x8;       // half-width and full-width forms compare equal
inline constexpr std::uint16_t stSkipCrLf = 0x80;   // CR and LF of the buffer are skipped inside a match
inline constexpr std::uint16_t stSkipBlank = 0x100; // space, TAB and full-width space likewise

// Searches Buffer for Pattern: forward from Range.Start + Range.Length, or backward ending before
// Range.Start. On success Range holds the match (Length counts skipped bytes too).
[[nodiscard]] bool SearchText(std::string_view Buffer, TSearchRange& Range, const AnsiString& Pattern,
                              std::uint16_t Options);

// JIS X 0208 code (row and cell bytes 0x21-0x7E) to its Shift-JIS code.
[[nodiscard]] std::uint16_t JisToSjis(std::uint16_t Jis) noexcept;

// Half-width katakana (a following voiced or semi-voiced mark joined in) and printable ASCII to their
// full-width forms; what has none stays.
[[nodiscard]] AnsiString HankakuToZenkaku(const AnsiString& S);

// Double-byte codes (lead * 256 + trail): equal, or variants of one character (case forms, duplicate codes).
[[nodiscard]] bool SjisCharEqual(std::uint16_t A, std::uint16_t B);

// The CP932 case folding the editor's search uses lives in platform/core.
using tv::LowerCaseCP932;
using tv::SjisLowerCode;
