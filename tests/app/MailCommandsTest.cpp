// Mail and folder commands on a temporary store: moves (drop, Del, all to trash), labels, not-read and replied
// marks, emptying the trash against hostile Message-IDs and links, folders and accounts, the desktop trash.
#include "app/MailCommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "app/AttachVUnit.h"
#include "app/Furiwake.h"
#include "app/MailView.h"
#include "app/MailExtract.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Trash.h"
#include "StoreFixture.h"

namespace {

// Turns a UTF-8 literal into the Shift-JIS bytes that the store's names and messages are held in.
// Comparisons here are byte by byte, so every Japanese name a test builds or expects goes through
// this first.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// A multiset drops the order of the lines but keeps how often each occurs, so a header line
// written twice still makes two texts differ while one written in another place does not.
std::multiset<AnsiString> Lines(const AnsiString& text) {
  const auto v = SplitTextLines(text);
  return {v.begin(), v.end()};
}

// Gives each test one account "A" loaded into a store tree, with the folders on disk below Root().
// Tests read results both from the store's list and from the files, because a command has to keep
// the two in step.
class Commands : public StoreFixture {
protected:
  void SetUp() override {
    StoreFixture::SetUp();
    MakeAccount("A");
    LoadAccounts(store.Tree, Root());
  }
  // Searches only the first account of the tree and matches by the folder's displayed name. The
  // tree owns the node, so the pointer is good only until the tree is cleared. Null comes back if
  // no child has that name, and the callers use the result unchecked.
  TFolderNode* Fixed(TFolderKind kind) {
    for (const auto& c : store.Tree.Accounts[0]->Children)
      if (c->Text == FixedFolderName(kind)) return c.get();
    return nullptr;
  }
  AnsiString Dir(TFolderKind kind) { return NodeFolderDir(Root(), Fixed(kind)); }
  // Opens the folder with these mails (name, extra header lines).
  void Open(TFolderNode* node, const std::vector<std::pair<AnsiString, AnsiString>>& mails) {
    // The mails are written before the folder is opened because the list and its index are made at
    // the opening. A file put there later is on disk but not in the list, which some tests use on
    // purpose.
    const AnsiString dir = NodeFolderDir(Root(), node);
    for (const auto& [name, extra] : mails) Put(dir + "/" + name, Mail(name, extra));
    (void)store.OpenSelectedFolder(node, {});
  }
  // Rows move up when mails before them leave the list, so a row number has to be looked up again
  // after each move. An absent file gives -1, which must not be used as an index into Items.
  int RowOf(const AnsiString& file) const {
    for (std::size_t i = 0; i < store.List.Items.size(); ++i)
      if (store.List.Items[i].FileName() == file) return static_cast<int>(i);
    return -1;
  }
  // A missing index.dat reads as an empty string, so a search that finds nothing in it proves
  // little by itself. DropMovesFilesAndCounts therefore also looks for a mail that must still be
  // listed.
  AnsiString Index() const { return tv::ReadFileBytes(app.FolderDir() + "/index.dat").value_or(""); }

