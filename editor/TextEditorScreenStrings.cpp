// The editor's row store.
#include "editor/TextEditorScreenStrings.h"

#include <algorithm>

#include "editor/Highlighter.h"

// Keeps the text as screen rows and puts each edit through UpdateText, which saves the old rows
// for undo, re-wraps the touched stretch, swaps it in with ReplaceRows or DeleteRows, re-parses
// states with UpdateRowStates and leaves an update record. The editors read that record when the
// closing EndUpdate notifies them, after which it is cleared. Loading goes round this path:
// AppendLineRows adds rows at the end and ParseAllRows runs once afterwards. Changes of word wrap
// rebuild the rows with notification detached and drop the undo history. The low two bits of a
// row's A say how it ends, and the upper 16 bits of B hold its marks.
TTextEditorScreenStrings::TTextEditorScreenStrings() {
  FUndoObj = CreateUndoObj();
  FWrapOption = CreateWrapOption();
  AttachNotify();
}

// The handler captures this object and walks FEditors, so it is dropped before the members are
// destroyed.
TTextEditorScreenStrings::~TTextEditorScreenStrings() { OnChange = nullptr; }

// The constructor calls this, and virtual dispatch there stops at this class: an override in a
// derived class is not reached from it.
std::unique_ptr<TTextEditorUndoObj> TTextEditorScreenStrings::CreateUndoObj() {
  return std::make_unique<TTextEditorUndoObj>(*this);
}

std::unique_ptr<TTextEditorWrapOption> TTextEditorScreenStrings::CreateWrapOption() {
  auto w = std::make_unique<TTextEditorWrapOption>();
  w->OnChange = [this](void*) { WrapOptionChanged(); };
  return w;
}

void TTextEditorScreenStrings::AttachNotify() {
  OnChange = [this](void*) { NotifyEditors(); };
}

void TTextEditorScreenStrings::AddEditor(TTextEditorHost* Editor) { FEditors.push_back(Editor); }

// The order of the list matters: when the first editor leaves, the next one supplies the tab
// width, highlighter, loading flag and parse range. An editor that is not attached is ignored.
void TTextEditorScreenStrings::RemoveEditor(TTextEditorHost* Editor) {
  auto it = std::find(FEditors.begin(), FEditors.end(), Editor);
  if (it != FEditors.end()) FEditors.erase(it);
}

// Falls back to the first editor when none has the focus, and to null when none is attached.
TTextEditorHost* TTextEditorScreenStrings::ActiveEditor() const noexcept {
  for (auto* e : FEditors)
    if (e->Focused()) return e;
  return FirstEditor();
}

bool TTextEditorScreenStrings::FirstEditorLoading() const {
  const TTextEditorHost* e = FirstEditor();
  return e != nullptr && e->Loading();
}

TColumnKindOptions TTextEditorScreenStrings::KindOptions() const {
  TColumnKindOptions o;
  // Without an editor the tab width stays at the default of TColumnKindOptions.
  if (const TTextEditorHost* e = FirstEditor()) o.TabSpaceCount = e->TabSpaceCount();
  o.WordWrap = FWordWrap;
  o.WrapByte = FWrapOption->WrapByte();
  return o;
}

std::uint8_t TTextEditorScreenStrings::ScreenRowAttribute(TRowIndex Row) const {
  if (Row < 0 || Row >= Count()) return raLast;
  return RowAttribute(Row);
}

// A row continues the one above when that one is raWrapped. Row may equal Count(), the insertion
// point below the last row; larger values come back unchanged.
TRowIndex TTextEditorScreenStrings::LineStartRow(TRowIndex Row) const {
  while (Row > 0 && Row - 1 < Count() && RowAttribute(Row - 1) == raWrapped) --Row;
  return Row;
}

TRowIndex TTextEditorScreenStrings::LineEndRow(TRowIndex Row) const {
  // UpdateText relies on this for an insertion at row 0, where the last replaced row is -1.
  if (Row < 0) return Row;
  while (Row < Count() - 1 && RowAttribute(Row) == raWrapped) ++Row;
  return Row;
}

