// The send commands: settings check, the outbox dialog, one SMTP job per ticked mail, POP before SMTP, the
// chain of jobs, status texts and sounds; a mail leaves the outbox only once the server took it.
#include "app/MailSender.h"

#include <algorithm>
#include <iterator>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailStore.h"
#include "mail/OutgoingCopy.h"
#include "mail/QelMime.h"
#include "mail/QelPop3.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

std::vector<TOutboxRow> ReadOutboxRows(const AnsiString& outboxDir) {
  std::vector<TOutboxRow> rows;
  TQelMime mime;  // the dialog's own: the window's message object may be in use
  for (const AnsiString& name : tv::ListFilesWithExtension(outboxDir, ".txt")) {
    const auto header = ReadMailHeaderBlock(outboxDir + "/" + name);
    if (!header) continue;
    mime.SetSource(*header);
    rows.push_back({tv::FromWide(932, mime.GetSubject()), tv::FromWide(932, mime.GetTo()), name});
    mime.Clear();
  }
  return rows;
}

AnsiString SmtpErrorTag(TSmtpErrorEventType error) {
  static const char* const kTags[] = {"(Connect)", "(Auth)", "(Ehlo)", "(Helo)",
                                      "(From)",    "(Rcpt)", "(Data)", "(TimeOut)"};
  if (error < 0 || error >= static_cast<int>(std::size(kTags))) return {};
  return kTags[error];
}

TMailSender::TMailSender(TAppData& appData, TQelSmtp& qelSmtp, TQelPop3& qelPop, TXorScrambler& xorScrambler,
                         TMailReceiver& receiver)
    : FAppData(appData), FQelSmtp(qelSmtp), FQelPop(qelPop), FXorScrambler(xorScrambler), FReceiver(receiver) {
  FQelSmtp.Port = 25;
  FQelSmtp.OnSmtpStatus = [this](TSmtpItem* i, const AnsiString& s) { QelSmtpSmtpStatus(i, s); };
  FQelSmtp.OnServerStatus = [this](TSmtpItem* i, const AnsiString& s) { QelSmtpServerStatus(i, s); };
  FQelSmtp.OnProgress = [this](TSmtpItem* i, int m, int s) { QelSmtpProgress(i, m, s); };
  FQelSmtp.OnSmtpClosed = [this](TSmtpItem* i, bool ok) { QelSmtpSmtpClosed(i, ok); };
  FQelSmtp.OnSmtpError = [this](TSmtpItem* i, TSmtpErrorEventType e) { QelSmtpSmtpError(i, e); };
  FQelSmtp.OnRcptError = [this](TSmtpItem* i, const std::vector<AnsiString>& a) { QelSmtpRcptError(i, a); };
  FQelSmtp.OnItemDestroy = [this](TSmtpItem* i) { QelSmtpItemDestroy(i); };
  FQelPop.OnAuthenticateFail = [this](TPopItem* i, bool b) { QelPopAuthenticateFail(i, b); };
  FReceiver.OnLoginOnlyEnded = [this](TPopItem* i) { BeforeSmtpLoginEnded(i); };
}

TMailSender::~TMailSender() {
  FQelSmtp.OnSmtpStatus = nullptr;
  FQelSmtp.OnServerStatus = nullptr;
  FQelSmtp.OnProgress = nullptr;
  FQelSmtp.OnSmtpClosed = nullptr;
  FQelSmtp.OnSmtpError = nullptr;
  FQelSmtp.OnRcptError = nullptr;
  FQelSmtp.OnItemDestroy = nullptr;
  FQelPop.OnAuthenticateFail = nullptr;
  FReceiver.OnLoginOnlyEnded = nullptr;
}

void TMailSender::ShowStatus(const AnsiString& text) const {
  if (OnStatusText) OnStatusText(text);
}

void TMailSender::ShowJobStatus(TSmtpItem* item, const AnsiString& text) const {
  if (Batch && Batch->FailedItem == item) return;
  ShowStatus(text);
}

void TMailSender::PlaySound(const AnsiString& eventName) const {
  FAppData.PlayEventSound(eventName);
}

