// A private dovecot POP3 server for tests and benchmarks: its own config, port and maildirs in a temporary
// directory, run unprivileged and stopped (with every process it started) when the object goes.
#pragma once

#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

namespace tvtest {

class DovecotServer {
public:
  // Starts dovecot and waits until it listens; throws std::runtime_error (with its log) when it does not.
  DovecotServer();
  ~DovecotServer();
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] const std::string& Dir() const { return dir_; }

  // The users "u1" to "u999" all have the password kPassword; each gets its mailbox when first given mails.
  static constexpr const char* kPassword = "secret";
  // Creates the user's mailbox holding the given mails (maildir files: LF line ends), in this order.
  void AddMailbox(const std::string& user, const std::vector<std::string>& mails);
  // Puts one more mail into the user's mailbox; returns its unique id (the server's UIDL text).
  std::string AddMail(const std::string& user, const std::string& text);
  // File contents of the mails the user's mailbox holds now, in the order they were added.
  [[nodiscard]] std::vector<std::string> Mailbox(const std::string& user) const;
  [[nodiscard]] std::string Log() const;

  void Stop() noexcept;

private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::map<std::string, int> mailCount_;
};

// The wire form of a maildir file: every line ending in CR LF.
[[nodiscard]] std::string ToCrLf(const std::string& text);

}  // namespace tvtest