void TTextEditorScreenStrings::RowsText(TRowIndex Row, std::int32_t Count_, std::uint8_t& LastAttr,
                                        std::int32_t& RowCount, AnsiString& Text_) const {
  Text_.clear();
  RowCount = 0;
  // Stays 3 when no row is copied, as when UpdateText appends at Count() and there is no old text
  // to record.
  LastAttr = 3;
  if (Row < 0 || Row >= Count()) return;
  TRowIndex last = Count_ == -1 ? LineEndRow(Row) : Row + Count_ - 1;
  last = std::min(last, Count() - 1);
  if (last < Row) return;
  RowCount = last - Row + 1;
  LastAttr = RowAttribute(last);
  // RowsBytes counts the same two bytes per line end as the loop below adds, so the string is
  // allocated once.
  Text_.reserve(RowsBytes(Row, last + 1));
  for (TRowIndex i = Row; i <= last; ++i) {
    const TRowRecord& r = FRows[static_cast<std::size_t>(i)];
    Text_ += r.S;
    if ((r.A & 3u) == raCrLf) Text_ += "\r\n";
  }
}

AnsiString TTextEditorScreenStrings::Text() const {
  std::uint8_t attr;
  std::int32_t n;
  AnsiString t;
  RowsText(0, Count(), attr, n, t);
  return t;
}

// The caller has to set the attribute of the last row itself, as UpdateText does: the wrapping
// branch does not look at whether the text ended with a line end.
void TTextEditorScreenStrings::SetText(std::string_view Text_, TRowStringList& Dest) {
  Dest.BeginUpdate();
  Dest.Clear();
  if (!FWordWrap) {
    if (Text_.empty()) Dest.Add(AnsiString());
    else SetTextToList(Text_.data(), Text_.size(), Dest);
    Dest.EndUpdate();
    return;
  }
  // Split into lines by the same rules as SetTextToList, then wrap each line once.
  const std::size_t nul = Text_.find('\0');
  if (nul != std::string_view::npos) Text_ = Text_.substr(0, nul);
  const TColumnKindOptions kinds = KindOptions();
  TRowIndex row = 0;
  auto emit = [&](std::string_view s, std::uint8_t attr) {
    TRowRecord r;
    r.S.assign(s);
    r.A = attr;
    if (row < Dest.Count()) Dest.SetRecord(row, std::move(r));
    else {
      Dest.AppendEmpty(1);
      Dest.SetRecord(row, std::move(r));
    }
    ++row;
  };
  std::size_t pos = 0;
  // The body runs once even for empty text. A closing line end opens no further row: "ab\r\n"
  // leaves pos at 4, the end, after one pass, while "ab\r\ncd" takes a second pass for "cd".
  do {
    std::size_t end = pos;
    while (end < Text_.size() && Text_[end] != '\r' && Text_[end] != '\n') ++end;
    WrapLineRows(Text_.substr(pos, end - pos), true, *FWrapOption, kinds, emit);
    pos = end;
    if (pos < Text_.size() && Text_[pos] == '\r') ++pos;
    if (pos < Text_.size() && Text_[pos] == '\n') ++pos;
  } while (pos < Text_.size());
  Dest.EndUpdate();
}

// Runs the wrapping only for its return value; the rows it produces are discarded.
std::int32_t TTextEditorScreenStrings::WrapLine(std::string_view S) {
  return WrapLineRows(S, FWordWrap, *FWrapOption, KindOptions(), [](std::string_view, std::uint8_t) {});
}

void TTextEditorScreenStrings::ReserveRowsForText(std::size_t Bytes) {
  // About one row per 32 bytes covers wrapped text and short lines; a guess short of it only grows once or
  // twice, and reserved room that is never filled costs no memory pages.
  const std::size_t rows = std::min<std::size_t>(Bytes / 32 + 1, 0x7FFFFFF);
  // Only ever raises the capacity. For 3200 bytes the estimate is 101 rows.
  if (rows > FRows.capacity()) SetCapacity(static_cast<std::int32_t>(rows));
}

