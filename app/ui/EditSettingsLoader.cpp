// The editor settings loader.
#include "app/ui/EditSettingsLoader.h"

#include <iterator>
#include <utility>

#include "app/AppData.h"
#include "app/EditSettings.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/IniFile.h"

namespace {

// Applies one section of the settings file to an editor and its mail highlighter. A small reader
// bound to the section supplies each value or its default, and the load passes them on one by one.
// Colour entries that do not parse leave their target as it was. The order matters in places: the
// text colours are set before a default selection is derived from them, and the wrap column before
// the guide line is placed. SetupMailBrackets has to run before a load, because brackets are
// coloured by position.
constexpr TFontStyles kEntryStyles = fsBold | fsItalic | fsUnderline;

// Replaces the three style bits an entry knows and keeps the rest. If old holds bold and some
// other bit and the entry says italic, the result is italic and that other bit.
TFontStyles StyleOf(const TColorEntry& e, TFontStyles old) {
  return static_cast<TFontStyles>((old & ~kEntryStyles) | (e.Bold ? fsBold : 0) | (e.Italic ? fsItalic : 0) |
                                  (e.Underline ? fsUnderline : 0));
}

void ApplyColor(THighlighterColor& target, const TColorEntry& e) {
  target.SetColor(e.Color);
  target.SetStyle(StyleOf(e, target.Style()));
  target.SetBkColor(e.BkColor);
}

// The font name a font record can hold: 31 bytes, not ending inside a double-byte character.
AnsiString FontRecordName(const AnsiString& name) {
  // Walks from the start because a byte's role in Shift_JIS depends on those before it. Sixteen
  // double-byte characters make 32 bytes: after fifteen n is 30, the next would reach 32, so the
  // name is cut at 30. A lone lead byte at the end can push n one past the size, which substr
  // tolerates.
  std::size_t n = 0;
  while (n < name.size()) {
    const std::size_t w = tv::IsSjisLeadByte(static_cast<unsigned char>(name[n])) ? 2 : 1;
    if (n + w > 31) break;
    n += w;
  }
  return name.substr(0, n);
}

// Reads the keys of one section. It keeps a reference to the IniFile, so it must not outlive it.
class TReader {
public:
  TReader(const tv::IniFile& ini, AnsiString section) : FIni(ini), FSection(std::move(section)) {}
  // Text that is not an integer counts as absent and gives def.
  [[nodiscard]] std::int32_t Int(const char* key, std::int32_t def) const {
    if (!FIni.ValueExists(FSection, key)) return def;
    return ParseIniInteger(FIni.ReadString(FSection, key, "")).value_or(def);
  }
  // Goes through Int, so any non-zero number is true and unreadable text gives the default.
  [[nodiscard]] bool Bool(const char* key, bool def) const { return Int(key, def ? 1 : 0) != 0; }
  [[nodiscard]] AnsiString Str(const char* key, const AnsiString& def) const {
    return FIni.ReadString(FSection, key, def);
  }
  [[nodiscard]] bool Has(const char* key) const { return FIni.ValueExists(FSection, key); }
  // The entry's first `used` items; an absent entry is its row's default in the settings dialogs, so that
  // a fresh data folder shows what confirming those dialogs would store. nullopt for an entry that does
  // not parse (it is skipped).
  [[nodiscard]] std::optional<TColorEntry> Entry(const char* key, TColorClass used) const {
    // The row is used without a check, so key must be one FindColorEntryRow knows; a new colour
    // key needs its table row first.
    return ParseColorEntry(Str(key, FindColorEntryRow(key)->Default), used);
  }

private:
  const tv::IniFile& FIni;
  AnsiString FSection;
};

}  // namespace

// The order is a contract with LoadEditorSettings, whose bracket keys run in the same sequence:
// five character pairs, then bold, italic and underline.
void SetupMailBrackets(TMailHighlighter& highlighter) {
  static const std::pair<const char8_t*, const char8_t*> kPairs[] = {
      {u8"「", u8"」"}, {u8"（", u8"）"}, {u8"｛", u8"｝"}, {u8"『", u8"』"},
      {u8"【", u8"】"}, {u8"<B>", u8"</B>"}, {u8"<I>", u8"</I>"}, {u8"<U>", u8"</U>"}};
  static const TFontStyles kStyles[] = {0, 0, 0, 0, 0, fsBold, fsItalic, fsUnderline};
  auto& brackets = highlighter.Brackets();
  // Without this a second call would append eight more items. It also drops colours already
  // applied, so settings have to be loaded again afterwards.
  brackets.Clear();
  for (std::size_t i = 0; i < std::size(kPairs); ++i)
    brackets.Add(tv::Sjis(kPairs[i].first), tv::Sjis(kPairs[i].second)).ItemColor.SetStyle(kStyles[i]);
}

