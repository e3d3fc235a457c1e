// The editor every window places: blank and tab marks, search hits, bracket pairs, guide lines, find next
// and previous, and drag and drop of text and files.
#include "editor/widget/TextEditorEx.h"

#include <algorithm>

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "editor/widget/EditorSupport.h"

namespace {

// The drag events ask for this format before plain text, so a drop that offers both is taken as
// files.
constexpr char kUriList[] = "text/uri-list";

TPoint ClientPoint(const QDropEvent* Event) {
  const QPoint p = Event->position().toPoint();
  return {p.x(), p.y()};
}

}  // namespace

// FHits points at the empty FNoHits until a row is asked for, so HitList() has a list to return
// from the start.
TTextEditorEx::TTextEditorEx(QWidget* Parent) : TTextEditor(Parent), FHits(&FNoHits) {
  FExMarks = CreateExMarks();
  FExMarks->OnChange = [this](void* Sender) { OptionChanged(Sender); };
  // The base press handler lets MouseDown drag a selection only for dmAutomatic. With dmManual,
  // mousePressEvent below starts a platform drag instead, which can also end in another window.
  FCaret.SelDragMode = dmManual;
  FVerticalLines.OnUpdate = [this] { InvalidateClient(); };
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

TTextEditorEx::~TTextEditorEx() = default;

std::unique_ptr<TTextEditorExMarks> TTextEditorEx::CreateExMarks() { return std::make_unique<TTextEditorExMarks>(); }

void TTextEditorEx::SetFindString(const AnsiString& Value) {
  // The repaint is needed only when the core reports a change and the find marks are showing;
  // nothing else painted here depends on the find string.
  if (FCore.SetFindString(Value) && FExMarks->FindMark.Visible()) InvalidateClient();
}

void TTextEditorEx::SetExSearchOptions(TExSearchOptions Value) {
  if (FCore.SetExSearchOptions(Value) && FExMarks->FindMark.Visible()) InvalidateClient();
}

bool TTextEditorEx::FindNext() { return ExFindNext(*this, FCore); }
bool TTextEditorEx::FindPrev() { return ExFindPrev(*this, FCore); }

std::int32_t TTextEditorEx::MakeHitList(std::int32_t Row) {
  // FHits borrows a list that belongs to FCore. Each method here that calls FCore.TextChanged()
  // therefore also points FHits back at FNoHits.
  FHits = &FCore.MakeHitList(*FStore, Row);
  return static_cast<std::int32_t>(FHits->size());
}

void TTextEditorEx::ShareRows(TTextEditorBase* Editor) {
  TTextEditor::ShareRows(Editor);
  FCore.TextChanged();
  FHits = &FNoHits;
}

void TTextEditorEx::DoChange() {
  // The hits are dropped before the base handler runs, so nothing it sets off can read hits that
  // belong to the old text.
  FCore.TextChanged();
  FHits = &FNoHits;
  TTextEditor::DoChange();
}

void TTextEditorEx::Refresh() {
  FCore.TextChanged();
  FHits = &FNoHits;
  TTextEditor::Refresh();
}

// ---------------------------------------------------------------- painting

void TTextEditorEx::PaintRect(QPainter& P, const QRect& R) {
  // DoDrawLine and the mark methods get no painter argument, so it is handed to them through
  // FPainter for the length of this call. They draw nothing while it is null.
  FPainter = &P;
  TTextEditor::PaintRect(P, R);
  // Guide lines come after the base painting and so lie over the text. They run the full client
  // height, and the clip keeps them inside the dirty rectangle; save and restore stop that clip
  // from reaching the caller.
  P.save();
  P.setClipRect(R);
  DrawVerticalLines();
  P.restore();
  FPainter = nullptr;
}

void TTextEditorEx::DoDrawLine(const TRect& ARect, const AnsiString& LineStr, std::int32_t X, std::int32_t Y,
                               std::int32_t Index, bool IsSelected) {
  TTextEditor::DoDrawLine(ARect, LineStr, X, Y, Index, IsSelected);
  if (FPainter == nullptr || !FExMarks->AnyVisible() || Index < 0 || Index >= RowCount()) return;
  const std::int32_t W = FColWidth;
  const std::int32_t left = ARect.Left;
  const std::int32_t right = ARect.Right;
  if (right <= left) return;
  // The marks are placed from the stored row, not from LineStr, because the walk below needs each
  // tab as a single byte to work out its width.
  const AnsiString& text = FStore->Get(Index);
  const TColumnKindOptions o = KindOptions();
  // The fallbacks also keep the remainders in nextCol from dividing by zero.
  const std::int32_t tab = o.TabSpaceCount > 0 ? o.TabSpaceCount : 8;
  const std::int32_t wrap = o.WrapByte > 0 ? o.WrapByte : 80;
  // Column after the byte at i (a character start) that begins at column col.
  auto nextCol = [&](std::size_t i, std::int32_t col) {
    // A tab fills up to the next tab stop. With stops of 8, a tab at column 3 first makes col 4,
    // then fill is 8 - (3 % 8 + 1) = 4, giving column 8. With word wrap at 10, a tab at column 8
    // is cut to a fill of 1 and ends at column 10, the wrap edge. A lead byte at the very end of
    // the row has no partner and counts as one column.
    const auto b = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(b) && i + 1 < text.size()) return col + 2;
    ++col;
    if (b == '\t') {
      std::int32_t fill = tab - ((col - 1) % tab + 1);
      if (o.WordWrap) fill = std::min(fill, wrap - ((col - 1) % wrap + 1));
      col += fill;
    }
    return col;
  };
  const TTextEditorExMarks& m = *FExMarks;
  const bool paren = m.ParenMark.Visible() && FCore.ParenFound;
  const bool perByte = m.DBSpaceMark.Visible() || m.SpaceMark.Visible() || m.TabMark.Visible() || paren;
  if (perByte) {
    std::int32_t col = 0;
    for (std::size_t i = 0; i < text.size();) {
      const auto b = static_cast<unsigned char>(text[i]);
      const bool dbl = IsLeadByte(b) && i + 1 < text.size();
      const std::int32_t x = X + col * W;
      // Columns only grow along the row, so nothing after this point can be visible.
      if (x >= right) break;
      const bool inside = x >= left && x < right;
      if (dbl) {
        // 81 40 is the double-byte space in CP932.
        if (m.DBSpaceMark.Visible() && b == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x40) {
          // When the rectangle begins in the middle of the character, only the right cell is
          // drawn. With W = 8, x = 100 and left = 108, x is outside but x + W is inside, so the
          // half mark is used.
          if (inside) DrawDBSpaceMark(x, Y, true);
          else if (x + W >= left && x + W < right) DrawDBSpaceMark(x, Y, false);
        }
      } else if (b == ' ') {
        if (m.SpaceMark.Visible() && inside) DrawSpaceMark(x, Y);
      } else if (b == '\t') {
        if (m.TabMark.Visible() && inside) DrawTabMark(x, Y);
      }
      if (paren) {
        for (const TParenInfo* p : {&FCore.Paren1, &FCore.Paren2}) {
          // Col is a 1-based byte position, hence i + 1. The width test still lets through a
          // bracket whose first cell is left of the rectangle but whose second cell reaches into
          // it.
          if (p->Row == Index && static_cast<std::size_t>(p->Col) == i + 1 &&
              x + W * static_cast<std::int32_t>(p->Text.size()) > left)
            DrawParenMark(x, Y, p->Text);
        }
      }
      col = nextCol(i, col);
      i += dbl ? 2 : 1;
    }
  }
  if (m.FindMark.Visible() && !FCore.FindString().empty()) {
    const THitList& hits = FCore.MakeHitList(*FStore, Index);
    if (hits.empty()) return;
    // Hits are counted in bytes from the start of the whole line, which may be wrapped over
    // several rows, so they are compared with this row's own range. For a row covering 80 to 160,
    // a hit with Position 79 and Length 4 spans 78 to 82; here it is cut to row bytes 0 to 2, and
    // the row before draws the rest.
    const std::int32_t rowStart = TTextEditorExCore::LineOffset(*FStore, Index, 0);
    const std::int32_t rowEnd = rowStart + static_cast<std::int32_t>(text.size());
    std::size_t at = 0;  // a column cursor that only moves forward: hits come in text order
    std::int32_t atCol = 0;
    auto colOf = [&](std::size_t byte) {
      // Calls must come with bytes that do not decrease, as the cursor cannot go back; in return
      // the row is walked only once for all its hits. A byte in the middle of a double-byte
      // character gives the column after that character.
      while (at < byte && at < text.size()) {
        atCol = nextCol(at, atCol);
        at += IsLeadByte(text[at]) && at + 1 < text.size() ? 2 : 1;
      }
      return atCol;
    };
    for (const THit& h : hits) {
      const std::int32_t a = h.Position - 1, b = a + h.Length;
      // Later hits start further on, so the first one past the row ends the loop, while hits that
      // end before the row are only skipped.
      if (a >= rowEnd) break;
      if (b <= rowStart) continue;
      const std::int32_t c1 = colOf(static_cast<std::size_t>(std::max(a, rowStart) - rowStart));
      const std::int32_t c2 = colOf(static_cast<std::size_t>(std::min(b, rowEnd) - rowStart));
      const std::int32_t x1 = std::max(X + c1 * W, left), x2 = std::min(X + c2 * W, right);
      if (x1 < x2) DrawFindMark(x1, x2, Y);
    }
  }
}

