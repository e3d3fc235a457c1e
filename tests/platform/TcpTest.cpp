// Tests of the TCP client against the scripted loopback server.
#include "platform/core/Tcp.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Threads.h"
#include "tests/support/ScriptedServer.h"

using namespace std::chrono_literals;
using tv::IoStatus;
using tv::TcpClient;
using tvtest::ScriptedServer;
using Clock = std::chrono::steady_clock;

namespace {

// Binding is the real test: a socket of this family can often be made even where ::1 is not
// configured. The port stays 0, so the system picks a free one.
bool HasIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Reads lines until the connection ends; the unterminated rest comes last, marked with "<eof>".
std::vector<std::string> ReadAll(TcpClient& c) {
  std::vector<std::string> lines;
  for (;;) {
    std::string line;
    const IoStatus s = c.ReadLine(line, 5s);
    if (s == IoStatus::Ok) {
      lines.push_back(line);
      continue;
    }
    // Any end other than Closed, such as a time-out, is recorded as a failure, yet the lines so
    // far are still returned for the comparison.
    EXPECT_EQ(s, IoStatus::Closed);
    // The mark is added even when no text is left, so a stream ending in a line end gives a bare
    // "<eof>".
    lines.push_back(line + "<eof>");
    return lines;
  }
}

// The split row sends the ten bytes up to and including the first CR, and substr(10) starts at its
// LF, so the reader sees the CR without knowing yet whether it ends the line.
TEST(Tcp, LineReaderGivesTheSameLinesHoweverTheBytesArrive) {
  // CR LF and bare LF both end a line, a lone CR is text, and the unterminated rest is kept at the end.
  const std::string text = "+OK ready\r\nbare lf\n\r\nx\ry\r\n.\r\ntail";
  const std::vector<std::string> want = {"+OK ready", "bare lf", "", "x\ry", ".", "tail<eof>"};
  struct Row {
    const char* name;
    std::function<void(ScriptedServer&)> script;
    bool ipv6;
  };
  const std::vector<Row> rows = {
      {"one-segment", [&](ScriptedServer& s) { s.Send(text).Close(); }, false},
      {"byte-by-byte", [&](ScriptedServer& s) { s.SendInPieces(text, 1).Close(); }, false},
      {"split-in-crlf", [&](ScriptedServer& s) { s.Send("+OK ready\r").Pause(20).Send(text.substr(10)).Close(); },
       false},
      {"ipv6", [&](ScriptedServer& s) { s.Send(text).Close(); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Skips the row and not the whole test on machines without ::1.
    if (row.ipv6 && !HasIPv6Loopback()) continue;
    ScriptedServer server(row.ipv6);
    row.script(server);
    server.Start();
    TcpClient c;
    c.Connect(row.ipv6 ? "::1" : "127.0.0.1", server.Port(), 5s);
    EXPECT_EQ(ReadAll(c), want);
    EXPECT_TRUE(server.Finish().empty());
  }
}

// The IPv6 literal is the tag "IPv6:" followed by the address ::1, which is why three colons stand
// together.
TEST(Tcp, WritesReachThePeerAndLocalAddressIsALiteral) {
  struct Row {
    const char* host;
    bool ipv6;
    const char* literal;
  };
  for (const Row& row : {Row{"127.0.0.1", false, "[127.0.0.1]"}, Row{"::1", true, "[IPv6:::1]"}}) {
    SCOPED_TRACE(row.host);
    if (row.ipv6 && !HasIPv6Loopback()) continue;
    const std::string big(100000, 'x');  // more than one socket buffer's worth in one Write
    ScriptedServer server(row.ipv6);
    server.Send("220 hi\r\n").Expect(std::string("EHLO ") + row.literal).Expect(big).Send("250 ok\r\n").Start();
    TcpClient c;
    // Before a connection there is no local address, and the result is empty.
    EXPECT_EQ(c.LocalAddressLiteral(), "");
    c.Connect(row.host, server.Port(), 5s);
    std::string line;
    ASSERT_EQ(c.ReadLine(line, 5s), IoStatus::Ok);
    EXPECT_EQ(line, "220 hi");
    EXPECT_EQ(c.LocalAddressLiteral(), row.literal);
    c.Write("EHLO " + c.LocalAddressLiteral() + "\r\n", 5s);
    c.Write(big + "\r\n", 5s);
    ASSERT_EQ(c.ReadLine(line, 5s), IoStatus::Ok);
    EXPECT_EQ(line, "250 ok");
    EXPECT_EQ(server.Finish(), std::vector<std::string>{});
  }
}

TEST(Tcp, ConnectByNameTriesEveryAddress) {
  // The server listens on IPv4 only; "localhost" may resolve to ::1 first, which is refused.
  addrinfo* found = nullptr;
  // Only finds out whether the name resolves; the result is freed unread, as Connect does its own
  // lookup.
  if (::getaddrinfo("localhost", nullptr, nullptr, &found) != 0) GTEST_SKIP() << "this machine does not resolve localhost";
  ::freeaddrinfo(found);
  ScriptedServer server;
  server.Send("+OK\r\n").Start();
  TcpClient c;
  c.Connect("localhost", server.Port(), 5s);
  std::string line;
  ASSERT_EQ(c.ReadLine(line, 5s), IoStatus::Ok);
  EXPECT_EQ(line, "+OK");
}

// ReadLine may already have taken in bytes beyond the line end. They must come out of
// ReadAvailable before the socket is read again, or the start of "rest-of-data" would be lost.
TEST(Tcp, ReadAvailableServesBufferedBytesFirst) {
  ScriptedServer server;
  server.Send("abc\r\nrest-of-data").Close().Start();
  TcpClient c;
  c.Connect("127.0.0.1", server.Port(), 5s);
  std::string got;
  ASSERT_EQ(c.ReadLine(got, 5s), IoStatus::Ok);
  EXPECT_EQ(got, "abc");
  std::string all;
  // The limit of 4 is a maximum and not a demand, so the 12 bytes may take three reads or more.
  while (c.ReadAvailable(got, 4, 5s) == IoStatus::Ok) {
    EXPECT_LE(got.size(), 4u);
    all += got;
  }
  EXPECT_EQ(all, "rest-of-data");
  EXPECT_EQ(c.ReadAvailable(got, 4, 5s), IoStatus::Closed);
}

// The first read gives up after 50 ms, while the rest of the line is sent only after 200 ms. "par"
// stays inside the client and line is emptied, so the old "stale" cannot pass for input; the
// second read returns the whole "partial".
TEST(Tcp, TimeOutKeepsThePartialLineForTheNextRead) {
  ScriptedServer server;
  server.Send("par").Pause(200).Send("tial\r\n").Start();
  TcpClient c;
  c.Connect("127.0.0.1", server.Port(), 5s);
  std::string line = "stale";
  const auto start = Clock::now();
  EXPECT_EQ(c.ReadLine(line, 50ms), IoStatus::TimedOut);
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(line, "");
  ASSERT_EQ(c.ReadLine(line, 5s), IoStatus::Ok);
  EXPECT_EQ(line, "partial");
}

TEST(Tcp, AnEndlessLineIsRefusedInsteadOfFillingMemory) {
  ScriptedServer server;
  // No line end follows the x's and the connection is not closed, so the length alone must end the
  // read.
  server.Send("ok\r\n" + std::string(TcpClient::kMaxLine + 2, 'x')).Start();
  TcpClient c;
  c.Connect("127.0.0.1", server.Port(), 5s);
  std::string line;
  ASSERT_EQ(c.ReadLine(line, 5s), IoStatus::Ok);
  EXPECT_THROW((void)c.ReadLine(line, 5s), tv::SocketError);
}

// A line appended where it arrives: CR LF split over reads, a line cut at its cap and then skipped, and the
// unterminated rest at close.
TEST(Tcp, AppendLineHoldsALongLineOnceAndResumesAfterTheCap) {
  ScriptedServer server;
  server.SendInPieces("ab\r\ncd\r", 1)
      .Pause(20)
      .Send("\n" + std::string(100000, 'y') + "\r\nafter\r\n" + std::string(40, 'z') + "\r\nrest")
      .Close()
      .Start();
  TcpClient c;
  c.Connect("127.0.0.1", server.Port(), 5s);
  std::string out = "<";
  // Text already in the string is kept: the line goes behind "<".
  ASSERT_EQ(c.AppendLine(&out, 10, 5s), IoStatus::Ok);
  EXPECT_EQ(out, "<ab");
  // The CR has to be held back until the LF arrives 20 ms or more later; appended too early, it
  // would end up in the text.
  ASSERT_EQ(c.AppendLine(&out, 10, 5s), IoStatus::Ok);  // the CR came in a read of its own
  EXPECT_EQ(out, "<abcd");
  out.clear();
  // The string stops at 1000 of the 100000 bytes and the other 99000 are still to be read, so the
  // next call goes on in the middle of the same line.
  ASSERT_EQ(c.AppendLine(&out, 1000, 5s), IoStatus::TooLong);
  EXPECT_EQ(out, std::string(1000, 'y'));
  // A null target throws the bytes away and SIZE_MAX lifts the cap, which leaves the stream at the
  // start of "after".
  ASSERT_EQ(c.AppendLine(nullptr, SIZE_MAX, 5s), IoStatus::Ok);  // skips the rest of that line
  out.clear();
  // The CR LF does not count towards the cap: five letters fit a cap of 5.
  ASSERT_EQ(c.AppendLine(&out, 5, 5s), IoStatus::Ok);  // exactly at the cap
  EXPECT_EQ(out, "after");
  out.clear();
  ASSERT_EQ(c.AppendLine(&out, 40, 5s), IoStatus::Ok);
  EXPECT_EQ(out, std::string(40, 'z'));
  out.clear();
  // The end of the stream is reported as Closed together with the text that had no line end.
  EXPECT_EQ(c.AppendLine(&out, 1000, 5s), IoStatus::Closed);
  EXPECT_EQ(out, "rest");
}

TEST(Tcp, InterruptEndsABlockedReadFromAnotherThread) {
  ScriptedServer server;
  server.Start();  // connected, silent
  TcpClient c;
  c.Connect("127.0.0.1", server.Port(), 5s);
  // Written by the worker and read here after Join has succeeded, so the two threads do not touch
  // it at the same time.
  IoStatus status = IoStatus::Ok;
  std::string line;
  tv::WorkerThread worker([&](tv::Worker&) {
    // With ten minutes to wait, a join within 5 s can only come from the interrupt.
    status = c.ReadLine(line, 10min);
  });
  // Set before Start, so Terminate has a way to wake the read from the moment the worker runs.
  worker.SetOnTerminate([&] { c.Interrupt(); });
  worker.Start();
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  worker.Terminate();
  ASSERT_TRUE(worker.Join(5s));
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(status, IoStatus::Interrupted);
  // The interrupt stays: nothing more goes through this client.
  EXPECT_TRUE(c.Interrupted());
  // Calls that return no status throw after an interrupt, while reads report it as Interrupted.
  EXPECT_THROW(c.Write("QUIT\r\n", 5s), tv::SocketError);
  EXPECT_THROW(c.Connect("127.0.0.1", server.Port(), 5s), tv::SocketError);
  EXPECT_EQ(c.ReadAvailable(line, 10, 5s), IoStatus::Interrupted);
}

TEST(Tcp, ConnectFailsWithinItsTimeOutOrWhenInterrupted) {
  // A listener whose accept queue is full drops further handshakes, so a connect to it hangs.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // The socket was bound to port 0, so the number the system chose has to be asked for.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  // Nobody calls accept, so these connections fill the queue: on Linux a backlog of 0 still admits
  // one. Whether a filler connects or times out does not matter, hence the empty catch.
  std::vector<TcpClient> fillers(2);
  for (auto& f : fillers) {
    try {
      f.Connect("127.0.0.1", port, 50ms);
    } catch (const tv::SocketError&) {
    }
  }
  TcpClient c;
  auto start = Clock::now();
  try {
    c.Connect("127.0.0.1", port, 100ms);
    ADD_FAILURE() << "connected";
  } catch (const tv::SocketError& e) {
    // Tells a time-out from a refusal, which would throw the same type.
    EXPECT_NE(e.Message.find("timed out"), std::string::npos) << e.Message;
  }
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_LT(Clock::now() - start, 1s);
  // A failed connect leaves the client unconnected but usable; the next step connects with the
  // same one.
  EXPECT_FALSE(c.Connected());

  std::thread interrupter([&] {
    std::this_thread::sleep_for(50ms);
    c.Interrupt();
  });
  start = Clock::now();
  // The limit is ten minutes, so ending within a second is the work of Interrupt from the other
  // thread.
  EXPECT_THROW(c.Connect("127.0.0.1", port, 10min), tv::SocketError);
  EXPECT_LT(Clock::now() - start, 1s);
  interrupter.join();
  ::close(listener);
}

TEST(Tcp, ConnectRejectsWhatCannotWork) {
  // A port nobody listens on: take a free one and let it go.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ::close(s);
  const int closedPort = ntohs(a.sin_port);
  struct Row {
    const char* host;
    int port;
  };
  // One refused port, then an empty host and two ports out of range; 70000 cut to 16 bits would be
  // 4464, a valid port, so the range must be checked first.
  for (const Row& row : {Row{"127.0.0.1", closedPort}, Row{"", 110}, Row{"127.0.0.1", 0}, Row{"127.0.0.1", 70000}}) {
    SCOPED_TRACE(std::string(row.host) + ":" + std::to_string(row.port));
    TcpClient c;
    EXPECT_THROW(c.Connect(row.host, row.port, 1s), tv::SocketError);
    EXPECT_FALSE(c.Connected());
  }
  // A client that was never connected reads as Closed, but a write throws.
  TcpClient idle;
  std::string line;
  EXPECT_EQ(idle.ReadLine(line, 1s), IoStatus::Closed);
  EXPECT_THROW(idle.Write("x", 1s), tv::SocketError);
}

TEST(Tcp, WritingToAClosedPeerFailsWithoutSigpipe) {
  ScriptedServer server;
  server.Close().Start();
  TcpClient c;
  c.Connect("127.0.0.1", server.Port(), 5s);
  std::string line;
  // Seeing Closed first makes sure the peer has hung up before the writes begin.
  ASSERT_EQ(c.ReadLine(line, 5s), IoStatus::Closed);
  const std::string chunk(65536, 'x');
  // The first write after the peer has closed can still succeed, as the bytes only go into the
  // local buffer; the error shows once the peer's reset arrives. Hence up to 100 chunks of 64 KiB.
  EXPECT_THROW(
      for (int i = 0; i < 100; ++i) c.Write(chunk, 5s), tv::SocketError);  // SIGPIPE would end the test binary
}

}  // namespace
