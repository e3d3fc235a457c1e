// The editor settings loader on a real editor and mail highlighter over a temporary settings file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/AppData.h"
#include "app/EditSettings.h"
#include "app/ui/EditSettingsLoader.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/support/EditorPixels.h"
#include "tests/support/TempDir.h"

namespace {

// These tests write keys to a temporary tarvo.ini, run the settings loader and read the outcome
// from a real editor and mail highlighter. Put changes the file and Load applies it, so Put has to
// come first; whatever a load does not set stays in the editor from earlier steps of the same
// test. Some checks compare stored values, others look at the painted pixels. Colours keep blue in
// the high byte and red in the low one, so 0xFF0000 is blue.
constexpr TColor kBlue = 0xFF0000, kYellow = 0x00FFFF, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlack = 0;

// Member order matters: app_ is built from the path of dir_, and editor_ is declared after mail_,
// so it is destroyed before the highlighter it points to.
class Loader : public ::testing::Test {
protected:
  Loader() {
    SetupMailBrackets(*mail_);
    editor_.SetHighlighter(mail_.get());
    // The loader moves this guide to the wrap column; starting at 80 makes the move to 72 or 40
    // visible.
    editor_.VerticalLines().Add().SetPosition(80);
    editor_.SetFontName("FixedSys");
  }
  // Detaches the highlighter while both objects are still alive.
  ~Loader() override { editor_.SetHighlighter(nullptr); }
  void Put(const char* key, const AnsiString& value) {
    // Opens the file as it stands, so keys from earlier Put calls remain.
    tv::IniFile ini(dir_ / "tarvo.ini");
    ini.WriteString("ViewSetting", key, value);
    ini.Save();
  }
  void Load() { TEditSettingsLoader(app_).LoadEditorSettings("ViewSetting", editor_, *mail_); }

