// The POP3 client against scripted servers: split and joined replies, broken connections, time-outs,
// login-only failures, event order and stopping jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "mail/QelPop3.h"
#include "mail/rfcMD5.h"
#include "platform/core/Files.h"
#include "tests/mail/Pop3Support.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScriptedServer.h"

namespace tvtest {
namespace {

using namespace std::chrono_literals;

const std::string kMessage = "Subject: x\r\n\r\nbody\r\n";

// Greeting and USER/PASS login, each reply sent as `send` does it.
void Login(ScriptedServer& s, const std::function<void(ScriptedServer&, const std::string&)>& send) {
  send(s, "+OK ready\r\n");
  s.Expect("USER bob");
  send(s, "+OK\r\n");
  s.Expect("PASS pw");
  send(s, "+OK\r\n");
}

// STAT, LIST and UIDL for one message of `size` bytes with the id "id1".
void ListOne(ScriptedServer& s, const std::function<void(ScriptedServer&, const std::string&)>& send,
             int size = 20) {
  s.Expect("STAT");
  send(s, "+OK 1 " + std::to_string(size) + "\r\n");
  s.Expect("LIST");
  send(s, "+OK\r\n1 " + std::to_string(size) + "\r\n.\r\n");
  s.Expect("UIDL");
  send(s, "+OK\r\n1 id1\r\n.\r\n");
}

// RETR 1 answered with `reply`, then QUIT answered, each sent as `send` does it.
void RetrAndQuit(ScriptedServer& s, const std::function<void(ScriptedServer&, const std::string&)>& send,
                 const std::string& reply) {
  s.Expect("RETR 1");
  send(s, reply);
  s.Expect("QUIT");
  send(s, "+OK\r\n");
}

void Whole(ScriptedServer& s, const std::string& bytes) { s.Send(bytes); }

class Pop3Script : public Pop3Test {
protected:
  void Setup(TQelPop3& pop, int port) {
    pop.Host = "127.0.0.1";
    pop.Port = port;
    pop.User = "bob";
    pop.Password = "pw";
    pop.UIDL_FileName = dir_ / "UIDL.txt";
  }
  // Starts the server and runs two receive jobs against it, one after the other; the server's script must end
  // without an error.
  void ReceiveTwice(ScriptedServer& server, PopEvents& events) {
    server.Start();
    TQelPop3 pop;
    Setup(pop, server.Port());
    events.Wire(pop);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(2)) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Errors(), std::vector<std::string>{}) << ::testing::PrintToString(server.Received());
  }
  TempDir dir_;
};

struct ScriptCase {
  const char* name;
  std::function<void(ScriptedServer&)> script;
  std::vector<std::string> received;
  std::vector<std::string> errors;  // "error n" entries in order
  const char* uidlAfter;            // nullptr: the file must be as it was before
  // Long enough that only a client that hangs reaches it, unless an unanswered reply is the point.
  std::chrono::milliseconds timeout = 10s;
  const char* unanswered = nullptr;  // the command the first error follows
};

TEST_F(Pop3Script, Dialogues) {
  const auto bytewise = [](ScriptedServer& s, const std::string& b) { s.SendInPieces(b, 1); };
  const ScriptCase cases[] = {
      {"byte-by-byte",
       [&](ScriptedServer& s) {
         Login(s, bytewise);
         ListOne(s, bytewise);
         RetrAndQuit(s, bytewise, "+OK\r\n" + kMessage + ".\r\n");
       },
       {"Subject: x\r\n\r\nbody"}, {}, "1 id1 "},
      {"two-replies-in-one-segment",
       [&](ScriptedServer& s) {
         s.Send("+OK ready\r\n");
         s.Expect("USER bob");
         s.Send("+OK\r\n+OK logged in\r\n");  // the PASS reply comes early, in the same segment
         s.Expect("PASS pw");
         ListOne(s, Whole);
         RetrAndQuit(s, Whole, "+OK\r\n" + kMessage + ".\r\n");
       },
       {"Subject: x\r\n\r\nbody"}, {}, "1 id1 "},
      {"terminator-split-across-reads",
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListOne(s, Whole);
         RetrAndQuit(s, [](ScriptedServer& s, const std::string& b) { s.SendInPieces(b, 3); },
                     "+OK\r\n" + kMessage + ".\r\n");
       },
       {"Subject: x\r\n\r\nbody"}, {}, "1 id1 "},
      {"dot-unstuffing",
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListOne(s, Whole);
         RetrAndQuit(s, Whole, "+OK\r\n..first\r\n\r\n..\r\n.x\r\n...\r\n.\r\n");
       },
       {".first\r\n\r\n.\r\nx\r\n.."}, {}, "1 id1 "},
      {"empty-message",
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListOne(s, Whole);
         RetrAndQuit(s, Whole, "+OK\r\n.\r\n");
       },
       {""}, {}, "1 id1 "},
      {"dropped-mid-retr",
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListOne(s, Whole);
         s.Expect("RETR 1");
         s.Send("+OK\r\nSubject: x\r\n\r\nbo");
         s.Close();
       },
       {}, {"error 8"}, nullptr},
      // The login replies come with the greeting, so the short time-out can only run out at STAT (a second: the
      // greeting itself may be that late on a loaded machine).
      {"no-reply-within-time-out",
       [&](ScriptedServer& s) {
         s.Send("+OK ready\r\n+OK\r\n+OK\r\n");
         s.Expect("USER bob").Expect("PASS pw").Expect("STAT");
       },
       {}, {"error 5"}, nullptr, 1s, "STAT"},
      {"unreadable-stat-count-keeps-the-file",
       [&](ScriptedServer& s) {
         Login(s, Whole);
         s.Expect("STAT");
         s.Send("+OK\r\n");
         s.Expect("QUIT");
         s.Send("+OK\r\n");
       },
       {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = "7 old-id 1234\r\n";
    WriteAll(dir_ / "UIDL.txt", before);
    TTCPComponent::SetTimingForTests(c.timeout, 0ms);
    ScriptedServer server;
    c.script(server);
    server.Start();
    TQelPop3 pop;
    Setup(pop, server.Port());
    PopEvents events;
    events.Wire(pop);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Errors(), std::vector<std::string>{}) << ::testing::PrintToString(server.Received());
    EXPECT_EQ(events.received, c.received);
    const std::vector<std::string> errors = events.ErrorEntries();
    EXPECT_EQ(errors, c.errors) << ::testing::PrintToString(events.log);
    if (c.unanswered) {
      const auto error = std::find_if(events.log.begin(), events.log.end(),
                                      [](const std::string& e) { return e.rfind("error", 0) == 0; });
      const auto command = std::find_if(std::make_reverse_iterator(error), events.log.rend(),
                                        [](const std::string& e) { return e.rfind("> ", 0) == 0; });
      ASSERT_NE(command, events.log.rend()) << ::testing::PrintToString(events.log);
      EXPECT_EQ(*command, std::string("> ") + c.unanswered) << ::testing::PrintToString(events.log);
    }
    EXPECT_EQ(events.log.back(), "destroy");
    EXPECT_EQ(events.destroyed, 1);
    const std::string after = ReadAll(dir_ / "UIDL.txt");
    if (c.uidlAfter)
      EXPECT_EQ(after.rfind(before + c.uidlAfter, 0), 0u) << after;
    else
      EXPECT_EQ(after, before);
    if (!c.errors.empty()) {  // a dead or silent server is not sent QUIT
      const auto lines = server.Received();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 0);
    }
  }
}

