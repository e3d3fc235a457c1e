// A data folder brought from the original platform opens with every row, count and name right, and nothing of it
// is rewritten but what opening a folder rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "BroughtFolderFixture.h"
#include "app/AppData.h"
#include "app/MailList.h"
#include "app/MailStore.h"
#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

namespace {

class BroughtFolder : public ::testing::Test {
protected:
  // The list shows local time: the mails were written in Japan.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
  }
  void TearDown() override {
    if (savedTz_)
      ::setenv("TZ", savedTz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromSystemPath(dir_ / "root"); }

  // The tree node of a folder path ("山田/受信フォルダ/ソフト").
  static const TFolderNode* Find(const TFolderTree& tree, const std::string& utf8Path) {
    const TFolderNode* node = nullptr;
    std::size_t start = 0;
    while (start <= utf8Path.size()) {
      std::size_t slash = utf8Path.find('/', start);
      if (slash == std::string::npos) slash = utf8Path.size();
      const AnsiString name = tv::Utf8ToSjis(utf8Path.substr(start, slash - start));
      node = node ? node->FindChild(name) : tree.FindAccount(name);
      if (!node) return nullptr;
      start = slash + 1;
    }
    return node;
  }

  // Opens every folder the script lists and checks its rows, counts and rewritten index.
  void OpenEveryFolderAsWritten() {
    TAppData app(Root());
    TMailStore store(app);
    LoadAccounts(store.Tree, Root());
    std::set<AnsiString> accounts;
    for (const auto& a : store.Tree.Accounts) {
      accounts.insert(a->Text);
      std::vector<AnsiString> children;
      for (const auto& c : a->Children) children.push_back(c->Text);
      EXPECT_EQ(children, (std::vector<AnsiString>{tv::Sjis(u8"受信フォルダ"), tv::Sjis(u8"送信済フォルダ"),
                                                   tv::Sjis(u8"送信フォルダ"), tv::Sjis(u8"草稿フォルダ"),
                                                   tv::Sjis(u8"検索フォルダ"), tv::Sjis(u8"ごみ箱")}));
    }
    EXPECT_EQ(accounts, (std::set<AnsiString>{"sato", tv::Sjis(u8"山田")}));
    for (const brought::TFolder& f : brought::Folders(dir_)) {
      SCOPED_TRACE(f.Path);
      const TFolderNode* node = Find(store.Tree, f.Path);
      ASSERT_NE(node, nullptr);
      const TFolderOpenResult r = store.OpenSelectedFolder(node);
      const AnsiString expected = brought::ReadAll(dir_ / ("expect/" + std::to_string(f.Number) + ".dat"));
      AnsiString shown;
      for (const TMailListItem& row : store.List.Items) shown += FormatIndexLine(row) + "\r\n";
      EXPECT_EQ(tv::SjisToUtf8(shown), tv::SjisToUtf8(expected));
      EXPECT_EQ(r.UnreadCount, f.Unread);
      EXPECT_EQ(r.TotalCount, static_cast<int>(SplitTextLines(expected).size()));
      // The stale row is gone and the mails missing from the index follow the indexed ones.
      EXPECT_EQ(tv::ReadFileBytes(NodeFolderDir(Root(), node) + "/index.dat").value_or(""), expected);
      EXPECT_EQ(ReadFolderUnread(NodeFolderDir(Root(), node)), f.Unread);
    }
  }

  tvtest::TempDir dir_;
  std::optional<std::string> savedTz_;
};

TEST_F(BroughtFolder, OpensAsWrittenAndOnlyTheIndexAndUnreadCountsChange) {
  ASSERT_TRUE(brought::Make(dir_, false));
  const auto before = brought::Snapshot(dir_ / "root");
  OpenEveryFolderAsWritten();
  const auto after = brought::Snapshot(dir_ / "root");
  std::set<std::string> changed;
  for (const auto& [path, bytes] : after) {
    const auto old = before.find(path);
    if (old == before.end())
      ADD_FAILURE() << "created: " << path;
    else if (old->second != bytes)
      changed.insert(path.substr(path.rfind('/') + 1));
  }
  for (const auto& [path, bytes] : before)
    if (!after.count(path)) ADD_FAILURE() << "removed: " << path;
  EXPECT_EQ(changed, (std::set<std::string>{"index.dat", "SetProperty.dat"}));
}

// Names still in CP932: no fixed folder is made beside them, and once respelled every mail is there.
TEST_F(BroughtFolder, RawNamesAreNeverShadowedAndOpenOnceRespelled) {
  ASSERT_TRUE(brought::Make(dir_, true));
  const auto before = brought::Snapshot(dir_ / "root");
  {
    TAppData app(Root());
    TMailStore store(app);
    LoadAccounts(store.Tree, Root());
    ASSERT_EQ(store.Tree.Accounts.size(), 1u);  // 山田 cannot be read; sato can, its folders cannot
    EXPECT_EQ(store.Tree.Accounts[0]->Text, "sato");
  }
  EXPECT_EQ(brought::Snapshot(dir_ / "root"), before);
  const auto names = tv::FindCp932Names(dir_ / "root");
  EXPECT_FALSE(names.empty());
  const tv::TRespellReport report = tv::RespellCp932Names(names);
  EXPECT_EQ(report.Renamed, names.size());
  OpenEveryFolderAsWritten();
}

// A UTF-8 twin inbox (made by an earlier start, or by hand) holds a mail whose file name the raw inbox uses too, and
// no index or an empty one. After respelling, every row of the list shows the mail that its file holds.
TEST_F(BroughtFolder, RespelledIntoATwinEveryRowShowsItsOwnMail) {
  const struct {
    const char* Name;
    const char* TwinIndex;  // nullptr: none
  } rows[] = {{"twin-without-index", nullptr}, {"twin-with-empty-index", ""}};
  const std::string clashing = "20240102-00030500.txt";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    tvtest::TempDir dir;
    const std::string cmd = std::string(TARVO_PYTHON) + " " + TARVO_SOURCE_DIR +
                            "/tests/fixtures/app/make_brought_folder.py " + (dir / "root") + " " + (dir / "expect") +
                            " raw";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string twin = dir / "root/山田/受信フォルダ";
    std::filesystem::create_directories(twin);
    std::ofstream(twin + "/" + clashing, std::ios::binary)
        << "Subject: twin mail\r\nFrom: b@example.jp\r\nDate: Sat, 06 Jan 2024 10:00:00 +0900\r\n"
           "Message-ID: <twin@example.jp>\r\n\r\nbody\r\n";
    if (row.TwinIndex) std::ofstream(twin + "/index.dat", std::ios::binary) << row.TwinIndex;
    const tv::TRespellReport report = tv::RespellCp932Names(tv::FindCp932Names(dir / "root"));
    EXPECT_TRUE(report.Failures.empty());
    EXPECT_NE(std::find(report.Clashes.begin(), report.Clashes.end(), twin + "/" + clashing), report.Clashes.end());

    const AnsiString root = tv::FromSystemPath(dir / "root");
    TAppData app(root);
    TMailStore store(app);
    LoadAccounts(store.Tree, root);
    const TFolderNode* inbox = Find(store.Tree, "山田/受信フォルダ");
    ASSERT_NE(inbox, nullptr);
    (void)store.OpenSelectedFolder(inbox);
    std::set<AnsiString> files;
    for (const TMailListItem& item : store.List.Items) {
      files.insert(item.FileName());
      const AnsiString bytes = tv::ReadFileBytes(NodeFolderDir(root, inbox) + "/" + item.FileName()).value_or("");
      ASSERT_FALSE(bytes.empty()) << item.FileName();
      const bool twinMail = bytes.find("twin mail") != AnsiString::npos;
      EXPECT_EQ(item.Caption == std::string_view("twin mail"), twinMail) << item.FileName();
    }
    // The raw inbox's 30 mails, the clashing one replaced by the twin's.
    EXPECT_EQ(files.size(), 30u);
    EXPECT_EQ(files.count(clashing), 1u);
  }
}

}  // namespace
