// Encoding of structured address fields (To, Cc, From and the like) for outgoing mail.
#pragma once

#include "mail/MimeCharSet.h"
#include "platform/core/Strings.h"

// Encodes an address list: display names and comments that are not ASCII become encoded words (a quoted
// name loses its quotes, never holding words), addresses and specials stay, and the result is folded at
// blanks between words. With `detect` the charset is
// first replaced by the Unicode fallback when it cannot carry the text; `charset` receives the charset used.
[[nodiscard]] AnsiString EncodeAddressField(const WideString& text, TMimeCharSet& charset, bool detect);
