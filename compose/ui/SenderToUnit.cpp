// The add-sender dialog.
#include "compose/ui/SenderToUnit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "compose/ui/AddressEditUnit.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {
// The page made for the first entry of an account that has none.
constexpr const char8_t* kDefaultPageName = u8"アドレス帳";
}  // namespace

// Lists the account's pages, or one page name still to be created, then fixes the size and centres
// the dialog. Nothing is written until OKBtnClick.
TSenderToForm::TSenderToForm(QWidget* owner, const AnsiString& dataRoot, const AnsiString& account)
    : QDialog(owner), FPages(dataRoot + "/" + account) {
  setObjectName(QStringLiteral("SenderToForm"));
  setWindowTitle(Q8(u8"アドレス帳 [") + tv::ToQ(account) + "]");
  auto* form = new QFormLayout;
  // Takes the member pointer by reference, so the new field is stored in the form and added as a
  // labelled row in one step.
  auto edit = [this, form](QLineEdit*& e, const char* name, const char8_t* label) {
    e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    form->addRow(Q8(label), e);
  };
  edit(LE_NAME, "LE_NAME", u8"名前 (&N)");
  edit(LE_ADDRESS, "LE_ADDRESS", u8"メールアドレス (&A)");
  edit(LE_NOTES, "LE_NOTES", u8"備考 (&E)");
  CB_PAGE = new QComboBox(this);
  CB_PAGE->setObjectName(QStringLiteral("CB_PAGE"));
  for (const AnsiString& page : FPages.List()) CB_PAGE->addItem(tv::ToQ(page));
  // An account without a page (a new one) gets its first page from the entry.
  FNewPage = CB_PAGE->count() == 0;
  // This keeps the box from being empty, so index 0 exists below and OKBtnClick has a page name to
  // work with.
  if (FNewPage) CB_PAGE->addItem(Q8(kDefaultPageName));
  CB_PAGE->setCurrentIndex(0);
  form->addRow(Q8(u8"追加ページ (&P)"), CB_PAGE);
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(Q8(u8"キャンセル"), this);
  // Not tied to accept() directly: OKBtnClick closes the dialog only after the entry is written.
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  // Takes the larger value in each direction: a hint of 300 by 180 becomes 360 by 180. It comes
  // after the layouts are complete, since the hint depends on them.
  setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
  // Without a screen the window's default position stays.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = geometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
}

void TSenderToForm::OKBtnClick() {
  // Asked before anything is written, so a refusal leaves both the pages and the typed text as
  // they were.
  if (!AgreeToStoreFields({LE_NAME, LE_ADDRESS, LE_NOTES})) return;
  TAddressEntry entry;
  entry.Name = tv::FromQ(LE_NAME->text());
  entry.Address = tv::FromQ(LE_ADDRESS->text());
  entry.Notes = tv::FromQ(LE_NOTES->text());
  const AnsiString page = tv::FromQ(CB_PAGE->currentText());
  // Shows the message with the path of the page concerned. It does not close the dialog, so the
  // user can try again.
  auto fail = [&](const char8_t* what) {
    (void)tv::MessageBox(this, Q8(what) + "\r" + tv::ToQ(FPages.PathOf(page)), QStringLiteral("err"),
                         tv::TMsgDlgType::mtError, tv::mbOK);
  };
  if (FNewPage) {
    // A page that exists by now is as good as one just added: either way the entry can be
    // appended.
    const auto added = FPages.Add(page);
    if (added != TAddressBookPages::TAddResult::arAdded && added != TAddressBookPages::TAddResult::arExists) {
      fail(u8"アドレス帳に書き込めません");
      return;
    }
    // Cleared before the append, so if that fails the next OK goes straight to it without adding
    // the page again.
    FNewPage = false;
  }
  // A page that is missing or cannot be written keeps the dialog open with what was typed.
  switch (FPages.Append(page, entry)) {
    case TAddressBookPages::TAppendResult::apAppended:
      accept();
      break;
    case TAddressBookPages::TAppendResult::apMissing:
      fail(u8"アドレス帳が見つかりません");
      break;
    case TAddressBookPages::TAppendResult::apFailed:
      fail(u8"アドレス帳に書き込めません");
      break;
  }
}
