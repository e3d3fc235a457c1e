// A loopback server that plays a fixed conversation with a mail client: it checks the lines the client sends
// and answers with the bytes the test gives, split as the test asks. For the fault paths of POP3 and SMTP.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvtest {

// A loopback port that nothing listens on (just now).
[[nodiscard]] int FreeLoopbackPort();

class ScriptedServer {
public:
  ScriptedServer();  // listens at once on a free loopback port
  ~ScriptedServer();  // ends the conversation wherever it is and joins
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }

  // Script building, before Start. Steps apply to the current connection; NextConnection begins the script
  // of the following one.
  ScriptedServer& Send(std::string bytes);  // one write
  ScriptedServer& SendInPieces(std::string bytes, std::size_t piece);  // writes of `piece` bytes, 2 ms apart
  ScriptedServer& Expect(std::string line);  // reads one line (CR LF dropped) and compares it
  ScriptedServer& ExpectPrefix(std::string prefix);  // the same for a line that only has to begin so
  ScriptedServer& Pause(int ms);
  ScriptedServer& Close();  // closes this connection now
  ScriptedServer& NextConnection();
  // Runs the script on a thread of its own. After the last step of a connection the server keeps reading
  // (and recording) lines without answering until the client closes.
  void Start();

  // Waits up to `ms` for every connection of the script to end; false on time-out.
  [[nodiscard]] bool WaitDone(int ms);
  // Every line the client sent, in order, over all connections.
  [[nodiscard]] std::vector<std::string> Received() const;
  // Mismatches with the script; empty when the client said what was expected.
  [[nodiscard]] std::vector<std::string> Errors() const;
  [[nodiscard]] int Connections() const { return accepted_.load(); }

private:
  struct Step {
    enum Kind { kSend, kExpect, kExpectPrefix, kPause, kClose } kind;
    std::string text;
    std::size_t piece = 0;
    int ms = 0;
  };
  void Run();
  bool ReadLine(int fd, std::string& buffer, std::string& line);
  void Fail(std::string what);

  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::vector<std::vector<Step>> script_{1};
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<std::string> errors_;
};

}  // namespace tvtest
