// The send-at-once command and the transfer events of the compose window.
#include "compose/ComposeSender.h"

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "mail/OutgoingCopy.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

TSendAccount ReadSendAccount(TComposeModel& model) {
  TSendAccount a;
  a.From = model.ReadAccountSetting("FROM", "");
  a.SmtpHost = model.ReadAccountSetting("SMTP", "");
  a.SmtpAuth = model.ReadAccountBool("SMTPAUTH", "0");
  a.Password = model.ReadAccountSetting("PASSWORD", "");
  a.User = model.ReadAccountSetting("USER_ID", "");
  a.SmtpPort = model.ReadAccountPort("SMTPPORT", "25");
  a.PopBeforeSmtp = model.ReadAccountBool("PopBeforeSmtp", "0");
  a.PopHost = model.ReadAccountSetting("POP3", "");
  a.PopPort = model.ReadAccountPort("PopPort", "110");
  a.Apop = model.ReadAccountBool("APOP", "0");
  return a;
}

TComposeSender::TComposeSender(TComposeModel& model, TQelSmtp& smtp, TQelPop3& pop3)
    : FModel(model), FSmtp(smtp), FPop3(pop3) {
  FSmtp.OnSmtpStatus = [this](TSmtpItem* i, const AnsiString& s) { SMTPSmtpStatus(i, s); };
  FSmtp.OnServerStatus = [this](TSmtpItem* i, const AnsiString& s) { SMTPServerStatus(i, s); };
  FSmtp.OnProgress = [this](TSmtpItem* i, int max, int sended) { SMTPProgress(i, max, sended); };
  FSmtp.OnSmtpError = [this](TSmtpItem* i, TSmtpErrorEventType e) { SMTPSmtpError(i, e); };
  FSmtp.OnRcptError = [this](TSmtpItem* i, const std::vector<AnsiString>& a) { SMTPRcptError(i, a); };
  FSmtp.OnSmtpClosed = [this](TSmtpItem* i, bool success) { SMTPSmtpClosed(i, success); };
  FPop3.OnServerStatus = [this](TPopItem* i, const AnsiString& s) { POP3ServerStatus(i, s); };
  FPop3.OnAuthenticated = [this](TPopItem* i, bool b) { POP3Authenticated(i, b); };
  FPop3.OnAuthenticateFail = [this](TPopItem* i, bool b) { POP3AuthenticateFail(i, b); };
}

void TComposeSender::Status(const AnsiString& text) {
  if (OnStatusText) OnStatusText(text);
}

void TComposeSender::SetSending(bool sending) {
  FSending = sending;
  // The outbox send leaves this mail alone while it goes (the digest is noted as sent before the mark drops).
  FSendingMark = sending ? TSendingMark(FSentDigest) : TSendingMark();
  if (OnEnabled) OnEnabled(!sending);
}

bool TComposeSender::ConfirmSentAgain(const char8_t* refused) {
  if (!FModel.SentUnchanged()) return true;
  if (OnConfirmSendAgain && OnConfirmSendAgain()) {
    FModel.ForgetSent();
    return true;
  }
  Status(tv::Sjis(refused));
  return false;
}

bool TComposeSender::MaySendAgain() { return ConfirmSentAgain(u8"送信済みのメールです。送信しませんでした"); }

bool TComposeSender::MayStoreForSending() { return ConfirmSentAgain(u8"送信済みのメールです。保存しませんでした"); }

void TComposeSender::MailSendActionExecute() {
  // A double click on the command must not send the mail twice when the server answers within it.
  if (!MaySendAgain()) return;
  FModel.FM.Clear();
  FSmtp.ClearItems();
  // A failure that reports no stage must not show the stage of an earlier send.
  FModel.StageTag.clear();
  FErrorText.clear();
  FRefused.clear();
  FModel.SaveMailToFolder(FModel.SendFolderDir(), true);
  // Said with the outcome: the transfer's texts would cover it at once.
  FDroppedControls = FModel.DroppedControls;

  // Every value converts before anything is queued: a bad one leaves the mail waiting in the send folder.
  const TSendAccount account = ReadSendAccount(FModel);
  // What goes out is the stored file without Bcc and the status fields, never a second encode.
  const AnsiString stored = FModel.SendFolderDir() + "/" + FModel.MailName + ".txt";
  const auto bytes = tv::ReadFileBytes(stored);
  if (!bytes) throw Exception(tv::Sjis(u8"ファイルを読み込めません: ") + stored);
  const TOutgoingCopy copy = MakeOutgoingCopy(*bytes, FModel.FM.Option.Contains(TMimeOption::SetDateField));
  if (!copy.Unsendable.Typed.empty()) throw Exception(UnsendableText(copy.Unsendable));
  FSentDigest = SentMailDigest(*bytes);

  FSmtp.MailFrom = account.From;
  FSmtp.Host = account.SmtpHost;
  FSmtp.SmtpAuth = account.SmtpAuth;
  FSmtp.Password = account.Password;
  FSmtp.User = account.User;
  FSmtp.Port = account.SmtpPort;
  FSmtp.MailText = copy.MailText;
  FSmtp.Recipients = copy.Recipients.Items();
  FSmtp.AddItem();

  FPop3.Host = account.PopHost;
  FPop3.Password = account.Password;
  FPop3.User = account.User;
  FPop3.Port = account.PopPort;
  FPop3.APOP = account.Apop;

  FModel.FM.Clear();
  SetSending(true);
  try {
    if (account.PopBeforeSmtp)
      FPop3.Authenticate(true);
    else
      StartNextSmtpJob();
  } catch (...) {
    SetSending(false);
    throw;
  }
}

