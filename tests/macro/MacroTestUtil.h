// Shared helpers of the macro tests: CP932 literals and messages read back as UTF-8.
#pragma once

#include <functional>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/Strings.h"

namespace macrotest {

inline AnsiString S(std::u8string_view utf8) { return tv::Sjis(utf8); }
inline std::string U(const AnsiString& cp932) { return tv::SjisToUtf8(cp932); }

// The message of the Exception that fn raises, as UTF-8; "<no error>" when it returns.
inline std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return U(e.Message);
  }
  return "<no error>";
}

}  // namespace macrotest
