// Sending one composed mail at once: it is stored in the send folder, handed to the window's SMTP client
// (after a POP3 login when the account asks for POP before SMTP) and moved to the sent folder once it went out.
#pragma once

#include <functional>
#include <vector>

#include "app/SentMail.h"

#include "compose/ComposeModel.h"
#include "mail/QelPop3.h"
#include "mail/QelSmtp.h"
#include "platform/core/Strings.h"

// The account values a send uses, converted; a value that does not convert raises Exception naming its key.
struct TSendAccount {
  AnsiString From, SmtpHost, Password, User, PopHost;
  bool SmtpAuth = false;
  int SmtpPort = 25;
  bool PopBeforeSmtp = false;
  int PopPort = 110;
  bool Apop = false;
};
[[nodiscard]] TSendAccount ReadSendAccount(TComposeModel& model);

class TComposeSender {
public:
  // Binds the events of smtp and pop3; both must outlive the sender's use and go before the model.
  TComposeSender(TComposeModel& model, TQelSmtp& smtp, TQelPop3& pop3);
  TComposeSender(const TComposeSender&) = delete;
  TComposeSender& operator=(const TComposeSender&) = delete;

  // The send command. Store errors, account values that do not convert and a recipient that cannot be sent
  // to raise; the silent abort of a stop at the checks passes through. A mail the server took (from this window
  // or from the outbox) or being sent by the outbox send, unchanged since, goes again only when MaySendAgain
  // says so.
  void MailSendActionExecute();
  // True unless the mail the window last stored in the send folder was sent, is unchanged, and the user does
  // not want it sent again (OnConfirmSendAgain). A yes holds for the next send: asking first does not ask twice.
  [[nodiscard]] bool MaySendAgain();
  // The same question before the mail is stored in the send folder, from where the outbox send would send it.
  [[nodiscard]] bool MayStoreForSending();
  [[nodiscard]] bool Sending() const noexcept { return FSending; }

  // Panel 0 of the window.
  std::function<void(const AnsiString& text)> OnStatusText;
  // The whole window disabled while a send runs, enabled when it ends.
  std::function<void(bool enabled)> OnEnabled;
  // Recipients the server refused, a sent mail that could not be filed: a message that must stay until the
  // user closes it.
  std::function<void(const AnsiString& text)> OnReport;
  // Asks whether a mail already sent goes once more. Not set: it does not.
  std::function<bool()> OnConfirmSendAgain;

  // Event handlers (public so that tests can feed events straight in).
  void SMTPSmtpStatus(TSmtpItem* item, const AnsiString& text);
  void SMTPServerStatus(TSmtpItem* item, const AnsiString& text);
  void SMTPProgress(TSmtpItem* item, int max, int sended);
  void SMTPSmtpError(TSmtpItem* item, TSmtpErrorEventType error);
  void SMTPRcptError(TSmtpItem* item, const std::vector<AnsiString>& errorAddress);
  void SMTPSmtpClosed(TSmtpItem* item, bool success);
  void POP3ServerStatus(TPopItem* item, const AnsiString& text);
  void POP3Authenticated(TPopItem* item, bool beforeSmtp);
  void POP3AuthenticateFail(TPopItem* item, bool beforeSmtp);

  // "(Connect)" .. "(TimeOut)" for codes 0 to 7; empty otherwise.
  [[nodiscard]] static AnsiString StageTagOf(TSmtpErrorEventType error);

private:
  // Asks about a sent, unchanged mail; a no shows `refused`.
  [[nodiscard]] bool ConfirmSentAgain(const char8_t* refused);
  void Status(const AnsiString& text);
  void SetSending(bool sending);
  void StartNextSmtpJob();

  TComposeModel& FModel;
  TQelSmtp& FSmtp;
  TQelPop3& FPop3;
  bool FSending = false;
  AnsiString FErrorText;  // the server's reply that ended the send
  AnsiString FSentDigest;  // of the stored file that is being sent
  int FDroppedControls = 0;  // that the store took out of the mail being sent
  TSendingMark FSendingMark;  // held while it is
  std::vector<TRefusedRecipient> FRefused;
};
