// Editing on top of the window-less editor.
#include "editor/TextEditorEdit.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// One map entry stands for one display column, so a column minus this count is a byte index. With
// a tab four columns wide before "a", the "a" is at column 4, three fill columns precede it, and 4
// - 3 gives byte 1. Col is limited to the map at both ends.
std::int32_t TabFill(const AnsiString& Map, TDisplayCol Col) {
  const std::size_t n = std::min<std::size_t>(Map.size(), static_cast<std::size_t>(std::max(0, Col)));
  return static_cast<std::int32_t>(std::count(Map.begin(), Map.begin() + static_cast<std::ptrdiff_t>(n), ckTabFill));
}

// Columns left of 0 or past the map answer ckEnd, so callers can probe neighbours without a bounds
// check, and loops that run over fill columns stop at the row's end.
char Kind(const AnsiString& Map, TDisplayCol Col) {
  if (Col < 0 || static_cast<std::size_t>(Col) >= Map.size()) return ckEnd;
  return Map[static_cast<std::size_t>(Col)];
}

std::int32_t Len(const AnsiString& S) { return static_cast<std::int32_t>(S.size()); }

// Byte length of the character that starts at I.
std::int32_t CharLen(const AnsiString& S, std::int32_t I) {
  return IsLeadByte(S[static_cast<std::size_t>(I)]) && I + 1 < Len(S) ? 2 : 1;
}

// Start of the character that ends at byte B (B > 0).
std::int32_t CharStartBefore(const AnsiString& S, std::int32_t B) {
  std::int32_t i = 0, start = 0;
  while (i < B && i < Len(S)) {
    start = i;
    i += CharLen(S, i);
  }
  return start;
}

// Each mark owns one bit of a 16-bit mask, so only marks 0 to 15 have a bit; the cast drops
// anything higher.
constexpr std::uint16_t MarkBit(std::int32_t Mark) { return static_cast<std::uint16_t>(1u << Mark); }

}  // namespace

// Turns a lone CR, a lone LF and a CR LF pair each into one CR LF, and stops at the first NUL.
// "a\nb\rc" becomes "a\r\nb\r\nc". Later code relies on this and searches only for "\r\n" or '\r'.
AnsiString NormalizeLineEnds(const AnsiString& Text, TStandInList* StandIns) {
  AnsiString out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\0') break;
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a pair, which would otherwise produce a second line end.
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  // The offsets in the list refer to the incoming text, so they have to be carried over once line
  // ends have grown or text after a NUL has been dropped.
  if (StandIns && out != Text) *StandIns = CarryStandIns(Text, *StandIns, out);
  return out;
}

// ---------------------------------------------------------------- helpers

AnsiString TTextEditorEdit::RowText(std::int32_t Row) const {
  return Row >= 0 && Row < RowCount() ? FStore->Get(Row) : AnsiString();
}

// Only a row that ends in a real line break gets "\r\n"; wrapped and last rows get nothing. Row
// text plus this string therefore gives back the bytes that must be handed to UpdateText when a
// row is rewritten.
AnsiString TTextEditorEdit::LineEnd(std::int32_t Row) const {
  return Row >= 0 && Row < RowCount() && FStore->RowAttribute(Row) == raCrLf ? AnsiString("\r\n") : AnsiString();
}

TTextSplice TTextEditorEdit::SelectionSplice() const {
  // The selection's bytes from the start of its first row.
  const TByteIndex a = std::clamp(FSelStartIndex, 0, Len(RowText(FSelStartRow)));
  // FSelEndIndex names the last selected byte itself, so one is added to get an exclusive end.
  const TByteIndex b = std::clamp(FSelEndIndex + 1, 0, Len(RowText(FSelEndRow)));
  TTextSplice splice;
  splice.From = splice.At = static_cast<std::size_t>(a);
  splice.To = FStore->RowsBytes(FSelStartRow, FSelEndRow) + static_cast<std::size_t>(b);
  return splice;
}

// Picks the row from which a caret offset is measured before an edit: the row above if it belongs
// to the same line, otherwise the row itself. For a line wrapped over rows 4 to 6, row 6 gives 5
// and row 4 gives 4. The offset then still holds when rewrapping shifts text between the two rows.
std::int32_t TTextEditorEdit::BaseRow(std::int32_t Row) const {
  if (Row >= RowCount()) return std::max(0, RowCount() - 1);
  return std::max(FStore->LineStartRow(Row), Row - 1);
}

// The result is not limited to the row's length. With the caret past the end of the text, the
// excess over the length is the number of spaces the editing methods have to pad.
TByteIndex TTextEditorEdit::RawCaretIndex() const {
  return std::max(0, FCaretCol - TabFill(RowMap(FCaretRow), FCaretCol));
}

// Subtracts row lengths until the offset falls inside a row. With lengths 5, 3 and 9, offset 6
// gives row 1 and Rest 1. The last row takes whatever is left, so Rest can exceed its length and
// callers must clamp it. Negative offsets count as 0.
std::int32_t TTextEditorEdit::OffsetRow(std::int32_t Offset, std::int32_t& Rest) const {
  std::int32_t row = 0;
  Rest = std::max(0, Offset);
  const std::int32_t count = RowCount();
  while (row < count - 1) {
    const std::int32_t size = RowByteLength(row);
    if (Rest < size) break;
    Rest -= size;
    ++row;
  }
  return row;
}

// ---------------------------------------------------------------- deleting and inserting

std::vector<TTextEditorEdit::TRemainder> TTextEditorEdit::GetSelectionRemainder() const {
  std::vector<TRemainder> list;
  if (!SelectionShown()) return list;
  if (FBoxSelection) {
    for (std::int32_t r = FSelStartRow; r <= FSelEndRow && r < RowCount(); ++r) {
      const AnsiString& s = FStore->Get(r);
      const AnsiString map = RowMap(r);
      const TByteIndex b1 = std::min(NextColBoundary(map, FSelStartCol), Len(s));
      // If the last column inside the box is the first half of a two-column character, the edge
      // moves back before that character, so it is kept whole instead of being split.
      TByteIndex b2 = FSelEndCol > 0 && Kind(map, FSelEndCol - 1) == ckLead ? PrevColBoundary(map, FSelEndCol - 1)
                                                                          : PrevColBoundary(map, FSelEndCol);
      // On a row shorter than the box, or where both edges round to the same character, this
      // leaves an empty cut and keeps both substr calls within the string.
      b2 = std::clamp(b2, b1, Len(s));
      list.push_back({s.substr(0, static_cast<std::size_t>(b1)) + s.substr(static_cast<std::size_t>(b2)),
                      FStore->RowAttribute(r), b1});
    }
    return list;
  }
  const AnsiString first = RowText(FSelStartRow);
  const AnsiString last = RowText(FSelEndRow);
  const TByteIndex a = std::clamp(FSelStartIndex, 0, Len(first));
  const TByteIndex b = std::clamp(FSelEndIndex + 1, 0, Len(last));
  // The joined row takes the attribute of the end row, because the line end that survives is the
  // one behind the tail.
  list.push_back({first.substr(0, static_cast<std::size_t>(a)) + last.substr(static_cast<std::size_t>(b)),
                  FStore->ScreenRowAttribute(FSelEndRow), a});
  return list;
}

// Only rows with a real line break contribute "\r\n". Wrapped rows run straight into the next
// entry, and their division into rows is left to the store.
AnsiString TTextEditorEdit::ListToText(const std::vector<TRemainder>& List) {
  AnsiString t;
  for (const auto& e : List) {
    t += e.S;
    if (e.Attr == raCrLf) t += "\r\n";
  }
  return t;
}

