// The POP3 client against GNU mailutils pop3d: USER/PASS and APOP receives, and a mailbox locked by another
// session, which the server refuses with "[IN-USE]".
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "mail/QelPop3.h"
#include "platform/core/Tcp.h"
#include "tests/mail/DovecotServer.h"  // ToCrLf
#include "tests/mail/MailutilsServer.h"
#include "tests/mail/Pop3Support.h"

namespace tvtest {
namespace {

using namespace std::chrono_literals;

// The fetched text less the line of the "X-UIDL:" field this server adds to every mail's header.
std::string WithoutXUidl(const std::string& text) {
  const auto at = text.find("\r\nX-UIDL: ");
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(text.find("\r\n", at + 2));
}

class Mailutils : public Pop3Test {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<MailutilsServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void Setup(TQelPop3& pop, const std::string& user) {
    pop.Host = "127.0.0.1";
    pop.Port = server_->Port();
    pop.User = MailutilsServer::Login(user);
    pop.Password = MailutilsServer::kPassword;
    pop.UIDL_FileName = dir_ / "UIDL.txt";
  }
  void Run(TQelPop3& pop, PopEvents& events) {
    const int before = events.destroyed;
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(before + 1)) << server_->Log();
  }

  static std::unique_ptr<MailutilsServer> server_;
  TempDir dir_;
};

std::unique_ptr<MailutilsServer> Mailutils::server_;

TEST_F(Mailutils, ReceivesEveryMailByteEqualAndASecondReceiveNothing) {
  std::vector<std::string> mails;
  for (int i = 0; i < 50; ++i)
    mails.push_back("From: s" + std::to_string(i) + "@example.org\nSubject: " + std::to_string(i) +
                    "\n\n.dot line\nbody " + std::string(static_cast<std::size_t>(i * 37), 'x') + "\n.\n\n");
  int n = 0;
  for (const bool apop : {false, true}) {
    SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
    const std::string user = "u" + std::to_string(++n);
    server_->AddMailbox(user, mails);
    std::filesystem::remove(dir_ / "UIDL.txt");
    TQelPop3 pop;
    Setup(pop, user);
    pop.APOP = apop;
    PopEvents events;
    events.Wire(pop);
    auto start = std::chrono::steady_clock::now();
    Run(pop, events);
    auto best = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(events.errors, 0) << ::testing::PrintToString(events.log);
    ASSERT_EQ(events.received.size(), mails.size());
    for (std::size_t i = 0; i < mails.size(); ++i) {
      std::string expected = ToCrLf(mails[i]);
      expected.resize(expected.size() - 2);
      EXPECT_EQ(WithoutXUidl(events.received[i]), expected) << i;
    }
    PopEvents again;
    again.Wire(pop);
    Run(pop, again);
    EXPECT_TRUE(again.received.empty());
    EXPECT_EQ(again.errors, 0);
    EXPECT_EQ(server_->Count(user), mails.size());
    // This server writes each reply in pieces; with delayed acknowledgements every mail waited 40 ms or more
    // (50 mails: over 2 s). Quick acknowledgements make it a matter of milliseconds. A machine busy with other
    // tests can slow one receive as much, so the best of three receives of the same mailbox counts.
    for (int attempt = 0; attempt < 2 && best >= 1500ms; ++attempt) {
      std::filesystem::remove(dir_ / "UIDL.txt");
      PopEvents timed;
      timed.Wire(pop);
      start = std::chrono::steady_clock::now();
      Run(pop, timed);
      best = std::min(best, std::chrono::steady_clock::now() - start);
      EXPECT_EQ(timed.received.size(), mails.size());
    }
    EXPECT_LT(best, 1500ms);
  }
}

// A second session holds the mailbox: the receive ends with the server's text and no OnAuthenticateFail, and
// once the mailbox is free the next receive gets the mail.
TEST_F(Mailutils, LockedMailboxEndsWithTheServersTextAndTheNextReceiveWorks) {
  const std::string user = "u10";
  server_->AddMailbox(user, {"Subject: locked\n\nbody\n"});
  tv::TcpClient holder;
  holder.Connect("127.0.0.1", server_->Port(), 5s);
  AnsiString line;
  const std::vector<std::string> login = {"", "USER " + MailutilsServer::Login(user), "PASS secret"};
  for (const std::string& command : login) {
    if (!command.empty()) holder.Write(command + "\r\n", 5s);
    ASSERT_EQ(holder.ReadLine(line, 5s), tv::IoStatus::Ok);
    ASSERT_EQ(line.rfind("+OK", 0), 0u) << line;
  }

  TQelPop3 pop;
  Setup(pop, user);
  PopEvents events;
  events.Wire(pop);
  std::string errorText;
  pop.OnPopError = [&, inner = pop.OnPopError](TPopItem* item, TPopErrorEventType e) {
    errorText = item->ErrorText;
    inner(item, e);
  };
  Run(pop, events);
  EXPECT_FALSE(events.Has("authfail 0")) << ::testing::PrintToString(events.log);
  EXPECT_TRUE(events.Has("error 4"));
  EXPECT_EQ(errorText.rfind("-ERR [IN-USE]", 0), 0u) << errorText;
  EXPECT_TRUE(events.received.empty());

  holder.Write("QUIT\r\n", 5s);
  (void)holder.ReadLine(line, 5s);
  holder.Close();
  PopEvents again;
  again.Wire(pop);
  Run(pop, again);
  EXPECT_EQ(again.errors, 0) << ::testing::PrintToString(again.log);
  ASSERT_EQ(again.received.size(), 1u);
  EXPECT_EQ(WithoutXUidl(again.received[0]), "Subject: locked\r\n\r\nbody");
}

}  // namespace
}  // namespace tvtest
