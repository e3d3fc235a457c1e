// The entry editor of the address-book window: one person's name, address, notes, URL, honorific and mark.
#pragma once

#include <QDialog>

#include "compose/AddressBook.h"
#include "platform/core/Strings.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The text of a field in CP932. When CP932 cannot hold it a box captioned "err" names the field, the field takes
// the focus and the result is false.
[[nodiscard]] bool FieldToSjis(QWidget* field, const QString& text, const QString& fieldName, AnsiString& out);
// A field's empty text: the box captioned "err" and the focus on the field.
void FieldMessage(QWidget* field, const QString& text);

class TAddressEditForm : public QDialog {
  Q_OBJECT
public:
  // editing: the caption "アドレスの編集", else "アドレスの追加".
  TAddressEditForm(QWidget* owner, bool editing);

  QLineEdit *LE_NAME = nullptr, *LE_ADDRESS = nullptr, *LE_NOTES = nullptr, *LE_URL = nullptr;
  QComboBox* CB_MARK = nullptr;
  QComboBox* CB_TITLE = nullptr;
  QPushButton *OKBtn = nullptr, *CancelBtn = nullptr, *HelpBtn = nullptr;

  // The honorifics the editor offers.
  static const char8_t* const kTitles[12];

  void SetEntry(const TAddressEntry& entry);
  // The fields in CP932; no mark chosen gives 0. Valid after an accepted OK.
  [[nodiscard]] TAddressEntry Entry() const;
  // Checks the fields (empty name or address, text CP932 cannot hold); a failure shows its message, focuses the
  // field and keeps the editor open.
  void OKBtnClick();
};
