// The wave reader, the player thread and the ALSA output.
#include "platform/core/SoundPlayer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdint>

#include "platform/core/Files.h"

namespace tv {

namespace {

// Wave bytes are parsed into a format and whole frames, and one worker thread plays them through a
// SoundOutput. Play and Stop only set or clear FPending and raise FGeneration under FMutex; Run
// takes the path, and PlayOne does the slow work without the lock. PlayOne compares its generation
// with the current one between short writes, which is how a newer request ends the current sound.
// FWake serves both the worker and callers of WaitIdle.
std::uint32_t U32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Little-endian; the caller must ensure that both bytes exist. Going through unsigned char stops a
// byte of 0x80 or more from being sign-extended over the others: 44 AC reads as 0xAC44, or 44100.
unsigned U16(std::string_view b, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(b[at])) |
         static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

constexpr unsigned kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;

// The fmt chunk as a playable format, or nothing.
std::optional<WavFormat> ParseFormat(std::string_view chunk) {
  if (chunk.size() < 16) return std::nullopt;
  unsigned tag = U16(chunk, 0);
  if (tag == kFormatExtensible) {
    // The extensible form keeps its real tag further in, so it needs a longer chunk before offset
    // 24 may be read.
    if (chunk.size() < 40) return std::nullopt;
    tag = U16(chunk, 24);  // the first two bytes of the sub-format GUID
  }
  WavFormat f;
  f.Channels = static_cast<int>(U16(chunk, 2));
  f.SampleRate = static_cast<int>(U32(chunk, 4));
  f.BitsPerSample = static_cast<int>(U16(chunk, 14));
  const unsigned blockAlign = U16(chunk, 12);
  f.Float = tag == kFormatFloat;
  if (tag != kFormatPcm && tag != kFormatFloat) return std::nullopt;
  // This also catches a sample rate too large for int, which has turned negative by now.
  if (f.Channels < 1 || f.Channels > 2 || f.SampleRate < 1000 || f.SampleRate > 384000) return std::nullopt;
  if (f.Float ? f.BitsPerSample != 32
              : (f.BitsPerSample != 8 && f.BitsPerSample != 16 && f.BitsPerSample != 24 && f.BitsPerSample != 32))
    return std::nullopt;
  // Later code cuts and counts sound in FrameBytes, so a header with another frame size would be
  // played out of step.
  if (blockAlign != static_cast<unsigned>(f.FrameBytes())) return std::nullopt;
  return f;
}

}  // namespace

// Walks the chunks in order and stops at the first "data", which must come after a "fmt ". Unknown
// chunks are skipped, and the length stored in the RIFF header is not consulted.
std::optional<WavSound> ParseWav(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") return std::nullopt;
  std::optional<WavFormat> format;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint64_t size = U32(bytes, at + 4);
    const std::size_t body = at + 8;
    const std::size_t available = bytes.size() - body;
    if (id == "fmt ") {
      if (size > available) return std::nullopt;  // a truncated header
      format = ParseFormat(bytes.substr(body, static_cast<std::size_t>(size)));
      if (!format) return std::nullopt;
    } else if (id == "data") {
      if (!format) return std::nullopt;
      // A claim beyond the end plays what is there, in whole frames.
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, available));
      // With 4-byte frames and 10 bytes left, n drops from 10 to 8.
      n -= n % static_cast<std::size_t>(format->FrameBytes());
      return WavSound{*format, std::string(bytes.substr(body, n))};
    }
    if (size > available) return std::nullopt;
    // Chunks are padded to an even length: a 5-byte body at 20 puts the next chunk at 26. A
    // missing last pad byte leaves at one past the end, which the loop condition handles.
    at = body + static_cast<std::size_t>(size) + (size & 1);
  }
  return std::nullopt;
}

std::optional<WavSound> ReadWavFile(const AnsiString& path) {
  const auto bytes = ReadFileBytes(path);
  if (!bytes) return std::nullopt;
  return ParseWav(*bytes);
}

// ---- ALSA ----

