// Tests of the regular-expression engine: match table, error table, fuzzy widening, cache, and a
// differential run against the C library's POSIX matcher.
#include "editor/RegExpEngine.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <regex.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// UTF-8 test text to CP932.
std::string Sj(const std::string& u8) {
  // Throws rather than returning partial text, so a mistyped table entry cannot pass as a shorter
  // string. The three UTF-8 bytes of a kanji become two here, and those of a half-width katakana
  // become one.
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  std::string in = u8, out(u8.size() * 2 + 4, '\0');
  // iconv moves both pointers and lowers both counts as it goes, so it is given copies and not the
  // strings themselves.
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  // Closed before the result is tested, so the throw below does not leak the descriptor.
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("not CP932: " + u8);
  // ol is the room left over. One kanji gives a buffer of 3 * 2 + 4 = 10 bytes with 8 left, hence
  // a result of 2.
  out.resize(out.size() - ol);
  return out;
}

// Byte offsets with end exclusive, so {0, 0} is an empty match at the start and differs from no
// match at all.
struct Span {
  int start, end;  // -1, -1: no match
  bool operator==(const Span&) const = default;
};

// Lets a failed EXPECT_EQ print offsets instead of raw bytes; it has to stay in the namespace of
// Span to be found by argument lookup.
std::ostream& operator<<(std::ostream& os, const Span& s) { return os << "(" << s.start << "," << s.end << ")"; }

// Turns the two pointers that Match sets into offsets. The text goes in without a length, so it
// ends at its first NUL.
Span FirstMatch(const TAWKStr& re, const std::string& text) {
  const char* s = nullptr;
  const char* e = nullptr;
  if (!re.Match(text.c_str(), s, e)) return {-1, -1};
  return {static_cast<int>(s - text.c_str()), static_cast<int>(e - text.c_str())};
}

struct MatchRow {
  const char* name;
  const char* pattern;  // UTF-8
  const char* text;     // UTF-8; spans are CP932 byte offsets
  // Decides what ^, $, the dot and negated classes take for a line end: "a$" finds the first a of
  // "ba\nca" at 1 under mcls_LF, but under mcls_CRLF only the last one, at 4.
  TMatchCORE_LineSeparator sep;
  bool fuzzy;
  Span span;
};

