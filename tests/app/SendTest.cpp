// Sending the outbox against real servers (aiosmtpd, dovecot) and a refusing one: what goes on the wire, which
// files move, the order of POP before SMTP, the one receive after F5, the settings checks, status and sounds.
#include "app/MailSender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailCommands.h"
#include "app/MailStore.h"
#include "app/SentMail.h"
#include "mail/OutgoingCopy.h"
#include "mail/QelPop3.h"
#include "mail/rfcMD5.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Threads.h"
#include "tests/app/SendSupport.h"
#include "tests/app/SoundRecorder.h"
#include "tests/mail/AiosmtpdServer.h"
#include "tests/mail/ComposeSupport.h"
#include "tests/mail/DovecotServer.h"
#include "tests/mail/SlowQuitSmtpServer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

namespace {

using sendtest::FakeSmtp;
using tvtest::AiosmtpdServer;
using tvtest::DovecotServer;

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

class Send : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    smtpServer_ = std::make_unique<AiosmtpdServer>();
    popServer_ = std::make_unique<DovecotServer>();
  }
  static void TearDownTestSuite() {
    smtpServer_.reset();
    popServer_.reset();
  }

  void SetUp() override {
    tv::SetUIThread();
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    SetupMainScrambler(scrambler_);
    (void)AddUserFolders(store_.Tree, Root(), "A");
    ASSERT_TRUE(tv::ForceDirectories(Root() + "/work/Attach"));
    app_.SetUserName("A");
    auto status = [this](const AnsiString& t) {
      status_.push_back(t);
      events_.push_back("status " + tv::SjisToUtf8(t));
    };
    auto sound = [this](const AnsiString& e) {
      sounds_.push_back(e);
      events_.push_back("sound " + e);
    };
    auto actions = [this](bool on) {
      events_.push_back(on ? "actions 1" : "actions 0");
      if (on) ++ended_;
    };
    receiver_.OnStatusText = sender_.OnStatusText = status;
    recorder_.OnPlay = sound;
    receiver_.OnTransferActionsEnabled = sender_.OnTransferActionsEnabled = actions;
    receiver_.OnPasswordQuery = [](AnsiString&) { return false; };
    sender_.OnPasswordQuery = [this](AnsiString& pw) {
      ++prompts_;
      pw = promptAnswer_;
      return true;
    };
    sender_.OnReport = [this](const AnsiString& text) {
      reports_.push_back(tv::SjisToUtf8(text));
      events_.push_back("report");
    };
    sender_.OnSelectOutbox = [this](const std::vector<TOutboxRow>& rows) {
      rows_ = rows;
      ++dialogs_;
      std::vector<AnsiString> names;
      for (const auto& row : rows)
        if (std::find(unticked_.begin(), unticked_.end(), row.FileName) == unticked_.end())
          names.push_back(row.FileName);
      return names;
    };
  }
  void TearDown() override {
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
    EXPECT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
  }

  AnsiString Root() const { return tmp_.Path(); }
  AnsiString Folder(const char8_t* name) const { return Root() + "/A/" + S(name); }
  AnsiString Outbox() const { return Folder(u8"送信フォルダ"); }
  AnsiString Sent() const { return Folder(u8"送信済フォルダ"); }
  std::vector<AnsiString> Files(const AnsiString& dir) const { return tv::ListFilesWithExtension(dir, ".txt"); }
  AnsiString Read(const AnsiString& path) const { return tv::ReadFileBytes(path).value_or("<missing>"); }

  // The account file: the SMTP server, no authentication unless a user is given.
  TAccountSettings Account(int smtpPort) const {
    TAccountSettings s;
    s.SMTP = "127.0.0.1";
    s.SMTPPORT = std::to_string(smtpPort);
    s.FROM = "me@example.jp";
    return s;
  }
  void Save(const TAccountSettings& s) { SaveAccount(Root(), "A", scrambler_, s); }
  static std::string U8(const char8_t* utf8) { return reinterpret_cast<const char*>(utf8); }
  // Three simple mails in the outbox; returns their names.
  // Outbox files of which one goes: the others stay in the outbox as they were, each named in the batch's report
  // after `prefix` and its file name.
  struct OutboxFile {
    AnsiString name, source;
    const char8_t* named;  // in the report; nullptr: the mail goes
  };
  void SendOneOf(const std::vector<OutboxFile>& mails, const std::string& rcpt, const AnsiString& sent,
                 const std::string& prefix) {
    for (const auto& m : mails) ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/" + m.name, m.source));
    const std::size_t before = smtpServer_->Messages().size();

    Run(false);

    const auto messages = smtpServer_->Messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().rcptTo, std::vector<std::string>{rcpt});
    EXPECT_EQ(Files(Sent()), std::vector<AnsiString>{sent});
    ASSERT_EQ(reports_.size(), 1u);
    for (const auto& m : mails) {
      SCOPED_TRACE(m.name);
      if (!m.named) continue;
      EXPECT_EQ(Read(Outbox() + "/" + m.name), m.source);
      EXPECT_NE(reports_[0].find(prefix + m.name + "): " + U8(m.named)), std::string::npos) << reports_[0];
    }
  }
  std::vector<AnsiString> PutMails(int count) {
    std::vector<AnsiString> names;
    for (int i = 0; i < count; ++i) {
      const AnsiString name = "20240101-1000" + std::to_string(10 + i) + "00.txt";
      const std::u16string to = u"r" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"@example.jp";
      EXPECT_TRUE(tv::WriteFileBytes(Outbox() + "/" + name, sendtest::OutboxMail(u"mail", to, u"", u"", {})));
      names.push_back(name);
    }
    return names;
  }
  // A send command to its end: the commands given back by the batch or by the receive that follows.
  void Run(bool thenReceive) {
    const int before = ended_;
    if (thenReceive)
      sender_.ActionMailSendToReceveExecute();
    else
      sender_.ActionMailSendExecute();
    ASSERT_TRUE(tv::PumpUntil([&] { return ended_ > before; }, tvtest::kHangGuard));
    ASSERT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
    EXPECT_FALSE(sender_.Batch.has_value());
  }
  // The events of one kind ("sound ", "actions", "status ") in order, or all.
  std::vector<std::string> Events(const std::string& prefix = {}) const {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }
  std::ptrdiff_t IndexOf(const std::string& event) const {
    const auto it = std::find(events_.begin(), events_.end(), event);
    return it == events_.end() ? -1 : it - events_.begin();
  }
  std::ptrdiff_t LastIndexOf(const std::string& event) const {
    const auto it = std::find(events_.rbegin(), events_.rend(), event);
    return it == events_.rend() ? -1 : events_.rend() - it - 1;
  }
  std::string AllEvents() const {
    std::string all;
    for (const auto& e : events_) all += e + "\n";
    return all;
  }
  // A dovecot user with one mail waiting.
  std::string NewMailbox() {
    const std::string user = "u" + std::to_string(++users_);
    popServer_->AddMailbox(user, {"From: x@example.org\nSubject: waiting\n\nbody\n"});
    return user;
  }
  static int Logins(const std::string& user) {
    const std::string log = popServer_->Log();
    const std::string needle = "Login: user=<" + user + ">";
    int n = 0;
    for (std::size_t p = log.find(needle); p != std::string::npos; p = log.find(needle, p + 1)) ++n;
    return n;
  }

  static std::unique_ptr<AiosmtpdServer> smtpServer_;
  static std::unique_ptr<DovecotServer> popServer_;
  static int users_;
  tvtest::TempDir tmp_;
  TAppData app_{tmp_.Path()};
  TMailStore store_{app_};
  TQelPop3 pop_;
  TQelSmtp smtp_;
  TXorScrambler scrambler_;
  TMailReceiver receiver_{app_, pop_, scrambler_, &store_, &smtp_};
  TMailSender sender_{app_, smtp_, pop_, scrambler_, receiver_};
  tvtest::SoundRecorder recorder_{app_, tmp_.Path() + "/sounds"};
  std::vector<AnsiString> status_, sounds_, unticked_;
  std::vector<std::string> events_;
  std::vector<std::string> reports_;
  std::vector<TOutboxRow> rows_;
  AnsiString promptAnswer_;
  int ended_ = 0, prompts_ = 0, dialogs_ = 0;
};

