// Opening a folder of 10,000 mails, with and without its index, against reading every file's bytes; the first
// opening of 50,000 mails with a cold cache beside reading them all (the cache is dropped when the run may: root).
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

}  // namespace

BENCHMARK(BM_ReadAllFilesCold_Floor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenFolderNoIndexCold_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadAllFiles_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderIndexed_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderNoIndex_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
