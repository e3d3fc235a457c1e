// Opening a folder on a temporary data root: index.dat, header-only rows, default sort.
#include "app/MailStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "mail/QelMimeDecode.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "StoreFixture.h"
#include "tests/support/PageCache.h"

namespace {

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

class FolderFixture : public StoreFixture {
protected:
  // Dates are shown in local time: fix the zone (no tz database needed) and the clock.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    StoreFixture::SetUp();
  }
  void TearDown() override {
    StoreFixture::TearDown();
    if (savedTz)
      ::setenv("TZ", savedTz->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  std::optional<std::string> savedTz;
};

class Opening : public FolderFixture {
protected:
  void SetUp() override {
    FolderFixture::SetUp();
    MakeAccount(S(u8"ソフト"));
    LoadAccounts(store.Tree, Root());
    node = store.Tree.Accounts[0]->Children[0].get();
    dir = NodeFolderDir(Root(), node);
  }
  AnsiString Index() const { return tv::ReadFileBytes(dir + "/index.dat").value_or("<none>"); }

  TAppData app{tmp.Path()};
  TMailStore store{app};
  const TFolderNode* node = nullptr;
  AnsiString dir;
};

TEST_F(Opening, AccountNodeEmptiesTheList) {
  store.List.Items.resize(2);
  const auto r = store.OpenSelectedFolder(store.Tree.Accounts[0].get());
  EXPECT_EQ(r.WindowCaption, S(u8"TARVO☆VOSK [ソフト]"));
  EXPECT_EQ(r.Kind, TFolderKind::fkAccount);
  EXPECT_EQ(app.FolderDir(), Root() + "/" + S(u8"ソフト"));
  EXPECT_TRUE(store.List.Items.empty());
  EXPECT_FALSE(store.SaveFolderIndex());  // no index in an account directory
  EXPECT_FALSE(tv::FileExists(app.FolderDir() + "/index.dat"));
}

TEST_F(Opening, IndexTable) {
  Put(dir + "/a.txt", Mail("A"));
  Put(dir + "/b.txt", Mail("B", "X-TV-Stat: R\r\n"));
  Put(dir + "/c.txt", Mail("C"));      // not in the index: parsed and appended
  Put(dir + "/notes", "not a mail");   // no ".txt": never listed
  Put(Root() + "/" + S(u8"ソフト") + "/outside.txt", Mail("outside"));
  Put(dir + "/index.dat",
      "17\tB stored\tF\tD\tM\tb.txt\t\t0\r\n"
      "16\tgone\tF\tD\tM\tgone.txt\t\t0\r\n"          // file deleted outside: dropped
      "19\tA stored\tF\tD\tM\ta.txt\r\n"              // short line
      "99\tA again\tF\tD\tM\ta.txt\t\t0\r\n"          // duplicate, image out of range
      "16\tescape\tF\tD\tM\t../outside.txt\t\t0\r\n"  // leaves the folder: dropped
      "16\tescape\tF\tD\tM\t..\t\t0\r\n"
      "16\tescape\tF\tD\tM\t/etc/passwd\t\t0\r\n"
      "16\tnot a file\tF\tD\tM\tsub\t\t0\r\n");
  ASSERT_TRUE(tv::ForceDirectories(dir + "/sub"));
  const auto r = store.OpenSelectedFolder(node);
  EXPECT_EQ(Files(store.List), (std::vector<AnsiString>{"b.txt", "a.txt", "a.txt", "c.txt"}));
  EXPECT_EQ(store.List.Items[0].Caption, "B stored");  // shown as stored, file not read
  EXPECT_EQ(store.List.Items[1].ImageIndex, 19);
  EXPECT_EQ(store.List.Items[1].SubItems[siColorLabel], "");
  EXPECT_EQ(store.List.Items[2].ImageIndex, -1);
  EXPECT_EQ(store.List.Items[3].Caption, "C");
  EXPECT_EQ(store.List.Items[3].ImageIndex, 16);
  EXPECT_EQ(r.UnreadCount, 2);  // "19" from the index and c.txt
  EXPECT_EQ(r.TotalCount, 4);
  EXPECT_EQ(r.Kind, TFolderKind::fkInbox);
  EXPECT_EQ(r.WindowCaption, S(u8"TARVO☆VOSK [ソフト - 受信フォルダ]"));
  // Default sort "none" rewrites the index in list order, with the unread count.
  const auto lines = SplitTextLines(Index());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "-1\tA again\tF\tD\tM\ta.txt\t\t0");
  EXPECT_EQ(ReadFolderUnread(dir), 2);
}

TEST_F(Opening, EmptyFolderDeletesTheIndex) {
  Put(dir + "/index.dat", "16\tx\tF\tD\tM\tx.txt\t\t0\r\n");
  ASSERT_TRUE(WriteFolderUnread(dir, 2));
  const auto r = store.OpenSelectedFolder(node);
  EXPECT_EQ(r.TotalCount, 0);
  EXPECT_EQ(r.UnreadCount, 0);
  EXPECT_FALSE(tv::FileExists(dir + "/index.dat"));
  EXPECT_EQ(ReadFolderUnread(dir), 0) << "the stored count is the folder's";
}

// A folder not on show is counted as its opening would list it, and its index then holds what the opening
// writes, so that the next count reads the mails from it.
TEST_F(Opening, AFolderNotOnShowIsCountedAsItsOpeningListsIt) {
  Put(dir + "/a.txt", Mail("A"));
  Put(dir + "/b.txt", Mail("B", "X-TV-Stat: R\r\n"));
  Put(dir + "/c.txt", Mail("C"));
  Put(dir + "/index.dat",
      "17\tB stored\tF\tD\tM\tb.txt\t\t0\r\n"
      "16\tgone\tF\tD\tM\tgone.txt\t\t0\r\n"
      "19\tA stored\tF\tD\tM\ta.txt\t\t0\r\n");
  ASSERT_TRUE(WriteFolderUnread(dir, 9));
  EXPECT_EQ(RefreshFolderUnread(Root(), dir), 2);
  EXPECT_EQ(ReadFolderUnread(dir), 2);
  const AnsiString refreshed = Index();
  EXPECT_EQ(refreshed.find("gone.txt"), AnsiString::npos);
  store.OpenSelectedFolder(node);
  EXPECT_EQ(Index(), refreshed);
  EXPECT_EQ(store.List.UnreadCount, 2);
  // Emptied: no count, no index.
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) ASSERT_TRUE(tv::DeleteFile(dir + "/" + f));
  EXPECT_EQ(RefreshFolderUnread(Root(), dir), 0);
  EXPECT_EQ(ReadFolderUnread(dir), 0);
  EXPECT_FALSE(tv::FileExists(dir + "/index.dat"));
}

