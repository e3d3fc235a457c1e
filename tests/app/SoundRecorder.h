// Event sounds as the player receives them: each event's key of section Sound names a file of its own, and the
// recorder turns the path it is handed back into the event's name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/AppData.h"
#include "platform/core/Files.h"
#include "platform/core/SoundPlayer.h"

namespace tvtest {

class SoundRecorder : public tv::SoundPlayerBase {
public:
  static constexpr const char* kEvents[] = {"SmtpStart", "SmtpEnd",  "SmtpErrer", "Pop3Start",
                                            "Pop3End",   "Pop3Errer", "Pop3Zero", "Pop3nAbove"};
  // Names a file in dir for every event and becomes app's player.
  SoundRecorder(TAppData& app, const AnsiString& dir) : app_(app) {
    (void)tv::ForceDirectories(dir);
    for (const char* event : kEvents) {
      const AnsiString path = dir + "/" + event + ".wav";
      (void)tv::WriteFileBytes(path, "RIFF");
      app.WriteIniString("Sound", event, path);
    }
    app.SetSoundPlayer(this);
  }
  ~SoundRecorder() override { app_.SetSoundPlayer(nullptr); }
  SoundRecorder(const SoundRecorder&) = delete;
  SoundRecorder& operator=(const SoundRecorder&) = delete;

  void Play(const AnsiString& path) override {
    const std::size_t slash = path.rfind('/');
    const AnsiString event = path.substr(slash + 1, path.size() - slash - 1 - 4);
    Events.push_back(event);
    if (OnPlay) OnPlay(event);
  }

  std::vector<AnsiString> Events;
  std::function<void(const AnsiString& event)> OnPlay;

private:
  TAppData& app_;
};

}  // namespace tvtest