// The server deletes at QUIT. A connection lost between DELE and the QUIT reply keeps the record, so the
// next receive neither fetches the message again nor forgets to delete it, also where known messages are
// kept (ReadedKeep, as the mail client sets it). A message known from a receive that did not delete it is
// kept there.
TEST_F(Pop3Script, DropAfterDeleBeforeQuit) {
  for (const bool readedKeep : {false, true}) {
    SCOPED_TRACE(readedKeep);
    (void)tv::DeleteFile(dir_ / "UIDL.txt");
    ScriptedServer server;
    Login(server, Whole);
    ListOne(server, Whole);
    server.Expect("RETR 1");
    server.Send("+OK\r\n" + kMessage + ".\r\n");
    server.Expect("DELE 1");
    server.Send("+OK\r\n");
    server.Expect("QUIT");
    server.Close();
    server.NextConnection();
    Login(server, Whole);
    ListOne(server, Whole);
    server.Expect("DELE 1");
    server.Send("+OK\r\n");
    server.Expect("QUIT");
    server.Send("+OK\r\n");
    server.Start();

    TQelPop3 pop;
    Setup(pop, server.Port());
    pop.DeleteMode = dmDelete;
    pop.ReadedKeep = readedKeep;
    PopEvents events;
    events.Wire(pop);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1));
    EXPECT_EQ(events.received.size(), 1u);
    EXPECT_EQ(ReadAll(dir_ / "UIDL.txt").rfind("1 id1 ", 0), 0u);

    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(2));
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Errors(), std::vector<std::string>{});
    EXPECT_EQ(events.received.size(), 1u);
    EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), "");
    EXPECT_EQ(tv::ListDirectory(dir_.Path(), tv::ListKind::Files), std::vector<AnsiString>{"UIDL.txt"});
  }

  WriteAll(dir_ / "UIDL.txt", "1 id1 1234\r\n");
  ScriptedServer server;
  Login(server, Whole);
  ListOne(server, Whole);
  server.Expect("QUIT");
  server.Send("+OK\r\n");
  server.Start();
  TQelPop3 pop;
  Setup(pop, server.Port());
  pop.DeleteMode = dmDelete;
  PopEvents events;
  events.Wire(pop);
  pop.Receive();
  ASSERT_TRUE(events.WaitDestroyed(1));
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Errors(), std::vector<std::string>{});
  EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), "1 id1 1234\r\n");
}

// The compose window waits for one of the two answers, whatever goes wrong.
TEST_F(Pop3Script, EveryFailedLoginOnlyJobEndsInAuthenticateFail) {
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> script;  // nullptr: nothing listens
    std::vector<std::string> tail;
    // Long enough that only a client that hangs reaches it, unless the silent greeting is the point.
    std::chrono::milliseconds timeout = 10s;
  } cases[] = {
      {"refused-connection", nullptr, {"error 0", "authfail 1", "destroy"}},
      {"bad-greeting", [](ScriptedServer& s) { s.Send("-ERR busy\r\n"); }, {"error 0", "authfail 1", "destroy"}},
      {"time-out", [](ScriptedServer& s) { s.Pause(2000); }, {"error 5", "authfail 1", "destroy"}, 300ms},
      {"closed-after-user",
       [](ScriptedServer& s) {
         s.Send("+OK\r\n");
         s.Expect("USER bob");
         s.Close();
       },
       {"error 8", "authfail 1", "destroy"}},
      {"refused-password",
       [](ScriptedServer& s) {
         Login(s, Whole);
       },
       {}},
  };
  // The last row answers +OK to PASS; make it refuse instead.
  cases[4].script = [](ScriptedServer& s) {
    s.Send("+OK ready\r\n");
    s.Expect("USER bob");
    s.Send("+OK\r\n");
    s.Expect("PASS pw");
    s.Send("-ERR no\r\n");
    s.Expect("QUIT");
    s.Send("+OK\r\n");
  };
  cases[4].tail = {"authfail 1", "error 4", "> QUIT", "destroy"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTCPComponent::SetTimingForTests(c.timeout, 0ms);
    ScriptedServer server;
    if (c.script) c.script(server);
    server.Start();
    TQelPop3 pop;
    Setup(pop, c.script ? server.Port() : FreeLoopbackPort());
    PopEvents events;
    events.Wire(pop);
    pop.Authenticate(true);
    ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
    std::vector<std::string> tail;
    bool seen = false;
    for (const auto& e : events.log) {
      if (e.rfind("error", 0) == 0 || e.rfind("auth", 0) == 0) seen = true;
      if (seen) tail.push_back(e);
    }
    EXPECT_EQ(tail, c.tail) << ::testing::PrintToString(events.log);
  }
}

