// Wave files played on a thread of their own: our own RIFF/WAVE reader, an output interface (ALSA in the
// program) and one player thread on which a newer sound cuts the one still playing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/core/Strings.h"

namespace tv {

struct WavFormat {
  int Channels = 0;       // 1 or 2
  int SampleRate = 0;     // frames per second
  int BitsPerSample = 0;  // 8, 16, 24 or 32
  bool Float = false;     // 32-bit IEEE float instead of integer PCM
  [[nodiscard]] int FrameBytes() const { return Channels * BitsPerSample / 8; }
};

struct WavSound {
  WavFormat Format;
  std::string Frames;  // whole frames as stored (little-endian; 8-bit unsigned)
};

// The sound of a WAVE file's bytes; nothing when the header is broken or truncated, or the encoding is not PCM
// 8/16/24/32-bit or 32-bit float in one or two channels. A data chunk that claims more than there is gives
// the whole frames that are there.
[[nodiscard]] std::optional<WavSound> ParseWav(std::string_view bytes);
[[nodiscard]] std::optional<WavSound> ReadWavFile(const AnsiString& path);

// Where the frames go. Used by the player thread only.
class SoundOutput {
public:
  virtual ~SoundOutput() = default;
  // False when the device cannot play the format (then nothing is played).
  virtual bool Open(const WavFormat& format) = 0;
  // Writes whole frames, paced by the device; false when the device failed.
  virtual bool Write(const char* frames, std::size_t count) = 0;
  // Lets what was written play out, or throws it away.
  virtual void Drain() = 0;
  virtual void Drop() = 0;
  virtual void Close() = 0;
};

// ALSA's "default" device; its error messages are silenced, so a machine without sound prints nothing.
[[nodiscard]] std::unique_ptr<SoundOutput> MakeAlsaOutput();

// What plays event sounds: the program's player, or a recorder in tests.
class SoundPlayerBase {
public:
  virtual ~SoundPlayerBase() = default;
  // Returns at once; a newer sound replaces one still playing.
  virtual void Play(const AnsiString& path) = 0;
};

// Plays one sound at a time on its own thread. Play returns at once; a newer sound stops the one playing at
// its next period (about 50 ms of frames).
class SoundPlayer : public SoundPlayerBase {
public:
  using OutputFactory = std::function<std::unique_ptr<SoundOutput>()>;
  explicit SoundPlayer(OutputFactory makeOutput = MakeAlsaOutput);
  ~SoundPlayer() override;
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Plays the file; an unreadable or unplayable file plays nothing (and stops the sound playing).
  void Play(const AnsiString& path) override;
  void Stop();
  // Waits until nothing is playing or queued; false on time-out.
  bool WaitIdle(std::chrono::milliseconds timeout);

private:
  void Run();
  void PlayOne(const AnsiString& path, unsigned generation);

  OutputFactory FMakeOutput;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::optional<AnsiString> FPending;
  unsigned FGeneration = 0;
  bool FBusy = false;
  bool FQuit = false;
  std::thread FThread;
};

}  // namespace tv
