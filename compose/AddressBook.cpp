// Address-book pages: the line format and the page files of an account.
#include "compose/AddressBook.h"

#include <algorithm>

#include "mail/MimeParser.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

// Turns address entries into TAB-separated lines and back, and keeps each list of entries as one
// page file in an account directory. Reading goes from bytes to lines to entries; writing runs the
// other way and ends in an atomic replace of the whole file, even to append one entry. A page name
// must pass IsValidPageName before PathOf builds a path from it, because PathOf checks nothing
// itself. The page object holds only the directory and lists it anew at each lookup, so files
// added from outside are seen.
constexpr std::size_t kMaxNameBytes = 251;  // 255 with ".abk"

void AppendField(AnsiString& out, const AnsiString& field) {
  // CP932 trail bytes start at 0x40, so a TAB, CR or LF byte is always a character of its own.
  for (const char c : field) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

// Folds A to Z only. The folding never changes a length, so strings of different sizes cannot
// match.
bool SameNoCase(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
    // A lead byte's trail byte is compared exactly.
    if (tv::IsSjisLeadByte(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      // Folding a trail byte would confuse characters: 83 41 and 83 61 are two different katakana,
      // though 41 and 61 are "A" and "a" on their own.
      ++i;
      if (a[i] != b[i]) return false;
    }
  }
  return true;
}

}  // namespace

// "A", TAB, "B" gives Name "A" and Address "B"; the other three fields come out empty and Mark
// stays 0.
TAddressEntry ParseAddressLine(std::string_view line) {
  TAddressEntry e;
  AnsiString* fields[] = {&e.Name, &e.Address, &e.Notes, &e.Url, &e.Title};
  std::size_t pos = 0;
  for (AnsiString* field : fields) {
    const std::size_t tab = line.find('\t', pos);
    if (tab == std::string_view::npos) {
      // The appended TABs: the fields missing from the line come out empty.
      field->assign(line.substr(std::min(pos, line.size())));
      // With pos at the end, the later fields are cut empty and the search for the mark finds
      // nothing.
      pos = line.size();
      continue;
    }
    field->assign(line.substr(pos, tab - pos));
    pos = tab + 1;
  }
  // The mark: the first character that is not a TAB of what remains.
  for (std::size_t i = pos; i < line.size(); ++i) {
    if (line[i] == '\t') continue;
    // One character decides: "12" gives 1, and a letter leaves 0.
    if (line[i] >= '0' && line[i] <= '9') e.Mark = line[i] - '0';
    break;
  }
  return e;
}

// Each field is followed by its TAB even when empty, so positions hold: a Name "A" with Mark 2
// becomes "A", five TABs, "2".
AnsiString FormatAddressLine(const TAddressEntry& entry) {
  AnsiString out;
  out.reserve(entry.Name.size() + entry.Address.size() + entry.Notes.size() + entry.Url.size() +
              entry.Title.size() + 8);
  for (const AnsiString* f : {&entry.Name, &entry.Address, &entry.Notes, &entry.Url, &entry.Title}) {
    AppendField(out, *f);
    out += '\t';
  }
  // A negative number would start with "-", which ParseAddressLine reads as 0 anyway.
  out += std::to_string(std::max(0, entry.Mark));
  return out;
}

