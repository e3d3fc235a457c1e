// SMTP client jobs and the worker that holds the dialogue.
#include "mail/QelSmtp.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "mail/EhloList.h"
#include "mail/QelMimeUtils.h"
#include "mail/rfcSASL.h"
#include "platform/core/CodePage.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  return s;
}

// A name fit for the EHLO line: letters, digits, hyphens and inner dots, at least one dot.
bool IsDottedDomain(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.' || name.find('.') == std::string_view::npos)
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// The server must not wait for ever on QUIT after it took the mail: the outcome is already known.
constexpr std::chrono::milliseconds kQuitReplyWait{10000};
constexpr std::chrono::milliseconds kEndPause{1000};

// Servers cap the connections they take from one client (often at 20) and refuse the surplus with 421. Jobs
// started back to back must not pile up connections whose QUIT is slow to be answered: one job talks while
// at most one other waits for its QUIT reply.
constexpr int kConnectionsPerServer = 2;

class ServerSlots {
public:
  // Waits for a free connection to the server (alone: until none is open); false when the job was stopped
  // meanwhile.
  template <class Stopped>
  bool Take(const std::string& server, bool alone, Stopped stopped) {
    std::unique_lock lock(FMutex);
    for (;;) {
      if (stopped()) return false;
      const auto open = FOpen.find(server);
      if (open == FOpen.end() || (!alone && open->second < kConnectionsPerServer)) break;
      // A stop interrupts the socket, not this wait: look again now and then.
      FFreed.wait_for(lock, std::chrono::milliseconds(20));
    }
    ++FOpen[server];
    return true;
  }
  void Give(const std::string& server) {
    {
      std::lock_guard lock(FMutex);
      if (--FOpen[server] <= 0) FOpen.erase(server);
    }
    FFreed.notify_all();
  }

private:
  std::mutex FMutex;
  std::condition_variable FFreed;
  std::map<std::string, int> FOpen;
};

ServerSlots& Slots() {
  static ServerSlots slots;
  return slots;
}

}  // namespace

AnsiString SmtpReplyLine(std::string_view reply) {
  constexpr std::size_t kMax = 300;
  AnsiString line;
  bool blank = false;
  for (const char c : Trim(reply)) {
    const bool control = static_cast<unsigned char>(c) < ' ' || c == 0x7F;
    if (control || c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
    if (line.size() >= kMax) break;
  }
  return line;
}

bool IsTemporarySmtpReply(std::string_view reply) {
  reply = Trim(reply);
  return reply.size() >= 3 && reply[0] == '4' && std::isdigit(static_cast<unsigned char>(reply[1])) &&
         std::isdigit(static_cast<unsigned char>(reply[2]));
}

AnsiString SmtpClientName(const AnsiString& localAddressLiteral) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) {
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    AnsiString canonical;
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0) {
      if (found && found->ai_canonname) canonical = found->ai_canonname;
      ::freeaddrinfo(found);
    }
    if (IsDottedDomain(canonical)) return canonical;
    if (IsDottedDomain(host)) return host;
  }
  return localAddressLiteral;
}

// ---- worker ----------------------------------------------------------------------------------------------

class TSmtpThread final : public TSendTCPThread {
public:
  explicit TSmtpThread(TSmtpItem* item)
      : TSendTCPThread(item), FSmtpItem(item), FOwner(static_cast<TQelSmtp*>(item->GetOwner())) {
    FRecipients = item->Recipients;
    FMailFrom = item->MailFrom;
    FMailText = item->MailText;
    FSmtpAuth = item->SmtpAuth;
    FConnectAlone = item->ConnectAlone;
    Resume();
  }

protected:
  void Execute() override;
  void OnTimeoutHook() override;
  void OnReplyTooLongHook() override;
  void OnCommandHook(const AnsiString& command, const AnsiString& argument) override;
  void OnDisconnectHook() override;
  void OnProgressHook() override;

private:
  enum class TReply { Ok, Refused, Gone };

  void Dialogue();
  // Reads a reply and reports it; Gone when the connection ended (already reported and disconnected).
  TReply Read(const char* code);
  TReply Authenticate();
  // A line of the AUTH exchange that must not be echoed.
  void SendSecret(const AnsiString& line);
  // A step refused by the server's last reply (or, with noReply, ended without one).
  void Fail(TSmtpErrorEventType error, bool noReply = false);
  void ReportError(TSmtpErrorEventType error, const AnsiString& serverText = {});
  void ReportClosed(bool success);
  // Closes the connection and gives its place to the next job for this server.
  void Hangup();

