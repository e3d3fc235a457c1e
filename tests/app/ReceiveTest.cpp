// Receiving against a private dovecot: the receive command stores each mail once and durably, the UIDL file
// keeps a second receive empty, a dropped connection or a blocked store loses nothing; the settings checks,
// status texts and end sounds.
#include "app/MailReceiver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/MailStore.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Threads.h"
#include "tests/mail/DovecotServer.h"
#include "tests/mail/Pop3Support.h"
#include "tests/app/SoundRecorder.h"
#include "tests/support/HangGuard.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

using tvtest::TempDir;

namespace {

using tvtest::DovecotServer;

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// Five mails from Python's email package: ISO-2022-JP Subject, a text body and a base64 attachment each; the
// third is large enough for a connection to be cut inside it.
std::vector<std::string> MakeMails() {
  const char* script = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header
out = []
for i in range(1, 6):
    m = MIMEMultipart()
    m['From'] = 'sender%d@example.org' % i
    m['To'] = 'u@example.org'
    m['Subject'] = Header('受信テスト %d' % i, 'iso-2022-jp').encode()
    m['Date'] = 'Tue, 02 Jan 2024 10:20:3%d +0900' % i
    m['Message-ID'] = '<mail%d.receive@example.org>' % i
    m.attach(MIMEText('本文 %d\n' % i, 'plain', 'iso-2022-jp'))
    size = 6000 if i == 3 else 40
    a = MIMEApplication(bytes((i + k) % 256 for k in range(size)), 'octet-stream')
    a.add_header('Content-Disposition', 'attachment', filename='data%d.bin' % i)
    m.attach(a)
    out.append(m.as_string().replace('\r\n', '\n'))
sys.stdout.write('\0'.join(out))
)PY";
  return tvtest::SplitOnNul(tvtest::RunPython(script));
}

// What the client hands over for a maildir file: CR LF lines, less the last line end.
std::string Wire(const std::string& file) {
  std::string crlf = tvtest::ToCrLf(file);
  if (crlf.size() >= 2 && crlf.compare(crlf.size() - 2, 2, "\r\n") == 0) crlf.resize(crlf.size() - 2);
  return crlf;
}

int FreePort(int& listener) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4) != 0) return 0;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A TCP relay for one connection to the server. With cutAfter >= 0 it closes both sides once that many bytes
// of the server's answer to "RETR <cutRetr>" have passed.
class Relay {
public:
  Relay(int serverPort, int cutRetr, int cutAfter) : server_(serverPort), cutRetr_(cutRetr), cutAfter_(cutAfter) {
    port_ = FreePort(listener_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }
  bool Cut() const { return cut_; }

private:
  void Run() {
    pollfd lp{listener_, POLLIN, 0};
    while (!stop_ && ::poll(&lp, 1, 50) == 0) {
    }
    if (stop_) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server_));
    if (client < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(client);
      ::close(server);
      return;
    }
    const std::string trigger = "RETR " + std::to_string(cutRetr_) + "\r\n";
    std::string fromClient;
    long afterTrigger = -1;
    char buf[512];  // small reads, so the cut falls inside the message
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[0].revents) {
        const ssize_t n = ::read(client, buf, sizeof buf);
        if (n <= 0) break;
        fromClient.append(buf, static_cast<std::size_t>(n));
        if (afterTrigger < 0 && fromClient.find(trigger) != std::string::npos) afterTrigger = 0;
        if (::write(server, buf, static_cast<std::size_t>(n)) != n) break;
      }
      if (p[1].revents) {
        ssize_t n = ::read(server, buf, sizeof buf);
        if (n <= 0) break;
        if (cutAfter_ >= 0 && afterTrigger >= 0 && afterTrigger + n > cutAfter_) {
          n = cutAfter_ - afterTrigger;
          if (n > 0 && ::write(client, buf, static_cast<std::size_t>(n)) != n) break;
          cut_ = true;
          break;
        }
        if (afterTrigger >= 0) afterTrigger += n;
        if (::write(client, buf, static_cast<std::size_t>(n)) != n) break;
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
    ::close(client);
    ::close(server);
  }

  int server_, cutRetr_, cutAfter_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stop_{false}, cut_{false};
  std::thread thread_;
};

