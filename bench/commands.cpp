// Label on 1,000 selected rows against 1,000 mail-file rewrites alone; emptying a trash of 10,000 mails (with
// the attachment directories of every tenth) against deleting the same files alone; Del of one mail into a trash
// of 20,000 and 50,000 mails, beside what counting that trash by reading it costs. The trash is emptied also as
// the window empties it, on show (its index written), its mails in the cache or not, with the CPU time of every
// thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/MailCommands.h"
#include "app/MailView.h"
#include "bench/MailCorpus.h"
#include "platform/core/Files.h"
#include "tests/support/PageCache.h"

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

// The same trash emptied as the window empties it: on show, so its index lists the mails; with range(0) 0 its
// mails are no longer in the cache, as old mails in a trash mostly are.
void BM_EmptyShownTrash10k_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  const Trash trash(c);
  TAppData app(c.root);
  TMailStore store(app);
  LoadAccounts(store.Tree, c.root);
  const TFolderNode* node = store.Tree.Accounts[0]->Children.back().get();
  for (auto _ : state) {
    state.PauseTiming();
    // As the opening after the last emptying left it: no index (an empty folder's is deleted).
    (void)tv::DeleteFile(trash.dir + "/index.dat");
    trash.Fill(c);
    (void)store.OpenSelectedFolder(node);
    bool dropped = true;
    if (state.range(0) == 0) {
      ::sync();
      for (const AnsiString& m : trash.mails) dropped = tvtest::DropFromPageCache(tv::ToSystemPath(m)) && dropped;
    }
    state.ResumeTiming();
    if (!dropped) {
      state.SkipWithError("a mail could not be dropped from the cache");
      break;
    }
    if (EmptyTrash(app) != kMails) state.SkipWithError("not all deleted");
    for (const AnsiString& a : trash.attachDirs)
      if (tv::PathExists(a)) state.SkipWithError("an attachment directory left");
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

// A second root: an inbox of 100 mails on show and a trash of `trashMails` (half unread) with its index and
// count, as an opening leaves it.
struct BigTrash {
  std::string root = benchcorpus::MakeRoot();
  TAppData app{root};
  TMailStore store{app};
  const TFolderNode* inbox = nullptr;
  AnsiString trash;

  explicit BigTrash(int trashMails) {
    LoadAccounts(store.Tree, root);
    inbox = store.Tree.Accounts[0]->Children[0].get();
    const TFolderNode* trashNode = store.Tree.Accounts[0]->Children.back().get();
    trash = NodeFolderDir(root, trashNode);
    for (int i = 0; i < trashMails; ++i) {
      const std::string m = "Subject: trashed " + std::to_string(i) + "\r\nFrom: a@example.jp\r\n" +
                            (i % 2 ? "X-TV-Stat: R\r\n" : "") + "\r\nbody\r\n";
      if (!tv::WriteFileBytes(trash + "/" + Corpus::FileName(i), m)) std::abort();
    }
    store.OpenSelectedFolder(trashNode);  // writes its index and count
    const AnsiString inboxDir = NodeFolderDir(root, inbox);
    for (int i = 0; i < 100; ++i)
      if (!tv::WriteFileBytes(inboxDir + "/in" + std::to_string(i) + ".txt", "Subject: in\r\n\r\nbody\r\n")) std::abort();
    store.OpenSelectedFolder(inbox);
  }
  ~BigTrash() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// Del of one unread mail from the folder on show into the big trash, and the tree's count of the trash read
// afresh, as the window does after it (50 Dels: the inbox holds 100 mails).
void BM_DelIntoTrash_Ours(benchmark::State& state) {
  BigTrash t(static_cast<int>(state.range(0)));
  TFolderUnreadCache tree;
  const int before = tree.Count(t.trash);
  int dels = 0;
  for (auto _ : state) {
    if (!MoveMailRows(t.store, {0}, t.trash).Ok()) state.SkipWithError("not moved");
    tree.Refresh(t.trash);
    if (tree.Count(t.trash) != before + ++dels) state.SkipWithError("wrong count");
  }
}

// The count work of that Del alone: the trash's stored count raised by the mail that went in, and the tree's
// count read afresh.
void BM_CountAfterDel_Ours(benchmark::State& state) {
  BigTrash t(static_cast<int>(state.range(0)));
  TFolderUnreadCache tree;
  const int before = tree.Count(t.trash);
  int dels = 0;
  for (auto _ : state) {
    (void)AddFolderUnread(t.trash, 1);
    tree.Refresh(t.trash);
    if (tree.Count(t.trash) != before + ++dels) state.SkipWithError("wrong count");
  }
}

// What a Del paid when it counted the trash by reading it (its index, and the headers of the mails it lacks).
void BM_CountTrashByReading(benchmark::State& state) {
  BigTrash t(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RefreshFolderUnread(t.root, t.trash));
}

}  // namespace

BENCHMARK(BM_DelIntoTrash_Ours)->Arg(20000)->Arg(50000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountAfterDel_Ours)->Arg(20000)->Arg(50000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountTrashByReading)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelThousand_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteThousand_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyTrash10k_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteFiles10k_Floor)->Unit(benchmark::kMillisecond)->Iterations(3);
// Emptying the trash again with the CPU time of every thread, and on show.
BENCHMARK(BM_EmptyTrash10k_Ours)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EmptyShownTrash10k_Ours)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)
    ->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_DeleteFiles10k_Floor)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK_MAIN();