void TMailSender::SetTransferActions(bool enabled) const {
  if (OnTransferActionsEnabled) OnTransferActionsEnabled(enabled);
}

AnsiString TMailSender::ReadAccountSetting(const AnsiString& key, const AnsiString& def) const {
  return ::ReadAccountSetting(FAppData.RootDir(), FAppData.UserName(), FXorScrambler, key, def);
}

AnsiString TMailSender::OutboxDir() const {
  return FAppData.RootDir() + "/" + FAppData.TransferUser() + "/" + FixedFolderName(TFolderKind::fkOutbox);
}

AnsiString TMailSender::SentDir() const {
  return FAppData.RootDir() + "/" + FAppData.TransferUser() + "/" + FixedFolderName(TFolderKind::fkSent);
}

AnsiString TMailSender::AccountDir() const { return FAppData.RootDir() + "/" + FAppData.TransferUser(); }

void TMailSender::ActionMailSendExecute() {
  if (Batch) return;  // one batch at a time
  Batch.emplace();
  FAppData.SetTransferUser(FAppData.UserName());
  StartSending();
}

void TMailSender::ActionMailSendToReceveExecute() {
  if (Batch) return;
  Batch.emplace();
  Batch->SendThenReceive = true;
  FAppData.SetTransferUser(FAppData.UserName());
  StartSending();
}

void TMailSender::LoadSmtpHeaderSounds() {
  HeaderSoundHeaders.clear();
  HeaderSoundStrings.clear();
  HeaderSoundFiles.clear();
  const int count = FAppData.ReadIniInteger("SmtpHeaderSound", "SountCount", 0);
  for (int i = 1; i <= count; ++i) {
    const AnsiString n = std::to_string(i);
    HeaderSoundHeaders.push_back(FAppData.ReadIniString("SmtpHeaderSound", "Header" + n, ""));
    HeaderSoundStrings.push_back(FAppData.ReadIniString("SmtpHeaderSound", "String" + n, ""));
    HeaderSoundFiles.push_back(FAppData.ReadIniString("SmtpHeaderSound", "Sound" + n, ""));
  }
  PlaySound("SmtpStart");
}

void TMailSender::StartSending() {
  if (!Batch) Batch.emplace();
  LoadSmtpHeaderSounds();
  FQelSmtp.ClearItems();
  FQelSmtp.MailFrom.clear();
  FQelSmtp.Password.clear();
  FQelSmtp.User.clear();
  FQelSmtp.Host.clear();
  LastErrorText.clear();

  // Every value the batch needs is checked before anything is queued, so a bad one leaves the outbox and the
  // commands as they were.
  BadKey.clear();
  const auto popBeforeSmtp = BoolText(ReadAccountSetting("PopBeforeSmtp", "0"));
  if (!ParsePortNumber(ReadAccountSetting("SMTPPORT", "25")))
    BadKey = "SMTPPORT";
  else if (!BoolText(ReadAccountSetting("SMTPAUTH", "False")))
    BadKey = "SMTPAUTH";
  else if (!popBeforeSmtp)
    BadKey = "PopBeforeSmtp";
  if (!BadKey.empty()) {
    ShowStatus(tv::Sjis(u8"アカウント設定の値が正しくありません: ") + BadKey);
    Batch.reset();
    SetTransferActions(true);
    return;
  }
  Batch->PopBeforeSmtp = *popBeforeSmtp;

  // Mails sent before but left in the outbox by a failed move are never sent again unasked. Names whose file
  // is gone from the outbox are forgotten (a stale entry is harmless: its digest matches no new mail).
  std::vector<TSentNotMoved> record = ReadSentNotMoved(AccountDir());
  if (std::erase_if(record, [&](const TSentNotMoved& e) { return !tv::FileExists(OutboxDir() + "/" + e.Name); }))
    (void)WriteSentNotMoved(AccountDir(), record);
  for (const AnsiString& name : ListOutboxFiles()) {
    // The compose window sends this very mail right now and files it when the server took it.
    if (const auto bytes = tv::ReadFileBytes(OutboxDir() + "/" + name); bytes && BeingSent(SentMailDigest(*bytes))) {
      Batch->BeingSent.push_back(MailLabel(name));
      continue;
    }
    const auto entry = std::find_if(record.begin(), record.end(), [&](const TSentNotMoved& e) { return e.Name == name; });
    if (entry != record.end() && !TakeRecordedMail(*entry)) continue;
    const AnsiString why = QueueMail(name, false);
    if (!why.empty()) Batch->Failed.push_back(MailLabel(name) + ": " + why);
  }

  if (Batch->Jobs.empty()) {
    EndBatch(Batch->SendThenReceive);
    return;
  }
  SetTransferActions(false);
  PlaySound("SmtpStart");
  if (Batch->PopBeforeSmtp) {
    // The receiver's QelPopAuthenticated starts the first job once the login went through.
    if (FReceiver.LoadPopSettings()) {
      FQelPop.Authenticate(true);
      return;
    }
    ShowStatus(tv::Sjis(u8"アカウント設定の値が正しくありません: ") + FReceiver.BadKey);
    DropJobs();
    EndBatch(false);
    return;
  }
  StartNextJob();
}

