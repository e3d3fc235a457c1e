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

// The external editor's work file holds a bare "?" for each character the body lost. Whatever the editor did
// around them, the "?" the file kept stand for those characters again; where it cannot be told which is which,
// each stands for all of them.
TEST(ReplacedCharactersTest, ReloadedWorkFileKeepsWhatItsQuestionMarksStandFor) {
  const AnsiString quote = tv::Sjis(u8">森?外です?。?野家\r\n");
  const TStandInList quoteStandIns{{3, u"鷗"}, {10, u"\U0001F600"}, {13, u"\U00020BB7"}};
  struct Row {
    const char* Name;
    AnsiString Written;
    TStandInList WrittenStandIns;
    AnsiString Reloaded;
    TStandInList Own;  // characters the file itself held that the body lacks
    TStandInList Expected;
  };
  const Row rows[] = {
      {"unchanged", "X?Y\r\n", {{1, u"\U0001F600"}}, "X?Y\r\n", {}, {{1, u"\U0001F600"}}},
      {"line-appended", "X?Y\r\n", {{1, u"\U0001F600"}}, "X?Y\r\nadded\r\n", {}, {{1, u"\U0001F600"}}},
      {"line-put-before", quote, quoteStandIns, "top\r\n" + quote, {},
       {{8, u"鷗"}, {15, u"\U0001F600"}, {18, u"\U00020BB7"}}},
      {"quote-reindented", quote, quoteStandIns, "> " + quote.substr(1), {},
       {{4, u"鷗"}, {11, u"\U0001F600"}, {14, u"\U00020BB7"}}},
      {"one-deleted", "a?b?c", {{1, u"鷗"}, {3, u"\U0001F600"}}, "ab?c", {}, {{2, u"\U0001F600"}}},
      {"rewritten-same-count", "x?y?z", {{1, u"鷗"}, {3, u"\U0001F600"}}, "??", {}, {{0, u"鷗"}, {1, u"\U0001F600"}}},
      {"rewritten-more", "x?y?z", {{1, u"鷗"}, {3, u"\U0001F600"}}, "???", {},
       {{0, u"鷗\U0001F600"}, {1, u"鷗\U0001F600"}, {2, u"鷗\U0001F600"}}},
      {"typed-in-the-file", "a?b", {}, "a?b?", {{3, u"\U00020BB7"}}, {{3, u"\U00020BB7"}}},
      {"typed-over-its-own", "X?Y", {{1, u"\U0001F600"}}, "X?Y", {{1, u"鷗"}}, {{1, u"\U0001F600鷗"}}},
      {"a-question-mark-of-the-text", "a?b", {}, "a?b\r\nc", {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ReloadedStandIns(row.Written, row.WrittenStandIns, row.Reloaded, row.Own), row.Expected);
  }
}

}  // namespace
