/*
 * Checks the text codings that mail needs: Base64, Q, quoted-printable and UU coding, encoded
 * words, header folding, RFC 2231 parameters, and the zone and boundary texts. Fixed tables pin
 * down the edge cases, while seeded random bytes cover the combinations no table lists. Where
 * possible the encoder's output is read by Python or nkf instead of this program's own decoder, so
 * an error made in both directions still shows. Data crosses to Python as one hex line for each
 * case, and the answers come back in the same order. Tests that depend on the time fix the clock
 * and the zone first.
 */
#include "mail/QelMimeUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "tests/mail/CodecOracle.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

using codec_oracle::Hex;
using codec_oracle::Lines;
using codec_oracle::RunPython;
using codec_oracle::Unhex;

using tvtest::ScopedTimeZone;

// About half the bytes come from the favourites and the rest from the full byte range, so the
// awkward characters turn up often. The favourites must not be empty, since their size is used as
// a divisor. The tests pass a generator with a fixed seed, so a failing input comes back on the
// next run.
std::string RandomBytes(std::mt19937& random, std::size_t length, const std::string& favourites) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) {
    s += random() % 2 ? favourites[random() % favourites.size()] : static_cast<char>(random() % 256);
  }
  return s;
}

TEST(Base64, Rfc4648VectorsBlanksJunkAndTruncation) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},         {"f", "Zg=="},       {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
  }
  struct Row { const char* name; std::string in; std::string out; };
  // Each Base64 character carries six bits. The stray "Y" after "Zm9v" is therefore too short for
  // a byte and is dropped, while the unpadded "Yg" has twelve bits and still gives "b". Decoding
  // ends at the first padding, so the "Zm8=" after "Zg==" is ignored. The literal with \x80 is cut
  // in two because the "F" after it would otherwise be read as a further hex digit.
  const Row rows[] = {
      {"line-breaks", "Zm9v\r\nYmFy\r\n", "foobar"},   {"blanks", " Zm 9v\tYg== ", "foob"},
      {"junk-skipped", "Zm9v!!*Ym\x80" "Fy", "foobar"}, {"unpadded", "Zm9vYg", "foob"},
      {"one-stray-char", "Zm9vY", "foo"},               {"stops-at-padding", "Zg==Zm8=", "f"},
      {"only-junk", "@@@", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Base64Decode(row.in), row.out) << row.name;
}

// Whole groups are decoded several at a time; junk between any two characters must not change the bytes.
TEST(Base64, JunkAnywhereDecodesAsWithout) {
  std::mt19937 random(21);
  // None of these is a Base64 letter or the padding sign, so the expected bytes stay the same. The
  // plain lengths run from 0 to 199 and so meet each of the three possible endings, and junk can
  // also fall just before or between the padding signs.
  const std::string junk = " \r\n\t!*\x80@";
  for (int round = 0; round < 2000; ++round) {
    std::string plain(random() % 200, '\0');
    for (char& c : plain) c = static_cast<char>(random());
    std::string text;
    for (char c : Base64Encode(plain)) {
      while (random() % 6 == 0) text += junk[random() % junk.size()];
      text += c;
    }
    ASSERT_EQ(Base64Decode(text), plain) << text;
  }
}

TEST(QEncoding, SafeCharactersOnlyAndTolerantDecoding) {
  struct Row { std::string in; std::string out; };
  // A blank is written as =20, not as the underscore that Q coding also allows, and a real
  // underscore is escaped because a reader would take it for a blank.
  const Row encode[] = {{" ", "=20"},   {"?", "=3F"},      {"_", "=5F"},       {"\x1B", "=1B"},
                        {"\t", "=09"},  {"=", "=3D"},      {"aZ09!*+-/", "aZ09!*+-/"}, {"\xE9", "=E9"}};
  for (const Row& row : encode) EXPECT_EQ(QEncode(row.in), row.out) << row.in;
  // Hex digits are accepted in either case, and an "=" before a line end is a soft break that
  // vanishes with it. An escape cut off by the end of the text stays as it is, but "=zz" is taken
  // as an escape although its digits are not hex, and is replaced by one character.
  const Row decode[] = {{"=e9", "\xE9"}, {"=20", " "},  {"a=", "a="},    {"=4", "=4"},
                        {"=zz1", " 1"},  {"a=\r\nb", "ab"}, {"x=3D=3d", "x=="}};
  for (const Row& row : decode) EXPECT_EQ(QDecode(row.in), row.out) << row.in;
}

