// A colour as settings and painting code keep it: a Windows RGB value ($00BBGGRR), a system colour (top bit
// set plus the system colour index) or one of the two special values. Shared by the settings helpers and the
// editor so both can be used in one unit.
#pragma once

#include <cstdint>

using TColor = std::int32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;
