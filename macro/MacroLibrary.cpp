// Library routines called from macros: the libraries of one run and the call through libffi.
#include "macro/MacroLibrary.h"

#include <ffi.h>

#include <algorithm>

#include "macro/MacroInterpreter.h"

// Calls a native routine with macro values in three stages. The library is looked up in the map
// and loaded on first use; a failed load is kept as null, so it is not tried again until Clear.
// Each record then becomes a libffi type and a value address, and the returned word is read as the
// result type asks. Too many arguments, or a failed lookup or preparation, give an all-zero
// result.
TLibraryCache::TResult TLibraryCache::Call(const AnsiString& Library, const AnsiString& Routine,
                                           std::vector<TVarStatus>& Args, std::uint8_t ResultType) {
  if (Args.size() > MaxArguments) return {};
  auto it = libraries_.find(Library);
  if (it == libraries_.end()) it = libraries_.emplace(Library, tv::DynamicLibrary::Load(Library)).first;
  if (!it->second) return {};
  void* code = it->second->FindCode(Routine);
  if (!code) return {};

  // Sized once and never grown: values holds addresses of elements of ints and pointers, which a
  // reallocation would leave dangling.
  const std::size_t n = Args.size();
  std::vector<ffi_type*> types(n);
  std::vector<void*> values(n);
  std::vector<std::int32_t> ints(n);
  std::vector<void*> pointers(n);
  std::vector<std::vector<char>> strings(n);
  for (std::size_t i = 0; i < n; ++i) {
    TVarStatus& a = Args[i];
    switch (a.VarType) {
      case vtReal: pointers[i] = &a.RealValue; break;
      case vtIntByAddress: pointers[i] = &a.IntValue; break;
      case vtString:
        // A 3-byte string gets 256 bytes, a 300-byte one 301, so the terminating zero always fits.
        strings[i].assign(std::max(a.StrValue.size() + 1, StringRoom), '\0');
        std::copy(a.StrValue.begin(), a.StrValue.end(), strings[i].begin());
        pointers[i] = strings[i].data();
        break;
      default:
        // 4294967297 is passed as 1.
        ints[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(a.IntValue)));
        types[i] = &ffi_type_sint32;
        values[i] = &ints[i];
        continue;
    }
    types[i] = &ffi_type_pointer;
    values[i] = &pointers[i];
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(n), &ffi_type_pointer, types.data()) != FFI_OK)
    return {};
  ffi_arg returned = 0;
  ffi_call(&cif, reinterpret_cast<void (*)()>(code), &returned, values.data());
  // Read now: the address may point into an argument's copy, which ends with this call.
  const auto address = static_cast<std::uintptr_t>(returned);
  TResult r;
  switch (ResultType) {
    case vtReal: r.Real = address ? *reinterpret_cast<const double*>(address) : 0.0; break;
    case vtString:
      if (address) r.Str = reinterpret_cast<const char*>(address);
      break;
    case vtIntByAddress: r.Int = address ? *reinterpret_cast<const std::int64_t*>(address) : 0; break;
    // Zero-extended: low bits FFFFFFFF give 4294967295, not -1.
    default: r.Int = static_cast<std::uint32_t>(address); break;
  }
  return r;
}
