// Helpers of message composition: the Date and Message-ID makers, the extension-to-content-type table and the
// line limit of the wire.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mail/AddressList.h"
#include "platform/core/Strings.h"

// "Sun, 6 Dec 2026 09:12:18 +0900" for the clock's current instant, the zone offset taken at that instant.
[[nodiscard]] AnsiString MakeDateText();
// "<" + time stamp + six random capitals A..Y + address + ">"; the stamp is yyyymmddhhnnss of the local
// time, or with `dosDate` the decimal DOS date-time.
[[nodiscard]] AnsiString MakeMessageId(const AnsiString& address, bool dosDate);
// Makes the random letters of MakeMessageId repeatable in tests.
void SeedMessageIdRandom(std::uint32_t seed);

// The extension of the last path component from its last ".", ASCII-lowered ("" when none).
[[nodiscard]] AnsiString LowerFileExtension(const AnsiString& fileName);
// The content type of a lowered extension (".jpg"), matched whole; "application/octet-stream" when unknown.
[[nodiscard]] AnsiString ContentTypeOfExtension(const AnsiString& lowerExt);

// The longest line the wire takes, in bytes without its CR LF.
constexpr std::size_t kMaxLineBytes = 998;
// Whether some line of `bytes` (split at CR and LF) is longer than kMaxLineBytes.
[[nodiscard]] bool HasOverlongLine(const AnsiString& bytes) noexcept;
// Base64 lines of 64 characters joined by CR LF, as the transfer coder writes them.
[[nodiscard]] AnsiString Base64Lines(AnsiString bytes);

// Adds the bare address of every element of an address list (wide, decoded) that `list` does not hold yet.
// An element without an address is passed over; it does not end the walk.
void AddRecipientAddresses(const WideString& addresses, TAddressList& list);
