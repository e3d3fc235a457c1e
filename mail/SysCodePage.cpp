// Conversions between the system code page and wide text, through the platform's code-page layer.
#include "mail/SysCodePage.h"

#include "platform/core/CodePage.h"

WideString SysToWide(const AnsiString& text) { return tv::ToWide(tv::kSystemCodePage, text); }

AnsiString WideToSys(const WideString& text) { return tv::FromWide(tv::kSystemCodePage, text); }