void TTextEditorScreenStrings::AppendLineRows(std::string_view Line, std::uint8_t Attr) {
  Changing();
  auto add = [this](std::string_view s, std::uint8_t attr) {
    TRowRecord& r = FRows.emplace_back();
    r.S.assign(s);
    r.A = attr;
  };
  // While the first editor is loading, a line stays one row even with word wrap on.
  if (FWordWrap && !FirstEditorLoading()) WrapLineRows(Line, true, *FWrapOption, KindOptions(), add);
  else add(Line, raCrLf);
  // Wrapping chose an attribute for the last row of the line; the caller's replaces it, while the
  // rows above stay as wrapped.
  FRows.back().A = Attr;
  // The rows were added directly to the vector, so the base's capacity count has to catch up with
  // its growth.
  FCapacity = std::max(FCapacity, static_cast<std::int32_t>(FRows.capacity()));
  Changed();
}

void TTextEditorScreenStrings::SetUpdateInfo(TRowIndex First, std::int32_t OldCount, std::int32_t ParsedCount,
                                             std::int32_t NewCount) {
  UpdateFirstRow = First;
  UpdateOldCount = OldCount;
  UpdateParsedCount = ParsedCount;
  UpdateNewCount = NewCount;
  UpdatePending = true;
}

void TTextEditorScreenStrings::ClearUpdateInfo() {
  UpdateFirstRow = UpdateOldCount = UpdateNewCount = UpdateParsedCount = 0;
  UpdatePending = false;
}

// Both bounds are clamped to the store, so a range reaching outside counts just the rows that
// exist. The cost grows with the number of rows, which RowOffset pays from row 0.
std::size_t TTextEditorScreenStrings::RowsBytes(TRowIndex From, TRowIndex To) const {
  std::size_t n = 0;
  const auto end = static_cast<std::size_t>(std::clamp(To, 0, Count()));
  for (auto i = static_cast<std::size_t>(std::max(From, 0)); i < end; ++i)
    n += FRows[i].S.size() + ((FRows[i].A & 3u) == raCrLf ? 2 : 0);
  return n;
}

void TTextEditorScreenStrings::SetStandIns(TStandInList StandIns) {
  const AnsiString text = Text();
  std::erase_if(StandIns, [&](const TStandIn& s) { return s.Offset >= text.size() || text[s.Offset] != '?'; });
  FStandIns.Reset(text.size(), std::move(StandIns));
}

TTextEditorScreenStrings::TStandInEdit TTextEditorScreenStrings::BeginStandIns(TRowIndex First, std::size_t OldBytes,
                                                                               bool Incoming) {
  TStandInEdit e;
  // Nothing held and nothing coming: nothing to follow, and no cost.
  if (FStandIns.Empty() && !Incoming) return e;
  e.Follow = true;
  // Following starts here, so the list first learns the length of the whole text, against which
  // the later Replace works.
  if (FStandIns.Empty()) FStandIns.Reset(RowOffset(Count()));
  e.Base = RowOffset(First);
  e.OldBytes = OldBytes;
  e.Old = FStandIns.Range(e.Base, e.Base + OldBytes);
  return e;
}

void TTextEditorScreenStrings::EndStandIns(const TStandInEdit& Edit, TRowIndex First, std::int32_t NewCount,
                                           std::string_view New, TStandInList StandIns) {
  if (!Edit.Follow) return;
  std::size_t bytes = RowsBytes(First, First + NewCount);
  // The sizes differ when line ends were normalised: "a\nb" is 3 bytes as given, but its rows hold
  // "a\r\nb", 4 bytes, so offsets into New no longer fit.
  if (bytes != New.size() || !StandInsFit(New, StandIns)) {
    // The rows hold the text otherwise than it was given: which "?" is which cannot be told, so each may be any.
    std::uint8_t attr;
    std::int32_t n;
    AnsiString now;
    RowsText(First, NewCount, attr, n, now);
    TStandInList all = Edit.Old;
    all.insert(all.end(), StandIns.begin(), StandIns.end());
    StandIns = EachMayBeAny(now, 0, now.size(), all);
    bytes = now.size();
  }
  FStandIns.Replace(Edit.Base, Edit.OldBytes, bytes, std::move(StandIns));
}

