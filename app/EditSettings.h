// The editor settings of one ini section without the editor: the colour-entry codec, the table of the 35
// colour entries, and the values that the viewer and compose settings dialogs show and write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"

namespace tv {
class IniFile;
}

// One colour entry: foreground, bold, italic, underline, background.
struct TColorEntry {
  TColor Color = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TColor BkColor = 0;
  bool operator==(const TColorEntry&) const = default;
};

// Which items of an entry a row uses: all five, foreground and background, foreground only.
enum class TColorClass : std::uint8_t { Full, ColorAndBack, ColorOnly };

// Splits an entry as a comma list: an item may be quoted ("" inside quotes is one quote), blanks outside
// quotes also separate, a comma with nothing before it gives an empty item.
[[nodiscard]] std::vector<AnsiString> SplitColorEntry(const AnsiString& text);
// A flag item: any integer (non-zero true) or True / False in any case.
[[nodiscard]] std::optional<bool> ParseEntryFlag(const AnsiString& item);
// Reads the items a row of the class uses over `base` (the others keep base's values and are not looked at).
// nullopt when the entry has too few items for them, or a used item is no colour or no flag.
[[nodiscard]] std::optional<TColorEntry> ParseColorEntry(const AnsiString& text, TColorClass used,
                                                         const TColorEntry& base = {});
// "clBlue,-1,0,0,clWhite": colours as settings text, flags "-1" or "0".
[[nodiscard]] AnsiString ColorEntryToText(const TColorEntry& entry);


struct TColorEntryRow {
  const char* Key;
  const char8_t* Caption;  // the dialog list's item
  const char* Default;     // the dialog's default entry
  TColorClass Class;
};
inline constexpr int kColorEntryCount = 35;
// In the order of the dialogs' colour list, which is also the order they are written in.
extern const std::array<TColorEntryRow, kColorEntryCount> kColorEntryRows;
// The row of a key of the table (nullptr for another key).
[[nodiscard]] const TColorEntryRow* FindColorEntryRow(const AnsiString& key);

// What an absent selection entry takes: its row's default, or the palette's highlight colours where that
// default would draw selected text exactly like the plain text around it (text: the plain-text entry).
[[nodiscard]] TColorEntry DefaultSelection(const TColorEntry& rowDefault, const TColorEntry& text);

// The ViewSetting / Editor keys as the settings dialogs show and write them.
struct TEditorKeyValues {
  bool Kaigyo = false, EOFMark = false, DBSpace = false, Space = false, ShowTAB = false, ULine = false,
       WrapLine = false;
  std::int32_t TopMargin = 0, LeftMargin = 0, CharaMargin = 0, LineMargin = 0;
  std::int32_t ScrollBar = 0, TAB = 0;  // list indexes 0-3
  bool AutoIndent = false, TabIndent = false, SoftTab = false;
  bool Ruler = false, RulerEdge = false;
  std::int32_t RulerGuage = 0;
  bool LeftBar = false, LeftBarEdge = false, LeftBarZeroBase = false, LeftBarZeroLead = false;
  AnsiString LeftBarColumn = "2";  // the one-digit field's text: a digit or nothing
  std::int32_t LeftBarNumberMode = 0;
  AnsiString Font;
  std::int32_t Size = 10;
  bool SpellWordWrap = false, RetWrap = false, PunctuationWrap = false;
  AnsiString Punctuation, LeadStr, FollowStr;
  bool WordWrap = false;
  std::int32_t WrapByte = 72;
  std::array<TColorEntry, kColorEntryCount> Colors{};

  // The dialogs' defaults for absent keys ("ＭＳ ゴシック", the kinsoku sets, the colour table's entries).
  [[nodiscard]] static TEditorKeyValues Defaults();
  // Reads a section over the defaults. A value that does not convert takes its key's default, a colour
  // entry that does not parse its row's default; of each entry only the items its class shows are taken,
  // the others are false and black.
  [[nodiscard]] static TEditorKeyValues Read(const tv::IniFile& ini, const AnsiString& section);
  // Writes the keys in the dialogs' order; withCaretKeys adds AutoIndent, TabIndent and SoftTab after TAB.
  void Write(tv::IniFile& ini, const AnsiString& section, bool withCaretKeys) const;
  // True when every field can be written (today: the one-digit field holds its digit).
  [[nodiscard]] bool LeftBarColumnValid() const;
};

// The defaults of the three kinsoku sets, shared by the dialogs' "Def" buttons.
[[nodiscard]] AnsiString DefaultPunctuation();
[[nodiscard]] AnsiString DefaultLeadStr();
[[nodiscard]] AnsiString DefaultFollowStr();
