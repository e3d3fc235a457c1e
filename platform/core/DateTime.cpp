// Date-time arithmetic, the local-time mapping through the C library and the English-named formatter.
#include "platform/core/DateTime.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <mutex>

#include "platform/core/CodePage.h"

namespace tv {
namespace {

// Converts between TDateTime values, calendar fields, Unix seconds and text. Calendar arithmetic
// runs on whole days counted from 1970-01-01 and is shifted by kUnixEpochDay to reach the 1899
// base. DecodeDate, DecodeTime and DayOfWeek all go through Split, so they agree on how one value
// rounds. The formatter decodes its value first, then walks the pattern and calls itself for the
// composite letters. The state shared between calls is the replaceable clock, guarded by a mutex,
// and a per-thread record of the TZ variable.
constexpr const char* kShortTime = "hh:nn:ss";
constexpr const char* kLongTime = "h:nn:ss";

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kUnixEpochDay = 25569;  // 1970-01-01 as TDateTime
constexpr std::int64_t kMinDay = -693593;      // 0001-01-01
constexpr std::int64_t kMaxDay = 2958465;      // 9999-12-31

const char* const kShortDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDay[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonth[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};

// Guards g_clock; an empty g_clock means the system clock.
std::mutex g_clockLock;
std::function<std::int64_t()> g_clock;

// Rounds toward minus infinity, where C++ division truncates toward zero: FloorDiv(-1, 86400) is
// -1, not 0. Moments before an epoch thus land in the day or era that contains them, with a
// remainder that is not negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // The year is counted from March, so the leap day falls at its end and January and February
  // belong to the year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Months counted from March start at (153 * n + 2) / 5 days: April, n = 1, at 31, and January, n
  // = 10, at 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and 719468 moves the origin to 1970-01-01. That date has
  // era 4 and day 135080 within it: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, by way of the same March-based years and 400-year eras.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) noexcept {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gathered so far before dividing by 365; without this the last days of
  // a long run of years would count into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, since it indexes the table unchecked; TryEncodeDate tests it first.
int DaysInMonth(int y, int m) noexcept {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Day number (TDateTime integer part) and milliseconds into that day, rounded to the millisecond.
void Split(TDateTime dt, std::int64_t& day, std::int64_t& ms) noexcept {
  day = 0;
  ms = 0;
  // Rejects NaN, infinities and huge values before the cast to an integer, which is undefined for
  // a double out of range. The extra day at both ends lets in fractions of the boundary days:
  // -693593.25 is 06:00 on 0001-01-01.
  if (!std::isfinite(dt) || dt < static_cast<double>(kMinDay) - 1 || dt > static_cast<double>(kMaxDay) + 1) return;
  double whole = 0;
  const double frac = std::modf(dt, &whole);
  day = static_cast<std::int64_t>(whole);
  // The fraction carries the sign of the whole value, so its size alone is the time: -1.25 gives
  // day -1 and 21600000 ms, 06:00.
  ms = std::llround(std::fabs(frac) * static_cast<double>(kMsPerDay));
  if (ms >= kMsPerDay) {  // rounding reached the next midnight, away from day 0 on either side
    ms = 0;
    day += dt < 0 ? -1 : 1;
  }
  // The margin above and the rounding can leave a day just outside the range, which decodes as 0
  // like other invalid values.
  if (day < kMinDay || day > kMaxDay) day = ms = 0;
}

TDateTime FromDayMs(std::int64_t day, std::int64_t ms) noexcept {
  return ComposeDateTime(static_cast<double>(day), static_cast<double>(ms) / static_cast<double>(kMsPerDay));
}

char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the text is folded, so word must be given in capitals.
bool MatchNoCase(const AnsiString& s, std::size_t at, const char* word) {
  for (std::size_t k = 0; word[k] != '\0'; ++k)
    if (at + k >= s.size() || Upper(s[at + k]) != word[k]) return false;
  return true;
}

void Pad2(AnsiString& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

// The width is a minimum: 7 at width 3 gives "007", while a longer number is written whole.
void Append(AnsiString& out, int v, int width) {
  AnsiString digits = std::to_string(v);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

// True when an am/pm or a/p marker follows in the pattern outside quoted text, which makes hours 12-hour.
bool HasAmPm(const AnsiString& f, std::size_t from) {
  for (std::size_t i = from; i < f.size(); ++i) {
    const char c = f[i];
    if (IsSjisLeadByte(static_cast<unsigned char>(c))) {
      // Steps over the trail byte, which could otherwise pass for a quote or a letter.
      ++i;
    } else if (c == '\'' || c == '"') {
      const std::size_t close = f.find(c, i + 1);
      // An unclosed quote makes the rest of the pattern literal, as in FormatInto, so no marker
      // can follow.
      if (close == AnsiString::npos) return false;
      i = close;
    } else if (MatchNoCase(f, i, "AM/PM") || MatchNoCase(f, i, "A/P")) {
      return true;
    }
  }
  return false;
}

// The depth is 0 for the caller's pattern and 1 for the fixed ones used by c, t and ddddd. Those
// letters expand at depth 0 alone, which bounds the recursion.
void FormatInto(AnsiString& out, const AnsiString& f, TDateTime dt, int depth) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, minute, second, msec);
  char last = ' ';  // previous pattern letter, so "m" after an hour means minutes
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    if (IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < f.size()) {
      out.append(f, i, 2);  // a trail byte may look like a pattern letter ("年" ends in 'N')
      i += 2;
      continue;
    }
    char token = Upper(c);
    std::size_t count = 1;
    if (token >= 'A' && token <= 'Z') {
      while (i + count < f.size() && Upper(f[i + count]) == token) ++count;
      // In "yyyy/mm/dd hh:mm" the first mm follows a Y and is the month, the second follows an H
      // and becomes minutes. Separators and quoted text leave last unchanged, so the colon does
      // not break the link.
      if (token == 'M' && last == 'H') token = 'N';
    }
    switch (token) {
      case 'Y':
        if (count <= 2) Pad2(out, year % 100);
        else Append(out, year, 4);
        break;
      case 'M':
        if (count == 1) Append(out, month, 1);
        else if (count == 2) Pad2(out, month);
        else out += (count == 3 ? kShortMonth : kLongMonth)[month - 1];
        break;
      case 'D':
        if (count == 1) Append(out, day, 1);
        else if (count == 2) Pad2(out, day);
        else if (count <= 4) out += (count == 3 ? kShortDay : kLongDay)[DayOfWeek(dt) - 1];
        else if (depth == 0) FormatInto(out, "yyyy/mm/dd", dt, 1);
        break;
      case 'H': {
        int h = hour;
        // Looks only past the hour, so a marker placed before it leaves the 24-hour form. With a
        // marker, 0 becomes 12 and 13 becomes 1.
        if (HasAmPm(f, i + count)) {
          h %= 12;
          if (h == 0) h = 12;
        }
        if (count == 1) Append(out, h, 1);
        else Pad2(out, h);
        break;
      }
      case 'N':
        if (count == 1) Append(out, minute, 1);
        else Pad2(out, minute);
        break;
      case 'S':
        if (count == 1) Append(out, second, 1);
        else Pad2(out, second);
        break;
      case 'Z':
        Append(out, msec, count == 1 ? 1 : 3);
        break;
      // The program's short time is "hh:nn:ss"; the long time is the Japanese locale's "h:nn:ss", as the
      // original's users had it, so that rows written by it and by us read and sort alike.
      case 'T':
        if (depth == 0) FormatInto(out, count == 1 ? kShortTime : kLongTime, dt, 1);
        break;
      case 'C':
        if (depth == 0) {
          FormatInto(out, "yyyy/mm/dd", dt, 1);
          if (hour != 0 || minute != 0 || second != 0 || msec != 0) FormatInto(out, AnsiString(" ") + kLongTime, dt, 1);
        }
        break;
      case 'A':
        if (MatchNoCase(f, i, "AM/PM")) {
          const bool lower = c == 'a';
          out += hour < 12 ? (lower ? "am" : "AM") : (lower ? "pm" : "PM");
          // The run counted above covers only the letter A, so the length of the whole marker
          // replaces it.
          count = 5;
        } else if (MatchNoCase(f, i, "A/P")) {
          const bool lower = c == 'a';
          out += hour < 12 ? (lower ? "a" : "A") : (lower ? "p" : "P");
          count = 3;
        } else {
          out.append(f, i, count);
        }
        break;
      case '\'':
      case '"': {
        const std::size_t close = f.find(c, i + 1);
        const std::size_t end = close == AnsiString::npos ? f.size() : close;
        out.append(f, i + 1, end - i - 1);
        // Covers the opening quote, the text and the closing quote if there is one: 'at' takes 4
        // characters. Without a closing quote the text runs to the end of the pattern.
        count = end - i + (close == AnsiString::npos ? 0 : 1);
        break;
      }
      default:
        out.append(f, i, count);
        break;
    }
    if (token >= 'A' && token <= 'Z') last = token;
    i += count;
  }
}

// Reads at most maxDigits digits and leaves i at the first character not taken. The limit keeps
// the value within int and exposes numbers that are too long: from "20240/1/1" the year takes
// 2024, and the caller then finds 0 where it needs a slash.
bool ReadNumber(const AnsiString& s, std::size_t& i, int maxDigits, int& out) {
  std::size_t start = i;
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && static_cast<int>(i - start) < maxDigits)
    v = v * 10 + (s[i++] - '0');
  out = v;
  return i > start;
}

void SkipBlanks(const AnsiString& s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

}  // namespace

std::int64_t NowUnix() {
  std::function<std::int64_t()> clock;
  {
    // The clock is copied under the lock and called after its release, so a slow clock holds up no
    // one and one that calls SetClockForTests does not deadlock.
    std::lock_guard<std::mutex> lock(g_clockLock);
    clock = g_clock;
  }
  return clock ? clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void SetClockForTests(std::function<std::int64_t()> clock) {
  std::lock_guard<std::mutex> lock(g_clockLock);
  g_clock = std::move(clock);
}

int UtcOffsetMinutesAt(std::int64_t unixTime) {
  // A changed TZ is picked up by tzset, called only then: without TZ it looks at /etc/localtime on every call,
  // which costs as much as the rest of a mail's list row.
  struct SeenTz {
    bool Known = false;
    bool Set = false;
    std::string Value;
  };
  // One record per thread, so it needs no lock; each thread calls tzset on its first use.
  thread_local SeenTz seen;
  const char* tz = std::getenv("TZ");
  if (!seen.Known || seen.Set != (tz != nullptr) || (tz != nullptr && seen.Value != tz)) {
    tzset();
    seen = {true, tz != nullptr, tz != nullptr ? std::string(tz) : std::string()};
  }
  const auto t = static_cast<std::time_t>(unixTime);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  // tm_gmtoff is in seconds east of UTC, so 32400 gives 540. Any seconds in an offset are dropped.
  return static_cast<int>(tm.tm_gmtoff / 60);
}

TDateTime Now() { return UnixToLocalDateTime(NowUnix()); }

TDateTime UnixToLocalDateTime(std::int64_t unixTime) {
  const std::int64_t local = unixTime + std::int64_t{UtcOffsetMinutesAt(unixTime)} * 60;
  // Floor division keeps the time of day positive before 1970: local second -1 is day -1 plus
  // 86399 seconds, 23:59:59 on 1969-12-31.
  const std::int64_t days = FloorDiv(local, 86400);
  return FromDayMs(days + kUnixEpochDay, (local - days * 86400) * 1000);
}

std::int64_t LocalDateTimeToUnix(TDateTime dateTime) {
  std::int64_t day = 0, ms = 0;
  Split(dateTime, day, ms);
  const std::int64_t local = (day - kUnixEpochDay) * 86400 + (ms + 500) / 1000;
  // Offsets change at most a few times a year, so the offsets a day before and after cover both sides of any
  // change near this moment.
  const int before = UtcOffsetMinutesAt(local - 86400);
  const int after = UtcOffsetMinutesAt(local + 86400);
  bool found = false;
  std::int64_t best = 0;
  for (const int off : {before, after}) {
    const std::int64_t t = local - std::int64_t{off} * 60;
    // A candidate counts only if its offset is in force at the instant it yields. When clocks go
    // back from +120 to +60 at 01:00 UTC, local 02:30 fits both 00:30 and 01:30 UTC, and the
    // earlier wins.
    if (UtcOffsetMinutesAt(t) == off && (!found || t < best)) {
      best = t;
      found = true;
    }
  }
  // Neither offset fits a skipped time. When clocks go forward from +60 to +120 at 01:00 UTC,
  // local 02:30 becomes 01:30 UTC, which shows as 03:30.
  return found ? best : local - std::int64_t{before} * 60;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) noexcept {
  // The month is tested before DaysInMonth uses it as an index. On failure out keeps its value.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                            kUnixEpochDay);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) noexcept {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(kMsPerDay);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) throw Exception("Invalid date");
  return d;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime t = 0;
  if (!TryEncodeTime(hour, minute, second, msec, t)) throw Exception("Invalid time");
  return t;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) noexcept {
  // The time is added away from zero: date -1 with time 0.25 gives -1.25, which Split reads back
  // as day -1, 06:00.
  return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

void DecodeDate(TDateTime dateTime, int& year, int& month, int& day) noexcept {
  std::int64_t d = 0, ms = 0;
  Split(dateTime, d, ms);
  CivilFromDays(d - kUnixEpochDay, year, month, day);
}

void DecodeTime(TDateTime dateTime, int& hour, int& minute, int& second, int& msec) noexcept {
  std::int64_t d = 0, ms = 0;
  Split(dateTime, d, ms);
  msec = static_cast<int>(ms % 1000);
  second = static_cast<int>(ms / 1000 % 60);
  minute = static_cast<int>(ms / 60000 % 60);
  hour = static_cast<int>(ms / 3600000);
}

// The second modulo lifts negative remainders: day -1 gives 5 % 7 + 1 = 6, a Friday, and day -8
// gives -2, then 5, and also 6.
int DayOfWeek(TDateTime dateTime) noexcept {
  std::int64_t d = 0, ms = 0;
  Split(dateTime, d, ms);
  // Day 0 (1899-12-30) was a Saturday.
  return static_cast<int>(((d + 6) % 7 + 7) % 7) + 1;
}

AnsiString FormatDateTime(const AnsiString& format, TDateTime dateTime) {
  AnsiString out;
  FormatInto(out, format, dateTime, 0);
  return out;
}

AnsiString DateTimeToStr(TDateTime dateTime) { return FormatDateTime("c", dateTime); }
AnsiString DateToStr(TDateTime dateTime) { return FormatDateTime("yyyy/mm/dd", dateTime); }
AnsiString TimeToStr(TDateTime dateTime) { return FormatDateTime(kLongTime, dateTime); }

bool TryStrToDateTime(const AnsiString& text, TDateTime& out) {
  std::size_t i = 0;
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
  SkipBlanks(text, i);
  // The bounds test comes before text[i++], which both checks the separator and steps past it.
  if (!ReadNumber(text, i, 4, y) || i >= text.size() || text[i++] != '/') return false;
  if (!ReadNumber(text, i, 2, m) || i >= text.size() || text[i++] != '/') return false;
  if (!ReadNumber(text, i, 2, d)) return false;
  SkipBlanks(text, i);
  // A date alone is complete and means midnight. Anything after it must be a full time with
  // nothing but blanks behind.
  if (i < text.size()) {
    if (!ReadNumber(text, i, 2, h) || i >= text.size() || text[i++] != ':' || !ReadNumber(text, i, 2, n))
      return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!ReadNumber(text, i, 2, s)) return false;
    }
    SkipBlanks(text, i);
    if (i != text.size()) return false;
  }
  TDateTime date = 0, time = 0;
  // ReadNumber limits only the digits, so values such as month 13 or minute 75 are refused here,
  // before out is written.
  if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, n, s, 0, time)) return false;
  out = ComposeDateTime(date, time);
  return true;
}

}  // namespace tv