void TTextEditorScreenStrings::UpdateText(TRowIndex Row, std::int32_t Count_, std::string_view Text_,
                                          const TTextSplice* Splice) {
  // Row == Count() with Count_ == 0 passes, which is how text is appended. A range reaching past
  // the last row is refused whole, not clipped.
  if (Row < 0 || Count_ < 0 || Row + Count_ - 1 > Count() - 1) return;
  if (Count_ == 0 && Text_.empty()) return;
  // Behind a text that does not end with CR LF there is no empty place to insert at: the text joins the
  // last row instead of leaving a row with attribute 2 above others.
  if (Row == Count() && Count_ == 0 && Count() > 0 && RowAttribute(Count() - 1) != raCrLf) {
    const TRowIndex last = Count() - 1;
    const AnsiString head = Get(last);
    if (!Splice) {
      UpdateText(last, 1, head + AnsiString(Text_));
      return;
    }
    TTextSplice moved = *Splice;
    // Splice offsets count from the start of Row; the text of the last row now stands in front, so
    // each moves by its length.
    moved.From += head.size(), moved.To += head.size(), moved.At += head.size();
    UpdateText(last, 1, head + AnsiString(Text_), &moved);
    return;
  }
  const bool incoming = Splice != nullptr && !Splice->StandIns.empty();
  // Re-wrap from the first row whose cut can see the edit: a row's cut looks WrapByte + 3 columns (at most
  // WrapByte + 4 bytes) ahead, so with short rows (word break, tabs) more than the row above may move.
  const TRowIndex lineStart = LineStartRow(Row);
  TRowIndex First = std::max(lineStart, Row - 1);
  if (First < Row) {
    // With WrapByte 80 the reach is 84 bytes. If the rows above are 30 bytes each, dist starts at
    // 30; 30 + 30 is below 84, so one more row is taken in, and 60 + 30 is not, so First ends at
    // Row - 2. It never goes above the start of the line.
    const std::size_t reach = static_cast<std::size_t>(FWrapOption->WrapByte()) + 4;
    std::size_t dist = Get(First).size();
    while (First > lineStart && dist + Get(First - 1).size() < reach) dist += Get(--First).size();
  }
  const TRowIndex Last = Row + Count_ - 1;
  TRowIndex End = LineEndRow(Last);
  BeginUpdate();
  std::int32_t oldCount = 0, newCount = 0;
  // Whole lines are removed and nothing is put in, so no neighbouring text has to be re-wrapped
  // and the rows can simply go.
  if (Row == First && End == Last && Text_.empty() && Count_ > 0) {
    TUndoData& rec = FUndoObj->NewRecord();
    rec.FirstRow = Row;
    RowsText(Row, Count_, rec.LastAttr, oldCount, rec.Text);
    rec.RowCount = 0;
    TStandInEdit standIns = BeginStandIns(Row, rec.Text.size(), incoming);
    const std::uint16_t marks = DeleteRows(Row, Count_);
    EndStandIns(standIns, Row, 0, {}, {});
    rec.StandIns = std::move(standIns.Old);
    if (Count() > 0) {
      // Marks of the removed rows move to the row that took their place, or to the last row when
      // the tail was removed. With no row left to carry them, they leave the used set instead.
      const TRowIndex to = std::min(Row, Count() - 1);
      SetRowMarks(to, RowMarks(to) | marks);
    } else {
      ExcludeRowMarks(marks);
    }
  } else {
    // The attribute the last new row must end with. It comes from the last old row taken in, or
    // from the new text when nothing follows the edit.
    std::uint8_t A;
    if (Last < End) {
      A = RowAttribute(End);
    } else if (End == Count() - 1) {
      A = (!Text_.empty() && Text_.back() == '\n') ? raCrLf : raLast;
    } else {
      // The next line is taken in because the new text may lack a line end. With lines "ab", "cd",
      // "ef", replacing row 1 by "X" gives the text "X" + "ef\r\n" and the single row "Xef"; with
      // "X\r\n" the two stay apart.
      End = LineEndRow(End + 1);
      A = RowAttribute(End);
    }
    TUndoData& rec = FUndoObj->NewRecord();
    rec.FirstRow = First;
    // The record covers all rows from First to End, not just those the caller named, since
    // wrapping may move the cuts in any of them.
    RowsText(First, End - First + 1, rec.LastAttr, oldCount, rec.Text);
    AnsiString text;
    for (TRowIndex i = First; i < Row; ++i) {
      text += Get(i);
      if (RowAttribute(i) == raCrLf) text += "\r\n";
    }
    // The assembled text starts at First but the splice counts from Row, so its offsets are
    // shifted by this much further down.
    const std::size_t lead = text.size();
    text.append(Text_);
    for (TRowIndex i = Last + 1; i <= End; ++i) {
      text += Get(i);
      if (RowAttribute(i) == raCrLf) text += "\r\n";
    }
    // When the rows taken in after the edit are empty and without CR LF (the empty row that follows a line
    // exactly filling the wrap column), a line end typed there must stay: the text's own end decides.
    if (!text.empty() && text.back() == '\n') A = raCrLf;
    TTextEditorStringList rows;
    SetText(text, rows);
    rows.SetRowAttribute(rows.Count() - 1, A);
    // Nothing left behind a line end: no row, as a fresh text would have it (an empty last row without
    // CR LF would count as one more line).
    if (rows.Count() == 1 && A == raLast && rows.Get(0).empty() && First > 0 && RowAttribute(First - 1) == raCrLf)
      rows.Clear();
    newCount = rows.Count();
    rec.RowCount = newCount;
    TStandInEdit standIns = BeginStandIns(First, rec.Text.size(), incoming);
    ReplaceRows(First, oldCount, rows);
    if (standIns.Follow) {
      TTextSplice sp;
      if (Splice) {
        sp = *Splice;
        sp.From += lead, sp.To += lead, sp.At += lead;
      }
      EndStandIns(standIns, First, newCount, text, FollowEdit(rec.Text, standIns.Old, text, Splice ? &sp : nullptr));
      rec.StandIns = std::move(standIns.Old);
    }
  }
  // Needs the new rows in place. Its count goes into the update record, which must be complete
  // before EndUpdate, where the editors are notified and the record is then cleared.
  const std::int32_t parsed = UpdateRowStates(First, true);
  SetUpdateInfo(First, oldCount, parsed, newCount);
  EndUpdate();
}