bool TMailSender::TakeRecordedMail(const TSentNotMoved& entry) {
  const AnsiString file = OutboxDir() + "/" + entry.Name;
  const auto bytes = tv::ReadFileBytes(file);
  if (!bytes) return true;  // the queue names what cannot be read
  const AnsiString label = MailLabel(entry.Name);
  if (!entry.Digest.empty() && !RecordedDigestMatches(*bytes, entry.Digest)) {
    // Stored again since it was sent (re-edited): a mail still to go.
    (void)ForgetSentNotMoved(AccountDir(), entry.Name);
    return true;
  }
  auto ask = [&](const char8_t* question) { return OnConfirmResend && OnConfirmResend(tv::Sjis(question) + "\n" + label); };
  if (entry.Digest.empty()) {
    // Recorded without a digest: whether the file is still the mail that was sent cannot be told, so the user
    // decides; a mail not to be sent again is taken as the one that was sent.
    if (ask(u8"このメールは送信済みと記録されていますが、その後に書き換えられたかどうか確かめられません。"
            u8"もう一度送信しますか?\n(いいえ: 送信せずに送信済フォルダへ移動します)"))
      return true;
    if (MoveSentMail(FAppData, file, SentDir(), {}))
      (void)ForgetSentNotMoved(AccountDir(), entry.Name);
    else
      Batch->NotMoved.push_back(label);
    return false;
  }
  if (MoveSentMail(FAppData, file, SentDir(), {})) {
    (void)ForgetSentNotMoved(AccountDir(), entry.Name);
    return false;
  }
  if (ask(u8"このメールは送信済みですが、送信済フォルダへ移動できませんでした。もう一度送信しますか?")) return true;
  Batch->NotMoved.push_back(label);
  // A whole-file digest of the previous version would take a later colour label for a re-edit.
  const AnsiString digest = SentMailDigest(*bytes);
  if (entry.Digest != digest) (void)RecordSentNotMoved(AccountDir(), entry.Name, digest);
  return false;
}

AnsiString TMailSender::QueueMail(const AnsiString& name, bool retry) {
  // The stored file goes out as it stands (attachments untouched), less its private fields and Bcc.
  const AnsiString file = OutboxDir() + "/" + name;
  const auto source = tv::ReadFileBytes(file);
  if (!source) return tv::Sjis(u8"ファイルを読み込めません: ") + file;
  const TOutgoingCopy copy = MakeOutgoingCopy(*source, true);
  // What the compose window refuses to store is not sent from the outbox either: the mail waits there.
  if (!copy.Unsendable.Typed.empty()) return UnsendableText(copy.Unsendable);
  if (const AnsiString field = FieldWithControls(copy.MailText); !field.empty())
    return tv::Sjis(u8"制御文字を含むヘッダは送信できません: ") + tv::VisibleControls(field);
  if (!LoadSmtpSettings()) return tv::Sjis(u8"アカウント設定の値が正しくありません: ") + BadKey;
  FQelSmtp.Recipients = copy.Recipients.Items();
  FQelSmtp.MailText = copy.MailText;
  TSendBatch::Job job;
  job.Item = FQelSmtp.AddItem();
  job.FileName = name;
  job.Digest = SentMailDigest(*source);
  job.Sending = TSendingMark(job.Digest);
  job.Retry = retry;
  // The server refused for now, maybe for too many connections: the retry waits until the batch's earlier
  // connections to it have closed.
  job.Item->ConnectAlone = retry;
  Batch->Jobs.push_back(std::move(job));
  FQelSmtp.MailText.clear();
  FQelSmtp.Recipients.clear();
  return {};
}

