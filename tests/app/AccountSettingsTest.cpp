// The account file (stored forms, defaults, private mode), the receive settings checks, and the receive's
// progress texts and end sounds.
#include "app/AccountSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailStore.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Threads.h"
#include "tests/support/TempDir.h"

using tvtest::TempDir;

namespace {

// Gives each test a temporary root holding the directory of one account, "A", and a scrambler that
// is set up before any load or save. StoredPassword sees the value as IniFile returns it,
// RawPasswordLine the bytes as they stand in the file.
class AccountFile : public ::testing::Test {
protected:
  void SetUp() override {
    SetupMainScrambler(scrambler);
    ASSERT_TRUE(tv::ForceDirectories(Root() + "/A"));
  }
  AnsiString Root() const { return tmp.Path(); }
  AnsiString File() const { return Root() + "/A/A.ini"; }
  void Put(const AnsiString& text) const { ASSERT_TRUE(tv::WriteFileBytes(File(), text)); }
  AnsiString StoredPassword() const { return tv::IniFile(File()).ReadString("Mail", "PASSWORD", "?"); }
  // Reads past IniFile so that the quotes around the value can be checked. It relies on the file
  // having a PASSWORD line that ends in CRLF.
  AnsiString RawPasswordLine() const {
    const AnsiString text = *tv::ReadFileBytes(File());
    const auto at = text.find("PASSWORD=");
    return text.substr(at, text.find("\r\n", at) - at);
  }

  TempDir tmp;
  TXorScrambler scrambler;
};

TEST_F(AccountFile, FileWithOnlyPop3LoadsTheDialogDefaults) {
  // The one key present is empty, so every value checked below comes from a default.
  Put("[Mail]\r\nPOP3=\r\n");
  const TAccountSettings s = LoadAccount(Root(), "A", scrambler);
  EXPECT_EQ(s.SMTPPORT, "25");
  EXPECT_EQ(s.POPPORT, "110");
  EXPECT_EQ(s.DeleteMode, 0);
  EXPECT_EQ(s.AfterDeleteDays, 1);
  EXPECT_TRUE(s.UIDL);
  EXPECT_FALSE(s.Encodeing);
  EXPECT_EQ(s.Password, "");
}

TEST_F(AccountFile, PasswordsRoundTripScrambledAndPlain) {
  // Values that careless storage would damage: outer blanks, inner quotes, and CP932 characters
  // whose second byte is a backslash.
  std::vector<AnsiString> passwords = {"", "secret", tv::Sjis(u8"パスワード表ソ"), " lead and trail ", "a\"b\""};
  // Adds each byte from 0x20 to 0xFF as a last character, 224 passwords in all, including bytes
  // that are not complete CP932 text on their own.
  for (int b = 0x20; b <= 0xFF; ++b) passwords.push_back("pw" + AnsiString(1, static_cast<char>(b)));
  for (const bool encode : {true, false}) {
    for (const AnsiString& pw : passwords) {
      SCOPED_TRACE(testing::Message() << encode << " [" << pw << "]");
      TAccountSettings s;
      s.Password = pw;
      s.Encodeing = encode;
      SaveAccount(Root(), "A", scrambler, s);
      EXPECT_EQ(LoadAccount(Root(), "A", scrambler).Password, pw);
      EXPECT_EQ(ReadAccountSetting(Root(), "A", scrambler, "PASSWORD", ""), pw);
      const AnsiString line = RawPasswordLine();
      // Ten characters: the nine of PASSWORD= and the opening quote.
      EXPECT_EQ(line.substr(0, 10), "PASSWORD=\"");
      EXPECT_EQ(line.back(), '"');
      if (encode && !pw.empty()) {
        EXPECT_NE(StoredPassword(), pw);
      }
      if (!encode) {
        EXPECT_EQ(line, "PASSWORD=\"" + pw + "\"");
      }
    }
  }
}

TEST_F(AccountFile, SaveWritesEveryKeyKeepsOthersAndStaysPrivate) {
  // A foreign section and a foreign key must survive the save. POP3 and Extra already being there
  // also decides the key order expected below.
  Put("[Other]\r\nKeep=1\r\n[Mail]\r\nPOP3=old\r\nExtra=x\r\n");
  // Starts with a file others can read, so the 0600 found at the end must come from saving.
  ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
  struct Row {
    int days;
    int stored;
  };
  // The sign is dropped and the result held to 255: -5 is stored as 5, and -300 as 255.
  for (const Row r : {Row{-5, 5}, Row{7, 7}, Row{300, 255}, Row{-300, 255}}) {
    TAccountSettings s;
    s.POP3 = "pop.example.org";
    s.AfterDeleteDays = r.days;
    s.DeleteMode = 2;
    SaveAccount(Root(), "A", scrambler, s);
    const tv::IniFile ini(File());
    EXPECT_EQ(ini.ReadInteger("Mail", "AfterDeleteDays", -1), r.stored) << r.days;
  }
  const tv::IniFile ini(File());
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "1");
  EXPECT_EQ(ini.ReadString("Mail", "Extra", ""), "x");
  // Keys already in the file keep their places, and the missing ones follow them in the order they
  // are written.
  EXPECT_EQ(ini.ReadSection("Mail"),
            (std::vector<AnsiString>{"POP3", "Extra", "SMTP", "USER_ID", "FROM", "PASSWORD", "Encodeing", "SMTPAUTH",
                                     "SMTPPORT", "PopBeforeSmtp", "APOP", "POPPORT", "DeleteMode", "AfterDeleteDays",
                                     "UIDL"}));
  EXPECT_EQ(ini.ReadString("Mail", "UIDL", ""), "1");
  EXPECT_EQ(ini.ReadString("Mail", "DeleteMode", ""), "2");
  struct stat st {};
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(tv::ListDirectory(Root() + "/A").size() == 1u);  // no temporary file left

