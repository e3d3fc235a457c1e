// What the main window needs of the macro language: run a file for a calling form, show the list window, show
// the editor. The macro binding registers them; until it does, the macro commands are disabled.
#pragma once

#include <functional>

#include "platform/core/Strings.h"

class QWidget;

struct TMacroEntryPoints {
  // Runs the macro file synchronously for the form (the binding is created and freed inside).
  std::function<void(QWidget* form, const AnsiString& fileName)> Execute;
  // True while a run is in progress (its commands are off until it ends).
  std::function<bool()> Running;
  // The modal macro list window (rewrites section Macro on OK) and the modal macro editor.
  std::function<void(QWidget* owner)> ShowList;
  std::function<void(QWidget* owner)> ShowEditor;
};

// The program's one set; empty members: not available yet.
[[nodiscard]] TMacroEntryPoints& MacroEntryPoints();

// Fills the set with the macro binding (the program does it before its main window is built).
void RegisterMacroBinding();
