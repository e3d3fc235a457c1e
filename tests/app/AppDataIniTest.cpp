// TAppData: settings read back through the file, multi-line values, moves.
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

using tvtest::TempDir;

namespace {

// Each test works on its own temporary directory, with d rooted there. tmp is declared before d
// because members are initialised in declaration order and d is built from tmp.Path().
class AppDataIni : public ::testing::Test {
protected:
  TempDir tmp;
  TAppData d{tmp.Path()};
  AnsiString IniText() const { return tv::ReadFileBytes(d.IniFileName()).value_or(""); }
  void SetIni(const AnsiString& text) const { ASSERT_TRUE(tv::WriteFileBytes(d.IniFileName(), text)); }
};

TEST_F(AppDataIni, ReadsTable) {
  SetIni(
      "[S]\r\nTwo=2\r\nYes=yes\r\nHex=0x10\r\nDollar=$10\r\nNeg=-3\r\nQuoted=\"a b\"\r\n"
      "Red=clRed\r\nRedHex=$000000FF\r\nRedDec=255\r\nSys=clBtnFace\r\nNone=clNone\r\nBad=notacolour\r\n");
  EXPECT_TRUE(d.ReadIniBool("S", "Two", false));
  EXPECT_FALSE(d.ReadIniBool("S", "Yes", false));  // not a number: the default
  // The same text is read with both defaults, so a reader that took "yes" for either true or false
  // would fail one of the two checks.
  EXPECT_TRUE(d.ReadIniBool("S", "Yes", true));
  EXPECT_TRUE(d.ReadIniBool("S", "Missing", true));
  EXPECT_EQ(d.ReadIniInteger("S", "Hex", 0), 16);
  EXPECT_EQ(d.ReadIniInteger("S", "Dollar", 0), 16);
  EXPECT_EQ(d.ReadIniInteger("s", "neg", 0), -3);  // names match without case
  EXPECT_EQ(d.ReadIniInteger("S", "Yes", 7), 7);
  EXPECT_EQ(d.ReadIniString("S", "Quoted", ""), "a b");
  EXPECT_EQ(d.ReadIniString("Nope", "Quoted", "def"), "def");
  // Red sits in the low byte, so clRed, $000000FF and 255 are one colour in three spellings.
  for (const char* key : {"Red", "RedHex", "RedDec"}) EXPECT_EQ(d.ReadIniColor("S", key, 0), 255) << key;
  EXPECT_EQ(d.ReadIniColor("S", "Sys", 0), static_cast<TColor>(0x8000000Fu));
  EXPECT_EQ(d.ReadIniColor("S", "None", 0), clNone);
  // The default is neither 0 nor a named colour here, so it cannot be confused with a failed parse
  // that yields 0.
  EXPECT_EQ(d.ReadIniColor("S", "Bad", 0x123456), 0x123456);
  EXPECT_EQ(d.ReadIniColor("S", "Missing", clDefault), clDefault);
}

TEST_F(AppDataIni, WritesAndReadsBackAcrossInstances) {
  // The hex text is parsed to 255 first, and what reaches the file is the name clRed, as the check
  // through the second instance shows.
  d.WriteIniColor("C", "A", *TextToColor("$000000FF"));
  d.WriteIniColor("C", "B", 0x00ABCDEF);
  d.WriteIniInteger("C", "N", -12);
  d.WriteIniBool("C", "T", true);
  TAppData other(tmp.Path());  // another window's instance sees every write at once
  EXPECT_EQ(other.ReadIniString("C", "A", ""), "clRed");
  EXPECT_EQ(other.ReadIniString("C", "B", ""), "$00ABCDEF");
  EXPECT_EQ(other.ReadIniString("C", "N", ""), "-12");
  EXPECT_EQ(other.ReadIniString("C", "T", ""), "1");
  // CP932 values whose trail bytes are "\", "[" and "]" (ソ, 表, 能... and x[ 5B, 5D) survive a round trip.
  const AnsiString value = tv::Sjis(u8"ソフト表示能力") + "\x83\x5b\x83\x5d";
  // This write comes after other was built, so the next check shows that an older instance sees
  // later writes too. The section name also contains ソ, whose second byte is the code of a
  // backslash.
  d.WriteIniString(tv::Sjis(u8"ソフト"), "Key", value);
  EXPECT_EQ(other.ReadIniString(tv::Sjis(u8"ソフト"), "Key", ""), value);
  EXPECT_EQ(other.ReadIniString("C", "A", ""), "clRed");
}

TEST_F(AppDataIni, MultiLineValues) {
  // Five lines are stored so that the shorter text written next has Line4 and Line5 to clear away.
  d.WriteIniLines("M", "1\r\n2\r\n3\r\n4\r\n5\r\n");
  EXPECT_EQ(d.ReadIniLines("M"), "1\r\n2\r\n3\r\n4\r\n5\r\n");
  d.WriteIniLines("M", "a\nb\rc");  // three lines, any line end
  EXPECT_EQ(d.ReadIniInteger("M", "LineCount", 0), 3);
  // "gone" is only the default passed in, so getting it back means the key is no longer in the
  // file.
  EXPECT_EQ(d.ReadIniString("M", "Line4", "gone"), "gone");
  EXPECT_EQ(d.ReadIniString("M", "Line5", "gone"), "gone");
  EXPECT_EQ(d.ReadIniLines("M"), "a\r\nb\r\nc\r\n");
  // Empty text removes the count and the lines instead of storing a count of 0.
  d.WriteIniLines("M", "");
  EXPECT_EQ(d.ReadIniString("M", "LineCount", "gone"), "gone");
  EXPECT_EQ(d.ReadIniString("M", "Line1", "gone"), "gone");
  EXPECT_EQ(d.ReadIniLines("M"), "");

  SetIni("[M]\r\nLineCount=2\r\nLine1=x\r\n[Huge]\r\nLineCount=2000000000\r\nLine1=y\r\n");
  // LineCount says 2 but only Line1 exists. The absent Line2 reads as an empty line, giving "x"
  // and its line end, then a bare line end.
  EXPECT_EQ(d.ReadIniLines("M"), "x\r\n\r\n");
  // The bound is 65536 lines of two bytes each for CR LF, plus one byte for the "y": 131073 bytes
  // in all.
  EXPECT_LE(d.ReadIniLines("Huge").size(), 65536u * 2 + 1);  // a damaged count cannot exhaust memory
}

TEST_F(AppDataIni, MoveFileToFolderNeverReplaces) {
  // The second byte of ソ in CP932 equals a backslash, so path handling that worked byte by byte
  // could split this folder name.
  const AnsiString dir = tmp.Path() + "/" + tv::Sjis(u8"ソフト");
  ASSERT_TRUE(tv::ForceDirectories(dir));
  ASSERT_TRUE(tv::WriteFileBytes(dir + "/m.txt", "old"));
  ASSERT_TRUE(tv::WriteFileBytes(tmp.Path() + "/m.txt", "new"));
  AnsiString finalName;
  // A name already taken does not make the move fail: the file arrives under another name, which
  // the caller learns only through finalName.
  ASSERT_TRUE(d.MoveFileToFolder(tmp.Path() + "/m.txt", dir, &finalName));
  EXPECT_NE(finalName, "m.txt");
  EXPECT_EQ(tv::ReadFileBytes(dir + "/m.txt"), "old");
  EXPECT_EQ(tv::ReadFileBytes(dir + "/" + finalName), "new");
  EXPECT_FALSE(tv::FileExists(tmp.Path() + "/m.txt"));

  // A file standing where the folder should be: the move fails and the mail stays whole.
  ASSERT_TRUE(tv::WriteFileBytes(tmp.Path() + "/x.txt", "keep"));
  ASSERT_TRUE(tv::WriteFileBytes(tmp.Path() + "/notadir", ""));
  EXPECT_FALSE(d.MoveFileToFolder(tmp.Path() + "/x.txt", tmp.Path() + "/notadir"));
  EXPECT_EQ(tv::ReadFileBytes(tmp.Path() + "/x.txt"), "keep");
}

}  // namespace
