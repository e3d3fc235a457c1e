#include <algorithm>
#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "app/MailReceiver.h"
#include "app/MailSender.h"
#include "app/SentMail.h"
#include "compose/AddressBook.h"
#include "compose/AddressPicker.h"
#include "compose/ComposeSender.h"
#include "mail/OutgoingCopy.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/mail/AiosmtpdServer.h"
#include "tests/mail/CodecOracle.h"
#include "tests/mail/DovecotServer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Loopback.h"
#include "tests/support/ScriptedServer.h"

using namespace compose_test;
using tvtest::ScriptedServer;

namespace {

std::string U(const AnsiString& cp932) { return tv::SjisToUtf8(cp932); }

class ComposeSendTest : public ComposeStoreFixture {
protected:
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    tv::SetUIThread();
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    SetAccount("SMTP", "127.0.0.1");
    SetAccount("USER_ID", "usr");
    SetAccount("PASSWORD", "pwd");
  }
  void TearDown() override {
    Sender.reset();
    Pop3.reset();
    Smtp.reset();
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
    EXPECT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
  }
  // A new window's model, its components and the send logic, with the panel texts recorded.
  void Make() {
    Sender.reset();
    Pop3.reset();
    Smtp.reset();
    Model = Open("/N", TFolderKind::fkInbox, "");
    Model->ToText = u"Taro <to@example.jp>";
    Model->SubjectText = u"subject";
    Editor.Text = "body line\r\n";
    Smtp = std::make_unique<TQelSmtp>();
    Pop3 = std::make_unique<TQelPop3>();
    Sender = std::make_unique<TComposeSender>(*Model, *Smtp, *Pop3);
    Panel.clear();
    Enabled = true;
    Sender->OnStatusText = [this](const AnsiString& t) {
      Panel.push_back(U(t));
      if (U(t) == "POP3認証に成功") SmtpDataAtPopSuccess = Aiosmtpd ? Aiosmtpd->Messages().size() : 0;
    };
    Sender->OnEnabled = [this](bool on) { Enabled = on; };
    Reports.clear();
    Sender->OnReport = [this](const AnsiString& t) { Reports.push_back(U(t)); };
  }
  [[nodiscard]] bool WaitEnabled(int ms = tvtest::kHangGuardMs) {
    return tv::PumpUntil([this] { return Enabled; }, std::chrono::milliseconds(ms));
  }
  [[nodiscard]] std::string Last() const { return Panel.empty() ? std::string() : Panel.back(); }
  // The main window's send of the outbox, with what it asked and reported.
  struct OutboxSend {
    explicit OutboxSend(const AnsiString& root, const AnsiString& account, bool resend) : app(root) {
      app.SetUserName(account);
      outbox.OnConfirmResend = [this, resend](const AnsiString&) {
        ++asked;
        return resend;
      };
      outbox.OnTransferActionsEnabled = [this](bool on) { ended += on ? 1 : 0; };
      outbox.OnReport = [this](const AnsiString& text) { report += U(text); };
    }
    TAppData app;
    TQelSmtp smtp;
    TQelPop3 pop;
    TXorScrambler scrambler;
    TMailReceiver receiver{app, pop, scrambler};
    TMailSender outbox{app, smtp, pop, scrambler, receiver};
    int asked = 0, ended = 0;
    std::string report;
  };
  // F4 in the main window, to its end; returns how often it asked about a mail recorded as sent.
  int RunOutboxSend(bool resend = false) {
    OutboxSend f4(Root, Account, resend);
    f4.outbox.ActionMailSendExecute();
    EXPECT_TRUE(tv::PumpUntil([&] { return f4.ended > 0 && tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
    return f4.asked;
  }
  // A server that takes a mail up to its DATA and holds the reply until it goes: a send to it runs until then.
  static std::unique_ptr<ScriptedServer> HoldingServer() {
    auto s = std::make_unique<ScriptedServer>();
    s->Send("220 hi\r\n").ExpectPrefix("EHLO").Send("250 mx\r\n").ExpectPrefix("MAIL FROM").Send("250 ok\r\n");
    s->ExpectPrefix("RCPT TO").Send("250 ok\r\n").Expect("DATA").Send("354 go\r\n");
    s->Start();
    return s;
  }
  [[nodiscard]] AnsiString SendFile() const { return Folder(TFolderKind::fkOutbox) + "/" + Model->MailName + ".txt"; }
  [[nodiscard]] AnsiString SentFile() const { return Folder(TFolderKind::fkSent) + "/" + Model->MailName + ".txt"; }

  std::unique_ptr<TComposeModel> Model;
  std::unique_ptr<TQelSmtp> Smtp;
  std::unique_ptr<TQelPop3> Pop3;
  std::unique_ptr<TComposeSender> Sender;
  std::vector<std::string> Panel;
  std::vector<std::string> Reports;
  bool Enabled = true;
  tvtest::AiosmtpdServer* Aiosmtpd = nullptr;
  std::size_t SmtpDataAtPopSuccess = 99;
};

TEST_F(ComposeSendTest, SendsTheStoredFileWithoutBccAndMovesItToTheSentFolder) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  SetAccount("FROM", "me@example.jp");
  SetAccount("PASSWORD", tvtest::AiosmtpdServer::kPassword);
  struct Row {
    const char* Auth;  // nullptr: key missing
    const char* AuthLine;
  };
  const Row rows[] = {{nullptr, ""}, {"1", "CRAM-MD5 usr ok"}};
  std::size_t taken = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Auth ? row.Auth : "missing");
    if (row.Auth) SetAccount("SMTPAUTH", row.Auth);
    Make();
    Model->CcText = u"cc@example.jp, to@example.jp";
    Model->BccText = u"bcc@example.jp";
    Model->SendToSelf = true;
    Sender->MailSendActionExecute();
    EXPECT_FALSE(Enabled);
    EXPECT_TRUE(Model->FM.GetSource().empty());
    ASSERT_TRUE(WaitEnabled());
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), ++taken);
    const auto& got = messages.back();
    EXPECT_EQ(got.auth.find(row.AuthLine), 0u) << got.auth;
    EXPECT_EQ(got.mailFrom, "me@example.jp");
    EXPECT_EQ(got.rcptTo, (std::vector<std::string>{"to@example.jp", "cc@example.jp", "bcc@example.jp", "me@example.jp"}));
    const std::string stored = tv::ReadFileBytes(SentFile()).value_or("");
    ASSERT_FALSE(stored.empty());
    EXPECT_FALSE(tv::FileExists(SendFile()));
    EXPECT_NE(stored.find("\r\nBcc: "), std::string::npos);
    EXPECT_EQ(got.data.find("Bcc:"), std::string::npos);
    // The data is the stored file as the outgoing copy makes it; only the Date may differ.
    const TOutgoingCopy copy = MakeOutgoingCopy(stored, false);
    auto withoutDate = [](std::string s) {
      const std::size_t d = s.find("Date: ");
      if (d != std::string::npos) s.erase(d, s.find("\r\n", d) + 2 - d);
      return s;
    };
    // The data arrives exactly as handed over.
    const std::string& data = got.data;
    EXPECT_EQ(withoutDate(data), withoutDate(copy.MailText)) << data;
    const auto py = ReadWithPython({data});
    EXPECT_EQ(py[0].Count("bcc"), 0);
    EXPECT_EQ(py[0].Header("subject"), "subject");
    // Panel texts in order.
    ASSERT_GE(Panel.size(), 3u);
    EXPECT_EQ(Panel.front().rfind("サーバからの応答... 220", 0), 0u) << Panel.front();
    bool command = false, progress = false;
    for (const std::string& t : Panel) {
      command = command || t.rfind("コマンドを送信中... MAIL FROM", 0) == 0;
      progress = progress || t.rfind("メッセージを送信中... ", 0) == 0;
    }
    EXPECT_TRUE(command);
    EXPECT_TRUE(progress);
    EXPECT_EQ(Last(), "サーバとの接続を切断。(Success)");
  }
}

