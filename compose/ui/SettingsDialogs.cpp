// The external-editor and encoding settings dialogs.
#include "compose/ui/SettingsDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "platform/core/CodePage.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

namespace {

// Builds two settings dialogs from a few shared helpers and ties their fields to keys in the
// settings file. Each constructor creates the widgets, connects the buttons and then loads the
// stored values, with a default for each key. OK writes all of a dialog's fields and accepts,
// while Cancel rejects and writes nothing. The encoding choices are stored as positions in their
// combo lists.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Wraps one widget in a titled box. The box's layout makes the content a child of the box, so it
// no longer belongs to the parent it was created with.
QGroupBox* Group(QWidget* parent, const char8_t* title, QWidget* content) {
  auto* g = new QGroupBox(Q8(title), parent);
  (new QVBoxLayout(g))->addWidget(content);
  return g;
}

// A combo list that takes no typed text.
QComboBox* Items(QWidget* parent, const char* name, std::initializer_list<const char8_t*> items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  // The position in this list is the number that gets stored, so inserting or reordering items
  // would change the meaning of existing settings.
  for (const char8_t* item : items) c->addItem(Q8(item));
  return c;
}

// Falls back to the first item for a number outside the list: with 4 items, 3 is kept, while 4 and
// -1 give 0. The items must be in place first, as the check uses their count.
void Select(QComboBox* c, int index) { c->setCurrentIndex(index >= 0 && index < c->count() ? index : 0); }

}  // namespace

TExtraEditerForm::TExtraEditerForm(QWidget* owner, const TAppData& appData) : QDialog(owner), FAppData(appData) {
  setObjectName(QStringLiteral("ExtraEditerForm"));
  setWindowTitle(Q8(u8"外部エディター設定"));
  auto* root = new QVBoxLayout(this);
  Edit1 = new TFilePathEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // Programs have no extension here: the picker offers every file.
  Edit1->SetReferType(rtShowOpen);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  CheckBox1 = new QCheckBox(Q8(u8"常に外部エディタで編集する"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  root->addWidget(Group(this, u8"外部エディタ", Edit1));
  root->addWidget(Group(this, u8"コマンドライン", Edit2));
  root->addWidget(CheckBox1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OkBtn = Button(this, "OkBtn", QStringLiteral("OK"));
  OkBtn->setDefault(true);
  CancelBtn = Button(this, "CancelBtn", Q8(u8"キャンセル"));
  BB_Help = Button(this, "BB_Help", Q8(u8"ヘルプ(&H)"));
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(BB_Help);
  root->addLayout(buttons);
  // OkBtnClick writes the settings and then accepts; a direct link to accept() would lose the
  // changes.
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(BB_Help, &QPushButton::clicked, this, [] { (void)tv::OpenHelp(tv::kProgramHelpFile, 87); });
  Edit1->SetText(FAppData.ReadIniString("ExEditer", "ExePath", ""));
  Edit2->setText(tv::ToQ(FAppData.ReadIniString("ExEditer", "Comdline", "")));
  // This key is in section "Editer", while the two above are in "ExEditer". OkBtnClick must use
  // the same pairs, or a saved value would not be found again.
  CheckBox1->setChecked(FAppData.ReadIniBool("Editer", "Always", false));
}

// Writes all three values, changed or not, before the dialog closes.
void TExtraEditerForm::OkBtnClick() {
  FAppData.WriteIniString("ExEditer", "ExePath", Edit1->Text());
  FAppData.WriteIniString("ExEditer", "Comdline", tv::FromQ(Edit2->text()));
  FAppData.WriteIniBool("Editer", "Always", CheckBox1->isChecked());
  accept();
}

TEncodeForm::TEncodeForm(QWidget* owner, const TAppData& appData) : QDialog(owner), FAppData(appData) {
  setObjectName(QStringLiteral("EncodeForm"));
  setWindowTitle(Q8(u8"エンコード設定"));
  auto* root = new QVBoxLayout(this);
  CB_ATTACH = Items(this, "CB_ATTACH",
                    {u8"MimeBでエンコード", u8"Rfc2231に準じてエンコード", u8"Iso-2022-Jpでエンコード", u8"シフトJisのまま"});
  // The captions are for display and are not stored: choosing UTF-8 saves 5.
  CB_Encode = Items(this, "CB_Encode", {u8"US-ASCII", u8"ISO-2022-JP", u8"S-JIS", u8"EUC-JP ", u8"UTF-7", u8"UTF-8"});
  root->addWidget(Group(this, u8"日本語添付ファイル名", CB_ATTACH));
  root->addWidget(Group(this, u8"コードセット", CB_Encode));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BTN_OK = Button(this, "BTN_OK", QStringLiteral("OK"));
  BTN_OK->setDefault(true);
  BTN_Cancel = Button(this, "BTN_Cancel", Q8(u8"キャンセル"));
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_Cancel);
  root->addLayout(buttons);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Goes through Select because the settings file may hold a number this list does not have.
  Select(CB_Encode, FAppData.ReadIniInteger("Encode", "Encode", 0));
  Select(CB_ATTACH, FAppData.ReadIniInteger("Encode", "Attach", 0));
}

// Both lists have a selected item from the constructor on and take no typed text, so the indexes
// written are valid positions. A stored number that was out of range is replaced by 0 here unless
// the user picks another item.
void TEncodeForm::BTN_OKClick() {
  FAppData.WriteIniInteger("Encode", "Encode", CB_Encode->currentIndex());
  FAppData.WriteIniInteger("Encode", "Attach", CB_ATTACH->currentIndex());
  accept();
}
