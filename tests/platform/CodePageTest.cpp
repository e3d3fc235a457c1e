/*
 * Checks the conversions between code pages and UTF-16 in both directions. Where Python has a
 * matching codec, its output, fetched through a child process, is the reference; hand-written rows
 * cover replacements, look-alikes and stray bytes. ToWide and FromWide are mostly tested as a
 * pair, since several codes can decode to one character and only one of them is written back. The
 * flag that FromWide fills tells whether a character was replaced. Later tests cover mixed long
 * texts, header lines, the process locale and parallel threads.
 */
#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tv::LostCharacters;
using tv::FromWide;
using tv::ToWide;

// Runs a Python script with Debian's interpreter and returns what it prints.
std::string RunPython(const std::string& script) {
  // One file per process: ctest runs the tests of this binary in parallel processes.
  const std::string path = testing::TempDir() + "codepage_oracle_" + std::to_string(getpid()) + ".py";
  // The temporary stream closes at the end of this statement, so the script is fully on disk
  // before the interpreter opens it.
  std::ofstream(path) << script;
  std::string output;
  // When no pipe can be opened the result is just an empty string, so callers must check that they
  // got enough output. A script that fails is caught by the exit status from pclose.
  if (FILE* pipe = popen((std::string(TARVO_PYTHON) + " " + path).c_str(), "r")) {
    char buffer[65536];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
  }
  std::remove(path.c_str());
  return output;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char b[3];
  for (char c : bytes) {
    // Without the cast a signed char 0x81 would be widened to FFFFFF81 and cut to "FF" by the
    // three-byte buffer.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

// Codes up to 0xFF give one byte and larger ones lead and trail: 0x41 gives 41, 0x82A0 gives 82
// A0.
std::string Bytes(unsigned code) {
  std::string s;
  if (code > 0xFF) s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return s;
}

// Every single byte and every lead/trail pair of CP932, decoded by Python's "cp932" codec:
// code -> decoded UTF-16 (code units as numbers), or no entry when Python rejects the code.
const std::map<unsigned, std::u16string>& PythonCp932() {
  // Built on first use and kept for the life of the process, so the tests that share it start
  // Python once and may hold references into it.
  static const std::map<unsigned, std::u16string> table = [] {
    const std::string out = RunPython(R"(
import sys
leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
trails = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
codes = [bytes([b]) for b in range(256) if b not in leads]
codes += [bytes([l, t]) for l in leads for t in trails]
lines = []
for c in codes:
    try:
        text = c.decode('cp932')
        lines.append(c.hex() + ' ' + ' '.join('%X' % ord(ch) for ch in text))
    except UnicodeDecodeError:
        pass
sys.stdout.write('\n'.join(lines) + '\n')
)");
    std::map<unsigned, std::u16string> t;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string code, unit;
      fields >> code;
      std::u16string text;
      while (fields >> unit) text += static_cast<char16_t>(std::stoul(unit, nullptr, 16));
      // Both columns are hexadecimal: the line "82a0 3042" becomes key 0x82A0 with the single unit
      // U+3042.
      t[std::stoul(code, nullptr, 16)] = text;
    }
    return t;
  }();
  return table;
}

// 0x7F is the gap in the trail range, which leaves 63 + 125 = 188 values.
bool IsTrail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

TEST(CodePage932, DecodesEveryCodeAsPythonAndUndefinedPairsAsMiddleDot) {
  const auto& oracle = PythonCp932();
  // With an empty table each pair below would be expected to decode as undefined, so the test
  // stops here first.
  ASSERT_GT(oracle.size(), 7000u) << "the Python oracle did not run";
  int checked = 0;
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    if (!tv::IsSjisLeadByte(static_cast<unsigned char>(lead))) {
      SCOPED_TRACE(Hex(Bytes(lead)));
      ASSERT_TRUE(oracle.count(lead));
      EXPECT_EQ(ToWide(932, Bytes(lead)), oracle.at(lead));
      ++checked;
      continue;
    }
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrail(trail)) continue;
      const unsigned code = lead << 8 | trail;
      const auto it = oracle.find(code);
      // An undefined pair gives one middle dot for its two bytes, not one for each.
      const std::u16string expected = it != oracle.end() ? it->second : u"\u30FB";
      EXPECT_EQ(ToWide(932, Bytes(code)), expected) << Hex(Bytes(code));
      ++checked;
    }
  }
  // 60 lead bytes leave 196 single bytes, and 60 * 188 pairs make 11280, together 11476. A lead
  // byte classed wrongly would change this sum.
  EXPECT_EQ(checked, 256 - 60 + 60 * 188);
}

