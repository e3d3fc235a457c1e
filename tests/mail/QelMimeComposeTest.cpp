// Composition of outgoing mail, read back by Python's email package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "mail/HeaderString.h"
#include "mail/MimeCharSet.h"
#include "mail/MimeParser.h"
#include "mail/MimeStrings.h"
#include "mail/OutgoingCopy.h"
#include "mail/QelMime.h"
#include "mail/QelMimeEncode.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/mail/ComposeSupport.h"

namespace {

using namespace compose_test;

std::string Utf8(const WideString& text) { return tv::Utf16ToUtf8(text); }

// The text and the attachment files as the compose window gives them.
void SetTextAndFiles(TQelMime& m, const WideString& text, const std::vector<AnsiString>& files) {
  m.SetBodyText(text);
  m.GetAttachments().Assign(files);
}

// Gives a repeatable byte pattern, so a test can rebuild the expected content from size and seed
// instead of keeping it. With seed 3, byte 0 is 3, byte 1 is 6 and byte 5 is 15 + 1 + 3 = 19.
// Different seeds let a test notice swapped attachments.
AnsiString Bytes(std::size_t size, unsigned seed) {
  AnsiString bytes;
  for (std::size_t k = 0; k < size; ++k) bytes += static_cast<char>((k * seed + k / 5 + seed) & 0xFF);
  return bytes;
}

// Field names of the message header in order.
std::vector<AnsiString> FieldNames(const AnsiString& source) {
  std::vector<AnsiString> names;
  // Only the part before the first blank line counts. Without a blank line find() returns npos and
  // substr() takes the whole text.
  const AnsiString header = source.substr(0, source.find("\r\n\r\n"));
  for (std::size_t pos = 0; pos < header.size();) {
    std::size_t end = header.find("\r\n", pos);
    if (end == AnsiString::npos) end = header.size();
    const AnsiString line = header.substr(pos, end - pos);
    // A line that starts with a blank or tab continues the field above it, so it adds no name.
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') names.push_back(line.substr(0, line.find(':')));
    // Steps over the CRLF. After the last line, which has none, pos ends up beyond the size and
    // the loop stops.
    pos = end + 2;
  }
  return names;
}

// Holds everything that would make two runs differ: both random sources are seeded, and clock and
// time zone are fixed. The Message-Id test depends on this, because it expects exact time digits.
class ComposeTest : public testing::Test {
protected:
  void SetUp() override {
    SeedBoundaryRandom(1);
    SeedMessageIdRandom(1);
  }
  // The Unicode encoding is a static setting shared by all TQelMime objects.
  // LabelNamesTheCharsetOfTheBytes changes it, so it is put back here, or the tests that run
  // afterwards would see the value of its last row.
  void TearDown() override { TQelMime::SetUnicodeEncoding(ueUTF_7); }

  // A file under the temporary directory; `name` is CP932.
  AnsiString MakeFile(const AnsiString& name, const AnsiString& bytes) {
    const AnsiString path = tv::FromSystemPath(FDir.Path()) + "/" + name;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one. After a failed write the path still comes back.
    EXPECT_TRUE(tv::WriteFileBytes(path, bytes));
    return path;
  }

