// Loading and wrapping 10 MB of CP932 text at 72 columns with the Japanese line-break rules.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "editor/TextEditorStrings.h"

namespace {

constexpr std::size_t kSize = 10u << 20;

// A small pool of CP932 characters: kanji, hiragana, katakana, punctuation, half-width kana and ASCII words.
const char* const kJapanese[] = {"\x93\xFA", "\x96\x7B", "\x8C\xEA", "\x82\xCC", "\x82\xF0", "\x82\xC9",
                                 "\x82\xAA", "\x83\x65", "\x83\x4C", "\x83\x58", "\x83\x67", "\x81\x41",
                                 "\x81\x42", "\x81\x75", "\x81\x76", "\x81\x5B", "\xB1", "\xB2"};
const char* const kWords[] = {"mail", "the", "text", "wrap", "OK", "2024", "http", "a"};

void AppendPiece(std::mt19937& rng, std::string& s, int& cols) {
  if (rng() % 4 == 0) {
    const char* w = kWords[rng() % 8];
    s += w;
    s += ' ';
    cols += static_cast<int>(std::strlen(w)) + 1;
  } else {
    const char* j = kJapanese[rng() % 18];
    s += j;
    cols += static_cast<int>(std::strlen(j));
  }
}

std::string MakeText(int shape) {
  std::mt19937 rng(20240611u + static_cast<unsigned>(shape));
  std::string s;
  s.reserve(kSize + 64);
  while (s.size() < kSize) {
    int cols = 0;
    if (shape == 0) {
      const int target = 40 + static_cast<int>(rng() % 37);
      while (cols < target) AppendPiece(rng, s, cols);
      s += "\r\n";
    } else if (shape == 1) {
      const std::size_t target = 2048 + rng() % (18 * 1024);
      const std::size_t start = s.size();
      while (s.size() - start < target) AppendPiece(rng, s, cols);
      s += "\r\n";
    } else {
      while (s.size() < kSize) AppendPiece(rng, s, cols);
    }
  }
  return s;
}

const std::string& Text(int shape) {
  static std::string texts[3];
  if (texts[shape].empty()) texts[shape] = MakeText(shape);
  return texts[shape];
}

std::int64_t Characters(const std::string& s) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += IsLeadByte(s[i]) ? 2 : 1) ++n;
  return n;
}

class TBenchEditor : public TTextEditorHost {
public:
  TBenchEditor() : Store(std::make_shared<TTextEditorScreenStrings>()), Lines(*this) {
    Store->AddEditor(this);
    auto& w = Store->WrapOption();
    w.SetWrapByte(72);
    w.SetLeading(true);
    w.SetFollowPunctuation(true);
    w.SetWordBreak(true);
    Store->SetWordWrap(true);
  }
  ~TBenchEditor() override { Store->RemoveEditor(this); }
  TTextEditorScreenStrings* ScreenStrings() override { return Store.get(); }
  std::int32_t CaretRow() const override { return 0; }
  std::int32_t CaretCol() const override { return 0; }
  void SetRow(std::int32_t) override {}
  void SetCol(std::int32_t) override {}
  void SetCaretByOffset(std::int32_t, std::int32_t) override {}
  THighlighter* ActiveHighlighter() override { return nullptr; }
  std::int32_t RowHeight() const override { return 16; }
  std::int32_t ScreenHeight() const override { return 1080; }
  std::shared_ptr<TTextEditorScreenStrings> Store;
  TTextEditorStrings Lines;
};

void Report(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Characters(text));
}

void WrapOurs(benchmark::State& state, int shape) {
  const std::string& text = Text(shape);
  for (auto _ : state) {
    TBenchEditor e;
    e.Lines.SetTextStr(text);
    benchmark::DoNotOptimize(e.Store->Count());
  }
  Report(state, text);
}

void LoadOurs(benchmark::State& state, int shape) {
  const std::string& text = Text(shape);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tarvo-bench-wrap-" + std::to_string(getpid()) + "-" + std::to_string(shape)))
                               .string();
  std::ofstream(path, std::ios::binary) << text;
  for (auto _ : state) {
    TBenchEditor e;
    e.Lines.LoadFromFile(path);
    benchmark::DoNotOptimize(e.Store->Count());
  }
  std::filesystem::remove(path);
  Report(state, text);
}

// Lower bound: one memchr pass for the line ends over the same bytes.
void WrapMemchr(benchmark::State& state, int shape) {
  const std::string& text = Text(shape);
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
      ++lines;
      ++p;
    }
    benchmark::DoNotOptimize(lines);
  }
  Report(state, text);
}

#define TV_SHAPE(Name, Shape)                                                                     \
  void BM_Wrap##Name##_Ours(benchmark::State& s) { WrapOurs(s, Shape); }                         \
  void BM_Wrap##Name##Load_Ours(benchmark::State& s) { LoadOurs(s, Shape); }                     \
  void BM_Wrap##Name##_Memchr(benchmark::State& s) { WrapMemchr(s, Shape); }                     \
  BENCHMARK(BM_Wrap##Name##_Ours)->Unit(benchmark::kMillisecond);                                \
  BENCHMARK(BM_Wrap##Name##Load_Ours)->Unit(benchmark::kMillisecond);                            \
  BENCHMARK(BM_Wrap##Name##_Memchr)->Unit(benchmark::kMillisecond);
TV_SHAPE(Lines, 0)
TV_SHAPE(Paragraphs, 1)
TV_SHAPE(OneLine, 2)

}  // namespace

BENCHMARK_MAIN();
