// The editor control without its window.
#include "editor/TextEditorBase.h"

#include <algorithm>
#include <climits>

namespace {

// The plain token parser: the base lexer, no colours.
class TTokenParser : public THighlighterParser {
public:
  using THighlighterParser::THighlighterParser;
  THighlighterColor* TokenToHighlighterColor() override { return nullptr; }
};

// FindToken falls back on this highlighter when it is called without an owner editor. It splits
// text by the base lexer's rules, so no editor's language or colours take part.
class TTokenHighlighter : public THighlighter {
public:
  std::unique_ptr<THighlighterParser> CreateParser() override {
    return THighlighterParser::Create<TTokenParser>(this);
  }
};

// One instance serves all callers: it is built at the first call and kept until the program ends,
// so the reference stays good between calls.
TTokenHighlighter& TokenHighlighter() {
  static std::unique_ptr<TTokenHighlighter> h = THighlighter::Create<TTokenHighlighter>();
  return *h;
}

// Tab-fill columns in Map before Col.
std::int32_t TabFillBefore(const AnsiString& Map, TDisplayCol Col) {
  // A column below zero counts nothing and one past the map counts the whole map. Taking the
  // result from a display column gives a byte index: with "a", a tab shown over four columns and
  // "b", columns 2 to 4 are fill, so "b" at column 5 is byte 5 - 3 = 2.
  const std::size_t n = std::min<std::size_t>(Map.size(), static_cast<std::size_t>(std::max(0, Col)));
  return static_cast<std::int32_t>(std::count(Map.begin(), Map.begin() + static_cast<std::ptrdiff_t>(n), ckTabFill));
}

// Columns outside the map read as ckEnd, which is neither trail nor fill, so the loops that walk
// over fill stop at both ends of a row without a bounds check of their own.
char KindAt(const AnsiString& Map, TDisplayCol Col) {
  if (Col < 0 || static_cast<std::size_t>(Col) >= Map.size()) return ckEnd;
  return Map[static_cast<std::size_t>(Col)];
}

// Off a trail column and back over tab fill onto the tab.
TDisplayCol SnapBack(const AnsiString& Map, TDisplayCol Col) {
  // One step is enough here because a trail column directly follows its lead. Fill may run over
  // several columns and needs the loop below.
  if (KindAt(Map, Col) == ckTrail) --Col;
  while (Col > 0 && KindAt(Map, Col) == ckTabFill) --Col;
  return Col;
}

// Zero and negative numbers give 1, so a column sized by this has room for at least one digit.
std::int32_t DecimalDigits(std::int64_t n) {
  std::int32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

}  // namespace

// The handlers are set after the store and the view have been created, since OptionChanged reaches
// through both pointers.
TTextEditorBase::TTextEditorBase() {
  InitDelimiters(FDelimiters);
  FStore = std::make_shared<TTextEditorScreenStrings>();
  FStore->AddEditor(this);
  FLines = std::make_unique<TTextEditorStrings>(*this);
  FScreen = std::make_unique<TTextEditorScreen>(*this);
  FView = std::make_unique<TTextEditorViewInfo>();
  // One handler serves all the option objects; OptionChanged tells them apart by comparing Sender
  // with the members' addresses. It therefore needs the object itself as the sender, not a copy.
  auto handler = [this](void* Sender) { OptionChanged(Sender); };
  FView->OnChange = handler;
  FCaret.OnChange = handler;
  FMarks.OnChange = handler;
  FMargin.OnChange = handler;
  FImagebar.OnChange = handler;
  FLeftbar.OnChange = handler;
  FRuler.OnChange = handler;
}

// The highlighter and the store can outlive this editor: the first is held by plain pointer and
// the second may be shared with other editors. Both must drop their reference to it here, or they
// would later call into a dead object.
TTextEditorBase::~TTextEditorBase() {
  if (FHighlighter != nullptr) FHighlighter->NotifyList().Remove(this);
  FStore->RemoveEditor(this);
}

// ---------------------------------------------------------------- options and events

THighlighter* TTextEditorBase::ActiveHighlighter() {
  // The highlighter set on this editor wins; without one the view's own is used, so there is one
  // to parse with in either case.
  return FHighlighter != nullptr ? FHighlighter : &FView->Highlighter();
}

void TTextEditorBase::SetHighlighter(THighlighter* Value) {
  if (Value == FHighlighter) return;
  // The old highlighter is left before the pointer is overwritten, while it can still be reached.
  // Otherwise its later changes would go on arriving here as changes of an option.
  if (FHighlighter != nullptr) FHighlighter->NotifyList().Remove(this);
  FHighlighter = Value;
  if (FHighlighter != nullptr)
    FHighlighter->NotifyList().Add(this, [this](void* Sender) { OptionChanged(Sender); });
  // Row states come from parsing, so they are made anew before anything is painted. InitDrawInfo
  // follows because whether italics occur depends on the highlighter too.
  FStore->ParseAllRows();
  InitDrawInfo();
  InvalidateClient();
}

void TTextEditorBase::SetView(TTextEditorViewInfo& Value) {
  FView->Assign(Value);
  ScrollCaret();
  SetCaretPos();
}

void TTextEditorBase::SetHitStyle(TTextEditorHitStyle Value) {
  if (Value == FHitStyle) return;
  // A selection made under the old style is taken down while that style still holds;
  // SetHitSelLength shows a hit differently for each style.
  if (FSelState != ssNoSelection) CleanSelection();
  FHitStyle = Value;
}

void TTextEditorBase::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  if (!HandleAllocated()) return;
  InitDrawInfo();
  UpdateScrollBars();
  InvalidateClient();
}

TLeftbarNumbers TTextEditorBase::LeftbarNumbers() const {
  if (!FLeftbar.Visible() || !FLeftbar.ShowNumber()) return TLeftbarNumbers::None;
  return FLeftbar.ShowNumberMode() == nmLine ? TLeftbarNumbers::nmLine : TLeftbarNumbers::nmRow;
}

// Reacts by sender: a view or highlighter change reparses the rows, a caret change measures them
// again, and all of them lay out and repaint once there is a window. The parts before the window
// check must run without one as well, since they keep data and not pixels.
void TTextEditorBase::OptionChanged(void* Sender) {
  // The underline takes one pixel of each row's height. This must be set before InitDrawInfo
  // below, which adds it into FRowHeight.
  if (Sender == &FMarks) FMargin.Underline = FMarks.Underline.Visible() ? 1 : 0;
  if (Sender == FView.get() || (FHighlighter != nullptr && Sender == static_cast<void*>(FHighlighter)))
    FStore->ParseAllRows();
  // The tab width changes how wide a row with tabs is.
  if (Sender == &FCaret) MeasureWidestRow();
  if (!HandleAllocated()) return;
  InitDrawInfo();
  UpdateScrollBars();
  InvalidateClient();
  if (Sender == &FCaret) {
    // Tab width and caret style change what a column means: the recorded carets would land wrong.
    FStore->UndoObj().ClearAll();
    // The caret's shape depends on its style, so it is built again here; for the other options it
    // is enough to bring the caret into view and place it.
    UpdateCaret();
  } else {
    ScrollCaret();
    SetCaretPos();
  }
}

void TTextEditorBase::DoCaretMoved() {
  if (OnCaretMoved) OnCaretMoved(this);
}
void TTextEditorBase::DoSelectionChange(bool IsSelected) {
  if (OnSelectionChange) OnSelectionChange(this, IsSelected);
}
void TTextEditorBase::DoSelectionModeChange() {
  if (OnSelectionModeChange) OnSelectionModeChange(this);
}
void TTextEditorBase::DoTopColChange() {
  if (OnTopColChange) OnTopColChange(this);
}
void TTextEditorBase::DoTopRowChange() {
  if (OnTopRowChange) OnTopRowChange(this);
}
void TTextEditorBase::DoDrawLine(const TRect& ARect, const AnsiString& LineStr, std::int32_t X, std::int32_t Y,
                                 std::int32_t Index, bool IsSelected) {
  if (OnDrawLine) OnDrawLine(this, LineStr, X, Y, Index, ARect, IsSelected);
}

// Runs after the text changed, in an order that matters: the screen first, then the selection and
// the number column, then the widest row, and the scroll bars once those sizes are settled.
// OnChange comes last, so a handler finds the editor already consistent. Without a pending update
// neither Modified nor OnChange is touched.
void TTextEditorBase::DoChange() {
  FScreen->Update();
  // The text changed under a selection of this editor (an edit through another editor of the store): its
  // rows no longer hold what was selected, and the scroll above moved its pixels.
  if (FStore->UpdatePending && SelectionShown()) {
    CleanSelection();
    InvalidateClient();
  }
  // InitLeftbarColumn stores the new digit count and returns true when it differs, as when the
  // numbers go from 99 to 100. The text then starts further right, so the whole client area has to
  // be laid out and painted again.
  if (FLeftbar.Visible() && FLeftbar.ShowNumber() && InitLeftbarColumn()) {
    InitDrawInfo();
    InvalidateClient();
  }
  if (FStore->UpdatePending) WidenForRows(FStore->UpdateFirstRow, FStore->UpdateNewCount);
  UpdateScrollBars();
  // Rows an edit took away must not leave the view standing past the end of the text, which would show an
  // empty pane with the text above it: the end comes up to the bottom of the view.
  if (FStore->UpdatePending && FStore->UpdateNewCount < FStore->UpdateOldCount) {
    const std::int32_t count = RowCount();
    // A text ending in CR LF has one more place for the caret, the empty row after it. With 100
    // such rows and 30 visible, shown is 101 and limit 71, so a view that stood at row 90 comes
    // back to 71.
    const std::int32_t shown = count + (count > 0 && FStore->RowAttribute(count - 1) == raCrLf ? 1 : 0);
    const std::int32_t limit = std::max(0, shown - FVisibleRows);
    if (FTopRow > limit) SetTopRow(limit);
  }
  if (FStore->UpdatePending) {
    Modified = true;
    if (OnChange) OnChange(this);
  }
}