void TTextEditorEx::DrawDBSpaceMark(std::int32_t X, std::int32_t Y, bool Whole) {
  if (FPainter == nullptr) return;
  const std::int32_t W = FColWidth, H = FRowHeight;
  FPainter->setPen(EditorColor(FExMarks->DBSpaceMark.Color(), Qt::gray));
  FPainter->setBrush(Qt::NoBrush);
  if (Whole) {
    // A one-pixel pen covers one pixel more than the given width and height, so the right edge
    // falls on X + 2 * W - 2 and the bottom on Y + H - 3, the same pixels the polyline below uses.
    FPainter->drawRect(X, Y + 1, 2 * W - 2, H - 4);
  } else {
    // The left side stays open because the box goes on into the cell that is not being painted.
    const QPoint pts[] = {{X + W, Y + 1}, {X + 2 * W - 2, Y + 1}, {X + 2 * W - 2, Y + H - 3}, {X + W - 1, Y + H - 3}};
    FPainter->drawPolyline(pts, 4);
  }
}

void TTextEditorEx::DrawSpaceMark(std::int32_t X, std::int32_t Y) {
  if (FPainter == nullptr) return;
  FPainter->setPen(EditorColor(FExMarks->SpaceMark.Color(), Qt::gray));
  FPainter->setBrush(Qt::NoBrush);
  FPainter->drawRect(X, Y + 1, FColWidth - 2, FRowHeight - 4);
}