TEST(CodePage932, EncoderRoundTripsEveryDecodedCodeAndPrefersWindowsDuplicates) {
  for (const auto& [code, text] : PythonCp932()) {
    // Starts as true so that a FromWide that leaves the flag alone fails the check.
    bool substituted = true;
    const std::string bytes = FromWide(932, text, &substituted);
    EXPECT_FALSE(substituted) << Hex(Bytes(code));
    // Compares the text and not the bytes: a character with several codes is written with one of
    // them, which may differ from the code it was read from.
    EXPECT_EQ(ToWide(932, bytes), text) << Hex(Bytes(code));
    // Every character of the NEC-selected rows has another code, and Windows writes that one.
    const unsigned lead = code >> 8;
    if (lead == 0xED || lead == 0xEE) {
      ASSERT_EQ(bytes.size(), 2u);
      const auto written = static_cast<unsigned char>(bytes[0]);
      EXPECT_TRUE(written != 0xED && written != 0xEE) << Hex(Bytes(code));
    }
  }
  // The rows fix which code is written where there is a choice. The best-fit rows are one-way:
  // U+301C and U+FF5E both become 0x8160, so the wave dash does not come back as itself.
  struct Row { const char* name; char16_t c; unsigned code; };
  const Row rows[] = {
      {"not-sign-jis-row-2", u'\uFFE2', 0x81CA},       {"because-jis-row-2", u'\u2235', 0x81E6},
      {"roman-one-nec-row-13", u'\u2160', 0x8754},     {"small-roman-one-ibm", u'\u2170', 0xFA40},
      {"numero-nec-row-13", u'\u2116', 0x8782},        {"kabu-nec-row-13", u'\u3231', 0x878A},
      {"apostrophe-ibm", u'\uFF07', 0xFA56},           {"fullwidth-tilde", u'\uFF5E', 0x8160},
      {"wave-dash-best-fit", u'\u301C', 0x8160},       {"minus-best-fit", u'\u2212', 0x817C},
      {"yen-kanji-ibm", u'\u7E8A', 0xFA5C},            {"halfwidth-ka", u'\uFF76', 0xB6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(FromWide(932, std::u16string(1, row.c))), Hex(Bytes(row.code)));
  }
}

TEST(CodePage932, StrayBytesAndUnmappableCharacters) {
  struct Row { const char* name; std::string in; std::u16string out; };
  // A lead byte without a usable trail becomes one dot and must not swallow the line end after it.
  // In 83 5C 5C the first 5C belongs to the pair, and only the second is a backslash.
  const Row rows[] = {
      {"undefined-pair", "\x85\x40", u"\u30FB"},
      {"lead-at-end", "a\x81", u"a\u30FB"},
      {"lead-before-crlf-keeps-line-end", "\x81\r\n", u"\u30FB\r\n"},
      {"trail-5c-is-not-backslash", "\x83\x5C\x5C", u"ソ\\"},
      {"backslash-and-tilde-stay-ascii", "\\~", u"\\~"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToWide(932, row.in), row.out);
  }
  bool substituted = false;
  // The emoji is two UTF-16 units but one character, so it gives one question mark; the lone
  // surrogate at the end gives another.
  EXPECT_EQ(FromWide(932, u"a\u00E9\U0001F600b\xD800", &substituted), "a??b?");
  EXPECT_TRUE(substituted);
  // The flag is still true from the call above, so this shows that a clean conversion resets it.
  EXPECT_EQ(FromWide(932, u"abc", &substituted), "abc");
  EXPECT_FALSE(substituted);
}