// The leftmost match wins, and among those at the same start the longest: "a|ab" on "xab" gives 1
// to 3, not 1 to 2. An empty match at offset 0 therefore beats a longer one further on, as "a*" on
// "bab" shows. Double-byte characters count two bytes, half-width kana one, so the fuzzy match of
// "かな" with "カﾅ" ends at 3. Fuzzy widening applies to plain characters and leaves classes, escapes
// and operators as typed.
const MatchRow kMatchRows[] = {
    {"plain", "abc", "xxabcx", mcls_CRLF, false, {2, 5}},
    {"leftmost-longest", "a|ab", "xab", mcls_CRLF, false, {1, 3}},
    {"star-empty-at-start", "a*", "bab", mcls_CRLF, false, {0, 0}},
    {"empty-text", "a*", "", mcls_CRLF, false, {0, 0}},
    {"trailing-union-matches-empty", "b|", "a", mcls_CRLF, false, {0, 0}},
    {"empty-group", "a()b", "ab", mcls_CRLF, false, {0, 2}},
    {"plus", "ab+", "abbbc", mcls_CRLF, false, {0, 4}},
    {"question", "ab?c", "xac", mcls_CRLF, false, {1, 3}},
    {"class-dash-before-bracket", "[a-]+", "x-a-", mcls_CRLF, false, {1, 4}},
    {"negated-class", "[^a-c]", "abcd", mcls_CRLF, false, {3, 4}},
    {"dot-not-lf", "a.b", "a\nb", mcls_LF, false, {-1, -1}},
    {"dot-not-cr", "a.b", "a\rbaxb", mcls_CRLF, false, {3, 6}},
    {"dot-double-byte", "a.c", "a漢c", mcls_CRLF, false, {0, 4}},
    {"negated-class-no-lf", "a[^b]", "a\nac", mcls_LF, false, {2, 4}},
    {"head-second-line-crlf", "^b", "ab\r\nbc", mcls_CRLF, false, {4, 5}},
    {"head-second-line-lf", "^b", "ab\nbc", mcls_LF, false, {3, 4}},
    {"head-after-cr-alone", "^x", "a\rx", mcls_CRLF, false, {-1, -1}},
    {"head-first-line", "^ab|b", "abx", mcls_CRLF, false, {0, 2}},
    {"head-longer-unanchored", "^a|ab", "ab", mcls_LF, false, {0, 2}},
    {"empty-text-unanchored-branch", "^a|b*", "", mcls_LF, false, {0, 0}},
    {"tail-before-cr", "a$", "ba\r\nca", mcls_CRLF, false, {1, 2}},
    {"tail-lf-not-separator-in-crlf", "a$", "ba\nca", mcls_CRLF, false, {4, 5}},
    {"tail-before-lf", "a$", "ba\nca", mcls_LF, false, {1, 2}},
    {"tail-cr-not-separator-in-lf", "x$", "x\r\n", mcls_LF, false, {-1, -1}},
    {"tail-only-at-end", "$", "ab", mcls_LF, false, {2, 2}},
    {"head-tail-empty-line", "^$", "a\n\nb", mcls_LF, false, {2, 2}},
    {"caret-not-first-is-char", "a^", "xa^", mcls_CRLF, false, {1, 3}},
    {"dollar-not-last-is-char", "a$b", "a$b", mcls_CRLF, false, {0, 3}},
    {"escapes", "\\x41\\101\\t\\.", "AA\t.", mcls_CRLF, false, {0, 4}},
    {"hiragana-range", "[ぁ-ん]+", "カナかなカ", mcls_CRLF, false, {4, 8}},
    // Trail bytes 0x5C and 0x7C belong to their character, in the text and in the expression.
    {"trail-5c-pattern", "表", "ソ表", mcls_CRLF, false, {2, 4}},
    {"trail-5c-so", "ソ+", "aソソ", mcls_CRLF, false, {1, 5}},
    {"trail-7c-po", "ポ|b", "aポ", mcls_CRLF, false, {1, 3}},
    {"trail-5c-class", "[表ソ]", "aソ", mcls_CRLF, false, {1, 3}},
    {"trail-5c-negated-class", "[^表]", "表a", mcls_CRLF, false, {2, 3}},
    {"fuzzy-off", "a", "Ａ", mcls_CRLF, false, {-1, -1}},
    {"fuzzy-a-fullwidth-upper", "a", "Ａ", mcls_CRLF, true, {0, 2}},
    {"fuzzy-a-fullwidth-lower", "a", "xａ", mcls_CRLF, true, {1, 3}},
    {"fuzzy-a-upper", "a", "xA", mcls_CRLF, true, {1, 2}},
    {"fuzzy-fullwidth-to-ascii", "Ｂ", "b", mcls_CRLF, true, {0, 1}},
    {"fuzzy-kana", "かな", "カﾅ", mcls_CRLF, true, {0, 3}},
    {"fuzzy-voiced-halfwidth", "が", "xｶﾞ", mcls_CRLF, true, {1, 3}},
    {"fuzzy-voiced-decomposed", "ず", "ツ゛", mcls_CRLF, true, {0, 4}},
    {"fuzzy-decomposed-pattern", "ｶﾞ", "が", mcls_CRLF, true, {0, 2}},
    {"fuzzy-small", "お", "ｫ", mcls_CRLF, true, {0, 1}},
    {"fuzzy-yen-to-backslash", "￥", "a\\b", mcls_CRLF, true, {1, 2}},
    {"fuzzy-dollar-entry-escaped", "＄", "a$", mcls_CRLF, true, {1, 2}},
    {"fuzzy-so-trail-5c", "ソ", "aそ", mcls_CRLF, true, {1, 3}},
    {"fuzzy-po-trail-7c", "ポ", "aﾎﾟ", mcls_CRLF, true, {1, 3}},
    {"fuzzy-hyo-copied", "表", "ソ表", mcls_CRLF, true, {2, 4}},
    {"fuzzy-keeps-operators", "a+$", "xaＡ", mcls_CRLF, true, {1, 4}},
    {"fuzzy-class-untouched", "[a]", "Ａa", mcls_CRLF, true, {2, 3}},
    {"fuzzy-escaped-untouched", "\\a", "Ａa", mcls_CRLF, true, {2, 3}},
};

TEST(RegExpEngineTest, MatchTable) {
  for (const auto& row : kMatchRows) {
    SCOPED_TRACE(row.name);
    // A new object for each row, so no cached expression or setting from an earlier row can
    // influence the result.
    TAWKStr re;
    re.LineSeparator = row.sep;
    re.SetUseFuzzyCharDic(row.fuzzy);
    re.SetRegExp(Sj(row.pattern));
    EXPECT_EQ(FirstMatch(re, Sj(row.text)), row.span);
  }
}

