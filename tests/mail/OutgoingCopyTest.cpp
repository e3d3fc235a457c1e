#include "mail/OutgoingCopy.h"

#include <gtest/gtest.h>

#include "mail/QelMimeEncode.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/CodePage.h"
#include "tests/mail/ComposeSupport.h"

namespace {

using namespace compose_test;

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

struct TLine {
  AnsiString Text;
  bool Private;  // removed from the copy for the server
};

// A stored outbox mail as the compose window writes it, with the private fields among the others.
const std::vector<TLine>& StoredHeader() {
  static const std::vector<TLine> lines = {
      {"X-TV-Stat: S\r\n", true},
      {"Date: Mon, 1 Jan 2024 10:00:00 +0900\r\n", false},
      {"From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <me@example.jp>\r\n", false},
      {"Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\r\n", false},
      {"To: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <a@example.jp>,\r\n b@example.jp\r\n", false},
      {"Cc: (nobody), c@example.jp, a@example.jp\r\n", false},
      {"Bcc: hidden@example.jp,\r\n\tb@example.jp,\r\n c@example.jp\r\n", true},
      {"Message-Id: <20240101100000ABCDEFme@example.jp>\r\n", false},
      {"MIME-Version: 1.0\r\n", false},
      {"X-TV-Color: 255\r\n", true},
      {"X-TV-Refused: a@example.jp 550 no such user\r\n", true},
      {"Content-Type: Multipart/Mixed; boundary=\"QelMime_B\"\r\n", false},
      {"Content-Transfer-Encoding: 7bit\r\n", false},
  };
  return lines;
}

AnsiString Attachment(const AnsiString& name, const AnsiString& bytes) {
  AnsiString lines;
  for (std::size_t off = 0; off < bytes.size(); off += 48) lines += Base64Encode(bytes.substr(off, 48)) + "\r\n";
  return "\r\n--QelMime_B\r\nContent-Type: application/octet-stream;\r\n name=\"" + name +
         "\"\r\nContent-Disposition: attachment;\r\n filename=\"" + name +
         "\"\r\nContent-Transfer-Encoding: Base64\r\n\r\n" + lines;
}

AnsiString BinaryBytes(std::size_t size, unsigned seed) {
  AnsiString bytes;
  for (std::size_t k = 0; k < size; ++k) bytes += static_cast<char>((k * seed + k / 7) & 0xFF);
  return bytes;
}

AnsiString StoredBody() {
  return "\r\n--QelMime_B\r\nContent-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding:7bit\r\n\r\n"
         "Hello.\r\n" +
         Attachment("one.bin", BinaryBytes(300, 13)) + Attachment("two.dat", BinaryBytes(97, 101)) +
         "\r\n--QelMime_B--\r\n";
}

TEST(OutgoingCopy, PrivateFieldsGoRestStaysByteForByte) {
  AnsiString stored;
  AnsiString expected;
  for (const TLine& line : StoredHeader()) {
    stored += line.Text;
    if (!line.Private) expected += line.Text;
  }
  stored += "\r\n" + StoredBody();
  expected += "\r\n" + StoredBody();

  const TOutgoingCopy copy = MakeOutgoingCopy(stored, false);
  EXPECT_EQ(copy.MailText, expected);
  // To, Cc, Bcc in order, each address once; the element without an address does not end the walk.
  const std::vector<AnsiString> recipients = {"a@example.jp", "b@example.jp", "c@example.jp", "hidden@example.jp"};
  EXPECT_EQ(copy.Recipients.Items(), recipients);

  const std::vector<TPyMail> mails = ReadWithPython({copy.MailText});
  const TPyMail& m = mails[0];
  EXPECT_FALSE(m.ParseError);
  EXPECT_EQ(m.Count("bcc") + m.Count("x-tv-stat") + m.Count("x-tv-color"), 0);
  ASSERT_EQ(m.Attachments.size(), 2u);
  EXPECT_EQ(m.Attachments[0].FileName, "one.bin");
  EXPECT_EQ(m.Attachments[0].Bytes, BinaryBytes(300, 13));
  EXPECT_EQ(m.Attachments[1].Bytes, BinaryBytes(97, 101));
}

TEST(OutgoingCopy, DateRenewedInPlaceOrAdded) {
  ScopedTimeZone zone("Asia/Tokyo");
  ScopedClock clock(1796515938);
  const AnsiString newDate = "Date: Sun, 6 Dec 2026 09:12:18 +0900\r\n";
  struct Row {
    const char* name;
    AnsiString stored;
    bool renew;
    AnsiString expected;
  };
  const Row rows[] = {
      {"replaced-where-it-stood", "From: a@x.jp\r\nDate: Mon, 1 Jan 2024\r\n 10:00:00 +0900\r\nTo: b@x.jp\r\n\r\nbody\r\n",
       true, "From: a@x.jp\r\n" + newDate + "To: b@x.jp\r\n\r\nbody\r\n"},
      {"kept-when-not-asked", "Date: Mon, 1 Jan 2024 10:00:00 +0900\r\nTo: b@x.jp\r\n\r\nbody", false,
       "Date: Mon, 1 Jan 2024 10:00:00 +0900\r\nTo: b@x.jp\r\n\r\nbody"},
      {"added-when-missing", "To: b@x.jp\r\nBcc: c@x.jp\r\n\r\n\r\nbody", true, "To: b@x.jp\r\n" + newDate + "\r\n\r\nbody"},
      {"header-only", "To: b@x.jp\r\nX-TV-Stat: R", false, "To: b@x.jp"},
      {"no-dup-of-x-tv-lookalike", "X-TV-Status: kept\r\nTo: b@x.jp\r\n\r\n", false, "X-TV-Status: kept\r\nTo: b@x.jp\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MakeOutgoingCopy(row.stored, row.renew).MailText, row.expected);
  }
}

// Mails stored before long lines were encoded: a text whose line the wire refuses goes as Base64 with its
// bytes unchanged; everything else, attachments included, stays as stored.
TEST(OutgoingCopy, StoredOverlongLineIsReencoded) {
  AnsiString jisLine;
  for (int k = 0; k < 72; ++k) jisLine += "\x1B$BD9$$J8>O$G$9!#\x1B(B";  // "長い文章です。" 72 times: 1440 bytes
  AnsiString utf8Line;
  for (int k = 0; k < 136; ++k) utf8Line += "\xE9\x95\xB7\xE3\x81\x84\xE6\x96\x87";  // 408 kanji
  const AnsiString single = "From: me@example.jp\r\nTo: you@example.jp\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding:7bit\r\n\r\n" +
                            jisLine + "\r\nshort\r\n";
  const AnsiString header = "From: me@example.jp\r\nTo: you@example.jp\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: Multipart/Mixed; boundary=\"QelMime_B\"\r\nContent-Transfer-Encoding: 7bit\r\n";
  const AnsiString multi = header + "\r\n\r\n--QelMime_B\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                           "Content-Transfer-Encoding:8bit\r\n\r\n" + utf8Line + "\r\n" +
                           Attachment("one.bin", BinaryBytes(300, 13)) + "\r\n--QelMime_B--\r\n";
  struct Row {
    const char* name;
    AnsiString stored;
  };
  const Row rows[] = {{"single-part-jis", single}, {"multipart-utf8", multi}};
  std::vector<std::string> sent;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(HasOverlongLine(row.stored));
    const TOutgoingCopy copy = MakeOutgoingCopy(row.stored, false);
    EXPECT_FALSE(HasOverlongLine(copy.MailText));
    EXPECT_EQ(copy.Recipients.Items(), std::vector<AnsiString>{"you@example.jp"});
    sent.push_back(copy.MailText);
  }
  // The short stored line and the attachment stay as they were.
  EXPECT_NE(sent[1].find(Attachment("one.bin", BinaryBytes(300, 13))), std::string::npos);
  const std::vector<TPyMail> mails = ReadWithPython(sent);
  std::string jisText;
  for (int k = 0; k < 72; ++k) jisText += "長い文章です。";
  EXPECT_EQ(mails[0].Body, jisText + "\r\nshort\r\n");
  EXPECT_EQ(mails[0].BodyCharset, "iso-2022-jp");
  EXPECT_EQ(mails[1].Body, utf8Line + "\r\n");
  ASSERT_EQ(mails[1].Attachments.size(), 1u);
  EXPECT_EQ(mails[1].Attachments[0].Bytes, BinaryBytes(300, 13));
  for (const TPyMail& m : mails) EXPECT_EQ(m.Defects, 0);
}

// The envelope comes from the fields as written: an encoded display name is one word, whatever its text
// holds once decoded, and raw JIS is read as the characters it stands for. What the compose window would refuse
// to store (an address that is not ASCII, words without an address, as a file from elsewhere may hold them) is
// named, whichever of To, Cc and Bcc holds it.
TEST(OutgoingCopy, RecipientsFromTheFieldsAsWritten) {
  struct Row {
    const char* name;
    AnsiString field;
    AnsiString value;
    std::vector<AnsiString> recipients;
    const char8_t* unsendable = u8"";
  };
  const Row rows[] = {
      // "株式会社ABC, 営業部" in one encoded word, as stored before names kept their quotes.
      {"encoded-name-with-comma", "To", "=?ISO-2022-JP?B?GyRCM3Q8MDJxPFIbKEJBQkMsIBskQjFENkhJdBsoQg==?= <sales@example.jp>",
       {"sales@example.jp"}},
      {"quoted-encoded-name", "To", "\"=?ISO-2022-JP?B?GyRCM3Q8MDJxPFIbKEJBQkMsIBskQjFENkhJdBsoQg==?=\"\r\n <sales@example.jp>, b@x.jp",
       {"sales@example.jp", "b@x.jp"}},
      {"quoted-ascii-comma", "To", "\"Smith, J\" <s@x.jp>", {"s@x.jp"}},
      {"comment-name", "To", "a@x.jp (Dept, \"Sales\"), b@x.jp", {"a@x.jp", "b@x.jp"}},
      {"raw-jis-name", "To", "\x1B$B;3ED\x1B(B <y@x.jp>,\r\n z@x.jp", {"y@x.jp", "z@x.jp"}},
      {"cp932-address", "To", S(u8"山田@例え.jp, ok5@example.jp"), {S(u8"山田@例え.jp"), "ok5@example.jp"},
       u8"ASCII 以外の文字を含むアドレスには送信できません: 山田@例え.jp"},
      {"raw-jis-domain-in-cc", "Cc", "ok@x.jp, \x1B$B;3ED\x1B(B <y@\x1B$B;3ED\x1B(B.jp>", {"ok@x.jp", S(u8"y@山田.jp")},
       u8"ASCII 以外の文字を含むアドレスには送信できません: y@山田.jp"},
      {"words-without-at-in-bcc", "Bcc", "taro yamada", {"taroyamada"}, u8"アドレスとして読めない宛先です: taro yamada"},
      {"full-width-at-beside-address", "To", S(u8"hanako＠example.jp jiro@example.jp"),
       {S(u8"hanako＠example.jp"), "jiro@example.jp"}, u8"ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp"},
      {"quoted-full-width-at-name", "To", S(u8"\"hanako＠example.jp\" <jiro@example.jp>"), {"jiro@example.jp"}},
      // Reply-To names no recipient but is checked as they are.
      {"reply-to-two", "Reply-To", "r1@x.jp, r2@x.jp", {}},
      {"reply-to-not-ascii", "Reply-To", S(u8"山田@例え.jp"), {},
       u8"ASCII 以外の文字を含むアドレスには送信できません: 山田@例え.jp"},
      {"bell-after-an-address", "To", "<taro@example.jp\x07>, ok@x.jp", {"taro@example.jp\x07", "ok@x.jp"},
       u8"制御文字を含む宛先には送信できません: <taro@example.jp^G>"},
      {"terminal-colours-in-a-cc-name", "Cc", "ok@x.jp,\r\n \x1b[1mTaro\x1b[0m <t@x.jp>", {"ok@x.jp", "t@x.jp"},
       u8"制御文字を含む宛先には送信できません: ^[[1mTaro^[[0m <t@x.jp>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TOutgoingCopy copy =
        MakeOutgoingCopy("From: me@x.jp\r\n" + row.field + ": " + row.value + "\r\n\r\nbody\r\n", false);
    EXPECT_EQ(copy.Recipients.Items(), row.recipients);
    EXPECT_EQ(copy.Unsendable.Typed.empty() ? AnsiString() : UnsendableText(copy.Unsendable), S(row.unsendable));
  }
}

// A header field whose text holds a control character other than tab, raw or once its encoded words are
// decoded, is named; raw ISO-2022-JP escapes, tabs, folding and the body's characters are not.
TEST(OutgoingCopy, FieldsHoldingControlCharactersAreNamed) {
  struct Row {
    const char* name;
    std::string fields;
    const char* named;
  };
  const Row rows[] = {
      {"terminal-colours-in-an-encoded-subject", "Subject: =?ISO-2022-JP?B?G1swMTszNG0bJEJARCQkGyhC?=\r\n", "Subject"},
      {"line-break-in-an-encoded-subject", "Subject: =?UTF-8?B?YQ0KQmNjOiB4QHkuanA=?=\r\n", "Subject"},
      {"bell-raw-in-to", "To: <taro@example.jp\x07>\r\n", "To"},
      {"nul-in-a-folded-extension", std::string("X-Note: a\r\n b") + '\0' + "c\r\n", "X-Note"},
      {"del-in-a-field-name", "X-N\x7fote: v\r\n", "X-N\x7fote"},
      {"raw-iso-2022-jp", "Subject: \x1b$B;3ED\x1b(B\r\n", ""},
      {"tabs-and-folding", "Subject: a\tb\r\n\tc\r\nX-Tab: =?UTF-8?B?YQli?=\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FieldWithControls("From: me@x.jp\r\n" + row.fields + "\r\nform\x0c feed\x1b\r\n"), row.named);
  }
}

}  // namespace
