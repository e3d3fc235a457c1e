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

#ifdef TARVO_SHOW_GUI
#include <QApplication>

#include "editor/widget/TextEditorEx.h"
#endif

namespace {

constexpr int kMails = 10000;

std::string Base64(const std::string& in, std::size_t lineLength = 0) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t col = 0;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const unsigned b0 = static_cast<unsigned char>(in[i]);
    const unsigned b1 = i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) : 0;
    const unsigned b2 = i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
    const unsigned v = (b0 << 16) | (b1 << 8) | b2;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
    if (lineLength && (col += 4) >= lineLength) {
      out += "\r\n";
      col = 0;
    }
  }
  return out;
}

std::string MakeRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  std::filesystem::create_directories(tmpl + "/Bench");
  if (!tv::WriteFileBytes(tmpl + "/Bench/Bench.ini", "[Mail]\r\nPOP3=\r\n")) std::abort();
  return tmpl;
}

// The corpus of the store benchmark: one account whose inbox holds 10,000 mails, every second one unread,
// every tenth with a 50 KB attachment.
struct Corpus {
  std::string root;
  AnsiString inbox;
  TAppData app;
  TMailStore store;
  TQelMime fm;
  const TFolderNode* node = nullptr;

  Corpus() : root(MakeRoot()), app(root), store(app) {
    LoadAccounts(store.Tree, root);
    node = store.Tree.Accounts[0]->Children[0].get();
    inbox = NodeFolderDir(root, node);
    std::mt19937 rng(12345);
    const std::string subjects[] = {"会議の予定について", "お見積もりのご依頼", "Re: 週報",
                                    "ソフトウェア更新のお知らせ"};
    const std::string names[] = {"山田太郎", "佐藤花子", "鈴木一郎"};
    for (int i = 0; i < kMails; ++i) {
      char file[32];
      std::snprintf(file, sizeof file, "20240102-%06d00.txt", i);
      std::string m = "Subject: =?UTF-8?B?" + Base64(subjects[i % 4] + " " + std::to_string(i)) + "?=\r\n";
      m += "From: =?UTF-8?B?" + Base64(names[i % 3]) + "?= <user" + std::to_string(i % 50) + "@example.jp>\r\n";
      m += "To: me@example.jp\r\nDate: Tue, 02 Jan 2024 10:" + std::to_string(10 + i % 50) + ":00 +0900\r\n";
      m += "Message-ID: <" + std::to_string(i) + ".bench@example.jp>\r\nMIME-Version: 1.0\r\n";
      if (i % 2) m += "X-TV-Stat: R\r\n";
      const bool attach = i % 10 == 0;
      std::string body;
      const std::size_t size = 2048 + rng() % 6144;
      while (body.size() < size) body += "This is a line of the body text, long enough to be typical.\r\n";
      if (attach) {
        std::string blob(50 * 1024, '\0');
        for (auto& c : blob) c = static_cast<char>(rng());
        m += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + body +
             "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(blob, 76) + "\r\n--b--\r\n";
      } else {
        m += "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + body;
      }
      if (!tv::WriteFileBytes(inbox + "/" + file, m)) std::abort();
    }
    SetupDisplayMime(fm, app);
    store.OpenSelectedFolder(node);
  }
  ~Corpus() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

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