void TTextEditorEx::DrawTabMark(std::int32_t X, std::int32_t Y) {
  if (FPainter == nullptr) return;
  const std::int32_t H = FRowHeight;
  // The arrow fills only the tab's first cell, however wide the tab is. For a row height of 16 the
  // shaft lies 8 pixels down, and the head is 3 pixels, since 16 / 8 = 2 is below the minimum.
  const std::int32_t M = Y + H / 2, S = std::max(H / 8, 3), R = X + FColWidth - 1;
  FPainter->setPen(EditorColor(FExMarks->TabMark.Color(), Qt::gray));
  FPainter->drawLine(X + 1, M, R, M);
  FPainter->drawLine(R, M, R - S, M - S);
  FPainter->drawLine(R, M, R - S, M + S);
}

void TTextEditorEx::DrawFindMark(std::int32_t X1, std::int32_t X2, std::int32_t Y) {
  if (FPainter == nullptr || X2 <= X1) return;
  const std::int32_t y = Y + FRowHeight - 1;
  FPainter->setPen(EditorColor(FExMarks->FindMark.Color(), Qt::gray));
  // X2 is exclusive while drawLine includes its end point, hence the - 1.
  FPainter->drawLine(X1, y, X2 - 1, y);
}

void TTextEditorEx::DrawParenMark(std::int32_t X, std::int32_t Y, const AnsiString& Text) {
  if (FPainter == nullptr) return;
  const std::int32_t len = static_cast<std::int32_t>(Text.size());
  // One byte takes one column, so a double-byte bracket of two bytes gets two cells. The fill
  // covers the character already painted, which is why it is drawn again on top.
  const QRect r(X, Y, FColWidth * len, FRowHeight);
  FPainter->fillRect(r, EditorColor(FExMarks->ParenMark.Color(), Qt::gray));
  DrawChars(*FPainter, Text, 0, len, X, Y, r, EditorColor(FontColor, Qt::black), FontStyle);
}

