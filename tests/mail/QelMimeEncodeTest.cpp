/*
 * Checks what is needed to compose a mail: content types chosen by file extension, the Date text,
 * Message-IDs, and the coder that turns bytes into Base64 or uuencoded lines and back. Tests that
 * depend on time fix the zone and clock through scoped helpers, so whole strings can be compared.
 * Dates are also read back by Python, and the random letters of Message-IDs are made repeatable by
 * seeding.
 */
#include "mail/QelMimeEncode.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/core/DosDate.h"
#include "mail/QelCorder.h"
#include "tests/mail/ComposeSupport.h"

namespace {

using namespace compose_test;

TEST(ContentTypeTable, WholeExtensionsOnly) {
  struct Row {
    const char* name;
    const char* file;
    const char* type;
  };
  // The extension must match a table entry as a whole: "mp" is not "mp3" and "txtx" is not "txt".
  // A dot in a directory name does not start an extension.
  const Row rows[] = {
      {"exact", "photo.jpg", "image/jpeg"},
      {"upper-case", "PHOTO.JPEG", "image/jpeg"},
      {"long-form", "song.midi", "audio/mid"},
      {"last-dot-counts", "archive.tar.ZIP", "application/x-zip-compressed"},
      {"eml", "forwarded.eml", "message/rfc822"},
      {"no-extension", "README", "application/octet-stream"},
      {"dot-in-directory-only", "dir.d/file", "application/octet-stream"},
      {"prefix-of-mp3", "clip.mp", "application/octet-stream"},
      {"prefix-of-html", "page.h", "application/octet-stream"},
      {"longer-than-known", "notes.txtx", "application/octet-stream"},
      {"unknown", "data.bin", "application/octet-stream"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ContentTypeOfExtension(LowerFileExtension(row.file)), row.type);
  }
}

// 2026-12-06 00:12:18 UTC (a Sunday) and 2026-07-01 12:00:05 UTC (summer time in New York).
constexpr std::int64_t kWinter = 1796515938;
constexpr std::int64_t kSummer = 1782907205;

TEST(MakeDateText, ShapeAndInstantUnderZones) {
  struct Row {
    const char* zone;
    std::int64_t clock;
    const char* expected;
  };
  // The local date moves with the zone: 00:12:18 UTC less five hours is 19:12:18 on the day
  // before, so weekday and day change too. Zero offset is written GMT, and the day has no leading
  // zero.
  const Row rows[] = {
      {"Asia/Tokyo", kWinter, "Sun, 6 Dec 2026 09:12:18 +0900"},
      {"America/New_York", kWinter, "Sat, 5 Dec 2026 19:12:18 -0500"},
      {"America/New_York", kSummer, "Wed, 1 Jul 2026 08:00:05 -0400"},
      {"UTC", kSummer, "Wed, 1 Jul 2026 12:00:05 GMT"},
  };
  std::string input;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.zone);
    ScopedTimeZone zone(row.zone);
    ScopedClock clock(row.clock);
    const AnsiString text = MakeDateText();
    EXPECT_EQ(text, row.expected);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([A-Z][a-z]{2}, \d{1,2} [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d (GMT|[+-]\d{4}))")));
    input += text + "\n";
  }
  // The outside reader must land on the clock's instant.
  const std::string out = RunPython(
      "import sys\nfrom email.utils import parsedate_to_datetime as p\n"
      "for l in sys.stdin.read().splitlines(): print(int(p(l).timestamp()))\n",
      input);
  std::istringstream seconds(out);
  // Python prints one number per row in the same order. A missing line leaves value at 0, which
  // fails the check.
  for (const Row& row : rows) {
    std::int64_t value = 0;
    seconds >> value;
    EXPECT_EQ(value, row.clock) << row.expected;
  }
}

TEST(MakeMessageId, ShapesAndSeededLetters) {
  ScopedTimeZone zone("Asia/Tokyo");
  ScopedClock clock(kWinter);
  SeedMessageIdRandom(7);
  const AnsiString a = MakeMessageId("me@example.jp", false);
  EXPECT_TRUE(std::regex_match(a, std::regex(R"(<20261206091218[A-Y]{6}me@example\.jp>)"))) << a;
  const AnsiString b = MakeMessageId("me@example.jp", false);
  // Clock and address are unchanged, so only the six letters can differ.
  EXPECT_NE(a, b);
  SeedMessageIdRandom(7);
  EXPECT_EQ(MakeMessageId("me@example.jp", false), a);

  const AnsiString dos = MakeMessageId("me@example.jp", true);
  // The stamp packs the local Tokyo time, not UTC.
  const AnsiString stamp = std::to_string(DosDateTimePack({2026, 12, 6, 9, 12, 18}));
  EXPECT_TRUE(std::regex_match(dos, std::regex("<" + stamp + R"([A-Y]{6}me@example\.jp>)"))) << dos;
}

TEST(QelCorder, LinesAndRoundTrip) {
  for (int mode : {TQelCorder::ModeBase64, TQelCorder::ModeUU}) {
    // The sizes lie around 48 bytes, which fill one Base64 line of 64 characters.
    for (std::size_t size : {0u, 1u, 47u, 48u, 49u, 200u}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " size " << size);
      AnsiString bytes;
      for (std::size_t k = 0; k < size; ++k) bytes += static_cast<char>(k * 37 + 11);
      AnsiString stream = bytes;
      TQelCorder coder;
      coder.Mode = mode;
      coder.Stream = &stream;
      coder.Encode();
      if (mode == TQelCorder::ModeBase64) {
        // Rounds up: 49 bytes need two lines, 0 bytes none.
        ASSERT_EQ(coder.Lines.size(), (size + 47) / 48);
        // Only the last line may be shorter. Writing k + 1 avoids the unsigned wrap of size() - 1
        // when there are no lines.
        for (std::size_t k = 0; k + 1 < coder.Lines.size(); ++k) EXPECT_EQ(coder.Lines[k].size(), 64u);
      }
      // Decode must replace what the stream holds, not append to it.
      stream = "old content";
      coder.Decode();
      EXPECT_EQ(stream, bytes);
    }
  }
  AnsiString stream = "abc";
  TQelCorder idle;
  // Neither of the two modes, so both calls must leave stream and lines as they are.
  idle.Mode = 2;
  idle.Stream = &stream;
  idle.Lines = {"x"};
  idle.Encode();
  idle.Decode();
  EXPECT_EQ(stream, "abc");
  EXPECT_EQ(idle.Lines, std::vector<AnsiString>{"x"});
}

}  // namespace