// The views point into bytes, which must outlive them. Empty lines are kept: "a", CR LF, CR LF,
// "b" gives "a", "" and "b". A line end at the very end opens no further line, and empty input
// gives no lines.
std::vector<std::string_view> SplitPageLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    // CR LF is stepped over as one end; taken as two, it would add an empty line after each entry.
    start = end + ((bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::vector<TAddressEntry> ParseAddressPage(std::string_view bytes) {
  const std::vector<std::string_view> lines = SplitPageLines(bytes);
  std::vector<TAddressEntry> entries;
  entries.reserve(lines.size());
  // An empty line becomes an empty entry, so entry numbers match line numbers.
  for (const std::string_view line : lines) entries.push_back(ParseAddressLine(line));
  return entries;
}

AnsiString FormatAddressPage(const std::vector<TAddressEntry>& entries) {
  AnsiString out;
  for (const TAddressEntry& e : entries) {
    out += FormatAddressLine(e);
    out += "\r\n";
  }
  return out;
}

// ParseAddressW takes one address off the front per round and leaves the others in Rest.
TSenderProposal ProposeSender(const WideString& fromList) {
  TSenderProposal proposal;
  WideString rest = fromList;
  bool first = true;
  while (!rest.empty()) {
    const TParsedAddress parsed = ParseAddressW(rest);
    // Only the first round sets the name, even if it is empty; a later address never lends its
    // own.
    if (first) proposal.Name = PlainNameW(parsed.Name);
    first = false;
    if (!parsed.Address.empty())
      proposal.Addresses += (proposal.Addresses.empty() ? u"" : u",") + parsed.Address;
    // The text must get shorter each round, otherwise the loop would not end.
    if (parsed.Rest.size() >= rest.size()) break;
    rest = parsed.Rest;
  }
  return proposal;
}

bool IsValidPageName(const AnsiString& name) {
  if (name.empty() || name == "." || name == ".." || !tv::IsWholeSjis(name)) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (tv::IsSjisLeadByte(c)) {
      // The check for whole characters above ensures that a trail byte follows here.
      ++i;  // a trail byte "\" belongs to its character ("ソ")
      continue;
    }
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  // The limit counts UTF-8 bytes, not CP932 ones: 84 half-width kana are 84 bytes here but 252
  // there, and are refused.
  return tv::SjisToUtf8(name).size() <= kMaxNameBytes;
}

TAddressBookPages::TAddressBookPages(AnsiString accountDir) : FDir(std::move(accountDir)) {}

std::vector<AnsiString> TAddressBookPages::List() const {
  std::vector<AnsiString> names;
  for (const AnsiString& file : tv::ListFilesWithExtension(FDir, kExtension)) {
    // The 4 is the length of kExtension; it must change along with it, here and in PathOf.
    AnsiString name = file.substr(0, file.size() - 4);
    if (IsValidPageName(name)) names.push_back(std::move(name));
  }
  return names;
}

// Looking through the listing first finds a page stored as "x.ABK", so a rewrite replaces that
// file instead of creating "x.abk" beside it. The name itself is compared with case.
AnsiString TAddressBookPages::PathOf(const AnsiString& name) const {
  for (const AnsiString& file : tv::ListFilesWithExtension(FDir, kExtension))
    if (file.size() == name.size() + 4 && file.compare(0, name.size(), name) == 0) return FDir + "/" + file;
  return FDir + "/" + name + kExtension;
}

bool TAddressBookPages::Exists(const AnsiString& name) const {
  return IsValidPageName(name) && tv::FileExists(PathOf(name));
}

std::optional<std::vector<TAddressEntry>> TAddressBookPages::Read(const AnsiString& name) const {
  if (!IsValidPageName(name)) return std::nullopt;
  const std::optional<AnsiString> bytes = tv::ReadFileBytes(PathOf(name));
  if (!bytes) return std::nullopt;
  // An empty file is a page without entries, not a failure: the result holds an empty vector.
  return ParseAddressPage(*bytes);
}

bool TAddressBookPages::Write(const AnsiString& name, const std::vector<TAddressEntry>& entries) const {
  return IsValidPageName(name) && tv::ReplaceFileAtomic(PathOf(name), FormatAddressPage(entries));
}

bool TAddressBookPages::WriteLines(const AnsiString& name, const std::vector<AnsiString>& lines) const {
  if (!IsValidPageName(name)) return false;
  AnsiString bytes;
  // Lines go in unchanged, without the blanking AppendField does; a line end inside one would
  // split it.
  for (const AnsiString& line : lines) bytes += line + "\r\n";
  return tv::ReplaceFileAtomic(PathOf(name), bytes);
}

std::optional<AnsiString> TAddressBookPages::FindNoCase(const AnsiString& name) const {
  std::optional<AnsiString> found;
  for (AnsiString& page : List()) {
    if (page == name) return page;
    // The first match in another case is only remembered, as an exact one may follow: with "HOME"
    // and "Home" listed, asking for "Home" passes over "HOME".
    if (!found && SameNoCase(page, name)) found = std::move(page);
  }
  return found;
}

TAddressBookPages::TAddResult TAddressBookPages::Add(const AnsiString& name, AnsiString* existing) const {
  if (!IsValidPageName(name)) return TAddResult::arBadName;
  if (std::optional<AnsiString> page = FindNoCase(name)) {
    if (existing) *existing = *page;
    return TAddResult::arExists;
  }
  // A file of that name that is not listed (a directory, say) is not replaced either.
  if (tv::PathExists(PathOf(name))) return TAddResult::arFailed;
  // No bytes at all is the form of a page without entries.
  return tv::ReplaceFileAtomic(PathOf(name), AnsiString()) ? TAddResult::arAdded : TAddResult::arFailed;
}

bool TAddressBookPages::Delete(const AnsiString& name) const {
  return Exists(name) && tv::DeleteFile(PathOf(name));
}

// A name that is not valid also gives apMissing, since Exists refuses it. The new entry is added
// to the bytes as read, so existing lines are not parsed and reformatted.
TAddressBookPages::TAppendResult TAddressBookPages::Append(const AnsiString& name,
                                                           const TAddressEntry& entry) const {
  if (!Exists(name)) return TAppendResult::apMissing;
  std::optional<AnsiString> bytes = tv::ReadFileBytes(PathOf(name));
  if (!bytes) return TAppendResult::apFailed;
  // Without its line end the last entry and the new one would read as one line.
  if (!bytes->empty() && bytes->back() != '\n' && bytes->back() != '\r') *bytes += "\r\n";
  *bytes += FormatAddressLine(entry) + "\r\n";
  return tv::ReplaceFileAtomic(PathOf(name), *bytes) ? TAppendResult::apAppended : TAppendResult::apFailed;
}