// One data root with account "A", the store showing its inbox, and a receiver whose hooks are recorded.
class Receive : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<DovecotServer>();
    mails_ = MakeMails();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_EQ(mails_.size(), 5u);
    tv::SetUIThread();
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    tv::SetClockForTests([] { return std::int64_t{1704159600}; });
    SetupMainScrambler(scrambler_);
    account_ = AddUserFolders(store_.Tree, Root(), "A");
    ASSERT_TRUE(tv::ForceDirectories(Root() + "/work/Attach"));
    app_.SetUserName("A");
    receiver_.OnStatusText = [this](const AnsiString& t) { status_.push_back(t); };
    recorder_.OnPlay = [this](const AnsiString& e) { sounds_.push_back(e); };
    receiver_.OnTransferActionsEnabled = [this](bool on) {
      enabled_ = on;
      if (on) ++ended_;
    };
    receiver_.OnPasswordQuery = [this](AnsiString& pw) {
      ++prompts_;
      pw = DovecotServer::kPassword;
      return true;
    };
  }
  void TearDown() override {
    tv::SetClockForTests({});
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
    EXPECT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuard));
  }

  AnsiString Root() const { return tmp_.Path(); }
  AnsiString Inbox() const { return Root() + "/A/" + S(u8"受信フォルダ"); }
  const TFolderNode* InboxNode() const { return account_->FindChild(S(u8"受信フォルダ")); }

  // A fresh mailbox with the five mails; returns the server's ids.
  std::vector<std::string> NewMailbox() {
    user_ = "u" + std::to_string(++users_);
    server_->AddMailbox(user_, {});
    std::vector<std::string> ids;
    for (const auto& m : mails_) ids.push_back(server_->AddMail(user_, m));
    return ids;
  }
  void Account(int port, int deleteMode = 1, bool encode = true) {
    TAccountSettings s;
    s.POP3 = "127.0.0.1";
    s.POPPORT = std::to_string(port);
    s.USER_ID = user_;
    s.Password = DovecotServer::kPassword;
    s.Encodeing = encode;
    s.DeleteMode = deleteMode;
    SaveAccount(Root(), "A", scrambler_, s);
  }
  // The receive command through to the end of its job (the limit only keeps a broken receive from hanging
  // the test: a loaded machine may take long).
  void RunReceive() {
    const int before = ended_;
    receiver_.ActionMailReceveExecute();
    ASSERT_TRUE(tv::PumpUntil([&] { return ended_ > before; }, std::chrono::minutes(3))) << server_->Log();
  }
  std::vector<AnsiString> InboxFiles() const { return tv::ListDirectory(Inbox(), tv::ListKind::Files); }
  std::multiset<std::string> StoredMails() const {
    std::multiset<std::string> out;
    for (const auto& f : InboxFiles())
      if (f.size() > 4 && f.substr(f.size() - 4) == ".txt") out.insert(*tv::ReadFileBytes(Inbox() + "/" + f));
    return out;
  }
  bool HasStatus(const AnsiString& text) const { return std::find(status_.begin(), status_.end(), text) != status_.end(); }

  static std::unique_ptr<DovecotServer> server_;
  static std::vector<std::string> mails_;
  static int users_;
  std::string user_;
  TempDir tmp_;
  TAppData app_{tmp_.Path()};
  TMailStore store_{app_};
  TQelPop3 pop_;
  TXorScrambler scrambler_;
  TMailReceiver receiver_{app_, pop_, scrambler_, &store_};
  tvtest::SoundRecorder recorder_{app_, tmp_.Path() + "/sounds"};
  TFolderNode* account_ = nullptr;
  std::vector<AnsiString> status_, sounds_;
  bool enabled_ = true;
  int ended_ = 0, prompts_ = 0;
};

std::unique_ptr<DovecotServer> Receive::server_;
std::vector<std::string> Receive::mails_;
int Receive::users_ = 0;

TEST_F(Receive, StoresEachMailOnceAndASecondReceiveFetchesNothing) {
  const auto ids = NewMailbox();
  Account(server_->Port());
  (void)store_.OpenSelectedFolder(InboxNode());
  RunReceive();

  // Five files named by the receive time (one fixed second here) and the first free number.
  const std::regex name(R"(\d{8}-\d{6}0[0-4]\.txt)");
  const auto files = InboxFiles();
  ASSERT_EQ(files.size(), 5u);
  for (const auto& f : files) EXPECT_TRUE(std::regex_match(f, name)) << f;
  std::multiset<std::string> expected;
  for (const auto& m : mails_) expected.insert(Wire(m));
  EXPECT_EQ(StoredMails(), expected);

  // Attachments at receive time, one directory per message.
  for (const auto& f : files) {
    TQelMime mime;
    mime.Option.Exclude(TMimeOption::AttachDecode);
    mime.Option.Exclude(TMimeOption::ZeroByteFile);
    mime.AttachDir = Root() + "/work/Attach/";
    mime.LoadFromFile(Inbox() + "/" + f);
    (void)mime.Decode();
    const AnsiString dir = MessageAttachDir(Root(), mime);
    ASSERT_FALSE(dir.empty());
    const auto attached = tv::ListDirectory(dir, tv::ListKind::Files);
    ASSERT_EQ(attached.size(), 1u) << dir;
    EXPECT_TRUE(std::regex_match(attached[0], std::regex(R"(data\d\.bin)")));
  }
  const AnsiString uidl = *tv::ReadFileBytes(Root() + "/A/UIDL.txt");
  for (const auto& id : ids) EXPECT_NE(uidl.find(id), AnsiString::npos) << id;
  EXPECT_EQ(store_.List.TotalCount, 5);
  EXPECT_EQ(store_.List.UnreadCount, 5);
  EXPECT_TRUE(enabled_);
  EXPECT_EQ(receiver_.ReceivedCount, 5);
  EXPECT_EQ(prompts_, 0);  // the scrambled password was read back
  EXPECT_EQ(sounds_, (std::vector<AnsiString>{"Pop3Start", "Pop3End"}));
  EXPECT_TRUE(HasStatus(S(u8"POP3認証に成功")));
  // The last mail's progress reaches 100% of the mail and of the whole transfer.
  const AnsiString lastHead = S(u8"受信中... (Receive 5) 100% [");
  const AnsiString lastTail = "KB]  Total:  100%";
  EXPECT_TRUE(std::any_of(status_.begin(), status_.end(), [&](const AnsiString& t) {
    return t.rfind(lastHead, 0) == 0 && t.size() > lastHead.size() + lastTail.size() &&
           t.compare(t.size() - lastTail.size(), lastTail.size(), lastTail) == 0;
  })) << [&] { std::string all; for (auto& t : status_) all += tv::SjisToUtf8(t) + "\n"; return all; }();

  // Reopening the inbox brings its index up to date.
  const auto opened = store_.OpenSelectedFolder(InboxNode());
  EXPECT_EQ(opened.TotalCount, 5);
  const auto index = tv::ReadFileBytes(Inbox() + "/index.dat");
  ASSERT_TRUE(index);
  EXPECT_EQ(SplitTextLines(*index).size(), 5u);

  sounds_.clear();
  RunReceive();
  EXPECT_EQ(StoredMails(), expected);
  EXPECT_EQ(sounds_, (std::vector<AnsiString>{"Pop3Start", "Pop3Zero", "Pop3End"}));
  EXPECT_EQ(receiver_.ReceivedCount, 0);
}

