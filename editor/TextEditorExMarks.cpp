// Option objects of the extended editor: its five marks and its vertical guide lines.
#include "editor/TextEditorExMarks.h"

// Keeps the editor's marks and guide lines and reports their changes. Each mark is wired here to
// the handler of the object that holds it, so an edit to a mark reports through that object. A
// guide line instead holds a reference to its collection and reports to the collection's Update,
// which ends by calling OnUpdate. A guide line's setters stay silent when the value is unchanged.
TTextEditorExMarks::TTextEditorExMarks() {
  for (TTextEditorMark* m : {&DBSpaceMark, &SpaceMark, &TabMark, &FindMark, &ParenMark}) m->OnChange = ChangedHandler();
}

void TTextEditorExMarks::Assign(const TTextEditorExMarks& Source) {
  if (&Source == this) return;
  BeginUpdate();
  DBSpaceMark.Assign(Source.DBSpaceMark);
  SpaceMark.Assign(Source.SpaceMark);
  TabMark.Assign(Source.TabMark);
  FindMark.Assign(Source.FindMark);
  ParenMark.Assign(Source.ParenMark);
  EndUpdate();
}

bool TTextEditorExMarks::AnyVisible() const noexcept {
  return DBSpaceMark.Visible() || SpaceMark.Visible() || TabMark.Visible() || FindMark.Visible() ||
         ParenMark.Visible();
}

void TVerticalLine::SetPosition(std::int32_t Value) {
  if (Value < 0 || Value == FPosition) return;
  // Must be saved before the overwrite: going from 80 to 100 leaves 80 here, the column to
  // repaint.
  FOldPosition = FPosition;
  FPosition = Value;
  Changed();
}

void TVerticalLine::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  Changed();
}

void TVerticalLine::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  Changed();
}

void TVerticalLine::Assign(const TVerticalLine& Source) {
  if (&Source == this) return;
  FCollection.BeginUpdate();
  SetPosition(Source.FPosition);
  SetColor(Source.FColor);
  SetVisible(Source.FVisible);
  FCollection.EndUpdate();
}

// Silent while the collection is inside BeginUpdate/EndUpdate, so a batch does not run Update once
// per line.
void TVerticalLine::Changed() {
  if (FCollection.UpdateCount == 0) FCollection.Update(this);
}

TVerticalLine& TVerticalLines::Add() {
  FItems.push_back(std::make_unique<TVerticalLine>(*this));
  Changed();
  return *FItems.back();
}

void TVerticalLines::Delete(std::int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  FItems.erase(FItems.begin() + Index);
  Changed();
}

void TVerticalLines::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

// Copies by value into new lines bound to this collection; references to its former lines become
// invalid.
void TVerticalLines::Assign(const TVerticalLines& Source) {
  if (&Source == this) return;
  BeginUpdate();
  FItems.clear();
  for (const auto& item : Source.FItems) Add().Assign(*item);
  EndUpdate();
}

void TVerticalLines::Update(void* Item) {
  TNotifyCollection::Update(Item);
  if (OnUpdate) OnUpdate();
}
