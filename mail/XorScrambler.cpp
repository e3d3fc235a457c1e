// XOR stream scrambler and the divisor helpers of its key derivation.
#include "mail/XorScrambler.h"

#include <algorithm>
#include <limits>
#include <string>

int GCD(int a, int b) {
  // 64-bit so that INT_MIN mod -1 cannot trap; every value met is one of the operands or a remainder.
  std::int64_t x = std::max(a, b);
  std::int64_t y = std::min(a, b);
  while (y != 0) {
    const std::int64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int>(x);
}

int LCM(int a, int b) {
  const std::int64_t g = GCD(a, b);
  if (g == 0) return 0;  // both are 0; the formula would divide by zero
  const std::int64_t r = (a / g) * g * (b / g);
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
    throw EIntOverflow("Arithmetic overflow");
  return static_cast<int>(r);
}

void TXorScrambler::SetMode(TXorMode value) {
  const int v = static_cast<int>(value);
  if (v < 0 || v >= 2) throw EInvalidMode("Invalid Mode is intended to be setted.");
  FMode = value;
}

void TXorScrambler::SetPassword(const AnsiString& value) {
  if (value.empty()) throw EInvalidKey("Password-Length must be greater than 0 byte");
  FPassword = value;
}

AnsiString TXorScrambler::MakeKey() const {
  if (FMode != XMD_SUBKEYALSO) return FPassword;
  std::string sub = std::to_string(FSubKey);
  if (sub.size() == FPassword.size()) sub += 'X';
  const int n = LCM(static_cast<int>(FPassword.size()), static_cast<int>(sub.size()));
  AnsiString key(static_cast<std::size_t>(n), '\0');
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<char>(static_cast<unsigned char>(FPassword[i % FPassword.size()]) ^
                               static_cast<unsigned char>(sub[i % sub.size()]));
  return key;
}

bool TXorScrambler::Execute(std::istream& source, std::ostream& target) {
  if (OnExecute) OnExecute(this, source, target);
  if (!CanExecute) return false;
  const AnsiString key = MakeKey();
  std::size_t p = 0;
  char buffer[BufferSize];
  for (;;) {
    source.read(buffer, BufferSize);
    const std::streamsize count = source.gcount();
    if (count <= 0) break;
    for (std::streamsize i = 0; i < count; ++i, ++p) {
      const auto k = static_cast<unsigned char>(key[p % key.size()]);
      buffer[i] = static_cast<char>((k ^ static_cast<unsigned char>(buffer[i])) ^ XorScramblerKeys::FixedByte);
    }
    // The stream buffer reports how much it took; the stream itself only says that something failed.
    if (!target.good() || target.rdbuf() == nullptr || target.rdbuf()->sputn(buffer, count) < count) return false;
  }
  return true;
}
