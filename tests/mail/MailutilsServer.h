// A private GNU mailutils pop3d for tests and benchmarks: its own config, port, password file, APOP database
// and maildirs in a temporary directory, run unprivileged and stopped (with every process it started) when the
// object goes. Mailbox locking is on, so a second session on a mailbox is refused with "[IN-USE]".
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace tvtest {

class MailutilsServer {
public:
  // Starts pop3d and waits until it listens; throws std::runtime_error (with its log) when it does not.
  MailutilsServer();
  ~MailutilsServer();
  MailutilsServer(const MailutilsServer&) = delete;
  MailutilsServer& operator=(const MailutilsServer&) = delete;

  [[nodiscard]] int Port() const { return port_; }

  // The users "u1@test" to "u99@test" all have the password kPassword, for USER/PASS and APOP.
  static constexpr const char* kPassword = "secret";
  [[nodiscard]] static std::string Login(const std::string& user) { return user + "@test"; }
  // Creates the user's maildir ("u1") holding the given mails (LF line ends), in this order.
  void AddMailbox(const std::string& user, const std::vector<std::string>& mails);
  void AddMail(const std::string& user, const std::string& text);
  // How many mails the user's mailbox holds now.
  [[nodiscard]] std::size_t Count(const std::string& user) const;
  [[nodiscard]] std::string Log() const;

  void Stop() noexcept;

private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int added_ = 0;
};

}  // namespace tvtest
