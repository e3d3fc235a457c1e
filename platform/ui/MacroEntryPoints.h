// The three ways into the macro windows and the interpreter. The menus of the main and compose windows call
// them; the macro side registers them at start (tests register fakes). An entry point not registered is
// empty, and the commands that need it stay disabled.
#pragma once

#include <functional>

#include "platform/core/Strings.h"

class QWidget;

namespace tv {

struct MacroEntryPoints {
  // Runs the macro file (full path, CP932) for the calling form and returns when it ended.
  std::function<void(QWidget* callingForm, const AnsiString& fileName)> RunFile;
  // Shows the macro list window modally; the section "Macro" is up to date when it returns.
  std::function<void(QWidget* owner)> ShowList;
  // Shows the macro editor window modally.
  std::function<void(QWidget* owner)> ShowEditor;
};

// The program's one set.
[[nodiscard]] MacroEntryPoints& MacroEntries();

}  // namespace tv
