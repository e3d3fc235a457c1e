// Transfer codecs and header words: Base64, Q, quoted-printable, uuencode, RFC 2047 words, folding,
// RFC 2231 parameters, Date-zone helpers and the multipart boundary. None raises on malformed input.
#pragma once

#include <cstdint>
#include <string_view>

#include "mail/MimeCharSet.h"
#include "mail/QelMimeAnalyser.h"
#include "platform/core/Strings.h"

// Date helpers. Date-time values are days since 1899-12-30 (local time where the text says so).
[[nodiscard]] AnsiString ZoneOffsetText();  // "GMT", or "+0900" / "-0500" for the local zone now
[[nodiscard]] AnsiString ZoneOffsetText(std::int64_t unixTime);  // the same at that instant
[[nodiscard]] double ZoneToLocal(const AnsiString& zone, double dateTime);

// Base64 and quoted-printable.
[[nodiscard]] AnsiString Base64Encode(const AnsiString& bytes);
// The decoders read views, so a part body is decoded where it lies in the message.
[[nodiscard]] AnsiString Base64Decode(std::string_view text);
[[nodiscard]] AnsiString QEncode(const AnsiString& bytes);
[[nodiscard]] AnsiString QDecode(std::string_view text);
[[nodiscard]] AnsiString QuotedPrintableEncode(const AnsiString& bytes);

// uuencode.
[[nodiscard]] AnsiString UUEncode(const AnsiString& bytes);
[[nodiscard]] AnsiString UUDecode(std::string_view text);

// Encoded words.
[[nodiscard]] AnsiString EncodeWord(TMimeCharSet charset, const WideString& text);
[[nodiscard]] AnsiString EncodeWords(TMimeCharSet charset, const WideString& text);
[[nodiscard]] AnsiString JoinWords(const AnsiString& left, const AnsiString& right);
[[nodiscard]] AnsiString EncodeHeaderText(const WideString& text, TMimeCharSet charset);
[[nodiscard]] AnsiString EncodeHeaderPhrase(const WideString& text, TMimeCharSet& charset, bool fold, bool detect);

// Folding. The sets are strings of single characters.
void SplitAtBreak(const AnsiString& line, std::size_t limit, const AnsiString& hardSet, const AnsiString& softSet,
                  AnsiString& head, AnsiString& rest);
[[nodiscard]] AnsiString FoldHeader(const AnsiString& value, const AnsiString& hardSet, const AnsiString& softSet);

// RFC 2231 parameters.
[[nodiscard]] AnsiString PercentEncode(const AnsiString& bytes);
[[nodiscard]] AnsiString PercentDecode(const AnsiString& text);
// `encodedValue` is percent-encoded (PercentEncode); a "us-ascii" value is written decoded, in quotes.
[[nodiscard]] AnsiString Rfc2231Param(const AnsiString& name, const AnsiString& charsetName,
                                      const AnsiString& encodedValue);
// Parameter `paramName` of the field found by `fieldKey` (such as "\r\ncontent-type:") in the header;
// `lowerHeader` is the header with ASCII letters lowered. The result is in the system code page.
[[nodiscard]] AnsiString Rfc2231Value(const AnsiString& header, const AnsiString& lowerHeader,
                                      const AnsiString& fieldKey, const AnsiString& paramName);

// Small text helpers.
[[nodiscard]] AnsiString TrimLeftBlanks(const AnsiString& text);
[[nodiscard]] WideString TrimLeftBlanks(const WideString& text);
[[nodiscard]] WideString StripDelimiters(const WideString& text, char16_t open, char16_t close);

// "prefix_LLLLLL_yyyymmddhhnnss" with six random letters A..Y and the local time now.
[[nodiscard]] AnsiString MakeBoundary(const AnsiString& prefix);
// Makes the boundary letters repeatable in tests.
void SeedBoundaryRandom(std::uint32_t seed);
