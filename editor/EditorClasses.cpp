// Change-notification bases.
#include "editor/EditorClasses.h"

#include "editor/EditorUtils.h"

void TNotifyPersistent::Changed() {
  if (UpdateCount == 0 && OnChange) OnChange(this);
}

void TNotifyPersistent::BeginUpdate() { ++UpdateCount; }

void TNotifyPersistent::EndUpdate() {
  // Nested pairs report once, at the outermost end: with a count of 2 the first call leaves 1 and
  // Changed stays silent. That final report comes even if nothing changed in between.
  if (UpdateCount > 0) --UpdateCount;
  Changed();
}

void TNotifyPersistent::ChangedProc(void* Sender) {
  // Changed passes this object as Sender, so a notification routed back to its own source stops
  // here instead of recursing.
  if (Sender != this) Changed();
}

void TMethodList::Remove(const void* Data) {
  for (auto it = Items.rbegin(); it != Items.rend(); ++it) {
    if (it->Data == Data) {
      // base() of a reverse iterator points one past its element, so the iterator is advanced
      // first to erase the entry just compared.
      Items.erase(std::next(it).base());
      return;
    }
  }
}

void TNotifyEventList::Changed() {
  if (UpdateCount != 0) return;
  // A handler may add or remove listeners: walk a copy.
  const std::vector<TMethodList::TMethod> items = List.Items;
  for (const auto& m : items)
    if (m.Code) m.Code(Owner);
}

void TNotifyCollection::Update(void*) {
  if (OnChange) OnChange(this);
}

void TNotifyCollection::ChangedProc(void* Sender) {
  if (Sender != this) Changed();
}

int TSortedStringList::Compare(std::string_view A, std::string_view B) {
  std::size_t i = 0;
  const std::size_t n = std::min(A.size(), B.size());
  bool trail = false;
  for (; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]);
    unsigned char b = static_cast<unsigned char>(B[i]);
    if (!trail) {
      if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    }
    if (a != b) return a < b ? -1 : 1;
    // A byte after a lead byte is a trail whatever its value, so it can't start another character.
    trail = !trail && IsLeadByte(a);
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

bool TSortedStringList::Find(std::string_view S, std::int32_t& Index) const {
  auto it = std::lower_bound(Items.begin(), Items.end(), S,
                             [](const AnsiString& a, std::string_view b) { return Compare(a, b) < 0; });
  // On a miss Index is the insertion place that keeps the order; Add relies on this.
  Index = static_cast<std::int32_t>(it - Items.begin());
  return it != Items.end() && Compare(*it, S) == 0;
}

void TSortedStringList::Add(const AnsiString& S) {
  std::int32_t i;
  if (Find(S, i)) return;
  Items.insert(Items.begin() + i, S);
}
