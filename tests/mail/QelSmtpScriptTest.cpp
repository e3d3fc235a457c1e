// The SMTP dialogue against scripted servers: each row is a server script with the exact lines the client must
// send and the outcome events it must raise, played with whole replies and with replies one byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mail/QelMimeUtils.h"
#include "mail/QelSmtp.h"
#include "platform/core/CodePage.h"
#include "tests/mail/SlowQuitSmtpServer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScriptedServer.h"
#include "tests/mail/SmtpSupport.h"

namespace {

using tvtest::ScriptedServer;

const std::string& ClientName() {
  static const std::string name = SmtpClientName("[127.0.0.1]");
  return name;
}

struct Turn {
  enum Kind { kGreet, kCommand, kSecret, kBody, kClose } kind;
  std::string line;   // what the client must send (none for kGreet and kClose)
  std::string reply;  // what the server answers (may be empty: no answer)
};

Turn Greet(std::string reply) { return {Turn::kGreet, {}, std::move(reply)}; }
Turn Cmd(std::string line, std::string reply = {}) { return {Turn::kCommand, std::move(line), std::move(reply)}; }
Turn Secret(std::string line, std::string reply) { return {Turn::kSecret, std::move(line), std::move(reply)}; }
Turn Body(std::string line, std::string reply = {}) { return {Turn::kBody, std::move(line), std::move(reply)}; }
Turn CloseConnection() { return {Turn::kClose, {}, {}}; }

using Turns = std::vector<Turn>;

Turns operator+(Turns a, const Turns& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kText = "Subject: t\r\n\r\n.dot\r\nbody\r\n";

Turns Start() {
  return {Greet("220 mx.example ready\r\n"),
          Cmd("EHLO " + ClientName(), "250-mx.example\r\n250-8BITMIME\r\n250 SIZE 1000000\r\n")};
}
Turns Envelope() {
  return {Cmd("MAIL FROM:<me@here.example>", "250 sender ok\r\n"), Cmd("RCPT TO:<a@x.example>", "250 ok\r\n")};
}
Turns Data(const std::string& endReply) {
  return {Cmd("DATA", "354 go ahead\r\n"), Body("Subject: t"), Body(""), Body("..dot"), Body("body"),
          Body(".", endReply)};
}
Turns Quit(const std::string& reply = {}) { return {Cmd("QUIT", reply)}; }

struct Row {
  const char* name;
  Turns turns;
  std::vector<std::string> events;  // outcome events, before the job's destroy
  bool auth = false;
  std::vector<AnsiString> recipients = {"a@x.example"};
  bool noServer = false;
  int timeoutMs = 0;
  std::vector<std::string> texts{};  // the server's words the job holds at its events, one line each
  std::string mailText = kText;
  AnsiString mailFrom = "me@here.example";
};

// A message far larger than the socket buffers: writing it to a server that has gone fails on the way.
std::string LargeText() {
  std::string text = "Subject: t\r\n\r\n";
  while (text.size() < 4 * 1024 * 1024) text += std::string(76, 'x') + "\r\n";
  return text;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"success", Start() + Envelope() + Data("250 queued\r\n") + Quit("221 bye\r\n"), {"closed 1"}},
      {.name = "bad-greeting",
       .turns = {Greet("554 no service here\r\n")},
       .events = {"error 0", "closed 0"},
       .texts = {"error 0: 554 no service here"}},
      {.name = "busy-greeting",
       .turns = {Greet("421-mx.example busy\r\n421 \ttoo many\x01 connections\r\n")},
       .events = {"error 0", "closed 0"},
       .texts = {"error 0: 421-mx.example busy 421 too many connections"}},
      {"refused-connection", {}, {"error 0", "closed 0"}, false, {"a@x.example"}, true},
      {"ehlo-refused-helo-sends-without-auth",
       Turns{Greet("220 old ready\r\n"), Cmd("EHLO " + ClientName(), "502 what\r\n"),
             Cmd("HELO " + ClientName(), "250 old\r\n")} +
           Envelope() + Data("250 queued\r\n") + Quit("221 bye\r\n"),
       {"error 2", "closed 1"},
       true},
      {"single-line-ehlo-with-auth",
       Turns{Greet("220 mx ready\r\n"), Cmd("EHLO " + ClientName(), "250 mx AUTH LOGIN\r\n")} + Quit(),
       {"error 1", "closed 0"},
       true},
      {"auth-login",
       Turns{Greet("220 mx ready\r\n"), Cmd("EHLO " + ClientName(), "250-mx\r\n250 AUTH PLAIN LOGIN\r\n"),
             Cmd("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"), Secret(Base64Encode("usr"), "334 UGFzc3dvcmQ6\r\n"),
             Secret(Base64Encode("pwd"), "235 welcome\r\n")} +
           Envelope() + Data("250 queued\r\n") + Quit("221 bye\r\n"),
       {"closed 1"},
       true},
      {.name = "auth-login-refused",
       .turns = Turns{Greet("220 mx ready\r\n"), Cmd("EHLO " + ClientName(), "250-mx\r\n250 AUTH LOGIN\r\n"),
                      Cmd("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"), Secret(Base64Encode("usr"), "334 UGFzc3dvcmQ6\r\n"),
                      Secret(Base64Encode("pwd"), "535 no\r\n")} +
                Quit(),
       .events = {"error 1", "closed 0"},
       .auth = true,
       .texts = {"error 1: 535 no"}},
      {.name = "mail-from-refused",
       .turns = Start() + Turns{Cmd("MAIL FROM:<me@here.example>", "553 not you\r\n")} + Quit(),
       .events = {"error 4", "closed 0"},
       .texts = {"error 4: 553 not you"}},
      {.name = "one-of-two-rcpt-refused",
       .turns = Start() +
                Turns{Cmd("MAIL FROM:<me@here.example>", "250 ok\r\n"), Cmd("RCPT TO:<a@x.example>", "550 unknown\r\n"),
                      Cmd("RCPT TO:<b@y.example>", "251 will forward\r\n")} +
                Data("250 queued\r\n") + Quit("221 bye\r\n"),
       .events = {"rcpt a@x.example", "closed 1"},
       .recipients = {"a@x.example", "b@y.example"},
       .texts = {"rcpt a@x.example: 550 unknown"}},
      {.name = "all-rcpt-refused-no-data",
       .turns = Start() +
                Turns{Cmd("MAIL FROM:<me@here.example>", "250 ok\r\n"), Cmd("RCPT TO:<a@x.example>", "550 unknown\r\n"),
                      Cmd("RCPT TO:<b@y.example>", "450 try later\r\n")} +
                Quit(),
       .events = {"rcpt a@x.example b@y.example", "error 5", "closed 0"},
       .recipients = {"a@x.example", "b@y.example"},
       .texts = {"rcpt a@x.example: 550 unknown", "rcpt b@y.example: 450 try later"}},
      {.name = "data-refused",
       .turns = Start() + Envelope() + Turns{Cmd("DATA", "554 no data\r\n")} + Quit(),
       .events = {"error 6", "closed 0"},
       .texts = {"error 6: 554 no data"}},
      {.name = "message-refused-after-end",
       .turns = Start() + Envelope() + Data("554 spam\r\n") + Quit(),
       .events = {"error 6", "closed 0"},
       .texts = {"error 6: 554 spam"}},
      {"bad-quit-reply-keeps-success", Start() + Envelope() + Data("250-queued\r\n250 as 42\r\n") + Quit("500 eh\r\n"),
       {"closed 1"}},
      {"closed-at-quit-keeps-success", Start() + Envelope() + Data("250 queued\r\n") + Quit() + Turns{CloseConnection()},
       {"closed 1"}},
      // A connection that breaks off is the error of the step it broke off in.
      {"lost-after-mail-from",
       Start() + Turns{Cmd("MAIL FROM:<me@here.example>"), CloseConnection()},
       {"error 4", "closed 0"}},
      {"lost-after-ehlo", Turns{Greet("220 mx ready\r\n"), Cmd("EHLO " + ClientName()), CloseConnection()},
       {"error 2", "closed 0"}},
      {"lost-after-rcpt",
       Start() + Turns{Cmd("MAIL FROM:<me@here.example>", "250 ok\r\n"), Cmd("RCPT TO:<a@x.example>"),
                       CloseConnection()},
       {"error 5", "closed 0"}},
      {"lost-after-the-data", Start() + Envelope() + Data("") + Turns{CloseConnection()}, {"error 6", "closed 0"}},
      {.name = "lost-right-after-354",
       .turns = Start() + Envelope() + Turns{Cmd("DATA", "354 go ahead\r\n"), CloseConnection()},
       .events = {"error 6", "closed 0"},
       .mailText = LargeText()},
      // A control byte never goes into a command line: the job is refused before it connects (no server
      // listens, so a connection would be error 0).
      {.name = "line-break-in-a-recipient",
       .turns = {},
       .events = {"error 5", "closed 0"},
       .recipients = {"a@x.example", "b@x.example>\r\nRSET"},
       .noServer = true,
       .texts = {tv::Sjis(u8"error 5: 制御文字を含むアドレスは送信できません: b@x.example>^M^JRSET")}},
      {.name = "escape-in-the-sender",
       .turns = {},
       .events = {"error 4", "closed 0"},
       .noServer = true,
       .texts = {tv::Sjis(u8"error 4: 制御文字を含むアドレスは送信できません: me^[@here.example")},
       .mailFrom = "me\x1b@here.example"},
      // The time-out also covers the greeting, which comes a byte at a time in the bytewise play: it must
      // outlast that on a loaded machine.
      {"silence-is-time-out",
       Turns{Greet("220 mx ready\r\n"), Cmd("EHLO " + ClientName())},
       {"error 7", "closed 0"},
       false,
       {"a@x.example"},
       false,
       2000},
  };
  return rows;
}