TEST(RegExpEngineTest, MatchExFindsLaterOccurrences) {
  TAWKStr re;
  re.LineSeparator = mcls_LF;
  re.SetRegExp("^a+");
  // The lines start at offsets 0, 3 and 6.
  const std::string text = "aa\nba\naaa";
  const char* s = nullptr;
  const char* e = nullptr;
  ASSERT_TRUE(re.Match(text.c_str(), s, e));
  EXPECT_EQ(s - text.c_str(), 0);
  EXPECT_EQ(e - text.c_str(), 2);
  // From the middle of the text: "ba" is no line start, the last line is.
  ASSERT_TRUE(re.MatchEx(text.c_str() + 2, s, e));
  EXPECT_EQ(s - text.c_str(), 6);
  EXPECT_EQ(e - text.c_str(), 9);
}

struct ErrorRow {
  const char* name;
  const char* pattern;  // CP932 bytes
  const char* message;  // UTF-8
  // Counted in bytes from 1. A missing closer is reported one past the end: "(ab" gives 4.
  int position;
  bool fuzzy = false;
};

// Widening turns "a" into "(Ａ|ａ|A|a)", 11 bytes, and "b" likewise, so the parenthesis of "ab)"
// stands at byte 23 of the widened text. The expected position is still 3.
const ErrorRow kErrorRows[] = {
    {"lead-byte-at-end", "a\x82", "不正な２バイト文字コードです。", 2},
    {"backslash-at-end", "a\\", "\"\\\"の次には文字が必要です。", 2},
    {"hex-without-digit", "a\\xg", "不正な１６進数コード表記です。", 2},
    {"octal-too-big", "\\777777", "不正な８進数コード表記です。", 1},
    {"class-not-closed", "[ab", "右ブラケット\"]\"が必要です", 4},
    {"bracket-at-end", "a[", "右ブラケット\"]\"が必要です", 3},
    {"range-reversed", "[zb-a]", "不正なキャラクタ範囲です", 3},
    {"extra-text", "a)b", "正規表現に余分な文字があります", 2},
    {"missing-rpar", "(ab", "右(閉じ)括弧が必要です", 4},
    {"two-stars", "a**", "普通の文字、または左括弧\"(\"が必要です", 3},
    {"operator-first", "*a", "普通の文字、または左括弧\"(\"が必要です", 1},
    {"bracket-outside-class", "ab]", "普通の文字、または左括弧\"(\"が必要です", 3},
    {"empty-class", "a[]", "不正なキャラクタクラス指定です。", 3},
    // With fuzzy widening the position still points into the expression as typed.
    {"fuzzy-position-mapped", "ab)", "正規表現に余分な文字があります", 3, true},
    {"fuzzy-lead-byte-at-end", "ab\x82", "不正な２バイト文字コードです。", 3, true},
};

TEST(RegExpEngineTest, ErrorTable) {
  for (const auto& row : kErrorRows) {
    SCOPED_TRACE(row.name);
    TAWKStr re;
    re.SetUseFuzzyCharDic(row.fuzzy);
    try {
      // The pattern is passed without conversion, since a lone lead byte could not be written in
      // UTF-8.
      re.SetRegExp(row.pattern);
      ADD_FAILURE() << "no error";
    } catch (const ERegExpParser& e) {
      EXPECT_EQ(e.Message, Sj(row.message));
      EXPECT_EQ(e.ErrorPos, row.position);
    }
    // A failed compile leaves the empty expression current, neither the rejected one nor the one
    // before it.
    EXPECT_EQ(re.GetRegExp(), "");
  }
}

// Matches strings of a and b whose character n + 1 places from the end is an a. A deterministic
// matcher has to remember which of the last n + 1 characters were a, which is what doubles the
// state count with each step of n.
std::string Exponential(int n) {
  std::string p = "(a|b)*a";
  for (int i = 0; i < n; ++i) p += "(a|b)";
  return p;
}

TEST(RegExpEngineTest, StateCapFailsFastAndLeavesCache) {
  TAWKStr re;
  re.SetRegExp("abc");
  const int count = re.CacheCount();
  // 2^(n+1) states: 10 fits under the cap, 20 would be a million states.
  re.SetRegExp(Exponential(10));
  // The a at offset 2 is followed by exactly ten characters, so the whole text of 13 bytes
  // matches.
  EXPECT_EQ(FirstMatch(re, "bbabbbbbbbbbb"), (Span{0, 13}));
  const auto t0 = std::chrono::steady_clock::now();
  try {
    re.SetRegExp(Exponential(20));
    ADD_FAILURE() << "no error";
  } catch (const ERegExpParser& e) {
    EXPECT_EQ(e.Message, Sj("正規表現が複雑すぎます。"));
    EXPECT_EQ(e.ErrorPos, 1);
  }
  // The time limit shows that the build stops at the cap instead of being rejected after all
  // states are made.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  // One more than before: Exponential(10) was added, the rejected expression was not.
  EXPECT_EQ(re.CacheCount(), count + 1);
  EXPECT_EQ(re.GetRegExp(), "");
  EXPECT_EQ(FirstMatch(re, "xyz"), (Span{0, 0}));  // the empty expression is current
}