void TTextEditorBase::Refresh() {
  MeasureWidestRow();
  ReinitDrawInfo();
}

// WidenForRows can only raise the width, so it has to start from zero here for the result to
// shrink. This walks over all rows, which is why DoChange measures just the changed ones.
void TTextEditorBase::MeasureWidestRow() {
  FWidestCol = 0;
  WidenForRows(0, RowCount());
}

// Leaves FWidestCol alone when the rows given are narrower. After the widest row is shortened the
// old width therefore stands until MeasureWidestRow runs. Rows outside the text are cut off at
// both ends.
void TTextEditorBase::WidenForRows(std::int32_t Row, std::int32_t Count) {
  const TColumnKindOptions o = KindOptions();
  for (std::int32_t r = std::max(0, Row), end = std::min(RowCount(), Row + Count); r < end; ++r) {
    const AnsiString& s = FStore->Get(r);
    // A row is as wide as its bytes unless a tab widens it.
    if (static_cast<std::int64_t>(s.size()) * std::max(1, o.TabSpaceCount) <= FWidestCol) continue;
    // The check above spares long work: the byte count times the tab width is the most a row can
    // take. A row of 20 bytes with tabs of 8 spans at most 160 columns, so with 200 already found
    // it is not expanded.
    FWidestCol = std::max(FWidestCol, s.find('\t') == AnsiString::npos ? static_cast<std::int32_t>(s.size())
                                                                       : ExpandTab(s, o));
  }
}

// Calls must come in pairs, since the caret and the underline are hidden by count. They are hidden
// before redrawing is switched off and shown again after it is switched on, the reverse order.
void TTextEditorBase::LinesUpdateState(bool Updating) {
  if (Updating) {
    HideCaretNested();
    HideUnderline();
    FLinesUpdating = true;
    SetRedraw(false);
  } else {
    FLinesUpdating = false;
    SetRedraw(true);
    ShowUnderline();
    ShowCaretNested();
  }
}

TTextEditorBase::TTextPlace TTextEditorBase::PlaceOf(std::int32_t Row, TByteIndex Index) const {
  // Rows come and go with the wrap; lines and bytes stay.
  TTextPlace place;
  // The caret may stand on the empty row after the text, which belongs to no line. Line -1 marks
  // that, and RowOfPlace turns it back into the end of the text.
  if (Row >= RowCount()) {
    place.Line = -1;
    return place;
  }
  // Gives a place that survives a new wrap: the number of line ends before the line, and the byte
  // offset from the line's start. In a line wrapped into rows of 10, 10 and 4 bytes, index 2 of
  // the third row becomes offset 22.
  const std::int32_t first = FStore->LineStartRow(Row);
  for (std::int32_t r = 0; r < first; ++r)
    if (FStore->RowAttribute(r) != raWrapped) ++place.Line;
  place.Offset = Index;
  for (std::int32_t r = first; r < Row; ++r) place.Offset += static_cast<std::int32_t>(FStore->Get(r).size());
  return place;
}

std::int32_t TTextEditorBase::RowOfPlace(const TTextPlace& Place) const {
  const std::int32_t count = RowCount();
  if (Place.Line < 0 || count == 0)
    return count > 0 && FStore->RowAttribute(count - 1) == raLast ? count - 1 : count;
  // Undoes PlaceOf against the rows as they are now. If the line at hand is now wrapped into 15
  // and 9 bytes, offset 22 passes the first row and leaves 7 in the second. An offset equal to a
  // wrapped row's length belongs to the start of the next row.
  std::int32_t r = FLines->LineToRow(Place.Line);
  std::int64_t rem = Place.Offset;
  while (r + 1 < count && FStore->RowAttribute(r) == raWrapped &&
         rem >= static_cast<std::int64_t>(FStore->Get(r).size())) {
    rem -= static_cast<std::int64_t>(FStore->Get(r).size());
    ++r;
  }
  return r;
}

// Must run while the old rows still stand; RowsRewrapped uses the saved places once the new ones
// are there. The view's top is saved as a place in the text as well, because its row number means
// nothing after the wrap.
void TTextEditorBase::RowsRewrapping() {
  FWrapCaret = PlaceOf(FCaretRow, CaretByteIndex());
  if (FWrapCaret.Line >= 0 && FStore->RowAttribute(FCaretRow) != raWrapped)
    FWrapCaret.Beyond = std::max(0, FCaretCol - RowDisplayLength(FCaretRow));
  FWrapTop = PlaceOf(FTopRow, 0);
  // Taken before the rows change, so that a caret the user had scrolled away from is not pulled
  // back into view.
  FWrapCaretShown = !CaretOutOfView();
}

void TTextEditorBase::RowsRewrapped() {
  // The view starts at the text it started at; the caret stands on its character, brought into view when it
  // was in view.
  SetLeftCol(0);
  SetTopRow(RowOfPlace(FWrapTop));
  if (FWrapCaret.Line < 0) {
    SetRowCol(RowOfPlace(FWrapCaret), 0);
  } else {
    SetCaretByOffset(FLines->LineToRow(FWrapCaret.Line), FWrapCaret.Offset);
    // SetCaretByOffset stops at the end of the row, so a caret that stood in the free space past
    // it is moved on by the same distance. Column 30 on a row of 25 columns gives a Beyond of 5.
    if (FWrapCaret.Beyond > 0) SetCol(FCaretCol + FWrapCaret.Beyond);
  }
  if (FWrapCaretShown) ScrollCaret();
}

// Moves this editor to the store of another. The selection goes first since it names rows of the
// old store, and the old store is left before the pointer changes, because that assignment may
// destroy it when no other editor holds it.
void TTextEditorBase::ShareRows(TTextEditorBase* Editor) {
  if (Editor == nullptr || Editor->FStore == FStore) return;
  CleanSelection();
  FStore->RemoveEditor(this);
  FStore = Editor->FStore;
  FStore->AddEditor(this);
  // The new text may be shorter, so the caret and the view are pulled inside it. They are set
  // directly, without scrolling pixels, because Refresh repaints everything.
  FCaretRow = std::min(FCaretRow, std::max(0, RowCount() - 1));
  FTopRow = std::min(FTopRow, RowCount());
  Refresh();
}

// The history belongs to the store, so this can take back an edit made through another editor that
// shares it. The selection is dropped first, as its rows and byte indexes would not follow the
// text.
void TTextEditorBase::Undo() {
  CleanSelection();
  FStore->Undo();
}

void TTextEditorBase::Redo() {
  CleanSelection();
  FStore->Redo();
}

// ---------------------------------------------------------------- rows

AnsiString TTextEditorBase::GetRowString(std::int32_t Row) const {
  if (Row < 0 || Row >= RowCount()) return {};
  return FStore->Get(Row);
}

bool TTextEditorBase::GetRowState(std::int32_t Row, TRowAttributeData& Data) const {
  if (Row < 0 || Row >= RowCount()) return false;
  Data = FStore->GetRowData(Row);
  Data.RowAttribute = FStore->RowAttribute(Row);
  return true;
}

std::uint16_t TTextEditorBase::GetRowMarks(std::int32_t Row) const {
  if (Row < 0 || Row >= RowCount()) return 0;
  return FStore->RowMarks(Row);
}

void TTextEditorBase::SetRowMarks(std::int32_t Row, std::uint16_t Marks) {
  if (Row < 0 || Row >= RowCount()) return;
  // The store is told just the difference. With old marks 0110 and new marks 0011 it is asked to
  // include 0001 and to exclude 0100, so the mark both hold is passed to neither call.
  const std::uint16_t old = FStore->RowMarks(Row);
  FStore->IncludeRowMarks(static_cast<std::uint16_t>(Marks & ~old));
  FStore->ExcludeRowMarks(static_cast<std::uint16_t>(old & ~Marks));
  FStore->SetRowMarks(Row, Marks);
  if (FImagebar.Visible() && Row >= FTopRow && Row <= LastPaintRow()) {
    TRect r = RowRect(Row, Row, 0);
    r.Right = FImagebarWidth;
    InvalidateRect(r);
  }
}

// The length used when walking through the text by offset: a wrapped row has no line end, and CR
// LF counts two. The last row counts one extra so that an offset at its very end still falls
// inside it: with 5 bytes, offset 5 is below 6.
std::int32_t TTextEditorBase::RowByteLength(std::int32_t Row) const {
  const std::int32_t len = static_cast<std::int32_t>(FStore->Get(Row).size());
  switch (FStore->RowAttribute(Row)) {
    case raCrLf: return len + 2;
    case raLast: return len + 1;
    default: return len;
  }
}

// ---------------------------------------------------------------- metrics

