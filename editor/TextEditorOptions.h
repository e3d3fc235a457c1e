// The editor's option objects: caret, margins, marks, view, ruler, left bar, image bar and speed.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/EditorClasses.h"
#include "editor/TextEditorHighlighter.h"

// Declares the option objects an editor is configured with, their defaults and their limits.
// Options behind a private field are changed through a setter that reports to the object's
// listeners, while public plain fields are written without any report. The view is a special case:
// it keeps no settings itself but passes them to a highlighter it owns and listens to. The marks
// are grouped so that a change made through a setter of any one of them is passed on to the group.
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;

// Mouse cursor ids; the two editor cursors are drawn by the widget.
using TCursor = std::int32_t;
inline constexpr TCursor crDefault = 0, crArrow = -2, crIBeam = -4, crDrag = -12;
// Positive ids, so they cannot collide with the zero and negative ones above.
inline constexpr TCursor crRightArrow = 1, crDragSelCopy = 2;

enum TDragMode : std::uint8_t { dmManual, dmAutomatic };
enum TTextEditorCaretStyle : std::uint8_t { csDefault, csBrief };
// Unscoped, so nmRow and nmLine land in the enclosing scope; TLeftbarNumbers uses the same two
// names but is an enum class, which keeps them apart. Convert between the two by name, not by
// value: nmRow is 0 here and 1 there.
enum TTextEditorShowNumberMode : std::uint8_t { nmRow, nmLine };
enum TTextEditorHitStyle : std::uint8_t { hsSelect, hsDraw, hsCaret };
enum TScrollStyle : std::uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

// Plain fields: a write notifies nobody.
class TTextEditorCursors : public TNotifyPersistent {
public:
  void Assign(const TTextEditorCursors& Source);
  TCursor DefaultCursor = crIBeam;
  TCursor DragSelCursor = crDrag;
  TCursor DragSelCopyCursor = crDragSelCopy;
  TCursor InSelCursor = crDefault;
  TCursor LeftMarginCursor = crRightArrow;
  TCursor TopMarginCursor = crDefault;
};

class TTextEditorCaret : public TNotifyPersistent {
public:
  void Assign(const TTextEditorCaret& Source);
  [[nodiscard]] TTextEditorCaretStyle Style() const noexcept { return FStyle; }
  void SetStyle(TTextEditorCaretStyle Value);
  [[nodiscard]] std::int32_t TabSpaceCount() const noexcept { return FTabSpaceCount; }
  // 2..8, rounded down to even.
  void SetTabSpaceCount(std::int32_t Value);

  // Writing one of these public fields is not reported; Assign copies them all and reports once. A
  // new field has to be added to Assign as well, or a copied caret keeps its old value.
  bool AutoCursor = true;
  bool AutoIndent = true;
  bool BackSpaceUnIndent = true;
  // A Cursors.Assign made directly reports on Cursors, not on the caret.
  TTextEditorCursors Cursors;
  bool FreeCaret = true;
  bool FreeRow = false;
  bool InTab = false;
  bool KeepCaret = false;
  bool LockScroll = false;
  bool NextLine = false;
  bool PrevSpaceIndent = false;
  bool RowSelect = true;
  TDragMode SelDragMode = dmAutomatic;
  bool SelMove = true;
  bool SoftTab = false;
  bool TabIndent = false;

private:
  TTextEditorCaretStyle FStyle = csDefault;
  // Even and at the upper limit, so the default already meets the rule the setter keeps.
  std::int32_t FTabSpaceCount = 8;
};

