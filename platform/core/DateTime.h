// Date-time values (days since 1899-12-30 in local time), the replaceable clock and the fixed text formats.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Strings.h"

namespace tv {

// Whole days since 1899-12-30 plus the time of day as a fraction. Before that day the value is negative and the
// fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00.
using TDateTime = double;

// Seconds since 1970-01-01 UTC from the clock, which tests may replace.
[[nodiscard]] std::int64_t NowUnix();
// Replaces the clock for the whole process; an empty function restores the system clock.
void SetClockForTests(std::function<std::int64_t()> clock);

// Local time minus UTC, in minutes, at the given instant (DST included).
[[nodiscard]] int UtcOffsetMinutesAt(std::int64_t unixTime);

// The clock's current moment as local date-time (whole seconds).
[[nodiscard]] TDateTime Now();
[[nodiscard]] TDateTime UnixToLocalDateTime(std::int64_t unixTime);
// A local time that a DST change skips is read with the offset in force before the change; a local time that
// occurs twice gives its earlier instant. Rounds to the nearest second.
[[nodiscard]] std::int64_t LocalDateTimeToUnix(TDateTime dateTime);

// Years 1..9999; false for any field out of range (31 February included).
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept;
[[nodiscard]] bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) noexcept;
// Throw Exception where the Try forms return false.
[[nodiscard]] TDateTime EncodeDate(int year, int month, int day);
[[nodiscard]] TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Date plus time with the sign rule of TDateTime.
[[nodiscard]] TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept;
// Rounded to the millisecond; a value outside years 1..9999 decodes as 0 (1899-12-30).
void DecodeDate(TDateTime dateTime, int& year, int& month, int& day) noexcept;
void DecodeTime(TDateTime dateTime, int& hour, int& minute, int& second, int& msec) noexcept;
// 1 = Sunday .. 7 = Saturday.
[[nodiscard]] int DayOfWeek(TDateTime dateTime) noexcept;

// Pattern letters, any case: yy yyyy, m mm mmm mmmm (minutes right after h/hh), d dd ddd dddd, ddddd (short
// date), dddddd (long date), h hh, n nn, s ss, z zzz, t tt (short time "hh:nn:ss", long time "h:nn:ss"), c (short date, and the long time
// unless it is midnight), am/pm a/p (12-hour clock), "/" and ":" separators, text in '...' or "..." verbatim.
// Day and month names are English whatever the locale; CP932 text in the pattern is copied whole.
[[nodiscard]] AnsiString FormatDateTime(const AnsiString& format, TDateTime dateTime);
// "yyyy/mm/dd", a blank and the long time "h:nn:ss" (9:05:03); the time is left out at exactly midnight.
[[nodiscard]] AnsiString DateTimeToStr(TDateTime dateTime);
[[nodiscard]] AnsiString DateToStr(TDateTime dateTime);  // "yyyy/mm/dd"
[[nodiscard]] AnsiString TimeToStr(TDateTime dateTime);  // the long time, "h:nn:ss"
// Reads year/month/day with "/" between, then optionally a blank and hour:minute[:second]; blanks around allowed.
[[nodiscard]] bool TryStrToDateTime(const AnsiString& text, TDateTime& out);

}  // namespace tv
