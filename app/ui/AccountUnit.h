// The account settings dialog: server, user and delete settings of the current account's file.
#pragma once

#include <QDialog>

#include "platform/core/Strings.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class TXorScrambler;

class TAccountForm : public QDialog {
  Q_OBJECT
public:
  // Edits root/<account>/<account>.ini; scrambler: the main window's.
  TAccountForm(const AnsiString& rootDir, const AnsiString& account, TXorScrambler& scrambler,
               QWidget* parent = nullptr);

  QTabWidget* PC = nullptr;
  QWidget *TS_1 = nullptr, *TS_2 = nullptr;
  QGroupBox *GB_SMTP = nullptr, *GB_POP = nullptr, *GB_USER = nullptr;
  QLineEdit *LE_SMTP = nullptr, *LE_Pop = nullptr, *LE_User = nullptr, *LE_Pass = nullptr, *LE_Address = nullptr;
  QLineEdit *EDIT_SMTPPORT = nullptr, *EDIT_POPPORT = nullptr;
  QLabel *LB_SMTPPORT = nullptr, *Label1 = nullptr;
  QPushButton *BTN_SMTPPORT = nullptr, *BTN_POPPORT = nullptr;
  QCheckBox *CB_SMTP = nullptr, *CB_POP = nullptr, *CB_APOP = nullptr, *CB_Encode = nullptr;
  QGroupBox* RadioGroup1 = nullptr;
  QRadioButton* RadioItems[3] = {};
  QSpinBox* SpinEdit1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_Cancel = nullptr, *BB_Help = nullptr;

  void FormShow();
  void LoadAccount();
  // Throws Exception when the file cannot be written.
  void SaveAccount();
  void BTN_OKClick();
  // Both ports must be numbers in 1-65535; otherwise a box names the field, which gets the focus.
  [[nodiscard]] bool ValidatePorts();
  void BTN_CancelClick();
  void BTN_SMTPPORTClick();
  void BTN_POPPORTClick();
  void RadioGroup1Click();
  void BB_HelpClick();
  void UpdateDeleteDaysEnabled();
  // Index of the chosen delete option, -1 when none.
  [[nodiscard]] int RadioGroup1ItemIndex() const;
  void SetRadioGroup1ItemIndex(int index);
  // The help page of the shown tab: 17 for the first, 18 for the second.
  [[nodiscard]] int HelpContext() const;

protected:
  void showEvent(QShowEvent* event) override;

private:
  AnsiString FRootDir;
  AnsiString FAccount;
  TXorScrambler& FScrambler;
  bool FLoaded = false;
};