void TComposeSender::StartNextSmtpJob() {
  TSmtpItem* item = FSmtp.GetNextItem();
  if (!item) {
    // Nothing will report an end: the window must not stay disabled.
    SetSending(false);
    return;
  }
  try {
    item->Start();
  } catch (...) {
    SetSending(false);
    throw;
  }
}

AnsiString TComposeSender::StageTagOf(TSmtpErrorEventType error) {
  static const char* const kTags[] = {"(Connect)", "(Auth)", "(Ehlo)", "(Helo)",
                                      "(From)",    "(Rcpt)", "(Data)", "(TimeOut)"};
  if (error < 0 || error > 7) return {};
  return kTags[error];
}

void TComposeSender::SMTPSmtpStatus(TSmtpItem*, const AnsiString& text) {
  Status(tv::Sjis(u8"コマンドを送信中... ") + text);
}

void TComposeSender::SMTPServerStatus(TSmtpItem*, const AnsiString& text) {
  Status(tv::Sjis(u8"サーバからの応答... ") + text);
}

void TComposeSender::SMTPProgress(TSmtpItem*, int max, int sended) {
  Status(tv::Sjis(u8"メッセージを送信中... ") + std::to_string(sended) + "/" + std::to_string(max));
}

void TComposeSender::SMTPSmtpError(TSmtpItem* item, TSmtpErrorEventType error) {
  FModel.StageTag = StageTagOf(error);
  FErrorText = item != nullptr ? item->ErrorText : AnsiString();
}

void TComposeSender::SMTPRcptError(TSmtpItem* item, const std::vector<AnsiString>& errorAddress) {
  FRefused = RefusedRecipients(item, errorAddress);
}

void TComposeSender::SMTPSmtpClosed(TSmtpItem*, bool success) {
  AnsiString report;
  const AnsiString dropped = FDroppedControls > 0 ? " " + tv::ControlsDroppedText(FDroppedControls) : AnsiString();
  if (!FRefused.empty())
    report = tv::Sjis(u8"次の宛先はサーバに拒否されました:") + "\n" + RefusedRecipientLines(FRefused) + "\n";
  if (success) {
    AnsiString text = tv::Sjis(u8"サーバとの接続を切断。(Success)");
    const AnsiString sendFile = FModel.SendFolderDir() + "/" + FModel.MailName + ".txt";
    // The move never replaces: a mail sent twice leaves two copies in the sent folder. The copy there names
    // the recipients it did not reach. Left in the send folder, the mail is recorded as sent: the main
    // window's send does not send it again unasked. Noted as sent, it is asked about before it goes again.
    switch (FileSentMail(*FModel.AppData, FModel.AccountDir(), FModel.MailName + ".txt", FSentDigest, FRefused)) {
      case TSentFiling::Moved:
      case TSentFiling::Gone:
        break;
      case TSentFiling::Changed:
        text += " " + tv::Sjis(u8"送信中に書き換えられたため移動しません: ") + sendFile;
        break;
      case TSentFiling::Recorded:
        text += " " + tv::Sjis(u8"送信済フォルダへ移動できません: ") + sendFile;
        break;
      case TSentFiling::Unrecorded:
        text += " " + tv::Sjis(u8"送信済フォルダへ移動できません: ") + sendFile;
        report += tv::Sjis(u8"送信したメールを送信済フォルダへ移動できず、送信済みの記録も書き込めませんでした。"
                           u8"送信フォルダから送信すると、もう一度送信されます:") +
                  "\n  " + sendFile + "\n\n";
        break;
    }
    if (!FRefused.empty()) {
      text += " " + tv::Sjis(u8"拒否された宛先があります");
      report += tv::Sjis(u8"メールはほかの宛先へ送信しました。");
    }
    Status(text + dropped);
  } else {
    Status(tv::Sjis(u8"サーバとの接続を切断。") + FModel.StageTag + (FErrorText.empty() ? "" : " " + FErrorText) +
           dropped);
    if (!FRefused.empty()) report += tv::Sjis(u8"メールは送信フォルダに残っています。");
  }
  FRefused.clear();
  SetSending(false);
  if (!report.empty() && OnReport) OnReport(report);
}

void TComposeSender::POP3ServerStatus(TPopItem*, const AnsiString& text) {
  Status(tv::Sjis(u8"サーバからの応答... ") + text);
}

void TComposeSender::POP3Authenticated(TPopItem*, bool) {
  Status(tv::Sjis(u8"POP3認証に成功"));
  // An event handler: nothing may be thrown back into the transfer's worker.
  try {
    StartNextSmtpJob();
  } catch (const Exception& e) {
    Status(e.Message);
  } catch (const std::exception& e) {
    Status(e.what());
  }
}

void TComposeSender::POP3AuthenticateFail(TPopItem* item, bool) {
  // A locked mailbox or a server in trouble is no wrong password: its own words say so.
  if (item != nullptr && !item->ErrorText.empty())
    Status(tv::Sjis(u8"送信失敗! ") + item->ErrorText);
  else
    Status(tv::Sjis(u8"POP3認証に失敗"));
  SetSending(false);
  FModel.FM.Clear();
}
