// Colours stay Windows values in settings ($00BBGGRR, or a system colour: top bit set plus the system colour
// index) and become QColor only where they are painted.
#pragma once

#include <cstdint>

#include <QColor>
#include <QPalette>

namespace tv {

inline constexpr std::int32_t kColorNone = 0x1FFFFFFF;
inline constexpr std::int32_t kColorDefault = 0x20000000;

// An invalid QColor for "none", "default" and unknown system colours: the caller keeps its own colour.
// System colours take the palette's role for them (the application's palette when none is given).
[[nodiscard]] QColor WinColorToQColor(std::int32_t color, const QPalette* palette = nullptr);
// The Windows value of an RGB colour (alpha dropped).
[[nodiscard]] std::int32_t QColorToWinColor(const QColor& color);

}  // namespace tv
