// The POP3 client against a real dovecot: login, fetch, UIDL file, delete rules and size bounds.
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

#include "platform/core/DosDate.h"
#include "mail/QelPop3.h"
#include "platform/core/DateTime.h"
#include "tests/mail/DovecotServer.h"
#include "tests/mail/Pop3Support.h"

namespace tvtest {
namespace {

const std::vector<std::string> kMails = {
    "From: a@example.com\nSubject: one\n\nfirst body\n",
    "From: b@example.com\nSubject: two\n\n.leading dot\n..two dots\n.\nend\n",
    "From: c@example.com\nSubject: three\n\n",
};

// The text the client must hand over: the wire form less its last line end.
std::string Expected(const std::string& file) {
  std::string crlf = ToCrLf(file);
  if (crlf.size() >= 2 && crlf.compare(crlf.size() - 2, 2, "\r\n") == 0) crlf.resize(crlf.size() - 2);
  return crlf;
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class QelPop3Dovecot : public Pop3Test {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<DovecotServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  // A user of its own per test, so tests never see each other's mailboxes.
  std::string NewUser(const std::vector<std::string>& mails) {
    const std::string user = "u" + std::to_string(++users_);
    server_->AddMailbox(user, mails);
    return user;
  }

  void Setup(TQelPop3& pop, const std::string& user, const std::string& password = DovecotServer::kPassword) {
    pop.Host = "127.0.0.1";
    pop.Port = server_->Port();
    pop.User = user;
    pop.Password = password;
    pop.UIDL_FileName = dir_ / "UIDL.txt";
  }

  // One receive job from start to its destroy event.
  void Run(TQelPop3& pop, PopEvents& events) {
    const int before = events.destroyed;
    pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed(before + 1)) << server_->Log();
    EXPECT_FALSE(events.offUiThread);
  }

  static std::unique_ptr<DovecotServer> server_;
  static int users_;
  TempDir dir_;
};

std::unique_ptr<DovecotServer> QelPop3Dovecot::server_;
int QelPop3Dovecot::users_ = 0;

// Byte for byte, with the RETRs pipelined as dovecot allows, and one at a time.
TEST_F(QelPop3Dovecot, FirstReceiveFetchesAllAndSecondNothing) {
  const struct {
    bool apop;
    bool oneAtATime;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const auto& c : cases) {
    const bool apop = c.apop;
    SCOPED_TRACE(std::string(apop ? "APOP" : "USER/PASS") + (c.oneAtATime ? ", one at a time" : ", pipelined"));
    const OneCommandAtATime mode(c.oneAtATime);
    const std::string user = NewUser(kMails);
    TQelPop3 pop;
    Setup(pop, user);
    pop.APOP = apop;
    std::filesystem::remove(dir_ / "UIDL.txt");
    PopEvents events;
    events.Wire(pop);
    Run(pop, events);

    ASSERT_EQ(events.received.size(), kMails.size()) << ::testing::PrintToString(events.log);
    for (std::size_t i = 0; i < kMails.size(); ++i) EXPECT_EQ(events.received[i], Expected(kMails[i])) << i;
    EXPECT_EQ(events.errors, 0);
    EXPECT_TRUE(events.Has(apop ? "> APOP" : "> PASS"));
    EXPECT_TRUE(events.Has("authenticated 0"));
    EXPECT_EQ(Pipelined(events.log), !c.oneAtATime) << ::testing::PrintToString(events.log);
    EXPECT_EQ(server_->Mailbox(user).size(), kMails.size());  // dmKeep

    // One line per message: number, id, packed date of today.
    const std::string uidl = ReadAll(dir_ / "UIDL.txt");
    const int today = DateTimeToDosDate(tv::Now());
    std::istringstream lines(uidl);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      ASSERT_FALSE(line.empty());
      EXPECT_EQ(line.back(), '\r');
      int number = 0, date = 0;
      char id[64] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %63s %d", &number, id, &date), 3) << line;
      EXPECT_EQ(number, count);
      EXPECT_EQ(std::string(id), "1600000000.M00000" + std::to_string(count) + "P1.tarvo");
      EXPECT_LE(std::abs((date >> 16) - (today >> 16)), 1) << line;
    }
    EXPECT_EQ(count, 3);

    const ino_t inode = Inode(dir_ / "UIDL.txt");
    PopEvents again;
    again.Wire(pop);
    Run(pop, again);
    EXPECT_TRUE(again.received.empty());
    EXPECT_EQ(again.errors, 0);
    EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), uidl);
    EXPECT_EQ(Inode(dir_ / "UIDL.txt"), inode) << "rewritten although nothing changed";
  }
}

// Known ids match without regard to case; their lines stay as they were.
TEST_F(QelPop3Dovecot, KnownIdsMatchWithoutCase) {
  const std::string user = NewUser(kMails);
  TQelPop3 pop;
  Setup(pop, user);
  const std::string known = "9 1600000000.m000002p1.TARVO 1234567\r\n";
  WriteAll(dir_ / "UIDL.txt", known);
  PopEvents events;
  events.Wire(pop);
  Run(pop, events);
  ASSERT_EQ(events.received.size(), 2u);
  EXPECT_EQ(events.received[1], Expected(kMails[2]));
  EXPECT_EQ(ReadAll(dir_ / "UIDL.txt").rfind(known, 0), 0u);
}