// One mail is sent once: a second send of the mail the server took, unchanged (a double click on the command
// when the server answers within it), asks first and without a yes sends nothing; a yes sends it again and the
// sent folder keeps both copies; a changed mail goes unasked.
TEST_F(ComposeSendTest, SecondSendOfTheUnchangedSentMailAsksFirst) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  Make();
  int asked = 0;
  bool answer = false;
  struct Step {
    const char* Name;
    const char* Body;  // nullptr: unchanged
    bool Answer;
    int Asked;
    std::size_t Sent;
  } const steps[] = {
      {"first", nullptr, false, 0, 1},          {"again-no", nullptr, false, 1, 1},
      {"again-yes", nullptr, true, 2, 2},       {"after-yes-no", nullptr, false, 3, 2},
      {"changed", "other body\r\n", false, 3, 3}, {"changed-again-no", nullptr, false, 4, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    if (step.Body) Editor.Text = step.Body;
    Sender->OnConfirmSendAgain = [&] {
      ++asked;
      return answer;
    };
    answer = step.Answer;
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    EXPECT_EQ(asked, step.Asked);
    EXPECT_EQ(server.Messages().size(), step.Sent);
    EXPECT_EQ(Last(), step.Asked > 0 && !step.Answer && !step.Body ? "送信済みのメールです。送信しませんでした"
                                                                  : "サーバとの接続を切断。(Success)");
  }
  EXPECT_EQ(tv::ListDirectory(Folder(TFolderKind::fkSent), tv::ListKind::Files).size(), 3u);
  EXPECT_TRUE(tv::ListDirectory(Folder(TFolderKind::fkOutbox), tv::ListKind::Files).empty());
  // Nobody to ask: not sent again.
  Sender->OnConfirmSendAgain = nullptr;
  Sender->MailSendActionExecute();
  EXPECT_EQ(server.Messages().size(), 3u);
}

// A mail sent at once whose move to the sent folder fails stays in the send folder recorded as sent, with the
// digest of its bytes, so the main window's send does not send it again unasked; when the record cannot be
// written either, a message says so.
TEST_F(ComposeSendTest, SentMailThatCouldNotBeMovedIsRecordedAsSent) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  ASSERT_TRUE(tv::RemoveTree(Folder(TFolderKind::fkSent)) && tv::WriteFileBytes(Folder(TFolderKind::fkSent), "blocked"));
  const AnsiString recordFile = Root + "/" + Account + "/SentNotMoved.txt";
  for (const bool recordable : {true, false}) {
    SCOPED_TRACE(recordable);
    if (!recordable) { ASSERT_TRUE(tv::DeleteFile(recordFile) && tv::ForceDirectories(recordFile)); }
    Make();
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    EXPECT_TRUE(tv::FileExists(SendFile()));
    EXPECT_EQ(Last(), "サーバとの接続を切断。(Success) 送信済フォルダへ移動できません: " + U(SendFile()));
    if (recordable) {
      const auto record = ReadSentNotMoved(Model->AccountDir());
      ASSERT_EQ(record.size(), 1u);
      EXPECT_EQ(record[0].Name, Model->MailName + ".txt");
      EXPECT_EQ(record[0].Digest, SentMailDigest(tv::ReadFileBytes(SendFile()).value_or("")));
      EXPECT_TRUE(Reports.empty());
    } else {
      ASSERT_EQ(Reports.size(), 1u);
      EXPECT_NE(Reports[0].find("送信済みの記録も書き込めませんでした"), std::string::npos) << Reports[0];
      EXPECT_NE(Reports[0].find(U(SendFile())), std::string::npos) << Reports[0];
    }
  }
  EXPECT_EQ(server.Messages().size(), 2u);
}

