// The name of a message's attachment subdirectory, shared by the decoder and the mail store.
#pragma once

#include "platform/core/Strings.h"

class TQelMime;

// The Message-ID, or without one the DOS date of the Date as read (0 when it is missing; never the current
// time, so that the directory stays findable) followed by the bare From addresses, made safe as a file name.
// Callers must not use "", "." or "..".
[[nodiscard]] AnsiString AttachSubDirName(TQelMime& mime);