void TTextEditorEx::DrawVerticalLine(std::int32_t Index) {
  if (FPainter == nullptr || Index < 0 || Index >= FVerticalLines.Count()) return;
  const TVerticalLine& line = FVerticalLines.Items(Index);
  if (!line.Visible()) return;
  const std::int32_t L = LeftMarginWidth();
  // The sum is made in 64 bits so that a large position times the column width cannot overflow.
  const std::int64_t x = static_cast<std::int64_t>(L) - FHorzOffset + static_cast<std::int64_t>(FColWidth) * line.Position();
  // A line scrolled to the left of the text area would cross the margin, so it is left out. The
  // upper bound keeps the casts to int valid.
  if (x < L || x > INT32_MAX) return;
  FPainter->setPen(EditorColor(line.Color(), Qt::black));
  FPainter->drawLine(static_cast<int>(x), TopMarginHeight(), static_cast<int>(x), ClientHeight() - 1);
}

void TTextEditorEx::DrawVerticalLines() {
  for (std::int32_t i = 0; i < FVerticalLines.Count(); ++i) DrawVerticalLine(i);
}

// ---------------------------------------------------------------- caret and brackets

void TTextEditorEx::InvalidateParenRows(const TParenInfo& A, const TParenInfo& B, bool Found) {
  if (A.Row >= 0) InvalidateRow(A.Row);
  // The partner's row is skipped when it is the same row, which has just been invalidated.
  if (Found && B.Row >= 0 && B.Row != A.Row) InvalidateRow(B.Row);
}

void TTextEditorEx::DoCaretMoved() {
  TTextEditor::DoCaretMoved();
  if (!FExMarks->ParenMark.Visible()) return;
  // The search overwrites the pair in FCore, so copies are taken first. The old rows need a
  // repaint to lose their marks and the new rows to gain them; an unchanged pair costs no repaint.
  const TParenInfo old1 = FCore.Paren1, old2 = FCore.Paren2;
  const bool oldFound = FCore.ParenFound;
  FCore.FindParenAtCaret(*FStore, FCaretRow, CaretByteIndex());
  if (oldFound == FCore.ParenFound && old1 == FCore.Paren1 && old2 == FCore.Paren2) return;
  if (oldFound) InvalidateParenRows(old1, old2, true);
  if (FCore.ParenFound) {
    InvalidateParenRows(FCore.Paren1, FCore.Paren2, true);
  }
}

// ---------------------------------------------------------------- selection dragging

void TTextEditorEx::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && !(Event->modifiers() & Qt::ShiftModifier) &&
      FCaret.SelDragMode == dmManual) {
    const QPoint pt = Event->position().toPoint();
    TDisplayCol col;
    std::int32_t row;
    if (SelDragHit(pt.x(), pt.y(), row, col)) {
      // This path returns without the base handler, so it has to take the focus itself.
      if (!hasFocus()) setFocus(Qt::MouseFocusReason);
      HideCaretNested();
      SetRowCol(row, col);
      ShowCaretNested();
      SaveDragCaret();  // where the caret comes back to when the drag ends elsewhere
      Event->accept();
      // The call blocks until the drag ends. The caret must be saved before it, because drag moves
      // over this editor carry the caret along and dragEnterEvent does not save it for an own
      // drag.
      StartDrag();
      return;
    }
  }
  TTextEditor::mousePressEvent(Event);
}

