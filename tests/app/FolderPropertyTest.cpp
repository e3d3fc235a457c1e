// SetProperty.dat through the folder property model: what is written reads back the same, and only what changed
// is rewritten.
#include "app/FolderProperty.h"

#include <gtest/gtest.h>

#include "app/MailStore.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/support/TempDir.h"

namespace {

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

TEST(FolderProperty, TextsRoundTrip) {
  const struct {
    const char* name;
    AnsiString text;
  } rows[] = {
      {"blanks-at-both-ends", "  indented\r\ntrailing  \r\n\t tab"},
      {"line-enclosed-in-quotes", "\"quoted\"\r\nplain"},
      {"lone-quote", "\""},
      {"empty-lines-inside", "a\r\n\r\n\r\nb"},
      {"cp932-5c-trail-bytes", S(u8"ソフト開発 表計算\r\n能力 = 十分")},
      {"equals-and-brackets", "[not a section]\r\nkey=value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    tvtest::TempDir t;
    TFolderProperty p;
    p.MesTemplate = row.text;
    p.KeyWord = row.text;
    p.Subject = "  " + row.text.substr(0, row.text.find('\r')) + " ";
    ASSERT_TRUE(SaveFolderProperty(t.Path(), p));
    EXPECT_EQ(LoadFolderProperty(t.Path()), p);
    // A second save of what was loaded leaves the file as it is.
    const AnsiString bytes = tv::ReadFileBytes(FolderPropertyFile(t.Path())).value_or("");
    ASSERT_TRUE(SaveFolderProperty(t.Path(), LoadFolderProperty(t.Path())));
    EXPECT_EQ(tv::ReadFileBytes(FolderPropertyFile(t.Path())).value_or(""), bytes);
  }
}

TEST(FolderProperty, SavesOnlyItsOwnSectionsAndKeepsTheUnreadCount) {
  tvtest::TempDir t;
  const AnsiString file = FolderPropertyFile(t.Path());
  ASSERT_TRUE(tv::WriteFileBytes(file,
                                 "[Mail]\r\nMidiku=3\r\n"
                                 "[Signature]\r\nLineCount=2\r\nLine1=\"-- \"\r\nLine2=\"Taro\"\r\n"
                                 "[KeyWord]\r\nLineCount=1\r\nLine1=\"urgent\"\r\n"
                                 "[Other]\r\nKeep=1\r\n"));
  TFolderProperty p = LoadFolderProperty(t.Path());
  EXPECT_EQ(p.Signature, "-- \r\nTaro");
  // Meanwhile a receive raises the unread count.
  ASSERT_TRUE(WriteFolderUnread(t.Path(), 5));
  p.KeyWord.clear();  // cleared: its section goes
  ASSERT_TRUE(SaveFolderProperty(t.Path(), p));
  const tv::IniFile ini(file);
  EXPECT_EQ(ini.ReadInteger("Mail", "Midiku", 0), 5);
  EXPECT_FALSE(ini.SectionExists("KeyWord"));
  EXPECT_EQ(ini.ReadString("Signature", "Line1", ""), "-- ");
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "1");
  // All fields empty: the Address keys are still written, as empty quoted values.
  for (const char* key : {"To", "Cc", "Bcc", "Subject"}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(ini.ValueExists("Address", key));
  }
  EXPECT_NE(ini.Text().find("\r\nTo=\"\"\r\n"), AnsiString::npos) << ini.Text();
}

// The compose window reads its templates line by line: an empty stored line is a line, and a damaged count
// is not read as that many keys.
TEST(FolderProperty, PropertyLinesKeepEmptyLinesAndCapADamagedCount) {
  const struct {
    const char* name;
    AnsiString text;
    std::vector<AnsiString> want;
  } rows[] = {
      {"one-empty-line", "[S]\r\nLineCount=1\r\nLine1=\r\n", {""}},
      {"missing-line-reads-empty", "[S]\r\nLineCount=3\r\nLine1=a\r\nLine3=c\r\n", {"a", "", "c"}},
      {"negative-count", "[S]\r\nLineCount=-4\r\nLine1=a\r\n", {}},
      {"no-section", "[T]\r\nLineCount=1\r\nLine1=a\r\n", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadPropertyLines(tv::IniFile::FromText(row.text), "S"), row.want);
  }
  EXPECT_EQ(ReadPropertyLines(tv::IniFile::FromText("[S]\r\nLineCount=70000\r\n"), "S").size(), 65536u);
}

}  // namespace