class SmtpScript : public tvtest::SmtpTest, public ::testing::WithParamInterface<std::tuple<std::size_t, bool>> {};

TEST_P(SmtpScript, WireLinesAndEvents) {
  const Row& row = Rows()[std::get<0>(GetParam())];
  const bool bytewise = std::get<1>(GetParam());
  if (row.timeoutMs)
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(row.timeoutMs), std::chrono::milliseconds(0));

  ScriptedServer server;
  std::vector<std::string> wire, echoed;
  for (const Turn& t : row.turns) {
    if (t.kind == Turn::kClose) {
      server.Close();
      continue;
    }
    if (t.kind != Turn::kGreet) {
      server.Expect(t.line);
      wire.push_back(t.line);
      if (t.kind == Turn::kCommand) echoed.push_back(t.line);
    }
    if (!t.reply.empty()) {
      if (bytewise)
        server.SendInPieces(t.reply, 1);
      else
        server.Send(t.reply);
    }
  }
  const int port = row.noServer ? tvtest::FreeLoopbackPort() : server.Port();
  if (!row.noServer) server.Start();

  TQelSmtp smtp;
  tvtest::SmtpEvents events;
  events.Wire(smtp);
  smtp.Host = "127.0.0.1";
  smtp.Port = port;
  smtp.User = "usr";
  smtp.Password = "pwd";
  smtp.SmtpAuth = row.auth;
  smtp.MailFrom = row.mailFrom;
  smtp.Recipients = row.recipients;
  smtp.MailText = row.mailText;
  TSmtpItem* item = smtp.AddItem();
  ASSERT_EQ(smtp.GetNextItem(), item);
  ASSERT_NE(item->Start(), nullptr);
  EXPECT_EQ(smtp.GetNextItem(), nullptr);
  ASSERT_TRUE(events.WaitDestroyed());

  std::vector<std::string> expected = row.events;
  expected.push_back("destroy");
  EXPECT_EQ(events.log, expected);
  EXPECT_EQ(events.texts, row.texts);
  EXPECT_FALSE(events.offUiThread);
  if (!row.noServer) {
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Errors(), std::vector<std::string>{});
    EXPECT_EQ(server.Received(), wire);
  }
  // Command echoes are the command lines, never the AUTH answers or the message.
  EXPECT_EQ(std::vector<std::string>(events.status.begin(), events.status.end()), echoed);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, SmtpScript,
                         ::testing::Combine(::testing::Range<std::size_t>(0, Rows().size()), ::testing::Bool()),
                         [](const auto& info) {
                           std::string name = Rows()[std::get<0>(info.param)].name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name + (std::get<1>(info.param) ? "_bytewise" : "_whole");
                         });

