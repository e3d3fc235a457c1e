// F9's sorting and the extraction over the 10,000-mail corpus with 20 rules that match nothing (every mail is
// read, nothing moves), against reading every file's bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/Furiwake.h"
#include "app/MailExtract.h"
#include "bench/MailCorpus.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

using benchcorpus::Corpus;
using benchcorpus::kMails;

// Built on the first call and shared by all three benchmarks, so each must leave the mails as it
// found them.
Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

// The header fields repeat every five rules: rule 7 looks for no-such-text-7 in To: and names
// folder r7 as its target. A failed write aborts, since sorting without these rules would time
// something else.
void WriteRules(const Corpus& c) {
  std::vector<TFuriwakeRule> rules;
  const char* fields[] = {"Subject:", "From:", "To:", "X-Ml-Name:", "Sender:"};
  for (int i = 0; i < 20; ++i)
    rules.push_back({fields[i % 5], "no-such-text-" + std::to_string(i),
                     "Bench\\" + tv::Sjis(u8"受信フォルダ") + "\\r" + std::to_string(i)});
  if (!WriteFuriwakeFile(c.root, "Bench", rules)) std::abort();
}

void BM_ReadAllFiles_Floor(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& name : tv::ListFilesWithExtension(c.inbox, ".txt")) bytes += tv::ReadFileBytes(c.inbox + "/" + name)->size();
    // Keeps the compiler from dropping the sum as unused.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

void BM_Sort_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  // Done before the loop, so writing the rules is not timed.
  WriteRules(c);
  for (auto _ : state) {
    const TSortResult r = SortFolderByRules(c.app, "Bench", c.inbox, false);
    // A moved mail would also leave fewer for the next pass, so a run counts only if all were
    // handled and none moved.
    if (r.Handled != kMails || r.Moved != 0) state.SkipWithError("wrong run");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

void BM_Extract_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  for (auto _ : state) {
    const TExtractResult r = ExtractMails(c.app, "Bench", c.inbox, "no-such-text", /*add=*/true);
    if (r.Count != 0 || r.Unreadable != 0) state.SkipWithError("wrong run");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

}  // namespace

BENCHMARK(BM_ReadAllFiles_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
