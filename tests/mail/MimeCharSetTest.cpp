/*
 * Checks the mail charset code in three ways: against tables of expected bytes, against what
 * Python and nkf make of the same input, and against a plain reference decoder written out below.
 * Most tests walk a table of rows and name the row when a check fails. Data for the outside
 * programs is gathered into one input, mostly as hex, run in one call and matched back to the rows
 * by line position, so the line count is asserted before lines are indexed. Two tests switch the
 * global UnicodeEncoding and must set it back to UTF-7 for the tests that run after them in the
 * same process. Random input comes from fixed seeds, so a failure repeats.
 */
#include "mail/MimeCharSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "mail/PzConv.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/CodePage.h"
#include "tests/mail/CodecOracle.h"

namespace {

using codec_oracle::Hex;
using codec_oracle::Lines;
using codec_oracle::RunPython;
using codec_oracle::Unhex;

// Splits a double-byte code into its two bytes, high byte first: 0x93FA gives "\x93\xFA". The code
// must need both bytes, as one below 0x100 would come out with a NUL in front.
std::string Bytes(unsigned code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

// The short names mark the limits of partial matching: "utf" alone resolves to UTF-7, while the
// tail "2022-jp" and the cut "iso-8859-" stay unknown. "iso-8859-10" must not stop at its prefix
// "iso-8859-1". The windows-125x labels fold into the ISO set named beside them.
TEST(CharSetFromName, TableAndLabelsOfRealMail) {
  struct Row { const char* name; TMimeCharSet expected; };
  const Row rows[] = {
      {"Shift_JIS", mcsSHIFT_JIS},       {"ISO-8859-1", mcsISO_8859_1},   {"iso-8859-10", mcsISO_8859_10},
      {"ISO-8859-5", mcsISO_8859_5},     {"no-such-set", mcsUnKnown},     {"utf", mcsUTF_7},
      {"", mcsUnKnown},                  {"2022-jp", mcsUnKnown},         {"iso-8859-", mcsUnKnown},
      {"ISO-2022-JP", mcsISO_2022_JP},   {"windows-1252", mcsISO_8859_1}, {"windows-1250", mcsISO_8859_2},
      {"cn-gb", mcsGB2312},              {"HZ-GB-2312", mcsGB2312HZ},     {"gbk", mcsGBK},
      {"ks_c_5601-1987", mcsKSC5601},    {"EUC-KR", mcsEUC_KR},           {"big5", mcsBIG5},
      {"iso-2022-kr", mcsISO_2022_KR},   {"UTF-8", mcsUTF_8},
      // labels the table itself does not know
      {"shift-jis", mcsSHIFT_JIS},       {"X-SJIS", mcsSHIFT_JIS},        {"sjis", mcsSHIFT_JIS},
      {"MS_Kanji", mcsSHIFT_JIS},        {"CP932", mcsSHIFT_JIS},         {"Windows-31J", mcsSHIFT_JIS},
      {"iso2022jp", mcsISO_2022_JP},     {"csISO2022JP", mcsISO_2022_JP}, {"x-euc-jp", mcsEUC_JP},
      {"EUC-JP-MS", mcsEUC_JP},          {"cp949", mcsKSC5601},
  };
  for (const Row& row : rows) EXPECT_EQ(CharSetFromName(row.name), row.expected) << row.name;
}

TEST(CharsetConversion, WideToCharsetBytesLabelsAndFallback) {
  struct Row {
    const char* name;
    std::u16string text;
    TMimeCharSet charset;
    // Decides the label of plain ASCII text: with true, "abc" asked for as ISO-2022-JP comes back
    // as US-ASCII; with false, "abc" asked for as US-ASCII comes back as ISO-2022-JP.
    bool checkAscii;
    std::string bytes;
    // The charset argument is read and then rewritten to what the bytes really are in, so this can
    // differ from the one asked for: Japanese text asked for as Shift_JIS or EUC-JP leaves as
    // ISO-2022-JP.
    TMimeCharSet charsetAfter;
    bool failed;
  };
  // In the JIS rows 日 is 46 7C ("F|") and 本 is 4B 5C ("K\"), between the escape into kanji and the
  // one back to ASCII. A character JIS lacks becomes "?" and sets failed. Latin-1 that cannot hold
  // the text is retried as JIS without failing, but the 8859-9 row reports failure although its
  // bytes are complete UTF-7: U+00E9 gives the base64 digits A, O, k.
  const Row rows[] = {
      {"ascii-checked", u"abc", mcsISO_2022_JP, true, "abc", mcsUS_ASCII, false},
      {"ascii-unchecked-labelled-jis", u"abc", mcsUS_ASCII, false, "abc", mcsISO_2022_JP, false},
      {"us-ascii-japanese", u"日本", mcsUS_ASCII, true, "\x1B$BF|K\\\x1B(B", mcsISO_2022_JP, false},
      {"sjis-japanese", u"日本", mcsSHIFT_JIS, false, "\x1B$BF|K\\\x1B(B", mcsISO_2022_JP, false},
      {"euc-japanese", u"日本", mcsEUC_JP, false, "\x1B$BF|K\\\x1B(B", mcsISO_2022_JP, false},
      {"halfwidth-kana-separate-mark", u"ｶﾞ", mcsISO_2022_JP, false, "\x1B$B%+!+\x1B(B", mcsISO_2022_JP, false},
      {"hangul-in-jis-fails", u"한", mcsISO_2022_JP, false, "?", mcsISO_2022_JP, true},
      {"e-acute-in-jis-fails", u"é", mcsISO_2022_JP, false, "?", mcsISO_2022_JP, true},
      {"emoji-in-jis-fails", u"\U0001F600", mcsISO_2022_JP, false, "?", mcsISO_2022_JP, true},
      {"latin1", u"é", mcsISO_8859_1, false, "\xE9", mcsISO_8859_1, false},
      {"latin1-japanese-retried-as-jis", u"日本", mcsISO_8859_1, false, "\x1B$BF|K\\\x1B(B", mcsISO_2022_JP, false},
      {"8859-9-as-utf7-failed", u"é", mcsISO_8859_9, false, "+AOk-", mcsISO_8859_9, true},
      {"euc-kr", u"한", mcsEUC_KR, false, "\xC7\xD1", mcsEUC_KR, false},
      {"utf8", u"한é", mcsUTF_8, false, "\xED\x95\x9C\xC3\xA9", mcsUTF_8, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMimeCharSet charset = row.charset;
    // Starts as the opposite of the expected value, so a converter that leaves the flag untouched
    // fails the row.
    bool failed = !row.failed;
    EXPECT_EQ(Hex(WideToCharsetBytes(row.text, charset, failed, row.checkAscii)), Hex(row.bytes));
    EXPECT_EQ(charset, row.charsetAfter);
    EXPECT_EQ(failed, row.failed);
  }
}

// Each text holds something beyond plain ISO-2022-JP (Hangul, é, an emoji, vendor characters), so
// EncodeWord cannot just write the charset asked for. The round trip has to be lossless under both
// settings of the Unicode fallback.
TEST(CharsetConversion, EncodedWordFallbackKeepsEveryCharacter) {
  const std::u16string texts[] = {u"한국어 메일", u"Café 3×4 25°C", u"絵文字\U0001F600です", u"①Ⅱ㈱ and 日本"};
  for (TUnicodeEncodingType unicode : {ueUTF_7, ueUTF_8}) {
    UnicodeEncoding = unicode;
    for (const std::u16string& text : texts) {
      const AnsiString word = EncodeWord(mcsISO_2022_JP, text);
      TMimeCharSet charset = mcsUnKnown;
      EXPECT_EQ(DecodeHeaderField(word, true, charset), text) << word;
    }
  }
  // The setting is global, and the "+AOk-" row of the conversion test expects UTF-7.
  UnicodeEncoding = ueUTF_7;
}

// A header word goes in UTF-8 where readers could not take it back in the chosen charset: a character the
// charset lacks, a vendor character in ISO-2022-JP (Python refuses the whole word), and UTF-7, which few
// readers decode in a header, whether asked for or as the Unicode fallback.
TEST(CharsetConversion, HeaderWordsReadBackByPythonAndNkf) {
  struct Row { const char* name; TMimeCharSet charset; std::u16string text; const char* prefix; };
  const Row rows[] = {
      {"jis-x0208", mcsISO_2022_JP, u"高橋です", "=?ISO-2022-JP?B?"},
      {"jis-row-84", mcsUS_ASCII, u"凜", "=?ISO-2022-JP?B?"},
      {"ibm-vendor", mcsISO_2022_JP, u"髙橋です", "=?UTF-8?B?"},
      {"nec-row-13", mcsUS_ASCII, u"①番", "=?UTF-8?B?"},
      {"hangul", mcsISO_2022_JP, u"한국", "=?UTF-8?B?"},
      {"utf7-chosen", mcsUTF_7, u"日本", "=?UTF-8?B?"},
  };
  std::string input, nkfInput;
  for (TUnicodeEncodingType unicode : {ueUTF_7, ueUTF_8}) {
    UnicodeEncoding = unicode;
    for (const Row& row : rows) {
      const AnsiString word = EncodeWord(row.charset, row.text);
      // Only the start of the word is compared: it shows which charset was chosen, while the text
      // itself is left to the two outside readers.
      EXPECT_EQ(word.substr(0, std::string(row.prefix).size()), row.prefix) << row.name;
      // A whole header goes over as one hex token, because the script splits its input at white
      // space and the header contains blanks and line ends.
      input += Hex("Subject: " + word + "\r\n\r\n") + "\n";
      nkfInput += word + "\n";
    }
  }
  UnicodeEncoding = ueUTF_7;
  const auto lines = Lines(RunPython(R"(
import sys
from email import message_from_bytes, policy
for line in sys.stdin.read().split():
    print(str(message_from_bytes(bytes.fromhex(line), policy=policy.default)['subject']).encode().hex())
)", input));
  const auto nkf = Lines(codec_oracle::Run("nkf -w -m", nkfInput));
  // One line for each row under each of the two encodings, six rows making twelve lines. Both
  // counts are asserted first because the loop indexes both lists with the same k.
  ASSERT_EQ(lines.size(), 2 * std::size(rows));
  ASSERT_EQ(nkf.size(), 2 * std::size(rows));
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Row& row = rows[k % std::size(rows)];
    EXPECT_EQ(Unhex(lines[k]), tv::Utf16ToUtf8(row.text)) << row.name;
    EXPECT_EQ(nkf[k], tv::Utf16ToUtf8(row.text)) << row.name;
  }
}

TEST(JisConverters, EscapeCasesOfTheDecoders) {
  struct Row { const char* name; std::string in; std::string out; };
  // Some literals are split, as in "a\x0E" "6\x0F", because a hex escape takes in every hex digit
  // after it and "\x0E6" would be one character. The outgrowing row turns 82 bytes into 106: in
  // kanji state each "A " is half a character and a blank, two bytes that become three, so an
  // output buffer the size of the input would be too small.
  const Row jis[] = {
      {"plain", "abc", "abc"},
      {"jis-x0208", "\x1B$BF|K\\\x1B(B", "\x93\xFA\x96\x7B"},
      {"jis-c6226-1978", "\x1B$@F|\x1B(B", "\x93\xFA"},
      {"so-si-katakana", "a\x0E" "6\x0F" "b", "a\xB6" "b"},
      {"esc-paren-i", "\x1B(I6^\x1B(Ba", "\xB6\xDE" "a"},
      {"jis-roman-copied", "\x1B(J\\~\x1B(B", "\\~"},
      {"unknown-escape-copied", "\x1B$(Dxy\x1B(B", "\x1B$(Dxy"},
      {"crlf-resets-to-ascii", "\x1B$BF|\r\nF|", "\x93\xFA\r\nF|"},
      {"odd-last-byte", "\x1B$BF|K", "\x93\xFA\x81\x45"},
      {"cut-characters-outgrow-the-input", "\x1B$B" + Repeat("F|", 8) + Repeat("A ", 30) + "\x1B(B",
       Repeat("\x93\xFA", 8) + Repeat("\x81\x45 ", 30)},
      {"8bit-passes", "\x93\xFA", "\x93\xFA"},
  };
  for (const Row& row : jis) EXPECT_EQ(Hex(JisToSjis(row.in)), Hex(row.out)) << row.name;
  // The EUC rules at the edges: a three-byte 8F character gives one "・" (81 45), not one for each
  // byte. A lead byte with no trail also gives one, and must not swallow the CR that follows it,
  // or the line end would be lost.
  const Row euc[] = {
      {"kanji", "\xC6\xFC\xCB\xDC", "\x93\xFA\x96\x7B"},
      {"halfwidth-kana", "\x8E\xB6", "\xB6"},
      {"jis-x0212-three-bytes-one-dot", "\x8F\xB0\xA1" "a", "\x81\x45" "a"},
      {"lead-at-end", "a\xC6", "a\x81\x45"},
      {"lead-before-line-end", "\xC6\r\n", "\x81\x45\r\n"},
      {"ss3-at-end", "\x8F\xB0", "\x81\x45"},
  };
  for (const Row& row : euc) EXPECT_EQ(Hex(EucToSjis(row.in)), Hex(row.out)) << row.name;
}

// The JIS decoder takes plain and kanji runs many bytes at a time; it must give what the plain byte-by-byte
// reading of the escape rules gives, wherever a run starts, ends or is cut.
std::string JisToSjisByteByByte(const std::string& in) {
  // The second variable holds the state that SI goes back to. Escapes and line ends change only
  // the current state.
  enum class State { Plain, Kanji, Kana } state = State::Plain, saved = State::Plain;
  auto jis = [](unsigned char b) { return b >= 0x21 && b <= 0x7E; };
  std::string out;
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b == 0x1B) {
      const std::string seq = in.substr(i, 3);
      if (seq == "\x1B$B" || seq == "\x1B$@" || seq == "\x1B(B" || seq == "\x1B(J" || seq == "\x1B(I") {
        // Both "$" escapes (the 1978 and the later kanji set) lead to Kanji and "(I" to Kana,
        // which leaves "(B" and "(J" for Plain; JIS-Roman is thus copied as if it were ASCII.
        state = seq[1] == '$' ? State::Kanji : seq[2] == 'I' ? State::Kana : State::Plain;
        i += 3;
        continue;
      }
      // An unknown escape is copied whole and leaves the state alone: ESC, then bytes 20-2F, then
      // one final byte 30-7E. For "\x1B$(D" that is all four bytes. In kanji state this keeps its
      // letters from being decoded as half of a pair.
      std::size_t j = i + 1;
      while (j < in.size() && in[j] >= 0x20 && in[j] <= 0x2F) ++j;
      if (j < in.size() && in[j] >= 0x30 && in[j] <= 0x7E) ++j;
      out += in.substr(i, j - i);
      i = j;
    } else if (b == 0x0E) {
      // SO remembers where it came from, so kanji, SO, kana, SI goes on in kanji. A second SO
      // before the SI remembers Kana, and the SI then stays in it.
      saved = state;
      state = State::Kana;
      ++i;
    } else if (b == 0x0F) {
      state = saved;
      ++i;
    } else if (b == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      // A line end drops back to ASCII, so a missing closing escape spoils one line at most. A
      // lone CR does not reset; it falls through and is copied.
      state = State::Plain;
      out += "\r\n";
      i += 2;
    } else if (state == State::Kanji && jis(b) && i + 1 < in.size() && jis(static_cast<unsigned char>(in[i + 1]))) {
      const unsigned j2 = static_cast<unsigned char>(in[i + 1]);
      // Two JIS rows share one Shift_JIS lead byte. For 46 7C: (47 >> 1) + 70 = 93, all in hex.
      // Rows up to 5E end at lead 9F, and from 5F on the larger offset jumps to E0, past the bytes
      // used for halfwidth kana.
      out += static_cast<char>(((b + 1) >> 1) + (b <= 0x5E ? 0x70 : 0xB0));
      // An odd row takes the lower half of the trail bytes and an even row the upper half: 46 7C
      // gives 7C + 7E = FA, 4B 5C gives 5C + 1F = 7B. From 60 on an odd row adds 20 instead of 1F,
      // which skips the unused trail byte 7F.
      out += static_cast<char>(j2 + ((b & 1) != 0 ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E));
      i += 2;
    } else if (state == State::Kanji && jis(b)) {
      // Half a character becomes "・", and only this one byte is consumed. The next byte is read
      // afresh, so a blank, an escape or a CRLF after it keeps its meaning.
      out += "\x81\x45";
      ++i;
    } else {
      // Kana bytes 21-5F move up by 80 hex, so "6" (36) becomes B6. Everything else is copied,
      // including 8-bit bytes met in any state.
      out += static_cast<char>(state == State::Kana && b >= 0x21 && b <= 0x5F ? b + 0x80 : b);
      ++i;
    }
  }
  return out;
}

TEST(JisConverters, RunsDecodeAsByteByByte) {
  std::mt19937 random(11);
  // The cut escapes "\x1B$" and "\x1B" are there so that whatever is appended next completes or
  // breaks them, and the 8-bit pair so that a fast run has to stop in its middle.
  const std::string pieces[] = {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B$(D", "\x1B$", "\x1B",
                                "\x0E",   "\x0F",   "\r\n",   "\r",     " ",      "\x93\xFA", "Mail ", "~\\"};
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    // May be zero, so empty input is tried too. The loop stops only once the length is reached, so
    // a string can end somewhat past it.
    const std::size_t length = random() % 300;
    while (s.size() < length) {
      if (random() % 2) {
        s += pieces[random() % std::size(pieces)];
      } else {
        // A run of JIS bytes of any length, now and then an 8-bit or control byte in it.
        for (int k = static_cast<int>(random() % 40); k > 0; --k)
          s += random() % 50 ? static_cast<char>(0x21 + random() % 0x5E) : static_cast<char>(random() % 256);
      }
    }
    ASSERT_EQ(Hex(JisToSjis(s)), Hex(JisToSjisByteByByte(s))) << Hex(s);
  }
}

// Every JIS X 0208 code through our JIS and EUC decoders, against Python's iso2022_jp/euc_jp and shift_jis.
TEST(JisConverters, DecodersAgreeWithPythonOverJisX0208) {
  // Each output line has fixed columns, such as "467c 93fa 93fa": the JIS code, then its Shift_JIS
  // form by way of ISO-2022-JP and by way of EUC-JP. Codes that Python cannot convert print
  // nothing and go untested.
  const std::string out = RunPython(R"(
for j1 in range(0x21, 0x75):
    for j2 in range(0x21, 0x7F):
        try:
            a = (b'\x1b$B' + bytes([j1, j2]) + b'\x1b(B').decode('iso2022_jp').encode('shift_jis')
            b = bytes([j1 | 0x80, j2 | 0x80]).decode('euc_jp').encode('shift_jis')
            print('%02x%02x %s %s' % (j1, j2, a.hex(), b.hex()))
        except UnicodeError:
            pass
)");
  const auto lines = Lines(out);
  // Guards against an oracle that printed little or nothing, with which the loop would pass
  // without testing much.
  ASSERT_GT(lines.size(), 6800u);
  for (const std::string& line : lines) {
    const std::string code = Unhex(line.substr(0, 4));
    EXPECT_EQ(Hex(JisToSjis("\x1B$B" + code + "\x1B(B")), line.substr(5, 4)) << line;
    std::string euc = code;
    // EUC-JP is the same code with the high bit set in both bytes: 46 7C becomes C6 FC.
    for (char& c : euc) c = static_cast<char>(c | 0x80);
    EXPECT_EQ(Hex(EucToSjis(euc)), line.substr(10, 4)) << line;
  }
}

// The JIS encoder against nkf -Sj over JIS X 0208, NEC row 13 and the IBM rows.
TEST(JisConverters, EncoderAgreesWithNkfBesideTheDeliberateDifferences) {
  std::vector<unsigned> codes;
  auto addRange = [&](unsigned first, unsigned last) {
    for (unsigned c = first; c <= last; ++c) {
      const unsigned t = c & 0xFF;
      // Keeps only possible trail bytes, so a range can run across several lead bytes: after
      // 0x81FC the next code added is 0x8240, and 0x7F is skipped in each row.
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) codes.push_back(c);
    }
  };
  addRange(0x8140, 0x84BE);
  addRange(0x8740, 0x879C);
  addRange(0x889F, 0x9872);
  addRange(0x989F, 0x9FFC);
  addRange(0xE040, 0xEAA4);
  addRange(0xFA40, 0xFC4B);
  std::string input;
  for (unsigned c : codes) input += std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF), '\n'};
  const auto lines = Lines(codec_oracle::Run("nkf -Sj", input));
  // nkf must answer each input line with one line, even an empty one, because from here on codes
  // and answers are paired by index.
  ASSERT_EQ(lines.size(), codes.size());
  // Codes that nkf maps to a character and that the encoder maps to "・": the IBM rows' Roman numerals,
  // "¬", "∵" and the three symbols that also sit in NEC row 13; and the unassigned 0x8776-0x877D, which
  // nkf carries over by arithmetic.
  std::set<unsigned> expectedDifferences;
  for (unsigned c = 0x8776; c <= 0x877D; ++c) expectedDifferences.insert(c);
  for (unsigned c = 0xFA4A; c <= 0xFA54; ++c) expectedDifferences.insert(c);
  for (unsigned c = 0xFA58; c <= 0xFA5B; ++c) expectedDifferences.insert(c);
  int compared = 0;
  std::set<unsigned> mismatches;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Starts true, so the encoder has to clear it. It must do so even for codes that turn into "・"
    // here; compare the rows at the end, where the same "・" comes with failed set.
    bool failed = true;
    const std::string ours = SjisToJis(Bytes(codes[i]), failed);
    EXPECT_FALSE(failed) << std::hex << codes[i];
    if (lines[i].empty()) continue;  // a code nkf has no character for
    if (expectedDifferences.count(codes[i]) != 0) {
      // "!&" is JIS 21 26, the middle dot "・", which is 81 45 in Shift_JIS.
      EXPECT_EQ(ours, "\x1B$B!&\x1B(B") << std::hex << codes[i];
      continue;
    }
    // Mismatches are collected and compared as one list at the end, so a broken range shows up as
    // a single readable failure instead of thousands.
    if (ours != lines[i]) mismatches.insert(codes[i]);
    ++compared;
  }
  EXPECT_GT(compared, 7000);
  std::string list;
  for (unsigned c : mismatches) list += Hex(Bytes(c)) + " ";
  EXPECT_EQ(list, "");

  struct Row { const char* name; std::string sjis; std::string jis; bool failed; };
  // Here the expected bytes are fixed, not taken from nkf. B6 DE stays two characters, カ and a
  // separate voicing mark. A lone lead byte gives "・" but leaves the CR after it in place. Single
  // bytes with no JIS form vanish without setting failed, unlike the invalid double-byte codes.
  const Row differences[] = {
      {"halfwidth-kana-one-for-one", "\xB6\xDE", "\x1B$B%+!+\x1B(B", false},
      {"nec-selected-row-is-invalid", "\xED\x40", "\x1B$B!&\x1B(B", true},
      {"beyond-row-8", "\x84\xBF", "\x1B$B!&\x1B(B", true},
      {"lone-lead-keeps-next-byte", "\x93\r\n", "\x1B$B!&\x1B(B\r\n", true},
      {"single-bytes-without-jis-form-dropped", "a\x80\xA0\xFD" "b", "ab", false},
  };
  for (const Row& row : differences) {
    bool failed = !row.failed;
    EXPECT_EQ(Hex(SjisToJis(row.sjis, failed)), Hex(row.jis)) << row.name;
    EXPECT_EQ(failed, row.failed) << row.name;
  }
}