  TempDir FDir;
  ScopedTimeZone FZone{"Asia/Tokyo"};
  // This moment is 00:12:18 in UTC and 09:12:18 in Tokyo, which is where the digits 091218 in the
  // expected Message-Id come from. Changing clock or zone means changing that pattern too.
  ScopedClock FClock{1796515938};
};

struct TFile {
  // Held as UTF-8: tv::Sjis() turns it into the CP932 name for the disk, while the Python results
  // are compared with these bytes directly.
  const char8_t* name;
  std::size_t size;
};
// One plain ASCII name, one short Japanese name, and one long mixed name that puts the most strain
// on encoding and folding.
const TFile kFiles[] = {
    {u8"report-2024.pdf", 1000},
    {u8"報告書.txt", 49},
    {u8"とても長い添付ファイルの名前をここに書いておきますがまだ続きます_long_attachment_name.dat", 4000},
};

// Composes the same mail once for each way of writing attachment names, then has Python read all
// four. The order of sources follows modes, so index k below means the same mode in both.
TEST_F(ComposeTest, PythonReadsWhatWeCompose) {
  const WideString subject = u"会議の議事録について（第二回）と次回の予定の確認をお願いします";
  const WideString body = u"こんにちは。\r\n二行目です。\r\nASCII line\r\n";
  std::vector<AnsiString> paths;
  // The argument is computed before the vector grows, so the files get the seeds 3, 4 and 5. The
  // comparison with Python's bytes relies on this when it uses f + 3.
  for (const TFile& f : kFiles) paths.push_back(MakeFile(tv::Sjis(f.name), Bytes(f.size, paths.size() + 3)));

  const TAttachNameEncode modes[] = {aeMimeB, aeRfc2231, aeJis, aeSjis};
  std::vector<std::string> sources;
  for (TAttachNameEncode mode : modes) {
    TQelMime m;
    m.SetComposeWindowDesignValues();
    m.AttachNameEncode = mode;
    m.SetFrom(u"山田 太郎 <taro@example.jp>");
    m.SetTo(u"鈴木 花子 <hanako@example.jp>, ben@example.com");
    m.SetCc(u"佐藤 <sato@example.jp>");
    m.SetSubject(subject);
    m.SetXMailer("TARVO");
    SetTextAndFiles(m, body, paths);
    EXPECT_EQ(m.Encode(), mcsISO_2022_JP);
    sources.push_back(m.GetSource());
    // The two extra characters keep the CRLF of the last header line, so a search for a line with
    // its ending also works there.
    const AnsiString header = m.GetSource().substr(0, m.GetSource().find("\r\n\r\n") + 2);
    // The root's own lines end up in the message header.
    EXPECT_NE(header.find("\r\nContent-Type: Multipart/Mixed; boundary=\"QelMime_"), AnsiString::npos);
    // These two modes write the name as raw JIS or CP932 bytes between quotes, without encoded
    // words. The bytes are therefore looked for in the source itself, and Python's reading of the
    // name is compared only for the other two modes.
    if (mode == aeJis || mode == aeSjis) {
      for (const TFile& f : kFiles) {
        bool failed = false;
        const AnsiString name = mode == aeJis ? SjisToJis(tv::Sjis(f.name), failed) : tv::Sjis(f.name);
        EXPECT_NE(m.GetSource().find("\r\n name=\"" + name + "\"\r\n"), AnsiString::npos) << mode;
        EXPECT_NE(m.GetSource().find("\r\n filename=\"" + name + "\"\r\n"), AnsiString::npos) << mode;
      }
    }
  }
  const std::vector<TPyMail> mails = ReadWithPython(sources);
  for (std::size_t k = 0; k < mails.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "AttachNameEncode " << k);
    const TPyMail& py = mails[k];
    ASSERT_FALSE(py.ParseError);
    EXPECT_EQ(py.Header("subject"), Utf8(subject));
    EXPECT_EQ(py.Header("x-mailer"), "TARVO");
    using TPairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(py.Addresses.at("from"), (TPairs{{Utf8(u"山田 太郎"), "taro@example.jp"}}));
    // The second address has no display name, and Python reports that as an empty string.
    EXPECT_EQ(py.Addresses.at("to"), (TPairs{{Utf8(u"鈴木 花子"), "hanako@example.jp"}, {"", "ben@example.com"}}));
    EXPECT_EQ(py.Addresses.at("cc"), (TPairs{{Utf8(u"佐藤"), "sato@example.jp"}}));
    EXPECT_EQ(py.Body, Utf8(body));
    EXPECT_EQ(py.BodyCharset, "iso-2022-jp");
    ASSERT_EQ(py.Attachments.size(), std::size(kFiles));
    for (std::size_t f = 0; f < std::size(kFiles); ++f) {
      EXPECT_EQ(py.Attachments[f].Bytes, Bytes(kFiles[f].size, f + 3));
      if (modes[k] == aeMimeB || modes[k] == aeRfc2231) {
        EXPECT_EQ(py.Attachments[f].FileName, reinterpret_cast<const char*>(kFiles[f].name));
      }
    }
    for (const char* field : {"date", "message-id", "mime-version"}) EXPECT_EQ(py.Count(field), 1) << field;
  }
}