// Returns the combined marks of the removed rows and leaves it to the caller to place or exclude
// them. A count past the end is cut to the rows present.
std::uint16_t TTextEditorScreenStrings::DeleteRows(TRowIndex Row, std::int32_t Count_) {
  if (Row < 0 || Row >= Count() || Count_ <= 0) return 0;
  Count_ = std::min(Count_, Count() - Row);
  std::uint16_t marks = 0;
  for (TRowIndex i = Row; i < Row + Count_; ++i) marks |= RowMarks(i);
  Changing();
  FRows.erase(FRows.begin() + Row, FRows.begin() + Row + Count_);
  Changed();
  return marks;
}

void TTextEditorScreenStrings::ReplaceRows(TRowIndex Row, std::int32_t Old, const TRowStringList& NewRows) {
  const std::int32_t New = NewRows.Count();
  if (Row < 0 || Old < 0 || Row > Count()) return;
  Old = std::min(Old, Count() - Row);
  BeginUpdate();
  // Marks of the new rows, from the rows they replace.
  std::vector<std::uint16_t> marks(static_cast<std::size_t>(New), 0);
  auto oldMarks = [&](std::int32_t j) { return RowMarks(Row + j); };
  // Fewer or equally many rows: old and new are matched from the bottom, and marks of the surplus
  // rows at the top gather on the first new row. With Old 3 and New 2, new row 0 gets the marks of
  // old rows 0 and 1, new row 1 those of old row 2.
  if (Old >= New) {
    const std::int32_t gone = Old - New;
    std::uint16_t m = 0;
    for (std::int32_t j = 0; j < gone; ++j) m |= oldMarks(j);
    for (std::int32_t i = 0; i < New; ++i) marks[static_cast<std::size_t>(i)] = oldMarks(gone + i);
    if (New > 0) marks[0] |= m;
    else ExcludeRowMarks(m);
  } else {
    // More rows: all but the first old row are again matched from the bottom. With Old 2 and New 4
    // the shift is 2, so old row 1 marks new row 3; old row 0 marks new row 0, or new row 2 when
    // the caret is in column 0.
    const std::int32_t shift = New - Old;
    for (std::int32_t j = 1; j < Old; ++j) marks[static_cast<std::size_t>(j + shift)] = oldMarks(j);
    if (Old > 0) {
      // A line broken at its start carries its marks down with its text.
      const TTextEditorHost* active = ActiveEditor();
      const bool atStart = active != nullptr && active->CaretCol() == 0;
      marks[static_cast<std::size_t>(atStart ? shift : 0)] |= oldMarks(0);
    }
  }
  Changing();
  std::vector<TRowRecord> fresh;
  fresh.reserve(static_cast<std::size_t>(New));
  for (std::int32_t i = 0; i < New; ++i) {
    TRowRecord r = NewRows.Record(i);
    // Only the upper half of B is replaced; the lower 16 bits stay as the new row brought them.
    r.B = (r.B & 0xFFFFu) | (static_cast<std::uint32_t>(marks[static_cast<std::size_t>(i)]) << 16);
    fresh.push_back(std::move(r));
  }
  const auto at = FRows.begin() + Row;
  // The overlapping rows are overwritten in place, so the rows below move at most once, by the
  // difference.
  const std::int32_t common = std::min(Old, New);
  std::move(fresh.begin(), fresh.begin() + common, at);
  if (Old > New) FRows.erase(at + common, at + Old);
  else if (New > Old) FRows.insert(at + common, std::make_move_iterator(fresh.begin() + common), std::make_move_iterator(fresh.end()));
  if (FRows.size() > static_cast<std::size_t>(FCapacity)) FCapacity = static_cast<std::int32_t>(FRows.size());
  Changed();
  EndUpdate();
}

