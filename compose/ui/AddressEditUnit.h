// The entry editor of the address-book window: one person's name, address, notes, URL, honorific and mark.
#pragma once

#include <initializer_list>

#include <QDialog>

#include "compose/AddressBook.h"
#include "platform/core/Strings.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// Before an entry's fields go into a CP932 page (and from there into mail headers): true when nothing in them
// (nor in more) would change, or the user lets them be stored anyway; on No the first field that would change
// takes the focus.
[[nodiscard]] bool AgreeToStoreFields(std::initializer_list<QLineEdit*> fields, const QString& more = QString());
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
