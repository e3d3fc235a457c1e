/*
 * Runs the file layer on real directories and checks what is left on disk. Paths go into the layer
 * as CP932 and lie on disk as UTF-8, so many names have a trail byte equal to the backslash. The
 * fixture gives each test its own temporary root; Put and Get reach files through standard
 * streams, so that a fault in the layer's own reading or writing cannot hide itself. Further tests
 * force sync errors through a process-wide hook and use process ids to tell leftovers of dead
 * writers from those of running ones.
 */
#include "platform/core/Files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/CodePage.h"

namespace {

namespace fs = std::filesystem;
using tv::Sjis;

const AnsiString kSoft = "\x83\x5C\x83\x74\x83\x67";  // "ソフト": trail byte 0x5C

class Files : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  // The root path is plain ASCII, whose bytes are the same in CP932 and UTF-8, so it can go to
  // std::filesystem without conversion.
  void TearDown() override { fs::remove_all(root_); }
  // Writes a file through the system, by its UTF-8 name, bypassing the layer under test.
  void Put(const std::string& utf8Rel, const std::string& bytes) {
    std::ofstream(root_ + "/" + utf8Rel, std::ios::binary) << bytes;
  }
  // Takes a CP932 path, unlike Put, and converts it for the stream. A file that cannot be opened
  // reads as an empty string, so compare with non-empty content.
  [[nodiscard]] std::string Get(const AnsiString& path) {
    std::ifstream in(tv::ToSystemPath(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  AnsiString root_;
};

TEST_F(Files, FolderWithBackslashTrailByteSurvivesEveryOperation) {
  const AnsiString soft = root_ + "/" + kSoft;
  const AnsiString deep = soft + "/" + kSoft;
  ASSERT_TRUE(tv::ForceDirectories(deep));
  EXPECT_TRUE(fs::is_directory(root_ + "/ソフト/ソフト"));  // UTF-8 on disk, no stray "\"
  EXPECT_TRUE(tv::DirectoryExists(deep));
  EXPECT_FALSE(tv::FileExists(deep));

  const AnsiString mail = deep + "/" + kSoft + ".TXT";
  // The explicit length keeps the NUL inside the string, where a plain literal would end at it.
  // The 14 bytes are 7 of text, 4 of line ends, the NUL and 83 5C.
  const AnsiString body("From: a\r\n\r\n\0\x83\x5C\r\n", 14);
  ASSERT_TRUE(tv::ReplaceFileAtomic(mail, body));
  EXPECT_EQ(tv::ReadFileBytes(mail).value(), body);
  EXPECT_EQ(tv::FileSize(mail).value(), 14);
  EXPECT_LE(std::llabs(tv::FileModifiedUnix(mail).value() - ::time(nullptr)), 5);

  EXPECT_EQ(tv::ListDirectory(root_), std::vector<AnsiString>{kSoft});
  EXPECT_EQ(tv::ListDirectory(soft, tv::ListKind::Directories), std::vector<AnsiString>{kSoft});
  EXPECT_EQ(tv::ListFilesWithExtension(deep, ".txt"), std::vector<AnsiString>{kSoft + ".TXT"});
  EXPECT_EQ(tv::FindNameNoCase(deep, kSoft + ".txt").value(), kSoft + ".TXT");

  const auto moved = tv::MoveNoReplace(mail, soft + "/" + kSoft + ".txt");
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, soft + "/" + kSoft + ".txt");
  EXPECT_EQ(tv::ReadFileBytes(*moved).value(), body);
  EXPECT_FALSE(tv::PathExists(mail));

  // The two joining backslashes must become slashes while the 5C inside each folder name stays; a
  // bytewise replace would split the names.
  EXPECT_EQ(tv::FromWindowsPath(root_ + "\\" + kSoft + "\\" + kSoft), deep);
  ASSERT_TRUE(tv::RemoveTree(soft));
  EXPECT_FALSE(tv::PathExists(soft));
  EXPECT_TRUE(tv::DirectoryExists(root_));
}

TEST_F(Files, ConvertsWindowsSeparatorsOnlyWhereTheyAreCharacters) {
  struct Row {
    AnsiString windows, unix;
  } rows[] = {
      {"a\\b\\c.txt", "a/b/c.txt"},
      {kSoft + "\\" + Sjis(u8"表") + "\\x", kSoft + "/" + Sjis(u8"表") + "/x"},  // 83 5C, 95 5C
      {"\\\\" + Sjis(u8"能"), "//" + Sjis(u8"能")},                             // 94 5C at the end
      {"x\x83", "x\x83"},                                                        // lone lead byte at the end
  };
  // The converter has to step by characters: in 95 5C 5C the first 5C belongs to the lead byte 95
  // and only the second is a separator, giving 95 5C 2F.
  for (const auto& r : rows) EXPECT_EQ(tv::FromWindowsPath(r.windows), r.unix) << r.windows;
}

TEST_F(Files, CutsComponentsToTheSystemLimitOnCharacterBoundaries) {
  const AnsiString a = Sjis(u8"あ");     // 2 bytes CP932, 3 bytes UTF-8
  const AnsiString kana = "\xB1";        // half-width "ｱ": 1 byte CP932, 3 bytes UTF-8
  AnsiString hundredA, hundredKana;
  for (int i = 0; i < 100; ++i) hundredA += a, hundredKana += kana;
  // The limit is 255 bytes of UTF-8 for each component, although the strings here are CP932. With
  // ".txt" kept, 251 bytes remain, room for 83 characters of 3 bytes; after an "x" there are 254,
  // room for 84; half-width kana fit 85 times, which is 85 bytes in CP932.
  struct Row {
    const char* name;
    AnsiString in;
    AnsiString expect;
  } rows[] = {
      {"short-unchanged", "dir/" + kSoft + ".txt", "dir/" + kSoft + ".txt"},
      {"keeps-extension", hundredA + ".txt", hundredA.substr(0, 83 * 2) + ".txt"},
      {"odd-start", "x" + hundredA, "x" + hundredA.substr(0, 84 * 2)},
      {"half-width-kana", hundredKana, hundredKana.substr(0, 85)},
      {"every-component", hundredA + "/" + AnsiString(300, 'b'),
       hundredA.substr(0, 85 * 2) + "/" + AnsiString(255, 'b')},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const AnsiString cut = tv::CutPathComponents(r.in);
    EXPECT_EQ(cut, r.expect);
    // Creating the folder tests the cut against the real file system, which refuses a component
    // that is still too long.
    EXPECT_TRUE(tv::ForceDirectories(root_ + "/" + cut)) << "the system accepts the cut name";
  }
}

TEST_F(Files, MoveTakesTheNextFreeNameAndNeverReplaces) {
  const AnsiString dir = root_ + "/in";
  ASSERT_TRUE(tv::ForceDirectories(dir));
  // The number goes before the last extension, so "v.1.txt" becomes "v.1_1.txt". A leading dot
  // does not start an extension: ".hidden" gets its number at the end.
  struct Row {
    const char* name;
    const char* first;
    const char* second;
  } rows[] = {
      {"a.txt", "a_1.txt", "a_2.txt"},
      {"noext", "noext_1", "noext_2"},
      {".hidden", ".hidden_1", ".hidden_2"},
      {"v.1.txt", "v.1_1.txt", "v.1_2.txt"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const AnsiString target = dir + "/" + r.name;
    ASSERT_TRUE(tv::WriteFileBytes(target, "original"));
    // The first move finds the target taken and gets _1; the second finds both taken and gets _2.
    // Each source holds its expected name as content, which shows that the right bytes arrived
    // under it.
    for (const char* expect : {r.first, r.second}) {
      const AnsiString src = root_ + "/src";
      ASSERT_TRUE(tv::WriteFileBytes(src, expect));
      const auto got = tv::MoveNoReplace(src, target);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, dir + "/" + expect);
      EXPECT_EQ(Get(*got), expect);
      EXPECT_FALSE(tv::PathExists(src));
    }
    EXPECT_EQ(Get(target), "original");
  }
  // Onto itself: nothing moves, nothing is lost.
  const AnsiString self = dir + "/a.txt";
  EXPECT_EQ(tv::MoveNoReplace(self, self).value(), self);
  EXPECT_EQ(Get(self), "original");
  EXPECT_FALSE(tv::MoveNoReplace(root_ + "/missing", self).has_value());
  // Unlike MoveNoReplace, this call looks for no other name when the target exists. It must also
  // leave the source in place, since the next line renames it.
  EXPECT_FALSE(tv::RenameNoReplace(dir + "/noext", self));
  EXPECT_TRUE(tv::RenameNoReplace(dir + "/noext", dir + "/renamed"));
}

TEST_F(Files, MoveAcrossFileSystemsCopiesThenRemoves) {
  struct stat a {}, b {};
  // A plain rename works within one file system, so the copying path is reached only when the two
  // device numbers differ.
  if (::stat("/dev/shm", &b) != 0 || ::stat(root_.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system";
  char tmpl[] = "/dev/shm/tv-files-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const AnsiString other = tmpl;
  ASSERT_TRUE(tv::WriteFileBytes(other + "/m.txt", "there"));
  ASSERT_TRUE(tv::WriteFileBytes(root_ + "/m.txt", "moved"));
  const auto got = tv::MoveNoReplace(root_ + "/m.txt", other + "/m.txt");
  fs::path keep = other;
  // On a failed move value_or gives an ordinary mismatch instead of an exception, so the checks go
  // on and the second directory is still removed.
  EXPECT_EQ(got.value_or(""), other + "/m_1.txt");
  EXPECT_EQ(Get(other + "/m_1.txt"), "moved");
  EXPECT_EQ(Get(other + "/m.txt"), "there");
  EXPECT_FALSE(tv::PathExists(root_ + "/m.txt"));
  fs::remove_all(keep);
}

TEST_F(Files, ListsSortedWithCaseBlindLookups) {
  for (const char* n : {"b.txt", "a.txt", "A.TXT", "c.Txt", "x.dat", "10.txt", "9.txt"}) Put(n, n);
  Put("受信.txt", "j");
  Put("\U0001F600.txt", "no CP932 spelling");
  fs::create_directory(root_ + "/D");
  fs::create_directory(root_ + "/dir.txt");
  fs::create_symlink(root_ + "/D", root_ + "/link");
  Put("D/d.INI", "");
  // The extension matches in any case, but the order is by bytes: digits, capitals, small letters,
  // then the CP932 lead byte of the last name. The directory "dir.txt" is left out despite its
  // name.
  EXPECT_EQ(tv::ListFilesWithExtension(root_, ".TXT"),
            (std::vector<AnsiString>{"10.txt", "9.txt", "A.TXT", "a.txt", "b.txt", "c.Txt", Sjis(u8"受信.txt")}));
  EXPECT_EQ(tv::ListDirectory(root_, tv::ListKind::Directories), (std::vector<AnsiString>{"D", "dir.txt", "link"}));
  // Twelve entries exist, but the one whose name has no CP932 spelling is not listed, which leaves
  // 11. The link counts as a directory above because it points to one.
  EXPECT_EQ(tv::ListDirectory(root_).size(), 11U);
  EXPECT_EQ(tv::FindNameNoCase(root_ + "/D", "D.ini").value(), "d.INI");
  EXPECT_EQ(tv::FindNameNoCase(root_, "a.txt").value(), "a.txt");  // the exact spelling wins
  EXPECT_FALSE(tv::FindNameNoCase(root_, "e.txt").has_value());
  EXPECT_TRUE(tv::ListDirectory(root_ + "/missing").empty());
}

TEST_F(Files, AtomicReplaceKeepsModeAndLeavesNoTemporary) {
  const AnsiString path = root_ + "/index.dat";
  ASSERT_TRUE(tv::WriteFileBytes(path, "old content that is longer"));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(tv::ReplaceFileAtomic(path, "new", false));
  EXPECT_EQ(Get(path), "new");
  // The new content must keep the 0600 set above; falling back to default permissions would open a
  // private file to others.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(tv::ForceDirectories(root_ + "/adir"));
  EXPECT_FALSE(tv::ReplaceFileAtomic(root_ + "/adir", "x"));
  EXPECT_FALSE(tv::ReplaceFileAtomic(root_ + "/missing/x", "x"));
  // Both failed replaces must clean up too: a temporary file left by either would show as a third
  // entry.
  EXPECT_EQ(tv::ListDirectory(root_), (std::vector<AnsiString>{"adir", "index.dat"}));
  EXPECT_FALSE(tv::ReadFileBytes(root_ + "/adir").has_value());
  EXPECT_FALSE(tv::ReadFileBytes(root_ + "/missing").has_value());
  EXPECT_FALSE(tv::FileSize(root_ + "/adir").has_value());
  ASSERT_TRUE(tv::WriteFileBytes(path, "n"));  // truncates in place
  EXPECT_EQ(Get(path), "n");
  EXPECT_TRUE(tv::DeleteFile(path));
  EXPECT_FALSE(tv::DeleteFile(path));
  EXPECT_TRUE(tv::RemoveDirectory(root_ + "/adir"));
}

// A directory sync that the file system does not have (EINVAL, EBADF) is skipped; any other failed sync is an
// error, and a replace that reports it leaves the old bytes (or no file). A regular file's failed sync is an error
// whatever it answers.
TEST_F(Files, DirectorySyncsTheFileSystemRefusesAreSkippedOthersLeaveTheOldBytes) {
  const struct {
    const char* name;
    int error;
    bool directoryOnly;  // false: every sync fails
    bool replaced, directorySynced, fileSynced;
  } rows[] = {
      {"directory-einval", EINVAL, true, true, true, true},
      {"directory-ebadf", EBADF, true, true, true, true},
      {"directory-eio", EIO, true, false, false, true},
      {"every-sync-einval", EINVAL, false, false, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Earlier rows may leave new.ini and changed bytes behind, so each row starts from an empty
    // root, which ForceDirectories makes again.
    fs::remove_all(root_);
    ASSERT_TRUE(tv::ForceDirectories(root_ + "/d"));
    const AnsiString old = root_ + "/settings.ini", fresh = root_ + "/new.ini", file = root_ + "/d/f";
    Put("settings.ini", "old");
    Put("d/f", "f");
    tv::SetFileFaultForTests(
        [&](tv::FileOp op, const AnsiString& path) {
          return op == tv::FileOp::Sync && (!row.directoryOnly || tv::DirectoryExists(path));
        },
        row.error);
    const bool replacedOld = tv::ReplaceFileAtomic(old, "new");
    const bool replacedFresh = tv::ReplaceFileAtomic(fresh, "new");
    const bool dirSynced = tv::SyncDirectory(root_ + "/d");
    const auto synced = tv::SyncFiles({root_ + "/d/", file});
    // The hook is cleared before any check, so that the checks and the next row's setup run
    // without forced errors. It also refers to row, which must not be used after this pass of the
    // loop.
    tv::SetFileFaultForTests({});
    EXPECT_EQ(replacedOld, row.replaced);
    EXPECT_EQ(replacedFresh, row.replaced);
    // With EIO on the directory the file's own sync succeeds, yet the replace as a whole fails:
    // settings.ini must still read "old" and new.ini must not exist.
    EXPECT_EQ(Get(old), row.replaced ? "new" : "old");
    EXPECT_EQ(tv::FileExists(fresh), row.replaced);
    EXPECT_EQ(dirSynced, row.directorySynced);
    const auto result = [](bool ok) { return ok ? tv::SyncResult::Synced : tv::SyncResult::Failed; };
    EXPECT_EQ(synced, (std::vector<tv::SyncResult>{result(row.directorySynced), result(row.fileSynced)}));
    // Nothing is left behind: no temporary file, no second name of the old file.
    const std::vector<AnsiString> left =
        row.replaced ? std::vector<AnsiString>{"new.ini", "settings.ini"} : std::vector<AnsiString>{"settings.ini"};
    EXPECT_EQ(tv::ListDirectory(root_, tv::ListKind::Files), left);
    EXPECT_EQ(fs::hard_link_count(tv::ToSystemPath(old)), 1u);
  }
}

// The temporary file of a writer that was killed goes the next time the directory is written; one whose writer
// still runs stays, and so does anything that is not of the pattern.
TEST_F(Files, LeftoverTemporaryFilesOfDeadWritersAreRemoved) {
  const pid_t dead = ::fork();
  if (dead == 0) std::_Exit(0);
  ASSERT_GT(dead, 0);
  // An exited child keeps its process id until it is reaped. Only after this wait does the id
  // stand for no process, which is what marks the first temporary name as a leftover.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string ofDead = ".tvtmp-" + std::to_string(dead) + "-3-0badf00d";
  // The parent of the test process serves as a writer that is still running.
  const std::string ofLive = ".tvtmp-" + std::to_string(::getppid()) + "-1-12345678";
  for (const auto& name : {ofDead, ofLive, std::string(".tvtmp-x"), std::string("mail.txt")}) Put(name, "x");
  ASSERT_TRUE(tv::ReplaceFileAtomic(root_ + "/index.dat", "i", false));
  EXPECT_EQ(tv::ListDirectory(root_), (std::vector<AnsiString>{ofLive, ".tvtmp-x", "index.dat", "mail.txt"}));

  // Appends go to the end of what is there, creating the file when missing.
  ASSERT_TRUE(tv::AppendFileBytes(root_ + "/log", "a\r\n"));
  ASSERT_TRUE(tv::AppendFileBytes(root_ + "/log", "b\r\n", true));
  EXPECT_EQ(Get(root_ + "/log"), "a\r\nb\r\n");
  EXPECT_FALSE(tv::AppendFileBytes(root_ + "/missing/log", "x"));

  // Syncs report each file, one by one and as a whole group alike; a file that is gone is reported so.
  for (const std::size_t count : {std::size_t{3}, std::size_t{12}}) {
    std::vector<AnsiString> paths;
    for (std::size_t i = 0; i < count; ++i) {
      paths.push_back(root_ + "/f" + std::to_string(i));
      ASSERT_TRUE(tv::WriteFileBytes(paths.back(), "x"));
    }
    // The swapped path was never created. Its result must be Gone at index 1 while the others stay
    // Synced, so results follow the order of the input and one missing file does not stop the
    // rest.
    paths[1] = root_ + "/gone";
    std::vector<tv::SyncResult> expected(count, tv::SyncResult::Synced);
    expected[1] = tv::SyncResult::Gone;
    EXPECT_EQ(tv::SyncFiles(paths), expected) << count;
  }
}

}  // namespace
