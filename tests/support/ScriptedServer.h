// A loopback TCP server that plays a fixed conversation with a client: it checks the lines the client sends
// and answers with the bytes the test gives, split as the test asks. For line readers and the fault paths of
// the mail protocols.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Loopback.h"

namespace tvtest {

class ScriptedServer {
public:
  // Listens at once on a free port of the IPv4 (or IPv6) loopback interface.
  explicit ScriptedServer(bool ipv6 = false) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    listen_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      *reinterpret_cast<sockaddr_in*>(&ss) = LoopbackAddress(0);
      len = sizeof(sockaddr_in);
    }
    if (stop_ < 0 || listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      Release();
      throw std::runtime_error("scripted server cannot listen");
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  // Ends the conversation wherever it is and joins.
  ~ScriptedServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stop_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    Release();
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }

  // Script building, before Start. Steps apply to the current connection; NextConnection begins the script
  // of the following one.
  ScriptedServer& Send(std::string bytes) { return Add({Step::kSend, std::move(bytes)}); }  // one write
  // Writes of `piece` bytes, 2 ms apart, so that each travels alone.
  ScriptedServer& SendInPieces(std::string bytes, std::size_t piece) {
    return Add({Step::kSend, std::move(bytes), piece == 0 ? 1 : piece});
  }
  // Writes `pattern` over and over, `bytes` in all, as a hostile peer floods a reply; a client that closes
  // ends the connection's script there.
  ScriptedServer& Flood(std::string pattern, std::size_t bytes) {
    return Add({Step::kFlood, std::move(pattern), bytes});
  }
  // Reads one line (CR LF or LF, dropped) and compares it.
  ScriptedServer& Expect(std::string line) { return Add({Step::kExpect, std::move(line)}); }
  // The same for a line that only has to begin so.
  ScriptedServer& ExpectPrefix(std::string prefix) { return Add({Step::kExpectPrefix, std::move(prefix)}); }
  ScriptedServer& Pause(int ms) { return Add({Step::kPause, {}, 0, ms}); }
  ScriptedServer& Close() { return Add({Step::kClose, {}}); }  // closes this connection now
  ScriptedServer& NextConnection() {
    script_.emplace_back();
    return *this;
  }
  // Runs the script on a thread of its own. After the last step of a connection the server keeps reading
  // (and recording) lines without answering until the client closes.
  void Start() { thread_ = std::thread([this] { Run(); }); }

  // Waits until every step of the script has been played (the client may still be connected); returns the
  // mismatches with the script, empty when all went right.
  [[nodiscard]] std::vector<std::string> Finish(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [&] { return played_; })) errors_.push_back("script not finished in time");
    return errors_;
  }
  // Waits up to `ms` for every connection of the script to end; false on time-out.
  [[nodiscard]] bool WaitDone(int ms) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_; });
  }
  // Every line the client sent, in order, over all connections.
  [[nodiscard]] std::vector<std::string> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Mismatches with the script; empty when the client said what was expected.
  [[nodiscard]] std::vector<std::string> Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

private:
  struct Step {
    enum Kind { kSend, kFlood, kExpect, kExpectPrefix, kPause, kClose } kind;
    std::string text;
    std::size_t piece = 0;
    int ms = 0;
  };

  ScriptedServer& Add(Step step) {
    script_.back().push_back(std::move(step));
    return *this;
  }
  void Release() {
    for (int fd : {listen_, stop_})
      if (fd >= 0) ::close(fd);
    listen_ = stop_ = -1;
  }
  // Waits for fd to become readable; false when the server is being stopped.
  bool WaitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    int n;
    while ((n = ::poll(p, 2, -1)) < 0 && errno == EINTR) {}
    return n > 0 && !(p[1].revents & POLLIN);
  }
  // Waits up to `ms` for the server to be stopped; true when it is.
  bool Stopping(int ms = 0) {
    pollfd p{stop_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }
  void Fail(std::size_t connection, std::string what) {
    std::lock_guard lock(mutex_);
    errors_.push_back("connection " + std::to_string(connection + 1) + ": " + std::move(what));
  }
  void Mark(bool& flag) {
    {
      std::lock_guard lock(mutex_);
      flag = true;
    }
    cv_.notify_all();
  }
  // Reads one line; false when the client closed or the server is being destroyed.
  bool ReadLine(int fd, std::string& buffer, std::string& line) {
    for (;;) {
      const auto lf = buffer.find('\n');
      if (lf != std::string::npos) {
        line = buffer.substr(0, lf > 0 && buffer[lf - 1] == '\r' ? lf - 1 : lf);
        buffer.erase(0, lf + 1);
        std::lock_guard lock(mutex_);
        received_.push_back(line);
        return true;
      }
      if (!WaitReadable(fd)) return false;
      char chunk[4096];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  bool SendAll(int fd, const Step& step) {
    const std::size_t piece = step.piece == 0 ? step.text.size() : step.piece;
    for (std::size_t at = 0; at < step.text.size(); at += piece) {
      if (at != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const std::size_t n = std::min(piece, step.text.size() - at);
      if (::send(fd, step.text.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
    }
    return true;
  }
  // False when the client closed or the server is being stopped before all was written.
  bool FloodAll(int fd, const Step& step) {
    std::string block;
    while (block.size() < 256 * 1024) block += step.text;
    for (std::size_t left = step.piece; left > 0;) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (p[1].revents & POLLIN) return false;
      const ssize_t n = ::send(fd, block.data(), std::min(left, block.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) return false;
      left -= static_cast<std::size_t>(n);
      // The block goes on where this write stopped, so the stream stays the pattern repeated.
      block = block.substr(static_cast<std::size_t>(n) % step.text.size()) +
              block.substr(0, static_cast<std::size_t>(n) % step.text.size());
    }
    return true;
  }
  // Plays one connection's steps; true when the connection is still open afterwards.
  bool Play(std::size_t c, int fd, std::string& buffer) {
    std::string line;
    for (const Step& step : script_[c]) {
      switch (step.kind) {
        case Step::kSend:
          if (!SendAll(fd, step)) {
            Fail(c, "send failed: \"" + step.text + "\"");
            return false;
          }
          break;
        case Step::kFlood:
          if (!FloodAll(fd, step)) return false;
          break;
        case Step::kExpect:
        case Step::kExpectPrefix:
          if (!ReadLine(fd, buffer, line)) {
            Fail(c, "closed, expected \"" + step.text + "\"");
            return false;
          }
          if (step.kind == Step::kExpect ? line != step.text : line.rfind(step.text, 0) != 0)
            Fail(c, "got \"" + line + "\", expected \"" + step.text + "\"");
          break;
        case Step::kPause:
          if (Stopping(step.ms)) return false;
          break;
        case Step::kClose:
          return false;
      }
    }
    return true;
  }
  void Run() {
    for (std::size_t c = 0; c < script_.size(); ++c) {
      if (!WaitReadable(listen_)) break;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) break;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::string buffer, line;
      const bool open = Play(c, fd, buffer);
      if (c + 1 == script_.size()) Mark(played_);
      // Script over: record what else the client says until it closes.
      if (open)
        while (ReadLine(fd, buffer, line)) {
        }
      ::close(fd);
      if (Stopping()) break;
    }
    Mark(played_);
    Mark(done_);
  }

  int stop_ = -1;
  int listen_ = -1;
  int port_ = 0;
  std::vector<std::vector<Step>> script_{1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool played_ = false;
  bool done_ = false;
  std::vector<std::string> received_;
  std::vector<std::string> errors_;
};

}  // namespace tvtest
