// Typed bit fields of the row data words and the row start-state record.
#pragma once

#include <cstdint>

#include "editor/RowStringUnit.h"

// RowAttribute values.
inline constexpr std::uint8_t raCrLf = 0, raWrapped = 1, raLast = 2;

// A row's start state as the highlighter parser carries it from row to row.
struct TRowAttributeData {
  std::uint8_t RowAttribute = 0;
  std::uint8_t StateBits = 0;
  std::int32_t BracketIndex = -1;
  std::int32_t StateValue1 = 0;
  std::int32_t WrappedByteCount = 0;
  std::int32_t StateValue2 = 0;
  std::uint8_t TokenKind = 0;
  std::uint8_t StateByte = 0;
  AnsiString StateString;
  bool operator==(const TRowAttributeData&) const = default;
};

class TRowAttributeStringList : public TRowStringList {
public:
  // DataA: RowAttribute 0-1, StateBits 2-3, BracketIndex 4-7 (+2), StateValue1 8-15, WrappedByteCount 16-23,
  // StateValue2 24-31. DataB: TokenKind 0-7, StateByte 8-15, RowMarks 16-31. Setters mask to the field.
  [[nodiscard]] std::uint8_t RowAttribute(TRowIndex i) const { return static_cast<std::uint8_t>(DataA(i) & 3u); }
  void SetRowAttribute(TRowIndex i, std::uint32_t v) { SetA(i, 0, 2, v); }
  [[nodiscard]] std::uint8_t StateBits(TRowIndex i) const { return static_cast<std::uint8_t>((DataA(i) >> 2) & 3u); }
  void SetStateBits(TRowIndex i, std::uint32_t v) { SetA(i, 2, 2, v); }
  [[nodiscard]] std::int32_t BracketIndex(TRowIndex i) const {
    return static_cast<std::int32_t>((DataA(i) >> 4) & 15u) - 2;
  }
  void SetBracketIndex(TRowIndex i, std::int32_t v) { SetA(i, 4, 4, static_cast<std::uint32_t>(v + 2)); }
  [[nodiscard]] std::int32_t StateValue1(TRowIndex i) const { return static_cast<std::int32_t>((DataA(i) >> 8) & 255u); }
  void SetStateValue1(TRowIndex i, std::int32_t v) { SetA(i, 8, 8, static_cast<std::uint32_t>(v)); }
  [[nodiscard]] std::int32_t WrappedByteCount(TRowIndex i) const {
    return static_cast<std::int32_t>((DataA(i) >> 16) & 255u);
  }
  void SetWrappedByteCount(TRowIndex i, std::int32_t v) { SetA(i, 16, 8, static_cast<std::uint32_t>(v)); }
  [[nodiscard]] std::int32_t StateValue2(TRowIndex i) const { return static_cast<std::int32_t>(DataA(i) >> 24); }
  void SetStateValue2(TRowIndex i, std::int32_t v) { SetA(i, 24, 8, static_cast<std::uint32_t>(v)); }
  [[nodiscard]] std::uint8_t TokenKind(TRowIndex i) const { return static_cast<std::uint8_t>(DataB(i) & 255u); }
  void SetTokenKind(TRowIndex i, std::uint32_t v) { SetB(i, 0, 8, v); }
  [[nodiscard]] std::uint8_t StateByte(TRowIndex i) const { return static_cast<std::uint8_t>((DataB(i) >> 8) & 255u); }
  void SetStateByte(TRowIndex i, std::uint32_t v) { SetB(i, 8, 8, v); }
  [[nodiscard]] std::uint16_t RowMarks(TRowIndex i) const { return static_cast<std::uint16_t>(DataB(i) >> 16); }
  void SetRowMarks(TRowIndex i, std::uint32_t v) { SetB(i, 16, 16, v); }

  // Reads the start state of row i (RowMarks are not part of it).
  [[nodiscard]] TRowAttributeData GetRowData(TRowIndex i) const;
  // Writes the start state of row i; its RowAttribute and RowMarks stay.
  void SetRowData(TRowIndex i, const TRowAttributeData& Data);
  // The row's start state is "not parsed" (BracketIndex -2, other numbers 0, empty second string).
  void ResetRowData(TRowIndex i);

private:
  void SetA(TRowIndex i, unsigned shift, unsigned bits, std::uint32_t v) { SetDataA(i, Field(DataA(i), shift, bits, v)); }
  void SetB(TRowIndex i, unsigned shift, unsigned bits, std::uint32_t v) { SetDataB(i, Field(DataB(i), shift, bits, v)); }
  static std::uint32_t Field(std::uint32_t word, unsigned shift, unsigned bits, std::uint32_t v) {
    const std::uint32_t mask = (bits == 32 ? ~0u : ((1u << bits) - 1u));
    return (word & ~(mask << shift)) | ((v & mask) << shift);
  }
};
