// Library routines called from macros: the libraries of one run and the call through libffi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/DynamicLibrary.h"
#include "platform/core/Strings.h"

struct TVarStatus;

// Calling convention (64-bit Linux, the platform's default ABI): I is an int32_t by value (the low 32 bits),
// R a double*, S a char* to a zero-filled copy of at least 256 bytes, L an int64_t*. The routine returns a
// pointer-wide integer. Nothing is copied back into the program's variables.
class TLibraryCache {
public:
  static constexpr std::size_t MaxArguments = 32;
  static constexpr std::size_t StringRoom = 256;

  // What a routine returned, read at once by the result letter: an I result is the low 32 bits, unsigned;
  // R, S and L results are read at the returned address (0 gives 0, 0.0 or '').
  struct TResult {
    std::int64_t Int = 0;
    double Real = 0.0;
    AnsiString Str;
  };
  // Calls Routine of Library with the formal records as arguments; all zero when the library cannot be
  // loaded or does not export Routine as code. Libraries stay loaded until Clear.
  TResult Call(const AnsiString& Library, const AnsiString& Routine, std::vector<TVarStatus>& Args,
               std::uint8_t ResultType);
  void Clear() { libraries_.clear(); }

private:
  std::map<AnsiString, std::unique_ptr<tv::DynamicLibrary>> libraries_;  // null: could not be loaded
};