  // A value that would break its line is refused and the file stays as it was.
  const AnsiString before = *tv::ReadFileBytes(File());
  TAccountSettings bad;
  bad.USER_ID = "a\r\nPOP3=evil";
  EXPECT_THROW(SaveAccount(Root(), "A", scrambler, bad), Exception);
  EXPECT_EQ(*tv::ReadFileBytes(File()), before);
}

// The receive command's reading of the account file, without a server: no job is started by these.
class PopSettings : public AccountFile {
protected:
  // The base set-up comes first, since it creates the account directory and prepares the
  // scrambler. The callbacks only record what the receiver reports, and the password query counts
  // its calls and answers "typed".
  void SetUp() override {
    AccountFile::SetUp();
    tv::SetUIThread();
    app.SetUserName("A");
    receiver.OnStatusText = [this](const AnsiString& t) { status.push_back(t); };
    receiver.OnTransferActionsEnabled = [this](bool on) { actions.push_back(on); };
    receiver.OnPasswordQuery = [this](AnsiString& pw) {
      ++prompts;
      pw = "typed";
      return true;
    };
  }

  // The receiver is built from app and pop, so both must be declared before it; they are then also
  // destroyed after it.
  TAppData app{tmp.Path()};
  TQelPop3 pop;
  TMailReceiver receiver{app, pop, scrambler};
  std::vector<AnsiString> status;
  std::vector<bool> actions;
  int prompts = 0;
};

TEST_F(PopSettings, ValuesAndDeleteModes) {
  struct Row {
    const char* name;
    AnsiString mail;
    int port;
    TPopDeleteMode mode;
    int days;
    bool uidl, apop;
  };
  // Modes 0, 1 and 2 mean delete, keep and delete after some days, and an unknown number such as 7
  // falls back to keep. Zero days is accepted, and both "True" and "1" switch APOP on.
  const Row rows[] = {
      {"only-pop3", "POP3=\r\n", 110, dmDelete, 1, true, false},
      {"mode-0", "PopPort=995\r\nDeleteMode=0\r\n", 995, dmDelete, 1, true, false},
      {"mode-1", "DeleteMode=1\r\nUIDL=0\r\n", 110, dmKeep, 1, false, false},
      {"mode-2", "DeleteMode=2\r\nAfterDeleteDays=255\r\nAPOP=True\r\n", 110, dmAfterDel, 255, true, true},
      {"mode-7", "DeleteMode=7\r\nAfterDeleteDays=0\r\nAPOP=1\r\n", 110, dmKeep, 0, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The stored password keeps the query from being raised, which the prompt count after the loop
    // confirms. The same pop object serves all rows, so each load must overwrite what the previous
    // one set.
    Put("[Mail]\r\nPASSWORD=\"pw\"\r\n" + r.mail);
    ASSERT_TRUE(receiver.LoadPopSettings());
    EXPECT_EQ(pop.Port, r.port);
    EXPECT_EQ(pop.DeleteMode, r.mode);
    EXPECT_EQ(pop.AfterDeleteDays, r.days);
    EXPECT_EQ(pop.UIDL, r.uidl);
    EXPECT_EQ(pop.APOP, r.apop);
    EXPECT_EQ(pop.Password, "pw");
  }
  EXPECT_EQ(prompts, 0);
}

TEST_F(PopSettings, BadValuesStartNoJobAndLeaveTheActionsEnabled) {
  struct Row {
    AnsiString mail;
    AnsiString key;
  };
  // Ports that are no number, too small or above 65535, a mode that is no number, and days above
  // 255 or empty. An empty AfterDeleteDays is an error, whereas a missing one means 1 day.
  const Row rows[] = {
      {"PopPort=abc", "PopPort"},           {"PopPort=0", "PopPort"},
      {"PopPort=70000", "PopPort"},         {"DeleteMode=x", "DeleteMode"},
      {"AfterDeleteDays=300", "AfterDeleteDays"}, {"AfterDeleteDays=", "AfterDeleteDays"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mail);
    Put("[Mail]\r\nPOP3=127.0.0.1\r\n" + r.mail + "\r\n");
    // The recorders collect across calls, so they are emptied for each row.
    status.clear();
    actions.clear();
    receiver.ActionMailReceveExecute();
    EXPECT_EQ(pop.ItemCount(), 0u);
    ASSERT_EQ(status.size(), 1u);
    // The single message must name the offending key.
    EXPECT_NE(status[0].find(r.key), AnsiString::npos);
    // Exactly one call, with true: the actions were not disabled first.
    EXPECT_EQ(actions, std::vector<bool>{true});
  }
  EXPECT_EQ(prompts, 0);
}

TEST_F(PopSettings, EmptyPasswordIsAskedForAndNotStored) {
  Put("[Mail]\r\nPOP3=h\r\nPASSWORD=\"\"\r\nEncodeing=1\r\n");
  const AnsiString before = *tv::ReadFileBytes(File());
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(receiver.LoadPopSettings());
    EXPECT_EQ(prompts, i);  // every receive asks again
    EXPECT_EQ(pop.Password, "typed");
  }
  EXPECT_EQ(*tv::ReadFileBytes(File()), before);
  // When the query is declined, the text it filled in is discarded. Loading still succeeds, with
  // an empty password.
  receiver.OnPasswordQuery = [](AnsiString& pw) {
    pw = "ignored";
    return false;
  };
  ASSERT_TRUE(receiver.LoadPopSettings());
  EXPECT_EQ(pop.Password, "");
}

