// Typed bit fields of the row data words.
#include "editor/RowAttributeUnit.h"

// Converts a row's parser start state between TRowAttributeData and the packed words A and B plus
// the second string. One record lookup serves the whole read, while the writers go through the
// plain setters, which send no change notification. Both writers carry over bits 0-1 of A and the
// high half of B.
TRowAttributeData TRowAttributeStringList::GetRowData(TRowIndex i) const {
  const TRowRecord& r = Record(i);
  TRowAttributeData d;
  d.RowAttribute = static_cast<std::uint8_t>(r.A & 3u);
  d.StateBits = static_cast<std::uint8_t>((r.A >> 2) & 3u);
  d.BracketIndex = static_cast<std::int32_t>((r.A >> 4) & 15u) - 2;
  d.StateValue1 = static_cast<std::int32_t>((r.A >> 8) & 255u);
  d.WrappedByteCount = static_cast<std::int32_t>((r.A >> 16) & 255u);
  d.StateValue2 = static_cast<std::int32_t>(r.A >> 24);
  d.TokenKind = static_cast<std::uint8_t>(r.B & 255u);
  d.StateByte = static_cast<std::uint8_t>((r.B >> 8) & 255u);
  d.StateString = r.S2;
  return d;
}

void TRowAttributeStringList::SetRowData(TRowIndex i, const TRowAttributeData& d) {
  const std::uint32_t a = DataA(i);
  // BracketIndex is stored plus 2, so -2 to 13 fit the four bits; 14 would become 16, be masked to
  // 0 and read back as -2.
  SetDataA(i, (a & 3u) | ((d.StateBits & 3u) << 2) | ((static_cast<std::uint32_t>(d.BracketIndex + 2) & 15u) << 4) |
                  ((static_cast<std::uint32_t>(d.StateValue1) & 255u) << 8) |
                  ((static_cast<std::uint32_t>(d.WrappedByteCount) & 255u) << 16) |
                  ((static_cast<std::uint32_t>(d.StateValue2) & 255u) << 24));
  SetDataB(i, (DataB(i) & 0xFFFF0000u) | d.TokenKind | (static_cast<std::uint32_t>(d.StateByte) << 8));
  SetStrings2(i, d.StateString);
}

void TRowAttributeStringList::ResetRowData(TRowIndex i) {
  // Zero in bits 4-7 reads back as BracketIndex -2, which differs from the -1 of a default
  // TRowAttributeData.
  SetDataA(i, DataA(i) & 3u);
  SetDataB(i, DataB(i) & 0xFFFF0000u);
  if (!Strings2(i).empty()) SetStrings2(i, AnsiString());
}