bool TTextEditorBase::InitLeftbarColumn() {
  // Finds the digits the number column needs and returns whether that differs from before. Callers
  // that ignore the answer must lay out the editor themselves.
  std::int32_t digits = FLeftbar.Column();
  if (FLeftbar.Visible() && FLeftbar.ShowNumber()) {
    // n becomes the largest number to be shown. For 99 rows ending in CR LF, counted from one, it
    // is 98, plus 1 for the base and 1 for the empty row at the end, which makes 100 and so three
    // digits. In line mode the line ends before the last row take the place of the row count.
    std::int64_t n = RowCount() - 1;
    if (FLeftbar.ShowNumberMode() == nmLine) {
      std::int64_t lines = 0;
      for (std::int32_t r = 0; r < n; ++r)
        if (FStore->RowAttribute(r) == raCrLf) ++lines;
      n = lines;
    }
    if (!FLeftbar.ZeroBase()) ++n;
    if (FStore->ScreenRowAttribute(RowCount() - 1) != raLast) ++n;
    // The configured column is the least width and 8 digits the most. The inner max covers an
    // empty text, where n may be below zero.
    digits = std::min<std::int32_t>(8, std::max(FLeftbar.Column(), DecimalDigits(std::max<std::int64_t>(0, n))));
  }
  const bool changed = digits != FLeftbarDigits;
  FLeftbarDigits = digits;
  return changed;
}

// The order follows the dependencies: font sizes, then ruler, image bar and number column, and
// last the rows and columns that fit into what is left. Widths and heights are held at one or more
// because they are divisors here and in PosToRowCol.
void TTextEditorBase::InitDrawInfo() {
  std::int32_t h = 16, ave = 8;
  FontMetrics(h, ave);
  FCharHeight = std::max(1, h);
  FColWidth = std::max(1, ave + FMargin.Character());
  FRowHeight = FMargin.Line() + FCharHeight + FMargin.Underline;
  FRulerHeight = FRuler.Visible() ? (FRuler.Edge() ? 11 : 10) : 0;
  FImagebarWidth = FImagebar.Visible()
                       ? FImagebar.LeftMargin() + FImagebar.DigitWidth() + FImagebar.MarkWidth() + FImagebar.RightMargin()
                       : 0;
  (void)InitLeftbarColumn();
  FLeftbarWidth =
      FLeftbar.Visible() ? FLeftbar.LeftMargin() + FLeftbarDigits * FColWidth + FLeftbar.RightMargin() + 2 : 0;
  const std::int32_t W = ClientWidth(), H = ClientHeight();
  FScreenHeight = H;
  // Counts whole rows. A client height of 400 with a top margin of 10 and rows of 18 gives 385 /
  // 18 = 21; the partly shown row below is left to LastPaintRow. A window too small for one row
  // still counts as one, which keeps the scroll arithmetic valid.
  FVisibleRows = std::max(1, (H - TopMarginHeight() - 5) / FRowHeight);
  FVisibleCols = std::max(1, (W - LeftMarginWidth() - FColWidth / 2) / FColWidth);
  FItalicMode = (FontStyle & fsItalic) != 0 || ActiveHighlighter()->HasItalicFontStyle();
  FHorzOffset = FLeftCol * FColWidth;
}

void TTextEditorBase::ReinitDrawInfo() {
  InitDrawInfo();
  UpdateScrollBars();
  InvalidateClient();
}

// The line lies directly below the characters of the row. The result is -1 when that pixel is
// outside the text area, and callers test for that before they repaint.
std::int32_t TTextEditorBase::UnderlinePos(std::int32_t Row) const {
  const std::int32_t y = TopMarginHeight() + (Row - FTopRow) * FRowHeight + FCharHeight;
  return (y > TopMarginHeight() && y < ClientHeight()) ? y : -1;
}

bool TTextEditorBase::UnderlineShown() const {
  return FMarks.Underline.Visible() && FUnderlineHideCount == 0 && UnderlinePos(FCaretRow) >= 0;
}

// The strip to repaint is found from the caret's row and the view's top as they are now. It must
// therefore be called before either changes, or the old line would stay on the screen. Nested
// calls just count.
void TTextEditorBase::HideUnderline() {
  if (FUnderlineHideCount++ == 0 && FMarks.Underline.Visible()) {
    const std::int32_t y = UnderlinePos(FCaretRow);
    if (y >= 0) InvalidateRect({LeftMarginWidth(), y, ClientWidth(), y + 1});
  }
}

void TTextEditorBase::ShowUnderline() {
  // A call with nothing hidden is ignored, which keeps the count from going below zero.
  if (FUnderlineHideCount == 0) return;
  if (--FUnderlineHideCount == 0 && FMarks.Underline.Visible()) {
    const std::int32_t y = UnderlinePos(FCaretRow);
    if (y >= 0) InvalidateRect({LeftMarginWidth(), y, ClientWidth(), y + 1});
  }
}

// ---------------------------------------------------------------- invalidation

std::int32_t TTextEditorBase::LastPaintRow() const {
  // Every row that shows at least partly, below the last whole row too.
  return FTopRow + std::max(0, ClientHeight() - TopMarginHeight()) / FRowHeight + 1;
}

std::int32_t TTextEditorBase::ScrollRowLimit() const {
  // A jump this far leaves no old pixel in the view (the partly shown rows included).
  return LastPaintRow() - FTopRow + 1;
}

TRect TTextEditorBase::RowRect(std::int32_t Row1, std::int32_t Row2, std::int32_t Left) const {
  const std::int32_t T = TopMarginHeight();
  // The products are 64-bit because a row far from the view times the row height can pass 32 bits.
  // Both edges are then held between the top margin and the bottom of the client area, so rows out
  // of view give an empty rectangle.
  const std::int64_t y1 = T + static_cast<std::int64_t>(Row1 - FTopRow) * FRowHeight;
  const std::int64_t y2 = T + static_cast<std::int64_t>(Row2 - FTopRow + 1) * FRowHeight;
  TRect r;
  r.Left = Left;
  r.Right = ClientWidth();
  r.Top = static_cast<std::int32_t>(std::clamp<std::int64_t>(y1, T, ClientHeight()));
  r.Bottom = static_cast<std::int32_t>(std::clamp<std::int64_t>(y2, T, ClientHeight()));
  return r;
}

void TTextEditorBase::InvalidateRow(std::int32_t Row) {
  if (Row < FTopRow || Row > LastPaintRow()) return;
  InvalidateRect(RowRect(Row, Row, 0));
}

// Takes the rows in either order and cuts them to the view. Unlike InvalidateRow it paints at
// once, so what the rows show must already be up to date.
void TTextEditorBase::InvalidateRows(std::int32_t Row1, std::int32_t Row2) {
  if (Row1 > Row2) std::swap(Row1, Row2);
  Row1 = std::max(Row1, FTopRow);
  Row2 = std::min(Row2, LastPaintRow());
  if (Row1 > Row2) return;
  InvalidateRect(RowRect(Row1, Row2, 0));
  UpdateWindow();
}

void TTextEditorBase::InvalidateLeftbar(std::int32_t Row1, std::int32_t Row2) {
  if (!FLeftbar.Visible()) return;
  if (Row1 > Row2) std::swap(Row1, Row2);
  Row1 = std::max(Row1, FTopRow);
  // "To the bottom of the view" takes in the partly shown rows below the last whole one.
  Row2 = Row2 >= FTopRow + FVisibleRows ? LastPaintRow() : Row2;
  if (Row1 > Row2) return;
  TRect r = RowRect(Row1, Row2, FImagebarWidth);
  r.Right = FImagebarWidth + FLeftbarWidth;
  InvalidateRect(r);
}

void TTextEditorBase::InvalidateClient() {
  InvalidateRect({0, 0, ClientWidth(), ClientHeight()});
  UpdateWindow();
}

// Moves the marks from Row down by Count rows, upwards when negative. The count is held to what
// empties the view, which also keeps the product with the row height small.
void TTextEditorBase::ScrollImagebarRows(std::int32_t Row, std::int32_t Count) {
  if (!FImagebar.Visible() || Count == 0) return;
  Count = std::clamp(Count, -ScrollRowLimit(), ScrollRowLimit());
  TRect r = RowRect(std::max(Row, FTopRow), LastPaintRow(), 0);
  r.Bottom = ClientHeight();
  r.Right = FImagebarWidth;
  if (r.Empty()) return;
  // Waiting repaints are done first: their areas are noted at the old positions and would miss the
  // pixels once these have moved.
  UpdateWindow();
  ScrollWindow(0, Count * FRowHeight, r);
}

// Moves the text to the right of the margins and leaves the row numbers where they are; those are
// repainted through InvalidateLeftbar. The caret and the underline are taken off before the move,
// or copies of them would travel with the pixels.
void TTextEditorBase::ScrollTextRows(std::int32_t Row, std::int32_t Count) {
  if (Count == 0) return;
  Count = std::clamp(Count, -ScrollRowLimit(), ScrollRowLimit());
  TRect r = RowRect(std::max(Row, FTopRow), LastPaintRow(), LeftMarginWidth());
  r.Bottom = ClientHeight();
  if (r.Empty()) return;
  HideCaretNested();
  HideUnderline();
  UpdateWindow();
  ScrollWindow(0, Count * FRowHeight, r);
  ShowUnderline();
  ShowCaretNested();
}

void TTextEditorBase::ScrollClient(std::int32_t Dx, std::int32_t Dy, const TRect& ScrollRect) {
  ScrollWindow(Dx, Dy, ScrollRect);
  UpdateWindow();
}

// ---------------------------------------------------------------- caret

void TTextEditorBase::HideCaret() {
  if (HandleAllocated() && Focused() && FCaretShown) {
    FCaretShown = false;
    CaretChanged();
  }
  FCaretShown = false;
}

void TTextEditorBase::ShowCaret() {
  if (FCaretHideCount != 0 || !HandleAllocated() || !Focused() || FCaretShown || CaretOutOfView()) return;
  FCaretShown = true;
  CaretChanged();
}