TEST_F(Receive, DroppedConnectionKeepsWhatWasStoredAndFetchesTheRestLater) {
  for (const int deleteMode : {1, 0}) {
    SCOPED_TRACE(deleteMode);
    ASSERT_TRUE(tv::RemoveTree(Inbox()) && tv::ForceDirectories(Inbox()));
    (void)tv::DeleteFile(Root() + "/A/UIDL.txt");
    NewMailbox();
    {
      Relay relay(server_->Port(), 3, 2500);
      Account(relay.Port(), deleteMode);
      status_.clear();
      RunReceive();
      EXPECT_TRUE(relay.Cut());
    }
    EXPECT_TRUE(HasStatus(S(u8"受信中にエラーが発生しました... (Disconnected)")));
    EXPECT_TRUE(enabled_);
    // Two whole mails and nothing else: no part of the third, no temporary file.
    EXPECT_EQ(InboxFiles().size(), 2u);
    EXPECT_EQ(StoredMails(), (std::multiset<std::string>{Wire(mails_[0]), Wire(mails_[1])}));

    {
      Relay clean(server_->Port(), 0, -1);
      Account(clean.Port(), deleteMode);
      RunReceive();
    }
    EXPECT_EQ(StoredMails(), (std::multiset<std::string>{mails_.size() ? Wire(mails_[0]) : "", Wire(mails_[1]),
                                                          Wire(mails_[2]), Wire(mails_[3]), Wire(mails_[4])}));
  }
}

TEST_F(Receive, BlockedStoreOrAttachmentDirRefusesTheMail) {
  NewMailbox();
  Account(server_->Port());
  // A file where the inbox should be: nothing can be stored, so nothing is accepted.
  ASSERT_TRUE(tv::RemoveTree(Inbox()));
  ASSERT_TRUE(tv::WriteFileBytes(Inbox(), "blocked"));
  RunReceive();
  EXPECT_EQ(*tv::ReadFileBytes(Inbox()), "blocked");
  EXPECT_TRUE(tv::ListDirectory(Root() + "/A", tv::ListKind::Files).size() <= 2u);  // A.ini, UIDL.txt
  const auto uidl = tv::ReadFileBytes(Root() + "/A/UIDL.txt");
  EXPECT_TRUE(!uidl || uidl->find(".tarvo") == AnsiString::npos);
  EXPECT_TRUE(enabled_);

  // The mails come again; attachments cannot be written: a mail stored without its attachment would lose it
  // for good, so the receive ends there and leaves the mail on the server.
  ASSERT_TRUE(tv::DeleteFile(Inbox()) && tv::ForceDirectories(Inbox()));
  ASSERT_TRUE(tv::RemoveTree(Root() + "/work/Attach"));
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/work/Attach", "blocked"));
  status_.clear();
  RunReceive();
  EXPECT_EQ(StoredMails().size(), 0u);
  ASSERT_FALSE(status_.empty());
  EXPECT_EQ(status_.back().rfind(S(u8"受信中にエラーが発生しました... (Store) work/Attach"), 0), 0u)
      << tv::SjisToUtf8(status_.back());
  EXPECT_FALSE(receiver_.FM.Option.Contains(TMimeOption::AttachDecode));
  ASSERT_TRUE(tv::DeleteFile(Root() + "/work/Attach"));
  RunReceive();
  EXPECT_EQ(StoredMails().size(), 5u);
}

