// List, tree and options settings dialogs.
#include "app/ui/SettingsForms.h"

#include <climits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "app/ui/TreeIniUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/CuteButton.h"
#include "widgets/FontNameComboBox.h"

using tv::Q8;

namespace {

// Builds three modal settings dialogs that follow one pattern: the constructor creates the
// widgets, connects them and calls FormCreate last, which loads the ini values into them. Edits
// stay in the widgets, or in FColors for the tree colours, until the OK handler writes them
// through the main form; Cancel just rejects. The list and tree dialogs also change the main
// window's views on OK, while the options dialog reads those views for its preview and current
// geometry. Colours travel as integers and become QColor where Qt needs one.
constexpr std::int32_t kWhite = 0xFFFFFF;
constexpr std::int32_t kBlack = 0x000000;
// Red sits in the lowest byte, the Windows colour order, so this is 0x0000FF and not 0xFF0000.
constexpr std::int32_t kRed = 0x0000FF;

// Creates the closing row and stores the buttons in the caller's own pointers, which is why they
// are passed by reference. Nothing is connected here, so the caller must call this before its
// connect lines and must add the returned layout to its own.
QHBoxLayout* Buttons(QDialog& d, QPushButton*& ok, QPushButton*& cancel, QPushButton*& help) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok = new QPushButton(QStringLiteral("OK"), &d);
  ok->setDefault(true);
  cancel = new QPushButton(Q8(u8"キャンセル"), &d);
  help = new QPushButton(Q8(u8"ヘルプ (&H)"), &d);
  for (QPushButton* b : {ok, cancel, help}) row->addWidget(b);
  return row;
}

// The range is set before a value is loaded, because QSpinBox clamps to it and its default of 0 to
// 99 would cut larger settings.
QSpinBox* Spin(QWidget* parent, int step, int min, int max) {
  auto* s = new QSpinBox(parent);
  s->setRange(min, max);
  s->setSingleStep(step);
  return s;
}

// Reads the Base role, the same one the list dialog sets on OK, so the preview follows that
// setting. A missing view counts as white.
QColor Background(QWidget* w) { return w ? w->palette().color(QPalette::Base) : QColor(Qt::white); }

}  // namespace

// ---- List settings -------------------------------------------------------------------------------------