  TSmtpItem* FSmtpItem;
  TQelSmtp* FOwner;
  std::vector<AnsiString> FRecipients;
  AnsiString FMailFrom;
  AnsiString FMailText;
  bool FSmtpAuth = false;
  bool FConnectAlone = false;
  TEhloList FEhloList;
  std::vector<AnsiString> FErrorRcpt;
  std::vector<AnsiString> FRcptReplies;
  bool FMultiLineEhlo = false;
  bool FNoEcho = false;
  bool FAuthTried = false;
  TSmtpErrorEventType FErrorCode = -1;
  bool FFailureReported = false;  // an error other than 2 has been raised
  bool FClosedReported = false;
  std::string FServer;  // host and port: the key of the connection slot
  bool FHasSlot = false;
};

void TSmtpThread::ReportError(TSmtpErrorEventType error, const AnsiString& serverText) {
  FErrorCode = error;
  if (error != 2) FFailureReported = true;
  TSmtpItem* item = FSmtpItem;
  TQelSmtp* owner = FOwner;
  const AnsiString text = SmtpReplyLine(serverText);
  Synchronize([=] {
    item->ErrorText = text;
    owner->DoSmtpError(item, error);
  });
}

void TSmtpThread::Hangup() {
  CloseSocket();
  if (!FHasSlot) return;
  FHasSlot = false;
  Slots().Give(FServer);
}

void TSmtpThread::ReportClosed(bool success) {
  if (FClosedReported) return;
  FClosedReported = true;
  TSmtpItem* item = FSmtpItem;
  TQelSmtp* owner = FOwner;
  Synchronize([=] { owner->DoSmtpClosed(item, success); });
}

void TSmtpThread::Fail(TSmtpErrorEventType error, bool noReply) {
  FSuccess = false;
  ReportError(error, noReply ? AnsiString() : FReply);
  Disconnect();
}

void TSmtpThread::OnTimeoutHook() {
  // Once the message was taken, a silent QUIT changes nothing.
  if (FSuccess) return;
  ReportError(7);
}

namespace {

// The error code of the step a command belongs to.
TSmtpErrorEventType StageOf(const AnsiString& command) {
  if (command.empty() || command == "QUIT") return 0;  // the greeting, or the end
  if (command == "EHLO") return 2;
  if (command == "HELO") return 3;
  if (command.rfind("MAIL", 0) == 0) return 4;
  if (command.rfind("RCPT", 0) == 0) return 5;
  if (command == "DATA") return 6;  // also the reply after the data
  return 1;                         // AUTH and the lines that answer it
}

}  // namespace

void TSmtpThread::OnReplyTooLongHook() {
  // Once the message was taken, a flooded QUIT reply changes nothing.
  if (FSuccess) return;
  // The connection is given up: no HELO after an EHLO error of this kind.
  FFailureReported = true;
  ReportError(StageOf(LastCommand()));
}

void TSmtpThread::OnDisconnectHook() {
  // QUIT is written: the connection is done with before the next job hears of this one's end.
  Hangup();
  // A connection that broke off without a step's own error is the error of the step it broke off in; a stopped
  // job is none.
  if (!FSuccess && !FFailureReported && !Terminated()) ReportError(FDead ? StageOf(LastCommand()) : 0);
  ReportClosed(FSuccess);
}

void TSmtpThread::OnCommandHook(const AnsiString& command, const AnsiString& argument) {
  if (FNoEcho) return;
  const AnsiString line(Trim(argument.empty() ? command : command + " " + argument));
  TSmtpItem* item = FSmtpItem;
  TQelSmtp* owner = FOwner;
  Synchronize([&] { owner->DoSmtpStatus(item, line); });
}

void TSmtpThread::OnProgressHook() {
  TSmtpItem* item = FSmtpItem;
  TQelSmtp* owner = FOwner;
  const int max = static_cast<int>(std::min<std::size_t>(FMailText.size(), INT_MAX));
  const int sended = static_cast<int>(std::min<std::size_t>(GetSentBytes(), INT_MAX));
  Synchronize([=] { owner->DoProgress(item, max, sended); });
}

void TSmtpThread::SendSecret(const AnsiString& line) {
  FNoEcho = true;
  try {
    SendCommand(line, "");
  } catch (...) {
    FNoEcho = false;
    throw;
  }
  FNoEcho = false;
}

TSmtpThread::TReply TSmtpThread::Read(const char* code) {
  if (ReceiveReply() <= 0) return TReply::Gone;
  TSmtpItem* item = FSmtpItem;
  TQelSmtp* owner = FOwner;
  const AnsiString reply = FReply;
  Synchronize([&] { owner->DoServerStatus(item, reply); });
  return CheckReply(code) ? TReply::Ok : TReply::Refused;
}