// A mail recorded as sent but left in the send folder, re-edited and stored there again under its name, is a
// new mail: the outbox send sends it and never moves it unsent, also when the record still holds the old
// digest. A record of a name alone (as earlier versions wrote it) cannot tell: the user is asked, and a no files
// it as sent.
TEST_F(ComposeSendTest, ReEditedRecordedMailIsSentByTheOutboxSend) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  enum class TRecord { AsTheStoreLeftIt, OldDigest, NameAlone };
  struct Row {
    const char* Name;
    TRecord Record;
    bool Answer;
    int Asked;
    bool Sent;
  } const rows[] = {
      {"store-drops-the-record", TRecord::AsTheStoreLeftIt, false, 0, true},
      {"stale-digest", TRecord::OldDigest, false, 0, true},
      {"name-alone-yes", TRecord::NameAlone, true, 1, true},
      {"name-alone-no", TRecord::NameAlone, false, 1, false},
  };
  const AnsiString sentDir = Folder(TFolderKind::fkSent);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    ASSERT_TRUE(tv::RemoveTree(sentDir) && tv::WriteFileBytes(sentDir, "blocked"));
    Make();
    Editor.Text = "first version\r\n";
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    const AnsiString name = Model->MailName + ".txt";
    const auto recorded = ReadSentNotMoved(Model->AccountDir());
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_TRUE(tv::DeleteFile(sentDir) && tv::ForceDirectories(sentDir));

    // Re-edited from the send folder and stored back there under the same name.
    const auto reedit = Open("/S", TFolderKind::fkOutbox, name);
    Editor.Text = "second version\r\n";
    reedit->SaveMailToFolder(reedit->SendFolderDir(), true);
    ASSERT_EQ(reedit->MailName + ".txt", name);
    EXPECT_TRUE(ReadSentNotMoved(Model->AccountDir()).empty());
    if (row.Record == TRecord::OldDigest) { ASSERT_TRUE(WriteSentNotMoved(Model->AccountDir(), recorded)); }
    if (row.Record == TRecord::NameAlone) { ASSERT_TRUE(WriteSentNotMoved(Model->AccountDir(), {{name, ""}})); }

    const std::size_t before = server.Messages().size();
    EXPECT_EQ(RunOutboxSend(row.Answer), row.Asked);
    ASSERT_EQ(server.Messages().size(), before + (row.Sent ? 1 : 0));
    if (row.Sent) { EXPECT_NE(server.Messages().back().data.find("second version"), std::string::npos); }
    EXPECT_FALSE(tv::FileExists(SendFile()));
    EXPECT_NE(tv::ReadFileBytes(sentDir + "/" + name).value_or("").find("second version"), std::string::npos);
    EXPECT_TRUE(ReadSentNotMoved(Model->AccountDir()).empty());
  }
}

// A mail the window stored in the send folder and the main window's F4 then sent, moved or (the sent folder
// blocked) left recorded as sent: 送信 in the still-open window, and storing it there again, ask first as a
// second 送信 does; a no sends and stores nothing, a yes sends it once more; changed, it goes unasked.
TEST_F(ComposeSendTest, MailTheOutboxSendSentIsAskedAboutBeforeItGoesAgain) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  const AnsiString sentDir = Folder(TFolderKind::fkSent);
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "recorded" : "moved");
    Make();
    Model->SaveMailToFolder(Model->SendFolderDir(), true);
    const AnsiString stored = tv::ReadFileBytes(SendFile()).value_or("");
    if (blocked) { ASSERT_TRUE(tv::RemoveTree(sentDir) && tv::WriteFileBytes(sentDir, "blocked")); }
    const std::size_t before = server.Messages().size();
    EXPECT_EQ(RunOutboxSend(), 0);
    ASSERT_EQ(server.Messages().size(), before + 1);
    EXPECT_EQ(tv::FileExists(SendFile()), blocked);
    if (blocked) { ASSERT_TRUE(tv::DeleteFile(sentDir) && tv::ForceDirectories(sentDir)); }

    int asked = 0;
    bool answer = false;
    Sender->OnConfirmSendAgain = [&] {
      ++asked;
      return answer;
    };
    Sender->MailSendActionExecute();
    EXPECT_TRUE(Enabled);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Last(), "送信済みのメールです。送信しませんでした");
    EXPECT_FALSE(Sender->MayStoreForSending());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Last(), "送信済みのメールです。保存しませんでした");
    EXPECT_EQ(server.Messages().size(), before + 1);
    EXPECT_EQ(tv::ReadFileBytes(SendFile()).value_or(""), blocked ? stored : AnsiString());

    answer = true;
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(server.Messages().size(), before + 2);
    EXPECT_EQ(RunOutboxSend(), 0);
    EXPECT_EQ(server.Messages().size(), before + 2);

    Model->SaveMailToFolder(Model->SendFolderDir(), true);
    EXPECT_EQ(RunOutboxSend(), 0);
    ASSERT_EQ(server.Messages().size(), before + 3);
    Editor.Text = "changed body\r\n";
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(server.Messages().size(), before + 4);
  }
}

