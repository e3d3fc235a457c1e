// The editor's row store: screen rows, the edit primitive, word wrap, incremental re-parse, row marks.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "editor/RowAttributeUnit.h"
#include "editor/StandIns.h"
#include "editor/TextEditorHost.h"
#include "editor/TextEditorUndoObj.h"
#include "editor/TextEditorWrapOption.h"

// Temporary row lists.
class TTextEditorStringList : public TRowAttributeStringList {};

// Shown by one or more editors (TTextEditorHost); the editors own it together (std::shared_ptr) and
// attach with AddEditor / detach with RemoveEditor.
class TTextEditorScreenStrings : public TTextEditorStringList {
public:
  TTextEditorScreenStrings();
  ~TTextEditorScreenStrings() override;

  void AddEditor(TTextEditorHost* Editor);
  void RemoveEditor(TTextEditorHost* Editor);
  [[nodiscard]] const std::vector<TTextEditorHost*>& Editors() const noexcept { return FEditors; }
  [[nodiscard]] TTextEditorHost* FirstEditor() const noexcept { return FEditors.empty() ? nullptr : FEditors[0]; }
  [[nodiscard]] TTextEditorHost* ActiveEditor() const noexcept;

  // Attribute of a row; 2 for any row out of range.
  [[nodiscard]] std::uint8_t ScreenRowAttribute(TRowIndex Row) const;
  [[nodiscard]] TRowIndex LineStartRow(TRowIndex Row) const;
  [[nodiscard]] TRowIndex LineEndRow(TRowIndex Row) const;
  // Rows Row .. Row + Count - 1 (Count -1: to the end of Row's line) with CR LF after attribute-0 rows.
  void RowsText(TRowIndex Row, std::int32_t Count, std::uint8_t& LastAttr, std::int32_t& RowCount,
                AnsiString& Text) const;
  // The whole text.
  [[nodiscard]] AnsiString Text() const;

  // The edit primitive: replaces Count rows from Row by Text, re-wraps, records undo, re-parses. Splice, when
  // the caller knows it, tells the change against the text of those rows (offsets from Row's start) and the
  // stand-ins of what it put in.
  void UpdateText(TRowIndex Row, std::int32_t Count, std::string_view Text, const TTextSplice* Splice = nullptr);
  void ReplaceRows(TRowIndex Row, std::int32_t OldCount, const TRowStringList& NewRows);
  std::uint16_t DeleteRows(TRowIndex Row, std::int32_t Count);
  std::int32_t UpdateRowStates(TRowIndex Row, bool Notify);
  void ParseAllRows();
  void SetUpdateInfo(TRowIndex First, std::int32_t OldCount, std::int32_t ParsedCount, std::int32_t NewCount);
  // Clears Dest and fills it with the rows of Text (wrapped when WordWrap); the last row's attribute is 0.
  virtual void SetText(std::string_view Text, TRowStringList& Dest);
  virtual std::int32_t WrapLine(std::string_view S);
  // Loading into the cleared store, one line at a time: room for the rows of about Bytes of text, then each
  // line's rows appended at the end, wrapped once as they come when wrapping applies; the last row of the
  // line gets Attr. No undo record and no re-parse: the loader parses once at the end.
  void ReserveRowsForText(std::size_t Bytes);
  void AppendLineRows(std::string_view Line, std::uint8_t Attr);
  void WrapAllRows();
  void UnwrapRows();
  [[nodiscard]] bool WordWrap() const noexcept { return FWordWrap; }
  void SetWordWrap(bool Value);
  [[nodiscard]] TTextEditorWrapOption& WrapOption() { return *FWrapOption; }
  virtual void Undo();
  virtual void Redo();
  virtual void IncludeRowMarks(std::uint16_t Marks) { FUsedRowMarks |= Marks; }
  virtual void ExcludeRowMarks(std::uint16_t Marks) { FUsedRowMarks &= static_cast<std::uint16_t>(~Marks); }
  [[nodiscard]] virtual std::uint16_t UsedRowMarks() const { return FUsedRowMarks; }
  [[nodiscard]] TTextEditorUndoObj& UndoObj() { return *FUndoObj; }

  // Bytes of rows [From, To) with their line ends (CR LF after attribute-0 rows).
  [[nodiscard]] std::size_t RowsBytes(TRowIndex From, TRowIndex To) const;
  // Bytes of the text before Row.
  [[nodiscard]] std::size_t RowOffset(TRowIndex Row) const { return RowsBytes(0, Row); }
  // The "?" of the text that stand for lost characters: those of [From, To) with offsets from From, all of
  // them, or all of them set anew (those not on a "?" are dropped).
  [[nodiscard]] TStandInList StandInsOf(std::size_t From, std::size_t To) const { return FStandIns.Range(From, To); }
  [[nodiscard]] TStandInList AllStandIns() const { return FStandIns.All(); }
  void SetStandIns(TStandInList StandIns);
  // Around a change of the rows from First that held OldBytes: what they held before (Follow: stand-ins are
  // followed at all, else the change costs nothing here), then what they hold after.
  struct TStandInEdit {
    bool Follow = false;
    std::size_t Base = 0, OldBytes = 0;
    TStandInList Old;
  };
  [[nodiscard]] TStandInEdit BeginStandIns(TRowIndex First, std::size_t OldBytes, bool Incoming);
  void EndStandIns(const TStandInEdit& Edit, TRowIndex First, std::int32_t NewCount, std::string_view New,
                   TStandInList StandIns);
  void Clear() override;
  // Column-kind options of the first editor (tab width), for wrapping.
  [[nodiscard]] TColumnKindOptions KindOptions() const;

  // The update record of the last edit; valid while the editors are being notified.
  TRowIndex UpdateFirstRow = 0;
  std::int32_t UpdateOldCount = 0;
  std::int32_t UpdateNewCount = 0;
  std::int32_t UpdateParsedCount = 0;
  bool UpdatePending = false;

protected:
  virtual std::unique_ptr<TTextEditorUndoObj> CreateUndoObj();
  virtual std::unique_ptr<TTextEditorWrapOption> CreateWrapOption();
  void SetUpdateState(bool Updating) override;
  void NotifyEditors();
  void WrapOptionChanged();
  void RefreshEditors();
  void ClampEditorRows();
  void RowsRewrapped();
  [[nodiscard]] bool FirstEditorLoading() const;
  [[nodiscard]] std::int32_t ParseBound() const;
  void DetachNotify() { OnChange = nullptr; }
  void AttachNotify();

private:
  void ClearUpdateInfo();
  std::vector<TTextEditorHost*> FEditors;
  std::uint16_t FUsedRowMarks = 0;
  std::unique_ptr<TTextEditorUndoObj> FUndoObj;
  bool FWordWrap = false;
  std::unique_ptr<TTextEditorWrapOption> FWrapOption;
  TStandIns FStandIns;
};
