// The entry editor of the address-book window.
#include "compose/ui/AddressEditUnit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "compose/ui/AddressBookUnit.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

// Edits one address entry through a form whose widgets hold all of its state. SetEntry copies an
// entry into them and Entry builds a new one from whatever they show at that moment. OK runs
// through OKBtnClick, which accepts the dialog only after the required fields and the character
// check have passed. The free functions above the form do the asking and move the focus to the
// field concerned.
const char8_t* const TAddressEditForm::kTitles[12] = {u8"様",   u8"殿",     u8"先生", u8"社長",
                                                      u8"専務", u8"部長",   u8"課長", u8"係長",
                                                      u8"リーダー", u8"さん", u8"くん", u8"ちゃん"};

// The focus moves only after the box has returned, so the user lands in the field to correct. A
// null field gives a box without a parent and no focus change.
void FieldMessage(QWidget* field, const QString& text) {
  (void)tv::MessageBox(field ? field->window() : nullptr, text, QStringLiteral("err"), tv::TMsgDlgType::mtWarning,
                       tv::mbOK);
  if (field) field->setFocus();
}

// Joins every field's text with more, so one question covers them all. An empty list gives the
// question no parent window.
bool AgreeToStoreFields(std::initializer_list<QLineEdit*> fields, const QString& more) {
  QString typed = more;
  for (const QLineEdit* f : fields) typed += f->text();
  QWidget* dialog = fields.size() > 0 ? (*fields.begin())->window() : nullptr;
  if (tv::AgreeToStore(dialog, Q8(u8"アドレス帳"), QString(), typed)) return true;
  // Looks at each field on its own, as the joined text cannot tell which one was affected. When
  // only more would change, no field matches and the focus stays where it was.
  for (QLineEdit* f : fields)
    if (!tv::ReplacedCharacters(f->text()).isEmpty()) {
      f->setFocus();
      break;
    }
  return false;
}

TAddressEditForm::TAddressEditForm(QWidget* owner, bool editing) : QDialog(owner) {
  setObjectName(QStringLiteral("AddressEditForm"));
  setWindowTitle(editing ? Q8(u8"アドレスの編集") : Q8(u8"アドレスの追加"));
  auto* form = new QFormLayout;
  auto edit = [this, form](QLineEdit*& e, const char* name, const char8_t* label) {
    e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    form->addRow(Q8(label), e);
  };
  edit(LE_NAME, "LE_NAME", u8"名前 (&N)");
  edit(LE_ADDRESS, "LE_ADDRESS", u8"アドレス (&A)");
  edit(LE_NOTES, "LE_NOTES", u8"備考 (&E)");
  edit(LE_URL, "LE_URL", u8"関連 URL (&U)");
  CB_MARK = new QComboBox(this);
  CB_MARK->setObjectName(QStringLiteral("CB_MARK"));
  // Items go in from 0 to 5, so an item's index is the mark itself; SetEntry and Entry rely on
  // that.
  for (int i = 0; i <= 5; ++i) CB_MARK->addItem(AddressMarkIcon(i), QString::number(i));
  // The first item added to an empty combo box becomes current, so the choice is cleared
  // explicitly.
  CB_MARK->setCurrentIndex(-1);
  form->addRow(Q8(u8"マーク (&M)"), CB_MARK);
  CB_TITLE = new QComboBox(this);
  CB_TITLE->setObjectName(QStringLiteral("CB_TITLE"));
  CB_TITLE->setEditable(true);
  for (const char8_t* t : kTitles) CB_TITLE->addItem(Q8(t));
  CB_TITLE->setCurrentIndex(-1);
  CB_TITLE->setEditText(QString());
  form->addRow(Q8(u8"敬称 (&H)"), CB_TITLE);

  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(Q8(u8"キャンセル"), this);
  HelpBtn = new QPushButton(Q8(u8"ヘルプ (&H)"), this);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { (void)tv::OpenHelp(tv::kProgramHelpFile, 85); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // Taken last, because the size hint needs the finished layout; a hint of 300 by 250 becomes 360
  // by 250.
  setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

void TAddressEditForm::SetEntry(const TAddressEntry& e) {
  LE_NAME->setText(tv::ToQ(e.Name));
  LE_ADDRESS->setText(tv::ToQ(e.Address));
  LE_NOTES->setText(tv::ToQ(e.Notes));
  LE_URL->setText(tv::ToQ(e.Url));
  CB_TITLE->setEditText(tv::ToQ(e.Title));
  // A mark outside 0 to 5 has no item and shows as no choice: 7 gives index -1, which Entry turns
  // into 0.
  CB_MARK->setCurrentIndex(e.Mark >= 0 && e.Mark <= 5 ? e.Mark : -1);
}

TAddressEntry TAddressEditForm::Entry() const {
  TAddressEntry e;
  e.Name = tv::FromQ(LE_NAME->text());
  e.Address = tv::FromQ(LE_ADDRESS->text());
  e.Notes = tv::FromQ(LE_NOTES->text());
  e.Url = tv::FromQ(LE_URL->text());
  // Reads the text rather than the index, so an honorific typed by hand counts like a listed one.
  e.Title = tv::FromQ(CB_TITLE->currentText());
  e.Mark = std::max(0, CB_MARK->currentIndex());
  return e;
}

void TAddressEditForm::OKBtnClick() {
  if (LE_NAME->text().isEmpty()) return FieldMessage(LE_NAME, Q8(u8"名前を入力してください"));
  if (LE_ADDRESS->text().isEmpty()) return FieldMessage(LE_ADDRESS, Q8(u8"メールアドレスを入力してください"));
  // The honorific is passed as text because its box is not a line edit.
  if (!AgreeToStoreFields({LE_NAME, LE_ADDRESS, LE_NOTES, LE_URL}, CB_TITLE->currentText())) return;
  accept();
}
