// The copy of a stored message that is handed to the SMTP client, and its recipients.
#pragma once

#include <string_view>

#include "mail/AddressList.h"
#include "platform/core/Strings.h"

// The first address of a To, Cc or Bcc text that cannot go out as written: one that is not ASCII (without
// SMTPUTF8 it would be mangled into an address nobody wrote), words without an "@" that would be glued
// into one, or an element holding a control character. Typed is empty when every address can go.
struct TUnsendable {
  WideString Typed;
  bool NonAscii = false;
  bool Control = false;
};
[[nodiscard]] TUnsendable UnsendableAddress(const WideString& addresses);
// The refusal that names it, for the user (CP932).
[[nodiscard]] AnsiString UnsendableText(const TUnsendable& bad);

// The name of the first header field of a message source whose text holds a control character other than tab,
// raw or in an encoded word, as written ("Subject"); empty when none does. Such a mail is refused, not sent.
[[nodiscard]] AnsiString FieldWithControls(std::string_view source);

struct TOutgoingCopy {
  AnsiString MailText;      // the message source for DATA
  TAddressList Recipients;  // bare addresses for RCPT TO
  TUnsendable Unsendable;   // the first address of To, Cc, Bcc and Reply-To that cannot go
};

// Takes a stored message source as it stands in the outbox and returns what goes to the server: the Bcc,
// X-TV-Stat, X-TV-Color and X-TV-Refused fields removed with their continuation lines, the Date field renewed
// when `renewDate` is set (added when missing), every other byte of header and body as stored. The recipients
// are the addresses of the decoded To, Cc and Bcc fields, each once, in that order, checked as the compose
// window checks what is typed (Unsendable), and so is Reply-To. The stored message is never decoded and encoded again, so its
// attachments go out exactly as they were written.
[[nodiscard]] TOutgoingCopy MakeOutgoingCopy(const AnsiString& storedSource, bool renewDate);
// The stored source less the program's own fields (X-TV-Stat, X-TV-Color, X-TV-Refused), removed as
// MakeOutgoingCopy removes them; every other byte as stored. A colour label or a read mark leaves it unchanged.
[[nodiscard]] AnsiString WithoutPrivateFields(const AnsiString& storedSource);
