// The warning list dialog: the lines of the pre-send checks, warnings first in red; continue or stop.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QColor>
#include <QDialog>

#include "platform/core/Strings.h"

class QLabel;
class QListWidget;
class QPalette;
class QPushButton;
class QToolButton;

class TWarningForm : public QDialog {
  Q_OBJECT
public:
  // Accepted (continue) only through 続行; 中止, Esc and the frame's close stop.
  TWarningForm(QWidget* owner, const std::vector<AnsiString>& lines);

  QListWidget* LB = nullptr;
  QPushButton* BTN_NEXT = nullptr;
  QPushButton* BTN_Cancel = nullptr;
  QToolButton* SB_Help = nullptr;
  QLabel* Label1 = nullptr;

  // Opens the help topic of a context number.
  std::function<void(int topic)> OnHelp;

  void LBDblClick();
  void SB_HelpClick();

  // Background and text colour of a row: kind 0 warning, else notice.
  [[nodiscard]] static std::pair<QColor, QColor> RowColors(int kind, bool selected, const QPalette& palette);
};
