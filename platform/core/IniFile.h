// Settings files of the ini form (program settings, account files, folder property files), held whole in memory.
#pragma once

#include <vector>

#include "platform/core/Strings.h"

namespace tv {

// CP932 text with CR LF line ends. Section and key names match without regard to ASCII case (double-byte
// characters match exactly); a value read back loses the blanks around it and one pair of enclosing double
// quotes. Lines that are neither a section header nor a key (comments, blank or odd lines) are kept as they are.
// Several sections of one name read as one; the first occurrence of a key wins.
class IniFile {
public:
  IniFile() = default;
  // Loads the file; a missing file gives an empty one. A file that exists but cannot be read also reads as
  // empty, and Save then refuses to overwrite it.
  explicit IniFile(AnsiString fileName);
  [[nodiscard]] static IniFile FromText(const AnsiString& text);

  [[nodiscard]] const AnsiString& FileName() const noexcept { return fileName_; }
  // The whole file as it would be saved.
  [[nodiscard]] AnsiString Text() const;
  // Writes the file through a temporary file in the same directory and a rename; throws Exception on failure.
  void Save() const;

  [[nodiscard]] bool SectionExists(const AnsiString& section) const;
  [[nodiscard]] bool ValueExists(const AnsiString& section, const AnsiString& key) const;
  [[nodiscard]] AnsiString ReadString(const AnsiString& section, const AnsiString& key,
                                      const AnsiString& def) const;
  // Decimal, or hexadecimal after "0x" or "$" (up to 8 digits, taken as 32-bit two's complement); anything else
  // gives def.
  [[nodiscard]] int ReadInteger(const AnsiString& section, const AnsiString& key, int def) const;
  // An integer (non-zero is true) or "true"/"false" in any case; anything else gives def.
  [[nodiscard]] bool ReadBool(const AnsiString& section, const AnsiString& key, bool def) const;
  // Names and values must not hold CR, LF or NUL, a key no "=", a section no "]", a name no lead byte without
  // its trail byte: they would change other entries of the file or not read back, so these throw Exception.
  void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& key, int value);
  void WriteBool(const AnsiString& section, const AnsiString& key, bool value);  // "1" or "0"

  // Section names in file order, each once.
  [[nodiscard]] std::vector<AnsiString> ReadSections() const;
  // Key names of a section in file order, each once.
  [[nodiscard]] std::vector<AnsiString> ReadSection(const AnsiString& section) const;
  void EraseSection(const AnsiString& section);
  void DeleteKey(const AnsiString& section, const AnsiString& key);

private:
  enum class Kind { Other, Section, Key };
  struct Line {
    AnsiString raw;   // without its line end
    Kind kind = Kind::Other;
    AnsiString name;  // section or key name, trimmed
  };

  void Parse(const AnsiString& text);
  [[nodiscard]] static Line MakeLine(AnsiString raw);
  // Index of the first key line of that name in any section of that name, or npos.
  [[nodiscard]] std::size_t FindKey(const AnsiString& section, const AnsiString& key) const;

  AnsiString fileName_;
  std::vector<Line> lines_;
  bool unreadable_ = false;
};

}  // namespace tv
