// Header getters and the Date field, against Python's email package where it parses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "PyOracle.h"
#include "mail/MimeParser.h"
#include "mail/QelMime.h"
#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

tv::TDateTime Local(int y, int m, int d, int h, int n, int s) {
  tv::TDateTime date = 0;
  EXPECT_TRUE(tv::TryEncodeDate(y, m, d, date));
  return date + (h * 3600 + n * 60 + s) / 86400.0;
}

struct DateRow {
  const char* name;
  AnsiString field;    // the Date field as it stands in the header (may be folded)
  bool oracle;         // compare with parsedate_to_datetime
  tv::TDateTime want;  // used when not oracle (JST local time, 0 for unreadable)
};

}  // namespace

TEST(QelMimeHeader, GetDateTable) {
  tvtest::ScopedTimeZone zone("JST-9");
  const std::vector<DateRow> rows = {
      {"a1.1", "Fri, 21 Nov 1997 09:55:06 -0600", true, 0},
      {"a1.2", "Tue, 1 Jul 2003 10:52:37 +0200", true, 0},
      {"a1.3-minutes-in-zone", "Thu, 13 Feb 1969 23:32:54 -0330", true, 0},
      {"a6.3-folded-runs", "Thu,\r\n     13\r\n       Feb\r\n         1969\r\n     23:32\r\n              -0330 (Newfoundland Time)",
       true, 0},
      {"two-blanks-after-day-name", "Tue,  2 Jan 2024 10:20:30 +0900", true, 0},
      {"tabs", "Tue,\t2\tJan\t2024\t10:20:30\t+0000", true, 0},
      {"no-blank-after-comma", "Tue,2 Jan 2024 10:20:30 +0000", true, 0},
      {"hours-and-minutes-only", "2 Jan 2024 10:20 +0900", true, 0},
      {"year-50-is-2050", "1 Jan 50 00:00:00 +0900", true, 0},
      {"year-99-is-1999", "1 Jan 99 00:00:00 +0900", true, 0},
      // Python reads 51 as 2051; two-digit years from 51 are 1951-1999 here.
      {"year-51-is-1951", "1 Jan 51 00:00:00 +0900", false, Local(1951, 1, 1, 0, 0, 0)},
      {"31-february", "31 Feb 2024 10:00:00 +0900", false, 0},
      {"year-below-1951", "1 Jan 1950 00:00:00 +0900", false, 0},
      {"unknown-month", "1 Foo 2024 00:00:00 +0900", false, 0},
      {"bad-hour-gives-zero-hour", "2 Jan 2024 25:20:30 +0900", false, Local(2024, 1, 2, 0, 20, 30)},
  };
  std::string input;
  for (const auto& row : rows)
    if (row.oracle) input += TQelMime::Unfold(row.field) + "\n";
  const auto lines = pyoracle::Lines(pyoracle::Run(
      "import sys\nfrom email.utils import parsedate_to_datetime\n"
      "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    print(int(parsedate_to_datetime(line).timestamp()))\n",
      input));
  std::size_t k = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.Option.Exclude(TMimeOption::NoTimeToNow);
    m.SetSource("Subject: x\r\nDate: " + row.field + "\r\n\r\nbody");
    const tv::TDateTime got = m.GetDate();
    if (row.oracle) {
      ASSERT_LT(k, lines.size());
      const double unix = std::stod(lines[k++]);
      EXPECT_NEAR(got, (unix + 9 * 3600) / 86400.0 + 25569, 0.5 / 86400);
    } else {
      EXPECT_NEAR(got, row.want, 0.5 / 86400);
    }
  }
}

TEST(QelMimeHeader, MissingDateAndNoTimeToNow) {
  tvtest::ScopedTimeZone zone("JST-9");
  tv::SetClockForTests([] { return std::int64_t{1704158430}; });  // 2024-01-02 01:20:30 UTC
  TQelMime m;
  m.SetSource("Subject: x\r\n\r\nbody");
  EXPECT_NEAR(m.GetDate(), Local(2024, 1, 2, 10, 20, 30), 0.5 / 86400);
  m.Option.Exclude(TMimeOption::NoTimeToNow);
  EXPECT_EQ(m.GetDate(), 0);
  tv::SetClockForTests({});
}

