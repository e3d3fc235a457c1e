// Showing an unread mail of a 10,000-mail inbox (decode, read mark, index rewrite) against the index rewrite
// alone, and a 10 MB mail into the body viewer offscreen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "app/MailView.h"
#include "mail/QelMime.h"
#include "platform/core/Files.h"
#include "bench/MailCorpus.h"

#ifdef TARVO_SHOW_GUI
#include <QApplication>

#include "editor/widget/TextEditorEx.h"
#endif

namespace {

using benchcorpus::Corpus;
using benchcorpus::kMails;

Corpus& TheCorpus() {
  static Corpus c;
  return c;
}

void BM_ShowUnread_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  // An unread mail in the middle of the list.
  const std::size_t row = kMails / 2;
  TMailListItem& item = c.store.List.Items[row];
  const AnsiString path = c.inbox + "/" + item.FileName();
  const AnsiString original = *tv::ReadFileBytes(path);
  const int unreadImage = item.ImageIndex;
  for (auto _ : state) {
    const TMailShowResult r = ShowMailRow(c.store, c.fm, row);
    if (!r.MarkedRead) state.SkipWithError("not marked");
    state.PauseTiming();
    (void)tv::WriteFileBytes(path, original);
    item.ImageIndex = unreadImage;
    ++c.store.List.UnreadCount;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SaveIndex_Floor(benchmark::State& state) {
  Corpus& c = TheCorpus();
  TMailListItem& item = c.store.List.Items[kMails / 2];
  for (auto _ : state) {
    // A changed row, as after a read mark: an unchanged index would not be written at all.
    item.ImageIndex = item.ImageIndex == kImageUnread ? kImageRead : kImageUnread;
    if (!c.store.SaveFolderIndex()) state.SkipWithError("index not written");
  }
  state.SetItemsProcessed(state.iterations());
}

#ifdef TARVO_SHOW_GUI
void BM_ShowBigMail_Ours(benchmark::State& state) {
  Corpus& c = TheCorpus();
  // A read 10 MB text mail in a folder of its own.
  const AnsiString dir = c.inbox + "/big";
  (void)tv::ForceDirectories(dir);
  std::string body;
  while (body.size() < 10u * 1024 * 1024) body += "A line of a long report, repeated until the mail is ten megabytes.\r\n";
  (void)tv::WriteFileBytes(dir + "/big.txt", "Subject: big\r\nFrom: a@example.jp\r\nX-TV-Stat: R\r\n"
                                             "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body);
  TAppData app(c.root);
  TMailStore store(app);
  LoadAccounts(store.Tree, c.root);
  TFolderNode* inboxNode = store.Tree.Accounts[0]->Children[0].get();
  store.OpenSelectedFolder(inboxNode->AddChild("big"));
  TQelMime fm;
  SetupDisplayMime(fm, app);
  TTextEditorEx view;
  view.resize(600, 400);
  for (auto _ : state) {
    const TMailShowResult r = ShowMailRow(store, fm, 0);
    view.Lines().SetTextStr(r.BodyText);
    view.SetRowCol(0, 0);
    view.FlushPaint();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
#endif

}  // namespace

BENCHMARK(BM_ShowUnread_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveIndex_Floor)->Unit(benchmark::kMillisecond);
#ifdef TARVO_SHOW_GUI
BENCHMARK(BM_ShowBigMail_Ours)->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char** argv) {
#ifdef TARVO_SHOW_GUI
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