std::unique_ptr<AiosmtpdServer> Send::smtpServer_;
std::unique_ptr<DovecotServer> Send::popServer_;
int Send::users_ = 0;

TEST_F(Send, TickedMailsGoOutWithoutPrivateFieldsAndMoveOnlyThen) {
  const AnsiString attachment = sendtest::Bytes(3000, 5);
  const AnsiString attachPath = Root() + "/data.bin";
  ASSERT_TRUE(tv::WriteFileBytes(attachPath, attachment));
  const AnsiString first = sendtest::OutboxMail(u"送信テスト 一", u"To One <a@example.jp>", u"c@example.jp",
                                                u"hidden1@example.jp, hidden2@example.jp, hidden3@example.jp, "
                                                u"hidden4@example.jp, c@example.jp",
                                                {attachPath});
  const std::size_t bcc = first.find("\r\nBcc: hidden1@example.jp,");
  ASSERT_NE(bcc, AnsiString::npos);
  ASSERT_EQ(first.find("\r\n", bcc + 2), first.find("\r\n ", bcc + 2)) << "the Bcc should be folded";
  const AnsiString second = sendtest::OutboxMail(u"unticked", u"b@example.jp", u"", u"", {});
  const AnsiString third = sendtest::OutboxMail(u"third", u"d@example.jp", u"", u"d@example.jp", {});
  const AnsiString names[3] = {"20240101-10000000.txt", "20240101-10000100.txt", "20240101-10000200.txt"};
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/" + names[0], first));
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/" + names[1], second));
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/" + names[2], third));
  unticked_ = {names[1]};
  TAccountSettings account = Account(smtpServer_->Port());
  account.SMTPAUTH = true;
  account.USER_ID = "alice";
  account.Password = AiosmtpdServer::kPassword;
  account.Encodeing = true;
  Save(account);
  const std::size_t before = smtpServer_->Messages().size();

  Run(false);

  // The dialog listed all three with their decoded Subject and To.
  ASSERT_EQ(rows_.size(), 3u);
  EXPECT_EQ(rows_[0].Subject, S(u8"送信テスト 一"));
  EXPECT_EQ(rows_[0].To, "To One <a@example.jp>");
  EXPECT_EQ(rows_[2].FileName, names[2]);

  const auto messages = smtpServer_->Messages();
  ASSERT_EQ(messages.size(), before + 2) << AllEvents();
  const auto& m1 = messages[before];
  const auto& m3 = messages[before + 1];
  EXPECT_EQ(m1.auth, "CRAM-MD5 alice ok\n");
  EXPECT_EQ(m1.mailFrom, "me@example.jp");
  EXPECT_EQ(m1.rcptTo, (std::vector<std::string>{"a@example.jp", "c@example.jp", "hidden1@example.jp",
                                                 "hidden2@example.jp", "hidden3@example.jp", "hidden4@example.jp"}));
  EXPECT_EQ(m3.rcptTo, std::vector<std::string>{"d@example.jp"});
  const auto py = compose_test::ReadWithPython({m1.data, m3.data});
  for (const auto& mail : py) {
    EXPECT_EQ(mail.Count("bcc") + mail.Count("x-tv-stat") + mail.Count("x-tv-color"), 0);
    EXPECT_EQ(mail.Count("date"), 1);
    EXPECT_EQ(mail.Defects, 0);
  }
  EXPECT_EQ(py[0].Header("subject"), reinterpret_cast<const char*>(u8"送信テスト 一"));
  ASSERT_EQ(py[0].Attachments.size(), 1u);
  EXPECT_EQ(py[0].Attachments[0].Bytes, attachment);

  // The sent ones moved as they were stored, private fields and all; the unticked one stayed.
  EXPECT_EQ(Files(Outbox()), std::vector<AnsiString>{names[1]});
  EXPECT_EQ(Files(Sent()), (std::vector<AnsiString>{names[0], names[2]}));
  EXPECT_EQ(Read(Sent() + "/" + names[0]), first);
  EXPECT_EQ(Read(Sent() + "/" + names[2]), third);
  EXPECT_NE(IndexOf("status " + std::string(reinterpret_cast<const char*>(u8"送信完了!"))), -1);
  // The commands come back once, after the second job.
  const std::vector<std::string> expected = {"sound SmtpStart", "actions 0",     "sound SmtpStart",
                                             "sound SmtpEnd",   "sound SmtpEnd", "actions 1"};
  std::vector<std::string> soundsAndActions;
  for (const auto& e : events_)
    if (e.rfind("sound", 0) == 0 || e.rfind("actions", 0) == 0) soundsAndActions.push_back(e);
  EXPECT_EQ(soundsAndActions, expected);
  EXPECT_EQ(prompts_, 0);
}

