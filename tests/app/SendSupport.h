// Shared by the send tests: outbox mails composed by the message object, a loopback SMTP server whose
// refusals the test chooses per connection, and a POP3 relay that notes when the login was answered.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/support/Loopback.h"

namespace sendtest {

// A stored outbox mail as the compose window writes it, with the private status fields the store adds.
inline AnsiString OutboxMail(const WideString& subject, const WideString& to, const WideString& cc,
                             const WideString& bcc, const std::vector<AnsiString>& files) {
  TQelMime m;
  m.SetComposeWindowDesignValues();
  m.SetFrom(u"me@example.jp");
  m.SetTo(to);
  if (!cc.empty()) m.SetCc(cc);
  if (!bcc.empty()) m.SetBcc(bcc);
  m.SetSubject(subject);
  m.SetBodyText(u"本文です\r\n");
  m.GetAttachments().Assign(files);
  (void)m.Encode();
  m.SetHeaderField("X-TV-Stat:", "R");
  m.SetHeaderField("X-TV-Color:", "255");
  return m.GetSource();
}

// Bytes that change with the seed, for attachments.
inline AnsiString Bytes(std::size_t size, unsigned seed) {
  AnsiString bytes;
  for (std::size_t k = 0; k < size; ++k) bytes += static_cast<char>((k * seed + k / 7 + seed) & 0xFF);
  return bytes;
}

// A shared, ordered record of what the servers saw ("smtp connect", "pop login").
struct WireLog {
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(entry);
  }
  [[nodiscard]] std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
  std::mutex mutex;
  std::vector<std::string> entries;
};

// Reads one line (LF ends it) from fd; false when the peer closed or the server stops.
inline bool ReadLine(int fd, std::string& pending, std::string& line, const std::atomic<bool>& stop) {
  for (;;) {
    const std::size_t lf = pending.find('\n');
    if (lf != std::string::npos) {
      line = pending.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending.erase(0, lf + 1);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (stop) return false;
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
  }
}

// An SMTP server on a loopback port that takes any mail, except that connection i refuses as Refusals[i]
// says: "rcpt" every recipient, "data" the DATA command, "busy" the connection with a 421 greeting.
class FakeSmtp {
public:
  explicit FakeSmtp(std::vector<std::string> refusals = {}, WireLog* log = nullptr)
      : refusals_(std::move(refusals)), log_(log) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = tvtest::LoopbackAddress(0);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("fake SMTP server cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeSmtp() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] int Connections() const { return connections_; }
  // The messages taken, as received (dot-stuffed lines as sent).
  [[nodiscard]] std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

private:
  void Run() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int index = connections_++;
      if (log_) log_->Add("smtp connect");
      Serve(fd, index < static_cast<int>(refusals_.size()) ? refusals_[index] : std::string());
      ::close(fd);
    }
  }
  void Say(int fd, const std::string& line) { (void)!::write(fd, (line + "\r\n").data(), line.size() + 2); }
  void Serve(int fd, const std::string& refusal) {
    std::string pending, line;
    if (refusal == "busy") {
      Say(fd, "421 fake.test too busy, try later");
      return;
    }
    Say(fd, "220 fake.test ESMTP");
    while (ReadLine(fd, pending, line, stop_)) {
      const std::string verb = line.substr(0, 4);
      if (verb == "EHLO" || verb == "HELO" || verb == "MAIL") {
        Say(fd, "250 ok");
      } else if (verb == "RCPT") {
        Say(fd, refusal == "rcpt" ? "550 no such user" : "250 ok");
      } else if (verb == "DATA") {
        if (refusal == "data") {
          Say(fd, "554 no thanks");
          continue;
        }
        Say(fd, "354 go ahead");
        std::string data;
        while (ReadLine(fd, pending, line, stop_) && line != ".") data += line + "\r\n";
        {
          std::lock_guard<std::mutex> lock(mutex_);
          messages_.push_back(data);
        }
        Say(fd, "250 queued");
      } else if (verb == "QUIT") {
        Say(fd, "221 bye");
        return;
      } else {
        Say(fd, "500 what");
      }
    }
  }

  std::vector<std::string> refusals_;
  WireLog* log_;
  int listener_ = -1, port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> messages_;
  std::thread thread_;
};

// Passes POP3 connections through to a server and notes "pop login" once the answer to PASS went back.
class PopRelay {
public:
  PopRelay(int serverPort, WireLog& log) : server_(serverPort), log_(log) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = tvtest::LoopbackAddress(0);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("relay cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~PopRelay() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] int Port() const { return port_; }

private:
  void Run() {
    while (!stop_) {
      pollfd lp{listener_, POLLIN, 0};
      if (::poll(&lp, 1, 50) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = tvtest::LoopbackAddress(server_);
      if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Pass(client, server);
      ::close(client);
      ::close(server);
    }
  }
  void Pass(int client, int server) {
    bool passSent = false, noted = false;
    char buf[4096];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[0].revents) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) return;
        if (std::string(buf, static_cast<std::size_t>(n)).rfind("PASS", 0) == 0) passSent = true;
        if (::write(server, buf, static_cast<std::size_t>(n)) != n) return;
      }
      if (p[1].revents) {
        const ssize_t n = ::read(server, buf, sizeof buf);
        if (n <= 0) return;
        if (::write(client, buf, static_cast<std::size_t>(n)) != n) return;
        if (passSent && !noted) {
          noted = true;
          log_.Add("pop login");
        }
      }
    }
  }

  int server_;
  WireLog& log_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sendtest
