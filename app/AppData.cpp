// TAppData: fields, colour and integer codecs, path placeholders.
#include "app/AppData.h"

#include <array>
#include <string_view>
#include <utility>

#include "app/AppExecute.h"
#include "platform/core/Files.h"

namespace {

// Converts between settings text and values, and fills placeholders in command lines and paths.
// Colours are looked up in one table in both directions; a value without a name is written as "$"
// and hex digits, which TextToColor reads back through ParseIniInteger, so what ColorToText writes
// can be read again. ExpandPathMacroText works only on the values handed to it, and
// TAppData::ExpandPathMacros supplies them from the object's current fields, which must therefore
// be set before the call.
struct NamedColor {
  std::string_view Name;
  std::uint32_t Value;
};

// Red sits in the lowest byte: Rgb(166, 202, 240) is 0x00F0CAA6, the reverse of the usual RRGGBB
// order.
constexpr std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }
// The top bit marks an index into the system colours, not a mix of red, green and blue: Sys(15) is
// 0x8000000F.
constexpr std::uint32_t Sys(std::uint32_t index) { return 0x80000000u | index; }

// ColorToText takes the first entry with a matching value, so an alias added for an existing value
// has to come after the name that should be written. Indexes 8 and 25 have no name here; Sys(8) is
// written as "$80000008".
constexpr std::array kColorNames{
    NamedColor{"clBlack", Rgb(0, 0, 0)},
    NamedColor{"clMaroon", Rgb(128, 0, 0)},
    NamedColor{"clGreen", Rgb(0, 128, 0)},
    NamedColor{"clOlive", Rgb(128, 128, 0)},
    NamedColor{"clNavy", Rgb(0, 0, 128)},
    NamedColor{"clPurple", Rgb(128, 0, 128)},
    NamedColor{"clTeal", Rgb(0, 128, 128)},
    NamedColor{"clGray", Rgb(128, 128, 128)},
    NamedColor{"clSilver", Rgb(192, 192, 192)},
    NamedColor{"clRed", Rgb(255, 0, 0)},
    NamedColor{"clLime", Rgb(0, 255, 0)},
    NamedColor{"clYellow", Rgb(255, 255, 0)},
    NamedColor{"clBlue", Rgb(0, 0, 255)},
    NamedColor{"clFuchsia", Rgb(255, 0, 255)},
    NamedColor{"clAqua", Rgb(0, 255, 255)},
    NamedColor{"clWhite", Rgb(255, 255, 255)},
    NamedColor{"clMoneyGreen", Rgb(192, 220, 192)},
    NamedColor{"clSkyBlue", Rgb(166, 202, 240)},
    NamedColor{"clCream", Rgb(255, 251, 240)},
    NamedColor{"clMedGray", Rgb(160, 160, 164)},
    NamedColor{"clNone", 0x1FFFFFFFu},
    NamedColor{"clDefault", 0x20000000u},
    NamedColor{"clScrollBar", Sys(0)},
    NamedColor{"clBackground", Sys(1)},
    NamedColor{"clActiveCaption", Sys(2)},
    NamedColor{"clInactiveCaption", Sys(3)},
    NamedColor{"clMenu", Sys(4)},
    NamedColor{"clWindow", Sys(5)},
    NamedColor{"clWindowFrame", Sys(6)},
    NamedColor{"clMenuText", Sys(7)},
    NamedColor{"clCaptionText", Sys(9)},
    NamedColor{"clActiveBorder", Sys(10)},
    NamedColor{"clInactiveBorder", Sys(11)},
    NamedColor{"clAppWorkSpace", Sys(12)},
    NamedColor{"clHighlight", Sys(13)},
    NamedColor{"clHighlightText", Sys(14)},
    NamedColor{"clBtnFace", Sys(15)},
    NamedColor{"clBtnShadow", Sys(16)},
    NamedColor{"clGrayText", Sys(17)},
    NamedColor{"clBtnText", Sys(18)},
    NamedColor{"clInactiveCaptionText", Sys(19)},
    NamedColor{"clBtnHighlight", Sys(20)},
    NamedColor{"cl3DDkShadow", Sys(21)},
    NamedColor{"cl3DLight", Sys(22)},
    NamedColor{"clInfoText", Sys(23)},
    NamedColor{"clInfoBk", Sys(24)},
    NamedColor{"clHotLight", Sys(26)},
    NamedColor{"clGradientActiveCaption", Sys(27)},
    NamedColor{"clGradientInactiveCaption", Sys(28)},
    NamedColor{"clMenuHighlight", Sys(29)},
    NamedColor{"clMenuBar", Sys(30)},
};

