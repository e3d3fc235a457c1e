// The mail store on a temporary data root: accounts, tree, resolver, folder opening and index.dat.
#include "app/MailStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "StoreFixture.h"

namespace {

// Gives the Shift_JIS bytes in which folder names are compared here. Some of these characters end
// in 0x5C, the byte of the backslash.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

using Store = StoreFixture;

// A directory is an account only when it holds an ini file of its own name, so "C" and "NewUser00"
// are left out. The order comes from the names, not from when they were made: "B" is created first
// here.
TEST_F(Store, AccountsNeedTheirIniAndComeInNameOrder) {
  MakeAccount("B");
  MakeAccount("A", "a.INI");  // case of ".ini" and of the name ignored
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/C"));
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/NewUser00"));
  EXPECT_EQ(FindAccounts(Root()), (std::vector<AnsiString>{"A", "B"}));

  // The inbox exists before loading while other fixed folders may not, so loading has to read the
  // subfolders of the one and create the others. Both Japanese subfolder names contain a character
  // whose trail byte is 0x5C, which a bytewise split at backslashes would cut apart.
  const AnsiString inbox = Root() + "/A/" + S(u8"受信フォルダ");
  ASSERT_TRUE(tv::ForceDirectories(inbox + "/" + S(u8"ソフト") + "/" + S(u8"表")));
  ASSERT_TRUE(tv::ForceDirectories(inbox + "/abc"));
  TFolderTree tree;
  LoadAccounts(tree, Root());
  ASSERT_EQ(tree.Accounts.size(), 2u);
  const TFolderNode* a = tree.Accounts[0].get();
  std::vector<AnsiString> names;
  std::vector<int> images;
  for (const auto& c : a->Children) {
    names.push_back(c->Text);
    images.push_back(c->ImageIndex);
    images.push_back(c->SelectedIndex);
    EXPECT_TRUE(tv::DirectoryExists(Root() + "/A/" + c->Text));  // made when missing
  }
  EXPECT_EQ(names, (std::vector<AnsiString>{S(u8"受信フォルダ"), S(u8"送信済フォルダ"), S(u8"送信フォルダ"),
                                            S(u8"草稿フォルダ"), S(u8"検索フォルダ"), S(u8"ごみ箱")}));
  // Each fixed folder has a pair of images, plain then selected, in the order of the names: folder
  // k, counted from 0, has 2k+2 and 2k+3, so the last one has 12 and 13. User folders start after
  // them at 14.
  EXPECT_EQ(images, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
  const TFolderNode* in = a->Children[0].get();
  ASSERT_EQ(in->Children.size(), 2u);
  EXPECT_EQ(in->Children[0]->Text, "abc");
  const TFolderNode* soft = in->Children[1].get();
  EXPECT_EQ(soft->Text, S(u8"ソフト"));
  EXPECT_EQ(soft->ImageIndex, 14);
  ASSERT_EQ(soft->Children.size(), 1u);
  const TFolderNode* hyo = soft->Children[0].get();
  // One node has three forms: the logical path with backslashes, the caption with " - ", and the
  // directory with slashes below the root.
  EXPECT_EQ(GetSelectedFolderPath(hyo), "A\\" + S(u8"受信フォルダ\\ソフト\\表"));
  EXPECT_EQ(NodeFolderCaption(hyo), "A - " + S(u8"受信フォルダ - ソフト - 表"));
  EXPECT_EQ(NodeFolderDir(Root(), hyo), inbox + "/" + S(u8"ソフト/表"));
}

// The next number is chosen by which directories exist, not by which accounts are found; otherwise
// the new account would be put into a directory that is already there.
TEST_F(Store, CreateNewUserSkipsATakenName) {
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/NewUser00"));  // no settings file: not an account, but taken
  TFolderTree tree;
  EXPECT_EQ(CreateNewUser(tree, Root()), "NewUser01");
  EXPECT_EQ(FindAccounts(Root()), (std::vector<AnsiString>{"NewUser01"}));
  const tv::IniFile ini(Root() + "/NewUser01/NewUser01.ini");
  EXPECT_EQ(ini.ReadSections(), (std::vector<AnsiString>{"Mail"}));
  EXPECT_EQ(ini.ReadSection("Mail"), (std::vector<AnsiString>{"POP3"}));
  // The default differs from the expected value, so a missing key cannot pass.
  EXPECT_EQ(ini.ReadString("Mail", "POP3", "x"), "");
  struct stat st {};
  ASSERT_EQ(::stat(tv::ToSystemPath(Root() + "/NewUser01/NewUser01.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it will hold the password
  // The new account is in the tree at once, with its fixed folders, without loading the accounts
  // again.
  ASSERT_EQ(tree.Accounts.size(), 1u);
  EXPECT_EQ(tree.Accounts[0]->Children.size(), 6u);
  for (const auto& f : FixedFolders()) EXPECT_TRUE(tv::DirectoryExists(Root() + "/NewUser01/" + f.Name));
}

TEST_F(Store, ResolverAndFolderKinds) {
  MakeAccount("A");
  const AnsiString inbox = S(u8"受信フォルダ");
  struct Row {
    const char* name;
    AnsiString logical;
    std::optional<AnsiString> dir;
  };
  // Both separators are accepted, but the path must name an existing account and at least one
  // folder below it. A ".." is refused even where it would lead back into the same account, and so
  // is an empty name between or after separators.
  const Row rows[] = {
      {"stored-form", "A\\" + inbox + "\\" + S(u8"ソフト"), Root() + "/A/" + inbox + "/" + S(u8"ソフト")},
      {"slash-form", "A/" + inbox, Root() + "/A/" + inbox},
      {"dotdot", "A\\..\\A\\" + inbox, std::nullopt},
      {"leading-dotdot", "..\\x", std::nullopt},
      {"dot", "A\\" + inbox + "\\.", std::nullopt},
      {"empty-name", "A\\\\" + inbox, std::nullopt},
      {"trailing-separator", "A\\" + inbox + "\\", std::nullopt},
      {"account-only", "A", std::nullopt},
      {"not-an-account", "Z\\" + inbox, std::nullopt},
      {"absolute", "/etc/passwd", std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ResolveFolderPath(Root(), r.logical), r.dir);
  }
  EXPECT_FALSE(IsValidFolderName("a/b"));
  EXPECT_TRUE(IsValidFolderName(S(u8"ソフト")));  // its trail byte is 0x5C, not a separator
  // A lead byte never takes a separator, a control character or the end of the name as its trail byte.
  for (const AnsiString bad : {"\x83/x", "\x81/..", "a\x83", "\x83\x1F"}) EXPECT_FALSE(IsValidFolderName(bad)) << bad;
  EXPECT_TRUE(IsValidFolderName("x\x83\\"));  // "xソ": 0x5C is a trail byte
  // The slash still separates after a lead byte, which leaves "\x83" alone as a name, and that is
  // refused.
  EXPECT_FALSE(ResolveFolderPath(Root(), "A\\\x83/" + inbox).has_value());

  // Only the fixed folder itself has its special kind: a folder inside the outbox is a user
  // folder. A directory outside the given account has no kind.
  const AnsiString acc = Root() + "/A";
  EXPECT_EQ(FolderKindOfDir(Root(), "A", acc + "/" + S(u8"送信フォルダ")), TFolderKind::fkOutbox);
  EXPECT_EQ(FolderKindOfDir(Root(), "A", acc + "/" + S(u8"送信フォルダ") + "/sub"), TFolderKind::fkUser);
  EXPECT_EQ(FolderKindOfDir(Root(), "A", acc + "/" + S(u8"ごみ箱")), TFolderKind::fkTrash);
  EXPECT_EQ(FolderKindOfDir(Root(), "A", acc), TFolderKind::fkAccount);
  EXPECT_EQ(FolderKindOfDir(Root(), "A", Root() + "/B/x"), TFolderKind::fkNone);
}

// Only the folders of an account hold mail; its own directory (UIDL.txt, SentNotMoved.txt) and anything else do not.
TEST_F(Store, MailFoldersAreTheFoldersOfAnAccount) {
  MakeAccount("A");
  const AnsiString inbox = S(u8"受信フォルダ");
  // "sibling-of-root" begins with the same text as the root, so a plain prefix comparison would
  // accept it. "dotdot" begins with the inbox but leads back up to the root.
  const struct {
    const char* name;
    AnsiString dir;
    bool mail;
  } rows[] = {
      {"inbox", Root() + "/A/" + inbox, true},
      {"trash", Root() + "/A/" + S(u8"ごみ箱"), true},
      {"user-folder", Root() + "/A/" + inbox + "/" + S(u8"ソフト") + "/x", true},
      {"account", Root() + "/A", false},
      {"account-slash", Root() + "/A/", false},
      {"root", Root(), false},
      {"not-a-fixed-folder", Root() + "/A/other", false},
      {"not-an-account", Root() + "/Z/" + inbox, false},
      {"work", Root() + "/work/Attach", false},
      {"sibling-of-root", Root() + "x/A/" + inbox, false},
      {"dotdot", Root() + "/A/" + inbox + "/../..", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(IsMailFolderDir(Root(), r.dir), r.mail);
  }
}

// A directory without a stored count reads as 0. The count belongs to the directory given, so the
// root can stand for a folder.
TEST_F(Store, FolderUnreadCount) {
  EXPECT_EQ(ReadFolderUnread(Root()), 0);
  ASSERT_TRUE(WriteFolderUnread(Root(), 7));
  EXPECT_EQ(ReadFolderUnread(Root()), 7);
  // Reads the file directly: if writer and reader both changed to another key, they would still
  // agree with each other, but counts already stored would be lost.
  EXPECT_EQ(tv::IniFile(Root() + "/SetProperty.dat").ReadString("Mail", "Midiku", ""), "7");
}

TEST_F(Store, MailFileRewrite) {
  const AnsiString path = Root() + "/m.txt";
  Put(path, "old");
  ASSERT_TRUE(WriteMailFile(path, "new bytes"));
  EXPECT_EQ(tv::ReadFileBytes(path), "new bytes");
  // The listing must come before the next file is put there, as it expects the mail to be the only
  // entry in the root.
  EXPECT_EQ(tv::ListDirectory(Root()), (std::vector<AnsiString>{"m.txt"}));  // no temporary left
  // A plain file in the place of the folder makes the write fail. The failure has to be reported,
  // and the file in the way must keep its content.
  Put(Root() + "/folder", "a file where the folder should be");
  EXPECT_FALSE(WriteMailFile(Root() + "/folder/m.txt", "x"));
  EXPECT_EQ(tv::ReadFileBytes(Root() + "/folder"), "a file where the folder should be");
}

}  // namespace