// Japanese display names that need quoting: Python must get the name as set, without quote characters; the
// words stand outside quotes (RFC 2047 forbids them inside), so a reader that decodes the words (nkf) reads
// the name as text; and the envelope of the stored mail holds exactly the addresses written.
TEST_F(ComposeTest, QuotedJapaneseNamesReadBackWithoutQuotes) {
  // The names hold characters with a meaning in address syntax: commas, a dot, an at sign, ASCII
  // and full-width brackets, and one name that already comes with quotes.
  const WideString names[] = {u"山田 太郎（営業部）", u"鈴木, 花子", u"佐藤 Jr. 一郎", u"営業部@本社",
                              u"田中 (技術) 次郎", u"\"高橋 三郎\"", u"株式会社ABC, 営業部"};
  const char* const fields[] = {"from", "to", "cc"};
  std::vector<std::string> sources;
  std::string headers;
  for (const WideString& name : names) {
    TQelMime m;
    m.SetComposeWindowDesignValues();
    const WideString quoted = QuoteDisplayNameW(name);
    m.SetFrom(quoted + u" <from@example.jp>");
    m.SetTo(quoted + u" <to@example.jp>, ben@example.com");
    m.SetCc(quoted + u" <cc@example.jp>");
    m.SetSubject(u"件名");
    m.SetBodyText(u"本文\r\n");
    EXPECT_EQ(m.Encode(), mcsISO_2022_JP);
    sources.push_back(m.GetSource());
    // A line holding only the byte 0x01 closes each header block, so that the single nkf output
    // can be cut back into one block per name.
    headers += m.GetSource().substr(0, m.GetSource().find("\r\n\r\n") + 2) + "\x01\r\n";
    // The order is To, then Cc, and From is not among them. A comma inside a name such as "鈴木, 花子"
    // must not split the address into two recipients.
    EXPECT_EQ(MakeOutgoingCopy(m.GetSource(), false).Recipients.Items(),
              (std::vector<AnsiString>{"to@example.jp", "ben@example.com", "cc@example.jp"}))
        << Utf8(name);
  }
  const std::vector<TPyMail> mails = ReadWithPython(sources);
  // nkf decodes the encoded words of each header block; folded lines are joined and blank runs (nkf keeps
  // the blanks around encoded words) made one before the search.
  std::string nkf = codec_oracle::Run("nkf -w -m", headers);
  // Erases only the CRLF and leaves the blank, so a folded line joins the one before with a gap
  // between them.
  for (std::size_t pos; (pos = nkf.find("\r\n ")) != std::string::npos;) nkf.erase(pos, 2);
  // Each pass takes one blank out of a pair and searches again, so a run of three shrinks to two
  // and then to one.
  for (std::size_t pos; (pos = nkf.find("  ")) != std::string::npos;) nkf.erase(pos, 1);
  std::vector<std::string> blocks;
  // Every block after the first starts with the CRLF that followed the marker. That does no harm,
  // since the blocks are only searched for a substring.
  for (std::size_t start = 0, end; (end = nkf.find('\x01', start)) != std::string::npos; start = end + 1)
    blocks.push_back(nkf.substr(start, end - start));
  // Both counts are checked with ASSERT because the loop below indexes mails and blocks by the
  // position in names.
  ASSERT_EQ(mails.size(), std::size(names));
  ASSERT_EQ(blocks.size(), std::size(names));
  for (std::size_t k = 0; k < std::size(names); ++k) {
    SCOPED_TRACE(Utf8(names[k]));
    WideString plain = names[k];
    // Python reports the name without its quotes, so the expected text drops them as well. Only
    // the ASCII quote is removed; full-width brackets stay part of the name.
    std::erase(plain, u'"');
    ASSERT_FALSE(mails[k].ParseError);
    for (const char* field : fields) {
      SCOPED_TRACE(field);
      const auto& pairs = mails[k].Addresses.at(field);
      ASSERT_FALSE(pairs.empty());
      EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{Utf8(plain), std::string(field) + "@example.jp"}));
      const std::string decoded = Utf8(plain) + " <" + field + "@example.jp>";
      EXPECT_NE(blocks[k].find(decoded), std::string::npos) << blocks[k];
    }
  }
}

TEST_F(ComposeTest, LabelNamesTheCharsetOfTheBytes) {
  struct Row {
    const char* name;
    TCharSetEncodeMode mode;
    TUnicodeEncodingType uni;
    bool refuseUnicode;
    WideString body;
    const char* charset;
    WideString readBack;
  };
  const WideString mixed = u"テスト 안녕하세요 😀\r\n";
  // The mixed text has Japanese, Korean and an emoji, which ISO-2022-JP cannot hold together, so
  // it must go out in the Unicode encoding set for the row. Japanese alone stays ISO-2022-JP even
  // with UTF-8 set. When Unicode is refused, the two Korean syllables come back as two question
  // marks.
  const Row rows[] = {
      {"line-utf7", ceLine, ueUTF_7, false, mixed, "utf-7", mixed},
      {"field-utf7", ceField, ueUTF_7, false, mixed, "utf-7", mixed},
      {"message-utf7", ceMessage, ueUTF_7, false, mixed, "utf-7", mixed},
      {"line-utf8", ceLine, ueUTF_8, false, mixed, "utf-8", mixed},
      {"field-utf8", ceField, ueUTF_8, false, mixed, "utf-8", mixed},
      {"message-utf8", ceMessage, ueUTF_8, false, mixed, "utf-8", mixed},
      {"message-japanese-only", ceMessage, ueUTF_8, false, u"日本語だけ\r\n", "iso-2022-jp", u"日本語だけ\r\n"},
      {"unicode-refused", ceField, ueUTF_8, true, u"テスト 안녕\r\n", "iso-2022-jp", u"テスト ??\r\n"},
  };
  std::vector<std::string> sources;
  for (const Row& row : rows) {
    TQelMime m;
    m.SetMainWindowDesignValues();
    m.CharSetEncodeMode = row.mode;
    // Being static, the setting reaches every TQelMime object, so each row sets it anew before
    // encoding and does not inherit the value of the row before.
    TQelMime::SetUnicodeEncoding(row.uni);
    if (row.refuseUnicode) m.OnUseUnicode = [](TQelMime*, bool& toUnicode, TUnicodeEncodingType&) { toUnicode = false; };
    m.SetFrom(u"me@example.jp");
    m.SetTo(u"you@example.jp");
    m.SetSubject(u"件名");  // carried as ISO-2022-JP under ceMessage
    m.SetBodyText(row.body);
    const TMimeCharSet result = m.Encode();
    // The charset returned by Encode() has to agree with the one stored in the text part; Python's
    // view of the label is compared separately below.
    EXPECT_EQ(result, m.MainTextPart()->CharSet) << row.name;
    sources.push_back(m.GetSource());
  }
  const std::vector<TPyMail> mails = ReadWithPython(sources);
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(mails[k].BodyCharset, rows[k].charset);
    EXPECT_EQ(mails[k].Body, Utf8(rows[k].readBack));
  }
}