// Written out instead of using tolower, so the result does not depend on the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Callers must test for -1 before using the result as an unsigned digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces every occurrence of an ASCII placeholder, case ignored. A placeholder begins with "%", which is
// never a CP932 trail byte, so a byte search cannot match inside a double-byte character.
void ReplaceAllNoCase(AnsiString& text, std::string_view placeholder, const AnsiString& value) {
  // The result is built in a second string, so an inserted value is not scanned again in this
  // pass: a value that contains its own placeholder cannot cause an endless loop.
  AnsiString out;
  std::size_t i = 0;
  bool changed = false;
  while (i < text.size()) {
    if (text.size() - i >= placeholder.size() &&
        SameTextAscii(std::string_view(text).substr(i, placeholder.size()), placeholder)) {
      out += value;
      i += placeholder.size();
      changed = true;
    } else {
      out += text[i++];
    }
  }
  if (changed) text = std::move(out);
}

}  // namespace

AnsiString ColorToText(TColor color) {
  const auto v = static_cast<std::uint32_t>(color);
  for (const auto& c : kColorNames)
    if (c.Value == v) return AnsiString(c.Name);
  static constexpr char kHex[] = "0123456789ABCDEF";
  AnsiString s = "$";
  // Eight digits are written, leading zeros included: 0x00123456 gives "$00123456". Eight is also
  // the most ParseIniInteger accepts.
  for (int shift = 28; shift >= 0; shift -= 4) s += kHex[(v >> shift) & 0xF];
  return s;
}

std::optional<std::int32_t> ParseIniInteger(const AnsiString& text) {
  std::string_view s(text);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    // The sign is taken before the form is chosen, so it works with hexadecimal as well: "-$10" is
    // -16.
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Reached for empty text, blanks only, or a sign with nothing after it.
  if (s.empty()) return std::nullopt;
  if (s.front() == '$' || (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
    s.remove_prefix(s.front() == '$' ? 1 : 2);
    // Leading zeros count as digits, so "$000000001" with its nine digits is refused. The limit
    // means that the shifts below lose no bits.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    // Negated as unsigned, where wrapping is defined. "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives
    // 1.
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
  }
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v stays small enough for the next multiplication however long
    // the text is. The bound is one above the largest int32 because "-2147483648" is valid.
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  // Refuses what the loop had to let through: 2147483648 without a minus sign.
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<TColor> TextToColor(const AnsiString& text) {
  for (const auto& c : kColorNames)
    if (SameTextAscii(c.Name, text)) return static_cast<TColor>(c.Value);
  // Names are compared untrimmed, numbers are trimmed: " 255" is a colour, " clRed" is not.
  return ParseIniInteger(text);
}

// Trailing slashes go because the other methods append "/" and a name: "/data//" becomes "/data".
// The size test keeps a root of "/" from becoming empty.
TAppData::TAppData(AnsiString rootDir) : FRootDir(std::move(rootDir)) {
  while (FRootDir.size() > 1 && FRootDir.back() == '/') FRootDir.pop_back();
}

AnsiString TAppData::IniFileName() const { return FRootDir + "/tarvo.ini"; }

AnsiString TAppData::MacroDir() const {
  const AnsiString dir = FRootDir + "/Macro";
  (void)tv::ForceDirectories(dir);  // a dialog opened where the directory cannot be made shows the parent
  return dir;
}

AnsiString ExpandPathMacroText(const AnsiString& text, const TPathMacroValues& v) {
  AnsiString s = text;
  // Later replacements also see text inserted by earlier ones, so the order is part of the result:
  // a mail file name containing "%USER%", inserted for %PATH%, is expanded further down.
  ReplaceAllNoCase(s, "%WQ%", "\"");
  // Does not touch "%APATH%", where an "A" follows the percent sign. With both values empty the
  // result is "/", not an empty string.
  ReplaceAllNoCase(s, "%PATH%", v.FolderDir + "/" + v.MailFileName);
  ReplaceAllNoCase(s, "%DIR%", v.FolderDir);
  ReplaceAllNoCase(s, "%FILENAME%", v.MailFileName);
  ReplaceAllNoCase(s, "%DRIVE%", "");
  ReplaceAllNoCase(s, "%USER%", v.UserName);
  ReplaceAllNoCase(s, "%EXENAME%", v.ExeName);
  ReplaceAllNoCase(s, "%EXEDIR%", v.RootDir);
  ReplaceAllNoCase(s, "%APATH%", v.AttachDir + "/" + v.AttachName);
  return s;
}

AnsiString TAppData::ExpandPathMacros(AnsiString& commandLine) const {
  const AnsiString exe = ExecutablePath();
  // Filled by position, in the field order of TPathMacroValues; all seven are strings, so a
  // swapped pair would still compile. When exe has no slash, rfind gives npos, npos + 1 is 0, and
  // the whole text is used, even when empty.
  const TPathMacroValues values{FRootDir,   exe.substr(exe.rfind('/') + 1), FUserName, FFolderDir, FMailFileName,
                                FAttachDir, FAttachName};
  commandLine = ExpandPathMacroText(commandLine, values);
  return commandLine;
}
