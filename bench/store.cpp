// Opening a folder of 10,000 mails, with and without its index, against reading every file's bytes; the first
// opening of 50,000 mails with a cold cache beside reading them all (the cache is dropped when the run may: root),
// and with the cache holding all of them, all but one, and all but 1 % (those dropped from it one by one).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "bench/MailCorpus.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/support/PageCache.h"

namespace {

// The corpus is shared with the other benchmarks over the same 10,000 mails.
using benchcorpus::Corpus;
using benchcorpus::kMails;

Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

void BM_ReadAllFiles_Floor(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& name : tv::ListFilesWithExtension(c.inbox, ".txt")) bytes += tv::ReadFileBytes(c.inbox + "/" + name)->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

void BM_OpenFolderIndexed_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  c.store.OpenSelectedFolder(c.node);  // writes the index
  for (auto _ : state) {
    const auto r = c.store.OpenSelectedFolder(c.node);
    if (r.TotalCount != kMails) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

void BM_OpenFolderNoIndex_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    state.PauseTiming();
    (void)tv::DeleteFile(c.inbox + "/index.dat");
    state.ResumeTiming();
    const auto r = c.store.OpenSelectedFolder(c.node);
    if (r.TotalCount != kMails) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

// Drops the page cache (and the cached directory entries) so that the next read comes from the disk.
bool DropCaches() {
  ::sync();
  std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("3", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

Corpus& BigCorpus() {
  static Corpus c(50000);
  return c;
}

void BM_ReadAllFilesCold_Floor(benchmark::State& state) {
  Corpus& c = BigCorpus();
  for (auto _ : state) {
    state.PauseTiming();
    const bool dropped = DropCaches();
    state.ResumeTiming();
    // Skipped only with the timer running again: the library aborts the whole run on a resume after a skip.
    if (!dropped) {
      state.SkipWithError("the cache cannot be dropped (needs root)");
      break;
    }
    std::size_t bytes = 0;
    for (const auto& name : tv::ListFilesWithExtension(c.inbox, ".txt")) bytes += tv::ReadFileBytes(c.inbox + "/" + name)->size();
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_OpenFolderNoIndexCold_Ours(benchmark::State& state) {
  Corpus& c = BigCorpus();
  for (auto _ : state) {
    state.PauseTiming();
    (void)tv::DeleteFile(c.inbox + "/index.dat");
    const bool dropped = DropCaches();
    state.ResumeTiming();
    if (!dropped) {
      state.SkipWithError("the cache cannot be dropped (needs root)");
      break;
    }
    const auto r = c.store.OpenSelectedFolder(c.node);
    if (r.TotalCount != 50000) state.SkipWithError("wrong count");
  }
}

// The first opening (no index.dat) of 50,000 mails that the cache holds but for range(0) of them, spread evenly
// from near the start (the opening goes on after the first).
void BM_FirstOpeningCached_Ours(benchmark::State& state) {
  Corpus& c = BigCorpus();
  const int dropped = static_cast<int>(state.range(0));
  // The whole folder into the cache first: a run before may have dropped it.
  (void)tv::DeleteFile(c.inbox + "/index.dat");
  (void)c.store.OpenSelectedFolder(c.node);
  for (auto _ : state) {
    state.PauseTiming();
    (void)tv::DeleteFile(c.inbox + "/index.dat");
    bool ok = true;
    for (int k = 0; k < dropped; ++k) {
      const int i = 50000 / dropped * k + 50;
      ok = tvtest::DropFromPageCache(tv::ToSystemPath(c.inbox + "/" + Corpus::FileName(i))) && ok;
    }
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("a file could not be dropped from the cache");
      break;
    }
    const auto r = c.store.OpenSelectedFolder(c.node);
    if (r.TotalCount != 50000) state.SkipWithError("wrong count");
  }
}

}  // namespace

BENCHMARK(BM_ReadAllFilesCold_Floor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenFolderNoIndexCold_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadAllFiles_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderIndexed_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderNoIndex_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpeningCached_Ours)->ArgName("dropped")->Arg(0)->Arg(1)->Arg(500)->Iterations(5)
    ->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
// The cold opening again, with the CPU time of every thread.
BENCHMARK(BM_OpenFolderNoIndexCold_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_MAIN();
