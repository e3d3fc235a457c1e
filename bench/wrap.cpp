// Loading and wrapping 10 MB of CP932 text at 72 columns with the Japanese line-break rules; typing at the end
// of a 100 KB line, which must stay well under a frame (16 ms) per key, and into a body holding 50,000 "?" that
// stand for lost characters, which must stay under 1 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>

#include "editor/MailHighlighter.h"
#include "editor/TextEditorEdit.h"
#include "editor/TextEditorStrings.h"
#include "platform/core/CodePage.h"

#ifdef TARVO_HAVE_EDITOR_WIDGET
#include <QApplication>
#include <cstdlib>

#include "editor/widget/TextEditor.h"
#endif
#ifdef TARVO_HAVE_QSCINTILLA
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontInfo>
#include <Qsci/qsciscintilla.h>
#include <cstdlib>
#endif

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

// One paragraph of 100 KB of the Japanese pool without a line break, as a pasted text can be.
const std::string& LongLine() {
  static const std::string line = [] {
    std::mt19937 rng(20261213u);
    std::string s;
    int cols = 0;
    while (s.size() < 100u * 1024) AppendPiece(rng, s, cols);
    return s;
  }();
  return line;
}

// The window-less editor as the compose window sets it up: mail colouring, no word wrap, focused.
class TTypingEditor : public TTextEditorEdit {
public:
  TTypingEditor() {
    SetHighlighter(Highlighter.get());
    InitDrawInfo();
  }
  ~TTypingEditor() override { SetHighlighter(nullptr); }
  bool Focused() const override { return true; }
  std::unique_ptr<TMailHighlighter> Highlighter = THighlighter::Create<TMailHighlighter>();
};

// Types the line anew every 1,000 keys, so the line stays near 100 KB. Checked: the keys land at the end.
template <class TEditor>
void TypeAtEnd(benchmark::State& state, TEditor& e, const std::function<void()>& afterKey) {
  const std::string& line = LongLine();
  std::int64_t typed = 0;
  for (auto _ : state) {
    if (typed % 1000 == 0) {
      state.PauseTiming();
      e.Lines().SetTextStr(line);
      e.SetRowCol(0, 0);
      e.KeyDown(ekEnd, false, false, false);
      state.ResumeTiming();
    }
    e.TypeText(typed % 2 ? "b" : "a");
    if (afterKey) afterKey();
    ++typed;
    if (typed % 1000 == 0 &&
        (e.GetRowString(0).size() != line.size() + 1000 || e.CaretCol() != e.RowDisplayLength(0))) {
      state.SkipWithError("typed text did not land at the end of the line");
      break;
    }
  }
  state.SetItemsProcessed(typed);
}

void BM_TypeLongLine_Ours(benchmark::State& state) {
  TTypingEditor e;
  TypeAtEnd(state, e, {});
}
BENCHMARK(BM_TypeLongLine_Ours)->Unit(benchmark::kMicrosecond);

// A reply to a long Korean text: 50,000 quoted characters CP932 lacks, each a "?" that stands for one, in lines of
// 40. Typing at the top of the body, as an answer is written, costs what the key touches, not what the record
// holds. Checked: every stand-in is still on its "?".
void BM_TypeStandIns_Ours(benchmark::State& state) {
  std::string text;
  TStandInList held;
  while (held.size() < 50000) {
    text += ">";
    for (int k = 0; k < 40; ++k) {
      held.push_back({text.size(), WideString(1, static_cast<char16_t>(0xAC00 + held.size() % 11000))});
      text += "?";
    }
    text += "\r\n";
  }
  // Argument 0: the same body with no "?" standing for anything, the floor the record adds to.
  if (state.range(0) == 0) held.clear();
  TTypingEditor e;
  e.Lines().SetTextStr(text);
  e.ScreenStrings()->SetStandIns(held);
  e.SetRowCol(0, 0);
  std::int64_t typed = 0;
  for (auto _ : state) {
    e.TypeText(typed % 2 ? "b" : "a");
    ++typed;
  }
  const TStandInList after = e.ScreenStrings()->AllStandIns();
  if (after.size() != held.size() || !StandInsFit(e.Lines().GetTextStr(), after))
    state.SkipWithError("the stand-ins did not follow the keys");
  state.SetItemsProcessed(typed);
}
BENCHMARK(BM_TypeStandIns_Ours)->Arg(0)->Arg(50000)->Unit(benchmark::kMicrosecond);

#ifdef TARVO_HAVE_EDITOR_WIDGET
QApplication& App();

// The same with the widget: every key also paints what it changed, offscreen.
void BM_TypeLongLineWidget_Ours(benchmark::State& state) {
  App();
  TTextEditor e;
  auto h = THighlighter::Create<TMailHighlighter>();
  e.SetHighlighter(h.get());
  e.SetCaretBlink(false);
  e.resize(800, 600);
  e.show();
  e.setFocus();
  TypeAtEnd(state, e, [&e] { e.FlushPaint(); });
  e.SetHighlighter(nullptr);
}
BENCHMARK(BM_TypeLongLineWidget_Ours)->Unit(benchmark::kMicrosecond);
#endif

#if defined(TARVO_HAVE_QSCINTILLA) || defined(TARVO_HAVE_EDITOR_WIDGET)
QApplication& App() {
  static int argc = 1;
  static char arg0[] = "bench_wrap";
  static char* argv[] = {arg0, nullptr};
  // Never destroyed: it must outlive every widget, and the process ends right after the run.
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}
#endif