TEST(CodePage932, LostCharactersNamesEachReplacedCharacterOnce) {
  // altered: also the characters written as a look-alike, which come back as another character.
  struct Row { const char* name; std::u16string in; std::u16string lost; std::u16string altered; };
  const Row rows[] = {
      {"none", u"森鴎外です。髙橋①～", u"", u""},
      {"order-of-first-occurrence", u"森鷗外😀です鷗😀𠮷", u"鷗😀𠮷", u"鷗😀𠮷"},
      {"surrogate-pair-is-one", u"a\U0001F600\U0001F601b", u"\U0001F600\U0001F601", u"\U0001F600\U0001F601"},
      {"lone-surrogate", u"a\xD800" u"z", u"\xD800", u"\xD800"},
      {"look-alikes", u"〜−鷗〜", u"鷗", u"〜−鷗"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first list holds characters replaced outright, the second also those that come back
    // changed. For 〜−鷗〜 only 鷗 is lost, while 〜 and − join it as altered, each named once in order
    // of first appearance.
    EXPECT_EQ(LostCharacters(932, row.in), row.lost);
    EXPECT_EQ(tv::AlteredCharacters(932, row.in), row.altered);
  }
  EXPECT_EQ(LostCharacters(65001, u"鷗😀"), u"");
}

TEST(CodePageUtf8, IllFormedSequencesBecomeOneReplacementEach) {
  struct Row { const char* name; std::string in; std::u16string out; };
  // A cut-off sequence gives one U+FFFD for the bytes that were still a valid start: E3 81 before
  // 'a' gives one. Bytes that cannot begin or continue a sequence count singly, so ED A0 80, an
  // encoded surrogate, gives three.
  const Row rows[] = {
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"truncated-then-ascii", "\xE3\x81" "a", u"\uFFFDa"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded-surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond-unicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lone-continuation", "\x80x", u"\uFFFDx"},
      {"overlong-three-byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"bmp-edges", "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF", u"\u0080\u0800\uD7FF\uFFFF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToWide(65001, row.in), row.out);
  }
  bool substituted = false;
  EXPECT_EQ(FromWide(65001, u"\U0001F600日", &substituted), "\xF0\x9F\x98\x80\xE6\x97\xA5");
  EXPECT_FALSE(substituted);
  // UTF-8 can carry U+FFFD itself, so a lone surrogate becomes EF BF BD here and not a question
  // mark, but it still sets the flag.
  EXPECT_EQ(FromWide(65001, u"\xDC00", &substituted), "\xEF\xBF\xBD");
  EXPECT_TRUE(substituted);
}

// The iconv-backed pages and our own ISO-2022-JP and HZ, both ways, against Python's codecs.
TEST(CodePageOthers, AgreeWithPythonCodecs) {
  struct Row { unsigned cp; const char* codec; std::u16string text; bool encodeToo; };
  const std::vector<Row> rows = {
      {936, "gbk", u"中文邮件 test", true},      {949, "cp949", u"한국어 메일 똠", true},
      {950, "cp950", u"繁體中文郵件", true},     {1252, "cp1252", u"Caf\u00E9 \u20AC\u2019", true},
      {28592, "iso8859-2", u"Za\u017C\u00F3\u0142\u0107", true}, {28595, "iso8859-5", u"\u041F\u0440\u0438", true},
      {51949, "euc-kr", u"한국어", true},         {20932, "euc-jp", u"日本語のメール", true},
      {65000, "utf-7", u"日本語 a+b", false},     {50220, "iso2022_jp", u"日本語 text です", true},
      {52936, "hz", u"中文 a~b", true},
  };
  std::string script = "import sys\nrows = [\n";
  for (const Row& row : rows) {
    // The text goes unescaped into a Python literal in single quotes, so a row must not contain an
    // apostrophe, a backslash or a line end.
    script += "  ('" + std::string(row.codec) + "', '" + tv::Utf16ToUtf8(row.text) + "'),\n";
  }
  script += "]\nfor codec, text in rows:\n    print(text.encode(codec).hex())\n";
  std::istringstream out(RunPython(script));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codec);
    std::string hex;
    // Python prints one line per row in the same order. Stopping at a missing line keeps the later
    // rows from being compared with the wrong bytes.
    ASSERT_TRUE(std::getline(out, hex));
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(ToWide(row.cp, bytes), row.text);
    bool substituted = true;
    const std::string ours = FromWide(row.cp, row.text, &substituted);
    EXPECT_FALSE(substituted);
    // UTF-7 leaves the encoder a choice in how some characters are written, so its bytes may
    // differ from Python's; it only has to decode back to the same text.
    if (row.encodeToo) {
      EXPECT_EQ(Hex(ours), Hex(bytes));
    }
    EXPECT_EQ(ToWide(row.cp, ours), row.text);
  }
  for (unsigned cp : {936u, 949u, 950u, 1252u, 20932u, 28591u, 28592u, 28593u, 28594u, 28595u, 28596u, 28597u,
                      28598u, 28599u, 28600u, 50220u, 50221u, 50222u, 51949u, 52936u, 65000u, 65001u, 932u}) {
    EXPECT_TRUE(tv::IsValidCodePage(cp)) << cp;
  }
  EXPECT_FALSE(tv::IsValidCodePage(437));
}