  // Has to stand before store: members are built in the order they are declared, and the store is
  // constructed from app. They are destroyed in reverse, so app also outlives it.
  TAppData app{tmp.Path()};
  TMailStore store{app};
};

// Moves one unread and one read mail, so that the list, both stored unread counts, the files and
// the index each have to change by a different amount.
TEST_F(Commands, DropMovesFilesAndCounts) {
  const AnsiString sent = Dir(TFolderKind::fkSent);
  Put(sent + "/u1.txt", "already there");
  // The stored 4 deliberately disagrees with the single file in the folder. The move must add its
  // one unread mail to it and give 5; a recount of the directory would give another number.
  ASSERT_TRUE(WriteFolderUnread(sent, 4));
  // A mail without X-TV-Stat counts as unread and "R" marks a read one, so these three mails give
  // an unread count of 2.
  Open(Fixed(TFolderKind::fkInbox), {{"u1.txt", ""}, {"r1.txt", "X-TV-Stat: R\r\n"}, {"u2.txt", ""}});
  ASSERT_EQ(store.List.UnreadCount, 2);
  // Of the two rows only u1.txt is unread. The inbox count therefore falls from 2 to 1 while its
  // total falls from 3 to 1.
  const TRowsResult r = MoveMailRows(store, {RowOf("u1.txt"), RowOf("r1.txt")}, sent);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(Files(store.List), std::vector<AnsiString>{"u2.txt"});
  EXPECT_EQ(store.List.UnreadCount, 1);
  EXPECT_EQ(store.List.TotalCount, 1);
  EXPECT_EQ(ReadFolderUnread(app.FolderDir()), 1);
  EXPECT_EQ(ReadFolderUnread(sent), 5);
  // The clash keeps both files.
  EXPECT_EQ(*tv::ReadFileBytes(sent + "/u1.txt"), "already there");
  // The newcomer takes the free name, with "_1" put before the extension so that it still ends in
  // .txt and is still listed as a mail.
  EXPECT_EQ(*tv::ReadFileBytes(sent + "/u1_1.txt"), Mail("u1.txt"));
  EXPECT_TRUE(tv::FileExists(sent + "/r1.txt"));
  EXPECT_FALSE(tv::FileExists(app.FolderDir() + "/u1.txt"));
  // The index has to lose the moved mail and keep the one that stayed, or the next opening would
  // work from records that no longer match the directory.
  EXPECT_EQ(Index().find("u1.txt"), AnsiString::npos);
  EXPECT_NE(Index().find("u2.txt"), AnsiString::npos);
}

// Failure is handled per row: Kept names the rows that did not move, Error names a file, and the
// list and count change only for mails that really left.
TEST_F(Commands, ABlockedTargetKeepsTheRows) {
  Open(Fixed(TFolderKind::fkInbox), {{"u1.txt", ""}, {"u2.txt", ""}});
  // A mail folder whose directory became a file.
  const AnsiString blocked = Dir(TFolderKind::fkSent);
  // The directory has to go before Put can create a plain file under the same path. No mail can
  // then be placed "inside" that path, so each move fails.
  ASSERT_TRUE(tv::RemoveTree(blocked));
  Put(blocked, "x");
  const TRowsResult r = MoveMailRows(store, {0, 1}, blocked);
  EXPECT_EQ(r.Kept, (std::vector<int>{0, 1}));
  EXPECT_NE(r.Error.find("u1.txt"), AnsiString::npos);
  EXPECT_EQ(store.List.Items.size(), 2u);
  EXPECT_EQ(store.List.UnreadCount, 2);
  EXPECT_TRUE(tv::FileExists(app.FolderDir() + "/u1.txt"));
  // A row whose file vanished stays too, the others move.
  ASSERT_TRUE(tv::DeleteFile(app.FolderDir() + "/u1.txt"));
  // Row 0 has lost its file and row 1 still has one. One failing row does not stop the rest:
  // u2.txt goes to the trash, and u1.txt stays listed and is reported in Kept.
  const TRowsResult half = MoveMailRows(store, {0, 1}, TrashDirOf(app));
  EXPECT_EQ(half.Kept, std::vector<int>{0});
  EXPECT_EQ(Files(store.List), std::vector<AnsiString>{"u1.txt"});
}

// A move onto the folder the mails are in moves nothing: every road refuses it, and no row, file name or count
// changes (a row taken away with its mail still there would hide it, with the stored unread count lowered).
TEST_F(Commands, MovesOntoTheFolderTheMailsAreInAreRefused) {
  const AnsiString inbox = Dir(TFolderKind::fkInbox);
  // The link gives the inbox a second path, so comparing path strings would not show that source
  // and target are one folder. ToSystemPath is needed because symlink() takes the name as the file
  // system holds it, not the store's bytes.
  ASSERT_EQ(::symlink(tv::ToSystemPath(inbox).c_str(), tv::ToSystemPath(Root() + "/inbox-link").c_str()), 0);
  // Target is a function so that it is worked out inside the loop, after the row's folder has been
  // opened and app knows which folder is on show.
  const struct Row {
    const char* Name;
    TFolderKind Shown;
    std::function<AnsiString()> Target;
  } rows[] = {
      {"del-in-trash", TFolderKind::fkTrash, [&] { return TrashDirOf(app); }},
      {"drop-on-own-folder", TFolderKind::fkInbox, [&] { return inbox; }},
      {"drop-through-a-link", TFolderKind::fkInbox, [&] { return Root() + "/inbox-link"; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const AnsiString dir = Dir(row.Shown);
    // Two of the rows use the inbox, so mails left by an earlier row are removed first and each
    // row starts from exactly the four it opens.
    for (const AnsiString& f : tv::ListFilesWithExtension(dir, ".txt")) ASSERT_TRUE(tv::DeleteFile(dir + "/" + f));
    // Matches the four unread mails opened below, so any change of the stored count comes from the
    // refused command and not from a correction at the opening.
    ASSERT_TRUE(WriteFolderUnread(dir, 4));
    Open(Fixed(row.Shown), {{"u1.txt", ""}, {"u2.txt", ""}, {"u3.txt", ""}, {"u4.txt", ""}});
    const AnsiString index = Index();
    // Three of the four rows are asked to move. Had they been taken away, one row and an unread
    // count of 1 would be left, which the checks for four rows and a count of 4 would show.
    const TRowsResult r = MoveMailRows(store, {0, 1, 2}, row.Target());
    EXPECT_EQ(r.Kept, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.Error, MsgSameFolder());
    EXPECT_EQ(Files(store.List), (std::vector<AnsiString>{"u1.txt", "u2.txt", "u3.txt", "u4.txt"}));
    EXPECT_EQ(store.List.UnreadCount, 4);
    EXPECT_EQ(store.List.TotalCount, 4);
    EXPECT_EQ(tv::ListFilesWithExtension(dir, ".txt"), Files(store.List));
    EXPECT_EQ(ReadFolderUnread(dir), 4);
    EXPECT_EQ(Index(), index);
    // The file move under every command: a file already in the folder stays as it is, under its name.
    EXPECT_FALSE(app.MoveFileToFolder(dir + "/u4.txt", row.Target()));
    EXPECT_EQ(*tv::ReadFileBytes(dir + "/u4.txt"), Mail("u4.txt"));
    // MoveAllToTrash takes no target, so the case where source and target coincide arises only
    // while the trash itself is on show.
    if (row.Shown == TFolderKind::fkTrash) {
      EXPECT_FALSE(MoveAllToTrash(store));
      EXPECT_EQ(tv::ListFilesWithExtension(dir, ".txt").size(), 4u);
      EXPECT_EQ(ReadFolderUnread(dir), 4);
    }
  }
  // A sorting rule that names the folder being sorted through a link leaves its mails where they are, uncounted.
  ASSERT_TRUE(tv::ForceDirectories(inbox + "/sub"));
  // The link lies below the inbox and points back to it, so the rule's target path is longer than
  // the inbox path yet names the same directory.
  ASSERT_EQ(::symlink(tv::ToSystemPath(inbox).c_str(), tv::ToSystemPath(inbox + "/sub/again").c_str()), 0);
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "A", {{"Subject:", "u", "A\\" + S(u8"受信フォルダ\\sub\\again")}}));
  const TSortResult sorted = SortFolderByRules(app, "A", inbox, false);
  // Both numbers stay 0: a mail whose rule points at the folder it is already in is neither a move
  // nor a failed move.
  EXPECT_EQ(sorted.Moved, 0);
  EXPECT_EQ(sorted.MoveFailed, 0);
  EXPECT_EQ(tv::ListFilesWithExtension(inbox, ".txt").size(), 4u);
  EXPECT_EQ(ReadFolderUnread(inbox), 4);
}

// The trash's stored count rises by the unread mails that went in, as the rows (or, for a file the list lacks,
// its header) say; the trash itself is neither read nor its index written.
TEST_F(Commands, DeleteAndAllToTrashRaiseTheTrashCountByWhatMoved) {
  const AnsiString trash = Dir(TFolderKind::fkTrash);
  Put(trash + "/old.txt", Mail("old"));
  // A hand-written index that lists only old.txt. Comparing these bytes at the end shows whether a
  // command rewrote it although five more mails had come in.
  const AnsiString trashIndex = "16\told\tF\tD\tM\told.txt\t\t0\r\n";
  Put(trash + "/index.dat", trashIndex);
  // The stored count starts at 1 for old.txt. u2.txt makes it 2, and the later move of everything
  // adds u1.txt and late.txt for 4; the read mails r1.txt and r2.txt add nothing.
  ASSERT_TRUE(WriteFolderUnread(trash, 1));
  Open(Fixed(TFolderKind::fkInbox),
       {{"u1.txt", ""}, {"u2.txt", ""}, {"r1.txt", "X-TV-Stat: R\r\n"}, {"r2.txt", "X-TV-Stat: R\r\n"}});
  EXPECT_EQ(TrashDirOf(app), trash);
  // The progress callback is expected once per row with the number done so far, the last call
  // having done equal to total.
  std::vector<std::pair<int, int>> steps;
  EXPECT_TRUE(MoveMailRows(store, {RowOf("u2.txt"), RowOf("r2.txt")}, trash,
                           [&](int done, int total) { steps.emplace_back(done, total); })
                  .Ok());
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_TRUE(tv::FileExists(trash + "/u2.txt"));
  EXPECT_EQ(store.List.UnreadCount, 1);
  EXPECT_EQ(ReadFolderUnread(trash), 2);
  // A mail that came after the opening is not in the list: its own header says it is unread.
  Put(app.FolderDir() + "/late.txt", Mail("late"));
  EXPECT_TRUE(MoveAllToTrash(store));
  EXPECT_TRUE(tv::ListFilesWithExtension(app.FolderDir(), ".txt").empty());
  // Six files: old.txt, the two rows moved first, the two left in the list, and late.txt, which
  // was never listed.
  EXPECT_EQ(tv::ListFilesWithExtension(trash, ".txt").size(), 6u);
  EXPECT_EQ(ReadFolderUnread(trash), 4);
  EXPECT_EQ(*tv::ReadFileBytes(trash + "/index.dat"), trashIndex);
  // Its next opening lists the newcomers and finds the count it was told.
  TAppData other(Root());
  TMailStore trashStore(other);
  const auto opened = trashStore.OpenSelectedFolder(Fixed(TFolderKind::fkTrash));
  EXPECT_EQ(opened.TotalCount, 6);
  EXPECT_EQ(opened.UnreadCount, 4);
}

// The account's own directory holds files of a mail's name and form (the receive record, the sent-not-moved list):
// no command lists, counts, moves, sorts, extracts or deletes them, and none writes an index or count there.
TEST_F(Commands, NothingOfAnAccountsOwnDirectoryIsTakenForMail) {
  const AnsiString accountDir = Root() + "/A";
  const std::vector<AnsiString> records = {"UIDL.txt", "SentNotMoved.txt", "UIDL.txt.pending"};
  // The records are given the form of real mails, with a subject that the sorting rule below
  // matches. If a command leaves them alone, it is because of where they lie and not because of
  // what they hold.
  for (const AnsiString& f : records) Put(accountDir + "/" + f, Mail("needle"));
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "A", {{"Subject:", "needle", "A\\" + S(u8"受信フォルダ")}}));
  // Sets aside the two files that belong in the directory and compares the remaining names with
  // the records. A missing record shows as a missing name, and a newly written index or count file
  // as an extra one. Contents are not compared.
  auto untouched = [&] {
    std::vector<AnsiString> names = tv::ListDirectory(accountDir, tv::ListKind::Files);
    std::erase(names, AnsiString("A.ini"));
    std::erase(names, AnsiString("furiwake.dat"));
    return names == std::vector<AnsiString>{"SentNotMoved.txt", "UIDL.txt", "UIDL.txt.pending"};
  };

  Open(Fixed(TFolderKind::fkInbox), {{"u1.txt", ""}});
  // The move is refused before the mail leaves the inbox: the row is kept, the file stays, and the
  // message names the folder by its account name.
  const TRowsResult dropped = MoveMailRows(store, {0}, accountDir);
  EXPECT_EQ(dropped.Kept, std::vector<int>{0});
  EXPECT_EQ(dropped.Error, S(u8"「A」はメールのフォルダではありません"));
  EXPECT_TRUE(tv::FileExists(app.FolderDir() + "/u1.txt"));
  EXPECT_EQ(store.List.TotalCount, 1);
  EXPECT_EQ(RefreshFolderUnread(Root(), accountDir), 0);
  EXPECT_TRUE(untouched());

  (void)store.OpenSelectedFolder(store.Tree.Accounts[0].get(), {});
  // Opening the account node does make its directory the current folder, though with an empty
  // list. The commands below therefore really run against that directory and must refuse it
  // themselves.
  ASSERT_EQ(app.FolderDir(), accountDir);
  EXPECT_TRUE(store.List.Items.empty());
  const struct {
    const char* name;
    std::function<bool()> run;  // whether the command reports that it did nothing
  } commands[] = {
      {"all-to-trash", [&] { return !MoveAllToTrash(store); }},
      {"empty-trash", [&] { return EmptyTrash(app) == 0; }},
      {"sort", [&] { return SortFolderByRules(app, "A", accountDir, false).Handled == 0; }},
      {"extract", [&] { return ExtractMails(app, "A", accountDir, "body", false).Count == 0; }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.run());
    EXPECT_TRUE(untouched());
  }
  // Only the inbox may hold a mail, the u1.txt whose move was refused. The string_view is there so
  // that the names are compared as text and not as pointers.
  for (const char8_t* f : {u8"受信フォルダ", u8"ごみ箱", u8"検索フォルダ"})
    EXPECT_EQ(tv::ListFilesWithExtension(Root() + "/A/" + S(f), ".txt").size(), f == std::u8string_view(u8"受信フォルダ") ? 1u : 0u);
}

