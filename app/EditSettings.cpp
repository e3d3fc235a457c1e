// The colour-entry codec and the editor keys of the settings dialogs.
#include "app/EditSettings.h"

#include <algorithm>
#include <cctype>

#include "app/AppData.h"
#include "platform/core/CodePage.h"
#include "platform/core/IniFile.h"

namespace {

// NUL is not a blank. CP932 bytes of 0x80 and above are none either, whether char is signed (they
// are negative) or unsigned (they exceed the space).
bool IsBlank(char c) { return c >= 1 && c <= ' '; }

bool EqualsNoCase(const AnsiString& a, const char* b) {
  const AnsiString bb(b);
  // The sizes are compared first because this form of std::equal reads bb as far as a reaches. The
  // casts are needed since tolower is undefined for negative values other than EOF.
  return a.size() == bb.size() && std::equal(a.begin(), a.end(), bb.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The default serves two cases, an absent key and a value that is no integer; a stored word under
// a key with default 72 reads as 72.
std::int32_t ReadInt(const tv::IniFile& ini, const AnsiString& section, const char* key, std::int32_t def) {
  if (!ini.ValueExists(section, key)) return def;
  return ParseIniInteger(ini.ReadString(section, key, "")).value_or(def);
}

// Any non-zero integer is true, so -1 and 1 mean the same.
bool ReadBool(const tv::IniFile& ini, const AnsiString& section, const char* key, bool def) {
  return ReadInt(ini, section, key, def ? 1 : 0) != 0;
}

// A list index: a stored value outside the list takes the default, as a list shows no item for it.
std::int32_t ReadIndex(const tv::IniFile& ini, const AnsiString& section, const char* key, std::int32_t count) {
  const std::int32_t v = ReadInt(ini, section, key, 0);
  // With a count of 4 the values 0 to 3 are kept, and both -1 and 4 become 0.
  return v >= 0 && v < count ? v : 0;
}

}  // namespace

std::vector<AnsiString> SplitColorEntry(const AnsiString& text) {
  // CP932 trail bytes are 0x40 and above, so quote, comma and blank bytes are always whole characters.
  std::vector<AnsiString> items;
  // The position is shared with skipBlanks, which moves it by reference.
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto skipBlanks = [&] {
    while (p < n && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    AnsiString item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          // Both quotes are stepped over together, otherwise the second would be taken as the
          // closing one. An unclosed quote runs to the end of the text.
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      while (p < n && !IsBlank(text[p]) && text[p] != ',') item += text[p++];
    }
    // A comma at the start of an item leaves it empty, as in ",b", which gives an empty item and
    // b. The comma is consumed below, so the loop cannot stall.
    items.push_back(item);
    skipBlanks();
    if (p < n && text[p] == ',') {
      // A comma as the very last byte adds an empty item here, since the loop ends before it could
      // read one: "a," gives a and an empty item.
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

// No value, rather than false, for other text lets ParseColorEntry reject the whole entry instead
// of silently dropping a style.
std::optional<bool> ParseEntryFlag(const AnsiString& item) {
  if (const auto v = ParseIniInteger(item)) return *v != 0;
  if (EqualsNoCase(item, "true")) return true;
  if (EqualsNoCase(item, "false")) return false;
  return std::nullopt;
}

std::optional<TColorEntry> ParseColorEntry(const AnsiString& text, TColorClass used, const TColorEntry& base) {
  const std::vector<AnsiString> items = SplitColorEntry(text);
  // ColorAndBack uses only two items but still needs five, because the background is found by its
  // position as the fifth. Items beyond the fifth are ignored.
  if (items.size() < (used == TColorClass::ColorOnly ? 1U : 5U)) return std::nullopt;
  // Work is done on a copy, so an entry that fails halfway yields nullopt and never a mix of old
  // and new items.
  TColorEntry e = base;
  const auto color = TextToColor(items[0]);
  if (!color) return std::nullopt;
  e.Color = *color;
  // This return must come before items[4] is touched: a foreground-only entry may have a single
  // item.
  if (used == TColorClass::ColorOnly) return e;
  if (used == TColorClass::Full) {
    // The order of these pointers is the order of items 1 to 3 in the text.
    bool* const flags[] = {&e.Bold, &e.Italic, &e.Underline};
    for (std::size_t i = 0; i < 3; ++i) {
      const auto f = ParseEntryFlag(items[i + 1]);
      if (!f) return std::nullopt;
      *flags[i] = *f;
    }
  }
  // Reached by Full and ColorAndBack. For the latter, items 1 to 3 were skipped unread, so even
  // invalid flags there do no harm.
  const auto back = TextToColor(items[4]);
  if (!back) return std::nullopt;
  e.BkColor = *back;
  return e;
}

// All five items are written whatever the row's class, so the background keeps its fifth place and
// ParseColorEntry can read the result for any class.
AnsiString ColorEntryToText(const TColorEntry& e) {
  auto flag = [](bool b) { return AnsiString(b ? "-1" : "0"); };
  return ColorToText(e.Color) + "," + flag(e.Bold) + "," + flag(e.Italic) + "," + flag(e.Underline) + "," +
         ColorToText(e.BkColor);
}

// TEditorKeyValues::Colors is parallel to this table by index, and Read relies on FontColor being
// row 0 and SelColor row 1. Each default must parse under its row's class, because Defaults takes
// the result without a fallback. A row added here needs kColorEntryCount raised with it.
const std::array<TColorEntryRow, kColorEntryCount> kColorEntryRows = {{
    {"FontColor", u8"文字", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"SelColor", u8"選択文字", "clYellow,0,0,0,clNavy", TColorClass::Full},
    {"Mail", u8"メール", "clBlue,0,0,-1,clWhite", TColorClass::Full},
    {"URL", u8"URL", "clBlue,0,0,-1,clWhite", TColorClass::Full},
    {"Comment", u8"コメント", "clFuchsia,0,0,0,clWhite", TColorClass::Full},
    {"KeyWord", u8"キーワード", "clBlue,-1,0,0,clWhite", TColorClass::Full},
    {"Kana", u8"半角カナ", "clWhite,0,0,0,clRed", TColorClass::Full},
    {"Platform", u8"機種依存文字", "clWhite,0,0,0,clRed", TColorClass::Full},
    {"QuotationColorL1", u8"引用レベル 1", "clWhite,0,0,0,clGray", TColorClass::Full},
    {"QuotationColorL2", u8"引用レベル 2", "clBlack,0,0,0,clAqua", TColorClass::Full},
    {"QuotationColorL3", u8"引用レベル 3", "clBlack,0,0,0,clFuchsia", TColorClass::Full},
    {"QuotationColorL4", u8"引用レベル 4", "clWhite,0,0,0,clBlue", TColorClass::Full},
    {"QuotationColorL5", u8"引用レベル 5", "clBlack,0,0,0,clYellow", TColorClass::Full},
    {"QuotationColorL6", u8"引用レベル 6", "clBlack,0,0,0,clLime", TColorClass::Full},
    {"QuotationColorL7", u8"引用レベル 7", "clWhite,0,0,0,clRed", TColorClass::Full},
    {"QuotationColorL8", u8"引用レベル 8", "clBlack,0,0,0,$007FFF00", TColorClass::Full},
    {"Bracket1", u8"「」", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"Bracket2", u8"（）", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"Bracket3", u8"｛｝", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"Bracket4", u8"『』", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"Bracket5", u8"【】", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"Bold", u8"<B></B>", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"Italic", u8"<I></I>", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"Under", u8"<U></U>", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"RulerColor", u8"ルーラー", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"RulerMark", u8"ルーラーマーク", "clBlack,0,0,0,clBlack", TColorClass::ColorOnly},
    {"NumColor", u8"行番号", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"RetColor", u8"改行", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"EOFColor", u8"EOF", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"TABColor", u8"タブ文字", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"DBSpaceColor", u8"全角スペース", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"SpaceColor", u8"半角スペース", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"UnderColor", u8"アンダーライン", "clRed,0,0,0,clBlack", TColorClass::ColorOnly},
    {"WrapColor", u8"折り返し", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"WrapLineColor", u8"折返しライン", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
}};

// The result points into the constant table, so it stays valid and is not the caller's to free.
const TColorEntryRow* FindColorEntryRow(const AnsiString& key) {
  for (const TColorEntryRow& row : kColorEntryRows)
    if (key == row.Key) return &row;
  return nullptr;
}

TColorEntry DefaultSelection(const TColorEntry& rowDefault, const TColorEntry& text) {
  // One differing colour is enough to keep the row's default. Yellow on navy stays for black on
  // white text; only if the plain text is itself yellow on navy do the highlight colours step in.
  // Bold, italic and underline are not compared and are kept from the row.
  if (rowDefault.Color != text.Color || rowDefault.BkColor != text.BkColor) return rowDefault;
  constexpr TColor kHighlight = static_cast<TColor>(0x8000000Du), kHighlightText = static_cast<TColor>(0x8000000Eu);
  TColorEntry e = rowDefault;
  e.Color = kHighlightText;
  e.BkColor = kHighlight;
  return e;
}

AnsiString DefaultPunctuation() { return tv::Sjis(u8"、。，．,.｡､"); }
AnsiString DefaultLeadStr() {
  return tv::Sjis(u8"、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』!),.:;?]}｡｣､･ｰﾞﾟ");
}
AnsiString DefaultFollowStr() { return tv::Sjis(u8"（［｛「『([{｢"); }

// Only fields whose default is CP932 text or comes from the colour table are set here; the others
// keep their member initialisers, such as Size 10 and WrapByte 72.
TEditorKeyValues TEditorKeyValues::Defaults() {
  TEditorKeyValues v;
  v.Font = tv::Sjis(u8"ＭＳ ゴシック");
  v.Punctuation = DefaultPunctuation();
  v.LeadStr = DefaultLeadStr();
  v.FollowStr = DefaultFollowStr();
  for (int i = 0; i < kColorEntryCount; ++i) {
    const TColorEntryRow& row = kColorEntryRows[static_cast<std::size_t>(i)];
    // What the dialog holds for a row is only what its class shows: the rest is false and black.
    const TColorEntry shown = ParseColorEntry(row.Default, row.Class).value();
    v.Colors[static_cast<std::size_t>(i)] = shown;
  }
  return v;
}

TEditorKeyValues TEditorKeyValues::Read(const tv::IniFile& ini, const AnsiString& section) {
  // The readers below pass each field's present value as its default, so the defaults must be in
  // place before the first key is read.
  TEditorKeyValues v = Defaults();
  auto b = [&](bool& field, const char* key) { field = ReadBool(ini, section, key, field); };
  auto i = [&](std::int32_t& field, const char* key) { field = ReadInt(ini, section, key, field); };
  auto s = [&](AnsiString& field, const char* key) { field = ini.ReadString(section, key, field); };
  b(v.Kaigyo, "Kaigyo");
  b(v.EOFMark, "EOF");
  b(v.DBSpace, "DBSpace");
  b(v.Space, "Space");
  b(v.ShowTAB, "ShowTAB");
  b(v.ULine, "ULine");
  b(v.WrapLine, "WrapLine");
  i(v.TopMargin, "TopMargin");
  i(v.LeftMargin, "LeftMargin");
  i(v.CharaMargin, "CharaMargin");
  i(v.LineMargin, "LineMargin");
  v.ScrollBar = ReadIndex(ini, section, "ScrollBar", 4);
  v.TAB = ReadIndex(ini, section, "TAB", 4);
  b(v.AutoIndent, "AutoIndent");
  b(v.TabIndent, "TabIndent");
  b(v.SoftTab, "SoftTab");
  b(v.Ruler, "Ruler");
  b(v.RulerEdge, "RulerEdge");
  // Any non-zero value counts as 1, so the field holds only 0 or 1; LeftBarNumberMode follows the
  // same rule.
  v.RulerGuage = ReadInt(ini, section, "RulerGuage", 0) == 0 ? 0 : 1;
  b(v.LeftBar, "LeftBar");
  b(v.LeftBarEdge, "LeftBarEdge");
  b(v.LeftBarZeroBase, "LeftBarZeroBase");
  b(v.LeftBarZeroLead, "LeftBarZeroLead");
  const std::int32_t column = ReadInt(ini, section, "LeftBarColumn", 2);
  // The number is kept as the text of a one-digit field: 7 becomes "7", while 12 or -1 falls back
  // to "2".
  v.LeftBarColumn = column >= 0 && column <= 9 ? std::to_string(column) : AnsiString("2");
  v.LeftBarNumberMode = ReadInt(ini, section, "LeftBarNumberMode", 0) == 0 ? 0 : 1;
  s(v.Font, "Font");
  i(v.Size, "Size");
  b(v.SpellWordWrap, "SpellWordWrap");
  b(v.RetWrap, "RetWrap");
  b(v.PunctuationWrap, "PunctuationWrap");
  s(v.Punctuation, "Punctuation");
  s(v.LeadStr, "LeadStr");
  s(v.FollowStr, "FollowStr");
  b(v.WordWrap, "WordWrap");
  i(v.WrapByte, "WrapByte");
  for (std::size_t k = 0; k < kColorEntryRows.size(); ++k) {
    const TColorEntryRow& row = kColorEntryRows[k];
    // An absent key keeps the row's default from Defaults, and so does an entry that fails to
    // parse below.
    if (!ini.ValueExists(section, row.Key)) continue;
    TColorEntry base;  // items the class does not show: false and black
    if (const auto e = ParseColorEntry(ini.ReadString(section, row.Key, ""), row.Class, base)) v.Colors[k] = *e;
  }
  // This has to follow the loop, because it compares with the final plain-text entry in row 0. It
  // applies only when the key is absent; a stored selection entry is respected even if it looks
  // like plain text.
  if (!ini.ValueExists(section, "SelColor")) v.Colors[1] = DefaultSelection(v.Colors[1], v.Colors[0]);
  return v;
}

// Only the values in ini are changed; saving the file is left to the caller.
void TEditorKeyValues::Write(tv::IniFile& ini, const AnsiString& section, bool withCaretKeys) const {
  auto b = [&](const char* key, bool value) { ini.WriteBool(section, key, value); };
  auto i = [&](const char* key, std::int32_t value) { ini.WriteInteger(section, key, value); };
  auto s = [&](const char* key, const AnsiString& value) { ini.WriteString(section, key, value); };
  b("Kaigyo", Kaigyo);
  b("EOF", EOFMark);
  b("Space", Space);
  b("DBSpace", DBSpace);
  b("ShowTAB", ShowTAB);
  b("ULine", ULine);
  b("WrapLine", WrapLine);
  i("TopMargin", TopMargin);
  i("LeftMargin", LeftMargin);
  i("CharaMargin", CharaMargin);
  i("LineMargin", LineMargin);
  i("ScrollBar", ScrollBar);
  i("TAB", TAB);
  // Without the flag these three keys are not touched, so values already in the section survive.
  if (withCaretKeys) {
    b("AutoIndent", AutoIndent);
    b("TabIndent", TabIndent);
    b("SoftTab", SoftTab);
  }
  b("Ruler", Ruler);
  b("RulerEdge", RulerEdge);
  i("RulerGuage", RulerGuage);
  b("LeftBar", LeftBar);
  b("LeftBarEdge", LeftBarEdge);
  b("LeftBarZeroBase", LeftBarZeroBase);
  b("LeftBarZeroLead", LeftBarZeroLead);
  // The digit becomes its number, "7" giving 7, and an empty field is written as 0. Other text
  // must be kept out beforehand, which LeftBarColumnValid lets the caller check.
  i("LeftBarColumn", LeftBarColumn.empty() ? 0 : LeftBarColumn[0] - '0');
  i("LeftBarNumberMode", LeftBarNumberMode);
  s("Font", Font);
  i("Size", Size);
  b("SpellWordWrap", SpellWordWrap);
  b("RetWrap", RetWrap);
  b("PunctuationWrap", PunctuationWrap);
  s("Punctuation", Punctuation);
  s("LeadStr", LeadStr);
  s("FollowStr", FollowStr);
  b("WordWrap", WordWrap);
  i("WrapByte", WrapByte);
  // Colors[k] belongs to row k, so the loop index must serve both arrays.
  for (std::size_t k = 0; k < kColorEntryRows.size(); ++k) s(kColorEntryRows[k].Key, ColorEntryToText(Colors[k]));
}

// Stricter than Write: an empty field is reported as invalid although Write has a value for it.
bool TEditorKeyValues::LeftBarColumnValid() const {
  return LeftBarColumn.size() == 1 && LeftBarColumn[0] >= '0' && LeftBarColumn[0] <= '9';
}