AnsiString TMailSender::MailLabel(const AnsiString& name) const {
  if (Batch)
    for (const TOutboxRow& row : Batch->Rows)
      if (row.FileName == name && !row.Subject.empty()) return row.Subject + " (" + name + ")";
  return name;
}

std::vector<AnsiString> TMailSender::ListOutboxFiles() {
  const std::vector<TOutboxRow> rows = ReadOutboxRows(OutboxDir());
  if (Batch) Batch->Rows = rows;
  if (OnSelectOutbox) return OnSelectOutbox(rows);
  std::vector<AnsiString> names;
  for (const TOutboxRow& row : rows) names.push_back(row.FileName);
  return names;
}

bool TMailSender::LoadSmtpSettings() {
  BadKey.clear();
  const AnsiString host = ReadAccountSetting("SMTP", "");
  const auto port = ParsePortNumber(ReadAccountSetting("SMTPPORT", "25"));
  const AnsiString from = ReadAccountSetting("FROM", "");
  const AnsiString user = ReadAccountSetting("USER_ID", "");
  const auto auth = BoolText(ReadAccountSetting("SMTPAUTH", "False"));
  if (!port) BadKey = "SMTPPORT";
  else if (!auth) BadKey = "SMTPAUTH";
  if (!BadKey.empty()) return false;

  if (FQelSmtp.Host.empty()) FQelSmtp.Host = host;
  FQelSmtp.Port = *port;
  if (FQelSmtp.MailFrom.empty()) FQelSmtp.MailFrom = from;
  if (FQelSmtp.User.empty()) FQelSmtp.User = user;
  FQelSmtp.SmtpAuth = *auth;
  if (FQelSmtp.Password.empty()) {
    AnsiString password = ReadAccountSetting("PASSWORD", "");
    // Asked once per batch; the answer (even an empty one) serves every mail of it and is never stored.
    if (password.empty() && Batch && !Batch->PasswordAsked) {
      Batch->PasswordAsked = true;
      AnsiString answer;
      if (OnPasswordQuery && OnPasswordQuery(answer)) password = answer;
    }
    FQelSmtp.Password = password;
  }
  return true;
}

TMailSender::TSendBatch::Job* TMailSender::FindJob(TSmtpItem* item) {
  if (!Batch) return nullptr;
  for (auto& job : Batch->Jobs)
    if (job.Item == item) return &job;
  return nullptr;
}

void TMailSender::StartNextJob() {
  if (TSmtpItem* next = FQelSmtp.GetNextItem()) {
    LastErrorText.clear();
    next->Start();
  }
}

void TMailSender::DropJobs() {
  Batch->LoginFailed = true;  // their destroy events end nothing
  FQelSmtp.ClearItems();
}

