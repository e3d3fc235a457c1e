// String list of bare addresses without exact duplicates.
#include "mail/AddressList.h"

#include "mail/MimeParser.h"

// Peels addresses off the text one at a time: ParseAddress splits off an address and a rest, and
// the rest is fed back in.
int TAddressList::Add(const AnsiString& text) {
  AnsiString name;
  AnsiString rest;
  AnsiString address;
  ParseAddress(text, name, rest, address);
  while (!address.empty()) {
    if (IndexOf(address) == -1) FItems.push_back(address);
    if (rest.empty()) break;
    // Copied because rest is also an output of the call that reads it.
    const AnsiString next = rest;
    ParseAddress(next, name, rest, address);
  }
  return Count() - 1;
}

int TAddressList::IndexOf(const AnsiString& address) const {
  for (std::size_t k = 0; k < FItems.size(); ++k)
    if (FItems[k] == address) return static_cast<int>(k);
  return -1;
}

AnsiString TAddressList::GetTextStr() const {
  AnsiString out;
  for (const auto& item : FItems) out += item + "\r\n";
  return out;
}
