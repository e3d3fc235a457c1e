// The help opener: a help file name and a context number become one of the program's own HTML pages, which the
// desktop's browser shows; the other documents the installation provides beside them.
#pragma once

#include <functional>

#include <QString>

#include "platform/core/Strings.h"

namespace tv {

// The folder of the program's own documents for an executable in exeDir: exeDir itself when it holds "help" (a
// portable copy), else "../share/tarvo" from it when that holds "help" (an installation, and the build tree,
// laid out the same way). Empty when neither does. Never the source checkout.
[[nodiscard]] AnsiString ProgramDocDir(const AnsiString& exeDir);

// The folder that holds one folder of pages per help file: ProgramDocDir of the running executable + "/help",
// unless set (tests).
void SetHelpRoot(const AnsiString& dir);
[[nodiscard]] AnsiString HelpRoot();

// A document of the installation beside the help folder ("Readme.txt", "History.txt"); empty when missing.
[[nodiscard]] AnsiString ProgramDocument(const AnsiString& name);

// The page of a context: <root>/<help file's name without extension, lower case>/<context>.html, or the
// folder's index.html when the context has no page; empty when neither exists.
[[nodiscard]] AnsiString HelpPage(const AnsiString& helpFile, int context);

// Shows the page in the browser. Without a page a box captioned "err" says "ヘルプファイルが見つかりません"; when
// no browser can show it (the desktop's opener is missing or finds nothing), a box says so. False when the page
// is missing or the opener could not start.
bool OpenHelp(const AnsiString& helpFile, int context);

// The program's own help file.
inline constexpr const char* kProgramHelpFile = "Tarvo.hlp";

// Tests: what the browser is handed (a path; returns whether it started). Empty: the desktop's opener.
void SetHelpBrowserForTests(std::function<bool(const AnsiString& page)> browser);

}  // namespace tv