// Replaces all rows the selection touches with their remainder in one UpdateText call. Offset,
// text and splice are worked out first, because they read the selection fields that CleanSelection
// resets. Read-only state is for the caller to check.
void TTextEditorEdit::DeleteSelectedText() {
  if (FSelState != ssSelected) return;
  const std::int32_t startRow = FSelStartRow;
  const std::int32_t first = BaseRow(startRow);
  // A box can begin to the right of a short first row; the caret then goes to the end of that
  // row's text.
  const TDisplayCol col = FBoxSelection ? std::min(FSelStartCol, RowDisplayLength(startRow)) : FSelStartCol;
  const std::int32_t offset = RowColToOffset(first, startRow, col);
  const AnsiString text = ListToText(GetSelectionRemainder());
  // The selection may end on the empty row after the last one, which does not exist in the store
  // and must not be counted.
  const std::int32_t rows = std::min(FSelEndRow, RowCount() - 1) - startRow + 1;
  const bool multi = FSelEndRow != startRow;
  const TTextSplice splice = SelectionSplice();
  if (multi) HideCaretNested();
  CleanSelection();
  // A box removes a separate piece from each row, which one splice cannot describe, so none is
  // passed.
  if (rows > 0 || !text.empty()) FStore->UpdateText(startRow, std::max(0, rows), text, FBoxSelection ? nullptr : &splice);
  PlaceCaret(first, offset);
  if (multi) ShowCaretNested();
}

// Replaces the selection, or inserts at the caret if there is none. Both branches reduce the edit
// to a start row, a number of rows to replace and their new text, then share the update below.
// Empty input deletes the selection.
void TTextEditorEdit::SetSelTextBuf(const AnsiString& Buffer, const TStandInList* StandIns) {
  if (FReadOnly) return;
  TTextSplice splice;
  if (StandIns) splice.StandIns = *StandIns;
  const AnsiString s = NormalizeLineEnds(Buffer, &splice.StandIns);
  const std::int32_t n = Len(s);
  if (n == 0) {
    if (FSelState == ssSelected) DeleteSelectedText();
    else if (FSelState != ssNoSelection) CleanSelection();
    return;
  }
  std::int32_t row, first, offset, rows;
  AnsiString text;
  std::size_t pad = 0;
  if (FSelState != ssSelected) {
    if (FSelState != ssNoSelection) CleanSelection();
    row = FCaretRow;
    first = BaseRow(row);
    offset = RowColToOffset(first, row, FCaretCol);
    const AnsiString t = RowText(row);
    const TByteIndex i = RawCaretIndex();
    // A caret past the row's end is bridged with spaces. For "ab" with the caret at column 5, left
    // becomes "ab" plus three spaces, splice.At is 2 and pad is 3.
    const AnsiString left = i > Len(t) ? t + AnsiString(static_cast<std::size_t>(i - Len(t)), ' ')
                                       : t.substr(0, static_cast<std::size_t>(i));
    const AnsiString right = (i < Len(t) ? t.substr(static_cast<std::size_t>(i)) : AnsiString()) + LineEnd(row);
    text = left + s + right;
    // On the row after the last one there is nothing to replace, so the text is added as new rows.
    rows = row < RowCount() ? 1 : 0;
    splice.From = splice.To = splice.At = std::min(static_cast<std::size_t>(i), t.size());
    pad = left.size() - splice.At;
  } else {
    row = FSelStartRow;
    first = BaseRow(row);
    const TDisplayCol col = FBoxSelection ? std::min(FSelStartCol, RowDisplayLength(row)) : FSelStartCol;
    offset = RowColToOffset(first, row, col);
    auto list = GetSelectionRemainder();
    // The whole text goes into the cut of the first row. For a box the remaining rows merely close
    // up; BoxInsertText is the method that spreads lines over rows.
    if (!list.empty()) list[0].S.insert(static_cast<std::size_t>(list[0].Split), s);
    text = ListToText(list);
    rows = std::max(0, std::min(FSelEndRow, RowCount() - 1) - row + 1);
    const TTextSplice taken = SelectionSplice();
    splice.From = taken.From, splice.To = taken.To, splice.At = taken.At;
    // Across a box the rows are rewritten each: the text's place among them is not one splice.
    splice.Placed = !FBoxSelection;
  }
  splice.Length = pad + s.size();
  for (TStandIn& x : splice.StandIns) x.Offset += pad;
  // After normalizing, every line break contains a CR, so this tells whether the edit adds rows.
  const bool cr = s.find('\r') != AnsiString::npos;
  if (cr) HideCaretNested();
  CleanSelection();
  FStore->UpdateText(row, rows, text, &splice);
  // The offset was measured before the update; adding the inserted length puts the caret behind
  // the new text even if the rows have been wrapped anew.
  PlaceCaret(first, offset + n);
  if (cr) ShowCaretNested();
}

void TTextEditorEdit::InsertTypedText(const AnsiString& Text) {
  // Must return here, because SetSelTextBuf treats empty text as a request to delete the
  // selection. A key that yields no printable text would otherwise erase it.
  if (Text.empty()) return;
  SetSelTextBuf(Text);
}

// Inserts the lines of the text below one another at the same column, one per row, padding short
// rows and adding rows past the end of the text. A selection is taken out first and its start
// gives the column.
void TTextEditorEdit::BoxInsertText(const AnsiString& Buffer, const TStandInList* StandIns) {
  if (FReadOnly) return;
  TTextSplice splice;
  if (StandIns) splice.StandIns = *StandIns;
  const AnsiString s = NormalizeLineEnds(Buffer, &splice.StandIns);
  if (s.empty()) return;
  // Each line goes into a row of its own: where its "?" land is left to the comparison of the rows.
  splice.Placed = false;
  std::vector<AnsiString> lines;
  // A line end at the very end of the text does not open another line: "a\r\nb\r\n" gives two
  // lines, while "a\r\n\r\nb" gives three with an empty one in the middle.
  for (std::size_t p = 0; p < s.size();) {
    const std::size_t e = s.find("\r\n", p);
    if (e == AnsiString::npos) {
      lines.push_back(s.substr(p));
      break;
    }
    lines.push_back(s.substr(p, e - p));
    p = e + 2;
  }
  if (lines.empty()) lines.emplace_back();
  const std::int32_t count = RowCount();
  std::int32_t startRow = FCaretRow, selEnd = -1;
  TDisplayCol col = FCaretCol;
  std::vector<TRemainder> rows;  // the rows the lines go into, the selection taken out
  if (FSelState == ssSelected) {
    startRow = FSelStartRow;
    col = FSelStartCol;
    selEnd = FSelEndRow;
    rows = GetSelectionRemainder();
  }
  const std::int32_t lastRow = std::max(startRow + static_cast<std::int32_t>(lines.size()) - 1, selEnd);
  // Existing rows below the selection that the lines reach.
  for (std::int32_t r = std::max(startRow, selEnd + 1); static_cast<std::int32_t>(rows.size()) < static_cast<std::int32_t>(lines.size()) && r < count; ++r)
    rows.push_back({FStore->Get(r), FStore->RowAttribute(r), 0});
  // Counts only rows that exist. With no selection, four lines inserted at row 8 of a ten-row text
  // replace two rows, and the other two become new ones.
  const std::int32_t replaced = std::max(0, std::min(lastRow, count - 1) - startRow + 1);
  while (rows.size() < lines.size()) rows.push_back({AnsiString(), raLast, 0});
  TColumnKindOptions o = KindOptions();
  AnsiString text;
  TDisplayCol caretCol = col;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    AnsiString r = rows[k].S;
    if (k < lines.size()) {
      const AnsiString map = StrToAttribute(r, o);
      TByteIndex at;
      // The map's size is the row's display width. "abc" with a target column of 5 gets two
      // spaces, and the line then goes in at the end.
      if (static_cast<std::int32_t>(map.size()) < col) {
        r += AnsiString(static_cast<std::size_t>(col - static_cast<std::int32_t>(map.size())), ' ');
        at = Len(r);
      } else {
        // If the column falls inside a wide character or a tab, the insertion moves to the next
        // character boundary so that nothing is split.
        at = std::min(NextColBoundary(map, col), Len(r));
      }
      r.insert(static_cast<std::size_t>(at), lines[k]);
      // The caret belongs behind the last inserted line. Its column is measured on the finished
      // row, since tabs in the row or the inserted line make it differ from a byte count.
      if (k + 1 == lines.size())
        caretCol = ExpandTab(std::string_view(r).substr(0, static_cast<std::size_t>(at) + lines[k].size()), o);
    }
    text += r;
    const bool lastOfText = k + 1 == rows.size() && startRow + replaced >= count;
    // A row that used to be last, or was just added, needs a line end as soon as something follows
    // it. Only the final row of the entire text stays without one.
    if (rows[k].Attr == raCrLf || (rows[k].Attr == raLast && !lastOfText)) text += "\r\n";
  }
  HideCaretNested();
  HideUnderline();
  if (FSelState != ssNoSelection) CleanSelection();
  FStore->UpdateText(startRow, replaced, text, &splice);
  // Uses row and column instead of an offset, because the caret's place is the row of the last
  // inserted line and not the end of the replaced text.
  SetRowCol(startRow + static_cast<std::int32_t>(lines.size()) - 1, caretCol);
  ShowUnderline();
  ShowCaretNested();
}

