// The EHLO extension list: parsing, look-ups, and a parse that keeps its pace on a huge reply.
#include "mail/EhloList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

// Checks the stored form of each entry: keyword, "=", parameters, with the "=" present even when
// there are no parameters. The greeting line is an entry like the others, so "mx.example greets
// you" becomes "mx.example=greets you".
TEST(EhloList, ParseTable) {
  struct Row {
    const char* name;
    std::string reply;
    std::vector<std::string> entries;
  };
  const std::vector<Row> rows = {
      {"multi-line", "250-mx.example greets you\r\n250-8BITMIME\r\n250-AUTH LOGIN CRAM-MD5\r\n250 SIZE 1000\r\n",
       {"mx.example=greets you", "8BITMIME=", "AUTH=LOGIN CRAM-MD5", "SIZE=1000"}},
      {"repeated-keyword-appends", "250-mx\r\n250-AUTH LOGIN\r\n250-auth CRAM-MD5 PLAIN\r\n250 HELP",
       {"mx=", "AUTH=LOGIN CRAM-MD5 PLAIN", "HELP="}},
      {"leading-line-end-and-bare-lf", "\r\n250-mx\n250 PIPELINING\n", {"mx=", "PIPELINING="}},
      {"single-line", "250 mx.example", {"mx.example="}},
      {"bare-code-lines-ignored", "250-\r\n250 \r\n", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TEhloList list;
    // Parsed first to show that a second Parse replaces the list rather than adding to it.
    list.Parse("250 stale\r\n");
    list.Parse(row.reply);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < list.Count(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, row.entries);
  }
}

TEST(EhloList, HasTable) {
  TEhloList list;
  // AUTH comes on two lines, so finding both LOGIN and CRAM-MD5 shows that the lines were joined.
  // An empty parameter asks for the keyword alone. Parameters match as whole words in either case:
  // CRAM and MD5 are not found inside cram-md5.
  list.Parse("250-mx\r\n250-AUTH LOGIN\r\n250-AUTH cram-md5\r\n250-8BITMIME\r\n250 SIZE 10240000\r\n");
  struct Row {
    const char* keyword;
    const char* parameter;
    bool has;
  };
  const std::vector<Row> rows = {
      {"AUTH", "", true},         {"auth", "", true},           {"8BITMIME", "", true},
      {"STARTTLS", "", false},    {"AUTH", "LOGIN", true},      {"AUTH", "CRAM-MD5", true},
      {"Auth", "Cram-MD5", true}, {"AUTH", "PLAIN", false},     {"AUTH", "CRAM", false},
      {"AUTH", "MD5", false},     {"SIZE", "10240000", true},   {"8BITMIME", "LOGIN", false},
      {"LOGIN", "", false},       {"STARTTLS", "LOGIN", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.keyword) + " " + r.parameter);
    EXPECT_EQ(list.Has(r.keyword, r.parameter), r.has);
  }
}

// A reply of a million lines (beyond what the client reads, but Parse must not care) is parsed in time
// proportional to its length: half new keywords, half parameters for one keyword announced again and again.
TEST(EhloList, ParseOfManyLines) {
  constexpr int kLines = 1000000;
  std::string reply = "250-mx.example\r\n";
  // Even numbers make new keywords, K0 to K999998; odd ones add M1 to M999999 to the single AUTH
  // entry.
  for (int i = 0; i < kLines; ++i)
    reply += (i % 2 == 0 ? "250-K" + std::to_string(i) + " v" : "250-AUTH M" + std::to_string(i)) + "\r\n";
  reply += "250 HELP\r\n";
  TEhloList list;
  const auto start = std::chrono::steady_clock::now();
  list.Parse(reply);
  // The time is only recorded as a test property; no limit is asserted.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ::testing::Test::RecordProperty("parse_ms", static_cast<int>(ms));
  // 500000 K keywords plus the greeting, AUTH and HELP make 500003.
  EXPECT_EQ(list.Count(), static_cast<std::size_t>(kLines / 2 + 3));
  EXPECT_TRUE(list.Has("K999998", "v"));
  EXPECT_TRUE(list.Has("auth", "M1"));
  EXPECT_TRUE(list.Has("AUTH", "M999999"));
  EXPECT_TRUE(list.Has("HELP"));
}
