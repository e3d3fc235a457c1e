// Replies made from a loaded message.
#include <gtest/gtest.h>

#include "mail/QelMime.h"
#include "mail/QelMimeEncode.h"
#include "platform/core/CodePage.h"
#include "tests/mail/ComposeSupport.h"

namespace {

using namespace compose_test;

// Each row loads a small message, turns that same object into a reply and reads the result back
// through its getters. A leading "RE:" in any letter case counts as the prefix, so "RE:x" becomes
// "Re: x" and is not prefixed twice, while "Re: Re: x" is left as it stands.
TEST(CreateReply, SubjectThreadIdsAndQuote) {
  struct Row {
    const char* name;
    AnsiString header;
    WideString subject;
    AnsiString inReplyTo;
    AnsiString references;
  };
  // The new References value is the last id of the old one followed by the answered message's own
  // id: "<r1@x> <r2@x>" and "<m2@x>" give "<r2@x> <m2@x>". With no Message-Id both thread fields
  // read as empty.
  const Row rows[] = {
      {"upper-case-prefix", "Subject: RE:x\r\nMessage-Id: <m1@x>\r\n", u"Re: x", "<m1@x>", "<m1@x>"},
      {"prefix-kept-once", "Subject: Re: Re: x\r\nMessage-Id: <m2@x>\r\nReferences: <r1@x>\r\n <r2@x>\r\n",
       u"Re: Re: x", "<m2@x>", "<r2@x> <m2@x>"},
      {"no-prefix", "Subject: x\r\nMessage-Id: <m3@x>\r\n", u"Re: x", "<m3@x>", "<m3@x>"},
      {"no-subject-no-id", "From: a@x.jp\r\n", u"Re:", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    // The row's header ends with its own CRLF, so the one written here makes the blank line. The
    // body has no final line end, which is why exactly two quoted lines are expected below.
    m.SetSource("From: a@x.jp\r\n" + row.header + "\r\na\r\nb");
    (void)m.CreateReply(u"me@x.jp", true, false);
    EXPECT_EQ(m.GetSubject(), row.subject);
    EXPECT_EQ(m.GetInReplyTo(), row.inReplyTo);
    EXPECT_EQ(m.GetReferences(), row.references);
    EXPECT_EQ(m.GetBodyText(), u">a\r\n>b");
    EXPECT_EQ(m.GetTo(), u"a@x.jp");
    EXPECT_EQ(m.GetFrom(), u"me@x.jp");
  }
}

TEST(CreateReply, ToAllWithoutSenderAndDuplicates) {
  ScopedTimeZone zone("Asia/Tokyo");
  ScopedClock clock(1796515938);
  TQelMime m;
  m.SetSource(
      "From: Alice Liddell <alice@x.jp>\r\n"
      "Reply-To: Team List <team@x.jp>\r\n"
      "To: =?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <taro@x.jp>, Me Myself <ME@X.JP>\r\n"
      "Cc: Bob  Smith <bob@x.jp>, TARO@x.jp, Carol <carol@x.jp>\r\n"
      "Subject: plan\r\nMessage-Id: <orig@x.jp>\r\n\r\nline 1\r\nline 2\r\n");
  (void)m.CreateReply(u"Me <me@x.jp>", true, true);
  // The finished source is parsed by Python, so a fault shared by this program's encoder and
  // decoder cannot cancel itself out.
  const TPyMail py = ReadWithPython({m.GetSource()})[0];
  ASSERT_FALSE(py.ParseError);
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(py.Addresses.at("to"), (TPairs{{"Team List", "team@x.jp"}}));
  EXPECT_EQ(py.Addresses.at("from"), (TPairs{{"Me", "me@x.jp"}}));
  EXPECT_EQ(py.Addresses.at("cc"), (TPairs{{tv::Utf16ToUtf8(u"山田 太郎"), "taro@x.jp"},
                                           {"Bob Smith", "bob@x.jp"},
                                           {"Carol", "carol@x.jp"}}));
  EXPECT_EQ(py.Header("subject"), "Re: plan");
  EXPECT_EQ(py.Header("in-reply-to"), "<orig@x.jp>");
  EXPECT_EQ(py.Header("references"), "<orig@x.jp>");
  // The answered body ends with a line end, so the empty text after it is quoted as well and
  // leaves a bare ">" as the last line.
  EXPECT_EQ(py.Body, ">line 1\r\n>line 2\r\n>");
  EXPECT_EQ(py.Count("date"), 1);
  // Recipients are bare addresses in the order of the fields, To first and then Cc.
  EXPECT_EQ(m.GetRecipients().Items(),
            (std::vector<AnsiString>{"team@x.jp", "taro@x.jp", "bob@x.jp", "carol@x.jp"}));
}

// A reply goes to the addresses the received fields name, under the names as their owners wrote them: a quoted
// name stays one name, and an address written as the name ("john@example.com <bounce@list.example>", as list and
// shop mail write it) is the name of the one address, in To and in the copies alike.
TEST(CreateReply, ReceivedNamesTable) {
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  // The same addresses are expected in To and in Cc, because the field is used for both From and
  // To of the answered mail.
  const struct {
    const char* name;
    const char8_t* field;  // the From, and with "to all" the To of the answered mail
    TPairs addresses;
  } rows[] = {
      {"quoted-comma", u8"\"Smith, John\" <john.smith@example.com>", {{"Smith, John", "john.smith@example.com"}}},
      {"quoted-escaped-quotes", u8"\"鈴木\\\"ジョン\\\"一郎\" <john2@example.jp>",
       {{"鈴木\"ジョン\"一郎", "john2@example.jp"}}},
      {"address-as-name", u8"john@example.com <bounce@list.example>", {{"john@example.com", "bounce@list.example"}}},
      {"encoded-address-as-name", u8"=?UTF-8?B?am9obkBleGFtcGxlLmNvbQ==?= <bounce@list.example>",
       {{"john@example.com", "bounce@list.example"}}},
      {"full-width-at-as-name", u8"hanako＠example.jp <jiro@example.jp>", {{"hanako＠example.jp", "jiro@example.jp"}}},
      {"two-addresses", u8"a@example.jp b@example.jp", {{"", "a@example.jp"}, {"", "b@example.jp"}}},
  };
  std::vector<std::string> sources;
  std::vector<std::vector<AnsiString>> recipients;
  for (const auto& row : rows) {
    TQelMime m;
    // The literals are UTF-8, but the message source holds CP932 bytes, so the field is converted
    // before it goes into the header.
    const AnsiString field = tv::Sjis(row.field);
    m.SetSource("From: " + field + "\r\nTo: " + field + ", me@x.jp\r\nSubject: s\r\n\r\nbody\r\n");
    (void)m.CreateReply(u"me@x.jp", false, true);
    sources.push_back(m.GetSource());
    recipients.push_back(m.GetRecipients().Items());
  }
  // The replies are collected first and read in a single call, which avoids one Python start for
  // each row.
  const std::vector<TPyMail> py = ReadWithPython(sources);
  ASSERT_EQ(py.size(), std::size(rows));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(py[k].Defects, 0);
    EXPECT_EQ(py[k].Addresses.at("to"), rows[k].addresses);
    EXPECT_EQ(py[k].Addresses.at("cc"), rows[k].addresses);
    std::vector<AnsiString> expected;
    // The address stands in both To and Cc of the reply, yet the recipient list must name it once,
    // so nobody gets the mail twice.
    for (const auto& [name, address] : rows[k].addresses) expected.push_back(address);
    EXPECT_EQ(recipients[k], expected);
  }
}

// A bounce's null sender is no address: the reply has nobody to go to, not a name glued into an address.
TEST(CreateReply, BounceGivesNoRecipient) {
  TQelMime m;
  m.SetSource("From: Mail Delivery Subsystem <>\r\nTo: me@x.jp\r\nSubject: Undelivered\r\n\r\nbody\r\n");
  (void)m.CreateReply(u"me@x.jp", false, true);
  EXPECT_EQ(m.GetTo(), u"Mail Delivery Subsystem <>");
  EXPECT_TRUE(m.GetRecipients().Items().empty());
}

}  // namespace