namespace {

// Replaces the library's default handler, which prints to stderr.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// A null pcm_ means closed, and the other methods test for it, so Close may be called repeatedly.
// Call Open only while closed, since it takes over pcm_ without releasing an earlier handle.
class AlsaOutput : public SoundOutput {
public:
  ~AlsaOutput() override { Close(); }
  bool Open(const WavFormat& f) override {
    // The handler is global to the library, so one flag is shared by all outputs.
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(SilentAlsaErrors); });
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    if (f.Float) format = SND_PCM_FORMAT_FLOAT_LE;
    else if (f.BitsPerSample == 8) format = SND_PCM_FORMAT_U8;
    else if (f.BitsPerSample == 16) format = SND_PCM_FORMAT_S16_LE;
    else if (f.BitsPerSample == 24) format = SND_PCM_FORMAT_S24_3LE;
    else if (f.BitsPerSample == 32) format = SND_PCM_FORMAT_S32_LE;
    if (format == SND_PCM_FORMAT_UNKNOWN) return false;
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      pcm_ = nullptr;
      return false;
    }
    // The last two arguments allow resampling in software and ask for a latency of 200000
    // microseconds, or 0.2 seconds.
    if (snd_pcm_set_params(pcm_, format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(f.Channels),
                           static_cast<unsigned>(f.SampleRate), 1, 200000) < 0) {
      Close();
      return false;
    }
    frameBytes_ = static_cast<std::size_t>(f.FrameBytes());
    return true;
  }
  bool Write(const char* frames, std::size_t count) override {
    // The device may take fewer frames than offered: if 2000 of 2205 are taken, the loop goes
    // round again with 205.
    while (pcm_ != nullptr && count > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
      // A successful recovery, from an underrun for instance, returns 0. Nothing advances then,
      // and the same frames are offered again.
      if (n < 0) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (n < 0) return false;
      frames += static_cast<std::size_t>(n) * frameBytes_;
      count -= static_cast<std::size_t>(n);
    }
    return pcm_ != nullptr;
  }
  void Drain() override {
    if (pcm_ != nullptr) snd_pcm_drain(pcm_);
  }
  void Drop() override {
    if (pcm_ != nullptr) snd_pcm_drop(pcm_);
  }
  void Close() override {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

private:
  snd_pcm_t* pcm_ = nullptr;
  std::size_t frameBytes_ = 1;
};

}  // namespace

std::unique_ptr<SoundOutput> MakeAlsaOutput() { return std::make_unique<AlsaOutput>(); }

// ---- player ----

SoundPlayer::SoundPlayer(OutputFactory makeOutput) : FMakeOutput(std::move(makeOutput)) {
  // Started in the body, once the members that Run uses have been constructed.
  FThread = std::thread([this] { Run(); });
}

SoundPlayer::~SoundPlayer() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FQuit = true;
    // Makes a sound in progress stop at its next check, so that the join below does not wait for
    // its full length.
    ++FGeneration;
  }
  FWake.notify_all();
  FThread.join();
}

void SoundPlayer::Play(const AnsiString& path) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // Overwrites a path the worker has not taken yet, so of several quick calls only the last is
    // played.
    FPending = path;
    ++FGeneration;
  }
  // Must be notify_all: a single wake-up could go to a thread in WaitIdle and leave the worker
  // asleep.
  FWake.notify_all();
}

void SoundPlayer::Stop() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FPending.reset();
    ++FGeneration;
  }
  FWake.notify_all();
}

// Returns false when the time runs out first. Both conditions are needed, as a request is first
// pending and then busy.
bool SoundPlayer::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(FMutex);
  return FWake.wait_for(lock, timeout, [this] { return !FBusy && !FPending; });
}

void SoundPlayer::Run() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FQuit || FPending.has_value(); });
    if (FQuit) return;
    const AnsiString path = *FPending;
    FPending.reset();
    // Copied under the same lock as the path, so any later Play or Stop is certain to differ from
    // it.
    const unsigned generation = FGeneration;
    // Set before the lock is released; otherwise WaitIdle could see neither a pending nor a
    // running sound and return too early.
    FBusy = true;
    // PlayOne locks FMutex itself to check the generation, so holding it here would deadlock.
    lock.unlock();
    PlayOne(path, generation);
    lock.lock();
    FBusy = false;
    FWake.notify_all();
  }
}

void SoundPlayer::PlayOne(const AnsiString& path, unsigned generation) {
  const auto replaced = [&] {
    std::lock_guard<std::mutex> lock(FMutex);
    return FGeneration != generation;
  };
  // Reading and opening happen here, never on the caller's thread.
  const auto sound = ReadWavFile(path);
  // Checked again after the read, which may have been slow, so a request already replaced never
  // opens the device.
  if (!sound || sound->Frames.empty() || replaced()) return;
  std::unique_ptr<SoundOutput> out = FMakeOutput ? FMakeOutput() : nullptr;
  if (!out || !out->Open(sound->Format)) return;
  const std::size_t frameBytes = static_cast<std::size_t>(sound->Format.FrameBytes());
  const std::size_t total = sound->Frames.size() / frameBytes;
  // A twentieth of a second, 2205 frames at 44100 Hz, is the most that is written between two
  // checks for a newer request.
  const std::size_t period = std::max<std::size_t>(1, static_cast<std::size_t>(sound->Format.SampleRate) / 20);
  bool cut = false;
  for (std::size_t done = 0; done < total;) {
    if (replaced()) {
      cut = true;
      break;
    }
    const std::size_t n = std::min(period, total - done);
    if (!out->Write(sound->Frames.data() + done * frameBytes, n)) {
      cut = true;
      break;
    }
    done += n;
  }
  if (cut) {
    // Drop discards what is still queued, so a replaced sound falls silent at once; Drain lets a
    // complete one play to its end.
    out->Drop();
  } else {
    out->Drain();
  }
  out->Close();
}

}  // namespace tv
