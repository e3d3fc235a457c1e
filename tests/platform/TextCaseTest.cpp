// Case forms of CP932 text: by character, trail bytes never folded on their own.
#include "platform/core/TextCase.h"

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"

namespace {

TEST(TextCase, UpperAndLowerByCharacter) {
  struct Row {
    const char8_t* name;
    const char8_t* text;
    const char8_t* upper;
    const char8_t* lower;
  } rows[] = {
      {u8"ascii", u8"aBc1_", u8"ABC1_", u8"abc1_"},
      {u8"trail-byte-A-kept", u8"ア", u8"ア", u8"ア"},        // 83 41
      {u8"trail-byte-a-kept", u8"ッ", u8"ッ", u8"ッ"},        // 83 62
      {u8"full-width-latin", u8"ａＢ", u8"ＡＢ", u8"ａｂ"},
      {u8"greek-cyrillic", u8"αДё", u8"ΑДЁ", u8"αдё"},
      {u8"roman-numerals", u8"ⅰⅡ", u8"ⅠⅡ", u8"ⅰⅱ"},
      {u8"half-width-kana", u8"ｱｲ", u8"ｱｲ", u8"ｱｲ"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(reinterpret_cast<const char*>(r.name));
    AnsiString up = tv::Sjis(r.text), low = tv::Sjis(r.text);
    tv::UpperCaseCP932(up);
    tv::LowerCaseCP932(low);
    EXPECT_EQ(up, tv::Sjis(r.upper));
    EXPECT_EQ(low, tv::Sjis(r.lower));
  }
  AnsiString cut = "a\x83";  // a lead byte at the end stays as it is
  tv::UpperCaseCP932(cut);
  EXPECT_EQ(cut, "A\x83");
}

}  // namespace
