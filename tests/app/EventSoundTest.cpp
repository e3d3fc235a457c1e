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
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "tests/app/SoundRecorder.h"
#include "tests/mail/DovecotServer.h"
#include "tests/support/TempDir.h"

namespace {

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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.Paths.clear();
    if (c.value) app.WriteIniString("Sound", "SmtpStart", *c.value);
    app.PlayEventSound("SmtpStart");
    EXPECT_EQ(player.Paths, c.plays ? std::vector<AnsiString>{wav} : std::vector<AnsiString>{});
  }
}

TEST(EventSound, ReceiveEndSoundsByCountAndAbove) {
  tvtest::DovecotServer server;
  tv::SetUIThread();
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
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
    ASSERT_TRUE(tv::PumpUntil([] { return tv::LiveWorkers() == 0; }, std::chrono::milliseconds(5000)));
  }
  TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
}

}  // namespace
