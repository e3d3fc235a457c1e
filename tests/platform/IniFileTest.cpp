#include "platform/core/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

using tv::IniFile;
using tv::Sjis;

// "ゾ" is 83 5D and "ソ" 83 5C: trail bytes equal to "]" and "\".
const AnsiString kZo = "\x83\x5D";
const AnsiString kSo = "\x83\x5C";

const AnsiString kSample =
    "; settings\r\n"
    "[Mail]\r\n"
    "  POP3 = pop.example.jp \r\n"
    "PASSWORD=\" secret \"\r\n"
    "odd line without equals\r\n"
    "\r\n"
    "[" + kZo + "\x81\x5B\x83\x93]\r\n"   // "ゾーン"
    "Name=" + kSo + "\x83\x74\x83\x67\r\n"  // "ソフト"
    "End=x" + kZo + "\r\n"
    "[mail]\r\n"
    "Extra=1\r\n"
    "pop3=shadowed\r\n";

TEST(IniFile, ReadsNamesWithoutCaseAndValuesWithoutBlanksOrQuotes) {
  const IniFile ini = IniFile::FromText(kSample);
  EXPECT_EQ(ini.ReadString("mail", "pop3", "-"), "pop.example.jp");
  EXPECT_EQ(ini.ReadString("MAIL", "Password", "-"), " secret ");
  EXPECT_EQ(ini.ReadString("Mail", "Extra", "-"), "1");  // second [mail] reads as part of the first
  EXPECT_EQ(ini.ReadString("Mail", "odd line without equals", "-"), "-");
  EXPECT_EQ(ini.ReadString("Nope", "POP3", "def"), "def");
  // A "]" trail byte neither ends the section name nor the value.
  const AnsiString zone = kZo + "\x81\x5B\x83\x93";
  EXPECT_EQ(ini.ReadString(zone, "name", "-"), kSo + "\x83\x74\x83\x67");
  EXPECT_EQ(ini.ReadString(zone, "END", "-"), "x" + kZo);
  // Only ASCII letters fold: "ヂ" (83 61) is not "ア" (83 41).
  const IniFile kana = IniFile::FromText("[\x83\x41]\r\nk=v\r\n");
  EXPECT_EQ(kana.ReadString("\x83\x41", "K", "-"), "v");
  EXPECT_EQ(kana.ReadString("\x83\x61", "k", "-"), "-");
  EXPECT_EQ(ini.ReadSections(), (std::vector<AnsiString>{"Mail", zone}));
  EXPECT_EQ(ini.ReadSection("MAIL"), (std::vector<AnsiString>{"POP3", "PASSWORD", "Extra"}));
  EXPECT_TRUE(ini.SectionExists(zone));
  EXPECT_TRUE(ini.ValueExists("mail", "extra"));
  EXPECT_FALSE(ini.ValueExists(zone, "POP3"));
  // Unchanged text goes back byte for byte; a lone LF line end comes back as CR LF.
  EXPECT_EQ(ini.Text(), kSample);
  EXPECT_EQ(IniFile::FromText("[a]\nk=v").Text(), "[a]\r\nk=v\r\n");
}

