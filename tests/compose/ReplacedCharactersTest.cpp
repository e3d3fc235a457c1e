// The "?" that stand for lost characters, followed through edits: which remain, which went, and that a typed
// "?" is never taken for one.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

TEST(ReplacedCharactersTest, EditsKeepOrDropTheReplacements) {
  struct Step {
    const char* Text;              // the body after the edit
    const char16_t* Inserted;      // the text the edit put in, when it came through a question
    std::optional<std::size_t> At;  // where it was put
    const char* Standing;
  };
  struct Row {
    const char* Name;
    const char* Start;
    std::vector<WideString> Marks;
    std::vector<Step> Steps;
  };
  const WideString smile = u"\U0001F600", ogai = u"\u9DD7";
  const Row rows[] = {
      {"replacement-deleted", "a?b", {smile}, {{"ab", nullptr, {}, ""}}},
      {"undo-brings-it-back", "a?b", {smile}, {{"ab", nullptr, {}, ""}, {"a?b", nullptr, {}, "😀"}}},
      {"typed-beside-it", "a?b", {smile}, {{"a?xb", nullptr, {}, "😀"}, {"ya?xb", nullptr, {}, "😀"}}},
      {"typed-question-mark-elsewhere", "a?b", {smile}, {{"a?b?", nullptr, {}, "😀"}, {"ab?", nullptr, {}, ""}}},
      // Which of two adjacent "?" went cannot be told from the text: the replacement is not dropped on a guess.
      {"one-of-two-adjacent-deleted", "a??b", {WideString(), smile}, {{"a?b", nullptr, {}, "😀"}}},
      {"pasted-beside-a-typed-one", "a?b", {WideString()},
       {{"a?x?b", u"\U0001F600x", 1, "😀"}, {"a?xb", nullptr, {}, "😀"}, {"axb", nullptr, {}, ""}}},
      {"pasted-without-place", "ab", {}, {{"a?\r\n?b", u"\u9DD7\n?", {}, "鷗"}, {"a\r\n?b", nullptr, {}, ""}}},
      {"two-places-in-one-edit", "x?y z?w", {smile, ogai}, {{"x?y zw!", nullptr, {}, "😀"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TReplacedCharacters r;
    AnsiString text = row.Start;
    r.Reset(text, row.Marks);
    for (const Step& step : row.Steps) {
      SCOPED_TRACE(step.Text);
      if (step.Inserted) r.Expect(text, ToBodyText(step.Inserted), step.At);
      text = step.Text;
      r.TextChanged(text);
      EXPECT_EQ(U(r.Standing()), step.Standing);
    }
  }
}

}  // namespace