// Vendor characters (髙, ①) are not ISO-2022-JP for standard readers: headers and attachment names that hold
// them go in UTF-8, never UTF-7 (the compose window's Unicode fallback), and read back exactly.
TEST_F(ComposeTest, VendorCharactersInHeadersAndNamesReadBackExactly) {
  const WideString subject = u"髙橋さんの①件について";
  const WideString fromName = u"髙橋 一郎";
  const char8_t* fileName = u8"髙橋の①資料.txt";
  const AnsiString file = MakeFile(tv::Sjis(fileName), "data");
  std::vector<std::string> sources;
  std::string headers;
  for (TAttachNameEncode mode : {aeMimeB, aeRfc2231}) {
    TQelMime m;
    m.SetComposeWindowDesignValues();
    m.AttachNameEncode = mode;
    m.SetFrom(fromName + u" <taka@example.jp>");
    m.SetTo(u"to@example.jp");
    m.SetSubject(subject);
    SetTextAndFiles(m, u"本文\r\n", {file});
    (void)m.Encode();
    sources.push_back(m.GetSource());
    const AnsiString header = m.GetSource().substr(0, m.GetSource().find("\r\n\r\n") + 2);
    // The source is lowered first because charset labels may be written in either case. The search
    // covers the whole mail, so body and attachment headers count too.
    EXPECT_EQ(LowerAscii(m.GetSource()).find("utf-7"), AnsiString::npos) << mode;
    headers += header + "\x01\r\n";
  }
  const std::vector<TPyMail> mails = ReadWithPython(sources);
  for (std::size_t k = 0; k < mails.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(mails[k].ParseError);
    EXPECT_EQ(mails[k].Header("subject"), Utf8(subject));
    EXPECT_EQ(mails[k].Addresses.at("from"),
              (std::vector<std::pair<std::string, std::string>>{{Utf8(fromName), "taka@example.jp"}}));
    ASSERT_EQ(mails[k].Attachments.size(), 1u);
    EXPECT_EQ(mails[k].Attachments[0].FileName, reinterpret_cast<const char*>(fileName));
    EXPECT_EQ(mails[k].Body, "本文\r\n");
  }
  std::string nkf = codec_oracle::Run("nkf -w -m", headers);
  // Without unfolding, a long subject would still be broken over several lines and the search for
  // it as one piece, up to its CRLF, would fail.
  for (std::size_t pos; (pos = nkf.find("\r\n ")) != std::string::npos;) nkf.erase(pos, 2);
  EXPECT_NE(nkf.find("Subject: " + Utf8(subject) + "\r\n"), std::string::npos) << nkf;
  EXPECT_NE(nkf.find("From: " + Utf8(fromName) + " <taka@example.jp>"), std::string::npos) << nkf;
}

