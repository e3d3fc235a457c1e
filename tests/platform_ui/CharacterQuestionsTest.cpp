// The questions asked before text loses characters on its way into CP932.
#include <gtest/gtest.h>

#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

// Nothing to name: no question. Else the characters are named once each, what they become is said ("?" alone, or
// "?" or a look-alike), No is the default and decides; the store names what "?" stand for with what is pending.
TEST(CharacterQuestions, NameWhatChangesAndWhatItBecomes) {
  const struct {
    const char* Name;
    const char* Text;
    const char8_t* Head;  // empty: no question
    const char* Named;
  } rows[] = {
      {"kept", "漢字 ～ abc?", u8"", ""},
      {"lost", "A😀B😀", u8"次の文字は署名にそのまま入れられず、「?」に置き換わります。", "\n\n😀\n\n"},
      {"look-alike", "〜", u8"次の文字は署名にそのまま入れられず、「?」か近い文字に置き換わります。", "\n\n〜\n\n"},
      {"both", "鷗〜鷗", u8"次の文字は署名にそのまま入れられず、「?」か近い文字に置き換わります。", "\n\n鷗 〜\n\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    for (const int answer : {tv::mrNo, tv::mrYes}) {
      tv::DialogScript script;
      script.Answer(answer);
      const bool agreed = tv::AgreeToInsert(nullptr, QString::fromUtf8(row.Text), Q8(u8"署名"));
      if (*row.Head == u8'\0') {
        EXPECT_TRUE(agreed);
        EXPECT_TRUE(script.Calls.empty());
        continue;
      }
      EXPECT_EQ(agreed, answer == tv::mrYes);
      ASSERT_EQ(script.Calls.size(), 1u);
      EXPECT_EQ(script.Calls[0].Text, Q8(row.Head) + QString::fromUtf8(row.Named) + Q8(u8"このまま入れますか？"));
      EXPECT_EQ(script.Calls[0].DefaultButton, tv::mbNo);
      EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
    }
  }
  tv::DialogScript script;
  EXPECT_TRUE(tv::AgreeToStore(nullptr, Q8(u8"本文"), QString(), QStringLiteral("plain")));
  EXPECT_FALSE(tv::AgreeToStore(nullptr, Q8(u8"本文"), QString::fromUtf8("😀鷗"), QString::fromUtf8("a〜😀")));
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"本文の次の文字はそのまま保存できず、「?」か近い文字になります。\n\n😀 鷗 〜\n\n"
                                     u8"このまま保存しますか？"));
}
