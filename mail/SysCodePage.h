// Conversions between the system code page (932) and wide text, for the mail engine's ANSI interfaces.
#pragma once

#include "platform/core/Strings.h"

[[nodiscard]] WideString SysToWide(const AnsiString& text);
[[nodiscard]] AnsiString WideToSys(const WideString& text);
