// The 10,000-mail corpus of the store benchmark (same generator): one account whose inbox holds the mails,
// every second one unread, every tenth with a 50 KB attachment. Made in a temporary data root, removed at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "app/MailView.h"
#include "mail/QelMime.h"
#include "platform/core/Files.h"

namespace benchcorpus {

constexpr int kMails = 10000;

// Turns each three bytes into four characters, taking missing bytes as 0 and writing '=' in their
// place: "M" gives "TQ==". A lineLength of 0 means no breaks; with 76, a CR LF follows every 19
// groups, also after the last group if it fills its line.
inline std::string Base64(const std::string& in, std::size_t lineLength = 0) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t col = 0;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    // Going through unsigned char keeps bytes from 0x80 up, as in the Japanese subjects, from
    // becoming negative and spilling into the other bits of v.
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

inline std::string MakeRoot() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvo-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards tmpl holds the real directory name
  // that is returned.
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  std::filesystem::create_directories(tmpl + "/Bench");
  if (!tv::WriteFileBytes(tmpl + "/Bench/Bench.ini", "[Mail]\r\nPOP3=\r\n")) std::abort();
  return tmpl;
}

// The order of the members matters: app is built from root and store from app. A reordering would
// hand a constructor something not yet built.
struct Corpus {
  std::string root;
  AnsiString inbox;
  TAppData app;
  TMailStore store;
  TQelMime fm;
  // Points into store.Tree, which owns the node, so it is valid only while that tree keeps it.
  const TFolderNode* node = nullptr;

  explicit Corpus(int mails = kMails) : root(MakeRoot()), app(root), store(app) {
    LoadAccounts(store.Tree, root);
    node = store.Tree.Accounts[0]->Children[0].get();
    inbox = NodeFolderDir(root, node);
    // The fixed seed gives the same sizes and attachment bytes in each run, so timings can be
    // compared. Body sizes and attachments share this one sequence: an added draw changes the
    // mails after it.
    std::mt19937 rng(12345);
    const std::string subjects[] = {"会議の予定について", "お見積もりのご依頼", "Re: 週報",
                                    "ソフトウェア更新のお知らせ"};
    const std::string names[] = {"山田太郎", "佐藤花子", "鈴木一郎"};
    for (int i = 0; i < mails; ++i) {
      char file[32];
      // Zero padding makes the names sort in the order of i: mail 42 becomes
      // 20240102-00004200.txt.
      std::snprintf(file, sizeof file, "20240102-%06d00.txt", i);
      std::string m = "Subject: =?UTF-8?B?" + Base64(subjects[i % 4] + " " + std::to_string(i)) + "?=\r\n";
      m += "From: =?UTF-8?B?" + Base64(names[i % 3]) + "?= <user" + std::to_string(i % 50) + "@example.jp>\r\n";
      // The minutes run from 10 to 59 and so always have two digits; i = 75 gives 10:35.
      m += "To: me@example.jp\r\nDate: Tue, 02 Jan 2024 10:" + std::to_string(10 + i % 50) + ":00 +0900\r\n";
      m += "Message-ID: <" + std::to_string(i) + ".bench@example.jp>\r\nMIME-Version: 1.0\r\n";
      // Odd mails get the status header. Those with attachments have an i divisible by 10, so they
      // are all without it.
      if (i % 2) m += "X-TV-Stat: R\r\n";
      const bool attach = i % 10 == 0;
      std::string body;
      // Gives 2048 to 8191 bytes as the least body size; whole lines are added, so the body may
      // run over by part of a line.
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
    // Opened only after all files are written, so that the folder is read with the full set of
    // mails in it.
    store.OpenSelectedFolder(node);
  }
  // The name of mail i and whether it has an attachment.
  static std::string FileName(int i) {
    // The same pattern as in the constructor; the two must change together or the names will not
    // match the files.
    char file[32];
    std::snprintf(file, sizeof file, "20240102-%06d00.txt", i);
    return file;
  }
  ~Corpus() {
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace benchcorpus
