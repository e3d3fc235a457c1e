// Version texts: the program's file version and the operating system's version.
#pragma once

#include "platform/core/Strings.h"

// File version of the program. Only the program itself carries a version here (a build constant), so the
// file name is not examined.
[[nodiscard]] AnsiString GetFileVersionString(const AnsiString& fileName);

// Kernel version as "major.minor.build " followed by the release's remaining text; empty when unknown.
[[nodiscard]] AnsiString GetWindowsVersionString();

// The same from a kernel release text such as "6.1.0-18-amd64"; empty when it does not start with a number.
[[nodiscard]] AnsiString KernelReleaseToVersionString(const AnsiString& release);
