// DOS packed date-time (32 bits: date in the high word, time in the low word, two-second steps).
#pragma once

#include <cstdint>

struct TDosDateTime {
  int Year = 1980;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// Packs local calendar fields; odd seconds round down. 0 when a field is out of range or the year lies
// outside 1980..2107 (the format cannot hold it). Years from 2044 on give a negative value.
[[nodiscard]] std::int32_t DosDateTimePack(const TDosDateTime& t) noexcept;
// Unpacks; false (and `out` untouched) when the month, day, hour, minute or second is impossible.
[[nodiscard]] bool DosDateTimeUnpack(std::int32_t packed, TDosDateTime& out) noexcept;

// The same over the date-time value (days since 1899-12-30 as a double, local time).
[[nodiscard]] std::int32_t DateTimeToDosDate(double dateTime) noexcept;
// 0.0 when the packed value is not a valid DOS date-time.
[[nodiscard]] double DosDateToDateTime(std::int32_t packed) noexcept;