TEST_F(Send, FailedJobKeepsItsMailAndTheNextJobStillRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> refusals;  // per connection
    bool down;                          // nobody listens
    const char8_t* tag;
  } const cases[] = {
      {"server down", {}, true, u8"(Connect)"},
      {"recipients refused", {"rcpt"}, false, u8"(Rcpt)"},
      {"data refused", {"data"}, false, u8"(Data) 554 no thanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : Files(Sent())) ASSERT_TRUE(tv::DeleteFile(Sent() + "/" + f));
    for (const auto& f : Files(Outbox())) ASSERT_TRUE(tv::DeleteFile(Outbox() + "/" + f));
    events_.clear();
    reports_.clear();
    FakeSmtp server(c.refusals);
    Save(Account(c.down ? tvtest::FreeLoopbackPort() : server.Port()));
    const auto names = PutMails(2);

    Run(false);

    // A later success does not hide the failure: the batch ends with both counts, and the failed mail is
    // named in a message that stays.
    const std::string counts = c.down ? U8(u8"送信 0 通、失敗 2 通") : U8(u8"送信 1 通、失敗 1 通");
    EXPECT_EQ(tv::SjisToUtf8(status_.back()), U8(u8"送信失敗! ") + counts) << AllEvents();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].rfind(counts, 0), 0u) << reports_[0];
    EXPECT_NE(reports_[0].find("mail (" + names[0] + "): " + U8(c.tag)), std::string::npos) << reports_[0];
    EXPECT_EQ(reports_[0].find(names[1]) == std::string::npos, !c.down) << reports_[0];
    EXPECT_EQ(LastIndexOf("report"), static_cast<std::ptrdiff_t>(events_.size()) - 2);  // before the commands

    const std::string tag = reinterpret_cast<const char*>(c.tag);
    const std::string error = reinterpret_cast<const char*>(u8"status 送信中にエラーが発生しました ") + tag;
    const std::string failed = reinterpret_cast<const char*>(u8"status 送信失敗! ") + tag;
    // The error stays shown until the job's outcome: no QUIT echo covers it.
    const auto at = IndexOf(error);
    ASSERT_NE(at, -1) << AllEvents();
    EXPECT_EQ(events_[static_cast<std::size_t>(at) + 1], "sound SmtpErrer");
    EXPECT_EQ(events_[static_cast<std::size_t>(at) + 2], failed) << AllEvents();
    EXPECT_EQ(Events("actions"), (std::vector<std::string>{"actions 0", "actions 1"}));
    if (c.down) {
      EXPECT_EQ(Files(Outbox()), names);
      EXPECT_TRUE(Files(Sent()).empty());
    } else {
      EXPECT_EQ(server.Connections(), 2);
      EXPECT_EQ(Files(Outbox()), std::vector<AnsiString>{names[0]});
      EXPECT_EQ(Files(Sent()), std::vector<AnsiString>{names[1]});
      EXPECT_EQ(server.Messages().size(), 1u);
    }
  }
}