// A mailbox that is locked or a server in trouble is no wrong password: error 4 carries the server's text and
// no OnAuthenticateFail comes; [AUTH] and a plain -ERR stay authentication failures. A login-only job still
// ends in OnAuthenticateFail, which the compose window waits for.
TEST_F(Pop3Script, LockedMailboxIsNoAuthenticationFailure) {
  const struct {
    const char* reply;
    bool apop;
    bool loginOnly;
    std::vector<std::string> tail;
    const char* errorText;
  } cases[] = {
      {"-ERR [IN-USE] mailbox locked by another session", false, false, {"error 4", "> QUIT", "destroy"},
       "-ERR [IN-USE] mailbox locked by another session"},
      {"-ERR [SYS/TEMP] try again later", true, false, {"error 4", "> QUIT", "destroy"},
       "-ERR [SYS/TEMP] try again later"},
      {"-err [in-use]", false, false, {"error 4", "> QUIT", "destroy"}, "-err [in-use]"},
      {"-ERR [AUTH] bad password", false, false, {"authfail 0", "error 4", "> QUIT", "destroy"}, ""},
      {"-ERR no", true, false, {"authfail 0", "error 4", "> QUIT", "destroy"}, ""},
      {"-ERR [SYS/PERM] account closed", false, false, {"authfail 0", "error 4", "> QUIT", "destroy"}, ""},
      {"-ERR [IN-USE] locked", false, true, {"error 4", "> QUIT", "authfail 1", "destroy"},
       "-ERR [IN-USE] locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    TTCPComponent::SetTimingForTests(10s, 0ms);  // every reply comes: no row waits for the time-out
    ScriptedServer server;
    server.Send("+OK ready <1.2@host>\r\n");
    if (c.apop) {
      server.ExpectPrefix("APOP bob ");
    } else {
      server.Expect("USER bob");
      server.Send("+OK\r\n");
      server.Expect("PASS pw");
    }
    server.Send(std::string(c.reply) + "\r\n");
    server.Expect("QUIT");
    server.Send("+OK\r\n");
    server.Start();
    TQelPop3 pop;
    Setup(pop, server.Port());
    pop.APOP = c.apop;
    PopEvents events;
    events.Wire(pop);
    std::string errorText = "unset";
    pop.OnPopError = [&, inner = pop.OnPopError](TPopItem* item, TPopErrorEventType e) {
      errorText = item->ErrorText;
      inner(item, e);
    };
    if (c.loginOnly)
      pop.Authenticate(true);
    else
      pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
    std::vector<std::string> tail;
    bool seen = false;
    for (const auto& e : events.log) {
      if (e.rfind("error", 0) == 0 || e.rfind("auth", 0) == 0) seen = true;
      if (seen) tail.push_back(e);
    }
    EXPECT_EQ(tail, c.tail) << ::testing::PrintToString(events.log);
    EXPECT_EQ(errorText, c.errorText);
  }
}

TEST_F(Pop3Script, EventsInOrderOnTheUiThreadWhileTheWorkerWaits) {
  ScriptedServer server;
  Login(server, Whole);
  ListOne(server, Whole, 22);
  server.Expect("RETR 1");
  server.Send("+OK\r\n" + kMessage + ".\r\n");
  server.Expect("QUIT");
  server.Send("+OK bye\r\n");
  server.Start();
  TQelPop3 pop;
  Setup(pop, server.Port());
  PopEvents events;
  events.logProgress = true;
  events.Wire(pop);
  bool retrBeforeHandlerReturned = false;
  const auto index = pop.OnPopIndex;
  pop.OnPopIndex = [&](TPopItem* item, int i, int size) {
    index(item, i, size);
    if (i != 1) return;
    std::this_thread::sleep_for(200ms);
    const auto lines = server.Received();
    retrBeforeHandlerReturned = std::find(lines.begin(), lines.end(), "RETR 1") != lines.end();
  };
  pop.Receive();
  ASSERT_TRUE(events.WaitDestroyed(1));
  EXPECT_FALSE(events.offUiThread);
  EXPECT_FALSE(retrBeforeHandlerReturned);
  const std::vector<std::string> expected = {
      "server +OK ready", "> USER bob", "server +OK",    "> PASS", "server +OK", "authenticated 0",
      "> STAT",           "server +OK 1 22", "index 0 0", "> LIST", "> UIDL",    "index 1 22",
      "> RETR 1",         "progress",   "received",      "> QUIT", "destroy"};
  EXPECT_EQ(events.log, expected);
}

// Events of one job are delivered while the UI thread waits inside a handler of another.
TEST_F(Pop3Script, DeliveryInsideANestedPump) {
  ScriptedServer outerServer, innerServer;
  for (ScriptedServer* s : {&outerServer, &innerServer}) {
    Login(*s, Whole);
    ListOne(*s, Whole);
    s->Expect("RETR 1");
    s->Send("+OK\r\n" + kMessage + ".\r\n");
    s->Expect("QUIT");
    s->Send("+OK\r\n");
    s->Start();
  }
  TempDir innerDir;
  TQelPop3 outer, inner;
  Setup(outer, outerServer.Port());
  Setup(inner, innerServer.Port());
  inner.UIDL_FileName = innerDir / "UIDL.txt";
  PopEvents outerEvents, innerEvents;
  outerEvents.Wire(outer);
  innerEvents.Wire(inner);
  bool innerEndedInside = false;
  outer.OnPopReceived = [&](TPopItem*, bool& posted, TPopDeleteAction&) {
    outerEvents.log.push_back("received");
    inner.Receive();
    innerEndedInside = innerEvents.WaitDestroyed(1);
    posted = true;
  };
  outer.Receive();
  ASSERT_TRUE(outerEvents.WaitDestroyed(1));
  EXPECT_TRUE(innerEndedInside);
  EXPECT_EQ(innerEvents.received.size(), 1u);
}

// Without a time stamp in the greeting the digest covers the whole trimmed greeting.
TEST_F(Pop3Script, ApopWithoutTimeStamp) {
  ScriptedServer server;
  server.Send("+OK hello  \r\n");
  server.Expect("APOP bob " + MD5Hex("+OK hellopw"));
  server.Send("+OK\r\n");
  server.Expect("QUIT");
  server.Send("+OK\r\n");
  server.Start();
  TQelPop3 pop;
  Setup(pop, server.Port());
  pop.APOP = true;
  PopEvents events;
  events.Wire(pop);
  pop.Authenticate(false);
  ASSERT_TRUE(events.WaitDestroyed(1));
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Errors(), std::vector<std::string>{});
  EXPECT_TRUE(events.Has("authenticated 0"));
}

