/*
 * Checks packing of calendar fields and of day-count values into 32-bit DOS date-times and back,
 * and what happens outside the years 1980 to 2107, where packing gives 0 and unpacking a bad value
 * gives false.
 */
#include "platform/core/DosDate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(DosDate, PackUnpackTable) {
  struct Row {
    const char* name;
    TDosDateTime t;
    std::int32_t packed;
  };
  // The high half holds year - 1980, month and day, the low half hour, minute and seconds / 2. For
  // 2024-01-02 10:20:30, 44, 1 and 2 make 0x5822, and 10, 20 and 15 make 0x528F. Seconds here are
  // even because an odd one would not come back.
  const std::vector<Row> rows = {
      {"first-day", {1980, 1, 1, 0, 0, 0}, 0x00210000},
      {"ordinary", {2024, 1, 2, 10, 20, 30}, 0x5822528F},
      {"leap-day", {2024, 2, 29, 23, 59, 58}, 0x585DBF7D},
      {"last-representable-is-negative", {2107, 12, 31, 23, 59, 58}, static_cast<std::int32_t>(0xFF9FBF7DU)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DosDateTimePack(row.t), row.packed);
    TDosDateTime back;
    ASSERT_TRUE(DosDateTimeUnpack(row.packed, back));
    EXPECT_EQ(back.Year, row.t.Year);
    EXPECT_EQ(back.Month, row.t.Month);
    EXPECT_EQ(back.Day, row.t.Day);
    EXPECT_EQ(back.Hour, row.t.Hour);
    EXPECT_EQ(back.Minute, row.t.Minute);
    EXPECT_EQ(back.Second, row.t.Second);
  }
}

TEST(DosDate, OutOfRangeGivesZeroOrFalse) {
  const std::vector<TDosDateTime> bad = {
      {1979, 12, 31, 23, 59, 59}, {2108, 1, 1, 0, 0, 0}, {2023, 2, 29, 0, 0, 0},
      {2024, 13, 1, 0, 0, 0},     {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
  };
  for (const auto& t : bad) EXPECT_EQ(DosDateTimePack(t), 0) << t.Year << "-" << t.Month << "-" << t.Day;
  TDosDateTime out;
  EXPECT_FALSE(DosDateTimeUnpack(0, out));             // month 0, day 0
  EXPECT_FALSE(DosDateTimeUnpack(0x0021F000, out));    // hour 30
  EXPECT_EQ(DosDateToDateTime(0), 0.0);
  // -1.0 is 1899-12-29, before 1980, so it has no packed form.
  EXPECT_EQ(DateTimeToDosDate(-1.0), 0);
}

TEST(DosDate, DateTimeValueRoundTrip) {
  // 2024-01-02 is day 45293 after 1899-12-30.
  const double dt = 45293.0 + (10 * 3600 + 20 * 60 + 31) / 86400.0;
  EXPECT_EQ(DateTimeToDosDate(dt), 0x5822528F);  // odd second rounds down
  EXPECT_DOUBLE_EQ(DosDateToDateTime(0x5822528F), 45293.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
  // A value a hair below midnight must not become hour 24.
  EXPECT_EQ(DateTimeToDosDate(45293.0 - 1e-12), DosDateTimePack({2024, 1, 2, 0, 0, 0}));
}
