// The compose editor settings dialog.
#include "compose/ui/biltinUnit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "compose/BiltinSettings.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Edits the stored compose editor settings on tabbed pages and writes them back only on OK. The
// page options built here go to the TEditorSettingsPages base, whose tab control the constructor
// places above the buttons. Values are loaded into the widgets once, during construction, and
// gathered again when OK is clicked.
TEditorPagesOptions BiltinPages() {
  TEditorPagesOptions o;
  o.CaretBoxes = true;
  o.UnifyCount = kColorEntryCount;
  o.BracketCaptions = {u8"括弧「　」", u8"括弧（　）", u8"括弧｛　｝", u8"括弧『　』", u8"括弧【　】"};
  return o;
}

// The help tag of each page, in page order.
constexpr int kPageTags[] = {0, 0, 0, 2, 1};

}  // namespace

TBiltinForm::TBiltinForm(QWidget* owner, const TAppData& appData, std::function<void()> onApplied)
    : QDialog(owner), TEditorSettingsPages(this, BiltinPages()), FAppData(appData), FOnApplied(std::move(onApplied)) {
  setObjectName(QStringLiteral("BiltinForm"));
  setWindowTitle(Q8(u8"内蔵エディターの設定"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* root = new QVBoxLayout(this);
  root->addWidget(PC);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  BTN_OK = new QPushButton(QStringLiteral("OK"), this);
  BTN_OK->setObjectName(QStringLiteral("BTN_OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"), this);
  BTN_CANCEL->setObjectName(QStringLiteral("BTN_CANCEL"));
  BB_Help = new QPushButton(Q8(u8"ヘルプ(&H)"), this);
  BB_Help->setObjectName(QStringLiteral("BB_Help"));
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_CANCEL);
  buttons->addWidget(BB_Help);
  root->addLayout(buttons);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  // Fills the widgets before the size is fixed, so the size hint is taken with the loaded values
  // in place.
  FormShow();
  setFixedSize(sizeHint());
}

void TBiltinForm::FormShow() { ShowValues(TBiltinSettings::Load(FAppData).Values); }

void TBiltinForm::BTN_OKClick() {
  // A refusal leaves the dialog open with nothing gathered or saved.
  if (!AgreeToStoreTexts(this)) return;
  TBiltinSettings s;
  GatherValues(s.Values);
  if (!s.Save(FAppData)) {
    // Nothing is written: the user mends the field and tries again.
    FocusLeftBarColumn();
    return;
  }
  // Runs only after a successful save, so the callback can load the new values; it may be empty.
  if (FOnApplied) FOnApplied();
  accept();
}

void TBiltinForm::BTN_CANCELClick() { reject(); }

int TBiltinForm::HelpContext() const {
  const int page = PC->currentIndex();
  // With no current page the index is -1 and the tag falls back to 0. Index 3 gives 104 + 2 = 106,
  // index 4 gives 105.
  const int tag = page >= 0 && page < static_cast<int>(std::size(kPageTags)) ? kPageTags[page] : 0;
  return 104 + tag;
}

void TBiltinForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, HelpContext()); }
