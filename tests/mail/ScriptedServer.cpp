// Scripted loopback server for the fault paths of the mail clients.
#include "tests/mail/ScriptedServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tvtest {

// Plays a script, built step by step on the test's thread, against a client from one background
// thread that serves the connections one after another. The script is read without a lock, so it
// must be complete before Start. Lines received and mismatches are shared under mutex_, and
// mismatches are collected for the test to check instead of being thrown. A pipe takes part in
// every poll, so the destructor can interrupt a wait for a connection, a line or the end of a
// pause.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  // Port 0 asks the kernel to choose a free port, and getsockname writes the choice back into
  // addr. If either call fails the result is 0.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Listening starts here and not in Start, so Port is valid at once and a client that connects
// early waits in the backlog until the thread accepts it.
ScriptedServer::ScriptedServer() {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("scripted server cannot listen");
  port_ = ntohs(addr.sin_port);
}

// The order matters: wake the thread, join it, then close the descriptors it was using. The byte
// is never read, so the pipe stays readable and every later poll sees it too. Without Start there
// is no thread to join.
ScriptedServer::~ScriptedServer() {
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

ScriptedServer& ScriptedServer::Send(std::string bytes) {
  script_.back().push_back({Step::kSend, std::move(bytes)});
  return *this;
}
ScriptedServer& ScriptedServer::SendInPieces(std::string bytes, std::size_t piece) {
  // A piece of 0 in a step means one unsplit write, so a request for 0 is raised to 1.
  script_.back().push_back({Step::kSend, std::move(bytes), piece == 0 ? 1 : piece});
  return *this;
}
ScriptedServer& ScriptedServer::Expect(std::string line) {
  script_.back().push_back({Step::kExpect, std::move(line)});
  return *this;
}
ScriptedServer& ScriptedServer::ExpectPrefix(std::string prefix) {
  script_.back().push_back({Step::kExpectPrefix, std::move(prefix)});
  return *this;
}
ScriptedServer& ScriptedServer::Pause(int ms) {
  script_.back().push_back({Step::kPause, {}, 0, ms});
  return *this;
}
ScriptedServer& ScriptedServer::Close() {
  script_.back().push_back({Step::kClose, {}});
  return *this;
}
// script_ begins with one empty script, so back() is valid from the first step on; this appends
// the script that the next steps go to.
ScriptedServer& ScriptedServer::NextConnection() {
  script_.emplace_back();
  return *this;
}

void ScriptedServer::Start() { thread_ = std::thread([this] { Run(); }); }

// True means that Run has ended, which also happens when it stops early on a failed poll or
// accept. Whether the script was followed is told by Errors.
bool ScriptedServer::WaitDone(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done_.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<std::string> ScriptedServer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::string> ScriptedServer::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

void ScriptedServer::Fail(std::string what) {
  std::lock_guard lock(mutex_);
  errors_.push_back(std::move(what));
}

// Reads one line; false when the client closed or the server is being destroyed.
bool ScriptedServer::ReadLine(int fd, std::string& buffer, std::string& line) {
  for (;;) {
    // buffer carries bytes over between calls. When "A\r\nB\r\n" arrives in one piece, this call
    // returns A and the next returns B without reading the socket. A last line without LF is not
    // recorded.
    const auto lf = buffer.find('\n');
    if (lf != std::string::npos) {
      line = buffer.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      buffer.erase(0, lf + 1);
      std::lock_guard lock(mutex_);
      received_.push_back(line);
      return true;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return false;
    // Checked before the socket, so a client that keeps sending cannot delay the destructor.
    if (fds[1].revents) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void ScriptedServer::Run() {
  for (std::size_t c = 0; c < script_.size(); ++c) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) break;
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ++accepted_;
    // Without Nagle's delay, small pieces go out as they are written and are not held back to be
    // merged.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // New for each connection, so leftover bytes of one client cannot be taken for lines of the
    // next.
    std::string buffer, line;
    bool open = true;
    for (const Step& step : script_[c]) {
      if (!open) break;
      switch (step.kind) {
        case Step::kSend: {
          // Ten bytes in pieces of 4 go out as 4, 4 and 2, with a pause before the second and the
          // third.
          const std::size_t piece = step.piece == 0 ? step.text.size() : step.piece;
          for (std::size_t at = 0; at < step.text.size(); at += piece) {
            if (at != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::size_t n = std::min(piece, step.text.size() - at);
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would end the test process. The break leaves only the piece loop, and open = false
            // skips the remaining steps.
            if (::send(fd, step.text.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) {
              open = false;
              break;
            }
          }
          break;
        }
        case Step::kExpect:
        case Step::kExpectPrefix:
          // A closed connection ends its script, but a wrong line is only noted and the following
          // steps still run, so one mismatch can lead to more.
          if (!ReadLine(fd, buffer, line)) {
            Fail("connection " + std::to_string(c + 1) + ": closed, expected \"" + step.text + "\"");
            open = false;
          } else if (step.kind == Step::kExpect ? line != step.text : line.rfind(step.text, 0) != 0) {
            Fail("connection " + std::to_string(c + 1) + ": got \"" + line + "\", expected \"" + step.text + "\"");
          }
          break;
        case Step::kPause: {
          pollfd w{wake_[0], POLLIN, 0};
          // The poll serves as a sleep: 0 means the time has passed, more than 0 that the
          // destructor wants to finish.
          if (::poll(&w, 1, step.ms) > 0) open = false;
          break;
        }
        case Step::kClose:
          open = false;
          break;
      }
    }
    // Script over: record what else the client says until it closes.
    const bool closedByScript = !script_[c].empty() && script_[c].back().kind == Step::kClose;
    // The next connection is accepted only after this client has closed, so a client that opens a
    // second one first has to wait.
    if (open && !closedByScript)
      while (ReadLine(fd, buffer, line)) {
      }
    ::close(fd);
    pollfd w{wake_[0], POLLIN, 0};
    if (::poll(&w, 1, 0) > 0) break;
  }
  done_ = true;
}

}  // namespace tvtest