// Counts nested requests, so that a method which hides the caret may call another that does the
// same. The caret comes back with the last ShowCaretNested, and each hide needs its show.
void TTextEditorBase::HideCaretNested() {
  if (FCaretHideCount++ == 0) HideCaret();
}

void TTextEditorBase::ShowCaretNested() {
  if (FCaretHideCount == 0) return;
  if (--FCaretHideCount == 0) ShowCaret();
}

// The row and column right after the last whole ones still count as in view, since they may show
// in part. ScrollCaret is stricter and brings the caret onto a whole row and column.
bool TTextEditorBase::CaretOutOfView() const {
  return FCaretRow < FTopRow || FCaretRow > FTopRow + FVisibleRows || FCaretCol < FLeftCol ||
         FCaretCol > FLeftCol + FVisibleCols;
}

void TTextEditorBase::CaretPixelPos(std::int32_t& X, std::int32_t& Y) const {
  X = LeftMarginWidth() + (FCaretCol - FLeftCol) * FColWidth;
  Y = TopMarginHeight() + (FCaretRow - FTopRow) * FRowHeight;
  // The flat caret is two pixels high and sits at the bottom of the cell: with characters 16 high
  // it starts 14 pixels down. The upright one starts at the top.
  if (FCaret.Style() == csBrief) Y += FCharHeight - 2;
}

void TTextEditorBase::CreateCaret() {
  if (!HandleAllocated() || !Focused()) return;
  HideCaret();
  FHitCaret = false;
  // The extra space between characters is left out of the caret's width. With columns of 10 and a
  // spacing of 2 a flat caret is 8 wide, and 16 on a two-byte character so that it covers both
  // columns.
  const std::int32_t glyph = std::max(1, FColWidth - FMargin.Character());
  if (FCaret.Style() == csBrief) {
    FCaretWidth = KindAt(RowMap(FCaretRow), FCaretCol) == ckLead ? glyph * 2 : glyph;
    FCaretHeight = 2;
  } else {
    FCaretWidth = 2;
    FCaretHeight = FCharHeight;
  }
  CaretChanged();
}

// Also ends moves of the view alone, so OnCaretMoved may fire with the row and column unchanged.
// Without a window or the focus it does nothing, and the event is not raised either.
void TTextEditorBase::SetCaretPos() {
  if (!HandleAllocated() || !Focused()) return;
  CaretChanged();
  SetImePos();
  DoCaretMoved();
}

// The caret is shaped first, which also hides it, then the view is scrolled, and after that the
// position is told. Shown any earlier, it would appear at a place the scroll is about to change.
void TTextEditorBase::UpdateCaret() {
  CreateCaret();
  ScrollCaret();
  SetCaretPos();
  ShowCaret();
}

void TTextEditorBase::ClearHitCaret() {
  if (!FHitCaret) return;
  FHitCaret = false;
  UpdateCaret();
}

void TTextEditorBase::ScrollCaret() {
  if (FCaretRow < FTopRow) SetTopRow(FCaretRow);
  else if (FCaretRow > FTopRow + FVisibleRows - 1) SetTopRow(FCaretRow - (FVisibleRows - 1));
  // Sideways the view jumps by at least a quarter of its width, so that typing at the edge does
  // not scroll at every character. With 80 columns, left column 0 and the caret at 80, one column
  // would do, but the view moves to 20.
  const std::int32_t q = FVisibleCols / 4;
  if (FCaretCol < FLeftCol) {
    SetLeftCol(std::max(0, std::min(FCaretCol, FLeftCol - q)));
  } else if (FCaretCol > FLeftCol + FVisibleCols - 1) {
    SetLeftCol(std::min(std::max(FCaretCol - (FVisibleCols - 1), FLeftCol + q), MaxLeftCol()));
  }
}

// ---------------------------------------------------------------- view

// The caret's column counts too: the view always reaches it, whatever the rows measured so far.
TDisplayCol TTextEditorBase::MaxLeftCol() const {
  // The end of the widest row can be scrolled back to the middle of the view: a limit of 200
  // columns with 80 visible gives 160.
  return std::max(0, std::max(ColumnLimit(), FCaretCol) - FVisibleCols / 2);
}

// The row may equal the row count, which puts the empty place after the text at the top. Without a
// window just the value is kept; with one, the pixels are scrolled and OnTopRowChange is raised if
// the row really changed.
void TTextEditorBase::SetTopRow(std::int32_t Row) {
  const std::int32_t to = std::clamp(Row, 0, std::max(0, RowCount()));
  if (!HandleAllocated()) {
    FTopRow = to;
    return;
  }
  HideCaretNested();
  HideUnderline();
  const std::int32_t d = to - FTopRow;
  if (d != 0) {
    // Paint what is pending in the old geometry before the pixels move.
    UpdateWindow();
    FTopRow = to;
    // The pixels move against the view: from row 10 to 13 they go up by three row heights. A long
    // jump is cut to the number of rows that clears the view, since scrolling further would show
    // nothing different.
    const std::int32_t rows = std::clamp(d, -ScrollRowLimit(), ScrollRowLimit());
    ScrollClient(0, -rows * FRowHeight, {0, TopMarginHeight(), ClientWidth(), ClientHeight()});
  }
  ScrollBarsChanged();
  SetImePos();
  if (d != 0) DoTopRowChange();
  ShowUnderline();
  ShowCaretNested();
}

void TTextEditorBase::SetLeftCol(TDisplayCol Col) {
  const TDisplayCol to = std::clamp(Col, 0, MaxLeftCol());
  if (!HandleAllocated()) {
    FLeftCol = to;
    FHorzOffset = to * FColWidth;
    return;
  }
  HideCaretNested();
  const std::int32_t d = to - FLeftCol;
  if (d != 0) {
    HideUnderline();
    UpdateWindow();
    FLeftCol = to;
    FHorzOffset = to * FColWidth;
    // The area starts at the top of the client, not below the top margin, so the ruler moves
    // together with the columns under it.
    ScrollClient(-d * FColWidth, 0, {LeftMarginWidth(), 0, ClientWidth(), ClientHeight()});
    ShowUnderline();
  }
  ScrollBarsChanged();
  SetImePos();
  if (d != 0) DoTopColChange();
  ShowCaretNested();
}

// Called when sizes or the row count changed. It corrects the view's position by plain assignment,
// so unlike SetTopRow and SetLeftCol it raises no event and has to repaint the whole client when
// something moved.
void TTextEditorBase::UpdateScrollBars() {
  FMaxTopRow = std::max(0, RowCount() + FVisibleRows - 1);
  const std::int32_t top = std::min(FTopRow, FMaxTopRow);
  const TDisplayCol left = std::min(FLeftCol, MaxLeftCol());
  const bool moved = top != FTopRow || left != FLeftCol;
  FTopRow = top;
  FLeftCol = left;
  FHorzOffset = FLeftCol * FColWidth;
  ScrollBarsChanged();
  // The view moved without scrolling its pixels.
  if (moved) InvalidateClient();
}

// The caret travels with the view and keeps its distance from the top row, which is why that is
// taken before SetTopRow. At the very top a scroll upwards has no row left to show and moves the
// caret to the first row.
void TTextEditorBase::ScrollRows(std::int32_t N) {
  if (FTopRow == 0 && N < 0) {
    SetRow(0);
    return;
  }
  if (N > 0 && FTopRow >= RowCount() - 1 && FStore->ScreenRowAttribute(RowCount() - 1) == raLast) return;
  HideCaretNested();
  const std::int32_t dist = FCaretRow - FTopRow;
  SetTopRow(std::clamp(FTopRow + N, 0, RowCount()));
  SetRow(FTopRow + dist);
  ShowCaretNested();
}

// ---------------------------------------------------------------- caret position

TColumnKindOptions TTextEditorBase::KindOptions() const {
  TColumnKindOptions o;
  // This points into the editor itself, so the options must not be kept longer than the editor
  // lives.
  o.Delimiters = &FDelimiters;
  o.TabSpaceCount = FCaret.TabSpaceCount();
  o.WordWrap = FStore->WordWrap();
  o.WrapByte = FStore->WrapOption().WrapByte();
  return o;
}

// Holds one kind per display column, and so is longer than the row where tabs are widened. It is
// built anew at each call, at the cost of the row's length; callers that look at several columns
// keep it in a local.
AnsiString TTextEditorBase::RowMap(std::int32_t Row) const {
  if (Row < 0 || Row >= RowCount()) return {};
  return StrToAttribute(FStore->Get(Row), KindOptions());
}

TByteIndex TTextEditorBase::CaretByteIndex() const {
  if (FCaretRow < 0 || FCaretRow >= RowCount()) return 0;
  const AnsiString map = RowMap(FCaretRow);
  const std::int32_t len = static_cast<std::int32_t>(FStore->Get(FCaretRow).size());
  // Removing the fill turns the column into bytes. A free caret past the end of the row gives the
  // row's length, and the clamp keeps callers from cutting beyond the string.
  return std::clamp(FCaretCol - TabFillBefore(map, FCaretCol), 0, len);
}

void TTextEditorBase::SetRow(std::int32_t Row) {
  const std::int32_t count = RowCount();
  // A caret already on the empty row after the text goes through even when the row is unchanged:
  // if the final line end has gone, that row no longer exists and the caret must come back to the
  // last one.
  if (Row == FCaretRow && !(Row == count && FCaretRow == count)) return;
  HideUnderline();
  Row = std::clamp(Row, 0, count);
  if (Row == count && FStore->ScreenRowAttribute(count - 1) == raLast) Row = std::max(0, count - 1);
  const TDisplayCol old = FCaretCol;
  FCaretRow = Row;
  // As a vertical move this may restore a remembered column. On a two-byte character or a tab the
  // caret then gives way to the left.
  AdjustCol(true, -1);
  if (old != FCaretCol) {
    EraseRulerMark(old);
    DrawRulerMark(FCaretCol);
  }
  ShowUnderline();
}

