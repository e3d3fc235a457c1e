// Attachment subdirectory names.
#include "mail/QelMimeDecode.h"

#include <gtest/gtest.h>

#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"

namespace {

TEST(AttachDirName, Table) {
  struct Row {
    const char* name;
    AnsiString source;
    AnsiString expected;
  };
  const Row rows[] = {
      {"message-id", "Message-ID: <a.b@x>\r\n\r\n", tv::Sjis(u8"＜a.b@x＞")},
      {"slash-in-id", "Message-ID: <a/b@x>\r\n\r\n", tv::Sjis(u8"＜a／b@x＞")},
      {"dotdot-made-safe", "Message-ID: ..\r\n\r\n", tv::Sjis(u8"．．")},
      {"no-id-no-date", "From: Taro <t@x>\r\n\r\n", "0t@x"},
      // Named from the From field as people read it, as every stored mail's directory was.
      {"no-id-encoded-name-with-comma", "From: =?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <h@x>\r\n\r\n", tv::Sjis(u8"0，h@x")},
      {"no-id-encoded-name-with-parentheses", "From: =?UTF-8?B?5bGx55SwIOWkqumDjiAo5Za25qWt6YOoKQ==?= <y@x>\r\n\r\n",
       "0y@x"},
  };
  tv::SetClockForTests([] { return std::int64_t{1704159600}; });
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TQelMime m;
    m.Option.Include(TMimeOption::NoTimeToNow);  // the name must not take the current time
    m.SetSource(r.source);
    EXPECT_EQ(AttachSubDirName(m), r.expected);
    EXPECT_TRUE(m.Option.Contains(TMimeOption::NoTimeToNow));
  }
  tv::SetClockForTests({});
  TQelMime dated;
  dated.SetSource("From: t@x\r\nDate: Tue, 02 Jan 2024 10:20:30 +0900\r\n\r\n");
  const AnsiString name = AttachSubDirName(dated);
  EXPECT_NE(name.substr(0, 1), "0");
  EXPECT_EQ(name.substr(name.size() - 3), "t@x");
}

}  // namespace