// Runs label, not-read and replied marks one after another on three mails that begin as read,
// replied with a label, and unread. d.txt is never selected and must keep its bytes.
TEST_F(Commands, LabelNotReadAndReplyRewriteOnlyTheirFields) {
  Open(Fixed(TFolderKind::fkInbox),
       {{"a.txt", "X-TV-Stat: R\r\n"}, {"b.txt", "X-TV-Stat: S\r\nX-TV-Color: 255\r\n"}, {"c.txt", ""},
        {"d.txt", "X-TV-Stat: R\r\n"}});
  const std::vector<int> three = {RowOf("a.txt"), RowOf("b.txt"), RowOf("c.txt")};
  auto read = [&](const char* f) { return *tv::ReadFileBytes(app.FolderDir() + "/" + f); };
  const AnsiString d = read("d.txt");

  // The second pass meets mails that all carry a label already, so it shows that the header is
  // replaced and not added again. "0" is also written as a header line and does not remove it.
  for (const char* label : {"65280", "0"}) {
    std::map<AnsiString, AnsiString> before;
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) before[f] = read(f);
    EXPECT_TRUE(SetMailColorLabel(store, three, label).Ok());
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
      SCOPED_TRACE(f);
      // Takes the old label out of the earlier text and the new one out of the current text, after
      // which the two must match. For b.txt that drops 255 on one side and 65280 on the other.
      auto was = Lines(before[f]), now = Lines(read(f));
      std::erase_if(was, [](const AnsiString& l) { return l.starts_with("X-TV-Color"); });
      // The count must be checked before the erase below, since erasing a multiset by value
      // removes all equal lines and would hide a header written twice.
      EXPECT_EQ(now.count("X-TV-Color: " + AnsiString(label)), 1u);
      now.erase("X-TV-Color: " + AnsiString(label));
      EXPECT_EQ(now, was);
      EXPECT_EQ(store.List.Items[static_cast<std::size_t>(RowOf(f))].SubItems[siColorLabel], label);
    }
    // Still one record per mail: changing a label rewrites the mail's line in the index and does
    // not append another.
    EXPECT_EQ(Lines(Index()).size(), 4u);
    EXPECT_NE(Index().find(AnsiString("\t") + label + "\r\n"), AnsiString::npos);
  }

  const int unreadBefore = store.List.UnreadCount;
  EXPECT_TRUE(MarkMailsNotRead(store, three).Ok());
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
    // Not-read has no value of its own in the mail; it is the absence of the X-TV-Stat line.
    EXPECT_EQ(read(f).find("X-TV-Stat"), AnsiString::npos) << f;
    EXPECT_EQ(store.List.Items[static_cast<std::size_t>(RowOf(f))].ImageIndex, kImageUnread) << f;
  }
  // Only a.txt (read) and b.txt (replied) become unread here. c.txt was unread before and must not
  // be counted a second time, hence plus 2 and not plus 3.
  EXPECT_EQ(store.List.UnreadCount, unreadBefore + 2);
  EXPECT_EQ(ReadFolderUnread(app.FolderDir()), store.List.UnreadCount);
  EXPECT_EQ(read("d.txt"), d);

  EXPECT_TRUE(MarkMailReplied(store, RowOf("c.txt")));
  EXPECT_NE(read("c.txt").find("X-TV-Stat: S\r\n"), AnsiString::npos);
  EXPECT_EQ(store.List.Items[static_cast<std::size_t>(RowOf("c.txt"))].ImageIndex, kImageReplied);
  EXPECT_NE(Index().find("18\tc.txt"), AnsiString::npos);
  // Replying takes c.txt out of the unread mails again, so the two gained above shrink to one.
  EXPECT_EQ(store.List.UnreadCount, unreadBefore + 1);
}