void TTextEditorBase::SetCol(std::int32_t Col) {
  Col = std::max(0, Col);
  const TDisplayCol old = FCaretCol;
  FCaretCol = Col;
  // The direction lets the caret pass over what it may not stand inside. Setting column 5, the
  // second half of a character at 4, lands on 6 when coming from the left and on 4 when coming
  // from the right.
  AdjustCol(false, Col > old ? 1 : -1);
  if (old != FCaretCol) {
    EraseRulerMark(old);
    DrawRulerMark(FCaretCol);
  }
}

// The mark is painted from the caret column: both cells only need repainting.
TRect TTextEditorBase::RulerCellRect(TDisplayCol Col) const {
  // An empty rectangle means the column is scrolled out to either side or there is no ruler. Both
  // callers test for it before they invalidate.
  if (!FRuler.Visible() || Col < FLeftCol) return {};
  const std::int32_t x = LeftMarginWidth() + (Col - FLeftCol) * FColWidth;
  if (x >= ClientWidth()) return {};
  return {x, 0, std::min(x + FColWidth, ClientWidth()), FRulerHeight};
}

void TTextEditorBase::DrawRulerMark(TDisplayCol Col) {
  if (const TRect r = RulerCellRect(Col); !r.Empty()) InvalidateRect(r);
}

void TTextEditorBase::EraseRulerMark(TDisplayCol Col) {
  if (const TRect r = RulerCellRect(Col); !r.Empty()) InvalidateRect(r);
}

// Settles the caret on a column it may take, for SetRow and SetCol, which have already set the
// wanted one. The steps build on each other: the end of the row, then halves of characters and
// tabs, then the wrap, and at last the outer limits.
void TTextEditorBase::AdjustCol(bool Vertical, std::int32_t Direction) {
  const AnsiString map = RowMap(FCaretRow);
  const std::int32_t len = static_cast<std::int32_t>(map.size());
  auto remember = [this] {
    if (FRemembered) return;
    FRememberCol = FCaretCol;
    FRemembered = true;
  };
  // A vertical move goes back to the remembered column, so a caret pushed aside by one row returns
  // to its column on the next. A horizontal move sets a new wish and forgets the old one.
  if (!Vertical) FRemembered = false;
  else if (FRemembered) FCaretCol = FRememberCol;
  const bool mouse = LeftButtonDown();
  if (!FCaret.FreeCaret && len < FCaretCol) {
    // With KeepCaret, going from column 40 through a row of 10 columns leads back to 40 on a
    // longer row. Under a pressed mouse button the row's end is remembered instead. A column
    // remembered earlier is not overwritten.
    if (FCaret.KeepCaret && !FRemembered) {
      FRememberCol = mouse ? len : FCaretCol;
      FRemembered = true;
    }
    if (!(FCaret.FreeRow && Vertical && !mouse)) FCaretCol = len;
  }
  if (KindAt(map, FCaretCol) == ckTrail) {
    remember();
    FCaretCol += Direction;
  }
  if (!FCaret.InTab && KindAt(map, FCaretCol) == ckTabFill) {
    remember();
    while (KindAt(map, FCaretCol) == ckTabFill) FCaretCol += Direction;
  }
  // The end of a wrapped row is the same place in the text as the start of the next, so the caret
  // stays on the last column before it. On a row that ends a line it may go into free space up to
  // the wrap: with a wrap of 80 and a row of 30, column 95 becomes 79.
  if (FStore->WordWrap() && len <= FCaretCol) {
    const std::int32_t wrap = FStore->WrapOption().WrapByte();
    const bool wrapped = FStore->ScreenRowAttribute(FCaretRow) == raWrapped;
    if (!wrapped && wrap <= FCaretCol) {
      remember();
      FCaretCol = std::max(len, wrap - 1);
    } else if (wrapped) {
      remember();
      FCaretCol = std::max(0, len - 1);
    }
    // The wrap may have put the caret into a character or a tab again. Here it goes left whatever
    // the direction, since a step to the right would lead back past the wrap.
    if (KindAt(map, FCaretCol) == ckTrail) --FCaretCol;
    if (!FCaret.InTab)
      while (FCaretCol > 0 && KindAt(map, FCaretCol) == ckTabFill) --FCaretCol;
  }
  // A free caret goes no further than the view spans; within its row it reaches every column.
  FCaretCol = std::min(FCaretCol, std::max(ColumnLimit(), len));
  FCaretCol = std::max(0, FCaretCol);
  // SetRowCol sets the lock while it changes both row and column, so the caret is not drawn or
  // reported at the place in between.
  if (!FUpdateLock) UpdateCaret();
}

// Moves to a row and column as one step. The row comes first, because the column has to be judged
// by the new row's map. The lock is put back to what it was, so a caller that already holds it
// gets no caret update from here.
void TTextEditorBase::SetRowCol(std::int32_t Row, TDisplayCol Col) {
  if (Row == FCaretRow && Col == FCaretCol) return;
  const bool lock = FUpdateLock;
  FUpdateLock = true;
  SetRow(Row);
  const AnsiString map = RowMap(FCaretRow);
  // Col is moved to the left before SetCol sees it. SetCol takes its direction from the old column
  // and might otherwise push the caret to the right of the character that was asked for.
  if (KindAt(map, Col) == ckTrail) --Col;
  if (!FCaret.InTab)
    while (Col > 0 && KindAt(map, Col) == ckTabFill) --Col;
  SetCol(Col);
  FUpdateLock = lock;
  if (!lock) UpdateCaret();
}

// Offset counts bytes from the start of Row, with CR LF as two. With "abc" and CR LF before "de",
// offset 5 is the start of the second row, while 4, between CR and LF, stops at the end of the
// first. An offset past the text goes to the end of the last row.
void TTextEditorBase::SetCaretByOffset(std::int32_t Row, std::int32_t Offset) {
  const std::int32_t count = RowCount();
  if (count == 0) {
    SetRowCol(0, 0);
    return;
  }
  std::int32_t r = std::max(0, Row);
  std::int64_t rem = Offset;
  while (r < count) {
    const std::int32_t blen = RowByteLength(r);
    if (blen > rem || FStore->RowAttribute(r) == raLast) break;
    rem -= blen;
    ++r;
  }
  if (r >= count) {
    SetRowCol(count - 1, RowDisplayLength(count - 1));
    return;
  }
  const AnsiString& s = FStore->Get(r);
  const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(rem, 0, static_cast<std::int64_t>(s.size())));
  TColumnKindOptions o = KindOptions();
  // The bytes before the place are expanded to learn the column, since a tab among them takes more
  // than one. From here on the caret is kept as a display column.
  const std::int32_t width = ExpandTab(std::string_view(s).substr(0, n), o);
  SetRowCol(r, std::min(width, RowDisplayLength(r)));
}

void TTextEditorBase::PlaceCaret(std::int32_t Row, std::int32_t Offset) {
  const std::int32_t count = RowCount();
  if (count > 0 && FStore->RowAttribute(count - 1) == raCrLf) {
    // Past every row: the empty place after the final line end.
    std::int64_t total = 0;
    for (std::int32_t r = std::max(0, Row); r < count; ++r) total += RowByteLength(r);
    // For a single row "abc" with CR LF the total is 5: offset 5 is the empty row after it, and 4
    // is left to SetCaretByOffset. That method would put either on a stored row.
    if (Offset >= total) SetRowCol(count, 0);
    else SetCaretByOffset(Row, Offset);
  } else {
    SetCaretByOffset(Row, Offset);
  }
  // After an edit the caret is in view, also where it kept its place (a deletion at the caret) while the view
  // had been scrolled away from it.
  if (!FUpdateLock) {
    ScrollCaret();
    ShowCaret();
  }
}

// ---------------------------------------------------------------- conversions

std::int32_t TTextEditorBase::RowColToOffset(std::int32_t FirstRow, std::int32_t Row, TDisplayCol Col) const {
  // Counts from the start of FirstRow with the same lengths as RowByteLength, so the result can be
  // handed to SetCaretByOffset together with that row. The fill of tabs is taken out of the
  // column.
  std::int32_t offset = 0;
  for (std::int32_t r = std::max(0, FirstRow); r < Row && r < RowCount(); ++r) {
    const std::int32_t len = static_cast<std::int32_t>(FStore->Get(r).size());
    offset += len + (FStore->RowAttribute(r) == raCrLf ? 2 : FStore->RowAttribute(r) == raLast ? 1 : 0);
  }
  return offset + Col - TabFillBefore(RowMap(Row), Col);
}

void TTextEditorBase::PosToRowCol(std::int32_t X, std::int32_t Y, bool Nearest, TDisplayCol& Col,
                                  std::int32_t& Row) const {
  const std::int32_t L = LeftMarginWidth();
  // Integer division rounds towards zero, so a point left of the text would fall on the first
  // shown column. With a margin of 50 and columns of 10, X = 45 becomes 36 and gives -1, one
  // column to the left.
  if (X < L) X -= FColWidth - 1;
  // Rounds to the nearer edge between two columns: with the same sizes X = 55 stays at the first
  // column and 56 goes to the second. The other form names the column under the point.
  if (Nearest) Col = std::max(0, (X + FColWidth / 2 - 1 - L) / FColWidth + FLeftCol);
  else Col = std::max(0, (X - L) / FColWidth + FLeftCol);
  Row = (Y - TopMarginHeight()) / FRowHeight + FTopRow;
}