TEST(OwnConverters, HzAndIso2022KrBothWaysAgainstPython) {
  struct Row { const char* codec; std::u16string text; };
  const Row rows[] = {
      {"hz", u"中文 a~b 邮件"}, {"hz", u"纯中文"}, {"hz", u"ascii only ~"},
      {"iso2022_kr", u"한국어 abc"}, {"iso2022_kr", u"메일\r\n두 줄"},
  };
  // Each token is "codec:hex of the UTF-8 text". The hex matters because the script splits at
  // white space and the texts contain blanks and a CRLF.
  std::string script = "import sys\nfor line in sys.stdin.read().split():\n"
                       "    codec, text = line.split(':')\n"
                       "    print(bytes.fromhex(text).decode('utf-8').encode(codec).hex())\n";
  std::string input;
  for (const Row& row : rows) input += std::string(row.codec) + ":" + Hex(tv::Utf16ToUtf8(row.text)) + "\n";
  const auto lines = Lines(RunPython(script, input));
  ASSERT_EQ(lines.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].codec);
    const bool hz = std::string(rows[i].codec) == "hz";
    const std::string python = Unhex(lines[i]);
    // Python's bytes go through our decoder here, and the text through our encoder below, whose
    // bytes must equal Python's exactly. Errors that cancel out in a round trip of our own
    // therefore still show.
    EXPECT_EQ(hz ? HzToWide(python) : Iso2022KrToWide(python), rows[i].text);
    bool failed = true;
    EXPECT_EQ(Hex(hz ? WideToHz(rows[i].text, failed) : WideToIso2022Kr(rows[i].text, failed)), lines[i]);
    EXPECT_FALSE(failed);
  }
  struct Case { const char* name; std::string in; std::u16string out; };
  // VP is 中 in GB2312 without the high bits. "~" before a line end joins the lines and stays in
  // Chinese, while a bare CRLF returns to ASCII, so the ND after it is two plain letters. A lone
  // last byte is kept as it is.
  const Case hzCases[] = {
      {"line-continuation", "~{VP~}~\r\nND", u"中ND"},
      {"crlf-leaves-gb", "~{VP\r\nND", u"中\r\nND"},
      {"odd-last-byte", "~{VPN", u"中N"},
  };
  for (const Case& c : hzCases) EXPECT_EQ(HzToWide(c.in), c.out) << c.name;
  // GQ is 한 in 7-bit form. SO counts only once the charset has been designated; before that it is
  // removed and the letters stay letters. As in HZ, a CRLF ends the double-byte state.
  const Case krCases[] = {
      {"so-without-designation", "\x0EGQ\x0F", u"GQ"},
      {"crlf-leaves-double-byte", "\x1B$)C\x0EGQ\r\nGQ", u"한\r\nGQ"},
      {"other-escape-copied", "\x1B(Ba", u"\x1B(Ba"},
  };
  for (const Case& c : krCases) EXPECT_EQ(Iso2022KrToWide(c.in), c.out) << c.name;
  bool failed = false;
  (void)WideToIso2022Kr(u"똠", failed);  // a code outside KS X 1001 cannot go 7-bit
  EXPECT_TRUE(failed);
}

