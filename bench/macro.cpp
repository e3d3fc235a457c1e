// Macro interpreter speed against Python 3: three loops of 1,000,000 iterations written in both languages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "macro/P2sHost.h"
#include "platform/core/Threads.h"
#ifdef TARVO_BENCH_QT
#include <QCoreApplication>

#include "macro/ui/MacroUiServices.h"
#endif

namespace {

// Scales the reported item count only: the loops spell out 1000000 in their own text and the
// checksums hold for that bound, so all of these have to change together.
constexpr long kIterations = 1000000;

// Both programs must do the same work and reach the same result: the macro passes it to Out once,
// the Python loop leaves it in r for the harness to print.
struct TWorkload {
  const char* Macro;
  const char* Python;  // the loop; the harness times it and prints the checksum
  const char* Checksum;
};

// The macro relies on s starting at zero, which Python has to spell out. i * i reaches 10^12 on
// the last pass, beyond 32 bits, so both sides need the full product for the checksums to agree.
const TWorkload kIntLoop = {
    "var i, s: integer;\r\n"
    "begin\r\n"
    "  for i := 1 to 1000000 do begin\r\n"
    "    s := (s + i * i) mod 1000003;\r\n"
    "    if i mod 2 = 0 then s := s + 1\r\n"
    "  end;\r\n"
    "  Out(IntToStr(s))\r\n"
    "end.\r\n",
    "s = 0\n"
    "for i in range(1, 1000001):\n"
    "    s = (s + i * i) % 1000003\n"
    "    if i % 2 == 0: s = s + 1\n"
    "r = s\n",
    "499995"};

// Copy counts from 1 and Python slices from 0, so both cuts drop the first 99 characters; find
// returns -1 for no match, and the + 1 turns that into Pos's 0. The first cut comes at i = 103,
// when t grows from 198 to 201 characters and is left with 102.
const TWorkload kStrings = {
    "var i, c: integer; t: string;\r\n"
    "begin\r\n"
    "  for i := 1 to 1000000 do begin\r\n"
    "    t := t + IntToStr(i);\r\n"
    "    if Length(t) > 200 then t := Copy(t, 100, Length(t));\r\n"
    "    c := c + Pos('7', t) + Length(t)\r\n"
    "  end;\r\n"
    "  Out(IntToStr(c))\r\n"
    "end.\r\n",
    "t = ''\n"
    "c = 0\n"
    "for i in range(1, 1000001):\n"
    "    t = t + str(i)\n"
    "    if len(t) > 200: t = t[99:]\n"
    "    c = c + t.find('7') + 1 + len(t)\n"
    "r = c\n",
    "168848686"};

// The checksum can be worked out by hand: the lengths give 9 * 1 + 90 * 2 + 999901 * 3 = 2999892,
// and the positions of '9' add up to 503 over each full cycle of i mod 1000, so 503000 in all;
// together 3502892.
const TWorkload kCalls = {
    "var i, c: integer;\r\n"
    "begin\r\n"
    "  for i := 1 to 1000000 do\r\n"
    "    c := c + Length(Copy(IntToStr(i), 1, 3)) + Pos('9', IntToStr(i mod 1000));\r\n"
    "  Out(IntToStr(c))\r\n"
    "end.\r\n",
    "c = 0\n"
    "for i in range(1, 1000001):\n"
    "    c = c + len(str(i)[0:3]) + str(i % 1000).find('9') + 1\n"
    "r = c\n",
    "3502892"};

#ifdef TARVO_BENCH_QT
// QCoreApplication keeps referring to argc and argv for its whole life, so they are static too.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "bench_macro";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}
#endif

void RunOurs(benchmark::State& state, const TWorkload& w) {
  tv::SetUIThread();
#ifdef TARVO_BENCH_QT
  (void)App();
  // Declared before the host that is given its address, so it is destroyed after it.
  TMacroHeadlessServices services;  // the application's pump hook
  TP2sHost host(&services);
#else
  TP2sHost host;
#endif
  for (auto _ : state) {
    // The check below wants exactly one output line, so a line left from the previous pass would
    // fail it.
    host.Output.clear();
    const auto r = host.Run(w.Macro);
    if (r.End != TP2sHost::reOk || host.Output.size() != 1 || host.Output[0] != w.Checksum) {
      state.SkipWithError(("macro gave " + (host.Output.empty() ? r.Message : host.Output[0])).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kIterations);
}

void RunPython(benchmark::State& state, const TWorkload& w) {
  const std::string path = "/tmp/bench_macro_" + std::to_string(::getpid()) + ".py";
  {
    // The inner block closes the file, which flushes the script before an interpreter reads it.
    std::ofstream f(path);
    f << "import time\n"
      << "t0 = time.perf_counter()\n"
      << w.Python << "print(r, time.perf_counter() - t0)\n";
  }
  for (auto _ : state) {
    FILE* child = ::popen((std::string(TARVO_PYTHON) + " " + path).c_str(), "r");
    char line[256] = {};
    const bool read = child && std::fgets(line, sizeof line, child);
    if (child) ::pclose(child);
    char checksum[64] = {};
    double seconds = 0;
    if (!read || std::sscanf(line, "%63s %lf", checksum, &seconds) != 2 || std::string(checksum) != w.Checksum) {
      state.SkipWithError((std::string("python gave ") + line).c_str());
      // Not a return: the script still has to be removed.
      break;
    }
    // The script's own figure is reported, so interpreter start-up stays out; this needs
    // UseManualTime on the registration.
    state.SetIterationTime(seconds);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kIterations);
}

void BM_IntLoop_Ours(benchmark::State& s) { RunOurs(s, kIntLoop); }
void BM_IntLoop_Python(benchmark::State& s) { RunPython(s, kIntLoop); }
void BM_Strings_Ours(benchmark::State& s) { RunOurs(s, kStrings); }
void BM_Strings_Python(benchmark::State& s) { RunPython(s, kStrings); }
void BM_Calls_Ours(benchmark::State& s) { RunOurs(s, kCalls); }
void BM_Calls_Python(benchmark::State& s) { RunPython(s, kCalls); }

// ---- Scaling probes (ours alone): cost per iteration as the body grows, blocks nest and arguments nest ----

constexpr long kProbeIterations = 100000;

void RunProbe(benchmark::State& state, const std::string& body) {
  tv::SetUIThread();
  TP2sHost host;
  const std::string program = "var i, s: integer; begin for i := 1 to " + std::to_string(kProbeIterations) +
                              " do begin " + body + " end; Out(IntToStr(s)) end";
  for (auto _ : state) {
    host.Output.clear();
    const auto r = host.Run(program);
    if (r.End != TP2sHost::reOk) {
      state.SkipWithError(("probe failed: " + r.Message).c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kProbeIterations);
}

// The same statement 1, 2 or 4 times.
void BM_Probe_BodyLength(benchmark::State& state) {
  std::string body;
  for (long k = 0; k < state.range(0); ++k) body += "s := (s + i * 3) mod 1000003; ";
  RunProbe(state, body);
}
// One statement inside 1 to 8 nested BEGIN..END blocks.
void BM_Probe_BlockDepth(benchmark::State& state) {
  std::string body;
  for (long k = 0; k < state.range(0); ++k) body += "begin ";
  body += "s := (s + i * 3) mod 1000003";
  for (long k = 0; k < state.range(0); ++k) body += " end";
  RunProbe(state, body);
}
// One assignment whose value is 1 to 8 nested calls deep.
void BM_Probe_ArgDepth(benchmark::State& state) {
  std::string value = "IntToStr(i)";
  // Depth 1 is IntToStr alone and depth 3 is Copy(Copy(IntToStr(i), 1, 9), 1, 9). i has at most 6
  // digits, so each Copy returns its whole input and the sum is the same at every depth.
  for (long k = 1; k < state.range(0); ++k) value = "Copy(" + value + ", 1, 9)";
  RunProbe(state, "s := (s + Length(" + value + ")) mod 1000003");
}

BENCHMARK(BM_Probe_BodyLength)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Probe_BlockDepth)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Probe_ArgDepth)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_IntLoop_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IntLoop_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Strings_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Strings_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Calls_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Calls_Python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