// Where a write, rename or sync of a mail, its attachment, its folder or the UIDL file fails, the receive ends
// with an error that names the file; no mail whose store failed is recorded or deleted on the server, and the
// next receive stores every mail exactly once (and in delete mode empties the mailbox).
TEST_F(Receive, FailedWritesAndSyncsLeaveTheMailsOnTheServer) {
  const AnsiString attach = Root() + "/work/Attach/";
  const struct {
    const char* name;
    tv::FileOp op;
    std::function<bool(const AnsiString&)> at;
    const char8_t* names;  // the start of what the error names, below the data root
  } cases[] = {
      {"sync-of-the-mails", tv::FileOp::Sync,
       [&](const AnsiString& p) { return p.rfind(Inbox() + "/", 0) == 0 && p.size() > 4 && p.substr(p.size() - 4) == ".txt"; },
       u8"A/受信フォルダ/"},
      {"sync-of-the-inbox", tv::FileOp::Sync, [&](const AnsiString& p) { return p == Inbox() + "/"; },
       u8"A/受信フォルダ/"},
      {"sync-of-the-attachment-folders", tv::FileOp::Sync,
       [&](const AnsiString& p) { return p.rfind(attach, 0) == 0 && p.back() == '/'; }, u8"work/Attach/"},
      {"write-of-a-mail", tv::FileOp::Write, [&](const AnsiString& p) { return p.rfind(Inbox() + "/", 0) == 0; },
       u8"A/受信フォルダ"},
      {"rename-of-a-mail", tv::FileOp::Rename, [&](const AnsiString& p) { return p.rfind(Inbox() + "/", 0) == 0; },
       u8"A/受信フォルダ/"},
      {"write-of-an-attachment", tv::FileOp::Write, [&](const AnsiString& p) { return p.rfind(attach, 0) == 0; },
       u8"work/Attach/"},
      {"append-to-the-uidl-file", tv::FileOp::Write,
       [&](const AnsiString& p) { return p == Root() + "/A/UIDL.txt"; }, u8"A/UIDL.txt"},
  };
  const auto onServer = [&] {
    std::size_t n = 0;
    for (const char* sub : {"/cur", "/new"})
      for (const auto& e : std::filesystem::directory_iterator(server_->Dir() + "/mail/" + user_ + sub)) n += e.is_regular_file();
    return n;
  };
  std::multiset<std::string> all;
  for (const auto& m : mails_) all.insert(Wire(m));
  for (const auto& c : cases)
    for (const int deleteMode : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (deleteMode == 0 ? " delete" : " keep"));
      ASSERT_TRUE(tv::RemoveTree(Inbox()) && tv::ForceDirectories(Inbox()));
      ASSERT_TRUE(tv::RemoveTree(Root() + "/work/Attach") && tv::ForceDirectories(Root() + "/work/Attach"));
      (void)tv::DeleteFile(Root() + "/A/UIDL.txt");
      NewMailbox();
      Account(server_->Port(), deleteMode);
      (void)store_.OpenSelectedFolder(InboxNode());
      tv::SetFileFaultForTests([&](tv::FileOp op, const AnsiString& path) { return op == c.op && c.at(path); });
      status_.clear();
      RunReceive();
      tv::SetFileFaultForTests({});
      ASSERT_FALSE(status_.empty());
      EXPECT_EQ(status_.back().rfind(S(u8"受信中にエラーが発生しました... (Store) ") + S(c.names), 0), 0u)
          << tv::SjisToUtf8(status_.back());
      // It counts the mails it kept, and the list shows those only.
      const int kept = static_cast<int>(StoredMails().size());
      const AnsiString count = S(u8"  新着 ") + std::to_string(kept) + S(u8" 通");
      EXPECT_TRUE(status_.back().ends_with(count)) << tv::SjisToUtf8(status_.back()) << " kept " << kept;
      EXPECT_EQ(store_.List.TotalCount, kept);
      EXPECT_EQ(store_.List.Items.size(), static_cast<std::size_t>(kept));
      // The five mails are one group: none of them is recorded, none deleted.
      const auto uidl = tv::ReadFileBytes(Root() + "/A/UIDL.txt");
      EXPECT_TRUE(!uidl || uidl->empty()) << *uidl;
      EXPECT_EQ(onServer(), 5u);

      RunReceive();
      EXPECT_TRUE(StoredMails() == all) << StoredMails().size() << " stored";
      EXPECT_EQ(onServer(), deleteMode == 0 ? 0u : 5u);
    }
}