// Random bytes (blanks before line ends, lone CR and LF, "=", 8-bit, long lines) encoded and read back
// by Python's quopri.
TEST(QuotedPrintable, PythonReadsBackRandomBytes) {
  std::mt19937 random(11);
  // The fixed inputs force the hard cases: lines that must be broken, blanks before a line end or
  // at the end of the text, CR and LF standing alone, and a long run in which every byte needs an
  // escape.
  std::vector<std::string> inputs = {std::string(200, 'a'), std::string(100, ' ') + "x", "a \r\nb\t\r\n",
                                     "tail blank ", "=\r=\n=", std::string(150, '\xE9')};
  for (int i = 0; i < 150; ++i) inputs.push_back(RandomBytes(random, random() % 300, " \t\r\n=aaaaaaa.\xFF"));
  std::string input;
  // Hex keeps line ends and zero bytes in the data from being taken for the end of a case. An
  // empty input becomes an empty line, which is why the script splits at the line feed and drops
  // just the last piece.
  for (const std::string& s : inputs) input += Hex(QuotedPrintableEncode(s)) + "\n";
  const auto lines = Lines(RunPython(R"(
import sys, quopri
for line in sys.stdin.read().split('\n')[:-1]:
    print(quopri.decodestring(bytes.fromhex(line)).hex())
)", input));
  // A missing answer would make the loop below index past the end, so a wrong count stops the test
  // here.
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& expected = inputs[i];
    const std::string encoded = QuotedPrintableEncode(inputs[i]);
    EXPECT_EQ(lines[i], Hex(expected)) << Hex(encoded);
    for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << i;
  }
}

TEST(UUEncoding, PythonBinasciiReadsItAndItReadsItself) {
  std::mt19937 random(5);
  // A UU line holds up to 45 bytes, so 45 fills one line exactly and 46 needs a second line with a
  // single byte. Lengths 1 and 2 leave an incomplete group of three.
  std::vector<std::string> inputs = {"", "a", "ab", "abc", std::string(45, '\0'), std::string(46, 'x')};
  for (int i = 0; i < 20; ++i) inputs.push_back(RandomBytes(random, random() % 200, std::string(1, '\0')));
  std::string input;
  for (const std::string& s : inputs) input += Hex(UUEncode(s)) + "\n";
  const auto lines = Lines(RunPython(R"(
import sys, binascii
for line in sys.stdin.read().split('\n')[:-1]:
    out = b''
    for l in bytes.fromhex(line).split(b'\r\n'):
        if l:
            out += binascii.a2b_uu(l)
    print(out.hex())
)", input));
  ASSERT_EQ(lines.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(lines[i], Hex(inputs[i]));
    EXPECT_EQ(UUDecode(UUEncode(inputs[i])), inputs[i]);
    // Zero bits may be written as a blank in UU coding, and mail programs tend to trim blanks. The
    // encoder must use another character, and inputs full of zero bytes test that.
    EXPECT_EQ(UUEncode(inputs[i]).find(' '), std::string::npos);
  }
  // The first character gives the length as its code less 32, so "#" means 3 bytes. "86)C" stands
  // for the values 24, 22, 9 and 35, whose bits join to 97, 98 and 99, which is "abc". "M"
  // announces 45 bytes with no data behind it, and the missing ones come out as zeros.
  EXPECT_EQ(UUDecode("#86)C\r\n"), "abc");
  EXPECT_EQ(UUDecode("M"), std::string(45, '\0'));  // a line cut short never reads past its end
}

// Decodes each word by itself, so the caller can see where the encoder cut the text. Decoding the
// whole string at once would join the neighbouring words and hide the cuts. Words must be
// separated by a single blank.
std::vector<std::u16string> DecodedWords(const AnsiString& words) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string::npos) end = words.size();
    TMimeCharSet charset = mcsUnKnown;
    out.push_back(DecodeHeaderField(words.substr(start, end - start), true, charset));
    start = end + 1;
  }
  return out;
}