TEST(RegExpEngineTest, CacheEvictsOldestAndKeepsEmptyExpression) {
  TAWKStr re;
  ASSERT_EQ(re.CacheCount(), 1);
  EXPECT_EQ(re.CacheExpression(0), "");
  // With the empty expression this fills the cache to 30. Index 0 keeps the empty expression,
  // index 1 holds the newest entry and index 29 the oldest.
  for (int i = 0; i < 29; ++i) re.SetRegExp("e" + std::to_string(i));
  EXPECT_EQ(re.CacheCount(), 30);
  // A hit does not move its entry.
  re.SetRegExp("e0");
  EXPECT_EQ(re.CacheExpression(1), "e28");
  EXPECT_EQ(re.CacheExpression(29), "e0");
  // Pushes out e0 although it was set a moment ago: age counts from compilation, not from last
  // use.
  re.SetRegExp("new");
  EXPECT_EQ(re.CacheCount(), 30);
  EXPECT_EQ(re.CacheExpression(0), "");
  EXPECT_EQ(re.CacheExpression(1), "new");
  EXPECT_EQ(re.CacheExpression(29), "e1");
  // e0, the one compiled longest ago, is gone: setting it compiles it again at the front.
  re.SetRegExp("e0");
  EXPECT_EQ(re.CacheExpression(1), "e0");
  EXPECT_EQ(FirstMatch(re, "xe0"), (Span{1, 3}));
}

TEST(RegExpEngineTest, FailedCompileLeavesNoEntry) {
  TAWKStr re;
  re.SetRegExp("ok");
  // The second round matters: if the first failure had left an entry, setting the same expression
  // again would hit the cache and not throw.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_THROW(re.SetRegExp("a(b"), ERegExpParser);
    // The empty expression and "ok".
    EXPECT_EQ(re.CacheCount(), 2);
    EXPECT_EQ(re.GetRegExp(), "");
    EXPECT_EQ(FirstMatch(re, "a(b"), (Span{0, 0}));
  }
  // Switching fuzzy on re-sets the current (now empty) expression without error.
  re.SetUseFuzzyCharDic(true);
  EXPECT_EQ(re.GetRegExp(), "");
}

TEST(RegExpEngineTest, FuzzySwitchRecompilesCurrentExpression) {
  TAWKStr re;
  re.SetRegExp("ab");
  EXPECT_EQ(FirstMatch(re, Sj("ＡＢ")), (Span{-1, -1}));
  re.SetUseFuzzyCharDic(true);
  // The expression is returned as typed, not in its widened form.
  EXPECT_EQ(re.GetRegExp(), "ab");
  EXPECT_EQ(FirstMatch(re, Sj("ＡＢ")), (Span{0, 4}));
  re.SetUseFuzzyCharDic(false);
  // The form compiled with widening must not be reused once the switch is off, although the typed
  // text is the same.
  EXPECT_EQ(FirstMatch(re, Sj("ＡＢ")), (Span{-1, -1}));
}

TEST(RegExpEngineTest, FuzzyDictionaryShape) {
  const TREDictionary& dic = REFuzzyCharDic();
  ASSERT_EQ(dic.size(), 145u);
  std::size_t entries = 0;
  // Repeated entries within a group are counted as well.
  for (const auto& g : dic) entries += g.size();
  EXPECT_EQ(entries, 572u);
  // Groups are numbered from 1 here. Joining the entries in order makes the comparison sensitive
  // to their order as well as their content.
  auto group = [&](std::size_t n) {
    std::string s;
    for (const auto& e : dic[n - 1]) s += (s.empty() ? "" : ",") + e;
    return s;
  };
  EXPECT_EQ(group(1), Sj("Ａ,ａ,A,a"));
  EXPECT_EQ(group(2), Sj("Ｂ,ｂ,B,b"));
  EXPECT_EQ(group(41), Sj("$,＄"));
  EXPECT_EQ(group(61), Sj("\\,￥"));
  EXPECT_EQ(group(81), Sj("ず,ズ,ｽﾞ,ス゛,ス゛,づ,ヅ,ﾂﾞ,つ゛,ツ゛"));
  EXPECT_EQ(group(101), Sj("お,オ,ｵ,ぉ,ォ,ｫ"));
  EXPECT_EQ(group(121), Sj("の,ノ,ﾉ"));
  EXPECT_EQ(group(141), Sj("ヰ,ゐ,うぃ,ウィ,ｳｨ"));
  EXPECT_EQ(group(145), Sj("ﾟ,゜"));
}