TEST_F(Opening, ControlCharactersNeverSplitAnIndexLine) {
  Put(dir + "/a.txt", Mail("first"));
  Put(dir + "/b.txt", Mail("second"));
  store.OpenSelectedFolder(node);
  ASSERT_EQ(store.List.Items.size(), 2u);
  store.List.Items[0].Caption = "tab\there\r\nline";  // as a decoded Subject may hold
  store.List.Items[0].SubItems[siFrom] = "x\ty";
  ASSERT_TRUE(store.SaveFolderIndex());
  EXPECT_EQ(SplitTextLines(Index()).size(), 2u);
  TMailStore again(app);
  again.OpenSelectedFolder(node);
  ASSERT_EQ(again.List.Items.size(), 2u);
  EXPECT_EQ(again.List.Items[0].Caption, "tab here  line");
  EXPECT_EQ(again.List.Items[0].SubItems[siFrom], "x y");
  EXPECT_EQ(again.List.Items[0].FileName(), "a.txt");
  EXPECT_EQ(again.List.Items[1].FileName(), "b.txt");
}

TEST_F(Opening, DefaultSortBothWays) {
  const auto put = [&](const char* file, const char* subject, const char* from, const char* day) {
    Put(dir + "/" + file, AnsiString("Subject: ") + subject + "\r\nFrom: " + from + "\r\nDate: " + day +
                              " Jan 2024 10:00:00 +0900\r\n\r\nbody\r\n");
  };
  put("1.txt", "b", "m@x", "2");
  put("2.txt", "a", "z@x", "1");
  put("3.txt", "c", "a@x", "3");
  struct Row {
    int sort;
    bool atoz;
    std::vector<AnsiString> files;
    int column;
  };
  const Row rows[] = {
      {0, true, {"2.txt", "1.txt", "3.txt"}, 1},   {0, false, {"3.txt", "1.txt", "2.txt"}, -1},
      {1, true, {"3.txt", "1.txt", "2.txt"}, 2},   {1, false, {"2.txt", "1.txt", "3.txt"}, -2},
      {2, false, {"3.txt", "1.txt", "2.txt"}, -3}, {-1, false, {"1.txt", "2.txt", "3.txt"}, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.sort) + (r.atoz ? " a-z" : " z-a"));
    (void)tv::DeleteFile(dir + "/index.dat");
    store.OpenSelectedFolder(node, {r.sort, r.atoz});
    EXPECT_EQ(Files(store.List), r.files);
    EXPECT_EQ(store.List.SortColumn, r.column);
    // The sorted order is what the index keeps.
    std::vector<AnsiString> indexed;
    for (const auto& line : SplitTextLines(Index())) indexed.push_back(ParseIndexLine(line).FileName());
    EXPECT_EQ(indexed, r.files);
  }
}

