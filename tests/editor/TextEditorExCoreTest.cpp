/*
 * Checks text search, bracket matching, character classes and file-drop parsing for Shift_JIS text
 * that an editor may wrap into rows. Small cases come as tables of input and expected result,
 * while larger ones build random text from fixed seeds and compare the core with a plain reference
 * computed in the test. A fixture feeds the text to an editor, and its row store is then passed to
 * the core on each call. Much of the input is chosen so that a trail byte looks like a backslash,
 * letter or bracket, which a bytewise scan would mistake for one.
 */
#include <gtest/gtest.h>

#include <random>

#include "FakeEditor.h"
#include "editor/HTSearch.h"
#include "editor/TextEditorExCore.h"

namespace {

// Owns a fake editor filled with the given text. The wrap width and the wrap switch are set before
// the text goes in, and wrapping is off unless a test asks for it.
struct TTextFixture {
  explicit TTextFixture(const std::string& text, bool wrap = false, int wrapByte = 20) {
    e.Store->WrapOption().SetWrapByte(wrapByte);
    e.Store->SetWordWrap(wrap);
    e.Lines.SetTextStr(text);
  }
  TTextEditorScreenStrings& S() { return *e.Store; }
  TFakeEditor e;
};

// Flattens a hit list into "position+length " items so that one string comparison checks order,
// count and values. Each item ends in a blank, so expected strings do too, and an empty list gives
// "".
std::string Hits(const THitList& h) {
  std::string s;
  for (const THit& x : h) s += std::to_string(x.Position) + "+" + std::to_string(x.Length) + " ";
  return s;
}

}  // namespace

// Options are reduced when stored: a regular expression drops whole-word matching, and fuzzy
// matching survives only together with a regular expression. So soFuzzy alone becomes 0, while
// soWholeWord and soMatchCase outlive the removal of soFuzzy.
TEST(ExSearchOptions, NormalisedOnStore) {
  struct Case {
    TExSearchOptions in, out;
  } cases[] = {
      {soRegexp | soWholeWord, soRegexp},
      {soFuzzy, 0},
      {soFuzzy | soWholeWord | soMatchCase, soWholeWord | soMatchCase},
      {soRegexp | soFuzzy | soMatchCase | soWholeWord, soRegexp | soFuzzy | soMatchCase},
  };
  for (const Case& c : cases) {
    TTextEditorExCore core;
    core.SetExSearchOptions(c.in);
    EXPECT_EQ(core.ExSearchOptions(), c.out) << int(c.in);
    // The matcher must follow the reduced options, not the ones passed in: for soFuzzy alone its
    // flag has to be off.
    EXPECT_EQ(core.Matcher().GetUseFuzzyCharDic(), (c.out & soFuzzy) != 0);
  }
}

// Positions are byte positions counted from 1, and hits do not overlap: "aaaa" holds "aa" at 1 and
// 3, not at 2. The ヂ and ア rows guard case folding: their trail bytes are 0x61 and 0x41, so
// folding single bytes would make the two characters equal. Full-width letters do fold among
// themselves but do not match the half-width "a".
TEST(HitList, Table) {
  struct Case {
    const char8_t* text;
    const char8_t* pattern;
    TExSearchOptions options;
    const char* hits;
  } cases[] = {
      {u8"abc xabcx abc。", u8"abc", soWholeWord, "1+3 11+3 "},
      {u8"abc xabcx abc。", u8"abc", 0, "1+3 6+3 11+3 "},
      {u8"aaaa", u8"aa", 0, "1+2 3+2 "},
      {u8"ソ\\", u8"\\", 0, "3+1 "},  // 0x83 0x5C holds no backslash
      {u8"ヂアア", u8"ア", 0, "3+2 5+2 "},
      {u8"ヂアア", u8"ヂ", 0, "1+2 "},
      {u8"ａＡa", u8"Ａ", 0, "1+2 3+2 "},
      {u8"ａＡa", u8"Ａ", soMatchCase, "3+2 "},
      {u8"xABx", u8"ab", 0, "2+2 "},
      {u8"xABx", u8"ab", soMatchCase, ""},
      {u8"漢字かな漢", u8"漢", soWholeWord, "9+2 "},  // kanji after kana: a class change
      {u8"カナabc", u8"abc", soWholeWord, "5+3 "},
      {u8"ソxソx", u8"x*", soRegexp, "3+1 6+1 "},
      {u8"ソソ", u8"\\\\*", soRegexp, ""},  // empty matches step whole characters
      {u8"abab", u8"(ab)+", soRegexp, "1+4 "},
      {u8"abc", u8"(", soRegexp, ""},  // bad expression: no hits, nothing raised
      {u8"abc", u8"", 0, ""},
  };
  for (const Case& c : cases) {
    TTextFixture f(Sj(c.text));
    // A new core for each row keeps options and kept hit lists from leaking into the next case.
    TTextEditorExCore core;
    core.SetFindString(Sj(c.pattern));
    core.SetExSearchOptions(c.options);
    // The casts are needed for the message because C++20 deletes stream output of char8_t
    // pointers.
    EXPECT_EQ(Hits(core.MakeHitList(f.S(), 0)), c.hits) << reinterpret_cast<const char*>(c.text) << " / "
                                                          << reinterpret_cast<const char*>(c.pattern);
  }
}