// A line the wire refuses (over 998 bytes) is never cut: the text goes as Base64 and reads back equal. Short
// lines keep the charset's own transfer encoding, byte for byte.
TEST_F(ComposeTest, LongLinesGoAsBase64AndReadBackEqual) {
  // Appends whole pieces until there are enough characters and then cuts to the exact number. The
  // paragraph has 18 characters, so 408 takes 23 copies, 414 characters, of which the last 6 are
  // dropped.
  auto repeat = [](const WideString& piece, std::size_t chars) {
    WideString out;
    while (out.size() < chars) out += piece;
    return out.substr(0, chars);
  };
  const WideString paragraph = u"長い段落の文章が改行なしで続きます。";
  const AnsiString attachment = MakeFile("a.bin", Bytes(700, 5));
  struct Row {
    const char* name;
    TMimeCharSet charset;
    WideString text;
    bool attach;
    const char* transfer;
    const char* bodyCharset;
  };
  // The limit counts bytes, not characters: 408 Japanese characters make 1224 bytes in UTF-8, and
  // 540 make 1080 in ISO-2022-JP before any escape sequences. The two ASCII rows stand on either
  // side of the limit, 999 going to Base64 and 998 staying 7bit. Their label is iso-2022-jp
  // although US-ASCII was asked for.
  const Row rows[] = {
      {"utf8-408-chars", mcsUTF_8, repeat(paragraph, 408) + u"\r\n", false, "base64", "utf-8"},
      {"jis-540-chars", mcsISO_2022_JP, repeat(paragraph, 540) + u"\r\n二行目\r\n", true, "base64", "iso-2022-jp"},
      {"ascii-999", mcsUS_ASCII, WideString(999, u'a') + u"\r\n", false, "base64", "iso-2022-jp"},
      {"ascii-998", mcsUS_ASCII, WideString(998, u'a') + u"\r\n", false, "7bit", "iso-2022-jp"},
      {"jis-short", mcsISO_2022_JP, u"こんにちは。\r\n短いメールです。\r\n", false, "7bit", "iso-2022-jp"},
  };
  std::vector<std::string> sources;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.SetComposeWindowDesignValues();
    m.DefaultEncodeCharSet = row.charset;
    m.SetFrom(u"me@example.jp");
    m.SetTo(u"you@example.jp");
    SetTextAndFiles(m, row.text, row.attach ? std::vector<AnsiString>{attachment} : std::vector<AnsiString>{});
    (void)m.Encode();
    const AnsiString& source = m.GetSource();
    EXPECT_FALSE(HasOverlongLine(source));
    // The composer writes this field without a blank after the colon, so the search text has none
    // either.
    EXPECT_NE(source.find("Content-Transfer-Encoding:" + std::string(row.transfer) + "\r\n"), AnsiString::npos);
    // For the short text the body must equal the plain charset conversion, which shows that no
    // transfer encoding was laid over it.
    if (std::string(row.name) == "jis-short") {
      TMimeCharSet cs = mcsISO_2022_JP;
      bool failed = false;
      EXPECT_EQ(m.GetBody(), WideToCharsetBytes(row.text, cs, failed, false));
    }
    sources.push_back(source);
  }
  const std::vector<TPyMail> mails = ReadWithPython(sources);
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(mails[k].Body, Utf8(rows[k].text));
    EXPECT_EQ(mails[k].BodyCharset, rows[k].bodyCharset);
    if (rows[k].attach) {
      ASSERT_EQ(mails[k].Attachments.size(), 1u);
      EXPECT_EQ(mails[k].Attachments[0].Bytes, Bytes(700, 5));
    }
  }
}

TEST_F(ComposeTest, OutgoingCopyOfAStoredMail) {
  const AnsiString one = MakeFile("one.bin", Bytes(5000, 7));
  const AnsiString two = MakeFile(tv::Sjis(u8"二.png"), Bytes(333, 11));
  TQelMime m;
  m.SetComposeWindowDesignValues();
  m.SetFrom(u"me@example.jp");
  m.SetTo(u"To One <a@example.jp>");
  m.SetCc(u"b@example.jp, a@example.jp");
  m.SetBcc(u"hidden1@example.jp, hidden2@example.jp, hidden3@example.jp, hidden4@example.jp, b@example.jp");
  m.SetSubject(u"outgoing");
  SetTextAndFiles(m, u"text\r\n", {one, two});
  (void)m.Encode();
  const std::vector<AnsiString> recipients = {"a@example.jp", "b@example.jp", "hidden1@example.jp",
                                              "hidden2@example.jp", "hidden3@example.jp", "hidden4@example.jp"};
  EXPECT_EQ(m.GetRecipients().Items(), recipients);
  // These two fields are added after encoding, so they are in the stored mail and must be gone
  // from the copy that is sent.
  m.SetHeaderField("X-TV-Stat:", "S");
  m.SetHeaderField("X-TV-Color:", "255");
  // Guards the test's own premise: only with a folded Bcc does it show that the continuation
  // lines, which hold addresses too, are removed with the field.
  ASSERT_NE(m.GetHeaderFieldRaw("Bcc:").find("\r\n "), AnsiString::npos) << "the Bcc field should be folded";
  const AnsiString stored = tv::FromSystemPath(FDir.Path()) + "/stored.txt";
  m.SaveToFile(stored);
  const AnsiString before = LoadStringFromFile(stored);

  const TOutgoingCopy copy = MakeOutgoingCopy(before, true);
  EXPECT_EQ(copy.Recipients.Items(), recipients);
  // Making the copy must leave the stored file as it was, with Bcc and the status fields still in
  // it.
  EXPECT_EQ(LoadStringFromFile(stored), before);
  // Exactly three fields fewer: Bcc, X-TV-Stat and X-TV-Color. A larger difference would mean that
  // some other field was lost.
  EXPECT_EQ(FieldNames(copy.MailText).size() + 3, FieldNames(before).size());

  const TPyMail py = ReadWithPython({copy.MailText})[0];
  EXPECT_EQ(py.Count("bcc") + py.Count("x-tv-stat") + py.Count("x-tv-color"), 0);
  EXPECT_EQ(py.Count("date"), 1);
  ASSERT_EQ(py.Attachments.size(), 2u);
  EXPECT_EQ(py.Attachments[0].Bytes, Bytes(5000, 7));
  EXPECT_EQ(py.Attachments[1].Bytes, Bytes(333, 11));
  EXPECT_EQ(py.Attachments[1].FileName, reinterpret_cast<const char*>(u8"二.png"));
}

