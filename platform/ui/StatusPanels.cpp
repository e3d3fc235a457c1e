// The first status panel yields to the others; its tooltip keeps what it cannot show.
#include "platform/ui/StatusPanels.h"

#include <QLabel>
#include <QStatusBar>

namespace tv {

void AddFirstStatusPanel(QStatusBar& bar, QLabel& panel) {
  panel.setSizePolicy(QSizePolicy::Ignored, panel.sizePolicy().verticalPolicy());
  bar.addWidget(&panel, 1);
}

void AddStatusPanel(QStatusBar& bar, QLabel& panel, int width) {
  // At least the width, else the text's: the layout gives a fixed item its size hint, held to the minimum.
  panel.setMinimumWidth(width);
  panel.setSizePolicy(QSizePolicy::Fixed, panel.sizePolicy().verticalPolicy());
  bar.addWidget(&panel);
}

void SetStatusPanelText(std::span<QLabel* const> panels, int panel, const QString& text) {
  if (panel < 0 || static_cast<std::size_t>(panel) >= panels.size()) return;
  QLabel* label = panels[static_cast<std::size_t>(panel)];
  label->setText(text);
  if (panel == 0) label->setToolTip(text);
}

}  // namespace tv
