// MD5 message digest (RFC 1321) over byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/Strings.h"

struct TMD5Context {
  std::uint32_t State[4];
  std::uint32_t Count[2];  // bit count, low word first
  std::uint8_t Buffer[64];
};

void MD5Init(TMD5Context& context) noexcept;
void MD5Update(TMD5Context& context, const void* bytes, std::size_t length) noexcept;
// Writes the 16-byte digest and wipes the context.
void MD5Final(std::uint8_t digest[16], TMD5Context& context) noexcept;

// MD5 of the whole string as 32 lower-case hexadecimal digits.
[[nodiscard]] AnsiString MD5Hex(const AnsiString& text);