TEST(QelMimeHeader, GettersDecodeTable) {
  const struct {
    const char* name;
    AnsiString field;  // header line(s) without the final CRLF
    WideString subject;
  } rows[] = {
      {"raw-jis", "Subject: \x1B$B$3$s$K$A$O\x1B(B", u"こんにちは"},
      {"raw-8bit-sjis", "Subject: \x82\xB1\x82\xF1 8bit", u"こん 8bit"},
      {"mixed-words", "Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?= abc =?UTF-8?B?5pel5pys?=",
       u"こんにちは abc 日本"},
      {"folded-words", "Subject: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=\r\n =?UTF-8?B?5pel5pys?=",
       u"こんにちは日本"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.SetSource("From: a@x.test\r\n" + row.field + "\r\n\r\n");
    EXPECT_EQ(m.GetSubject(), row.subject);
  }
  TQelMime m;
  m.SetSource(
      "To: =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?= <a@x.test>,\r\n\tb@y.test (Bee),\r\n c@z.test\r\n"
      "X-Mailer: =?UTF-8?B?5pel5pys?= 1.0\r\nMessage-ID: <id@x.test>\r\n\r\n");
  EXPECT_EQ(m.GetTo(), u"こんにちは <a@x.test>, b@y.test (Bee), c@z.test");
  EXPECT_EQ(ExtractAddresses(WideToSys(m.GetTo())), "a@x.test,b@y.test,c@z.test");
  EXPECT_EQ(m.GetXMailer(), "\x93\xFA\x96\x7B 1.0");
  EXPECT_EQ(m.GetMessageId(), "<id@x.test>");
}

TEST(QelMimeHeader, HeaderTextDecodedOnlyWithAllHeaderDecode) {
  TQelMime m;
  m.SetSource("\r\n  Subject: =?UTF-8?B?5pel5pys?=\r\nX-A: 1\r\n\r\nbody");
  EXPECT_EQ(m.GetHeaderText(), "Subject: =?UTF-8?B?5pel5pys?=\r\nX-A: 1\r\n");
  m.Option.Include(TMimeOption::AllHeaderDecode);
  EXPECT_EQ(m.GetHeaderText(), "Subject: \x93\xFA\x96\x7B\r\nX-A: 1\r\n");
}

// An encoded name that holds a comma, a quote or a backslash of its own (as Python's email and this program
// write them) comes back quoted when the field is read as a list, so that the decoded list parses as the same
// addresses and names; read by people (GetTo) it is the name as written. A raw CP932 name whose trail byte is
// a backslash does not hide the quote that closes it.
TEST(QelMimeHeader, EncodedNamesWithSpecialsStayOneName) {
  const struct {
    const char* name;
    AnsiString field;  // the raw To value
    WideString list;   // GetAddressList("To:")
    WideString to;     // GetTo()
  } rows[] = {
      {"comma", "=?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <h@x.test>, b@y.test", u"\"山田, 花子\" <h@x.test>, b@y.test",
       u"山田, 花子 <h@x.test>, b@y.test"},
      {"quote-and-backslash-two-words", "=?UTF-8?B?6Yi05pyoIuOCuOODp+ODsyI=?=\r\n =?UTF-8?B?XOS4gOmDjg==?= <j@x.test>",
       u"\"鈴木\\\"ジョン\\\"\\\\一郎\" <j@x.test>", u"鈴木\"ジョン\"\\一郎 <j@x.test>"},
      {"plain-name-unchanged", "=?UTF-8?B?5bGx55SwIOiKseWtkA==?= <h@x.test>", u"山田 花子 <h@x.test>",
       u"山田 花子 <h@x.test>"},
      {"already-quoted-word-unchanged", "\"=?UTF-8?B?5bGx55SwLCDoirHlrZA=?=\" <h@x.test>", u"\"山田, 花子\" <h@x.test>",
       u"\"山田, 花子\" <h@x.test>"},
      {"raw-cp932-trail-backslash", "\"\x95\x5C\" <a@x.test>, =?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <h@x.test>",
       u"\"表\" <a@x.test>, \"山田, 花子\" <h@x.test>", u"\"表\" <a@x.test>, 山田, 花子 <h@x.test>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TQelMime m;
    m.SetSource("To: " + row.field + "\r\n\r\n");
    EXPECT_EQ(tv::Utf16ToUtf8(m.GetAddressList("To:")), tv::Utf16ToUtf8(row.list));
    EXPECT_EQ(tv::Utf16ToUtf8(m.GetTo()), tv::Utf16ToUtf8(row.to));
  }
}