TEST(EncodedWords, PiecesOfTenThenThirteenNeverSplittingAPair) {
  const std::u16string thirty = u"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ";
  // Thirty characters are cut into 10, then 13, then the remaining 7.
  EXPECT_EQ(DecodedWords(EncodeWords(mcsISO_2022_JP, thirty)),
            (std::vector<std::u16string>{thirty.substr(0, 10), thirty.substr(10, 13), thirty.substr(23)}));
  // Nine digits come first, so the emoji's two units are the tenth and the eleventh. A cut after
  // ten would leave half a pair in each word, so the first piece gives way and ends after nine.
  const std::u16string emoji = u"123456789\U0001F600abc";  // the pair straddles unit 10
  const auto words = DecodedWords(EncodeWords(mcsUTF_8, emoji));
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0], u"123456789");
  EXPECT_EQ(words[1], u"\U0001F600abc");
  // Empty text gives no word at all, not an encoded word with nothing in it.
  EXPECT_EQ(EncodeWord(mcsISO_2022_JP, u""), "");
  EXPECT_EQ(EncodeWord(mcsISO_8859_1, u"caf\u00E9?_"), "=?ISO-8859-1?Q?caf=E9=3F=5F?=");
}

TEST(Folding, SplitFoldAndJoin) {
  // The length is 40 + 1 + 10 + 1 + 6 = 58, the shortest that gets folded here; with one character
  // less the line stays whole. The break falls at the last blank, index 51, and that blank opens
  // the next line, as a continuation line requires.
  const std::string line58 = std::string(40, 'a') + " " + std::string(10, 'b') + " " + std::string(6, 'c');
  ASSERT_EQ(line58.size(), 58u);
  EXPECT_EQ(FoldHeader(line58, "", " \t"), line58.substr(0, 51) + "\r\n" + line58.substr(51));
  EXPECT_EQ(FoldHeader(line58.substr(0, 57), "", " \t"), line58.substr(0, 57));
  const std::string noBlank = std::string(80, 'x');
  EXPECT_EQ(FoldHeader(noBlank, "", " \t"), noBlank);
  // Only the blank after index 58 is left: the search runs forward.
  const std::string late = std::string(70, 'x') + " tail";
  EXPECT_EQ(FoldHeader(late, "", " \t"), std::string(70, 'x') + "\r\n tail");
  // Every piece after the first starts with a blank, and none is longer than the limit allows.
  const std::string words = "=?ISO-2022-JP?B?GyRCJCIkJCQmJCgkKiQrJC0kLyQxJDMbKEI=?= "
                            "=?ISO-2022-JP?B?GyRCJDUkNyQ5JDskPSQ/JEEkRCREJEYkSCRKJEsbKEI=?= tail";
  const std::string folded = FoldHeader(words, "", " \t");
  // The first word is 54 characters long and fills the first line. The second is 63 with its
  // blank, over the usual limit, but it has no blank inside to break at, so the next break comes
  // before "tail".
  const std::size_t tail = words.rfind(" tail");
  EXPECT_EQ(folded, words.substr(0, 54) + "\r\n" + words.substr(54, tail - 54) + "\r\n" + words.substr(tail));

  AnsiString head, rest;
  // A break character from the first set stays with the head, and one from the second set goes to
  // the rest. The comma inside the quotes is no break. The next one is the 23rd character, beyond
  // the limit of 20, so it is found by searching forward.
  SplitAtBreak("\"Doe, J\" <j@x.example>, k@y.example, l@z.example, m@w.example", 20, ",", "", head, rest);
  EXPECT_EQ(head, "\"Doe, J\" <j@x.example>,");
  EXPECT_EQ(rest, " k@y.example, l@z.example, m@w.example");

  struct Row { const char* left; const char* right; const char* joined; };
  // An encoded word must be set apart from its neighbour by a blank, or a reader will not
  // recognise it. The blank is added when one side is an encoded word, but not where a blank
  // already stands or the other side is empty. A bare "?=" is not an encoded word, and plain text
  // is joined directly.
  const Row rows[] = {{"a", "=?x?B?QQ==?=", "a =?x?B?QQ==?="}, {"a ", "=?x?B?QQ==?=", "a =?x?B?QQ==?="},
                      {"", "=?x?B?QQ==?=", "=?x?B?QQ==?="},    {"=?x?B?QQ==?=", "b", "=?x?B?QQ==?= b"},
                      {"?=", "b", "?=b"},                        {"a", "b", "ab"}};
  for (const Row& row : rows) EXPECT_EQ(JoinWords(row.left, row.right), row.joined) << row.left << row.right;
}

