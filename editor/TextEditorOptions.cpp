// The editor's option objects.
#include "editor/TextEditorOptions.h"

#include <algorithm>

namespace {
// Changes the option objects and tells their listeners. A setter first brings its value into range
// where a range applies, then Store compares, writes and calls Changed, so setting an equal value
// is silent. An Assign usually copies the fields directly and reports once at the end, whether or
// not anything differed. Two classes work differently: the marks report through their group, and
// the view forwards its settings to the highlighter it owns and listens to that highlighter in
// turn.
template <class T>
void Store(TNotifyPersistent& Owner, T& Field, const T& Value) {
  if (Field == Value) return;
  // Written before the report, so a listener that reads the option back sees the new value.
  Field = Value;
  Owner.Changed();
}
}  // namespace

void TTextEditorCursors::Assign(const TTextEditorCursors& Source) {
  DefaultCursor = Source.DefaultCursor;
  DragSelCursor = Source.DragSelCursor;
  DragSelCopyCursor = Source.DragSelCopyCursor;
  InSelCursor = Source.InSelCursor;
  LeftMarginCursor = Source.LeftMarginCursor;
  TopMarginCursor = Source.TopMarginCursor;
  Changed();
}

void TTextEditorCaret::Assign(const TTextEditorCaret& Source) {
  if (&Source == this) return;
  AutoCursor = Source.AutoCursor;
  AutoIndent = Source.AutoIndent;
  BackSpaceUnIndent = Source.BackSpaceUnIndent;
  // Cursors reports through its own handler, which the caret does not connect to itself; the
  // caret's listeners hear of the copy from the Changed at the end.
  Cursors.Assign(Source.Cursors);
  FreeCaret = Source.FreeCaret;
  FreeRow = Source.FreeRow;
  InTab = Source.InTab;
  KeepCaret = Source.KeepCaret;
  LockScroll = Source.LockScroll;
  NextLine = Source.NextLine;
  PrevSpaceIndent = Source.PrevSpaceIndent;
  RowSelect = Source.RowSelect;
  SelDragMode = Source.SelDragMode;
  SelMove = Source.SelMove;
  SoftTab = Source.SoftTab;
  TabIndent = Source.TabIndent;
  // Copied past the setters to avoid extra reports; the source's own setter has already kept its
  // tab width even and within 2..8.
  FStyle = Source.FStyle;
  FTabSpaceCount = Source.FTabSpaceCount;
  Changed();
}

void TTextEditorCaret::SetStyle(TTextEditorCaretStyle Value) { Store(*this, FStyle, Value); }

void TTextEditorCaret::SetTabSpaceCount(std::int32_t Value) {
  // Clamp first, then round down: 7 becomes 6, 3 becomes 2, 1 becomes 2 and 20 becomes 8. Both
  // limits are even, so the rounding cannot leave the range.
  Value = std::clamp(Value, 2, 8);
  Store(*this, FTabSpaceCount, Value - Value % 2);
}

// Underline is not copied: it reflects the caret-row state of the editor that set it, not a chosen
// margin.
void TTextEditorMargin::Assign(const TTextEditorMargin& Source) {
  if (&Source == this) return;
  FCharacter = Source.FCharacter;
  FLeft = Source.FLeft;
  FLine = Source.FLine;
  FTop = Source.FTop;
  Changed();
}

// Field must be one of this object's own, since the report goes out from here. clamp may return a
// reference to the temporary 0 or 100, which lives until the full expression ends, so Store copies
// it in time. 150 is stored as 100, -5 as 0.
void TTextEditorMargin::Set(std::int32_t& Field, std::int32_t Value) { Store(*this, Field, std::clamp(Value, 0, 100)); }
void TTextEditorMargin::SetCharacter(std::int32_t Value) { Set(FCharacter, Value); }
void TTextEditorMargin::SetLeft(std::int32_t Value) { Set(FLeft, Value); }
void TTextEditorMargin::SetLine(std::int32_t Value) { Set(FLine, Value); }
void TTextEditorMargin::SetTop(std::int32_t Value) { Set(FTop, Value); }

