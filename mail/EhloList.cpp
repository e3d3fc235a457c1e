// Parsing and lookup of the EHLO extension list.
#include "mail/EhloList.h"

#include <string_view>
#include <unordered_map>

#include "platform/core/CodePage.h"
#include "platform/core/TextCase.h"

namespace {

AnsiString NameOf(const AnsiString& entry) {
  const auto eq = entry.find('=');
  return eq == AnsiString::npos ? entry : entry.substr(0, eq);
}

// The keyword as SameTextNoCase compares it: ASCII letters folded, the second byte of a CP932 character kept.
AnsiString NameKey(std::string_view name) {
  AnsiString key(name);
  for (std::size_t i = 0; i < key.size(); ++i) {
    const auto b = static_cast<unsigned char>(key[i]);
    if (tv::IsSjisLeadByte(b))
      ++i;
    else if (b >= 'a' && b <= 'z')
      key[i] = static_cast<char>(b - 32);
  }
  return key;
}

AnsiString UpperAscii(AnsiString s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void TEhloList::Parse(const AnsiString& reply) {
  FStrings.clear();
  // Keywords looked up by key, so a reply of many lines costs time in proportion to its length.
  std::unordered_map<AnsiString, std::size_t> index;
  const std::string_view text(reply);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    line = line.size() > 4 ? line.substr(4) : std::string_view();
    const auto blank = line.find(' ');
    const std::string_view keyword = line.substr(0, blank);
    if (keyword.empty()) continue;  // the blank line in front of the reply, or a bare code
    const std::string_view parameters = blank == std::string_view::npos ? std::string_view() : line.substr(blank);
    // An entry's name ends at its first "=", so a keyword holding one ("AUTH=LOGIN") names no entry.
    if (keyword.find('=') == std::string_view::npos) {
      if (const auto it = index.find(NameKey(keyword)); it != index.end()) {
        FStrings[it->second] += parameters;
        continue;
      }
    }
    index.try_emplace(NameKey(keyword.substr(0, keyword.find('='))), FStrings.size());  // the first entry wins
    FStrings.push_back(AnsiString(keyword) + "=" + AnsiString(parameters.empty() ? parameters : parameters.substr(1)));
  }
}

int TEhloList::IndexOfName(const AnsiString& keyword) const {
  for (std::size_t i = 0; i < FStrings.size(); ++i)
    if (tv::SameTextNoCase(NameOf(FStrings[i]), keyword)) return static_cast<int>(i);
  return -1;
}

bool TEhloList::Has(const AnsiString& keyword, const AnsiString& parameter) const {
  if (parameter.empty()) {
    for (const AnsiString& entry : FStrings)
      if (tv::SameTextNoCase(entry, keyword)) return true;
    return IndexOfName(keyword) >= 0;
  }
  const int at = IndexOfName(keyword);
  if (at < 0) return false;
  const AnsiString& entry = FStrings[static_cast<std::size_t>(at)];
  const AnsiString value = entry.substr(entry.find('=') + 1);
  return (" " + UpperAscii(value) + " ").find(" " + UpperAscii(parameter) + " ") != AnsiString::npos;
}
