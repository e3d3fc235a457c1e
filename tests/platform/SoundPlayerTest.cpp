// The wave reader and the player: what ALSA's file device receives for files Python's wave module wrote, what
// plays nothing (silently), and a newer sound cutting an older one on a device that paces in real time.
#include "platform/core/SoundPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Files.h"
#include "tests/support/HangGuard.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempDir.h"

namespace {

// A missing file gives an empty string, which the "nothing written" rows at the end of this file
// rely on.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the semicolon, so the bytes are on file when the function
// returns; an older file is replaced.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A WAVE file header and data, for the reader's table.
std::string Riff(const std::string& chunks) {
  // RIFF numbers are little-endian: 8000 is 1F40 in hex and goes out as 40 1F 00 00.
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  // The RIFF size leaves out the first eight bytes but counts the "WAVE" tag, hence the 4. A lone
  // fmt chunk of 24 bytes gives 28.
  return "RIFF" + le32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + chunks;
}
// The default of claimed means "use the real size". Any other value is written as it stands, so a
// header can promise more than the body holds.
std::string Chunk(const std::string& id, const std::string& body, std::uint32_t claimed = 0xFFFFFFFF) {
  const std::uint32_t size = claimed == 0xFFFFFFFF ? static_cast<std::uint32_t>(body.size()) : claimed;
  std::string c = id + std::string{static_cast<char>(size), static_cast<char>(size >> 8),
                                   static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
  c += body;
  // Chunks start on even offsets, so an odd body gets a pad byte that its size does not count: "x"
  // has size 1 and takes two bytes. A chunk with a claimed size gets no pad, so the file ends
  // right after its body.
  if (body.size() % 2 == 1 && claimed == 0xFFFFFFFF) c += '\0';
  return c;
}
std::string Fmt(unsigned tag, unsigned channels, unsigned rate, unsigned bits) {
  // Bytes in one frame: 2 channels of 16 bits give 4, and at 44100 frames a second that makes
  // 176400 bytes a second. The 4-bit mono row comes out as 0 by integer division.
  const unsigned align = channels * bits / 8;
  const unsigned bytesPerSecond = rate * align;
  auto le16 = [](unsigned v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  auto le32 = [](unsigned v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  return Chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(bytesPerSecond) + le16(align) + le16(bits));
}

// Where data claims 4000 bytes but 7 are there, a frame is 4 bytes, so one whole frame "abcd" is
// kept and "efg" is dropped. The cut at 30 bytes leaves 12 of RIFF header, 8 of chunk header and
// 10 of the 16 fmt bytes. In the odd padded row the pad byte must not show up behind "xyz".
TEST(WavReader, PlayableEncodingsAndBrokenFiles) {
  const std::string frames6 = "abcdef";
  struct Case {
    const char* name;
    std::string file;
    bool playable;
    std::string frames;
    int bits = 0;
  } const cases[] = {
      {"pcm16 stereo", Riff(Fmt(1, 2, 44100, 16) + Chunk("data", "abcdefgh")), true, "abcdefgh", 16},
      {"pcm24 mono", Riff(Fmt(1, 1, 48000, 24) + Chunk("data", frames6)), true, frames6, 24},
      {"float32", Riff(Fmt(3, 1, 8000, 32) + Chunk("data", "abcd")), true, "abcd", 32},
      {"a chunk before fmt, odd padded", Riff(Chunk("LIST", "x") + Fmt(1, 1, 8000, 8) + Chunk("data", "xyz")),
       true, "xyz", 8},
      {"data claims more than there is", Riff(Fmt(1, 2, 8000, 16) + Chunk("data", "abcdefg", 4000)), true, "abcd",
       16},
      {"adpcm", Riff(Fmt(2, 1, 8000, 4) + Chunk("data", "abcd")), false, "", 0},
      {"three channels", Riff(Fmt(1, 3, 8000, 8) + Chunk("data", "abc")), false, "", 0},
      {"data before fmt", Riff(Chunk("data", "ab") + Fmt(1, 1, 8000, 8)), false, "", 0},
      {"fmt cut short", Riff(Fmt(1, 1, 8000, 8)).substr(0, 30), false, "", 0},
      {"no data chunk", Riff(Fmt(1, 1, 8000, 8)), false, "", 0},
      {"not RIFF", "RIFX" + Riff(Fmt(1, 1, 8000, 8)).substr(4), false, "", 0},
      {"empty", "", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sound = tv::ParseWav(c.file);
    ASSERT_EQ(sound.has_value(), c.playable);
    // An unplayable file has no sound to look into; the ASSERT above has already compared the
    // outcome.
    if (!sound) continue;
    EXPECT_EQ(sound->Frames, c.frames);
    EXPECT_EQ(sound->Format.BitsPerSample, c.bits);
  }
}

// A device that takes frames at the sound's own speed and records each sound it was opened for. The first period
// of the first sound is held in the device until the test lets it go (or the hang guard runs out).
class PacedOutput : public tv::SoundOutput {
public:
  // Handshake between the device and the test: the device sets Held, the test sets Released, both
  // under Mutex, and Changed serves both directions.
  struct Gate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Held = false;      // the first period is in the device
    bool Released = false;  // the test lets it go
  };
  // Keeps references only, so the list, the mutex and the gate must outlive every output the
  // player makes.
  PacedOutput(std::vector<std::string>& played, std::mutex& mutex, Gate& gate)
      : played_(played), mutex_(mutex), gate_(gate) {}
  bool Open(const tv::WavFormat& f) override {
    format_ = f;
    std::lock_guard<std::mutex> lock(mutex_);
    // One new entry per opened sound; Write appends to the last entry, so the list shows what each
    // sound got to play.
    played_.emplace_back();
    return true;
  }
  bool Write(const char* frames, std::size_t count) override {
    // Sleeps as long as the frames would sound: 400 frames at 8000 a second take 50 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(1000000 * count / static_cast<std::size_t>(format_.SampleRate)));
    bool first = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Must be worked out before the append below, since it tests that the first sound has
      // received nothing yet.
      first = played_.size() == 1 && played_.back().empty();
      // count is in frames, so the byte length is count times the frame size.
      played_.back().append(frames, count * static_cast<std::size_t>(format_.FrameBytes()));
    }
    // The list's mutex is released by now; holding it through the wait would block other users of
    // the list for as long as the gate stays shut.
    if (first) {
      std::unique_lock<std::mutex> lock(gate_.Mutex);
      gate_.Held = true;
      gate_.Changed.notify_all();
      // The wait gives up the gate's lock, so the test can take it to set Released. The predicate
      // covers spurious wake-ups and a release that came first.
      gate_.Changed.wait_for(lock, tvtest::kHangGuard, [&] { return gate_.Released; });
    }
    return true;
  }
  // Write has already spent the playing time and nothing is buffered, so there is nothing to
  // drain, drop or close.
  void Drain() override {}
  void Drop() override {}
  void Close() override {}

private:
  std::vector<std::string>& played_;
  std::mutex& mutex_;
  Gate& gate_;
  tv::WavFormat format_;
};

// The short sound is asked for while the device still holds the first period of the long one, so
// the cut does not depend on how fast the threads run.
TEST(SoundPlayer, NewerSoundCutsTheOneStillPlaying) {
  tvtest::TempDir dir;
  std::string longFrames, shortFrames;
  // The two sounds step by 7 and by 3, so their bytes differ and a mix-up of the frames would
  // show.
  for (int i = 0; i < 16000; ++i) longFrames += static_cast<char>(i * 7);  // 2 s at 8 kHz
  for (int i = 0; i < 2000; ++i) shortFrames += static_cast<char>(i * 3);  // 0.25 s
  Write(dir / "long.wav", Riff(Fmt(1, 1, 8000, 8) + Chunk("data", longFrames)));
  Write(dir / "short.wav", Riff(Fmt(1, 1, 8000, 8) + Chunk("data", shortFrames)));
  std::vector<std::string> played;
  std::mutex mutex;
  PacedOutput::Gate gate;
  // Declared after the list, the mutex and the gate, so it is destroyed before them and its
  // outputs keep valid references.
  tv::SoundPlayer player([&] { return std::make_unique<PacedOutput>(played, mutex, gate); });
  const auto start = std::chrono::steady_clock::now();
  player.Play(dir / "long.wav");
  {
    std::unique_lock<std::mutex> lock(gate.Mutex);
    ASSERT_TRUE(gate.Changed.wait_for(lock, tvtest::kHangGuard, [&] { return gate.Held; })) << "nothing played";
  }
  player.Play(dir / "short.wav");
  // The caller never waits for the sound: a call that did would still be waiting, as the device holds the long
  // one for the whole hang guard.
  EXPECT_LT(std::chrono::steady_clock::now() - start, tvtest::kHangGuard / 2);
  {
    std::lock_guard<std::mutex> lock(gate.Mutex);
    // Set under the gate's lock, so the device cannot check the flag, miss the change and then
    // sleep through the notification.
    gate.Released = true;
  }
  gate.Changed.notify_all();
  ASSERT_TRUE(player.WaitIdle(tvtest::kHangGuard));
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(played.size(), 2u);
  EXPECT_GT(played[0].size(), 0u);
  // Under 8000 of the 16000 bytes, so less than one of its two seconds was played.
  EXPECT_LT(played[0].size(), longFrames.size() / 2);
  // What did play is an unbroken run from the start of the long sound, with no frame of the short
  // one mixed in.
  EXPECT_EQ(played[0], longFrames.substr(0, played[0].size()));
  EXPECT_EQ(played[1], shortFrames);
}

// Through ALSA's default device pointed at a file by a HOME of the test's own.
TEST(SoundPlayer, AlsaFileDeviceGetsExactlyTheFramesOrNothing) {
  tvtest::TempDir dir;
  // Python writes each wave file, reads its frames back and stores them as .raw for the
  // comparison. Byte 20 is the low byte of the format tag, after 12 bytes of RIFF header and 8 of
  // chunk header, so setting it to 2 changes the encoding and leaves the rest alone.
  const std::string script = R"PY(
import sys, wave, struct
d = sys.stdin.read().strip()
def make(name, channels, width, rate, count):
    w = wave.open(d + '/' + name + '.wav', 'wb')
    w.setnchannels(channels); w.setsampwidth(width); w.setframerate(rate)
    w.writeframes(bytes((i * 37 + i // 3) % 256 for i in range(count * channels * width)))
    w.close()
    r = wave.open(d + '/' + name + '.wav', 'rb')
    open(d + '/' + name + '.raw', 'wb').write(r.readframes(r.getnframes()))
make('s16', 2, 2, 44100, 44100 // 5)
make('u8', 1, 1, 8000, 3000)
b = bytearray(open(d + '/u8.wav', 'rb').read())
b[20] = 2  # MS ADPCM
open(d + '/adpcm.wav', 'wb').write(bytes(b))
open(d + '/truncated.wav', 'wb').write(open(d + '/s16.wav', 'rb').read()[:30])
)PY";
  (void)tvtest::RunPython(script, dir.Path());
  const std::string out = dir / "out.raw";
  // The file plugin copies the frames to out and passes them to the null device, so no sound
  // hardware is needed; raw format adds no header.
  const std::string toFile = "pcm.!default { type file; slave.pcm \"null\"; file \"" + out + "\"; format \"raw\" }\n";
  const std::string noCard = "pcm.!default { type hw; card 7 }\n";
  struct Case {
    const char* name;
    const char* file;
    const std::string* asoundrc;  // nullptr: none
    const char* expected;         // raw file of the frames; nullptr: nothing written
  } const cases[] = {
      {"16-bit stereo 44.1 kHz", "s16.wav", &toFile, "s16.raw"},
      {"8-bit mono 8 kHz", "u8.wav", &toFile, "u8.raw"},
      {"missing file", "none.wav", &toFile, nullptr},
      {"truncated header", "truncated.wav", &toFile, nullptr},
      {"ADPCM", "adpcm.wav", &toFile, nullptr},
      {"no card", "u8.wav", &noCard, nullptr},
      {"no .asoundrc", "u8.wav", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string home = dir / "home";
    // A fresh home for each row; otherwise the row without .asoundrc would find the one written
    // for the row before.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    if (c.asoundrc) Write(home + "/.asoundrc", *c.asoundrc);
    // Removes the last row's output, so frames found afterwards come from this row.
    std::filesystem::remove(out);
    const std::string err = dir / "stderr.txt";
    // HOME and XDG_CONFIG_HOME are set for this one command, so the test process keeps its own and
    // the user's ALSA settings stay out.
    const std::string command = "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "' '" TARVO_SOUND_PROBE "' '" +
                                (dir / c.file) + "' >/dev/null 2>'" + err + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // ALSA prints its errors to stderr by default, so an empty file shows that even the failing
    // rows stay silent.
    EXPECT_EQ(ReadAll(err), "");
    if (c.expected) {
      const std::string frames = ReadAll(dir / c.expected);
      // Without this, an empty .raw file and an empty output would compare as equal.
      ASSERT_FALSE(frames.empty());
      // A plain comparison, so a failure prints two sizes and not 35280 bytes of sound.
      EXPECT_TRUE(ReadAll(out) == frames) << ReadAll(out).size() << " bytes, expected " << frames.size();
    } else {
      EXPECT_EQ(ReadAll(out), "");
    }
  }
}

}  // namespace
