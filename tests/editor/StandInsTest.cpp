// The "?" that stand for characters the rows cannot hold: taken from foreign text, carried through rewrites,
// followed through edits, and kept for a whole text at the cost of what an edit touches.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "editor/StandIns.h"
#include "platform/core/CodePage.h"

namespace {

std::string U(const WideString& w) { return tv::Utf16ToUtf8(w); }

// "offset:lost" for each stand-in, joined by spaces.
std::string Show(const TStandInList& list) {
  std::string out;
  for (const TStandIn& s : list) out += (out.empty() ? "" : " ") + std::to_string(s.Offset) + ":" + U(s.Lost);
  return out;
}

const WideString kSmile = u"\U0001F600", kOgai = u"\u9DD7", kYoshi = u"\U00020BB7";

TEST(StandIns, ForeignTextMarksEveryLostCharacterAndNoTypedQuestionMark) {
  TStandInList s;
  EXPECT_EQ(StandInText(u"a?\U0001F600\u9DD7\nb", s), "a???\nb");
  EXPECT_EQ(Show(s), "2:😀 3:鷗");
  EXPECT_EQ(StandInText(u"a?b", s), "a?b");
  EXPECT_TRUE(s.empty());
  // Carried through a rewrite that keeps the "?" in order; counts that differ make each "?" any of them.
  const TStandInList two = {{1, kSmile}, {3, kOgai}};
  EXPECT_EQ(Show(CarryStandIns("a?b?", two, ">a?\r\n>b?\r\n")), "2:😀 7:鷗");
  EXPECT_EQ(Show(CarryStandIns("a?b?", two, "?")), "0:😀鷗");
  EXPECT_EQ(Show(StandInsByOrder("??x?", {WideString(), kSmile, WideString()})), "1:😀");
}

// The old text with its stand-ins, an edit, and what stands afterwards. A told splice is followed exactly;
// without one the texts are compared, and a stand-in is never dropped on a guess.
TEST(StandIns, FollowEdit) {
  struct Row {
    const char* Name;
    const char* Old;
    TStandInList Held;
    const char* New;
    std::optional<TTextSplice> Splice;
    const char* Expected;
  };
  const auto splice = [](std::size_t from, std::size_t to, std::size_t at, std::size_t length,
                         TStandInList ins = {}) { return TTextSplice{from, to, at, length, std::move(ins), true}; };
  const Row rows[] = {
      {"stand-in-deleted", "a?b", {{1, kSmile}}, "ab", {}, ""},
      {"typed-beside-it", "a?b", {{1, kSmile}}, "a?xb", {}, "1:😀"},
      {"typed-before-it", "a?b", {{1, kSmile}}, "ya?b", {}, "2:😀"},
      {"typed-question-mark-elsewhere", "a?b", {{1, kSmile}}, "a?b?", {}, "1:😀"},
      // Which of two adjacent "?" went cannot be told from the texts: the stand-in is kept.
      {"one-of-two-adjacent-deleted", "a??b", {{2, kSmile}}, "a?b", {}, "1:😀"},
      {"two-places-in-one-edit", "x?y z?w", {{1, kSmile}, {5, kOgai}}, "x?y zw!", {}, "1:😀"},
      {"indented-keeps-order", "?a\r\n?b", {{0, kSmile}, {4, kOgai}}, "  ?a\r\n  ?b", {}, "2:😀 8:鷗"},
      {"rewritten-with-fewer-marks", "a?b?c", {{1, kSmile}, {3, kOgai}}, "a!?!c", {}, "2:😀鷗"},
      // Told: a "?" typed right before a stand-in is not taken for it.
      {"typed-question-mark-before-it", "a?b", {{1, kSmile}}, "a??b", splice(1, 1, 1, 1), "2:😀"},
      {"pasted-over-a-typed-one", "a?b", {}, "a?b", splice(1, 2, 1, 1, {{0, kOgai}}), "1:鷗"},
      {"one-of-two-adjacent-deleted-told", "a??b", {{1, kOgai}, {2, kSmile}}, "a?b", splice(1, 2, 1, 0), "1:😀"},
      {"moved-behind", "?ab", {{0, kSmile}}, "ab?", splice(0, 1, 2, 1, {{0, kSmile}}), "2:😀"},
      // A splice the texts do not bear out is not trusted: the comparison decides, and what it brought may be
      // any "?" of the change.
      {"splice-not-borne-out", "ab", {}, "a?b?", splice(1, 1, 1, 1, {{0, kYoshi}}), "1:𠮷 3:𠮷"},
      {"unplaced", "ab\r\ncd", {}, "a?b\r\nc?d", TTextSplice{0, 0, 0, 0, {{0, kYoshi}}, false}, "1:𠮷 6:𠮷"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const TStandInList got = FollowEdit(row.Old, row.Held, row.New, row.Splice ? &*row.Splice : nullptr);
    EXPECT_EQ(Show(got), row.Expected);
    EXPECT_TRUE(StandInsFit(row.New, got));
  }
}

// The record of a whole text against a plain list shifted by hand, over random edits: the same stand-ins at
// the same offsets after every change, whatever order the changes come in.
TEST(StandIns, WholeTextRecordMatchesAPlainList) {
  std::mt19937 rng(80);
  TStandIns record;
  TStandInList plain;
  std::size_t size = 1000;
  for (std::size_t i = 0; i < size; i += 7) plain.push_back({i, WideString(1, static_cast<char16_t>(0xAC00 + i))});
  record.Reset(size, plain);
  for (int step = 0; step < 2000; ++step) {
    const std::size_t at = rng() % (size + 1);
    const std::size_t removed = std::min<std::size_t>(rng() % 12, size - at);
    const std::size_t inserted = rng() % 12;
    TStandInList ins;
    for (std::size_t k = 0; k < inserted; ++k)
      if (rng() % 3 == 0) ins.push_back({k, WideString(1, static_cast<char16_t>(0x3000 + step % 256))});
    TStandInList next;
    for (const TStandIn& s : plain) {
      if (s.Offset < at) next.push_back(s);
    }
    for (const TStandIn& s : ins) next.push_back({at + s.Offset, s.Lost});
    for (const TStandIn& s : plain)
      if (s.Offset >= at + removed) next.push_back({s.Offset - removed + inserted, s.Lost});
    plain = std::move(next);
    record.Replace(at, removed, inserted, ins);
    size = size - removed + inserted;
    ASSERT_EQ(record.Size(), size);
    ASSERT_EQ(record.Count(), plain.size());
    const std::size_t from = rng() % (size + 1), to = from + rng() % 50;
    TStandInList part;
    for (const TStandIn& s : plain)
      if (s.Offset >= from && s.Offset < to) part.push_back({s.Offset - from, s.Lost});
    ASSERT_EQ(record.Range(from, to), part) << "step " << step;
  }
  EXPECT_EQ(record.All(), plain);
}

}  // namespace