// A row added in its place in a sorted list (a received mail) is written there in the index once flushed, and at
// the latest when an opening leaves the folder: the next opening shows it where the list did.
TEST_F(Opening, ARowAddedInItsPlaceIsIndexedThereBeforeTheFolderIsLeft) {
  const auto mail = [](const char* subject, const char* day) {
    return AnsiString("Subject: ") + subject + "\r\nFrom: a@x\r\nDate: " + day + " Jan 2024 10:00:00 +0900\r\n\r\nb\r\n";
  };
  Put(dir + "/1.txt", mail("a", "1"));
  Put(dir + "/2.txt", mail("c", "3"));
  const TFolderNode* other = store.Tree.Accounts[0]->Children[1].get();
  const auto indexed = [&] {
    std::vector<AnsiString> files;
    for (const auto& line : SplitTextLines(Index())) files.push_back(ParseIndexLine(line).FileName());
    return files;
  };
  for (const bool flush : {true, false}) {
    SCOPED_TRACE(flush ? "flushed" : "left");
    (void)tv::DeleteFile(dir + "/3.txt");
    store.OpenSelectedFolder(node, {});
    store.SortByColumn(2);  // Date
    ASSERT_EQ(indexed(), (std::vector<AnsiString>{"1.txt", "2.txt"}));
    Put(dir + "/3.txt", mail("b", "2"));
    TQelMime mime;
    mime.SetSource(*tv::ReadFileBytes(dir + "/3.txt"));
    EXPECT_EQ(store.AddMailRow(mime, "3.txt", false), 1);
    if (flush) {
      EXPECT_TRUE(store.FlushFolderIndex());
    } else {
      store.OpenSelectedFolder(other, {});
    }
    EXPECT_EQ(indexed(), (std::vector<AnsiString>{"1.txt", "3.txt", "2.txt"}));
    store.OpenSelectedFolder(node, {});
    EXPECT_EQ(Files(store.List), (std::vector<AnsiString>{"1.txt", "3.txt", "2.txt"}));
  }
}