// A mail being sent on one road is not sent on the other meanwhile: 送信 and 送信フォルダへ保存 in the compose
// window ask about it as about a sent mail while the outbox send sends it, and the outbox send leaves the mail
// the compose window sends to that send, with a word. Once the running send failed, the mail goes once.
TEST_F(ComposeSendTest, MailBeingSentOnOneRoadIsNotSentOnTheOther) {
  tvtest::AiosmtpdServer peer;
  const std::string peerPort = std::to_string(peer.Port());
  for (const bool outboxRuns : {true, false}) {
    SCOPED_TRACE(outboxRuns ? "compose window while the outbox send runs" : "outbox send while the window's runs");
    Make();
    int asked = 0;
    Sender->OnConfirmSendAgain = [&] {
      ++asked;
      return false;
    };
    const std::size_t before = peer.Messages().size();
    auto held = HoldingServer();
    SetAccount("SMTPPORT", std::to_string(held->Port()));
    std::unique_ptr<OutboxSend> f4;
    if (outboxRuns) {
      Model->SaveMailToFolder(Model->SendFolderDir(), true);  // Ctrl+F2
      f4 = std::make_unique<OutboxSend>(Root, Account, false);
      f4->outbox.ActionMailSendExecute();
    } else {
      Sender->MailSendActionExecute();
    }
    ASSERT_TRUE(tv::PumpUntil([&] { return held->Played(); }, tvtest::kHangGuard));
    SetAccount("SMTPPORT", peerPort);
    const AnsiString stored = tv::ReadFileBytes(SendFile()).value_or("");

    if (outboxRuns) {
      Sender->MailSendActionExecute();
      EXPECT_EQ(asked, 1);
      EXPECT_EQ(Last(), "送信済みのメールです。送信しませんでした");
      EXPECT_FALSE(Sender->MayStoreForSending());
      EXPECT_EQ(asked, 2);
    } else {
      // It leaves the mail without a connection: the batch ends at once.
      OutboxSend other(Root, Account, false);
      other.outbox.ActionMailSendExecute();
      EXPECT_EQ(other.ended, 1);
      EXPECT_EQ(other.asked, 0);
      const std::string& report = other.report;
      EXPECT_NE(report.find("ほかのウィンドウで送信中のため送信しなかったメール:\n  subject (" + Model->MailName + ".txt)"),
                std::string::npos)
          << report;
    }
    EXPECT_EQ(peer.Messages().size(), before);
    EXPECT_EQ(tv::ReadFileBytes(SendFile()).value_or(""), stored);

    // The held send fails: the mail stays in the send folder, no longer asked about, and goes once.
    held.reset();
    if (outboxRuns) {
      ASSERT_TRUE(tv::PumpUntil([&] { return f4->ended > 0 && tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
      f4.reset();
      Sender->MailSendActionExecute();
      ASSERT_TRUE(WaitEnabled());
    } else {
      ASSERT_TRUE(WaitEnabled());
      EXPECT_EQ(RunOutboxSend(), 0);
    }
    EXPECT_EQ(asked, outboxRuns ? 2 : 0);
    ASSERT_EQ(peer.Messages().size(), before + 1);
    EXPECT_TRUE(tv::FileExists(SentFile()));
    EXPECT_FALSE(tv::FileExists(SendFile()));
  }
}

// To, Cc and Bcc among the extension lines add their addresses to the fields': the stored mail names every
// address, and the compose window's send and the outbox send reach the same recipients. An address that
// cannot go is refused at the store, as in the fields.
TEST_F(ComposeSendTest, ExtensionRecipientLinesReachTheSameRecipientsOnBothRoads) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  const std::vector<AnsiString> lines = {"X-Ext: value", "cc: boss@example.jp, " + tv::Sjis(u8"山田 <y@example.jp>"),
                                         "To: t2@example.jp", "Bcc: hidden@example.jp", "Cc:"};
  const std::vector<std::string> rcpt = {"to@example.jp", "t2@example.jp", "cc@example.jp",
                                         "boss@example.jp", "y@example.jp", "hidden@example.jp"};
  for (const bool outbox : {false, true}) {
    SCOPED_TRACE(outbox ? "outbox send" : "compose send");
    Make();
    Model->CcText = u"cc@example.jp";
    Model->XHeaderLines = lines;
    const std::size_t before = server.Messages().size();
    if (outbox) {
      Model->SaveMailToFolder(Model->SendFolderDir(), true);
      EXPECT_EQ(RunOutboxSend(), 0);
    } else {
      Sender->MailSendActionExecute();
      ASSERT_TRUE(WaitEnabled());
    }
    ASSERT_EQ(server.Messages().size(), before + 1);
    const auto sent = server.Messages().back();
    EXPECT_EQ(sent.rcptTo, rcpt);
    const TPyMail py = ReadWithPython({sent.data})[0];
    using TPairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(py.Addresses.at("to"), (TPairs{{"Taro", "to@example.jp"}, {"", "t2@example.jp"}}));
    EXPECT_EQ(py.Addresses.at("cc"),
              (TPairs{{"", "cc@example.jp"}, {"", "boss@example.jp"}, {U(tv::Sjis(u8"山田")), "y@example.jp"}}));
    EXPECT_EQ(py.Count("to"), 1);
    EXPECT_EQ(py.Count("cc"), 1);
    EXPECT_EQ(py.Count("bcc"), 0);
    EXPECT_EQ(sent.data.find("hidden@example.jp"), std::string::npos);
    EXPECT_EQ(py.Header("x-ext"), "value");
    EXPECT_EQ(py.Defects, 0);
  }
  // Refused with the field's name, nothing stored or sent.
  for (const char8_t* bad : {u8"To: 山田@例え.jp", u8"Bcc: hanako＠example.jp r@example.jp", u8"CC: taro yamada"}) {
    SCOPED_TRACE(U(tv::Sjis(bad)));
    Make();
    Model->XHeaderLines = {tv::Sjis(bad)};
    const std::size_t before = server.Messages().size();
    try {
      Sender->MailSendActionExecute();
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      const std::string field = U(tv::Sjis(bad)).substr(0, U(tv::Sjis(bad)).find(':'));
      EXPECT_EQ(U(e.Message).rfind((field == "CC" ? "Cc" : field) + ": ", 0), 0u) << U(e.Message);
    }
    EXPECT_TRUE(Enabled);
    EXPECT_FALSE(tv::FileExists(SendFile()));
    EXPECT_EQ(server.Messages().size(), before);
  }
}

TEST_F(ComposeSendTest, PopBeforeSmtp) {
  tvtest::AiosmtpdServer smtp;
  tvtest::DovecotServer dovecot;
  Aiosmtpd = &smtp;
  SetAccount("SMTPPORT", std::to_string(smtp.Port()));
  SetAccount("POP3", "127.0.0.1");
  SetAccount("PopBeforeSmtp", "1");
  SetAccount("USER_ID", "u1");
  struct Row {
    const char* Name;
    const char* Password;
    int PopPort;
    bool Sent;
    const char* Failure = "POP3認証に失敗";  // panel 0 when not sent
  };
  const int refused = tvtest::FreeLoopbackPort();
  // A locked mailbox is no wrong password: the server's words stay in panel 0.
  ScriptedServer locked;
  locked.Send("+OK ready\r\n").Expect("USER u1").Send("+OK\r\n").Expect("PASS secret");
  locked.Send("-ERR [IN-USE] mailbox locked\r\n").Expect("QUIT").Send("+OK\r\n");
  locked.Start();
  const Row rows[] = {
      {"login", tvtest::DovecotServer::kPassword, dovecot.Port(), true},
      {"wrong-password", "nope", dovecot.Port(), false},
      {"refused-port", tvtest::DovecotServer::kPassword, refused, false},
      {"locked-mailbox", "secret", locked.Port(), false, "送信失敗! -ERR [IN-USE] mailbox locked"},
  };
  std::size_t sent = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    SetAccount("PASSWORD", row.Password);
    SetAccount("PopPort", std::to_string(row.PopPort));
    Make();
    SmtpDataAtPopSuccess = 99;
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    if (row.Sent) {
      ++sent;
      EXPECT_EQ(SmtpDataAtPopSuccess, sent - 1);
      EXPECT_EQ(Last(), "サーバとの接続を切断。(Success)");
      EXPECT_TRUE(tv::FileExists(SentFile()));
    } else {
      EXPECT_EQ(Last(), row.Failure);
      EXPECT_TRUE(tv::FileExists(SendFile()));
      EXPECT_TRUE(Model->FM.GetSource().empty());
    }
    EXPECT_EQ(smtp.Messages().size(), sent);
  }
  EXPECT_EQ(locked.Errors(), std::vector<std::string>{});
}

TEST_F(ComposeSendTest, ScriptedFailuresShowTheirStage) {
  struct Row {
    const char* Name;
    std::function<void(ScriptedServer&)> Script;
    const char* Auth;
    const char* Tag;
    int TimeoutMs;
  };
  const Row rows[] = {
      {"greeting", [](ScriptedServer& s) { s.Send("554 no service\r\n"); }, "0", "(Connect) 554 no service", 0},
      {"busy", [](ScriptedServer& s) { s.Send("421 too busy\r\n"); }, "0", "(Connect) 421 too busy", 0},
      {"auth",
       [](ScriptedServer& s) {
         s.Send("220 hi\r\n").ExpectPrefix("EHLO").Send("250-mx\r\n250 AUTH CRAM-MD5\r\n").Expect("AUTH CRAM-MD5").Send("535 no\r\n");
       },
       "1", "(Auth) 535 no", 0},
      {"helo",
       [](ScriptedServer& s) { s.Send("220 hi\r\n").ExpectPrefix("EHLO").Send("502 eh\r\n").ExpectPrefix("HELO").Send("501 no\r\n"); },
       "0", "(Helo) 501 no", 0},
      {"mail-from",
       [](ScriptedServer& s) {
         s.Send("220 hi\r\n").ExpectPrefix("EHLO").Send("250 mx\r\n").ExpectPrefix("MAIL FROM").Send("550 no\r\n");
       },
       "0", "(From) 550 no", 0},
      {"rcpt",
       [](ScriptedServer& s) {
         s.Send("220 hi\r\n").ExpectPrefix("EHLO").Send("250 mx\r\n").ExpectPrefix("MAIL FROM").Send("250 ok\r\n");
         s.ExpectPrefix("RCPT TO").Send("550 unknown\r\n");
       },
       "0", "(Rcpt)", 0},
      {"data",
       [](ScriptedServer& s) {
         s.Send("220 hi\r\n").ExpectPrefix("EHLO").Send("250 mx\r\n").ExpectPrefix("MAIL FROM").Send("250 ok\r\n");
         s.ExpectPrefix("RCPT TO").Send("250 ok\r\n").Expect("DATA").Send("554 no\r\n");
       },
       "0", "(Data) 554 no", 0},
      {"silence", [](ScriptedServer& s) { s.Send("220 hi\r\n").ExpectPrefix("EHLO"); }, "0", "(TimeOut)", 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(row.TimeoutMs), std::chrono::milliseconds(0));
    ScriptedServer server;
    row.Script(server);
    server.Start();
    SetAccount("SMTPPORT", std::to_string(server.Port()));
    SetAccount("SMTPAUTH", row.Auth);
    Make();
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    EXPECT_EQ(Last(), std::string("サーバとの接続を切断。") + row.Tag);
    EXPECT_TRUE(tv::FileExists(SendFile()));
    EXPECT_FALSE(tv::FileExists(SentFile()));
    EXPECT_TRUE(server.Errors().empty());
    Sender.reset();
    Smtp.reset();
  }
}

TEST_F(ComposeSendTest, StageTagOfEventsFedStraightIn) {
  Make();
  struct Step {
    int Error;  // -1: none
    bool Success;
    const char* Panel;
  };
  const Step steps[] = {
      {2, true, "サーバとの接続を切断。(Success)"},  // EHLO refused, HELO went on
      {5, false, "サーバとの接続を切断。(Rcpt)"},
      {-1, false, "サーバとの接続を切断。(Rcpt)"},  // within one send the tag stays
      {9, false, "サーバとの接続を切断。"},
  };
  for (const Step& s : steps) {
    if (s.Error >= 0) Sender->SMTPSmtpError(nullptr, s.Error);
    Sender->SMTPSmtpClosed(nullptr, s.Success);
    EXPECT_EQ(Last(), s.Panel);
    EXPECT_TRUE(Enabled);
  }
  // A new send starts without the stage of the last one (here it stops at the checks, after that first
  // step): a close without an error event shows no tag. The success fed in counts as this mail's send.
  Sender->OnConfirmSendAgain = [] { return true; };
  Sender->SMTPSmtpError(nullptr, 5);
  TAppData(Root).WriteIniBool("Warning", "Signature", true);
  Model->OnWarningDialog = [](const std::vector<AnsiString>&) { return false; };
  EXPECT_THROW(Sender->MailSendActionExecute(), EAbort);
  EXPECT_TRUE(Enabled);
  EXPECT_TRUE(Model->StageTag.empty());
  Sender->SMTPSmtpClosed(nullptr, false);
  EXPECT_EQ(Last(), "サーバとの接続を切断。");
}

TEST_F(ComposeSendTest, BadAccountValuesNameTheKeyAfterTheStore) {
  struct Row {
    const char* Key;
    const char* Value;
    const char* Named;  // nullptr: no error
  };
  const Row rows[] = {
      {"SMTPAUTH", "True", nullptr}, {"SMTPAUTH", "0", nullptr}, {"SMTPAUTH", "x", "SMTPAUTH"},
      {"SMTPPORT", "abc", "SMTPPORT"}, {"SMTPPORT", "70000", "SMTPPORT"}, {"POPPORT", "0", "PopPort"},
      {"PopBeforeSmtp", "yes", "PopBeforeSmtp"}, {"APOP", "2x", "APOP"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Key) + "=" + row.Value);
    tv::IniFile ini(Root + "/" + Account + "/" + Account + ".ini");
    ini.EraseSection("Mail");
    ini.WriteString("Mail", "SMTP", "");
    ini.WriteString("Mail", row.Key, row.Value);
    ini.Save();
    Make();
    if (!row.Named) {
      EXPECT_EQ(ReadSendAccount(*Model).SmtpAuth, std::string(row.Value) == "True");
      continue;
    }
    try {
      Sender->MailSendActionExecute();
      ADD_FAILURE() << "no error";
    } catch (const EAbort&) {
      ADD_FAILURE() << "silent";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message.find(row.Named), std::string::npos) << e.Message;
    }
    EXPECT_TRUE(Enabled);
    EXPECT_TRUE(tv::FileExists(SendFile()));
    EXPECT_EQ(Smtp->ItemCount(), 0u);
  }
}