// Header values against Python's decode_header/make_header.
TEST(DecodeHeaderField, AgreesWithPythonEmail) {
  auto b64 = [](const std::string& bytes) { return Base64Encode(bytes); };
  const std::string jis = "\x1B$BF|K\\8l%F%9%H\x1B(B";  // 日本語テスト
  const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC";   // 日本
  // The split words test joining before decoding. Cutting the JIS bytes at 8 leaves the first half
  // of a character ("8" of "8l") in one word and the rest, without its opening escape, in the
  // next; the UTF-8 row cuts 日 after two of its three bytes. Decoding each word on its own would
  // garble both.
  const std::string values[] = {
      "(=?ISO-8859-1?Q?a?=)",
      "(=?ISO-8859-1?Q?a?= b)",
      "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)",
      "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)",
      "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)",
      "(=?ISO-8859-1?Q?a_b?=)",
      "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)",
      "=?iso-8859-1?q?caf=e9_au_lait?=",
      "=?UTF-8?B?" + b64(utf8) + "?= and =?UTF-8?B?" + b64("\xE8\xAA\x9E") + "?=",
      "=?ISO-2022-JP?B?" + b64(jis.substr(0, 8)) + "?= =?ISO-2022-JP?B?" + b64(jis.substr(8)) + "?=",
      "=?UTF-8?B?" + b64(utf8.substr(0, 2)) + "?=\r\n =?UTF-8?B?" + b64(utf8.substr(2)) + "?=",
      "=?utf-8?q?a=0D=0Ab?=",
      "plain words only",
      "Re: =?ISO-2022-JP?B?" + b64(jis) + "?= [ml:123]",
  };
  std::string input;
  for (const std::string& v : values) input += Hex(v) + "\n";
  const auto lines = Lines(RunPython(R"(
import sys
from email.header import decode_header, make_header
for line in sys.stdin.read().split():
    print(str(make_header(decode_header(bytes.fromhex(line).decode('ascii')))).encode('utf-8').hex())
)", input));
  ASSERT_EQ(lines.size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    std::u16string expected = tv::Utf8ToUtf16(Unhex(lines[i]));
    // Decoded text never holds a line end: it would become a header line of a reply.
    for (char16_t& c : expected) {
      // One blank for each character, so the CRLF encoded as "=0D=0A" gives two blanks between a
      // and b.
      if (c == u'\r' || c == u'\n') c = u' ';
    }
    TMimeCharSet charset = mcsUnKnown;
    EXPECT_EQ(tv::Utf16ToUtf8(DecodeHeaderField(values[i], true, charset)), tv::Utf16ToUtf8(expected))
        << values[i];
  }
}

TEST(DecodeHeaderField, CharsetFlagRawTextAndUndecodedCharsets) {
  struct Row { const char* name; std::string value; std::u16string text; TMimeCharSet charset; };
  // The flag reports the charset of the last word, even where the word is shown as received, as
  // with 8859-5. The word with encoding letter x stays in the text and leaves the flag at
  // US-ASCII, as raw Shift_JIS does. Blanks between raw JIS text and a word disappear, but a run
  // of them between a word and plain ASCII shrinks to one.
  const Row rows[] = {
      {"no-word", "hello", u"hello", mcsUS_ASCII},
      {"8859-5-shown-as-received", "=?iso-8859-5?Q?=D0=B0?=", u"=?iso-8859-5?Q?=D0=B0?=", mcsISO_8859_5},
      {"raw-sjis", "\x93\xFA\x96\x7B", u"日本", mcsUS_ASCII},
      {"raw-jis-beside-word", "\x1B$BF|\x1B(B =?UTF-8?B?5pys?=", u"日本", mcsUTF_8},
      {"last-word-sets-flag", "=?UTF-8?B?5pel?= =?ISO-2022-JP?B?GyRCS1wbKEI=?=", u"日本", mcsISO_2022_JP},
      {"unknown-letter-dropped", "a =?utf-8?x?abc?= b", u"a =?utf-8?x?abc?= b", mcsUS_ASCII},
      {"nul-and-tab-blanked", "=?utf-8?q?a=00b=09c?=", u"a b c", mcsUTF_8},
      // Each blank looked back over the whole run so far: minutes for a hostile subject.
      {"long-plain-run-then-many-blanks", std::string(100000, 'a') + "\x82\xA0" + Repeat(" \x82\xA0", 100000),
       std::u16string(100000, u'a') + u"あ" + [] {
         std::u16string out;
         for (int k = 0; k < 100000; ++k) out += u" あ";
         return out;
       }(), mcsUS_ASCII},
      {"many-blanks-after-a-word", "=?utf-8?q?a?=" + std::string(300000, ' ') + "b", u"a b", mcsUTF_8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMimeCharSet charset = mcsUnKnown;
    EXPECT_EQ(DecodeHeaderField(row.value, true, charset), row.text);
    EXPECT_EQ(charset, row.charset);
  }
  TMimeCharSet charset = mcsUnKnown;
  // The narrow variant returns Shift_JIS bytes: 日 is 93 FA.
  EXPECT_EQ(DecodeHeaderFieldA("=?UTF-8?B?5pel?=", true, charset), "\x93\xFA");
}

TEST(DetectRawCharset, FirstEscapeFormWins) {
  struct Row { const char* name; std::string in; std::u16string out; TMimeCharSet charset; };
  // Empty text alone does not mean that nothing was found: "~{~}" is recognised as HZ and also
  // decodes to nothing. The charset tells the two apart, being US-ASCII when no form matched. HZ
  // needs a close somewhere after an open, so unclosed opens remain in the text as plain
  // characters.
  const Row rows[] = {
      {"hz", "a ~{VP~} b", u"a 中 b", mcsGB2312HZ},
      {"hz-unclosed-is-not-hz", "a ~{VP", u"", mcsUS_ASCII},
      {"iso-2022-kr", "\x1B$)C\x0EGQ\x0F", u"한", mcsISO_2022_KR},
      {"iso-2022-jp", "x \x1B$BF|\x1B(B", u"x 日", mcsISO_2022_JP},
      {"nothing", "plain", u"", mcsUS_ASCII},
      {"hz-close-before-the-open-is-not-hz", "a ~} ~{VP", u"", mcsUS_ASCII},
      {"hz-open-right-before-close", "~{~}", u"", mcsGB2312HZ},
      // Each open looked for its close once made this quadratic: minutes for a hostile subject.
      {"many-unclosed-opens-then-jis", Repeat("~{", 200000) + "\x1B$BF|\x1B(B",
       [] {
         std::u16string out;
         for (int k = 0; k < 200000; ++k) out += u"~{";
         return out + u"日";
       }(), mcsISO_2022_JP},
  };
  for (const Row& row : rows) {
    TMimeCharSet charset = mcsUnKnown;
    EXPECT_EQ(DetectRawCharset(row.in, charset), row.out) << row.name;
    EXPECT_EQ(charset, row.charset) << row.name;
  }
}

TEST(CharsetHelpers, FileNamesCommentsAndFields) {
  EXPECT_EQ(SanitizeFileName("a:b?.txt"), tv::Sjis(u8"a：b？.txt"));
  EXPECT_EQ(SanitizeFileName("  \t "), "");
  // Separators turn into their fullwidth forms, while line ends are dropped and the blanks at both
  // ends cut off.
  EXPECT_EQ(SanitizeFileName(" x\\y/z\r\n|\"<>*;, "), tv::Sjis(u8"x￥y／z｜＂＜＞＊；，"));
  // A trail byte 0x5C ("ソ") is part of its character, not a backslash.
  EXPECT_EQ(SanitizeFileName(tv::Sjis(u8"ソフト\\表")), tv::Sjis(u8"ソフト￥表"));
  // A stray lead byte does not carry a separator through with it.
  EXPECT_EQ(SanitizeFileName("\x81/.."), "\x81" + tv::Sjis(u8"／") + "..");

  // Nested comments go as one piece and the blanks on either side both stay, hence the two before
  // 10:00. Escaped parentheses do not open a comment.
  EXPECT_EQ(RemoveComments(u"Tue, 1 Jul 2003 (JST (nested)) 10:00 \\(kept\\)"), u"Tue, 1 Jul 2003  10:00 \\(kept\\)");
  EXPECT_TRUE(IsAsciiText("abc\x7F"));
  EXPECT_FALSE(IsAsciiText("abc\x80"));
  EXPECT_TRUE(IsAsciiWide(u"abc~"));
  // The two checks differ at 0x7F: the byte version accepts it, the wide one refuses it.
  EXPECT_FALSE(IsAsciiWide(u"abc\x7F"));

  const AnsiString field = "text/plain;\r\n filename=\"x;y\"; name=\"a.txt\"\r\nX-Next: 1";
  // The CRLF before " filename" is a fold, since a blank follows it, so the field ends only at the
  // CRLF before X-Next.
  EXPECT_EQ(FieldEnd(field), field.find("\r\nX-Next"));
  std::size_t start = 0, length = 0;
  // "name" must not match the tail of "filename", nor may the semicolon inside "x;y" end a
  // parameter. The span includes the quotes, which the caller has to strip.
  ASSERT_TRUE(ParamSpan(field, "name", start, length));
  EXPECT_EQ(field.substr(start, length), "\"a.txt\"");
  ASSERT_TRUE(ParamSpan(field, "FILENAME", start, length));
  EXPECT_EQ(field.substr(start, length), "\"x;y\"");
  EXPECT_FALSE(ParamSpan(field, "next", start, length));
}

TEST(PzConv, DecodesIsoWordsWithTheEngineDecoders) {
  TPzConv conv;
  struct Row { const char* name; std::string in; std::string out; };
  // The results are Shift_JIS bytes. Unlike DecodeHeaderField, this decoder keeps the blank
  // between two encoded words. "QQ==" must give the single byte "A", with no zero bytes from the
  // padding.
  const Row rows[] = {
      {"no-words-unchanged", "plain ?text", "plain ?text"},
      {"word", "=?iso-2022-jp?B?GyRCRnxLXBsoQg==?= x", "\x93\xFA\x96\x7B x"},
      {"blank-between-words-kept", "=?ISO-2022-JP?B?GyRCRnwbKEI=?= =?ISO-2022-JP?B?GyRCS1wbKEI=?=",
       "\x93\xFA \x96\x7B"},
      {"adjacent-word-not-recognised", "=?ISO-2022-JP?B?GyRCRnwbKEI=?==?ISO-2022-JP?B?GyRCS1wbKEI=?=",
       "\x93\xFA=?ISO-2022-JP?B?GyRCS1wbKEI="},
      {"padding-gives-no-extra-byte", "=?ISO-2022-JP?B?QQ==?=", "A"},
  };
  for (const Row& row : rows) EXPECT_EQ(Hex(conv.DecodeHeader(row.in)), Hex(row.out)) << row.name;
}

// Nothing raises or reads out of bounds on hostile input (run under AddressSanitizer too).
TEST(CharsetConversion, RandomBytesThroughEveryDecoder) {
  std::mt19937 random(7);
  const std::string alphabet = "\x1B$()BJI@C~{}\x0E\x0F\r\n =?QqBb_%'\"*;\x8E\x8F\xA4\xC6\x81\x5C";
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      // About two bytes in three come from the alphabet of escape and header-word characters,
      // since purely random bytes would seldom get past the first check of a decoder.
      s += random() % 3 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    TMimeCharSet charset = mcsUnKnown;
    (void)JisToSjis(s);
    (void)EucToSjis(s);
    (void)HzToWide(s);
    (void)Iso2022KrToWide(s);
    (void)DecodeHeaderField(s, round % 2 == 0, charset);
    (void)DetectRawCharset(s, charset);
    (void)SanitizeFileName(s);
    bool failed = false;
    (void)SjisToJis(s, failed);
    (void)TPzConv().DecodeHeader(s);
    // Runs decoders chosen by charset name on the same bytes, with "x" standing for a name that no
    // charset has.
    for (const char* name : {"euc-jp", "utf-7", "hz-gb-2312", "iso-2022-kr", "big5", "x"}) {
      (void)CharsetBytesToWide(name, s, s, charset);
    }
  }
  // The results are thrown away on purpose: reaching this line without an exception or a crash is
  // the whole check.
  SUCCEED();
}

}  // namespace
