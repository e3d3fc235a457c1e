// Case folding of CP932 text: ASCII-only for names, and the code page's own case forms for text.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/Strings.h"

namespace tv {

// Equal when ASCII letters are ignored in case; a double-byte character must match whole, so "ヂ" (83 61) never
// equals "ア" (83 41).
[[nodiscard]] bool SameTextNoCase(std::string_view a, std::string_view b) noexcept;
// The same folding as an order: negative, zero or positive; other bytes compare by unsigned value.
[[nodiscard]] int CompareTextNoCase(std::string_view a, std::string_view b) noexcept;

// The lower-case form of a double-byte character (lead * 256 + trail) as CP932: decoded, lower-cased and
// encoded back, so a duplicate code also becomes the code page's preferred one; the code itself when that
// form is not one double-byte character.
[[nodiscard]] std::uint16_t SjisLowerCode(std::uint16_t Code);
// The same for the upper-case form.
[[nodiscard]] std::uint16_t SjisUpperCode(std::uint16_t Code);

// Lower- or upper-cases CP932 text character by character (ASCII letters and the double-byte case forms:
// full-width Latin, Greek, Cyrillic, Roman numerals); the length never changes and a trail byte is never
// folded on its own, so "ア" stays "ア".
void LowerCaseCP932(AnsiString& S);
void UpperCaseCP932(AnsiString& S);

}  // namespace tv
