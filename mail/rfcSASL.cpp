// HMAC-MD5 and the CRAM-MD5 response.
#include "mail/rfcSASL.h"

#include <cstdint>
#include <cstring>

#include "mail/QelMimeUtils.h"
#include "mail/rfcMD5.h"

namespace {

// Hashes a followed by b without joining them, and returns the 16 raw bytes, which may include
// NUL.
AnsiString Digest(const AnsiString& a, const AnsiString& b) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, a.data(), a.size());
  MD5Update(context, b.data(), b.size());
  std::uint8_t digest[16];
  MD5Final(digest, context);
  return AnsiString(reinterpret_cast<const char*>(digest), 16);
}

}  // namespace

AnsiString HmacMD5(const AnsiString& key, const AnsiString& text) {
  // A 64-byte key is used as it is; a 65-byte one shrinks to its 16-byte digest, then is
  // zero-padded like any short key.
  AnsiString k = key.size() > 64 ? Digest(key, {}) : key;
  k.resize(64, '\0');
  AnsiString inner(64, '\0'), outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(k[i] ^ 0x36);
    outer[i] = static_cast<char>(k[i] ^ 0x5C);
  }
  // The inner digest goes in raw; hex digits here would change the result.
  const AnsiString mac = Digest(outer, Digest(inner, text));
  static const char kHex[] = "0123456789abcdef";
  AnsiString out;
  // Unsigned, so the shift stays within 0-15: 0xA7 gives "a7".
  for (unsigned char c : mac) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

AnsiString CramMD5Response(const AnsiString& password, const AnsiString& challenge, const AnsiString& user) {
  return Base64Encode(user + " " + HmacMD5(password, Base64Decode(challenge)));
}
