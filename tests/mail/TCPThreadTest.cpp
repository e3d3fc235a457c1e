// Reply codes, the body a worker sends, the time-out rule, and SendData over a live connection.
#include <gtest/gtest.h>

#include "mail/TCPThread.h"
#include "tests/mail/Pop3Support.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScriptedServer.h"

namespace tvtest {
namespace {

using namespace std::chrono_literals;

// A line settles the reply only when the code stands alone or has a blank after it, so two "250-"
// lines without a closing "250 " line are refused. The POP3 cases pass the code in lower case, and
// it has to match both +OK and +ok.
TEST(TCPThread, CheckReply) {
  const struct {
    const char* name;
    const char* reply;
    const char* code;
    bool ok;
  } cases[] = {
      {"code-alone", "250", "250", true},
      {"code-alone-crlf", "250\r\n", "250", true},
      {"code-and-text", "250 OK\r\n", "250", true},
      {"other-code", "251 OK\r\n", "250", false},
      {"multi-line-with-last", "250-mail\r\n250-SIZE 100\r\n250 HELP\r\n", "250", true},
      {"multi-line-without-last", "250-mail\r\n250-SIZE 100\r\n", "250", false},
      {"pop-ok-with-text", "+OK ready\r\n", "+ok", true},
      {"pop-ok-alone", "+OK\r\n", "+ok", true},
      {"pop-ok-lower-case", "+ok fine\r\n", "+ok", true},
      {"pop-err", "-ERR no\r\n", "+ok", false},
      {"empty", "", "+ok", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplyHasCode(c.reply, c.code), c.ok);
  }
}

// CRLF, a lone LF and a lone CR each end a line and go out as CRLF, and a last line without an end
// gets one. A dot that opens a line is doubled, so "a\n.b\nc" is sent as a, ..b, c and then the
// closing lone dot. An empty text sends just that dot line.
TEST(TCPThread, DotStuffedData) {
  const struct {
    const char* name;
    std::string text;
    std::string sent;
  } cases[] = {
      {"plain", "a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"leading-dot-at-the-very-start", ".a\r\nb", "..a\r\nb\r\n.\r\n"},
      {"leading-dot-inside", "a\r\n.b\r\n", "a\r\n..b\r\n.\r\n"},
      {"a-last-dot-line-is-text", "a\r\n.\r\n", "a\r\n..\r\n.\r\n"},
      {"last-lines-of-dots", "a\r\n..\r\n...", "a\r\n...\r\n....\r\n.\r\n"},
      {"no-final-line-end", "a", "a\r\n.\r\n"},
      {"empty", "", ".\r\n"},
      {"bare-lf", "a\n.b\nc", "a\r\n..b\r\nc\r\n.\r\n"},
      {"bare-cr", "a\r.b", "a\r\n..b\r\n.\r\n"},
      {"trailing-blank-lines-kept", "a\r\n\r\n  \r\n\r\n", "a\r\n\r\n  \r\n\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DotStuffedData(c.text), c.sent);
  }
}

// Settings up to 10000 ms give way to ten minutes; 10001 is the first value shown to be taken as
// it is.
TEST(TCPThread, WorkerTimeOutRule) {
  EXPECT_EQ(WorkerTimeOut(0), 600000ms);
  EXPECT_EQ(WorkerTimeOut(10000), 600000ms);
  EXPECT_EQ(WorkerTimeOut(10001), 10001ms);
}

// A worker that connects and streams one body, counting its progress reports.
class SendThread final : public TSendTCPThread {
public:
  // Resume stays in the constructor body: the members are set by then, so Execute cannot read
  // text_ before it holds the body.
  SendThread(TTCPItem* item, AnsiString text, int& progress)
      : TSendTCPThread(item), text_(std::move(text)), progress_(progress) {
    Resume();
  }

protected:
  void Execute() override {
    Connect();
    SendData(text_);
    Disconnect();
  }
  void OnProgressHook() override { ++progress_; }

private:
  AnsiString text_;
  int& progress_;
};

class SendItem final : public TTCPItem {
public:
  SendItem(TTCPComponent* owner, AnsiString text, int& progress) : TTCPItem(owner) {
    FThread = std::make_unique<SendThread>(this, std::move(text), progress);
  }
};

class SendComponent final : public TTCPComponent {
public:
  // Shuts down here and not in a base destructor, so that a virtual call made meanwhile still
  // reaches this class's DoItemDestroy.
  ~SendComponent() override { ShutdownItems(); }
  TTCPItem* Add(AnsiString text, int& progress) {
    auto* item = new SendItem(this, std::move(text), progress);
    AddItem(item);
    return item;
  }
  int destroyed = 0;

protected:
  void DoItemDestroy(TTCPItem*) override { ++destroyed; }
};

TEST_F(Pop3Test, SendDataStreamsTheWholeBodyWithFewProgressReports) {
  // 200 KB of 100-byte lines, every tenth starting with a dot.
  std::string body;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    std::string line = (i % 10 == 0 ? "." : "x") + std::string(97, 'a' + i % 26);
    body += line + "\r\n";
    expected.push_back(i % 10 == 0 ? "." + line : line);
  }
  expected.push_back(".");
  ScriptedServer server;
  for (const auto& line : expected) server.Expect(line);
  server.Expect("QUIT");
  server.Start();

  SendComponent component;
  component.Host = "127.0.0.1";
  component.Port = server.Port();
  int progress = 0;
  component.Add(body, progress);
  // The progress count is read only after this wait, when the item has reported its end.
  ASSERT_TRUE(tv::PumpUntil([&] { return component.destroyed == 1; }, tvtest::kHangGuard));
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Errors(), std::vector<std::string>{});
  // 200 200 bytes on the wire: after 64, 128 and 192 KB, and at the end.
  EXPECT_EQ(progress, 4);
}

}  // namespace
}  // namespace tvtest
