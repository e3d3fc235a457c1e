// Receiving 1,000 mails of 10 KB from a private dovecot: our POP3 client against Python's poplib.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mail/QelPop3.h"
#include "platform/core/Threads.h"
#include "tests/mail/DovecotServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMails = 1000;

std::string Mail(int i) {
  std::string text = "From: sender" + std::to_string(i) + "@example.com\nTo: u1@example.com\nSubject: mail " +
                     std::to_string(i) + "\nMessage-ID: <" + std::to_string(i) + "@example.com>\n\n";
  while (text.size() < 10 * 1024) {
    std::string line(75, static_cast<char>('a' + text.size() % 26));
    if (text.size() % 7 == 0) line[0] = '.';  // some lines need dot-stuffing
    text += line + "\n";
  }
  return text;
}

struct Fixture {
  Fixture() {
    std::vector<std::string> mails;
    for (int i = 0; i < kMails; ++i) mails.push_back(Mail(i));
    server.AddMailbox("u1", mails);
    uidl = server.Dir() + "/bench-UIDL.txt";
    tv::SetUIThread();
    // The pause before closing only waits; it would hide the transfer in the figures.
    TTCPComponent::SetTimingForTests(0ms, 0ms);
  }
  tvtest::DovecotServer server;
  std::string uidl;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// One receive job to its end; returns the number of mails fetched.
int ReceiveAll(Fixture& f) {
  TQelPop3 pop;
  pop.Host = "127.0.0.1";
  pop.Port = f.server.Port();
  pop.User = "u1";
  pop.Password = tvtest::DovecotServer::kPassword;
  pop.UIDL_FileName = f.uidl;
  pop.DeleteMode = dmKeep;
  std::vector<AnsiString> kept;
  bool done = false;
  int errors = 0;
  pop.OnPopReceived = [&](TPopItem*, bool& posted, TPopDeleteAction&) {
    kept.push_back(std::move(pop.ReceivedText));
    posted = true;
  };
  pop.OnPopError = [&](TPopItem*, TPopErrorEventType) { ++errors; };
  pop.OnItemDestroy = [&](TPopItem*) { done = true; };
  pop.Receive();
  if (!tv::PumpUntil([&] { return done; }, 120s) || errors) return -1;
  return static_cast<int>(kept.size());
}

void BM_Receive_Ours(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(f.uidl);
    state.ResumeTiming();
    if (ReceiveAll(f) != kMails) state.SkipWithError("receive failed");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_Receive_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiveNothingNew_Ours(benchmark::State& state) {
  Fixture& f = Shared();
  std::filesystem::remove(f.uidl);
  if (ReceiveAll(f) != kMails) state.SkipWithError("first receive failed");
  for (auto _ : state)
    if (ReceiveAll(f) != 0) state.SkipWithError("fetched again");
}
BENCHMARK(BM_ReceiveNothingNew_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer times its own loop, so interpreter start-up stays out of the figure.
void BM_Receive_Poplib(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string script =
      "import poplib, sys, time\n"
      "t = time.perf_counter()\n"
      "p = poplib.POP3('127.0.0.1', int(sys.argv[1]))\n"
      "p.user('u1'); p.pass_(sys.argv[2])\n"
      "count, size = p.stat()\n"
      "p.list(); p.uidl()\n"
      "kept = [b'\\r\\n'.join(p.retr(i)[1]) for i in range(1, count + 1)]\n"
      "p.quit()\n"
      "print(len(kept), time.perf_counter() - t)\n";
  const std::string scriptPath = f.server.Dir() + "/peer.py";
  if (FILE* out = std::fopen(scriptPath.c_str(), "w")) {
    std::fputs(script.c_str(), out);
    std::fclose(out);
  }
  const std::string command = std::string(TARVO_PYTHON) + " " + scriptPath + " " +
                              std::to_string(f.server.Port()) + " " + tvtest::DovecotServer::kPassword;
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    int count = 0;
    double seconds = 0;
    const bool ok = child && std::fscanf(child, "%d %lf", &count, &seconds) == 2;
    if (child) ::pclose(child);
    if (!ok || count != kMails) {
      state.SkipWithError("poplib peer failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_Receive_Poplib)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