std::int32_t TTextEditorScreenStrings::ParseBound() const {
  const TTextEditorHost* e = FirstEditor();
  if (e == nullptr) return 0;
  // Two screens' worth of rows: a screen height of 1080 and a row height of 18 give 120. The max
  // keeps a row height of 0 from dividing by zero.
  return 2 * (e->ScreenHeight() / std::max(e->RowHeight(), 1));
}

namespace {
// Decides when UpdateRowStates may stop. A state field left out here would let it stop above rows
// that still differ in that field. RowAttribute is not compared.
bool SameState(const TRowAttributeData& a, const TRowAttributeData& b) {
  return a.StateBits == b.StateBits && a.BracketIndex == b.BracketIndex && a.StateValue1 == b.StateValue1 &&
         a.WrappedByteCount == b.WrappedByteCount && a.StateValue2 == b.StateValue2 && a.TokenKind == b.TokenKind &&
         a.StateByte == b.StateByte && a.StateString == b.StateString;
}
}  // namespace

// A row stores the parser state at its start, so the state for row i comes from parsing row i - 1.
// The return value counts rows whose state was rewritten, and stays 0 unless Notify is set.
std::int32_t TTextEditorScreenStrings::UpdateRowStates(TRowIndex Row, bool Notify) {
  if (Row < 0 || Row >= Count()) return 0;
  TTextEditorHost* editor = FirstEditor();
  THighlighter* h = editor ? editor->ActiveHighlighter() : nullptr;
  if (h == nullptr) return 0;
  auto parser = h->CreateParser();
  TRowAttributeData rec;
  TRowIndex start = 0;
  TRowIndex r = Row - 1;
  while (r >= 0 && BracketIndex(r) == -2) --r;
  // Parsing resumes from the nearest row above whose bracket index is not -2. If there is none, it
  // starts at row 0 with a default state.
  if (r >= 0) {
    rec = GetRowData(r);
    parser->RowEndState(*this, r, rec);
    // StateBits carries the attribute of the row just parsed into the state of the next one.
    rec.StateBits = RowAttribute(r);
    start = r + 1;
  }
  // Added in 64 bits so that a large row number cannot overflow before the limit is cut to the
  // last row.
  const TRowIndex limit = std::min<std::int64_t>(static_cast<std::int64_t>(Row) + ParseBound(), Count() - 1);
  std::int32_t changed = 0;
  for (TRowIndex i = start; i <= limit; ++i) {
    rec.RowAttribute = RowAttribute(i);
    // The stored state already matches, so the rows below are taken to be right as well and keep
    // theirs.
    if (SameState(GetRowData(i), rec)) return changed;
    SetRowData(i, rec);
    if (Notify) {
      ++changed;
      for (auto* e : FEditors) e->InvalidateRow(i);
    }
    parser->RowEndState(*this, i, rec);
    rec.StateBits = RowAttribute(i);
  }
  // Reached when no match was found up to the limit: states further down rest on the old text, so
  // they are reset rather than kept.
  for (TRowIndex i = limit + 1; i < Count(); ++i) ResetRowData(i);
  return changed;
}