TListSetForm::TListSetForm(TTarvoVoskMainForm& main) : QDialog(&main), FMain(main) {
  setWindowTitle(Q8(u8"リストビューの設定"));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(Q8(u8"背景色"), this);
  auto* groupLayout = new QVBoxLayout(group);
  CuteButton1 = new TCuteButton(group);
  CuteButton1->setObjectName(QStringLiteral("CuteButton1"));
  CuteButton1->SetCaption(tv::Sjis(u8"背景色"));
  CuteButton1->setMinimumSize(120, 24);
  // This widget reports clicks through a callable member, not through a Qt signal, so there is no
  // connect for it.
  CuteButton1->OnClick = [this](QObject*) { CuteButton1Click(); };
  CheckBox1 = new QCheckBox(Q8(u8"色付けは背景で行う"), group);
  groupLayout->addWidget(CuteButton1);
  groupLayout->addWidget(CheckBox1);
  layout->addWidget(group);
  auto* form = new QFormLayout;
  // The full int range lets a negative offset through; the arrows move by 10.
  SpinEdit1 = Spin(this, 10, INT_MIN, INT_MAX);
  form->addRow(Q8(u8"オフセット量 (&O)"), SpinEdit1);
  layout->addLayout(form);
  // Fills the three button pointers that the connect calls below use, so it has to come first.
  layout->addLayout(Buttons(*this, BTN_OK, BTN_Cancel, BB_Help));
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, [this] { BTN_CancelClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  FormCreate();
}

// Loads the stored values, with white, unticked and 20 as the fallbacks for missing keys.
void TListSetForm::FormCreate() {
  const TAppData& app = *FMain.AppData;
  CuteButton1->SetColor(app.ReadIniColor("ListSetting", "Color", kWhite));
  CheckBox1->setChecked(app.ReadIniBool("ListSetting", "ColorMode", false));
  SpinEdit1->setValue(app.ReadIniInteger("ListSetting", "OffSet", 20));
}

// The chosen colour is kept in the button alone; the ini file and the list change when OK is
// pressed. Cancelling the colour dialog leaves the button as it was.
void TListSetForm::CuteButton1Click() {
  QColorDialog dialog(tv::WinColorToQColor(CuteButton1->Color()), this);
  if (tv::ShowModal(dialog) == tv::mrOk) CuteButton1->SetColor(tv::QColorToWinColor(dialog.currentColor()));
}

// Stores the three settings and updates the main window in the same step. The colour is taken from
// the button once, so the stored number and the palette agree.
void TListSetForm::BTN_OKClick() {
  TAppData& app = *FMain.AppData;
  const std::int32_t color = CuteButton1->Color();
  // Stored as a number, not a colour name: the start-up reads it with the colour reader, which takes both.
  app.WriteIniInteger("ListSetting", "Color", color);
  QPalette pal = FMain.ListView->palette();
  const QColor c = tv::WinColorToQColor(color);
  // A colour that gives no valid QColor leaves the list's present background in place, although
  // its number has been stored.
  if (c.isValid()) pal.setColor(QPalette::Base, c);
  FMain.ListView->setPalette(pal);
  app.WriteIniBool("ListSetting", "ColorMode", CheckBox1->isChecked());
  app.WriteIniInteger("ListSetting", "OffSet", SpinEdit1->value());
  FMain.ColorMode = CheckBox1->isChecked();
  // ColorMode is a plain field, so changing it redraws nothing by itself; the rows need this
  // update to show the new colouring.
  FMain.ListView->viewport()->update();
  accept();
}

void TListSetForm::BTN_CancelClick() { reject(); }

void TListSetForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, 58); }

// ---- Tree settings -------------------------------------------------------------------------------------

