// A fixture for tests of the mail store on a temporary data root with a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/MailStore.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

// Tests derived from this get a fresh directory tmp and a clock that stands still from SetUp until
// TearDown hands back an empty function.
class StoreFixture : public ::testing::Test {
protected:
  void SetUp() override { tv::SetClockForTests([] { return std::int64_t{1704159600}; }); }
  void TearDown() override { tv::SetClockForTests({}); }

  AnsiString Root() const { return tmp.Path(); }
  // ASSERT_TRUE leaves just this helper when it fails, so the calling test runs on.
  void MakeAccount(const AnsiString& name, const AnsiString& iniName = {}) const {
    ASSERT_TRUE(tv::ForceDirectories(Root() + "/" + name));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/" + name + "/" + (iniName.empty() ? name + ".ini" : iniName), ""));
  }
  void Put(const AnsiString& path, const AnsiString& bytes) const { ASSERT_TRUE(tv::WriteFileBytes(path, bytes)); }
  // extra needs its own closing CRLF, as in "To: b\r\n"; without it the CRLF before the body would
  // end that header and no blank line would follow.
  static AnsiString Mail(const AnsiString& subject, const AnsiString& extra = {}) {
    return "Subject: " + subject + "\r\nFrom: a@example.org\r\nDate: Tue, 02 Jan 2024 10:20:30 +0900\r\n" + extra +
           "\r\nbody\r\n";
  }
  std::vector<AnsiString> Files(const TMailList& list) const {
    std::vector<AnsiString> f;
    for (const auto& i : list.Items) f.push_back(i.FileName());
    return f;
  }

  tvtest::TempDir tmp;
};
