// Attachment subdirectory names.
#include "mail/QelMimeDecode.h"

#include <gtest/gtest.h>

#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "tests/support/TempDir.h"

namespace {

// The first name is the one a new directory gets; the others are those earlier versions gave the same mail, so
// that what they stored is still found.
TEST(AttachDirName, Table) {
  struct Row {
    const char* name;
    AnsiString source;
    std::vector<const char8_t*> expected;
  };
  const char* const comma = "=?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <hanako@example.jp>";  // 山田, 花子
  const Row rows[] = {
      {"message-id", "Message-ID: <a.b@x>\r\n\r\n", {u8"＜a.b@x＞"}},
      {"message-id-whatever-the-from", "Message-ID: <a.b@x>\r\nFrom: j@x <b@y>\r\n\r\n", {u8"＜a.b@x＞"}},
      {"slash-in-id", "Message-ID: <a/b@x>\r\n\r\n", {u8"＜a／b@x＞"}},
      {"dotdot-made-safe", "Message-ID: ..\r\n\r\n", {u8"．．"}},
      {"no-id-no-date", "From: Taro <t@x>\r\n\r\n", {u8"0t@x"}},
      {"no-id-no-from", "Subject: s\r\n\r\n", {u8"0"}},
      // Named from the From field as people read it, as every stored mail's directory was; the versions that read
      // it as a list quoted the decoded name and so left the comma out.
      {"encoded-name-with-comma", "From: " + AnsiString(comma) + "\r\n\r\n",
       {u8"0，hanako@example.jp", u8"0hanako@example.jp"}},
      {"quoted-name-with-comma", "From: \"Yamada, Hanako\" <hanako@example.jp>\r\n\r\n", {u8"0hanako@example.jp"}},
      {"encoded-name-with-parentheses", "From: =?UTF-8?B?5bGx55SwIOWkqumDjiAo5Za25qWt6YOoKQ==?= <y@x>\r\n\r\n", {u8"0y@x"}},
      // An address written as the name is the name: one sender, as before; the reading that took it for a second
      // address is found too.
      {"address-as-name", "From: john@example.com <bounce@list.example>\r\n\r\n",
       {u8"0bounce@list.example", u8"0john@example.com，bounce@list.example"}},
      {"encoded-address-as-name", "From: =?UTF-8?B?am9obkBleGFtcGxlLmNvbQ==?= <bounce@list.example>\r\n\r\n",
       {u8"0bounce@list.example", u8"0john@example.com，bounce@list.example"}},
      {"same-address-as-name", "From: a@x <a@x>\r\n\r\n", {u8"0a@x"}},
      {"two-senders", "From: a@x, b@y\r\n\r\n", {u8"0a@x，b@y"}},
  };
  tv::SetClockForTests([] { return std::int64_t{1704159600}; });
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TQelMime m;
    m.Option.Include(TMimeOption::NoTimeToNow);  // the name must not take the current time
    m.SetSource(r.source);
    std::vector<AnsiString> expected;
    for (const char8_t* e : r.expected) expected.push_back(tv::Sjis(e));
    EXPECT_EQ(AttachSubDirNames(m), expected);
    EXPECT_TRUE(m.Option.Contains(TMimeOption::NoTimeToNow));
    // Where nothing exists yet, the first; else the one that does.
    EXPECT_EQ(FindAttachSubDir(m, [](const AnsiString&) { return false; }), expected.front());
    EXPECT_EQ(FindAttachSubDir(m, [&](const AnsiString& n) { return n == expected.back(); }), expected.back());
  }
  tv::SetClockForTests({});
  TQelMime dated;
  dated.SetSource("From: t@x\r\nDate: Tue, 02 Jan 2024 10:20:30 +0900\r\n\r\n");
  const AnsiString name = AttachSubDirNames(dated).front();
  EXPECT_NE(name.substr(0, 1), "0");
  EXPECT_EQ(name.substr(name.size() - 3), "t@x");
}

// A decode writes into the directory the mail already has, under whichever name an earlier version gave it.
TEST(AttachDirName, DecodeWritesIntoTheDirectoryAlreadyThere) {
  tvtest::TempDir tmp;
  const AnsiString old = tv::Sjis(u8"0，hanako@example.jp");
  ASSERT_TRUE(tv::ForceDirectories(tmp.Path() + "/" + old));
  TQelMime m;
  m.AttachDir = tmp.Path();
  m.SetSource(
      "From: =?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <hanako@example.jp>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "AAECAwQ=\r\n--b--\r\n");
  (void)m.Decode();
  EXPECT_EQ(m.GetMessageAttachDir(), tmp.Path() + "/" + old + "/");
  EXPECT_EQ(tv::ReadFileBytes(tmp.Path() + "/" + old + "/a.bin"), AnsiString("\0\1\2\3\4", 5));
  EXPECT_EQ(tv::ListDirectory(tmp.Path(), tv::ListKind::Directories), std::vector<AnsiString>{old});
}

}  // namespace
