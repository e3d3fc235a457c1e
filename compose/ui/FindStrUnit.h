// The find dialog "検索" on one editor: its search string and options, and the first search.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class TTextEditorEx;

class TFindStrForm : public QDialog {
  Q_OBJECT
public:
  explicit TFindStrForm(QWidget* owner);

  // The editor searched; set by the opener before the dialog is shown.
  TTextEditorEx* Editor = nullptr;
  QLineEdit* EDIT_STR = nullptr;
  QButtonGroup* RG = nullptr;  // 0 先頭から, 1 上へ, 2 下へ
  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_Cancel = nullptr, *BB_Help = nullptr;

  void FormShow();
  void EDIT_STRChange();
  void BTN_OKClick();
};
