// Receiving 1,000 mails of 10 KB from a private dovecot and a private GNU mailutils pop3d: our POP3 client
// against Python's poplib; the whole receive with decode and durable store; the cost of known ids; the memory a
// mail at the 128 MiB cap costs. Both servers announce PIPELINING, so our rows pipeline unless they say
// "OneAtATime".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailStore.h"
#include "mail/QelPop3.h"
#include "mail/XorScrambler.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "tests/mail/DovecotServer.h"
#include "tests/mail/MailutilsServer.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/ScriptedServer.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMails = 1000;
constexpr int kNewMails = 100;
constexpr int kKnownIds = 10000;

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

std::vector<std::string> Mails(int count) {
  std::vector<std::string> mails;
  for (int i = 0; i < count; ++i) mails.push_back(Mail(i));
  return mails;
}

void Setup() {
  tv::SetUIThread();
  // The pause before closing only waits; it would hide the transfer in the figures.
  TTCPComponent::SetTimingForTests(0ms, 0ms);
}

// Mailbox "u1": 1,000 mails; "u2": 100 mails, received with 0 or 10,000 other ids known.
struct Dovecot {
  Dovecot() {
    Setup();
    server.AddMailbox("u1", Mails(kMails));
    server.AddMailbox("u2", Mails(kNewMails));
    uidl = server.Dir() + "/bench-UIDL.txt";
  }
  tvtest::DovecotServer server;
  std::string uidl;
};

