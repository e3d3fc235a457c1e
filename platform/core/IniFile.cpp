// Parsing, lookup and editing of ini-form files that keep every line they do not understand.
#include "platform/core/IniFile.h"

#include <cstdint>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/TextCase.h"

namespace tv {
namespace {

// The text is held as a list of lines, each keeping its raw form beside the kind and trimmed name
// that MakeLine derives from it. Which section a key belongs to is not stored: it follows from the
// nearest header above, so the order of lines_ carries meaning and the lookups walk it from the
// top. Values are cut from the raw line at each read. Edits change lines_ in memory, and the file
// on disk changes only when Save writes out what Text joins.
constexpr auto npos = AnsiString::npos;

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// Blanks are single bytes below every trail byte, so trimming by byte cannot split a character.
AnsiString Trim(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Position of an ASCII character, stepping over double-byte characters whose trail byte may equal it.
std::size_t FindChar(const AnsiString& s, char ch, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (IsSjisLeadByte(static_cast<unsigned char>(s[i]))) {
      ++i;
    } else if (s[i] == ch) {
      return i;
    }
  }
  return npos;
}

bool HasLineBreakOrNul(const AnsiString& s) { return s.find_first_of(AnsiString("\r\n\0", 3)) != npos; }

// Expects the raw text of a key line, where an "=" is certain to exist. Trimming comes before the
// quotes are removed, so blanks inside them survive: `a = " x "` gives x with one blank on either
// side.
AnsiString ValueOf(const AnsiString& raw) {
  const std::size_t eq = FindChar(raw, '=', 0);
  AnsiString v = Trim(raw.substr(eq + 1));
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// Writes out only on success and refuses trailing text, so "12px" fails as a whole instead of
// giving 12.
bool ParseInt(const AnsiString& text, int& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t magnitude = 0;
  if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0 || text.compare(i, 1, "$") == 0) {
    i += text[i] == '$' ? 1 : 2;
    const std::size_t start = i;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      // The limit counts digits, leading zeros included. Eight digits fill 32 bits exactly, so the
      // multiplication below cannot lose high bits.
      if (digit < 0 || i - start >= 8) return false;
      magnitude = magnitude * 16 + static_cast<std::uint32_t>(digit);
    }
    if (i == start) return false;
  } else {
    const std::size_t start = i;
    std::uint64_t v = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
      // Checked after each digit, so v never exceeds 2147483648 before the next step and a long
      // run of digits cannot overflow it. That bound is one above the largest int because
      // "-2147483648" is valid; the positive case is refused after the loop.
      if (v > 2147483648ULL) return false;
    }
    if (i == start || (!negative && v > 2147483647ULL)) return false;
    magnitude = static_cast<std::uint32_t>(v);
  }
  // Negating as unsigned avoids signed overflow for the smallest int. "0xFFFFFFFF" becomes -1, and
  // "-0x10" becomes -16.
  out = static_cast<int>(negative ? 0U - magnitude : magnitude);
  return true;
}

// Takes names already trimmed. The forbidden character also tells the two uses apart: with "=" the
// name is a key, which must not start with "[" or ";" because MakeLine would then not read its
// line as a key. A section name may, as it stands inside brackets.
void CheckName(const AnsiString& name, char forbidden, const char* what) {
  // A name ending in a lead byte would swallow the "=" or "]" written after it, and the line would never read
  // back as that entry.
  if (name.empty() || HasLineBreakOrNul(name) || !IsWholeSjis(name) || FindChar(name, forbidden, 0) != npos ||
      (forbidden == '=' && (name.front() == '[' || name.front() == ';')))
    throw Exception(AnsiString("Invalid ini ") + what + " name: " + name);
}

}  // namespace

IniFile::IniFile(AnsiString fileName) : fileName_(std::move(fileName)) {
  if (auto bytes = ReadFileBytes(fileName_)) {
    Parse(*bytes);
  } else {
    // Tells a missing file from one that exists but gave no bytes. Edits still work in memory when
    // the flag is set, but Save throws.
    unreadable_ = PathExists(fileName_);
  }
}

IniFile IniFile::FromText(const AnsiString& text) {
  IniFile ini;
  ini.Parse(text);
  return ini;
}

// The name is taken from a trimmed copy while raw keeps its indentation and spacing. A line
// starting with "[" is never a key: without a closing "]" it stays Other and does not end the
// section above it.
IniFile::Line IniFile::MakeLine(AnsiString raw) {
  Line line;
  const AnsiString t = Trim(raw);
  if (!t.empty() && t.front() == '[') {
    const std::size_t close = FindChar(t, ']', 1);
    // Text behind the bracket is ignored for the name but stays in raw, so "[a] note" is section
    // "a".
    if (close != npos) {
      line.kind = Kind::Section;
      line.name = Trim(t.substr(1, close - 1));
    }
  } else if (!t.empty() && t.front() != ';') {
    const std::size_t eq = FindChar(t, '=', 0);
    // A line such as "=x" has no name and stays Other. This also means that a key line never has
    // an empty name.
    if (eq != npos && eq > 0) {
      line.kind = Kind::Key;
      line.name = Trim(t.substr(0, eq));
    }
  }
  line.raw = std::move(raw);
  return line;
}

void IniFile::Parse(const AnsiString& text) {
  lines_.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // Computed before end is moved back over a CR. For "a=1\r\nb=2" the LF is at 4, so next is 5
    // while end drops to 3; the second line then runs from 5 to 8 without needing a line end.
    const std::size_t next = end == npos ? text.size() : end + 1;
    if (end == npos) end = text.size();
    // The end > start test keeps an empty line from looking at the byte before its own start.
    if (end > start && text[end - 1] == '\r') --end;
    lines_.push_back(MakeLine(text.substr(start, end - start)));
    start = next;
  }
}

