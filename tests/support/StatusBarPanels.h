// A status bar's panels as the user sees them.
#pragma once

#include <QWidget>

namespace tvtest {

// Whether the widgets lie in their bar side by side, in order, each shown whole: none covers another or reaches
// past the bar's end.
template <typename Widgets>
bool SideBySide(const Widgets& widgets) {
  int right = -1;
  for (const QWidget* w : widgets) {
    const QRect r = w->geometry();
    if (!w->isVisible() || r.left() <= right || r.right() >= w->parentWidget()->width()) return false;
    right = r.right();
  }
  return true;
}

}  // namespace tvtest
