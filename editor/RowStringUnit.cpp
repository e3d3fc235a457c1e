// The editor's row list.
#include "editor/RowStringUnit.h"

#include <algorithm>

// Keeps the rows in one vector and tells listeners about edits: an edit checks its index, calls
// Changing, alters the rows, then calls Changed. BeginUpdate and EndUpdate nest, and the outermost
// pair sends one notification at each end while those between are held back. Truncate, AppendEmpty
// and the setters of the other row fields notify nobody, so a caller that needs listeners told
// must wrap them in an update. FCapacity is the list's own growth figure, kept apart from the
// vector's real capacity.
TRowStringList::~TRowStringList() {
  OnChange = nullptr;
  OnChanging = nullptr;
}

void TRowStringList::Error() {
  // "リストのインデックスが範囲を超えています"
  throw EStringListError(
      "\x83\x8A\x83X\x83g\x82\xCC\x83" "C\x83\x93\x83" "f\x83" "b\x83N\x83X\x82\xAA\x94\xCD\x88\xCD\x82\xF0\x92\xB4"
      "\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7");
}

TRowStringList::TRowRecord& TRowStringList::Row(TRowIndex Index) {
  if (Index < 0 || Index >= Count()) Error();
  return FRows[static_cast<std::size_t>(Index)];
}

const TRowStringList::TRowRecord& TRowStringList::Row(TRowIndex Index) const {
  if (Index < 0 || Index >= Count()) Error();
  return FRows[static_cast<std::size_t>(Index)];
}

void TRowStringList::SetCapacity(std::int32_t N) {
  N = std::max(N, Count());
  FCapacity = N;
  if (static_cast<std::size_t>(N) > FRows.capacity()) FRows.reserve(static_cast<std::size_t>(N));
  else if (static_cast<std::size_t>(N) * 2 < FRows.capacity()) {
    // reserve never shrinks a vector, so the rows are moved to a smaller one, and only when the
    // request is under half of the present room.
    std::vector<TRowRecord> copy;
    copy.reserve(static_cast<std::size_t>(N));
    for (auto& r : FRows) copy.push_back(std::move(r));
    FRows.swap(copy);
  }
}

std::int32_t TRowStringList::GrowDelta() const noexcept {
  // From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then a
  // quarter of itself.
  return FCapacity < 9 ? 4 : FCapacity < 65 ? 16 : FCapacity / 4;
}

void TRowStringList::Grow() { SetCapacity(FCapacity + GrowDelta()); }

void TRowStringList::Put(TRowIndex Index, AnsiString S) {
  // The lookup comes before Changing, so a bad index raises without any notification.
  TRowRecord& r = Row(Index);
  Changing();
  r.S = std::move(S);
  Changed();
}

TRowIndex TRowStringList::Add(AnsiString S) {
  const TRowIndex i = Count();
  Insert(i, std::move(S));
  return i;
}

void TRowStringList::Insert(TRowIndex Index, AnsiString S) {
  if (Index < 0 || Index > Count()) Error();
  Changing();
  if (Count() == FCapacity) Grow();
  TRowRecord r;
  r.S = std::move(S);
  FRows.insert(FRows.begin() + Index, std::move(r));
  Changed();
}

void TRowStringList::Delete(TRowIndex Index) {
  if (Index < 0 || Index >= Count()) Error();
  Changing();
  FRows.erase(FRows.begin() + Index);
  Changed();
}

void TRowStringList::Exchange(TRowIndex Index1, TRowIndex Index2) {
  if (Index1 < 0 || Index1 >= Count() || Index2 < 0 || Index2 >= Count()) Error();
  Changing();
  std::swap(FRows[static_cast<std::size_t>(Index1)], FRows[static_cast<std::size_t>(Index2)]);
  Changed();
}

void TRowStringList::Clear() {
  // Clearing an empty list is silent.
  if (Count() == 0) return;
  Changing();
  FRows.clear();
  FRows.shrink_to_fit();
  FCapacity = 0;
  Changed();
}

void TRowStringList::Truncate(TRowIndex NewCount) {
  if (NewCount < 0 || NewCount > Count()) Error();
  FRows.resize(static_cast<std::size_t>(NewCount));
}

void TRowStringList::AppendEmpty(TRowIndex N) {
  if (N <= 0) return;
  // Grown by a share of itself, as Insert does: rows appended one at a time must not copy the array each time.
  if (Count() + N > FCapacity) SetCapacity(std::max(Count() + N, FCapacity + GrowDelta()));
  FRows.resize(FRows.size() + static_cast<std::size_t>(N));
}

void TRowStringList::BeginUpdate() {
  // Only the outermost call switches the state; inner ones just count.
  if (FUpdateCount == 0) SetUpdateState(true);
  ++FUpdateCount;
}

void TRowStringList::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored, so the count cannot go negative.
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) SetUpdateState(false);
}

void TRowStringList::SetUpdateState(bool Updating) {
  if (Updating) {
    // Changing must run before the counter rises, and Changed below after it falls, or the counter
    // would silence the pair's own notifications.
    Changing();
    ++FOwnUpdateCount;
  } else {
    if (FOwnUpdateCount > 0) --FOwnUpdateCount;
    Changed();
  }
}

void TRowStringList::Changed() {
  if (FOwnUpdateCount == 0 && OnChange) OnChange(this);
}

void TRowStringList::Changing() {
  if (FOwnUpdateCount == 0 && OnChanging) OnChanging(this);
}