// Line ends are normalised: an LF-only file comes out with CR LF, and a last line without an end
// gains one.
AnsiString IniFile::Text() const {
  AnsiString out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += "\r\n";
  }
  return out;
}

void IniFile::Save() const {
  if (unreadable_) throw Exception("Cannot read " + fileName_ + "; not overwriting it");
  if (!ReplaceFileAtomic(fileName_, Text())) throw Exception("Cannot write " + fileName_);
}

// The flag is set anew at each header, which is how several sections of one name read as one. Keys
// above the first header are never found. The index holds only until lines_ is next changed.
std::size_t IniFile::FindKey(const AnsiString& section, const AnsiString& key) const {
  const AnsiString s = Trim(section), k = Trim(key);
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Kind::Section) inSection = SameTextNoCase(line.name, s);
    else if (inSection && line.kind == Kind::Key && SameTextNoCase(line.name, k)) return i;
  }
  return npos;
}

bool IniFile::SectionExists(const AnsiString& section) const {
  const AnsiString s = Trim(section);
  for (const Line& line : lines_)
    if (line.kind == Kind::Section && SameTextNoCase(line.name, s)) return true;
  return false;
}

bool IniFile::ValueExists(const AnsiString& section, const AnsiString& key) const {
  return FindKey(section, key) != npos;
}

// A key that is present with nothing after "=" gives an empty string, not def.
AnsiString IniFile::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
  const std::size_t i = FindKey(section, key);
  return i == npos ? def : ValueOf(lines_[i].raw);
}

int IniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int def) const {
  const std::size_t i = FindKey(section, key);
  int v = 0;
  return i != npos && ParseInt(ValueOf(lines_[i].raw), v) ? v : def;
}

// Numbers are tried before words, so "2" is true and "0" is false, while "yes" falls through to
// def.
bool IniFile::ReadBool(const AnsiString& section, const AnsiString& key, bool def) const {
  const std::size_t i = FindKey(section, key);
  if (i == npos) return def;
  const AnsiString v = ValueOf(lines_[i].raw);
  int n = 0;
  if (ParseInt(v, n)) return n != 0;
  if (SameTextNoCase(v, "true")) return true;
  if (SameTextNoCase(v, "false")) return false;
  return def;
}

// All checks run before the first change, so a refused name or value leaves the lines as they
// were.
void IniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  const AnsiString s = Trim(section), k = Trim(key);
  CheckName(s, ']', "section");
  CheckName(k, '=', "key");
  if (HasLineBreakOrNul(value)) throw Exception("Invalid ini value for " + k + ": line break or NUL");
  const std::size_t found = FindKey(s, k);
  if (found != npos) {
    // Only raw needs replacing, since kind and name stay valid. The file's own spelling of the key
    // is kept, but indentation and blanks around "=" go.
    lines_[found].raw = lines_[found].name + "=" + value;
    return;
  }
  // A new key goes into the first section of that name, even when later ones exist.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::Section || !SameTextNoCase(lines_[i].name, s)) continue;
    // Behind the section's last key, so that comments and blank lines that close the section stay below it.
    std::size_t at = i + 1;
    // With "[A]", "x=1", a blank line and "[B]", at moves from 1 to 2 and the new key lands above
    // the blank line. In a section without keys it lands right under the header.
    for (std::size_t j = i + 1; j < lines_.size() && lines_[j].kind != Kind::Section; ++j)
      if (lines_[j].kind == Kind::Key) at = j + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(k + "=" + value));
    return;
  }
  lines_.push_back(MakeLine("[" + s + "]"));
  lines_.push_back(MakeLine(k + "=" + value));
}

void IniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const AnsiString& section, const AnsiString& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::vector<AnsiString> IniFile::ReadSections() const {
  std::vector<AnsiString> out;
  for (const Line& line : lines_) {
    if (line.kind != Kind::Section) continue;
    bool seen = false;
    // The first spelling in the file is the one listed; later headers differing only in ASCII case
    // are dropped.
    for (const AnsiString& name : out) seen = seen || SameTextNoCase(name, line.name);
    if (!seen) out.push_back(line.name);
  }
  return out;
}

// Gathers keys across all sections of the name and keeps the first of each, the same one FindKey
// would pick.
std::vector<AnsiString> IniFile::ReadSection(const AnsiString& section) const {
  const AnsiString s = Trim(section);
  std::vector<AnsiString> out;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Kind::Section) {
      inSection = SameTextNoCase(line.name, s);
    } else if (inSection && line.kind == Kind::Key) {
      bool seen = false;
      for (const AnsiString& name : out) seen = seen || SameTextNoCase(name, line.name);
      if (!seen) out.push_back(line.name);
    }
  }
  return out;
}

// Everything from a matching header up to the next header goes, comments and blank lines included,
// and this repeats for each section of that name. Lines above the first header stay.
void IniFile::EraseSection(const AnsiString& section) {
  const AnsiString s = Trim(section);
  std::vector<Line> kept;
  bool inSection = false;
  for (Line& line : lines_) {
    if (line.kind == Kind::Section) inSection = SameTextNoCase(line.name, s);
    if (!inSection) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
}

// Each erase shifts the later indices, so the search starts afresh every time. The header stays
// even when its last key goes.
void IniFile::DeleteKey(const AnsiString& section, const AnsiString& key) {
  // Every copy goes, so that a shadowed duplicate does not come back as the value.
  for (std::size_t i = FindKey(section, key); i != npos; i = FindKey(section, key))
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace tv
