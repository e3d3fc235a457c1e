// libFuzzer target of the MIME decoder (built with clang when TARVO_FUZZ is on).
#include <cstdio>
#include <cstdlib>

#include "../DecodeFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = decode_fuzz::DecodeOne(data, size);
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