// Recording costs the same whatever is known: with 10,000 ids known and 100 new mails, exactly the 100 are
// fetched and their lines appended to the file as it was (no rewrite); the result is what the whole-file
// writer would make. A last line cut in the middle of its append loses only that line: its mail comes again.
TEST_F(QelPop3Dovecot, RecordsAreAppendedAndATornLastLineIsDropped) {
  std::vector<std::string> mails;
  for (int i = 0; i < 100; ++i) mails.push_back("Subject: " + std::to_string(i) + "\n\nbody\n");
  const std::string user = NewUser(mails);
  TQelPop3 pop;
  Setup(pop, user);
  std::string known;
  for (int i = 0; i < 10000; ++i) known += std::to_string(i + 1) + " old-" + std::to_string(i) + " 1234567\r\n";
  WriteAll(dir_ / "UIDL.txt", known);
  const ino_t inode = Inode(dir_ / "UIDL.txt");
  PopEvents events;
  events.Wire(pop);
  Run(pop, events);
  ASSERT_EQ(events.received.size(), 100u);
  EXPECT_EQ(events.errors, 0);

  const std::string after = ReadAll(dir_ / "UIDL.txt");
  EXPECT_EQ(Inode(dir_ / "UIDL.txt"), inode) << "rewritten instead of appended";
  ASSERT_EQ(after.compare(0, known.size(), known), 0);
  // Every line of one listing has the same date: the moment the listing was read.
  const std::string first = after.substr(known.size(), after.find("\r\n", known.size()) - known.size());
  const std::string date = first.substr(first.rfind(' '));
  std::string appended;
  char id[64];
  for (int i = 1; i <= 100; ++i) {
    std::snprintf(id, sizeof id, "1600000000.M%06dP1.tarvo", i);
    appended += std::to_string(i) + " " + id + date + "\r\n";
  }
  EXPECT_EQ(after.substr(known.size()), appended);

  // Cut inside the last record, as a kill in the middle of an append leaves it.
  WriteAll(dir_ / "UIDL.txt", after.substr(0, after.size() - 9));
  PopEvents again;
  again.Wire(pop);
  Run(pop, again);
  ASSERT_EQ(again.received.size(), 1u);
  EXPECT_EQ(again.received[0], "Subject: 99\r\n\r\nbody");
  // Every whole line kept as it was; the torn one recorded again, dated by the new listing.
  const std::string again2 = ReadAll(dir_ / "UIDL.txt");
  const std::size_t lastLine = after.rfind("\r\n", after.size() - 3) + 2;
  EXPECT_EQ(again2.compare(0, lastLine, after, 0, lastLine), 0);
  EXPECT_EQ(again2.substr(lastLine, 31), "100 1600000000.M000100P1.tarvo ");
  EXPECT_TRUE(again2.ends_with("\r\n"));
  EXPECT_EQ(std::count(again2.begin(), again2.end(), '\n'), 10100);
}

struct DeleteCase {
  const char* name;
  TPopDeleteMode mode;
  bool readedKeep;
  std::vector<int> left;  // mails (1-based) still on the server after the second receive
};

// First receive records mails 1 and 2 with dmKeep; mail 3 arrives; the second receive runs the mode.
TEST_F(QelPop3Dovecot, DeleteModes) {
  const DeleteCase cases[] = {
      {"keep", dmKeep, true, {1, 2, 3}},
      {"delete-readed-keep", dmDelete, true, {1, 2}},
      {"delete-all", dmDelete, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string user = NewUser({kMails[0], kMails[1]});
    TQelPop3 pop;
    Setup(pop, user);
    std::filesystem::remove(dir_ / "UIDL.txt");
    PopEvents first;
    first.Wire(pop);
    Run(pop, first);
    ASSERT_EQ(first.received.size(), 2u);
    server_->AddMail(user, kMails[2]);

    pop.DeleteMode = c.mode;
    pop.ReadedKeep = c.readedKeep;
    PopEvents second;
    second.Wire(pop);
    Run(pop, second);
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0], Expected(kMails[2]));
    std::vector<std::string> left;
    for (int i : c.left) left.push_back(kMails[i - 1]);
    EXPECT_EQ(server_->Mailbox(user), left);
    // The file lists exactly what is still on the server.
    const std::string uidl = ReadAll(dir_ / "UIDL.txt");
    for (int i = 1; i <= 3; ++i) {
      const bool listed = uidl.find("M00000" + std::to_string(i)) != std::string::npos;
      EXPECT_EQ(listed, std::find(c.left.begin(), c.left.end(), i) != c.left.end()) << i;
    }
  }
}

