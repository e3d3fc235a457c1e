// The mail highlighter: token table, colours, row-start rules, and incremental re-parse of both
// highlighters against a full parse.
#include <gtest/gtest.h>

#include <random>

#include "EditorTestUtil.h"
#include "HighlighterTestUtil.h"
#include "editor/EditorUtils.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorHighlighter.h"

namespace {

// Checks how mail text is cut into tokens, which colour each token gets and what state one row
// hands to the next. The small tests compare literal tables; the last one edits random text and
// compares an incremental re-parse with a full one, for the mail and the text editor highlighter.
// State runs forward: the end state of row i is the start state of row i + 1, so a row can be
// tokenised alone once its start state is known. Offsets count CP932 bytes, and one parser object
// is reused across rows to show that nothing leaks between them.
TEST(MailHighlighter, TokenTable) {
  struct Case {
    const char* name;
    // A hex escape takes all the hex digits that follow it, so rows such as "\xFD" "a" are split
    // literals; joined, the a would become part of the escape.
    std::string row;
    // Kind, byte offset, byte length. A quotation of level n has kind 50 + n, with n stopping at
    // 8: ">>>x" gives 53 and nine marks still give 58. Blanks between tokens yield no token, so "a
    // #b" steps from offset 0 to 2.
    std::vector<HlTok> tokens;
  } cases[] = {
      {"level-2-with-blank", "> >abc", {{52, 0, 6}}},
      {"level-3", ">>>x", {{53, 0, 4}}},
      {"bar-mark", "|x y", {{51, 0, 4}}},
      {"nine-marks-level-8", ">>>>>>>>>x", {{58, 0, 10}}},
      {"double-byte-marks", Sj(u8"＞｜》x"), {{53, 0, 7}}},
      {"mixed-marks", Sj(u8"> ＞ |a"), {{53, 0, 7}}},
      {"mark-after-byte-0-is-symbol", "a>b", {{11, 0, 1}, {1, 1, 1}, {11, 2, 1}}},
      {"mark-after-blank-is-symbol", " >a", {{1, 1, 1}, {11, 2, 1}}},
      {"double-byte-mark-later-is-symbol", "a" + Sj(u8"＞"), {{11, 0, 1}, {12, 1, 2}}},
      {"comment-row", "#c d", {{7, 0, 4}}},
      {"fullwidth-comment-row", Sj(u8"＃x"), {{7, 0, 3}}},
      {"hash-later-is-symbol", "a #b", {{11, 0, 1}, {1, 2, 1}, {11, 3, 1}}},
      {"url-inside-quotation", "> http://x.jp", {{51, 0, 13}}},
      {"url-and-mail", "see http://x.jp a@b.jp", {{11, 0, 3}, {21, 4, 11}, {22, 16, 6}}},
      {"url-before-mail", "http://u@h.jp", {{21, 0, 13}}},
      {"default-bracket", "a" + Sj(u8"「b」"), {{11, 0, 1}, {6, 1, 5}}},
      {"platform-dependent", Sj(u8"①") + "\xED\x40", {{50, 0, 2}, {50, 2, 2}}},
      {"fd-then-ascii", "\xFD" "a", {{50, 0, 1}, {11, 1, 1}}},
      {"fe-then-kanji", "\xFE" + Sj(u8"漢"), {{50, 0, 1}, {18, 1, 2}}},
      {"invalid-pairs-two-bytes", "\x85\x30\xEF\xFD" "a", {{50, 0, 2}, {50, 2, 2}, {11, 4, 1}}},
      {"lead-at-row-end", "a\x87", {{11, 0, 1}, {1, 1, 1}}},
      {"half-kana", Sj(u8"｡ｱｲ"), {{19, 0, 1}, {20, 1, 2}}},
  };
  auto h = THighlighter::Create<TMailHighlighter>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HlTokens(*h, c.row), c.tokens);
  }
}

// Builds the start state of a continuation row: the token of this kind began in the row above and
// covers the first bytes of this one. Carried(11, 5) marks the whole of "tarvo" as the rest of an
// identifier, so it is not looked up as a keyword.
TRowAttributeData Carried(std::uint8_t kind, std::int32_t bytes) {
  TRowAttributeData d;
  d.TokenKind = kind;
  d.WrappedByteCount = bytes;
  return d;
}