TEST_F(Send, PopBeforeSmtpLogsInFirstAndAFailedLoginSendsNothing) {
  for (const bool goodPassword : {true, false}) {
    SCOPED_TRACE(goodPassword);
    for (const auto& f : Files(Outbox())) ASSERT_TRUE(tv::DeleteFile(Outbox() + "/" + f));
    events_.clear();
    sendtest::WireLog wire;
    FakeSmtp smtp({}, &wire);
    sendtest::PopRelay relay(popServer_->Port(), wire);
    TAccountSettings account = Account(smtp.Port());
    account.PopBeforeSmtp = true;
    account.POP3 = "127.0.0.1";
    account.POPPORT = std::to_string(relay.Port());
    account.USER_ID = NewMailbox();
    account.Password = goodPassword ? DovecotServer::kPassword : "wrong";
    Save(account);
    const auto names = PutMails(2);

    Run(false);

    if (goodPassword) {
      EXPECT_EQ(wire.Entries(), (std::vector<std::string>{"pop login", "smtp connect", "smtp connect"}));
      EXPECT_TRUE(Files(Outbox()).empty());
      EXPECT_EQ(Files(Sent()), names);
      EXPECT_EQ(Events("actions"), (std::vector<std::string>{"actions 0", "actions 1"}));
    } else {
      EXPECT_EQ(smtp.Connections(), 0);
      EXPECT_EQ(Files(Outbox()), names);
      EXPECT_NE(IndexOf(U8(u8"status 送信失敗! (Auth)")), -1) << AllEvents();
      EXPECT_EQ(status_.back(), S(u8"送信失敗! 送信 0 通、失敗 2 通")) << AllEvents();
      EXPECT_NE(IndexOf("sound SmtpErrer"), -1);
      EXPECT_EQ(IndexOf("sound Pop3Start"), -1);  // no receive
      EXPECT_EQ(Events("actions"), (std::vector<std::string>{"actions 0", "actions 1"}));
    }
    EXPECT_EQ(IndexOf("sound Pop3End"), -1);  // the login is no receive
  }
}

TEST_F(Send, SendThenReceiveReceivesOnceAfterTheLastJob) {
  struct Case {
    const char* name;
    int mails;
    bool untickAll;
  } const cases[] = {{"three mails", 3, false}, {"empty outbox", 0, false}, {"nothing ticked", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : Files(Outbox())) ASSERT_TRUE(tv::DeleteFile(Outbox() + "/" + f));
    for (const auto& f : Files(Folder(u8"受信フォルダ"))) ASSERT_TRUE(tv::DeleteFile(Folder(u8"受信フォルダ") + "/" + f));
    (void)tv::DeleteFile(Root() + "/A/UIDL.txt");
    events_.clear();
    FakeSmtp smtp;
    TAccountSettings account = Account(smtp.Port());
    account.POP3 = "127.0.0.1";
    account.POPPORT = std::to_string(popServer_->Port());
    account.USER_ID = NewMailbox();
    account.Password = DovecotServer::kPassword;
    Save(account);
    const auto names = PutMails(c.mails);
    unticked_ = c.untickAll ? names : std::vector<AnsiString>{};

    Run(true);

    EXPECT_EQ(Logins(account.USER_ID), 1) << popServer_->Log();
    EXPECT_EQ(Files(Folder(u8"受信フォルダ")).size(), 1u);
    const std::string done = reinterpret_cast<const char*>(u8"status 送信完了!");
    EXPECT_EQ(Events(done).size(), c.untickAll ? 0u : static_cast<std::size_t>(c.mails));
    EXPECT_EQ(Events("sound Pop3Start").size(), 1u);
    EXPECT_GT(IndexOf("sound Pop3Start"), LastIndexOf(done));
    EXPECT_EQ(IndexOf("sound SmtpEnd"), -1);  // a receive follows
    EXPECT_EQ(Events("actions").back(), "actions 1");
  }
}

TEST_F(Send, WrongPopPasswordEndsWithTheErrorOnReceiveAndOnSendThenReceive) {
  for (const bool viaSend : {false, true}) {
    SCOPED_TRACE(viaSend);
    status_.clear();
    FakeSmtp smtp;
    TAccountSettings account = Account(smtp.Port());
    account.POP3 = "127.0.0.1";
    account.POPPORT = std::to_string(popServer_->Port());
    account.USER_ID = NewMailbox();
    account.Password = "wrong";
    Save(account);
    if (viaSend) {
      (void)PutMails(1);
      Run(true);
    } else {
      const int before = ended_;
      receiver_.ActionMailReceveExecute();
      ASSERT_TRUE(tv::PumpUntil([&] { return ended_ > before; }, tvtest::kHangGuard));
    }
    ASSERT_FALSE(status_.empty());
    EXPECT_EQ(status_.back(), S(u8"受信中にエラーが発生しました... (Auth)  新着 0 通")) << AllEvents();
  }
}

TEST_F(Send, BadSettingsQueueNothing) {
  struct Case {
    const char* key;
    const char* value;
  } const cases[] = {{"SMTPPORT", "abc"},   {"SMTPPORT", "0"},     {"SMTPPORT", "70000"},
                     {"SMTPAUTH", "x"},     {"PopBeforeSmtp", "x"}};
  FakeSmtp smtp;
  const auto names = PutMails(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    Save(Account(smtp.Port()));
    tv::IniFile ini(AccountFileName(Root(), "A"));
    ini.WriteString("Mail", c.key, c.value);
    ini.Save();
    events_.clear();
    status_.clear();
    const int dialogs = dialogs_;

    Run(false);

    EXPECT_EQ(dialogs_, dialogs);
    EXPECT_EQ(status_.back(), S(u8"アカウント設定の値が正しくありません: ") + c.key);
    EXPECT_EQ(Events("actions"), std::vector<std::string>{"actions 1"});
    EXPECT_EQ(Files(Outbox()), names);
  }
  EXPECT_EQ(smtp.Connections(), 0);
}

TEST_F(Send, EmptyPasswordIsAskedOnceAndNotStored) {
  TAccountSettings account = Account(smtpServer_->Port());
  account.SMTPAUTH = true;
  account.USER_ID = "bob";
  Save(account);
  const AnsiString file = Read(AccountFileName(Root(), "A"));
  promptAnswer_ = AiosmtpdServer::kPassword;
  const std::size_t before = smtpServer_->Messages().size();
  (void)PutMails(3);

  Run(false);

  EXPECT_EQ(prompts_, 1);
  const auto messages = smtpServer_->Messages();
  ASSERT_EQ(messages.size(), before + 3);
  for (std::size_t i = before; i < messages.size(); ++i) EXPECT_EQ(messages[i].auth, "CRAM-MD5 bob ok\n");
  EXPECT_EQ(Read(AccountFileName(Root(), "A")), file);
  EXPECT_TRUE(Files(Outbox()).empty());
}