void TTextEditorEdit::Clear() { Lines().Clear(); }

// ---------------------------------------------------------------- clipboard

TEditorClipboard& TTextEditorEdit::Clipboard() {
  // Created at first use and held in memory; every editor that goes through this method shares the
  // same object.
  static TMemoryClipboard clipboard;
  return clipboard;
}

void TTextEditorEdit::CopyToClipboard() {
  if (FSelState != ssSelected) return;
  TStandInList standIns;
  const AnsiString text = GetSelText(&standIns);
  Clipboard().SetText(text, FBoxSelection, standIns);
}

void TTextEditorEdit::CutToClipboard() {
  if (FSelState != ssSelected || FReadOnly) return;
  // Copying has to come first, because deleting clears the selection it reads from.
  CopyToClipboard();
  DeleteSelectedText();
}

void TTextEditorEdit::PasteFromClipboard() {
  if (FReadOnly || !Clipboard().HasText() || !ClipboardTextAccepted()) return;
  bool box = false;
  TStandInList standIns;
  const AnsiString text = Clipboard().GetText(box, &standIns);
  // The shape recorded with the clipboard text decides how it goes in, not the current selection
  // mode of this editor.
  if (box) BoxInsertText(text, &standIns);
  else SetSelTextBuf(text, &standIns);
}

// ---------------------------------------------------------------- row selection

void TTextEditorEdit::SelectRowStart(std::int32_t Row) {
  const std::int32_t count = RowCount();
  if (count == 0) return;
  Row = std::clamp(Row, 0, count);
  if (Row == count && FStore->RowAttribute(count - 1) == raLast) Row = count - 1;
  if (Row == count) {
    // The empty place after the final line end: nothing to take.
    SetRowCol(Row, 0);
    InitSelection();
    FRowSelLastRow = true;
  } else if (FStore->RowAttribute(Row) != raLast) {
    // Running from the start of this row to the start of the next takes the line end along with
    // the text.
    SetRowCol(Row, 0);
    InitSelection();
    SetRowCol(Row + 1, 0);
    StartSelecting();
    FRowSelLastRow = false;
  } else {
    // The last row has no row below it, so the selection is anchored at the end of its text and
    // runs backwards to column 0.
    SetRowCol(Row, RowDisplayLength(Row));
    InitSelection();
    SetRowCol(Row, 0);
    StartSelecting();
    FRowSelLastRow = true;
  }
  FRowSelFirst = Row;
  FRowSelLast = FRowSelLastRow ? Row : Row + 1;
  // 0 means that no drag direction has fixed the anchor yet; SelectRowExtend sets -1 for upwards
  // and 1 for downwards.
  FRowSelAnchored = 0;
  SetRowCol(Row, 0);
  // While this is set, MouseMove hands drags to SelectRowExtend; MouseUp clears it.
  FRowSelecting = true;
}

// Extends the row selection to Row. The anchor switches sides when the drag crosses the first row,
// so that row stays selected in both directions.
void TTextEditorEdit::SelectRowExtend(std::int32_t Row) {
  if (!FRowSelecting) return;
  const std::int32_t count = RowCount();
  if (count == 0) return;
  Row = std::clamp(Row, 0, count);
  if (Row == count && FStore->RowAttribute(count - 1) == raLast) Row = count - 1;
  auto anchorAt = [this](std::int32_t R, TDisplayCol C) {
    FAnchorRow = R;
    FAnchorCol = C;
    // The anchor's byte index has to match its column, so tab fill is subtracted and the result is
    // kept within the row's text.
    FAnchorIndex = std::clamp(C - TabFill(RowMap(R), C), 0, Len(RowText(R)));
  };
  if (Row < FRowSelFirst) {
    // Going upwards, the anchor must lie behind the first row: at the start of the next row, or at
    // the end of the text if the first row is the last one.
    if (FRowSelAnchored != -1) {
      if (FRowSelLastRow) anchorAt(FRowSelFirst, RowDisplayLength(FRowSelFirst));
      else anchorAt(FRowSelFirst + 1, 0);
      FRowSelAnchored = -1;
    }
    SetRowCol(Row, 0);
  } else {
    if (FRowSelAnchored != 1 && !FRowSelLastRow) {
      anchorAt(FRowSelFirst, 0);
      FRowSelAnchored = 1;
    }
    // The caret goes to the start of the following row so that the line end is included. On a last
    // row it goes to the end of the text, except when that row is also the first one: its anchor
    // is already at the end, so the caret takes column 0.
    if (Row < count && FStore->RowAttribute(Row) != raLast) SetRowCol(Row + 1, 0);
    else SetRowCol(Row, Row < count && Row == FRowSelFirst ? 0 : RowDisplayLength(Row));
    if (Row < count && FStore->RowAttribute(Row) == raLast && Row != FRowSelFirst) SetRowCol(Row, RowDisplayLength(Row));
  }
  FRowSelLast = Row;
  if (FSelState == ssNoSelection) return;
  UpdateSelection();
}

// ---------------------------------------------------------------- selection drag

bool TTextEditorEdit::SelDragEnabled() const {
  // Box selections cannot be dragged, since a drop moves a single stretch of text.
  return !FReadOnly && FSelState == ssSelected && !FBoxSelection && FCaret.SelMove;
}

void TTextEditorEdit::SetCursorKind(std::int32_t Kind) {
  // Notifies only on a real change, which keeps repeated mouse moves from setting the same cursor
  // again.
  if (Kind == FCursorKind || !FCaret.AutoCursor) return;
  FCursorKind = Kind;
  CursorKindChanged();
}

// Second step of a drag: SelDragPrepare arms it on the press, and this runs once the mouse has
// moved far enough. Any other state is ignored.
void TTextEditorEdit::SelDragStart(bool Ctrl) {
  if (FDragState != dsArmed) return;
  FDragState = dsDragging;
  SetCursorKind(Ctrl ? ckDragSelCopyCursor : ckDragSelCursor);
}