TEST(MailHighlighter, ColoursAndKeywords) {
  auto h = THighlighter::Create<TMailHighlighter>();
  std::vector<THighlighterColorEntry> entries;
  h->EnumHighlighterColors(entries);
  EXPECT_EQ(entries.size(), 1u + 1u + 13u);  // one bracket, Reserve, thirteen entries
  EXPECT_EQ(h->Brackets().Items(0).LeftBracket(), Sj(u8"「"));
  EXPECT_EQ(h->Brackets().Items(0).RightBracket(), Sj(u8"」"));
  TSortedStringList words;
  words.Add("Tarvo");
  words.Add(Sj(u8"重要"));
  h->SetReserveWordList(words);
  struct Case {
    const char* name;
    std::string row;
    TRowAttributeData start;
    // Compared by address, so two styles with equal values still count as different. nullptr means
    // the parser names no style for the token.
    THighlighterColor* color;
  } cases[] = {
      {"keyword-any-case", "TARVO", {}, &h->Reserve()},
      {"keyword-kanji", Sj(u8"重要"), {}, &h->Reserve()},
      {"keyword-in-bracket-span", Sj(u8"「tarvo」"), {}, &h->Brackets().Items(0).ItemColor},
      {"keyword-as-comment", "#tarvo", {}, &h->Comment()},
      {"keyword-as-quotation", ">tarvo", {}, &h->Quotation(1)},
      {"continuation-not-keyword", "tarvo", Carried(11, 5), nullptr},
      {"level-8", ">>>>>>>>", {}, &h->Quotation(8)},
      {"kana", Sj(u8"ｶﾅ"), {}, &h->Kana()},
      {"kana-symbol", Sj(u8"｢"), {}, &h->Kana()},
      {"url", "www.x", {}, &h->Url()},
      {"mail", "a@b.c", {}, &h->Mail()},
      {"platform", Sj(u8"㈱"), {}, &h->PlatformDependent()},
      {"ident", "abc", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = h->CreateParser();
    p->NewData(c.row, c.start);
    // Only the first token of a row is checked, so the text that decides the colour has to stand
    // at its start.
    ASSERT_NE(p->NextToken(), 0);
    EXPECT_EQ(p->TokenToHighlighterColor(), c.color);
  }
}

// The rows of the row-start tests, with their tokens from a fresh parser.
const std::vector<HlRow> kRowStartRows = {
    {"> quoted line that wra", 1}, {"ps here", 1}, {"and here", 0},
    {"#comment", 0}, {">x", 0}, {"abc ", 1}, {">not a mark", 0}, {Sj(u8"＞ｱ"), 0}, {"a > b", 2},
};

TEST(MailHighlighter, RowStartIsDecidedByTheRowAlone) {
  auto h = THighlighter::Create<TMailHighlighter>();
  // states[i] is the state in which row i starts, carried through all the rows before it.
  const auto states = HlStates(*h, kRowStartRows);
  std::vector<std::vector<HlTok>> fresh;
  for (std::size_t i = 0; i < kRowStartRows.size(); ++i) fresh.push_back(HlTokens(*h, kRowStartRows[i].text, states[i]));
  // A quoted line over three rows keeps its level; the next line starts clean.
  EXPECT_EQ(fresh[1], (std::vector<HlTok>{{51, 0, 7}}));
  EXPECT_EQ(fresh[2], (std::vector<HlTok>{{51, 0, 8}}));
  // Row 2 has attribute 0, so its line ends there and the quotation is not carried on; "#comment"
  // can then be a comment row.
  EXPECT_EQ(states[3].TokenKind, 0);
  EXPECT_EQ(fresh[3], (std::vector<HlTok>{{7, 0, 8}}));
  // A wrapped continuation row that starts with ">" is no new quotation.
  EXPECT_EQ(fresh[6], (std::vector<HlTok>{{1, 0, 1}, {11, 1, 3}, {11, 5, 1}, {11, 7, 4}}));
  EXPECT_EQ(fresh[7], (std::vector<HlTok>{{51, 0, 3}}));
  // The same tokens from a parser that has just tokenised another row, fully or stopped after any token.
  auto shared = h->CreateParser();
  for (std::size_t i = 0; i < kRowStartRows.size(); ++i) {
    for (std::size_t j = 0; j < kRowStartRows.size(); ++j) {
      // Stops 0 to 3 abandon the other row after that many tokens; 4 stands for the whole row.
      // Nine rows against nine with five stops make 405 combinations.
      for (int stop = 0; stop <= 4; ++stop) {
        SCOPED_TRACE(testing::Message() << "row " << i << " after row " << j << " stopped at " << stop);
        (void)HlTokens(*h, kRowStartRows[j].text, states[j], shared.get(), stop == 4 ? 100000 : stop);
        EXPECT_EQ(HlTokens(*h, kRowStartRows[i].text, states[i], shared.get()), fresh[i]);
      }
    }
  }
}

// ---- incremental re-parse against a full parse ---------------------------------------------------------

struct Layout {
  // attr is 1 where the line goes on in the next row, 0 where the line ends and 2 on the last row
  // of the text.
  std::vector<HlRow> rows;
  std::vector<std::size_t> starts;  // byte offset of each row in the text
};

// Lines cut at CR LF, each wrapped into rows of at most Width bytes at character boundaries.
Layout Wrap(const std::string& text, std::size_t Width) {
  Layout out;
  std::size_t pos = 0;
  while (true) {
    // A plain byte search is enough here: CP932 trail bytes start at 0x40, so CR and LF cannot be
    // half of a character.
    const std::size_t eol = text.find("\r\n", pos);
    const std::size_t end = eol == std::string::npos ? text.size() : eol;
    std::size_t r = pos;
    // The body runs at least once, so an empty line still yields one empty row. Width must be at
    // least 2, or a double-byte character would never fit and r would not advance.
    do {
      std::size_t e = r;
      while (e < end) {
        // With Width 6, five ASCII bytes and a kanji give a row of 5 bytes, since 5 + 2 exceeds 6.
        // A lead byte at the end of the line counts as one byte.
        const std::size_t n = (IsLeadByte(text[e]) && e + 1 < end) ? 2 : 1;
        if (e + n - r > Width) break;
        e += n;
      }
      out.rows.push_back({text.substr(r, e - r), e < end ? 1 : 0});
      out.starts.push_back(r);
      r = e;
    } while (r < end);
    // Text that ends in CR LF comes round once more with pos at its end and so gets a final empty
    // row.
    if (eol == std::string::npos) break;
    pos = eol + 2;
  }
  out.rows.back().attr = 2;
  return out;
}

TRowAttributeStringList& Fill(TRowAttributeStringList& list, const Layout& l) {
  // The list is refilled in place, because RowEndState reads its row text from it.
  list.Clear();
  for (const auto& r : l.rows) list.SetRowAttribute(list.Add(r.text), static_cast<std::uint32_t>(r.attr));
  return list;
}

std::string RandomMailText(std::mt19937& rng, int pieces) {
  static const std::vector<std::string> kPieces = {
      "> ", ">>", "|", Sj(u8"＞"), "#", Sj(u8"＃"), "\r\n", "\r\n", "\r\n", " ", "  ", Sj(u8"「"), Sj(u8"」"),
      "http://a.jp/x?y=1", "me@b.co.jp", Sj(u8"漢字"), Sj(u8"かな"), Sj(u8"ｱｲ"), "abc", "12.5", "'", "\"",
      "<B>", "</B>", Sj(u8"①"), "\xFD", "#$1F", "//", "$ff", Sj(u8"表ソ"), "www.x.jp",
  };
  std::string s;
  // Pieces are joined without separators, so brackets, quotes and URLs run into each other and
  // stay open across rows. The line break is listed three times to come up more often.
  for (int i = 0; i < pieces; ++i) s += kPieces[std::uniform_int_distribution<std::size_t>(0, kPieces.size() - 1)(rng)];
  return s;
}

void ReparseMatchesFullParse(THighlighter& h, unsigned seed) {
  std::mt19937 rng(seed);
  // Widths run from 6 to 12, narrow enough for URLs and mail addresses to wrap.
  const std::size_t width = 6 + seed % 7;
  std::string model = RandomMailText(rng, 30);
  Layout layout = Wrap(model, width);
  std::vector<TRowAttributeData> states = HlStates(h, layout.rows);
  // One parser for every re-parse and paint, as a long-lived editor would use.
  auto parser = h.CreateParser();
  TRowAttributeStringList list;
  for (int edit = 0; edit < 60; ++edit) {
    // Replace a random span at a character boundary with random text.
    std::vector<std::size_t> bounds{0};
    // Collects the offsets at which a character starts, plus the end of the text, so that an edit
    // cannot cut a double-byte character.
    for (std::size_t i = 0; i < model.size();) {
      i += (IsLeadByte(model[i]) && i + 1 < model.size()) ? 2 : 1;
      bounds.push_back(i);
    }
    const std::size_t a = bounds[std::uniform_int_distribution<std::size_t>(0, bounds.size() - 1)(rng)];
    std::size_t b = a;
    // The last offset that wins the one-in-three draw becomes the end, at most 12 bytes after a.
    // If none wins, b stays at a and the edit is a pure insertion.
    for (std::size_t x : bounds)
      if (x >= a && x <= a + 12 && std::uniform_int_distribution<int>(0, 2)(rng) == 0) b = x;
    // Never split CR LF.
    if (a > 0 && model[a - 1] == '\r' && a < model.size() && model[a] == '\n') continue;
    // A rejected span still uses up one of the 60 rounds.
    if (b > 0 && b < model.size() && model[b - 1] == '\r' && model[b] == '\n') continue;
    const std::string insert = RandomMailText(rng, std::uniform_int_distribution<int>(0, 3)(rng));
    if (!insert.empty() && insert[0] == '\n' && a > 0 && model[a - 1] == '\r') continue;
    if (!insert.empty() && insert.back() == '\r' && b < model.size() && model[b] == '\n') continue;
    std::string next = model.substr(0, a) + insert + model.substr(b);
    // Signed, as an edit may shrink the text. If 3 bytes become 5, delta is 2 and a row now at
    // offset 40 was at 38 before.
    const long delta = static_cast<long>(next.size()) - static_cast<long>(model.size());
    const Layout nl = Wrap(next, width);
    Fill(list, nl);

    // Incremental: rows wholly before the edit keep their states; re-parse from the row before the first
    // changed row until a row after the edit starts with the state it had before.
    std::vector<TRowAttributeData> ns(nl.rows.size());
    std::size_t first = 0;
    // The last condition leaves room for a CR LF after the row, so a row that touches the edit is
    // not counted as unchanged.
    while (first < nl.rows.size() && first < layout.rows.size() && nl.starts[first] == layout.starts[first] &&
           nl.rows[first].text == layout.rows[first].text && nl.rows[first].attr == layout.rows[first].attr &&
           layout.starts[first] + layout.rows[first].text.size() + 2 <= a)
      ++first;
    const std::size_t from = first == 0 ? 0 : first - 1;
    // The old start states hold up to and including row from, because a start state depends only
    // on the rows above it.
    for (std::size_t i = 0; i <= from && i < ns.size(); ++i) ns[i] = states[i];
    TRowAttributeData d = ns[from];
    std::size_t i = from;
    for (; i < nl.rows.size(); ++i) {
      // The comparison of two states includes RowAttribute, so d must carry the attribute of the
      // row it is about to describe.
      d.RowAttribute = nl.rows[i].attr == 2 ? 2 : static_cast<std::uint8_t>(nl.rows[i].attr);
      if (i > from && nl.starts[i] >= a + insert.size() + 2) {
        // Same row before the edit?
        const auto old = static_cast<long>(nl.starts[i]) - delta;
        auto it = std::find(layout.starts.begin(), layout.starts.end(), static_cast<std::size_t>(old));
        if (it != layout.starts.end()) {
          const auto j = static_cast<std::size_t>(it - layout.starts.begin());
          if (layout.rows[j].text == nl.rows[i].text && layout.rows[j].attr == nl.rows[i].attr && states[j] == d) {
            // From here text, wrapping and start state are as before, so the remaining rows pair
            // up one to one and their old states can be copied.
            for (std::size_t k = i; k < nl.rows.size(); ++k) ns[k] = states[j + (k - i)];
            break;
          }
        }
      }
      ns[i] = d;
      // Takes d from the start state of row i to its end state, in place; ns[i] therefore has to
      // be stored first.
      parser->RowEndState(list, static_cast<TRowIndex>(i), d);
      // The next row's state records in StateBits how this row ended, and it must be set before d
      // is compared or stored.
      d.StateBits = static_cast<std::uint8_t>(nl.rows[i].attr);
      // A paint of some row in between, stopped early, must not leak into the next re-parse step.
      const std::size_t paint = std::uniform_int_distribution<std::size_t>(0, i)(rng);
      (void)HlTokens(h, nl.rows[paint].text, ns[paint], parser.get(), std::uniform_int_distribution<int>(0, 3)(rng));
    }
    const auto full = HlStates(h, nl.rows);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next seed.
    ASSERT_EQ(ns.size(), full.size());
    for (std::size_t r = 0; r < full.size(); ++r) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " edit " << edit << " row " << r);
      ASSERT_EQ(ns[r], full[r]);
      // Painting with the shared parser sees what a fresh one sees.
      ASSERT_EQ(HlTokens(h, nl.rows[r].text, ns[r], parser.get()), HlTokens(h, nl.rows[r].text, full[r]));
    }
    model = std::move(next);
    layout = nl;
    states = full;
  }
}

// The options and words match pieces of the random text, such as "//", "$ff", "abc" and "<B>", so
// that these rules come into play. Brackets matter most, as an open one has to be carried over
// many rows.
TEST(HighlighterReparse, IncrementalEqualsFullParse) {
  auto mail = THighlighter::Create<TMailHighlighter>();
  mail->Brackets().Add("<B>", "</B>");
  TSortedStringList words;
  words.Add("abc");
  mail->SetReserveWordList(words);
  auto editor = THighlighter::Create<TTextEditorHighlighter>();
  editor->SetCommenter("//");
  editor->SetControlCode(true);
  editor->SetHexPrefix("$");
  editor->SetQuotation("'");
  editor->SetMail(true);
  editor->SetUrl(true);
  editor->Brackets().Add(Sj(u8"「"), Sj(u8"」"));
  editor->Brackets().Add("<B>", "</B>");
  editor->SetReserveWordList(words);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    ReparseMatchesFullParse(*mail, seed);
    ReparseMatchesFullParse(*editor, seed);
  }
}

}  // namespace