TEST(IniFile, ReadsIntegersAndBooleans) {
  struct Row {
    const char* value;
    int integer;  // with default 99
    int boolean;  // with default false: 0, 1; -1 when the default comes back
  } rows[] = {
      {"12", 12, 1},           {"-12", -12, 1},        {"+7", 7, 1},          {"0", 0, 0},
      {"0x1F", 31, 1},         {"$ff", 255, 1},        {"-$10", -16, 1},      {"$FFFFFFFF", -1, 1},
      {"$80000000", INT_MIN, 1}, {"2147483647", INT_MAX, 1}, {"-2147483648", INT_MIN, 1},
      {"2147483648", 99, -1},  {"$123456789", 99, -1}, {"12a", 99, -1},       {"", 99, -1},
      {"$", 99, -1},           {"0x", 99, -1},         {" 7 ", 7, 1},         {"\"5\"", 5, 1},
      {"True", 99, 1},         {"FALSE", 99, 0},       {"yes", 99, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    const IniFile ini = IniFile::FromText(AnsiString("[S]\r\nK=") + r.value + "\r\n");
    EXPECT_EQ(ini.ReadInteger("S", "K", 99), r.integer);
    if (r.boolean < 0) {
      EXPECT_FALSE(ini.ReadBool("S", "K", false));
      EXPECT_TRUE(ini.ReadBool("S", "K", true));
    } else {
      EXPECT_EQ(ini.ReadBool("S", "K", r.boolean == 0), r.boolean == 1);
    }
  }
}

TEST(IniFile, EditsKeepEveryOtherLine) {
  IniFile ini = IniFile::FromText(
      "; head\r\n"
      "[A]\r\n"
      "x=1\r\n"
      "; about A\r\n"
      "\r\n"
      "[B]\r\n"
      "k=old\r\n"
      "[a]\r\n"
      "X=dup\r\n");
  ini.WriteString("a", "X", "2");      // first occurrence, keeps its spelling
  ini.WriteInteger("A", "y", -5);       // behind the last key of the first [A]
  ini.WriteBool("New", "On", true);     // new section at the end
  ini.WriteString("B", "Pass", "\"a b\"");
  EXPECT_EQ(ini.Text(),
            "; head\r\n"
            "[A]\r\n"
            "x=2\r\n"
            "y=-5\r\n"
            "; about A\r\n"
            "\r\n"
            "[B]\r\n"
            "k=old\r\n"
            "Pass=\"a b\"\r\n"
            "[a]\r\n"
            "X=dup\r\n"
            "[New]\r\n"
            "On=1\r\n");
  EXPECT_EQ(ini.ReadString("b", "pass", ""), "a b");
  // Deleting removes the shadowed copy too, so the old value does not come back.
  ini.DeleteKey("A", "x");
  EXPECT_EQ(ini.ReadString("A", "x", "gone"), "gone");
  ini.EraseSection("a");
  EXPECT_EQ(ini.Text(),
            "; head\r\n"
            "[B]\r\n"
            "k=old\r\n"
            "Pass=\"a b\"\r\n"
            "[New]\r\n"
            "On=1\r\n");
  EXPECT_EQ(ini.ReadSection("A"), std::vector<AnsiString>{});
}

TEST(IniFile, RefusesWritesThatWouldBreakOtherEntries) {
  IniFile ini = IniFile::FromText("[S]\r\nk=v\r\n");
  const AnsiString before = ini.Text();
  EXPECT_THROW(ini.WriteString("S", "k", "v\r\n[Evil]\r\nx=1"), Exception);
  EXPECT_THROW(ini.WriteString("S", "k", AnsiString("a\0b", 3)), Exception);
  EXPECT_THROW(ini.WriteString("S", "a=b", "v"), Exception);
  EXPECT_THROW(ini.WriteString("S]", "k", "v"), Exception);
  EXPECT_THROW(ini.WriteString("", "k", "v"), Exception);
  EXPECT_THROW(ini.WriteString("S", ";k", "v"), Exception);
  // A name cut inside a double-byte character swallows the delimiter written after it.
  EXPECT_THROW(ini.WriteString("S", "key\x83", "v"), Exception);
  EXPECT_THROW(ini.WriteString("S\x81", "k", "v"), Exception);
  EXPECT_THROW(ini.WriteString("S", "k\x83\x1F", "v"), Exception);
  EXPECT_EQ(ini.Text(), before);
  // A "]" or "=" that is a trail byte is part of a name, not a delimiter.
  ini.WriteString(kZo, kZo, kZo);
  EXPECT_EQ(IniFile::FromText(ini.Text()).ReadString(kZo, kZo, "-"), kZo);
}

class IniFileOnDisk : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv-ini-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ + "/" + kSo + "\x83\x74\x83\x67";  // "ソフト"
    ASSERT_TRUE(tv::ForceDirectories(dir_));
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  AnsiString root_, dir_;
};

TEST_F(IniFileOnDisk, SavesAtomicallyAndLoadsBack) {
  const AnsiString path = dir_ + "/" + kSo + ".ini";
  IniFile fresh(path);  // missing file: empty
  EXPECT_EQ(fresh.Text(), "");
  fresh.WriteString(Sjis(u8"受信"), "Key", kSo);
  fresh.Save();
  const IniFile again(path);
  EXPECT_EQ(again.ReadString(Sjis(u8"受信"), "KEY", "-"), kSo);
  EXPECT_EQ(tv::ReadFileBytes(path).value(), "[" + Sjis(u8"受信") + "]\r\nKey=" + kSo + "\r\n");
  EXPECT_EQ(tv::ListDirectory(dir_), std::vector<AnsiString>{kSo + ".ini"});  // no temporary left behind
}

TEST_F(IniFileOnDisk, DoesNotOverwriteAFileItCouldNotRead) {
  const AnsiString path = dir_ + "/taken.ini";
  ASSERT_TRUE(tv::ForceDirectories(path));  // a directory where the file should be
  IniFile ini(path);
  ini.WriteString("S", "k", "v");
  EXPECT_THROW(ini.Save(), Exception);
  EXPECT_TRUE(tv::DirectoryExists(path));
  // A file in a directory that does not exist cannot be saved either, and says so.
  IniFile lost(root_ + "/no/such/dir/x.ini");
  lost.WriteString("S", "k", "v");
  EXPECT_THROW(lost.Save(), Exception);
}

}  // namespace
