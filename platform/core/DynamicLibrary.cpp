// Shared libraries opened by name, and the addresses of the code they export.
#include "platform/core/DynamicLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

#include "platform/core/CodePage.h"

namespace tv {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const AnsiString& name) {
  if (name.empty()) return nullptr;
  void* h = ::dlopen(SjisToUtf8(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  // The constructor is private, so std::make_unique could not reach it; only a non-null handle
  // gets this far, which the destructor relies on.
  return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h));
}

// Addresses handed out by FindSymbol and FindCode may dangle after this, so the object must
// outlive every use of them.
DynamicLibrary::~DynamicLibrary() { ::dlclose(handle_); }

void* DynamicLibrary::FindSymbol(const AnsiString& symbol) const {
  if (symbol.empty()) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, SjisToUtf8(symbol).c_str());
}

void* DynamicLibrary::FindCode(const AnsiString& symbol) const {
  void* p = FindSymbol(symbol);
  return p && IsExecutableAddress(p) ? p : nullptr;
}

bool IsExecutableAddress(const void* address) {
  struct TFind {
    std::uintptr_t Address;
    bool Found = false;
  } find{reinterpret_cast<std::uintptr_t>(address)};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        // A callback with captures would not convert to the C function pointer, so the query and
        // its answer travel through data.
        auto* f = static_cast<TFind*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
          // p_vaddr is relative to the load base: base 0x10000, p_vaddr 0x1000 and p_memsz 0x500
          // cover 0x11000 to 0x114ff, the end excluded.
          const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (f->Address >= start && f->Address < start + ph.p_memsz) {
            f->Found = true;
            // Non-zero ends the walk over loaded objects; 0 goes on to the next.
            return 1;
          }
        }
        return 0;
      },
      &find);
  return find.Found;
}

}  // namespace tv
