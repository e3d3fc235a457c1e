// The list, tree and options settings dialogs of the main window. Each reads its keys when created and writes
// them on OK; the list and tree dialogs also apply them to the main window at once, the options only store
// (the main window reads them at start, at each resize and at each tray double click).
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TColorComboBox;
class TCuteButton;
class TFontNameComboBox;
class TTarvoVoskMainForm;

class TListSetForm : public QDialog {
  Q_OBJECT
public:
  explicit TListSetForm(TTarvoVoskMainForm& main);

  TCuteButton* CuteButton1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_Cancel = nullptr, *BB_Help = nullptr;

  void FormCreate();
  void CuteButton1Click();
  void BTN_OKClick();
  void BTN_CancelClick();
  void BB_HelpClick();

private:
  TTarvoVoskMainForm& FMain;
};

class TTreeSetForm : public QDialog {
  Q_OBJECT
public:
  explicit TTreeSetForm(TTarvoVoskMainForm& main);

  QListWidget* ListBox1 = nullptr;
  TColorComboBox* ColorComboBox1 = nullptr;
  TFontNameComboBox* FontBox = nullptr;
  QSpinBox* SpinEdit2 = nullptr;
  QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_Cancel = nullptr, *BB_Help = nullptr;

  void FormCreate();
  void ListBox1Click();
  void ColorComboBox1Change();
  void BTN_OKClick();
  void BTN_CancelClick();
  void BB_HelpClick();
  // Text, background and unread colour, in the order of ListBox1.
  [[nodiscard]] const std::array<std::int32_t, 3>& Colors() const { return FColors; }

private:
  TTarvoVoskMainForm& FMain;
  std::array<std::int32_t, 3> FColors{};
};

class TOptionSetForm : public QDialog {
  Q_OBJECT
public:
  explicit TOptionSetForm(TTarvoVoskMainForm& main);

  QTabWidget* PageControl = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QSpinBox *SpinEdit1 = nullptr, *SpinEdit2 = nullptr, *SpinEdit3 = nullptr, *SpinEdit4 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  QFrame *TreeShape = nullptr, *listShape = nullptr, *MessShape = nullptr;
  // The percentage fields: at most two digits, 1..99; an emptied one becomes 1.
  QLineEdit *SpinEdit5 = nullptr, *SpinEdit6 = nullptr, *SpinEdit7 = nullptr, *SpinEdit8 = nullptr;
  QCheckBox* Lock = nullptr;
  QButtonGroup* TrayGroup = nullptr;
  QPushButton *OkBtn = nullptr, *CancelBtn = nullptr, *BB_Help = nullptr;

  void FormCreate();
  void ComboBox1Change();
  void Button1Click();
  void Button2Click();
  void OkBtnClick();
  void CancelBtnClick();
  void BB_HelpClick();
  [[nodiscard]] int HelpContext() const;

private:
  // The partner of a percentage field takes 100 minus its value.
  void PairChange(QLineEdit* changed, QLineEdit* partner);

  TTarvoVoskMainForm& FMain;
  bool FPairing = false;
};