void TTextEditorMark::Assign(const TTextEditorMark& Source) {
  if (&Source == this) return;
  FColor = Source.FColor;
  FVisible = Source.FVisible;
  Changed();
}
void TTextEditorMark::SetColor(TColor Value) { Store(*this, FColor, Value); }
void TTextEditorMark::SetVisible(bool Value) { Store(*this, FVisible, Value); }

TTextEditorMarks::TTextEditorMarks() {
  // Routes each mark's report into the group, so changing RetMark's colour directly also reaches
  // whoever listens to the group. Assign on a mark copies only colour and visibility and leaves
  // this wiring in place.
  for (TTextEditorMark* m : {&EofMark, &RetMark, &WrapMark, &HideMark, &Underline}) m->OnChange = ChangedHandler();
}

void TTextEditorMarks::Assign(const TTextEditorMarks& Source) {
  if (&Source == this) return;
  // Each of the five Assigns reports even if nothing changed; the update pair encloses them, and
  // no separate Changed follows.
  BeginUpdate();
  EofMark.Assign(Source.EofMark);
  RetMark.Assign(Source.RetMark);
  WrapMark.Assign(Source.WrapMark);
  HideMark.Assign(Source.HideMark);
  Underline.Assign(Source.Underline);
  EndUpdate();
}

TTextEditorViewInfo::TTextEditorViewInfo() : FHighlighter(THighlighter::Create<TTextEditorHighlighter>()) {
  FHighlighter->NotifyList().Add(this, ChangedHandler());
}

// The body runs before FHighlighter is destroyed, so the list still exists here, and the
// highlighter's teardown finds no entry leading back to a dying view.
TTextEditorViewInfo::~TTextEditorViewInfo() { FHighlighter->NotifyList().Remove(this); }

void TTextEditorViewInfo::Assign(TTextEditorViewInfo& Source) {
  if (&Source == this) return;
  TNotifyEventList& list = FHighlighter->NotifyList();
  // Opened before the first copy, so that no listener is told while some settings are still old.
  // The six plain settings go straight to the highlighter, past this class's setters, and so send
  // no report each.
  list.BeginUpdate();
  FHighlighter->SetBrackets(Source.Brackets());
  FHighlighter->SetColors(Source.Colors());
  FHighlighter->SetCommenter(Source.Commenter());
  FHighlighter->SetControlCode(Source.ControlCode());
  FHighlighter->SetHexPrefix(Source.HexPrefix());
  FHighlighter->SetMail(Source.Mail());
  FHighlighter->SetQuotation(Source.Quotation());
  FHighlighter->SetUrl(Source.Url());
  // One report to every listener, this view (and so its editor) among them.
  list.EndUpdate();
}

// The highlighter's setter is silent, so this and the similar setters below compare and report
// themselves. The Changed is the view's own, not a call on the highlighter's list.
void TTextEditorViewInfo::SetCommenter(const AnsiString& Value) {
  if (Value == Commenter()) return;
  FHighlighter->SetCommenter(Value);
  Changed();
}
void TTextEditorViewInfo::SetControlCode(bool Value) {
  if (Value == ControlCode()) return;
  FHighlighter->SetControlCode(Value);
  Changed();
}
void TTextEditorViewInfo::SetHexPrefix(const AnsiString& Value) {
  if (Value == HexPrefix()) return;
  FHighlighter->SetHexPrefix(Value);
  Changed();
}
void TTextEditorViewInfo::SetMail(bool Value) {
  if (Value == Mail()) return;
  FHighlighter->SetMail(Value);
  Changed();
}
void TTextEditorViewInfo::SetQuotation(const AnsiString& Value) {
  // Cut before comparing: with a single quote stored, setting 'abc is no change and stays silent.
  const AnsiString v = Value.substr(0, 1);
  if (v == Quotation()) return;
  FHighlighter->SetQuotation(v);
  Changed();
}
void TTextEditorViewInfo::SetUrl(bool Value) {
  if (Value == Url()) return;
  FHighlighter->SetUrl(Value);
  Changed();
}