// A recipient the server refuses is named in a message that stays: the mail that reached the others goes to
// the sent folder noting the refusal; one that reached nobody stays in the send folder.
TEST_F(ComposeSendTest, RefusedRecipientIsNamedAndNotedWithTheSentMail) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  struct Row {
    const char16_t* To;
    bool Sent;
    const char* Panel;
    const char* Outcome;  // the report's last line
  };
  const Row rows[] = {
      {u"ok@example.jp, refused-a@example.jp", true, "サーバとの接続を切断。(Success) 拒否された宛先があります",
       "メールはほかの宛先へ送信しました。"},
      {u"refused-a@example.jp", false, "サーバとの接続を切断。(Rcpt)", "メールは送信フォルダに残っています。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Sent);
    Make();
    Model->ToText = row.To;
    Sender->MailSendActionExecute();
    ASSERT_TRUE(WaitEnabled());
    EXPECT_EQ(Last(), row.Panel);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0], "次の宛先はサーバに拒否されました:\n  refused-a@example.jp: 550 5.1.1 <refused-a@example.jp>: no "
                          "such user here\n\n" + std::string(row.Outcome));
    EXPECT_EQ(tv::FileExists(SendFile()), !row.Sent);
    EXPECT_EQ(tv::FileExists(SentFile()), row.Sent);
    if (row.Sent) {
      EXPECT_EQ(server.Messages().back().rcptTo, std::vector<std::string>{"ok@example.jp"});
      const std::string stored = tv::ReadFileBytes(SentFile()).value_or("");
      const std::size_t field = stored.find("\r\nX-TV-Refused: refused-a@example.jp 550 5.1.1 ");
      EXPECT_NE(field, std::string::npos) << stored;
      EXPECT_LT(field, stored.find("\r\n\r\n"));
    }
  }
  EXPECT_EQ(server.Messages().size(), 1u);
}

