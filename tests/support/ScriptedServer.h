// Test-side TCP server on the loopback interface that plays a script of lines against one client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tvtest {

// Accepts one connection and plays the script: Send writes its text in one write (one segment for small
// texts), Drip writes it one byte at a time with a pause so that each byte travels alone, Expect reads one
// line (CR LF or LF, stripped) and compares it, Pause waits, Close ends the connection. After the last step
// the connection stays open until the client closes it or the server is destroyed.
class ScriptedServer {
public:
  struct Step {
    enum class Kind { Send, Drip, Expect, ExpectAny, Pause, Close } kind;
    std::string text;
    int ms = 0;
  };
  static Step Send(std::string text) { return {Step::Kind::Send, std::move(text)}; }
  static Step Drip(std::string text) { return {Step::Kind::Drip, std::move(text)}; }
  static Step Expect(std::string line) { return {Step::Kind::Expect, std::move(line)}; }
  static Step ExpectAny() { return {Step::Kind::ExpectAny, {}}; }
  static Step Pause(int ms) { return {Step::Kind::Pause, {}, ms}; }
  static Step Close() { return {Step::Kind::Close, {}}; }

  explicit ScriptedServer(std::vector<Step> script, bool ipv6 = false) : script_(std::move(script)) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    listen_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (stop_ < 0 || listen_ < 0) throw std::runtime_error("scripted server: no socket");
    sockaddr_storage ss{};
    socklen_t len;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
      throw std::runtime_error("scripted server: cannot listen");
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(listen_);
    ::close(stop_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }

  // Waits until every step has been played; returns the mismatches and failures, empty when all went right.
  std::vector<std::string> Finish(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lk(m_);
    if (!cv_.wait_for(lk, timeout, [&] { return played_; })) problems_.push_back("script not finished in time");
    return problems_;
  }
  // The lines that Expect steps read, in order.
  std::vector<std::string> Received() {
    std::lock_guard lk(m_);
    return received_;
  }

private:
  // Waits for fd to become readable; false when the server is being stopped.
  bool WaitReadable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {}
    return !(p[1].revents & POLLIN);
  }
  void Problem(std::string text) {
    std::lock_guard lk(m_);
    problems_.push_back(std::move(text));
  }
  bool ReadLine(int fd, std::string& line) {
    line.clear();
    for (;;) {
      const auto lf = pending_.find('\n');
      if (lf != std::string::npos) {
        line = pending_.substr(0, lf > 0 && pending_[lf - 1] == '\r' ? lf - 1 : lf);
        pending_.erase(0, lf + 1);
        return true;
      }
      if (!WaitReadable(fd)) return false;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void Play(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    for (const Step& s : script_) {
      switch (s.kind) {
        case Step::Kind::Send:
          if (::send(fd, s.text.data(), s.text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(s.text.size()))
            return Problem("send failed: " + s.text);
          break;
        case Step::Kind::Drip:
          for (char c : s.text) {
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return Problem("drip failed: " + s.text);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
          }
          break;
        case Step::Kind::Expect:
        case Step::Kind::ExpectAny: {
          std::string line;
          if (!ReadLine(fd, line)) return Problem("expected \"" + s.text + "\", connection ended");
          {
            std::lock_guard lk(m_);
            received_.push_back(line);
          }
          if (s.kind == Step::Kind::Expect && line != s.text)
            Problem("expected \"" + s.text + "\", got \"" + line + "\"");
          break;
        }
        case Step::Kind::Pause:
          std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
          break;
        case Step::Kind::Close:
          return;
      }
    }
    MarkPlayed();
    // Hold the connection until the client closes it or the server stops.
    char buf[4096];
    while (WaitReadable(fd) && ::recv(fd, buf, sizeof buf, 0) > 0) {}
  }
  void MarkPlayed() {
    {
      std::lock_guard lk(m_);
      played_ = true;
    }
    cv_.notify_all();
  }
  void Run() {
    if (WaitReadable(listen_)) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        Play(fd);
        ::close(fd);
      }
    }
    MarkPlayed();
  }

  std::vector<Step> script_;
  int stop_ = -1;
  int listen_ = -1;
  int port_ = 0;
  std::string pending_;
  std::mutex m_;
  std::condition_variable cv_;
  bool played_ = false;
  std::vector<std::string> problems_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace tvtest
