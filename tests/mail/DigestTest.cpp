// MD5, HMAC-MD5 and CRAM-MD5 against the published test vectors.
#include <gtest/gtest.h>

#include <random>

#include "mail/rfcMD5.h"
#include "mail/rfcSASL.h"

namespace {

// One row of the table. An empty key selects MD5Hex, so an HMAC with an empty key cannot be
// expressed here.
struct DigestCase {
  const char* name;
  AnsiString key;  // empty: plain MD5 of text
  AnsiString text;
  const char* hex;
};

// The bytes 0x01 to 0x19, a 25-byte key.
AnsiString KeyFrom1To25() {
  AnsiString s;
  for (int i = 1; i <= 25; ++i) s += static_cast<char>(i);
  return s;
}

TEST(Digest, PublishedVectors) {
  // The plain texts cover both sides of MD5's padding limit. A 64-byte block has room for 55 bytes
  // of text beside the marker byte and the 8-byte length, so the 62 characters need a second block
  // for the padding alone, and the 80 digits reach into the second block themselves.
  const DigestCase cases[] = {
      {"rfc1321-empty", "", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"rfc1321-a", "", "a", "0cc175b9c0f1b6a831c399e269772661"},
      {"rfc1321-abc", "", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"rfc1321-message-digest", "", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"rfc1321-alphabet", "", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"rfc1321-62-chars", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"rfc1321-80-digits", "",
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // APOP: digest of the greeting's time stamp followed by the shared secret.
      {"rfc1939-apop", "", "<1896.697170952@dbc.mtview.ca.us>tanstaaf", "c4c9334bac560ecc979e58001b3e22fb"},
      {"rfc2202-1", AnsiString(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"rfc2202-2", "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {"rfc2202-3", AnsiString(16, '\xaa'), AnsiString(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {"rfc2202-4", KeyFrom1To25(), AnsiString(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
      {"rfc2202-5", AnsiString(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {"rfc2202-6-80-byte-key", AnsiString(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"rfc2202-7-80-byte-key", AnsiString(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
      {"rfc2195-hmac", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>",
       "b913a602c7eda7a495b4e6e7334d3890"},
      // The key is exactly one block: it must be used as it is, not hashed.
      {"64-byte-key", AnsiString(64, 'k'), "x", "f38420ee2e6c7cd5d9977bffba49d984"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.key.empty() ? MD5Hex(c.text) : HmacMD5(c.key, c.text), c.hex);
  }
}

TEST(Digest, CramMD5ResponseOfTheRfc2195Example) {
  // The arguments are the secret, the challenge in base64 as a server sends it, and the user name.
  // In CRAM-MD5 the answer is the base64 form of the name, a blank and the hex HMAC-MD5 of the
  // decoded challenge.
  EXPECT_EQ(CramMD5Response("tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+", "tim"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST(Digest, UpdateInRandomPiecesEqualsOneShot) {
  // The fixed seed gives the same text and the same cuts on every run, so a failing round can be
  // repeated.
  std::mt19937 rng(7);
  AnsiString text(1000, '\0');
  for (auto& ch : text) ch = static_cast<char>(rng());
  const AnsiString whole = MD5Hex(text);
  for (int round = 0; round < 20; ++round) {
    TMD5Context context;
    MD5Init(context);
    for (std::size_t at = 0; at < text.size();) {
      // Pieces of 0 to 129 bytes: empty ones, ones that leave a block part full, and ones longer
      // than two 64-byte blocks. The minimum keeps the last piece inside the text.
      const std::size_t n = std::min<std::size_t>(rng() % 130, text.size() - at);
      MD5Update(context, text.data() + at, n);
      at += n;
    }
    std::uint8_t digest[16];
    MD5Final(digest, context);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites. The last one
    // starts at 30 and puts its terminator at 32, hence the 33 bytes.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + i * 2, 3, "%02x", digest[i]);
    EXPECT_EQ(AnsiString(hex, 32), whole) << "round " << round;
  }
}

}  // namespace
