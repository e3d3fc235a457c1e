// Encoding of structured address fields (To, Cc, From and the like) for outgoing mail.
#pragma once

#include "mail/MimeCharSet.h"
#include "platform/core/Strings.h"

// Encodes an address list: display names and comments become encoded words, addresses and specials stay,
// and the result is folded after commas, then before "<", then at blanks. With `detect` the charset is
// first replaced by the Unicode fallback when it cannot carry the text; `charset` receives the charset used.
[[nodiscard]] AnsiString EncodeAddressField(const WideString& text, TMimeCharSet& charset, bool detect);
