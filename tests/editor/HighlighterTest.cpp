// Highlighter framework: tokens, row end states, colour entries and brackets.
#include <gtest/gtest.h>

#include "EditorTestUtil.h"
#include "HighlighterTestUtil.h"
#include "editor/Highlighter.h"

namespace {

// Each expected token is kind, byte position and byte length in the CP932 row. Spaces and control
// bytes give no token, so positions may jump: in "12 1.5" the second token starts at 3.
TEST(HighlighterParser, TokenTable) {
  auto h = THighlighter::Create<TTestHighlighter>();
  TSortedStringList words;
  words.Add("begin");
  // Needed for the reserved-word-not-marked case: even with "begin" in the list, NextToken returns
  // kind 11 for it, as for any other identifier.
  h->SetReserveWordList(words);
  struct Case {
    const char* name;
    std::string row;
    std::vector<HlTok> tokens;
  } cases[] = {
      {"numbers", "12 1.5 12. 1e5 2E+", {{3, 0, 2}, {4, 3, 3}, {4, 7, 2}, {1, 9, 1}, {4, 11, 3}, {4, 15, 3}}},
      {"ident-symbol-tab", "a_1+\tb", {{11, 0, 3}, {1, 3, 1}, {9, 4, 1}, {11, 5, 1}}},
      {"https-after-http-fails", "https://x.jp/a b", {{21, 0, 14}, {11, 15, 1}}},
      {"www", "www.x.jp", {{21, 0, 8}}},
      {"mail-needs-dot-after-at", "me@host x@y.jp", {{11, 0, 2}, {1, 2, 1}, {11, 3, 4}, {22, 8, 6}}},
      {"mail-run-goes-on", "a.b@c.d.e-f", {{22, 0, 11}}},
      {"single-quote-doubled", "'it''s' x", {{24, 0, 7}, {11, 8, 1}}},
      {"double-quote-open", "\"ab", {{25, 0, 3}}},
      {"comment", "a #rest \"x", {{11, 0, 1}, {7, 2, 8}}},
      {"bracket", "a" + Sj(u8"「bc」") + "d", {{11, 0, 1}, {6, 1, 6}, {11, 7, 1}}},
      {"bracket-ascii", "x<B>y</B>z", {{11, 0, 1}, {6, 1, 8}, {11, 9, 1}}},
      {"fullwidth-digits", Sj(u8"０９，１"), {{14, 0, 8}}},
      {"fullwidth-letters", Sj(u8"ＡＺａｚ"), {{15, 0, 8}}},
      {"hiragana-bounds", Sj(u8"ぁんー"), {{16, 0, 6}}},
      {"katakana-bounds", Sj(u8"ァヶー"), {{17, 0, 6}}},
      {"dbcs-symbol-82", "\x82\x59\x82\xF2", {{12, 0, 2}, {12, 2, 2}}},
      {"dbcs-symbol-83", Sj(u8"Α"), {{12, 0, 2}}},
      {"dbcs-symbol-81", Sj(u8"、"), {{12, 0, 2}}},
      {"kanji", Sj(u8"漢字") + "a", {{18, 0, 4}, {11, 4, 1}}},
      {"kanji-trail-is-backslash", Sj(u8"表") + "\\", {{18, 0, 2}, {1, 2, 1}}},
      {"half-kana", Sj(u8"｡ｱｲ"), {{19, 0, 1}, {20, 1, 2}}},
      {"stray-lead-at-end", "a\x88", {{11, 0, 1}, {1, 1, 1}}},
      {"stray-lead-before-space", "\x82 b", {{1, 0, 1}, {11, 2, 1}}},
      {"stray-kanji-lead-in-run", Sj(u8"漢") + "\x88", {{18, 0, 2}, {1, 2, 1}}},
      {"83-trail-outside-classes", "\x83\xF5" "a", {{1, 0, 2}, {11, 2, 1}}},
      {"reserved-word-not-marked", "begin", {{11, 0, 5}}},
      {"control-bytes-skipped", "\x01\x02x", {{11, 2, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HlTokens(*h, c.row), c.tokens);
  }
  // A span open from the row above starts the row as a bracket token.
  TRowAttributeData open;
  // Index 0 is the 「」 pair, the first one TTestHighlighter adds. The span takes "ab" and the
  // two-byte 」, four bytes, and "c" is parsed normally again.
  open.BracketIndex = 0;
  EXPECT_EQ(HlTokens(*h, "ab" + Sj(u8"」") + "c", open), (std::vector<HlTok>{{6, 0, 4}, {11, 4, 1}}));
  // A stale index of an item that no longer exists drops the span.
  open.BracketIndex = 9;
  // Only indexes 0 and 1 exist here, so 9 must be ignored and the row read as plain text.
  EXPECT_EQ(HlTokens(*h, "ab", open), (std::vector<HlTok>{{11, 0, 2}}));
}

// With no closing text a span could never end. The opening "(" therefore comes out as an ordinary
// symbol of kind 1, and the text after it is split as usual.
TEST(HighlighterParser, EmptyRightBracketDoesNotSwallowTheText) {
  auto h = THighlighter::Create<TTestHighlighter>();
  h->Brackets().Add("(", "");
  EXPECT_EQ(HlTokens(*h, "(ab) c"), (std::vector<HlTok>{{1, 0, 1}, {11, 1, 2}, {1, 3, 1}, {11, 5, 1}}));
}

// Guards the cost of looking ahead for an address. There is no time check: a scan to the end of
// the run from every token start would need around 10^11 steps here, and the test would stall.
TEST(HighlighterParser, LongMailRunIsLinear) {
  auto h = THighlighter::Create<TTestHighlighter>();
  // One long run of mail characters with no "@": every token start used to walk to its end.
  std::string row;
  for (int i = 0; i < 200000; ++i) row += "ab-";
  // The parser is driven directly because HlTokens stops at 100000 tokens by default, fewer than
  // this row has.
  auto p = h->CreateParser();
  p->NewData(row, {});
  int n = 0;
  while (p->NextToken() != 0) ++n;
  // Each of the 200000 repeats gives two tokens, "ab" and "-".
  EXPECT_EQ(n, 400000);
  // And the same tokens as a fresh parse of each start where an address begins late in the run.
  const std::string tail = "x-y.z@host.jp";
  // The space ends the first run, so finding no address in "a-b" must not be carried over to the
  // run behind it, where the 13-byte address starts at 4.
  EXPECT_EQ(HlTokens(*h, "a-b " + tail), (std::vector<HlTok>{{11, 0, 1}, {1, 1, 1}, {11, 2, 1}, {22, 4, 13}}));
  // Without the space the prefix belongs to the same run, and the address covers all 15 bytes from
  // 0.
  EXPECT_EQ(HlTokens(*h, "a-" + tail), (std::vector<HlTok>{{22, 0, 15}}));
}

// Checks what RowEndState hands to the next row. An open bracket span survives a line end, while a
// comment goes on only through wrapped rows. For a token cut by a wrap, the state holds its kind
// and, if it ends in the next row, the bytes it takes there: "abc de" and "fgh ij" give kind 11
// and 3, for "fgh". If it fills the next row and goes on, the count is 0, as for row 1 of "ab
// cdef", "ghij", "kl m"; row 2 then gets 2. An open quote or comment also carries 0.
TEST(HighlighterParser, RowEndStateTable) {
  auto h = THighlighter::Create<TTestHighlighter>();
  TSortedStringList words;
  words.Add("begin");
  // Here the list does matter: "beg" and "in" join across the wrap to a reserved word, so the
  // carried kind is 8 and not 11.
  h->SetReserveWordList(words);
  // A bracket of -1 means no open span, and a kind of 0 means no token is carried over.
  struct Expect {
    int row;
    int bracket;
    int kind;
    int wrapped;
  };
  struct Case {
    const char* name;
    std::vector<HlRow> rows;
    // Row 0 is not named in the table, since it starts from the default state.
    std::vector<Expect> states;            // start state of the named rows
    int tokenRow;                          // then the first token of this row, from its start state
    HlTok firstToken;
  } cases[] = {
      {"bracket-open-over-crlf", {{"a" + Sj(u8"「bc"), 0}, {"de" + Sj(u8"」f"), 2}}, {{1, 0, 0, 0}}, 1, {6, 0, 4}},
      {"closing-bracket-cut-by-wrap", {{"x<B>y</", 1}, {"B>z", 2}}, {{1, 1, 6, 2}}, 1, {6, 0, 2}},
      {"bracket-closed-in-next-row", {{"x" + Sj(u8"「ab"), 1}, {"cd" + Sj(u8"」e"), 2}}, {{1, 0, 0, 0}}, 1, {6, 0, 4}},
      {"quote-cut-by-wrap-rescans", {{"say \"hel", 1}, {"lo\" x", 2}}, {{1, -1, 25, 0}}, 1, {25, 0, 3}},
      {"ident-cut-counts", {{"abc de", 1}, {"fgh ij", 2}}, {{1, -1, 11, 3}}, 1, {11, 0, 3}},
      {"next-row-wrapped-rescans", {{"ab cdef", 1}, {"ghij", 1}, {"kl m", 2}}, {{1, -1, 11, 0}, {2, -1, 11, 2}}, 2,
       {11, 0, 2}},
      {"comment-spans-wrapped-rows", {{"a #xx", 1}, {"yy", 1}, {"zz", 0}, {"q", 2}}, {{1, -1, 7, 0}, {2, -1, 7, 0}, {3, -1, 0, 0}},
       2, {7, 0, 2}},
      {"space-only-row-keeps-state", {{"x" + Sj(u8"「a"), 0}, {"   ", 0}, {"b", 2}}, {{1, 0, 0, 0}, {2, 0, 0, 0}}, 2,
       {6, 0, 1}},
      {"reserved-word-carried", {{"x beg", 1}, {"in y", 2}}, {{1, -1, 8, 2}}, 1, {8, 0, 2}},
      {"bracket-opened-in-next-row-not-carried", {{"ab", 1}, {Sj(u8"「c"), 2}}, {{1, -1, 0, 0}}, 1, {6, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Computed over all rows at once, because each state is built from the one before it.
    const auto states = HlStates(*h, c.rows);
    for (const auto& e : c.states) {
      SCOPED_TRACE(e.row);
      EXPECT_EQ(states[static_cast<std::size_t>(e.row)].BracketIndex, e.bracket);
      EXPECT_EQ(states[static_cast<std::size_t>(e.row)].TokenKind, e.kind);
      EXPECT_EQ(states[static_cast<std::size_t>(e.row)].WrappedByteCount, e.wrapped);
    }
    // Only this row's text and its start state go in, so the state alone has to be enough to
    // resume in the middle of a token or span.
    const auto toks = HlTokens(*h, c.rows[static_cast<std::size_t>(c.tokenRow)].text,
                             states[static_cast<std::size_t>(c.tokenRow)]);
    // Has to stop the test, since the next line reads the first element.
    ASSERT_FALSE(toks.empty());
    EXPECT_EQ(toks[0], c.firstToken);
  }
}

// The steps build on each other: the colour set on item 3 and the italic style on Reserve are
// looked at again after SetAllHighlighterColors, so their order matters.
TEST(Highlighter, BracketLimitColoursAndListeners) {
  auto h = THighlighter::Create<TTestHighlighter>();
  int heard = 0;
  // Only its address is used, as the key for adding and removing the listener; the value is never
  // read.
  int editor;
  h->NotifyList().Add(&editor, [&](void* sender) {
    EXPECT_EQ(sender, h.get());
    ++heard;
  });
  // Starts at the current count because the pairs from InitBracketItems use up part of the limit
  // of 14.
  for (int i = h->Brackets().Count(); i < 14; ++i) h->Brackets().Add("l" + std::to_string(i), "r");
  EXPECT_EQ(h->Brackets().Count(), 14);
  // The refused fifteenth pair must leave the collection as it was, which the next check confirms.
  EXPECT_THROW(h->Brackets().Add(), Exception);
  EXPECT_EQ(h->Brackets().Count(), 14);
  // Clears whatever the additions above reported, so the counts below are exact.
  heard = 0;
  // A change deep inside a bracket item has to reach the highlighter's own listeners, once.
  h->Brackets().Items(3).ItemColor.SetColor(0x123456);
  EXPECT_EQ(heard, 1);
  h->Reserve().SetStyle(fsItalic);
  EXPECT_EQ(heard, 2);
  EXPECT_TRUE(h->HasItalicFontStyle());
  h->Reserve().SetStyle(fsItalic);  // unchanged: silent
  EXPECT_EQ(heard, 2);
  THighlighterColor src;
  src.SetBkColor(0x111111);
  src.SetStyle(fsBold);
  // This mask copies background and style but not the text colour: the loop below finds 0x111111
  // and bold in each entry, while item 3 still has 0x123456 afterwards.
  h->SetAllHighlighterColors(src, 1 | 4);
  std::vector<THighlighterColorEntry> entries;
  h->EnumHighlighterColors(entries);
  EXPECT_EQ(entries.size(), 15u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.Color->BkColor(), 0x111111) << e.Name;
    EXPECT_EQ(e.Color->Style(), fsBold) << e.Name;
  }
  EXPECT_EQ(h->Brackets().Items(3).ItemColor.Color(), 0x123456);
  // Bold replaced the italic set on Reserve and was not merged with it, so no italic entry is
  // left.
  EXPECT_FALSE(h->HasItalicFontStyle());
  h->NotifyList().Remove(&editor);
  heard = 0;
  h->Reserve().SetColor(1);
  EXPECT_EQ(heard, 0);

  // A collection can also stand alone without a highlighter. It accepts identical pairs, and
  // Assign must be able to copy one filled to the limit.
  THighlighterBracketCollection longer;
  for (int i = 0; i < 14; ++i) longer.Add("a", "b");
  THighlighterBracketCollection copy;
  copy.Assign(longer);
  EXPECT_EQ(copy.Count(), 14);
  // A parser cannot exist without its highlighter; null is refused at creation.
  EXPECT_THROW(THighlighterParser::Create<TTestParser>(nullptr), Exception);
}

}  // namespace