// The value of one header field of a message, with its folded lines as they stand; empty when there is none.
std::string RawField(const std::string& message, const std::string& name) {
  const std::string header = "\r\n" + message.substr(0, message.find("\r\n\r\n") + 2);
  const std::size_t at = header.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + 4 + name.size();
  std::size_t end = start;
  do {
    end = header.find("\r\n", end);
    if (end + 2 < header.size() && (header[end + 2] == ' ' || header[end + 2] == '\t')) {
      end += 2;
      continue;
    }
    break;
  } while (true);
  return header.substr(start, end - start);
}

// To, Cc and Bcc as typed (and as the address picker puts a book entry there, one the add-sender dialog made
// included) go out, in both code sets, as the user meant them: the envelope and the stored mail hold exactly
// the addresses written, Python's email reads every name and address back, nkf reads each name as text, and
// the header is made as RFC 5322 and 2047 ask (no line of blanks, no encoded word inside quotes, no blank
// inside "<>").
TEST_F(ComposeSendTest, RecipientsAsTypedReadBackExactly) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* Name;
    WideString To, Cc;
    TPairs PyTo, PyCc;
    const char* NkfTo;  // the field as nkf decodes it, unfolded
    const char* NkfCc;
    WideString Bcc = u"";
    std::vector<std::string> BccRcpt = {};
    const char8_t* ReplyTo = u8"";  // as the Reply-To dialog takes it
    TPairs PyReplyTo = {};
  };
  // The name the add-sender dialog proposes for a received From, as the picker then puts the entry in a field.
  auto fromDialog = [](const char* from, const WideString& address) {
    TQelMime m;
    m.SetSource(std::string("From: ") + from + "\r\n\r\n");
    return BuildNotation(0, ProposeSender(m.GetAddressList("From:")).Name, address, u"", u"");
  };
  const Row rows[] = {
      {"words-beside-a-bare-address", u"hanako@example.jp 山田さん", u"", {{"山田さん", "hanako@example.jp"}}, {},
       "山田さん <hanako@example.jp>", ""},
      {"ideographic-blank-between", u"hanako@example.jp　花子", u"", {{"花子", "hanako@example.jp"}}, {},
       "花子 <hanako@example.jp>", ""},
      {"pasted-with-line-break", u"dev-ml@lists.example.jp\r\n", u"taro@example.jp \n",
       {{"", "dev-ml@lists.example.jp"}}, {{"", "taro@example.jp"}}, "<dev-ml@lists.example.jp>", "<taro@example.jp>"},
      {"picker-quotes-in-name", BuildNotation(0, u"鈴木\"ジョン\"一郎", u"john@example.jp", u"", u""),
       BuildNotation(0, u"山田\\花子(経理)", u"hk@example.jp", u"", u""), {{"鈴木\"ジョン\"一郎", "john@example.jp"}},
       {{"山田\\花子(経理)", "hk@example.jp"}}, "鈴木\"ジョン\"一郎 <john@example.jp>", "山田\\花子(経理) <hk@example.jp>"},
      {"picker-ascii-name-escaped", BuildNotation(0, u"Sato \"Jiro\" \\ Sales", u"s@example.jp", u"", u""), u"",
       {{"Sato \"Jiro\" \\ Sales", "s@example.jp"}}, {}, "\"Sato \\\"Jiro\\\" \\\\ Sales\" <s@example.jp>", ""},
      {"comment-is-the-name", u"jiro@example.jp (佐藤 次郎)", u"Taro (営業部) <t2@example.jp>",
       {{"佐藤 次郎", "jiro@example.jp"}}, {{"Taro", "t2@example.jp"}}, "佐藤 次郎 <jiro@example.jp>",
       "Taro (営業部) <t2@example.jp>"},
      {"quoted-names-with-commas", u"\"山田, 花子\" <hanako@example.jp>, \"株式会社ABC, 営業部\" <sales@example.jp>",
       u"\"Yamada, Taro\" <t@example.jp>",
       {{"山田, 花子", "hanako@example.jp"}, {"株式会社ABC, 営業部", "sales@example.jp"}},
       {{"Yamada, Taro", "t@example.jp"}}, "山田, 花子 <hanako@example.jp>, 株式会社ABC, 営業部 <sales@example.jp>",
       "\"Yamada, Taro\" <t@example.jp>"},
      // Addresses with only blanks, line breaks or wide blanks between them are as many recipients.
      {"two-bare-addresses", u"hanako@example.jp jiro@example.jp", u"saburo@example.jp　shiro@example.jp",
       {{"", "hanako@example.jp"}, {"", "jiro@example.jp"}}, {{"", "saburo@example.jp"}, {"", "shiro@example.jp"}},
       "<hanako@example.jp>, <jiro@example.jp>", "<saburo@example.jp>, <shiro@example.jp>"},
      {"pasted-one-per-line", u"hanako@example.jp\r\njiro@example.jp\r\n\"Yamada, Taro\" <taro2@example.jp>", u"",
       {{"", "hanako@example.jp"}, {"", "jiro@example.jp"}, {"Yamada, Taro", "taro2@example.jp"}}, {},
       "<hanako@example.jp>, <jiro@example.jp>,\"Yamada, Taro\" <taro2@example.jp>", "",
       u"b1@example.jp\nb2@example.jp", {"b1@example.jp", "b2@example.jp"}},
      {"bare-beside-named-angle", u"hanako@example.jp 山田 <y@example.jp>", u"<hanako@example.jp> <jiro@example.jp>",
       {{"", "hanako@example.jp"}, {"山田", "y@example.jp"}}, {{"", "hanako@example.jp"}, {"", "jiro@example.jp"}},
       "<hanako@example.jp>, 山田 <y@example.jp>", "<hanako@example.jp>, <jiro@example.jp>"},
      {"three-with-names-and-comma", u"a@example.jp 花子 b@example.jp 次郎, c@example.jp", u"",
       {{"花子", "a@example.jp"}, {"次郎", "b@example.jp"}, {"", "c@example.jp"}}, {},
       "花子 <a@example.jp>, 次郎 <b@example.jp>, <c@example.jp>", ""},
      // Names as the add-sender dialog proposes them, from an encoded and from a quoted received From.
      {"add-sender-names", fromDialog("=?UTF-8?B?6Yi05pyoIuOCuOODp+ODsyLkuIDpg44=?= <x@example.jp>", u"john@example.jp"),
       fromDialog("\"Yamada, Hanako (\\\"HK\\\")\" <y@example.jp>", u"hk@example.jp"),
       {{"鈴木\"ジョン\"一郎", "john@example.jp"}}, {{"Yamada, Hanako (\"HK\")", "hk@example.jp"}},
       "鈴木\"ジョン\"一郎 <john@example.jp>", "\"Yamada, Hanako (\\\"HK\\\")\" <hk@example.jp>"},
      // A full-width "＠" inside a quoted name is the name's own.
      {"full-width-at-in-quoted-name", u"\"山田＠東京\" <y@example.jp>", u"", {{"山田＠東京", "y@example.jp"}}, {},
       "山田＠東京 <y@example.jp>", ""},
      // Reply-To holds the addresses as typed, read as To reads them and written comma-joined.
      {"reply-to-two-addresses", u"to@example.jp", u"", {{"", "to@example.jp"}}, {}, "<to@example.jp>", "", u"", {},
       u8"reply1@example.jp reply2@example.jp", {{"", "reply1@example.jp"}, {"", "reply2@example.jp"}}},
      {"reply-to-names", u"to@example.jp", u"", {{"", "to@example.jp"}}, {}, "<to@example.jp>", "", u"", {},
       u8"\"Yamada, Taro\" <r3@example.jp> r4@example.jp 花子",
       {{"Yamada, Taro", "r3@example.jp"}, {"花子", "r4@example.jp"}}},
  };
  std::vector<std::string> names, data;
  for (const int codeSet : {1, 5}) {  // ISO-2022-JP, UTF-8
    TAppData(Root).WriteIniInteger("Encode", "Encode", codeSet);
    for (const Row& row : rows) {
      names.push_back(std::string(row.Name) + (codeSet == 1 ? " iso-2022-jp" : " utf-8"));
      SCOPED_TRACE(names.back());
      Make();
      Model->ToText = row.To;
      Model->CcText = row.Cc;
      Model->BccText = row.Bcc;
      Model->ReplyTo = tv::Sjis(row.ReplyTo);
      Sender->MailSendActionExecute();
      ASSERT_TRUE(WaitEnabled());
      ASSERT_EQ(Last(), "サーバとの接続を切断。(Success)");
      const auto got = server.Messages().back();
      std::vector<std::string> rcpt;
      for (const TPairs* pairs : {&row.PyTo, &row.PyCc})
        for (const auto& pair : *pairs)
          if (std::find(rcpt.begin(), rcpt.end(), pair.second) == rcpt.end()) rcpt.push_back(pair.second);
      rcpt.insert(rcpt.end(), row.BccRcpt.begin(), row.BccRcpt.end());
      EXPECT_EQ(got.rcptTo, rcpt);
      // The stored copy holds the same recipients as the envelope.
      const TOutgoingCopy stored = MakeOutgoingCopy(tv::ReadFileBytes(SentFile()).value_or(""), false);
      EXPECT_EQ(stored.Recipients.GetTextStr(), [&] {
        std::string text;
        for (const std::string& a : rcpt) text += a + "\r\n";
        return text;
      }());
      data.push_back(got.data);
    }
  }
  std::string nkfInput;
  for (const std::string& d : data) {
    for (const char* field : {"To", "Cc"}) {
      std::string value = RawField(d, field);
      for (std::size_t pos; (pos = value.find("\r\n")) != std::string::npos;) value.erase(pos, 2);
      nkfInput += value + "\n";
    }
  }
  const auto py = ReadWithPython(data);
  const auto nkf = codec_oracle::Lines(codec_oracle::Run("nkf -w -m", nkfInput));
  ASSERT_EQ(nkf.size(), 2 * data.size());
  for (std::size_t k = 0; k < data.size(); ++k) {
    const Row& row = rows[k % std::size(rows)];
    SCOPED_TRACE(names[k]);
    EXPECT_EQ(py[k].Defects, 0);
    EXPECT_EQ(py[k].Addresses.count("to") ? py[k].Addresses.at("to") : TPairs{}, row.PyTo);
    EXPECT_EQ(py[k].Addresses.count("cc") ? py[k].Addresses.at("cc") : TPairs{}, row.PyCc);
    EXPECT_EQ(py[k].Addresses.count("reply-to") ? py[k].Addresses.at("reply-to") : TPairs{}, row.PyReplyTo);
    EXPECT_EQ(nkf[2 * k], row.NkfTo);
    EXPECT_EQ(nkf[2 * k + 1], row.NkfCc);
    for (const char* field : {"To", "Cc", "Reply-To"}) {
      const std::string value = RawField(data[k], field);
      if (value.empty()) continue;
      SCOPED_TRACE(field + (": " + value));
      bool quoted = false;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (quoted && value[i] == '\\') {
          ++i;
        } else if (value[i] == '"') {
          quoted = !quoted;
        } else if (quoted) {
          EXPECT_NE(value.compare(i, 2, "=?"), 0) << "an encoded word inside quotes";
        }
      }
      EXPECT_EQ(value.find("< "), std::string::npos);
      EXPECT_EQ(value.find(" >"), std::string::npos);
      for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find("\r\n", start);
        if (end == std::string::npos) end = value.size();
        const std::string line = value.substr(start, end - start);
        EXPECT_NE(line.find_first_not_of(" \t"), std::string::npos) << "a line of blanks";
        EXPECT_LE(line.size(), 72u);
        start = end + 2;
      }
    }
  }
}

