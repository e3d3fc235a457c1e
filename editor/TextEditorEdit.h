// Editing on top of the window-less editor: text insertion and deletion, box paste, clipboard, selection
// drags, row selection, row marks, the Enter/Backspace/Delete/Tab keys, the navigation key table, mouse
// selection and the edit-control requests as typed methods. The widget maps its input events onto these.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/TextEditorBase.h"

// What the editor needs of a clipboard. Texts are CP932 with CR LF line ends.
class TEditorClipboard {
public:
  TEditorClipboard() = default;
  TEditorClipboard(const TEditorClipboard&) = delete;
  TEditorClipboard& operator=(const TEditorClipboard&) = delete;
  virtual ~TEditorClipboard() = default;
  [[nodiscard]] virtual bool HasText() const = 0;
  // The text; Box tells whether it was copied from a box selection. StandIns, when given, gets the "?" of the
  // text that stand for characters the rows cannot hold.
  [[nodiscard]] virtual AnsiString GetText(bool& Box, TStandInList* StandIns = nullptr) const = 0;
  virtual void SetText(const AnsiString& Text, bool Box, const TStandInList& StandIns = {}) = 0;
};

// A clipboard that lives in the process (the default, and what tests use).
class TMemoryClipboard : public TEditorClipboard {
public:
  [[nodiscard]] bool HasText() const override { return FHas; }
  [[nodiscard]] AnsiString GetText(bool& Box, TStandInList* StandIns = nullptr) const override {
    Box = FBox;
    if (StandIns) *StandIns = FStandIns;
    return FText;
  }
  void SetText(const AnsiString& Text, bool Box, const TStandInList& StandIns = {}) override {
    FText = Text;
    FBox = Box;
    FStandIns = StandIns;
    FHas = true;
  }
  void Clear() { FHas = false, FBox = false, FText.clear(), FStandIns.clear(); }

private:
  AnsiString FText;
  TStandInList FStandIns;
  bool FBox = false;
  bool FHas = false;
};

// Navigation and delete keys by their virtual-key codes.
enum TEditorKey : std::int32_t {
  ekPrior = 0x21,
  ekNext = 0x22,
  ekEnd = 0x23,
  ekHome = 0x24,
  ekLeft = 0x25,
  ekUp = 0x26,
  ekRight = 0x27,
  ekDown = 0x28,
  ekDelete = 0x2E,
};

// The context menu's commands.
enum TEditorCommand : std::int32_t {
  ecUndo,
  ecRedo,
  ecCut,
  ecCopy,
  ecPaste,
  ecBoxPaste,
  ecDelete,
  ecSelectAll,
  ecBoxMode,
};

// Mouse cursor kinds.
inline constexpr std::int32_t ckDefaultCursor = 0, ckLeftMarginCursor = 1, ckTopMarginCursor = 2,
                              ckInSelCursor = 3, ckDragSelCursor = 4, ckDragSelCopyCursor = 5;

// Selection drag states.
inline constexpr std::uint8_t dsNone = 0, dsArmed = 1, dsDragging = 2;

[[nodiscard]] constexpr std::int32_t MakeLong(std::int32_t Low, std::int32_t High) noexcept {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(Low) & 0xFFFFu) |
                                   ((static_cast<std::uint32_t>(High) & 0xFFFFu) << 16));
}

// CR LF, lone CR and lone LF become CR LF; a NUL ends the text. StandIns, when given, are carried along.
[[nodiscard]] AnsiString NormalizeLineEnds(const AnsiString& Text, TStandInList* StandIns = nullptr);

class TTextEditorEdit : public TTextEditorBase {
public:
  TTextEditorEdit() = default;

  // One entry of the rows left around the selection: the text, its row attribute, where the selection was.
  struct TRemainder {
    AnsiString S;
    std::uint8_t Attr = 0;
    TByteIndex Split = 0;
  };

  // --- text in and out ---
  // StandIns: the "?" of the buffer that stand for characters the rows cannot hold.
  void SetSelTextBuf(const AnsiString& Buffer, const TStandInList* StandIns = nullptr);
  void InsertTypedText(const AnsiString& Text);
  void BoxInsertText(const AnsiString& Buffer, const TStandInList* StandIns = nullptr);
  void DeleteSelectedText();
  void ClearSelection() { DeleteSelectedText(); }
  [[nodiscard]] std::vector<TRemainder> GetSelectionRemainder() const;
  [[nodiscard]] static AnsiString ListToText(const std::vector<TRemainder>& List);
  void Clear();

  // --- clipboard ---
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  [[nodiscard]] virtual TEditorClipboard& Clipboard();
  // Whether the clipboard's text may go in: the widget asks first when the rows would lose characters of it.
  [[nodiscard]] virtual bool ClipboardTextAccepted() { return true; }

  // --- row selection from the left bar ---
  void SelectRowStart(std::int32_t Row);
  void SelectRowExtend(std::int32_t Row);
  [[nodiscard]] bool RowSelecting() const { return FRowSelecting; }

  // --- selection drag ---
  [[nodiscard]] virtual bool SelDragEnabled() const;
  void SelDragPrepare() { FDragState = dsArmed; }
  void SelDragStart(bool Ctrl);
  void SelDragDrop(bool InClient, bool Ctrl);
  void SelDragCancel(bool EscDown);
  [[nodiscard]] std::uint8_t DragState() const { return FDragState; }
  [[nodiscard]] bool SelDragging() const { return FDragState == dsDragging; }
  [[nodiscard]] bool IsSelectedPos(std::int32_t Row, TDisplayCol Col) const;
  // A press at client (X, Y) would drag the selection: the text area inside a draggable selection. Row and
  // Col are the pressed place.
  [[nodiscard]] bool SelDragHit(std::int32_t X, std::int32_t Y, std::int32_t& Row, TDisplayCol& Col) const;
  void DropSelection(std::int32_t Row, TDisplayCol Col);
  virtual void CopySelectionTo(std::int32_t Row, TDisplayCol Col);
  void SetReadOnly(bool Value) override;
  void SetBoxSelection(bool Value);

