// Our JIS decoder and encoder against glibc iconv (ISO-2022-JP to CP932 and back, and from wide text as the
// encoder of outgoing mail uses it) on the same text, and our Base64 decoder.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>

#include "mail/MimeCharSet.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/CodePage.h"

namespace {

// Times character set conversion and Base64 decoding over about 10 MiB of generated text. JisText
// and SjisText build their input once from fixed seeds, so both benchmarks of a pair read the same
// bytes; the wide pair starts from SjisText turned into UTF-16. The iconv benchmark of a pair
// first runs both converters outside the timed loop and gives up with an error when the results
// differ, so its time stands for equal output.
constexpr std::size_t kSize = 10 * 1024 * 1024;

// ASCII words, hiragana and level-1 kanji in CRLF lines, each line closed by ESC ( B.
const std::string& JisText() {
  static const std::string text = [] {
    std::mt19937 random(3);
    std::string out;
    // The last line can start one byte short of kSize and is at most 69 + 22 + 2 = 93 bytes long
    // (a run of eight characters with its two escapes takes 22), so 200 extra bytes avoid a
    // reallocation.
    out.reserve(kSize + 200);
    while (out.size() < kSize) {
      std::string line;
      while (line.size() < 70) {
        switch (random() % 3) {
          case 0:
            line += "Mail text ";
            break;
          case 1:
            line += "\x1B$B";
            // The second byte runs from 0x21 to 0x73, the 83 hiragana of row 0x24.
            for (int i = 0; i < 8; ++i) line += {'\x24', static_cast<char>(0x21 + random() % 0x53)};
            line += "\x1B(B";
            break;
          default:
            line += "\x1B$B";
            for (int i = 0; i < 8; ++i) {
              // First byte 0x30 to 0x4E, second 0x21 to 0x7E: full rows only. Row 0x4F, where
              // level 1 ends partway, stays out because its unassigned cells might not convert.
              line += {static_cast<char>(0x30 + random() % 0x1F), static_cast<char>(0x21 + random() % 0x5E)};
            }
            line += "\x1B(B";
        }
      }
      out += line + "\r\n";
    }
    return out;
  }();
  return text;
}

std::string IconvJisToSjis(iconv_t cd, const std::string& in) {
  // ISO-2022-JP has a shift state and the descriptor is reused for every pass, so it is put back
  // to its initial state first; otherwise a pass that stopped inside a kanji run would affect the
  // next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The result needs no more room than the input: ASCII stays one byte, a JIS pair stays two and
  // the escapes drop out, so a 22-byte run becomes 16.
  std::string out(in.size(), '\0');
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return {};
  // iconv has lowered ol to the room left over, so the difference is the number of bytes written.
  out.resize(out.size() - ol);
  return out;
}

void BM_JisToSjis_Ours(benchmark::State& state) {
  const std::string& text = JisText();
  for (auto _ : state) benchmark::DoNotOptimize(JisToSjis(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_JisToSjis_Iconv(benchmark::State& state) {
  const std::string& text = JisText();
  iconv_t cd = iconv_open("CP932", "ISO-2022-JP");
  if (IconvJisToSjis(cd, text) != JisToSjis(text)) {
    state.SkipWithError("iconv and our decoder disagree");
    iconv_close(cd);
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(IconvJisToSjis(cd, text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  iconv_close(cd);
}

void BM_Base64Decode_Ours(benchmark::State& state) {
  static const std::string text = [] {
    // 7,864,320 raw bytes are a multiple of three and give exactly 10,485,760 Base64 characters,
    // without padding.
    std::string raw(kSize / 4 * 3, '\0');
    std::mt19937 random(9);
    for (char& c : raw) c = static_cast<char>(random());
    const std::string flat = Base64Encode(raw);
    std::string lines;
    // substr shortens the last line to the 40 characters left. The line breaks are part of the
    // input and count in the reported bytes.
    for (std::size_t i = 0; i < flat.size(); i += 76) lines += flat.substr(i, 76) + "\r\n";
    return lines;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}


// CP932 text both encoders carry: ASCII words (no "\" or "~", which the two map differently), hiragana and
// kanji of JIS X 0208 in CRLF lines.
const std::string& SjisText() {
  static const std::string text = [] {
    std::mt19937 random(5);
    std::string out;
    out.reserve(kSize + 200);
    while (out.size() < kSize) {
      std::string line;
      while (line.size() < 70) {
        switch (random() % 3) {
          case 0: line += "Mail text "; break;
          case 1:
            for (int i = 0; i < 8; ++i) line += {'\x82', static_cast<char>(0x9F + random() % 0x53)};
            break;
          default:
            for (int i = 0; i < 8; ++i) {
              const unsigned lead = 0x89 + random() % 0x0F;  // 0x89..0x97: level 1 kanji
              // Gives 0x40 to 0xFC without 0x7F, which is no valid second byte: 0x7E stays, 0x7F
              // becomes 0x80 and 0xFB becomes 0xFC.
              unsigned trail = 0x40 + random() % 0xBC;
              if (trail >= 0x7F) ++trail;
              line += {static_cast<char>(lead), static_cast<char>(trail)};
            }
        }
      }
      out += line + "\r\n";
    }
    return out;
  }();
  return text;
}

// The caller must pass enough room in outSize; when it runs out, iconv fails and the result is
// empty, as for text that cannot be converted.
std::string IconvAll(iconv_t cd, const char* in, std::size_t inSize, std::size_t outSize) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(outSize, '\0');
  char* ip = const_cast<char*>(in);
  std::size_t il = inSize;
  char* op = out.data();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return {};
  // A null input with an output buffer writes the escape back to ASCII if the text ended in
  // another set. It must come before the resize, since it can use up more of ol.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - ol);
  return out;
}

void BM_SjisToJis_Ours(benchmark::State& state) {
  const std::string& text = SjisText();
  bool failed = false;
  for (auto _ : state) benchmark::DoNotOptimize(SjisToJis(text, failed));
  if (failed) state.SkipWithError("text not carried");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SjisToJis_Iconv(benchmark::State& state) {
  const std::string& text = SjisText();
  iconv_t cd = iconv_open("ISO-2022-JP", "CP932");
  bool failed = false;
  // Twice the input is enough because two-byte characters come in runs of at least eight: 16 bytes
  // become 22 with the escapes. Single kanji between ASCII letters would need more, 2 bytes
  // becoming 8.
  if (IconvAll(cd, text.data(), text.size(), text.size() * 2) != SjisToJis(text, failed)) {
    state.SkipWithError("iconv and our encoder disagree");
    iconv_close(cd);
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(IconvAll(cd, text.data(), text.size(), text.size() * 2));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  iconv_close(cd);
}

// Wide text to ISO-2022-JP, the path the encoder of outgoing mail takes.
void BM_WideToJis_Ours(benchmark::State& state) {
  static const WideString wide = tv::ToWide(932, SjisText());
  for (auto _ : state) {
    // Set afresh in each pass, so that a pass starts from the same values whatever the call leaves
    // in them.
    TMimeCharSet charset = mcsISO_2022_JP;
    bool failed = false;
    benchmark::DoNotOptimize(WideToCharsetBytes(wide, charset, failed, false));
  }
  // Counts two bytes per UTF-16 unit, so these rates compare within the wide pair, not with the
  // Shift_JIS one.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wide.size() * 2));
}

void BM_WideToJis_Iconv(benchmark::State& state) {
  static const WideString wide = tv::ToWide(932, SjisText());
  // The byte order is named because the units are passed as they lie in memory, without a byte
  // order mark.
  iconv_t cd = iconv_open("ISO-2022-JP", "UTF-16LE");
  TMimeCharSet charset = mcsISO_2022_JP;
  bool failed = false;
  const char* in = reinterpret_cast<const char*>(wide.data());
  if (IconvAll(cd, in, wide.size() * 2, wide.size() * 4) != WideToCharsetBytes(wide, charset, failed, false)) {
    state.SkipWithError("iconv and our encoder disagree");
    iconv_close(cd);
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(IconvAll(cd, in, wide.size() * 2, wide.size() * 4));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wide.size() * 2));
  iconv_close(cd);
}
}  // namespace

BENCHMARK(BM_SjisToJis_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToJis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideToJis_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideToJis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
