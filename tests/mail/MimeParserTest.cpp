/*
 * Checks how TMimeParser cuts text into tokens or longer runs. Tokens feeds one parser until mpEnd
 * and flattens every kind and text into a single string, so a table row compares a whole walk at
 * once. The last test drives the parser directly, to see what remains after a token and at the
 * end.
 */
#include "mail/MimeParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Renders the token stream as "kind:text|kind:text|..." so a table row reads at a glance.
std::u16string Tokens(const std::u16string& text, bool runs = false) {
  TMimeParser p;
  p.SetText(text);
  std::u16string out;
  // The bound turns a parser that never reaches mpEnd into a failed comparison instead of a hung
  // test.
  for (int guard = 0; guard < 1000; ++guard) {
    if (runs)
      p.NextRun();
    else
      p.NextToken();
    if (p.Kind() == mpEnd) break;
    // One character per kind, so the digit is readable only for kinds 0 to 9: kind 6 with text "<"
    // becomes "6:<|".
    out += static_cast<char16_t>(u'0' + p.Kind());
    out += u':';
    out += p.TokenText();
    out += u'|';
  }
  return out;
}

struct Row {
  const char* name;
  std::u16string text;
  std::u16string tokens;
};

}  // namespace

TEST(MimeParser, NextTokenTable) {
  const std::vector<Row> rows = {
      {"name-angle-comma", u"Joe <j@x.org>, b@y",
       u"1:Joe|2: |6:<|7:j@x.org|6:>|6:,|2: |1:b@y|"},
      {"blank-run-one-token-each", u"a  \tb", u"1:a|2: |2: |2:\t|1:b|"},
      {"quoted-comma-and-escape", u"\"Smith, \\\"J\\\"\" <a@b>",
       u"3:\"Smith, \\\"J\\\"\"|2: |6:<|7:a@b|6:>|"},
      {"nested-comment", u"a@b (x (y) z)", u"1:a@b|2: |4:(x (y) z)|"},
      {"non-ascii-run-splits-atom", u"ab山田cd", u"1:ab|5:山田|1:cd|"},
      {"angle-keeps-non-ascii", u"<山@b>", u"6:<|7:山@b|6:>|"},
      {"unterminated-quote", u"\"abc", u"3:\"abc|"},
      {"unterminated-comment", u"(a(b)", u"4:(a(b)|"},
      {"backslash-at-end", u"a\\", u"1:a\\|"},
      {"escaped-comma-in-atom", u"a\\,b,c", u"1:a\\,b|6:,|1:c|"},
      {"stray-close-does-not-go-negative", u"> <a@b>", u"6:>|2: |6:<|7:a@b|6:>|"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Tokens(row.text), row.tokens);
  }
}

TEST(MimeParser, NextRunCutsAt127) {
  // DEL (127) already counts as non-ASCII for runs, unlike for tokens.
  EXPECT_EQ(Tokens(u"ab, (c)\u007f漢字x y", true), u"1:ab, (c)|5:\u007f漢字|1:x y|");
  EXPECT_EQ(Tokens(u"", true), u"");
}

TEST(MimeParser, RestTextAndTokenStart) {
  TMimeParser p;
  p.SetText(u"a, b");
  EXPECT_TRUE(p.AtTokenStart());
  p.NextToken();
  p.NextToken();
  EXPECT_EQ(p.Kind(), mpSpecial);
  // The second token was the comma, so the rest starts right after it, with the space still there.
  EXPECT_EQ(p.RestText(), u" b");
  p.SetText(u"x");
  p.NextToken();
  EXPECT_EQ(p.RestText(), u"");
  // Reading past the last token must give mpEnd.
  p.NextToken();
  EXPECT_EQ(p.Kind(), mpEnd);
  EXPECT_TRUE(p.AtTokenStart());
}