// Every fixture mail gives the same row read only up to its header as loaded whole (LF line ends, a mark after
// an LF body, no blank line, a header longer than the first pages read); the attachment flag follows the
// decoder's directory name and never takes "..", or the attachment root itself.
TEST_F(Opening, HeaderOnlyRowsEqualWholeMailRows) {
  const AnsiString fixtures = AnsiString(TARVO_SOURCE_DIR) + "/tests/fixtures/app/mails";
  std::vector<std::pair<AnsiString, AnsiString>> mails;  // directory, name
  for (const AnsiString& name : tv::ListFilesWithExtension(fixtures, ".txt")) mails.emplace_back(fixtures, name);
  ASSERT_GE(mails.size(), 12u);
  {
    // Trace lines past the first two pages, then the fields, one folded across a page end.
    AnsiString big;
    for (int i = 0; big.size() < 9000; ++i)
      big += "Received: from relay" + std::to_string(i) + ".example.org by mx.example.org; Tue, 02 Jan 2024\r\n";
    big += "Subject: =?utf-8?b?" + AnsiString(60, 'A') + "?=\r\n =?utf-8?b?5aSn44GN44Gq?=\r\n";
    big += "From: big@example.org\r\nDate: Wed, 03 Jan 2024 11:00:00 +0900\r\nMessage-ID: <big.13@example.org>\r\n";
    big += "X-TV-Color: 65535\r\nX-TV-Stat: S\r\n\r\n" + AnsiString(20000, 'b') + "\r\nX-TV-Stat: R\r\n";
    Put(Root() + "/13-big-header.txt", big);
    mails.emplace_back(Root(), "13-big-header.txt");
  }
  const AnsiString attach = Root() + "/work/Attach/";
  ASSERT_TRUE(tv::ForceDirectories(attach + S(u8"＜jis.1@example.jp＞")));
  ASSERT_TRUE(tv::ForceDirectories(attach + S(u8"＜a／b@example.org＞")));
  {
    TQelMime m;
    m.LoadFromFile(fixtures + "/04-no-message-id.txt");
    ASSERT_TRUE(tv::ForceDirectories(attach + AttachSubDirNames(m).front()));
  }
  struct Expect {
    const char* file;
    int image;
    const char* label;
  };
  const Expect expect[] = {
      {"01-jis.txt", 19, "0"},         {"03-sjis-eucjp.txt", 17, "0"},    {"04-no-message-id.txt", 21, "255"},
      {"05-dotdot-id.txt", 16, "0"},   {"06-slash-id.txt", 19, "16711680"}, {"07-no-blank-line.txt", 17, "0"},
      {"08-stat-no-blank.txt", -1, "0"}, {"10-no-date.txt", -1, "0"},  {"11-lf-line-ends.txt", 16, "0"},
      {"12-lf-marked-read.txt", 17, "0"}, {"13-big-header.txt", 18, "65535"}};
  TQelMime scratch;
  std::map<AnsiString, TMailListItem> heads;
  for (const auto& [dir, name] : mails) {
    SCOPED_TRACE(name);
    TQelMime whole;
    whole.Option.Include(TMimeOption::NoTimeToNow);
    whole.LoadFromFile(dir + "/" + name);
    // A display decode, as the window makes for the shown mail: it writes no file.
    whole.DataRoot = Root();
    whole.Option.Exclude(TMimeOption::AttachDecode);
    whole.Option.Exclude(TMimeOption::ZeroByteFile);
    (void)whole.Decode();
    const AnsiString dirOfWhole = MessageAttachDir(Root(), whole);
    const TMailListItem full = MailRowFromMime(whole, name, !dirOfWhole.empty() && tv::DirectoryExists(dirOfWhole));
    const auto head = HeaderOnlyMailRow(Root(), dir, name, scratch);
    ASSERT_TRUE(head);
    EXPECT_EQ(*head, full);
    heads.emplace(name, *head);
    EXPECT_FALSE(head->Caption.empty());
    for (const auto& e : expect)
      if (name == e.file) {
        EXPECT_EQ(head->ImageIndex, e.image);
        EXPECT_EQ(head->SubItems[siColorLabel], e.label);
      }
  }
  // A first opening of a folder holding them all reads them the same way, also when there are enough of them
  // to be read ahead on other threads.
  for (const auto& [from, name] : mails) Put(this->dir + "/" + name, *tv::ReadFileBytes(from + "/" + name));
  store.OpenSelectedFolder(node);
  ASSERT_EQ(store.List.Items.size(), mails.size());
  for (const TMailListItem& row : store.List.Items) EXPECT_EQ(row, heads.at(row.FileName())) << row.FileName();
  ASSERT_TRUE(tv::DeleteFile(this->dir + "/index.dat"));
  for (int copy = 0; copy < 10; ++copy)
    for (const auto& [from, name] : mails)
      Put(this->dir + "/copy" + std::to_string(copy) + "-" + name, *tv::ReadFileBytes(from + "/" + name));
  store.OpenSelectedFolder(node);
  ASSERT_EQ(store.List.Items.size(), 11 * mails.size());
  for (const TMailListItem& row : store.List.Items)
    EXPECT_EQ(row, *HeaderOnlyMailRow(Root(), this->dir, row.FileName(), scratch)) << row.FileName();

  TQelMime m;
  m.LoadFromFile(fixtures + "/01-jis.txt");
  const auto row = MailRowFromMime(m, "01-jis.txt", false);
  EXPECT_EQ(row.Caption, S(u8"日本語の件名"));
  EXPECT_EQ(row.SubItems[siFrom].View().find(S(u8"山田太郎")), 0u);
  EXPECT_EQ(row.SubItems[siDate], "2024/01/02 10:20:30");
  EXPECT_EQ(row.SubItems[siMessageId], "<jis.1@example.jp>");
  m.LoadFromFile(fixtures + "/09-control-in-subject.txt");
  EXPECT_EQ(MailRowFromMime(m, "x", false).SubItems[siInReplyTo], "<p1@example.org,p2@example.org>");
  m.LoadFromFile(fixtures + "/10-no-date.txt");
  m.Option.Include(TMimeOption::NoTimeToNow);
  EXPECT_EQ(MailRowFromMime(m, "x", false).SubItems[siDate], tv::DateTimeToStr(tv::Now()));
}

