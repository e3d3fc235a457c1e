// The panels of a window's status bar: labels of fixed widths after a first one that takes the room they leave.
#pragma once

#include <span>

#include <QString>

class QLabel;
class QStatusBar;

namespace tv {

// Adds the first panel to the bar. It takes the room the fixed panels, the bar's own spacing and what is added at
// the bar's right end (the note of a running macro) leave, so that none of them is covered, and its text never
// widens it.
void AddFirstStatusPanel(QStatusBar& bar, QLabel& panel);

// Adds a panel of the given width after the first; a text wider than that widens it (a count of any size is
// shown whole) and the first panel yields the room.
void AddStatusPanel(QStatusBar& bar, QLabel& panel, int width);

// Shows text in a panel; nothing when there is no such panel. The first panel's text may be wider than its room
// (a transfer's last word, a long hint): its tooltip holds it whole.
void SetStatusPanelText(std::span<QLabel* const> panels, int panel, const QString& text);

}  // namespace tv
