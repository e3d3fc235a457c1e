// Pixel checks of an editor as a user sees it: is a selection told apart from the text around it, does a
// colour appear on a row.
#pragma once

#include <QColor>
#include <QImage>

#include "editor/widget/TextEditorEx.h"

namespace tvtest {

// Puts "abcdabcd" into the editor, selects the first four characters (as a search hit: shown in the
// editor's hit style) and compares their cells with the next four, the same letters unselected: true when
// the two blocks differ.
inline bool SelectionShows(TTextEditorEx& editor, bool asHit = false) {
  editor.Lines().SetTextStr("abcdabcd");
  editor.SetSelStart(0);
  if (asHit)
    editor.SetHitSelLength(4);
  else
    editor.SetSelLength(4);
  const QImage image = editor.RenderImage();
  const int x = editor.LeftMarginWidth(), y = editor.TopMarginHeight();
  const int w = 4 * editor.ColWidth(), h = editor.RowHeight();
  return image.copy(x, y, w, h) != image.copy(x + w, y, w, h);
}

// Whether a pixel of the given row of text (from 0) has exactly colour c.
inline bool RowHasColour(TTextEditorEx& editor, int row, const QColor& c) {
  const QImage image = editor.RenderImage();
  const int top = editor.TopMarginHeight() + row * editor.RowHeight();
  for (int y = top; y < top + editor.RowHeight() && y < image.height(); ++y)
    for (int x = editor.LeftMarginWidth(); x < image.width(); ++x)
      if (image.pixelColor(x, y) == c) return true;
  return false;
}

}  // namespace tvtest
