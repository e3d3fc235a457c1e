// Hostile peers that flood a reply: every kind of reply (a status line, a LIST or UIDL answer, a message, an
// EHLO reply, any multi-line SMTP reply) ends at its cap with the error of its command, and what the client
// holds meanwhile stays small.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "mail/QelPop3.h"
#include "mail/QelSmtp.h"
#include "tests/mail/Pop3Support.h"
#include "tests/mail/SmtpSupport.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/ScriptedServer.h"

namespace tvtest {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMB = 1024 * 1024;

struct FloodCase {
  const char* name;
  std::function<void(ScriptedServer&)> script;
  std::vector<std::string> events;  // errors and outcomes in order, before the job's destroy
  long peakMb;                      // the most the client's memory may rise
};

// The events that tell the outcome, and the growth of the peak memory, of one job against a script.
template <class Component, class Events>
void RunFlood(const FloodCase& c, const std::function<void(Component&, int)>& start,
              const std::function<bool(const std::string&)>& outcome) {
  SCOPED_TRACE(c.name);
  // A silent server is given up on quickly; a flooding one never falls silent.
  TTCPComponent::SetTimingForTests(10000ms, 0ms);
  ScriptedServer server;
  c.script(server);
  const long base = ResetPeakMemory();
  ASSERT_GT(base, 0) << "the peak memory cannot be measured here";
  server.Start();
  Component component;
  Events events;
  events.Wire(component);
  start(component, server.Port());
  ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
  const long peak = PeakGrowthMb(base);
  ::testing::Test::RecordProperty(std::string(c.name) + "_peak_mb", static_cast<int>(peak));
  std::vector<std::string> got;
  // A message given up is named with the size it came to: how far the client read is no matter here.
  for (const auto& e : events.log)
    if (outcome(e)) got.push_back(e.rfind("error 6 #", 0) == 0 ? e.substr(0, e.find(' ', 9)) : e);
  EXPECT_EQ(got, c.events) << ::testing::PrintToString(events.log);
  if (tvtest::kPeakMemoryMeaningful) {
    EXPECT_LE(peak, c.peakMb);
  }
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Errors(), std::vector<std::string>{});
}

void PopLogin(ScriptedServer& s) {
  s.Send("+OK ready\r\n").Expect("USER bob").Send("+OK\r\n").Expect("PASS pw").Send("+OK\r\n");
}

// STAT, LIST and UIDL of two mails, the first with the LIST size given.
void PopListTwo(ScriptedServer& s, const std::string& firstSize) {
  s.Expect("STAT").Send("+OK 2 100\r\n");
  s.Expect("LIST").Send("+OK\r\n1 " + firstSize + "\r\n2 20\r\n.\r\n");
  s.Expect("UIDL").Send("+OK\r\n1 id1\r\n2 id2\r\n.\r\n");
  s.Expect("CAPA").Send("-ERR\r\n");  // no capabilities: one command at a time
}

const std::string kMail = "Subject: x\r\n\r\nbody\r\n";

