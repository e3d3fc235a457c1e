// Opening a folder of 10,000 mails, with and without its index, against reading every file's bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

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

// One data root with one account whose inbox holds the mails; made once per run.
struct Corpus {
  std::string root;
  AnsiString inbox;
  TAppData app;
  TMailStore store;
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
  }
  ~Corpus() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  static std::string MakeRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::create_directories(tmpl + "/Bench");
    if (!tv::WriteFileBytes(tmpl + "/Bench/Bench.ini", "[Mail]\r\nPOP3=\r\n")) std::abort();
    return tmpl;
  }
};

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

}  // namespace

BENCHMARK(BM_ReadAllFiles_Floor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderIndexed_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFolderNoIndex_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
