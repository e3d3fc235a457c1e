// Repaint planning after an edit.
#include "editor/TextEditorScreen.h"

#include <algorithm>
#include <cstdlib>

#include "editor/TextEditorScreenStrings.h"

void TTextEditorScreen::Update() {
  TTextEditorScreenStrings* s = Editor.ScreenStrings();
  if (s == nullptr || !s->UpdatePending) return;
  const std::int32_t F = s->UpdateFirstRow;
  const std::int32_t D = s->UpdateNewCount - s->UpdateOldCount;
  const std::int32_t V = Editor.VisibleRowCount();
  const std::int32_t L = F + s->UpdateNewCount + std::max(0, s->UpdateParsedCount - s->UpdateNewCount);
  const std::int32_t lastRow = s->Count() - 1;
  if (std::abs(D) <= V) {
    if (D != 0) {
      Editor.InvalidateRows(F, L - 1);
      if (Editor.ImagebarVisible()) Editor.ScrollImagebarRows(L, D);
      Editor.ScrollTextRows(L, D);
      if (L > lastRow) Editor.InvalidateRows(L, L + 1);
    } else {
      Editor.InvalidateRows(F, L > lastRow ? L + 1 : L - 1);
    }
    const TLeftbarNumbers mode = Editor.LeftbarNumbers();
    // Row numbers change where the row count changed (the partly shown row at the bottom included);
    // line numbers shift down to the bottom of the view, also when the edit lies above it.
    if (mode == TLeftbarNumbers::nmLine ||
        (mode == TLeftbarNumbers::nmRow && D != 0 && std::min(s->Count(), s->Count() - D) <= Editor.TopRow() + V + 1))
      Editor.InvalidateLeftbar(L, std::max(F, Editor.TopRow()) + V);
  } else {
    Editor.InvalidateClient();
  }
}
