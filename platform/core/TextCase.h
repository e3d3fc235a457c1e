// ASCII-only case folding of CP932 names that never folds the trail byte of a double-byte character.
#pragma once

#include "platform/core/Strings.h"

namespace tv {

// Equal when ASCII letters are ignored in case; a double-byte character must match whole, so "ヂ" (83 61) never
// equals "ア" (83 41).
[[nodiscard]] bool SameTextNoCase(const AnsiString& a, const AnsiString& b) noexcept;
// The same folding as an order: negative, zero or positive; other bytes compare by unsigned value.
[[nodiscard]] int CompareTextNoCase(const AnsiString& a, const AnsiString& b) noexcept;

}  // namespace tv
