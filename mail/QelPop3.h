// POP3 client: receive jobs and POP-before-SMTP logins on worker threads, and the per-account UIDL file
// that remembers which messages were fetched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mail/TCPThread.h"
#include "platform/core/Strings.h"

enum TPopDeleteMode { dmDelete, dmKeep, dmAfterDel };

// 0 connect, greeting or any failure raised on the way; 1 STAT, 2 LIST, 3 UIDL, 4 authentication refused;
// 5 no reply within the time-out; 6 one message could not be taken (past its size limit; ErrorNumber and
// ErrorSize name it, it stays on the server and no receive fetches it again; the dialogue goes on, on a new
// connection where the message ran past what may be read of it); 7 QUIT not confirmed while deletions were
// pending (the server deleted nothing); 8 the connection broke off after the greeting; 9 a fetched message could
// not be stored or made durable, or the UIDL file not written (ErrorText names the file; the receive fetches no
// more, and what was not durably stored is neither recorded nor deleted). A reply past its cap gives the
// connection up with the code of its command (1, 2, 3, 6 for RETR, else 0 with ErrorCommand naming the command).
using TPopErrorEventType = int;
// 0 decide by the settings, 1 delete, 2 keep.
using TPopDeleteAction = int;

class TQelPop3;
class TPopThread;
struct TPopGate;

// One receive or login-only job, with the settings copied when it was queued.
class TPopItem : public TTCPItem {
public:
  explicit TPopItem(TQelPop3* owner);

  bool ReadedKeep = true;
  bool UIDL = true;
  bool APOP = false;
  int MaxSize = 0;
  int MinDeleteSize = 0;
  std::uint8_t AfterDeleteDays = 3;
  TPopDeleteMode DeleteMode = dmKeep;
  bool AuthenticateOnly = false;
  bool BeforeSmtp = false;

  // From STAT, set on the UI thread before the first OnPopIndex.
  int MessageCount = 0;
  int MailboxSize = 0;
  // The message an error 6 names and its size (as listed, or as far as it came), set on the UI thread before
  // OnPopError.
  int ErrorNumber = 0;
  int ErrorSize = 0;
  // The command whose reply was past its cap or never came, when no other code names it ("USER", "CAPA").
  AnsiString ErrorCommand;
  // The server's reply when it refused the login because the mailbox is locked or it is in trouble
  // ("-ERR [IN-USE] ...", "-ERR [SYS/TEMP] ..."): error 4 then comes without OnAuthenticateFail. With error 9,
  // the file that could not be written or synced.
  AnsiString ErrorText;
  // Files of fetched messages that were stored but removed again because they could not be made durable (the
  // next receive fetches those messages again); set on the UI thread before OnItemDestroy.
  std::vector<AnsiString> RemovedFiles;

private:
  friend class TQelPop3;
  friend class TPopThread;
  // Set when this job's dialogue is over; the next job of the component waits for it.
  std::shared_ptr<TPopGate> FGate;
  std::shared_ptr<TPopGate> FPrevious;
};

class TQelPop3 : public TTCPComponent {
public:
  TQelPop3();
  ~TQelPop3() override;

  // Queues a receive job and starts its worker; its dialogue begins once the previous job has ended. Where the
  // server announces PIPELINING, RETR and DELE go several at a time and the answers are read ahead; a
  // message's OnPopIndex still comes before its progress and its OnPopReceived.
  TPopItem* Receive();
  // Queues a login-only job: it logs in, reports OnAuthenticated or OnAuthenticateFail, and quits. Every
  // login-only job that does not log in ends in OnAuthenticateFail (a locked mailbox too, after its error).
  TPopItem* Authenticate(bool BeforeSmtp);

  // Tests and benchmarks make jobs talk one command at a time also where the server announces PIPELINING.
  static void SetPipeliningForTests(bool allowed);
  // Tests shorten the wait for the answer to CAPA (0: the normal 15 s, or the time-out when that is shorter).
  static void SetCapabilityWaitForTests(std::chrono::milliseconds wait);

  AnsiString UIDL_FileName;
  int MaxSize = 0;
  int MinDeleteSize = 0;
  TPopDeleteMode DeleteMode = dmKeep;
  std::uint8_t AfterDeleteDays = 3;
  bool APOP = false;
  bool UIDL = true;
  bool ReadedKeep = true;

  // The raw text of the message just fetched, set right before OnPopReceived.
  AnsiString ReceivedText;
  // From OnPopReceived: binds the message just fetched to the path it is about to be stored under, after its
  // content is durable and before it takes that name. A receive killed before recording the message records
  // it at its next start when that file is there. False when the binding could not be written: then the
  // message must not be stored.
  [[nodiscard]] bool BindReceivedFile(const AnsiString& path);
  // True inside OnPopReceived of a receive job: the file bound there is made durable by the job, together
  // with the others of its group, before the message's id is recorded or its DELE sent, so the handler need
  // not sync it.
  [[nodiscard]] bool SyncsReceivedFiles() const { return FInReceived; }
  // From OnPopReceived: more files (or directories) the stored message depends on, its attachments: made
  // durable with it.
  void AddReceivedFiles(const std::vector<AnsiString>& paths);
  // From OnPopReceived: the message could not be stored; what names the file or the step. The job reports
  // error 9 with it, leaves the message on the server and fetches no more.
  void ReceiveFailed(const AnsiString& what);

  std::function<void(TPopItem* Item, const AnsiString& S)> OnServerStatus;
  std::function<void(TPopItem* Item, const AnsiString& S)> OnPopStatus;
  std::function<void(TPopItem* Item, TPopErrorEventType Error)> OnPopError;
  std::function<void(TPopItem* Item, bool BeforeSmtp)> OnAuthenticated;
  std::function<void(TPopItem* Item, bool BeforeSmtp)> OnAuthenticateFail;
  std::function<void(TPopItem* Item, int AIndex, int ASize)> OnPopIndex;
  std::function<void(TPopItem* Item, int AMax, int APos, int TMax, int TPos)> OnProgress;
  std::function<void(TPopItem* Item, bool& Posted, TPopDeleteAction& DelAction)> OnPopReceived;
  std::function<void(TPopItem* Item)> OnItemDestroy;

protected:
  friend class TPopThread;
  friend class TPopItem;
  virtual void DoServerStatus(TPopItem* item, const AnsiString& s);
  virtual void DoPopStatus(TPopItem* item, const AnsiString& s);
  virtual void DoPopError(TPopItem* item, TPopErrorEventType error);
  virtual void DoAuthenticated(TPopItem* item, bool beforeSmtp);
  virtual void DoAuthenticateFail(TPopItem* item, bool beforeSmtp);
  virtual void DoPopIndex(TPopItem* item, int index, int size);
  virtual void DoProgress(TPopItem* item, int aMax, int aPos, int tMax, int tPos);
  virtual void DoPopReceived(TPopItem* item, bool& posted, TPopDeleteAction& delAction);
  void DoItemDestroy(TTCPItem* item) override;

private:
  TPopItem* StartItem(bool authenticateOnly);

  bool FAuthenticateOnly = false;
  bool FBeforeSmtp = false;
  // Set by the worker around OnPopReceived.
  AnsiString FBindLine;
  AnsiString FJournalFileName;
  AnsiString FBoundPath;
  std::vector<AnsiString> FBoundExtra;
  AnsiString FStoreFailure;
  bool FInReceived = false;
  // Servers that dropped or ignored CAPA ("host:port:user"): asked no more while the program runs.
  std::mutex FNoCapaLock;
  std::vector<AnsiString> FNoCapa;
  std::shared_ptr<TPopGate> FLastGate;
};
