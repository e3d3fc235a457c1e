// The application side of the macro services: boxes through platform/ui, collation by the user's locale,
// the message pump and the local event loop of Pause.
#pragma once

#include "macro/MacroServices.h"

class TMacroUiServices : public TMacroServices {
public:
  int MessageBox(const AnsiString& Text, const AnsiString& Caption, std::uint32_t Flags) override;
  AnsiString InputBox(const AnsiString& Caption, const AnsiString& Prompt, const AnsiString& Default) override;
  int CompareStr(const AnsiString& S1, const AnsiString& S2) override;
  // Runs the UI-thread queue and Qt's pending events.
  void ProcessMessages() override;
  // A local event loop until the run is resumed or aborted.
  void WaitPaused(TPauseWait& Wait) override;
};

// CP932 texts in the user's collation (Japanese under the C or POSIX locale); strings the collation calls
// equal but that differ are ordered by code point, so only equal strings give 0. -1, 0 or 1.
[[nodiscard]] int CollateCP932(const AnsiString& S1, const AnsiString& S2);

// For hosts without windows (p2srun, benchmarks): boxes answered as cancelled, the locale's collation and
// the application's pump.
class TMacroHeadlessServices : public TMacroServices {
public:
  int CompareStr(const AnsiString& S1, const AnsiString& S2) override { return CollateCP932(S1, S2); }
  void ProcessMessages() override;
};
