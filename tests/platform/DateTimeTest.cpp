/*
 * Checks conversions between calendar fields, day numbers counted from 1899-12-30 with the time as
 * a fraction, Unix seconds, and text. Expected values are built with At and taken apart with
 * Decode into Fields, so a mismatch prints as a calendar date instead of a bare number. The zone
 * tests depend on TZ and one test swaps the clock function; both are process-wide state, so scoped
 * objects hold them.
 */
#include "platform/core/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ScopedTimeZone.h"

namespace {

using tv::TDateTime;

using TimeZone = tvtest::ScopedTimeZone;

// Composing must not be a plain sum: for days before 1899-12-30 the fraction is taken away from
// the day number. Day -1 at 06:00 is -1 - 0.25 = -1.25, where adding would give -0.75.
TDateTime At(int y, int mo, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return tv::ComposeDateTime(tv::EncodeDate(y, mo, d), tv::EncodeTime(h, n, s, ms));
}

struct Fields {
  int y, mo, d, h, n, s, ms;
  bool operator==(const Fields&) const = default;
};

// Date and time come from two separate calls on the same value, so both have to round alike: just
// under midnight, one must move to the next day while the other gives 0:00.
Fields Decode(TDateTime dt) {
  Fields f{};
  tv::DecodeDate(dt, f.y, f.mo, f.d);
  tv::DecodeTime(dt, f.h, f.n, f.s, f.ms);
  return f;
}

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << f.y << '-' << f.mo << '-' << f.d << ' ' << f.h << ':' << f.n << ':' << f.s << '.' << f.ms;
}

TEST(DateTime, EncodesKnownDaysAndRejectsImpossibleOnes) {
  struct Row {
    int y, m, d;
    double days;
  } rows[] = {
      {1899, 12, 30, 0}, {1900, 3, 1, 61},     {2000, 2, 29, 36585},
      {2024, 1, 2, 45293}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  // 1900 was no leap year: 1 January is day 2, 28 February is day 60, and 1 March follows as day
  // 61.
  for (const auto& r : rows) {
    EXPECT_EQ(tv::EncodeDate(r.y, r.m, r.d), r.days) << r.y << '-' << r.m << '-' << r.d;
    EXPECT_EQ(Decode(r.days), (Fields{r.y, r.m, r.d, 0, 0, 0, 0}));
  }
  struct Bad {
    int y, m, d;
  } bad[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 13, 1}, {2024, 0, 1}, {0, 1, 1}, {10000, 1, 1}};
  for (const auto& b : bad) {
    // A failed encode has to leave the output alone, so the 123 must still be there afterwards.
    TDateTime out = 123;
    EXPECT_FALSE(tv::TryEncodeDate(b.y, b.m, b.d, out)) << b.y << '-' << b.m << '-' << b.d;
    EXPECT_EQ(out, 123);
  }
  TDateTime t = 0;
  EXPECT_FALSE(tv::TryEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(tv::TryEncodeTime(0, 60, 0, 0, t));
  EXPECT_FALSE(tv::TryEncodeTime(0, 0, 0, 1000, t));
  EXPECT_THROW((void)tv::EncodeDate(2023, 2, 29), Exception);
}

TEST(DateTime, DecodesFractionsRoundedAndNegativeValues) {
  // Before 1899-12-30 the fraction still counts forward: -1.25 is the 29th at 06:00.
  EXPECT_EQ(At(1899, 12, 29, 6), -1.25);
  EXPECT_EQ(Decode(-1.25), (Fields{1899, 12, 29, 6, 0, 0, 0}));
  // The day part of -0.5 is 0, so this is noon of the 30th, the same moment as 0.5.
  EXPECT_EQ(Decode(-0.5), (Fields{1899, 12, 30, 12, 0, 0, 0}));
  // A value a hair below midnight rounds into the next day, not to 24:00:00.
  EXPECT_EQ(Decode(45293.0 + (86400000 - 0.4) / 86400000.0), (Fields{2024, 1, 3, 0, 0, 0, 0}));
  // The value lies just above -2 and is expected to round to -2.0, the 28th at midnight. Taken as
  // the 29th plus a forward fraction it would sit just before the 30th, so the rounding applies to
  // the whole number, not to the fraction alone.
  EXPECT_EQ(Decode(-1.0 - (86400000 - 0.4) / 86400000.0), (Fields{1899, 12, 28, 0, 0, 0, 0}));
  EXPECT_EQ(Decode(At(2024, 1, 2, 23, 59, 59, 999)), (Fields{2024, 1, 2, 23, 59, 59, 999}));
  EXPECT_EQ(tv::DayOfWeek(At(2024, 1, 2)), 3);     // Tuesday
  EXPECT_EQ(tv::DayOfWeek(At(1899, 12, 29)), 6);   // Friday
  EXPECT_EQ(tv::DayOfWeek(At(1899, 12, 30)), 7);   // Saturday
}

// A TZ changed between two conversions is followed without a tzset of the caller's.
TEST(DateTime, FollowsAChangedTimeZone) {
  TimeZone restore("UTC0");
  EXPECT_EQ(tv::UtcOffsetMinutesAt(0), 0);
  // POSIX TZ strings count hours west of Greenwich, so JST-9 is +540 minutes and EST5 is -300.
  // EST5 stands twice to cover a call made with the zone unchanged since the last one.
  const std::pair<const char*, int> zones[] = {{"JST-9", 540}, {"EST5", -300}, {"EST5", -300}, {"UTC0", 0}};
  for (const auto& [zone, minutes] : zones) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    EXPECT_EQ(tv::UtcOffsetMinutesAt(0), minutes);
  }
}