class TTextEditorMargin : public TNotifyPersistent {
public:
  void Assign(const TTextEditorMargin& Source);
  [[nodiscard]] std::int32_t Character() const noexcept { return FCharacter; }
  [[nodiscard]] std::int32_t Left() const noexcept { return FLeft; }
  [[nodiscard]] std::int32_t Line() const noexcept { return FLine; }
  [[nodiscard]] std::int32_t Top() const noexcept { return FTop; }
  // Each clamped to 0..100.
  void SetCharacter(std::int32_t Value);
  void SetLeft(std::int32_t Value);
  void SetLine(std::int32_t Value);
  void SetTop(std::int32_t Value);
  // 1 while the caret-row underline shows; set by the editor, added to the row height.
  std::int32_t Underline = 0;

private:
  // Shared by the four setters: clamps, stores and reports only on a real change. Field refers to
  // one of the four fields below.
  void Set(std::int32_t& Field, std::int32_t Value);
  std::int32_t FCharacter = 0, FLeft = 19, FLine = 0, FTop = 2;
};

class TTextEditorMark : public TNotifyPersistent {
public:
  void Assign(const TTextEditorMark& Source);
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  void SetColor(TColor Value);
  void SetVisible(bool Value);

private:
  TColor FColor = clGray;
  bool FVisible = false;
};

class TTextEditorMarks : public TNotifyPersistent {
public:
  TTextEditorMarks();
  void Assign(const TTextEditorMarks& Source);
  // Public, so callers set a mark directly. The constructor has taken each mark's OnChange to
  // reach the group; giving a mark another handler would cut the group off from its changes.
  TTextEditorMark EofMark, RetMark, WrapMark, HideMark, Underline;
};

// The view's settings are those of the highlighter it owns.
class TTextEditorViewInfo : public TNotifyPersistent {
public:
  TTextEditorViewInfo();
  ~TTextEditorViewInfo() override;
  // Source is not const because its Brackets() and Colors() are non-const and hand out mutable
  // references. Only settings are copied; each view keeps its own highlighter.
  void Assign(TTextEditorViewInfo& Source);
  // Gives out the live highlighter. Plain settings written through it skip the comparison and
  // report of the view's setters, so use those when listeners should notice.
  [[nodiscard]] TTextEditorHighlighter& Highlighter() { return *FHighlighter; }
  [[nodiscard]] TTextEditorBracketCollection& Brackets() { return FHighlighter->EditorBrackets(); }
  [[nodiscard]] TTextEditorColors& Colors() { return FHighlighter->Colors(); }
  // No comparison or Changed here: any report has to come back through the highlighter's notify
  // list, where the constructor registered this view.
  void SetBrackets(const TTextEditorBracketCollection& Value) { FHighlighter->SetBrackets(Value); }
  void SetColors(TTextEditorColors& Value) { FHighlighter->SetColors(Value); }
  // Read through on each call, so a value set directly on the highlighter shows here at once.
  [[nodiscard]] const AnsiString& Commenter() const { return FHighlighter->Commenter(); }
  [[nodiscard]] bool ControlCode() const { return FHighlighter->ControlCode(); }
  [[nodiscard]] const AnsiString& HexPrefix() const { return FHighlighter->HexPrefix(); }
  [[nodiscard]] bool Mail() const { return FHighlighter->Mail(); }
  [[nodiscard]] const AnsiString& Quotation() const { return FHighlighter->Quotation(); }
  [[nodiscard]] bool Url() const { return FHighlighter->Url(); }
  void SetCommenter(const AnsiString& Value);
  void SetControlCode(bool Value);
  void SetHexPrefix(const AnsiString& Value);
  void SetMail(bool Value);
  // Keeps only the first byte.
  void SetQuotation(const AnsiString& Value);
  void SetUrl(bool Value);

private:
  // Created in the constructor and not replaced afterwards; Assign copies into it, so a reference
  // from Highlighter() stays good for the life of the view.
  std::unique_ptr<TTextEditorHighlighter> FHighlighter;
};

