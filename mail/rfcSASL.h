// HMAC-MD5 (RFC 2104) and the CRAM-MD5 response (RFC 2195) for SMTP authentication.
#pragma once

#include "platform/core/Strings.h"

// HMAC-MD5 of text keyed with key, as 32 lower-case hexadecimal digits.
[[nodiscard]] AnsiString HmacMD5(const AnsiString& key, const AnsiString& text);