// A send stores first: no control character reaches a header or an RCPT line, those of the body (a quoted
// patch's form feed) go too, and the send says how many went, as the store does.
TEST_F(ComposeSendTest, ControlCharactersNeverReachTheServerAndTheSendSaysHowManyWent) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  Make();
  Model->ToText = u"taro@example.jp\a";
  Model->CcText = u"\x1b[1mJiro\x1b[0m <jiro@example.jp>";
  Model->BccText = std::u16string(u"hidden@example.jp") + u'\0';
  Model->SubjectText = tv::ToWide(932, tv::Sjis(u8"\x1b[01;34m青い字\x1b[0m ls"));
  Editor.Text = "> diff\r\n> \x0c\r\n> end\r\n";
  Sender->MailSendActionExecute();
  ASSERT_TRUE(WaitEnabled());
  EXPECT_EQ(Last(), "サーバとの接続を切断。(Success) 制御文字 7 個を取り除きました");
  ASSERT_EQ(server.Messages().size(), 1u);
  const auto got = server.Messages().back();
  EXPECT_EQ(got.rcptTo, (std::vector<std::string>{"taro@example.jp", "jiro@example.jp", "hidden@example.jp"}));
  const auto py = ReadWithPython({got.data});
  ASSERT_EQ(py.size(), 1u);
  EXPECT_EQ(py[0].Defects, 0);
  EXPECT_EQ(py[0].Header("subject"), "[01;34m青い字[0m ls");
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(py[0].Addresses.at("to"), (TPairs{{"", "taro@example.jp"}}));
  EXPECT_EQ(py[0].Addresses.at("cc"), (TPairs{{"[1mJiro[0m", "jiro@example.jp"}}));
  EXPECT_EQ(py[0].Body, "> diff\r\n> \r\n> end\r\n\r\n");
  // Nothing to drop, nothing said.
  Make();
  Sender->MailSendActionExecute();
  ASSERT_TRUE(WaitEnabled());
  EXPECT_EQ(Last(), "サーバとの接続を切断。(Success)");
}

