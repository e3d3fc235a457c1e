// libFuzzer target of the pipelined POP3 answer reader (built with clang when TARVO_FUZZ is on).
#include <cstdio>
#include <cstdlib>

#include "../Pop3ReaderFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = pop3_reader_fuzz::ReadOne(data, size, std::chrono::milliseconds(200));
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