// A sent mail whose header matches the send list plays that entry's sound (an encoded Japanese subject
// matches by its decoded text); the other mail plays none of the list.
TEST_F(Send, SentMailPlaysItsHeaderCheckSound) {
  FakeSmtp smtp;
  Save(Account(smtp.Port()));
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/sounds/Chief.wav", "RIFF"));
  app_.WriteIniString("SmtpHeaderSound", "SountCount", "1");
  app_.WriteIniString("SmtpHeaderSound", "Header1", "Subject");
  app_.WriteIniString("SmtpHeaderSound", "String1", S(u8"社長"));
  app_.WriteIniString("SmtpHeaderSound", "Sound1", Root() + "/sounds/Chief.wav");
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/20240101-10000000.txt",
                                 sendtest::OutboxMail(u"社長へ報告", u"a@example.jp", u"", u"", {})));
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/20240101-10000100.txt",
                                 sendtest::OutboxMail(u"other", u"b@example.jp", u"", u"", {})));

  Run(false);

  EXPECT_EQ(Files(Sent()).size(), 2u);
  EXPECT_EQ(std::count(sounds_.begin(), sounds_.end(), "Chief"), 1) << AllEvents();
}

TEST_F(Send, NameTakenInTheSentFolderKeepsBothFiles) {
  FakeSmtp smtp;
  Save(Account(smtp.Port()));
  const auto names = PutMails(1);
  const AnsiString mail = Read(Outbox() + "/" + names[0]);
  ASSERT_TRUE(tv::WriteFileBytes(Sent() + "/" + names[0], "older mail"));

  Run(false);

  const auto sent = Files(Sent());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Read(Sent() + "/" + names[0]), "older mail");
  const AnsiString other = sent[0] == names[0] ? sent[1] : sent[0];
  EXPECT_EQ(Read(Sent() + "/" + other), mail);
  EXPECT_TRUE(Files(Outbox()).empty());
}

// A sent mail whose move to the sent folder failed stays in the outbox recorded as sent: the next send moves
// it without sending it, or, while it still cannot be moved, sends it again only on the user's word.
TEST_F(Send, SentMailThatCouldNotBeMovedIsNotSentAgainUnasked) {
  FakeSmtp smtp;
  Save(Account(smtp.Port()));
  const auto names = PutMails(1);
  ASSERT_TRUE(tv::RemoveTree(Sent()) && tv::WriteFileBytes(Sent(), "blocked"));
  Run(false);
  ASSERT_EQ(smtp.Messages().size(), 1u);
  EXPECT_EQ(Files(Outbox()), names);
  const auto record = ReadSentNotMoved(Root() + "/A");
  ASSERT_EQ(record.size(), 1u);
  EXPECT_EQ(record[0].Name, names[0]);
  EXPECT_EQ(record[0].Digest, SentMailDigest(Read(Outbox() + "/" + names[0])));

  std::vector<AnsiString> asked;
  bool answer = false;
  sender_.OnConfirmResend = [&](const AnsiString& label) {
    asked.push_back(label);
    return answer;
  };
  Run(false);  // still blocked, the user says no
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(smtp.Messages().size(), 1u);
  EXPECT_EQ(Files(Outbox()), names);

  answer = true;
  Run(false);  // still blocked, the user says yes
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(smtp.Messages().size(), 2u);

  ASSERT_TRUE(tv::DeleteFile(Sent()) && tv::ForceDirectories(Sent()));
  Run(false);  // the move goes through: nothing is sent, nothing asked
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(smtp.Messages().size(), 2u);
  EXPECT_TRUE(Files(Outbox()).empty());
  EXPECT_EQ(Files(Sent()), names);
  EXPECT_FALSE(tv::PathExists(Root() + "/A/SentNotMoved.txt"));
}