// The stage tags are tested where real failures bring them (ReceiveTest's end-of-receive statuses).
TEST(ReceiveTexts, ProgressTextsAndEndSounds) {
  const AnsiString head = tv::Sjis(u8"受信中... (Receive 2) ");
  // Sizes and counts of zero must give 0%, not a division by zero.
  EXPECT_EQ(PopProgressText("Receive 2", 0, 0, 0, 0), head + "0% [0.0KB]  Total:  0%");
  // 1024 of 2048 bytes is 50%, and 1 of 8 is 12.5%, rounded up to 13%.
  EXPECT_EQ(PopProgressText("Receive 2", 2048, 1024, 8, 1), head + "50% [2.0KB]  Total:  13%");
  // 1 of 256 bytes is about 0.4%, shown as 0%; 256 bytes are 0.25 KB, shown as 0.3.
  EXPECT_EQ(PopProgressText("Receive 2", 256, 1, 3, 2), head + "0% [0.3KB]  Total:  67%");
  // The counts include the status line and terminator: a whole mail reads as 100%, never more.
  EXPECT_EQ(PopProgressText("Receive 2", 700, 721, 1400, 1421), head + "100% [0.7KB]  Total:  100%");
  using V = std::vector<AnsiString>;
  // The second argument is the number of mails from which the extra sound plays: 2 stays below 3,
  // and 3 reaches it. A limit of 0 turns that sound off, as the last case shows.
  EXPECT_EQ(PopEndSounds(0, 3), (V{"Pop3Zero", "Pop3End"}));
  EXPECT_EQ(PopEndSounds(2, 3), (V{"Pop3End"}));
  EXPECT_EQ(PopEndSounds(3, 3), (V{"Pop3nAbove", "Pop3End"}));
  EXPECT_EQ(PopEndSounds(3, 0), (V{"Pop3End"}));
}

TEST(ReceiveNames, TakenNameMovesToTheNextNumberWithTheTimeReadAgain) {
  TempDir tmp;
  TAppData app(tmp.Path());
  app.SetTransferUser("A");
  const AnsiString inbox = tmp.Path() + "/A/" + tv::Sjis(u8"受信フォルダ");
  ASSERT_TRUE(tv::ForceDirectories(inbox));
  std::int64_t now = 1704159600;
  tv::SetClockForTests([&] { return now; });
  // Occupies the name that the receiver will try first, number 0 at the starting time.
  const AnsiString first = ReceivedMailStem(0);
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/" + first + ".txt", "taken"));
  tv::SetClockForTests([&] { return now + 1; });
  // The name expected in the end: number 1 with the time one second later.
  const AnsiString later = ReceivedMailStem(1);
  int reads = 0;
  // The first reading gives the starting time and each later one a second more. A receiver that
  // raised the number but kept its first time would therefore miss the expected name.
  tv::SetClockForTests([&] { return now + (reads++ > 0 ? 1 : 0); });
  TQelPop3 pop;
  TXorScrambler xs;
  TMailReceiver receiver(app, pop, xs);
  receiver.FM.SetSource("Subject: x\r\n\r\nbody\r\n");
  EXPECT_EQ(receiver.SaveReceivedMail(), later);
  // The clock function refers to local variables of this test, so it is removed before they go out
  // of scope.
  tv::SetClockForTests({});
  EXPECT_EQ(*tv::ReadFileBytes(inbox + "/" + later + ".txt"), "Subject: x\r\n\r\nbody\r\n");
  // The file that held the first name must not have been overwritten.
  EXPECT_EQ(*tv::ReadFileBytes(inbox + "/" + first + ".txt"), "taken");
  EXPECT_EQ(tv::ListDirectory(inbox).size(), 2u);
}

}  // namespace