// Two receive jobs of one component would write one UIDL file: the second talks only after the first ended.
TEST_F(Pop3Script, SecondJobWaitsForTheFirst) {
  ScriptedServer slow, fast;
  for (ScriptedServer* s : {&slow, &fast}) {
    Login(*s, Whole);
    s->Expect("STAT");
    if (s == &slow) s->Pause(300);
    s->Send("+OK 0 0\r\n");
    s->Expect("QUIT");
    s->Send("+OK\r\n");
    s->Start();
  }
  TQelPop3 pop;
  Setup(pop, slow.Port());
  std::vector<std::pair<TPopItem*, std::string>> log;
  pop.OnPopStatus = [&](TPopItem* item, const AnsiString& s) { log.emplace_back(item, s); };
  int destroyed = 0;
  pop.OnItemDestroy = [&](TPopItem*) { ++destroyed; };
  TPopItem* first = pop.Receive();
  pop.Port = fast.Port();
  TPopItem* second = pop.Receive();
  ASSERT_TRUE(tv::PumpUntil([&] { return destroyed == 2; }, tvtest::kHangGuard));
  const auto firstQuit = std::find(log.begin(), log.end(), std::make_pair(first, std::string("QUIT")));
  const auto secondUser = std::find(log.begin(), log.end(), std::make_pair(second, std::string("USER bob")));
  ASSERT_NE(firstQuit, log.end());
  ASSERT_NE(secondUser, log.end());
  EXPECT_LT(firstQuit - log.begin(), secondUser - log.begin());
}

// The unique ids of the lines of a UIDL file, in order.
std::vector<std::string> RecordedIds(const std::string& path) {
  std::vector<std::string> ids;
  std::istringstream lines(ReadAll(path));
  for (std::string line; std::getline(lines, line);) {
    const auto first = line.find(' '), last = line.rfind(' ');
    EXPECT_NE(first, last) << line;
    ids.push_back(line.substr(first + 1, last - first - 1));
  }
  return ids;
}

const std::string kNoPipelining = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";

// STAT, LIST and UIDL of messages of the sizes given, ids "id1", "id2", ...; then the capabilities the server
// answers to CAPA (by default without PIPELINING: one command at a time).
void ListMails(ScriptedServer& s, const std::vector<std::size_t>& sizes, const std::string& capa = kNoPipelining) {
  std::string list = "+OK\r\n", uidl = "+OK\r\n";
  std::size_t total = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    list += std::to_string(i + 1) + " " + std::to_string(sizes[i]) + "\r\n";
    uidl += std::to_string(i + 1) + " id" + std::to_string(i + 1) + "\r\n";
    total += sizes[i];
  }
  s.Expect("STAT");
  s.Send("+OK " + std::to_string(sizes.size()) + " " + std::to_string(total) + "\r\n");
  s.Expect("LIST");
  s.Send(list + ".\r\n");
  s.Expect("UIDL");
  s.Send(uidl + ".\r\n");
  s.Expect("CAPA");
  s.Send(capa);
}

std::string Mail(int n) { return "Subject: " + std::to_string(n) + "\r\n\r\nbody\r\n"; }

struct BadMessageCase {
  const char* name;
  TPopDeleteMode mode;
  std::function<void(ScriptedServer&)> script;
  std::vector<std::string> received;
  std::vector<std::string> errors;
  std::vector<std::string> recorded;  // ids in the UIDL file afterwards
  // Long enough that only a client that hangs reaches it, unless an unanswered reply is the point.
  std::chrono::milliseconds timeout = 10s;
};

