// Undo and redo records of the row store.
#include "editor/TextEditorUndoObj.h"

#include <algorithm>

#include "editor/TextEditorScreenStrings.h"

// Keeps two lists of edits and reverts them against the row store. NewRecord appends a record for
// the caller to fill in, noting the active editor's caret, or 0, 0 when there is none. Undo and
// Redo take the newest record of their list and run Revert, which swaps the saved text with the
// rows now in place and files the opposite record on the other list.
TUndoData& TTextEditorUndoObj::NewRecord() {
  auto rec = std::make_unique<TUndoData>();
  if (const TTextEditorHost* e = Owner.ActiveEditor()) {
    rec->Row = e->CaretRow();
    rec->Col = e->CaretCol();
  }
  UndoList.Items.push_back(std::move(rec));
  if (UndoList.Count() > UndoListMax) UndoList.Items.pop_front();
  if (!Locked) RedoList.Clear();
  return *UndoList.Items.back();
}

void TTextEditorUndoObj::PushRedo(const TUndoData& Record) {
  auto copy = std::make_unique<TUndoData>(Record);
  if (const TTextEditorHost* e = Owner.ActiveEditor()) {
    copy->Row = e->CaretRow();
    copy->Col = e->CaretCol();
  }
  RedoList.Items.push_back(std::move(copy));
}

void TTextEditorUndoObj::ClearAll() {
  RedoList.Clear();
  UndoList.Clear();
}

void TTextEditorUndoObj::Undo() { Revert(UndoList, true); }
void TTextEditorUndoObj::Redo() { Revert(RedoList, false); }

// If one row at FirstRow 4 became three, the record holds RowCount 3 and the old row's text. Undo
// reads those three rows into C, puts the one row back and files a redo record with RowCount 1 and
// C as its text.
void TTextEditorUndoObj::Revert(TUndoDataList& List, bool IsUndo) {
  if (List.Items.empty()) return;
  // Keep R owned while the store changes: a new record must not free it.
  std::unique_ptr<TUndoData> R = std::move(List.Items.back());
  List.Items.pop_back();
  TTextEditorHost* active = Owner.ActiveEditor();
  if (active) active->HideCaretNested();
  Owner.BeginUpdate();
  AnsiString C;
  std::uint8_t CA = 3;
  std::int32_t N = 0;
  if (R->RowCount != 0) Owner.RowsText(R->FirstRow, R->RowCount, CA, N, C);
  // The stand-ins go back with the text they were recorded with, and those of the text it replaces go with it.
  TTextEditorScreenStrings::TStandInEdit standIns = Owner.BeginStandIns(R->FirstRow, C.size(), !R->StandIns.empty());
  std::int32_t M = 0;
  if (R->LastAttr != 3) {
    TTextEditorStringList rows;
    Owner.SetText(R->Text, rows);
    if (R->LastAttr == raWrapped && rows.Count() > 1 && rows.Get(rows.Count() - 1).empty())
      rows.Delete(rows.Count() - 1);
    rows.SetRowAttribute(rows.Count() - 1, R->LastAttr);
    M = rows.Count();
    Owner.ReplaceRows(R->FirstRow, N, rows);
  } else {
    // Marks of the deleted rows move to the row now at FirstRow, or to the last row when the
    // deletion reached the end: FirstRow 9 with 9 rows left gives row 8.
    const std::uint16_t marks = Owner.DeleteRows(R->FirstRow, N);
    if (Owner.Count() > 0) {
      const TRowIndex to = std::min(R->FirstRow, Owner.Count() - 1);
      Owner.SetRowMarks(to, Owner.RowMarks(to) | marks);
    } else {
      Owner.ExcludeRowMarks(marks);
    }
  }
  Owner.EndStandIns(standIns, R->FirstRow, M, R->LastAttr != 3 ? std::string_view(R->Text) : std::string_view(),
                    R->LastAttr != 3 ? std::move(R->StandIns) : TStandInList());
  const std::int32_t P = Owner.UpdateRowStates(R->FirstRow, true);
  Owner.SetUpdateInfo(R->FirstRow, N, P, M);
  if (IsUndo) {
    R->RowCount = M;
    R->LastAttr = CA;
    R->Text = C;
    R->StandIns = std::move(standIns.Old);
    PushRedo(*R);
  } else {
    // Without the lock NewRecord would clear the redo list and lose the steps still to be redone.
    Locked = true;
    TUndoData& rec = NewRecord();
    rec.FirstRow = R->FirstRow;
    rec.RowCount = M;
    rec.LastAttr = CA;
    rec.Text = C;
    rec.StandIns = std::move(standIns.Old);
    Locked = false;
  }
  Owner.EndUpdate();
  if (active) {
    active->SetRow(R->Row);
    active->SetCol(R->Col);
    active->ShowCaretNested();
  }
}
