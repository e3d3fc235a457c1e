// The copy of a stored message that is handed to the SMTP client, and its recipients.
#pragma once

#include "mail/AddressList.h"
#include "platform/core/Strings.h"

struct TOutgoingCopy {
  AnsiString MailText;      // the message source for DATA
  TAddressList Recipients;  // bare addresses for RCPT TO
};

// Takes a stored message source as it stands in the outbox and returns what goes to the server: the Bcc,
// X-TV-Stat, X-TV-Color and X-TV-Refused fields removed with their continuation lines, the Date field renewed
// when `renewDate` is set (added when missing), every other byte of header and body as stored. The recipients
// are the addresses of the decoded To, Cc and Bcc fields, each once, in that order. The stored message is
// never decoded and encoded again, so its attachments go out exactly as they were written.
[[nodiscard]] TOutgoingCopy MakeOutgoingCopy(const AnsiString& storedSource, bool renewDate);
