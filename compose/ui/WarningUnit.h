// The warning settings dialog: the 22 switches of the pre-send checks as a check list.
#pragma once

#include <functional>

#include <QDialog>

#include "platform/core/Strings.h"

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

class TWarningSetForm : public QDialog {
  Q_OBJECT
public:
  // iniFile: the program settings file; the switches are read at creation and written only on OK.
  TWarningSetForm(QWidget* owner, AnsiString iniFile);

  QLabel* Label1 = nullptr;
  QListWidget* CLB = nullptr;
  QPushButton* BTN_OK = nullptr;
  QPushButton* BTN_Cancel = nullptr;
  QToolButton* BTN_HELP = nullptr;

  std::function<void(int topic)> OnHelp;

  void BTN_OKClick();

  // Switch keys in the dialog's order.
  [[nodiscard]] static const char* ItemKey(int item);
  static constexpr int kItems = 22;

private:
  AnsiString FIniFile;
};
