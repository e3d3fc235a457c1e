// Text on its way into the body: what each of its "?" stands for, and never a "?" it held itself.
#include <gtest/gtest.h>

#include "compose/ReplacedCharacters.h"
#include "platform/core/CodePage.h"

namespace {

std::string U(const WideString& w) { return tv::Utf16ToUtf8(w); }

TEST(ReplacedCharactersTest, ToBodyTextMarksEveryQuestionMarkInOrder) {
  const TBodyText b = ToBodyText(u"a?\U0001F600\u9DD7\nb");
  EXPECT_EQ(b.Text, "a???\r\nb");
  ASSERT_EQ(b.Marks.size(), 3u);
  EXPECT_EQ(U(b.Marks[0]), "");
  EXPECT_EQ(U(b.Marks[1]), "😀");
  EXPECT_EQ(U(b.Marks[2]), "鷗");
  EXPECT_FALSE(ToBodyText(u"a?b").Lossy());
}

}  // namespace