// ---- emptying the trash ----

TEST_F(Commands, EmptyTrashDeletesOnlyEachMailsOwnDirectory) {
  const AnsiString attach = Root() + "/work/Attach";
  ASSERT_TRUE(tv::ForceDirectories(attach + "/other"));
  Put(attach + "/other/keep.bin", "k");
  const AnsiString outside = Root() + "/outside";
  ASSERT_TRUE(tv::ForceDirectories(outside));
  Put(outside + "/precious", "p");
  // Besides two ordinary ids and a mail with none, these are ids that would lead elsewhere if
  // joined to a path unchecked: "." would name work/Attach itself, ".." would name work, and
  // "../../x" would leave both.
  const char* const ids[] = {"<ordinary@example.org>", nullptr, ".", "..", "../../x", "a/b", "<lnk@example.org>"};
  std::vector<std::pair<AnsiString, AnsiString>> mails;
  std::vector<AnsiString> own;
  int n = 0;
  for (const char* id : ids) {
    const AnsiString name = "t" + std::to_string(n++) + ".txt";
    const AnsiString extra = id ? "Message-ID: " + AnsiString(id) + "\r\n" : AnsiString();
    TQelMime m;
    m.SetSource(Mail(name, extra));
    const AnsiString dir = MessageAttachDir(Root(), m);
    // This mail's own directory is a link to a directory outside Attach. It is not added to own,
    // so the test makes no claim about the link itself, only that the file behind it survives.
    if (AnsiString(id ? id : "") == "<lnk@example.org>") {
      ASSERT_FALSE(dir.empty());
      ASSERT_EQ(::symlink(tv::ToSystemPath(outside).c_str(), tv::ToSystemPath(dir).c_str()), 0);
    } else if (!dir.empty()) {
      ASSERT_TRUE(tv::ForceDirectories(dir)) << id;
      Put(dir + "/a.bin", "x");
      own.push_back(dir);
    }
    mails.push_back({name, extra});
  }
  app.SetUserName("A");
  Open(Fixed(TFolderKind::fkTrash), mails);
  // Counts deleted mails and not directories: all seven go, including those whose id gave no
  // usable directory.
  EXPECT_EQ(EmptyTrash(app), static_cast<int>(std::size(ids)));
  EXPECT_TRUE(tv::ListFilesWithExtension(app.FolderDir(), ".txt").empty());
  for (const AnsiString& dir : own) EXPECT_FALSE(tv::PathExists(dir)) << dir;
  EXPECT_TRUE(tv::DirectoryExists(Root() + "/work"));
  EXPECT_TRUE(tv::DirectoryExists(attach));
  EXPECT_TRUE(tv::FileExists(attach + "/other/keep.bin"));
  EXPECT_TRUE(tv::FileExists(outside + "/precious"));
}