// Where the file system has no sync for directories (EINVAL, or EBADF), receiving works as anywhere else: the
// account is saved, every mail is kept and recorded, and in delete mode the server is emptied.
TEST_F(Receive, DirectorySyncsTheFileSystemDoesNotHaveAreSkipped) {
  for (const int error : {EINVAL, EBADF})
    for (const int deleteMode : {1, 0}) {
      SCOPED_TRACE(std::string(error == EINVAL ? "EINVAL" : "EBADF") + (deleteMode == 0 ? " delete" : " keep"));
      ASSERT_TRUE(tv::RemoveTree(Inbox()) && tv::ForceDirectories(Inbox()));
      (void)tv::DeleteFile(Root() + "/A/UIDL.txt");
      const auto ids = NewMailbox();
      tv::SetFileFaultForTests(
          [](tv::FileOp op, const AnsiString& path) { return op == tv::FileOp::Sync && tv::DirectoryExists(path); },
          error);
      Account(server_->Port(), deleteMode);
      status_.clear();
      RunReceive();
      tv::SetFileFaultForTests({});
      ASSERT_FALSE(status_.empty());
      EXPECT_EQ(status_.back(), S(u8"受信完了! 新着 5 通"));
      std::multiset<std::string> all;
      for (const auto& m : mails_) all.insert(Wire(m));
      EXPECT_TRUE(StoredMails() == all) << StoredMails().size() << " stored";
      if (deleteMode == 0) {
        EXPECT_EQ(server_->Mailbox(user_).size(), 0u);
      } else {
        const AnsiString uidl = *tv::ReadFileBytes(Root() + "/A/UIDL.txt");
        for (const auto& id : ids) EXPECT_NE(uidl.find(id), AnsiString::npos) << id;
      }
    }
}

// A large mail (a plain text, as large as the suite affords; bench_pop3 measures one at the 128 MiB cap) is
// received and stored at about three times its size: the fetched text is held once, and its body once more as
// wide text.
TEST_F(Receive, LargeMailCostsAboutThreeTimesItsSize) {
  constexpr std::size_t kSize = 32u * 1024 * 1024;
  tvtest::ScriptedServer server;
  {
    std::string mail = "Subject: large\r\n\r\n";
    const std::string line = std::string(78, 'a') + "\r\n";
    while (mail.size() + line.size() <= kSize) mail += line;
    mail += std::string(kSize - mail.size() - 2, 'b') + "\r\n";
    ASSERT_EQ(mail.size(), kSize);
    const std::string size = std::to_string(kSize);
    server.Send("+OK ready\r\n").Expect("USER bob").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
    server.Expect("STAT").Send("+OK 1 " + size + "\r\n");
    server.Expect("LIST").Send("+OK\r\n1 " + size + "\r\n.\r\n");
    server.Expect("UIDL").Send("+OK\r\n1 big\r\n.\r\n");
    server.Expect("RETR 1").Send("+OK\r\n" + mail + ".\r\n");
    server.Expect("QUIT").Send("+OK\r\n");
  }
  server.Start();
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(10000), std::chrono::milliseconds(0));
  user_ = "bob";
  Account(server.Port(), 1);
  const long base = tvtest::ResetPeakMemory();
  ASSERT_GT(base, 0) << "the peak memory cannot be measured here";
  RunReceive();
  const long peak = tvtest::PeakGrowthMb(base);
  ::testing::Test::RecordProperty("peak_mb", static_cast<int>(peak));
  ASSERT_FALSE(status_.empty());
  EXPECT_EQ(status_.back(), S(u8"受信完了! 新着 1 通"));
  ASSERT_EQ(InboxFiles().size(), 1u);
  EXPECT_EQ(tv::FileSize(Inbox() + "/" + InboxFiles()[0]).value_or(0), static_cast<std::int64_t>(kSize - 2));
  if (tvtest::kPeakMemoryMeaningful) {
    EXPECT_LE(peak, static_cast<long>(3 * (kSize >> 20) + 16)) << "MB above the start";
  }
  EXPECT_TRUE(server.WaitDone());
  EXPECT_EQ(server.Errors(), std::vector<std::string>{});
}