// One message that cannot be taken costs that message only: the others arrive and are recorded, the bad one
// is not; a QUIT the server does not confirm while deletions are pending is an error, and the records stay.
TEST_F(Pop3Script, OneBadMessageDoesNotStopTheOthers) {
  const std::string longLine(3 * 1024 * 1024, 'L');
  const std::string flood = std::string(1024 * 1024 + 100, 'F') + "\r\n";
  const std::string pastItsSize = "+OK\r\nSubject: 2\r\n\r\n" + flood + flood + longLine + "\r\n.\r\n";
  const auto retr = [](ScriptedServer& s, int n, const std::string& reply, bool dele) {
    s.Expect("RETR " + std::to_string(n));
    s.Send(reply);
    if (dele) {
      s.Expect("DELE " + std::to_string(n));
      s.Send("+OK\r\n");
    }
  };
  // A DELE goes only once its mail is durable: after the RETRs of its group.
  const auto all = [&](ScriptedServer& s, bool dele) {
    for (int n = 1; n <= 3; ++n) retr(s, n, "+OK\r\n" + Mail(n) + ".\r\n", false);
    for (int n = 1; dele && n <= 3; ++n) s.Expect("DELE " + std::to_string(n)).Send("+OK\r\n");
  };
  const BadMessageCase cases[] = {
      {"garbage-then-close-in-retr-2", dmKeep,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, 30, 30});
         retr(s, 1, "+OK\r\n" + Mail(1) + ".\r\n", false);
         s.Expect("RETR 2");
         s.Send("+OK\r\n\x01\x02garbage\r\n..");
         s.Close();
       },
       {Mail(1).substr(0, Mail(1).size() - 2)}, {"error 8"}, {"id1"}},
      {"retr-2-past-its-size-and-the-margin", dmKeep,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, 10, 30});
         retr(s, 1, "+OK\r\n" + Mail(1) + ".\r\n", false);
         retr(s, 2, pastItsSize, false);
         retr(s, 3, "+OK\r\n" + Mail(3) + ".\r\n", false);
         s.Expect("QUIT");
         s.Send("+OK\r\n");
       },
       {Mail(1).substr(0, Mail(1).size() - 2), Mail(3).substr(0, Mail(3).size() - 2)},
       {"error 6 #2 " + std::to_string(pastItsSize.size())}, {"id1", "id3"}},
      {"a-line-of-megabytes-within-the-size", dmKeep,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, longLine.size() + 2, 30});
         retr(s, 1, "+OK\r\n" + Mail(1) + ".\r\n", false);
         retr(s, 2, "+OK\r\n" + longLine + "\r\n.\r\n", false);
         retr(s, 3, "+OK\r\n" + Mail(3) + ".\r\n", false);
         s.Expect("QUIT");
         s.Send("+OK\r\n");
       },
       {Mail(1).substr(0, Mail(1).size() - 2), longLine, Mail(3).substr(0, Mail(3).size() - 2)}, {},
       {"id1", "id2", "id3"}},
      {"quit-unanswered-in-delete-mode", dmDelete,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, 30, 30});
         all(s, true);
         s.Expect("QUIT").Close();  // its answer lost
       },
       {Mail(1).substr(0, Mail(1).size() - 2), Mail(2).substr(0, Mail(2).size() - 2),
        Mail(3).substr(0, Mail(3).size() - 2)},
       {"error 7"}, {"id1", "id2", "id3"}},
      {"quit-refused-in-delete-mode", dmDelete,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, 30, 30});
         all(s, true);
         s.Expect("QUIT");
         s.Send("-ERR cannot update the mailbox\r\n");
       },
       {Mail(1).substr(0, Mail(1).size() - 2), Mail(2).substr(0, Mail(2).size() - 2),
        Mail(3).substr(0, Mail(3).size() - 2)},
       {"error 7"}, {"id1", "id2", "id3"}},
      {"connection-cut-while-dele-outstanding", dmDelete,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, 30, 30});
         all(s, false);
         s.Expect("DELE 1");
         s.Close();
       },
       {Mail(1).substr(0, Mail(1).size() - 2), Mail(2).substr(0, Mail(2).size() - 2),
        Mail(3).substr(0, Mail(3).size() - 2)},
       {"error 8"}, {"id1", "id2", "id3"}},
      {"quit-unanswered-without-deletions-is-no-error", dmKeep,
       [&](ScriptedServer& s) {
         Login(s, Whole);
         ListMails(s, {30, 30, 30});
         all(s, false);
         s.Expect("QUIT").Close();
       },
       {Mail(1).substr(0, Mail(1).size() - 2), Mail(2).substr(0, Mail(2).size() - 2),
        Mail(3).substr(0, Mail(3).size() - 2)},
       {}, {"id1", "id2", "id3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)tv::DeleteFile(dir_ / "UIDL.txt");
    (void)tv::DeleteFile(dir_ / "UIDL.txt.toolarge");
    TTCPComponent::SetTimingForTests(c.timeout, 0ms);
    ScriptedServer server;
    c.script(server);
    server.Start();
    TQelPop3 pop;
    Setup(pop, server.Port());
    pop.DeleteMode = c.mode;
    pop.ReadedKeep = false;
    PopEvents events;
    events.Wire(pop);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(server.WaitDone());
    EXPECT_EQ(server.Errors(), std::vector<std::string>{}) << ::testing::PrintToString(server.Received());
    EXPECT_EQ(events.received, c.received);
    const std::vector<std::string> errors = events.ErrorEntries();
    EXPECT_EQ(errors, c.errors) << ::testing::PrintToString(events.log);
    EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), c.recorded);
  }
}

// The events of a receive that tell in what order its commands went: "> RETR n", "> DELE n", "received".
std::vector<std::string> CommandOrder(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const auto& e : log)
    if (e.rfind("> RETR", 0) == 0 || e.rfind("> DELE", 0) == 0 || e == "received") out.push_back(e);
  return out;
}

// Progress is shown under the message it belongs to: each message's index comes before its progress and its
// OnPopReceived, and no progress follows a message's OnPopReceived before the next index.
void ExpectIndexBeforeProgress(const std::vector<std::string>& log) {
  bool afterReceived = true;
  std::vector<std::string> indexed;
  for (const auto& e : log) {
    if (e.rfind("index ", 0) == 0 && e != "index 0 0") {
      indexed.push_back(e.substr(0, e.rfind(' ')));
      afterReceived = false;
    }
    if (e == "progress") {
      EXPECT_FALSE(afterReceived) << ::testing::PrintToString(log);
    }
    if (e == "received") afterReceived = true;
  }
  EXPECT_EQ(indexed, (std::vector<std::string>{"index 1", "index 2", "index 3"})) << ::testing::PrintToString(log);
}

