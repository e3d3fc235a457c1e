// What a macro reaches outside the interpreter: processes, the shell, boxes, collation and the message pump.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Strings.h"

// The wait of the built-in procedure Pause, handed to the host: Done() once the run is resumed or aborted;
// Block() sleeps until then without pumping; the wake hook is called (from the resuming or aborting thread)
// when Done() turns true; Resume() resumes the run, for a host where nothing else could.
class TPauseWait {
public:
  virtual ~TPauseWait() = default;
  [[nodiscard]] virtual bool Done() const = 0;
  virtual void Block() = 0;
  virtual void SetOnWake(std::function<void()> Wake) = 0;
  virtual void Resume() = 0;
};

// The host side of the built-in routines that leave the interpreter. The defaults are headless: processes
// and documents through platform/core, boxes answered as cancelled, byte-order collation, no pump.
class TMacroServices {
public:
  virtual ~TMacroServices() = default;

  // Starts "Path" CmdLine without a shell: 0 when nothing started; with Wait = -1 the exit code (128 +
  // the signal when a signal ended it), otherwise -1 at once.
  virtual std::int64_t Exec(const AnsiString& Path, const AnsiString& CmdLine, std::int64_t Wait);
  // Opens Path: 42 started, 2 not found, 31 when the opener cannot start.
  virtual std::int64_t Shell(const AnsiString& Path, const AnsiString& CmdLine);
  // The Win32 button id (1-7) of the answer; closing gives the cancelling one.
  virtual int MessageBox(const AnsiString& Text, const AnsiString& Caption, std::uint32_t Flags);
  // The text entered on OK, Default otherwise.
  virtual AnsiString InputBox(const AnsiString& Caption, const AnsiString& Prompt, const AnsiString& Default);
  // -1, 0 or 1; 0 only for equal strings.
  virtual int CompareStr(const AnsiString& S1, const AnsiString& S2);
  // Lets the application process its pending messages.
  virtual void ProcessMessages() {}
  // Waits for the end of a Pause.
  virtual void WaitPaused(TPauseWait& Wait) { Wait.Block(); }
};

// The answer of a message box closed without choosing: Cancel, else No, else Abort, else OK.
[[nodiscard]] int MessageBoxCancelResult(std::uint32_t Flags) noexcept;
// The services every interpreter starts with.
[[nodiscard]] TMacroServices& DefaultMacroServices();