// The record of a sent mail left in the outbox ignores the program's own fields: a colour label, the not-read
// mark or the replied mark given to it meanwhile (the main window rewrites the file for each) leave it the mail
// that was sent. While it cannot be moved F4 asks before sending it again; once it can, F4 moves it and sends
// nothing. A record the previous version wrote (a digest of the whole file) still names the untouched file, and
// is renewed so that a later label does not count as a re-edit either.
TEST_F(Send, RecordedMailLabelledOrMarkedIsMovedNotSentAgain) {
  const AnsiString outboxName = FixedFolderName(TFolderKind::fkOutbox);
  const TFolderNode* outboxNode = nullptr;
  for (const auto& c : store_.Tree.Accounts[0]->Children)
    if (c->Text == outboxName) outboxNode = c.get();
  ASSERT_NE(outboxNode, nullptr);
  Save(Account(smtpServer_->Port()));
  const struct {
    const char* name;
    bool bare;            // stored without X-TV-Stat and X-TV-Color
    bool previousRecord;  // the record digests the whole file, as the previous version wrote it
    std::function<bool(int row)> command;
  } rows[] = {
      {"label-added", true, false, [&](int r) { return SetMailColorLabel(store_, {r}, "255").Ok(); }},
      {"label-changed", false, false, [&](int r) { return SetMailColorLabel(store_, {r}, "65280").Ok(); }},
      {"label-0", false, false, [&](int r) { return SetMailColorLabel(store_, {r}, "0").Ok(); }},
      {"not-read", false, false, [&](int r) { return MarkMailsNotRead(store_, {r}).Ok(); }},
      {"replied", true, false, [&](int r) { return MarkMailReplied(store_, r); }},
      {"previous-record-then-label", false, true, [&](int r) { return SetMailColorLabel(store_, {r}, "65535").Ok(); }},
  };
  int asked = 0;
  sender_.OnConfirmResend = [&](const AnsiString&) {
    ++asked;
    return false;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const AnsiString name = "20240202-10000000.txt";
    const AnsiString mail = sendtest::OutboxMail(u"label", u"to@example.jp", u"", u"", {});
    ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/" + name, row.bare ? WithoutPrivateFields(mail) : mail));
    ASSERT_TRUE(tv::RemoveTree(Sent()) && tv::WriteFileBytes(Sent(), "blocked"));
    const std::size_t before = smtpServer_->Messages().size();
    Run(false);
    ASSERT_EQ(smtpServer_->Messages().size(), before + 1);
    ASSERT_EQ(ReadSentNotMoved(Root() + "/A").size(), 1u);
    if (row.previousRecord) { ASSERT_TRUE(WriteSentNotMoved(Root() + "/A", {{name, MD5Hex(Read(Outbox() + "/" + name))}})); }

    asked = 0;
    Run(false);  // still blocked: asked, the user says no
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(smtpServer_->Messages().size(), before + 1);

    const AnsiString stored = Read(Outbox() + "/" + name);
    (void)store_.OpenSelectedFolder(outboxNode, {});
    ASSERT_EQ(store_.List.Items.size(), 1u);
    ASSERT_TRUE(row.command(0));
    ASSERT_NE(Read(Outbox() + "/" + name), stored) << "the command rewrote nothing";

    ASSERT_TRUE(tv::DeleteFile(Sent()) && tv::ForceDirectories(Sent()));
    Run(false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(smtpServer_->Messages().size(), before + 1);
    EXPECT_TRUE(Files(Outbox()).empty());
    EXPECT_EQ(Files(Sent()), std::vector<AnsiString>{name});
    EXPECT_FALSE(tv::PathExists(Root() + "/A/SentNotMoved.txt"));
    ASSERT_TRUE(tv::RemoveTree(Sent()) && tv::ForceDirectories(Sent()));
  }
}

// A colour label given to a mail while F4 sends it: the mail is the one the server took, and it moves to the
// sent folder with its label; nothing is left to go a second time.
TEST_F(Send, LabelSetWhileTheMailIsSentLeavesNothingToGoAgain) {
  const TFolderNode* outboxNode = nullptr;
  for (const auto& c : store_.Tree.Accounts[0]->Children)
    if (c->Text == FixedFolderName(TFolderKind::fkOutbox)) outboxNode = c.get();
  ASSERT_NE(outboxNode, nullptr);
  Save(Account(smtpServer_->Port()));
  const auto names = PutMails(1);
  bool labelled = false;
  const auto status = sender_.OnStatusText;
  sender_.OnStatusText = [&](const AnsiString& text) {
    status(text);
    if (labelled || tv::SjisToUtf8(text).rfind(U8(u8"コマンドを送信中"), 0) != 0) return;
    labelled = true;
    (void)store_.OpenSelectedFolder(outboxNode, {});
    EXPECT_TRUE(SetMailColorLabel(store_, {0}, "16711680").Ok());
  };
  const std::size_t before = smtpServer_->Messages().size();

  Run(false);

  ASSERT_TRUE(labelled);
  EXPECT_EQ(smtpServer_->Messages().size(), before + 1);
  EXPECT_TRUE(Files(Outbox()).empty());
  EXPECT_NE(Read(Sent() + "/" + names[0]).find("\r\nX-TV-Color: 16711680\r\n"), AnsiString::npos);
  EXPECT_TRUE(reports_.empty()) << reports_[0];
  Run(false);
  EXPECT_EQ(smtpServer_->Messages().size(), before + 1);
}

// The record of sent mails left in the outbox: a name and the digest of its bytes, or a name alone as earlier
// versions wrote it (never taken for a digest), with CR LF or, edited by hand, LF line ends.
TEST_F(Send, SentNotMovedRecordReadsEveryFormItWasWrittenIn) {
  const AnsiString digest = SentMailDigest("mail");
  const AnsiString file = Root() + "/A/SentNotMoved.txt";
  ASSERT_TRUE(WriteSentNotMoved(Root() + "/A", {{"a.txt", digest}, {"b.txt", ""}}));
  EXPECT_EQ(Read(file), "a.txt\t" + digest + "\r\nb.txt\r\n");
  ASSERT_TRUE(tv::WriteFileBytes(file, "old.txt\r\nc.txt\t" + digest + "\nd\tnot-a-digest\n\r\n" + S(u8"表.txt")));
  const auto record = ReadSentNotMoved(Root() + "/A");
  std::vector<std::pair<AnsiString, AnsiString>> got;
  for (const auto& e : record) got.emplace_back(e.Name, e.Digest);
  EXPECT_EQ(got, (std::vector<std::pair<AnsiString, AnsiString>>{
                     {"old.txt", ""}, {"c.txt", digest}, {"d\tnot-a-digest", ""}, {S(u8"表.txt"), ""}}));
}

// A sent mail that can be neither moved nor recorded as sent is named in the report: the next send would take it
// for a mail still to go.
TEST_F(Send, SentMailNeitherMovedNorRecordedIsReported) {
  FakeSmtp smtp;
  Save(Account(smtp.Port()));
  const auto names = PutMails(1);
  ASSERT_TRUE(tv::RemoveTree(Sent()) && tv::WriteFileBytes(Sent(), "blocked"));
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/A/SentNotMoved.txt"));

  Run(false);

  EXPECT_EQ(smtp.Messages().size(), 1u);
  EXPECT_EQ(Files(Outbox()), names);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("mail (" + names[0] + U8(u8"): 送信済みの記録も書き込めません")), std::string::npos)
      << reports_[0];
}