TEST(DateTime, UnixAndLocalAcrossDaylightSavingChanges) {
  {
    TimeZone tz("America/New_York");
    // 2024-03-10 07:00 UTC clocks jump from 02:00 EST to 03:00 EDT; 2024-11-03 06:00 UTC back to 01:00 EST.
    const std::int64_t spring = 1710054000, fall = 1730613600;
    EXPECT_EQ(tv::UtcOffsetMinutesAt(spring - 1), -300);
    EXPECT_EQ(tv::UtcOffsetMinutesAt(spring), -240);
    EXPECT_EQ(tv::UtcOffsetMinutesAt(fall - 1), -240);
    EXPECT_EQ(tv::UtcOffsetMinutesAt(fall), -300);
    EXPECT_EQ(Decode(tv::UnixToLocalDateTime(spring - 1)), (Fields{2024, 3, 10, 1, 59, 59, 0}));
    EXPECT_EQ(Decode(tv::UnixToLocalDateTime(spring)), (Fields{2024, 3, 10, 3, 0, 0, 0}));
    EXPECT_EQ(Decode(tv::UnixToLocalDateTime(fall)), (Fields{2024, 11, 3, 1, 0, 0, 0}));
    // Skipped 02:30 reads with the offset before the jump; doubled 01:30 gives its first (EDT) instant.
    EXPECT_EQ(tv::LocalDateTimeToUnix(At(2024, 3, 10, 2, 30)), spring + 1800);
    // 01:30 EDT is 05:30 UTC, half an hour before the change; read as EST it would be fall + 1800.
    EXPECT_EQ(tv::LocalDateTimeToUnix(At(2024, 11, 3, 1, 30)), fall - 1800);
    // Every quarter hour around both changes maps back, except the second pass through the doubled hour.
    for (const std::int64_t centre : {spring, fall}) {
      for (std::int64_t t = centre - 86400; t <= centre + 86400; t += 900) {
        // In the hour after the fall change the local time is read as EDT, one hour too early: t =
        // fall shows as 01:00 and comes back as fall - 3600.
        const std::int64_t expect = (t >= fall && t < fall + 3600) ? t - 3600 : t;
        ASSERT_EQ(tv::LocalDateTimeToUnix(tv::UnixToLocalDateTime(t)), expect) << t;
      }
    }
  }
  {
    TimeZone tz("Asia/Tokyo");
    EXPECT_EQ(tv::UtcOffsetMinutesAt(1710054000), 540);
    EXPECT_EQ(Decode(tv::UnixToLocalDateTime(0)), (Fields{1970, 1, 1, 9, 0, 0, 0}));
    EXPECT_EQ(Decode(tv::UnixToLocalDateTime(-86400 * 365)), (Fields{1969, 1, 1, 9, 0, 0, 0}));
    EXPECT_EQ(tv::LocalDateTimeToUnix(At(1970, 1, 1, 9, 0, 0, 600)), 1);  // rounds to the second
    EXPECT_EQ(tv::LocalDateTimeToUnix(At(1899, 12, 29, 6)), tv::LocalDateTimeToUnix(-1.25));
  }
}