void TTextEditorEdit::SelDragDrop(bool InClient, bool Ctrl) {
  if (FDragState != dsDragging) return;
  FDragState = dsNone;
  // Set directly instead of through SetCursorKind, which does nothing when AutoCursor is off.
  FCursorKind = ckDefaultCursor;
  CursorKindChanged();
  // A drop outside the client area or back onto the selection changes no text and only clears the
  // selection.
  if (InClient && !IsSelectedPos(FCaretRow, FCaretCol)) {
    if (Ctrl) CopySelectionTo(FCaretRow, FCaretCol);
    else DropSelection(FCaretRow, FCaretCol);
  } else {
    CleanSelection();
  }
}

// Also used for a click inside the selection without movement, which is why it clears the
// selection as well as the drag state.
void TTextEditorEdit::SelDragCancel(bool /*EscDown*/) {
  FDragState = dsNone;
  FCursorKind = ckDefaultCursor;
  CursorKindChanged();
  CleanSelection();
}

void TTextEditorEdit::DragKey(std::int32_t Key, bool Down) {
  if (FDragState == dsNone) return;
  // Pressing or releasing Ctrl here changes only the cursor. Whether the text is copied or moved
  // depends on the Ctrl state at the drop.
  if (Key == kKeyControl && FDragState == dsDragging) SetCursorKind(Down ? ckDragSelCopyCursor : ckDragSelCursor);
  else if (Key == kKeyEscape && Down) SelDragCancel(true);
}

// FSelEndCol is exclusive: a selection from column 2 to 5 on one row covers columns 2, 3 and 4. A
// box applies its columns to each row, while a normal selection limits only its first and last
// row.
bool TTextEditorEdit::IsSelectedPos(std::int32_t Row, TDisplayCol Col) const {
  if (FSelState != ssSelected || Row < FSelStartRow || Row > FSelEndRow) return false;
  if (FBoxSelection) return Col >= FSelStartCol && Col <= FSelEndCol - 1;
  if (Row == FSelStartRow && Col < FSelStartCol) return false;
  if (Row == FSelEndRow && Col > FSelEndCol - 1) return false;
  return true;
}

// Row and Col are filled in even when the result is false. Points in the left or top margin never
// count as a hit.
bool TTextEditorEdit::SelDragHit(std::int32_t X, std::int32_t Y, std::int32_t& Row, TDisplayCol& Col) const {
  PosToRowCol(X, Y, false, Col, Row);
  return SelDragEnabled() && X >= LeftMarginWidth() && Y >= TopMarginHeight() && IsSelectedPos(Row, Col);
}

void TTextEditorEdit::CopySelectionTo(std::int32_t Row, TDisplayCol Col) {
  if (!SelDragEnabled() || IsSelectedPos(Row, Col)) {
    CleanSelection();
    return;
  }
  TStandInList standIns;
  const AnsiString text = GetSelText(&standIns);
  CleanSelection();
  SetRowCol(Row, Col);
  SetSelTextBuf(text, &standIns);
}

// Moves the selection by rewriting the rows between it and the target in a single UpdateText call,
// so the removal and the insertion form one change. Positions become byte offsets into the joined
// rows, which makes moves within a row and across rows the same case.
void TTextEditorEdit::DropSelection(std::int32_t Row, TDisplayCol Col) {
  if (!SelDragEnabled() || IsSelectedPos(Row, Col)) {
    CleanSelection();
    return;
  }
  const std::int32_t count = RowCount();
  Row = std::clamp(Row, 0, count);
  const std::int32_t upper = std::min(Row, FSelStartRow);
  const std::int32_t lower = std::min(std::max(Row, FSelEndRow), count - 1);
  const std::int32_t base = BaseRow(upper);
  // The rows as one text, with the selection and the target as offsets into it.
  AnsiString t;
  std::vector<std::int32_t> rowStart;
  for (std::int32_t r = upper; r <= lower; ++r) {
    rowStart.push_back(Len(t));
    t += FStore->Get(r) + LineEnd(r);
  }
  // Converts a row and byte index into an offset in t. A target on the empty row after the last
  // one has no entry in rowStart and maps to the end of the text.
  auto at = [&](std::int32_t r, TByteIndex i) {
    return r - upper < static_cast<std::int32_t>(rowStart.size()) ? rowStart[static_cast<std::size_t>(r - upper)] + i
                                                                : Len(t);
  };
  std::int32_t s1 = at(FSelStartRow, std::clamp(FSelStartIndex, 0, Len(RowText(FSelStartRow))));
  std::int32_t s2 = at(FSelEndRow, std::clamp(FSelEndIndex + 1, 0, Len(RowText(FSelEndRow))));
  // The move as one splice of the rows' text: the selection goes, and (padding +) the selection comes in.
  TTextSplice splice;
  // Taken before any padding is added: the splice counts in the stored text, whereas s1 and s2 are
  // adjusted below to follow t.
  splice.From = static_cast<std::size_t>(s1);
  splice.To = static_cast<std::size_t>(s2);
  std::size_t insertAt = 0, pad = 0;
  const AnsiString rowT = RowText(Row);
  const TByteIndex ti = std::max(0, Col - TabFill(RowMap(Row), Col));
  std::int32_t target;
  if (Row < count && ti > Len(rowT)) {
    const std::int32_t end = at(Row, Len(rowT));
    pad = static_cast<std::size_t>(ti - Len(rowT));
    t.insert(static_cast<std::size_t>(end), pad, ' ');
    // Padding put in ahead of the selection pushes both of its ends to the right.
    if (end <= s1) s1 += static_cast<std::int32_t>(pad), s2 += static_cast<std::int32_t>(pad);
    target = end + static_cast<std::int32_t>(pad);
    insertAt = static_cast<std::size_t>(end);
  } else {
    target = at(Row, std::min(ti, Len(rowT)));
    if (target >= s1 && target <= s2) {
      CleanSelection();  // at either edge of the selection: nothing moves, so no undo step
      return;
    }
    insertAt = static_cast<std::size_t>(target);
  }
  const std::size_t moved = splice.To - splice.From;
  // At counts in the text with the selection already removed. Moving "bc" in "abcdef" to just
  // before "f" has From 1, To 3 and insertAt 5, so At is 3 and the result is "adebcf".
  splice.At = insertAt <= splice.From ? insertAt : insertAt - moved;
  splice.Length = pad + moved;
  const std::size_t upperOffset = FStore->RowOffset(upper);
  for (TStandIn& x : FStore->StandInsOf(upperOffset + splice.From, upperOffset + splice.To))
    splice.StandIns.push_back({pad + x.Offset, std::move(x.Lost)});
  const AnsiString sel = t.substr(static_cast<std::size_t>(s1), static_cast<std::size_t>(s2 - s1));
  AnsiString out;
  std::int32_t caret;
  if (target <= s1) {
    out = t.substr(0, static_cast<std::size_t>(target)) + sel +
          t.substr(static_cast<std::size_t>(target), static_cast<std::size_t>(s1 - target)) +
          t.substr(static_cast<std::size_t>(s2));
    caret = target + Len(sel);
  } else {
    out = t.substr(0, static_cast<std::size_t>(s1)) +
          t.substr(static_cast<std::size_t>(s2), static_cast<std::size_t>(target - s2)) + sel +
          t.substr(static_cast<std::size_t>(target));
    // For a downward move the text between selection and target slides up first. In the "abcdef"
    // case this is 1 + (5 - 3) + 2 = 5, just behind the moved "bc".
    caret = s1 + (target - s2) + Len(sel);
  }
  // The caret offset counts from the upper row, but PlaceCaret is given the base row, so the
  // distance between them is added.
  const std::int32_t lead = RowColToOffset(base, upper, 0);
  CleanSelection();
  HideCaretNested();
  FStore->UpdateText(upper, lower - upper + 1, out, &splice);
  PlaceCaret(base, lead + caret);
  ShowCaretNested();
}

