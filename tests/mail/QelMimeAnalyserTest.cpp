/*
 * Runs TQelMimeAnalyser over header text and checks the tokens it cuts. One test compares the
 * whole token list for each row of a table, the other looks at a single first token. A new scanner
 * stands before its first token, so both call Next() once before reading anything, and Tokens()
 * goes on until AtEnd().
 */
#include "mail/QelMimeAnalyser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/CodePage.h"

namespace {

// Each token as "kind:text" ("1:charset/letter/encoded" for encoded words).
std::vector<std::string> Tokens(const std::u16string& text) {
  std::vector<std::string> out;
  TQelMimeAnalyser scan(text);
  for (scan.Next(); !scan.AtEnd(); scan.Next()) {
    std::string t = std::to_string(scan.Kind()) + ":";
    if (scan.Kind() == 1) {
      // Encoding() is a single UTF-16 unit, so it is wrapped in a one-character string before the
      // conversion.
      t += tv::Utf16ToUtf8(scan.CharSet()) + "/" + tv::Utf16ToUtf8(std::u16string(1, scan.Encoding())) + "/" +
           tv::Utf16ToUtf8(scan.EncodedText());
    } else {
      t += tv::Utf16ToUtf8(scan.Text());
    }
    out.push_back(t);
  }
  return out;
}

TEST(QelMimeAnalyser, CutsWordsWhiteSpaceAndPlainRuns) {
  struct Row { const char* name; std::u16string text; std::vector<std::string> tokens; };
  const Row rows[] = {
      {"two-words-one-blank", u"=?a?B?QQ==?= =?b?Q?x?=", {"1:a/B/QQ==", "2: ", "1:b/Q/x"}},
      {"two-words-folded", u"=?a?B?QQ==?=\r\n =?a?B?Qg==?=", {"1:a/B/QQ==", "2:\r\n ", "1:a/B/Qg=="}},
      {"plain-folded-one-token", u"abc\r\n def", {"0:abc\r\n ", "0:def"}},
      {"plain-then-word", u"Re: =?a?q?b?=", {"0:Re: ", "1:a/q/b"}},
      {"word-glued-to-text", u"x=?a?B?QQ==?=y", {"0:x", "1:a/B/QQ==", "0:y"}},
      {"non-plain-loses-one-blank", u"日本 abc", {"0:日本", "0:abc"}},
      {"non-plain-words-stay-together", u"日本 中文", {"0:日本 中文"}},
      {"bad-letter-is-plain", u"=?a?X?b?=", {"0:=?a?X?b?="}},
      {"unterminated-word-runs-to-end", u"=?a?B?QUJD", {"1:a/B/QUJD"}},
  };
  for (const Row& row : rows) EXPECT_EQ(Tokens(row.text), row.tokens) << row.name;
}

TEST(QelMimeAnalyser, PlainBoundDecidesWhereLatinLettersGo) {
  // Without a bound, é counts as plain and the first token is labelled US-ASCII. With bound 0x80,
  // é (0xE9) lies outside, so the token is not plain, ends before the blank and has no charset
  // name.
  TQelMimeAnalyser decoding(u"caf\u00E9 au lait");
  decoding.Next();
  EXPECT_TRUE(decoding.IsPlain());
  EXPECT_EQ(decoding.CharSet(), u"US-ASCII");
  TQelMimeAnalyser encoding(u"caf\u00E9 au", 0x80);
  encoding.Next();
  EXPECT_FALSE(encoding.IsPlain());
  EXPECT_EQ(encoding.Text(), u"caf\u00E9");
  EXPECT_EQ(encoding.CharSet(), u"");
}

}  // namespace
