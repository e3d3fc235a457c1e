// The process's peak resident memory since a reset, for tests that bound what a hostile peer can cost.
#pragma once

#include <fstream>
#include <string>

namespace tvtest {

// AddressSanitizer keeps freed memory in quarantine, so a peak there says nothing about what the code holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPeakMemoryMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPeakMemoryMeaningful = false;
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif
#else
inline constexpr bool kPeakMemoryMeaningful = true;
#endif

// A /proc/self/status field in kB; -1 when it cannot be read.
inline long ProcStatusKb(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Starts a measurement: the peak is set back to the resident size now, which is returned (kB); -1 when the
// system does not allow it.
inline long ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5" << std::flush;
  if (!out) return -1;
  return ProcStatusKb("VmRSS");
}

// How far the peak rose above `base` (from ResetPeakMemory), in MB.
inline long PeakGrowthMb(long base) { return (ProcStatusKb("VmHWM") - base) / 1024; }

}  // namespace tvtest