// Index is counted within the row, not the line. Points on the margins, below the text or past the
// end of a row give false, and Row may have been changed even then, so the outputs should be used
// after true only.
bool TTextEditorBase::TextPosFromPoint(TPoint Pt, std::int32_t& Row, TByteIndex& Index) const {
  Row = 0;
  Index = 0;
  if (RowCount() == 0 || FColWidth == 0 || Pt.X < LeftMarginWidth() || Pt.Y < TopMarginHeight()) return false;
  TDisplayCol col;
  PosToRowCol(Pt.X, Pt.Y, true, col, Row);
  if (Row < 0 || Row >= RowCount()) return false;
  const AnsiString map = RowMap(Row);
  if (static_cast<std::int32_t>(map.size()) <= col) return false;
  col = SnapBack(map, col);
  Index = std::min(col - TabFillBefore(map, col), static_cast<std::int32_t>(FStore->Get(Row).size()));
  return true;
}

// The index is counted from the start of the line, so the bytes of the wrapped rows before this
// one are added. The column right after the row's end is accepted as the end; anything beyond it
// gives -1.
TByteIndex TTextEditorBase::RowColToStrIndex(std::int32_t Row, TDisplayCol Col) const {
  if (Row < 0 || Row >= RowCount() || Col < 0) return -1;
  const AnsiString map = RowMap(Row);
  if (Col > static_cast<std::int32_t>(map.size())) return -1;
  Col = SnapBack(map, Col);
  TByteIndex index = std::min(Col - TabFillBefore(map, Col), static_cast<std::int32_t>(FStore->Get(Row).size()));
  for (std::int32_t r = Row - 1; r >= 0 && FStore->RowAttribute(r) == raWrapped; --r)
    index += static_cast<std::int32_t>(FStore->Get(r).size());
  return index;
}

std::int32_t TTextEditorBase::RowDisplayLength(std::int32_t Row) const {
  if (Row < 0 || Row >= RowCount()) return 0;
  return ExpandTab(FStore->Get(Row), KindOptions());
}

AnsiString TTextEditorBase::GetDisplayRowText(std::int32_t Row, std::int32_t MaxCols) const {
  if (Row < 0 || Row >= RowCount()) return {};
  const AnsiString& s = FStore->Get(Row);
  // One less than the largest value, because one is added to it below; the largest itself would
  // wrap round to zero and give an empty text.
  const std::size_t limit = MaxCols < 0 ? SIZE_MAX - 1 : static_cast<std::size_t>(MaxCols);
  if (s.find('\t') == AnsiString::npos) return s.substr(0, std::min(s.size(), limit + 1));
  AnsiString map;
  const std::size_t used = AppendColumnKinds(s.data(), s.size(), KindOptions(), limit + 1, map);
  AnsiString out;
  out.reserve(map.size());
  // i counts bytes and col counts columns; they part at a tab, whose fill columns become spaces.
  // Positions in the result are thus display columns, which is what WordStep relies on.
  for (std::size_t i = 0, col = 0; i < used; ++i, ++col) {
    const char c = s[i];
    if (c == '\t') {
      out += ' ';
      while (col + 1 < map.size() && map[col + 1] == ckTabFill) {
        out += ' ';
        ++col;
      }
    } else {
      out += c;
      // Both bytes of a character are copied together, since a second byte can have the value of a
      // first byte and would then be taken for the start of another character.
      if (IsLeadByte(c) && i + 1 < s.size()) {
        out += s[++i];
        ++col;
      }
    }
  }
  return out;
}

// Without wrap a row is a line and nothing needs counting. With it, the line ends before Row are
// counted, so all rows of one wrapped line give the same number.
std::int32_t TTextEditorBase::RowToLineIndex(std::int32_t Row) const {
  if (!FStore->WordWrap()) return Row;
  std::int32_t n = 0;
  for (std::int32_t r = 0; r < Row && r < RowCount(); ++r)
    if (FStore->RowAttribute(r) == raCrLf) ++n;
  return n;
}

// Rounds to the right, to the next place where a character starts. With "a", a tab over columns 1
// to 4 and "b", column 3 goes on to 5 and gives byte 2.
TByteIndex TTextEditorBase::NextColBoundary(const AnsiString& Map, TDisplayCol Col) {
  if (KindAt(Map, Col) == ckTrail) ++Col;
  while (KindAt(Map, Col) == ckTabFill) ++Col;
  return Col - TabFillBefore(Map, Col);
}

TByteIndex TTextEditorBase::PrevColBoundary(const AnsiString& Map, TDisplayCol Col) {
  if (KindAt(Map, Col) == ckLead) ++Col;
  while (Col > 0 && KindAt(Map, Col) == ckTabFill) --Col;
  return Col - TabFillBefore(Map, Col);
}

// ---------------------------------------------------------------- words and tokens

bool TTextEditorBase::WordStep(std::int32_t& Row, TDisplayCol& Col, std::int32_t Direction) {
  // Finds the next or previous stop and returns false when there is nowhere to go. Row and Col are
  // changed in place and the caret is not moved; that is left to the caller. With tokens starting
  // at 0, 4 and 10, column 5 leads to 10 forwards and to 4 backwards.
  const std::int32_t count = RowCount();
  if (Row < 0 || Row > count || (Row == count && FStore->ScreenRowAttribute(count - 1) == raLast)) return false;
  const std::int32_t row0 = Row;
  const TDisplayCol col0 = Col;
  THighlighter* h = ActiveHighlighter();
  // Token starts (display columns) of a row, symbols left out.
  auto starts = [&](std::int32_t r) {
    std::vector<std::int32_t> v;
    if (r < 0 || r >= count) return v;
    // A bracket index of -2 marks a row whose parse state is not worked out yet. The parser starts
    // from that state, so it is brought up to date first.
    if (FStore->BracketIndex(r) == -2) FStore->UpdateRowStates(r, false);
    auto parser = h->CreateParser();
    const AnsiString text = GetDisplayRowText(r);
    TRowAttributeData data = FStore->GetRowData(r);
    data.RowAttribute = FStore->RowAttribute(r);
    parser->NewData(text, data);
    std::uint8_t kind;
    while ((kind = parser->NextToken()) != 0) {
      if (parser->SourcePos() >= static_cast<std::int32_t>(text.size())) break;
      if (kind != 1) v.push_back(parser->SourcePos());
    }
    return v;
  };
  if (Direction > 0) {
    if (Col >= RowDisplayLength(Row) && Row + 1 < count) {
      ++Row;
      // One column before the row, so that a token starting at column 0 counts as lying after it
      // in the search below.
      Col = -1;
    }
    const auto v = starts(Row);
    auto it = std::find_if(v.begin(), v.end(), [&](std::int32_t s) { return s > Col; });
    if (it != v.end()) {
      Col = *it;
    } else if (FStore->ScreenRowAttribute(Row) == raWrapped && Row + 1 < count) {
      ++Row;
      Col = 0;
    } else {
      Col = RowDisplayLength(Row);
    }
  } else {
    if (Col <= 0) {
      if (Row == 0) return false;
      --Row;
      Col = RowDisplayLength(Row);
      // The end of a line is a stop of its own when going back. After a wrapped row the search
      // goes on at once, since its end is no break in the text.
      if (FStore->ScreenRowAttribute(Row) == raCrLf) return true;
    }
    const auto v = starts(Row);
    auto it = std::find_if(v.rbegin(), v.rend(), [&](std::int32_t s) { return s < Col; });
    if (it != v.rend()) {
      Col = *it;
    } else if (Row > 0) {
      --Row;
      Col = RowDisplayLength(Row);
    } else {
      Col = 0;
    }
  }
  return Row != row0 || Col != col0;
}

bool TTextEditorBase::FindToken(TPoint Pt, TTextEditorBase* Owner, bool KeepState, AnsiString& Token,
                                std::int32_t& Kind, std::int32_t& FirstRow, std::int32_t& Start) {
  Token.clear();
  Kind = 0;
  std::int32_t row;
  TByteIndex index;
  if (!TextPosFromPoint(Pt, row, index)) return false;
  // The token is looked for in the whole line and not in the row, because the wrap may cut it in
  // two. FirstRow and Start together therefore name a place counted from the line's first row.
  FirstRow = FStore->LineStartRow(row);
  TRowAttributeData data;
  if (Owner != nullptr) {
    if (FStore->BracketIndex(FirstRow) == -2) FStore->UpdateRowStates(FirstRow, false);
    data = FStore->GetRowData(FirstRow);
    data.RowAttribute = FStore->RowAttribute(FirstRow);
    // Without the kept state the line is parsed by itself, as if nothing before it were open; with
    // it, the parse goes on from the state the rows above led to.
    if (!KeepState) data.BracketIndex = -2;
  } else {
    data.BracketIndex = -2;
  }
  std::int32_t offset = index;
  for (std::int32_t r = FirstRow; r < row; ++r) offset += static_cast<std::int32_t>(FStore->Get(r).size());
  // The line from its first row; far beyond the point (a line of megabytes) nothing changes the token there.
  AnsiString line;
  for (std::int32_t r = FirstRow; r < RowCount(); ++r) {
    line += FStore->Get(r);
    if (FStore->RowAttribute(r) != raWrapped || line.size() > static_cast<std::size_t>(offset) + 65536) break;
  }
  THighlighter* h = Owner != nullptr ? Owner->ActiveHighlighter() : &TokenHighlighter();
  auto parser = h->CreateParser();
  parser->NewData(line, data);
  std::uint8_t kind;
  while ((kind = parser->NextToken()) != 0) {
    // Tokens come in order, so once one starts past the point, the point lies in a gap between
    // tokens and there is nothing to find.
    if (parser->SourcePos() > offset) break;
    if (offset < parser->SourcePos() + parser->TokenLength()) {
      Token = parser->TokenString();
      Kind = kind;
      Start = parser->SourcePos();
      return true;
    }
  }
  return false;
}

