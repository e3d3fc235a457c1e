// The extensions an SMTP server announced in its EHLO reply, one "keyword=parameters" entry per keyword.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/Strings.h"

class TEhloList {
public:
  // Rebuilds the list from an EHLO reply: each line loses its reply code ("250-" or "250 "); its first blank
  // separates keyword and parameters; a keyword announced again gets the later parameters appended.
  void Parse(const AnsiString& reply);
  // Without a parameter: the keyword was announced. With one: it is among the keyword's blank-separated
  // parameters. Keywords and parameters match without regard to case.
  [[nodiscard]] bool Has(const AnsiString& keyword, const AnsiString& parameter = AnsiString()) const;

  void Clear() { FStrings.clear(); }
  [[nodiscard]] std::size_t Count() const { return FStrings.size(); }
  // The entry as stored: "AUTH=LOGIN CRAM-MD5", "8BITMIME=".
  [[nodiscard]] const AnsiString& operator[](std::size_t i) const { return FStrings[i]; }
  // Index of the entry named keyword, or -1.
  [[nodiscard]] int IndexOfName(const AnsiString& keyword) const;

private:
  std::vector<AnsiString> FStrings;
};