TEST_F(ComposeTest, AttachmentThatCannotBeFoundRaises) {
  const AnsiString gone = MakeFile("gone.bin", "x");
  ASSERT_TRUE(tv::DeleteFile(gone));
  const AnsiString relative = "relative.bin";
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory becomes the temporary one, so the relative name really does lead to a
  // file there. Encode() must refuse it all the same, as it does the deleted file and the empty
  // path.
  ASSERT_EQ(chdir(FDir.Path().c_str()), 0);
  (void)MakeFile(relative, "present in the working directory");
  for (const AnsiString& path : {gone, relative, AnsiString()}) {
    SCOPED_TRACE(path);
    TQelMime m;
    m.SetFrom(u"me@example.jp");
    // Gives the object a known source, so that the check after the exception can show that a
    // failed Encode() leaves the old mail in place.
    m.SetSource("Subject: before\r\n\r\nold body");
    SetTextAndFiles(m, u"text", {path});
    EXPECT_THROW((void)m.Encode(), EMimeFileError);
    EXPECT_EQ(m.GetSource(), "Subject: before\r\n\r\nold body");
  }
  // The working directory belongs to the whole process; later tests would otherwise start inside
  // the temporary directory of this one.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ComposeTest, EmlAttachmentGetsCrLfAndItsOwnPart) {
  // Line ends are mixed on purpose: a bare LF has to gain a CR, while the CRLF after line2 must
  // not get a second one.
  const AnsiString eml = MakeFile("inner.eml", "From: x@example.jp\nSubject: inner\n\nline1\nline2\r\nline3\n");
  TQelMime m;
  m.SetFrom(u"me@example.jp");
  m.SetTo(u"you@example.jp");
  SetTextAndFiles(m, u"see attached\r\n", {eml});
  (void)m.Encode();
  const AnsiString& source = m.GetSource();
  for (std::size_t k = 0; k < source.size(); ++k)
    if (source[k] == '\n') {
      // Testing k first keeps the look at the previous byte inside the string when the source
      // starts with LF. ASSERT ends the test at the first bad line end instead of reporting each
      // one.
      ASSERT_TRUE(k > 0 && source[k - 1] == '\r') << "bare LF at " << k;
    }
  EXPECT_NE(source.find("Subject: inner\r\n\r\nline1\r\nline2\r\nline3\r\n"), AnsiString::npos);
  const TPyMail py = ReadWithPython({source})[0];
  EXPECT_EQ(py.Defects, 0);
  ASSERT_EQ(py.Attachments.size(), 1u);
  EXPECT_EQ(py.Attachments[0].ContentType, "message/rfc822");
}

TEST_F(ComposeTest, EncodingTwiceKeepsOneOfEachFieldInPlace) {
  TQelMime m;
  m.SetComposeWindowDesignValues();
  m.SetFrom(u"me@example.jp");
  m.SetTo(u"you@example.jp");
  m.SetBcc(u"secret@example.jp");
  m.SetSubject(u"first");
  m.SetInReplyTo("<a@x>");
  m.SetReferences("<r1@x> <r2@x>");
  m.SetBodyText(u"body");
  (void)m.Encode();
  const std::vector<AnsiString> first = FieldNames(m.GetSource());
  const AnsiString id = m.GetMessageId();
  // The id is built from fourteen digits of local time, six random letters from A to Y, and the
  // From address.
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(<20261206091218[A-Y]{6}me@example\.jp>)"))) << id;
  EXPECT_EQ(m.GetHeaderFieldRaw("References:"), "References: <r1@x> <r2@x>");
  m.SetSubject(u"second");
  (void)m.Encode();
  // A second Encode() on the same object has to replace fields where they stand. Appending them
  // would change this list, and a new Message-Id would make the same mail look like another one.
  EXPECT_EQ(FieldNames(m.GetSource()), first);
  EXPECT_EQ(m.GetMessageId(), id);
  EXPECT_EQ(m.GetSubject(), u"second");
  const std::vector<AnsiString> expected = {"Date",         "From",        "Subject",    "To",
                                            "Bcc",          "Message-Id",  "In-Reply-To", "References",
                                            "MIME-Version", "Content-Type", "Content-Transfer-Encoding"};
  EXPECT_EQ(first, expected);

  // Set before Clear(), so the empty Bcc field expected below also shows that the switch outlives
  // it. The hidden address leaves the header but must stay among the recipients, or it would get
  // no mail.
  m.WantBcc = false;
  m.Clear();
  m.SetFrom(u"me@example.jp");
  m.SetTo(u"you@example.jp");
  m.SetBcc(u"secret@example.jp");
  (void)m.Encode();
  EXPECT_EQ(m.GetHeaderFieldRaw("Bcc:"), "");
  EXPECT_EQ(m.GetRecipients().Items(), (std::vector<AnsiString>{"you@example.jp", "secret@example.jp"}));
}