void TTextEditorBase::TokenFromPos(TPoint Pt, TTextEditorBase* Owner, AnsiString& Token, bool KeepState,
                                   std::int32_t& Kind) {
  std::int32_t first = 0, start = 0;
  (void)FindToken(Pt, Owner, KeepState, Token, Kind, first, start);
}

void TTextEditorBase::SelectTokenFromPos(TPoint Pt, TTextEditorBase* Owner, bool KeepState) {
  AnsiString token;
  std::int32_t kind = 0, first = 0, start = 0;
  if (!FindToken(Pt, Owner, KeepState, token, kind, first, start)) return;
  CleanSelection();
  // Start may be greater than the first row's length. SetCaretByOffset carries it on through the
  // wrapped rows, and the length, counted in bytes from there, may cross a wrap as well.
  SetCaretByOffset(first, start);
  SetSelLength(static_cast<std::int32_t>(token.size()));
}

// The top left corner of the caret's cell. CaretPixelPos is no help here, as it moves down for the
// flat caret.
TPoint TTextEditorBase::CaretPoint() const {
  TPoint p;
  p.X = LeftMarginWidth() + (FCaretCol - FLeftCol) * FColWidth;
  p.Y = TopMarginHeight() + (FCaretRow - FTopRow) * FRowHeight;
  return p;
}

std::int32_t TTextEditorBase::TokenKindAtPos(TPoint Pt) {
  AnsiString t;
  std::int32_t k;
  // The kind is set to 0 before the search, so that is what comes back when no token lies at the
  // point.
  TokenFromPos(Pt, this, t, false, k);
  return k;
}

AnsiString TTextEditorBase::TokenStringAtPos(TPoint Pt) {
  AnsiString t;
  std::int32_t k;
  TokenFromPos(Pt, this, t, false, k);
  return t;
}

std::int32_t TTextEditorBase::TokenKindAtCaret() { return TokenKindAtPos(CaretPoint()); }
AnsiString TTextEditorBase::TokenStringAtCaret() { return TokenStringAtPos(CaretPoint()); }
void TTextEditorBase::TokenFromCaret() { SelectTokenFromPos(CaretPoint(), this, false); }
void TTextEditorBase::SelectTokenAtPos(TPoint Pt) { SelectTokenFromPos(Pt, this, false); }

// ---------------------------------------------------------------- selection

void TTextEditorBase::InitSelection() {
  if (FSelState != ssNoSelection) CleanSelection();
  FSelState = ssNoSelection;
  if (RowCount() == 0) return;
  FSelState = ssSelecting;
  FAnchorRow = FCaretRow;
  FAnchorIndex = CaretByteIndex();
  FAnchorCol = FBoxSelection ? FCaretCol : std::min(FCaretCol, RowDisplayLength(FCaretRow));
  FSelStartRow = FSelEndRow = FAnchorRow;
  FSelStartCol = FSelEndCol = FAnchorCol;
  FSelStartIndex = FAnchorIndex;
  // The end index names the last byte selected, not the one after it, so one less than the start
  // means an empty selection.
  FSelEndIndex = FAnchorIndex - 1;
  FLastPainted = {FSelStartRow, FSelEndRow, FSelStartCol, FSelEndCol, false};
}

void TTextEditorBase::StartSelecting() {
  if (FSelState != ssSelecting) return;
  // Balanced by ShowUnderline in CleanSelection: the underline stays hidden as long as a selection
  // stands.
  HideUnderline();
  FSelState = FMakingHit ? ssHitShown : ssSelected;
  ExtendSelection();
}

// Puts the anchor and the caret in text order, whichever way the caret went. With the anchor at
// byte 7 and the caret at 3 of one row, the selection runs from 3 to 6, four bytes.
void TTextEditorBase::ExtendSelection() {
  if (FSelState != ssSelected && FSelState != ssHitShown) return;
  const TByteIndex ci = CaretByteIndex();
  const TDisplayCol cc = FCaretCol;
  if (FAnchorRow == FCaretRow) {
    FSelStartRow = FSelEndRow = FCaretRow;
    FSelStartIndex = std::min(FAnchorIndex, ci);
    FSelEndIndex = std::max(FAnchorIndex, ci) - 1;
  } else if (FAnchorRow < FCaretRow) {
    FSelStartRow = FAnchorRow;
    FSelStartIndex = FAnchorIndex;
    FSelEndRow = FCaretRow;
    FSelEndIndex = ci - 1;
  } else {
    FSelStartRow = FCaretRow;
    FSelStartIndex = ci;
    FSelEndRow = FAnchorRow;
    FSelEndIndex = FAnchorIndex - 1;
  }
  if (FBoxSelection) {
    // In a box the columns are ordered apart from the rows, so a drag down and to the left works
    // too. They are not cut to the rows' lengths, as a box may reach past short rows.
    FSelStartCol = std::min(FAnchorCol, cc);
    FSelEndCol = std::max(FAnchorCol, cc);
  } else {
    const TDisplayCol a = std::min(FAnchorCol, RowDisplayLength(FAnchorRow));
    const TDisplayCol c = std::min(cc, RowDisplayLength(FCaretRow));
    if (FAnchorRow == FCaretRow) {
      FSelStartCol = std::min(a, c);
      FSelEndCol = std::max(a, c);
    } else if (FAnchorRow < FCaretRow) {
      FSelStartCol = a;
      FSelEndCol = c;
    } else {
      FSelStartCol = c;
      FSelEndCol = a;
    }
  }
  if (HitSelected()) UpdateSelectionArea();
  DoSelectionChange(FSelState == ssSelected);
}

void TTextEditorBase::UpdateSelection() {
  if (FSelState == ssSelecting) StartSelecting();
  else if (FSelState == ssSelected || FSelState == ssHitShown) ExtendSelection();
}

void TTextEditorBase::InvalidateSelectionRows() {
  // Covers what was painted as well as what is selected now, so rows that have just left the
  // selection lose their colour too.
  const std::int32_t r1 = std::min(FSelStartRow, FLastPainted.StartRow);
  const std::int32_t r2 = std::max(FSelEndRow, FLastPainted.EndRow);
  const std::int32_t a = std::max(r1, FTopRow), b = std::min(r2, LastPaintRow());
  if (a <= b) InvalidateRect(RowRect(a, b, 0));
}

void TTextEditorBase::CleanSelection() {
  if (FSelState == ssSelecting) {
    FSelState = ssNoSelection;
    return;
  }
  if (!HandleAllocated() || FSelState == ssNoSelection) return;
  // Asked before the state changes, because afterwards nothing would count as selected and the
  // coloured rows would stay on the screen.
  const bool drawn = HitSelected();
  FSelState = ssNoSelection;
  FHitLength = 0;
  if (drawn) {
    InvalidateSelectionRows();
    UpdateWindow();
  }
  FLastPainted.Drawn = false;
  ShowUnderline();
  FRemembered = false;
  DoSelectionChange(false);
  ClearHitCaret();
}

void TTextEditorBase::UpdateSelectionArea() {
  // Rows whose selected span changed, within the view.
  auto span = [this](const TPainted& p, std::int32_t row, TDisplayCol& c1, TDisplayCol& c2) {
    if (!p.Drawn || row < p.StartRow || row > p.EndRow) return false;
    if (FBoxSelection) {
      c1 = p.StartCol;
      c2 = p.EndCol;
    } else {
      // The first row is selected from its start column, the last up to its end column, and the
      // rows between in full. When the end moves from row 5 to row 6 with the start in row 3, rows
      // 3 and 4 keep their span and just 5 and 6 are repainted.
      c1 = row == p.StartRow ? p.StartCol : 0;
      c2 = row == p.EndRow ? p.EndCol : INT_MAX;
    }
    return c1 < c2 || (!FBoxSelection && row != p.EndRow);
  };
  const TPainted now{FSelStartRow, FSelEndRow, FSelStartCol, FSelEndCol, HitSelected()};
  const std::int32_t r1 = std::max(std::min(now.StartRow, FLastPainted.Drawn ? FLastPainted.StartRow : now.StartRow), FTopRow);
  const std::int32_t r2 =
      std::min(std::max(now.EndRow, FLastPainted.Drawn ? FLastPainted.EndRow : now.EndRow), LastPaintRow());
  bool any = false;
  for (std::int32_t r = r1; r <= r2; ++r) {
    TDisplayCol a1 = 0, a2 = 0, b1 = 0, b2 = 0;
    const bool was = span(FLastPainted, r, a1, a2), is = span(now, r, b1, b2);
    if (was != is || (is && (a1 != b1 || a2 != b2))) {
      InvalidateRect(RowRect(r, r, 0));
      any = true;
    }
  }
  FLastPainted = now;
  if (any) UpdateWindow();
}

void TTextEditorBase::SetBoxSelection(bool Value) {
  if (Value == FBoxSelection) return;
  FBoxSelection = Value;
  if (SelectionShown()) {
    // The rows are invalidated on both sides of ExtendSelection, which works out new columns from
    // the same anchor and caret: first for the old shape, then for the new one.
    InvalidateSelectionRows();
    ExtendSelection();
    InvalidateSelectionRows();
  }
  DoSelectionModeChange();
}

