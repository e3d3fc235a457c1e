#include "mail/EhloList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    list.Parse("250 stale\r\n");
    list.Parse(row.reply);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < list.Count(); ++i) got.push_back(list[i]);
    EXPECT_EQ(got, row.entries);
  }
}

TEST(EhloList, HasTable) {
  TEhloList list;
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