void TTextEditorEx::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The base handler goes through mousePressEvent again, which puts the caret under the mouse, so
  // the token is taken from the new place.
  TTextEditor::mouseDoubleClickEvent(Event);
  if (Event->button() == Qt::LeftButton) TokenFromCaret();
}

std::unique_ptr<QMimeData> TTextEditorEx::BeginOwnDrag() {
  auto data = std::make_unique<QMimeData>();
  TStandInList standIns;
  const AnsiString text = GetSelText(&standIns);
  PutEditorText(*data, text, standIns);
  // FOwnData is kept only to recognise the running drag. The data itself belongs to the caller,
  // and StartDrag passes it on to the QDrag.
  FOwnData = data.get();
  FOwnDrag = true;
  return data;
}

void TTextEditorEx::EndOwnDrag() {
  // From here on IsOwnDrag answers false, so a later drag from elsewhere is treated as foreign.
  FOwnData = nullptr;
  if (FOwnDrag) RestoreDragCaret();  // not dropped here: the caret goes back
  FOwnDrag = false;
}

void TTextEditorEx::StartDrag() {
  std::unique_ptr<QMimeData> data = BeginOwnDrag();
  // exec runs an event loop in which the QDrag may be deleted, so the guarded pointer is tested
  // before it is used again.
  QPointer<QDrag> drag = new QDrag(this);
  drag->setMimeData(data.release());
  // The resulting action is not looked at: DropText carries out a move within this editor itself,
  // and a drop elsewhere leaves the text here in place.
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  if (drag) drag->deleteLater();
  EndOwnDrag();
}

bool TTextEditorEx::IsOwnDrag(const QDropEvent* Event) const {
  // Either match will do, since the event may carry a different QMimeData object from the one the
  // drag was given.
  return FOwnData != nullptr && (Event->mimeData() == FOwnData || Event->source() == this);
}

void TTextEditorEx::SaveDragCaret() {
  FDragRow = FCaretRow;
  FDragCol = FCaretCol;
}

void TTextEditorEx::RestoreDragCaret() { SetRowCol(FDragRow, FDragCol); }

void TTextEditorEx::MoveCaretToPoint(const TPoint& Point) {
  TDisplayCol col;
  std::int32_t row;
  // A point above the text, over the top margin, is raised to the first text line, and a negative
  // row becomes row 0.
  PosToRowCol(Point.X, std::max(Point.Y, TopMarginHeight()), true, col, row);
  SetRowCol(std::max(0, row), col);
}

// ---------------------------------------------------------------- being dragged over

bool TTextEditorEx::AcceptsDrag(const QMimeData* Data) const {
  if (Data == nullptr) return false;
  // A list without local files, such as a web address, does not count as files; it can still be
  // accepted as text.
  if (Data->hasFormat(kUriList) && !LocalFilesFromUriList(Data->data(kUriList).toStdString()).empty()) return true;
  return Data->hasText();
}

void TTextEditorEx::dragEnterEvent(QDragEnterEvent* Event) {
  if (!AcceptsDrag(Event->mimeData())) {
    Event->ignore();
    return;
  }
  // An own drag saved its caret at the press. Saving again when it leaves and comes back would not
  // be needed and could replace that starting place.
  if (!IsOwnDrag(Event)) SaveDragCaret();
  dragMoveEvent(Event);
}

