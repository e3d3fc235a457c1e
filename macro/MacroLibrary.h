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

  // Calls Routine of Library with the formal records as arguments; 0 when the library cannot be loaded or
  // does not export Routine as code. Libraries stay loaded until Clear, so a returned address stays valid.
  std::uintptr_t Call(const AnsiString& Library, const AnsiString& Routine, std::vector<TVarStatus>& Args);
  void Clear() { libraries_.clear(); }

private:
  std::map<AnsiString, std::unique_ptr<tv::DynamicLibrary>> libraries_;  // null: could not be loaded
};
