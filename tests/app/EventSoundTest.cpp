// Event sounds: which key plays what, and the receive's end sounds by the number received and Above, recorded
// through the player against a private dovecot.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailStore.h"
#include "mail/QelPop3.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "tests/app/SoundRecorder.h"
#include "tests/mail/DovecotServer.h"
#include "tests/support/TempDir.h"

namespace {

// Puts a recording player in place of real sound output and compares what was played, in order.
// PathRecorder serves the tests that call the sound functions directly. The receive tests use
// SoundRecorder instead and need a fixed sequence: folders, ini keys, mailbox and account are in
// place before ActionMailReceveExecute, then PumpUntil runs until the transfer actions are enabled
// again. Only after that are the events compared, and the worker threads must be gone before the
// test's objects are destroyed.
struct PathRecorder : tv::SoundPlayerBase {
  void Play(const AnsiString& path) override { Paths.push_back(path); }
  std::vector<AnsiString> Paths;
};

TEST(EventSound, KeyNamesAnExistingFileOrNothingPlays) {
  tvtest::TempDir dir;
  TAppData app(dir.Path());
  PathRecorder player;
  const AnsiString wav = dir / "ding.wav";
  ASSERT_TRUE(tv::WriteFileBytes(wav, "RIFF"));
  AnsiString windowsForm = wav;
  // The stored value uses backslashes, yet the player must be handed the path with slashes: the
  // expected list below holds wav for this row too.
  for (char& c : windowsForm)
    if (c == '/') c = '\\';
  struct Case {
    const char* name;
    std::optional<AnsiString> value;  // nullopt: no key
    bool plays;
  } const cases[] = {
      {"no key", std::nullopt, false},
      {"file", wav, true},
      {"stored in Windows form", windowsForm, true},
      {"empty key", AnsiString(), false},
      {"missing file", dir / "gone.wav", false},
      {"a directory", dir.Path(), false},
  };
  app.PlayEventSound("SmtpStart");  // no player yet: nothing happens
  app.SetSoundPlayer(&player);
  // The rows share one ini file and a key once written is never removed, so the row without a key
  // has to come first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.Paths.clear();
    if (c.value) app.WriteIniString("Sound", "SmtpStart", *c.value);
    app.PlayEventSound("SmtpStart");
    EXPECT_EQ(player.Paths, c.plays ? std::vector<AnsiString>{wav} : std::vector<AnsiString>{});
  }
}

// A header-check list: the first entry whose field holds its text plays its sound, the raw field or its
// decoded words; the body and a missing field never match.
TEST(EventSound, HeaderCheckSoundOfTheFirstMatchingEntry) {
  tvtest::TempDir dir;
  TAppData app(dir.Path());
  PathRecorder player;
  app.SetSoundPlayer(&player);
  std::vector<AnsiString> sounds;
  for (const char* name : {"empty", "boss", "important", "ml"}) {
    sounds.push_back(dir / (std::string(name) + ".wav"));
    ASSERT_TRUE(tv::WriteFileBytes(sounds.back(), "RIFF"));
  }
  // The three lists run in parallel: entry i is headers[i], texts[i] and sounds[i]. Entry 0 has an
  // empty text, which a plain substring search would find in any From field, yet a mail from boss@
  // must give entry 1. Entry 3 shows that a field name may carry its colon and differ in case.
  const std::vector<AnsiString> headers{"From", "From", "Subject", "x-ml-name:"};
  const std::vector<AnsiString> texts{"", "boss@", tv::Sjis(u8"重要"), "tarvo-ml"};
  struct Row {
    const char* name;
    AnsiString mail;
    // List order decides, not the order in the mail: in first-entry-wins the Subject for entry 2
    // stands above the From for entry 1, and 1 is the answer.
    int entry;  // -1: none
  } const rows[] = {
      {"raw-from", "From: Boss <boss@example.jp>\r\nSubject: hi\r\n\r\nbody\r\n", 1},
      {"encoded-subject", "Subject: =?ISO-2022-JP?B?GyRCPUVNVyRKJCpDTiRpJDsbKEI=?=\r\n\r\nb\r\n", 2},
      {"raw-cp932-subject", "Subject: " + tv::Sjis(u8"【重要】") + "\r\n\r\nb\r\n", 2},
      {"name-with-colon-any-case", "X-ML-Name: tarvo-ml\r\n\r\nb\r\n", 3},
      {"folded-between-words", "X-Ml-Name: list\r\n tarvo-ml\r\n\r\nb\r\n", 3},
      {"first-entry-wins", "Subject: " + tv::Sjis(u8"重要") + "\r\nFrom: boss@example.jp\r\n\r\nb\r\n", 1},
      {"text-in-body-only", "Subject: hi\r\n\r\nboss@example.jp tarvo-ml\r\n", -1},
      {"header-only-mail", "From: boss@example.jp\r\n", 1},
      {"no-such-field", "To: boss@example.jp\r\n\r\nb\r\n", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    player.Paths.clear();
    EXPECT_EQ(PlayHeaderSound(app, headers, texts, sounds, r.mail), r.entry);
    // -1 has to be caught before it is used as an index into sounds.
    EXPECT_EQ(player.Paths, r.entry < 0 ? std::vector<AnsiString>{} : std::vector<AnsiString>{sounds[r.entry]});
  }
}

// A received mail whose header matches the receive list plays the entry's sound between the run's own sounds.
TEST(EventSound, ReceivedMailPlaysItsHeaderCheckSound) {
  tvtest::DovecotServer server;
  tv::SetUIThread();
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  tvtest::TempDir dir;
  TAppData app(dir.Path());
  TMailStore store(app);
  TQelPop3 pop;
  TXorScrambler scrambler;
  SetupMainScrambler(scrambler);
  (void)AddUserFolders(store.Tree, dir.Path(), "A");
  ASSERT_TRUE(tv::ForceDirectories(dir / "work/Attach"));
  app.SetUserName("A");
  tvtest::SoundRecorder recorder(app, dir / "sounds");
  ASSERT_TRUE(tv::WriteFileBytes(dir / "sounds/Urgent.wav", "RIFF"));
  // The count key is spelled SountCount and has to be written that way. The entries it counts are
  // numbered from 1, so a count of 1 goes with Header1, String1 and Sound1.
  app.WriteIniString("Pop3HeaderSound", "SountCount", "1");
  app.WriteIniString("Pop3HeaderSound", "Header1", "Subject");
  app.WriteIniString("Pop3HeaderSound", "String1", "urgent");
  app.WriteIniString("Pop3HeaderSound", "Sound1", dir / "sounds/Urgent.wav");
  // Only the middle of the three mails matches, so Urgent must be heard once and not for its
  // neighbours.
  server.AddMailbox("u1", {"Subject: calm\n\nbody\n", "Subject: urgent report\n\nbody\n", "Subject: calm\n\nb\n"});
  TAccountSettings s;
  s.POP3 = "127.0.0.1";
  s.POPPORT = std::to_string(server.Port());
  s.USER_ID = "u1";
  s.Password = tvtest::DovecotServer::kPassword;
  SaveAccount(dir.Path(), "A", scrambler, s);
  TMailReceiver receiver(app, pop, scrambler, &store);
  bool ended = false;
  // Latches on the first call with true. Calls with false leave it alone, so disabling the actions
  // at the start of a run does not count as its end.
  receiver.OnTransferActionsEnabled = [&](bool on) { ended = ended || on; };
  receiver.ActionMailReceveExecute();
  ASSERT_TRUE(tv::PumpUntil([&] { return ended; }, std::chrono::milliseconds(15000))) << server.Log();
  EXPECT_EQ(recorder.Events, (std::vector<AnsiString>{"Pop3Start", "Urgent", "Pop3End"}));
  // The end of the transfer does not mean the threads have finished. Leaving the test earlier
  // would destroy receiver, pop and store while a worker might still use them.
  ASSERT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, std::chrono::milliseconds(5000)));
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
}

