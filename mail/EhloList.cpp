// Parsing and lookup of the EHLO extension list.
#include "mail/EhloList.h"

#include "platform/core/TextCase.h"

namespace {

AnsiString NameOf(const AnsiString& entry) {
  const auto eq = entry.find('=');
  return eq == AnsiString::npos ? entry : entry.substr(0, eq);
}

AnsiString UpperAscii(AnsiString s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void TEhloList::Parse(const AnsiString& reply) {
  FStrings.clear();
  std::size_t pos = 0;
  while (pos < reply.size()) {
    auto end = reply.find_first_of("\r\n", pos);
    if (end == AnsiString::npos) end = reply.size();
    AnsiString line = reply.substr(pos, end - pos);
    pos = end;
    if (pos < reply.size() && reply[pos] == '\r') ++pos;
    if (pos < reply.size() && reply[pos] == '\n') ++pos;

    line = line.size() > 4 ? line.substr(4) : AnsiString();
    const auto blank = line.find(' ');
    const AnsiString keyword = line.substr(0, blank);
    if (keyword.empty()) continue;  // the blank line in front of the reply, or a bare code
    const AnsiString parameters = blank == AnsiString::npos ? AnsiString() : line.substr(blank);
    const int at = IndexOfName(keyword);
    if (at >= 0)
      FStrings[static_cast<std::size_t>(at)] += parameters;
    else
      FStrings.push_back(keyword + "=" + (parameters.empty() ? parameters : parameters.substr(1)));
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
