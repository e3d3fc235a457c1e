// The colour-entry codec, the dialogs' editor keys and the viewer settings model.
#include <gtest/gtest.h>

#include <optional>

#include "app/AppData.h"
#include "app/EditSettings.h"
#include "app/ViewSettings.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/support/TempDir.h"

namespace {

// Checks the colour-entry functions on plain strings first, then TViewSettings against a real
// tarvo.ini in a temporary directory. There Put stores a key on disk, Load reads the settings
// through app_, and what Save wrote is checked as raw bytes or by another Load. Loaded colours are
// compared as text through ColorEntryToText, so those tests lean on the codec pinned down before
// them. Colours are 0xBBGGRR: blue in the high byte, red in the low one.
constexpr TColor kBlue = 0xFF0000, kYellow = 0x00FFFF, kWhite = 0xFFFFFF, kRed = 0x0000FF;

TEST(ColorEntry, Split) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<AnsiString> items;
  };
  // Blanks and commas separate differently. A run of blanks is one separator, so the two before
  // clWhite add no item, while a,,b yields an empty item and a trailing comma adds one at the end.
  // Quotes keep a blank inside an item.
  const Row rows[] = {
      {"plain", "clBlue,-1,0,0,clWhite", {"clBlue", "-1", "0", "0", "clWhite"}},
      {"blanks-separate", "clBlue -1 0,0  clWhite", {"clBlue", "-1", "0", "0", "clWhite"}},
      {"quoted-item", "\"clBlue\",\"-1\",0,\"a b\",clWhite", {"clBlue", "-1", "0", "a b", "clWhite"}},
      {"doubled-quote", "\"a\"\"b\"", {"a\"b"}},
      {"empty-between-commas", "a,,b", {"a", "", "b"}},
      {"trailing-comma", "a,", {"a", ""}},
      {"leading-blanks", "  a", {"a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitColorEntry(row.text), row.items);
  }
}

TEST(ColorEntry, Parse) {
  struct Row {
    const char* name;
    const char* text;
    TColorClass used;
    std::optional<TColorEntry> expected;
  };
  const TColorEntry base{};
  // Items run text colour, three flags, background. -1, True and 2 read as set, 0 and false as
  // clear, and yes is refused. ColorOnly gets by on one item, ColorAndBack uses the first and
  // fifth and ignores x,y,z, Full needs all five. Decimal 255 is 0x0000FF, hence kRed.
  const Row rows[] = {
      {"bold-underline", "clBlue,-1,0,-1,clYellow", TColorClass::Full, TColorEntry{kBlue, true, false, true, kYellow}},
      {"words-and-integers", "clBlue,True,false,2,clYellow", TColorClass::Full, TColorEntry{kBlue, true, false, true, kYellow}},
      {"quoted-items", "\"clBlue\",\"0\",\"-1\",0,\"clYellow\"", TColorClass::Full, TColorEntry{kBlue, false, true, false, kYellow}},
      {"blank-separated", "clBlue 0 0 0 clYellow", TColorClass::Full, TColorEntry{kBlue, false, false, false, kYellow}},
      {"hex-colour", "$007FFF00,0,0,0,clWhite", TColorClass::Full, TColorEntry{0x7FFF00, false, false, false, kWhite}},
      {"decimal-colour", "255,0,0,0,16777215", TColorClass::Full, TColorEntry{kRed, false, false, false, kWhite}},
      {"one-item-foreground-row", "clRed", TColorClass::ColorOnly, TColorEntry{kRed, false, false, false, 0}},
      {"flags-not-read-for-colour-rows", "clRed,x,y,z,clWhite", TColorClass::ColorAndBack, TColorEntry{kRed, false, false, false, kWhite}},
      {"too-few-items", "clRed,0,0,0", TColorClass::Full, std::nullopt},
      {"one-item-background-row", "clRed", TColorClass::ColorAndBack, std::nullopt},
      {"bad-colour", "clNoSuch,0,0,0,clWhite", TColorClass::Full, std::nullopt},
      {"bad-background", "clRed,0,0,0,white", TColorClass::Full, std::nullopt},
      {"bad-flag", "clRed,yes,0,0,clWhite", TColorClass::Full, std::nullopt},
      {"empty", "", TColorClass::ColorOnly, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseColorEntry(row.text, row.used, base), row.expected);
  }
}

TEST(ColorEntry, TextRoundTrips) {
  // These are already in the form the writer uses, with flags as -1 or 0 and unnamed colours as $
  // and eight hex digits. True or 2 would come back as -1.
  for (const char* text : {"clBlue,-1,0,-1,clYellow", "clBlack,0,0,0,$007FFF00", "$00123456,0,-1,0,clNavy"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ColorEntryToText(ParseColorEntry(text, TColorClass::Full).value()), text);
  }
}

class ViewSettingsFile : public ::testing::Test {
protected:
  [[nodiscard]] AnsiString Ini() const { return dir_ / "tarvo.ini"; }
  [[nodiscard]] AnsiString Bytes() const { return tv::ReadFileBytes(Ini()).value_or("<none>"); }
  // Writes the file directly, not through app_. Repeated calls add up, since each opens what the
  // last one saved.
  void Put(const char* section, const char* key, const AnsiString& value) {
    tv::IniFile ini(Ini());
    ini.WriteString(section, key, value);
    ini.Save();
  }
  // Must stay above app_, which is built from this directory's path.
  tvtest::TempDir dir_;
  TAppData app_{dir_.Path()};
};

TEST_F(ViewSettingsFile, DefaultsWriteTheGoldenFile) {
  ASSERT_TRUE(TViewSettings::Load(app_).Save(app_));
  AnsiString golden = tv::ReadFileBytes(AnsiString(TARVO_SOURCE_DIR) + "/tests/fixtures/app/view-settings-defaults.ini").value();
  AnsiString crlf;
  // The fixture is UTF-8 with bare LF, the saved file Shift_JIS with CRLF. A fixture checked out
  // with CRLF would get a second CR on each line here and fail.
  for (char c : golden) crlf += c == '\n' ? AnsiString("\r\n") : AnsiString(1, c);
  EXPECT_EQ(Bytes(), tv::Utf8ToSjis(crlf));
}

TEST_F(ViewSettingsFile, StoredValuesThatDoNotConvertTakeTheirDefaults) {
  Put("ViewSetting", "Mail", "clNoSuch,0,0,-1,clWhite");
  Put("ViewSetting", "KeyWord", "clBlue,maybe,0,0,clWhite");
  Put("ViewSetting", "Size", "big");
  // 7 is a number, yet it loads as 0: converting is not enough, the setting must also accept the
  // value.
  Put("ViewSetting", "ScrollBar", "7");
  Put("ViewSetting", "LeftBarColumn", "12");
  Put("ViewSetting", "Comment", "clRed,-1,-1,-1,clYellow");
  const TEditorKeyValues v = TViewSettings::Load(app_).View;
  EXPECT_EQ(ColorEntryToText(v.Colors[2]), "clBlue,0,0,-1,clWhite");
  EXPECT_EQ(ColorEntryToText(v.Colors[5]), "clBlue,-1,0,0,clWhite");
  EXPECT_EQ(ColorEntryToText(v.Colors[4]), "clRed,-1,-1,-1,clYellow");
  EXPECT_EQ(v.Size, 10);
  EXPECT_EQ(v.ScrollBar, 0);
  EXPECT_EQ(v.LeftBarColumn, "2");
}

TEST_F(ViewSettingsFile, AbsentSelectionShowsWhatTheLoaderDraws) {
  // Text stored in the default selection's colours: the palette's highlight colours instead.
  Put("ViewSetting", "FontColor", "clYellow,-1,0,0,clNavy");
  EXPECT_EQ(ColorEntryToText(TViewSettings::Load(app_).View.Colors[1]), "clHighlightText,0,0,0,clHighlight");
  // A stored selection is kept whatever it looks like.
  Put("ViewSetting", "SelColor", "clYellow,0,0,0,clNavy");
  // The same yellow on navy gave the highlight colours above, so it is the key's presence that
  // decides, not its value.
  EXPECT_EQ(ColorEntryToText(TViewSettings::Load(app_).View.Colors[1]), "clYellow,0,0,0,clNavy");
}

TEST_F(ViewSettingsFile, EachRowTakesOnlyTheItemsItsClassShows) {
  const char* const stored = "clRed,-1,-1,-1,clYellow";
  for (const TColorEntryRow& row : kColorEntryRows) Put("ViewSetting", row.Key, stored);
  const TEditorKeyValues v = TViewSettings::Load(app_).View;
  for (std::size_t i = 0; i < v.Colors.size(); ++i) {
    SCOPED_TRACE(kColorEntryRows[i].Key);
    // The index is the row's place in kColorEntryRows. Rows 0 to 20 show everything, 21 to 24 and
    // 26 both colours without flags, and the others the text colour alone, whose unread background
    // of 0 prints as clBlack. Inserting a row shifts these bounds.
    const char* expected = i <= 20                       ? "clRed,-1,-1,-1,clYellow"
                           : i <= 24 || i == 26 ? "clRed,0,0,0,clYellow"
                                                         : "clRed,0,0,0,clBlack";
    EXPECT_EQ(ColorEntryToText(v.Colors[i]), expected);
  }
}

TEST_F(ViewSettingsFile, BlankDigitWritesNothing) {
  Put("ViewSetting", "WrapByte", "40");
  const AnsiString before = Bytes();
  TViewSettings s = TViewSettings::Load(app_);
  // A valid change beside the blank digit: Save must refuse both together, not write this one and
  // then fail.
  s.View.Kaigyo = true;
  s.View.LeftBarColumn = "";
  EXPECT_FALSE(s.Save(app_));
  EXPECT_EQ(Bytes(), before);
}

TEST_F(ViewSettingsFile, AttachmentPagesRoundTrip) {
  TViewSettings s = TViewSettings::Load(app_);
  EXPECT_EQ(s.Attach.ImgWidth, 120);
  EXPECT_EQ(s.Attach.ShellExec, "bmp,jpg");
  s.Attach.ImgWidth = 300;
  s.Attach.GetType = 3;
  s.Attach.Types = {false, true, true, false, false, false, false, true};
  s.Attach.OpenCommand = 1;
  // The second byte of 表 in Shift_JIS is 0x5C, the backslash, so code that handled the path byte
  // by byte as separators or escapes would damage it.
  s.Attach.ExecApplication = tv::Sjis(u8"/opt/表示/viewer");
  ASSERT_TRUE(s.Save(app_));
  const TAttachViewValues back = TViewSettings::Load(app_).Attach;
  EXPECT_EQ(back.ImgWidth, 300);
  EXPECT_EQ(back.GetType, 3);
  EXPECT_EQ(back.Types, s.Attach.Types);
  EXPECT_EQ(back.OpenCommand, 1);
  EXPECT_EQ(back.ExecApplication, s.Attach.ExecApplication);
}

}  // namespace