void TTextEditorScreenStrings::ParseAllRows() {
  if (FirstEditorLoading()) return;
  for (TRowIndex i = 0; i < Count(); ++i) ResetRowData(i);
  TTextEditorHost* editor = FirstEditor();
  THighlighter* h = editor ? editor->ActiveHighlighter() : nullptr;
  if (h == nullptr || Count() == 0) return;
  // Unless the first editor asks for full bracket setup, parsing stops a bounded distance below
  // its top row; the rows after that stay reset.
  const TRowIndex last = editor->InitBracketsFull()
                             ? Count() - 1
                             : static_cast<TRowIndex>(std::min<std::int64_t>(
                                   Count() - 1, static_cast<std::int64_t>(editor->TopRow()) + ParseBound()));
  auto parser = h->CreateParser();
  TRowAttributeData rec;
  for (TRowIndex i = 0; i <= last; ++i) {
    rec.RowAttribute = RowAttribute(i);
    SetRowData(i, rec);
    parser->RowEndState(*this, i, rec);
    rec.StateBits = RowAttribute(i);
  }
}

void TTextEditorScreenStrings::WrapAllRows() {
  if (Count() == 0 || FirstEditorLoading()) return;
  for (auto* e : FEditors) e->CleanSelection();
  // Keeps this rebuild from calling the editors' change handlers; SetWordWrap and
  // WrapOptionChanged refresh them afterwards.
  DetachNotify();
  BeginUpdate();
  const std::uint8_t lastAttr = RowAttribute(Count() - 1);
  const TColumnKindOptions kinds = KindOptions();
  std::vector<TRowRecord> rows;
  rows.reserve(FRows.size());
  std::vector<std::uint16_t> lineMarks;
  AnsiString joined;
  for (std::size_t i = 0; i < FRows.size();) {
    std::size_t e = i;
    while (e + 1 < FRows.size() && (FRows[e].A & 3u) == raWrapped) ++e;
    lineMarks.clear();
    std::string_view line;
    if (e == i) {
      // A line of one row is read in place without copying. The view stays valid because FRows is
      // not touched until the swap.
      line = FRows[i].S;
    } else {
      joined.clear();
      for (std::size_t k = i; k <= e; ++k) joined += FRows[k].S;
      line = joined;
    }
    for (std::size_t k = i; k <= e; ++k) lineMarks.push_back(static_cast<std::uint16_t>(FRows[k].B >> 16));
    const std::size_t first = rows.size();
    WrapLineRows(line, true, *FWrapOption, kinds, [&rows](std::string_view s, std::uint8_t attr) {
      TRowRecord r;
      r.S.assign(s);
      r.A = attr;
      rows.push_back(std::move(r));
    });
    const std::size_t made = rows.size() - first;
    for (std::size_t k = 0; k < lineMarks.size(); ++k) {
      // Mark k stays with row k of the line, and surplus ones gather on its last row: for three
      // old rows and two new ones, k = 2 goes to row 1. This needs WrapLineRows to emit at least
      // one row even for an empty line, or made - 1 would wrap around.
      const std::size_t to = first + std::min(k, made - 1);
      rows[to].B |= static_cast<std::uint32_t>(lineMarks[k]) << 16;
    }
    i = e + 1;
  }
  // Wrapping cannot know how the whole text ended, so the attribute saved before the rebuild is
  // put back.
  rows.back().A = (rows.back().A & ~3u) | lastAttr;
  Changing();
  // The new records were given just text, attribute and marks, so parser states have to be rebuilt
  // by ParseAllRows afterwards.
  FRows.swap(rows);
  FCapacity = static_cast<std::int32_t>(FRows.capacity());
  Changed();
  EndUpdate();
  AttachNotify();
}

