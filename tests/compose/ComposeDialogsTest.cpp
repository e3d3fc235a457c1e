// Rows of the attachment list and the line lists of the extension-header editor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "compose/ComposeDialogs.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

namespace {

TEST(AttachRows, SizeInWholeKilobytes) {
  tvtest::TempDir dir;
  struct Row {
    const char* name;
    std::int64_t bytes;
    const char* size;
  };
  // Sizes are rounded down: 1023 bytes give 0 KB and 1024 give 1 KB. The last row, 5368709120
  // bytes, does not fit in 32 bits, so it fails if the size is narrowed on the way.
  const Row rows[] = {{"empty", 0, "0 KB"},         {"just-under", 1023, "0 KB"}, {"one", 1024, "1 KB"},
                      {"two", 2048, "2 KB"},        {"sparse-5GiB", 5LL << 30, "5242880 KB"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir / row.name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, row.bytes), 0);  // sparse: no disk needed
    ::close(fd);
    const TAttachRow r = AttachRowOf(path);
    EXPECT_EQ(r.Name, row.name);
    EXPECT_EQ(r.Dir, dir.Path());
    EXPECT_EQ(r.Size, row.size);
  }
}

TEST(AttachRows, RemovedFileAndCp932Names) {
  tvtest::TempDir dir;
  // ソ and 表 end in the byte 0x5C in CP932, so splitting the path at backslash bytes would cut
  // these names in two.
  const AnsiString sub = dir.Path() + "/" + tv::Sjis(u8"ソース");
  ASSERT_TRUE(tv::ForceDirectories(sub));
  const AnsiString file = sub + "/" + tv::Sjis(u8"表示.txt");
  // 3000 / 1024 is 2.9, shown as 2 KB.
  ASSERT_TRUE(tv::WriteFileBytes(file, AnsiString(3000, 'x')));
  TAttachRow r = AttachRowOf(file);
  EXPECT_EQ(r.Name, tv::Sjis(u8"表示.txt"));
  EXPECT_EQ(r.Dir, sub);
  EXPECT_EQ(r.Size, "2 KB");
  // Name comes from the path alone and survives the deletion; the size needs the file and turns
  // into "?".
  ASSERT_TRUE(tv::DeleteFile(file));
  r = AttachRowOf(file);
  EXPECT_EQ(r.Name, tv::Sjis(u8"表示.txt"));
  EXPECT_EQ(r.Size, "?");
}

// The two functions are not exact inverses: a break at the end is lost on the way back, since
// joining puts breaks only between lines. An empty line in the middle survives, and empty text
// gives no lines instead of one empty line.
TEST(TextLines, SplitAndJoin) {
  struct Row {
    const char* text;
    std::vector<AnsiString> lines;
    const char* back;
  };
  const Row rows[] = {{"", {}, ""},
                      {"X-A: 1", {"X-A: 1"}, "X-A: 1"},
                      {"X-A: 1\r\nX-B: 2\r\n", {"X-A: 1", "X-B: 2"}, "X-A: 1\r\nX-B: 2"},
                      {"a\r\n\r\nb", {"a", "", "b"}, "a\r\n\r\nb"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(LinesOfText(row.text), row.lines);
    EXPECT_EQ(TextOfLines(row.lines), row.back);
  }
}

}  // namespace