TEST_F(QelPop3Dovecot, AfterDelDeletesByAgeOfTheRecord) {
  const std::string user = NewUser({kMails[0], kMails[1]});
  TQelPop3 pop;
  Setup(pop, user);
  pop.DeleteMode = dmAfterDel;
  pop.AfterDeleteDays = 3;
  const auto packed = [](double daysAgo) { return std::to_string(DateTimeToDosDate(tv::Now() - daysAgo)); };
  // Packed once: the DOS date has a two-second step, so packing again later may give another value.
  const std::string twoDays = packed(2);
  WriteAll(dir_ / "UIDL.txt", "1 1600000000.M000001P1.tarvo " + twoDays + "\r\n2 1600000000.M000002P1.tarvo " +
                                  packed(3) + "\r\n");
  PopEvents events;
  events.Wire(pop);
  Run(pop, events);
  EXPECT_TRUE(events.received.empty());
  EXPECT_EQ(server_->Mailbox(user), std::vector<std::string>{kMails[0]});
  EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), "1 1600000000.M000001P1.tarvo " + twoDays + "\r\n");
}

TEST_F(QelPop3Dovecot, SizeBounds) {
  // LIST sizes are those of the wire form.
  const std::string big = "Subject: big\n\n" + std::string(100, 'x') + "\n";
  const std::string small = "Subject: big\n\n" + std::string(99, 'x') + "\n";
  const int bigSize = static_cast<int>(ToCrLf(big).size());
  {
    SCOPED_TRACE("MaxSize");
    const std::string user = NewUser({big, small});
    TQelPop3 pop;
    Setup(pop, user);
    pop.MaxSize = bigSize;
    PopEvents events;
    events.Wire(pop);
    Run(pop, events);
    ASSERT_EQ(events.received.size(), 1u);
    EXPECT_EQ(events.received[0], Expected(small));
    EXPECT_EQ(server_->Mailbox(user).size(), 2u);
  }
  {
    SCOPED_TRACE("MinDeleteSize");
    std::filesystem::remove(dir_ / "UIDL.txt");
    const std::string user = NewUser({big, small});
    TQelPop3 pop;
    Setup(pop, user);
    pop.MinDeleteSize = bigSize;
    PopEvents events;
    events.Wire(pop);
    Run(pop, events);
    EXPECT_EQ(events.received.size(), 2u);
    EXPECT_EQ(server_->Mailbox(user), std::vector<std::string>{small});
  }
}

TEST_F(QelPop3Dovecot, UnpostedMailComesAgain) {
  const std::string user = NewUser({kMails[0]});
  TQelPop3 pop;
  Setup(pop, user);
  pop.DeleteMode = dmDelete;
  PopEvents events;
  events.post = false;
  events.Wire(pop);
  Run(pop, events);
  EXPECT_EQ(events.received.size(), 1u);
  EXPECT_EQ(server_->Mailbox(user).size(), 1u);  // neither recorded nor deleted
  PopEvents again;
  again.Wire(pop);
  Run(pop, again);
  EXPECT_EQ(again.received.size(), 1u);
  EXPECT_TRUE(server_->Mailbox(user).empty());
}

TEST_F(QelPop3Dovecot, EmptyMailboxEmptiesTheFile) {
  const std::string user = NewUser({});
  TQelPop3 pop;
  Setup(pop, user);
  WriteAll(dir_ / "UIDL.txt", "1 gone 1234\r\n");
  PopEvents events;
  events.Wire(pop);
  Run(pop, events);
  EXPECT_TRUE(events.received.empty());
  EXPECT_TRUE(events.Has("index 0 0"));
  EXPECT_EQ(ReadAll(dir_ / "UIDL.txt"), "");
}

TEST_F(QelPop3Dovecot, Login) {
  const std::string user = NewUser({kMails[0]});
  struct Case {
    const char* name;
    bool apop;
    bool loginOnly;
    const char* password;
    std::vector<std::string> tail;  // the log from the first authentication event on
  } cases[] = {
      {"wrong-pass", false, false, "wrong", {"authfail 0", "error 4", "> QUIT", "destroy"}},
      {"wrong-apop", true, false, "wrong", {"authfail 0", "error 4", "> QUIT", "destroy"}},
      {"login-only", false, true, "secret", {"authenticated 1", "> QUIT", "destroy"}},
      {"login-only-apop-wrong", true, true, "wrong", {"authfail 1", "error 4", "> QUIT", "destroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQelPop3 pop;
    Setup(pop, user, c.password);
    pop.APOP = c.apop;
    PopEvents events;
    events.Wire(pop);
    if (c.loginOnly)
      pop.Authenticate(true);
    else
      pop.Receive();
    ASSERT_TRUE(events.WaitDestroyed());
    auto first = std::find_if(events.log.begin(), events.log.end(),
                              [](const std::string& e) { return e.rfind("auth", 0) == 0; });
    EXPECT_EQ(std::vector<std::string>(first, events.log.end()), c.tail) << ::testing::PrintToString(events.log);
    EXPECT_TRUE(events.received.empty());
  }
}

}  // namespace
}  // namespace tvtest