// Emptying the trash on show (its index lists its mails) still removes the directory of every mail it deletes,
// whatever the index says: one listed with its directory, one without Message-ID, one moved in since the index
// was written, one rewritten since under another Message-ID; the directories of mails elsewhere stay.
TEST_F(Commands, EmptyTrashOnShowRemovesTheDirectoriesOfItsMails) {
  // Creates the directory that the program itself names for such a mail and puts a file in it. It
  // uses EXPECT because the ASSERT macros return without a value and cannot stand in a lambda that
  // returns one.
  auto withDir = [&](const AnsiString& name, const AnsiString& extra) {
    TQelMime m;
    m.SetSource(Mail(name, extra));
    const AnsiString dir = MessageAttachDir(Root(), m);
    EXPECT_TRUE(tv::ForceDirectories(dir)) << name;
    Put(dir + "/a.bin", "x");
    return dir;
  };
  const std::vector<AnsiString> gone = {
      withDir("listed.txt", "Message-ID: <listed@example.org>\r\n"), withDir("no-id.txt", ""),
      withDir("late.txt", "Message-ID: <late@example.org>\r\n"),
      withDir("swapped.txt", "Message-ID: <new@example.org>\r\n")};
  const AnsiString elsewhere = withDir("inbox.txt", "Message-ID: <elsewhere@example.org>\r\n");
  app.SetUserName("A");
  Open(Fixed(TFolderKind::fkTrash), {{"listed.txt", "Message-ID: <listed@example.org>\r\n"},
                                     {"no-id.txt", ""},
                                     {"plain.txt", "Message-ID: <plain@example.org>\r\n"},
                                     {"swapped.txt", "Message-ID: <old@example.org>\r\n"}});
  // Makes sure the index really holds the old id for swapped.txt. Without that record the rewrite
  // below would not put the index and the file at odds.
  ASSERT_NE(Index().find("<old@example.org>\tswapped.txt"), AnsiString::npos);
  // Both writes come after the opening, so the index does not know late.txt and still gives the
  // old id for swapped.txt. The right directories can be found only from the mails themselves.
  Put(app.FolderDir() + "/late.txt", Mail("late.txt", "Message-ID: <late@example.org>\r\n"));
  Put(app.FolderDir() + "/swapped.txt", Mail("swapped.txt", "Message-ID: <new@example.org>\r\n"));
  // Five mails for four directories: listed, no-id, plain, swapped and late. plain.txt never had a
  // directory, and that must not keep it from being deleted.
  EXPECT_EQ(EmptyTrash(app), 5);
  EXPECT_TRUE(tv::ListFilesWithExtension(app.FolderDir(), ".txt").empty());
  for (const AnsiString& dir : gone) EXPECT_FALSE(tv::PathExists(dir)) << dir;
  EXPECT_TRUE(tv::FileExists(elsewhere + "/a.bin"));
}

TEST_F(Commands, EmptyTrashFollowsNoLinkedAttachRoot) {
  // work/Attach itself a link to elsewhere: nothing below it is deleted.
  const AnsiString elsewhere = Root() + "/elsewhere";
  // Passes whether or not the fixture had made work/Attach. What matters is that nothing is left
  // under that name, since symlink() fails on an existing path.
  ASSERT_TRUE(tv::RemoveTree(Root() + "/work/Attach") || !tv::PathExists(Root() + "/work/Attach"));
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/work"));
  ASSERT_TRUE(tv::ForceDirectories(elsewhere));
  ASSERT_EQ(::symlink(tv::ToSystemPath(elsewhere).c_str(), tv::ToSystemPath(Root() + "/work/Attach").c_str()), 0);
  TQelMime m;
  m.SetSource(Mail("x", "Message-ID: <m@example.org>\r\n"));
  const AnsiString dir = MessageAttachDir(Root(), m);
  // This path runs through the link, so the directory and its file really come to lie in
  // elsewhere.
  ASSERT_TRUE(tv::ForceDirectories(dir));
  Put(dir + "/a.bin", "x");
  app.SetUserName("A");
  Open(Fixed(TFolderKind::fkTrash), {{"x.txt", "Message-ID: <m@example.org>\r\n"}});
  // Because the root is a link, no directory is offered for deletion at all. The mail itself is
  // still deleted, so EmptyTrash returns 1.
  EXPECT_TRUE(TrashedMailAttachDirs(Root(), app.FolderDir() + "/x.txt").empty());
  EXPECT_EQ(EmptyTrash(app), 1);
  EXPECT_TRUE(tv::FileExists(dir + "/a.bin"));
}

// ---- folders and accounts ----

// A mail without a Message-ID keeps its attachments under the name the version current at its receive gave
// them: the list's mark, the attachment pane, decoding it again and emptying the trash all find that directory.
TEST_F(Commands, AttachmentsStoredUnderEarlierNamesAreFound) {
  const char* const comma = "=?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <hanako@example.jp>";  // 山田, 花子
  const char* const atName = "john@example.com <bounce@list.example>";
  // Each From header appears with two directory names, one for each way of reading it. The mail
  // alone cannot tell which one was used, so the program has to look for the one that exists.
  const struct {
    const char* name;
    const char* from;
    const char8_t* dir;
  } rows[] = {
      {"comma-name-read-as-a-list", comma, u8"0hanako@example.jp"},
      {"comma-name-read-plain", comma, u8"0，hanako@example.jp"},
      {"address-as-name", atName, u8"0bounce@list.example"},
      {"address-as-name-read-as-two", atName, u8"0john@example.com，bounce@list.example"},
  };
  const AnsiString attachRoot = Root() + "/work/Attach";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The mail has no Message-ID, so its directory name depends on From. The Base64 text AAECAwQ=
    // stands for the five bytes 0 to 4 that are checked after decoding.
    const AnsiString mail = "Subject: s\r\nFrom: " + AnsiString(row.from) +
                            "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                            "--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n--b\r\nContent-Type: application/octet-stream;"
                            " name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQ=\r\n--b--\r\n";
    const AnsiString dir = attachRoot + "/" + S(row.dir);
    ASSERT_TRUE(tv::ForceDirectories(dir));
    Put(dir + "/old.bin", "stored before");
    Put(Dir(TFolderKind::fkInbox) + "/m.txt", mail);

    (void)store.OpenSelectedFolder(Fixed(TFolderKind::fkInbox), {});
    ASSERT_EQ(store.List.Items.size(), 1u);
    // The list shows an attachment by adding an offset to the picture of the mail's state, here
    // unread.
    EXPECT_EQ(store.List.Items[0].ImageIndex, kImageUnread + kImageAttachOffset);
    TQelMime fm;
    SetupDisplayMime(fm, app);
    ASSERT_TRUE(ShowMailRow(store, fm, 0).Shown);
    EXPECT_TRUE(app.HasAttachment());
    EXPECT_EQ(app.AttachDir(), dir);
    EXPECT_TRUE(DecodeMailAttachments(Root(), Dir(TFolderKind::fkInbox), {"m.txt"}).empty());
    // The length is given because the content starts with a NUL byte, where a plain C string would
    // end and compare as empty.
    EXPECT_EQ(tv::ReadFileBytes(dir + "/a.bin"), AnsiString("\0\1\2\3\4", 5));
    // One directory in all: decoding again wrote into the one found and did not start a second
    // under the current name.
    EXPECT_EQ(tv::ListDirectory(attachRoot, tv::ListKind::Directories), std::vector<AnsiString>{S(row.dir)});

    // Moves the file without any mail command, so neither folder's index is told. Emptying the
    // trash must still find the old directory.
    ASSERT_TRUE(tv::RenameNoReplace(Dir(TFolderKind::fkInbox) + "/m.txt", Dir(TFolderKind::fkTrash) + "/m.txt"));
    (void)store.OpenSelectedFolder(Fixed(TFolderKind::fkTrash), {});
    EXPECT_EQ(EmptyTrash(app), 1);
    EXPECT_TRUE(tv::ListDirectory(attachRoot, tv::ListKind::Directories).empty());
    // Each row uses the name m.txt again. Removing the indexes keeps the next row's mail from
    // being described by the record of this one.
    for (TFolderKind kind : {TFolderKind::fkInbox, TFolderKind::fkTrash})
      (void)tv::DeleteFile(Dir(kind) + "/index.dat");
  }
}