TSmtpThread::TReply TSmtpThread::Authenticate() {
  if (FEhloList.Has("AUTH", "CRAM-MD5")) {
    FAuthTried = true;
    SendCommand("AUTH", "CRAM-MD5");
    TReply r = Read("334");
    if (r == TReply::Gone) return r;
    if (r == TReply::Ok) {
      const AnsiString challenge(Trim(std::string_view(FReply).substr(std::min<std::size_t>(4, FReply.size()))));
      SendSecret(CramMD5Response(FPassword, challenge, FUser));
      r = Read("235");
      if (r != TReply::Refused) return r;
    }
  }
  if (FEhloList.Has("AUTH", "LOGIN")) {
    FAuthTried = true;
    SendCommand("AUTH", "LOGIN");
    TReply r = Read("334");
    if (r != TReply::Ok) return r;
    SendSecret(Base64Encode(FUser));
    r = Read("334");
    if (r != TReply::Ok) return r;
    SendSecret(Base64Encode(FPassword));
    return Read("235");
  }
  return TReply::Refused;
}

void TSmtpThread::Dialogue() {
  // A CR, LF or other control byte in an address would end its command early or smuggle in another: such a
  // job is refused before it connects.
  const auto unfit = [](const AnsiString& address) {
    return std::any_of(address.begin(), address.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b < 0x20 || b == 0x7F;
    });
  };
  const auto bad = std::find_if(FRecipients.begin(), FRecipients.end(), unfit);
  if (unfit(FMailFrom) || bad != FRecipients.end()) {
    const bool sender = unfit(FMailFrom);
    ReportError(sender ? 4 : 5, tv::Sjis(u8"制御文字を含むアドレスは送信できません: ") +
                                    tv::VisibleControls(sender ? FMailFrom : *bad));
    return ReportClosed(false);
  }
  FServer = FSmtpItem->Host + ":" + std::to_string(FSmtpItem->Port);
  if (!Slots().Take(FServer, FConnectAlone, [this] { return Terminated(); })) return Disconnect();
  FHasSlot = true;
  if (!Connect()) return Fail(0, true);
  if (Terminated()) return Disconnect();
  {
    const TReply r = Read("220");
    if (r == TReply::Gone) return;
    if (r == TReply::Refused) {
      // No QUIT to a server that did not greet; a 421 there means it has closed already.
      ReportError(0, FReply);
      Hangup();
      ReportClosed(false);
      Pause(ClosePause());
      return;
    }
  }

  const AnsiString name = SmtpClientName(FSocket.LocalAddressLiteral());
  SendCommand("EHLO", name);
  TReply r = Read("250");
  if (r == TReply::Gone) return;
  if (r == TReply::Ok) {
    FMultiLineEhlo = FReply.size() >= 4 && FReply[3] == '-';
    // A single-line reply announces nothing.
    if (FMultiLineEhlo)
      FEhloList.Parse(FReply);
    else
      FEhloList.Clear();
    if (FSmtpAuth) {
      r = Authenticate();
      if (r == TReply::Gone) return;
      // Nothing announced: no reply of the server speaks of it.
      if (r == TReply::Refused) return Fail(1, !FAuthTried);
    }
  } else {
    // No extensions, and no authentication on this path whatever SmtpAuth says.
    FEhloList.Clear();
    ReportError(2);
    SendCommand("HELO", name);
    r = Read("250");
    if (r == TReply::Gone) return;
    if (r == TReply::Refused) return Fail(3);
  }
  if (Terminated()) return Disconnect();

  SendCommand("MAIL FROM:<" + FMailFrom + ">", "");
  r = Read("250");
  if (r == TReply::Gone) return;
  if (r == TReply::Refused) return Fail(4);

  FErrorRcpt.clear();
  FRcptReplies.clear();
  std::size_t accepted = 0;
  for (const AnsiString& address : FRecipients) {
    if (Terminated()) return Disconnect();
    SendCommand("RCPT TO:<" + address + ">", "");
    if (ReceiveReply() <= 0) return;
    {
      TSmtpItem* item = FSmtpItem;
      TQelSmtp* owner = FOwner;
      const AnsiString reply = FReply;
      Synchronize([&] { owner->DoServerStatus(item, reply); });
    }
    if (CheckReply("250") || CheckReply("251")) {
      ++accepted;
    } else {
      FErrorRcpt.push_back(address);
      FRcptReplies.push_back(SmtpReplyLine(FReply));
    }
  }
  if (!FErrorRcpt.empty()) {
    TSmtpItem* item = FSmtpItem;
    TQelSmtp* owner = FOwner;
    const std::vector<AnsiString> refused = FErrorRcpt;
    const std::vector<AnsiString> replies = FRcptReplies;
    Synchronize([&] {
      item->RcptReplies = replies;
      owner->DoRcptError(item, refused);
    });
  }
  if (accepted == 0) return Fail(5, true);
  if (Terminated()) return Disconnect();

  SendCommand("DATA", "");
  FSuccess = false;
  r = Read("354");
  if (r == TReply::Gone) return;
  if (r == TReply::Refused) return Fail(6);

  bool sent;
  try {
    sent = SendData(FMailText);
  } catch (const tv::SocketError&) {
    if (!Terminated()) throw;
    sent = false;  // the write was cut short by the stop
  }
  if (!sent) return Fail(6, true);

  r = Read("250");
  if (r == TReply::Gone) return;
  if (r == TReply::Refused) return Fail(6);
  FSuccess = true;

  // The mail is taken: nothing from here on changes the outcome, so the job ends now and the next one need
  // not wait for a server that is slow to answer QUIT. Its reply is still read (no event: the job is over),
  // for a bounded time, before the connection closes.
  try {
    FTimeOut = std::min(FTimeOut, kQuitReplyWait);
    SendCommand("QUIT", "");
  } catch (...) {
  }
  ReportClosed(true);
  try {
    if (ConnectionUsable()) (void)ReceiveReply();
  } catch (...) {
  }
  Hangup();
  Pause(std::min(ClosePause(), kEndPause));
}