// An address that is not ASCII, or words that hold no address, are refused before anything is stored or
// sent, named as typed; a draft too.
TEST_F(ComposeSendTest, AddressesThatAreNotAsciiAreRefusedAsTyped) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  struct Row {
    const char* Name;
    WideString To, Cc;
    const char* Named;
    const char8_t* ReplyTo = u8"";
  };
  const Row rows[] = {
      {"local-part-and-domain", u"山田@例え.jp, ok3@example.jp", u"", "山田@例え.jp"},
      {"domain-in-angle-brackets", u"ok3@example.jp", u"山田 <yamada@例え.jp>", "yamada@例え.jp"},
      {"name-without-address", u"ok3@example.jp, 山田 太郎", u"", "山田 太郎"},
      {"words-without-at", u"ok3@example.jp", u"taro yamada", "アドレスとして読めない宛先です: taro yamada"},
      {"japanese-words-without-at", u"ok3@example.jp", u"山田 太郎", "アドレスとして読めない宛先です: 山田 太郎"},
      {"two-addresses-in-one-angle-pair", u"Taro <a@example.jp b@example.jp>", u"",
       "アドレスとして読めない宛先です: Taro <a@example.jp b@example.jp>"},
      // A word with a full-width "＠" (an input method in full-width mode) is an address, not the name of the next.
      {"full-width-at-beside-address", u"hanako＠example.jp jiro@example.jp", u"",
       "ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp"},
      {"full-width-at-before-angle", u"ok3@example.jp", u"hanako＠example.jp <jiro@example.jp>",
       "ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp"},
      {"full-width-comma-between", u"hanako@example.jp，jiro@example.jp", u"",
       "ASCII 以外の文字を含むアドレスには送信できません: hanako@example.jp，jiro@example.jp"},
      {"full-width-at-beside-wide-blank", u"jiro@example.jp　hanako＠example.jp", u"",
       "ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp"},
      // Reply-To is read and checked as To is.
      {"reply-to-not-ascii", u"ok3@example.jp", u"", "Reply-To: ASCII 以外の文字を含むアドレスには送信できません: 山田@例え.jp",
       u8"山田@例え.jp"},
      {"reply-to-full-width-at", u"ok3@example.jp", u"",
       "Reply-To: ASCII 以外の文字を含むアドレスには送信できません: hanako＠example.jp", u8"hanako＠example.jp r@example.jp"},
      {"reply-to-words-without-at", u"ok3@example.jp", u"", "Reply-To: アドレスとして読めない宛先です: taro yamada",
       u8"taro yamada"},
  };
  for (const Row& row : rows) {
    for (const bool draft : {true, false}) {
      SCOPED_TRACE(std::string(row.Name) + (draft ? " draft" : " send"));
      Make();
      Model->ToText = row.To;
      Model->CcText = row.Cc;
      Model->ReplyTo = tv::Sjis(row.ReplyTo);
      try {
        if (draft)
          Model->SaveMailToFolder(Model->DraftFolderDir(), false);
        else
          Sender->MailSendActionExecute();
        ADD_FAILURE() << "not refused";
      } catch (const EAbort&) {
        ADD_FAILURE() << "silent";
      } catch (const Exception& e) {
        EXPECT_NE(U(e.Message).find(row.Named), std::string::npos) << U(e.Message);
      }
      EXPECT_TRUE(Enabled);
      EXPECT_EQ(Model->ToText, row.To);
      EXPECT_EQ(Model->CcText, row.Cc);
      EXPECT_EQ(Model->ReplyTo, tv::Sjis(row.ReplyTo));
      for (const TFolderKind kind : {TFolderKind::fkDraft, TFolderKind::fkOutbox, TFolderKind::fkSent})
        EXPECT_TRUE(tv::ListDirectory(Folder(kind), tv::ListKind::Files).empty());
    }
  }
  EXPECT_TRUE(server.Messages().empty());
}

}  // namespace