TEST_F(Commands, FolderNamesAreCheckedAndFixedFoldersRefused) {
  TFolderNode* inbox = Fixed(TFolderKind::fkInbox);
  // A refused name says why, naming the character that cannot be used.
  const struct {
    // In CP932 the second byte of ソ and of 表 is 0x5C, the same as a backslash. A check that goes
    // byte by byte would refuse both, so they must be accepted while "a\b" is not. ソフト comes
    // twice: the first makes the folder, the second meets it.
    const char8_t* name;
    bool ok;
    const char8_t* why;
  } cases[] = {{u8"a/b", false, u8"名前に「/」は使えません"},
               {u8"a\\b", false, u8"名前に「\\」は使えません"},
               {u8"..", false, u8"「.」と「..」は名前に使えません"},
               {u8".", false, u8"「.」と「..」は名前に使えません"},
               {u8"", false, u8"名前がありません"},
               {u8"ソフト", true, u8""},
               {u8"ソフト", false, u8"同じ名前のフォルダがすでにあります"},
               {u8"表", true, u8""}};
  for (const auto& c : cases) {
    const TFolderCommandResult r = CreateFolder(Root(), *inbox, S(c.name));
    EXPECT_EQ(r.Ok, c.ok) << tv::FromWide(65001, tv::ToWide(932, S(c.name)));
    if (!c.ok) {
      EXPECT_EQ(r.Message, S(u8"作成できません\r\n") + S(c.why));
    }
  }
  // The length of 3 is needed because the name holds a NUL; taken as a C string it would end after
  // "a" and be a fine name.
  EXPECT_EQ(FolderNameRefusal(std::string_view("a\0b", 3)), S(u8"名前に制御文字 (NUL) は使えません"));
  // 0x83 is the first byte of a two-byte CP932 character with its second byte missing.
  EXPECT_EQ(FolderNameRefusal("\x83"), S(u8"名前の最後の文字が欠けています"));
  EXPECT_TRUE(tv::DirectoryExists(Dir(TFolderKind::fkInbox) + "/" + S(u8"ソフト")));
  EXPECT_FALSE(tv::PathExists(Dir(TFolderKind::fkInbox) + "/a"));
  // Only ソフト and 表 were accepted, so refused names have left no node in the tree either.
  EXPECT_EQ(inbox->Children.size(), 2u);

  for (const auto& f : FixedFolders()) {
    TFolderNode* node = Fixed(f.Kind);
    EXPECT_EQ(RenameFolder(Root(), *node, "x", false).Message, MsgRenameRefused());
    EXPECT_EQ(DeleteFolder(Root(), *node).Message, MsgDeleteRefused());
    EXPECT_TRUE(tv::DirectoryExists(Dir(f.Kind)));
  }
  TFolderNode* soft = inbox->FindChild(S(u8"ソフト"));
  // Each refusal says why: a name that cannot be one, or one that is taken.
  for (const char8_t* bad : {u8"a/b", u8"..", u8""})
    EXPECT_EQ(RenameFolder(Root(), *soft, S(bad), false).Message,
              S(u8"変更に失敗しました\r") + FolderNameRefusal(S(bad)));
  // Spells the message out once, since the loop above compares it with FolderNameRefusal and would
  // not notice a wrong text there.
  EXPECT_EQ(RenameFolder(Root(), *soft, "a/b", false).Message, S(u8"変更に失敗しました\r名前に「/」は使えません"));
  EXPECT_EQ(RenameFolder(Root(), *soft, S(u8"表"), false).Message, MsgRenameFailed());
  // After four refused renames the node must still bear its old name, or the tree would point to a
  // directory that does not exist.
  EXPECT_EQ(soft->Text, S(u8"ソフト"));
  EXPECT_TRUE(RenameFolder(Root(), *soft, "renamed", false).Ok);
  EXPECT_TRUE(tv::DirectoryExists(Dir(TFolderKind::fkInbox) + "/renamed"));
  EXPECT_EQ(soft->Text, "renamed");
  // Gives the folder some content, so that deleting it has to remove a directory that is not
  // empty.
  Put(Dir(TFolderKind::fkInbox) + "/renamed/m.txt", "x");
  EXPECT_TRUE(DeleteFolder(Root(), *soft).Ok);
  EXPECT_FALSE(tv::PathExists(Dir(TFolderKind::fkInbox) + "/renamed"));
  EXPECT_EQ(DeleteFolder(Root(), *store.Tree.Accounts[0]).Message, MsgDeleteRefused());
}

// An account's name stands in two places, its directory and the .ini file inside, so a rename has
// two steps and must leave both done or neither.
TEST_F(Commands, AccountRenameMovesDirectoryAndIniOrNeither) {
  TFolderNode& account = *store.Tree.Accounts[0];
  // The last argument says that a transfer is running; the rename is then refused before anything
  // is touched.
  EXPECT_EQ(RenameFolder(Root(), account, "B", true).Message, MsgTransferRunning());
  EXPECT_TRUE(RenameFolder(Root(), account, "B", false).Ok);
  EXPECT_TRUE(tv::FileExists(Root() + "/B/B.ini"));
  EXPECT_FALSE(tv::PathExists(Root() + "/A"));
  EXPECT_EQ(account.Text, "B");
  // The account file's new name is taken: nothing moves and the failure says which name.
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/B/C.ini"));
  const TFolderCommandResult r = RenameFolder(Root(), account, "C", false);
  EXPECT_EQ(r.Message, S(u8"変更に失敗しました\rアカウントのフォルダにすでにあります: C.ini"));
  EXPECT_TRUE(tv::FileExists(Root() + "/B/B.ini"));
  EXPECT_FALSE(tv::PathExists(Root() + "/C"));
  EXPECT_EQ(account.Text, "B");
}

