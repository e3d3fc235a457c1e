// SetProperty.dat: multi-line sections and the Address keys.
#include "app/FolderProperty.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/MailList.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

// A stored LineCount beyond this is damage, not text.
constexpr int kMaxLines = 65536;

// Pairs a section name with a pointer to its member, so loading and saving walk one table and
// cannot disagree.
struct TSection {
  const char* Name;
  AnsiString TFolderProperty::*Text;
};
// KeyWord must stay last: SaveFolderProperty writes the last row after the Address keys and all
// the others before them.
constexpr TSection kSections[] = {
    {"MesTemplate", &TFolderProperty::MesTemplate}, {"ResTemplate", &TFolderProperty::ResTemplate},
    {"Signature", &TFolderProperty::Signature},     {"XHeader", &TFolderProperty::XHeader},
    {"KeyWord", &TFolderProperty::KeyWord},
};
// In the order the dialog has always written them, so that a new file reads the same.
constexpr std::pair<const char*, AnsiString TFolderProperty::*> kAddress[] = {
    {"To", &TFolderProperty::To}, {"Subject", &TFolderProperty::Subject}, {"Cc", &TFolderProperty::Cc},
    {"Bcc", &TFolderProperty::Bcc}};

// Line breaks go between lines only: "a" and "b" give a, CR LF, b with nothing after the last.
AnsiString ReadLines(const tv::IniFile& ini, const char* section) {
  const std::vector<AnsiString> lines = ReadPropertyLines(ini, section);
  AnsiString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// The ini file strips one pair of enclosing quotes on reading, so this extra pair protects quotes
// that belong to the value.
AnsiString Quoted(const AnsiString& value) { return "\"" + value + "\""; }

}  // namespace

AnsiString FolderPropertyFile(const AnsiString& dir) { return dir + "/SetProperty.dat"; }

std::vector<AnsiString> ReadPropertyLines(const tv::IniFile& ini, const AnsiString& section) {
  // A negative count reads no lines, as the loop never starts. A missing line within the count
  // becomes an empty one, so later lines keep their places.
  const int count = std::min(ini.ReadInteger(section, "LineCount", 0), kMaxLines);
  std::vector<AnsiString> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(ini.ReadString(section, "Line" + std::to_string(i), ""));
  return lines;
}

std::vector<AnsiString> LookupPropertyLines(const AnsiString& folderDir, const AnsiString& accountDir,
                                            const AnsiString& section) {
  // The folder comes before the account. An existing section wins even with no lines in it; the
  // account is consulted only when the folder has no such section.
  for (const AnsiString& dir : {folderDir, accountDir}) {
    const tv::IniFile ini(FolderPropertyFile(dir));
    if (ini.SectionExists(section)) return ReadPropertyLines(ini, section);
  }
  return {};
}

TFolderProperty LoadFolderProperty(const AnsiString& dir) {
  const tv::IniFile ini(FolderPropertyFile(dir));
  TFolderProperty p;
  for (const TSection& s : kSections) p.*(s.Text) = ReadLines(ini, s.Name);
  for (const auto& [key, field] : kAddress) p.*field = ini.ReadString("Address", key, "");
  return p;
}

// The try covers the whole body, so a failure to read, change or save the file ends in false.
bool SaveFolderProperty(const AnsiString& dir, const TFolderProperty& property) try {
  tv::IniFile ini(FolderPropertyFile(dir));
  // Kept to compare at the end, so that a save without changes does not rewrite the file.
  const AnsiString before = ini.Text();
  auto writeSection = [&](const TSection& s) {
    const AnsiString& text = property.*(s.Text);
    // Unchanged sections stay where and as they are.
    if (ReadLines(ini, s.Name) == text) return;
    // Erasing first removes surplus lines: after going from five lines to three, Line4 and Line5
    // would otherwise remain.
    ini.EraseSection(s.Name);
    // An emptied text leaves no section behind, which lets LookupPropertyLines fall back to the
    // account.
    if (text.empty()) return;
    const std::vector<AnsiString> lines = SplitTextLines(text);
    ini.WriteInteger(s.Name, "LineCount", static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) ini.WriteString(s.Name, "Line" + std::to_string(i + 1), Quoted(lines[i]));
  };
  // The templates, the Address keys, then the keywords.
  for (std::size_t i = 0; i + 1 < std::size(kSections); ++i) writeSection(kSections[i]);
  // Unlike the sections, these keys are written even when empty.
  for (const auto& [key, field] : kAddress) ini.WriteString("Address", key, Quoted(property.*field));
  writeSection(kSections[std::size(kSections) - 1]);
  if (ini.Text() != before) ini.Save();
  return true;
} catch (const Exception&) {
  return false;  // an unreadable file is not overwritten
}