TEST(DateTime, ClockCanBeReplacedAndRestored) {
  TimeZone tz("Asia/Tokyo");
  {
    // The destructor puts the system clock back when the inner block ends, even by an exception,
    // so the checks below and later tests do not see the fixed time.
    struct Restore {
      ~Restore() { tv::SetClockForTests({}); }
    } restore;
    tv::SetClockForTests([] { return std::int64_t{1704164400}; });  // 2024-01-02 03:00 UTC
    EXPECT_EQ(tv::NowUnix(), 1704164400);
    EXPECT_EQ(Decode(tv::Now()), (Fields{2024, 1, 2, 12, 0, 0, 0}));
  }
  const std::int64_t sys = std::time(nullptr);
  EXPECT_LE(std::llabs(tv::NowUnix() - sys), 2);
}

TEST(DateTime, FormatsWithEnglishNamesAndCp932Literals) {
  const TDateTime tue = At(2024, 1, 2, 9, 5, 3, 7);
  const TDateTime night = At(2023, 12, 31, 21, 40);
  // The letter m means the month unless it follows an hour field: "h:m d/m" gives 9:5 2/1, the
  // first m being minute 5 and the second January. The letter n is minutes in either place.
  struct Row {
    const char* name;
    const char* format;
    TDateTime dt;
    const char* expect;
  } rows[] = {
      {"program-wide", "yyyy/mm/dd hh:nn:ss", tue, "2024/01/02 09:05:03"},
      {"mail-file-stem", "yyyymmdd-hhmmss", tue, "20240102-090503"},
      {"short-fields", "yy/m/d h:n:s", tue, "24/1/2 9:5:3"},
      {"names", "ddd, d mmm yyyy", tue, "Tue, 2 Jan 2024"},
      {"long-names", "dddd mmmm", night, "Sunday December"},
      {"upper-case-letters", "YYYY-MM-DD HH:NN", tue, "2024-01-02 09:05"},
      {"m-after-h-is-minutes", "h:m d/m", tue, "9:5 2/1"},
      {"msec", "ss.zzz", tue, "03.007"},
      {"quoted", "'yyyy' \"dd\" dd", tue, "yyyy dd 02"},
      {"am-pm", "h:nn am/pm", night, "9:40 pm"},
      {"a-p-midnight", "hh A/P", At(2024, 1, 2), "12 A"},
      // Short time as the program sets it, long time as the Japanese locale has it (no leading zero).
      {"short-date-and-times", "ddddd t tt", tue, "2024/01/02 09:05:03 9:05:03"},
      {"c-with-time", "c", tue, "2024/01/02 9:05:03"},
      {"c-two-digit-hour", "c", night, "2023/12/31 21:40:00"},
      {"c-one-second-past-midnight", "c", At(2024, 1, 2) + 1.0 / 86400, "2024/01/02 0:00:01"},
      {"c-at-midnight", "c", At(2024, 1, 2), "2024/01/02"},
      // "年" is 94 4E: its trail byte must not be read as the minutes letter n.
      {"cp932-literals", "yyyy\x94\x4Em\x8C\x8E" "d\x93\xFA", tue, "2024\x94\x4E" "1\x8C\x8E" "2\x93\xFA"},
      {"unknown-letters", "x@q", tue, "x@q"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(tv::FormatDateTime(r.format, r.dt), r.expect);
  }
  EXPECT_EQ(tv::DateTimeToStr(tue), "2024/01/02 9:05:03");
  EXPECT_EQ(tv::DateTimeToStr(At(2024, 1, 2)), "2024/01/02");
  EXPECT_EQ(tv::DateToStr(tue), "2024/01/02");
  EXPECT_EQ(tv::TimeToStr(tue), "9:05:03");
}

TEST(DateTime, ReadsProgramWideDateTimeText) {
  struct Row {
    const char* text;
    bool ok;
    TDateTime expect;
  } rows[] = {
      {"2024/01/02", true, At(2024, 1, 2)},
      {" 2024/1/2 9:05 ", true, At(2024, 1, 2, 9, 5)},
      {"2024/01/02 09:05:03", true, At(2024, 1, 2, 9, 5, 3)},
      {"2024/02/30", false, 0},
      {"2024-01-02", false, 0},
      {"2024/01/02 25:00", false, 0},
      {"2024/01/02 09", false, 0},
      {"2024/01/02 09:05x", false, 0},
      {"", false, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // Text that is refused must leave the output as it was, hence the -7. Blanks around the text,
    // one-digit fields and missing seconds are accepted; an hour without minutes is not.
    TDateTime out = -7;
    EXPECT_EQ(tv::TryStrToDateTime(r.text, out), r.ok);
    EXPECT_EQ(out, r.ok ? r.expect : -7);
  }
}

}  // namespace
