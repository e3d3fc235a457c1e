// The SMTP client against a real server (aiosmtpd): authentication, the envelope, the bytes of the message
// and the outbox's way of running queued jobs one after another.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mail/OutgoingCopy.h"
#include "mail/QelSmtp.h"
#include "tests/mail/AiosmtpdServer.h"
#include "tests/mail/SmtpSupport.h"

namespace {

// Each test fills in one TQelSmtp, queues mail on it, waits until the jobs are destroyed, then
// compares the event log with what a real server recorded. The server is started once for the
// suite and its message list keeps growing from test to test, while the client and the event log
// are fresh for each test. Tests therefore look at the newest messages or count from a base taken
// before sending. Client settings must be in place before AddItem, since that is when a job gets
// its mail.
class SmtpServerTest : public tvtest::SmtpTest {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<tvtest::AiosmtpdServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    tvtest::SmtpTest::SetUp();
    // Ends the setup here when the suite has no server, before Port is called through the null
    // pointer.
    ASSERT_TRUE(server_);
    smtp_.Host = "127.0.0.1";
    smtp_.Port = server_->Port();
    smtp_.MailFrom = "sender@here.example";
    smtp_.Recipients = {"to@there.example"};
    events_.Wire(smtp_);
  }

  // Queues and runs one job; returns its outcome events.
  std::vector<std::string> Send() {
    // The log grows through the whole test, so only the part added by this job is returned. When
    // the second row of a table runs after a two-event job, before is 2 and the result starts at
    // index 2.
    const std::size_t before = events_.log.size();
    const int done = events_.destroyed + 1;
    smtp_.AddItem()->Start();
    // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(events_.WaitDestroyed(done));
    return {events_.log.begin() + static_cast<std::ptrdiff_t>(before), events_.log.end()};
  }

  static std::unique_ptr<tvtest::AiosmtpdServer> server_;
  TQelSmtp smtp_;
  tvtest::SmtpEvents events_;
};

std::unique_ptr<tvtest::AiosmtpdServer> SmtpServerTest::server_;

const std::vector<std::string> kSent = {"closed 1", "destroy"};

TEST_F(SmtpServerTest, AuthenticatesAndSendsTheEnvelope) {
  struct Row {
    const char* name;
    bool withoutCram;  // the server does not announce CRAM-MD5
    std::string user;
    std::string password;
    std::string authRecord;  // what the server saw; empty when nothing arrived
    std::vector<std::string> events;
  };
  const std::string pw = tvtest::AiosmtpdServer::kPassword;
  // Every attempt leaves a line in authRecord, so a refused CRAM-MD5 followed by LOGIN gives two.
  // The empty record of the last row also marks it as a mail that must not be delivered.
  const std::vector<Row> rows = {
      {"cram-md5", false, "alice", pw, "CRAM-MD5 alice ok\n", kSent},
      {"login-when-cram-not-announced", true, "carol", pw, "LOGIN carol ok\n", kSent},
      {"cram-refused-falls-back-to-login", false, "bob-nocram", pw,
       "CRAM-MD5 bob-nocram refused\nLOGIN bob-nocram ok\n", kSent},
      {"wrong-password", false, "dave", "wrong", "", {"error 1", "closed 0", "destroy"}},
  };
  // Starts at zero because this is the first test of the suite in declaration order. The later
  // tests take the server's count as their base.
  std::size_t delivered = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    smtp_.Port = row.withoutCram ? server_->PortWithoutCram() : server_->Port();
    smtp_.SmtpAuth = true;
    smtp_.User = row.user;
    smtp_.Password = row.password;
    smtp_.Recipients = {"first@there.example", "second@else.example"};
    smtp_.MailText = "Subject: " + std::string(row.name) + "\r\n\r\nhello\r\n";
    // Leaves only this row's status lines for the checks below, which look for this row's
    // password.
    events_.status.clear();
    EXPECT_EQ(Send(), row.events);
    for (const auto& s : events_.status) {
      // No status line may show the password, and each must start with a known command. The
      // client's answers in an AUTH exchange are bare base64 lines, so echoing one would match
      // none of these prefixes and fail.
      EXPECT_EQ(s.find(row.password), std::string::npos) << s;
      EXPECT_TRUE(s.rfind("AUTH ", 0) == 0 || s.rfind("EHLO ", 0) == 0 || s.rfind("MAIL ", 0) == 0 ||
                  s.rfind("RCPT ", 0) == 0 || s == "DATA" || s == "QUIT")
          << "echoed: " << s;
    }
    const auto messages = server_->Messages();
    // A refused login must leave the count as it was: 3 after the three good rows.
    if (row.authRecord.empty()) {
      EXPECT_EQ(messages.size(), delivered);
      continue;
    }
    ASSERT_EQ(messages.size(), ++delivered);
    const auto& m = messages.back();
    EXPECT_EQ(m.auth, row.authRecord);
    // An address used as the EHLO name must be an address literal in square brackets, so the bare
    // form is ruled out as well.
    EXPECT_EQ(m.hello, "EHLO " + SmtpClientName("[127.0.0.1]"));
    EXPECT_NE(m.hello, "EHLO 127.0.0.1");
    EXPECT_EQ(m.mailFrom, "sender@here.example");
    EXPECT_EQ(m.rcptTo, (std::vector<std::string>{"first@there.example", "second@else.example"}));
    EXPECT_EQ(m.data, smtp_.MailText);
  }
  EXPECT_FALSE(events_.offUiThread);
}

