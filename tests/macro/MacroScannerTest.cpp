// Tokens of the macro scanner and the values of literal tokens.
#include "macro/MacroScanner.h"

#include <gtest/gtest.h>

#include "macro/MacroInterpreter.h"
#include "macro/MacroValues.h"
#include "MacroTestUtil.h"

using namespace macrotest;

namespace {

// Cuts texts into tokens with TMacroScanner and compares their kinds and texts with tables, then
// checks how literal tokens become values. A scanner stands on its first token as soon as it is
// built, so Tokens reads the kind and text before it calls NextToken. Matching a keyword moves the
// scanner on, which the keyword test relies on from one check to the next.
std::string Tokens(std::string_view text) {
  TMacroScanner p(text);
  std::string out;
  // A scanner that stopped moving forward would give a wrong string after 100 rounds instead of a
  // hang.
  for (int guard = 0; guard < 100; ++guard) {
    out += std::to_string(p.Kind()) + ":" + p.TokenString();
    // The end token is written before the loop stops, so each expected string closes with 0 and a
    // colon.
    if (p.AtEnd()) break;
    out += " ";
    p.NextToken();
  }
  return out;
}

TEST(MacroScanner, TokenTable) {
  struct Row {
    const char* name;
    std::string text;
    std::string tokens;
  } rows[] = {
      {"assign", "a:=b", "8:a 100::= 8:b 0:"},
      {"colon-then-equals", "a: =b", "8:a 1:: 1:= 8:b 0:"},
      {"comment-to-line-end", "x//c\ny", "8:x 7://c 8:y 0:"},
      {"comment-to-cr", "x // c\r\n", "8:x 7:// c 0:"},
      {"single-slash", "a/b", "8:a 1:/ 8:b 0:"},
      {"doubled-quote", "'it''s'", "2:'it''s' 0:"},
      {"empty-string", "''", "2:'' 0:"},
      {"unterminated", "'''", "2:''' 0:"},
      {"hex", "$1F", "3:$1F 0:"},
      {"dollar-alone", "$", "3:$ 0:"},
      {"dollar-then-ident", "$G", "3:$ 8:G 0:"},
      {"char-code", "#65", "2:#65 0:"},
      {"char-code-hex", "#$41", "2:#$41 0:"},
      {"char-codes-adjacent", "'a'#13#10'b'", "2:'a' 2:#13 2:#10 2:'b' 0:"},
      {"hash-alone", "#", "2:# 0:"},
      {"real-exp", "12.5e3", "4:12.5e3 0:"},
      {"real-neg-exp", "12e-3", "4:12e-3 0:"},
      {"cut-exponent", "12E", "4:12E 0:"},
      {"cut-exponent-sign", "1e+", "4:1e+ 0:"},
      {"dot-ident", "12.x", "4:12 1:. 8:x 0:"},
      {"range", "12..15", "4:12 100:.. 3:15 0:"},
      {"operators", "<=<>>=<", "100:<= 100:<> 100:>= 1:< 0:"},
      {"equals-less", "=<", "1:= 1:< 0:"},
      {"no-minus-in-number", "-1", "1:- 3:1 0:"},
      {"ident-underscore-digits", "_a1 b_2", "8:_a1 8:b_2 0:"},
      {"japanese-two-others", "\x82\xa0", "1:\x82 1:\xa0 0:"},
      {"zero-byte-ends", std::string("a\0b", 3), "8:a 0:"},
      {"empty", "", "0:"},
      {"blanks-only", " \t\r\n", "0:"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Tokens(r.text), r.tokens);
  }
}

TEST(MacroScanner, KeywordsMatchWholeTokensInAnyCase) {
  for (const char* word : {"DIV", "Div", "div"}) {
    TMacroScanner p(std::string(word) + " x");
    EXPECT_TRUE(p.TokenIs("div")) << word;
    EXPECT_EQ(p.TokenString(), "x");  // consumed on a match
  }
  // A failed match leaves the scanner in place: < does not match the front of <=, nor div the
  // front of divx. After <= is consumed it stands on divx, at offset 3 counted from 0.
  TMacroScanner p("<= divx");
  EXPECT_FALSE(p.TokenIs("<"));
  EXPECT_TRUE(p.TokenIs("<="));
  EXPECT_FALSE(p.TokenIs("div"));
  EXPECT_EQ(p.Position(), 3);
  EXPECT_EQ(ErrorOf([&] { p.Expect(TKw::RParen); }), "右括弧がありません");
  EXPECT_EQ(TMacroScanner::SkipBlanks(" \t\x01\r\nx ", 0), 5u);  // codes 1 to 32, not the zero byte
  EXPECT_EQ(TMacroScanner::SkipBlanks("", 0), 0u);
}

// Integers too large for 64 bits read as 0, while 16 hex digits are taken as a bit pattern, so all
// F gives -1.
TEST(MacroLiterals, Values) {
  struct Row {
    const char* text;
    std::int64_t value;
  } ints[] = {{"$1F", 31}, {"$", 0}, {"$FFFFFFFFFFFFFFFF", -1}, {"$10000000000000000", 0},
              {"9223372036854775807", INT64_MAX}, {"9223372036854775808", 0}, {"007", 7}};
  for (const Row& r : ints) EXPECT_EQ(ReadIntLiteral(r.text), r.value) << r.text;

  // A decimal code takes at most three digits: #1234 reads 123, which is the brace. Codes above
  // 255 give an empty string, and an unclosed 'abc comes back with its quote.
  struct StrRow {
    const char* text;
    std::string value;
  } strs[] = {{"'it''s'", "it's"}, {"''", ""}, {"'''", "'"}, {"'", ""}, {"#65", "A"}, {"#$41", "A"},
              {"#300", ""}, {"#1234", "{"}, {"#$1FF", ""}, {"'abc", "'abc"}, {"", ""}};
  for (const StrRow& r : strs) EXPECT_EQ(TMacroInterpreter::ReadStringLiteral(r.text), r.value) << r.text;
  // The length is given explicitly, since a plain literal would end at the zero byte and compare
  // as empty.
  EXPECT_EQ(TMacroInterpreter::ReadStringLiteral("#0"), std::string(1, '\0'));

  EXPECT_EQ(ErrorOf([] { (void)TMacroInterpreter::ReadStringLiteral("#"); }), "'' は整数ではありません");
  EXPECT_EQ(ErrorOf([] { (void)TMacroInterpreter::ReadStringLiteral("#$"); }), "'0x' は整数ではありません");
}

// Refuses forms that strtod would take, such as inf, nan and 0x1p3, and also a cut exponent or a
// value beyond the range of double. A point without digits after it is accepted.
TEST(MacroLiterals, StrictRealReader) {
  struct Row {
    const char* text;
    bool readable;
    double value;
  } rows[] = {{"12.5e3", true, 12500}, {"1.", true, 1}, {"1.e2", true, 100}, {"0.1", true, 0.1},
              {"1E", false, 0},        {"1e+", false, 0}, {"1e400", false, 0}, {"inf", false, 0},
              {"nan", false, 0},       {"0x1p3", false, 0}, {"1,5", false, 0}, {"", false, 0},
              {"$1F", false, 0},       {".", false, 0}};
  for (const Row& r : rows) {
    const auto v = ReadReal(r.text);
    EXPECT_EQ(v.has_value(), r.readable) << r.text;
    if (v && r.readable) {
      EXPECT_EQ(*v, r.value) << r.text;
    }
  }
}

}  // namespace
