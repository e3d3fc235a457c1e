/*
 * Checks how byte streams and files become wide or narrow strings and back. The table covers byte
 * order marks, the fallback flag for input without one, and odd or empty input; the second test
 * writes real files and reads them back.
 */
#include "mail/MimeStrings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

TEST(MimeStrings, LoadWideStringFromStreamTable) {
  // Bytes holding NUL need the explicit length, since a plain literal would end at the first one.
  // A mark outweighs withoutMarkIsWide.
  const struct {
    const char* name;
    AnsiString bytes;
    bool withoutMarkIsWide;
    WideString text;
  } rows[] = {
      {"ff-fe-little-endian", AnsiString("\xFF\xFE\x42\x30\x41\x00", 6), false, u"\u3042A"},
      {"fe-ff-big-endian", AnsiString("\xFE\xFF\x30\x42\x00\x41", 6), false, u"\u3042A"},
      {"fe-ff-odd-count-drops-lone-byte", AnsiString("\xFE\xFF\x30\x42\x00", 5), true, u"\u3042"},
      {"ff-fe-odd-count", AnsiString("\xFF\xFE\x41", 3), false, u""},
      {"no-mark-ansi", "\x82\xA0" "A", false, u"\u3042A"},
      {"no-mark-wide", AnsiString("\x42\x30\x41\x00", 4), true, u"\u3042A"},
      {"one-byte-ansi", "\xFF", true, u""},
      {"empty", "", false, u""},
      {"empty-wide", "", true, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::istringstream in(row.bytes);
    in.seekg(static_cast<std::streamoff>(row.bytes.size()));  // reading starts at 0 whatever the position
    EXPECT_EQ(LoadWideStringFromStream(in, row.withoutMarkIsWide), row.text);
  }
}

TEST(MimeStrings, FileRoundTripAndErrors) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("tarvo-ms-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const AnsiString wide = (dir / "w.txt").string();
  // A CP932 name whose trail byte is a backslash ("ソ").
  const AnsiString ansi = dir.string() + "/\x83\x5C\x83\x74\x83\x67.txt";
  SaveWideStringToFile(wide, u"\u3042\U0001F600");
  // Two bytes of mark, two for U+3042 and four for U+1F600, whose surrogates D83D DE00 are stored
  // low byte first: 8 in all.
  EXPECT_EQ(LoadStringFromFile(wide), AnsiString("\xFF\xFE\x42\x30\x3D\xD8\x00\xDE", 8));
  EXPECT_EQ(LoadWideStringFromFile(wide, false), u"\u3042\U0001F600");
  const AnsiString binary("a\0\r\n\x83\x5C", 6);
  SaveStringToFile(ansi, binary);
  EXPECT_EQ(LoadStringFromFile(ansi), binary);
  EXPECT_THROW((void)LoadStringFromFile((dir / "missing").string()), EMimeFileError);
  // The parent directory "no" does not exist, so the file cannot be created.
  EXPECT_THROW(SaveStringToFile((dir / "no" / "such").string(), "x"), Exception);
  std::filesystem::remove_all(dir);
}
