// TAppData: program settings access, moving a file into a folder, event sounds.
#include "app/AppData.h"

#include <algorithm>

#include "app/MailList.h"
#include "mail/HeaderString.h"
#include "mail/MimeCharSet.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/SoundPlayer.h"

namespace {

// A stored LineCount beyond this is taken as damage, not as text: it would only build megabytes of blank lines.
constexpr std::int32_t kMaxIniLines = 65536;

// Reads and writes the program settings, moves files into folders and plays sounds for events and
// mail headers. The object caches no settings: each call opens its own IniFile, and a writer
// changes it in memory and then saves it once. Booleans and colours are layered on the integer and
// string methods. Both sound entry points end in PlaySoundFile, which does nothing until a player
// is set; PlayHeaderSound first searches the mail's header for the entry to use.
AnsiString LineKey(std::int32_t i) { return "Line" + std::to_string(i); }

}  // namespace

AnsiString TAppData::ReadIniString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
  return tv::IniFile(IniFileName()).ReadString(section, key, def);
}

std::int32_t TAppData::ReadIniInteger(const AnsiString& section, const AnsiString& key, std::int32_t def) const {
  const tv::IniFile ini(IniFileName());
  if (!ini.ValueExists(section, key)) return def;
  // Text that is no integer, an empty value included, gives def just as a missing key does.
  return ParseIniInteger(ini.ReadString(section, key, "")).value_or(def);
}

bool TAppData::ReadIniBool(const AnsiString& section, const AnsiString& key, bool def) const {
  // Any non-zero integer is true. Words such as "True" are not integers and give def, unlike in
  // BoolText.
  return ReadIniInteger(section, key, def ? 1 : 0) != 0;
}

TColor TAppData::ReadIniColor(const AnsiString& section, const AnsiString& key, TColor def) const {
  // The default makes a round trip through text when the key is missing, which loses nothing
  // because an unnamed colour is written as its full 32-bit value. value_or handles a stored text
  // that is no colour.
  return TextToColor(ReadIniString(section, key, ColorToText(def))).value_or(def);
}

void TAppData::WriteIniString(const AnsiString& section, const AnsiString& key, const AnsiString& value) const {
  tv::IniFile ini(IniFileName());
  ini.WriteString(section, key, value);
  ini.Save();
}

void TAppData::WriteIniInteger(const AnsiString& section, const AnsiString& key, std::int32_t value) const {
  WriteIniString(section, key, std::to_string(value));
}

void TAppData::WriteIniBool(const AnsiString& section, const AnsiString& key, bool value) const {
  WriteIniString(section, key, value ? "1" : "0");
}

void TAppData::WriteIniColor(const AnsiString& section, const AnsiString& key, TColor value) const {
  WriteIniString(section, key, ColorToText(value));
}

AnsiString TAppData::ReadIniLines(const AnsiString& section) const {
  const tv::IniFile ini(IniFileName());
  // A count that is missing or unreadable becomes 0; with a negative one the loop does not run.
  // Both give an empty text.
  std::int32_t n = ParseIniInteger(ini.ReadString(section, "LineCount", "0")).value_or(0);
  if (n > kMaxIniLines) n = kMaxIniLines;
  AnsiString text;
  for (std::int32_t i = 1; i <= n; ++i) {
    // A missing line reads as blank, so later lines keep their places: LineCount 2 with only Line1
    // "a" gives "a", CR LF, CR LF.
    text += ini.ReadString(section, LineKey(i), "");
    text += "\r\n";
  }
  return text;
}

