// POP3 client: receive jobs and POP-before-SMTP logins on worker threads, and the per-account UIDL file
// that remembers which messages were fetched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "mail/TCPThread.h"
#include "platform/core/Strings.h"

enum TPopDeleteMode { dmDelete, dmKeep, dmAfterDel };

// 0 connect, greeting or any failure raised on the way; 1 STAT, 2 LIST, 3 UIDL, 4 authentication refused;
// 5 no reply within the time-out; 6 one message could not be taken (past its size limit; the dialogue goes
// on, ErrorNumber names it); 7 QUIT not confirmed while deletions were pending (the server deleted nothing);
// 8 the connection broke off after the greeting. A reply past its cap gives the connection up with the code
// of its command (1, 2, 3, 6 for RETR, else 0).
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
  // The message an error 6 names, set on the UI thread before OnPopError.
  int ErrorNumber = 0;
  // The server's reply when it refused the login because the mailbox is locked or it is in trouble
  // ("-ERR [IN-USE] ...", "-ERR [SYS/TEMP] ..."): error 4 then comes without OnAuthenticateFail.
  AnsiString ErrorText;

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
  // with the others of its group, before the message's id is recorded, so the handler need not sync it.
  [[nodiscard]] bool SyncsReceivedFiles() const { return FInReceived; }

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
  bool FInReceived = false;
  std::shared_ptr<TPopGate> FLastGate;
};
