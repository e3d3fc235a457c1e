// The steps of the program's start that come before the main window: the data root's lock.
#pragma once

#include "platform/core/DataRoot.h"
#include "platform/core/Strings.h"

// Takes the data root's lock. When another running copy holds it, one message box says so and the result is
// false: the caller ends without touching the folder. A folder where no lock file can be made (read-only)
// is not refused: nothing could be written there anyway.
[[nodiscard]] bool LockDataRootOrExplain(tv::TDataRootLock& lock, const AnsiString& root);