TEST_F(SmtpServerTest, MessageArrivesByteForByte) {
  std::string big = "Subject: big\r\n\r\n";
  // Line lengths vary, with 0 to 899 x's after the number, so line ends and leading dots fall at
  // ever different offsets in the stream. The loop stops with the first line that reaches 5 MB.
  for (int i = 0; big.size() < 5 * 1024 * 1024; ++i) {
    std::string line = std::to_string(i) + ": " + std::string(static_cast<std::size_t>(i % 900), 'x');
    if (i % 7 == 0) line = "." + line;  // lines beginning with a dot all through the body
    big += line + "\r\n";
  }
  struct Row {
    const char* name;
    std::string text;
    std::string received;
  };
  // The rows differ between text and received in one case only: without a final line end the
  // client has to add CR LF, because the dot that ends DATA must stand on a line of its own.
  // Elsewhere the doubling of leading dots has to cancel out exactly.
  const std::vector<Row> rows = {
      {"dot-lines", "Subject: dots\r\n\r\n.\r\n..\r\n.x\r\nmid . dot\r\n.\r\nend\r\n",
       "Subject: dots\r\n\r\n.\r\n..\r\n.x\r\nmid . dot\r\n.\r\nend\r\n"},
      // A text that looks terminated already keeps its last "." line.
      {"ending-in-a-dot-line", "Subject: t\r\n\r\nbody\r\n.\r\n", "Subject: t\r\n\r\nbody\r\n.\r\n"},
      {"ending-in-dot-dot-and-dot-dot-dot-lines", "Subject: t\r\n\r\nbody\r\n..\r\n...\r\n",
       "Subject: t\r\n\r\nbody\r\n..\r\n...\r\n"},
      {"ending-in-three-blank-lines", "Subject: t\r\n\r\nbody\r\n\r\n\r\n\r\n", "Subject: t\r\n\r\nbody\r\n\r\n\r\n\r\n"},
      {"ending-in-a-line-of-blanks", "Subject: t\r\n\r\nbody  \r\n   \r\n", "Subject: t\r\n\r\nbody  \r\n   \r\n"},
      {"no-final-line-end", "Subject: t\r\n\r\nlast", "Subject: t\r\n\r\nlast\r\n"},
      {"eight-bit-and-cp932", "Subject: t\r\n\r\n\x83\x5c\x95\x5c\x94\x5c\xFF\x80\r\n",
       "Subject: t\r\n\r\n\x83\x5c\x95\x5c\x94\x5c\xFF\x80\r\n"},
      {"five-megabytes", big, big},
  };
  std::size_t before = server_->Messages().size();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    smtp_.MailText = row.text;
    events_.progress.clear();
    ASSERT_EQ(Send(), kSent);
    const auto messages = server_->Messages();
    ASSERT_EQ(messages.size(), ++before);
    // Compared as a bool so that a failure prints 200 bytes and not both five-megabyte strings.
    EXPECT_EQ(messages.back().data == row.received, true) << messages.back().data.substr(0, 200);
    ASSERT_FALSE(events_.progress.empty());
    // The maximum is the size of the text as given, while the last progress value must cover what
    // was received. For no-final-line-end that is a maximum of 18 and a last value of at least 20.
    EXPECT_EQ(events_.progressMax, static_cast<int>(row.text.size()));
    EXPECT_GE(events_.progress.back(), static_cast<int>(row.received.size()));
  }
  // progress is cleared for each row, so this sees the last one only; five-megabytes has to stay
  // at the end of the table.
  EXPECT_GT(events_.progress.size(), 1u);  // the big one reports on the way
}

