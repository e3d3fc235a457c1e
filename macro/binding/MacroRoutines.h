// The application routines by kind, called by the binding's handlers with the routine's upper-case name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "macro/binding/TarvoMacro.h"

namespace macro_routines {

// Integer arguments narrowed to 32 bits, handles also refused when negative: a range error ends the run.
[[nodiscard]] std::int32_t IntArg(const TParamList& Argument, std::size_t K);
[[nodiscard]] std::int32_t HandleArg(const TParamList& Argument, std::size_t K);
[[nodiscard]] const AnsiString& StrArg(const TParamList& Argument, std::size_t K);
[[noreturn]] void RangeError();
[[noreturn]] void OverflowError();

using TProc = std::function<void(TTarvoMacro&, const TParamList&)>;
using TIntFunc = std::function<std::int32_t(TTarvoMacro&, const TParamList&)>;
using TStrFunc = std::function<AnsiString(TTarvoMacro&, const TParamList&)>;

[[nodiscard]] const std::map<AnsiString, TProc>& Procedures();
[[nodiscard]] const std::map<AnsiString, TIntFunc>& IntFunctions();
[[nodiscard]] const std::map<AnsiString, TStrFunc>& StrFunctions();

// A profile file name: one without a directory lives in the data root; "\" separators become "/".
[[nodiscard]] AnsiString ProfilePath(const TTarvoMacro& Macro, const AnsiString& Name);
// The program's executable.
[[nodiscard]] AnsiString ProgramPath();

}  // namespace macro_routines
