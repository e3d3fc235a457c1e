// Waiting in tests for what must happen. The guard only ends a hang: it lies far beyond what the slowest start
// on a loaded machine takes, and well inside ctest's time-out. A wait for what must not happen keeps a short
// window of its own instead.
#pragma once

#include <chrono>
#include <thread>

namespace tvtest {

inline constexpr std::chrono::milliseconds kHangGuard = std::chrono::minutes(2);
inline constexpr int kHangGuardMs = static_cast<int>(kHangGuard.count());

// Looks at cond every few milliseconds until it holds (true) or the guard runs out (false).
template <typename F>
bool Eventually(F cond, std::chrono::milliseconds guard = kHangGuard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tvtest
