// Values of the macro language: literal readers, conversions, checked arithmetic and the error messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/core/Strings.h"

// Raises the interpreter's error: Format (UTF-8 source text) in CP932, its "%s" replaced by Arg's bytes.
[[noreturn]] void MacroError(const char8_t* Format, std::string_view Arg = {});

// The error that ended a run: the message, and where in the program it arose (Line 0 when it arose outside
// the program text, in a host's declaration for example).
class EMacroError : public Exception {
public:
  EMacroError(AnsiString Message, std::int32_t Line, std::int32_t Column, AnsiString Token)
      : Exception(std::move(Message)), Line(Line), Column(Column), Token(std::move(Token)) {}
  std::int32_t Line = 0;    // 1-based line of the file
  std::int32_t Column = 0;  // 1-based byte column, as the editor counts columns of CP932 text
  AnsiString Token;         // the token that failed, as written
};

// The message for the user: the error, the file, and the line, column and token.
[[nodiscard]] AnsiString FormatMacroError(const AnsiString& FileName, const EMacroError& Error);

// An integer token's value: decimal, or "$" with up to 16 hexadecimal digits as the bit pattern; 0 when invalid.
[[nodiscard]] std::int64_t ReadIntLiteral(std::string_view Text) noexcept;
// Our own strict reader: digits, an optional "." fraction, an optional exponent with digits; "." is the only
// separator. Empty when the text is no such number or beyond the double range.
[[nodiscard]] std::optional<double> ReadReal(std::string_view Text) noexcept;
// A real in a text that a program computed: an optional sign and blanks around it.
[[nodiscard]] std::optional<double> TextToReal(std::string_view Text) noexcept;
// A whole text read as a 64-bit integer: leading spaces, an optional sign, decimal digits or hexadecimal
// after "$" or "0x", nothing after; empty otherwise.
[[nodiscard]] std::optional<std::int64_t> TextToInt(std::string_view Text) noexcept;

// Truncation toward zero; out of the 64-bit range raises "不正な浮動小数点数演算命令".
[[nodiscard]] std::int64_t TruncReal(double X);
// Rounding half to even, checked as TruncReal.
[[nodiscard]] std::int64_t RoundReal(double X);

// Integer operators with the language's wrap-around and shift rules.
[[nodiscard]] std::int64_t IntAdd(std::int64_t a, std::int64_t b) noexcept;
[[nodiscard]] std::int64_t IntSub(std::int64_t a, std::int64_t b) noexcept;
[[nodiscard]] std::int64_t IntMul(std::int64_t a, std::int64_t b) noexcept;
[[nodiscard]] std::int64_t IntNeg(std::int64_t a) noexcept;
[[nodiscard]] std::int64_t IntDiv(std::int64_t a, std::int64_t b);
[[nodiscard]] std::int64_t IntMod(std::int64_t a, std::int64_t b);
[[nodiscard]] std::int64_t IntShl(std::int64_t a, std::int64_t count) noexcept;
[[nodiscard]] std::int64_t IntShr(std::int64_t a, std::int64_t count) noexcept;

// Real operators; floating-point faults found from the operands and the result.
[[nodiscard]] double RealAdd(double a, double b);
[[nodiscard]] double RealSub(double a, double b);
[[nodiscard]] double RealMul(double a, double b);
[[nodiscard]] double RealDiv(double a, double b);

// 15 significant digits; fixed for 0 and 1E-5 <= |x| < 1E15, else "1E20", "-2.5E-6".
[[nodiscard]] AnsiString FloatToStr(double X);