void TTextEditorEdit::SetReadOnly(bool Value) {
  // A running drag still has to drop or cancel under the conditions it started with, so the switch
  // is refused until then.
  if (FDragState == dsDragging) return;
  TTextEditorBase::SetReadOnly(Value);
  // A read-only selection can no longer be dragged, so a cursor that announces dragging must not
  // remain.
  if (Value && SelectionShown()) {
    FCursorKind = ckDefaultCursor;
    CursorKindChanged();
  }
}

void TTextEditorEdit::SetBoxSelection(bool Value) {
  // Only normal selections can be dragged, so the mode may not change under a running drag.
  if (FDragState == dsDragging) return;
  TTextEditorBase::SetBoxSelection(Value);
}

// ---------------------------------------------------------------- row marks

void TTextEditorEdit::PutRowMark(std::int32_t Row, std::int32_t Mark) {
  if (Mark < 0 || Mark > 15) return;
  if (Mark <= 9) {
    for (std::int32_t r = 0; r < RowCount(); ++r)
      if (GetRowMarks(r) & MarkBit(Mark)) {
        SetRowMarks(r, static_cast<std::uint16_t>(GetRowMarks(r) & ~MarkBit(Mark)));
        // No further row can carry this mark, so the search ends at the first one.
        break;
      }
  }
  if (Row >= 0 && Row < RowCount()) SetRowMarks(Row, static_cast<std::uint16_t>(GetRowMarks(Row) | MarkBit(Mark)));
}

void TTextEditorEdit::DeleteRowMark(std::int32_t Row, std::int32_t Mark) {
  if (Mark < 0 || Mark > 15 || Row < 0 || Row >= RowCount()) return;
  SetRowMarks(Row, static_cast<std::uint16_t>(GetRowMarks(Row) & ~MarkBit(Mark)));
}

void TTextEditorEdit::GotoRowMark(std::int32_t Mark) {
  if (Mark < 0 || Mark > 15) return;
  for (std::int32_t r = 0; r < RowCount(); ++r) {
    if (!(GetRowMarks(r) & MarkBit(Mark))) continue;
    // Scrolls only if the row is out of view, and then brings it to about the middle: with 20
    // visible rows, row 50 puts row 40 on top.
    if (r < FTopRow || r > FTopRow + FVisibleRows - 1) SetTopRow(std::max(0, r - FVisibleRows / 2));
    SetRow(r);
    return;
  }
}

void TTextEditorEdit::ToggleRowMark(std::int32_t Mark) {
  if (GetRowMarks(FCaretRow) & MarkBit(Mark)) DeleteRowMark(FCaretRow, Mark);
  else PutRowMark(FCaretRow, Mark);
}

bool TTextEditorEdit::RowMarkUsed(std::int32_t Mark) const {
  // Reads the store's combined mask instead of walking through the rows.
  return Mark >= 0 && Mark <= 15 && (FStore->UsedRowMarks() & MarkBit(Mark)) != 0;
}

// ---------------------------------------------------------------- indentation

std::int32_t TTextEditorEdit::IndentWidth(const AnsiString& Text) const {
  if (Text.empty()) return -1;
  std::size_t i = 0;
  while (i < Text.size()) {
    // The pair 0x81 0x40 is skipped as one two-byte blank.
    if (Text[i] == ' ' || Text[i] == '\t') ++i;
    else if (static_cast<unsigned char>(Text[i]) == 0x81 && i + 1 < Text.size() && Text[i + 1] == 0x40) i += 2;
    else break;
  }
  return ExpandTab(std::string_view(Text).substr(0, i), KindOptions());
}

// Finds the indentation of the nearest line above that is not empty, or 0 if there is none. It
// steps from line start to line start, so continuation rows of wrapped lines are never measured.
std::int32_t TTextEditorEdit::PrevIndentWidth(std::int32_t Row) const {
  std::int32_t r = std::min(FStore->LineStartRow(std::min(Row, RowCount())), RowCount()) - 1;
  while (r >= 0) {
    const std::int32_t start = FStore->LineStartRow(r);
    const std::int32_t w = IndentWidth(FStore->Get(start));
    if (w >= 0) return w;
    r = start - 1;
  }
  return 0;
}

// ---------------------------------------------------------------- keys

void TTextEditorEdit::KeyEnter(bool Shift) {
  if (FReadOnly) return;
  if (FSelState == ssSelected) {
    if (Shift) return;
    DeleteSelectedText();
  } else if (FSelState == ssHitShown) {
    CleanSelection();
  }
  const std::int32_t count = RowCount();
  const std::int32_t row = FCaretRow;
  HideCaretNested();
  HideUnderline();
  // The caret stands on the empty place after the final line end. There is no row to split, so a
  // bare line end is added and the caret moves on to the new empty place.
  if (row >= count && count > 0 && FStore->RowAttribute(count - 1) == raCrLf) {
    FStore->UpdateText(count, 0, "\r\n");
    SetRowCol(RowCount(), 0);
  } else {
    const AnsiString t = RowText(row);
    const TByteIndex b = std::min(RawCaretIndex(), Len(t));
    // The indentation is read from the first row of the line, because a continuation row does not
    // begin with it.
    const std::int32_t f = row < count ? FStore->LineStartRow(row) : row;
    std::int32_t indent = 0;
    if (FCaret.AutoIndent) {
      indent = IndentWidth(RowText(f));
      // On an empty line the width is -1; with PrevSpaceIndent set, the indentation then comes
      // from an earlier line that has text.
      if (indent < 1 && FCaret.PrevSpaceIndent && f == row && t.empty()) indent = std::max(0, PrevIndentWidth(f));
      // With the caret inside the indentation, the new row gets no more than the caret's column.
      // The blanks behind the caret move down as well and would otherwise add up.
      if (f == row && FCaretCol < indent) indent = FCaretCol;
      indent = std::max(0, indent);
    }
    AnsiString ind;
    if (FCaret.TabIndent) {
      const std::int32_t ts = FCaret.TabSpaceCount();
      // An indentation of 10 columns with a tab width of 4 becomes two tabs and two spaces.
      ind = AnsiString(static_cast<std::size_t>(indent / ts), '\t') + AnsiString(static_cast<std::size_t>(indent % ts), ' ');
    } else {
      ind = AnsiString(static_cast<std::size_t>(indent), ' ');
    }
    if (Shift) {
      // Replaces no rows and inserts in front of the line's first row, so the line itself is
      // untouched.
      FStore->UpdateText(f, 0, ind + "\r\n");
      PlaceCaret(f, Len(ind));
    } else {
      // Counts the bytes up to the caret, 2 for the line end and the indentation. Three bytes into
      // the first row with four bytes of indentation gives 3 + 2 + 4 = 9.
      const std::int32_t offset = RowColToOffset(f, row, 0) + b + 2 + Len(ind);
      const AnsiString s = t.substr(0, static_cast<std::size_t>(b)) + "\r\n" + ind + t.substr(static_cast<std::size_t>(b)) + LineEnd(row);
      FStore->UpdateText(row, row < count ? 1 : 0, s);
      PlaceCaret(f, offset);
    }
  }
  ShowUnderline();
  ShowCaretNested();
}