// Hostile mail is received like any other and never holds back the mails behind it: a line of megabytes is
// stored whole, a flood of empty parts writes only up to the cap (reported once) and is stored whole too.
TEST_F(Receive, HostileMailsAreStoredAndDoNotBlockTheOthers) {
  user_ = "u" + std::to_string(++users_);
  server_->AddMailbox(user_, {});
  const std::string longLine = "Subject: long\n\n" + std::string(9 * 1024 * 1024, 'x') + "\n";
  std::string flood = "Subject: parts\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n";
  for (int i = 0; i < 100000; ++i) flood += "--b\n\n";
  flood += "--b--\n";
  const std::vector<std::string> mails = {mails_[0], longLine, mails_[1], flood, mails_[2]};
  std::vector<std::string> ids;
  for (const auto& m : mails) ids.push_back(server_->AddMail(user_, m));
  Account(server_->Port());
  std::vector<AnsiString> attachErrors;
  receiver_.FM.OnAttachError = [&](TQelMime*, const AnsiString& message, const AnsiString&) {
    attachErrors.push_back(message);
  };
  RunReceive();

  std::multiset<std::string> expected;
  for (const auto& m : mails) expected.insert(Wire(m));
  EXPECT_TRUE(StoredMails() == expected) << StoredMails().size() << " stored";  // no diff of megabytes
  EXPECT_EQ(attachErrors.size(), 1u);
  std::size_t files = 0, bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root() + "/work/Attach"))
    if (entry.is_regular_file()) {
      ++files;
      bytes += entry.file_size();
    }
  EXPECT_LE(files, 1000u + 3u);  // the cap, and the other mails' one attachment each
  EXPECT_LE(bytes, flood.size() * 4 + 1024 * 1024 + 3 * 6000);
  const AnsiString uidl = *tv::ReadFileBytes(Root() + "/A/UIDL.txt");
  for (const auto& id : ids) EXPECT_NE(uidl.find(id), AnsiString::npos) << id;

  status_.clear();
  RunReceive();
  EXPECT_TRUE(StoredMails() == expected) << StoredMails().size() << " stored";  // no diff of megabytes
  EXPECT_EQ(receiver_.ReceivedCount, 0);
}

// Where a receive in a child process dies by SIGKILL, each at an event of the receive: as the n-th RETR is
// about to be written, at the n-th mail fetched (before it is stored), after the n-th is stored (before its id
// is recorded), as the n-th DELE is written, after its reply (the server has not deleted it: that comes with
// QUIT), or as QUIT is written.
struct KillPoint {
  enum Kind { kNone, kBeforeRetr, kAfterRetr, kAfterStore, kBeforeDele, kAfterDele, kAtQuit } kind;
  int n;
};

// Runs one receive of the data root's account "A"; dies at the kill point, or exits 0 when the receive ended
// (a receive that ends before its kill point tells its last status on stderr).
[[noreturn]] void ChildReceive(const AnsiString& root, KillPoint kill) {
  tv::SetUIThread();
  TAppData app(root);
  app.SetUserName("A");
  TQelPop3 pop;
  TXorScrambler scrambler;
  SetupMainScrambler(scrambler);
  TMailReceiver receiver(app, pop, scrambler);
  bool ended = false;
  AnsiString last;
  receiver.OnTransferActionsEnabled = [&](bool on) { ended = ended || on; };
  receiver.OnStatusText = [&](const AnsiString& text) { last = text; };
  const auto dieAt = [&](KillPoint::Kind kind, bool reached) {
    if (kill.kind == kind && reached) ::raise(SIGKILL);
  };
  int retrs = 0, fetched = 0, deletes = 0;
  const auto index = pop.OnPopIndex;
  pop.OnPopIndex = [&](TPopItem* item, int number, int size) {
    if (number > 0) dieAt(KillPoint::kBeforeRetr, ++retrs == kill.n);
    index(item, number, size);
  };
  const auto received = pop.OnPopReceived;
  pop.OnPopReceived = [&](TPopItem* item, bool& posted, TPopDeleteAction& action) {
    dieAt(KillPoint::kAfterRetr, ++fetched == kill.n);
    received(item, posted, action);
    dieAt(KillPoint::kAfterStore, fetched == kill.n);
  };
  const auto status = pop.OnPopStatus;
  pop.OnPopStatus = [&](TPopItem* item, const AnsiString& s) {
    dieAt(KillPoint::kAfterDele, deletes == kill.n);  // the command after the n-th DELE
    if (s.rfind("DELE ", 0) == 0) dieAt(KillPoint::kBeforeDele, ++deletes == kill.n);
    dieAt(KillPoint::kAtQuit, s == "QUIT");
    status(item, s);
  };
  receiver.ActionMailReceveExecute();
  (void)tv::PumpUntil([&] { return ended; }, tvtest::kHangGuard);
  if (kill.kind != KillPoint::kNone)
    std::fprintf(stderr, "receive ended before its kill: %s\n", tv::SjisToUtf8(last).c_str());
  std::_Exit(ended ? 0 : 3);
}