TTreeSetForm::TTreeSetForm(TTarvoVoskMainForm& main) : QDialog(&main), FMain(main) {
  setWindowTitle(Q8(u8"ツリーの設定"));
  auto* layout = new QVBoxLayout(this);
  auto* colours = new QGroupBox(Q8(u8"色"), this);
  auto* colourLayout = new QHBoxLayout(colours);
  ListBox1 = new QListWidget(colours);
  // The order of these entries is the index into FColors: 0 text, 1 background, 2 unread count.
  // FormCreate and BTN_OKClick rely on the same order.
  ListBox1->addItems({Q8(u8"文字色"), Q8(u8"背景色"), Q8(u8"未読数")});
  ListBox1->setMaximumHeight(70);
  auto* pickerBox = new QFormLayout;
  ColorComboBox1 = new TColorComboBox(colours);
  ColorComboBox1->SetShowSysColor(true);
  ColorComboBox1->SetShowDefaultColor(true);
  ColorComboBox1->SetShowExtraColor(true);
  ColorComboBox1->SetValue(kBlack);
  pickerBox->addRow(Q8(u8"設定色 (&C)"), ColorComboBox1);
  colourLayout->addWidget(ListBox1);
  colourLayout->addLayout(pickerBox);
  layout->addWidget(colours);

  auto* fonts = new QGroupBox(Q8(u8"フォント"), this);
  auto* fontLayout = new QFormLayout(fonts);
  FontBox = new TFontNameComboBox(fonts);
  FontBox->SetTextFontFace(true);
  // Font size, held to 1 to 72.
  SpinEdit2 = Spin(fonts, 1, 1, 72);
  fontLayout->addRow(FontBox);
  fontLayout->addRow(Q8(u8"サイズ (&S)"), SpinEdit2);
  layout->addWidget(fonts);

  auto* view = new QGroupBox(Q8(u8"表示"), this);
  auto* viewLayout = new QFormLayout(view);
  CheckBox1 = new QCheckBox(Q8(u8"線を表示する (&L)"), view);
  CheckBox2 = new QCheckBox(Q8(u8"ボタンを表示する (&B)"), view);
  // Unlike the offset in the list dialog, the delay cannot go below 0.
  SpinEdit1 = Spin(view, 10, 0, INT_MAX);
  viewLayout->addRow(CheckBox1);
  viewLayout->addRow(CheckBox2);
  viewLayout->addRow(Q8(u8"遅延時間 (&D)"), SpinEdit1);
  layout->addWidget(view);
  layout->addLayout(Buttons(*this, BTN_OK, BTN_Cancel, BB_Help));

  // Reacts to the current row, so moving through the list with the keyboard also updates the
  // picker.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
  ColorComboBox1->OnChange = [this](QObject*) { ColorComboBox1Change(); };
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_Cancel, &QPushButton::clicked, this, [this] { BTN_CancelClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  FormCreate();
}

// Loads the tree settings. The three colours go into FColors and not into the picker, which can
// show just one of them at a time.
void TTreeSetForm::FormCreate() {
  const TAppData& app = *FMain.AppData;
  FontBox->SetValue(ReadIniStringDef(app, "TreeSetting", "Font", tv::Sjis(u8"ＭＳ ゴシック")));
  SpinEdit1->setValue(ReadIniIntegerDef(app, "TreeSetting", "ChangeDelay", 250));
  SpinEdit2->setValue(ReadIniIntegerDef(app, "TreeSetting", "Size", 10));
  FColors = {ReadIniColorDef(app, "TreeSetting", "FontColor", kBlack),
             ReadIniColorDef(app, "TreeSetting", "Color", kWhite), ReadIniColorDef(app, "TreeSetting", "Int", kRed)};
  CheckBox1->setChecked(ReadIniBoolDef(app, "TreeSetting", "ShowLine", true));
  CheckBox2->setChecked(ReadIniBoolDef(app, "TreeSetting", "ShowButton", true));
  // No entry selected at first: the picker changes nothing until one is.
  const QSignalBlocker block(ListBox1);
  ListBox1->setCurrentRow(-1);
}

// Shows the selected entry's colour in the picker. A row of -1 means nothing is selected, and the
// check keeps it from being used as an index.
void TTreeSetForm::ListBox1Click() {
  const int row = ListBox1->currentRow();
  if (row < 0 || row > 2) return;
  ColorComboBox1->SetValue(FColors[static_cast<std::size_t>(row)]);
}

// Saves the picked colour under the selected entry, so switching between entries keeps earlier
// picks. With row 1 selected, a new pick replaces FColors[1], the background. Nothing is written
// to the ini file before OK.
void TTreeSetForm::ColorComboBox1Change() {
  const int row = ListBox1->currentRow();
  if (row < 0 || row > 2) return;
  FColors[static_cast<std::size_t>(row)] = ColorComboBox1->Value();
}

// Writes the tree keys through helpers that take the main form, then hands over the unread colour.
// The indexes into FColors match the entries of ListBox1.
void TTreeSetForm::BTN_OKClick() {
  WriteTreeInteger(FMain, "TreeSetting", "ChangeDelay", SpinEdit1->value());
  WriteTreeString(FMain, "TreeSetting", "Font", FontBox->Value());
  WriteTreeInteger(FMain, "TreeSetting", "Size", SpinEdit2->value());
  WriteTreeColor(FMain, "TreeSetting", "FontColor", FColors[0]);
  WriteTreeColor(FMain, "TreeSetting", "Color", FColors[1]);
  WriteTreeColor(FMain, "TreeSetting", "Int", FColors[2]);
  WriteTreeBool(FMain, "TreeSetting", "ShowLine", CheckBox1->isChecked());
  WriteTreeBool(FMain, "TreeSetting", "ShowButton", CheckBox2->isChecked());
  FMain.TreeUnreadColor = FColors[2];
  // Assigning the unread colour does not repaint the tree, so the redraw is asked for here.
  FMain.TreeView->viewport()->update();
  accept();
}

void TTreeSetForm::BTN_CancelClick() { reject(); }

void TTreeSetForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, 59); }