TEST(RegExpEngineTest, PreProcessorEscapesPerCharacter) {
  // One group of three entries. It is declared before the preprocessor, which keeps only a pointer
  // to it, and so outlives it.
  TREDictionary dic{{Sj("表"), "a|", Sj("ポ")}};
  TREPreProcessor pre;
  pre.FuzzyCharDic.push_back(&dic);
  pre.UseFuzzyCharDic = true;
  // Only the ASCII "|" gets a backslash; the trail bytes 0x5C and 0x7C stay as they are.
  EXPECT_EQ(pre.Run(Sj("ポx")), "(" + Sj("表") + "|a\\||" + Sj("ポ") + ")x");
}

// ---- differential run against regexec ------------------------------------------------------------

class PatternGen {
public:
  explicit PatternGen(unsigned seed) : Rng(seed) {}
  // Builds a pattern from the grammar below: Expr joins Terms with |, Term strings Factors
  // together, Factor adds a quantifier to a Primary. Anchors are put only at the two ends, where
  // both engines read them as operators.
  std::string Pattern() {
    std::string p;
    if (Pick(4) == 0) p += '^';
    p += Expr(0);
    if (Pick(4) == 0) p += '$';
    return p;
  }
  std::string Text() {
    static const char kAlphabet[] = "abcx\n";
    std::string t;
    const int n = Pick(13);
    // Pick(5) stops short of the terminating NUL, which would cut the text. The x occurs in no
    // pattern as a literal, so only dots and negated classes can match it.
    for (int i = 0; i < n; ++i) t += kAlphabet[Pick(5)];
    return t;
  }

private:
  // Returns 0 to n - 1, and n must be at least 1. The draws of a standard distribution depend on
  // the library, so a seed repeats the same patterns only with the same one.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Rng); }
  std::string Expr(int depth) {
    std::string e = Term(depth);
    while (Pick(4) == 0) e += "|" + Term(depth);
    return e;
  }
  std::string Term(int depth) {
    std::string t = Factor(depth);
    while (Pick(3) == 0) t += Factor(depth);
    return t;
  }
  // At most one quantifier follows a primary, as "a**" is an error for the engine under test.
  std::string Factor(int depth) {
    static const char* const kQuant[] = {"*", "+", "?"};
    std::string f = Primary(depth);
    if (Pick(3) == 0) f += kQuant[Pick(3)];
    return f;
  }
  std::string Primary(int depth) {
    static const char* const kAtoms[] = {"a", "b", "c", "a", "b", ".", "[ab]", "[^a]", "[a-c]", "[^bc]"};
    // Groups nest at most three deep, which bounds the recursion. A group is never empty, since
    // Expr yields at least one atom.
    if (depth < 3 && Pick(4) == 0) return "(" + Expr(depth + 1) + ")";
    return kAtoms[Pick(10)];
  }
  std::mt19937 Rng;
};

TEST(RegExpEngineTest, AgreesWithPosixRegexec) {
  PatternGen gen(20240613);
  int compared = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string pattern = gen.Pattern();
    regex_t posix;
    // REG_NEWLINE keeps the dot and negated classes off the line feed and lets ^ and $ match at
    // inner lines, which is how mcls_LF behaves.
    ASSERT_EQ(regcomp(&posix, pattern.c_str(), REG_EXTENDED | REG_NEWLINE), 0) << pattern;
    TAWKStr ours;
    ours.LineSeparator = mcls_LF;
    ours.SetRegExp(pattern);
    for (int j = 0; j < 8; ++j) {
      const std::string text = gen.Text();
      regmatch_t m{};
      Span expected{-1, -1};
      // Only one match slot is requested, so m receives the span of the whole match and not of a
      // group.
      if (regexec(&posix, text.c_str(), 1, &m, 0) == 0)
        expected = {static_cast<int>(m.rm_so), static_cast<int>(m.rm_eo)};
      EXPECT_EQ(FirstMatch(ours, text), expected) << "pattern " << pattern << " text \"" << text << "\"";
      ++compared;
    }
    regfree(&posix);
  }
  // 1500 patterns with 8 texts each; a lower number means that the loop ended early.
  EXPECT_EQ(compared, 12000);
}

}  // namespace