// Many files are read ahead, more than the window of headers kept: each is taken in its turn with its own header
// (a vanished one as nothing), and a reader left early stops its threads.
TEST_F(Opening, HeadersOfManyFilesComeInTheirOrder) {
  std::vector<AnsiString> names;
  for (int i = 0; i < 2500; ++i) {
    names.push_back("m" + std::to_string(i) + ".txt");
    if (i != 1700) Put(dir + "/" + names.back(), "Subject: " + std::to_string(i) + "\r\n\r\nbody " + std::to_string(i));
  }
  std::vector<const AnsiString*> pointers;
  for (const AnsiString& name : names) pointers.push_back(&name);
  {
    TMailHeaderReader reader(dir, pointers);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto header = reader.Take(i);
      if (i == 1700) {
        EXPECT_FALSE(header);
      } else if (!header || *header != "Subject: " + std::to_string(i) + "\r\n\r\n") {
        ADD_FAILURE() << names[i] << ": " << header.value_or("<none>");
      }
    }
  }
  TMailHeaderReader early(dir, pointers);
  EXPECT_EQ(early.Take(0).value_or(""), "Subject: 0\r\n\r\n");
}

// The readers follow what the files cost: a folder the cache holds keeps the few that read from it, a file that
// must come from the disk brings one more while it waits, and many such files bring many. Whatever their number,
// every header comes in its order and an opening lists every mail with its counts.
TEST_F(Opening, ReadersFollowWhatTheFilesCost) {
  constexpr int kFiles = 120;
  auto mail = [](std::size_t i) { return Mail(std::to_string(i), i % 3 ? "X-TV-Stat: R\r\n" : ""); };
  std::vector<AnsiString> names;
  for (std::size_t i = 0; i < kFiles; ++i) {
    names.push_back("m" + std::to_string(1000 + i) + ".txt");
    Put(dir + "/" + names.back(), mail(i));
  }
  std::vector<const AnsiString*> pointers;
  for (const AnsiString& name : names) pointers.push_back(&name);
  const bool told = tvtest::CacheReadsAreTold(tv::ToSystemPath(dir + "/" + names[0]));
  const struct {
    const char* name;
    int dropEvery;  // 0: none
    std::size_t fewest, most;
  } rows[] = {
      {"all-cached", 0, 1, 2},
      {"one-dropped", kFiles, 1, 3},
      {"every-tenth-dropped", 10, 3, 32},
      {"all-dropped", 1, 3, 32},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto drop = [&] {
      bool dropped = true;
      for (int i = 0; row.dropEvery && i < kFiles; i += row.dropEvery)
        dropped = tvtest::DropFromPageCache(tv::ToSystemPath(dir + "/" + names[static_cast<std::size_t>(i)])) && dropped;
      return dropped;
    };
    const bool dropped = drop();
    std::size_t most = 0;
    {
      TMailHeaderReader reader(dir, pointers);
      for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(reader.Take(i).value_or("<none>"), mail(i).substr(0, mail(i).find("\r\n\r\n") + 4)) << i;
      most = reader.MostThreads();
    }
    // Only where the cache's content can be set and the system tells a cached read from one that waits.
    if (dropped && told) {
      EXPECT_GE(most, row.fewest);
      EXPECT_LE(most, row.most);
    }
    ASSERT_TRUE(tv::DeleteFile(dir + "/index.dat") || !tv::FileExists(dir + "/index.dat"));
    (void)drop();
    const TFolderOpenResult r = store.OpenSelectedFolder(node);
    EXPECT_EQ(r.TotalCount, kFiles);
    EXPECT_EQ(r.UnreadCount, kFiles / 3);
    std::vector<AnsiString> listed = Files(store.List);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, names);
  }
}

