// Sorting rules: the rule file, the rule engine on a temporary store and the extraction run.
#include <gtest/gtest.h>

#include <vector>

#include "app/Furiwake.h"
#include "app/MailExtract.h"
#include "app/MailStore.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

namespace {

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

AnsiString Fixture(const char* name) {
  return tv::ReadFileBytes(AnsiString(TARVO_SOURCE_DIR) + "/tests/fixtures/app/rules/" + name).value();
}

TEST(FuriwakeText, SplitsAtTheFirstTwoTabs) {
  const AnsiString text = "Subject:\tx\tA\\" + S(u8"受信フォルダ\\ソフト") +
                          "\r\nA\\" + S(u8"ごみ箱") + "\r\n\r\nFrom:\ty\r\nTo:\tz\tA\\t\tail\nX:\t\t\r\n";
  const std::vector<TFuriwakeRule> expected{
      {"Subject:", "x", "A\\" + S(u8"受信フォルダ\\ソフト")},
      {"", "", "A\\" + S(u8"ごみ箱")},  // no TAB: all target
      {"From:", "y", ""},
      {"To:", "z", "A\\t\tail"},         // a third TAB stays in the target
      {"X:", "", ""},
  };
  EXPECT_EQ(ParseFuriwakeText(text), expected);
  EXPECT_EQ(ParseFuriwakeText(FormatFuriwakeText(expected)), expected);
}

// A store with account A: the fixed folders, 受信フォルダ/ソフト and 受信フォルダ/ml.
class RulesStore : public ::testing::Test {
protected:
  void SetUp() override { MakeRoot(); }
  void MakeRoot() {
    root_ = tmp_.Path() + "/r" + std::to_string(++roots_);
    ASSERT_TRUE(tv::ForceDirectories(root_ + "/A"));
    ASSERT_TRUE(tv::WriteFileBytes(root_ + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
    TFolderTree tree;
    AddUserFolders(tree, root_, "A");
    ASSERT_TRUE(tv::ForceDirectories(Dir(u8"受信フォルダ/ソフト")));
    ASSERT_TRUE(tv::ForceDirectories(Dir(u8"受信フォルダ/ml")));
    app_ = std::make_unique<TAppData>(root_);
  }
  AnsiString Dir(const char8_t* rel) const { return root_ + "/A/" + S(rel); }
  AnsiString Inbox() const { return Dir(u8"受信フォルダ"); }
  // The folder (relative to A, "" for none) that holds the file.
  AnsiString WhereIs(const char* name) const {
    for (const char8_t* f : {u8"受信フォルダ", u8"受信フォルダ/ソフト", u8"受信フォルダ/ml", u8"ごみ箱", u8"検索フォルダ"})
      if (tv::FileExists(Dir(f) + "/" + name)) return S(f);
    if (tv::FileExists(tmp_.Path() + "/escaped/" + name)) return "escaped";
    return "";
  }

  tvtest::TempDir tmp_;
  int roots_ = 0;
  AnsiString root_;
  std::unique_ptr<TAppData> app_;
};

TEST_F(RulesStore, FirstMatchingRuleDecides) {
  const AnsiString ml = S(u8"A\\受信フォルダ\\ml");
  const AnsiString soft = S(u8"A\\受信フォルダ\\ソフト");
  const AnsiString trash = S(u8"A\\ごみ箱");
  const AnsiString inbox = S(u8"受信フォルダ");
  const struct Row {
    const char* Name;
    AnsiString Rules;
    const char* Mail;
    bool ReadedOnly;
    AnsiString Expected;  // folder below A where the mail ends
    int TargetUnreadAfter;  // Midiku of the expected folder, which starts at 2 (-1: not checked)
  } rows[] = {
      {"upper-rule-wins", "Subject:\tWeekly\t" + ml + "\r\nFrom:\tAdmin\t" + trash + "\r\n", "folded-ml.txt", false,
       S(u8"受信フォルダ/ml"), 3},
      {"lower-rule-when-upper-misses", "Subject:\tnothing\t" + ml + "\r\nFrom:\tAdmin\t" + trash + "\r\n",
       "folded-ml.txt", false, S(u8"ごみ箱"), 3},
      {"encoded-japanese-subject-stays", "Subject:\t" + S(u8"ソフト更新") + "\t" + soft + "\r\n",
       "encoded-ja-subject.txt", false, inbox, -1},
      {"raw-cp932-subject-to-5c-trail-target", "Subject:\t" + S(u8"ソフト更新") + "\t" + soft + "\r\n",
       "raw-cp932-subject.txt", false, S(u8"受信フォルダ/ソフト"), 2},
      {"field-name-case-blind", "sUBJECT:\tWeekly\t" + ml + "\r\n", "folded-ml.txt", false, S(u8"受信フォルダ/ml"), 3},
      {"value-case-sensitive", "From:\tadmin@example.org\t" + ml + "\r\n", "folded-ml.txt", false, inbox, -1},
      {"name-without-colon-is-prefix", "X-Ml\tusers\t" + ml + "\r\n", "folded-ml.txt", false, S(u8"受信フォルダ/ml"), 3},
      {"folded-value-searched-raw", "Subject:\tlong subject\t" + ml + "\r\n", "folded-ml.txt", false,
       S(u8"受信フォルダ/ml"), 3},
      {"readedonly-leaves-unread", "Subject:\tWeekly\t" + ml + "\r\n", "folded-ml.txt", true, inbox, -1},
      {"readedonly-moves-read", "Subject:\t" + S(u8"ソフト") + "\t" + soft + "\r\n", "raw-cp932-subject.txt", true,
       S(u8"受信フォルダ/ソフト"), 2},
      {"missing-target-stops-search", "Subject:\tWeekly\tA\\nothere\r\nFrom:\tAdmin\t" + trash + "\r\n",
       "folded-ml.txt", false, inbox, -1},
      {"target-is-the-folder", "Subject:\tWeekly\tA\\" + inbox + "\r\nFrom:\tAdmin\t" + trash + "\r\n",
       "folded-ml.txt", false, inbox, -1},
      // The naive join of the root and this target is an existing directory beside the root.
      {"dotdot-target", "Subject:\tWeekly\t..\\escaped\r\n", "folded-ml.txt", false, inbox, -1},
      {"dotdot-inside-existing-target", "Subject:\tWeekly\tA\\..\\A\\" + S(u8"ごみ箱") + "\r\n", "folded-ml.txt",
       false, inbox, -1},
      {"line-without-tab", trash + "\r\n", "folded-ml.txt", false, inbox, -1},
      {"empty-rule-file", "", "folded-ml.txt", false, inbox, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeRoot();
    ASSERT_TRUE(tv::WriteFileBytes(root_ + "/A/furiwake.dat", row.Rules));
    ASSERT_TRUE(tv::ForceDirectories(tmp_.Path() + "/escaped"));
    ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/" + row.Mail, Fixture(row.Mail)));
    for (const char8_t* f : {u8"受信フォルダ/ソフト", u8"受信フォルダ/ml", u8"ごみ箱"})
      ASSERT_TRUE(WriteFolderUnread(Dir(f), 2));
    const TSortResult r = SortFolderByRules(*app_, "A", Inbox(), row.ReadedOnly);
    EXPECT_FALSE(r.NoRuleFile);
    EXPECT_EQ(r.Handled, 1);
    EXPECT_EQ(WhereIs(row.Mail), row.Expected);
    EXPECT_EQ(r.Moved, row.Expected == inbox ? 0 : 1);
    if (row.TargetUnreadAfter >= 0) {
      EXPECT_EQ(ReadFolderUnread(root_ + "/A/" + row.Expected), row.TargetUnreadAfter);
    }
    if (row.Expected == inbox) {
      EXPECT_EQ(Fixture(row.Mail), tv::ReadFileBytes(Inbox() + "/" + row.Mail).value());
    }
  }
}

TEST_F(RulesStore, SortRunsOverEveryMailInNameOrder) {
  EXPECT_TRUE(SortFolderByRules(*app_, "A", Inbox(), false).NoRuleFile);
  ASSERT_TRUE(tv::WriteFileBytes(root_ + "/A/furiwake.dat", "Subject:\tWeekly\t" + S(u8"A\\ごみ箱") + "\r\n"));
  // A taken name in the target gives the moved mail the next free one.
  ASSERT_TRUE(tv::WriteFileBytes(Dir(u8"ごみ箱") + "/2.txt", "old"));
  for (const char* name : {"1.txt", "2.txt", "3.TXT"})
    ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/" + name, Fixture(name[0] == '2' ? "folded-ml.txt" : "raw-cp932-subject.txt")));
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/note.dat", Fixture("folded-ml.txt")));
  std::vector<int> progress;
  const TSortResult r = SortFolderByRules(*app_, "A", Inbox(), false, [&](int n) { progress.push_back(n); });
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(r.Moved, 1);
  EXPECT_EQ(tv::ListFilesWithExtension(Inbox(), ".txt"), (std::vector<AnsiString>{"1.txt", "3.TXT"}));
  EXPECT_EQ(tv::ReadFileBytes(Dir(u8"ごみ箱") + "/2.txt").value(), "old");
  EXPECT_EQ(tv::ListFilesWithExtension(Dir(u8"ごみ箱"), ".txt").size(), 2u);
}

TEST_F(RulesStore, ExtractionMovesBodyMatchesAndKeepsEarlierResults) {
  const struct Row {
    const char* Name;
    AnsiString Text;
    bool Add;
    int Count;
    const char8_t* ResultFolder;   // where the body match ends
    const char8_t* EarlierFolder;  // where an earlier result of the search folder ends
    int SearchUnread, TrashUnread;  // stored counts after the run (both mails are unread)
  } rows[] = {
      {"base64-utf8-body", S(u8"抽出テスト"), false, 1, u8"検索フォルダ", u8"ごみ箱", 1, 1},
      {"add-keeps-earlier", S(u8"抽出テスト"), true, 1, u8"検索フォルダ", u8"検索フォルダ", 2, 0},
      {"header-only-text", "HeaderOnlyWord", false, 0, u8"受信フォルダ", u8"ごみ箱", 0, 1},
      {"case-sensitive", S(u8"抽出てすと"), true, 0, u8"受信フォルダ", u8"検索フォルダ", 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeRoot();
    for (const char* f : {"b64-utf8-body.txt", "folded-ml.txt", "raw-cp932-subject.txt"})
      ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/" + f, Fixture(f)));
    ASSERT_TRUE(tv::WriteFileBytes(Dir(u8"検索フォルダ") + "/earlier.txt", Fixture("encoded-ja-subject.txt")));
    ASSERT_TRUE(WriteFolderUnread(Dir(u8"検索フォルダ"), 1));
    int looked = 0;
    const TExtractResult r = ExtractMails(*app_, "A", Inbox(), row.Text, row.Add, [&](int done, int total) {
      EXPECT_EQ(done, ++looked);
      EXPECT_EQ(total, 3);
    });
    EXPECT_EQ(looked, 3);
    EXPECT_EQ(ReadFolderUnread(Dir(u8"検索フォルダ")), row.SearchUnread);
    EXPECT_EQ(ReadFolderUnread(Dir(u8"ごみ箱")), row.TrashUnread);
    EXPECT_EQ(r.Count, row.Count);
    EXPECT_EQ(r.ClearFailed, 0);
    EXPECT_EQ(WhereIs("b64-utf8-body.txt"), S(row.ResultFolder));
    EXPECT_EQ(WhereIs("earlier.txt"), S(row.EarlierFolder));
    EXPECT_EQ(tv::ReadFileBytes(root_ + "/A/" + WhereIs("earlier.txt") + "/earlier.txt").value(),
              Fixture("encoded-ja-subject.txt"));
    EXPECT_EQ(WhereIs("folded-ml.txt"), S(u8"受信フォルダ"));
    // Decoding for the search writes no attachment directory.
    EXPECT_FALSE(tv::DirectoryExists(root_ + "/work/Attach"));
  }
}

// Run in the search folder itself, extraction judges the results where they are: the matches stay (never
// emptied into the trash first and then searched for in an empty folder), without add the others leave for the
// trash, and the count said is what the folder holds afterwards.
TEST_F(RulesStore, ExtractionInsideTheSearchFolderKeepsItsMatches) {
  const struct Row {
    const char* Name;
    bool Add;
    const char8_t* OtherFolder;     // where the result that does not match ends
    int SearchUnread, TrashUnread;  // stored counts after the run (all mails unread)
  } rows[] = {
      {"replace", false, u8"ごみ箱", 2, 1},
      {"add", true, u8"検索フォルダ", 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeRoot();
    const AnsiString search = Dir(u8"検索フォルダ");
    ASSERT_TRUE(tv::WriteFileBytes(search + "/b64-utf8-body.txt", Fixture("b64-utf8-body.txt")));
    ASSERT_TRUE(tv::WriteFileBytes(search + "/again.txt", Fixture("b64-utf8-body.txt")));
    ASSERT_TRUE(tv::WriteFileBytes(search + "/folded-ml.txt", Fixture("folded-ml.txt")));
    ASSERT_TRUE(WriteFolderUnread(search, 3));
    const TExtractResult r = ExtractMails(*app_, "A", search, S(u8"抽出テスト"), row.Add);
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(r.ClearFailed + r.MoveFailed + r.Unreadable, 0);
    EXPECT_EQ(ExtractResultText(r), S(u8"2個抽出しました。"));
    EXPECT_EQ(WhereIs("b64-utf8-body.txt"), S(u8"検索フォルダ"));
    EXPECT_EQ(WhereIs("again.txt"), S(u8"検索フォルダ"));
    EXPECT_EQ(WhereIs("folded-ml.txt"), S(row.OtherFolder));
    // Without add, what the count said is what the folder holds.
    EXPECT_EQ(tv::ListFilesWithExtension(search, ".txt").size(), row.Add ? 3u : static_cast<std::size_t>(r.Count));
    EXPECT_EQ(ReadFolderUnread(search), row.SearchUnread);
    EXPECT_EQ(ReadFolderUnread(Dir(u8"ごみ箱")), row.TrashUnread);
  }
}

// A mail that could not be read or moved is named in the closing message beside the count.
TEST(ExtractionMessage, NamesWhatStayedBehind) {
  TExtractResult r;
  r.Count = 1;
  r.Unreadable = 2;
  r.MoveFailed = 1;
  r.ClearFailed = 3;
  EXPECT_EQ(ExtractResultText(r),
            S(u8"1個抽出しました。\r\n読めなかったメール: 2 通\r\n移動できなかったメール: 4 通"));
}

// The search folder emptied before a run forgets its index: a new result of an earlier one's name is listed from
// its own header, not with the earlier mail's row.
TEST_F(RulesStore, AnEmptiedSearchFolderListsNewResultsFromThemselves) {
  const AnsiString search = Dir(u8"検索フォルダ");
  ASSERT_TRUE(tv::WriteFileBytes(search + "/same.txt", Fixture("encoded-ja-subject.txt")));
  ASSERT_TRUE(tv::WriteFileBytes(search + "/index.dat", "17\tearlier row\tF\tD\tM\tsame.txt\t\t0\r\n"));
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/same.txt", Fixture("b64-utf8-body.txt")));
  ASSERT_EQ(ExtractMails(*app_, "A", Inbox(), S(u8"抽出テスト"), false).Count, 1);
  TFolderTree tree;
  const TFolderNode* account = AddUserFolders(tree, root_, "A");
  const TFolderNode* searchNode = account->FindChild(S(u8"検索フォルダ"));
  ASSERT_NE(searchNode, nullptr);
  TMailStore store(*app_);
  store.OpenSelectedFolder(searchNode);
  ASSERT_EQ(store.List.Items.size(), 1u);
  EXPECT_NE(store.List.Items[0].Caption, "earlier row");
  EXPECT_EQ(store.List.Items[0].ImageIndex, kImageUnread);
}

}  // namespace