// Where the server announces PIPELINING, the RETRs of a receive go before any answer comes, and the DELEs of
// the mails fetched before their answers: each script answers only once it has seen every command it waits
// for, so a client that waits for answers runs into its time-out. Without the capability, one at a time.
TEST_F(Pop3Script, PipelinesOnlyWhenTheServerAnnouncesIt) {
  const std::vector<std::size_t> sizes = {30, 200 * 1024, 30};
  const std::string big = "Subject: 2\r\n\r\n" + std::string(200 * 1024, 'b');
  const std::vector<std::string> mails = {Mail(1).substr(0, Mail(1).size() - 2), big,
                                          Mail(3).substr(0, Mail(3).size() - 2)};
  const auto answer = [&](int n) { return "+OK\r\n" + mails[n - 1] + "\r\n.\r\n"; };
  const auto pipelined = [&](const std::string& capa, std::size_t piece) {
    return [=](ScriptedServer& s) {
      Login(s, Whole);
      ListMails(s, sizes, capa);
      s.Expect("RETR 1").Expect("RETR 2").Expect("RETR 3");
      if (piece == 0)
        s.Send(answer(1) + answer(2) + answer(3));
      else
        s.SendInPieces(answer(1) + answer(2) + answer(3), piece);
      s.Expect("DELE 1").Expect("DELE 2").Expect("DELE 3");
      s.Send("+OK\r\n+OK\r\n+OK\r\n");
      s.Expect("QUIT").Send("+OK\r\n");
    };
  };
  const auto oneAtATime = [&](const std::string& capa) {
    return [=](ScriptedServer& s) {
      Login(s, Whole);
      ListMails(s, sizes, capa);
      for (int n = 1; n <= 3; ++n) s.Expect("RETR " + std::to_string(n)).Send(answer(n));
      for (int n = 1; n <= 3; ++n) s.Expect("DELE " + std::to_string(n)).Send("+OK\r\n");
      s.Expect("QUIT").Send("+OK\r\n");
    };
  };
  // The mails of a receive this small are made durable together: their DELEs follow them.
  const std::vector<std::string> inTurn = {"> RETR 1", "received", "> RETR 2", "received",
                                           "> RETR 3", "received", "> DELE 1", "> DELE 2", "> DELE 3"};
  const struct {
    const char* name;
    std::function<void(ScriptedServer&)> script;
    bool pipelining;
  } cases[] = {
      {"announced-answers-in-one-write", pipelined("+OK\r\nUIDL\r\nPIPELINING\r\nTOP\r\n.\r\n", 0), true},
      {"announced-in-lower-case-answers-in-pieces", pipelined("+OK\r\npipelining\r\n.\r\n", 4096), true},
      {"capabilities-without-it", oneAtATime(kNoPipelining), false},
      {"no-capabilities", oneAtATime("-ERR unknown command\r\n"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)tv::DeleteFile(dir_ / "UIDL.txt");
    TTCPComponent::SetTimingForTests(2000ms, 0ms);
    ScriptedServer server;
    c.script(server);
    server.Start();
    TQelPop3 pop;
    Setup(pop, server.Port());
    pop.DeleteMode = dmDelete;
    PopEvents events;
    events.logProgress = true;
    events.Wire(pop);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1, 20000)) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_EQ(server.Errors(), std::vector<std::string>{}) << ::testing::PrintToString(server.Received());
    EXPECT_EQ(events.errors, 0) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(events.received == mails);
    const auto order = CommandOrder(events.log);
    if (c.pipelining) {
      // The three RETRs before the first mail arrives; each DELE after its own mail.
      ASSERT_EQ(order.size(), inTurn.size()) << ::testing::PrintToString(order);
      EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
                (std::vector<std::string>{"> RETR 1", "> RETR 2", "> RETR 3", "received"}));
      for (int n = 1; n <= 3; ++n) {
        const auto dele = std::find(order.begin(), order.end(), "> DELE " + std::to_string(n));
        EXPECT_GE(std::count(order.begin(), dele, "received"), n) << ::testing::PrintToString(order);
      }
    } else {
      EXPECT_EQ(order, inTurn);
    }
    ExpectIndexBeforeProgress(events.log);
    EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), "");  // deleted, and the server confirmed it
  }
}

// A server that announces PIPELINING and drops the connection with answers outstanding (a mail cut in the
// middle, more RETRs unanswered) costs nothing: the mails that came whole are stored and recorded, the next
// receive fetches the others only, and in delete mode deletes them all.
TEST_F(Pop3Script, DropMidWindowLosesNothingAndFetchesNothingTwice) {
  const std::string capa = "+OK\r\nPIPELINING\r\n.\r\n";
  const std::vector<std::size_t> sizes = {30, 30, 30, 30};
  const auto answer = [](int n) { return "+OK\r\n" + Mail(n) + ".\r\n"; };
  for (const TPopDeleteMode mode : {dmKeep, dmDelete}) {
    SCOPED_TRACE(mode == dmKeep ? "keep" : "delete");
    (void)tv::DeleteFile(dir_ / "UIDL.txt");
    TTCPComponent::SetTimingForTests(2000ms, 0ms);
    ScriptedServer server;
    Login(server, Whole);
    ListMails(server, sizes, capa);
    server.Expect("RETR 1").Expect("RETR 2").Expect("RETR 3").Expect("RETR 4");
    server.Send(answer(1) + answer(2) + "+OK\r\nSubject: 3\r\n\r\nbo");
    server.Close();
    server.NextConnection();
    Login(server, Whole);
    ListMails(server, sizes, capa);
    if (mode == dmDelete) {
      // Stored and owed their deletion: it comes first, in list order.
      server.Expect("DELE 1").Expect("DELE 2").Expect("RETR 3").Expect("RETR 4");
      server.Send("+OK\r\n+OK\r\n" + answer(3) + answer(4));
      server.Expect("DELE 3").Expect("DELE 4").Send("+OK\r\n+OK\r\n");
    } else {
      server.Expect("RETR 3").Expect("RETR 4").Send(answer(3) + answer(4));
    }
    server.Expect("QUIT").Send("+OK\r\n");
    server.Start();

    TQelPop3 pop;
    Setup(pop, server.Port());
    pop.DeleteMode = mode;
    pop.ReadedKeep = false;
    PopEvents events;
    events.Wire(pop);
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(1, 20000)) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(events.Has("error 8")) << ::testing::PrintToString(events.log);
    EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), (std::vector<std::string>{"id1", "id2"}));
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(2, 20000)) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_EQ(server.Errors(), std::vector<std::string>{}) << ::testing::PrintToString(server.Received());
    std::vector<std::string> expected;
    for (int n = 1; n <= 4; ++n) expected.push_back(Mail(n).substr(0, Mail(n).size() - 2));
    EXPECT_EQ(events.received, expected);
    const std::vector<std::string> all = {"id1", "id2", "id3", "id4"};
    EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), mode == dmKeep ? all : std::vector<std::string>{});
  }
}