void TMailSender::EndBatch(bool receive) {
  // Whatever did not go through is told once more, in a message that waits for the user: the status line
  // is soon overwritten (by the receive that follows, or the next command).
  AnsiString status, report;
  const TSendBatch& b = *Batch;
  const int failed = static_cast<int>(b.Failed.size());
  if (failed > 0 || !b.Refusals.empty() || !b.NotMoved.empty() || !b.BeingSent.empty()) {
    const AnsiString counts = tv::Sjis(u8"送信 ") + std::to_string(b.Sent) + tv::Sjis(u8" 通、失敗 ") +
                              std::to_string(failed) + tv::Sjis(u8" 通");
    status = (failed > 0 ? tv::Sjis(u8"送信失敗! ") : tv::Sjis(u8"送信完了! ")) + counts;
    report = counts + "\n";
    if (failed > 0) {
      report += "\n" + tv::Sjis(u8"送信できなかったメール (送信フォルダに残っています):") + "\n";
      for (const AnsiString& line : b.Failed) report += "  " + line + "\n";
    }
    if (!b.Refusals.empty()) report += "\n" + tv::Sjis(u8"サーバに拒否された宛先:") + "\n" + b.Refusals;
    if (!b.NotMoved.empty()) {
      report += "\n" + tv::Sjis(u8"送信したが送信済フォルダへ移動できなかったメール:") + "\n";
      for (const AnsiString& line : b.NotMoved) report += "  " + line + "\n";
    }
    if (!b.BeingSent.empty()) {
      report += "\n" + tv::Sjis(u8"ほかのウィンドウで送信中のため送信しなかったメール:") + "\n";
      for (const AnsiString& line : b.BeingSent) report += "  " + line + "\n";
    }
  }
  Batch.reset();
  if (!report.empty()) {
    ShowStatus(status);
    if (OnReport) OnReport(report);
  }
  if (receive) {
    FReceiver.StartReceiving();  // gives the commands back itself
  } else {
    SetTransferActions(true);
  }
}

void TMailSender::QelSmtpSmtpStatus(TSmtpItem* Item, const AnsiString& S) {
  ShowJobStatus(Item, tv::Sjis(u8"コマンドを送信中... ") + S);
}

void TMailSender::QelSmtpServerStatus(TSmtpItem* Item, const AnsiString& S) {
  ShowJobStatus(Item, tv::Sjis(u8"サーバからの応答... ") + S);
}

void TMailSender::QelSmtpProgress(TSmtpItem* Item, int /*Max*/, int Sended) {
  AnsiString recipients;
  for (const AnsiString& r : Item->Recipients) recipients += r + "\r\n";
  ShowJobStatus(Item, tv::Sjis(u8"送信中... ") + recipients + ":" + std::to_string(Sended));
}

void TMailSender::QelSmtpSmtpError(TSmtpItem* Item, TSmtpErrorEventType Error) {
  LastErrorText.clear();
  LastErrorText = SmtpErrorTag(Error);
  // The server's own words say what to do (try later, fix an address).
  if (Item != nullptr && !Item->ErrorText.empty()) LastErrorText += " " + Item->ErrorText;
  if (TSendBatch::Job* job = FindJob(Item)) job->Error = Error;
  // Error 2 (EHLO refused) is not the end of the dialogue: HELO follows.
  if (Batch && Error != 2) Batch->FailedItem = Item;
  ShowStatus(tv::Sjis(u8"送信中にエラーが発生しました ") + LastErrorText);
  PlaySound("SmtpErrer");
}

void TMailSender::QelSmtpRcptError(TSmtpItem* Item, const std::vector<AnsiString>& ErrorAddress) {
  if (TSendBatch::Job* job = FindJob(Item)) job->Refused = RefusedRecipients(Item, ErrorAddress);
}