void TTextEditorEx::dragMoveEvent(QDragMoveEvent* Event) {
  if (!AcceptsDrag(Event->mimeData())) {
    Event->ignore();
    return;
  }
  if (!hasFocus()) setFocus(Qt::OtherFocusReason);
  MoveCaretToPoint(ClientPoint(Event));
  // Only text from this editor is moved, and Ctrl turns that into a copy. Foreign text is always
  // copied, so its source is not told to delete it.
  const bool move = IsOwnDrag(Event) && !(Event->modifiers() & Qt::ControlModifier);
  Event->setDropAction(move ? Qt::MoveAction : Qt::CopyAction);
  Event->accept();
}

void TTextEditorEx::dragLeaveEvent(QDragLeaveEvent* Event) {
  // Only the caret comes back; the focus stays.
  RestoreDragCaret();
  Event->accept();
}

void TTextEditorEx::dropEvent(QDropEvent* Event) {
  const QMimeData* data = Event->mimeData();
  const TPoint point = ClientPoint(Event);
  const Qt::KeyboardModifiers keys = Event->modifiers();
  if (data != nullptr && data->hasFormat(kUriList)) {
    TDropFiles drop{LocalFilesFromUriList(data->data(kUriList).toStdString())};
    if (!drop.Files.empty()) {
      DoDropFiles(drop, keys, point);
      // Copy is reported whatever keys are held, so the source is not told that its files were
      // moved.
      Event->setDropAction(Qt::CopyAction);
      Event->accept();
      return;
    }
  }
  if (data == nullptr || !data->hasText()) {
    Event->ignore();
    return;
  }
  const bool own = IsOwnDrag(Event);
  const bool copy = (keys & Qt::ControlModifier) != 0;
  Event->setDropAction(own && !copy ? Qt::MoveAction : Qt::CopyAction);
  Event->accept();
  if (own) {
    // The event's text is not needed, because an own drop works on the selection that is still in
    // the rows.
    DropText(AnsiString(), true, point, copy);
    return;
  }
  const QString text = data->text();
  TStandInList standIns;
  int dropped = 0;
  const AnsiString ansi = TakeEditorText(*data, standIns, dropped);
  if (OnLossyText && EditorAlters(text)) {
    // The question waits until the drop has ended: the dragging program waits for that end meanwhile.
    QTimer::singleShot(0, this, [this, text, ansi, point, copy, standIns, dropped] {
      // By now the drop event and its data may be gone, so this works on captured copies. With the
      // editor as the timer's context, it does not run once the editor is destroyed.
      if (!AcceptForeignText(text)) return;
      TellControlsDropped(dropped);
      DropText(ansi, false, point, copy, standIns);
    });
    return;
  }
  TellControlsDropped(dropped);
  DropText(ansi, false, point, copy, standIns);
}

void TTextEditorEx::DoDropFiles(const TDropFiles& Drop, Qt::KeyboardModifiers KeyState, const TPoint& Point) {
  // The names are stored before the handler is called, so DropFileList() already shows this drop
  // inside OnDropFiles.
  GetDropFiles(Drop, FCore.DroppedFiles);
  if (OnDropFiles) OnDropFiles(this, Drop, KeyState, Point);
}

void TTextEditorEx::DropText(const AnsiString& Text, bool Own, const TPoint& Point, bool Copy,
                             const TStandInList& StandIns) {
  FOwnDrag = false;  // dropped here: the drag source leaves the caret alone
  TDisplayCol col;
  std::int32_t row;
  PosToRowCol(Point.X, std::max(Point.Y, TopMarginHeight()), true, col, row);
  row = std::max(0, row);
  // This must be tested before the caret moves, while the selection still stands as it was
  // dragged.
  if (Own && IsSelectedPos(row, col)) {
    CleanSelection();  // onto its own selection: nothing changes
    return;
  }
  // An own drop keeps its selection, as that is the source for the copy or move below.
  if (!Own) CleanSelection();
  SetRowCol(row, col);  // the caret's place is a character start
  // The calls from here on go by the caret rather than by row and col, since SetRowCol may have
  // settled on a slightly different column.
  if (!Own) SetSelTextBuf(Text, &StandIns);
  else if (Copy) CopySelectionTo(FCaretRow, FCaretCol);
  else DropSelection(FCaretRow, FCaretCol);
}