  // --- row marks (0-9 numbered, 10-15 image marks) ---
  virtual void PutRowMark(std::int32_t Row, std::int32_t Mark);
  virtual void DeleteRowMark(std::int32_t Row, std::int32_t Mark);
  virtual void GotoRowMark(std::int32_t Mark);
  // Sets the mark on the caret row, or takes it away when the row has it.
  void ToggleRowMark(std::int32_t Mark);
  [[nodiscard]] bool RowMarkUsed(std::int32_t Mark) const;

  // --- indentation ---
  [[nodiscard]] std::int32_t IndentWidth(const AnsiString& Text) const;
  [[nodiscard]] std::int32_t PrevIndentWidth(std::int32_t Row) const;

  // --- keys and typed text ---
  void KeyEnter(bool Shift);
  void KeyBackspace();
  void KeyDelete();
  void KeyTab(bool Shift, bool Ctrl);
  // Whole CP932 characters as typed or committed by the input method: one call is one edit.
  void TypeText(const AnsiString& Text);
  void KeyDown(std::int32_t Key, bool Shift, bool Ctrl, bool AutoRepeat);
  void KeyUp() { FAutoRepeat = false; }
  // Keys while a selection drag is armed or running: Ctrl switches the cursor, Esc cancels.
  void DragKey(std::int32_t Key, bool Down);
  inline static constexpr std::int32_t kKeyControl = 0x11, kKeyEscape = 0x1B;

  // --- mouse (client pixels) ---
  void MouseDown(std::int32_t X, std::int32_t Y, bool Shift, bool Automatic = true);
  void MouseMove(std::int32_t X, std::int32_t Y, bool LeftDown, bool Ctrl);
  void MouseUp(std::int32_t X, std::int32_t Y, bool Ctrl);
  [[nodiscard]] std::int32_t CursorKind() const { return FCursorKind; }
  void SetCursorKind(std::int32_t Kind);

  // --- context-menu commands: the state is decided when the command runs ---
  [[nodiscard]] bool CommandEnabled(TEditorCommand Command);
  [[nodiscard]] bool CommandChecked(TEditorCommand Command) const;
  // Runs the command when it is enabled; returns whether it ran.
  bool ExecuteCommand(TEditorCommand Command);

  // --- edit-control requests ---
  [[nodiscard]] bool EmCanUndo() const;
  [[nodiscard]] std::int32_t EmCharFromPos(std::int32_t X, std::int32_t Y) const;
  void EmEmptyUndoBuffer();
  [[nodiscard]] std::int32_t EmGetFirstVisibleLine() const { return FTopRow; }
  [[nodiscard]] AnsiString EmGetLine(std::int32_t Row, std::int32_t Size) const;
  [[nodiscard]] std::int32_t EmGetLineCount() const { return RowCount(); }
  [[nodiscard]] bool EmGetModify() const { return Modified; }
  std::int32_t EmGetSel(std::int32_t* Start, std::int32_t* End) const;
  [[nodiscard]] std::int32_t EmLineFromChar(std::int32_t Offset) const;
  [[nodiscard]] std::int32_t EmLineIndex(std::int32_t Row) const;
  [[nodiscard]] std::int32_t EmLineLength(std::int32_t Offset) const;
  [[nodiscard]] std::int32_t EmPosFromChar(std::int32_t Offset) const;
  void EmReplaceSel(const AnsiString& Text);
  void EmScrollCaret();
  void EmSetModify(bool Value);
  void EmSetReadOnly(bool Value) { SetReadOnly(Value); }
  void EmSetSel(std::int32_t Start, std::int32_t End);
  std::int32_t EmUndo();
  void WmCut();
  void WmCopy();
  void WmPaste();
  void WmClear();
  [[nodiscard]] AnsiString WmGetText(std::int32_t MaxBytes) const;
  [[nodiscard]] std::int32_t WmGetTextLength() const { return TextLength(); }
  void WmSetText(const AnsiString& Text);

protected:
  // The cursor kind changed (the widget shows it).
  virtual void CursorKindChanged() {}
  [[nodiscard]] std::int32_t BaseRow(std::int32_t Row) const;
  // Taking out the (normal) selection, as a change of the text of its rows.
  [[nodiscard]] TTextSplice SelectionSplice() const;
  [[nodiscard]] TByteIndex RawCaretIndex() const;
  [[nodiscard]] AnsiString RowText(std::int32_t Row) const;
  [[nodiscard]] AnsiString LineEnd(std::int32_t Row) const;
  [[nodiscard]] std::int32_t OffsetRow(std::int32_t Offset, std::int32_t& Rest) const;

  std::uint8_t FDragState = dsNone;
  bool FRowSelecting = false;
  std::int32_t FRowSelFirst = 0, FRowSelLast = 0;
  bool FRowSelLastRow = false;
  std::int8_t FRowSelAnchored = 0;  // 0 as started, -1 re-anchored for upward, +1 for downward
  bool FAutoRepeat = false;
  TPoint FMouseDownPt;
  std::int32_t FCursorKind = ckDefaultCursor;
};
