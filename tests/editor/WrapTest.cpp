// Word wrap: the Japanese line-break rules, and the linear wrapper against a literal transcription.
#include <gtest/gtest.h>

#include <random>

#include "EditorTestUtil.h"
#include "editor/TextEditorWrapOption.h"

namespace {

// Checks how one text line is split into display rows. A table gives worked row lengths for single
// rules, and a random test compares Wrap, which runs the real wrapper, with LiteralWrap, a slow
// version that walks a LiteralCursor over a column map and rebuilds the map after each row. Both
// take an Opt and return each row's bytes with an attribute, 1 for a row that goes on and 0 for
// the last. The final test sends a line of 4 MB through the wrapper.
struct Opt {
  int wrap = 80;
  bool retMark = false, punct = false, leading = false, wordBreak = false;
  int tab = 8;
};

std::vector<std::pair<std::string, int>> Wrap(const std::string& line, const Opt& o) {
  TTextEditorWrapOption w;
  w.SetWrapByte(o.wrap);
  w.SetFollowRetMark(o.retMark);
  w.SetFollowPunctuation(o.punct);
  w.SetLeading(o.leading);
  w.SetWordBreak(o.wordBreak);
  TColumnKindOptions k;
  k.TabSpaceCount = o.tab;
  std::vector<std::pair<std::string, int>> rows;
  // The callback gets a view, so each row is copied into a string of its own; the returned count
  // must equal the number of callbacks.
  const int n = WrapLineRows(line, true, w, k, [&](std::string_view s, std::uint8_t a) { rows.emplace_back(s, a); });
  EXPECT_EQ(n, static_cast<int>(rows.size()));
  return rows;
}

std::vector<int> Lengths(const std::vector<std::pair<std::string, int>>& rows) {
  std::vector<int> v;
  for (const auto& r : rows) v.push_back(static_cast<int>(r.first.size()));
  return v;
}

TEST(WordWrap, RuleTable) {
  const std::string a79(79, 'a'), a80(80, 'a');
  // Without a blank, word break retreats to a third of the width, 80 / 3 = 26, leaving 74; with a
  // blank at column 71 it cuts behind that. The leading rule retreats no further than 80 / 5 * 4 =
  // 64, hence 64 and 17 for the run of 20 brackets. A tab is cut off at the wrap column: after 18
  // letters at width 20 it fills two columns, and the row has 19 bytes. A tab at the start takes 8
  // columns and leaves 12 for letters, 13 bytes.
  struct Case {
    const char* name;
    std::string line;
    Opt opt;
    std::vector<int> rows;  // byte lengths; attributes are 1 then 0 at the end
  } cases[] = {
      {"ascii-200", std::string(200, 'x'), {}, {80, 80, 40}},
      {"word-break-no-delimiter", std::string(100, 'x'), {80, false, false, false, true}, {26, 74}},
      {"word-break-at-space", std::string(70, 'x') + " " + std::string(20, 'y'), {80, false, false, false, true}, {71, 20}},
      {"lead-on-wrap-column", a79 + Sj(u8"漢") + "b", {}, {79, 3}},
      {"hanging-punctuation", a80 + Sj(u8"。") + "b", {80, false, true}, {82, 1}},
      {"no-hang-without-option", a80 + Sj(u8"。") + "b", {}, {80, 3}},
      {"row-not-ending-with-lead", std::string(78, 'a') + Sj(u8"「") + "bbbb", {80, false, false, true}, {78, 6}},
      {"row-not-starting-with-follow", a80 + Sj(u8"」") + "b", {80, false, false, true}, {79, 4}},
      {"leading-floor-64", std::string(60, 'a') + std::string(20, '(') + "b", {80, false, false, true}, {64, 17}},
      {"exact-fill-retmark", a80, {80, true}, {80}},
      {"exact-fill-empty-row", a80, {}, {80, 0}},
      {"narrow", a79, {}, {79}},
      {"tab-cut-at-wrap-column", std::string(18, 'x') + "\tzz", {20}, {19, 2}},
      {"tab-fill-then-text", "\t" + std::string(30, 'x'), {20}, {13, 18}},
      {"half-width-kana", Sj(u8"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉ"), {20}, {20, 5}},
      // Trail bytes equal to rule characters do not count as them.
      {"trail-5d-not-bracket", std::string(20, 'a') + Sj(u8"ゾ") + "b", {20, false, false, true}, {20, 3}},
      {"trail-7d-not-brace", std::string(20, 'a') + Sj(u8"マ") + "b", {20, false, false, true}, {20, 3}},
      {"trail-5b-not-lead", std::string(18, 'a') + Sj(u8"ーb"), {20, false, false, true}, {20, 1}},
      {"trail-5c-not-backslash", std::string(18, 'a') + Sj(u8"ソ") + "b", {20, false, true, true}, {20, 1}},
      {"prolonged-mark-does-not-begin", std::string(20, 'a') + Sj(u8"ー") + "b", {20, false, false, true}, {19, 4}},
      {"wrapbyte-clamped-low", std::string(25, 'x'), {10}, {20, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = Wrap(c.line, c.opt);
    EXPECT_EQ(Lengths(rows), c.rows);
    std::string joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      joined += rows[i].first;
      EXPECT_EQ(rows[i].second, i + 1 == rows.size() ? 0 : 1);
    }
    EXPECT_EQ(joined, c.line);
  }
  TTextEditorWrapOption w;
  w.SetWrapByte(300);
  EXPECT_EQ(w.WrapByte(), 250);
  // Sizes are in bytes: the lead set has five two-byte and four one-byte characters, 14 in all.
  EXPECT_EQ(w.FollowStr().size(), 56u);
  EXPECT_EQ(w.LeadStr().size(), 14u);
  EXPECT_EQ(w.PunctuationStr().size(), 12u);
  EXPECT_EQ(w.FollowStr(), Sj(u8"、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』!),.:;?]}｡｣､･ｰﾞﾟ"));
  EXPECT_EQ(w.LeadStr(), Sj(u8"（［｛「『([{｢"));
  EXPECT_EQ(w.PunctuationStr(), Sj(u8"、。，．,.｡､"));
}

// The wrap as the rules read: cut a row off the front, rebuild the map of the rest, go on.
struct LiteralCursor {
  std::string text, map;
  // Both count from 1, columns and bytes. A column of kind '3' adds no byte, so next() leaves
  // index alone there.
  int col = 0, index = 0;
  char kind = 0;
  // kind starts as NUL, not '0', or the first next() would take it for the end and stay put. The
  // appended '0' is the end mark, so an empty text stands on it at once.
  LiteralCursor(std::string t, std::string m) : text(std::move(t)), map(std::move(m) + "0") { next(); }
  char at(int c) const { return c >= 1 && c <= static_cast<int>(map.size()) ? map[static_cast<std::size_t>(c - 1)] : '0'; }
  void next() {
    if (kind == '0') return;
    ++col;
    kind = at(col);
    if (kind != '3') ++index;
  }
  void prev() {
    if (col <= 1) return;
    char old = kind;
    --col;
    kind = at(col);
    if (!(kind == '3' && old == '3')) --index;
  }
  // Gives the whole two-byte character from either half, and an empty string at the end.
  std::string getChar() const {
    auto sub = [&](int from, int n) {
      if (from < 1 || from > static_cast<int>(text.size())) return std::string();
      return text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(n));
    };
    if (kind == '0') return "";
    if (kind == '4') return sub(index, 2);
    if (kind == '5') return sub(index - 1, 2);
    return sub(index, 1);
  }
  std::string nextChar() {
    next();
    std::string c = getChar();
    prev();
    return c;
  }
  int colCount() const { return static_cast<int>(map.size()) - 1; }
};

std::vector<std::pair<std::string, int>> LiteralWrap(std::string text, const Opt& o) {
  TTextEditorWrapOption w;
  const int W = std::clamp(o.wrap, 20, 250);
  TColumnKindOptions k{nullptr, o.tab, true, W};
  auto in = [](const std::string& ch, const std::string& set) { return IncludeCharStr(ch, set); };
  std::vector<std::pair<std::string, int>> rows;
  // A line shorter than W columns is one row; one of exactly W goes through the loop and can leave
  // an empty rest.
  if (static_cast<int>(StrToAttribute(text, k).size()) < W) return {{text, 0}};
  LiteralCursor a(text, StrToAttribute(text, k));
  while (a.col < W && a.kind != '0') a.next();
  while (a.kind != '0') {
    // A two-byte character must not be split, so a first half on the wrap column goes to the next
    // row. In that case the word break is not tried.
    if (a.kind == '4') a.prev();
    else if (o.wordBreak && a.colCount() > W)
      while ((a.kind == '1' || a.kind == '4') && a.col > W / 3) {
        a.prev();
        if (a.kind == '4') a.prev();
      }
    if (o.punct)
      while (a.col < W + 2) {
        // With W = 80 a wide mark ends the row at 82, and a narrow mark followed by a wide one
        // reaches 83, since the limit is tested before each mark.
        if (!in(a.nextChar(), w.PunctuationStr())) break;
        a.next();
        if (a.kind == '4') a.next();
      }
    if (o.leading && a.colCount() > a.col) {
      while ((W / 5) * 4 < a.col) {
        std::string c = a.getChar();
        if (!in(c, w.LeadStr())) break;
        a.prev();
        if (c.size() == 2) a.prev();
      }
      // A single column left after the cut is not examined, so a closing mark there can start the
      // last row alone.
      if (a.colCount() > a.col + 1) {
        std::string n = a.nextChar(), c = a.getChar();
        if (in(n, w.FollowStr()))
          while ((W / 5) * 4 < a.col) {
            // The characters on both sides of the cut shift left together until the left one may
            // end a row and the right one may begin one. For 80 letters and 」 one step is enough:
            // the row keeps 79.
            if (!in(c, w.LeadStr()) && !in(n, w.FollowStr())) break;
            a.prev();
            if (c.size() == 2) a.prev();
            n = c;
            c = a.getChar();
          }
      }
    }
    const std::size_t take = std::min(text.size(), static_cast<std::size_t>(a.index));
    rows.emplace_back(text.substr(0, take), 1);
    text.erase(0, take);
    // A tab's width depends on the column where it stands, so the rest needs a new map from its
    // own first column.
    a = LiteralCursor(text, StrToAttribute(text, k));
    while (a.col < W && a.kind != '0') a.next();
  }
  // The loop ran at least once, so rows has a last element. 80 letters at width 80 give one row
  // with retMark, otherwise a second, empty one.
  if (text.empty() && o.retMark) rows.back().second = 0;
  else rows.emplace_back(text, 0);
  return rows;
}

TEST(WordWrap, LinearEqualsLiteralOnRandomLines) {
  const std::vector<std::string> pieces = {"a", "b", "z", " ", "\t", ",", ".", "(", ")", "[", "]", Sj(u8"漢"),
                                           Sj(u8"字"), Sj(u8"ｱ"), Sj(u8"。"), Sj(u8"、"), Sj(u8"「"), Sj(u8"」"),
                                           Sj(u8"ゾ"), Sj(u8"ー"), Sj(u8"ソ"), Sj(u8"マ"), "\xA4", "\xA2"};
  std::mt19937 rng(12);
  int checked = 0;
  for (int iter = 0; iter < 600; ++iter) {
    std::string line;
    const int n = static_cast<int>(rng() % 160);
    for (int i = 0; i < n; ++i) line += pieces[rng() % pieces.size()];
    const int widths[] = {20, 21, 23, 33, 72, 80};
    for (int combo = 0; combo < 16; ++combo) {
      Opt o{widths[rng() % 6], (combo & 1) != 0, (combo & 2) != 0, (combo & 4) != 0, (combo & 8) != 0,
            (rng() % 2) ? 8 : 4};
      const auto expected = LiteralWrap(line, o);
      const auto actual = Wrap(line, o);
      ASSERT_EQ(actual, expected) << "iter " << iter << " combo " << combo << " W " << o.wrap;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 9600);
}

TEST(WordWrap, OneLongLineIsLinear) {
  std::string line;
  while (line.size() < 4'000'000) line += Sj(u8"日本語のテキスト、") + "abc def ";
  std::size_t total = 0, rows = 0;
  TTextEditorWrapOption w;
  w.SetWrapByte(72);
  w.SetFollowPunctuation(true);
  w.SetLeading(true);
  w.SetWordBreak(true);
  WrapLineRows(line, true, w, {}, [&](std::string_view s, std::uint8_t) {
    total += s.size();
    ++rows;
  });
  EXPECT_EQ(total, line.size());
  // The line has no tabs, so bytes equal columns, and a row of 72 with a hanging mark of two stays
  // under 76.
  EXPECT_GT(rows, line.size() / 76);
}

}  // namespace