// A receive killed at any step loses no mail and fetches none twice: 20 kills at events spread over a receive of
// 200 mails, each followed by a fresh process, then one receive that runs to its end. In both keep and delete
// mode every mail is in the inbox exactly once, no temporary file is left and the UIDL file reads cleanly; in
// delete mode the server holds none of them any more. With the commands pipelined as dovecot allows, and in
// delete mode also one at a time.
TEST_F(Receive, KilledReceivesLoseNothingAndFetchNothingTwice) {
  const struct {
    int deleteMode;
    bool oneAtATime;
  } modes[] = {{1, false}, {0, false}, {0, true}};
  for (const auto& [deleteMode, oneAtATime] : modes) {
    SCOPED_TRACE(std::to_string(deleteMode) + (oneAtATime ? ", one at a time" : ", pipelined"));
    const tvtest::OneCommandAtATime commands(oneAtATime);
    ASSERT_TRUE(tv::RemoveTree(Inbox()) && tv::ForceDirectories(Inbox()));
    (void)tv::DeleteFile(Root() + "/A/UIDL.txt");
    user_ = "u" + std::to_string(++users_);
    server_->AddMailbox(user_, {});
    std::set<std::string> ids;
    for (int i = 0; i < 200; ++i) {
      const std::string id = "<m" + std::to_string(i) + ".crash@example.org>";
      ids.insert(id);
      (void)server_->AddMail(user_, "Message-ID: " + id + "\nSubject: " + std::to_string(i) + "\n\n" +
                                        std::string(2000 + i * 13, 'a' + i % 26) + "\n");
    }
    Account(server_->Port(), deleteMode);

    const auto run = [&](KillPoint kill) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) ChildReceive(Root(), kill);
      int wstatus = 0;
      ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
      if (kill.kind == KillPoint::kNone)
        EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
      else
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL) << "kind " << kill.kind << " n " << kill.n;
    };
    // At most ten mails a kill: each of them has mails left to reach, the last (at QUIT) takes the rest.
    const KillPoint::Kind kinds[] = {KillPoint::kBeforeRetr, KillPoint::kAfterRetr, KillPoint::kAfterStore,
                                     deleteMode == 0 ? KillPoint::kBeforeDele : KillPoint::kBeforeRetr,
                                     deleteMode == 0 ? KillPoint::kAfterDele : KillPoint::kAfterStore};
    for (int i = 0; i < 19; ++i) run({kinds[i % 5], 2 + (i * 7) % 9});
    run({KillPoint::kAtQuit, 0});
    run({KillPoint::kNone, 0});

    const auto messageIds = [&] {
      std::multiset<std::string> out;
      for (const auto& f : InboxFiles()) {
        if (f.size() <= 4 || f.substr(f.size() - 4) != ".txt") continue;
        const std::string text = *tv::ReadFileBytes(Inbox() + "/" + f);
        const auto at = text.find("Message-ID: ");
        out.insert(at == std::string::npos ? f : text.substr(at + 12, text.find("\r\n", at) - at - 12));
      }
      return out;
    };
    const auto stored = messageIds();
    EXPECT_EQ(stored, std::multiset<std::string>(ids.begin(), ids.end()));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root()))
      EXPECT_EQ(entry.path().filename().string().rfind(".tvtmp-", 0), std::string::npos) << entry.path();
    EXPECT_FALSE(tv::PathExists(Root() + "/A/UIDL.txt.pending"));
    EXPECT_FALSE(tv::PathExists(Root() + "/A/UIDL.txt.delete"));
    const std::string uidl = *tv::ReadFileBytes(Root() + "/A/UIDL.txt");
    EXPECT_TRUE(uidl.empty() || uidl.ends_with("\r\n"));
    std::set<std::string> recorded;
    std::istringstream lines(uidl);
    for (std::string line; std::getline(lines, line);) {
      int number = 0, date = 0;
      char id[64] = {};
      EXPECT_EQ(std::sscanf(line.c_str(), "%d %63s %d\r", &number, id, &date), 3) << line;
      EXPECT_TRUE(recorded.insert(id).second) << line;
    }
    if (deleteMode == 1) {
      EXPECT_EQ(recorded.size(), 200u);
    } else {
      EXPECT_EQ(server_->Mailbox(user_).size(), 0u);
    }

    run({KillPoint::kNone, 0});  // nothing new
    EXPECT_EQ(messageIds(), stored);
  }
}