struct Mailutils {
  Mailutils() {
    Setup();
    server.AddMailbox("u1", Mails(kMails));
    dir = std::filesystem::temp_directory_path() / ("tarvo-bench-mu-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    uidl = dir + "/bench-UIDL.txt";
  }
  ~Mailutils() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  tvtest::MailutilsServer server;
  std::string dir, uidl;
};

Mailutils& TheMailutils() {
  static Mailutils fixture;
  return fixture;
}

// One receive job to its end; returns the number of mails fetched.
int ReceiveAll(int port, const std::string& user, const std::string& password, const std::string& uidl) {
  TQelPop3 pop;
  pop.Host = "127.0.0.1";
  pop.Port = port;
  pop.User = user;
  pop.Password = password;
  pop.UIDL_FileName = uidl;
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
  if (!tv::PumpUntil([&] { return done; }, 600s) || errors) return -1;
  return static_cast<int>(kept.size());
}

int ReceiveAll(Dovecot& f, const std::string& user = "u1") {
  return ReceiveAll(f.server.Port(), user, tvtest::DovecotServer::kPassword, f.uidl);
}

// The server's first pass over a new mailbox builds its index: one receive of each before any row is timed, so
// the row that runs first does not pay it.
Dovecot& TheDovecot() {
  static Dovecot fixture;
  static const bool warm = [] {
    for (const char* user : {"u1", "u2"}) {
      (void)ReceiveAll(fixture, user);
      std::filesystem::remove(fixture.uidl);
    }
    return true;
  }();
  (void)warm;
  return fixture;
}

void BM_Receive_Ours(benchmark::State& state) {
  Dovecot& f = TheDovecot();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(f.uidl);
    state.ResumeTiming();
    if (ReceiveAll(f) != kMails) state.SkipWithError("receive failed");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_Receive_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same server with its PIPELINING left unused: the dialogue one command at a time.
void BM_Receive_OneAtATime_Ours(benchmark::State& state) {
  Dovecot& f = TheDovecot();
  TQelPop3::SetPipeliningForTests(false);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(f.uidl);
    state.ResumeTiming();
    if (ReceiveAll(f) != kMails) state.SkipWithError("receive failed");
  }
  TQelPop3::SetPipeliningForTests(true);
  state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_Receive_OneAtATime_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReceiveNothingNew_Ours(benchmark::State& state) {
  Dovecot& f = TheDovecot();
  std::filesystem::remove(f.uidl);
  if (ReceiveAll(f) != kMails) state.SkipWithError("first receive failed");
  for (auto _ : state)
    if (ReceiveAll(f) != 0) state.SkipWithError("fetched again");
}
BENCHMARK(BM_ReceiveNothingNew_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 new mails with none or 10,000 other ids in the UIDL file: the cost per mail should not depend on it.
void ReceiveNew(benchmark::State& state, int known) {
  Dovecot& f = TheDovecot();
  std::string text;
  for (int i = 0; i < known; ++i) text += std::to_string(i + 1) + " known-" + std::to_string(i) + " 1234567\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    if (!tv::WriteFileBytes(f.uidl, text)) state.SkipWithError("UIDL file not written");
    state.ResumeTiming();
    if (ReceiveAll(f, "u2") != kNewMails) state.SkipWithError("receive failed");
  }
  state.SetItemsProcessed(state.iterations() * kNewMails);
}
void BM_ReceiveNew_Known0(benchmark::State& state) { ReceiveNew(state, 0); }
void BM_ReceiveNew_Known10000(benchmark::State& state) { ReceiveNew(state, kKnownIds); }
BENCHMARK(BM_ReceiveNew_Known0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveNew_Known10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A temporary data root with account "A" set to receive from 127.0.0.1:port in delete mode, and its receiver.
struct ReceiveRig {
  ReceiveRig(const std::string& root, int port, const std::string& user, const std::string& password, bool encoded)
      : app(root), store(app) {
    SetupMainScrambler(scrambler);
    (void)AddUserFolders(store.Tree, root, "A");
    app.SetUserName("A");
    TAccountSettings account;
    account.POP3 = "127.0.0.1";
    account.POPPORT = std::to_string(port);
    account.USER_ID = user;
    account.Password = password;
    account.Encodeing = encoded;
    account.DeleteMode = 1;
    SaveAccount(root, "A", scrambler, account);
    receiver.OnTransferActionsEnabled = [this](bool on) { ended = ended || on; };
  }
  // One receive to its end; false when it did not end.
  bool Receive() {
    receiver.ActionMailReceveExecute();
    return tv::PumpUntil([this] { return ended; }, 600s);
  }
  TAppData app;
  TMailStore store;
  TXorScrambler scrambler;
  TQelPop3 pop;
  TMailReceiver receiver{app, pop, scrambler, &store};
  bool ended = false;
};

// The whole receive as the program runs it: TMailReceiver decodes each mail, stores it durably in the inbox of
// a temporary data root and records its id.
void BM_ReceiveStore_Ours(benchmark::State& state) {
  Dovecot& f = TheDovecot();
  const std::string root = f.server.Dir() + "/bench-root";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/work/Attach");
    ReceiveRig rig(root, f.server.Port(), "u1", tvtest::DovecotServer::kPassword, true);
    state.ResumeTiming();
    if (!rig.Receive() || rig.receiver.ReceivedCount != kMails)
      state.SkipWithError("receive failed");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReceiveStore_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

// One plain-text mail of exactly the 128 MiB cap, received and stored as the program does it: peak_mb is how far
// the resident memory rose, times_its_size that over the mail's size.
void BM_ReceiveAtTheCap_Ours(benchmark::State& state) {
  constexpr std::size_t kCap = 128u * 1024 * 1024;
  Setup();
  const std::string root = std::filesystem::temp_directory_path() / ("tarvo-bench-cap-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/work/Attach");
    tvtest::ScriptedServer server;
    {
      std::string mail = "Subject: at the cap\r\n\r\n";
      const std::string line = std::string(78, 'a') + "\r\n";
      while (mail.size() + line.size() <= kCap) mail += line;
      mail += std::string(kCap - mail.size() - 2, 'b') + "\r\n";
      const std::string size = std::to_string(kCap);
      server.Send("+OK ready\r\n").Expect("USER u").Send("+OK\r\n").Expect("PASS p").Send("+OK\r\n");
      server.Expect("STAT").Send("+OK 1 " + size + "\r\n");
      server.Expect("LIST").Send("+OK\r\n1 " + size + "\r\n.\r\n");
      server.Expect("UIDL").Send("+OK\r\n1 cap\r\n.\r\n");
      server.Expect("RETR 1").Send("+OK\r\n" + mail + ".\r\n");
      server.Expect("QUIT").Send("+OK\r\n");
    }
    server.Start();
    ReceiveRig rig(root, server.Port(), "u", "p", false);
    const long base = tvtest::ResetPeakMemory();
    state.ResumeTiming();
    if (!rig.Receive() || rig.receiver.ReceivedCount != 1 || base < 0) {
      state.SkipWithError("receive failed");
      break;
    }
    const long peak = tvtest::PeakGrowthMb(base);
    state.counters["peak_mb"] = static_cast<double>(peak);
    state.counters["times_its_size"] = static_cast<double>(peak) / static_cast<double>(kCap >> 20);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kCap));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReceiveAtTheCap_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer times its own loop, so interpreter start-up stays out of the figure.
void RunPoplib(benchmark::State& state, const std::string& dir, int port, const std::string& user,
               const std::string& password) {
  const std::string script =
      "import poplib, sys, time\n"
      "t = time.perf_counter()\n"
      "p = poplib.POP3('127.0.0.1', int(sys.argv[1]))\n"
      "p.user(sys.argv[3]); p.pass_(sys.argv[2])\n"
      "count, size = p.stat()\n"
      "p.list(); p.uidl()\n"
      "kept = [b'\\r\\n'.join(p.retr(i)[1]) for i in range(1, count + 1)]\n"
      "p.quit()\n"
      "print(len(kept), time.perf_counter() - t)\n";
  const std::string scriptPath = dir + "/peer.py";
  if (FILE* out = std::fopen(scriptPath.c_str(), "w")) {
    std::fputs(script.c_str(), out);
    std::fclose(out);
  }
  const std::string command =
      std::string(TARVO_PYTHON) + " " + scriptPath + " " + std::to_string(port) + " " + password + " " + user;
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

void BM_Receive_Poplib(benchmark::State& state) {
  Dovecot& f = TheDovecot();
  RunPoplib(state, f.server.Dir(), f.server.Port(), "u1", tvtest::DovecotServer::kPassword);
}
BENCHMARK(BM_Receive_Poplib)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Receive_Mailutils_Ours(benchmark::State& state) {
  Mailutils& f = TheMailutils();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(f.uidl);
    state.ResumeTiming();
    if (ReceiveAll(f.server.Port(), tvtest::MailutilsServer::Login("u1"), tvtest::MailutilsServer::kPassword,
                   f.uidl) != kMails)
      state.SkipWithError("receive failed");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_Receive_Mailutils_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Receive_Mailutils_Poplib(benchmark::State& state) {
  Mailutils& f = TheMailutils();
  RunPoplib(state, f.dir, f.server.Port(), tvtest::MailutilsServer::Login("u1"), tvtest::MailutilsServer::kPassword);
}
BENCHMARK(BM_Receive_Mailutils_Poplib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
