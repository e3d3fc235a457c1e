#include "platform/core/Strings.h"

#include <gtest/gtest.h>

TEST(Exception, CarriesItsMessageBytes) {
  const AnsiString msg("\x83\x5C\x83\x74\x83\x67");  // "ソフト" in CP932, trail byte 0x5C kept
  try {
    throw Exception(msg);
  } catch (const std::exception& e) {
    EXPECT_EQ(AnsiString(e.what()), msg);
  }
}
