// The find dialog.
#include "compose/ui/FindStrUnit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/widget/TextEditorEx.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Lets the user enter a search string, options and a direction, and starts the search on the
// editor the opener has set. FormShow copies the editor's current string and options into the
// widgets, so it has to run after Editor is assigned. BTN_OKClick takes the opposite path: it
// writes both back to the editor, moves the caret if needed, searches and closes the dialog. OK is
// enabled only while the search string is not empty.
QCheckBox* Box(QWidget* parent, const char* name, const char8_t* caption) {
  auto* b = new QCheckBox(Q8(caption), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

TFindStrForm::TFindStrForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FindStrForm"));
  setWindowTitle(Q8(u8"検索"));
  auto* root = new QVBoxLayout(this);
  auto* label = new QLabel(Q8(u8"検索文字列 (&S)"), this);
  EDIT_STR = new QLineEdit(this);
  EDIT_STR->setObjectName(QStringLiteral("EDIT_STR"));
  label->setBuddy(EDIT_STR);
  root->addWidget(label);
  root->addWidget(EDIT_STR);
  auto* row = new QHBoxLayout;
  auto* direction = new QGroupBox(Q8(u8"検索方向"), this);
  direction->setObjectName(QStringLiteral("RG"));
  auto* dl = new QVBoxLayout(direction);
  RG = new QButtonGroup(direction);
  int id = 0;
  // The ids follow the order of this list, 0, 1 and 2, and the switch in BTN_OKClick depends on
  // them; reordering the captions means changing that switch too.
  for (const char8_t* item : {u8"先頭から (&T)", u8"上へ (&U)", u8"下へ (&D)"}) {
    auto* b = new QRadioButton(Q8(item), direction);
    RG->addButton(b, id++);
    dl->addWidget(b);
  }
  // FormShow does not touch the direction, so this initial choice stands until the user picks
  // another.
  RG->button(0)->setChecked(true);
  auto* terms = new QGroupBox(Q8(u8"検索条件"), this);
  auto* tl = new QVBoxLayout(terms);
  CheckBox1 = Box(terms, "CheckBox1", u8"大文字・小文字の区別 (&C)");
  CheckBox2 = Box(terms, "CheckBox2", u8"単語の検索 (&W)");
  CheckBox3 = Box(terms, "CheckBox3", u8"正規表現 (&R)");
  CheckBox4 = Box(terms, "CheckBox4", u8"あいまい検索 (&F)");
  for (QCheckBox* b : {CheckBox1, CheckBox2, CheckBox3, CheckBox4}) tl->addWidget(b);
  row->addWidget(direction);
  row->addWidget(terms);
  root->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BTN_OK = new QPushButton(QStringLiteral("OK"), this);
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BTN_OK->setDefault(true);
  // The search string starts out empty, and textChanged fires only on a change, so the button must
  // begin disabled.
  BTN_OK->setEnabled(false);
  BTN_Cancel = new QPushButton(Q8(u8"キャンセル"), this);
  BTN_Cancel->setObjectName(QStringLiteral("BTN_Cancel"));
  BB_Help = new QPushButton(Q8(u8"ヘルプ(&H)"), this);
  BB_Help->setObjectName(QStringLiteral("BB_Help"));
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_Cancel);
  buttons->addWidget(BB_Help);
  root->addLayout(buttons);
  connect(EDIT_STR, &QLineEdit::textChanged, this, [this] { EDIT_STRChange(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(BB_Help, &QPushButton::clicked, this, [] { (void)tv::OpenHelp(tv::kProgramHelpFile, 93); });
}

// Without an editor the widgets keep what they show. The constructor cannot call this itself, as
// Editor is still null at that point.
void TFindStrForm::FormShow() {
  if (!Editor) return;
  EDIT_STR->setText(tv::ToQ(Editor->FindString()));
  const TExSearchOptions o = Editor->ExSearchOptions();
  CheckBox1->setChecked(o & soMatchCase);
  CheckBox2->setChecked(o & soWholeWord);
  CheckBox3->setChecked(o & soRegexp);
  CheckBox4->setChecked(o & soFuzzy);
  // Setting a text equal to the present one emits no textChanged, so the button's state is brought
  // up to date explicitly.
  EDIT_STRChange();
}

void TFindStrForm::EDIT_STRChange() { BTN_OK->setEnabled(!EDIT_STR->text().isEmpty()); }

void TFindStrForm::BTN_OKClick() {
  // Repeats the button's condition, since this method is public and can be called without a click.
  if (!Editor || EDIT_STR->text().isEmpty()) return;
  // Built from zero, so an unticked box switches its option off: with only the first and third
  // ticked, the result is soMatchCase | soRegexp.
  TExSearchOptions o = 0;
  if (CheckBox1->isChecked()) o |= soMatchCase;
  if (CheckBox2->isChecked()) o |= soWholeWord;
  if (CheckBox3->isChecked()) o |= soRegexp;
  if (CheckBox4->isChecked()) o |= soFuzzy;
  Editor->SetExSearchOptions(o);
  // The string and the options must both be in the editor before the switch, because the Find
  // calls receive no arguments.
  Editor->SetFindString(tv::FromQ(EDIT_STR->text()));
  switch (RG->checkedId()) {
    case 0:
      // A search from the top is a forward search with the caret first put at row 0, column 0.
      Editor->SetRow(0);
      Editor->SetCol(0);
      (void)Editor->FindNext();
      break;
    case 1: (void)Editor->FindPrev(); break;
    // Id 2 arrives here and searches forward from where the caret already is.
    default: (void)Editor->FindNext(); break;
  }
  // Runs after the search so that the view follows the caret; the search's result is not examined,
  // and the dialog closes either way.
  Editor->ScrollCaret();
  accept();
}
