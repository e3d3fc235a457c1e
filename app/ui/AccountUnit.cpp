// The account settings dialog: server, user and delete settings of the current account's file.
#include "app/ui/AccountUnit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AccountSettings.h"
#include "app/ui/FormBuild.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using form::Named;
using tv::FromQ;
using tv::Q8;
using tv::ToQ;

namespace {

// A labelled edit: the caption's accelerator focuses the edit.
QLineEdit* LabelledEdit(QFormLayout* form, const char* name, const char8_t* caption) {
  // Made without a parent; adding the row to a form layout that sits on a group box hands label
  // and edit to that box, which deletes them later.
  auto* edit = Named(new QLineEdit, name);
  auto* label = new QLabel(Q8(caption));
  label->setBuddy(edit);
  form->addRow(label, edit);
  return edit;
}

// A port edit with its "標準" button beside it, on one labelled row.
void PortRow(QFormLayout* form, QLineEdit* edit, QLabel* label, QPushButton* button) {
  // The nested row has no owner while it is filled; addRow takes it in and its widgets then pass
  // to the group box.
  label->setBuddy(edit);
  auto* row = new QHBoxLayout;
  row->addWidget(edit);
  row->addWidget(button);
  form->addRow(label, row);
}

}  // namespace

// Builds and connects the widgets but reads no settings: that waits for the first show, so the
// ports, the day count and the unchecked boxes set here are only starting values. The scrambler is
// kept by reference and must outlive the dialog.
TAccountForm::TAccountForm(const AnsiString& rootDir, const AnsiString& account, TXorScrambler& scrambler,
                           QWidget* parent)
    : QDialog(parent), FRootDir(rootDir), FAccount(account), FScrambler(scrambler) {
  setObjectName(QStringLiteral("AccountForm"));
  setModal(true);
  PC = Named(new QTabWidget, "PC");
  TS_1 = Named(new QWidget, "TS_1");
  TS_2 = Named(new QWidget, "TS_2");
  PC->addTab(TS_1, Q8(u8"基本設定"));
  PC->addTab(TS_2, Q8(u8"削除設定"));

  // Page 1: sending, receiving, user.
  GB_SMTP = Named(new QGroupBox(Q8(u8"送信設定")), "GB_SMTP");
  auto* smtpForm = new QFormLayout(GB_SMTP);
  LE_SMTP = LabelledEdit(smtpForm, "LE_SMTP", u8"SMTPサーバ (&S)");
  CB_SMTP = Named(new QCheckBox(Q8(u8"サーバは認証が必要 (&R)")), "CB_SMTP");
  smtpForm->addRow(CB_SMTP);
  EDIT_SMTPPORT = Named(new QLineEdit(QStringLiteral("25")), "EDIT_SMTPPORT");
  LB_SMTPPORT = Named(new QLabel(Q8(u8"ポート (&T)")), "LB_SMTPPORT");
  BTN_SMTPPORT = Named(new QPushButton(Q8(u8"標準")), "BTN_SMTPPORT");
  PortRow(smtpForm, EDIT_SMTPPORT, LB_SMTPPORT, BTN_SMTPPORT);

  GB_POP = Named(new QGroupBox(Q8(u8"受信設定")), "GB_POP");
  auto* popForm = new QFormLayout(GB_POP);
  LE_Pop = LabelledEdit(popForm, "LE_Pop", u8"POP3サーバ (&P)");
  EDIT_POPPORT = Named(new QLineEdit(QStringLiteral("110")), "EDIT_POPPORT");
  Label1 = Named(new QLabel(Q8(u8"ポート (&U)")), "Label1");
  BTN_POPPORT = Named(new QPushButton(Q8(u8"標準")), "BTN_POPPORT");
  PortRow(popForm, EDIT_POPPORT, Label1, BTN_POPPORT);
  CB_POP = Named(new QCheckBox(Q8(u8"PopBeforeSmtp認証 (&B)")), "CB_POP");
  CB_APOP = Named(new QCheckBox(Q8(u8"APOP (&A)")), "CB_APOP");
  popForm->addRow(CB_POP);
  popForm->addRow(CB_APOP);

  GB_USER = Named(new QGroupBox(Q8(u8"ユーザ設定")), "GB_USER");
  auto* userForm = new QFormLayout(GB_USER);
  LE_User = LabelledEdit(userForm, "LE_User", u8"USER-ID (&I)");
  LE_Pass = LabelledEdit(userForm, "LE_Pass", u8"パスワード (&W)");
  LE_Pass->setEchoMode(QLineEdit::Password);
  LE_Address = LabelledEdit(userForm, "LE_Address", u8"メールアドレス(&M)");
  CB_Encode = Named(new QCheckBox(Q8(u8"暗号化 (&E)")), "CB_Encode");
  userForm->addRow(CB_Encode);

  auto* page1 = new QVBoxLayout(TS_1);
  page1->addWidget(GB_SMTP);
  page1->addWidget(GB_POP);
  page1->addWidget(GB_USER);

  // Page 2: what happens to mail on the server.
  RadioGroup1 = Named(new QGroupBox(Q8(u8"サーバからメールを (&S)")), "RadioGroup1");
  auto* radios = new QVBoxLayout(RadioGroup1);
  // The group is no widget and sits in no layout, so it needs a parent of its own to be deleted
  // with the page.
  auto* group = new QButtonGroup(RadioGroup1);
  // The order is the stored meaning: the position in this list is what goes into DeleteMode, 0 to
  // 2. Moving an item would change what existing account files say, and UpdateDeleteDaysEnabled
  // counts on the delayed deletion being 2.
  const char8_t* items[3] = {u8"削除する (&D)", u8"削除しない (&A)", u8"しばらくたって削除する (&N)"};
  for (int i = 0; i < 3; ++i) {
    RadioItems[i] = new QRadioButton(Q8(items[i]));
    group->addButton(RadioItems[i], i);
    radios->addWidget(RadioItems[i]);
  }
  SpinEdit1 = Named(new QSpinBox, "SpinEdit1");
  // Arrows only; the server keeps at most 255 days.
  SpinEdit1->setRange(-kMaxAfterDeleteDays, kMaxAfterDeleteDays);
  SpinEdit1->setValue(1);
  // The typing part of a spin box is a QLineEdit child; made read-only it takes no keys for
  // digits, while the arrows still step the value.
  if (auto* text = SpinEdit1->findChild<QLineEdit*>()) text->setReadOnly(true);
  radios->addWidget(SpinEdit1);
  CheckBox1 = Named(new QCheckBox(Q8(u8"重複して受信しない (&U)")), "CheckBox1");
  auto* page2 = new QVBoxLayout(TS_2);
  page2->addWidget(RadioGroup1);
  page2->addWidget(CheckBox1);
  page2->addStretch();

  auto* buttons = new QHBoxLayout;
  const form::TCloseButtons close = form::AddCloseButtons(buttons, "BTN_OK", "BTN_Cancel", "BB_Help");
  BTN_OK = close.Ok;
  BTN_Cancel = close.Cancel;
  BB_Help = close.Help;
  auto* main = new QVBoxLayout(this);
  main->addWidget(PC);
  main->addLayout(buttons);

  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, [this] { BTN_CancelClick(); });
  connect(BTN_SMTPPORT, &QPushButton::clicked, this, [this] { BTN_SMTPPORTClick(); });
  connect(BTN_POPPORT, &QPushButton::clicked, this, [this] { BTN_POPPORTClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  // idClicked comes from the user's clicks, not from setChecked, so FormShow has to update the day
  // count itself after loading.
  connect(group, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
}

// Loads on the first show only. A dialog that is hidden and shown again gets further show events,
// and reading the file then would overwrite what the user has typed. The flag is set before
// FormShow so that a show event arriving during the load does not start another one. The base
// class comes last, when the fields are filled.
void TAccountForm::showEvent(QShowEvent* event) {
  if (!FLoaded) {
    FLoaded = true;
    FormShow();
  }
  QDialog::showEvent(event);
}

// The load must come first: whether the day count is enabled depends on the delete option it has
// just chosen.
void TAccountForm::FormShow() {
  LoadAccount();
  UpdateDeleteDaysEnabled();
  setWindowTitle(ToQ(FAccount) + Q8(u8"の送受信設定"));
}

// Looks at the buttons themselves, so it holds for choices made by click and by code alike.
// SaveAccount passes a -1 on as the DeleteMode.
int TAccountForm::RadioGroup1ItemIndex() const {
  for (int i = 0; i < 3; ++i)
    if (RadioItems[i]->isChecked()) return i;
  return -1;
}

void TAccountForm::SetRadioGroup1ItemIndex(int index) {
  if (index >= 0 && index < 3) {
    RadioItems[index]->setChecked(true);
    return;
  }
  // No item chosen: an exclusive group needs its exclusivity lifted to clear the check.
  for (QRadioButton* r : RadioItems) {
    r->setAutoExclusive(false);
    r->setChecked(false);
    r->setAutoExclusive(true);
  }
}

// The day count matters to the third option alone, index 2. Disabling the box keeps its number, so
// switching away and back loses nothing.
void TAccountForm::UpdateDeleteDaysEnabled() { SpinEdit1->setEnabled(RadioGroup1ItemIndex() == 2); }

void TAccountForm::RadioGroup1Click() { UpdateDeleteDaysEnabled(); }

// Puts back the usual SMTP port, the same text the constructor starts with; nothing is stored
// before OK.
void TAccountForm::BTN_SMTPPORTClick() { EDIT_SMTPPORT->setText(QStringLiteral("25")); }

// The POP3 counterpart, with 110.
void TAccountForm::BTN_POPPORTClick() { EDIT_POPPORT->setText(QStringLiteral("110")); }

int TAccountForm::HelpContext() const { return PC->currentIndex() == 0 ? 17 : 18; }

void TAccountForm::BB_HelpClick() { tv::OpenHelp(tv::kProgramHelpFile, HelpContext()); }

// The leading :: is needed: without it the name would find this member function, which takes no
// arguments. The free function reads the account's file and is given the scrambler; this one just
// spreads the result over the widgets.
void TAccountForm::LoadAccount() {
  const TAccountSettings s = ::LoadAccount(FRootDir, FAccount, FScrambler);
  LE_SMTP->setText(ToQ(s.SMTP));
  LE_Pop->setText(ToQ(s.POP3));
  LE_User->setText(ToQ(s.USER_ID));
  LE_Address->setText(ToQ(s.FROM));
  CB_SMTP->setChecked(s.SMTPAUTH);
  EDIT_SMTPPORT->setText(ToQ(s.SMTPPORT));
  CB_POP->setChecked(s.PopBeforeSmtp);
  CB_APOP->setChecked(s.APOP);
  EDIT_POPPORT->setText(ToQ(s.POPPORT));
  CB_Encode->setChecked(s.Encodeing);
  LE_Pass->setText(ToQ(s.Password));
  CheckBox1->setChecked(s.UIDL);
  SetRadioGroup1ItemIndex(s.DeleteMode);
  SpinEdit1->setValue(s.AfterDeleteDays);
}

// Starts from a default TAccountSettings, not from the loaded one, so a member added to that
// struct is stored with its default until it gets a line here and in LoadAccount.
void TAccountForm::SaveAccount() {
  TAccountSettings s;
  s.SMTP = FromQ(LE_SMTP->text());
  s.POP3 = FromQ(LE_Pop->text());
  s.USER_ID = FromQ(LE_User->text());
  s.FROM = FromQ(LE_Address->text());
  s.Password = FromQ(LE_Pass->text());
  s.Encodeing = CB_Encode->isChecked();
  s.SMTPAUTH = CB_SMTP->isChecked();
  s.SMTPPORT = FromQ(EDIT_SMTPPORT->text());
  s.PopBeforeSmtp = CB_POP->isChecked();
  s.APOP = CB_APOP->isChecked();
  s.POPPORT = FromQ(EDIT_POPPORT->text());
  s.DeleteMode = RadioGroup1ItemIndex();
  // Stored whichever option is chosen, also while the box is disabled.
  s.AfterDeleteDays = SpinEdit1->value();
  s.UIDL = CheckBox1->isChecked();
  ::SaveAccount(FRootDir, FAccount, FScrambler, s);
}

bool TAccountForm::ValidatePorts() {
  // A port the send and receive roads cannot use is refused where it was typed.
  const struct {
    QLineEdit* edit;
    const char8_t* message;
  } ports[] = {{EDIT_SMTPPORT, u8"送信設定のポートが不正です (1～65535)"},
               {EDIT_POPPORT, u8"受信設定のポートが不正です (1～65535)"}};
  // Stops at the first bad port, sending before receiving, so the user sees one box at a time;
  // with both wrong, the second is reported at the next OK.
  for (const auto& port : ports) {
    if (ParsePortNumber(FromQ(port.edit->text()))) continue;
    // Both port edits are on the first page. It is brought up before the message and the focus, or
    // the user could be sent to a field on a hidden tab.
    PC->setCurrentWidget(TS_1);
    tv::MessageBox(this, Q8(port.message), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    port.edit->setFocus();
    port.edit->selectAll();
    return false;
  }
  return true;
}

// The steps go from ports to characters to saving, and a failure in any of them returns with the
// dialog still open. Nothing is written until both checks have passed.
void TAccountForm::BTN_OKClick() {
  if (!ValidatePorts()) return;
  // The file is CP932 and the address goes into the From of every mail: what it cannot hold as typed is named
  // first, and No keeps the dialog. The password's characters are not shown.
  QString typed;
  // The texts are joined just to be examined in one question. The ports are left out because they
  // have already passed as numbers.
  for (const QLineEdit* e : {LE_SMTP, LE_Pop, LE_User, LE_Address}) typed += e->text();
  if (!tv::AgreeToStore(this, Q8(u8"送受信設定"), QString(), typed)) return;
  try {
    SaveAccount();
  } catch (const Exception& e) {
    // The file is unchanged; the settings stay in the dialog so nothing typed is lost.
    tv::MessageDlg(ToQ(e.Message), tv::TMsgDlgType::mtError, tv::mbOK);
    return;
  }
  // Reached only after SaveAccount has returned, so an accepted dialog tells its caller that the
  // settings were stored.
  accept();
}

// Nothing needs undoing, as the widgets hold the sole copy of the edits.
void TAccountForm::BTN_CancelClick() { reject(); }
