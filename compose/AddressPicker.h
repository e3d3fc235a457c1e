// The address picker's logic: the eight notations of a recipient item, cutting and joining the recipient texts,
// the duplicate test and the sort state of the entry list.
#pragma once

#include <string_view>
#include <unordered_set>
#include <vector>

#include "compose/AddressBook.h"
#include "platform/core/Strings.h"

inline constexpr int kNotationCount = 8;
// The menu captions (UTF-8) of the notations 0 to 7 and their hints.
extern const char8_t* const kNotationCaptions[kNotationCount];
extern const char8_t* const kNotationHints[kNotationCount];

// A stored notation outside 0 to 7 gives 0.
[[nodiscard]] int ValidNotation(int notation) noexcept;

// The recipient item of an entry (its fields wide): the display part of the notation, quoted when it holds a
// special character, then " <" + address + ">"; notation 1, or an empty display part, gives "<address>".
[[nodiscard]] WideString BuildNotation(int notation, const WideString& name, const WideString& address,
                                       const WideString& notes, const WideString& title);
[[nodiscard]] WideString BuildNotation(int notation, const TAddressEntry& entry);

// A recipient text cut at the commas that stand outside double quotes, angle brackets and comments; each piece
// trimmed of blanks, empty pieces left out.
[[nodiscard]] std::vector<WideString> SplitRecipients(const WideString& text);
// The items joined by " ,".
[[nodiscard]] WideString JoinRecipients(const std::vector<WideString>& items);

// The bare address of a recipient item (or an entry's address field), ASCII letters lowered: the key of the
// duplicate test. Empty when there is none.
[[nodiscard]] WideString AddressKey(const WideString& item);

// The bare addresses of one recipient list, for the duplicate test of many entries at once.
class TRecipientKeys {
public:
  explicit TRecipientKeys(const std::vector<WideString>& items);
  // Whether an entry of this address may be added: it has an address and the list holds none like it. A true
  // result records the address, so the same entry twice in one addition goes in once.
  [[nodiscard]] bool TakeNew(const WideString& address);

private:
  struct Hash {
    std::size_t operator()(const WideString& s) const noexcept { return std::hash<std::u16string_view>()(s); }
  };
  std::unordered_set<WideString, Hash> FKeys;
};

// Appends the items of the entries that pass the duplicate test; returns how many were added.
std::size_t AddEntries(std::vector<WideString>& items, const std::vector<const TAddressEntry*>& entries,
                       int notation);

// The sort state of the entry list: 0 unsorted, column + 1 ascending, -(column + 1) descending.
[[nodiscard]] int NextSortState(int state, int column) noexcept;
// The comparison result a state makes of an ascending one.
[[nodiscard]] int DirectedCompare(int state, int ascending) noexcept;
// What the clicked column's caption gets: " ▼" for an ascending state, " ▲" otherwise (UTF-8).
[[nodiscard]] const char8_t* SortArrow(int state) noexcept;