TEST_F(ComposeTest, ExtraHeaderLines) {
  struct Row {
    const char* name;
    AnsiString line;
    const char* field;
    AnsiString expected;  // the raw field afterwards
  };
  // Lines without a usable name or without a value add no field. A value of blanks must not wipe
  // the Subject that is already set. The Japanese value arrives as CP932 and leaves as an
  // ISO-2022-JP encoded word.
  const Row rows[] = {
      {"written", "X-Good: value", "X-Good:", "X-Good: value"},
      {"no-colon", "X-NoColon value", "X-NoColon", ""},
      {"blank-in-name", "X Bad: value", "X Bad:", ""},
      {"tab-in-name", "X\tBad: value", "X\tBad:", ""},
      {"non-ascii-name", tv::Sjis(u8"X-日本: value"), "X-", ""},
      {"empty-value", "X-Empty:", "X-Empty:", ""},
      {"blank-value-keeps-field", "Subject:   ", "Subject:", "Subject: kept"},
      {"no-name", ": value", ":", ""},
      {"japanese-value", tv::Sjis(u8"X-Jp: 日本語"), "X-Jp:", "X-Jp: =?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.SetFrom(u"me@example.jp");
    m.SetSubject(u"kept");
    m.GetExtraHeaders().push_back(row.line);
    (void)m.Encode();
    EXPECT_EQ(m.GetHeaderFieldRaw(row.field), row.expected);
  }
}

TEST_F(ComposeTest, ContentTypeEvent) {
  TQelMime m;
  std::vector<std::string> seen;
  // The handler is called for known extensions as well, but its answer counts only for unknown
  // ones: .JPG stays image/jpeg although the handler sets another type. The extension arrives in
  // lower case, hence ".jpg" in the list.
  m.OnContentTypeCreate = [&](TQelMime*, const AnsiString& ext, bool isDefault, AnsiString& type) {
    seen.push_back(ext + (isDefault ? " known" : " unknown"));
    type = "application/x-custom";
  };
  EXPECT_EQ(m.ContentTypeOfFile("/d/a.foo"), "application/x-custom");
  EXPECT_EQ(m.ContentTypeOfFile("/d/a.JPG"), "image/jpeg");
  EXPECT_EQ(seen, (std::vector<std::string>{".foo unknown", ".jpg known"}));
}

TEST_F(ComposeTest, SortedPartsPutTheTextFirst) {
  const AnsiString file = MakeFile("a.bin", "abc");
  TQelMime m;
  // The parts are added in the order file, HTML, text, the reverse of what is expected, so the
  // test cannot pass without sorting.
  m.MimeSorted = true;
  auto root = std::make_unique<TQelMultiPart>();
  auto attachment = std::make_unique<TQelMessagePart>();
  attachment->SetFileName(file);
  root->Children.Add(std::move(attachment));
  auto html = std::make_unique<TQelHtmlPart>();
  html->Html = "<p>x</p>";
  root->Children.Add(std::move(html));
  auto text = std::make_unique<TQelTextPart>();
  text->SetText(u"plain");
  root->Children.Add(std::move(text));
  m.SetRootPart(std::move(root));
  (void)m.Encode();
  const AnsiString& s = m.GetSource();
  const std::size_t plain = s.find("Content-Type: text/plain");
  const std::size_t htmlAt = s.find("Content-Type: text/html");
  const std::size_t binary = s.find("Content-Type: application/octet-stream");
  // A part that is not found gives npos, the largest value. The two comparisons together with the
  // last check therefore also prove that all three parts are present.
  EXPECT_LT(plain, htmlAt);
  EXPECT_LT(htmlAt, binary);
  EXPECT_NE(binary, AnsiString::npos);
}

}  // namespace