// Depending on the caret, this joins with the row above, removes a step of indentation, deletes
// one character, or just moves left when the caret is past the end of the text.
void TTextEditorEdit::KeyBackspace() {
  if (FReadOnly) return;
  if (FSelState == ssSelected) {
    DeleteSelectedText();
    return;
  }
  const std::int32_t count = RowCount();
  if (count == 0) return;
  if (FSelState == ssHitShown) CleanSelection();
  const std::int32_t row = FCaretRow;
  const TByteIndex b = RawCaretIndex();
  const AnsiString t = RowText(row);
  if (b < 1) {
    if (row == 0) return;
    const std::int32_t p = row - 1;
    const std::int32_t f = std::max(FStore->LineStartRow(p), p - 1);
    AnsiString kept = FStore->Get(p);
    // A wrapped row has no line end that could be deleted, so its last character goes instead. For
    // a row with a line break, leaving the break out of the new text is enough.
    if (FStore->RowAttribute(p) == raWrapped && !kept.empty()) kept.resize(static_cast<std::size_t>(CharStartBefore(kept, Len(kept))));
    const std::int32_t offset = RowColToOffset(f, p, 0) + Len(kept);
    // If the caret is on the empty row after the last one, only the row above exists and it loses
    // its line end.
    if (row < count) FStore->UpdateText(p, 2, kept + t + LineEnd(row));
    else FStore->UpdateText(p, 1, kept);
    PlaceCaret(f, offset);
    return;
  }
  const AnsiString map = RowMap(row);
  std::size_t lead = 0;
  while (lead < t.size() && (t[lead] == ' ' || t[lead] == '\t' ||
                             (static_cast<unsigned char>(t[lead]) == 0x81 && lead + 1 < t.size() && t[lead + 1] == 0x40)))
    lead += t[lead] == ' ' || t[lead] == '\t' ? 1 : 2;
  const bool allBlank = lead == t.size();
  const std::int32_t leadW = ExpandTab(std::string_view(t).substr(0, lead), KindOptions());
  // Unindenting applies only with the caret exactly behind the leading blanks, or on a row made of
  // nothing but blanks.
  if (FCaret.BackSpaceUnIndent && (FCaretCol == leadW || allBlank)) {
    std::int32_t target = 0;
    const std::int32_t line = FStore->LineStartRow(row);
    // Searches upwards for the nearest row indented less than the caret's column. At column 8 with
    // rows of width 8 and then 4 above, the target is 4. Empty rows are passed over, and so are
    // unindented rows of the caret's own wrapped line.
    for (std::int32_t r = row - 1; r >= 0; --r) {
      const std::int32_t w = IndentWidth(FStore->Get(r));
      if (w < 0) continue;
      if (w == 0 && FStore->LineStartRow(r) == line) continue;
      if (w < FCaretCol) {
        target = w;
        break;
      }
    }
    // The text already ends at or before the target, so there is nothing to delete and only the
    // caret moves.
    if (RowDisplayLength(row) <= target) {
      SetCol(target);
      return;
    }
    // Bytes up to the target column (a tab across it becomes spaces), then the row from the caret.
    AnsiString out;
    std::int32_t col = 0;
    std::size_t i = 0;
    TColumnKindOptions o = KindOptions();
    while (i < t.size()) {
      const std::int32_t cl = CharLen(t, static_cast<std::int32_t>(i));
      const std::int32_t w = ExpandTab(std::string_view(t).substr(0, i + static_cast<std::size_t>(cl)), o) - col;
      if (col + w > target) {
        // A tab that crosses the target is replaced by spaces up to it: a tab from column 0 to 8
        // with target 4 leaves four spaces.
        if (t[i] == '\t' && col < target) out += AnsiString(static_cast<std::size_t>(target - col), ' ');
        break;
      }
      out.append(t, i, static_cast<std::size_t>(cl));
      col += w;
      i += static_cast<std::size_t>(cl);
    }
    // The caret stands inside a tab, and its byte index already points behind that tab. Spaces
    // replace the tab's columns to the right of the caret.
    if (Kind(map, FCaretCol) == ckTabFill) {
      TDisplayCol e = FCaretCol;
      while (Kind(map, e) == ckTabFill) ++e;
      out += AnsiString(static_cast<std::size_t>(e - FCaretCol), ' ');
    }
    if (b < Len(t)) out += t.substr(static_cast<std::size_t>(b));
    HideCaretNested();
    FStore->UpdateText(row, 1, out + LineEnd(row));
    SetRowCol(row, target);
    ShowCaretNested();
    return;
  }
  if (b <= Len(t)) {
    // Finding the start of the character removes both bytes of a two-byte one, and cl then moves
    // the caret back by the same number.
    const std::int32_t start = CharStartBefore(t, b);
    const std::int32_t cl = b - start;
    const std::int32_t base = BaseRow(row);
    const std::int32_t offset = RowColToOffset(base, row, FCaretCol);
    TTextSplice splice;
    splice.From = splice.At = static_cast<std::size_t>(start);
    splice.To = static_cast<std::size_t>(b);
    FStore->UpdateText(row, 1, t.substr(0, static_cast<std::size_t>(start)) + t.substr(static_cast<std::size_t>(b)) + LineEnd(row), &splice);
    PlaceCaret(base, offset - cl);
    return;
  }
  // Past the end of the text there is no character to delete.
  SetCol(FCaretCol - 1);
}

void TTextEditorEdit::KeyDelete() {
  if (FReadOnly) return;
  if (FSelState == ssSelected) {
    DeleteSelectedText();
    return;
  }
  if (FSelState == ssHitShown) CleanSelection();
  const std::int32_t count = RowCount();
  const std::int32_t row = FCaretRow;
  if (row >= count) return;
  const AnsiString t = FStore->Get(row);
  TByteIndex b = RawCaretIndex();
  const std::int32_t base = BaseRow(row);
  if (b >= Len(t)) {
    // Nothing follows the last row, so there is nothing to join.
    if (FStore->RowAttribute(row) == raLast) return;
    const std::int32_t offset = RowColToOffset(base, row, FCaretCol);
    // Spaces fill the gap up to the caret, so the next row's text continues there: "ab" with the
    // caret at column 4 and "c" below gives "ab", two spaces and "c".
    const AnsiString padded = t + AnsiString(static_cast<std::size_t>(b - Len(t)), ' ');
    if (row + 1 < count) FStore->UpdateText(row, 2, padded + FStore->Get(row + 1) + LineEnd(row + 1));
    else FStore->UpdateText(row, 1, padded);
    PlaceCaret(base, offset);
    return;
  }
  if (Kind(RowMap(row), FCaretCol) == ckTabFill) b = CharStartBefore(t, b);  // the tab the caret stands in
  const std::int32_t offset = RowColToOffset(base, row, 0) + b;
  const std::int32_t cl = CharLen(t, b);
  TTextSplice splice;
  splice.From = splice.At = static_cast<std::size_t>(b);
  splice.To = static_cast<std::size_t>(b + cl);
  FStore->UpdateText(row, 1, t.substr(0, static_cast<std::size_t>(b)) + t.substr(static_cast<std::size_t>(b + cl)) + LineEnd(row), &splice);
  PlaceCaret(base, offset);
}

void TTextEditorEdit::KeyTab(bool Shift, bool Ctrl) {
  if (Shift || Ctrl || FReadOnly || !WantTabs) return;
  const std::int32_t ts = FCaret.TabSpaceCount();
  // Distance to the next tab stop: at column 6 with a width of 4 this is 2, and exactly on a stop
  // it is a full 4.
  std::int32_t w = ts - FCaretCol % ts;
  if (FStore->WordWrap()) {
    const std::int32_t wrap = std::max(1, FStore->WrapOption().WrapByte());
    // With word wrap, the spaces stop at the wrap column so that they do not spill into the next
    // row.
    w = std::min(w, wrap - FCaretCol % wrap);
  }
  InsertTypedText(FCaret.SoftTab ? AnsiString(static_cast<std::size_t>(w), ' ') : AnsiString("\t"));
}

