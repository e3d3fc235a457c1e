// A burst of 200 mails, one connection each, to a server that answers QUIT 250 ms late and refuses connections
// past 20 (as a mail server with a per-host cap does): our SMTP client, jobs chained as the outbox chains them,
// against Python's smtplib sending the same mails one after another. Counters: refusals and the most
// connections the server had open at once. With TARVO_SMTP_PORT set, both send to that port of 127.0.0.1
// instead (a local mail server run by hand); the failed jobs then count the server's refusals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mail/QelSmtp.h"
#include "platform/core/Threads.h"
#include "tests/mail/SlowQuitSmtpServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMails = 200;
constexpr auto kQuitDelay = 250ms;
constexpr int kServerCap = 20;

std::string Mail() {
  std::string text = "From: me@example.jp\r\nTo: you@example.jp\r\nSubject: burst\r\n\r\n";
  while (text.size() < 2048) text += std::string(70, 'x') + "\r\n";
  return text;
}

int OtherServer() {
  const char* port = std::getenv("TARVO_SMTP_PORT");
  return port ? std::atoi(port) : 0;
}

int PortOf(const tvtest::SlowQuitSmtpServer& server) { return OtherServer() ? OtherServer() : server.Port(); }

void Report(benchmark::State& state, const tvtest::SlowQuitSmtpServer& server) {
  state.SetItemsProcessed(state.iterations() * kMails);
  if (OtherServer()) return;
  state.counters["refused"] = server.Refused();
  state.counters["most_open"] = server.MostOpen();
}

void BM_SendBurst_Ours(benchmark::State& state) {
  tv::SetUIThread();
  // The pause after a job only delays its destroy event, not the next job.
  TTCPComponent::SetTimingForTests(0ms, -1ms);
  tvtest::SlowQuitSmtpServer server(kQuitDelay, kServerCap);
  int failed = 0;
  for (auto _ : state) {
    TQelSmtp smtp;
    smtp.Host = "127.0.0.1";
    smtp.Port = PortOf(server);
    smtp.MailFrom = "me@example.jp";
    smtp.Recipients = {"you@example.jp"};
    smtp.MailText = Mail();
    for (int i = 0; i < kMails; ++i) smtp.AddItem();
    int closed = 0;
    smtp.OnSmtpClosed = [&](TSmtpItem*, bool ok) {
      ++closed;
      failed += ok ? 0 : 1;
      if (TSmtpItem* next = smtp.GetNextItem()) next->Start();
    };
    smtp.GetNextItem()->Start();
    if (!tv::PumpUntil([&] { return closed == kMails; }, 600s)) state.SkipWithError("send stalled");
    state.PauseTiming();
    smtp.OnSmtpClosed = nullptr;
    (void)tv::PumpUntil([&] { return smtp.ItemCount() == 0; }, 60s);
    state.ResumeTiming();
  }
  Report(state, server);
  state.counters["failed"] = failed;
}
BENCHMARK(BM_SendBurst_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer times its own loop, so interpreter start-up stays out of the figure.
void BM_SendBurst_Smtplib(benchmark::State& state) {
  tvtest::SlowQuitSmtpServer server(kQuitDelay, kServerCap);
  const std::string dir = std::filesystem::temp_directory_path() / ("tarvo-bench-send-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string script =
      "import smtplib, sys, time\n"
      "text = open(sys.argv[2], 'rb').read()\n"
      "t = time.perf_counter()\n"
      "sent = 0\n"
      "for i in range(int(sys.argv[3])):\n"
      "    try:\n"
      "        with smtplib.SMTP('127.0.0.1', int(sys.argv[1])) as s:\n"
      "            s.sendmail('me@example.jp', ['you@example.jp'], text)\n"
      "            sent += 1\n"
      "    except smtplib.SMTPException:\n"
      "        pass\n"
      "print(sent, time.perf_counter() - t)\n";
  if (FILE* out = std::fopen((dir + "/peer.py").c_str(), "w")) {
    std::fputs(script.c_str(), out);
    std::fclose(out);
  }
  if (FILE* out = std::fopen((dir + "/mail.txt").c_str(), "w")) {
    std::fputs(Mail().c_str(), out);
    std::fclose(out);
  }
  const std::string command = std::string(TARVO_PYTHON) + " " + dir + "/peer.py " + std::to_string(PortOf(server)) +
                              " " + dir + "/mail.txt " + std::to_string(kMails);
  int failed = 0;
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    int count = 0;
    double seconds = 0;
    const bool ok = child && std::fscanf(child, "%d %lf", &count, &seconds) == 2;
    if (child) ::pclose(child);
    if (!ok) {
      state.SkipWithError("smtplib peer failed");
      break;
    }
    failed += kMails - count;
    state.SetIterationTime(seconds);
  }
  Report(state, server);
  state.counters["failed"] = failed;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SendBurst_Smtplib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
