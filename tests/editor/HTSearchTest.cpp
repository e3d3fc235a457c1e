/*
 * Runs the text search and its character helpers on CP932 bytes, so starts and lengths are byte
 * counts and a full-width character takes two. The search is driven by a table whose UTF-8
 * literals pass through Sj first. Width conversion and character equality are checked on chosen
 * values, while JisToSjis is compared with iconv over the whole 94 by 94 code grid. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include "EditorTestUtil.h"
#include "editor/HTSearch.h"

// Start and length describe the selection before the search. Forward begins behind it: selection
// 0,3 in "abc abc" finds the match at 4. Backward needs the match to end at or before the start:
// from 3 the first "abc" is found, from 2 nothing is.
TEST(SearchText, Table) {
  // There is no flag for backward; leaving out F selects it.
  constexpr std::uint16_t F = stForward, C = stMatchCase, W = stWholeWord, Z = stFuzzy;
  struct Case {
    const char8_t* buffer;
    int start, length;
    const char8_t* pattern;
    std::uint16_t options;
    int foundStart, foundLength;  // -1: not found
  } cases[] = {
      {u8"abc abc", 0, 0, u8"abc", F | C, 0, 3},
      {u8"abc abc", 0, 3, u8"abc", F | C, 4, 3},        // from a selection
      {u8"abc abc", 7, 0, u8"abc", C, 4, 3},            // backward from the end
      {u8"abc abc", 4, 0, u8"abc", C, 0, 3},
      {u8"abc abc", 3, 0, u8"abc", C, 0, 3},
      {u8"abc abc", 2, 0, u8"abc", C, -1, 0},
      {u8"xxabc", 0, 0, u8"abc", F | C, 2, 3},          // a match that ends at the buffer end
      {u8"a", 0, 0, u8"a", F, 0, 1},
      {u8"ABC", 0, 0, u8"abc", F, 0, 3},
      {u8"ABC", 0, 0, u8"abc", F | C, -1, 0},
      {u8"ヂア", 0, 0, u8"ア", F, 2, 2},                  // trail bytes are never folded
      {u8"ヂ", 0, 0, u8"ア", F, -1, 0},
      {u8"xｂ", 0, 0, u8"Ｂ", F, 1, 2},
      {u8"xｂ", 0, 0, u8"Ｂ", F | C, -1, 0},
      {u8"ソ\\", 0, 0, u8"\\", F | C, 2, 1},
      {u8"abcd abc", 0, 0, u8"abc", F | W, 5, 3},
      {u8"xabc abc", 0, 0, u8"abc", F | W, 5, 3},
      {u8"abc abcd", 8, 0, u8"abc", W, 0, 3},
      {u8"ｶﾞｷﾞ", 0, 0, u8"ギ", F | Z, 2, 2},
      {u8"ｶﾞｷﾞ", 4, 0, u8"ガ", Z, 0, 2},
      {u8"ギ", 0, 0, u8"ｷﾞ", F | Z, 0, 2},
      {u8"ｷﾞ", 0, 0, u8"キ", F | Z, -1, 0},              // the voiced mark joins its kana
      {u8"xＡＢＣ", 0, 0, u8"abc", F | Z, 1, 6},
      {u8"xＡＢＣ", 0, 0, u8"abc", F | Z | C, -1, 0},
      {u8"xabc", 0, 0, u8"ＡＢＣ", F | Z, 1, 3},
      {u8"ab\r\ncd", 0, 0, u8"abcd", F | stSkipCrLf, 0, 6},
      {u8"ab\r\ncd", 0, 0, u8"abcd", F, -1, 0},
      {u8"a b\t　cd", 0, 0, u8"abcd", F | stSkipBlank, 0, 8},
      {u8"a b\t　cd", 0, 0, u8"abcd", F | stSkipCrLf, -1, 0},
      {u8" ab", 0, 0, u8"ab", F | stSkipBlank, 1, 2},     // no skipping before the first character
      {u8"abc", 0, 0, u8"", F, -1, 0},
      {u8"", 0, 0, u8"a", F, -1, 0},
      {u8"abc", 4, 0, u8"a", F, -1, 0},
      {u8"abc", 0, -1, u8"a", F, -1, 0},
  };
  for (const Case& c : cases) {
    // The range is both input and result, so each case builds its own.
    TSearchRange r{c.start, c.length};
    const bool found = SearchText(Sj(c.buffer), r, Sj(c.pattern), c.options);
    // Uses the UTF-8 originals and not the CP932 bytes, so a failure message stays readable on a
    // UTF-8 terminal.
    const std::string what = std::string(reinterpret_cast<const char*>(c.buffer)) + " / " +
                             reinterpret_cast<const char*>(c.pattern) + " / " + std::to_string(c.options);
    EXPECT_EQ(found, c.foundStart >= 0) << what;
    // Position and length are compared only for an expected hit; what a miss leaves in the range
    // is not checked.
    if (found && c.foundStart >= 0) {
      EXPECT_EQ(r.Start, c.foundStart) << what;
      EXPECT_EQ(r.Length, c.foundLength) << what;
    }
  }
}

// A voiced mark merges with the kana before it where a combined form exists: ｶﾞ becomes ガ and ｳﾞ
// becomes ヴ. ﾝ has none, so its mark stays a separate ゛. The kanji passes through unchanged.
TEST(HankakuToZenkaku, KanaMarksAndAscii) {
  EXPECT_EQ(HankakuToZenkaku(Sj(u8"ｶﾞA1ﾊﾟｳﾞﾝﾞ ｰ漢")), Sj(u8"ガＡ１パヴン゛　ー漢"));
}

TEST(SjisCharEqual, CaseFormsAndDuplicateCodes) {
  EXPECT_TRUE(SjisCharEqual(0x8260, 0x8281));   // Ａ ａ
  EXPECT_TRUE(SjisCharEqual(0x839F, 0x83BF));   // Α α
  EXPECT_TRUE(SjisCharEqual(0x8754, 0xEEEF));   // Ⅰ ⅰ
  EXPECT_TRUE(SjisCharEqual(0x81E6, 0x879A));   // ∵ twice in the code page
  // The trail bytes 0x41 and 0x61 are ASCII "A" and "a"; folding case byte by byte would wrongly
  // make these two kana equal.
  EXPECT_FALSE(SjisCharEqual(0x8341, 0x8361));  // ア ヂ
  EXPECT_FALSE(SjisCharEqual(0x82A0, 0x82A2));
}

TEST(JisToSjis, AgreesWithIconvOnEveryJisX0208Code) {
  iconv_t cd = iconv_open("SHIFT_JIS", "EUC-JP");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  int compared = 0;
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      // Setting the high bit of both bytes turns a JIS pair into EUC-JP: 0x2121 becomes 0xA1A1.
      char in[2] = {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
      char out[8];
      char* ip = in;
      char* op = out;
      std::size_t il = 2, ol = sizeof out;
      // Returns the descriptor to its initial state, so a pair that failed cannot affect the next
      // one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // Pairs iconv cannot map to exactly two bytes are skipped, which leaves the result of
      // JisToSjis for them unchecked.
      if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || op - out != 2) continue;
      const auto expect = static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
      ASSERT_EQ(JisToSjis(static_cast<std::uint16_t>(j1 << 8 | j2)), expect) << std::hex << j1 << j2;
      ++compared;
    }
  }
  iconv_close(cd);
  // Keeps the test from passing on nothing: if iconv rejected the pairs, the loop would compare
  // none. JIS X 0208 defines 6879 characters, so the bound leaves little slack.
  EXPECT_GT(compared, 6800);
}