using SmtpQueue = tvtest::SmtpTest;

// The client names itself, not the server it talks to.
TEST_F(SmtpQueue, ClientNameIsOwnNameOrAddressLiteral) {
  const std::string name = SmtpClientName("[127.0.0.1]");
  if (name.find('[') == 0)
    EXPECT_EQ(name, "[127.0.0.1]");
  else
    EXPECT_NE(name.find('.'), std::string::npos) << name;
  EXPECT_EQ(SmtpClientName("[IPv6:::1]").substr(0, 1) == "[", name.substr(0, 1) == "[");
}

TEST_F(SmtpQueue, ClearItemsFreesQueuedJobsWithoutClosedEvents) {
  TQelSmtp smtp;
  tvtest::SmtpEvents events;
  events.Wire(smtp);
  EXPECT_EQ(smtp.Port, 25);
  TSmtpItem* first = smtp.AddItem();
  smtp.AddItem();
  EXPECT_EQ(smtp.GetNextItem(), first);
  smtp.ClearItems();
  EXPECT_EQ(smtp.GetNextItem(), nullptr);
  EXPECT_EQ(events.log, (std::vector<std::string>{"destroy", "destroy"}));
}

// A server slow to answer QUIT does not hold up the outbox: each job ends at the 250 after its data. Against
// servers that leave QUIT unanswered, three queued jobs close one after the other, in order, before the first
// one's ten-second wait for that answer could have run out.
TEST_F(SmtpQueue, NextJobDoesNotWaitForASlowQuit) {
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  std::vector<std::unique_ptr<ScriptedServer>> servers;
  TQelSmtp smtp;
  smtp.Host = "127.0.0.1";
  smtp.MailFrom = "me@here.example";
  smtp.Recipients = {"a@x.example"};
  smtp.MailText = kText;
  std::vector<TSmtpItem*> queued;
  for (int i = 0; i < 3; ++i) {
    auto& s = *servers.emplace_back(std::make_unique<ScriptedServer>());
    for (const Turn& t : Start() + Envelope() + Data("250 queued\r\n") + Quit()) {
      if (t.kind != Turn::kGreet) s.Expect(t.line);
      if (!t.reply.empty()) s.Send(t.reply);
    }
    s.Start();
    smtp.Port = s.Port();
    queued.push_back(smtp.AddItem());
  }
  std::vector<std::pair<TSmtpItem*, bool>> closed;
  std::vector<TSmtpItem*> destroyed;
  smtp.OnSmtpClosed = [&](TSmtpItem* item, bool ok) {
    EXPECT_EQ(std::count(destroyed.begin(), destroyed.end(), item), 0);
    closed.emplace_back(item, ok);
    if (TSmtpItem* next = smtp.GetNextItem()) next->Start();
  };
  smtp.OnItemDestroy = [&](TSmtpItem* item) { destroyed.push_back(item); };
  const auto start = std::chrono::steady_clock::now();
  smtp.GetNextItem()->Start();
  ASSERT_TRUE(tv::PumpUntil([&] { return closed.size() == 3; }, tvtest::kHangGuard));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(closed, (std::vector<std::pair<TSmtpItem*, bool>>{{queued[0], true}, {queued[1], true}, {queued[2], true}}));
  for (auto& s : servers) EXPECT_EQ(s->Finish(), std::vector<std::string>{});
  // The servers hang up at last: the jobs stop waiting for the answer and go.
  servers.clear();
  ASSERT_TRUE(tv::PumpUntil([&] { return destroyed.size() == 3; }, tvtest::kHangGuard));
}

