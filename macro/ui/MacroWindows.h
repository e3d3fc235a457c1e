// Registers the macro list window and the macro editor as the program's macro entry points.
#pragma once

#include "platform/core/Strings.h"

// iniFileName: the program settings file both windows work on.
void RegisterMacroWindows(const AnsiString& iniFileName);
