// String list of bare addresses without exact duplicates.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/Strings.h"

// Holds bare addresses (no display names, no angle brackets), one per entry. Addresses that differ only in
// letter case are distinct entries.
class TAddressList {
public:
  // Adds every address of the comma-separated text that is not present yet; the first element without
  // an address ends the walk. Returns Count() - 1.
  int Add(const AnsiString& text);
  // Case-sensitive linear search; -1 when absent.
  [[nodiscard]] int IndexOf(const AnsiString& address) const;
  // Entries each followed by CRLF.
  [[nodiscard]] AnsiString GetTextStr() const;

  [[nodiscard]] int Count() const noexcept { return static_cast<int>(FItems.size()); }
  [[nodiscard]] const AnsiString& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  [[nodiscard]] const std::vector<AnsiString>& Items() const noexcept { return FItems; }
  void Delete(int index) {
    if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
  }
  void Clear() noexcept { FItems.clear(); }

private:
  std::vector<AnsiString> FItems;
};