// Jobs started back to back, each from the previous one's close, against a server that answers QUIT late:
// connections whose QUIT is pending must not pile up until the server refuses the surplus. Two components
// (the main window's and a compose window's) share the limit for one server.
TEST_F(SmtpQueue, BurstToALateQuitServerKeepsTwoConnections) {
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  tvtest::SlowQuitSmtpServer server(std::chrono::milliseconds(100), 20);
  constexpr int kJobs = 12;
  TQelSmtp components[2];
  int closed = 0, failed = 0, destroyed = 0;
  for (TQelSmtp& smtp : components) {
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.MailFrom = "me@here.example";
    smtp.Recipients = {"a@x.example"};
    smtp.MailText = kText;
    for (int i = 0; i < kJobs; ++i) smtp.AddItem();
    smtp.OnSmtpClosed = [&, s = &smtp](TSmtpItem*, bool ok) {
      ++closed;
      failed += ok ? 0 : 1;
      if (TSmtpItem* next = s->GetNextItem()) next->Start();
    };
    smtp.OnItemDestroy = [&](TSmtpItem*) { ++destroyed; };
  }
  for (TQelSmtp& smtp : components) smtp.GetNextItem()->Start();
  ASSERT_TRUE(tv::PumpUntil([&] { return destroyed == 2 * kJobs; }, tvtest::kHangGuard));
  EXPECT_EQ(closed, 2 * kJobs);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(server.Mails(), 2 * kJobs);
  EXPECT_EQ(server.Refused(), 0);
  EXPECT_LE(server.MostOpen(), 2);
}

}  // namespace
