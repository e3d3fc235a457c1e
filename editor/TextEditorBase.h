// The editor control without its window: options, metrics, caret, scrolling, positions, offsets, selection.
// The Qt widget derives from it and supplies font metrics, the caret glyph and the pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/EditorUtils.h"
#include "editor/TextEditorHost.h"
#include "editor/TextEditorOptions.h"
#include "editor/TextEditorScreen.h"
#include "editor/TextEditorScreenStrings.h"
#include "editor/TextEditorStrings.h"

using TDisplayCol = std::int32_t;  // 0-based display column
using TByteIndex = std::int32_t;   // 0-based byte index within a row

struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  [[nodiscard]] bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

struct TPoint {
  std::int32_t X = 0, Y = 0;
};

// Selection state.
inline constexpr std::uint8_t ssNoSelection = 0, ssSelecting = 1, ssSelected = 2, ssHitShown = 3;

// The horizontal range never shrinks below this many columns; a wider row widens it.
inline constexpr TDisplayCol kMaxColumns = 1000;

using TDrawLineEvent = std::function<void(void* Sender, const AnsiString& LineStr, std::int32_t X, std::int32_t Y,
                                          std::int32_t Index, const TRect& ARect, bool Selected)>;
using TSelectionChangeEvent = std::function<void(void* Sender, bool Selected)>;

class TTextEditorBase : public TTextEditorHost {
public:
  TTextEditorBase();
  ~TTextEditorBase() override;

  // --- row store interface ---
  [[nodiscard]] TTextEditorScreenStrings* ScreenStrings() override { return FStore.get(); }
  [[nodiscard]] std::int32_t CaretRow() const override { return FCaretRow; }
  [[nodiscard]] std::int32_t CaretCol() const override { return FCaretCol; }
  void SetRow(std::int32_t Row) override;
  void SetCol(std::int32_t Col) override;
  [[nodiscard]] std::int32_t TopRow() const override { return FTopRow; }
  void SetTopRow(std::int32_t Row) override;
  void SetCaretByOffset(std::int32_t Row, std::int32_t Offset) override;
  void HideCaretNested() override;
  void ShowCaretNested() override;
  void CleanSelection() override;
  void LinesUpdateState(bool Updating) override;
  void RowsRewrapping() override;
  void RowsRewrapped() override;
  [[nodiscard]] THighlighter* ActiveHighlighter() override;
  [[nodiscard]] std::int32_t RowHeight() const override { return FRowHeight; }
  [[nodiscard]] std::int32_t ScreenHeight() const override { return FScreenHeight; }
  [[nodiscard]] std::int32_t TabSpaceCount() const override { return FCaret.TabSpaceCount(); }
  [[nodiscard]] bool InitBracketsFull() const override { return FSpeed.InitBracketsFull; }
  void InvalidateRow(std::int32_t Row) override;
  void InvalidateRows(std::int32_t Row1, std::int32_t Row2) override;
  void ScrollImagebarRows(std::int32_t Row, std::int32_t Count) override;
  void ScrollTextRows(std::int32_t Row, std::int32_t Count) override;
  void InvalidateLeftbar(std::int32_t Row1, std::int32_t Row2) override;
  void InvalidateClient() override;
  [[nodiscard]] std::int32_t VisibleRowCount() const override { return FVisibleRows; }
  [[nodiscard]] bool ImagebarVisible() const override { return FImagebar.Visible(); }
  [[nodiscard]] TLeftbarNumbers LeftbarNumbers() const override;
  void DoChange() override;
  void Refresh() override;