TEST(HeaderEncoding, LatinLettersAndLineEndsAreEncoded) {
  TMimeCharSet charset = mcsISO_2022_JP;
  const AnsiString encoded = EncodeHeaderPhrase(u"3×4 = 12, 25°C", charset, true, true);
  for (char c : encoded) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << encoded;
  TMimeCharSet met = mcsUnKnown;
  // The signs × and ° must come back as the same characters, not as full-width or plain
  // lookalikes.
  EXPECT_EQ(DecodeHeaderField(encoded, true, met), u"3×4 = 12, 25°C");
  // A line end in the text must not open a header line of its own.
  const AnsiString injected = EncodeHeaderText(u"hello\r\nBcc: victim@example.com", mcsISO_2022_JP);
  EXPECT_EQ(injected.find("\r\nBcc"), std::string::npos);
  EXPECT_EQ(EncodeHeaderText(u"Plain text", mcsISO_2022_JP), "Plain text");
}

// Subjects made by the encoder, read back by Python's email package (policy=default).
TEST(HeaderEncoding, SubjectsRoundTripThroughPythonEmail) {
  const std::u16string subjects[] = {
      u"【重要】来週の会議の議題について（第二回）：資料の確認と出欠のご連絡をお願いします",
      u"Re: 3×4 の計算と 25°C の件", u"絵文字 \U0001F600 入りの件名です", u"plain ascii subject",
      u"Mixed 日本語 and English words, with a long tail to force folding of the header line",
      u"한국어 메일 제목", u"~tilde~ and ～wave～",
  };
  std::string input;
  for (const std::u16string& subject : subjects) {
    // The encoder can change the charset it is given, so it is set again for each subject.
    // Otherwise one that needed UTF-8 would change how the following ones are written.
    TMimeCharSet charset = mcsISO_2022_JP;
    const AnsiString encoded = "Subject: " + EncodeHeaderPhrase(subject, charset, true, true);
    for (const std::string& line : Lines(encoded + "\n")) {
      EXPECT_LE(line.size(), 78u + 1) << line;  // + the CR before the LF
    }
    for (char c : encoded) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << encoded;
    // Matches one whole encoded word with its delimiters. RFC 2047 allows 75 characters for it,
    // and readers may leave a longer one undecoded.
    const std::regex word(R"(=\?[^?]*\?[BbQq]\?[^?]*\?=)");
    for (auto it = std::sregex_iterator(encoded.begin(), encoded.end(), word); it != std::sregex_iterator(); ++it) {
      EXPECT_LE(it->length(), 75) << it->str();
    }
    input += Hex(encoded + "\r\n\r\nbody\r\n") + "\n";
  }
  const auto lines = Lines(RunPython(R"(
import sys, email
from email import policy
for line in sys.stdin.read().split():
    msg = email.message_from_bytes(bytes.fromhex(line), policy=policy.default)
    print(str(msg['subject']).encode('utf-8').hex())
)", input));
  ASSERT_EQ(lines.size(), std::size(subjects));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Python reads JIS 0x2141 as the JIS table's WAVE DASH where CP932 has FULLWIDTH TILDE.
    std::u16string expected = subjects[i];
    for (char16_t& c : expected) {
      if (c == u'\uFF5E') c = u'\u301C';
    }
    EXPECT_EQ(Unhex(lines[i]), tv::Utf16ToUtf8(expected));
  }

  // Python reads ISO-2022-JP strictly and refuses NEC row 13 there: such a field goes in UTF-8, which nkf
  // reads too.
  TMimeCharSet charset = mcsISO_2022_JP;
  // The charset argument also reports the choice: it goes in as ISO-2022-JP and comes back as
  // UTF-8, so the caller can label the rest of the message to match.
  const AnsiString nec = EncodeHeaderPhrase(u"①Ⅱ㈱の件", charset, true, true);
  EXPECT_EQ(charset, mcsUTF_8);
  EXPECT_EQ(codec_oracle::Run("nkf -mw", nec), "\xE2\x91\xA0\xE2\x85\xA1\xE3\x88\xB1\xE3\x81\xAE\xE4\xBB\xB6");
}