// What panel 0 says at the end of a receive: how many mails arrived, after what went wrong if anything did (the
// stage a server refused or kept silent at, a message by number and size, an unconfirmed QUIT, the locked
// mailbox's own words, a connection cut in the middle, a server that cannot be reached).
TEST_F(Receive, StatusAtTheEndOfAReceive) {
  const std::string mail = "Subject: x\r\n\r\nbody\r\n";
  const auto login = [](tvtest::ScriptedServer& s) {
    s.Send("+OK ready\r\n").Expect("USER bob").Send("+OK\r\n").Expect("PASS secret");
  };
  // STAT, LIST and UIDL of n mails of the size given.
  const auto list = [](tvtest::ScriptedServer& s, int size, int n = 1) {
    s.Send("+OK\r\n").Expect("STAT").Send("+OK " + std::to_string(n) + " " + std::to_string(n * size) + "\r\n");
    std::string listing = "+OK\r\n", uidl = "+OK\r\n";
    for (int i = 1; i <= n; ++i) {
      listing += std::to_string(i) + " " + std::to_string(size) + "\r\n";
      uidl += std::to_string(i) + " id" + std::to_string(i) + "\r\n";
    }
    s.Expect("LIST").Send(listing + ".\r\n");
    s.Expect("UIDL").Send(uidl + ".\r\n");
    if (n > 1) s.Expect("CAPA").Send("-ERR\r\n");
  };
  const struct {
    const char* name;
    int deleteMode;
    std::function<void(tvtest::ScriptedServer&)> script;  // nullptr: nothing listens
    const char8_t* status;
    // No row waits for the read time-out but the one that is about it: every answer must arrive however loaded
    // the machine is.
    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000);
  } cases[] = {
      {"two-mails", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         list(s, static_cast<int>(mail.size()), 2);
         s.Expect("RETR 1").Send("+OK\r\n" + mail + ".\r\n");
         s.Expect("RETR 2").Send("+OK\r\n" + mail + ".\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信完了! 新着 2 通"},
      {"no-mail", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("+OK\r\n").Expect("STAT").Send("+OK 0 0\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信完了! 新着 0 通"},
      {"connection-cut-in-the-second-mail", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         list(s, static_cast<int>(mail.size()), 2);
         s.Expect("RETR 1").Send("+OK\r\n" + mail + ".\r\n");
         s.Expect("RETR 2").Send("+OK\r\nSubject: x\r\n\r\nbo").Close();
       },
       u8"受信中にエラーが発生しました... (Disconnected)  新着 1 通"},
      {"server-not-reachable", 1, nullptr, u8"受信中にエラーが発生しました... (Connect)  新着 0 通"},
      {"message-past-its-size", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         list(s, 10);
         s.Expect("RETR 1").Send("+OK\r\n" + std::string(1024 * 1024 + 100, 'x') + "\r\n.\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... (Retr) #1 (1048686 bytes)  新着 0 通"},
      {"quit-unanswered-after-delete", 0,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         list(s, static_cast<int>(mail.size()));
         s.Expect("RETR 1").Send("+OK\r\n" + mail + ".\r\n");
         s.Expect("DELE 1").Send("+OK\r\n");
         s.Expect("QUIT").Close();  // its answer lost
       },
       u8"受信中にエラーが発生しました... (Quit)  新着 1 通"},
      {"listed-past-the-cap", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("+OK\r\n").Expect("STAT").Send("+OK 1 300000000\r\n");
         s.Expect("LIST").Send("+OK\r\n1 300000000\r\n.\r\n");
         s.Expect("UIDL").Send("+OK\r\n1 big\r\n.\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... (Retr) #1 (300000000 bytes)  新着 0 通"},
      {"stat-refused", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("+OK\r\n").Expect("STAT").Send("-ERR no\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... (Stat)  新着 0 通"},
      {"list-refused", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("+OK\r\n").Expect("STAT").Send("+OK 1 20\r\n").Expect("LIST").Send("-ERR no\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... (List)  新着 0 通"},
      {"uidl-refused", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("+OK\r\n").Expect("STAT").Send("+OK 1 20\r\n").Expect("LIST").Send("+OK\r\n1 20\r\n.\r\n");
         s.Expect("UIDL").Send("-ERR no\r\n").Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... (UIDL)  新着 0 通"},
      {"password-refused", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("-ERR wrong\r\n").Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... (Auth)  新着 0 通"},
      // The login replies come with the greeting: the short time-out can only run out at STAT.
      {"no-reply-to-stat", 1,
       [&](tvtest::ScriptedServer& s) {
         s.Send("+OK ready\r\n+OK\r\n+OK\r\n").Expect("USER bob").Expect("PASS secret").Expect("STAT");
       },
       u8"受信中にエラーが発生しました... (TimeOut)  新着 0 通", std::chrono::milliseconds(1000)},
      {"user-reply-flooded", 1,
       [&](tvtest::ScriptedServer& s) { s.Send("+OK ready\r\n").Expect("USER bob").Send("+OK ").Flood("x", 1024 * 1024); },
       u8"受信中にエラーが発生しました... (User)  新着 0 通"},
      {"locked-mailbox", 1,
       [&](tvtest::ScriptedServer& s) {
         login(s);
         s.Send("-ERR [IN-USE] locked by another session\r\n");
         s.Expect("QUIT").Send("+OK\r\n");
       },
       u8"受信中にエラーが発生しました... -ERR [IN-USE] locked by another session  新着 0 通"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTCPComponent::SetTimingForTests(c.timeout, std::chrono::milliseconds(0));
    ASSERT_TRUE(tv::RemoveTree(Inbox()) && tv::ForceDirectories(Inbox()));
    (void)tv::DeleteFile(Root() + "/A/UIDL.txt");
    (void)tv::DeleteFile(Root() + "/A/UIDL.txt.toolarge");
    tvtest::ScriptedServer server;
    if (c.script) c.script(server);
    server.Start();
    user_ = "bob";
    Account(c.script ? server.Port() : tvtest::FreeLoopbackPort(), c.deleteMode);
    status_.clear();
    RunReceive();
    // The job ends with it in panel 0: nothing of the job covers it.
    ASSERT_FALSE(status_.empty());
    EXPECT_EQ(status_.back(), S(c.status)) << [&] {
      std::string all;
      for (const auto& t : status_) all += tv::SjisToUtf8(t) + "\n";
      return all;
    }();
    EXPECT_EQ(server.Errors(), std::vector<std::string>{});
  }
}

}  // namespace
