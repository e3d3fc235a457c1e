// A loopback SMTP server that takes every mail but answers QUIT late, serves connections side by side and,
// like a mail server with a cap on concurrent connections, refuses those past the cap with 421. It counts the
// mails, the refusals and the most connections it had open at once; a connection counts until the server
// answers its QUIT (or it ends otherwise), so a client that waits for that answer is never seen twice.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Loopback.h"

namespace tvtest {

class SlowQuitSmtpServer {
public:
  SlowQuitSmtpServer(std::chrono::milliseconds quitDelay, int connectionCap)
      : quitDelay_(quitDelay), cap_(connectionCap) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = LoopbackAddress(0);
    socklen_t len = sizeof a;
    if (stop_ < 0 || listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("slow-QUIT SMTP server cannot listen");
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~SlowQuitSmtpServer() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(stop_, &one, sizeof one);
    acceptor_.join();
    for (std::thread& t : sessions_) t.join();
    ::close(listener_);
    ::close(stop_);
  }
  SlowQuitSmtpServer(const SlowQuitSmtpServer&) = delete;
  SlowQuitSmtpServer& operator=(const SlowQuitSmtpServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] int Mails() const { return mails_; }
  [[nodiscard]] int Refused() const { return refused_; }
  [[nodiscard]] int MostOpen() const { return mostOpen_; }

private:
  // Waits for fd to become readable; false when the server stops.
  bool Readable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {
    }
    return !(p[1].revents & POLLIN);
  }
  bool ReadLine(int fd, std::string& pending, std::string& line) {
    for (;;) {
      const std::size_t lf = pending.find('\n');
      if (lf != std::string::npos) {
        line = pending.substr(0, lf > 0 && pending[lf - 1] == '\r' ? lf - 1 : lf);
        pending.erase(0, lf + 1);
        return true;
      }
      if (!Readable(fd)) return false;
      char buf[8192];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<std::size_t>(n));
    }
  }
  static void Say(int fd, const std::string& line) {
    const std::string out = line + "\r\n";
    [[maybe_unused]] const auto n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }
  void Accept() {
    while (Readable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int open = ++open_;
      int most = mostOpen_;
      while (open > most && !mostOpen_.compare_exchange_weak(most, open)) {
      }
      std::lock_guard lock(mutex_);
      sessions_.emplace_back([this, fd, open] {
        if (!Serve(fd, open > cap_)) --open_;
        ::close(fd);
      });
    }
  }
  // True when the connection ended with the answer to QUIT (and was counted off before it).
  bool Serve(int fd, bool overCap) {
    if (overCap) {
      ++refused_;
      Say(fd, "421 Too many concurrent SMTP connections; please try again later");
      return false;
    }
    Say(fd, "220 slow.test ESMTP");
    std::string pending, line;
    while (ReadLine(fd, pending, line)) {
      std::string verb = line.substr(0, 4);
      for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (verb == "DATA") {
        Say(fd, "354 go ahead");
        while (ReadLine(fd, pending, line) && line != ".") {
        }
        ++mails_;
        Say(fd, "250 queued");
      } else if (verb == "QUIT") {
        pollfd p{stop_, POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(quitDelay_.count()));  // the server's own slowness
        --open_;
        Say(fd, "221 bye");
        return true;
      } else {
        Say(fd, "250 ok");
      }
    }
    return false;
  }

  std::chrono::milliseconds quitDelay_;
  int cap_;
  int stop_ = -1, listener_ = -1, port_ = 0;
  std::atomic<int> open_{0}, mostOpen_{0}, mails_{0}, refused_{0};
  std::mutex mutex_;
  std::vector<std::thread> sessions_;
  std::thread acceptor_;
};

}  // namespace tvtest