// Rules of every account that send mail into a renamed account or folder follow it and still sort; others stay.
TEST_F(Commands, RenameCarriesTheRulesThatNameIt) {
  MakeAccount("B");
  // The name AB begins with A, so a rename that replaced the bare prefix would wrongly turn its
  // rules into "CB".
  MakeAccount("AB");
  // SetUp loaded only account A. The tree is rebuilt to take in the new accounts, and node
  // pointers fetched earlier are no longer valid.
  store.Tree.Clear();
  LoadAccounts(store.Tree, Root());
  TFolderNode& a = *store.Tree.FindAccount("A");
  TFolderNode* inbox = a.FindChild(S(u8"受信フォルダ"));
  ASSERT_TRUE(CreateFolder(Root(), *inbox, S(u8"ソフト")).Ok);
  const AnsiString in = S(u8"\\受信フォルダ");
  // One rule writes its target with "/" and is expected back with "\" after the rename. The target
  // in AB has to come back as it was.
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "A", {{"Subject:", "soft", "A" + in + S(u8"\\ソフト")},
                                             {"Subject:", "junk", "A/" + S(u8"ごみ箱")},
                                             {"Subject:", "ab", "AB" + in}}));
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "B", {{"From:", "x", "A" + in}, {"From:", "y", "B" + in}}));

  ASSERT_TRUE(RenameFolder(Root(), a, "C", false).Ok);
  EXPECT_EQ(*ReadFuriwakeFile(Root(), "C"), (std::vector<TFuriwakeRule>{{"Subject:", "soft", "C" + in + S(u8"\\ソフト")},
                                                                      {"Subject:", "junk", "C\\" + S(u8"ごみ箱")},
                                                                      {"Subject:", "ab", "AB" + in}}));
  // Account B was not renamed, but its rule into A has to follow as well, while its rule into
  // itself stays.
  EXPECT_EQ(*ReadFuriwakeFile(Root(), "B"), (std::vector<TFuriwakeRule>{{"From:", "x", "C" + in}, {"From:", "y", "B" + in}}));
  TFolderNode* soft = inbox->FindChild(S(u8"ソフト"));
  ASSERT_TRUE(RenameFolder(Root(), *soft, "soft", false).Ok);
  EXPECT_EQ(ReadFuriwakeFile(Root(), "C")->front().Target, "C" + in + "\\soft");

  // The renamed account sorts by its carried rules.
  const AnsiString inboxDir = NodeFolderDir(Root(), inbox);
  Put(inboxDir + "/m.txt", Mail("soft news"));
  const TSortResult sorted = SortFolderByRules(app, "C", inboxDir, false);
  EXPECT_EQ(sorted.Moved, 1);
  EXPECT_TRUE(tv::FileExists(inboxDir + "/soft/m.txt"));
}

// Deleting a folder asks naming it, its mails (with those below it) and the rules that send mail there, and those
// rules, of every account, go with it: no sorting is left to skip mails without a word.
TEST_F(Commands, FolderDeleteNamesItsMailsAndTakesItsRules) {
  MakeAccount("B");
  store.Tree.Clear();
  LoadAccounts(store.Tree, Root());
  TFolderNode* inbox = store.Tree.FindAccount("A")->FindChild(S(u8"受信フォルダ"));
  ASSERT_TRUE(CreateFolder(Root(), *inbox, "ml").Ok);
  TFolderNode* ml = inbox->FindChild("ml");
  ASSERT_TRUE(CreateFolder(Root(), *ml, "old").Ok);
  // Begins with "ml" without lying below it, so a plain prefix comparison of rule targets would
  // wrongly take its rule along.
  ASSERT_TRUE(CreateFolder(Root(), *inbox, "mlx").Ok);
  ASSERT_TRUE(CreateFolder(Root(), *inbox, "none").Ok);
  const AnsiString mlDir = NodeFolderDir(Root(), ml);
  // Two mails in ml and one in old below it give the 3 that the question states.
  for (const char* f : {"/1.txt", "/2.txt", "/old/3.txt"}) Put(mlDir + f, Mail(f));
  const AnsiString in = "A\\" + S(u8"受信フォルダ");
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "A", {{"X-Ml-Name:", "list", in + "\\ml"},
                                             {"Subject:", "other", in + "\\mlx"},
                                             {"Subject:", S(u8"古い"), in + "\\ml\\old"}}));
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "B", {{"From:", "x", in + "\\ml"}}));

  // The three rules are two of account A, one of them for the subfolder, and one of account B. The
  // rule for mlx is not among them.
  EXPECT_EQ(FolderDeleteQuestion(Root(), *ml),
            S(u8"このフォルダとその中のファイルをすべて削除してもいいですか？\r\n"
              u8"フォルダ「A - 受信フォルダ - ml」: メール 3 通 (下のフォルダ 1 個の分を含む)\r\n"
              u8"ここへ振り分ける設定 3 件も削除します:\r\n"
              u8"  X-Ml-Name: 「list」 → A\\受信フォルダ\\ml\r\n"
              u8"  Subject: 「古い」 → A\\受信フォルダ\\ml\\old\r\n"
              u8"  From: 「x」 → A\\受信フォルダ\\ml\r\n"
              u8"※削除したフォルダ・ファイルは元に戻すことができません"));
  // "ml" catches no rule of "mlx"; a folder without mail or rules says just that.
  EXPECT_NE(FolderDeleteQuestion(Root(), *inbox->FindChild("mlx")).find(S(u8"設定 1 件")), AnsiString::npos);
  EXPECT_EQ(FolderDeleteQuestion(Root(), *inbox->FindChild("none")),
            S(u8"このフォルダとその中のファイルをすべて削除してもいいですか？\r\n"
              u8"フォルダ「A - 受信フォルダ - none」: メール 0 通\r\n"
              u8"※削除したフォルダ・ファイルは元に戻すことができません"));

  const TFolderCommandResult r = DeleteFolder(Root(), *ml);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Message, "");
  EXPECT_FALSE(tv::PathExists(mlDir));
  EXPECT_EQ(*ReadFuriwakeFile(Root(), "A"), (std::vector<TFuriwakeRule>{{"Subject:", "other", in + "\\mlx"}}));
  // The rule file is still there and readable, just without rules; a file that could not be read
  // would have nothing to dereference.
  EXPECT_TRUE(ReadFuriwakeFile(Root(), "B")->empty());
}