void TTextEditorRuler::Assign(const TTextEditorRuler& Source) {
  if (&Source == this) return;
  FBkColor = Source.FBkColor;
  FColor = Source.FColor;
  FEdge = Source.FEdge;
  FGaugeRange = Source.FGaugeRange;
  FMarkColor = Source.FMarkColor;
  FVisible = Source.FVisible;
  Changed();
}
void TTextEditorRuler::SetBkColor(TColor Value) { Store(*this, FBkColor, Value); }
void TTextEditorRuler::SetColor(TColor Value) { Store(*this, FColor, Value); }
void TTextEditorRuler::SetEdge(bool Value) { Store(*this, FEdge, Value); }
void TTextEditorRuler::SetGaugeRange(std::int32_t Value) {
  // 3 becomes 8, 9 becomes 8 and 12 becomes 10.
  Value = std::clamp(Value, 8, 10);
  Store(*this, FGaugeRange, Value - Value % 2);
}
void TTextEditorRuler::SetMarkColor(TColor Value) { Store(*this, FMarkColor, Value); }
void TTextEditorRuler::SetVisible(bool Value) { Store(*this, FVisible, Value); }

void TTextEditorLeftbar::Assign(const TTextEditorLeftbar& Source) {
  if (&Source == this) return;
  FBkColor = Source.FBkColor;
  FColor = Source.FColor;
  FColumn = Source.FColumn;
  FEdge = Source.FEdge;
  FLeftMargin = Source.FLeftMargin;
  FRightMargin = Source.FRightMargin;
  FShowNumber = Source.FShowNumber;
  FShowNumberMode = Source.FShowNumberMode;
  FVisible = Source.FVisible;
  FZeroBase = Source.FZeroBase;
  FZeroLead = Source.FZeroLead;
  Changed();
}
void TTextEditorLeftbar::SetBkColor(TColor Value) { Store(*this, FBkColor, Value); }
void TTextEditorLeftbar::SetColor(TColor Value) { Store(*this, FColor, Value); }
// 0 is stored as 1 and 12 as 8. Store compares the clamped value, so asking for 12 when 8 is
// already set reports nothing.
void TTextEditorLeftbar::SetColumn(std::int32_t Value) { Store(*this, FColumn, std::clamp(Value, 1, 8)); }
void TTextEditorLeftbar::SetEdge(bool Value) { Store(*this, FEdge, Value); }
void TTextEditorLeftbar::SetLeftMargin(std::int32_t Value) { Store(*this, FLeftMargin, std::clamp(Value, 0, 100)); }
void TTextEditorLeftbar::SetRightMargin(std::int32_t Value) { Store(*this, FRightMargin, std::clamp(Value, 0, 100)); }
void TTextEditorLeftbar::SetShowNumber(bool Value) { Store(*this, FShowNumber, Value); }
void TTextEditorLeftbar::SetShowNumberMode(TTextEditorShowNumberMode Value) { Store(*this, FShowNumberMode, Value); }
void TTextEditorLeftbar::SetVisible(bool Value) { Store(*this, FVisible, Value); }
void TTextEditorLeftbar::SetZeroBase(bool Value) { Store(*this, FZeroBase, Value); }
void TTextEditorLeftbar::SetZeroLead(bool Value) { Store(*this, FZeroLead, Value); }

void TTextEditorImagebar::Assign(const TTextEditorImagebar& Source) {
  if (&Source == this) return;
  FDigitWidth = Source.FDigitWidth;
  FLeftMargin = Source.FLeftMargin;
  FMarkWidth = Source.FMarkWidth;
  FRightMargin = Source.FRightMargin;
  FVisible = Source.FVisible;
  Changed();
}
void TTextEditorImagebar::SetDigitWidth(std::int32_t Value) { Store(*this, FDigitWidth, std::clamp(Value, 0, 100)); }
void TTextEditorImagebar::SetLeftMargin(std::int32_t Value) { Store(*this, FLeftMargin, std::clamp(Value, 0, 100)); }
void TTextEditorImagebar::SetMarkWidth(std::int32_t Value) { Store(*this, FMarkWidth, std::clamp(Value, 0, 100)); }
void TTextEditorImagebar::SetRightMargin(std::int32_t Value) { Store(*this, FRightMargin, std::clamp(Value, 0, 100)); }
void TTextEditorImagebar::SetVisible(bool Value) { Store(*this, FVisible, Value); }
