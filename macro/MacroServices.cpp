// Headless defaults of the services a macro reaches outside the interpreter.
#include "macro/MacroServices.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/CodePage.h"
#include "platform/core/Process.h"

// Starts processes and opens documents for real, but answers dialogs at once without showing
// anything. Exec blocks only when Wait is -1 and then returns the exit code as an unsigned 32-bit
// number; otherwise it returns -1 immediately, and 0 if a process error is thrown. Shell chooses
// between running a file and opening it, while the dialog methods return fixed or default answers.
std::int64_t TMacroServices::Exec(const AnsiString& Path, const AnsiString& CmdLine, std::int64_t Wait) {
  try {
    tv::ChildProcess child = tv::Spawn(tv::SplitCommandLine("\"" + Path + "\" " + CmdLine));
    if (Wait == -1) return static_cast<std::uint32_t>(child.Wait());
    return -1;  // the child is let go; it is reaped in the background
  } catch (const tv::ProcessError&) {
    return 0;
  }
}

std::int64_t TMacroServices::Shell(const AnsiString& Path, const AnsiString& CmdLine) {
  // The file checks use the UTF-8 form; Spawn and OpenDocument receive Path as given.
  const std::string file = tv::SjisToUtf8(Path);
  struct stat st {};
  const bool exists = !file.empty() && ::stat(file.c_str(), &st) == 0;
  // Directories usually carry execute permission too, so the regular-file test is what sends them
  // on to OpenDocument.
  if (exists && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) {
    try {
      std::vector<AnsiString> argv = tv::SplitArguments(CmdLine);
      argv.insert(argv.begin(), Path);
      (void)tv::Spawn(argv);
      return 42;
    } catch (const tv::ProcessError&) {
      return 31;
    }
  }
  // A colon counts only when no such file exists. A missing path without one returns 2.
  const bool url = Path.find(':') != AnsiString::npos && !exists;
  if (!exists && !url) return 2;
  return tv::OpenDocument(Path) ? 42 : 31;
}

int MessageBoxCancelResult(std::uint32_t Flags) noexcept {
  // The low four bits select the button set: 0x24 gives 4 and so returns 7.
  switch (Flags & 0xF) {
    case 1: case 3: case 5: return 2;  // OK/Cancel, Yes/No/Cancel, Retry/Cancel
    case 2: return 3;                  // Abort/Retry/Ignore
    case 4: return 7;                  // Yes/No
    default: return 1;
  }
}

int TMacroServices::MessageBox(const AnsiString&, const AnsiString&, std::uint32_t Flags) {
  return MessageBoxCancelResult(Flags);
}

AnsiString TMacroServices::InputBox(const AnsiString&, const AnsiString&, const AnsiString& Default) {
  return Default;
}

int TMacroServices::CompareStr(const AnsiString& S1, const AnsiString& S2) {
  const int c = S1.compare(S2);
  // Reduces the result of compare, of which only the sign matters, to -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

TMacroServices& DefaultMacroServices() {
  // Built on the first call and shared by all callers.
  static TMacroServices services;
  return services;
}
