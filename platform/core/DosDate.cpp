// DOS packed date-time.
#include "platform/core/DosDate.h"

#include <cmath>

namespace {

// Packs calendar fields into the 32-bit DOS date-time and back, and converts both ways between
// that form and a double counting days from 1899-12-30. The double conversions go through
// TDosDateTime and the pack and unpack functions, so the same field checks apply to them. Failure
// is reported as 0 or false, and seconds are kept in steps of two.
bool IsLeap(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) noexcept {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The month is tested before DaysInMonth indexes its table with it. The year is left to the
// callers: packing checks its range, and unpacking can only produce 1980..2107.
bool Valid(const TDosDateTime& t) noexcept {
  return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= DaysInMonth(t.Year, t.Month) &&
         t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second >= 0 && t.Second <= 59;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Adding -3 to an unsigned month wraps around and still gives the right result: March becomes 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) noexcept {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

constexpr long long kEpochShift = 25569;  // days from 1899-12-30 to 1970-01-01

}  // namespace

std::int32_t DosDateTimePack(const TDosDateTime& t) noexcept {
  // Zero can stand for failure because a valid date has a month and day of at least 1.
  if (t.Year < 1980 || t.Year > 2107 || !Valid(t)) return 0;
  const std::uint32_t date =
      (static_cast<std::uint32_t>(t.Year - 1980) << 9) | (static_cast<std::uint32_t>(t.Month) << 5) |
      static_cast<std::uint32_t>(t.Day);
  const std::uint32_t time = (static_cast<std::uint32_t>(t.Hour) << 11) |
                             (static_cast<std::uint32_t>(t.Minute) << 5) |
                             static_cast<std::uint32_t>(t.Second / 2);
  // 2024-02-29 13:45:30 gives date 0x585D and time 0x6DAF, so 0x585D6DAF. From 2044 on the top bit
  // is set and the result is negative.
  return static_cast<std::int32_t>((date << 16) | time);
}

bool DosDateTimeUnpack(std::int32_t packed, TDosDateTime& out) noexcept {
  // Unsigned, so that the shifts bring in zeros for negative values too.
  const auto u = static_cast<std::uint32_t>(packed);
  TDosDateTime t;
  t.Year = static_cast<int>((u >> 25) & 0x7F) + 1980;
  t.Month = static_cast<int>((u >> 21) & 0x0F);
  t.Day = static_cast<int>((u >> 16) & 0x1F);
  t.Hour = static_cast<int>((u >> 11) & 0x1F);
  t.Minute = static_cast<int>((u >> 5) & 0x3F);
  t.Second = static_cast<int>(u & 0x1F) * 2;
  // The bit fields can hold month 0, hour 31 or second 62; these are refused and out stays
  // unchanged.
  if (!Valid(t)) return false;
  out = t;
  return true;
}

std::int32_t DateTimeToDosDate(double dateTime) noexcept {
  if (!std::isfinite(dateTime) || dateTime < 0 || dateTime > 100000) return 0;
  long long days = static_cast<long long>(std::floor(dateTime));
  long long ms = std::llround((dateTime - static_cast<double>(days)) * 86400000.0);
  // A fraction just below 1 can round to a full day. Without the carry the hour would be 24 and
  // packing would return 0.
  if (ms >= 86400000) {
    ++days;
    ms -= 86400000;
  }
  TDosDateTime t;
  CivilFromDays(days - kEpochShift, t.Year, t.Month, t.Day);
  const long long secs = ms / 1000;
  t.Hour = static_cast<int>(secs / 3600);
  t.Minute = static_cast<int>(secs / 60 % 60);
  t.Second = static_cast<int>(secs % 60);
  return DosDateTimePack(t);
}

double DosDateToDateTime(std::int32_t packed) noexcept {
  TDosDateTime t;
  // An invalid value gives 0.0, the same as 1899-12-30, which no packed date can reach: the
  // earliest, 1980-01-01, is day 29221.
  if (!DosDateTimeUnpack(packed, t)) return 0.0;
  const long long days = DaysFromCivil(t.Year, static_cast<unsigned>(t.Month), static_cast<unsigned>(t.Day)) +
                         kEpochShift;
  return static_cast<double>(days) + (t.Hour * 3600 + t.Minute * 60 + t.Second) / 86400.0;
}