// ---- Options -------------------------------------------------------------------------------------------

TOptionSetForm::TOptionSetForm(TTarvoVoskMainForm& main) : QDialog(&main), FMain(main) {
  setWindowTitle(Q8(u8"オプション設定"));
  auto* layout = new QVBoxLayout(this);
  PageControl = new QTabWidget(this);
  layout->addWidget(PageControl);

  auto* window = new QWidget(PageControl);
  auto* windowLayout = new QVBoxLayout(window);
  auto* start = new QGroupBox(Q8(u8"起動時のウインドウ"), window);
  auto* startLayout = new QGridLayout(start);
  ComboBox1 = new QComboBox(start);
  // The position in this list is the number stored as ShowSetting, and ComboBox1Change tests for
  // index 3, so entries must not be reordered.
  ComboBox1->addItems({Q8(u8"デフォルト"), Q8(u8"最大化"), Q8(u8"前回終了時の値"), Q8(u8"ユーザ指定値")});
  auto* startLabel = new QLabel(Q8(u8"起動時の位置とサイズ (&D):"), start);
  startLabel->setBuddy(ComboBox1);  // "&" marks the accelerator only on a label with a field
  startLayout->addWidget(startLabel, 0, 0);
  startLayout->addWidget(ComboBox1, 0, 1, 1, 3);
  // Left and top may be negative, as on a screen left of or above the main one. Halving the limits
  // means a position plus a size still fits an int: 1073741823 + 1073741823 = 2147483646.
  SpinEdit1 = Spin(start, 1, INT_MIN / 2, INT_MAX / 2);
  SpinEdit2 = Spin(start, 1, INT_MIN / 2, INT_MAX / 2);
  SpinEdit3 = Spin(start, 1, 0, INT_MAX / 2);
  SpinEdit4 = Spin(start, 1, 0, INT_MAX / 2);
  const char8_t* labels[] = {u8"横位置 (&L):", u8"縦位置(&T):", u8"幅 (&W):", u8"高さ (&H):"};
  QSpinBox* fields[] = {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4};
  // Lays the four fields out two per row, label then field. For i = 3 the row is 1 + 3 / 2 = 2,
  // the label column 2 and the field column 3.
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(Q8(labels[i]), start);
    label->setBuddy(fields[i]);
    startLayout->addWidget(label, 1 + i / 2, (i % 2) * 2);
    startLayout->addWidget(fields[i], 1 + i / 2, (i % 2) * 2 + 1);
  }
  Button1 = new QPushButton(Q8(u8"現在の位置"), start);
  Button2 = new QPushButton(Q8(u8"現在のサイズ"), start);
  startLayout->addWidget(Button1, 3, 1);
  startLayout->addWidget(Button2, 3, 3);
  windowLayout->addWidget(start);

  auto* splitter = new QGroupBox(Q8(u8"スプリッター"), window);
  auto* splitterLayout = new QGridLayout(splitter);
  auto shape = [splitter](const char* name) {
    auto* f = new QFrame(splitter);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::Box);
    // Makes the frame paint its Window colour, which FormCreate sets to the background of the
    // matching view.
    f->setAutoFillBackground(true);
    f->setMinimumSize(30, 20);
    return f;
  };
  TreeShape = shape("TreeShape");
  listShape = shape("listShape");
  MessShape = shape("MessShape");
  splitterLayout->addWidget(TreeShape, 0, 0, 2, 1);
  splitterLayout->addWidget(listShape, 0, 1);
  splitterLayout->addWidget(MessShape, 1, 1);
  auto percent = [splitter] {
    auto* e = new QLineEdit(splitter);
    e->setMaxLength(2);
    e->setValidator(new QIntValidator(1, 99, e));
    e->setMaximumWidth(40);
    return e;
  };
  SpinEdit5 = percent();
  SpinEdit6 = percent();
  SpinEdit7 = percent();
  SpinEdit8 = percent();
  auto* percents = new QGridLayout;
  QLineEdit* pairs[] = {SpinEdit5, SpinEdit6, SpinEdit7, SpinEdit8};
  // Puts partners side by side: SpinEdit5 and SpinEdit6 in row 0, SpinEdit7 and SpinEdit8 in row
  // 1, each followed by its percent sign.
  for (int i = 0; i < 4; ++i) {
    percents->addWidget(pairs[i], i / 2, (i % 2) * 2);
    percents->addWidget(new QLabel(QStringLiteral("%"), splitter), i / 2, (i % 2) * 2 + 1);
  }
  splitterLayout->addLayout(percents, 0, 2, 2, 1);
  Lock = new QCheckBox(Q8(u8"固定する (&L)"), splitter);
  splitterLayout->addWidget(Lock, 2, 0, 1, 3);
  windowLayout->addWidget(splitter);
  PageControl->addTab(window, Q8(u8"ウインドウ"));

  auto* tray = new QWidget(PageControl);
  auto* trayLayout = new QVBoxLayout(tray);
  auto* trayBox = new QGroupBox(Q8(u8"ダブルクリックで"), tray);
  auto* trayGrid = new QGridLayout(trayBox);
  TrayGroup = new QButtonGroup(this);
  const char8_t* trayItems[] = {u8"元に戻す (&R)", u8"受信 (&P)", u8"送信 (&S)", u8"送受信 (&V)"};
  for (int i = 0; i < 4; ++i) {
    auto* r = new QRadioButton(Q8(trayItems[i]), trayBox);
    // The id given here is the number stored as DoubleClick, so the order of trayItems is part of
    // the file format.
    TrayGroup->addButton(r, i);
    // Fills column by column: item 1 goes to row 1, column 0, and item 2 to row 0, column 1.
    trayGrid->addWidget(r, i % 2, i / 2);
  }
  trayLayout->addWidget(trayBox);
  trayLayout->addStretch(1);
  PageControl->addTab(tray, Q8(u8"タスクトレイ"));
  layout->addLayout(Buttons(*this, OkBtn, CancelBtn, BB_Help));

  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  // These four connections must exist before FormCreate runs, since loading one field of a pair
  // fills the other through them.
  connect(SpinEdit5, &QLineEdit::textChanged, this, [this] { PairChange(SpinEdit5, SpinEdit6); });
  connect(SpinEdit6, &QLineEdit::textChanged, this, [this] { PairChange(SpinEdit6, SpinEdit5); });
  connect(SpinEdit7, &QLineEdit::textChanged, this, [this] { PairChange(SpinEdit7, SpinEdit8); });
  connect(SpinEdit8, &QLineEdit::textChanged, this, [this] { PairChange(SpinEdit8, SpinEdit7); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  FormCreate();
}

void TOptionSetForm::FormCreate() {
  const TAppData& app = *FMain.AppData;
  const int tray = app.ReadIniInteger("TraySetting", "DoubleClick", 0);
  // A stored number without a matching button gives null here, and then no radio button is
  // checked.
  if (QAbstractButton* b = TrayGroup->button(tray)) b->setChecked(true);
  {
    // Holds back the change signal while loading; ComboBox1Change is called once at the end
    // instead. That call is needed in any case, because setting an index that is already current
    // sends no signal.
    const QSignalBlocker block(ComboBox1);
    ComboBox1->setCurrentIndex(app.ReadIniInteger("Reader", "ShowSetting", 0));
  }
  SpinEdit1->setValue(app.ReadIniInteger("Reader", "UserLeft", 0));
  SpinEdit2->setValue(app.ReadIniInteger("Reader", "UserTop", 0));
  SpinEdit3->setValue(app.ReadIniInteger("Reader", "UserWidth", 640));
  SpinEdit4->setValue(app.ReadIniInteger("Reader", "UserHeight", 400));
  // Just one field of each pair is stored. Setting it triggers PairChange, so a stored 30 puts 70
  // into SpinEdit6, and SpinEdit7 does the same for SpinEdit8.
  SpinEdit5->setText(QString::number(app.ReadIniInteger("Reader", "HSplitterP", 30)));
  SpinEdit7->setText(QString::number(app.ReadIniInteger("Reader", "VSplitterP", 30)));
  Lock->setChecked(app.ReadIniBool("Reader", "SplitterLock", false));
  auto paint = [](QFrame* shape, const QColor& color) {
    QPalette pal = shape->palette();
    pal.setColor(QPalette::Window, color);
    shape->setPalette(pal);
  };
  paint(TreeShape, Background(FMain.TreeView));
  paint(listShape, Background(FMain.ListView));
  paint(MessShape, Background(FMain.BodyView));
  ComboBox1Change();
}

// The position and size fields and their two buttons can be used just for the last entry, the
// user-defined values. Disabled fields keep their numbers, and OK stores them too.
void TOptionSetForm::ComboBox1Change() {
  const bool user = ComboBox1->currentIndex() == 3;
  for (QWidget* w : {static_cast<QWidget*>(SpinEdit1), static_cast<QWidget*>(SpinEdit2),
                     static_cast<QWidget*>(SpinEdit3), static_cast<QWidget*>(SpinEdit4),
                     static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
    w->setEnabled(user);
}

// geometry() leaves out the window frame, as width() and height() do in Button2Click, so position
// and size describe the same rectangle.
void TOptionSetForm::Button1Click() {
  SpinEdit1->setValue(FMain.geometry().x());
  SpinEdit2->setValue(FMain.geometry().y());
}

void TOptionSetForm::Button2Click() {
  SpinEdit3->setValue(FMain.width());
  SpinEdit4->setValue(FMain.height());
}

void TOptionSetForm::PairChange(QLineEdit* changed, QLineEdit* partner) {
  // Setting the partner's text sends its own textChanged, which leads back here with the roles
  // swapped. The flag ends that inner call at once.
  if (FPairing) return;
  FPairing = true;
  // An emptied field becomes 1 before the subtraction, so its partner shows 99.
  if (changed->text().isEmpty()) changed->setText(QStringLiteral("1"));
  partner->setText(QString::number(100 - changed->text().toInt()));
  FPairing = false;
}

void TOptionSetForm::OkBtnClick() {
  TAppData& app = *FMain.AppData;
  // checkedId() is -1 when no button is checked; that is stored as 0, the first choice.
  app.WriteIniInteger("TraySetting", "DoubleClick", std::max(0, TrayGroup->checkedId()));
  app.WriteIniInteger("Reader", "ShowSetting", ComboBox1->currentIndex());
  app.WriteIniInteger("Reader", "UserLeft", SpinEdit1->value());
  app.WriteIniInteger("Reader", "UserTop", SpinEdit2->value());
  app.WriteIniInteger("Reader", "UserWidth", SpinEdit3->value());
  app.WriteIniInteger("Reader", "UserHeight", SpinEdit4->value());
  // SpinEdit6 and SpinEdit8 are not written, as they follow from these two at the next load.
  app.WriteIniInteger("Reader", "HSplitterP", SpinEdit5->text().toInt());
  app.WriteIniInteger("Reader", "VSplitterP", SpinEdit7->text().toInt());
  app.WriteIniBool("Reader", "SplitterLock", Lock->isChecked());
  accept();
}

void TOptionSetForm::CancelBtnClick() { reject(); }

// Picks the help page by the visible tab: 99 for the window page, 100 for the tray page.
int TOptionSetForm::HelpContext() const { return PageControl->currentIndex() == 0 ? 99 : 100; }

void TOptionSetForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, HelpContext()); }