class TTextEditorRuler : public TNotifyPersistent {
public:
  void Assign(const TTextEditorRuler& Source);
  [[nodiscard]] TColor BkColor() const noexcept { return FBkColor; }
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  [[nodiscard]] bool Edge() const noexcept { return FEdge; }
  [[nodiscard]] std::int32_t GaugeRange() const noexcept { return FGaugeRange; }
  [[nodiscard]] TColor MarkColor() const noexcept { return FMarkColor; }
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  void SetBkColor(TColor Value);
  void SetColor(TColor Value);
  void SetEdge(bool Value);
  // 8 or 10: clamped to 8..10, rounded down to even.
  void SetGaugeRange(std::int32_t Value);
  void SetMarkColor(TColor Value);
  void SetVisible(bool Value);

private:
  TColor FBkColor = clSilver, FColor = clBlack, FMarkColor = clBlack;
  bool FEdge = true, FVisible = false;
  std::int32_t FGaugeRange = 10;
};

class TTextEditorLeftbar : public TNotifyPersistent {
public:
  void Assign(const TTextEditorLeftbar& Source);
  [[nodiscard]] TColor BkColor() const noexcept { return FBkColor; }
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  [[nodiscard]] std::int32_t Column() const noexcept { return FColumn; }
  [[nodiscard]] bool Edge() const noexcept { return FEdge; }
  [[nodiscard]] std::int32_t LeftMargin() const noexcept { return FLeftMargin; }
  [[nodiscard]] std::int32_t RightMargin() const noexcept { return FRightMargin; }
  [[nodiscard]] bool ShowNumber() const noexcept { return FShowNumber; }
  [[nodiscard]] TTextEditorShowNumberMode ShowNumberMode() const noexcept { return FShowNumberMode; }
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  [[nodiscard]] bool ZeroBase() const noexcept { return FZeroBase; }
  [[nodiscard]] bool ZeroLead() const noexcept { return FZeroLead; }
  void SetBkColor(TColor Value);
  void SetColor(TColor Value);
  // 1..8.
  void SetColumn(std::int32_t Value);
  void SetEdge(bool Value);
  // 0..100 each.
  void SetLeftMargin(std::int32_t Value);
  void SetRightMargin(std::int32_t Value);
  void SetShowNumber(bool Value);
  void SetShowNumberMode(TTextEditorShowNumberMode Value);
  void SetVisible(bool Value);
  void SetZeroBase(bool Value);
  void SetZeroLead(bool Value);

private:
  TColor FBkColor = clSilver, FColor = clBlack;
  // Initialisers bypass the clamping in the setters, so a changed default has to stay within 1..8
  // for the column and 0..100 for the margins.
  std::int32_t FColumn = 4, FLeftMargin = 8, FRightMargin = 4;
  // Numbers start switched on while the bar itself starts hidden. The two flags are independent:
  // neither setter touches the other.
  bool FEdge = true, FShowNumber = true, FVisible = false, FZeroBase = false, FZeroLead = false;
  TTextEditorShowNumberMode FShowNumberMode = nmRow;
};

class TTextEditorImagebar : public TNotifyPersistent {
public:
  void Assign(const TTextEditorImagebar& Source);
  [[nodiscard]] std::int32_t DigitWidth() const noexcept { return FDigitWidth; }
  [[nodiscard]] std::int32_t LeftMargin() const noexcept { return FLeftMargin; }
  [[nodiscard]] std::int32_t MarkWidth() const noexcept { return FMarkWidth; }
  [[nodiscard]] std::int32_t RightMargin() const noexcept { return FRightMargin; }
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  // 0..100 each.
  void SetDigitWidth(std::int32_t Value);
  void SetLeftMargin(std::int32_t Value);
  void SetMarkWidth(std::int32_t Value);
  void SetRightMargin(std::int32_t Value);
  void SetVisible(bool Value);

private:
  std::int32_t FDigitWidth = 8, FLeftMargin = 2, FMarkWidth = 0, FRightMargin = 2;
  // On by default, unlike the ruler and the left bar, which start hidden.
  bool FVisible = true;
};

// Plain fields, no notification; the ranges are 1..4.
struct TTextEditorSpeed {
  // Nothing here clamps, so code that writes the numeric fields has to keep them within the range
  // itself.
  std::int32_t CaretVerticalAc = 2;
  bool InitBracketsFull = false;
  std::int32_t PageVerticalRange = 2;
  std::int32_t PageVerticalRangeAc = 2;
};