void TTextEditorBase::SelectAll() {
  HideCaretNested();
  // The start must be set before the length, since SetSelLength selects from the caret when no
  // selection is shown.
  SetSelStart(0);
  SetSelLength(TextLength());
  ShowCaretNested();
}

// ---------------------------------------------------------------- offsets

std::int32_t TTextEditorBase::TextLength() const {
  // Unlike RowByteLength this adds nothing for the last row, so it is the text's real size. The
  // sum is 64-bit and cut to the largest 32-bit value at the end.
  std::int64_t n = 0;
  for (std::int32_t r = 0; r < RowCount(); ++r)
    n += static_cast<std::int64_t>(FStore->Get(r).size()) + (FStore->RowAttribute(r) == raCrLf ? 2 : 0);
  return static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}

std::int32_t TTextEditorBase::GetSelStart() const {
  std::int32_t row = FCaretRow;
  TByteIndex index = CaretByteIndex();
  // A shown selection is told by its first byte, even when the caret stands at its other end.
  if (SelectionShown()) {
    row = FSelStartRow;
    index = FSelStartIndex;
  }
  std::int64_t offset = 0;
  for (std::int32_t r = 0; r < row && r < RowCount(); ++r)
    offset += static_cast<std::int64_t>(FStore->Get(r).size()) + (FStore->RowAttribute(r) == raCrLf ? 2 : 0);
  return static_cast<std::int32_t>(std::min<std::int64_t>(offset + index, INT32_MAX));
}

namespace {
// Byte bounds [b1, b2) of the box columns [c1, c2) in a row.
void BoxBytes(const AnsiString& Map, std::int32_t Len, TDisplayCol C1, TDisplayCol C2, TByteIndex& B1, TByteIndex& B2) {
  // A character or tab that the box's left edge cuts through is left out. On a row shorter than
  // the box both bounds end up at its length, which gives an empty piece.
  B1 = std::min(TTextEditorBase::NextColBoundary(Map, C1), Len);
  B2 = C2 > 0 && KindAt(Map, C2 - 1) == ckLead ? TTextEditorBase::PrevColBoundary(Map, C2 - 1)
                                               : TTextEditorBase::PrevColBoundary(Map, C2);
  B2 = std::clamp(B2, B1, Len);
}
}  // namespace

std::int32_t TTextEditorBase::GetSelLength() const {
  if (!SelectionShown()) return 0;
  std::int64_t n = 0;
  if (FBoxSelection) {
    for (std::int32_t r = FSelStartRow; r <= FSelEndRow && r < RowCount(); ++r) {
      TByteIndex b1, b2;
      BoxBytes(RowMap(r), static_cast<std::int32_t>(FStore->Get(r).size()), FSelStartCol, FSelEndCol, b1, b2);
      // The two bytes are the CR LF that GetSelText puts after each row of a box, so that both
      // methods agree on the length.
      n += b2 - b1 + 2;
    }
  } else if (FSelStartRow == FSelEndRow) {
    n = std::max(0, FSelEndIndex - FSelStartIndex + 1);
  } else {
    for (std::int32_t r = FSelStartRow; r < FSelEndRow && r < RowCount(); ++r) {
      n += static_cast<std::int64_t>(FStore->Get(r).size()) + (FStore->RowAttribute(r) == raCrLf ? 2 : 0);
      // The part before the selection is taken off the first row once. From byte 3 of "hello" with
      // CR LF to byte 1 of the next row that makes 5 + 2 - 3 = 4, plus 2 for the last row: 6
      // bytes.
      if (r == FSelStartRow) n -= FSelStartIndex;
    }
    n += FSelEndIndex + 1;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, 0, INT32_MAX));
}

AnsiString TTextEditorBase::GetSelText(TStandInList* StandIns) const {
  AnsiString t;
  if (StandIns) StandIns->clear();
  if (!SelectionShown()) return t;
  // The offset of the row part() takes from next, for the stand-ins: rows are taken in order.
  std::int32_t atRow = FSelStartRow;
  std::size_t rowOffset = StandIns ? FStore->RowOffset(atRow) : 0;
  auto part = [&](std::int32_t r, std::int64_t from, std::int64_t to) {  // bytes [from, to)
    const AnsiString& s = FStore->Get(r);
    from = std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(s.size()));
    to = std::clamp<std::int64_t>(to, from, static_cast<std::int64_t>(s.size()));
    if (StandIns) {
      // The offset is carried on from the row last visited, so a long selection does not count
      // from the start of the text at every row. This works because part() is called with rising
      // rows.
      if (atRow < r) {
        rowOffset += FStore->RowsBytes(atRow, r);
        atRow = r;
      }
      for (TStandIn& x : FStore->StandInsOf(rowOffset + static_cast<std::size_t>(from), rowOffset + static_cast<std::size_t>(to)))
        StandIns->push_back({t.size() + x.Offset, std::move(x.Lost)});
    }
    t.append(s, static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };
  if (FBoxSelection) {
    for (std::int32_t r = FSelStartRow; r <= FSelEndRow && r < RowCount(); ++r) {
      TByteIndex b1, b2;
      BoxBytes(RowMap(r), static_cast<std::int32_t>(FStore->Get(r).size()), FSelStartCol, FSelEndCol, b1, b2);
      part(r, b1, b2);
      t += "\r\n";
    }
  } else if (FSelStartRow == FSelEndRow) {
    // The caret may stand on the empty row after the last line, which the store does not hold.
    if (FSelStartRow < RowCount()) part(FSelStartRow, FSelStartIndex, static_cast<std::int64_t>(FSelEndIndex) + 1);
  } else {
    for (std::int32_t r = FSelStartRow; r < FSelEndRow && r < RowCount(); ++r) {
      part(r, r == FSelStartRow ? FSelStartIndex : 0, INT32_MAX);
      if (FStore->RowAttribute(r) == raCrLf) t += "\r\n";
    }
    if (FSelEndRow < RowCount()) part(FSelEndRow, 0, static_cast<std::int64_t>(FSelEndIndex) + 1);
  }
  return t;
}

// Drops the selection and puts the caret at the offset; a following SetSelLength then selects from
// there. Offsets count CR LF as two, in agreement with GetSelStart.
void TTextEditorBase::SetSelStart(std::int32_t Offset) {
  if (FSelState != ssNoSelection) CleanSelection();
  if (Offset < 1) SetRowCol(0, 0);
  else SetCaretByOffset(0, Offset);
}

void TTextEditorBase::SetSelLength(std::int32_t Len) {
  if (RowCount() == 0) return;
  // Leaving box mode comes first, because it works out a shown selection again and the start read
  // below must be that of the running text.
  SetBoxSelection(false);
  const bool shown = SelectionShown();
  // The start is copied because InitSelection clears the old selection. A shown selection keeps
  // its start and gets a new length; without one the caret is the start.
  const std::int32_t startRow = FSelStartRow;
  const TDisplayCol startCol =
      shown ? ExpandTab(std::string_view(FStore->Get(startRow)).substr(
                            0, static_cast<std::size_t>(std::clamp<std::int32_t>(
                                   FSelStartIndex, 0, static_cast<std::int32_t>(FStore->Get(startRow).size())))),
                        KindOptions())
            : 0;
  if (Len >= 1) {
    const bool updating = FLinesUpdating;
    FLinesUpdating = true;
    if (shown) SetRowCol(startRow, startCol);
    // The anchor is set here, the caret then goes Len bytes on, and UpdateSelection at the end
    // takes in what lies between. A different order would anchor the selection at its end.
    InitSelection();
    // A length that takes the final line end ends the selection on the empty place after it.
    PlaceCaret(FCaretRow, CaretByteIndex() + Len);
    FLinesUpdating = updating;
    UpdateCaret();
    UpdateSelection();
  } else if (shown) {
    SetRowCol(startRow, startCol);
    CleanSelection();
  }
}

void TTextEditorBase::SetHitSelLength(std::int32_t Len) {
  switch (FHitStyle) {
    case hsSelect:
      SetSelLength(Len);
      break;
    case hsDraw:
      // While this is set, StartSelecting enters the state for a shown hit instead of a normal
      // selection. It is cleared right after, so that the user's next selection is an ordinary
      // one.
      FMakingHit = true;
      SetSelLength(Len);
      FMakingHit = false;
      break;
    case hsCaret:
      if (Len > 0) {
        const std::int32_t row = FCaretRow;
        const TDisplayCol col = FCaretCol;
        FMakingHit = true;
        SetSelLength(Len);
        FMakingHit = false;
        if (HandleAllocated() && Focused()) {
          const std::int32_t cols =
              FSelStartRow == FSelEndRow ? FSelEndCol - FSelStartCol : RowDisplayLength(FSelStartRow) - FSelStartCol;
          // The selection served to measure the hit, and the caret now goes back to its start.
          // This must come before the sizes are set below, because moving the caret runs
          // CreateCaret, which gives it its normal shape again.
          SetRowCol(row, col);
          HideCaret();
          FHitCaret = true;
          // The caret is drawn as wide as the hit: 5 columns of 10 pixels make 50. A hit that goes
          // on in further rows is covered to the end of its first row.
          FCaretWidth = std::max(2, cols * FColWidth);
          FCaretHeight = FCharHeight;
          CaretChanged();
          ShowCaret();
        }
      }
      break;
  }
  // Stored last, because setting the selection above may go through CleanSelection, which sets
  // this length to zero.
  FHitLength = Len;
}