TEST(CodePageOthers, UndefinedBytesAndUnmappableCharacters) {
  EXPECT_EQ(ToWide(1252, "\x81\x8D\x80"), u"\u0081\u008D\u20AC");  // holes keep their own value
  EXPECT_EQ(ToWide(936, "a\x81"), u"a\u30FB");
  bool substituted = false;
  EXPECT_EQ(FromWide(1252, u"a日b", &substituted), "a?b");
  EXPECT_TRUE(substituted);
  // A '?' put in for a lone surrogate must not land inside a UTF-7 shifted run.
  const std::string utf7 = FromWide(65000, u"日\xD800本", &substituted);
  EXPECT_TRUE(substituted);
  EXPECT_EQ(ToWide(65000, utf7), u"日?本");
}

TEST(CodePageIso2022Jp, KatakanaFormsAndIbmRows) {
  bool substituted = false;
  // This page widens half-width katakana: ｶ becomes 25 2B and the voicing mark its own 21 2B,
  // printed as %+!+, between the escapes into JIS X 0208 and back to ASCII. The two are not merged
  // into ガ.
  EXPECT_EQ(FromWide(50220, u"ｶﾞ", &substituted), "\x1B$B%+!+\x1B(B");
  EXPECT_EQ(FromWide(50221, u"ｶﾞ", &substituted), "\x1B(I6^\x1B(B");
  // Half-width forms stay here, marked by the shift bytes 0E and 0F, with the high bit dropped: B6
  // DE becomes 36 5E, or "6^". The literal is split because 6 and b would otherwise be read as
  // part of the hex escapes.
  EXPECT_EQ(FromWide(50222, u"aｶﾞb", &substituted), "a\x0E" "6^\x0F" "b");
  EXPECT_FALSE(substituted);
  for (unsigned cp : {50220u, 50221u, 50222u}) {
    EXPECT_EQ(ToWide(cp, FromWide(cp, u"ｶﾞ")), cp == 50220 ? u"カ゛" : u"ｶﾞ");
  }
  // IBM-row characters go out as their NEC-row twins, which 7-bit JIS can carry.
  EXPECT_EQ(ToWide(50220, FromWide(50220, u"ⅰ纊", &substituted)), u"ⅰ纊");
  EXPECT_FALSE(substituted);
  EXPECT_EQ(ToWide(50220, "\x1B$(D0!\x1B(Ba"), u"\u4E02a");  // JIS X 0212
}

// The CP932 and UTF-8 converters take ASCII runs many bytes at a time and common sequences by a short path:
// a long mixed text must convert as its characters do one by one, both ways and between the two.
TEST(CodePage, LongMixedTextConvertsAsItsCharactersOneByOne) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(5);
  auto asciiRun = [&] {
    std::string run;
    // One to fifteen characters from 0x20 to 0x7E; neighbouring ASCII pieces join into longer
    // runs.
    for (int k = 1 + static_cast<int>(random() % 15); k > 0; --k) run += static_cast<char>(0x20 + random() % 0x5F);
    return run;
  };
  const std::string sjisPieces[] = {"\x82\xA0", "\x93\xFA", "\x83\x5C", "\x87\x40", "\xFA\x40", "\x85\x40",
                                    "\xB1",     "\xDF",     "\x80",     "\xA0",     "\xFD",     "\r\n"};
  // Each piece must convert alone as it does between others. The '!' closes the cut-off E3 81:
  // without it a following 80 would complete a valid character and the reference would be wrong.
  const std::string utf8Pieces[] = {"\xC3\xA9", "\xE3\x81\x82", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEF\xBF\xBD",
                                    "\xF0\x9F\x98\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE0\x80\x80",
                                    "\xF4\x90\x80\x80", "\xE3\x81!", "\x80", "\xFF"};
  // No piece begins with a low surrogate, so the lone D800 stays unpaired whatever follows it.
  const std::u16string widePieces[] = {u"日本", u"ｶﾞ", u"\u00E9", u"\U0001F600", std::u16string(1, u'\xD800'),
                                       u"\u2460", u"\uFFFD"};
  for (int round = 0; round < 300; ++round) {
    std::string sjis, utf8;
    std::u16string sjisWide, utf8Wide, wide;
    std::string wideSjis, wideUtf8;
    for (int k = static_cast<int>(random() % 120); k > 0; --k) {
      const bool ascii = random() % 2 == 0;
      const std::string a = asciiRun();
      const std::string sp = ascii ? a : sjisPieces[random() % std::size(sjisPieces)];
      const std::string up = ascii ? a : utf8Pieces[random() % std::size(utf8Pieces)];
      const std::u16string wp = ascii ? std::u16string(a.begin(), a.end()) : widePieces[random() % std::size(widePieces)];
      sjis += sp;
      // The expected text is put together from pieces converted one at a time, and the whole
      // string is converted only in the checks below.
      sjisWide += ToWide(932, sp);
      utf8 += up;
      utf8Wide += ToWide(65001, up);
      wide += wp;
      wideSjis += FromWide(932, wp);
      wideUtf8 += FromWide(65001, wp);
    }
    SCOPED_TRACE(Hex(sjis) + " / " + Hex(utf8));
    ASSERT_EQ(ToWide(932, sjis), sjisWide);
    ASSERT_EQ(ToWide(65001, utf8), utf8Wide);
    ASSERT_EQ(FromWide(932, wide), wideSjis);
    ASSERT_EQ(FromWide(65001, wide), wideUtf8);
    // The direct routes between CP932 and UTF-8 must give what the way through UTF-16 gives,
    // replacements included.
    ASSERT_EQ(tv::SjisToUtf8(sjis), tv::Utf16ToUtf8(sjisWide));
    ASSERT_EQ(tv::Utf8ToSjis(utf8), FromWide(932, utf8Wide));
  }
}