TEST_F(Commands, AccountDeleteLandsInTheTrash) {
  // The trash directory is passed in, so the test works in its temporary root and leaves the
  // user's own trash alone.
  const AnsiString trash = Root() + "/xdg/Trash";
  TFolderNode& account = *store.Tree.Accounts[0];
  Put(Root() + "/A/" + S(u8"受信フォルダ") + "/m.txt", "mail");
  EXPECT_EQ(DeleteAccount(Root(), account, true, trash).Message, MsgTransferRunning());
  EXPECT_TRUE(DeleteAccount(Root(), account, false, trash).Ok);
  EXPECT_FALSE(tv::PathExists(Root() + "/A"));
  EXPECT_EQ(*tv::ReadFileBytes(trash + "/files/A/" + S(u8"受信フォルダ") + "/m.txt"), "mail");
  const AnsiString info = *tv::ReadFileBytes(trash + "/info/A.trashinfo");
  // The entry follows the desktop trash layout: the data lies under files, and a .trashinfo file
  // of the same name under info records the absolute path it came from.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=/")) << info;
  EXPECT_NE(info.find("/A\nDeletionDate="), AnsiString::npos) << info;
  // A second account of the same name gets its own entry; a directory without its account file is refused.
  MakeAccount("A");
  // A node made from a name alone is enough here, as the account's directory is found from Root()
  // and the node's text.
  TFolderNode second("A");
  EXPECT_TRUE(DeleteAccount(Root(), second, false, trash).Ok);
  EXPECT_TRUE(tv::FileExists(trash + "/info/A.2.trashinfo"));
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/plain"));
  TFolderNode plain("plain");
  EXPECT_EQ(DeleteAccount(Root(), plain, false, trash).Message, MsgDeleteRefused());
  // Joined to the root, ".." would name the directory above it, so such a name must be refused
  // before anything is moved.
  TFolderNode dots("..");
  EXPECT_EQ(DeleteAccount(Root(), dots, false, trash).Message, MsgDeleteRefused());
  EXPECT_TRUE(tv::DirectoryExists(Root() + "/plain"));
}

TEST_F(Commands, AnAccountThatCannotBeTrashedIsKept) {
  // A trash on another file system: no rename reaches it, so nothing is deleted and no info file stays.
  struct stat here {}, shm {};
  // Equal device numbers mean that both paths lie on one file system, where a rename would succeed
  // and the case could not arise. The test is then skipped and not passed.
  if (::stat(Root().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system";
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char tmpl[] = "/dev/shm/tarvo-trash-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const AnsiString trash = tmpl;
  const TFolderCommandResult r = DeleteAccount(Root(), *store.Tree.Accounts[0], false, trash);
  EXPECT_EQ(r.Message, MsgDeleteFailed());
  EXPECT_TRUE(tv::FileExists(Root() + "/A/A.ini"));
  // No entry may be left for an account that is still in place, or the trash would list something
  // it does not hold.
  EXPECT_TRUE(tv::ListDirectory(trash + "/info").empty());
  EXPECT_TRUE(tv::ListDirectory(trash + "/files").empty());
  (void)tv::RemoveTree(trash);
}

// ソ ends in the byte 0x5C, so the conversion must pass two-byte characters through whole while it
// changes the commas between them.
TEST(AddressImport, CommasBecomeTabs) {
  EXPECT_EQ(CsvToAddressPage("a,b@x\r\n" + S(u8"山田,ソ") + "\r\n"), "a\tb@x\r\n" + S(u8"山田\tソ") + "\r\n");
}

// Whatever the file's encoding, the page holds CP932 names or nothing: other encodings are refused whole, and a
// UTF-8 line CP932 cannot hold is left out and named.
TEST(AddressImport, EncodingsOfTheCsvFile) {
  // The u8 literal gives known UTF-8 bytes whatever the compiler's own character set; the cast is
  // needed because char8_t does not convert to char.
  const std::string utf8 = reinterpret_cast<const char*>(u8"山田,yamada@x.jp\r\nソフト,s@x.jp\r\n");
  const AnsiString page = S(u8"山田\tyamada@x.jp\r\nソフト\ts@x.jp\r\n");
  // readable is false only when the whole file is refused, and the page is then empty. A file that
  // can be read may still lose single lines, whose names are expected in leftOut as UTF-8, since
  // CP932 cannot hold them.
  struct Row {
    const char* name;
    std::string bytes;
    bool readable;
    AnsiString page;
    std::vector<std::string> leftOut;
  } const rows[] = {
      {"cp932", S(u8"山田,yamada@x.jp\r\nソフト,s@x.jp\r\n"), true, page, {}},
      {"utf8", utf8, true, page, {}},
      {"utf8-bom", "\xEF\xBB\xBF" + utf8, true, page, {}},
      {"utf8-lf-only", reinterpret_cast<const char*>(u8"山田,yamada@x.jp\nソフト,s@x.jp"), true, page, {}},
      {"ascii", "a,b@x\r\n", true, "a\tb@x\r\n", {}},
      {"utf8-beyond-cp932",
       reinterpret_cast<const char*>(u8"森鷗外,o@x.jp\r\n山田,yamada@x.jp\r\n😀,e@x.jp\r\n"), true,
       S(u8"山田\tyamada@x.jp\r\n"), {reinterpret_cast<const char*>(u8"森鷗外"), reinterpret_cast<const char*>(u8"😀")}},
      {"latin1", "M\xFCller,m@x.de\r\n", false, "", {}},
      {"utf16-bom", std::string("\xFF\xFE" "a\0,\0b\0", 8), false, "", {}},
      {"bom-then-cp932", "\xEF\xBB\xBF" + S(u8"山田,y@x.jp"), false, "", {}},
      {"cp932-cut-character", "a\x83,b\r\n", false, "", {}},
  };
  // The rows also fix the line ends: the LF-only file, whose last line has no end, gives the same
  // CRLF page as the others. The UTF-16 row needs its explicit length of 8 because the text holds
  // NUL bytes.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TCsvAddressList list = ReadCsvAddressList(r.bytes);
    EXPECT_EQ(list.Readable, r.readable);
    EXPECT_EQ(list.Page, r.page);
    EXPECT_EQ(list.LeftOut, r.leftOut);
  }
}

}  // namespace