  // --- options ---
  [[nodiscard]] TTextEditorCaret& Caret() { return FCaret; }
  void SetCaret(const TTextEditorCaret& Value) { FCaret.Assign(Value); }
  [[nodiscard]] TTextEditorImagebar& Imagebar() { return FImagebar; }
  void SetImagebar(const TTextEditorImagebar& Value) { FImagebar.Assign(Value); }
  [[nodiscard]] TTextEditorLeftbar& Leftbar() { return FLeftbar; }
  void SetLeftbar(const TTextEditorLeftbar& Value) { FLeftbar.Assign(Value); }
  [[nodiscard]] TTextEditorMarks& Marks() { return FMarks; }
  void SetMarks(const TTextEditorMarks& Value) { FMarks.Assign(Value); }
  [[nodiscard]] TTextEditorMargin& Margin() { return FMargin; }
  void SetMargin(const TTextEditorMargin& Value) { FMargin.Assign(Value); }
  [[nodiscard]] TTextEditorRuler& Ruler() { return FRuler; }
  void SetRuler(const TTextEditorRuler& Value) { FRuler.Assign(Value); }
  [[nodiscard]] TTextEditorSpeed& Speed() { return FSpeed; }
  void SetSpeed(const TTextEditorSpeed& Value) { FSpeed = Value; }
  [[nodiscard]] TTextEditorViewInfo& View() { return *FView; }
  void SetView(TTextEditorViewInfo& Value);
  [[nodiscard]] TTextEditorWrapOption& WrapOption() { return FStore->WrapOption(); }
  void SetWrapOption(const TTextEditorWrapOption& Value) { FStore->WrapOption().Assign(Value); }
  [[nodiscard]] bool WordWrap() const { return FStore->WordWrap(); }
  void SetWordWrap(bool Value) { FStore->SetWordWrap(Value); }
  [[nodiscard]] THighlighter* Highlighter() const { return FHighlighter; }
  // Not owned; the owner clears it (SetHighlighter(nullptr)) before the highlighter goes.
  void SetHighlighter(THighlighter* Value);
  [[nodiscard]] TTextEditorHitStyle HitStyle() const { return FHitStyle; }
  void SetHitStyle(TTextEditorHitStyle Value);
  [[nodiscard]] bool ReadOnly() const { return FReadOnly; }
  virtual void SetReadOnly(bool Value) { FReadOnly = Value; }
  [[nodiscard]] TScrollStyle ScrollBars() const { return FScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  [[nodiscard]] std::int32_t UndoListMax() const { return FStore->UndoObj().UndoListMax; }
  void SetUndoListMax(std::int32_t Value) { FStore->UndoObj().SetUndoListMax(Value); }
  [[nodiscard]] TTextEditorStrings& Lines() { return *FLines; }
  // Source's lines replace the text (every editor on the store refreshes).
  void SetLines(const TTextEditorStrings& Source) { FLines->Assign(Source); }
  bool WantReturns = true;
  bool WantTabs = true;
  bool Modified = false;
  // The editor's own colours (Color, Font.Color) and font style; the widget keeps them in step with its font.
  TColor Color = clWhite;
  TColor FontColor = clBlack;
  TFontStyles FontStyle = 0;

  // --- events ---
  TNotifyEvent OnCaretMoved, OnChange, OnSelectionModeChange, OnTopColChange, OnTopRowChange;
  TDrawLineEvent OnDrawLine;
  TSelectionChangeEvent OnSelectionChange;

  // --- sharing, undo ---
  // Both editors show one text from now on.
  virtual void ShareRows(TTextEditorBase* Editor);
  [[nodiscard]] virtual bool CanUndo() const { return FStore->UndoObj().CanUndo(); }
  [[nodiscard]] virtual bool CanRedo() const { return FStore->UndoObj().CanRedo(); }
  virtual void Undo();
  virtual void Redo();

  // --- rows ---
  [[nodiscard]] std::int32_t RowCount() const { return FStore->Count(); }
  [[nodiscard]] std::uint8_t GetRowAttribute(std::int32_t Row) const { return FStore->ScreenRowAttribute(Row); }
  [[nodiscard]] AnsiString GetRowString(std::int32_t Row) const;
  [[nodiscard]] bool GetRowState(std::int32_t Row, TRowAttributeData& Data) const;
  [[nodiscard]] std::uint16_t GetRowMarks(std::int32_t Row) const;
  void SetRowMarks(std::int32_t Row, std::uint16_t Marks);
  [[nodiscard]] std::uint8_t ScreenRowAttribute(std::int32_t Row) const { return FStore->ScreenRowAttribute(Row); }

  // --- selection ---
  [[nodiscard]] std::uint8_t SelectionState() const { return FSelState; }
  [[nodiscard]] bool Selected() const { return FSelState == ssSelected; }
  [[nodiscard]] bool SelectionShown() const { return FSelState == ssSelected || FSelState == ssHitShown; }
  [[nodiscard]] bool HitSelected() const {
    return FSelState == ssSelected || (FSelState == ssHitShown && FHitStyle == hsDraw);
  }
  [[nodiscard]] bool HitShown() const { return FSelState == ssHitShown; }
  [[nodiscard]] bool SelDragging() const { return false; }
  [[nodiscard]] bool BoxSelection() const { return FBoxSelection; }
  void SetBoxSelection(bool Value);
  void InitSelection();
  void StartSelecting();
  void ExtendSelection();
  void UpdateSelection();
  void SelectAll();
  // Selection range: rows, display columns (end exclusive), byte indexes (end inclusive).
  [[nodiscard]] std::int32_t SelStartRow() const { return FSelStartRow; }
  [[nodiscard]] std::int32_t SelEndRow() const { return FSelEndRow; }
  [[nodiscard]] TDisplayCol SelStartCol() const { return FSelStartCol; }
  [[nodiscard]] TDisplayCol SelEndCol() const { return FSelEndCol; }
  [[nodiscard]] TByteIndex SelStartIndex() const { return FSelStartIndex; }
  [[nodiscard]] TByteIndex SelEndIndex() const { return FSelEndIndex; }
  [[nodiscard]] std::int32_t HitLength() const { return FHitLength; }

  // --- byte offsets ---
  [[nodiscard]] std::int32_t GetSelStart() const;
  [[nodiscard]] std::int32_t GetSelLength() const;
  // StandIns, when given, gets the "?" of the text that stand for lost characters.
  [[nodiscard]] AnsiString GetSelText(TStandInList* StandIns = nullptr) const;
  void SetSelStart(std::int32_t Offset);
  void SetSelLength(std::int32_t Len);
  void SetHitSelLength(std::int32_t Len);
  [[nodiscard]] std::int32_t TextLength() const;

  // --- view ---
  [[nodiscard]] TDisplayCol LeftCol() const { return FLeftCol; }
  void SetLeftCol(TDisplayCol Col);
  void SetRowCol(std::int32_t Row, TDisplayCol Col);
  void ScrollCaret();
  void ScrollRows(std::int32_t N);
  void UpdateScrollBars();
  [[nodiscard]] std::int32_t MaxTopRow() const { return FMaxTopRow; }
  [[nodiscard]] TDisplayCol MaxLeftCol() const;
  // Columns the view spans: the widest row, at least kMaxColumns; a free caret may go this far.
  [[nodiscard]] TDisplayCol ColumnLimit() const { return std::max(kMaxColumns, FWidestCol); }

  // --- positions ---
  [[nodiscard]] AnsiString RowMap(std::int32_t Row) const;
  [[nodiscard]] TColumnKindOptions KindOptions() const;
  void AdjustCol(bool Vertical, std::int32_t Direction);
  [[nodiscard]] bool WordStep(std::int32_t& Row, TDisplayCol& Col, std::int32_t Direction);
  [[nodiscard]] std::int32_t RowColToOffset(std::int32_t FirstRow, std::int32_t Row, TDisplayCol Col) const;
  void PosToRowCol(std::int32_t X, std::int32_t Y, bool Nearest, TDisplayCol& Col, std::int32_t& Row) const;
  [[nodiscard]] virtual bool TextPosFromPoint(TPoint Pt, std::int32_t& Row, TByteIndex& Index) const;
  [[nodiscard]] TByteIndex RowColToStrIndex(std::int32_t Row, TDisplayCol Col) const;
  // The caret's byte index in its row (a column past the row end counts as the row end).
  [[nodiscard]] TByteIndex CaretByteIndex() const;
  [[nodiscard]] std::int32_t RowDisplayLength(std::int32_t Row) const;
  // Tabs expanded to spaces; with MaxCols >= 0 only as far as that many columns (plus the character there).
  [[nodiscard]] AnsiString GetDisplayRowText(std::int32_t Row, std::int32_t MaxCols = -1) const;
  [[nodiscard]] std::int32_t RowToLineIndex(std::int32_t Row) const;
  [[nodiscard]] static TByteIndex NextColBoundary(const AnsiString& Map, TDisplayCol Col);
  [[nodiscard]] static TByteIndex PrevColBoundary(const AnsiString& Map, TDisplayCol Col);
  // The token under a point: its text and kind; empty and 0 off the text. Owner null: the plain token parser.
  virtual void TokenFromPos(TPoint Pt, TTextEditorBase* Owner, AnsiString& Token, bool KeepState,
                            std::int32_t& Kind);
  virtual void SelectTokenFromPos(TPoint Pt, TTextEditorBase* Owner, bool KeepState);
  [[nodiscard]] std::int32_t TokenKindAtPos(TPoint Pt);
  [[nodiscard]] AnsiString TokenStringAtPos(TPoint Pt);
  [[nodiscard]] std::int32_t TokenKindAtCaret();
  [[nodiscard]] AnsiString TokenStringAtCaret();
  void TokenFromCaret();
  void SelectTokenAtPos(TPoint Pt);

  // --- metrics ---
  void InitDrawInfo();
  void ReinitDrawInfo();
  [[nodiscard]] std::int32_t CharHeight() const { return FCharHeight; }
  [[nodiscard]] std::int32_t ColWidth() const { return FColWidth; }
  [[nodiscard]] std::int32_t VisibleColCount() const { return FVisibleCols; }
  [[nodiscard]] std::int32_t RulerHeight() const { return FRulerHeight; }
  [[nodiscard]] std::int32_t ImagebarWidth() const { return FImagebarWidth; }
  [[nodiscard]] std::int32_t LeftbarWidth() const { return FLeftbarWidth; }
  [[nodiscard]] std::int32_t LeftbarDigits() const { return FLeftbarDigits; }
  [[nodiscard]] std::int32_t TopMarginHeight() const { return FMargin.Top() + FRulerHeight; }
  [[nodiscard]] std::int32_t LeftMarginWidth() const { return FMargin.Left() + FImagebarWidth + FLeftbarWidth; }
  [[nodiscard]] std::int32_t HorzOffset() const { return FHorzOffset; }
  [[nodiscard]] bool ItalicMode() const { return FItalicMode; }
  [[nodiscard]] std::int32_t UnderlinePos(std::int32_t Row) const;
  // The caret-row underline is drawn now.
  [[nodiscard]] bool UnderlineShown() const;
  [[nodiscard]] bool InitLeftbarColumn();
  // The ruler cell of a column (empty when the ruler or the column is not shown), and its repaint with and
  // without the caret-column mark.
  [[nodiscard]] TRect RulerCellRect(TDisplayCol Col) const;
  void DrawRulerMark(TDisplayCol Col);
  void EraseRulerMark(TDisplayCol Col);

  // --- caret ---
  void HideCaret();
  void ShowCaret();
  [[nodiscard]] bool CaretOutOfView() const;
  void SetCaretPos();
  void CreateCaret();
  void UpdateCaret();
  void CaretPixelPos(std::int32_t& X, std::int32_t& Y) const;
  [[nodiscard]] bool CaretShown() const { return FCaretShown; }
  // Width and height of the caret made by CreateCaret (the hit block for hsCaret).
  [[nodiscard]] std::int32_t CaretWidth() const { return FCaretWidth; }
  [[nodiscard]] std::int32_t CaretHeight() const { return FCaretHeight; }
  void HideUnderline();
  void ShowUnderline();

  // The option objects report here.
  virtual void OptionChanged(void* Sender);

protected:
  // --- what the window supplies ---
  // Character height (with external leading) and average character width of the font.
  virtual void FontMetrics(std::int32_t& Height, std::int32_t& AveCharWidth) const {
    Height = 16;
    AveCharWidth = 8;
  }
  // Outer size less the scroll bars shown.
  [[nodiscard]] virtual std::int32_t ClientWidth() const { return 400; }
  [[nodiscard]] virtual std::int32_t ClientHeight() const { return 300; }
  [[nodiscard]] virtual bool HandleAllocated() const { return true; }
  [[nodiscard]] virtual bool LeftButtonDown() const { return false; }
  // Pixels: mark an area for repainting, paint what is marked now, move an area's pixels.
  virtual void InvalidateRect(const TRect&) {}
  virtual void UpdateWindow() {}
  virtual void ScrollWindow(std::int32_t, std::int32_t, const TRect&) {}
  virtual void ScrollBarsChanged() {}
  virtual void SetRedraw(bool) {}
  // The caret glyph.
  virtual void CaretChanged() {}
  virtual void SetImePos() {}

  virtual void DoCaretMoved();
  virtual void DoSelectionChange(bool IsSelected);
  virtual void DoSelectionModeChange();
  virtual void DoTopColChange();
  virtual void DoTopRowChange();
  virtual void DoDrawLine(const TRect& ARect, const AnsiString& LineStr, std::int32_t X, std::int32_t Y,
                          std::int32_t Index, bool IsSelected);

  [[nodiscard]] bool FindToken(TPoint Pt, TTextEditorBase* Owner, bool KeepState, AnsiString& Token,
                               std::int32_t& Kind, std::int32_t& FirstRow, std::int32_t& Start);
  void ScrollClient(std::int32_t Dx, std::int32_t Dy, const TRect& ScrollRect);
  void UpdateSelectionArea();
  void InvalidateSelectionRows();
  [[nodiscard]] std::int32_t LastPaintRow() const;
  [[nodiscard]] std::int32_t ScrollRowLimit() const;
  [[nodiscard]] TRect RowRect(std::int32_t Row1, std::int32_t Row2, std::int32_t Left) const;
  void ClearHitCaret();
  [[nodiscard]] std::int32_t RowByteLength(std::int32_t Row) const;
  // The caret after an edit, by offset from Row, and in view; also reaches the empty place after a text ending
  // with CR LF.
  void PlaceCaret(std::int32_t Row, std::int32_t Offset);
  [[nodiscard]] TPoint CaretPoint() const;
  // The widest row's display length: measured over all rows, or widened by the rows an edit wrote.
  void MeasureWidestRow();
  void WidenForRows(std::int32_t Row, std::int32_t Count);

  std::shared_ptr<TTextEditorScreenStrings> FStore;
  std::unique_ptr<TTextEditorStrings> FLines;
  std::unique_ptr<TTextEditorScreen> FScreen;
  std::unique_ptr<TTextEditorViewInfo> FView;
  TDelimiterSet FDelimiters;
  TTextEditorCaret FCaret;
  TTextEditorMarks FMarks;
  TTextEditorMargin FMargin;
  TTextEditorImagebar FImagebar;
  TTextEditorLeftbar FLeftbar;
  TTextEditorRuler FRuler;
  TTextEditorSpeed FSpeed;
  THighlighter* FHighlighter = nullptr;
  TTextEditorHitStyle FHitStyle = hsSelect;
  TScrollStyle FScrollBars = ssNone;
  bool FReadOnly = false;

  std::int32_t FCaretRow = 0;
  TDisplayCol FCaretCol = 0;
  TDisplayCol FRememberCol = 0;
  bool FRemembered = false;
  std::int32_t FTopRow = 0;
  TDisplayCol FLeftCol = 0;
  std::int32_t FHorzOffset = 0;
  std::int32_t FMaxTopRow = 0;
  TDisplayCol FWidestCol = 0;
  bool FCaretShown = false;
  std::int32_t FCaretHideCount = 0;
  std::int32_t FUnderlineHideCount = 0;
  bool FUpdateLock = false;
  bool FLinesUpdating = false;
  std::int32_t FCaretWidth = 2, FCaretHeight = 16;
  bool FHitCaret = false;

  std::int32_t FCharHeight = 16, FColWidth = 8, FRowHeight = 16, FRulerHeight = 0;
  std::int32_t FImagebarWidth = 0, FLeftbarWidth = 0, FLeftbarDigits = 4;
  std::int32_t FVisibleRows = 1, FVisibleCols = 1, FScreenHeight = 300;
  bool FItalicMode = false;

  std::uint8_t FSelState = ssNoSelection;
  bool FMakingHit = false;
  bool FBoxSelection = false;
  std::int32_t FAnchorRow = 0;
  TByteIndex FAnchorIndex = 0;
  TDisplayCol FAnchorCol = 0;
  std::int32_t FSelStartRow = 0, FSelEndRow = 0;
  TDisplayCol FSelStartCol = 0, FSelEndCol = 0;
  TByteIndex FSelStartIndex = 0, FSelEndIndex = 0;
  struct TPainted {
    std::int32_t StartRow = 0, EndRow = 0;
    TDisplayCol StartCol = 0, EndCol = 0;
    bool Drawn = false;
  } FLastPainted;
  std::int32_t FHitLength = 0;
  // A place in the text that a re-wrap keeps: its line (-1: the empty place after the final line end), its byte
  // offset in the line, and the columns a free caret stands past the line's end.
  struct TTextPlace {
    std::int32_t Line = 0, Offset = 0, Beyond = 0;
  };
  [[nodiscard]] TTextPlace PlaceOf(std::int32_t Row, TByteIndex Index) const;
  // The row that holds the place now.
  [[nodiscard]] std::int32_t RowOfPlace(const TTextPlace& Place) const;
  TTextPlace FWrapCaret, FWrapTop;
  bool FWrapCaretShown = false;
};
