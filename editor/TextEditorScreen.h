// Plans the repaint after an edit of the row store: which rows to invalidate and how far to scroll.
#pragma once

#include "editor/TextEditorHost.h"

class TTextEditorScreen {
public:
  explicit TTextEditorScreen(TTextEditorHost& Editor) : Editor(Editor) {}
  TTextEditorScreen(const TTextEditorScreen&) = delete;
  TTextEditorScreen& operator=(const TTextEditorScreen&) = delete;
  virtual ~TTextEditorScreen() = default;
  // Runs from the editor's change handler; does nothing unless the store has an update pending.
  virtual void Update();
  TTextEditorHost& Editor;
};
