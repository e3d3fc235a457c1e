// Address fields encoded here must read back, in Python's email package, as the same names and addresses.
#include "mail/AddressField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PyOracle.h"
#include "platform/core/CodePage.h"

TEST(AddressField, RoundTripThroughPython) {
  struct Row {
    const char* name;
    WideString list;
    std::string expect;  // "name|address;..." as Python gives it
  };
  WideString longList;
  std::string longExpect;
  for (int k = 0; k < 12; ++k) {
    const std::u16string n = u"利用者" + std::u16string(1, static_cast<char16_t>(u'A' + k));
    longList += (k ? u", " : u"") + n + u" <user" + std::u16string(1, static_cast<char16_t>(u'a' + k)) + u"@example.jp>";
    longExpect += std::string(k ? ";" : "") + tv::Utf16ToUtf8(n) + "|user" + std::string(1, static_cast<char>('a' + k)) +
                  "@example.jp";
  }
  const std::vector<Row> rows = {
      {"ascii-untouched", u"John Smith <j@x.test>, b@y.test", "John Smith|j@x.test;|b@y.test"},
      {"japanese-name", u"山田 太郎 <taro@example.jp>", "山田 太郎|taro@example.jp"},
      // An encoded name is an atom: its quotes are not part of the name.
      {"quoted-with-comma", u"\"山田, 太郎\" <taro@example.jp>, x@y.test", "山田, 太郎|taro@example.jp;|x@y.test"},
      {"quoted-with-escapes", u"\"営業部@本社 \\\"東\\\"\" <e@example.jp>", "営業部@本社 \"東\"|e@example.jp"},
      {"quoted-ascii", u"\"Smith, J\" <s@x.test>", "Smith, J|s@x.test"},
      // Python keeps comments out of display names; the address must survive the encoded comment.
      {"comment-name", u"taro@example.jp (山田 太郎)", "|taro@example.jp"},
      {"emoji-falls-back", u"絵文字😀 <e@example.jp>", "絵文字😀|e@example.jp"},
      {"long-list", longList, longExpect},
  };
  std::string input;
  std::vector<AnsiString> encoded;
  for (const auto& row : rows) {
    TMimeCharSet cs = mcsISO_2022_JP;
    encoded.push_back(EncodeAddressField(row.list, cs, true));
    input += "To: " + encoded.back() + "\r\n\r\n\x01";
  }
  const auto lines = pyoracle::Lines(pyoracle::Run(
      "import sys\nfrom email import message_from_bytes\nfrom email.policy import default\n"
      "for chunk in open(sys.argv[1], 'rb').read().split(b'\\x01')[:-1]:\n"
      "    m = message_from_bytes(chunk, policy=default)\n"
      "    print(';'.join(a.display_name + '|' + a.addr_spec for a in m['To'].addresses))\n",
      input));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(rows[k].name);
    SCOPED_TRACE(encoded[k]);
    for (char c : encoded[k]) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    ASSERT_LT(k, lines.size());
    EXPECT_EQ(lines[k], rows[k].expect);
    // Folded lines stay within the line length.
    std::size_t start = 0;
    while (start < encoded[k].size()) {
      std::size_t end = encoded[k].find("\r\n", start);
      if (end == AnsiString::npos) end = encoded[k].size();
      EXPECT_LE(end - start, 76u);
      start = end + 2;
    }
  }
}
