// Reading what a probe program wrote: its working directory, then its arguments, each ended by a NUL.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tvtest {

// Waits up to 3 s for the probe's file; empty when it never came.
inline std::vector<std::string> WaitForProbe(const std::string& path) {
  for (int i = 0; i < 300; ++i) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::vector<std::string> parts;
      std::size_t start = 0;
      for (std::size_t nul = text.find('\0'); nul != std::string::npos; nul = text.find('\0', start)) {
        parts.push_back(text.substr(start, nul - start));
        start = nul + 1;
      }
      return parts;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace tvtest