// Text bound for a header line: line ends become blanks (as a one-line field shows them), every other control
// character but tab goes and is counted; the CP932 form loses the same, and trail bytes are never taken.
TEST(CodePage, HeaderLinesHoldNoControlCharacter) {
  struct Row {
    const char* Name;
    std::u16string In, Out;
    int Dropped;
  };
  // CRLF counts as one line end, so "a\r\nb" gets one blank, and blanks put in this way are not
  // counted as dropped. The row with a NUL passes its length, as the literal would otherwise end
  // at that character.
  const Row rows[] = {
      {"terminal-colours", u"\x1b[01;34m青い字\x1b[0m ls", u"[01;34m青い字[0m ls", 2},
      {"bell-after-an-address", u"taro@example.jp\a", u"taro@example.jp", 1},
      {"nul-and-del", std::u16string(u"a\0b\x7f\x01", 5), u"ab", 3},
      {"tab-stays", u"a\tb", u"a\tb", 0},
      {"line-ends-become-blanks", u"a\r\nb\rc\nd\r\n\r\n", u"a b c d  ", 0},
      {"trail-bytes-that-look-like-controls-elsewhere", u"ソ表能\x1b", u"ソ表能", 1},
      {"c1-as-utf16", u"a\u0085b\u009b", u"ab", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::u16string wide = row.In;
    EXPECT_EQ(tv::MakeHeaderLine(wide), row.Dropped);
    EXPECT_EQ(wide, row.Out);
    if (!LostCharacters(932, row.In).empty()) continue;  // C1 has no CP932 form
    AnsiString ansi = FromWide(932, row.In);
    EXPECT_EQ(tv::MakeHeaderLine(ansi), row.Dropped);
    EXPECT_EQ(ansi, FromWide(932, row.Out));
  }
  // Each control is shown as a caret and the byte with bit 0x40 flipped: 07 gives G, 1B gives [,
  // 7F gives ? and 00 gives @.
  EXPECT_EQ(tv::VisibleControls(std::string("a\ab\x1b[0m\x7f\0", 9)), "a^Gb^[[0m^?^@");
}

TEST(CodePage, SameResultWhateverTheLocaleAndAcrossThreads) {
  // Copied into a string because later setlocale calls may overwrite the buffer behind the
  // returned pointer.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    // A locale the system does not have is passed over, not counted as a failure.
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    EXPECT_EQ(tv::Sjis(u8"受信箱ソ"), "\x8E\xF3\x90\x4D\x94\xA0\x83\x5C") << locale;
    EXPECT_EQ(tv::SjisToUtf8("\x83\x5C\x83\x74\x83\x67"), "ソフト") << locale;
    EXPECT_EQ(ToWide(936, "\xD6\xD0"), u"中") << locale;
  }
  std::setlocale(LC_ALL, saved.c_str());

  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed; the counts are read after the joins.
  std::vector<int> failures(4, 0);
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([n, &failures] {
      for (int i = 0; i < 500; ++i) {
        // Odd threads use code page 936 and even ones UTF-7, so different converters run side by
        // side as well as two threads on the same one.
        const std::u16string text = n % 2 ? u"中文邮件" : u"日本語 a+b";
        const unsigned cp = n % 2 ? 936 : 65000;
        if (ToWide(cp, FromWide(cp, text)) != text) ++failures[n];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