// A QUIT the server carried out but whose answer was lost leaves the records of the deleted mails; the next
// receive, which finds them listed no more, drops them from both record files.
TEST_F(Pop3Script, RecordsOfMailsDeletedAtALostQuitGoAtTheNextReceive) {
  TTCPComponent::SetTimingForTests(10s, 0ms);
  (void)tv::DeleteFile(dir_ / "UIDL.txt");
  ScriptedServer server;
  Login(server, Whole);
  ListMails(server, {30, 30});
  for (int n = 1; n <= 2; ++n) server.Expect("RETR " + std::to_string(n)).Send("+OK\r\n" + Mail(n) + ".\r\n");
  server.Expect("DELE 1").Send("+OK\r\n").Expect("DELE 2").Send("+OK\r\n");
  server.Expect("QUIT").Close();  // carried out, its answer lost
  server.NextConnection();
  Login(server, Whole);
  server.Expect("STAT").Send("+OK 1 30\r\n");
  server.Expect("LIST").Send("+OK\r\n1 30\r\n.\r\n");
  server.Expect("UIDL").Send("+OK\r\n1 id3\r\n.\r\n");
  server.Expect("RETR 1").Send("+OK\r\n" + Mail(3) + ".\r\n");
  server.Expect("DELE 1").Send("+OK\r\n");
  server.Expect("QUIT").Send("+OK\r\n");
  server.Start();
  TQelPop3 pop;
  Setup(pop, server.Port());
  pop.DeleteMode = dmDelete;
  PopEvents events;
  events.Wire(pop);
  pop.Receive();
  ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
  EXPECT_TRUE(events.Has("error 7"));
  EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), (std::vector<std::string>{"id1", "id2"}));
  pop.Receive();
  ASSERT_TRUE(events.WaitDestroyed(2)) << ::testing::PrintToString(events.log);
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Errors(), std::vector<std::string>{}) << ::testing::PrintToString(server.Received());
  EXPECT_EQ(events.received.size(), 3u);
  EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), "");
  EXPECT_FALSE(tv::PathExists(dir_ / "UIDL.txt.delete"));
}

// A mail listed past what any mail may hold here is never asked for: each receive names it once with its size,
// leaves it on the server and fetches the mails listed after it.
TEST_F(Pop3Script, MailListedPastTheCapIsNamedAndSkipped) {
  TTCPComponent::SetTimingForTests(10s, 0ms);
  ScriptedServer server;
  for (int receive = 0; receive < 2; ++receive) {
    if (receive > 0) server.NextConnection();
    Login(server, Whole);
    server.Expect("STAT").Send("+OK 2 300000020\r\n");
    server.Expect("LIST").Send("+OK\r\n1 300000000\r\n2 20\r\n.\r\n");
    server.Expect("UIDL").Send("+OK\r\n1 big\r\n2 id2\r\n.\r\n");
    if (receive == 0) server.Expect("RETR 2").Send("+OK\r\n" + Mail(2) + ".\r\n");
    server.Expect("QUIT").Send("+OK\r\n");
  }
  PopEvents events;
  ReceiveTwice(server, events);
  if (HasFatalFailure()) return;
  EXPECT_EQ(events.received, std::vector<std::string>{Mail(2).substr(0, Mail(2).size() - 2)});
  const std::vector<std::string> errors = events.ErrorEntries();
  EXPECT_EQ(errors, (std::vector<std::string>{"error 6 #1 300000000", "error 6 #1 300000000"}));
  EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), std::vector<std::string>{"id2"});
}

// A mail that turns out larger than listed (past twice its size and a margin) is named with its number and the
// size it came to, left on the server and never fetched again; the mails after it are fetched, in the same
// receive, also where it ran past what may be read of it and the connection was given up with it.
TEST_F(Pop3Script, MailLargerThanListedIsNamedLeftAndNeverFetchedAgain) {
  const std::string big = "+OK\r\nSubject: 1\r\n\r\n" + std::string(3 * 1024 * 1024, 'b') + "\r\n.\r\n";
  const std::string line = std::string(998, 'f') + "\r\n";
  // The listing of the second receive: nothing left to fetch, so no CAPA.
  const auto listAgain = [](ScriptedServer& s) {
    s.Expect("STAT").Send("+OK 2 50\r\n");
    s.Expect("LIST").Send("+OK\r\n1 20\r\n2 30\r\n.\r\n");
    s.Expect("UIDL").Send("+OK\r\n1 id1\r\n2 id2\r\n.\r\n");
  };
  const struct {
    const char* name;
    std::function<void(ScriptedServer&)> first;  // the first receive, up to its last mail
    long long size;                              // what the error names; 0: more than the cap
  } cases[] = {
      {"read-to-its-end",
       [&](ScriptedServer& s) {
         ListMails(s, {20, 30});
         s.Expect("RETR 1").Send(big);
         s.Expect("RETR 2").Send("+OK\r\n" + Mail(2) + ".\r\n");
       },
       static_cast<long long>(big.size())},
      {"past-what-may-be-read",
       [&](ScriptedServer& s) {
         ListMails(s, {20, 30});
         s.Expect("RETR 1").Send("+OK\r\n").Flood(line, 160 * 1024 * 1024);
         s.NextConnection();
         Login(s, Whole);
         listAgain(s);
         s.Expect("RETR 2").Send("+OK\r\n" + Mail(2) + ".\r\n");
       },
       0},
      {"past-what-may-be-read-pipelined",
       [&](ScriptedServer& s) {
         ListMails(s, {20, 30}, "+OK\r\nPIPELINING\r\n.\r\n");
         s.Expect("RETR 1").Expect("RETR 2").Send("+OK\r\n").Flood(line, 160 * 1024 * 1024);
         s.NextConnection();
         Login(s, Whole);
         listAgain(s);
         s.Expect("RETR 2").Send("+OK\r\n" + Mail(2) + ".\r\n");
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)tv::DeleteFile(dir_ / "UIDL.txt");
    (void)tv::DeleteFile(dir_ / "UIDL.txt.toolarge");
    TTCPComponent::SetTimingForTests(10s, 0ms);
    ScriptedServer server;
    Login(server, Whole);
    c.first(server);
    server.Expect("QUIT").Send("+OK\r\n");
    server.NextConnection();
    Login(server, Whole);
    listAgain(server);
    server.Expect("QUIT").Send("+OK\r\n");
    PopEvents events;
    ReceiveTwice(server, events);
    if (HasFatalFailure()) return;
    EXPECT_EQ(events.received, std::vector<std::string>{Mail(2).substr(0, Mail(2).size() - 2)});
    const std::vector<std::string> errors = events.ErrorEntries();
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(events.log);
    EXPECT_EQ(errors[0], errors[1]);  // the next receive names it as the first did
    ASSERT_EQ(errors[0].rfind("error 6 #1 ", 0), 0u) << errors[0];
    const long long named = std::stoll(errors[0].substr(11));
    if (c.size > 0) {
      EXPECT_EQ(named, c.size);
    } else {
      EXPECT_GT(named, 128 * 1024 * 1024);
    }
    EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), std::vector<std::string>{"id2"});
    EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt.toolarge"), std::vector<std::string>{"id1"});
  }
}