namespace {

// Sends the composed mail through the class's own Decode(). Unlike the test with Python, it
// compares the file names in all four modes, including the two that write raw bytes.
TEST_F(ComposeTest, OwnDecoderReadsNamesAndBytesBack) {
  std::vector<AnsiString> paths;
  for (const TFile& f : kFiles) paths.push_back(MakeFile(tv::Sjis(f.name), Bytes(f.size, paths.size() + 3)));
  const WideString body = u"本文です。\r\n";
  for (TAttachNameEncode mode : {aeMimeB, aeRfc2231, aeJis, aeSjis}) {
    SCOPED_TRACE(testing::Message() << "AttachNameEncode " << mode);
    TQelMime m;
    m.SetComposeWindowDesignValues();
    m.AttachNameEncode = mode;
    m.SetFrom(u"me@example.jp");
    SetTextAndFiles(m, body, paths);
    (void)m.Encode();

    TQelMime d;
    d.SetComposeWindowDesignValues();
    // Each mode saves into its own directory, because the same three names come back every time
    // and would otherwise meet the files of the mode before.
    d.AttachDir = tv::FromSystemPath(FDir.Path()) + "/decoded" + std::to_string(mode) + "/";
    d.SetSource(m.GetSource());
    (void)d.Decode();
    EXPECT_EQ(d.GetBodyText(), body);
    TAttachList& list = d.GetAttachments();
    ASSERT_EQ(list.Count(), static_cast<int>(std::size(kFiles)));
    for (int k = 0; k < list.Count(); ++k) {
      const AnsiString& path = list[k];
      // Only the part after the last slash is compared, since the directory differs for each mode.
      EXPECT_EQ(path.substr(path.rfind('/') + 1), tv::Sjis(kFiles[k].name));
      // A file that cannot be read yields the word "missing", so the comparison fails with a clear
      // message instead of touching an empty optional.
      EXPECT_EQ(tv::ReadFileBytes(path).value_or("missing"), Bytes(kFiles[k].size, k + 3));
    }
  }
}

}  // namespace

namespace {

// The leaf kinds other than plain text and files, each as the root of a message.
TEST_F(ComposeTest, OtherLeafKinds) {
  struct Row {
    const char* name;
    // Puts the part under test into the message. It runs after From is set and before Encode().
    std::function<void(TQelMime&)> fill;
    AnsiString header;  // expected at the end of the message header
    AnsiString body;
  };
  const AnsiString html8 = tv::Sjis(u8"<p>日本語</p>");
  const Row rows[] = {
      {"user-encode",
       [](TQelMime& m) {
         m.UserEncode = true;
         m.OnTextEncoding = [](TQelMime*, const char16_t* text, AnsiString& encoded, AnsiString& charset,
                               AnsiString& transfer) {
           // Puts the number of UTF-16 units into the result, so "four" gives ENCODED:4. This
           // proves that the handler saw the whole text and that its output, charset and transfer
           // encoding are taken over unchanged.
           encoded = "ENCODED:" + std::to_string(std::char_traits<char16_t>::length(text));
           charset = "x-custom";
           transfer = "8bit";
         };
         m.SetBodyText(u"four");
       },
       "Content-Type: text/plain; charset=x-custom\r\nContent-Transfer-Encoding:8bit\r\n", "ENCODED:4"},
      {"html-7bit",
       [](TQelMime& m) {
         auto html = std::make_unique<TQelHtmlPart>();
         // The equals sign is the escape character of quoted-printable, so it has to come out as
         // =3D even though the text is pure ASCII.
         html->Html = "<p>a=b</p>";
         m.SetRootPart(std::move(html));
       },
       "Content-Type: text/html\r\nContent-Transfer-Encoding:quoted-printable\r\n", "<p>a=3Db</p>"},
      {"html-8bit",
       [&](TQelMime& m) {
         auto html = std::make_unique<TQelHtmlPart>();
         // The bytes are CP932 and thus not 7-bit, which moves the part from quoted-printable to
         // Base64.
         html->Html = html8;
         m.SetRootPart(std::move(html));
       },
       "Content-Type: text/html\r\nContent-Transfer-Encoding:base64\r\n", Base64Encode(html8)},
      {"partial",
       [](TQelMime& m) {
         // Part 2 of 5. The stored fragment must appear as the body without any change, and the id
         // parameter goes on a folded line of its own.
         auto partial = std::make_unique<TQelPartialPart>(2, 5, "id@x");
         partial->StoredText = "fragment";
         m.SetRootPart(std::move(partial));
       },
       "Content-Type: message/partial; number=2; total=5;\r\n id=\"id@x\"\r\nContent-Transfer-Encoding: 7bit\r\n",
       "fragment"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.SetFrom(u"(nobody)");
    row.fill(m);
    (void)m.Encode();
    const AnsiString& s = m.GetSource();
    const std::size_t split = s.find("\r\n\r\n");
    ASSERT_NE(split, AnsiString::npos);
    const AnsiString header = s.substr(0, split + 2);
    // Compares only the end of the header, where the fields of the root part stand. Taking the
    // smaller size keeps the subtraction from wrapping around when the header is shorter than the
    // expected text.
    EXPECT_EQ(header.substr(header.size() - std::min(header.size(), row.header.size())), row.header);
    EXPECT_EQ(m.GetBody(), row.body);
    EXPECT_EQ(m.GetHeaderFieldRaw("Message-Id:"), "");  // a From without an address gives none
  }
}

}  // namespace
