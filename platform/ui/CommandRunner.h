// Runs one user command so that nothing it throws leaves a Qt handler: an Exception becomes the standard
// error message box, the silent abort ends the command without one.
#pragma once

#include <functional>
#include <utility>

#include "platform/core/Strings.h"

namespace tv {

// Runs command; returns false when it ended by an exception (a message was shown, or the silent abort).
bool RunCommand(const std::function<void()>& command);

// A slot that runs fn through RunCommand, whatever arguments the signal carries.
template <class Fn>
[[nodiscard]] auto Command(Fn fn) {
  return [fn = std::move(fn)](auto&&...) { (void)RunCommand(fn); };
}

}  // namespace tv