TEST(HitList, WrappedLineIsOneTextWithItsLineEnd) {
  // 26 bytes wrap at 20: rows 0 and 1 form one line, followed by CR LF.
  TTextFixture f("abcdefghijklmnopqrstuvwxyc\r\nzc", true, 20);
  // The expectations below rest on this wrap, so the test stops here if the layout differs.
  ASSERT_EQ(f.S().RowAttribute(0), raWrapped);
  TTextEditorExCore core;
  core.SetExSearchOptions(soRegexp);
  core.SetFindString("c$");
  // Rows 0 and 1 return the same list, with positions counted from the start of the line and not
  // of the row. The "c" at position 3 is no hit because "$" matches only at the end of the whole
  // line.
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 0)), "26+1 ");
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 1)), "26+1 ");
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 2)), "2+1 ");
  core.SetFindString("c\r\n");
  // The line's CR LF belongs to the searched text, so the hit is three bytes long: "c", CR and LF.
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 1)), "26+3 ");
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 2)), "");  // the last line gets no CR LF
  // A plain search across the row boundary.
  core.SetExSearchOptions(0);
  // Row 0 holds bytes 1 to 20, so "s" and "t" at 19 and 20 end it and "u" starts row 1. Asking
  // from row 1 still reports the start at 19.
  core.SetFindString("stu");
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 1)), "19+3 ");
}

TEST(HitList, KeptUntilTextOrSearchChanges) {
  TTextFixture f("ab ab\r\nab");
  TTextEditorExCore core;
  core.SetFindString("ab");
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 0)), "1+2 4+2 ");
  // The second identical request must leave the count at one, so lists do not pile up for the same
  // line.
  EXPECT_EQ(core.KeptHitLists(), 1u);
  (void)core.MakeHitList(f.S(), 0);
  EXPECT_EQ(core.KeptHitLists(), 1u);
  f.e.Lines.Put(0, "xab");
  // Tells the core that the text was edited, which empties the kept lists. The next request then
  // sees "xab" and finds "ab" at 2 instead of the old 1 and 4.
  core.TextChanged();
  EXPECT_EQ(core.KeptHitLists(), 0u);
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 0)), "2+2 ");
  // A new search string needs no TextChanged call: the list for "ab" must not be returned for "b",
  // which sits at 3.
  core.SetFindString("b");
  EXPECT_EQ(Hits(core.MakeHitList(f.S(), 0)), "3+1 ");
}

