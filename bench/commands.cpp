// Label on 1,000 selected rows against 1,000 mail-file rewrites alone; emptying a trash of 10,000 mails (with
// the attachment directories of every tenth) against deleting the same files alone.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/MailCommands.h"
#include "bench/MailCorpus.h"
#include "platform/core/Files.h"

namespace {

using benchcorpus::Corpus;
using benchcorpus::kMails;

Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

constexpr int kLabelled = 1000;

std::vector<int> EveryTenthRow() {
  std::vector<int> rows;
  for (int i = 0; i < kLabelled; ++i) rows.push_back(i * (kMails / kLabelled));
  return rows;
}

void BM_LabelThousand_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const std::vector<int> rows = EveryTenthRow();
  int n = 0;
  for (auto _ : state) {
    // Another label each time, so every file really changes.
    const TRowsResult r = SetMailColorLabel(c.store, rows, std::to_string(++n % 2 ? 255 : 65280));
    if (!r.Ok()) state.SkipWithError("rows kept");
  }
  state.SetItemsProcessed(state.iterations() * kLabelled);
}

void BM_RewriteThousand_Floor(benchmark::State& state) {
  Corpus& c = TheCorpus();
  std::vector<std::pair<AnsiString, AnsiString>> files;
  for (int row : EveryTenthRow()) {
    const AnsiString path = c.inbox + "/" + c.store.List.Items[static_cast<std::size_t>(row)].FileName();
    files.emplace_back(path, *tv::ReadFileBytes(path));
  }
  for (auto _ : state)
    for (const auto& [path, bytes] : files)
      if (!WriteMailFile(path, bytes)) state.SkipWithError("not written");
  state.SetItemsProcessed(state.iterations() * kLabelled);
}

// A trash holding copies of the corpus, with the attachment directories their Message-IDs name.
struct Trash {
  AnsiString dir;
  std::vector<AnsiString> mails, attachDirs;
  // The corpus's opened inbox made its account the current one.
  explicit Trash(Corpus& c) : dir(TrashDirOf(c.app)) {
    for (int i = 0; i < kMails; ++i) {
      mails.push_back(dir + "/" + Corpus::FileName(i));
      if (i % 10 == 0) {
        TQelMime m;
        m.SetSource(*tv::ReadFileBytes(c.inbox + "/" + Corpus::FileName(i)));
        attachDirs.push_back(MessageAttachDir(c.root, m));
      }
    }
  }
  void Fill(Corpus& c) const {
    for (int i = 0; i < kMails; ++i)
      (void)tv::WriteFileBytes(mails[static_cast<std::size_t>(i)], *tv::ReadFileBytes(c.inbox + "/" + Corpus::FileName(i)));
    for (const AnsiString& a : attachDirs) {
      (void)tv::ForceDirectories(a);
      (void)tv::WriteFileBytes(a + "/a.bin", AnsiString(50 * 1024, 'x'));
    }
  }
};

void BM_EmptyTrash10k_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const Trash trash(c);
  TAppData app(c.root);
  app.SetUserName(c.store.Tree.Accounts[0]->Text);
  app.SetFolderDir(trash.dir);
  for (auto _ : state) {
    state.PauseTiming();
    trash.Fill(c);
    state.ResumeTiming();
    if (EmptyTrash(app) != kMails) state.SkipWithError("not all deleted");
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

void BM_DeleteFiles10k_Floor(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const Trash trash(c);
  for (auto _ : state) {
    state.PauseTiming();
    trash.Fill(c);
    state.ResumeTiming();
    for (const AnsiString& a : trash.attachDirs) (void)tv::RemoveTree(a);
    for (const AnsiString& m : trash.mails) (void)tv::DeleteFile(m);
  }
  state.SetItemsProcessed(state.iterations() * kMails);
}

}  // namespace

BENCHMARK(BM_LabelThousand_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteThousand_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyTrash10k_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteFiles10k_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