  tvtest::TempDir dir_;
  TAppData app_{dir_.Path()};
  std::unique_ptr<TMailHighlighter> mail_ = THighlighter::Create<TMailHighlighter>();
  TTextEditorEx editor_;
};

TEST_F(Loader, EmptyFileGivesTheDialogsDefaults) {
  // Everything is set away from its default first, so the checks prove that the load resets these
  // and does not merely leave them alone.
  editor_.Marks().RetMark.SetVisible(true);
  editor_.ExMarks().SpaceMark.SetVisible(true);
  editor_.Leftbar().SetVisible(true);
  editor_.SetColor(kRed);
  const AnsiString before = tv::ReadFileBytes(dir_ / "tarvo.ini").value_or("<none>");
  Load();
  EXPECT_EQ(editor_.FontColor, kBlack);
  EXPECT_EQ(editor_.Color, kWhite);
  EXPECT_FALSE(editor_.Marks().RetMark.Visible());
  EXPECT_FALSE(editor_.ExMarks().SpaceMark.Visible());
  EXPECT_FALSE(editor_.Leftbar().Visible());
  EXPECT_FALSE(editor_.VerticalLines().Items(0).Visible());
  EXPECT_EQ(editor_.WrapOption().WrapByte(), 72);
  // The guide follows the default wrap column of 72.
  EXPECT_EQ(editor_.VerticalLines().Items(0).Position(), 72);
  EXPECT_EQ(editor_.FontName(), "FixedSys");
  EXPECT_EQ(editor_.FontSize(), 10);
  EXPECT_EQ(tv::ReadFileBytes(dir_ / "tarvo.ini").value_or("<none>"), before);
  // Every colour entry is what the settings dialogs show and would store for it.
  const auto expect = [](const THighlighterColor& c, const char* key) {
    SCOPED_TRACE(key);
    // The expected value is parsed from the default in the entry table, so a changed default needs
    // no change here.
    const TColorEntry e = *ParseColorEntry(FindColorEntryRow(key)->Default, TColorClass::Full);
    EXPECT_EQ(c.Color(), e.Color);
    EXPECT_EQ(c.BkColor(), e.BkColor);
    EXPECT_EQ((c.Style() & fsBold) != 0, e.Bold);
    EXPECT_EQ((c.Style() & fsUnderline) != 0, e.Underline);
  };
  expect(editor_.View().Colors().Select(), "SelColor");
  expect(mail_->Reserve(), "KeyWord");
  expect(mail_->Mail(), "Mail");
  expect(mail_->Url(), "URL");
  expect(mail_->Comment(), "Comment");
  expect(mail_->Kana(), "Kana");
  expect(mail_->PlatformDependent(), "Platform");
  // Builds the keys QuotationColorL1 to QuotationColorL8.
  for (int level = 1; level <= 8; ++level)
    expect(mail_->Quotation(level), ("QuotationColorL" + std::to_string(level)).c_str());
}

TEST_F(Loader, FreshFolderShowsTheSelectionAndEveryHighlightClass) {
  editor_.resize(400, 200);
  TSortedStringList words;
  // The "keyword" row in the text below is coloured only because the word is in this list.
  words.Add("keyword");
  mail_->SetReserveWordList(words);
  // Neither section has been written to the file, so both loads run on defaults.
  for (const char* section : {"ViewSetting", "Editor"}) {
    SCOPED_TRACE(section);
    TEditSettingsLoader(app_).LoadEditorSettings(section, editor_, *mail_);
    EXPECT_TRUE(tvtest::SelectionShows(editor_));
    for (const TTextEditorHitStyle style : {hsSelect, hsDraw}) {
      editor_.SetHitStyle(style);
      EXPECT_TRUE(tvtest::SelectionShows(editor_, true)) << "search hit, style " << style;
    }
    // One line for each highlight class; the row numbers in the checks below are the line numbers
    // here, counted from 0.
    editor_.Lines().SetTextStr(tv::Sjis(u8"> quoted\r\nｶﾅ\r\nhttp://example.jp/\r\nkeyword\r\n①\r\n"));
    const QColor gray(128, 128, 128), red(255, 0, 0), blue(0, 0, 255);
    EXPECT_TRUE(tvtest::RowHasColour(editor_, 0, gray)) << "quotation level 1";
    EXPECT_TRUE(tvtest::RowHasColour(editor_, 1, red)) << "half-width kana";
    EXPECT_TRUE(tvtest::RowHasColour(editor_, 2, blue)) << "URL";
    EXPECT_TRUE(tvtest::RowHasColour(editor_, 3, blue)) << "keyword";
    EXPECT_TRUE(tvtest::RowHasColour(editor_, 4, red)) << "platform-dependent character";
  }
}

TEST_F(Loader, AbsentSelectionIsVisibleAgainstTheStoredText) {
  // The high bit marks a system colour and the low byte is its Windows index: 13 for the
  // highlight, 14 for its text.
  constexpr auto kHighlight = static_cast<TColor>(0x8000000Du), kHighlightText = static_cast<TColor>(0x8000000Eu);
  constexpr TColor kNavy = 0x800000;
  editor_.resize(400, 200);
  // The default selection is yellow on navy. Text stored in those same colours would hide it, so
  // the first row expects the system highlight instead; red on white does not clash and keeps the
  // default. A stored selection is taken as it is.
  const struct {
    const char* name;
    const char* fontColor;  // nullptr: absent
    const char* selColor;   // nullptr: absent
    TColor selFore, selBack;
  } rows[] = {
      {"text-like-the-default-selection", "clYellow,0,0,0,clNavy", nullptr, kHighlightText, kHighlight},
      {"other-text", "clRed,0,0,0,clWhite", nullptr, kYellow, kNavy},
      {"stored-selection-kept-as-it-is", nullptr, "clBlack,0,0,0,clWhite", kBlack, kWhite},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    tv::IniFile ini(dir_ / "tarvo.ini");
    // Clears the keys of the row before, so absent really means absent.
    ini.EraseSection("ViewSetting");
    if (r.fontColor) ini.WriteString("ViewSetting", "FontColor", r.fontColor);
    if (r.selColor) ini.WriteString("ViewSetting", "SelColor", r.selColor);
    ini.Save();
    Load();
    EXPECT_EQ(editor_.View().Colors().Select().Color(), r.selFore);
    EXPECT_EQ(editor_.View().Colors().Select().BkColor(), r.selBack);
    // Not asked of the stored selection: black on white equals the default text colours, and the
    // loader does not override it.
    if (!r.selColor) { EXPECT_TRUE(tvtest::SelectionShows(editor_)); }
  }
}

TEST_F(Loader, KeyTable) {
  // One case: keys go to the file, before (if set) prepares the editor, then the load runs and
  // check looks at the result.
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;
    std::function<void(TTextEditorEx&)> before;
    std::function<void(TTextEditorEx&)> check;
  };
  // Several rows pin how a number is mapped: RulerGuage 0 gives a gauge of 8, while 1 and 5 both
  // give 10. LeftBar 0 hides the bar even when LineNumber is 1.
  const Row rows[] = {
      {"line-number-then-left-bar-off", {{"LineNumber", "1"}, {"LeftBar", "0"}}, nullptr,
       [](TTextEditorEx& e) { EXPECT_FALSE(e.Leftbar().Visible()); }},
      {"left-bar-on", {{"LeftBar", "1"}}, nullptr, [](TTextEditorEx& e) { EXPECT_TRUE(e.Leftbar().Visible()); }},
      {"scroll-bar-7-and-tab-9-unchanged", {{"ScrollBar", "7"}, {"TAB", "9"}},
       [](TTextEditorEx& e) {
         // Values that differ from what the load could set by default, so that ScrollBar 7 and TAB
         // 9, which match no choice, are seen to leave them alone.
         e.SetScrollBars(ssVertical);
         e.Caret().SetTabSpaceCount(6);
       },
       [](TTextEditorEx& e) {
         EXPECT_EQ(e.ScrollBars(), ssVertical);
         EXPECT_EQ(e.Caret().TabSpaceCount(), 6);
       }},
      {"scroll-bar-1-tab-1", {{"ScrollBar", "1"}, {"TAB", "1"}}, nullptr,
       [](TTextEditorEx& e) {
         EXPECT_EQ(e.ScrollBars(), ssHorizontal);
         // TAB holds a choice and not a width: 1 means 4 columns.
         EXPECT_EQ(e.Caret().TabSpaceCount(), 4);
       }},
      {"ruler-gauge-1", {{"RulerGuage", "1"}}, nullptr, [](TTextEditorEx& e) { EXPECT_EQ(e.Ruler().GaugeRange(), 10); }},
      {"ruler-gauge-5", {{"RulerGuage", "5"}}, nullptr, [](TTextEditorEx& e) { EXPECT_EQ(e.Ruler().GaugeRange(), 10); }},
      {"ruler-gauge-0", {{"RulerGuage", "0"}}, nullptr, [](TTextEditorEx& e) { EXPECT_EQ(e.Ruler().GaugeRange(), 8); }},
      {"wrap-byte-40-guide-hidden", {{"WrapByte", "40"}, {"WrapLine", "0"}}, nullptr,
       [](TTextEditorEx& e) {
         EXPECT_EQ(e.WrapOption().WrapByte(), 40);
         EXPECT_EQ(e.VerticalLines().Items(0).Position(), 40);
         EXPECT_FALSE(e.VerticalLines().Items(0).Visible());
       }},
      {"wrap-byte-clamped-guide-follows", {{"WrapByte", "5"}, {"WrapLine", "1"}}, nullptr,
       [](TTextEditorEx& e) {
         // 5 is outside the allowed range. The bound itself is not named here; the guide only has
         // to agree with the wrap column actually in force.
         EXPECT_EQ(e.VerticalLines().Items(0).Position(), e.WrapOption().WrapByte());
         EXPECT_TRUE(e.VerticalLines().Items(0).Visible());
       }},
      {"number-mode", {{"LeftBarNumberMode", "3"}}, nullptr,
       [](TTextEditorEx& e) { EXPECT_EQ(e.Leftbar().ShowNumberMode(), nmRow); }},
      {"caret-keys", {{"AutoIndent", "1"}, {"TabIndent", "1"}, {"SoftTab", "1"}}, nullptr,
       [](TTextEditorEx& e) {
         EXPECT_TRUE(e.Caret().AutoIndent);
         EXPECT_TRUE(e.Caret().TabIndent);
         EXPECT_TRUE(e.Caret().SoftTab);
       }},
      {"wrap-rules", {{"PunctuationWrap", "1"}, {"RetWrap", "0"}, {"Punctuation", "abc"}, {"WordWrap", "1"}}, nullptr,
       [](TTextEditorEx& e) {
         EXPECT_TRUE(e.WrapOption().FollowPunctuation());
         EXPECT_FALSE(e.WrapOption().FollowRetMark());
         EXPECT_EQ(e.WrapOption().PunctuationStr(), "abc");
         EXPECT_TRUE(e.WordWrap());
       }},
      {"font-name-cut-at-31-bytes", {{"Font", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"}, {"Size", "14"}}, nullptr,
       [](TTextEditorEx& e) {
         // The name has 36 characters; the first 31 are the 26 letters and the digits 0 to 4.
         EXPECT_EQ(e.FontName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
         EXPECT_EQ(e.FontSize(), 14);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts each row without the keys of the last one. The editor is not rebuilt, so its state
    // carries over between rows.
    std::filesystem::remove(dir_ / "tarvo.ini");
    for (const auto& [k, v] : row.keys) Put(k, v);
    if (row.before) row.before(editor_);
    Load();
    row.check(editor_);
  }
}

TEST_F(Loader, FontEntryStyleIsSetAndClearedKeepingOtherBits) {
  // Strike-out has no place in a colour entry, so a load must neither set nor clear it.
  editor_.SetFontStyle(fsStrikeOut);
  // The items are text colour, bold, italic, underline and background, with -1 for true: this asks
  // for bold and underline.
  Put("FontColor", "clBlue,-1,0,-1,clYellow");
  Load();
  EXPECT_EQ(editor_.FontColor, kBlue);
  EXPECT_EQ(editor_.Color, kYellow);
  EXPECT_EQ(editor_.FontStyle, fsBold | fsUnderline | fsStrikeOut);
  // Zeros clear both bits again, leaving strike-out alone.
  Put("FontColor", "clBlue,0,0,0,clYellow");
  Load();
  EXPECT_EQ(editor_.FontStyle, fsStrikeOut);
}

TEST_F(Loader, HighlighterEntries) {
  // Bold and Italic take only colours from their entries: Bold stays bold with all flags 0, and
  // Italic stays purely italic with all flags -1. Bracket2 does take its style from the flags.
  Put("Bold", "clRed,0,0,0,clWhite");
  Put("Italic", "clRed,-1,-1,-1,clYellow");
  Put("Bracket2", "clBlue,0,-1,0,clYellow");
  // A colour may also be written in hexadecimal with a leading $; this one reads as 0x7FFF00.
  Put("QuotationColorL8", "clBlack,0,0,0,$007FFF00");
  // Quotes, spaces as separators and the words True and false are accepted as well; this reads as
  // red, bold, on white.
  Put("KeyWord", "\"clRed\" True false 0 clWhite");
  Load();
  const auto& b = mail_->Brackets();
  ASSERT_EQ(b.Count(), 8);
  // Items counts from 0: Bracket2 is item 1, Bold item 5 and Italic item 6.
  EXPECT_EQ(b.Items(5).ItemColor.Style(), fsBold);
  EXPECT_EQ(b.Items(5).ItemColor.Color(), kRed);
  EXPECT_EQ(b.Items(6).ItemColor.Style(), fsItalic);
  EXPECT_EQ(b.Items(6).ItemColor.BkColor(), kYellow);
  EXPECT_EQ(b.Items(1).ItemColor.Style(), fsItalic);
  EXPECT_EQ(b.Items(1).ItemColor.Color(), kBlue);
  EXPECT_EQ(mail_->Quotation(8).BkColor(), 0x7FFF00);
  EXPECT_EQ(mail_->Reserve().Color(), kRed);
  EXPECT_EQ(mail_->Reserve().Style(), fsBold);
}

TEST_F(Loader, BrokenEntryIsSkippedAndTheLoadGoesOn) {
  Put("FontColor", "clBlue,0,0,0,clYellow");
  Put("SelColor", "clBlue,0,0");  // too few items
  Put("RulerMark", "notacolour");
  Put("Mail", "clRed,0,0,0,clWhite");
  // A colour that neither the broken entry nor the default selection has, so an untouched value
  // can be told apart.
  editor_.View().Colors().Select().SetColor(kWhite);
  Load();
  EXPECT_EQ(editor_.FontColor, kBlue);
  // Still white: a broken entry is skipped whole, with neither its readable first item, clBlue,
  // nor the default applied.
  EXPECT_EQ(editor_.View().Colors().Select().Color(), kWhite);
  // The valid Mail entry is applied despite the two broken ones.
  EXPECT_EQ(mail_->Mail().Color(), kRed);
}

}  // namespace