#ifdef TARVO_HAVE_QSCINTILLA
// Peer: a QScintilla editor loading the same characters as UTF-8, character wrap at 72 columns of the same
// monospace font, offscreen.
constexpr int kColumns = 72;

// Display rows a complete character wrap at kColumns gives (half-width characters one column, double-byte ones
// two). The peer breaks before the last character that still fits, not after it; every line, also the empty
// one after a final line end, takes a row.
std::int64_t ExpectedRows(const std::string& cp932) {
  std::int64_t rows = 1;
  int cols = 0, last = 0;
  for (std::size_t i = 0; i < cp932.size();) {
    if (cp932[i] == '\r' || cp932[i] == '\n') {
      i += (cp932[i] == '\r' && i + 1 < cp932.size() && cp932[i + 1] == '\n') ? 2 : 1;
      ++rows;
      cols = 0;
      continue;
    }
    const int w = IsLeadByte(cp932[i]) ? 2 : 1;
    if (cols + w > kColumns) {
      ++rows;
      cols = last;
    }
    cols += w;
    last = w;
    i += static_cast<std::size_t>(w);
  }
  return rows;
}

// Runs every pending event, idle work and painting included, until the event loop has nothing left to do.
void Pump() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  while (d->processEvents(QEventLoop::AllEvents)) {
  }
}

[[nodiscard]] long DisplayRows(const QsciScintilla& e) {
  const long last = e.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) - 1;
  return e.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, last) +
         e.SendScintilla(QsciScintillaBase::SCI_WRAPCOUNT, last);
}

[[nodiscard]] long TextWidth(const QsciScintilla& e, const char* cp932) {
  return e.SendScintilla(QsciScintillaBase::SCI_TEXTWIDTH, QsciScintillaBase::STYLE_DEFAULT,
                         tv::SjisToUtf8(cp932).c_str());
}

// Timed: SCI_SETTEXT, then the event loop until it is empty, so lazy (idle or paint-time) wrapping would be
// counted too; in this version the wrap is already complete when SCI_SETTEXT returns. Checked after every
// iteration: the editor's total display rows (display line of the last line plus its wrap count) equal
// ExpectedRows, and differ from the line count wherever a line is longer than 72 columns.
void WrapQScintilla(benchmark::State& state, int shape) {
  const std::string& text = Text(shape);
  const std::string utf8 = tv::SjisToUtf8(text);
  const std::int64_t expected = ExpectedRows(text);
  App();
  QsciScintilla e;
  QFont font("Noto Sans Mono CJK JP");
  font.setPointSize(12);
  e.setFont(font);
  e.setUtf8(true);
  e.setWrapMode(QsciScintilla::WrapCharacter);
  // The text area is the whole widget: no margins, frame or scroll bars to change its width.
  for (int m = 0; m < 5; ++m) e.setMarginWidth(m, 0);
  e.SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0UL, 0L);
  e.SendScintilla(QsciScintillaBase::SCI_SETMARGINRIGHT, 0UL, 0L);
  e.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  e.setFrameStyle(QFrame::NoFrame);
  // A load, as ours: no undo record.
  e.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
  e.SendScintilla(QsciScintillaBase::SCI_SETCARETPERIOD, 0L);
  const long half = TextWidth(e, "0");
  if (QFontInfo(font).family() != font.family() || half <= 0 || TextWidth(e, "\x93\xFA") != 2 * half ||
      TextWidth(e, "\xB1") != half) {
    state.SkipWithError("Noto Sans Mono CJK JP missing or not one column per half-width character");
    return;
  }
  // Wider than 72 columns, narrower than 73.
  e.resize(static_cast<int>(half * kColumns + half / 2), 600);
  e.show();
  Pump();
  for (auto _ : state) {
    e.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, utf8.c_str());
    Pump();
    state.PauseTiming();
    const long rows = DisplayRows(e);
    e.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    Pump();
    state.ResumeTiming();
    if (rows != expected) {
      state.SkipWithError(("display rows " + std::to_string(rows) + ", a complete wrap gives " +
                           std::to_string(expected)).c_str());
      break;
    }
  }
  // Bytes of the CP932 text, as for ours, so MB/s compare the same text (the UTF-8 copy is larger).
  Report(state, text);
}
#endif

#ifdef TARVO_HAVE_QSCINTILLA
#define TV_PEER(Name, Shape)                                                                      \
  void BM_Wrap##Name##_QScintilla(benchmark::State& s) { WrapQScintilla(s, Shape); }             \
  BENCHMARK(BM_Wrap##Name##_QScintilla)->Unit(benchmark::kMillisecond);
#else
#define TV_PEER(Name, Shape)
#endif

#define TV_SHAPE(Name, Shape)                                                                     \
  void BM_Wrap##Name##_Ours(benchmark::State& s) { WrapOurs(s, Shape); }                         \
  void BM_Wrap##Name##Load_Ours(benchmark::State& s) { LoadOurs(s, Shape); }                     \
  void BM_Wrap##Name##_Memchr(benchmark::State& s) { WrapMemchr(s, Shape); }                     \
  BENCHMARK(BM_Wrap##Name##_Ours)->Unit(benchmark::kMillisecond);                                \
  BENCHMARK(BM_Wrap##Name##Load_Ours)->Unit(benchmark::kMillisecond);                            \
  BENCHMARK(BM_Wrap##Name##_Memchr)->Unit(benchmark::kMillisecond);                              \
  TV_PEER(Name, Shape)
TV_SHAPE(Lines, 0)
TV_SHAPE(Paragraphs, 1)
TV_SHAPE(OneLine, 2)

}  // namespace

BENCHMARK_MAIN();