void TAppData::WriteIniLines(const AnsiString& section, const AnsiString& text) const {
  tv::IniFile ini(IniFileName());
  std::int32_t n = ParseIniInteger(ini.ReadString(section, "LineCount", "0")).value_or(0);
  if (n > kMaxIniLines) n = kMaxIniLines;
  // The old lines go before the new ones are written; otherwise a text shortened from five lines
  // to two would leave Line3 to Line5 behind. The capped count also bounds this loop. Line0 is
  // removed too, though the lines written below start at 1.
  for (std::int32_t i = n; i >= 0; --i) ini.DeleteKey(section, LineKey(i));
  ini.DeleteKey(section, "LineCount");
  const std::vector<AnsiString> lines = SplitTextLines(text);
  // An empty text leaves neither LineCount nor lines, and ReadIniLines then falls back to a count
  // of 0.
  if (!lines.empty()) {
    ini.WriteString(section, "LineCount", std::to_string(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i)
      ini.WriteString(section, LineKey(static_cast<std::int32_t>(i + 1)), lines[i]);
  }
  // One save for all the changes, so the file does not pass through a state with the old lines
  // gone and the new ones absent.
  ini.Save();
}

bool TAppData::MoveFileToFolder(const AnsiString& fileName, const AnsiString& folderDir, AnsiString* finalName) const {
  const std::size_t slash = fileName.rfind('/');
  const AnsiString base = slash == AnsiString::npos ? fileName : fileName.substr(slash + 1);
  // A name ending in "/" has an empty base and is refused. The target folder must exist already;
  // it is not made here.
  if (base.empty() || !tv::DirectoryExists(folderDir)) return false;
  // Already in that folder: no move, and none to count (a numbered copy of the name would only rename it).
  const AnsiString fromDir = slash == AnsiString::npos ? AnsiString(".")
                             : slash == 0                ? AnsiString("/")
                                                         : fileName.substr(0, slash);
  // For "/a.eml" the slash is at 0 and cutting there would leave an empty directory name, hence
  // the separate "/" case above.
  if (tv::SamePath(fromDir, folderDir)) return false;
  const auto moved = tv::MoveNoReplace(fileName, folderDir + "/" + base);
  if (!moved) return false;
  // The name is taken from the path the move returned, since it can differ from base. On failure
  // finalName is left as it was.
  if (finalName) {
    const std::size_t s = moved->rfind('/');
    *finalName = s == AnsiString::npos ? *moved : moved->substr(s + 1);
  }
  return true;
}

void TAppData::PlayEventSound(const AnsiString& eventName) const {
  // PlaySoundFile makes the same test; making it here saves reading the settings file for nothing.
  if (FSoundPlayer == nullptr) return;
  PlaySoundFile(ReadIniString("Sound", eventName, ""));
}

void TAppData::PlaySoundFile(const AnsiString& fileName) const {
  if (FSoundPlayer == nullptr) return;
  const AnsiString path = tv::FromWindowsPath(fileName);
  if (path.empty() || !tv::FileExists(path)) return;
  FSoundPlayer->Play(path);
}

int PlayHeaderSound(const TAppData& app, const std::vector<AnsiString>& headers, const std::vector<AnsiString>& texts,
                    const std::vector<AnsiString>& sounds, std::string_view mailSource) {
  // The shortest list sets the limit, so lists of unequal length are not read past their ends.
  const std::size_t count = std::min({headers.size(), texts.size(), sounds.size()});
  if (count == 0) return -1;
  const std::size_t end = mailSource.find("\r\n\r\n");
  THeaderString header;
  // The CR LF put in front lets the first field be found by the same key form as the others. end +
  // 2 keeps the line break of the last field and drops the blank line and body; for "Subject: a"
  // end is 10 and 12 bytes are kept. Without a blank line the whole source counts as header.
  header.SetText("\r\n" + AnsiString(mailSource.substr(0, end == std::string_view::npos ? mailSource.size() : end + 2)));
  for (std::size_t i = 0; i < count; ++i) {
    AnsiString name = TrimText(headers[i]);
    // The dialog takes the name as typed: "Subject" and "Subject:" both mean the field.
    if (!name.empty() && name.back() == ':') name.pop_back();
    // An empty text would be found in every field and so match any mail that has the field.
    if (name.empty() || texts[i].empty()) continue;
    // The leading line break ties the name to the start of a line, so "to" does not match inside
    // "Reply-To:".
    const AnsiString key = "\r\n" + LowerAscii(name) + ":";
    if (header.FindField(key) == THeaderString::npos) continue;
    AnsiString raw = header.GetField(key);
    // Joins folded lines. The blank that starts a continuation line stays, so a text that spans
    // the fold is still found.
    for (std::size_t p; (p = raw.find("\r\n")) != AnsiString::npos;) raw.erase(p, 2);
    // Raw text for what the user sees in the source, decoded text for an encoded Japanese subject or name.
    TMimeCharSet charset = mcsUS_ASCII;
    // A case-sensitive byte search; the field is decoded only when the raw text did not match.
    if (raw.find(texts[i]) == AnsiString::npos && DecodeHeaderFieldA(raw, true, charset).find(texts[i]) == AnsiString::npos)
      continue;
    app.PlaySoundFile(sounds[i]);
    // The first match ends the search, and its index is returned even if its sound file is
    // missing, since PlaySoundFile reports nothing.
    return static_cast<int>(i);
  }
  return -1;
}
