// A pop-up menu shown at a screen point, waiting for the user's choice. Under a DialogScript nothing is shown:
// the call is recorded (dkModal, caption "popup", the item texts one per line) and the answer is the 1-based
// position of the chosen item, 0 for none.
#pragma once

#include <QPoint>

class QAction;
class QMenu;

namespace tv {

// The chosen item, or nullptr when the menu was dismissed.
[[nodiscard]] QAction* PopupMenu(QMenu& menu, const QPoint& at);

}  // namespace tv
