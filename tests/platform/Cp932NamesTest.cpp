#include "platform/core/Cp932Names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kSoftRaw = "\x83\x5C\x83\x74\x83\x67";  // ソフト in CP932: trail byte 0x5C
const std::string kCalcRaw = "\x95\x5C\x8C\x76\x8E\x5A";  // 表計算
const std::string kInboxRaw = "\x8E\xF3\x90\x4D\x83\x74\x83\x48\x83\x8B\x83\x5F";  // 受信フォルダ

TEST(Cp932Names, WhichNamesAreRespelled) {
  const struct {
    const char* name;
    std::string in;
    const char* out;  // null: left as it is
  } rows[] = {
      {"ascii", "index.dat", nullptr},
      {"utf8-japanese", "受信フォルダ", nullptr},
      {"cp932-with-5c-trail", kSoftRaw, "ソフト"},
      {"cp932-kanji", kCalcRaw, "表計算"},
      {"half-width-katakana", "\xB1\xB2.txt", "ｱｲ.txt"},
      {"undefined-double-byte-code", "\x85\x40x", nullptr},
      {"lead-byte-cut-off", "abc\x83", nullptr},
      {"overlong-utf8-is-not-utf8", "\xC0\xAF", "ﾀｯ"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto utf8 = tv::Cp932NameAsUtf8(r.in);
    if (r.out)
      EXPECT_EQ(utf8.value_or("-"), r.out);
    else
      EXPECT_FALSE(utf8.has_value()) << *utf8;
  }
}

std::string Read(const std::string& path) {
  std::ostringstream s;
  s << std::ifstream(path, std::ios::binary).rdbuf();
  return s.str();
}

TEST(Cp932Names, RespelledDeepestFirstNeverReplacing) {
  tvtest::TempDir t;
  const std::string account = t / "user";
  fs::create_directories(account + "/" + kInboxRaw);
  fs::create_directories(account + "/" + kSoftRaw + "/" + kCalcRaw);
  std::ofstream(account + "/" + kSoftRaw + "/" + kCalcRaw + "/1.txt") << "mail";
  std::ofstream(account + "/" + kInboxRaw + "/\xB1.txt") << "raw";
  // Both spellings of ソフト's sibling 表計算 at the top: a clash, neither is touched.
  fs::create_directories(t / kCalcRaw);
  std::ofstream(t / kCalcRaw + "/a.txt") << "old";
  fs::create_directories(t / "表計算");
  std::ofstream(t / "表計算/a.txt") << "new";

  EXPECT_TRUE(tv::HasNonUtf8Directory(tv::FromSystemPath(account)));
  const auto found = tv::FindCp932Names(t.Path());
  ASSERT_EQ(found.size(), 5u);
  const tv::TRespellReport report = tv::RespellCp932Names(found);
  EXPECT_EQ(report.Renamed, 4u);
  ASSERT_EQ(report.Clashes.size(), 1u);
  EXPECT_EQ(report.Clashes[0], t / "表計算/a.txt");
  EXPECT_TRUE(report.Failures.empty());

  EXPECT_EQ(Read(account + "/ソフト/表計算/1.txt"), "mail");
  EXPECT_EQ(Read(account + "/受信フォルダ/ｱ.txt"), "raw");
  EXPECT_EQ(Read(t / kCalcRaw + "/a.txt"), "old");
  EXPECT_EQ(Read(t / "表計算/a.txt"), "new");
  EXPECT_FALSE(tv::HasNonUtf8Directory(tv::FromSystemPath(account)));
  // What is left is the clash alone.
  EXPECT_EQ(tv::FindCp932Names(t.Path()).size(), 1u);
}

// Every entry below root by its path relative to root: the bytes of files, "<dir>" for directories.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    tree[e.path().string().substr(root.size() + 1)] = e.is_directory() ? "<dir>" : Read(e.path().string());
  return tree;
}

