// Byte-string helpers of the editor family: CP932 character walking, rows from text, column-kind maps.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/Strings.h"

class TRowStringList;

// Lead bytes of CP932 whatever the locale says.
[[nodiscard]] constexpr bool IsLeadByte(unsigned char b) noexcept {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
[[nodiscard]] constexpr bool IsLeadByte(char c) noexcept { return IsLeadByte(static_cast<unsigned char>(c)); }

// 1-based byte position in a string, as the text routines count.
using TBytePos = std::int32_t;

// Occurrences of byte Ch among the first min(Length(S), Limit) bytes.
[[nodiscard]] std::int32_t CountChar(const AnsiString& S, char Ch, std::int32_t Limit);
// True when Index (1-based) is the lead byte of a double-byte character, walking from the start.
[[nodiscard]] bool IsDBCS1(const AnsiString& S, TBytePos Index);
// True when Index (1-based) is the trail byte of a double-byte character, walking from the start.
[[nodiscard]] bool IsDBCS2(const AnsiString& S, TBytePos Index);
// The byte at Index (1-based); 0 outside the string.
[[nodiscard]] unsigned char ByteAt(const AnsiString& S, TBytePos Index);
// True when Ch occurs in S at a character boundary of S.
[[nodiscard]] bool IncludeCharStr(std::string_view Ch, std::string_view S);
[[nodiscard]] constexpr std::int32_t Max(std::int32_t A, std::int32_t B) noexcept { return A > B ? A : B; }
[[nodiscard]] constexpr std::int32_t Min(std::int32_t A, std::int32_t B) noexcept { return A < B ? A : B; }

// Splits Text into rows at CR, LF or CR LF; a NUL ends the text. A null Text only clears the list.
void SetTextToList(const char* Text, std::size_t Length, TRowStringList& List);
inline void SetTextToList(const AnsiString& Text, TRowStringList& List) {
  SetTextToList(Text.data(), Text.size(), List);
}

// The editor's delimiter set: one bit per byte value.
using TDelimiterSet = std::bitset<256>;
void InitDelimiters(TDelimiterSet& Set);
[[nodiscard]] const TDelimiterSet& DefaultDelimiters();

// What the column-kind map depends on besides the text.
struct TColumnKindOptions {
  const TDelimiterSet* Delimiters = nullptr;  // null: the default set
  std::int32_t TabSpaceCount = 8;
  bool WordWrap = false;
  std::int32_t WrapByte = 80;
};

// Column-kind characters: one per display column.
inline constexpr char ckEnd = '0', ckSingle = '1', ckDelimiter = '2', ckTabFill = '3', ckLead = '4', ckTrail = '5';

// Appends the map of Text[0, Length) to Map until Map reaches MaxLength columns; returns the bytes consumed.
std::size_t AppendColumnKinds(const char* Text, std::size_t Length, const TColumnKindOptions& Options,
                              std::size_t MaxLength, std::string& Map);
// The column-kind map of a row text: cut at WrapByte + 3 columns with word wrap, whole without.
[[nodiscard]] AnsiString StrToAttribute(const AnsiString& Text, const TColumnKindOptions& Options);
// Display width of Text: double-byte characters 2, tabs to the next stop (not across the wrap column).
[[nodiscard]] std::int32_t ExpandTab(std::string_view Text, const TColumnKindOptions& Options);
