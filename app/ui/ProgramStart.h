// The steps of the program's start that come before the main window: names still spelled in CP932, and
// the data root's lock.
#pragma once

#include "platform/core/DataRoot.h"
#include "platform/core/Strings.h"

// Takes the data root's lock. When another running copy holds it, one message box says so and the result is
// false: the caller ends without touching the folder. A folder where no lock file can be made (read-only)
// is not refused: nothing could be written there anyway.
[[nodiscard]] bool LockDataRootOrExplain(tv::TDataRootLock& lock, const AnsiString& root);

// When names below root are still spelled in CP932 and respelling would change something, one message box
// says how many and asks to respell them. False on Cancel: the caller ends with nothing touched. True when there
// is nothing to change or on OK.
[[nodiscard]] bool AskToRespellCp932Names(const AnsiString& root);
// Respells them (never replacing a name; into an existing UTF-8 twin directory entry by entry) and reports the
// ones left alone in one message box.
void RespellCp932Names(const AnsiString& root);
