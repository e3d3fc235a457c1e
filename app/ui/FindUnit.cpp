// The extraction dialog.
#include "app/ui/FindUnit.h"

#include <string>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/core/CodePage.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::FromQ;
using tv::Q8;

// Asks for a search text, runs the extraction with it over the account and folder given at
// construction, and shows the outcome. The OK button and the Enter key in the text field both end
// in BTN_OKClick, which calls ExtractMails, keeps its result in FResult and closes the dialog. The
// application data is held by reference, so it must outlive the dialog.
TFindForm::TFindForm(const TAppData& appData, AnsiString account, AnsiString folderDir, QWidget* parent)
    : QDialog(parent), FAppData(appData), FAccount(std::move(account)), FFolderDir(std::move(folderDir)) {
  setObjectName(QStringLiteral("FindForm"));
  setWindowTitle(Q8(u8"メール抽出"));
  setModal(true);
  LB_STRING = new QLabel(Q8(u8"検索する文字 (&T)"));
  LB_STRING->setObjectName(QStringLiteral("LB_STRING"));
  EDIT_STRING = new QLineEdit;
  EDIT_STRING->setObjectName(QStringLiteral("EDIT_STRING"));
  EDIT_STRING->installEventFilter(this);
  LB_STRING->setBuddy(EDIT_STRING);
  CB_ADD = new QCheckBox(Q8(u8"フォルダに追加する (&F)"));
  CB_ADD->setObjectName(QStringLiteral("CB_ADD"));
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"));
  BTN_CANCEL->setObjectName(QStringLiteral("BTN_CANCEL"));
  BTN_CANCEL->setAutoDefault(false);
  BB_Help = new QPushButton(Q8(u8"ヘルプ(&H)"));
  BB_Help->setObjectName(QStringLiteral("BB_Help"));
  BB_Help->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_CANCEL);
  buttons->addWidget(BB_Help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB_STRING);
  layout->addWidget(EDIT_STRING);
  layout->addWidget(CB_ADD);
  layout->addLayout(buttons);
  resize(360, 150);

  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
}

void TFindForm::BTN_OKClick() {
  const AnsiString text = FromQ(EDIT_STRING->text());
  // An empty text starts no extraction: the dialog stays open and FResult keeps its earlier value.
  if (text.empty()) {
    tv::ShowMessage(Q8(u8"検索文字列を入力してください"));
    EDIT_STRING->setFocus();
    return;
  }
  // OnProgress is passed on as it is at this moment, so a caller that wants progress must set it
  // before OK is pressed. FResult is filled before the message box, which reads its text from it.
  FResult = ExtractMails(FAppData, FAccount, FFolderDir, text, CB_ADD->isChecked(), OnProgress);
  tv::ShowMessage(ExtractResultText(FResult));
  accept();
}

void TFindForm::BTN_CANCELClick() { reject(); }

void TFindForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, 48); }

bool TFindForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EDIT_STRING && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad. Returning true ends
    // the key press here; passed on, it could also press the default OK button and start a second
    // run.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BTN_OKClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
