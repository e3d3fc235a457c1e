// SMTP client: one message per job, sent on a worker thread with optional CRAM-MD5 or LOGIN authentication;
// every step is reported through events on the UI thread.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "mail/TCPThread.h"
#include "platform/core/Strings.h"

// 0 connect, greeting, lost connection or any failure raised on the way; 1 authentication; 2 EHLO refused (the
// dialogue goes on with HELO); 3 HELO; 4 MAIL FROM; 5 every recipient refused; 6 DATA or the message; 7 no reply
// within the time-out. A sender (4) or a recipient (5) holding a control byte is refused before any connection:
// no command ever carries one.
using TSmtpErrorEventType = int;

class TQelSmtp;
class TSmtpThread;

// One message to send, with the settings, text and recipients copied when it was queued.
class TSmtpItem : public TTCPItem {
public:
  explicit TSmtpItem(TQelSmtp* owner);

  // Creates and starts the job's worker unless it has one; returns the worker.
  TSmtpThread* Start();

  AnsiString MailFrom;
  bool SmtpAuth = false;
  AnsiString MailText;
  std::vector<AnsiString> Recipients;
  // Set before Start: the job connects only once no other connection of the process to its server is open
  // (a retry after the server refused for too many connections).
  bool ConnectAlone = false;

  // Set on the UI thread before the event that reports them, as one line for the user (see SmtpReplyLine).
  // The server's reply that ended the job, before OnSmtpError; empty when none did (connection lost or
  // refused, time-out).
  AnsiString ErrorText;
  // The server's reply to each address of OnRcptError's list, in the same order.
  std::vector<AnsiString> RcptReplies;
};

class TQelSmtp : public TTCPComponent {
public:
  TQelSmtp();
  ~TQelSmtp() override;

  // Queues a job with a copy of the current settings, MailText and Recipients; it does not start it.
  TSmtpItem* AddItem();
  // The first queued job without a worker, or nullptr.
  [[nodiscard]] TSmtpItem* GetNextItem();

  AnsiString MailFrom;  // envelope sender, without angle brackets
  bool SmtpAuth = false;
  // For the next AddItem: the whole message source (CR LF line ends) and the envelope recipients (bare
  // addresses, one per entry).
  AnsiString MailText;
  std::vector<AnsiString> Recipients;

  // Each runs on the UI thread with the job first. OnSmtpClosed comes exactly once per started job, false on
  // every failure; after a sent mail it comes once QUIT is written, before its reply, and nothing of that
  // job but OnItemDestroy follows. At most two connections of the process are open to one server (host and
  // port) at a time: a started job waits for its connection until an earlier one has closed. A failure names
  // the step it happened in, also a connection lost on the way.
  std::function<void(TSmtpItem* Item, const AnsiString& S)> OnSmtpStatus;
  std::function<void(TSmtpItem* Item, const AnsiString& S)> OnServerStatus;
  std::function<void(TSmtpItem* Item, TSmtpErrorEventType Error)> OnSmtpError;
  std::function<void(TSmtpItem* Item, const std::vector<AnsiString>& ErrorAddress)> OnRcptError;
  std::function<void(TSmtpItem* Item, int Max, int Sended)> OnProgress;
  std::function<void(TSmtpItem* Item, bool Success)> OnSmtpClosed;
  std::function<void(TSmtpItem* Item)> OnItemDestroy;

protected:
  friend class TSmtpThread;
  virtual void DoSmtpStatus(TSmtpItem* item, const AnsiString& s);
  virtual void DoServerStatus(TSmtpItem* item, const AnsiString& s);
  virtual void DoSmtpError(TSmtpItem* item, TSmtpErrorEventType error);
  virtual void DoRcptError(TSmtpItem* item, const std::vector<AnsiString>& errorAddress);
  virtual void DoProgress(TSmtpItem* item, int max, int sended);
  virtual void DoSmtpClosed(TSmtpItem* item, bool success);
  void DoItemDestroy(TTCPItem* item) override;
};

// A server reply as one line for the user: its lines joined by a blank, control characters blanked, cut at
// 300 bytes.
[[nodiscard]] AnsiString SmtpReplyLine(std::string_view reply);
// A 4yz reply: the server refuses for now and may take the mail later.
[[nodiscard]] bool IsTemporarySmtpReply(std::string_view reply);

// The name the client gives in EHLO and HELO: the local host's fully qualified name when it has a dot, else
// the address literal of the connection's local end ("[127.0.0.1]", "[IPv6:::1]").
[[nodiscard]] AnsiString SmtpClientName(const AnsiString& localAddressLiteral);
