// Reading what a probe program wrote: its working directory, then its arguments, each ended by a NUL.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/HangGuard.h"

namespace tvtest {

// Waits for the probe's file; empty when it never came.
inline std::vector<std::string> WaitForProbe(const std::string& path) {
  std::vector<std::string> parts;
  (void)Eventually([&] {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t start = 0;
    for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
      parts.push_back(text.substr(start, nul - start));
      start = nul + 1;
    }
    return true;
  });
  return parts;
}

}  // namespace tvtest