void TMailSender::QelSmtpSmtpClosed(TSmtpItem* Item, bool Success) {
  TSendBatch::Job* job = FindJob(Item);
  const AnsiString label = job != nullptr ? MailLabel(job->FileName) : AnsiString();
  if (job != nullptr && !job->Refused.empty())
    Batch->Refusals += label + ":\n" + RefusedRecipientLines(job->Refused);
  if (Success) {
    ShowStatus(tv::Sjis(u8"送信完了!"));
    // Only a mail the server took leaves the outbox, noting whom it did not reach; a name taken in the sent
    // folder gives the next free one.
    if (job != nullptr) {
      ++Batch->Sent;
      (void)PlayHeaderSound(FAppData, HeaderSoundHeaders, HeaderSoundStrings, HeaderSoundFiles,
                            tv::ReadFileBytes(OutboxDir() + "/" + job->FileName).value_or(""));
      // Left in the outbox, it is recorded as sent: the next send does not send it again unasked.
      switch (FileSentMail(FAppData, AccountDir(), job->FileName, job->Digest, job->Refused)) {
        case TSentFiling::Moved:
        case TSentFiling::Gone:
          break;
        case TSentFiling::Changed:
          Batch->NotMoved.push_back(label + ": " + tv::Sjis(u8"送信中に書き換えられたため、新しい内容が送信フォルダに残っています"));
          break;
        case TSentFiling::Recorded:
          ShowStatus(tv::Sjis(u8"送信済フォルダへ移動できませんでした: ") + job->FileName);
          Batch->NotMoved.push_back(label);
          break;
        case TSentFiling::Unrecorded:
          ShowStatus(tv::Sjis(u8"送信済フォルダへ移動できませんでした: ") + job->FileName);
          Batch->NotMoved.push_back(label + ": " + tv::Sjis(u8"送信済みの記録も書き込めません (次の送信でもう一度送信されます)"));
          break;
      }
    }
  } else if (job != nullptr && !job->Retry && job->Error == 0 && IsTemporarySmtpReply(Item->ErrorText)) {
    // Refused for now at the greeting (too many connections, a busy server): once more at the batch's end.
    ShowStatus(tv::Sjis(u8"送信失敗! ") + LastErrorText);
    const AnsiString name = job->FileName;
    const AnsiString why = QueueMail(name, true);
    if (!why.empty()) Batch->Failed.push_back(label + ": " + LastErrorText + " " + why);
  } else {
    ShowStatus(tv::Sjis(u8"送信失敗! ") + LastErrorText);
    if (job != nullptr) Batch->Failed.push_back(label + ": " + LastErrorText);
  }
  if (Batch && Batch->FailedItem == Item) Batch->FailedItem = nullptr;
  StartNextJob();
}

void TMailSender::QelSmtpItemDestroy(TSmtpItem* Item) {
  if (!Batch) return;
  const auto it = std::find_if(Batch->Jobs.begin(), Batch->Jobs.end(), [&](const auto& j) { return j.Item == Item; });
  if (it == Batch->Jobs.end()) return;
  const bool ran = Item->GetThread() != nullptr;
  Batch->Jobs.erase(it);
  if (Batch->LoginFailed) return;  // the login's end closes the batch
  if (Batch->FailedItem == Item) Batch->FailedItem = nullptr;
  if (!Batch->SendThenReceive) PlaySound("SmtpEnd");
  if (Batch->Jobs.empty()) {
    EndBatch(Batch->SendThenReceive);
    return;
  }
  // A job that ended without its closing event still hands on to the next one.
  if (ran) {
    bool running = false;
    for (const auto& job : Batch->Jobs) running = running || job.Item->GetThread() != nullptr;
    if (!running) StartNextJob();
  }
}

void TMailSender::QelPopAuthenticateFail(TPopItem* /*Item*/, bool BeforeSmtp) {
  if (Batch && Batch->PopBeforeSmtp && BeforeSmtp) Batch->LoginFailed = true;
}

void TMailSender::BeforeSmtpLoginEnded(TPopItem* Item) {
  if (!Batch || !Batch->PopBeforeSmtp) return;
  bool started = false;
  for (const auto& job : Batch->Jobs) started = started || job.Item->GetThread() != nullptr;
  if (started && !Batch->LoginFailed) return;  // the jobs run and end the batch
  // No login, no sending: every mail stays in the outbox and nothing is received. A mailbox that is locked or
  // a server in trouble is no wrong password: its own words are shown.
  LastErrorText = Item != nullptr && !Item->ErrorText.empty() ? Item->ErrorText : AnsiString("(Auth)");
  for (const auto& job : Batch->Jobs) Batch->Failed.push_back(MailLabel(job.FileName) + ": " + LastErrorText);
  DropJobs();
  ShowStatus(tv::Sjis(u8"送信失敗! ") + LastErrorText);
  PlaySound("SmtpErrer");
  EndBatch(false);
}
