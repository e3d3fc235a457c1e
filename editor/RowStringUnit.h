// The editor's row list: per row a string, a second string, a pointer word and two data words.
#pragma once

#include <cstdint>
#include <vector>

#include "editor/EditorClasses.h"

// Raised for any row index out of range; the list is left unchanged.
class EStringListError : public Exception {
public:
  using Exception::Exception;
};

using TRowIndex = std::int32_t;  // 0-based row

class TRowStringList {
public:
  struct TRowRecord {
    AnsiString S;
    AnsiString S2;
    void* Obj = nullptr;
    std::uint32_t A = 0;
    std::uint32_t B = 0;
  };

  TRowStringList() = default;
  TRowStringList(const TRowStringList&) = delete;
  TRowStringList& operator=(const TRowStringList&) = delete;
  virtual ~TRowStringList();

  [[nodiscard]] TRowIndex Count() const noexcept { return static_cast<TRowIndex>(FRows.size()); }
  [[nodiscard]] std::int32_t Capacity() const noexcept { return FCapacity; }
  // Never below Count: a smaller array would drop live rows.
  void SetCapacity(std::int32_t N);

  [[nodiscard]] const AnsiString& Get(TRowIndex Index) const { return Row(Index).S; }
  void Put(TRowIndex Index, AnsiString S);
  [[nodiscard]] const AnsiString& Strings2(TRowIndex Index) const { return Row(Index).S2; }
  void SetStrings2(TRowIndex Index, AnsiString S) { Row(Index).S2 = std::move(S); }
  [[nodiscard]] void* RowObjects(TRowIndex Index) const { return Row(Index).Obj; }
  void SetRowObjects(TRowIndex Index, void* P) { Row(Index).Obj = P; }
  [[nodiscard]] std::uint32_t DataA(TRowIndex Index) const { return Row(Index).A; }
  void SetDataA(TRowIndex Index, std::uint32_t V) { Row(Index).A = V; }
  [[nodiscard]] std::uint32_t DataB(TRowIndex Index) const { return Row(Index).B; }
  void SetDataB(TRowIndex Index, std::uint32_t V) { Row(Index).B = V; }
  // The whole record (all five words), for moving rows between lists.
  [[nodiscard]] const TRowRecord& Record(TRowIndex Index) const { return Row(Index); }
  void SetRecord(TRowIndex Index, TRowRecord R) { Row(Index) = std::move(R); }

  TRowIndex Add(AnsiString S);
  void Insert(TRowIndex Index, AnsiString S);
  virtual void Delete(TRowIndex Index);
  void Exchange(TRowIndex Index1, TRowIndex Index2);
  virtual void Clear();
  // Removes the last N rows at once (no notification of its own).
  void Truncate(TRowIndex NewCount);
  // Appends N zeroed rows at once (no notification of its own).
  void AppendEmpty(TRowIndex N);

  void BeginUpdate();
  void EndUpdate();
  [[nodiscard]] std::int32_t UpdateNesting() const noexcept { return FUpdateCount; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

protected:
  virtual void SetUpdateState(bool Updating);
  virtual void Changed();
  virtual void Changing();
  [[noreturn]] static void Error();
  [[nodiscard]] TRowRecord& Row(TRowIndex Index);
  [[nodiscard]] const TRowRecord& Row(TRowIndex Index) const;
  void Grow();
  [[nodiscard]] std::int32_t GrowDelta() const noexcept;

  std::vector<TRowRecord> FRows;
  std::int32_t FCapacity = 0;
  std::int32_t FOwnUpdateCount = 0;  // the list's own counter (SetUpdateState)
  std::int32_t FUpdateCount = 0;     // BeginUpdate nesting
};