// Lets printable text through and drops control characters, so line ends and tabs cannot enter
// this way. Two-byte characters are copied as a pair, which keeps their second byte from being
// tested as a character of its own.
void TTextEditorEdit::TypeText(const AnsiString& Text) {
  if (FReadOnly) return;
  AnsiString s;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    if (IsLeadByte(c) && i + 1 < Text.size()) {
      s.append(Text, i, 2);
      ++i;
    } else if (c >= 0x20 && c != 0x7F && c != 0x80) {
      s += static_cast<char>(c);
    }
  }
  InsertTypedText(s);
}

// Handles Delete and the movement keys. With Shift the selection is started before the caret moves
// and updated afterwards, so the old position becomes the anchor; without Shift a shown selection
// is cleared first.
void TTextEditorEdit::KeyDown(std::int32_t Key, bool Shift, bool Ctrl, bool AutoRepeat) {
  FAutoRepeat = AutoRepeat;
  if (Key == ekDelete) {
    KeyDelete();
    return;
  }
  if (Key < ekPrior || Key > ekDown) return;
  if (FSelState == ssHitShown) CleanSelection();
  if (Shift) {
    if (!SelectionShown()) InitSelection();
  } else if (SelectionShown()) {
    CleanSelection();
  }
  const std::int32_t row = FCaretRow;
  const TDisplayCol col = FCaretCol;
  switch (Key) {
    case ekPrior:
    case ekNext: {
      const std::int32_t range = AutoRepeat ? FSpeed.PageVerticalRangeAc : FSpeed.PageVerticalRange;
      // A page step is half the visible rows times the speed setting: 21 visible rows and a range
      // of 1 scroll by 10.
      const std::int32_t n = ((FVisibleRows - 1) / 2) * range;
      ScrollRows(Key == ekPrior ? -n : n);
      break;
    }
    case ekEnd:
      if (Ctrl) SetRow(RowCount());
      SetCol(RowDisplayLength(FCaretRow));
      break;
    case ekHome:
      if (Ctrl) SetRow(0);
      SetCol(0);
      break;
    case ekLeft:
      if (Ctrl) {
        std::int32_t r = row;
        TDisplayCol c = col;
        if (WordStep(r, c, -1)) SetRowCol(r, c);
      } else if (col > 0) {
        // At column 0 the caret goes to the end of the row above only if NextLine allows it or
        // both rows belong to one wrapped line.
        SetCol(col - 1);
      } else if (row > 0 && (FCaret.NextLine || FStore->RowAttribute(row - 1) == raWrapped)) {
        SetRowCol(row - 1, RowDisplayLength(row - 1));
      }
      break;
    case ekRight:
      if (Ctrl) {
        std::int32_t r = row;
        TDisplayCol c = col;
        if (WordStep(r, c, 1)) SetRowCol(r, c);
      } else {
        SetCol(col + 1);
        // An unchanged column means SetCol could not go further right, so the caret is at the
        // limit and may step to the next row, under the same conditions as for Left.
        if (FCaretCol == col && row < RowCount() && FStore->RowAttribute(row) != raLast &&
            (FCaret.NextLine || FStore->RowAttribute(row) == raWrapped))
          SetRowCol(row + 1, 0);
      }
      break;
    case ekUp: {
      // The faster step applies only while the key repeats and the caret is at the edge of the
      // view, where moving also scrolls.
      const std::int32_t n = AutoRepeat && row == FTopRow ? FSpeed.CaretVerticalAc : 1;
      if (Ctrl) {
        SetTopRow(FTopRow - n);
        // Ctrl scrolls the view; the caret is moved only when it would otherwise be left at or
        // beyond the bottom edge.
        if (FCaretRow >= FTopRow + FVisibleRows - 1) SetRow(std::max(0, FCaretRow - n));
      } else if (row > 0) {
        SetRow(std::max(0, row - n));
      }
      break;
    }
    case ekDown: {
      const std::int32_t n = AutoRepeat && row == FTopRow + FVisibleRows - 1 ? FSpeed.CaretVerticalAc : 1;
      if (Ctrl) {
        SetTopRow(FTopRow + n);
        if (FCaretRow < FTopRow) SetRow(FCaretRow + n);
      } else if (FStore->ScreenRowAttribute(row) != raLast) {
        SetRow(row + n);
      }
      break;
    }
    default:
      break;
  }
  if (Shift) UpdateSelection();
}

// ---------------------------------------------------------------- mouse

void TTextEditorEdit::MouseDown(std::int32_t X, std::int32_t Y, bool Shift, bool Automatic) {
  TDisplayCol col;
  std::int32_t row;
  if (Shift) {
    if (!SelectionShown()) InitSelection();
    PosToRowCol(X, Y, true, col, row);
    SetRowCol(std::max(0, row), col);
    UpdateSelection();
    return;
  }
  // MouseMove measures from this point whether the mouse has moved far enough to count as a drag.
  FMouseDownPt = {X, Y};
  if (SelDragHit(X, Y, row, col)) {
    SetRowCol(row, col);
    if (Automatic) SelDragPrepare();
    return;
  }
  PosToRowCol(X, Y, true, col, row);
  row = std::max(0, row);
  if (X < LeftMarginWidth() && FCaret.RowSelect) {
    SelectRowStart(row);
    return;
  }
  HideCaretNested();
  SetRowCol(row, col);
  InitSelection();
  ShowCaretNested();
}

void TTextEditorEdit::MouseMove(std::int32_t X, std::int32_t Y, bool LeftDown, bool Ctrl) {
  const std::int32_t half = std::max(1, FColWidth / 2);
  // Half a column width, but at least one pixel, must be covered before a press turns into a
  // selection or a drag, so a slightly shaky click does neither.
  const bool away = std::abs(X - FMouseDownPt.X) >= half || std::abs(Y - FMouseDownPt.Y) >= half;
  TDisplayCol col;
  std::int32_t row;
  if (FDragState == dsArmed) {
    if (away) SelDragStart(Ctrl);
    return;
  }
  if (FDragState == dsDragging) {
    PosToRowCol(X, Y, false, col, row);
    SetRowCol(std::max(0, row), col);
    return;
  }
  if (LeftDown) {
    PosToRowCol(X, Y, true, col, row);
    // Above the text area the row just over the top one is used, so dragging there moves the
    // selection upwards out of the view.
    if (Y < TopMarginHeight()) row = std::max(0, FTopRow - 1);
    row = std::max(0, row);
    if (FRowSelecting) {
      SelectRowExtend(row);
      return;
    }
    SetRowCol(row, col);
    if (FSelState == ssSelecting) {
      if (away) StartSelecting();
    } else if (SelectionShown()) {
      ExtendSelection();
    }
    return;
  }
  std::int32_t kind = ckDefaultCursor;
  if (X < LeftMarginWidth()) kind = ckLeftMarginCursor;
  else if (Y < TopMarginHeight()) kind = ckTopMarginCursor;
  else if (SelDragHit(X, Y, row, col)) kind = ckInSelCursor;
  SetCursorKind(kind);
}

void TTextEditorEdit::MouseUp(std::int32_t X, std::int32_t Y, bool Ctrl) {
  if (FDragState == dsDragging) {
    SelDragDrop(X >= 0 && Y >= 0 && X < ClientWidth() && Y < ClientHeight(), Ctrl);
  } else if (FDragState == dsArmed) {
    // Armed but never moved means a plain click inside the selection, which clears it.
    SelDragCancel(false);
  } else {
    FRowSelecting = false;
  }
}

// ---------------------------------------------------------------- menu commands

