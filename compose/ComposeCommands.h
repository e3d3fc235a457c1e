// The compose window's commands that need no window: quoted paste, the work file, the command-line macros
// and the start of a tool.
#pragma once

#include <functional>
#include <string_view>

#include "compose/ComposeModel.h"
#include "platform/core/Strings.h"

namespace compose {

// Every line of text (CR, LF or CR LF end one; a last line without a break counts) gets ">" before it and
// CR LF after it; empty lines included.
[[nodiscard]] AnsiString QuoteText(const AnsiString& text);

// The text of a work file the external editor gave back. Editors here mostly save UTF-8: a file that starts
// with the UTF-8 byte-order mark, or is valid UTF-8 and not the CP932 text that was written, reads as UTF-8
// (without the mark); any other as CP932.
[[nodiscard]] WideString WorkFileText(const AnsiString& bytes, const AnsiString& written);

// DataRoot/work/temp/MailName.txt, and its directory.
[[nodiscard]] AnsiString WorkDir(const TComposeModel& model);
[[nodiscard]] AnsiString WorkFilePath(const TComposeModel& model);

// The program file's name without its directory.
[[nodiscard]] AnsiString ExeFileName();

// Expands %wq%, %path%, %dir%, %filename%, %drive%, %user%, %exename% and %exedir% without regard to case;
// the rest keeps its case. "%filename%" or "%path%" gives the mail its file stem first; "%path%" also has
// saveWork write the editor's text to the work file (its argument), which raises when it cannot.
[[nodiscard]] AnsiString ExpandCommandMacros(TComposeModel& model, const AnsiString& text,
                                             const std::function<void(const AnsiString& workFile)>& saveWork);

// Starts a tool: an executable file with the command split as its arguments and directory as its working
// directory; any other file goes to the desktop's opener. No shell sees the command. False when it cannot
// start (the file is missing, or the start failed).
[[nodiscard]] bool StartTool(const AnsiString& file, const AnsiString& command, const AnsiString& directory);

}  // namespace compose