// F4 checks each mail's recipients as the compose window checks what is typed: a mail from elsewhere with an
// address that is not ASCII, or words that hold no address, stays in the outbox named in the batch's report,
// whichever field holds it; the other mails go.
TEST_F(Send, RecipientsThatCannotGoKeepTheirMailInTheOutbox) {
  Save(Account(smtpServer_->Port()));
  auto raw = [](const AnsiString& fields) {
    return "From: me@example.jp\r\n" + fields + "Subject: raw\r\nMessage-Id: <raw@example.jp>\r\n\r\nbody\r\n";
  };
  const std::vector<OutboxFile> mails = {
      {"a.txt", raw(S(u8"To: 山田@例え.jp, ok5@example.jp\r\n")), u8"ASCII 以外の文字を含むアドレスには送信できません: 山田@例え.jp"},
      {"b.txt", sendtest::OutboxMail(u"good", u"ok6@example.jp", u"", u"", {}), nullptr},
      {"c.txt", raw("To: ok7@example.jp\r\nCc: taro yamada\r\n"), u8"アドレスとして読めない宛先です: taro yamada"},
      {"d.txt", raw("To: ok8@example.jp\r\nBcc: " + S(u8"山田 <yamada@例え.jp>\r\n")),
       u8"ASCII 以外の文字を含むアドレスには送信できません: yamada@例え.jp"},
      {"e.txt", raw(S(u8"To: hanako＠example.jp jiro@example.jp\r\n")),
       u8"ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp"},
      {"f.txt", raw(S(u8"To: ok9@example.jp\r\nReply-To: 山田@例え.jp\r\n")),
       u8"ASCII 以外の文字を含むアドレスには送信できません: 山田@例え.jp"},
  };
  SendOneOf(mails, "ok6@example.jp", "b.txt", "raw (");
  if (HasFatalFailure()) return;
  EXPECT_EQ(tv::SjisToUtf8(status_.back()), U8(u8"送信失敗! 送信 1 通、失敗 5 通")) << AllEvents();
}

// An outbox file whose header holds a control character (raw, or in an encoded word as earlier versions stored
// what was pasted into 件名) is not sent: it stays in the outbox and the report names the field.
TEST_F(Send, HeadersHoldingControlCharactersKeepTheirMailInTheOutbox) {
  Save(Account(smtpServer_->Port()));
  auto raw = [](const std::string& fields) {
    return "From: me@example.jp\r\n" + fields + "Message-Id: <c@example.jp>\r\n\r\nbody\x0c\r\n";
  };
  const std::vector<OutboxFile> mails = {
      {"a.txt", raw("To: ok1@example.jp\r\nSubject: =?ISO-2022-JP?B?G1swMTszNG0bJEJARCQkGyhC?=\r\n"),
       u8"制御文字を含むヘッダは送信できません: Subject"},
      {"b.txt", raw("To: <taro@example.jp\a>\r\nSubject: s\r\n"),
       u8"制御文字を含む宛先には送信できません: <taro@example.jp^G>"},
      {"c.txt", raw("To: ok2@example.jp\r\nSubject: s\r\nX-Note: a\x1b[0m\r\n"),
       u8"制御文字を含むヘッダは送信できません: X-Note"},
      {"d.txt", raw("To: ok3@example.jp\r\nSubject: tab\there\r\n"), nullptr},
  };
  SendOneOf(mails, "ok3@example.jp", "d.txt", "(");
}

// A recipient the server refuses never makes a silent success: a mail that reached the others goes to the sent
// folder noting the refusal, a mail that reached nobody stays, and both are named in the batch's report.
TEST_F(Send, RefusedRecipientsAreNamedAndKeptWithTheSentMail) {
  Save(Account(smtpServer_->Port()));
  const AnsiString partly = sendtest::OutboxMail(u"partly", u"ok@example.jp, refused-one@example.jp", u"", u"", {});
  const AnsiString nobody = sendtest::OutboxMail(u"nobody", u"refused-two@example.jp", u"", u"", {});
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/a.txt", partly));
  ASSERT_TRUE(tv::WriteFileBytes(Outbox() + "/b.txt", nobody));
  const std::size_t before = smtpServer_->Messages().size();

  Run(false);

  const auto messages = smtpServer_->Messages();
  ASSERT_EQ(messages.size(), before + 1) << AllEvents();
  EXPECT_EQ(messages.back().rcptTo, std::vector<std::string>{"ok@example.jp"});
  EXPECT_EQ(messages.back().data.find("X-TV-"), std::string::npos);
  EXPECT_EQ(Files(Outbox()), std::vector<AnsiString>{"b.txt"});
  EXPECT_EQ(Read(Outbox() + "/b.txt"), nobody);
  ASSERT_EQ(Files(Sent()), std::vector<AnsiString>{"a.txt"});
  // The stored mail is the one sent, with the refusal at the end of its header.
  const std::string field = "X-TV-Refused: refused-one@example.jp 550 5.1.1 <refused-one@example.jp>: no such user here\r\n";
  const std::size_t headerEnd = partly.find("\r\n\r\n") + 2;
  EXPECT_EQ(Read(Sent() + "/a.txt"), partly.substr(0, headerEnd) + field + partly.substr(headerEnd));

  EXPECT_EQ(tv::SjisToUtf8(status_.back()), U8(u8"送信失敗! 送信 1 通、失敗 1 通")) << AllEvents();
  ASSERT_EQ(reports_.size(), 1u);
  const std::string& report = reports_[0];
  for (const std::string& part : {U8(u8"nobody (b.txt): (Rcpt)"), U8(u8"partly (a.txt)"),
                                  std::string("refused-one@example.jp: 550 5.1.1"),
                                  std::string("refused-two@example.jp: 550 5.1.1")})
    EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
}