TEST(Rfc2231, PercentCodingAndParametersReadByPython) {
  // Letters stay as they are, while the blank, the hyphen and the 8-bit byte become a percent sign
  // with two upper-case hex digits.
  EXPECT_EQ(PercentEncode("a b-\xE6"), "a%20b%2D%E6");
  struct Row { std::string in; std::string out; };
  // An escape cut off by the end of the text, such as "%4" or a lone "%", is kept as written.
  const Row decode[] = {{"%41", "A"}, {"%E3%81%82", "\xE3\x81\x82"}, {"%e3", "\xE3"}, {"a%41", "aA"},
                        {"%4", "%4"}, {"%zz1", " 1"},                {"%", "%"}};
  // Both sides are turned to hex, so a mismatch in bytes that cannot be printed is still readable
  // in the failure message.
  for (const Row& row : decode) EXPECT_EQ(Hex(PercentDecode(row.in)), Hex(row.out)) << row.in;

  bool failed = false;
  TMimeCharSet jis = mcsISO_2022_JP;
  const std::string jisName = WideToCharsetBytes(u"日本語の長い添付ファイル名です.pdf", jis, failed, false);
  // 65000 is the Windows code page number of UTF-7.
  const std::string utf7Name = tv::FromWide(65000, u"한국어 파일.txt");
  struct Param { std::string charset; std::string value; std::u16string expected; };
  // The first row leaves the expected text empty because its value is plain ASCII and is compared
  // directly. It is long and holds quotes and a backslash, so splitting and escaping are both put
  // to the test.
  const Param params[] = {
      {"us-ascii", std::string(50, 'a') + " \"q\" \\.txt", u"", },
      {"iso-2022-jp", jisName, u"日本語の長い添付ファイル名です.pdf"},
      {"utf-7", utf7Name, u"한국어 파일.txt"},
  };
  std::string input;
  for (const Param& p : params) {
    // The parameter text starts with a blank, as the last check of this test shows. That blank
    // makes it a continuation of the line above; without it the parameter would be read as a new
    // header field.
    const std::string header = "Content-Disposition: attachment;\r\n" +
                               Rfc2231Param("filename", p.charset, PercentEncode(p.value)) + "\r\n\r\nbody\r\n";
    input += Hex(header) + "\n";
  }
  const auto lines = Lines(RunPython(R"(
import sys, email
for line in sys.stdin.read().split():
    msg = email.message_from_bytes(bytes.fromhex(line))
    print(msg.get_filename().encode('utf-8').hex())
)", input));
  ASSERT_EQ(lines.size(), std::size(params));
  EXPECT_EQ(Unhex(lines[0]), params[0].value);
  EXPECT_EQ(Unhex(lines[1]), tv::Utf16ToUtf8(params[1].expected));
  EXPECT_EQ(Unhex(lines[2]), tv::Utf16ToUtf8(params[2].expected));
  // A short ASCII value is not left in percent form. It is decoded to a"b and written as a quoted
  // string, with the inner quote escaped by a backslash.
  EXPECT_EQ(Rfc2231Param("name", "us-ascii", "a%22b"), " name=\"a\\\"b\"");
}

TEST(Rfc2231, ValuesReadBack) {
  struct Row { const char* name; std::string header; const char* field; const char* param; std::string value; };
  // Numbered pieces are joined in order, and the percent escapes are decoded in those whose name
  // ends in a star. Apostrophes separate charset and language only in such a starred value, so
  // "Bob's and Tom's.doc" stays whole. A search for "name" must not match inside "filename", and a
  // semicolon within quotes does not end the value. Results are CP932 bytes, and an absent field
  // or parameter gives an empty string.
  const Row rows[] = {
      {"rfc2231-charset-language",
       "\r\nContent-Type: application/x-stuff;\r\n title*=us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A\r\n",
       "\r\ncontent-type:", "title", "This is ***fun***"},
      {"rfc2231-continuations",
       "\r\nContent-Type: application/x-stuff;\r\n title*0*=us-ascii'en'This%20is%20even%20more%20;\r\n"
       " title*1*=%2A%2A%2Afun%2A%2A%2A%20;\r\n title*2=\"isn't it!\"\r\n",
       "\r\ncontent-type:", "title", "This is even more ***fun*** isn't it!"},
      {"utf8-extended", "\r\nContent-Disposition: attachment; filename*=UTF-8''%E6%97%A5%E6%9C%AC.pdf\r\n",
       "\r\ncontent-disposition:", "filename", tv::Sjis(u8"日本.pdf")},
      {"name-is-not-filename", "\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n",
       "\r\ncontent-disposition:", "name", ""},
      {"quoted-semicolon", "\r\nContent-Type: text/plain; name=\"a;b.txt\"; charset=x\r\n", "\r\ncontent-type:",
       "name", "a;b.txt"},
      {"apostrophes-in-plain-value", "\r\nContent-Type: text/plain; name=\"Bob's and Tom's.doc\"\r\n",
       "\r\ncontent-type:", "name", "Bob's and Tom's.doc"},
      {"encoded-word", "\r\nContent-Type: text/plain; name=\"=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=.txt\"\r\n",
       "\r\ncontent-type:", "name", tv::Sjis(u8"日本.txt")},
      {"raw-sjis", "\r\nContent-Type: text/plain; name=\"" + tv::Sjis(u8"表.txt") + "\"\r\n", "\r\ncontent-type:",
       "name", tv::Sjis(u8"表.txt")},
      {"absent-field", "\r\nSubject: x\r\n", "\r\ncontent-type:", "name", ""},
  };
  for (const Row& row : rows) {
    // The lower-case copy is for finding names, while the value keeps the letter case of the
    // original. Just A to Z are changed, byte for byte, so a position in one string is valid in
    // the other.
    std::string lower = row.header;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    EXPECT_EQ(Rfc2231Value(row.header, lower, row.field, row.param), row.value) << row.name;
  }
}

// Seconds and milliseconds are decoded but not printed, so the rows compare to the minute.
std::string LocalText(double dateTime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  tv::DecodeDate(dateTime, y, mo, d);
  tv::DecodeTime(dateTime, h, mi, s, ms);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
  return text;
}

TEST(DateZones, ZoneToLocalUsesMinutesAndTheOffsetAtThatInstant) {
  struct Row { const char* tz; const char* zone; int month; const char* local; };
  // Noon at -0330 is 15:30 UTC, which is 00:30 the next day in Tokyo. The same GMT noon is 07:00
  // in New York in January but 08:00 in July, so the local offset has to be the one valid on that
  // date. Zone names are read in either letter case. The letter "a" counts as one hour behind UTC,
  // so noon becomes 13:00 UTC and 22:00 in Tokyo. An empty or malformed zone is treated as UTC.
  const Row rows[] = {
      {"Asia/Tokyo", "-0330", 1, "2024-01-16 00:30"},       {"Asia/Tokyo", "+0545", 1, "2024-01-15 15:15"},
      {"Asia/Tokyo", "JST", 1, "2024-01-15 12:00"},         {"Asia/Tokyo", "Z", 1, "2024-01-15 21:00"},
      {"Asia/Tokyo", "a", 1, "2024-01-15 22:00"},           {"Asia/Tokyo", "EDT", 1, "2024-01-16 01:00"},
      {"Asia/Tokyo", "", 1, "2024-01-15 21:00"},            {"Asia/Tokyo", "+09xx", 1, "2024-01-15 21:00"},
      {"America/New_York", "+0000", 1, "2024-01-15 07:00"}, {"America/New_York", "GMT", 7, "2024-07-15 08:00"},
      {"America/New_York", "-0400", 7, "2024-07-15 12:00"}, {"America/New_York", "pst", 1, "2024-01-15 15:00"},
  };
  for (const Row& row : rows) {
    ScopedTimeZone zone(row.tz);
    const double dateTime = tv::EncodeDate(2024, row.month, 15) + tv::EncodeTime(12, 0, 0, 0);
    EXPECT_EQ(LocalText(ZoneToLocal(row.zone, dateTime)), row.local) << row.tz << " " << row.zone;
  }
}

TEST(DateZones, OffsetTextAndBoundary) {
  // The offset depends on the season and the boundary contains the local time, so both need a
  // fixed instant.
  tv::SetClockForTests([] { return std::int64_t{1705320000}; });  // 2024-01-15 12:00:00 UTC
  struct Row { const char* tz; const char* text; };
  // A zero offset is written as "GMT", not as "+0000".
  for (const Row& row : {Row{"Asia/Tokyo", "+0900"}, Row{"UTC", "GMT"}, Row{"America/New_York", "-0500"},
                         Row{"Asia/Kathmandu", "+0545"}}) {
    ScopedTimeZone zone(row.tz);
    EXPECT_EQ(ZoneOffsetText(), row.text) << row.tz;
  }
  {
    ScopedTimeZone zone("Asia/Tokyo");
    SeedBoundaryRandom(1);
    // The fixed instant is 21:00 in Tokyo, which gives the digits 20240115210000. The six random
    // letters run from A to Y, without Z.
    const std::regex shape("QelMime_[A-Y]{6}_20240115210000");
    std::string letters;
    for (int i = 0; i < 200; ++i) {
      const AnsiString boundary = MakeBoundary("QelMime");
      EXPECT_TRUE(std::regex_match(boundary, shape)) << boundary;
      letters += boundary.substr(8, 6);
    }
    // With 1200 letters drawn, a Y is practically certain to appear, so its absence would mean
    // that the range ends too early.
    EXPECT_NE(letters.find('Y'), std::string::npos);
    SeedBoundaryRandom(1);
    // Position 8 is just after "QelMime_". The same seed must give the same first six letters
    // again.
    EXPECT_EQ(MakeBoundary("QelMime").substr(8, 6), letters.substr(0, 6));
  }
  // The clock is shared by the process, so the fixed one is removed before other tests run.
  tv::SetClockForTests(nullptr);
}

// Blanks are trimmed on the left only, so the one after "b" stays. Delimiters are removed when
// both are present with something between them; "()" and the unclosed "(abc" come back unchanged.
TEST(TextHelpers, TrimAndStrip) {
  EXPECT_EQ(TrimLeftBlanks(AnsiString(" \t a b ")), "a b ");
  EXPECT_EQ(TrimLeftBlanks(WideString(u"\t日本")), u"日本");
  EXPECT_EQ(StripDelimiters(u"(abc)", u'(', u')'), u"abc");
  EXPECT_EQ(StripDelimiters(u"()", u'(', u')'), u"()");
  EXPECT_EQ(StripDelimiters(u"(abc", u'(', u')'), u"(abc");
}

}  // namespace