// A server that closes the connection, floods it or keeps silent when asked CAPA is received from one command at
// a time on a new connection; the component remembers it, so the next receive does not ask again.
TEST_F(Pop3Script, ServerFailingAtCapaIsReceivedFromWithoutIt) {
  // A silent server is waited for a short while, not for the 15 seconds a real receive gives it.
  struct ShortCapaWait {
    ShortCapaWait() { TQelPop3::SetCapabilityWaitForTests(300ms); }
    ~ShortCapaWait() { TQelPop3::SetCapabilityWaitForTests(0ms); }
  } shortWait;
  const struct {
    const char* name;
    std::function<void(ScriptedServer&)> answer;
  } cases[] = {
      {"closes", [](ScriptedServer& s) { s.Close(); }},
      {"floods", [](ScriptedServer& s) { s.Send("+OK\r\n").Flood("X-CAPABILITY\r\n", 4 * 1024 * 1024); }},
      {"keeps-silent", [](ScriptedServer&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)tv::DeleteFile(dir_ / "UIDL.txt");
    TTCPComponent::SetTimingForTests(10s, 0ms);
    ScriptedServer server;
    Login(server, Whole);
    ListMails(server, {30, 30}, "");
    c.answer(server);
    server.NextConnection();
    Login(server, Whole);
    server.Expect("STAT").Send("+OK 2 60\r\n");
    server.Expect("LIST").Send("+OK\r\n1 30\r\n2 30\r\n.\r\n");
    server.Expect("UIDL").Send("+OK\r\n1 id1\r\n2 id2\r\n.\r\n");
    for (int n = 1; n <= 2; ++n) server.Expect("RETR " + std::to_string(n)).Send("+OK\r\n" + Mail(n) + ".\r\n");
    server.Expect("QUIT").Send("+OK\r\n");
    // The next receive: two new mails, and no CAPA.
    server.NextConnection();
    Login(server, Whole);
    server.Expect("STAT").Send("+OK 2 60\r\n");
    server.Expect("LIST").Send("+OK\r\n1 30\r\n2 30\r\n.\r\n");
    server.Expect("UIDL").Send("+OK\r\n1 id3\r\n2 id4\r\n.\r\n");
    for (int n = 1; n <= 2; ++n) server.Expect("RETR " + std::to_string(n)).Send("+OK\r\n" + Mail(n + 2) + ".\r\n");
    server.Expect("QUIT").Send("+OK\r\n");
    PopEvents events;
    ReceiveTwice(server, events);
    if (HasFatalFailure()) return;
    EXPECT_EQ(events.errors, 0) << ::testing::PrintToString(events.log);
    EXPECT_EQ(events.received.size(), 4u);
    EXPECT_EQ(RecordedIds(dir_ / "UIDL.txt"), (std::vector<std::string>{"id1", "id2", "id3", "id4"}));
  }
}

// A reply flooded past its cap names its command where no stage code does.
TEST_F(Pop3Script, FloodedUserReplyNamesTheCommand) {
  TTCPComponent::SetTimingForTests(10s, 0ms);
  ScriptedServer server;
  server.Send("+OK ready\r\n").Expect("USER bob").Send("+OK ").Flood("x", 1024 * 1024);
  server.Start();
  TQelPop3 pop;
  Setup(pop, server.Port());
  PopEvents events;
  events.Wire(pop);
  pop.Receive();
  ASSERT_TRUE(events.WaitDestroyed(1)) << ::testing::PrintToString(events.log);
  EXPECT_TRUE(events.Has("error 0 USER")) << ::testing::PrintToString(events.log);
}

struct StopCase {
  const char* name;
  bool pumpFirst;   // false: the worker is left waiting in Synchronize for its greeting event
  bool destroy;     // destroy the component instead of ClearItems
};

// A stopped job ends at once, not after its worker's 10-minute read, whether the worker waits in that read or in
// Synchronize.
TEST_F(Pop3Script, StoppingAWaitingJob) {
  const StopCase cases[] = {
      {"clear-while-reading", true, false},
      {"clear-while-in-synchronize", false, false},
      {"destroy-while-reading", true, true},
      {"destroy-while-in-synchronize", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTCPComponent::SetTimingForTests(0ms, -1ms);  // the real time-out and pauses
    ScriptedServer server;
    server.Send("+OK ready\r\n");
    server.Expect("USER bob");  // and no answer
    server.Start();
    auto pop = std::make_unique<TQelPop3>();
    Setup(*pop, server.Port());
    PopEvents events;
    events.Wire(*pop);
    pop->Receive();
    if (c.pumpFirst) {
      ASSERT_TRUE(tv::PumpUntil([&] { return server.Received().size() == 1; }, tvtest::kHangGuard));
      std::this_thread::sleep_for(50ms);  // into the read
    } else {
      std::this_thread::sleep_for(200ms);  // the greeting event is queued, not run
    }
    const auto start = std::chrono::steady_clock::now();
    if (c.destroy) {
      pop.reset();
      EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
      EXPECT_EQ(events.destroyed, 0);  // the owner is gone: no events into it
    } else {
      pop->ClearItems();
      EXPECT_TRUE(events.WaitDestroyed(1));
      EXPECT_EQ(events.destroyed, 1);
      EXPECT_EQ(events.errors, 0);
    }
  }
}

}  // namespace
}  // namespace tvtest
