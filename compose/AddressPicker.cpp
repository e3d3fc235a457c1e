// The address picker's logic.
#include "compose/AddressPicker.h"

#include "mail/MimeParser.h"
#include "platform/core/CodePage.h"

// Writes address-book entries as recipients, splits and joins recipient lists, and keeps an
// address from being added twice. A notation number, 0 to 7, selects the same form in both text
// tables and in BuildNotation, so their orders must change together. AddEntries ties the parts
// together: it takes the keys of the present items, tests each entry's address against them and
// appends the new ones in the chosen notation. The sort helpers at the end share one signed number
// for column and direction.
const char8_t* const kNotationCaptions[kNotationCount] = {
    u8"名前 <アドレス>",         u8"<アドレス>",
    u8"名前 + 敬称 <アドレス>",  u8"敬称 + 名称 <アドレス>",
    u8"名前 + 備考 <アドレス>",  u8"備考 + 名前 <アドレス>",
    u8"備考 + 名前 + 敬称 <アドレス>", u8"敬称 + 名前 + 備考 <アドレス>"};
const char8_t* const kNotationHints[kNotationCount] = {
    u8"名称 <アドレス>",         u8"<アドレス>",
    u8"名前 + 敬称 <アドレス>",  u8"敬称 + 名前 <アドレス>",
    u8"名前 + 備考 <アドレス>",  u8"備考 + 名前 <アドレス>",
    u8"備考 + 名前 + 敬称 <アドレス>", u8"敬称 + 名前 + 備考 <アドレス>"};

namespace {

// Includes the full-width space U+3000, common in Japanese input.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\x3000'; }

WideString Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return WideString(s.substr(b, e - b));
}

void LowerAscii(WideString& s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
}

}  // namespace

// Out-of-range numbers become 0, the form BuildNotation's default branch gives too.
int ValidNotation(int notation) noexcept { return notation >= 0 && notation < kNotationCount ? notation : 0; }

// Parts are joined without a blank between them. When the chosen parts are all empty, as with
// notation 1, only the address in angle brackets remains.
WideString BuildNotation(int notation, const WideString& name, const WideString& address, const WideString& notes,
                         const WideString& title) {
  WideString display;
  switch (notation) {
    case 1: break;
    case 2: display = name + title; break;
    case 3: display = title + name; break;
    case 4: display = name + notes; break;
    case 5: display = notes + name; break;
    case 6: display = notes + name + title; break;
    case 7: display = title + name + notes; break;
    default: display = name; break;
  }
  // Unquoted, a "," "." "@" "<" or ";" of the name would make the parser find other addresses in it.
  if (display.empty()) return u"<" + address + u">";
  // Quoting comes after joining, so name, title and notes form one phrase.
  const WideString quoted = QuotePhraseW(display);
  return quoted + u" <" + address + u">";
}

WideString BuildNotation(int notation, const TAddressEntry& e) {
  auto w = [](const AnsiString& s) { return tv::ToWide(tv::kSystemCodePage, s); };
  return BuildNotation(notation, w(e.Name), w(e.Address), w(e.Notes), w(e.Title));
}

// Cuts at commas outside quotes, comments and angle brackets: "Sato, K" in quotes stays in one
// piece. Blank pieces are dropped, and an unclosed quote or bracket keeps the rest of the text in
// one item.
std::vector<WideString> SplitRecipients(const WideString& text) {
  std::vector<WideString> items;
  bool quoted = false;
  int angle = 0, comment = 0;
  std::size_t start = 0;
  auto cut = [&](std::size_t end) {
    WideString piece = Trim(std::u16string_view(text).substr(start, end - start));
    if (!piece.empty()) items.push_back(std::move(piece));
    start = end + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quoted) {
      if (c == u'\\') ++i;  // an escaped character, a quote among them
      else if (c == u'"') quoted = false;
      continue;
    }
    if (comment > 0) {
      if (c == u'\\') ++i;
      else if (c == u'(') ++comment;
      else if (c == u')') --comment;
      continue;
    }
    switch (c) {
      case u'"': quoted = true; break;
      case u'(': comment = 1; break;
      case u'<': ++angle; break;
      // A stray ">" must not take the depth below 0, or later commas would no longer cut.
      case u'>': if (angle > 0) --angle; break;
      case u',': if (angle == 0) cut(i); break;
      default: break;
    }
  }
  // After a final comma, start equals the size; the piece is then empty and dropped.
  if (start <= text.size()) cut(text.size());
  return items;
}

WideString JoinRecipients(const std::vector<WideString>& items) {
  WideString out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // SplitRecipients trims the blank before the comma, so joined items split back cleanly.
    if (i) out += u" ,";
    out += items[i];
  }
  return out;
}

// The display name plays no part, so one address under two names gives the same key. Text without
// an address is its own key.
WideString AddressKey(const WideString& item) {
  WideString key = ParseAddressW(item).Address;
  if (key.empty()) key = Trim(item);
  LowerAscii(key);
  return key;
}

TRecipientKeys::TRecipientKeys(const std::vector<WideString>& items) {
  // Leaves room for addresses that TakeNew adds later.
  FKeys.reserve(items.size() * 2);
  for (const WideString& item : items)
    if (WideString key = AddressKey(item); !key.empty()) FKeys.insert(std::move(key));
}

bool TRecipientKeys::TakeNew(const WideString& address) {
  WideString key = AddressKey(address);
  // An entry without an address would go in as "<>", which the store drops without a word.
  if (key.empty()) return false;
  // Asking also records: a second call with the same address returns false.
  return FKeys.insert(std::move(key)).second;
}

std::size_t AddEntries(std::vector<WideString>& items, const std::vector<const TAddressEntry*>& entries,
                       int notation) {
  // Built once, then extended by TakeNew, so duplicates within entries are caught as well as those
  // already in items.
  TRecipientKeys keys(items);
  std::size_t added = 0;
  for (const TAddressEntry* e : entries) {
    if (!keys.TakeNew(tv::ToWide(tv::kSystemCodePage, e->Address))) continue;
    items.push_back(BuildNotation(notation, *e));
    ++added;
  }
  return added;
}

// The state is the column plus 1, negative when descending; without the 1, column 0 would have no
// sign. Repeated clicks on column 2 from state 0 give 3, -3, 3.
int NextSortState(int state, int column) noexcept {
  return (state == column + 1 || state == -(column + 1)) ? -state : column + 1;
}

// Takes the result of an ascending comparison and turns it round for a negative state. State 0
// calls all rows equal.
int DirectedCompare(int state, int ascending) noexcept {
  if (state == 0) return 0;
  return state > 0 ? ascending : -ascending;
}

const char8_t* SortArrow(int state) noexcept { return state > 0 ? u8" ▼" : u8" ▲"; }