void TTextEditorScreenStrings::UnwrapRows() {
  if (Count() == 0) return;
  for (auto* e : FEditors) e->CleanSelection();
  DetachNotify();
  BeginUpdate();
  std::uint8_t lastAttr = RowAttribute(Count() - 1);
  // Once lines are joined no row continues into another, so a final raWrapped becomes raLast.
  if (lastAttr == raWrapped) lastAttr = raLast;
  std::vector<TRowRecord> rows;
  for (std::size_t i = 0; i < FRows.size();) {
    std::size_t e = i;
    while (e + 1 < FRows.size() && (FRows[e].A & 3u) == raWrapped) ++e;
    TRowRecord r;
    std::uint32_t marks = 0;
    for (std::size_t k = i; k <= e; ++k) {
      r.S += FRows[k].S;
      marks |= FRows[k].B >> 16;
    }
    r.B = marks << 16;
    rows.push_back(std::move(r));
    i = e + 1;
  }
  rows.back().A = lastAttr;
  Changing();
  FRows.swap(rows);
  FCapacity = static_cast<std::int32_t>(FRows.capacity());
  Changed();
  EndUpdate();
  AttachNotify();
}

void TTextEditorScreenStrings::SetWordWrap(bool Value) {
  if (FWordWrap == Value) return;
  // During loading only the flag changes; rows, undo history and carets are left alone.
  if (FirstEditorLoading()) {
    FWordWrap = Value;
    return;
  }
  // The carets' places are read while the rows still hold the old layout.
  for (auto* e : FEditors) e->RowsRewrapping();
  FWordWrap = Value;
  // Undo records name row numbers and row counts of the old layout, which mean nothing once the
  // rows are cut anew.
  FUndoObj->ClearAll();
  if (Value) WrapAllRows();
  else UnwrapRows();
  ParseAllRows();
  RefreshEditors();
  ClampEditorRows();
  RowsRewrapped();
}

void TTextEditorScreenStrings::WrapOptionChanged() {
  // With wrapping off the option has no effect on the rows; WrapAllRows reads its current value
  // when wrapping is turned on.
  if (!FWordWrap || FirstEditorLoading()) return;
  for (auto* e : FEditors) e->RowsRewrapping();
  FUndoObj->ClearAll();
  WrapAllRows();
  ParseAllRows();
  RefreshEditors();
  ClampEditorRows();
  RowsRewrapped();
}

void TTextEditorScreenStrings::Undo() { FUndoObj->Undo(); }
void TTextEditorScreenStrings::Redo() { FUndoObj->Redo(); }

void TTextEditorScreenStrings::NotifyEditors() {
  // Walks a copy of the list, so a change handler may attach or detach editors without
  // invalidating the loop.
  for (auto* e : std::vector<TTextEditorHost*>(FEditors)) e->DoChange();
}

void TTextEditorScreenStrings::RefreshEditors() {
  for (auto* e : FEditors) e->Refresh();
}

void TTextEditorScreenStrings::ClampEditorRows() {
  // After a closing CR LF the caret may stand on the empty place below the last row. Three rows
  // give a limit of 3 if the last is raCrLf and 2 if it is raLast; an empty store gives 0.
  const TRowIndex limit = std::max(0, ScreenRowAttribute(Count() - 1) != raLast ? Count() : Count() - 1);
  for (auto* e : FEditors) {
    if (e->CaretRow() > limit) e->SetRow(limit);
    if (e->TopRow() > limit) e->SetTopRow(limit);
  }
}

void TTextEditorScreenStrings::RowsRewrapped() {
  for (auto* e : FEditors) e->RowsRewrapped();
}

void TTextEditorScreenStrings::SetUpdateState(bool Updating) {
  // The base call goes first, so that the update record is still filled in for whatever it
  // notifies. Rows may have disappeared meanwhile, hence the clamping after it.
  TTextEditorStringList::SetUpdateState(Updating);
  if (!Updating) {
    ClearUpdateInfo();
    ClampEditorRows();
  }
}

void TTextEditorScreenStrings::Clear() {
  for (auto* e : FEditors) e->CleanSelection();
  FUndoObj->ClearAll();
  // Set before the base clears the rows, while Count() still tells how many are about to go.
  SetUpdateInfo(0, Count(), 0, 0);
  TTextEditorStringList::Clear();
  ClearUpdateInfo();
  for (auto* e : FEditors) {
    e->SetRow(0);
    e->SetCol(0);
  }
  FUsedRowMarks = 0;
  FStandIns.Reset(0);
}
