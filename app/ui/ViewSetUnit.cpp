// The viewer settings dialog.
#include "app/ui/ViewSetUnit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "app/ui/FormBuild.h"
#include "platform/core/CodePage.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FilePathEdit.h"

using form::Check;
using form::Edit;
using form::Named;
using form::RadioGroup;
using form::Spin;
using form::Text;
using tv::Q8;

namespace {

// Tells the user that changes to the header view take effect only after a restart. It is handed to
// the shared editor pages through their options.
const char8_t* const kPageNote = u8"*ヘッダビューへの変更は再起動後になります";

}  // namespace

// The bases are built in the order of the class declaration, so the QDialog part exists when the
// shared pages receive it as their owner. appData is kept by reference and must outlive the
// dialog.
TViewSetForm::TViewSetForm(QWidget* owner, const TAppData& appData, std::function<void()> onApplied)
    : QDialog(owner),
      TEditorSettingsPages(this, TEditorPagesOptions{kPageNote, false, 34, {}}),
      FAppData(appData),
      FOnApplied(std::move(onApplied)) {
  setObjectName(QStringLiteral("ViewSetForm"));
  setWindowTitle(Q8(u8"メッセージビューの設定"));
  auto* root = new QVBoxLayout(this);
  root->addWidget(PC);
  // The two attachment tabs are appended to the tab widget that the shared pages supply, after the
  // pages already in it.
  TS_6 = Named(new QWidget(PC), "TS_6");
  PC->addTab(TS_6, Q8(u8"添付1"));
  TS_7 = Named(new QWidget(PC), "TS_7");
  PC->addTab(TS_7, Q8(u8"添付2"));
  {  // 添付1
    auto* grid = new QGridLayout(TS_6);
    SE_Width = Spin(TS_6, "SE_Width", 40, 1000);
    SE_Height = Spin(TS_6, "SE_Height", 40, 1000);
    auto* size = new QFormLayout;
    size->addRow(Q8(u8"幅"), SE_Width);
    size->addRow(Q8(u8"高さ"), SE_Height);
    grid->addLayout(size, 0, 0);
    auto* rg = new QVBoxLayout;
    RadioGroup1 = RadioGroup(TS_6, "RadioGroup1", u8"表示",
                             {u8"元画像をそのまま読み込む", u8"縦横比率を維持 (拡大しない)",
                              u8"縦横比率を維持してサイズ調整", u8"指定サイズに合わせる"},
                             rg);
    grid->addLayout(rg, 1, 0);
    auto* types = new QGridLayout;
    // Box i stands for the type key i, and FormCreate and Gather use the same index for Types, so
    // the order of the keys ties all three together. Two boxes go in a row: i = 5 is named
    // CheckBox6 and lands in row 2, column 1.
    for (std::size_t i = 0; i < CheckBoxes.size(); ++i) {
      const AnsiString name = "CheckBox" + std::to_string(i + 1);
      CheckBoxes[i] = new QCheckBox(QString::fromLatin1(TAttachViewValues::kTypeKeys[i]), TS_6);
      CheckBoxes[i]->setObjectName(QString::fromLatin1(name.c_str()));
      types->addWidget(CheckBoxes[i], static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
    grid->addLayout(types, 0, 1, 2, 1);
  }
  {  // 添付2
    auto* l = new QVBoxLayout(TS_7);
    Edit1 = Edit(TS_7, "Edit1");
    l->addWidget(Edit1);
    l->addWidget(new QLabel(Q8(u8"複数のファイルタイプは doc,xls のようにコンマで区切ってください"), TS_7));
    RadioButton1 = Named(new QRadioButton(Q8(u8"関連付けで実行"), TS_7), "RadioButton1");
    RadioButton2 = Named(new QRadioButton(Q8(u8"指定アプリケーションで開く"), TS_7), "RadioButton2");
    FilePathEdit1 = Named(new TFilePathEdit(TS_7), "FilePathEdit1");
    FilePathEdit1->SetReferType(rtShowOpen);
    FilePathEdit1->Filter = tv::Sjis(u8"すべてのファイル|*");
    Edit2 = Edit(TS_7, "Edit2");
    l->addWidget(RadioButton1);
    l->addWidget(RadioButton2);
    l->addWidget(FilePathEdit1);
    l->addWidget(Edit2);
    l->addStretch();
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OkBtn = Named(new QPushButton(QStringLiteral("OK"), this), "OkBtn");
  OkBtn->setDefault(true);
  CancelBtn = Named(new QPushButton(Q8(u8"キャンセル"), this), "CancelBtn");
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  root->addLayout(buttons);

  // clicked comes from the user's action and not from setChecked, which is why FormCreate calls
  // RadioButtonClick itself after choosing a button.
  connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButtonClick(); });
  connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButtonClick(); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  // Must come last: it fills the controls made above and would meet null pointers any earlier.
  FormCreate();
}

// Loads all values afresh from the settings and spreads them over the controls: the shared pages
// show the View part, the lines below the Attach part. Gather is the reverse and has to cover the
// same fields.
void TViewSetForm::FormCreate() {
  const TViewSettings s = TViewSettings::Load(FAppData);
  ShowValues(s.View);
  const TAttachViewValues& a = s.Attach;
  SE_Width->setValue(a.ImgWidth);
  SE_Height->setValue(a.ImgHeight);
  Check(RadioGroup1, a.GetType);
  for (std::size_t i = 0; i < CheckBoxes.size(); ++i) CheckBoxes[i]->setChecked(a.Types[i]);
  Edit1->setText(tv::ToQ(a.WarningExt));
  FilePathEdit1->SetText(a.ExecApplication);
  Edit2->setText(tv::ToQ(a.ShellExec));
  (a.OpenCommand == 0 ? RadioButton1 : RadioButton2)->setChecked(true);
  RadioButtonClick();
}

// The application path and its text field can be edited only while RadioButton2 is chosen.
// Disabling them keeps their contents, and Gather still collects these, so switching to
// RadioButton1 does not lose them.
void TViewSetForm::RadioButtonClick() {
  const bool own = RadioButton2->isChecked();
  Edit2->setEnabled(own);
  FilePathEdit1->setEnabled(own);
}

// Starts from a default TViewSettings, not from the loaded one. A field that is not gathered here
// or by GatherValues therefore reaches Save with its default, so a new setting needs a line here
// as well as in FormCreate.
TViewSettings TViewSetForm::Gather() const {
  TViewSettings s;
  GatherValues(s.View);
  TAttachViewValues& a = s.Attach;
  a.ImgWidth = SE_Width->value();
  a.ImgHeight = SE_Height->value();
  // checkedId is -1 when no button is checked; max turns that into 0, so no negative choice is
  // stored.
  a.GetType = std::max(0, RadioGroup1->checkedId());
  for (std::size_t i = 0; i < CheckBoxes.size(); ++i) a.Types[i] = CheckBoxes[i]->isChecked();
  a.WarningExt = Text(Edit1);
  // Only 0 and 1 are produced. A loaded value such as 3 shows as RadioButton2 and is gathered as
  // 1.
  a.OpenCommand = RadioButton1->isChecked() ? 0 : 1;
  a.ExecApplication = FilePathEdit1->Text();
  a.ShellExec = Text(Edit2);
  return s;
}

// The steps run in a fixed order: consent to store the texts, gather and save, tell the owner,
// close. A refusal at the first step or a failed save returns early and leaves the dialog open
// with its entries intact.
void TViewSetForm::OkBtnClick() {
  if (!AgreeToStoreTexts(this)) return;
  if (!Gather().Save(FAppData)) {
    // Nothing is written: the user mends the field and tries again.
    FocusLeftBarColumn();
    return;
  }
  // Runs after Save, so the owner can reload the new values, and before the dialog closes. An
  // empty function is allowed and skipped.
  if (FOnApplied) FOnApplied();
  accept();
}

// Needs no undoing, since edits stay in the controls until OK gathers them.
void TViewSetForm::CancelBtnClick() { reject(); }