TEST_F(Pop3Test, FloodedRepliesEndWithTheCommandsErrorAndHoldLittle) {
  const std::string longLine = std::string(1000, 'x') + "\r\n";
  const FloodCase cases[] = {
      {"stat-line-without-end",
       [](ScriptedServer& s) {
         PopLogin(s);
         s.Expect("STAT").Send("+OK 1 ").Flood("9", 64 * kMB);
       },
       {"error 1"}, 16},
      {"list-of-long-lines",
       [&](ScriptedServer& s) {
         PopLogin(s);
         s.Expect("STAT").Send("+OK 1 10\r\n");
         s.Expect("LIST").Send("+OK\r\n").Flood(longLine, 160 * kMB);
       },
       {"error 2"}, 96},
      {"uidl-of-many-short-lines",
       [](ScriptedServer& s) {
         PopLogin(s);
         s.Expect("STAT").Send("+OK 1 10\r\n");
         s.Expect("LIST").Send("+OK\r\n1 10\r\n.\r\n");
         s.Expect("UIDL").Send("+OK\r\n").Flood("1 a\r\n", 40 * kMB);
       },
       {"error 3"}, 96},
      // Past its size a message is read to its end and dropped, the next one comes.
      {"retr-of-empty-lines-past-its-size",
       [](ScriptedServer& s) {
         PopLogin(s);
         PopListTwo(s, "10");
         s.Expect("RETR 1").Send("+OK\r\n").Flood("\r\n", 64 * kMB).Send(".\r\n");
         s.Expect("RETR 2").Send("+OK\r\n" + kMail + ".\r\n");
         s.Expect("DELE 2").Send("+OK\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       {"error 6 #1", "received", "> QUIT"}, 32},
      // A size the server claims does not let a message grow the client without end, nor last for ever: it is
      // given up, and the mail after it comes on a new connection.
      {"retr-without-end-with-a-false-size",
       [&](ScriptedServer& s) {
         PopLogin(s);
         PopListTwo(s, "1000000");
         s.Expect("RETR 1").Send("+OK\r\n").Flood(longLine, 320 * kMB);
         s.NextConnection();
         PopLogin(s);
         s.Expect("STAT").Send("+OK 2 100\r\n");
         s.Expect("LIST").Send("+OK\r\n1 1000000\r\n2 20\r\n.\r\n");
         s.Expect("UIDL").Send("+OK\r\n1 id1\r\n2 id2\r\n.\r\n");
         s.Expect("RETR 2").Send("+OK\r\n" + kMail + ".\r\n");
         s.Expect("DELE 2").Send("+OK\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       {"error 6 #1", "received", "> QUIT"}, 160},
      // The deletions it was to confirm are not taken as done.
      {"quit-reply-without-end",
       [](ScriptedServer& s) {
         PopLogin(s);
         s.Expect("STAT").Send("+OK 1 20\r\n");
         s.Expect("LIST").Send("+OK\r\n1 20\r\n.\r\n");
         s.Expect("UIDL").Send("+OK\r\n1 id1\r\n.\r\n");
         s.Expect("RETR 1").Send("+OK\r\n" + kMail + ".\r\n");
         s.Expect("DELE 1").Send("+OK\r\n");
         s.Expect("QUIT").Send("+OK ").Flood("bye ", 64 * kMB);
       },
       {"received", "> QUIT", "error 7"}, 16},
  };
  for (const auto& c : cases) {
    RunFlood<TQelPop3, PopEvents>(
        c,
        [](TQelPop3& pop, int port) {
          pop.Host = "127.0.0.1";
          pop.Port = port;
          pop.User = "bob";
          pop.Password = "pw";
          pop.DeleteMode = dmDelete;
          pop.Receive();
        },
        [](const std::string& e) { return e.rfind("error", 0) == 0 || e == "received" || e == "> QUIT"; });
  }
}

const std::string& ClientName() {
  static const std::string name = SmtpClientName("[127.0.0.1]");
  return name;
}

// 200,000 capability lines and more: the reply is given up at its cap long before it could be parsed.
TEST_F(SmtpTest, FloodedRepliesEndWithTheCommandsErrorAndHoldLittle) {
  const FloodCase cases[] = {
      {"ehlo-of-endless-lines",
       [](ScriptedServer& s) {
         s.Send("220 mx ready\r\n").Expect("EHLO " + ClientName()).Send("250-mx\r\n").Flood("250-X\r\n", 48 * kMB);
       },
       {"error 2", "closed 0"}, 16},
      {"mail-from-reply-of-endless-lines",
       [](ScriptedServer& s) {
         s.Send("220 mx ready\r\n").Expect("EHLO " + ClientName()).Send("250-mx\r\n250 8BITMIME\r\n");
         s.Expect("MAIL FROM:<me@here.example>").Flood("250-sender ok\r\n", 48 * kMB);
       },
       {"error 4", "closed 0"}, 16},
  };
  for (const auto& c : cases) {
    RunFlood<TQelSmtp, SmtpEvents>(
        c,
        [](TQelSmtp& smtp, int port) {
          smtp.Host = "127.0.0.1";
          smtp.Port = port;
          smtp.MailFrom = "me@here.example";
          smtp.Recipients = {"a@x.example"};
          smtp.MailText = kMail;
          smtp.AddItem()->Start();
        },
        [](const std::string& e) { return e != "destroy"; });
  }
}

}  // namespace
}  // namespace tvtest
