// The steps of the program's start that come before the main window: names still spelled in CP932, and
// the data root's lock.
#pragma once

#include <optional>
#include <string>

#include "platform/core/DataRoot.h"
#include "platform/core/Strings.h"

// Takes the data root's lock. When another running copy holds it, one message box says so and the result is
// false: the caller ends without touching the folder. A folder where no lock file can be made (read-only)
// is not refused: nothing could be written there anyway.
[[nodiscard]] bool LockDataRootOrExplain(tv::TDataRootLock& lock, const AnsiString& root);

// The data root of this start, ready for use: chosen (as tv::ChooseDataRoot), asked about names still in CP932
// there (AskToRespellCp932Names) before anything changes, then created or made its owner's only. On Cancel
// cancelled is set and the folder stays as it was, its mode included; nothing also when it cannot be created.
[[nodiscard]] std::optional<AnsiString> PrepareDataRootAsking(const std::string& exeDir, const char* xdgDataHome,
                                                              const char* home, bool& cancelled);

// When names below root are still spelled in CP932 and respelling would change something, one message box
// says how many and asks to respell them. False on Cancel: the caller ends with nothing touched. True when there
// is nothing to change or on OK.
[[nodiscard]] bool AskToRespellCp932Names(const AnsiString& root);
// Respells them (never replacing a name; into an existing UTF-8 twin directory entry by entry) and reports the
// ones left alone in one message box.
void RespellCp932Names(const AnsiString& root);