// The index counts bytes from 1 and may name either byte of a double-byte character, as the rows
// with index 1 and 2 show. Index 0 and an index past the end give '0', the class shared by blanks,
// punctuation, the long vowel mark and Greek letters.
TEST(CharClass, Table) {
  struct Case {
    const char8_t* text;
    int index;
    char cls;
  } cases[] = {
      {u8"a", 1, '1'},   {u8"-", 1, '1'},   {u8" ", 1, '0'},   {u8".", 1, '0'},  {u8"ｱ", 1, '2'},
      {u8"｡", 1, '0'},   {u8"Ａ", 2, '3'},  {u8"ア", 1, '4'},  {u8"あ", 2, '5'}, {u8"漢", 1, '6'},
      {u8"。", 1, '0'},  {u8"ー", 1, '0'},  {u8"α", 1, '0'},  {u8"a", 2, '0'},  {u8"a", 0, '0'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CharClass(Sj(c.text), c.index), c.cls) << reinterpret_cast<const char*>(c.text) << " " << c.index;
  // A lone byte 0x80 also falls into class '0'. It is negative where char is signed, so it must
  // not be compared or used as an index without care.
  EXPECT_EQ(CharClass("\x80", 1), '0');
}

namespace {

// The reference: non-overlapping occurrences at character starts of each line of Text.
struct TRefHit {
  // Here offset counts bytes from 0 within the line, unlike the positions in a hit list.
  int line, offset;
};

// A match moves on by the whole pattern and a miss by one whole character. For "ソa" (0x83 0x5C
// 0x61) and the pattern "\a", the miss at 0 jumps to 2, so the trail byte is never tried as a
// backslash. The pattern must not be empty, or the scan would stay at the same place for ever.
std::vector<TRefHit> ReferenceHits(const std::vector<std::string>& lines, const std::string& pattern) {
  std::vector<TRefHit> out;
  for (int l = 0; l < static_cast<int>(lines.size()); ++l) {
    const std::string& t = lines[static_cast<std::size_t>(l)];
    for (std::size_t i = 0; i < t.size();) {
      if (t.compare(i, pattern.size(), pattern) == 0) {
        out.push_back({l, static_cast<int>(i)});
        i += pattern.size();
      } else {
        i += IsLeadByte(t[i]) && i + 1 < t.size() ? 2 : 1;
      }
    }
  }
  return out;
}

}  // namespace

TEST(FindNextPrev, AgreeWithAPlainSearchOfTheLines) {
  const std::string so = Sj(u8"ソ");
  // Even seeds wrap and odd ones do not. The seed fixes the whole text, so the number in the trace
  // is enough to repeat a failure.
  for (int seed = 1; seed <= 24; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    const bool wrap = seed % 2 == 0;
    std::vector<std::string> lines;
    const int lineCount = 1 + static_cast<int>(rng() % 8);
    for (int l = 0; l < lineCount; ++l) {
      // About one line in five is long, 980 to 1039 bytes, and spans many rows when wrapped. The
      // others have 0 to 69 bytes, so empty lines occur too. A final double-byte character can
      // exceed the length by one.
      const int len = rng() % 5 == 0 ? 980 + static_cast<int>(rng() % 60) : static_cast<int>(rng() % 70);
      std::string t;
      while (static_cast<int>(t.size()) < len) {
        switch (rng() % 5) {
          case 0: t += so; break;
          case 1: t += ' '; break;
          case 2: t += '\\'; break;
          default: t += static_cast<char>('a' + rng() % 2);
        }
      }
      lines.push_back(t);
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    TTextFixture f(text, wrap, 20 + static_cast<int>(rng() % 30));
    // "\a" also occurs bytewise inside "ソa", where it must not be found. "aa" can overlap itself,
    // so it checks where counting starts.
    const std::string pattern = seed % 3 == 0 ? "\\a" : (seed % 3 == 1 ? "aa" : "ab");
    SCOPED_TRACE("seed " + std::to_string(seed) + " pattern " + pattern);
    TTextEditorExCore core;
    core.SetFindString(pattern);
    core.SetExSearchOptions(soMatchCase);
    const std::vector<TRefHit> ref = ReferenceHits(lines, pattern);
    // Line index of the first row of each line.
    std::vector<int> lineOfRow(static_cast<std::size_t>(f.S().Count()));
    for (int r = 0, l = -1; r < f.S().Count(); ++r) {
      if (r == 0 || f.S().RowAttribute(r - 1) != raWrapped) ++l;
      lineOfRow[static_cast<std::size_t>(r)] = l;
    }
    std::vector<TRefHit> forward;
    TLineHit hit;
    for (int row = 0, p = 0; core.FindNext(f.S(), row, p, hit);) {
      forward.push_back({lineOfRow[static_cast<std::size_t>(hit.Row)], hit.Offset});
      EXPECT_EQ(hit.Length, static_cast<int>(pattern.size()));
      row = hit.Row;
      p = hit.Offset + hit.Length;  // the hit is the selection now
      // Ends the test if a search stops advancing and keeps returning hits.
      ASSERT_LT(forward.size(), 10000u);
    }
    ASSERT_EQ(forward.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
      EXPECT_EQ(forward[i].line, ref[i].line) << i;
      EXPECT_EQ(forward[i].offset, ref[i].offset) << i;
    }
    // Going backward must give the same hits as going forward. In "aaa" the pattern "aa" counts at
    // offset 0 only, so a search that simply took the nearest match to the left would wrongly
    // report offset 1.
    std::vector<TRefHit> backward;
    const int lastRow = f.S().Count() - 1;
    // The start offset lies far beyond the longest line, so the search begins after the last hit
    // of the last line.
    for (int row = lastRow, p = 100000; core.FindPrev(f.S(), row, p, hit);) {
      backward.insert(backward.begin(), {lineOfRow[static_cast<std::size_t>(hit.Row)], hit.Offset});
      row = hit.Row;
      p = hit.Offset;  // the caret sits at the hit's start: the hit itself is skipped
      ASSERT_LT(backward.size(), 10000u);
    }
    ASSERT_EQ(backward.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(backward[i].offset, ref[i].offset) << i;
    // Starting in the middle of a wrapped line counts from the line start.
    if (wrap && !ref.empty()) {
      const TRefHit& mid = ref[ref.size() / 2];
      int row = 0;
      while (lineOfRow[static_cast<std::size_t>(row)] != mid.line) ++row;
      // Moves to the row that holds the hit's first byte: it advances while the next row belongs
      // to the same line and starts at or before the offset. With full rows of 20 bytes, offset 45
      // ends on the line's third row with index 5.
      while (row + 1 < f.S().Count() && f.S().RowAttribute(row) == raWrapped &&
             TTextEditorExCore::LineOffset(f.S(), row + 1, 0) <= mid.offset)
        ++row;
      const int index = mid.offset - TTextEditorExCore::LineOffset(f.S(), row, 0);
      // The start offset equals the hit's own offset, so a hit that begins exactly at the start
      // must be returned.
      ASSERT_TRUE(core.FindNext(f.S(), row, TTextEditorExCore::LineOffset(f.S(), row, index), hit));
      EXPECT_EQ(hit.Offset, mid.offset);
      EXPECT_EQ(lineOfRow[static_cast<std::size_t>(hit.Row)], mid.line);
      // A hit names the first row of its line, even if its bytes lie on a later row, because its
      // offset counts from there.
      EXPECT_EQ(hit.Row, f.S().LineStartRow(row));
    }
  }
}

namespace {

// One whole character of the text, with index as the 0-based byte of its first byte in the row.
struct TCharPos {
  int row, index;
  std::string ch;
};

}  // namespace

TEST(FindParen, AgreesWithADepthCountOfThePair) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"(", ")"}, {"[", "]"}, {"{", "}"}, {"<", ">"},
      {Sj(u8"（"), Sj(u8"）")}, {Sj(u8"「"), Sj(u8"」")}, {Sj(u8"【"), Sj(u8"】")}, {Sj(u8"≪"), Sj(u8"≫")}};
  // Characters whose trail bytes are "[", "]", "{", "}".
  const std::vector<std::string> tricky = {"\x83\x5B", "\x83\x5D", "\x83\x7B", "\x83\x7D", "x", " "};
  for (int seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::string text;
    const int n = 20 + static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      const unsigned k = rng() % 10;
      // Out of ten picks, about four are brackets, five are look-alikes or filler, and one is a
      // line end.
      if (k < 4) {
        const auto& p = pairs[rng() % pairs.size()];
        text += rng() % 2 ? p.first : p.second;
      } else if (k < 9) {
        text += tricky[rng() % tricky.size()];
      } else {
        text += "\r\n";
      }
    }
    TTextFixture f(text, seed % 2 == 0, 20);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // One flat list over all rows, so the reference count below runs across wraps and line ends
    // just as the bracket search must.
    std::vector<TCharPos> chars;
    for (int r = 0; r < f.S().Count(); ++r) {
      const std::string& t = f.S().Get(r);
      for (std::size_t i = 0; i < t.size();) {
        const std::size_t len = IsLeadByte(t[i]) && i + 1 < t.size() ? 2 : 1;
        chars.push_back({r, static_cast<int>(i), t.substr(i, len)});
        i += len;
      }
    }
    TTextEditorExCore core;
    for (std::size_t c = 0; c < chars.size(); ++c) {
      const TCharPos& at = chars[c];
      const auto it = std::find_if(pairs.begin(), pairs.end(),
                                   [&](const auto& p) { return p.first == at.ch || p.second == at.ch; });
      // The column may point at the trail byte of a double-byte bracket.
      const int col = at.index + static_cast<int>(at.ch.size());
      const bool found = core.FindParen(f.S(), at.row, col);
      if (it == pairs.end()) {
        EXPECT_FALSE(found);
        continue;
      }
      const bool opening = it->first == at.ch;
      // Only brackets of the same pair change the depth, so "([)" still pairs the round ones. In
      // "(()" the first bracket counts 1, 2, 1 and never reaches 0, which leaves partner at -1.
      int depth = 0;
      int partner = -1;
      for (std::size_t j = c; j < chars.size(); opening ? ++j : --j) {
        if (chars[j].ch == at.ch) ++depth;
        else if (chars[j].ch == (opening ? it->second : it->first)) --depth;
        if (depth == 0) {
          partner = static_cast<int>(j);
          break;
        }
        // Leaves the backward walk at the first character, before the unsigned index would go
        // below zero.
        if (!opening && j == 0) break;
      }
      ASSERT_EQ(found, partner >= 0) << c << " row " << at.row << " text " << ::testing::PrintToString(f.S().Get(at.row));
      // Paren1 is the opening and Paren2 the closing bracket, whichever one the search started
      // from. The starting one is recorded even without a partner, with the column of its first
      // byte although the trail byte was asked for.
      const TParenInfo& mine = opening ? core.Paren1 : core.Paren2;
      EXPECT_EQ(mine, (TParenInfo{at.row, at.index + 1, at.ch}));
      if (partner >= 0) {
        const TCharPos& p = chars[static_cast<std::size_t>(partner)];
        const TParenInfo& other = opening ? core.Paren2 : core.Paren1;
        EXPECT_EQ(other, (TParenInfo{p.row, p.index + 1, p.ch})) << c;
      }
    }
  }
}

