// The first status panel yields to the others; its tooltip keeps what it cannot show.
#include "platform/ui/StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

namespace tv {

void AddFirstStatusPanel(QStatusBar& bar, QLabel& panel) {
  panel.setSizePolicy(QSizePolicy::Ignored, panel.sizePolicy().verticalPolicy());
  bar.addWidget(&panel, 1);
}

void SetStatusPanelText(std::span<QLabel* const> panels, int panel, const QString& text) {
  if (panel < 0 || static_cast<std::size_t>(panel) >= panels.size()) return;
  QLabel* label = panels[static_cast<std::size_t>(panel)];
  label->setText(text);
  if (panel == 0) label->setToolTip(text);
}

}  // namespace tv
