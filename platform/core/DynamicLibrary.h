// Shared libraries opened by name, and the addresses of the code they export.
#pragma once

#include <memory>

#include "platform/core/Strings.h"

namespace tv {

class DynamicLibrary {
public:
  // A dlopen name or path (CP932), bound at once and kept local; null when it cannot be loaded.
  [[nodiscard]] static std::unique_ptr<DynamicLibrary> Load(const AnsiString& name);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported routine; null when the name is missing or does not lie in executable code
  // (a data object or a thread-local must never be jumped into).
  [[nodiscard]] void* FindCode(const AnsiString& symbol) const;
  // The address of any exported name, data included; null when missing.
  [[nodiscard]] void* FindSymbol(const AnsiString& symbol) const;

private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// True when address lies in an executable segment of a loaded object.
[[nodiscard]] bool IsExecutableAddress(const void* address);

}  // namespace tv
