// Showing a mail on a temporary store (read mark, folders, attachment files, a blocked rewrite), the attachment
// directory of a decoded mail, paging, row drawing, link targets and the header pane against Python's decoder.
#include "app/MailView.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <csignal>

#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "StoreFixture.h"
#include "tests/support/PythonOracle.h"

namespace {

// Checks what showing a mail does to the disk and to the list, and what the display helpers return
// for given input. The store tests put mail files into a temporary folder, open it so that the
// store lists them, show one row, and then compare file bytes, time, index and unread count.
// Decoding a mail also sets the attachment state in the shared TAppData, so those checks must
// follow the decode. The header pane tests save an ini file first and then ask for the pane's
// content, while the remaining tests pass plain values to functions.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// Keeps nanoseconds, so that two writes within one second still differ. A failed stat gives -1,
// which no file touched by Age can have.
std::int64_t MTimeNs(const AnsiString& path) {
  struct stat st {};
  if (::stat(tv::ToSystemPath(path).c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Moves both times far into the past, so that a later write must change the modification time even
// on a coarse clock. Call it after the file is written and before its time is read. A failing
// ASSERT leaves only this helper, not the calling test.
void Age(const AnsiString& path) {
  const struct utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(::utime(tv::ToSystemPath(path).c_str(), &old), 0);
}

const char kAttachMail[] =
    "Subject: with file\r\nFrom: a@example.org\r\nMessage-ID: <att.1@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee file\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAECAwQ=\r\n--b--\r\n";

class Showing : public StoreFixture {
protected:
  // The order matters: the account has to exist on disk before LoadAccounts reads the tree,
  // because Node starts from Accounts[0]. SetupDisplayMime ties fm to app, which is how the tests
  // can read HasAttachment and AttachDir from app after a showing.
  void SetUp() override {
    StoreFixture::SetUp();
    MakeAccount("A");
    LoadAccounts(store.Tree, Root());
    SetupDisplayMime(fm, app);
  }
  // Folder node by its path below the account ("受信フォルダ", "送信フォルダ/sub").
  const TFolderNode* Node(const AnsiString& path) {
    // Takes one path part per round and adds a tree node where none is found, without making a
    // directory. For "送信フォルダ/sub" the slash is at byte 12 in Shift_JIS, so the first part is bytes
    // 0 to 11 and the second starts at 13. A byte search for the slash is sound because 0x2F is
    // not a valid second byte in Shift_JIS.
    TFolderNode* n = store.Tree.Accounts[0].get();
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t slash = path.find('/', start);
      const AnsiString name = path.substr(start, slash == AnsiString::npos ? AnsiString::npos : slash - start);
      TFolderNode* child = n->FindChild(name);
      if (!child) child = n->AddChild(name);
      n = child;
      if (slash == AnsiString::npos) break;
      start = slash + 1;
    }
    return n;
  }
  // The files must be in place before the folder is opened, since the list is built at that point.
  // A test that opens the same folder again overwrites files of the same name.
  AnsiString Open(const AnsiString& path, const std::vector<std::pair<AnsiString, AnsiString>>& mails) {
    const TFolderNode* node = Node(path);
    const AnsiString dir = NodeFolderDir(Root(), node);
    EXPECT_TRUE(tv::ForceDirectories(dir));
    for (const auto& [name, bytes] : mails) Put(dir + "/" + name, bytes);
    (void)store.OpenSelectedFolder(node, {});
    return dir;
  }
  // Finds the row by file name, so the tests need not rely on the list's sort order. Gives -1 for
  // a file that is not listed.
  int RowOf(const AnsiString& file) const {
    for (std::size_t i = 0; i < store.List.Items.size(); ++i)
      if (store.List.Items[i].FileName() == file) return static_cast<int>(i);
    return -1;
  }

  // Members are constructed in the order declared: app needs the base class's tmp, and store needs
  // app.
  TAppData app{tmp.Path()};
  TMailStore store{app};
  TQelMime fm;
};

// The two folders that leave a mail unread do so only for themselves: a subfolder of either one
// marks as usual.
TEST_F(Showing, FirstShowingMarksReadWhereTheFolderAllows) {
  struct Case {
    const char8_t* folder;
    bool marks;
  };
  const Case cases[] = {
      {u8"受信フォルダ", true},           {u8"送信済フォルダ", true},  {u8"ごみ箱", true},
      {u8"送信フォルダ", false},          {u8"草稿フォルダ", false},   {u8"送信フォルダ/sub", true},
      {u8"草稿フォルダ/sub", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tv::FromWide(65001, tv::ToWide(932, S(c.folder))));
    const AnsiString mail = Mail("hello", "X-Mailer: t\r\n");
    const AnsiString dir = Open(S(c.folder), {{"m1.txt", mail}, {"m2.txt", Mail("other")}});
    // The second mail, m2.txt, stays unshown, so a correct mark lowers the count from 2 to exactly
    // 1.
    Age(dir + "/m1.txt");
    const std::int64_t before = MTimeNs(dir + "/m1.txt");
    const int row = RowOf("m1.txt");
    ASSERT_EQ(store.List.UnreadCount, 2);
    const TMailShowResult r = ShowMailRow(store, fm, static_cast<std::size_t>(row));
    ASSERT_TRUE(r.Shown);
    EXPECT_EQ(app.MailFileName(), "m1.txt");
    EXPECT_NE(r.BodyText.find("body"), AnsiString::npos);
    EXPECT_NE(r.HeaderText.find("Subject: hello"), AnsiString::npos);
    const AnsiString now = *tv::ReadFileBytes(dir + "/m1.txt");
    // An absent index becomes an empty string, so the search below fails as an expectation instead
    // of reading an empty optional.
    const AnsiString index = tv::ReadFileBytes(dir + "/index.dat").value_or("");
    if (c.marks) {
      EXPECT_TRUE(r.MarkedRead);
      // Exactly one line more, at the end of the header; everything else byte-equal.
      const std::size_t end = mail.find("\r\n\r\n");
      // The cut at end + 2 keeps the line end of the last header line and puts the mark before the
      // blank line. With "A: 1\r\n\r\nbody", end is 4, so the first six bytes stay in front and
      // "\r\nbody" follows the mark.
      EXPECT_EQ(now, mail.substr(0, end + 2) + "X-TV-Stat: R\r\n" + mail.substr(end + 2));
      EXPECT_EQ(store.List.Items[static_cast<std::size_t>(row)].ImageIndex, kImageRead);
      EXPECT_EQ(store.List.UnreadCount, 1);
      // The index row starts with the image number, a tab and the subject, so this shows that the
      // read image reached the disk as well as the list.
      EXPECT_NE(index.find("17\thello"), AnsiString::npos) << index;
      // Takes just the directory, so it checks the count kept there and not the one in memory.
      EXPECT_EQ(ReadFolderUnread(dir), 1);
    } else {
      EXPECT_FALSE(r.MarkedRead);
      EXPECT_EQ(now, mail);
      EXPECT_EQ(MTimeNs(dir + "/m1.txt"), before);
      EXPECT_EQ(store.List.UnreadCount, 2);
    }
  }
}

// The equal time rules out a rewrite with identical bytes, which a comparison of the contents
// alone would miss.
TEST_F(Showing, ReadAndRepliedMailsKeepTheirBytesAndTime) {
  for (const char* stat : {"R", "S"}) {
    const AnsiString mail = Mail("seen", "X-TV-Stat: " + AnsiString(stat) + "\r\n");
    const AnsiString dir = Open(S(u8"受信フォルダ"), {{"m.txt", mail}});
    Age(dir + "/m.txt");
    const std::int64_t before = MTimeNs(dir + "/m.txt");
    const TMailShowResult r = ShowMailRow(store, fm, 0);
    EXPECT_TRUE(r.Shown);
    EXPECT_FALSE(r.MarkedRead);
    EXPECT_EQ(*tv::ReadFileBytes(dir + "/m.txt"), mail);
    EXPECT_EQ(MTimeNs(dir + "/m.txt"), before);
  }
}

TEST_F(Showing, AttachmentFilesAreNeitherWrittenNorTouched) {
  // One mail whose attachments were written at receive time (with other bytes), one whose were not.
  TQelMime receive;
  // Setting the source is enough here: the directory is worked out from the mail without decoding
  // it, so nothing is written yet.
  receive.SetSource(kAttachMail);
  const AnsiString attachDir = MessageAttachDir(Root(), receive);
  ASSERT_FALSE(attachDir.empty());
  ASSERT_TRUE(tv::ForceDirectories(attachDir));
  // These bytes differ from the attachment in the mail, so a showing that wrote the part again
  // would be noticed.
  Put(attachDir + "/a.bin", "kept as it was");
  Age(attachDir + "/a.bin");
  const std::int64_t before = MTimeNs(attachDir + "/a.bin");
  AnsiString other = kAttachMail;
  // Changes only the Message-ID, which leads the second mail to a directory that does not exist.
  other.replace(other.find("att.1"), 5, "att.2");
  const AnsiString dir = Open(S(u8"受信フォルダ"), {{"m1.txt", kAttachMail}, {"m2.txt", other}});

  const TMailShowResult r1 = ShowMailRow(store, fm, static_cast<std::size_t>(RowOf("m1.txt")));
  EXPECT_TRUE(r1.MarkedRead);
  EXPECT_TRUE(app.HasAttachment());
  EXPECT_EQ(app.AttachDir(), attachDir);
  EXPECT_EQ(store.List.Items[static_cast<std::size_t>(RowOf("m1.txt"))].ImageIndex, kImageRead + kImageAttachOffset);
  EXPECT_EQ(*tv::ReadFileBytes(attachDir + "/a.bin"), "kept as it was");
  EXPECT_EQ(MTimeNs(attachDir + "/a.bin"), before);

  const TMailShowResult r2 = ShowMailRow(store, fm, static_cast<std::size_t>(RowOf("m2.txt")));
  EXPECT_TRUE(r2.MarkedRead);
  EXPECT_FALSE(app.HasAttachment());
  EXPECT_EQ(app.AttachDir(), Root() + "/temp");
  // Still the one directory made above: showing the second mail must not create its own.
  EXPECT_EQ(tv::ListDirectory(Root() + "/work/Attach", tv::ListKind::Directories).size(), 1u);
  // The second mail contains the same attachment part, yet gets the plain read image because its
  // directory was not found.
  EXPECT_EQ(store.List.Items[static_cast<std::size_t>(RowOf("m2.txt"))].ImageIndex, kImageRead);
}

TEST_F(Showing, ABlockedRewriteLeavesFileAndIndexUnread) {
  const AnsiString mail = Mail("blocked");
  const AnsiString dir = Open(S(u8"受信フォルダ"), {{"m.txt", mail}});
  const AnsiString indexBefore = *tv::ReadFileBytes(dir + "/index.dat");
  // No file may grow beyond the mail's size: the rewrite (one line longer) fails, as on a full disk.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
  // code under test can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The mark line takes 14 bytes, so the rewritten mail cannot fit. Only the soft limit is
  // lowered, since an unprivileged process could not raise the hard one again.
  small.rlim_cur = mail.size();
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const TMailShowResult r = ShowMailRow(store, fm, 0);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Restored after the limit, so that no write can meet the low limit with the default action in
  // force. Both are back before the checks, which may themselves write output.
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(r.Shown);
  EXPECT_FALSE(r.MarkedRead);
  EXPECT_NE(r.Error.find("m.txt"), AnsiString::npos);
  EXPECT_EQ(*tv::ReadFileBytes(dir + "/m.txt"), mail);
  EXPECT_EQ(*tv::ReadFileBytes(dir + "/index.dat"), indexBefore);
  EXPECT_EQ(store.List.Items[0].ImageIndex, kImageUnread);
  EXPECT_EQ(store.List.UnreadCount, 1);
}

// The file goes after the folder was listed, so the row is still there. A failed showing must not
// count the mail as read.
TEST_F(Showing, AVanishedFileShowsNothing) {
  const AnsiString dir = Open(S(u8"受信フォルダ"), {{"m.txt", Mail("gone")}});
  ASSERT_TRUE(tv::DeleteFile(dir + "/m.txt"));
  const TMailShowResult r = ShowMailRow(store, fm, 0);
  EXPECT_FALSE(r.Shown);
  EXPECT_EQ(store.List.UnreadCount, 1);
}

// The first blank line ends the header, so a later one in the body does not attract the mark.
// Without a blank line the mark goes at the very end, and "A: 1" first gets the line end it lacks.
TEST(MailViewLogic, ReadMarkGoesAtTheEndOfTheHeader) {
  const std::pair<AnsiString, AnsiString> cases[] = {
      {"A: 1\r\n\r\nbody\r\n\r\nmore", "A: 1\r\nX-TV-Stat: R\r\n\r\nbody\r\n\r\nmore"},
      {"A: 1\r\n", "A: 1\r\nX-TV-Stat: R\r\n"},
      {"A: 1", "A: 1\r\nX-TV-Stat: R\r\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WithReadMark(in), out);
}

// ---- the attachment directory of a decoded mail ----

TEST_F(Showing, EndOfDecodeFindsWhatTheReceiveWroteOrFallsBack) {
  // Apart from the first, these ids are empty or contain dots or slashes that could lead out of
  // the attachment directory if used as a path.
  const char* const ids[] = {"<plain.1@example.org>", "", "..", "<a/b@example.org>", "<..>", "x/../../y"};
  int found = 0;
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    AnsiString mail = kAttachMail;
    // 19 is the length of the whole id with its angle brackets, so the replacement decides whether
    // there are any.
    mail.replace(mail.find("<att.1@example.org>"), 19, id);
    TQelMime receive;
    receive.AttachDir = Root() + "/work/Attach";
    receive.SetSource(mail);
    receive.Decode();
    AnsiString written = receive.GetMessageAttachDir();
    // The trailing slash goes because the path is compared with AttachDir below, which has none.
    if (!written.empty() && written.back() == '/') written.pop_back();

    TQelMime display;
    SetupDisplayMime(display, app);
    display.SetSource(mail);
    display.Decode();
    const AnsiString attachRoot = Root() + "/work/Attach/";
    // What the receive wrote counts only if it lies strictly below the attachment root, as one
    // valid folder name, and exists. The size test comes first so that substr always has a name to
    // take.
    const bool usable = written.size() > attachRoot.size() && written.starts_with(attachRoot) &&
                        IsValidFolderName(written.substr(attachRoot.size())) && tv::DirectoryExists(written);
    if (usable) {
      ++found;
      EXPECT_TRUE(app.HasAttachment());
      EXPECT_EQ(app.AttachDir(), written);
      EXPECT_TRUE(tv::FileExists(app.AttachDir() + "/a.bin"));
    } else {
      EXPECT_FALSE(app.HasAttachment());
      EXPECT_EQ(app.AttachDir(), Root() + "/temp");
      EXPECT_TRUE(tv::DirectoryExists(Root() + "/temp"));
    }
    EXPECT_TRUE(app.AttachName().empty());
  }
  // Keeps the test from passing when nearly every id ends in the fallback.
  EXPECT_GE(found, 2);
}

// ---- paging, drawing, links ----

TEST(MailViewLogic, NextUnreadRow) {
  TMailList list;
  for (int image : {17, 16, 20, 19, 18}) list.Items.push_back(TMailListItem{image, "s", {}});
  EXPECT_EQ(NextUnreadRow(list, 0), 1);
  EXPECT_EQ(NextUnreadRow(list, 1), 1);
  EXPECT_EQ(NextUnreadRow(list, 2), 3);
  EXPECT_EQ(NextUnreadRow(list, 4), -1);
  EXPECT_EQ(NextUnreadRow(TMailList{}, 0), -1);
}

// A numeric label colours the text, or the background in colour mode. A label that is not wholly a
// number, or is too large for a colour, leaves both defaults. Selection overrides the label with
// white on blue, while bold still follows the image.
TEST(MailViewLogic, RowDrawDecisions) {
  // TColor holds red in the lowest byte, so 0xFF0000 is blue and the label "255" means red.
  constexpr TColor list = 0xF0F0F0, text = 0x000000, blue = 0xFF0000, white = 0xFFFFFF;
  struct Case {
    int image;
    const char* label;
    bool colorMode, selected, focused;
    bool bold;
    TColor brush, fore;
  };
  const Case cases[] = {
      {16, "0", false, false, false, true, list, text},
      {19, "", false, false, false, true, list, text},
      {17, "255", false, false, false, false, list, 255},
      {17, "255", true, false, false, false, 255, text},
      {17, "abc", true, false, false, false, list, text},
      {17, "abc", false, false, false, false, list, text},
      {17, "12abc", false, false, false, false, list, text},
      {17, "99999999999", true, false, false, false, list, text},
      {20, "255", true, true, false, false, blue, white},
      {16, "255", false, true, true, true, blue, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " image " + std::to_string(c.image));
    TMailListItem item{c.image, "s", {}};
    item.SubItems[siColorLabel] = c.label;
    const TMailRowDraw d = MailRowDrawDecision(item, c.colorMode, list, text, c.selected, c.focused);
    EXPECT_EQ(d.Bold, c.bold);
    EXPECT_EQ(d.Brush, c.brush);
    EXPECT_EQ(d.Text, c.fore);
    EXPECT_EQ(d.Frame, c.focused);
  }
}

// The kind decides before the token does: kinds 1 and 51 give no target even for text that looks
// like a link. The www prefix is matched without regard to case, and the token's own spelling is
// kept.
TEST(MailViewLogic, LinkTargets) {
  const struct {
    int kind;
    const char* token;
    const char* target;
  } cases[] = {
      {21, "www.x.jp", "http://www.x.jp"},
      {21, "WWW.X.JP/a", "http://WWW.X.JP/a"},
      {21, "https://example.org/a?b=c", "https://example.org/a?b=c"},
      {22, "user@example.jp", "mailto:user@example.jp"},
      {21, "", ""},
      {1, "www.x.jp", ""},
      {51, "user@example.jp", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LinkTarget(c.kind, c.token), c.target) << c.token;
}

// ---- the header pane ----

const char kPaneHeader[] =
    "Subject: =?UTF-8?Q?re=3A_=E4=BC=9A=E8=AD=B0_=E2=91=A0?=\r\n"
    "X-Jis: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=\r\n =?ISO-2022-JP?B?GyRCQCQzJhsoQg==?=\r\n"
    "X-Plain: folded text\r\n between words\r\n"
    "from: Taro <taro@example.jp>\r\n"
    "X-Empty:\r\n"
    "X-Tabbed: a\tb\r\n";

TEST(HeaderPane, FieldTextsAgreeWithPythonsDecoder) {
  const char* const names[] = {"Subject", "X-Jis", "X-Plain", "From", "FROM", "X-Empty", "X-Absent"};
  std::string script =
      "import sys, email, email.policy\n"
      "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
      "for n in sys.argv[1:] if False else [";
  for (const char* n : names) script += "'" + std::string(n) + "',";
  // Each value ends with a NUL, so that empty and absent fields keep their place in the output.
  // Both come out as an empty string, which is also what our function must return for them.
  script += "]:\n    v = m.get(n)\n    sys.stdout.buffer.write(('' if v is None else str(v).strip()).encode('utf-8') + b'\\0')\n";
  const std::vector<std::string> expected =
      tvtest::SplitOnNul(tvtest::RunPython(script, std::string(kPaneHeader) + "\r\nbody\r\n"));
  ASSERT_GE(expected.size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    const AnsiString ours = GetHeaderFieldText(kPaneHeader, names[i]);
    // Our text is in code page 932 and Python's in UTF-8, so ours is converted before comparing.
    EXPECT_EQ(tv::FromWide(65001, tv::ToWide(932, ours)), expected[i]);
  }
  // Control characters become blanks.
  EXPECT_EQ(GetHeaderFieldText(kPaneHeader, "X-Tabbed"), "a b");
}

class PaneSettings : public StoreFixture {
protected:
  // Adds to the ini file or overwrites single keys. Values from an earlier call in the same test
  // stay, and the later steps of the tests depend on that.
  void Ini(const std::vector<std::pair<const char*, AnsiString>>& values) {
    tv::IniFile ini(app.IniFileName());
    for (const auto& [k, v] : values) ini.WriteString("Header", k, v);
    ini.Save();
  }
  TAppData app{tmp.Path()};
};

TEST_F(PaneSettings, PriorityPicksTheBackground) {
  // Each background is its own number, so the result tells which key was used.
  Ini({{"BgColor1", "$00000001"}, {"BgColor2", "$00000002"}, {"BgColor3", "$00000003"},
       {"BgColor4", "$00000004"}, {"BgColor5", "$00000005"}});
  const struct {
    const char* field;  // nullptr: no X-Priority at all
    TColor background;
  } cases[] = {
      {"1 (Highest)", 1}, {"2", 2}, {"3", 3}, {"4 (Low)", 4}, {"5", 5}, {"9", 3}, {"0", 3},
      {"High", 3},        {" 1", 1}, {"", 3},      {nullptr, 3},
  };
  // A leading digit from 1 to 5 selects the key, even after an extra blank. Other digits, words,
  // an empty value and an absent field all count as 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field ? c.field : "absent");
    const AnsiString header = "Subject: s\r\n" + (c.field ? "X-Priority: " + AnsiString(c.field) + "\r\n" : "");
    EXPECT_EQ(HeaderPaneContent(app, header).Background, c.background);
  }
}

// The normal-importance background: BgColor3 as the dialog stores it, else a brought ViewHead Lv3, else the
// default; the dialog offers the same.
TEST_F(PaneSettings, NormalBackgroundIsBgColor3ThenABroughtLv3) {
  const auto normal = [&] { return HeaderPaneContent(app, "Subject: s\r\n").Background; };
  {
    // Written directly because Ini reaches only the Header section, which must not exist yet for
    // the first check.
    tv::IniFile ini(app.IniFileName());
    ini.WriteString("ViewHead", "Lv3", "$00123456");
    ini.Save();
  }
  EXPECT_EQ(normal(), 0x123456);
  Ini({{"Size", "9"}});
  EXPECT_EQ(normal(), 0x123456) << "a Header section does not turn it lime";
  // The array starts at 0, so index 2 is the background for priority 3.
  EXPECT_EQ(HeaderDefaults(app).Background[2], 0x123456);
  Ini({{"BgColor3", "clWindow"}});
  // clWindow is a system colour, marked by the high bit. The cast is needed because the literal is
  // unsigned.
  EXPECT_EQ(normal(), static_cast<TColor>(0x80000005u));
}

TEST_F(PaneSettings, LinesFontAndScrollBar) {
  // No section at all (a new data folder): From, To, Subject and Date in the palette's window colours.
  constexpr auto kWindow = static_cast<TColor>(0x80000005u), kWindowText = static_cast<TColor>(0x80000008u);
  const AnsiString normal = "X-Mailer: m\r\nDate: d\r\nSubject: s\r\nX-Priority: 3\r\n";
  THeaderPaneContent pane = HeaderPaneContent(app, normal);
  // Date comes before Subject in the mail, so this also shows that the order is the pane's own and
  // not the header's.
  EXPECT_EQ(pane.Lines, (std::vector<AnsiString>{S(u8"〔Subject〕s"), S(u8"〔Date〕d")}));
  EXPECT_EQ(pane.FontColor, kWindowText);
  EXPECT_EQ(pane.FieldColor, kWindowText);
  EXPECT_EQ(pane.Background, kWindow);
  EXPECT_EQ(HeaderPaneContent(app, "X-Priority: 1\r\n").Background, 0x0000FF) << "importance still shows";
  EXPECT_EQ(pane.FontSize, 9);
  EXPECT_EQ(pane.FontName, S(u8"ＭＳ ゴシック"));
  EXPECT_FALSE(pane.VerticalScrollBar);
  // A section is shown as stored, its absent keys with their own defaults: no field, black, lime.
  Ini({{"Size", "9"}});
  pane = HeaderPaneContent(app, normal);
  EXPECT_TRUE(pane.Lines.empty());
  EXPECT_EQ(pane.FontColor, 0);
  EXPECT_EQ(pane.FieldColor, 0);
  EXPECT_EQ(pane.Background, 0x00FF00);

  // Six fields are set, but those the mail lacks take up no line: without X-Mailer and Cc four
  // remain. The fifth line, once Cc is added, brings the scroll bar.
  Ini({{"LineCount", "6"}, {"Line1", "From"}, {"Line2", "Subject"}, {"Line3", "X-Mailer"}, {"Line4", "To"},
       {"Line5", "Cc"}, {"Line6", "Date"}, {"Field", "clRed"}, {"Size", "12"}});
  const AnsiString four = "From: a@x\r\nSubject: s\r\nTo: b@x\r\nDate: d\r\n";
  pane = HeaderPaneContent(app, four);
  EXPECT_EQ(pane.Lines, (std::vector<AnsiString>{S(u8"〔From〕a@x"), S(u8"〔Subject〕s"), S(u8"〔To〕b@x"),
                                                  S(u8"〔Date〕d")}));
  EXPECT_FALSE(pane.VerticalScrollBar);
  EXPECT_EQ(pane.FieldColor, 0x0000FF);
  EXPECT_EQ(pane.FontSize, 12);
  pane = HeaderPaneContent(app, four + "Cc: c@x\r\n");
  EXPECT_EQ(pane.Lines.size(), 5u);
  EXPECT_TRUE(pane.VerticalScrollBar);
}

// LineCount includes the empty entry, so reading must go on past it to reach the third. A folder
// without the settings file gives an empty list.
TEST_F(PaneSettings, FolderKeywordsSkipEmptyLines) {
  Put(Root() + "/SetProperty.dat", "[KeyWord]\r\nLineCount=3\r\nLine1=alpha\r\nLine2=\r\nLine3=" + S(u8"表示") + "\r\n");
  EXPECT_EQ(ReadFolderKeywords(Root()), (std::vector<AnsiString>{"alpha", S(u8"表示")}));
  EXPECT_TRUE(ReadFolderKeywords(Root() + "/none").empty());
}

}  // namespace
