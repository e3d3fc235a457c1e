// Composed mail through its outgoing copy to a real server (aiosmtpd, which refuses lines over its limit):
// the envelope holds the addresses as written, no line is longer than 998 bytes, and Python reads the text
// back equal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/OutgoingCopy.h"
#include "mail/QelMime.h"
#include "mail/QelMimeEncode.h"
#include "mail/QelSmtp.h"
#include "platform/core/CodePage.h"
#include "tests/mail/AiosmtpdServer.h"
#include "tests/mail/ComposeSupport.h"
#include "tests/mail/SmtpSupport.h"

namespace {

using compose_test::ReadWithPython;
using compose_test::TPyMail;

// One server serves the whole suite, so its list of messages grows from send to send. A test
// therefore compares with the count it took before sending.
class ComposeWireTest : public tvtest::SmtpTest {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<tvtest::AiosmtpdServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  static std::unique_ptr<tvtest::AiosmtpdServer> server_;
};

std::unique_ptr<tvtest::AiosmtpdServer> ComposeWireTest::server_;

TEST_F(ComposeWireTest, LongParagraphsAndQuotedNamesArriveEqual) {
  ASSERT_TRUE(server_);
  // Builds at least the wanted length and cuts it to exactly that many UTF-16 units; the piece
  // must not be empty, or the loop would not end. The paragraph has 17 characters, so 540 takes 32
  // copies, 544 characters, and drops the last 4.
  auto repeat = [](const WideString& piece, std::size_t chars) {
    WideString out;
    while (out.size() < chars) out += piece;
    return out.substr(0, chars);
  };
  const WideString paragraph = u"改行のない長い段落を書いています、";
  // The comma makes the quotes in the To field necessary: without them it would separate two
  // addresses.
  const WideString name = u"株式会社ABC, 営業部";
  struct Row {
    const char* name;
    TMimeCharSet charset;
    WideString text;
  };
  // Both long lines exceed 998 bytes before any transfer encoding: 408 characters of three bytes
  // are 1224 bytes in UTF-8, and 540 of two bytes are 1080 in ISO-2022-JP.
  const Row rows[] = {
      {"utf8-408-chars", mcsUTF_8, u"一行目\r\n" + repeat(paragraph, 408) + u"\r\n"},
      {"jis-540-chars", mcsISO_2022_JP, repeat(paragraph, 540) + u"\r\n最後の行\r\n"},
  };
  std::vector<std::string> received;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.SetComposeWindowDesignValues();
    m.DefaultEncodeCharSet = row.charset;
    m.SetFrom(u"me@example.jp");
    m.SetTo(u"\"" + name + u"\" <sales@example.jp>");
    m.SetSubject(u"長い段落");
    m.SetBodyText(row.text);
    (void)m.Encode();
    const TOutgoingCopy copy = MakeOutgoingCopy(m.GetSource(), false);

    TQelSmtp smtp;
    tvtest::SmtpEvents events;
    events.Wire(smtp);
    smtp.Host = "127.0.0.1";
    smtp.Port = server_->Port();
    smtp.MailFrom = "me@example.jp";
    smtp.Recipients = copy.Recipients.Items();
    smtp.MailText = copy.MailText;
    // Taken before Start(), since the message may arrive at any time after it.
    const std::size_t before = server_->Messages().size();
    smtp.AddItem()->Start();
    ASSERT_TRUE(events.WaitDestroyed(1));
    EXPECT_EQ(events.log, (std::vector<std::string>{"closed 1", "destroy"})) << server_->Log();
    const auto messages = server_->Messages();
    ASSERT_EQ(messages.size(), before + 1);
    // The envelope carries the bare address, without the display name of the To field.
    EXPECT_EQ(messages.back().rcptTo, std::vector<std::string>{"sales@example.jp"});
    EXPECT_FALSE(HasOverlongLine(messages.back().data));
    received.push_back(messages.back().data);
  }
  // Each pass above stores exactly one message or ends the test, so mails[k] belongs to rows[k].
  const std::vector<TPyMail> mails = ReadWithPython(received);
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].name);
    EXPECT_EQ(mails[k].Body, tv::Utf16ToUtf8(rows[k].text));
    EXPECT_EQ(mails[k].Addresses.at("to"), (std::vector<std::pair<std::string, std::string>>{
                                               {tv::Utf16ToUtf8(name), "sales@example.jp"}}));
  }
}

}  // namespace