TEST(FindParen, AtTheCaret) {
  TTextFixture f("a(b)c");
  TTextEditorExCore core;
  EXPECT_TRUE(core.FindParenAtCaret(f.S(), 0, 4));  // just after ")"
  EXPECT_EQ(core.Paren1.Col, 2);
  EXPECT_EQ(core.Paren2.Col, 4);
  EXPECT_TRUE(core.FindParenAtCaret(f.S(), 0, 1));  // just before "("
  // The caret is a 0-based gap between characters. At 5, the end of the text, its only neighbour
  // is "c".
  EXPECT_FALSE(core.FindParenAtCaret(f.S(), 0, 5));
  TTextFixture open("((x)");
  EXPECT_FALSE(core.FindParenAtCaret(open.S(), 0, 0));
  EXPECT_FALSE(core.ParenFound);
  EXPECT_EQ(core.Paren1.Col, 1);  // the caret's bracket stays recorded
}

TEST(SearchRows, ChunksFindWhatAWholeTextSearchFinds) {
  std::mt19937 rng(7);
  std::string text;
  std::vector<std::string> rows;
  for (int r = 0; r < 400; ++r) {
    std::string row(static_cast<std::size_t>(rng() % 90), 'x');
    // Replacing zero bytes inserts the word in the middle, so the row keeps its other characters.
    if (rng() % 40 == 0) row.replace(row.size() / 2, 0, "needle");
    rows.push_back(row);
    text += (r ? "\r\n" : "") + row;
  }
  // A hit that crosses a row end, deep in the text.
  text += "\r\nneed\r\nle";
  TTextFixture f(text);
  std::vector<std::size_t> expect;
  for (std::size_t p = text.find("need"); p != std::string::npos; p = text.find("need", p + 1)) expect.push_back(p);
  // Turns a row into its offset in the whole text, adding 2 for each CR LF. This holds only
  // because the fixture does not wrap: after rows of 5 and 3 bytes, row 2 starts at 12.
  auto rowOffset = [&](int row) {
    std::size_t off = 0;
    for (int r = 0; r < row; ++r) off += f.S().Get(r).size() + 2;
    return off;
  };
  // The inverse step: picks the last row that starts at or before the offset, with the remainder
  // as index.
  auto toRowIndex = [&](std::size_t abs, int& r, int& i) {
    r = 0;
    while (r + 1 < f.S().Count() && rowOffset(r + 1) <= abs) ++r;
    i = static_cast<int>(abs - rowOffset(r));
  };
  // Forward from the start, each search after the last hit's first byte.
  std::vector<std::size_t> got;
  int row = 0, index = 0, hitRow = 0, hitOffset = 0, hitLength = 0;
  while (SearchRows(f.S(), row, index, "need", stForward | stMatchCase, hitRow, hitOffset, hitLength)) {
    const std::size_t abs = rowOffset(hitRow) + static_cast<std::size_t>(hitOffset);
    got.push_back(abs);
    ASSERT_LT(got.size(), 1000u);
    toRowIndex(abs + 1, row, index);
  }
  EXPECT_EQ(got, expect);
  // Backward from the end.
  got.clear();
  // The start is one row past the last, so the whole text lies before it. Without stForward the
  // search goes backward, and restarting at a hit's own first byte leaves that hit out.
  row = f.S().Count();
  index = 0;
  while (SearchRows(f.S(), row, index, "need", stMatchCase, hitRow, hitOffset, hitLength)) {
    const std::size_t abs = rowOffset(hitRow) + static_cast<std::size_t>(hitOffset);
    got.insert(got.begin(), abs);
    ASSERT_LT(got.size(), 1000u);
    toRowIndex(abs, row, index);
  }
  EXPECT_EQ(got, expect);
  EXPECT_TRUE(SearchRows(f.S(), 0, 0, "needle", stForward | stSkipCrLf, hitRow, hitOffset, hitLength));
}

// Accepts file URIs with an empty host, with localhost or with no host part. The comment, the http
// entry, the foreign host and the name with an encoded zero byte are dropped. Percent escapes are
// read as UTF-8 and the path comes back in Shift_JIS.
TEST(DropFiles, LocalFilesOfAUriList) {
  const std::string list =
      "# comment\r\nfile:///tmp/a%20b.txt\r\nhttp://example.org/x\r\nfile://localhost/tmp/%E3%82%BD%E3%83%95%E3%83%88/"
      "c.txt\r\nfile://otherhost/d\r\nfile:/e\r\nfile:///bad%00name\r\n";
  const std::vector<AnsiString> files = LocalFilesFromUriList(list);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], "/tmp/a b.txt");
  EXPECT_EQ(files[1], "/tmp/" + Sj(u8"ソフト") + "/c.txt");
  EXPECT_EQ(files[2], "/e");
  // The old entry shows that the output list is replaced, not appended to.
  std::vector<AnsiString> out{"old"};
  GetDropFiles(TDropFiles{files}, out);
  EXPECT_EQ(out, files);
}
