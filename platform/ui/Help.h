// The help opener: a help file name and a context number become one of the program's own HTML pages, which the
// desktop's browser shows.
#pragma once

#include <functional>

#include "platform/core/Strings.h"

namespace tv {

// The folder that holds one folder of pages per help file. By default the first that exists of: "help" beside
// the executable, "../share/tarvo/help" from it, and the source tree's resources/help.
void SetHelpRoot(const AnsiString& dir);
[[nodiscard]] AnsiString HelpRoot();

// The page of a context: <root>/<help file's name without extension, lower case>/<context>.html, or the
// folder's index.html when the context has no page; empty when neither exists.
[[nodiscard]] AnsiString HelpPage(const AnsiString& helpFile, int context);

// Shows the page in the browser. Without a page, or when the browser cannot be started, a box captioned "err"
// says "ヘルプファイルが見つかりません"; then false.
bool OpenHelp(const AnsiString& helpFile, int context);

// The program's own help file.
inline constexpr const char* kProgramHelpFile = "Tarvo.hlp";

// Tests: what the browser is handed (a path; returns whether it started). Empty: the desktop's opener.
void SetHelpBrowserForTests(std::function<bool(const AnsiString& page)> browser);

}  // namespace tv
