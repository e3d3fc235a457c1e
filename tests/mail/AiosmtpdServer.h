// A private aiosmtpd SMTP server for tests: a small server script in a temporary directory, run unprivileged
// on loopback ports, recording every message it takes; stopped with its process when the object goes.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace tvtest {

class AiosmtpdServer {
public:
  // What the server recorded for one message.
  struct Message {
    std::string hello;  // "EHLO <argument>" or "HELO <argument>"
    std::string auth;   // one line per AUTH attempt: "<mechanism> <user> ok|refused"
    std::string mailFrom;
    std::vector<std::string> rcptTo;
    std::string data;  // the message as received, dots unstuffed, without the terminating line
  };

  // Any user logs in with kPassword; CRAM-MD5 refuses users whose name ends in "-nocram". A recipient whose
  // local part begins with "refused" is refused with "550 5.1.1 <address>: no such user here". Throws
  // std::runtime_error (with the server's log) when the server does not come up.
  AiosmtpdServer();
  ~AiosmtpdServer();
  AiosmtpdServer(const AiosmtpdServer&) = delete;
  AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

  static constexpr const char* kPassword = "tanuki-42";
  // Announces AUTH CRAM-MD5 and LOGIN (and PLAIN).
  [[nodiscard]] int Port() const { return port_; }
  // Announces no CRAM-MD5.
  [[nodiscard]] int PortWithoutCram() const { return portNoCram_; }

  // Messages taken so far, in order.
  [[nodiscard]] std::vector<Message> Messages() const;
  [[nodiscard]] std::string Log() const;
  void Stop() noexcept;

private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int portNoCram_ = 0;
};

}  // namespace tvtest
