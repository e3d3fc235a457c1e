/*
 * Runs BoolText over a table: true and false as words, numbers by whether they differ from zero,
 * and no value for empty or other text such as "yes".
 */
#include <optional>

#include <gtest/gtest.h>

#include "app/AccountSettings.h"

TEST(AccountSettings, BoolTextReadsWordsAndNumbersAndRefusesTheRest) {
  struct Row {
    const char* Text;
    std::optional<bool> Want;
  };
  const Row rows[] = {{"0", false},   {"1", true},         {"True", true},       {"FALSE", false},
                      {"2", true},    {"-1", true},        {"0x0", false},       {"", std::nullopt},
                      {"x", std::nullopt}, {"yes", std::nullopt}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(BoolText(row.Text), row.Want);
  }
}
