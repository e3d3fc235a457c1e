// Tokenizer over a wide header value: atoms, blanks, quoted strings, comments, angle addresses.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/Strings.h"

enum TMimeTokenKind : unsigned char {
  mpEnd = 0,       // end of text
  mpAtom = 1,      // run of characters below 128 outside angle brackets
  mpSpace = 2,     // one blank or tab
  mpQuoted = 3,    // quoted string, quotes included
  mpComment = 4,   // parenthesised comment, parentheses included, nesting allowed
  mpNonAscii = 5,  // run of characters at or above 128 outside angle brackets
  mpSpecial = 6,   // one "," "<" or ">"
  mpAngle = 7,     // text while inside angle brackets
};

// Scans one wide string token by token; positions are 0-based indexes into the owned copy.
class TMimeParser {
public:
  TMimeParser() = default;
  TMimeParser(const TMimeParser&) = delete;
  TMimeParser& operator=(const TMimeParser&) = delete;

  // Cursor and token start at the first character, angle depth 0.
  void SetText(const WideString& text);
  // Scans one token of the address grammar and sets Kind().
  void NextToken();
  // Scans one run of characters below 127 (mpAtom) or at or above 127 (mpNonAscii); used to cut text
  // into ASCII and non-ASCII stretches.
  void NextRun();

  [[nodiscard]] WideString TokenText() const;
  [[nodiscard]] WideString RestText() const;
  [[nodiscard]] bool AtTokenStart() const noexcept { return FCursor == FTokenStart; }

  [[nodiscard]] TMimeTokenKind Kind() const noexcept { return FKind; }
  [[nodiscard]] int AngleDepth() const noexcept { return FAngleDepth; }
  [[nodiscard]] std::size_t TokenStart() const noexcept { return FTokenStart; }
  [[nodiscard]] std::size_t Cursor() const noexcept { return FCursor; }
  [[nodiscard]] const WideString& Source() const noexcept { return FSource; }

private:
  void ScanQuoted();
  void ScanComment();
  [[nodiscard]] bool AtEnd() const noexcept { return FCursor >= FSource.size(); }

  WideString FSource;
  std::size_t FTokenStart = 0;
  std::size_t FCursor = 0;
  TMimeTokenKind FKind = mpEnd;
  int FAngleDepth = 0;
};

// Splits the first address off a comma-separated list (CP932 in and out). `address` is the bare address,
// `name` the display name (quotes and comments kept, one blank between its words), `rest` the text after
// the element's separator (empty when none). A group ("Team: a@x, b@y;") contributes its members, never
// its name; an empty group ("Undisclosed recipients:;") contributes nothing. Blanks, line breaks and wide
// blanks part addresses as a comma does: in "a@x b@y" and "<a@x> <b@y>" the rest begins with the second
// address, and words without "@" beside one address are its name. A word holding "@" or a full-width "＠" is
// never a name: it is an address (a word that repeats the angle address right after it excepted).
void ParseAddress(const AnsiString& list, AnsiString& name, AnsiString& rest, AnsiString& address);
// Bare addresses of the whole list joined with "," (no blank).
[[nodiscard]] AnsiString ExtractAddresses(const AnsiString& list);
// The display name quoted and escaped when it holds a special character.
[[nodiscard]] AnsiString QuoteDisplayName(const AnsiString& name);

// The same routines over wide text (the ANSI forms convert through the system code page).
struct TParsedAddress {
  WideString Name;
  WideString Rest;
  WideString Address;
  bool GroupOnly = false;  // the text held only empty groups
  // The element names no one address: words without "@" (Address holds their atoms and quoted strings glued,
  // as stored mail has always been read) or an angle pair holding two. Not to be sent to.
  bool Glued = false;
};
[[nodiscard]] TParsedAddress ParseAddressW(const WideString& list);
[[nodiscard]] WideString QuoteDisplayNameW(const WideString& name);

// A display name given as plain text (an address-book name, an account name) as a phrase: unchanged when it
// holds no special character, else a quoted string with every '"' and '\' escaped. Unlike QuoteDisplayName
// it never takes enclosing quotes or backslashes for syntax already there.
[[nodiscard]] WideString QuotePhraseW(const WideString& text);
// The text a parsed display name stands for: quoted strings without their quotes and escapes, blank runs
// made one blank. Comments are left out; with `comments` their texts (without parentheses and escapes) are
// added there in order.
[[nodiscard]] WideString UnquotePhraseW(const WideString& phrase, std::vector<WideString>* comments = nullptr);
// A parsed display name as people read and edit it (a mail list, a template, an address-book entry): quoted
// strings without their quotes and escapes, comments in parentheses where they stand, and a comment that is
// all the name there is as its bare text ("a@x (Name)" gives "Name").
[[nodiscard]] WideString PlainNameW(const WideString& phrase);
// An address list as a person reads it in a text (a template field, the forward line): quoted names without
// their quotes and escapes, comments unescaped in their parentheses, blank runs made one; addresses as written.
[[nodiscard]] WideString PlainAddressListW(const WideString& list);
// A received address list as received mail has always been read: an unquoted word holding "@" or "＠" that
// stands right before an angle address ("john@example.com <bounce@list.example>", as list and shop mail
// write it) is that address's display name, and becomes a quoted string so that the list parses as one
// address there. Everything else is left as it stands.
[[nodiscard]] WideString ReceivedAddressListW(const WideString& list);