// Emptying the trash reads a mail only when it may name one of the attachment directories: one that the index
// lists under a Message-ID naming none of them is not read.
TEST_F(Opening, MailsThatMayNameAnAttachmentDirectory) {
  const AnsiString attach = Root() + "/work/Attach";
  const struct {
    const char* name;
    AnsiString extra;  // header lines of the mail
    bool hasDir;       // its attachment directory exists
    bool listed;       // the index lists it
    bool may;
  } rows[] = {
      {"listed-without-directory", "Message-ID: <plain@example.org>\r\n", false, true, false},
      {"listed-with-directory", "Message-ID: <kept@example.org>\r\n", true, true, true},
      {"listed-without-message-id", "", false, true, true},
      {"listed-with-a-blank-in-its-id", "Message-ID: <a b@example.org>\r\n", false, true, true},
      {"not-listed", "Message-ID: <late@example.org>\r\n", false, false, true},
  };
  std::vector<AnsiString> names;
  for (const auto& row : rows) {
    names.push_back(AnsiString(row.name) + ".txt");
    TQelMime m;
    m.SetSource(Mail(row.name, row.extra));
    if (row.hasDir) {
      ASSERT_TRUE(tv::ForceDirectories(MessageAttachDir(Root(), m)));
    }
    if (row.listed) Put(dir + "/" + names.back(), Mail(row.name, row.extra));
  }
  ASSERT_TRUE(tv::ForceDirectories(attach + "/" + S(u8"＜other@example.org＞")));
  store.OpenSelectedFolder(node);
  for (std::size_t k = 0; k < std::size(rows); ++k)
    if (!rows[k].listed) Put(dir + "/" + names[k], Mail(rows[k].name, rows[k].extra));
  // The listed files older than the index for sure: their change times may fall in the tick it was written in.
  const timespec later[2] = {{std::time(nullptr) + 3600, 0}, {std::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tv::ToSystemPath(dir + "/index.dat").c_str(), later, 0), 0);
  const std::vector<bool> may = MailsThatMayNameAttachDir(Root(), dir, names);
  ASSERT_EQ(may.size(), names.size());
  for (std::size_t k = 0; k < std::size(rows); ++k) EXPECT_EQ(may[k], rows[k].may) << rows[k].name;
  // Without an index every one is read; with no directory at all none.
  ASSERT_TRUE(tv::DeleteFile(dir + "/index.dat"));
  EXPECT_EQ(MailsThatMayNameAttachDir(Root(), dir, names), std::vector<bool>(names.size(), true));
  ASSERT_TRUE(tv::RemoveTree(attach));
  ASSERT_TRUE(tv::ForceDirectories(attach));
  EXPECT_EQ(MailsThatMayNameAttachDir(Root(), dir, names), std::vector<bool>(names.size(), false));
}

}  // namespace