void TSmtpThread::Execute() {
  // A failure raised on the way is the error of the step it happened in: a cut right after the 354 reply
  // fails a write of the data, and is no connection error.
  auto failed = [this] {
    FSuccess = false;
    if (!Terminated() && !FFailureReported) {
      ReportError(StageOf(LastCommand()));
      FFailureReported = true;  // also when it was cut during EHLO: no HELO follows
    }
    Disconnect();
  };
  try {
    Dialogue();
  } catch (const tv::SocketError&) {
    FDead = true;  // no QUIT to a connection that broke off
    failed();
  } catch (...) {
    failed();
  }
  Hangup();
  // Every job ends with one OnSmtpClosed, whatever way it went.
  ReportClosed(false);
}

// ---- items and component ---------------------------------------------------------------------------------

TSmtpItem::TSmtpItem(TQelSmtp* owner) : TTCPItem(owner) {
  MailFrom = owner->MailFrom;
  SmtpAuth = owner->SmtpAuth;
  MailText = owner->MailText;
  Recipients = owner->Recipients;
}

TSmtpThread* TSmtpItem::Start() {
  if (!FThread) FThread = std::make_unique<TSmtpThread>(this);
  return static_cast<TSmtpThread*>(FThread.get());
}

TQelSmtp::TQelSmtp() { Port = 25; }

TQelSmtp::~TQelSmtp() { ShutdownItems(); }

TSmtpItem* TQelSmtp::AddItem() {
  auto* item = new TSmtpItem(this);
  TTCPComponent::AddItem(item);
  return item;
}

TSmtpItem* TQelSmtp::GetNextItem() { return static_cast<TSmtpItem*>(TTCPComponent::GetNextItem()); }

void TQelSmtp::DoSmtpStatus(TSmtpItem* item, const AnsiString& s) {
  if (OnSmtpStatus) OnSmtpStatus(item, s);
}
void TQelSmtp::DoServerStatus(TSmtpItem* item, const AnsiString& s) {
  if (OnServerStatus) OnServerStatus(item, s);
}
void TQelSmtp::DoSmtpError(TSmtpItem* item, TSmtpErrorEventType error) {
  if (OnSmtpError) OnSmtpError(item, error);
}
void TQelSmtp::DoRcptError(TSmtpItem* item, const std::vector<AnsiString>& errorAddress) {
  if (OnRcptError) OnRcptError(item, errorAddress);
}
void TQelSmtp::DoProgress(TSmtpItem* item, int max, int sended) {
  if (OnProgress) OnProgress(item, max, sended);
}
void TQelSmtp::DoSmtpClosed(TSmtpItem* item, bool success) {
  if (OnSmtpClosed) OnSmtpClosed(item, success);
}
void TQelSmtp::DoItemDestroy(TTCPItem* item) {
  if (OnItemDestroy) OnItemDestroy(static_cast<TSmtpItem*>(item));
}
