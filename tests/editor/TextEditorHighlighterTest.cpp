// The general-purpose highlighter: token table, colour mapping, set-alls and notifications.
#include <gtest/gtest.h>

#include "EditorTestUtil.h"
#include "HighlighterTestUtil.h"
#include "editor/TextEditorHighlighter.h"

namespace {

// Checks how the general-purpose highlighter cuts a Shift-JIS row into tokens and colours them.
// The table cases pour a Settings into a fresh highlighter through Apply and compare the tokens
// that come out, while the wrapped-row test feeds the state left by one row into the scan of the
// next. The remaining tests follow the first token of a row to its colour object and count how
// often a listener hears of changed colours or brackets.
struct Settings {
  const char* commenter = "";
  bool control = false;
  const char* hex = "";
  bool mail = false;
  const char* quote = "";
  bool url = false;
};

void Apply(TTextEditorHighlighter& h, const Settings& s) {
  h.SetCommenter(s.commenter);
  h.SetControlCode(s.control);
  h.SetHexPrefix(s.hex);
  h.SetMail(s.mail);
  h.SetQuotation(s.quote);
  h.SetUrl(s.url);
}

TEST(TextEditorHighlighter, TokenTable) {
  const Settings macro{"//", true, "$", true, "'", true};
  // A token reads kind, first byte, length in bytes, and blanks give none: "#$1F #12 #" is kind 28
  // over bytes 0 to 3, kind 27 over 5 to 7, and kind 27 again for the lone # at 9. Settings left
  // out of a braced list keep their defaults, so a case names just what it switches on. In the
  // kanji case the second byte of 表 is 0x5C, the quote byte itself; the string must run past it to
  // the real quote, 4 bytes in all.
  struct Case {
    const char* name;
    Settings s;
    std::string row;
    std::vector<HlTok> tokens;
  } cases[] = {
      {"slash-is-symbol-double-slash-comment", macro, "a/b//c d", {{11, 0, 1}, {1, 1, 1}, {11, 2, 1}, {7, 3, 5}}},
      {"control-codes", macro, "#$1F #12 #", {{28, 0, 4}, {27, 5, 3}, {27, 9, 1}}},
      {"control-off-hash-is-symbol", {}, "#12", {{1, 0, 1}, {3, 1, 2}}},
      {"hex-prefix-any-case", {.hex = "0x"}, "0XfF 0xa", {{23, 0, 4}, {23, 5, 3}}},
      {"hex-prefix-dollar", macro, "$ff $A0", {{23, 0, 3}, {23, 4, 3}}},
      {"hex-prefix-empty", {}, "$ff", {{1, 0, 1}, {11, 1, 2}}},
      {"quote-doubled", macro, "'it''s' x", {{26, 0, 7}, {11, 8, 1}}},
      {"quote-first-byte-only", {.quote = "\"x"}, "\"a\" b", {{26, 0, 3}, {11, 4, 1}}},
      {"quote-holds-kanji-with-trail-quote", {.quote = "\\"}, "\\" + Sj(u8"表") + "\\a", {{26, 0, 4}, {11, 4, 1}}},
      {"mail-on", macro, "me@x.jp", {{22, 0, 7}}},
      {"mail-off", {.url = true}, "me@x.jp", {{11, 0, 2}, {1, 2, 1}, {11, 3, 1}, {1, 4, 1}, {11, 5, 2}}},
      {"url-on", macro, "http://a.jp", {{21, 0, 11}}},
      {"url-off", {.mail = true}, "www.a", {{11, 0, 3}, {1, 3, 1}, {11, 4, 1}}},
      {"comment-before-quote", {.commenter = "'", .quote = "'"}, "a 'b", {{11, 0, 1}, {7, 2, 2}}},
      {"plain-words", {}, Sj(u8"abc かな 12"), {{11, 0, 3}, {16, 4, 4}, {3, 9, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new highlighter for each row keeps the settings of one case out of the next.
    auto h = THighlighter::Create<TTextEditorHighlighter>();
    Apply(*h, c.s);
    EXPECT_EQ(HlTokens(*h, c.row), c.tokens);
  }
}

TEST(TextEditorHighlighter, UnclosedQuoteRescannedOverWrappedRows) {
  auto h = THighlighter::Create<TTextEditorHighlighter>();
  h->SetQuotation("'");
  // Closed in the next row: the carried string is rescanned up to its quote.
  auto st = HlStates(*h, {{"say 'hel", 1}, {"lo' x", 2}});
  // st[1] is the state in which row 1 begins: still inside the kind 26 string that row 0 opened
  // and, with attribute 1, wrapped into it.
  EXPECT_EQ(st[1].TokenKind, 26);
  EXPECT_EQ(st[1].WrappedByteCount, 0);
  EXPECT_EQ(HlTokens(*h, "lo' x", st[1]), (std::vector<HlTok>{{26, 0, 3}, {11, 4, 1}}));
  // Never closed: it runs to the end of the line and the next line starts clean.
  st = HlStates(*h, {{"'ab", 1}, {"cd", 0}, {"ef", 2}});
  EXPECT_EQ(HlTokens(*h, "cd", st[1]), (std::vector<HlTok>{{26, 0, 2}}));
  // Attribute 0 ends the line after "cd", and that drops the open string before "ef".
  EXPECT_EQ(st[2].TokenKind, 0);
  EXPECT_EQ(HlTokens(*h, "ef", st[2]), (std::vector<HlTok>{{11, 0, 2}}));
}

TEST(TextEditorHighlighter, KindsMapToColours) {
  auto h = THighlighter::Create<TTextEditorHighlighter>();
  h->SetControlCode(true);
  h->SetQuotation("'");
  h->SetMail(true);
  h->SetUrl(true);
  TSortedStringList words;
  // The list holds upper case, and the row "begin" below must still match it.
  words.Add("BEGIN");
  h->SetReserveWordList(words);
  TTextEditorColors& c = h->Colors();
  // The colour is that of the first token alone, so the row "q" in double quotes tests its opening
  // quote, a plain symbol here because the quotation is a single one. The tab yields a token
  // without a colour.
  struct Case {
    std::string row;
    THighlighterColor* color;
  } cases[] = {
      {"+", &c.Symbol()},    {"12", &c.Int()},     {"1.5", &c.Int()},         {"abc", &c.Ank()},
      {"begin", &c.Reserve()}, {Sj(u8"漢"), &c.DBCS()}, {Sj(u8"ｱ"), &c.DBCS()}, {"http://x", &c.Url()},
      {"a@b.c", &c.Mail()},  {"'s'", &c.Str()},    {"#1", &c.Str()},          {"#$f", &c.Str()},
      {"\t", nullptr},       {"\"q\"", &c.Symbol()},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    auto p = h->CreateParser();
    p->NewData(k.row, {});
    ASSERT_NE(p->NextToken(), 0);
    EXPECT_EQ(p->TokenToHighlighterColor(), k.color);
  }
  // A bracket span takes the colour of its bracket item.
  h->Brackets().Add("<", ">");
  auto p = h->CreateParser();
  p->NewData("<a>", {});
  ASSERT_EQ(p->NextToken(), 6);
  EXPECT_EQ(p->TokenToHighlighterColor(), &h->Brackets().Items(0).ItemColor);
}

TEST(TextEditorHighlighter, SetAllSparesSelectAndHitAndNotifiesOnce) {
  auto h = THighlighter::Create<TTextEditorHighlighter>();
  TTextEditorColors& c = h->Colors();
  EXPECT_EQ(c.Select().BkColor(), clNavy);
  EXPECT_EQ(c.Select().Color(), clWhite);
  int heard = 0;
  int editor = 0;
  // A set-all touches many colours yet is heard once: the count is 1 after the first and 3 after
  // two more.
  h->NotifyList().Add(&editor, [&](void*) { ++heard; });
  const TColor red = 0x0000FF;
  h->SetAllColor(red);
  EXPECT_EQ(heard, 1);
  for (THighlighterColor* e : {&c.Ank(), &c.Comment(), &c.DBCS(), &c.Int(), &c.Mail(), &c.Str(), &c.Symbol(),
                               &c.Url(), &c.Reserve(), &h->Reserve()})
    EXPECT_EQ(e->Color(), red);
  EXPECT_EQ(c.Select().Color(), clWhite);
  EXPECT_EQ(c.Hit().Color(), clNone);
  h->SetAllStyle(fsBold);
  h->SetAllBkColor(red);
  EXPECT_EQ(heard, 3);
  EXPECT_EQ(c.Select().BkColor(), clNavy);
  EXPECT_EQ(c.Hit().Style(), 0);

  // Assigning a whole colour set: one notification, Reserve included.
  auto other = THighlighter::Create<TTextEditorHighlighter>();
  other->Colors().Reserve().SetColor(0x123456);
  other->Colors().Select().SetBkColor(0x654321);
  heard = 0;
  h->SetColors(other->Colors());
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(h->Reserve().Color(), 0x123456);
  EXPECT_EQ(c.Select().BkColor(), 0x654321);
  // Ank was red until the assignment; the other set's untouched clNone replaced it, so unset
  // colours are carried over too.
  EXPECT_EQ(c.Ank().Color(), clNone);

  // The bracket collection's own set-alls.
  h->EditorBrackets().Add("(", ")");
  h->EditorBrackets().Add("[", "]");
  heard = 0;
  h->EditorBrackets().SetAllColor(red);
  EXPECT_EQ(heard, 1);
  // The items are changed through EditorBrackets() and read through Brackets(), so both must reach
  // the same collection.
  EXPECT_EQ(h->Brackets().Items(1).ItemColor.Color(), red);
}

}  // namespace
