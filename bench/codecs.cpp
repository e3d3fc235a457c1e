// Our JIS decoder against glibc iconv (ISO-2022-JP to CP932) on the same text, and our Base64 decoder.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>

#include "mail/MimeCharSet.h"
#include "mail/QelMimeUtils.h"

namespace {

constexpr std::size_t kSize = 10 * 1024 * 1024;

// ASCII words, hiragana and level-1 kanji in CRLF lines, each line closed by ESC ( B.
const std::string& JisText() {
  static const std::string text = [] {
    std::mt19937 random(3);
    std::string out;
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
            for (int i = 0; i < 8; ++i) line += {'\x24', static_cast<char>(0x21 + random() % 0x53)};
            line += "\x1B(B";
            break;
          default:
            line += "\x1B$B";
            for (int i = 0; i < 8; ++i) {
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
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size(), '\0');
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return {};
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
    std::string raw(kSize / 4 * 3, '\0');
    std::mt19937 random(9);
    for (char& c : raw) c = static_cast<char>(random());
    const std::string flat = Base64Encode(raw);
    std::string lines;
    for (std::size_t i = 0; i < flat.size(); i += 76) lines += flat.substr(i, 76) + "\r\n";
    return lines;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(Base64Decode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_JisToSjis_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JisToSjis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