void Make(const std::string& root, const std::map<std::string, std::string>& tree) {
  for (const auto& [path, content] : tree) {
    if (content == "<dir>") {
      fs::create_directories(root + "/" + path);
    } else {
      fs::create_directories(fs::path(root + "/" + path).parent_path());
      std::ofstream(root + "/" + path, std::ios::binary) << content;
    }
  }
}

// A raw name meeting its UTF-8 twin (as an earlier start leaves it): a directory's entries move in one by one and
// never replace a name; an empty twin never hides a non-empty raw entry; what still clashes stays where it is,
// is reported, and is not offered again.
TEST(Cp932Names, RawNamesMeetTheirUtf8Twins) {
  using Tree_ = std::map<std::string, std::string>;
  const std::string inbox = "受信フォルダ";
  const std::string raw = kInboxRaw;
  const std::string yamadaRaw = "\x8E\x52\x93\x63";  // 山田
  struct Row {
    const char* name;
    Tree_ before;
    Tree_ after;
    std::vector<std::string> clashes;
  } const rows[] = {
      {"empty-twin-directory",
       {{raw + "/1.txt", "m1"}, {raw + "/2.txt", "m2"}, {inbox, "<dir>"}},
       {{inbox, "<dir>"}, {inbox + "/1.txt", "m1"}, {inbox + "/2.txt", "m2"}},
       {}},
      {"twin-directory-with-other-mail",
       {{raw + "/1.txt", "m1"}, {inbox + "/0.txt", "m0"}},
       {{inbox, "<dir>"}, {inbox + "/0.txt", "m0"}, {inbox + "/1.txt", "m1"}},
       {}},
      {"same-name-in-both-stays",
       {{raw + "/index.dat", "raw index"}, {raw + "/1.txt", "m1"}, {inbox + "/index.dat", "new index"}},
       {{raw, "<dir>"}, {raw + "/index.dat", "raw index"}, {inbox, "<dir>"}, {inbox + "/1.txt", "m1"},
        {inbox + "/index.dat", "new index"}},
       {inbox + "/index.dat"}},
      {"empty-twin-file-gives-way", {{raw, "mail"}, {inbox, ""}}, {{inbox, "mail"}}, {}},
      {"empty-twin-directory-gives-way-to-a-file", {{raw, "mail"}, {inbox, "<dir>"}}, {{inbox, "mail"}}, {}},
      {"empty-raw-file-stays", {{raw, ""}, {inbox, ""}}, {{raw, ""}, {inbox, ""}}, {inbox}},
      {"two-non-empty-files-stay", {{raw, "old"}, {inbox, "new"}}, {{raw, "old"}, {inbox, "new"}}, {inbox}},
      {"nested-raw-account-into-earlier-start",
       {{yamadaRaw + "/" + raw + "/1.txt", "m1"}, {yamadaRaw + "/山田.ini", "[Mail]"}, {"山田/" + inbox, "<dir>"},
        {"山田/山田.ini", ""}},
       {{"山田", "<dir>"}, {"山田/" + inbox, "<dir>"}, {"山田/" + inbox + "/1.txt", "m1"}, {"山田/山田.ini", "[Mail]"}},
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tvtest::TempDir t;
    Make(t.Path(), r.before);
    const Tree_ made = Tree(t.Path());
    // Only a folder where something can change is offered at all.
    EXPECT_EQ(tv::RespellCp932Names(tv::FindCp932Names(t.Path()), true).Renamed > 0, r.after != made);
    EXPECT_EQ(Tree(t.Path()), made);  // a dry run touches nothing
    const tv::TRespellReport report = tv::RespellCp932Names(tv::FindCp932Names(t.Path()));
    EXPECT_EQ(Tree(t.Path()), r.after);
    std::vector<std::string> clashes;
    for (const std::string& c : report.Clashes) clashes.push_back(c.substr(t.Path().size() + 1));
    EXPECT_EQ(clashes, r.clashes);
    EXPECT_TRUE(report.Failures.empty());
    // Nothing is left that a later start could change: it does not ask again.
    EXPECT_EQ(tv::RespellCp932Names(tv::FindCp932Names(t.Path()), true).Renamed, 0u);
  }
}

}  // namespace