TEST(EventSound, ReceiveEndSoundsByCountAndAbove) {
  tvtest::DovecotServer server;
  tv::SetUIThread();
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  // With Above set to 10, 12 mails add Pop3nAbove, 9 add nothing and 0 adds Pop3Zero. The extra
  // sound comes before Pop3End, which closes each run.
  struct Case {
    int mails;
    std::vector<AnsiString> sounds;
  } const cases[] = {
      {12, {"Pop3Start", "Pop3nAbove", "Pop3End"}},
      {9, {"Pop3Start", "Pop3End"}},
      {0, {"Pop3Start", "Pop3Zero", "Pop3End"}},
  };
  int user = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mails);
    tvtest::TempDir dir;
    TAppData app(dir.Path());
    TMailStore store(app);
    TQelPop3 pop;
    TXorScrambler scrambler;
    SetupMainScrambler(scrambler);
    (void)AddUserFolders(store.Tree, dir.Path(), "A");
    ASSERT_TRUE(tv::ForceDirectories(dir / "work/Attach"));
    app.SetUserName("A");
    app.WriteIniString("Sound", "Above", "10");
    tvtest::SoundRecorder recorder(app, dir / "sounds");
    // The server is shared by all cases, so each gets a mailbox of its own, u1 to u3, and counts
    // only its own mails.
    const std::string name = "u" + std::to_string(++user);
    std::vector<std::string> mails;
    for (int i = 0; i < c.mails; ++i) mails.push_back("Subject: " + std::to_string(i) + "\n\nbody\n");
    server.AddMailbox(name, mails);
    TAccountSettings s;
    s.POP3 = "127.0.0.1";
    s.POPPORT = std::to_string(server.Port());
    s.USER_ID = name;
    s.Password = tvtest::DovecotServer::kPassword;
    SaveAccount(dir.Path(), "A", scrambler, s);
    TMailReceiver receiver(app, pop, scrambler, &store);
    bool ended = false;
    receiver.OnTransferActionsEnabled = [&](bool on) { ended = ended || on; };
    receiver.ActionMailReceveExecute();
    ASSERT_TRUE(tv::PumpUntil([&] { return ended; }, std::chrono::milliseconds(15000))) << server.Log();
    EXPECT_EQ(recorder.Events, c.sounds);
    EXPECT_EQ(receiver.ReceivedCount, c.mails);
    // Waits inside the loop, because this case's receiver, pop and store go away at the end of
    // each pass.
    ASSERT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, std::chrono::milliseconds(5000)));
  }
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
}

}  // namespace
