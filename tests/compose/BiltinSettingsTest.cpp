// Section Editor as the compose editor settings dialog reads and writes it.
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "compose/BiltinSettings.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/support/TempDir.h"

namespace {

// Put and Get each open their own IniFile on the same path, so a test sees what reached the disk
// and not a value held in memory.
class BiltinSettingsFile : public ::testing::Test {
protected:
  [[nodiscard]] AnsiString Ini() const { return dir_ / "tarvo.ini"; }
  [[nodiscard]] AnsiString Bytes() const { return tv::ReadFileBytes(Ini()).value_or("<none>"); }
  void Put(const char* key, const AnsiString& value) {
    tv::IniFile ini(Ini());
    ini.WriteString("Editor", key, value);
    ini.Save();
  }
  [[nodiscard]] AnsiString Get(const char* key) const { return tv::IniFile(Ini()).ReadString("Editor", key, "-"); }
  tvtest::TempDir dir_;
  // Must stay declared below dir_: members are initialised in declaration order and this one takes
  // its path.
  TAppData app_{dir_.Path()};
};

TEST_F(BiltinSettingsFile, NoSectionWritesTheGoldenKeyList) {
  ASSERT_TRUE(TBiltinSettings::Load(app_).Save(app_));
  const AnsiString golden =
      tv::ReadFileBytes(AnsiString(TARVO_SOURCE_DIR) + "/tests/fixtures/compose/editor-settings-defaults.ini").value();
  AnsiString crlf;
  // The fixture is UTF-8 with bare LF; it is brought to CR LF and then CP932 because the
  // comparison is byte for byte.
  for (char c : golden) crlf += c == '\n' ? AnsiString("\r\n") : AnsiString(1, c);
  EXPECT_EQ(Bytes(), tv::Utf8ToSjis(crlf));
}

TEST_F(BiltinSettingsFile, UnreadableValuesTakeTheirDefaultsAndHiddenFlagsComeBackOff) {
  Put("onTop", "1");
  Put("FontColor", "clNoSuch,0,0,0,clWhite");
  // One bad flag ("yes") discards the whole value: both colours come back as the default pair, not
  // as clRed and clWhite.
  Put("SelColor", "clRed,yes,0,0,clWhite");
  Put("Bold", "clRed,-1,-1,-1,clYellow");
  // Same input as Bold, but here the background falls back to clBlack as well as the flags to 0.
  Put("RetColor", "clRed,-1,-1,-1,clYellow");
  Put("WrapByte", "wide");
  TBiltinSettings s = TBiltinSettings::Load(app_);
  EXPECT_EQ(s.Values.WrapByte, 72);
  ASSERT_TRUE(s.Save(app_));
  EXPECT_EQ(Get("FontColor"), "clBlack,0,0,0,clWhite");
  EXPECT_EQ(Get("SelColor"), "clYellow,0,0,0,clNavy");
  EXPECT_EQ(Get("Bold"), "clRed,0,0,0,clYellow");
  EXPECT_EQ(Get("RetColor"), "clRed,0,0,0,clBlack");
  EXPECT_EQ(Get("onTop"), "1");  // the window's own keys stay
}

TEST_F(BiltinSettingsFile, BlankDigitWritesNothing) {
  Put("onTop", "1");
  const AnsiString before = Bytes();
  TBiltinSettings s = TBiltinSettings::Load(app_);
  // A blank column must make Save refuse before it touches the file, so the bytes are compared and
  // not just the result.
  s.Values.LeftBarColumn.clear();
  EXPECT_FALSE(s.Save(app_));
  EXPECT_EQ(Bytes(), before);
}

TEST(KinsokuDefaults, ExactCp932Bytes) {
  // Half-width katakana punctuation is one byte each.
  EXPECT_EQ(DefaultPunctuation(), "\x81\x41\x81\x42\x81\x43\x81\x44,.\xA1\xA4");
  EXPECT_EQ(DefaultFollowStr(), "\x81\x69\x81\x6D\x81\x6F\x81\x75\x81\x77([{\xA2");
  const AnsiString lead = DefaultLeadStr();
  // Only the tail is compared: nine ASCII marks and seven half-width katakana bytes make the 16.
  EXPECT_EQ(lead.substr(lead.size() - 16), AnsiString("!),.:;?]}\xA1\xA3\xA4\xA5\xB0\xDE\xDF"));
}

}  // namespace
