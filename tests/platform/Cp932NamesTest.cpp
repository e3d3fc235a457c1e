#include "platform/core/Cp932Names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
  EXPECT_EQ(report.Clashes[0], t / "表計算");
  EXPECT_TRUE(report.Failures.empty());

  EXPECT_EQ(Read(account + "/ソフト/表計算/1.txt"), "mail");
  EXPECT_EQ(Read(account + "/受信フォルダ/ｱ.txt"), "raw");
  EXPECT_EQ(Read(t / kCalcRaw + "/a.txt"), "old");
  EXPECT_EQ(Read(t / "表計算/a.txt"), "new");
  EXPECT_FALSE(tv::HasNonUtf8Directory(tv::FromSystemPath(account)));
  // What is left is the clash alone.
  EXPECT_EQ(tv::FindCp932Names(t.Path()).size(), 1u);
}

}  // namespace
