// XOR stream scrambler whose operation is its own inverse; keeps stored account passwords out of plain sight.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>

#include "platform/core/Strings.h"

// Key material of the scrambler. These values are part of the stored format: a password scrambled with one set
// can only be read back with the same set, so they must never change.
//
// The main window scrambles with XMD_SUBKEYALSO, lower-case letters in the password and four digits in the
// sub-key. A lower-case letter (0x61-0x7A) XOR a digit (0x30-0x39) lies in 0x40-0x5F, and so does the fixed byte,
// so every key byte XOR the fixed byte lies in 0x00-0x1F: printable ASCII then scrambles to 0x20-0x7F and a
// scrambled password never holds NUL, CR or LF that would break its settings-file line.
namespace XorScramblerKeys {
inline constexpr char DefaultPassword[] = "qmzlev";    // constructor default: 6 lower-case letters
inline constexpr char MainPassword[] = "wkatnofrydu";  // main window: 11 lower-case letters
inline constexpr int MainSubKey = 7315;                // main window: 4 digits
inline constexpr std::uint8_t FixedByte = 0x5A;        // F, in 0x40-0x5F
}  // namespace XorScramblerKeys

enum TXorMode { XMD_PASSWORDONLY, XMD_SUBKEYALSO };

class EInvalidMode : public Exception {
public:
  using Exception::Exception;
};

class EInvalidKey : public Exception {
public:
  using Exception::Exception;
};

// An integer result that does not fit.
class EIntOverflow : public Exception {
public:
  using Exception::Exception;
};

// Greatest common divisor (0 when both are 0).
[[nodiscard]] int GCD(int a, int b);
// Least common multiple (0 when either is 0); EIntOverflow when it does not fit an int.
[[nodiscard]] int LCM(int a, int b);

class TXorScrambler {
public:
  static constexpr int BufferSize = 1024;

  TXorScrambler() = default;
  virtual ~TXorScrambler() = default;
  TXorScrambler(const TXorScrambler&) = delete;
  TXorScrambler& operator=(const TXorScrambler&) = delete;

  [[nodiscard]] TXorMode GetMode() const { return FMode; }
  // EInvalidMode for a value outside the enumeration; the mode stays.
  virtual void SetMode(TXorMode value);
  [[nodiscard]] const AnsiString& GetPassword() const { return FPassword; }
  // EInvalidKey for an empty password; the password stays.
  virtual void SetPassword(const AnsiString& value);
  [[nodiscard]] int GetSubKey() const { return FSubKey; }
  virtual void SetSubKey(int value) { FSubKey = value; }

  // Scrambles what is left to read in source into target at its position. Raises OnExecute first. False when
  // CanExecute is false or the target took fewer bytes than given (bytes already written stay).
  [[nodiscard]] virtual bool Execute(std::istream& source, std::ostream& target);

  // The key Execute uses for the current settings.
  [[nodiscard]] virtual AnsiString MakeKey() const;

  bool CanExecute = true;
  std::function<void(TXorScrambler* Sender, std::istream& TrgtStrm, std::ostream& RsltStrm)> OnExecute;

private:
  TXorMode FMode = XMD_PASSWORDONLY;
  AnsiString FPassword = XorScramblerKeys::DefaultPassword;
  int FSubKey = 0;
};
