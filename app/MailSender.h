// Sending the outbox of one account: the send commands, the SMTP settings of the account, one batch of jobs
// (optionally after a POP3 login, optionally followed by a receive) and the handlers of the SMTP client's
// events. Plain class: the main window forwards its commands to it and shows what the hooks hand out.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/SentMail.h"
#include "mail/QelSmtp.h"
#include "platform/core/Strings.h"

class TAppData;
class TMailReceiver;
class TPopItem;
class TQelPop3;
class TXorScrambler;

// One row of the outbox dialog (CP932).
struct TOutboxRow {
  AnsiString Subject;  // decoded
  AnsiString To;       // decoded
  AnsiString FileName;
};

class TMailSender {
public:
  // The main window's objects; all must outlive the sender. The receiver runs the POP3 side (login-only jobs
  // and the receive that follows F5).
  TMailSender(TAppData& appData, TQelSmtp& qelSmtp, TQelPop3& qelPop, TXorScrambler& xorScrambler,
              TMailReceiver& receiver);
  ~TMailSender();
  TMailSender(const TMailSender&) = delete;
  TMailSender& operator=(const TMailSender&) = delete;

  // ---- what the window supplies ----
  // Status panel 0.
  std::function<void(const AnsiString& text)> OnStatusText;
  // ActionMailSend, ActionMailReceve and ActionMailSendToReceve together.
  std::function<void(bool enabled)> OnTransferActionsEnabled;
  // Asks for the password of this send (masked); false when cancelled.
  std::function<bool(AnsiString& password)> OnPasswordQuery;
  // The outbox dialog: shows the rows ticked and returns the file names still ticked when it closed, in row
  // order. Not set: every row.
  std::function<std::vector<AnsiString>(const std::vector<TOutboxRow>& rows)> OnSelectOutbox;
  // The account of a batch that did not go through entirely (mails left in the outbox, refused recipients,
  // a sent mail that could not be moved): a message that must stay until the user closes it. It comes once,
  // at the batch's end, after its final status.
  std::function<void(const AnsiString& text)> OnReport;
  // A question on a mail recorded as sent but still in the outbox (the whole text, naming the mail): true when
  // the user wants it sent once more. Not set: it is not sent again.
  std::function<bool(const AnsiString& question)> OnConfirmResend;

  // ---- commands ----
  // F4: send the outbox of the current account.
  void ActionMailSendExecute();
  // F5: the same, then receive once after the last job.
  void ActionMailSendToReceveExecute();
  void StartSending();
  // The outbox dialog; the ticked file names.
  [[nodiscard]] std::vector<AnsiString> ListOutboxFiles();
  // Reads the account's SMTP settings into the client (the prompt at most once per batch); false when a value
  // cannot be used (BadKey names it).
  [[nodiscard]] bool LoadSmtpSettings();
  void LoadSmtpHeaderSounds();

  // ---- handlers of the SMTP client's events ----
  void QelSmtpSmtpStatus(TSmtpItem* Item, const AnsiString& S);
  void QelSmtpServerStatus(TSmtpItem* Item, const AnsiString& S);
  void QelSmtpProgress(TSmtpItem* Item, int Max, int Sended);
  void QelSmtpSmtpClosed(TSmtpItem* Item, bool Success);
  void QelSmtpSmtpError(TSmtpItem* Item, TSmtpErrorEventType Error);
  void QelSmtpRcptError(TSmtpItem* Item, const std::vector<AnsiString>& ErrorAddress);
  void QelSmtpItemDestroy(TSmtpItem* Item);
  // The POP3 login before the jobs was refused; its end (through the receiver) ends the batch.
  void QelPopAuthenticateFail(TPopItem* Item, bool BeforeSmtp);
  void BeforeSmtpLoginEnded(TPopItem* Item);

  // ---- state ----
  // The batch being sent; nothing between batches.
  struct TSendBatch {
    // Spelled out: clang cannot use the implicit one inside this class, before its member initialisers.
    TSendBatch() {}
    struct Job {
      TSmtpItem* Item = nullptr;
      AnsiString FileName;  // in the outbox
      AnsiString Digest;    // of the file's bytes when they were queued (SentMailDigest)
      bool Retry = false;   // queued again after the server refused it for now
      TSmtpErrorEventType Error = -1;
      std::vector<TRefusedRecipient> Refused;
      TSendingMark Sending;  // held while the job is queued or runs
    };
    std::vector<Job> Jobs;   // queued or running, in order
    std::vector<TOutboxRow> Rows;  // of the outbox dialog
    // What the report tells: mails sent, one line per mail left in the outbox, refused recipients by mail,
    // sent mails that stayed in the outbox, mails another send was sending.
    int Sent = 0;
    std::vector<AnsiString> Failed;
    AnsiString Refusals;
    std::vector<AnsiString> NotMoved;
    std::vector<AnsiString> BeingSent;  // left to a send of the same mail that runs elsewhere
    bool SendThenReceive = false;
    bool PopBeforeSmtp = false;
    bool LoginFailed = false;
    bool PasswordAsked = false;
    TSmtpItem* FailedItem = nullptr;  // the job whose error panel 0 shows
  };
  std::optional<TSendBatch> Batch;
  std::vector<AnsiString> HeaderSoundHeaders;
  std::vector<AnsiString> HeaderSoundStrings;
  std::vector<AnsiString> HeaderSoundFiles;
  AnsiString LastErrorText;
  AnsiString BadKey;  // the key LoadSmtpSettings refused

private:
  void ShowStatus(const AnsiString& text) const;
  // A status line of the running dialogue: not shown over the error of the same job.
  void ShowJobStatus(TSmtpItem* item, const AnsiString& text) const;
  void PlaySound(const AnsiString& eventName) const;
  void SetTransferActions(bool enabled) const;
  [[nodiscard]] AnsiString ReadAccountSetting(const AnsiString& key, const AnsiString& def) const;
  [[nodiscard]] AnsiString OutboxDir() const;
  [[nodiscard]] AnsiString SentDir() const;
  [[nodiscard]] AnsiString AccountDir() const;
  [[nodiscard]] TSendBatch::Job* FindJob(TSmtpItem* item);
  // Queues one job for the outbox file; empty, or why the mail cannot go (the file unreadable, a recipient
  // that cannot be sent to, a bad setting).
  AnsiString QueueMail(const AnsiString& name, bool retry);
  // A mail the account's record names as sent: true when it is to be sent (again); otherwise it has been
  // moved to the sent folder or is listed as not moved.
  bool TakeRecordedMail(const TSentNotMoved& entry);
  // "subject (file name)" of an outbox file, for the report.
  [[nodiscard]] AnsiString MailLabel(const AnsiString& name) const;
  void StartNextJob();
  // Frees the queued jobs of a batch that is not to send.
  void DropJobs();
  // The last job has gone: receive once (F5) or give the commands back.
  void EndBatch(bool receive);

  TAppData& FAppData;
  TQelSmtp& FQelSmtp;
  TQelPop3& FQelPop;
  TXorScrambler& FXorScrambler;
  TMailReceiver& FReceiver;
};

// The rows of the outbox dialog: each *.txt of the folder in name order, read up to the end of its header.
[[nodiscard]] std::vector<TOutboxRow> ReadOutboxRows(const AnsiString& outboxDir);
// The stage tag of an SMTP error code; empty for an unknown code.
[[nodiscard]] AnsiString SmtpErrorTag(TSmtpErrorEventType error);
