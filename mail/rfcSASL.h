// HMAC-MD5 (RFC 2104) and the CRAM-MD5 response (RFC 2195) for SMTP authentication.
#pragma once

#include "platform/core/Strings.h"

// HMAC-MD5 of text keyed with key, as 32 lower-case hexadecimal digits.
[[nodiscard]] AnsiString HmacMD5(const AnsiString& key, const AnsiString& text);

// The answer to a CRAM-MD5 challenge (the Base64 text after "334 "): Base64 of user, a blank and the
// HMAC-MD5 of the decoded challenge keyed with the password.
[[nodiscard]] AnsiString CramMD5Response(const AnsiString& password, const AnsiString& challenge,
                                         const AnsiString& user);
