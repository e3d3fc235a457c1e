// Undo and redo records of the row store.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "editor/StandIns.h"
#include "platform/core/Strings.h"

class TTextEditorScreenStrings;

// What one edit replaced: reverting it puts Text back over the RowCount rows from FirstRow.
struct TUndoData {
  std::int32_t Row = 0;        // caret of the active editor when recorded
  std::int32_t Col = 0;
  std::int32_t FirstRow = -1;
  std::int32_t RowCount = 0;   // rows the change produced
  std::uint8_t LastAttr = 3;   // 3: no text saved, a revert only removes rows
  AnsiString Text;
  TStandInList StandIns;       // the "?" of Text that stand for lost characters
};

// Owning list of records, oldest first.
class TUndoDataList {
public:
  [[nodiscard]] std::int32_t Count() const noexcept { return static_cast<std::int32_t>(Items.size()); }
  void Clear() { Items.clear(); }
  std::deque<std::unique_ptr<TUndoData>> Items;
};

class TTextEditorUndoObj {
public:
  explicit TTextEditorUndoObj(TTextEditorScreenStrings& Owner) : Owner(Owner) {}
  TTextEditorUndoObj(const TTextEditorUndoObj&) = delete;
  TTextEditorUndoObj& operator=(const TTextEditorUndoObj&) = delete;
  virtual ~TTextEditorUndoObj() = default;

  // A new record on the undo list; drops the oldest beyond UndoListMax and, unless Locked, clears redo.
  virtual TUndoData& NewRecord();
  [[nodiscard]] virtual bool CanRedo() const { return RedoList.Count() > 0; }
  [[nodiscard]] virtual bool CanUndo() const { return UndoList.Count() > 0; }
  virtual void Redo();
  virtual void Undo();
  virtual void PushRedo(const TUndoData& Record);
  virtual void ClearAll();
  // Never below 64.
  void SetUndoListMax(std::int32_t Value) { UndoListMax = Value < 64 ? 64 : Value; }

  TTextEditorScreenStrings& Owner;
  std::int32_t UndoListMax = 64;
  bool Locked = false;
  TUndoDataList RedoList;
  TUndoDataList UndoList;

private:
  void Revert(TUndoDataList& List, bool IsUndo);
};