void TEditSettingsLoader::LoadEditorSettings(const AnsiString& section, TTextEditorEx& editor,
                                             TMailHighlighter& highlighter) const {
  const tv::IniFile ini(FAppData.IniFileName());
  const TReader r(ini, section);
  // The wrap guide line is item 0; an editor made without one gets it here.
  if (editor.VerticalLines().Count() == 0) editor.VerticalLines().Add();
  TVerticalLine& guide = editor.VerticalLines().Items(0);

  editor.Marks().RetMark.SetVisible(r.Bool("Kaigyo", false));
  editor.Marks().EofMark.SetVisible(r.Bool("EOF", false));
  editor.ExMarks().DBSpaceMark.SetVisible(r.Bool("DBSpace", false));
  editor.ExMarks().SpaceMark.SetVisible(r.Bool("Space", false));
  editor.Leftbar().SetVisible(r.Bool("LineNumber", false));
  editor.ExMarks().TabMark.SetVisible(r.Bool("ShowTAB", false));
  editor.Marks().Underline.SetVisible(r.Bool("ULine", false));
  guide.SetVisible(r.Bool("WrapLine", false));
  editor.Margin().SetTop(r.Int("TopMargin", 0));
  editor.Margin().SetLeft(r.Int("LeftMargin", 0));
  editor.Margin().SetCharacter(r.Int("CharaMargin", 0));
  editor.Margin().SetLine(r.Int("LineMargin", 0));
  static const TScrollStyle kScroll[] = {ssNone, ssHorizontal, ssVertical, ssBoth};
  // The number is a position in kScroll; outside 0-3 the editor keeps the scroll bars it has.
  if (const std::int32_t v = r.Int("ScrollBar", 0); v >= 0 && v <= 3) editor.SetScrollBars(kScroll[v]);
  // Stored as a choice, not a width: 0 to 3 give 2, 4, 6 and 8 columns, so a missing key means 2.
  if (const std::int32_t v = r.Int("TAB", 0); v >= 0 && v <= 3) editor.Caret().SetTabSpaceCount(2 + 2 * v);
  editor.Caret().AutoIndent = r.Bool("AutoIndent", false);
  editor.Caret().TabIndent = r.Bool("TabIndent", false);
  editor.Caret().SoftTab = r.Bool("SoftTab", false);
  editor.Ruler().SetVisible(r.Bool("Ruler", false));
  editor.Ruler().SetEdge(r.Bool("RulerEdge", false));
  editor.Ruler().SetGaugeRange(r.Int("RulerGuage", 0) == 0 ? 8 : 10);
  editor.Leftbar().SetVisible(r.Bool("LeftBar", false));
  editor.Leftbar().SetEdge(r.Bool("LeftBarEdge", false));
  editor.Leftbar().SetZeroBase(r.Bool("LeftBarZeroBase", false));
  editor.Leftbar().SetZeroLead(r.Bool("LeftBarZeroLead", false));
  editor.Leftbar().SetColumn(r.Int("LeftBarColumn", 0));
  editor.Leftbar().SetShowNumberMode(r.Int("LeftBarNumberMode", 0) == 0 ? nmLine : nmRow);
  // An empty or missing name leaves the editor's font alone.
  if (const AnsiString font = r.Str("Font", ""); !font.empty()) editor.SetFontName(FontRecordName(font));
  editor.SetFontSize(r.Int("Size", 10));
  editor.WrapOption().SetWordBreak(r.Bool("SpellWordWrap", false));
  editor.WrapOption().SetFollowRetMark(r.Bool("RetWrap", false));
  editor.WrapOption().SetFollowPunctuation(r.Bool("PunctuationWrap", false));
  editor.WrapOption().SetPunctuationStr(r.Str("Punctuation", ""));
  editor.WrapOption().SetFollowStr(r.Str("FollowStr", ""));
  editor.WrapOption().SetLeadStr(r.Str("LeadStr", ""));
  editor.SetWordWrap(r.Bool("WordWrap", false));
  editor.WrapOption().SetWrapByte(r.Int("WrapByte", 72));
  // Reads the column back from the editor instead of the file, so the line stands where the editor
  // really wraps even if it adjusted the number.
  guide.SetPosition(editor.WrapOption().WrapByte());

  if (const auto e = r.Entry("FontColor", TColorClass::Full)) {
    editor.SetFontColor(e->Color);
    editor.SetFontStyle(StyleOf(*e, editor.FontStyle));
    editor.SetColor(e->BkColor);
  }
  // A stored selection colour is taken as it is. Without one, the selection is derived from the
  // font and background colours, which is why those are applied above.
  if (r.Has("SelColor")) {
    if (const auto e = r.Entry("SelColor", TColorClass::Full)) ApplyColor(editor.View().Colors().Select(), *e);
  } else {
    TColorEntry text;
    text.Color = editor.FontColor;
    text.BkColor = editor.Color;
    // The key is absent on this branch, so Entry parses the table's default; the dereference
    // relies on that default being well formed.
    ApplyColor(editor.View().Colors().Select(), DefaultSelection(*r.Entry("SelColor", TColorClass::Full), text));
  }
  if (const auto e = r.Entry("RulerColor", TColorClass::ColorAndBack)) {
    editor.Ruler().SetColor(e->Color);
    editor.Ruler().SetBkColor(e->BkColor);
  }
  if (const auto e = r.Entry("RulerMark", TColorClass::ColorOnly)) editor.Ruler().SetMarkColor(e->Color);
  if (const auto e = r.Entry("NumColor", TColorClass::ColorAndBack)) {
    editor.Leftbar().SetColor(e->Color);
    editor.Leftbar().SetBkColor(e->BkColor);
  }
  // These marks take a foreground colour alone, so one loop serves them; the pointers lead into
  // the editor and are used just during this call.
  const std::pair<const char*, TTextEditorMark*> kMarks[] = {
      {"RetColor", &editor.Marks().RetMark},        {"EOFColor", &editor.Marks().EofMark},
      {"TABColor", &editor.ExMarks().TabMark},      {"SpaceColor", &editor.ExMarks().SpaceMark},
      {"DBSpaceColor", &editor.ExMarks().DBSpaceMark}, {"UnderColor", &editor.Marks().Underline},
      {"WrapColor", &editor.Marks().WrapMark}};
  for (const auto& [key, mark] : kMarks)
    if (const auto e = r.Entry(key, TColorClass::ColorOnly)) mark->SetColor(e->Color);
  if (const auto e = r.Entry("WrapLineColor", TColorClass::ColorOnly)) guide.SetColor(e->Color);

  const std::pair<const char*, THighlighterColor*> kColors[] = {
      {"KeyWord", &highlighter.Reserve()}, {"Mail", &highlighter.Mail()},   {"URL", &highlighter.Url()},
      {"Comment", &highlighter.Comment()}, {"Kana", &highlighter.Kana()},   {"Platform", &highlighter.PlatformDependent()}};
  for (const auto& [key, color] : kColors)
    if (const auto e = r.Entry(key, TColorClass::Full)) ApplyColor(*color, *e);
  auto& brackets = highlighter.Brackets();
  const char* const kBrackets[] = {"Bracket1", "Bracket2", "Bracket3", "Bracket4", "Bracket5", "Bold", "Italic", "Under"};
  static const TFontStyles kForced[] = {fsBold, fsItalic, fsUnderline};
  // Also stops at the items present, so a highlighter with fewer brackets is not indexed past its
  // end.
  for (int i = 0; i < 8 && i < brackets.Count(); ++i) {
    // The first five have a style of their own in the settings. For the tag spans the style is
    // what the tag means, so the entry supplies two colours only.
    const auto e = r.Entry(kBrackets[i], i < 5 ? TColorClass::Full : TColorClass::ColorAndBack);
    if (!e) continue;
    THighlighterColor& c = brackets.Items(i).ItemColor;
    if (i < 5) {
      ApplyColor(c, *e);
    } else {
      c.SetColor(e->Color);
      // Position 6 takes kForced[1], italic. Unlike ApplyColor this replaces the whole style and
      // keeps no other bits.
      c.SetStyle(kForced[i - 5]);
      c.SetBkColor(e->BkColor);
    }
  }
  // Quotation levels count from 1, in the key names and in the highlighter alike.
  for (int level = 1; level <= 8; ++level) {
    const AnsiString key = "QuotationColorL" + std::to_string(level);
    if (const auto e = r.Entry(key.c_str(), TColorClass::Full)) ApplyColor(highlighter.Quotation(level), *e);
  }
}
