// The add-sender dialog: appends the sender of the mail selected in the main window to a chosen page.
#pragma once

#include <QDialog>

#include "compose/AddressBook.h"
#include "platform/core/Strings.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class TSenderToForm : public QDialog {
  Q_OBJECT
public:
  TSenderToForm(QWidget* owner, const AnsiString& dataRoot, const AnsiString& account);

  QLineEdit *LE_NAME = nullptr, *LE_ADDRESS = nullptr, *LE_NOTES = nullptr;
  QComboBox* CB_PAGE = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;

  // Appends the entry to the chosen page and closes; an account without pages gets its first page ("アドレス帳")
  // for it. Text CP932 cannot hold, or a page that is missing or cannot be written, keeps the dialog open instead.
  void OKBtnClick();

private:
  TAddressBookPages FPages;
  bool FNewPage = false;  // the one page listed is still to be made
};
