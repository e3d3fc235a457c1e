// MD5 message digest (RFC 1321).
#include "mail/rfcMD5.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Every amount lies between 4 and 23, which keeps both shifts in RotateLeft within the width of
// the word.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Folds one 64-byte block into state. MD5Update calls it on its buffer or directly on the caller's
// bytes, which need no alignment because words are assembled byte by byte.
void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t m[16];
  // Words are little-endian whatever the host order: bytes 01 02 03 04 give 0x04030201.
  for (int i = 0; i < 16; ++i)
    m[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
           std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each round visits all sixteen words in its own order; here i = 16, 17, 18 picks words 1,
      // 6, 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Computed before the rotation of the four variables below, since it needs the old a and b.
    const std::uint32_t next = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(TMD5Context& context) noexcept {
  context.State[0] = 0x67452301;
  context.State[1] = 0xefcdab89;
  context.State[2] = 0x98badcfe;
  context.State[3] = 0x10325476;
  context.Count[0] = context.Count[1] = 0;
  std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Update(TMD5Context& context, const void* bytes, std::size_t length) noexcept {
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  // Bytes left waiting in Buffer, read before Count changes: after 70 bytes Count is 560 bits, and
  // 70 & 63 gives 6.
  std::size_t used = (context.Count[0] >> 3) & 0x3F;
  const std::uint64_t bits = (std::uint64_t(context.Count[1]) << 32 | context.Count[0]) + std::uint64_t(length) * 8;
  context.Count[0] = std::uint32_t(bits);
  context.Count[1] = std::uint32_t(bits >> 32);
  if (used != 0) {
    const std::size_t take = std::min<std::size_t>(64 - used, length);
    std::memcpy(context.Buffer + used, input, take);
    used += take;
    input += take;
    length -= take;
    // The block is still incomplete and the input used up, so the bytes wait for the next call.
    if (used < 64) return;
    Transform(context.State, context.Buffer);
  }
  for (; length >= 64; input += 64, length -= 64) Transform(context.State, input);
  // Buffer is empty at this point, so the tail of under 64 bytes goes to its start.
  if (length != 0) std::memcpy(context.Buffer, input, length);
}

void MD5Final(std::uint8_t digest[16], TMD5Context& context) noexcept {
  std::uint8_t bits[8];
  // The length is saved first because the padding passes through MD5Update, which adds to Count.
  for (int i = 0; i < 4; ++i) {
    bits[i] = std::uint8_t(context.Count[0] >> (8 * i));
    bits[i + 4] = std::uint8_t(context.Count[1] >> (8 * i));
  }
  const std::size_t used = (context.Count[0] >> 3) & 0x3F;
  static const std::uint8_t kPadding[64] = {0x80};
  // Pads to 56 bytes modulo 64, always by 1 to 64 bytes: 3 waiting bytes take 53, 60 take 60.
  MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  // These eight bytes complete the block, so the last Transform runs and State is final.
  MD5Update(context, bits, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = std::uint8_t(context.State[i] >> (8 * j));
  std::memset(&context, 0, sizeof context);
}

AnsiString MD5Hex(const AnsiString& text) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, text.data(), text.size());
  std::uint8_t digest[16];
  MD5Final(digest, context);
  static const char kHex[] = "0123456789abcdef";
  AnsiString out;
  out.reserve(32);
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}