bool TTextEditorEdit::CommandEnabled(TEditorCommand Command) {
  switch (Command) {
    case ecUndo: return CanUndo() && !FReadOnly;
    case ecRedo: return CanRedo() && !FReadOnly;
    case ecCut:
    case ecDelete: return GetSelLength() > 0 && Selected() && !FReadOnly;
    case ecCopy: return GetSelLength() > 0 && Selected();
    case ecPaste:
    case ecBoxPaste: return !FReadOnly && Clipboard().HasText();
    case ecSelectAll: return TextLength() > 0;
    case ecBoxMode: return true;
  }
  return false;
}

bool TTextEditorEdit::CommandChecked(TEditorCommand Command) const { return Command == ecBoxMode && FBoxSelection; }

// The state is checked again here, so a command that is not available returns false and does
// nothing. True means the command was available, even if the clipboard text was then not accepted.
bool TTextEditorEdit::ExecuteCommand(TEditorCommand Command) {
  if (!CommandEnabled(Command)) return false;
  switch (Command) {
    case ecUndo: Undo(); break;
    case ecRedo: Redo(); break;
    case ecCut: CutToClipboard(); break;
    case ecCopy: CopyToClipboard(); break;
    case ecPaste: PasteFromClipboard(); break;
    case ecBoxPaste: {
      if (!ClipboardTextAccepted()) break;
      bool box = false;
      TStandInList standIns;
      const AnsiString text = Clipboard().GetText(box, &standIns);
      BoxInsertText(text, &standIns);
      break;
    }
    case ecDelete: ClearSelection(); break;
    case ecSelectAll: SelectAll(); break;
    case ecBoxMode: SetBoxSelection(!FBoxSelection); break;
  }
  return true;
}

// ---------------------------------------------------------------- edit-control requests

bool TTextEditorEdit::EmCanUndo() const { return !FReadOnly && CanUndo(); }

std::int32_t TTextEditorEdit::EmCharFromPos(std::int32_t X, std::int32_t Y) const {
  if (X < 0 || Y < 0 || X >= ClientWidth() || Y >= ClientHeight()) return -1;
  TDisplayCol col;
  std::int32_t row;
  PosToRowCol(X, Y, true, col, row);
  row = std::clamp(row, 0, std::max(0, RowCount() - 1));
  const AnsiString map = RowMap(row);
  // On the second half of a wide character the column steps back, so the index names the start of
  // that character.
  if (Kind(map, col) == ckTrail) --col;
  const TByteIndex index = std::clamp(col - TabFill(map, col), 0, Len(RowText(row)));
  return MakeLong(RowColToOffset(0, row, 0) + index, row);
}

void TTextEditorEdit::EmEmptyUndoBuffer() {
  if (!FReadOnly) FStore->UndoObj().ClearAll();
}

// Returns the row without its line end, cut to Size bytes; a negative size gives empty text.
AnsiString TTextEditorEdit::EmGetLine(std::int32_t Row, std::int32_t Size) const {
  if (Row < 0 || Row >= RowCount()) return {};
  const AnsiString& s = FStore->Get(Row);
  return s.substr(0, static_cast<std::size_t>(std::clamp(Size, 0, Len(s))));
}

std::int32_t TTextEditorEdit::EmGetSel(std::int32_t* Start, std::int32_t* End) const {
  const std::int32_t s = GetSelStart();
  const std::int32_t e = s + GetSelLength();
  if (Start != nullptr) *Start = s;
  if (End != nullptr) *End = e;
  return MakeLong(s, e);
}

std::int32_t TTextEditorEdit::EmLineFromChar(std::int32_t Offset) const {
  // -1 asks for the row where the selection starts, or the caret's row if none is shown.
  if (Offset == -1) return SelectionShown() ? FSelStartRow : FCaretRow;
  std::int32_t rest;
  return OffsetRow(Offset, rest);
}

std::int32_t TTextEditorEdit::EmLineIndex(std::int32_t Row) const {
  if (Row == -1) Row = FCaretRow;
  if (Row < 0 || Row >= RowCount()) return -1;
  return RowColToOffset(0, Row, 0);
}

std::int32_t TTextEditorEdit::EmLineLength(std::int32_t Offset) const {
  if (Offset == -1) {
    // Counts the unselected bytes before the selection in its first row and after it in its last.
    // With start index 2, end index 6 and a last row of 10 bytes, that is 2 + 3 = 5.
    if (SelectionShown()) return Len(RowText(FSelEndRow)) + FSelStartIndex - FSelEndIndex - 1;
    return Len(RowText(FCaretRow));
  }
  std::int32_t rest;
  return Len(RowText(OffsetRow(Offset, rest)));
}

std::int32_t TTextEditorEdit::EmPosFromChar(std::int32_t Offset) const {
  std::int32_t rest;
  const std::int32_t row = OffsetRow(Offset, rest);
  const AnsiString s = RowText(row);
  // Limiting the offset to the text places the bytes of the line end at the end of the row.
  const TDisplayCol col = ExpandTab(std::string_view(s).substr(0, static_cast<std::size_t>(std::min(rest, Len(s)))), KindOptions());
  // Relative to the scrolled view, so a position above or left of it can come out negative.
  return MakeLong(LeftMarginWidth() + (col - FLeftCol) * FColWidth, TopMarginHeight() + (row - FTopRow) * FRowHeight);
}

void TTextEditorEdit::EmReplaceSel(const AnsiString& Text) {
  if (!FReadOnly) SetSelTextBuf(Text);
}

void TTextEditorEdit::EmScrollCaret() {
  // Scrolls only when the caret is out of view, and leaves about a third of the view before it:
  // with 30 visible rows, row 100 puts row 90 on top.
  if (FCaretRow < FTopRow || FCaretRow > FTopRow + FVisibleRows - 1) SetTopRow(std::max(0, FCaretRow - FVisibleRows / 3));
  if (FCaretCol < FLeftCol || FCaretCol > FLeftCol + FVisibleCols - 1) SetLeftCol(std::max(0, FCaretCol - FVisibleCols / 3));
}

void TTextEditorEdit::EmSetModify(bool Value) {
  if (!FReadOnly) Modified = Value;
}

// 0 with -1 selects everything, a start of -1 clears the selection, and otherwise the two ends may
// come in either order.
void TTextEditorEdit::EmSetSel(std::int32_t Start, std::int32_t End) {
  if (Start == 0 && End == -1) {
    SelectAll();
  } else if (Start == -1) {
    CleanSelection();
  } else {
    SetSelStart(std::min(Start, End));
    SetSelLength(std::max(Start, End) - std::min(Start, End));
  }
}

std::int32_t TTextEditorEdit::EmUndo() {
  if (FReadOnly || !CanUndo()) return 0;
  Undo();
  return 1;
}

void TTextEditorEdit::WmCut() {
  // Without a selection the clipboard keeps what the user put there.
  if (!FReadOnly && FSelState == ssSelected) CutToClipboard();
}

void TTextEditorEdit::WmCopy() {
  if (FSelState == ssSelected) CopyToClipboard();
}

void TTextEditorEdit::WmPaste() {
  if (!FReadOnly) PasteFromClipboard();
}

void TTextEditorEdit::WmClear() {
  if (!FReadOnly) ClearSelection();
}

AnsiString TTextEditorEdit::WmGetText(std::int32_t MaxBytes) const {
  if (MaxBytes < 1) return {};
  const AnsiString t = FStore->Text();
  // One byte of MaxBytes is kept for the terminating NUL, so a limit of 10 returns at most 9
  // bytes.
  return t.substr(0, std::min(t.size(), static_cast<std::size_t>(MaxBytes - 1)));
}

void TTextEditorEdit::WmSetText(const AnsiString& Text) {
  if (FReadOnly) return;
  // Takes the text up to the first NUL; if there is none, find returns npos and substr keeps all
  // of it.
  Lines().SetTextStr(Text.substr(0, Text.find('\0')));
}