// The outbox queues every mail, starts the first and each next one from the previous job's close.
TEST_F(SmtpServerTest, QueuedJobsKeepTheirOwnCopies) {
  const std::size_t before = server_->Messages().size();
  const std::vector<std::string> texts = {"Subject: one\r\n\r\n1\r\n", "Subject: two\r\n\r\n2\r\n"};
  // The jobs are only queued here, not started. The same properties are overwritten for each, so a
  // job that read them at sending time would carry the wrong mail.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    smtp_.MailText = texts[i];
    smtp_.Recipients = {"r" + std::to_string(i) + "@there.example"};
    smtp_.MailFrom = "s" + std::to_string(i) + "@here.example";
    smtp_.AddItem();
  }
  smtp_.MailText = "changed after queueing";
  smtp_.Recipients = {"nobody@nowhere.example"};
  // The handler set by Wire is kept and called first, since it writes the "closed" event that the
  // checks below count.
  auto chained = smtp_.OnSmtpClosed;
  smtp_.OnSmtpClosed = [&](TSmtpItem* item, bool ok) {
    chained(item, ok);
    // A null item means the queue is empty, which ends the chain after the second job.
    if (TSmtpItem* next = smtp_.GetNextItem()) next->Start();
  };
  smtp_.GetNextItem()->Start();
  ASSERT_TRUE(events_.WaitDestroyed(2));
  // The next job starts at the close, while the first may still read QUIT's reply: each job's own events keep
  // their order, the two jobs' may interleave.
  EXPECT_EQ(events_.log.front(), "closed 1");
  EXPECT_EQ(std::count(events_.log.begin(), events_.log.end(), "closed 1"), 2);
  EXPECT_EQ(std::count(events_.log.begin(), events_.log.end(), "destroy"), 2);
  const auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), before + 2);
  // Indexing from before also checks that the mails arrive in the order they were queued.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto& m = messages[before + i];
    EXPECT_EQ(m.data, texts[i]);
    EXPECT_EQ(m.mailFrom, "s" + std::to_string(i) + "@here.example");
    EXPECT_EQ(m.rcptTo, std::vector<std::string>{"r" + std::to_string(i) + "@there.example"});
  }
}

// A stored outbox mail goes out through its outgoing copy: the Bcc address is in the envelope, never in the
// data that every recipient sees.
TEST_F(SmtpServerTest, BccReachesTheEnvelopeButNotTheData) {
  // The Bcc header is folded over two lines. Dropping just the first would leave the secret
  // address in the data as a continuation of the To line.
  const std::string stored =
      "From: sender@here.example\r\nTo: to@there.example\r\nBcc: hidden@else.example,\r\n secret@else.example\r\n"
      "X-TV-Stat: R\r\nSubject: bcc\r\n\r\nbody\r\n";
  const TOutgoingCopy copy = MakeOutgoingCopy(stored, false);
  smtp_.MailText = copy.MailText;
  smtp_.Recipients = copy.Recipients.Items();
  const std::size_t before = server_->Messages().size();
  ASSERT_EQ(Send(), kSent);
  const auto messages = server_->Messages();
  ASSERT_EQ(messages.size(), before + 1);
  const auto& m = messages.back();
  EXPECT_EQ(m.rcptTo, (std::vector<std::string>{"to@there.example", "hidden@else.example", "secret@else.example"}));
  // Compared whole, so the X-TV-Stat line has to be gone too and the other headers must keep their
  // order.
  EXPECT_EQ(m.data, "From: sender@here.example\r\nTo: to@there.example\r\nSubject: bcc\r\n\r\nbody\r\n");
}

}  // namespace
