// The pipelined POP3 answer reader: whatever a server sends, every read ends within the time-out of its last byte,
// answers come in order and none after a failed one (the fuzz entry over named streams and random ones); a wait
// with nothing due returns at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "mail/Pop3Reader.h"
#include "tests/mail/Pop3ReaderFuzzEntry.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScriptedServer.h"

namespace tvtest {
namespace {

using namespace std::chrono_literals;

// A fuzz input: the commands (bit 0 multi-line, bit 1 small cap), whether the server closes, and its bytes.
std::string Input(const std::vector<std::uint8_t>& commands, bool closes, const std::string& bytes) {
  std::string in(1, static_cast<char>((commands.size() - 1) | (closes ? 8u : 0u)));
  for (const std::uint8_t c : commands) in += static_cast<char>(c);
  return in + bytes;
}

std::string Replay(const std::string& in) {
  return pop3_reader_fuzz::ReadOne(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), 100ms);
}

TEST(Pop3Reader, EveryReadEndsWithinItsTimeOut) {
  const std::string mail = "+OK\r\nSubject: x\r\n\r\n..body\r\n.\r\n";
  const struct {
    const char* name;
    std::string input;
  } rows[] = {
      {"all-answered", Input({1, 0, 1}, false, mail + "+OK\r\n" + mail)},
      {"silent-from-the-start", Input({1, 1, 1, 1}, false, "")},
      {"silent-in-a-status-line", Input({1, 1}, false, "+OK")},
      {"silent-inside-the-first-answer", Input({1, 1, 1, 1}, false, "+OK\r\nline\r\n")},
      {"closed-inside-the-first-answer", Input({1, 1, 1, 1}, true, "+OK\r\nline\r\n")},
      {"silent-after-some-answers", Input({1, 0, 1, 1, 1, 1}, false, mail + "+OK\r\n" + "+OK\r\npart")},
      {"past-a-small-cap-then-silent", Input({3, 1, 1}, false, "+OK\r\n" + std::string(200, 'x') + "\r\n.\r\n+OK")},
      {"past-a-small-cap-without-end", Input({3, 1}, true, "+OK\r\n" + std::string(400, 'x') + "\r\n")},
      {"refused-then-closed", Input({1, 1, 1}, true, "-ERR no\r\n+OK\r\n")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Replay(row.input), "");
  }
  // Streams made of the pieces answers are made of, in random order.
  const char* const pieces[] = {"+OK\r\n", "-ERR no\r\n", ".\r\n", "..x\r\n", "line\r\n", "\r\n", "abc", "\n", "."};
  std::mt19937 random(78);
  for (int i = 0; i < 60; ++i) {
    std::string input(1 + random() % 7, '\0');
    for (char& c : input) c = static_cast<char>(random());
    for (int k = random() % 12; k > 0; --k) input += pieces[random() % std::size(pieces)];
    SCOPED_TRACE(i);
    EXPECT_EQ(Replay(input), "");
  }
}

// Nothing announced, or announced after a failed answer ended the reading: no answer will come, and a wait says so
// at once instead of waiting for ever.
TEST(Pop3Reader, WaitWithNothingDueReturnsAtOnce) {
  ScriptedServer server;
  server.Send("+OK\r\n+O").Close();
  server.Start();
  tv::TcpClient socket;
  socket.Connect("127.0.0.1", server.Port(), 10s);
  TPop3Reader reader(socket, 10s, 64);
  const auto waitBounded = [&](std::vector<TPop3Answer>& out) {
    auto waiting = std::async(std::launch::async, [&] { (void)reader.Wait(out); });
    const bool returned = waiting.wait_for(kHangGuard) == std::future_status::ready;
    if (!returned) socket.Interrupt();
    return returned;
  };
  std::vector<TPop3Answer> answers;
  EXPECT_TRUE(waitBounded(answers));
  EXPECT_TRUE(answers.empty());
  reader.Expect(false, {});
  reader.Expect(false, {});
  while (answers.size() < 2 && reader.Due()) ASSERT_TRUE(waitBounded(answers));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].Kind, TPop3Answer::TKind::Ok);
  EXPECT_EQ(answers[1].Kind, TPop3Answer::TKind::Failed);
  EXPECT_EQ(answers[1].Io, tv::IoStatus::Closed);
  reader.Expect(true, {1024, 2048, 16});
  EXPECT_FALSE(reader.Due());
  answers.clear();
  EXPECT_TRUE(waitBounded(answers));
  EXPECT_TRUE(answers.empty());
}

}  // namespace
}  // namespace tvtest