// A 421 greeting is the server's "not now": the mail is tried once more at the batch's end, and when refused
// again it stays in the outbox with the server's words, never counted as sent.
TEST_F(Send, BusyGreetingIsRetriedOnceThenLeftWithTheServerText) {
  struct Case {
    const char* name;
    std::vector<std::string> refusals;  // per connection: the first mail, the second, the retry
    int sent;
  } const cases[] = {{"retry goes through", {"busy"}, 2}, {"busy again", {"busy", "", "busy"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : Files(Sent())) ASSERT_TRUE(tv::DeleteFile(Sent() + "/" + f));
    for (const auto& f : Files(Outbox())) ASSERT_TRUE(tv::DeleteFile(Outbox() + "/" + f));
    reports_.clear();
    FakeSmtp server(c.refusals);
    Save(Account(server.Port()));
    const auto names = PutMails(2);

    Run(false);

    EXPECT_EQ(server.Connections(), 3);
    EXPECT_EQ(server.Messages().size(), static_cast<std::size_t>(c.sent));
    if (c.sent == 2) {
      EXPECT_TRUE(Files(Outbox()).empty());
      EXPECT_EQ(Files(Sent()), names);
      EXPECT_TRUE(reports_.empty());
    } else {
      EXPECT_EQ(Files(Outbox()), std::vector<AnsiString>{names[0]});
      EXPECT_EQ(Files(Sent()), std::vector<AnsiString>{names[1]});
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_NE(reports_[0].find(names[0] + "): (Connect) 421 fake.test too busy, try later"), std::string::npos)
          << reports_[0];
      EXPECT_EQ(tv::SjisToUtf8(status_.back()), U8(u8"送信失敗! 送信 1 通、失敗 1 通"));
    }
  }
}

// A burst from the outbox to a server that answers QUIT late and refuses connections past its cap: the
// connections whose QUIT is pending do not pile up, so nothing is refused.
TEST_F(Send, BurstToALateQuitServerStaysUnderItsConnectionCap) {
  tvtest::SlowQuitSmtpServer server(std::chrono::milliseconds(100), 20);
  Save(Account(server.Port()));
  const auto names = PutMails(30);

  Run(false);

  EXPECT_EQ(server.Mails(), 30);
  EXPECT_EQ(server.Refused(), 0);
  EXPECT_LE(server.MostOpen(), 2);
  EXPECT_EQ(Files(Sent()), names);
  EXPECT_TRUE(reports_.empty());
}

// A server at its cap of two connections, one of them another client's, refuses the second mail with 421
// while the first waits for the answer to its QUIT; the retry connects only once that connection has closed,
// so it is not refused again.
TEST_F(Send, RetryAfterBusyWaitsUntilTheEarlierConnectionHasClosed) {
  tvtest::SlowQuitSmtpServer server(std::chrono::milliseconds(500), 2);
  const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = tvtest::LoopbackAddress(server.Port());
  ASSERT_EQ(::connect(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Counted by the server once it greeted.
  pollfd greeted{other, POLLIN, 0};
  ASSERT_EQ(::poll(&greeted, 1, tvtest::kHangGuardMs), 1);
  Save(Account(server.Port()));
  const auto names = PutMails(2);

  Run(false);
  ::close(other);

  EXPECT_EQ(server.Refused(), 1);
  EXPECT_EQ(server.Mails(), 2);
  EXPECT_EQ(Files(Sent()), names);
  EXPECT_TRUE(reports_.empty()) << (reports_.empty() ? "" : reports_[0]);
}

// POP before SMTP against a locked mailbox: the server's [IN-USE] text is what the user reads, never a failed
// authentication that would invite a new password.
TEST_F(Send, LockedMailboxBeforeSmtpShowsTheServerText) {
  const std::string locked = "-ERR [IN-USE] mailbox locked by another session";
  tvtest::ScriptedServer pop;
  pop.Send("+OK ready\r\n").Expect("USER bob").Send("+OK\r\n").Expect("PASS secret").Send(locked + "\r\n");
  pop.Expect("QUIT").Send("+OK\r\n");
  pop.Start();
  FakeSmtp smtp;
  TAccountSettings account = Account(smtp.Port());
  account.PopBeforeSmtp = true;
  account.POP3 = "127.0.0.1";
  account.POPPORT = std::to_string(pop.Port());
  account.USER_ID = "bob";
  account.Password = "secret";
  Save(account);
  const auto names = PutMails(2);

  Run(false);

  EXPECT_EQ(pop.Errors(), std::vector<std::string>{});
  EXPECT_EQ(smtp.Connections(), 0);
  EXPECT_EQ(Files(Outbox()), names);
  for (const AnsiString& text : status_) EXPECT_EQ(text.find("(Auth)"), AnsiString::npos) << tv::SjisToUtf8(text);
  EXPECT_NE(IndexOf(U8(u8"status 送信失敗! ") + locked), -1) << AllEvents();
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("mail (" + names[1] + "): " + locked), std::string::npos) << reports_[0];
}

}  // namespace

