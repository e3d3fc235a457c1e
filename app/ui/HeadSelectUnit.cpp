// The header pane settings dialog.
#include "app/ui/HeadSelectUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/AppData.h"
#include "app/MailView.h"
#include "app/ui/HeadPane.h"
#include "app/ui/MainUnit.h"
#include "editor/TextEditorHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FontNameComboBox.h"

using tv::Q8;

namespace {

// Lets one colour box serve seven colours: the selected row of ListBox1 decides which entry of
// Colors the box shows and changes. FormShow, called at the end of the constructor, loads the
// settings with the pane's defaults as fallback. Edits then stay in the controls and in Colors
// until Button1Click writes them all and restyles the main window's header pane; cancelling writes
// nothing.
struct Slot {
  const char8_t* Caption;
  const char* Key;
};
// The position is the link between list row, Colors entry and the fallback in FormShow, so a
// reordering must be made there too. Button1Click also takes entry 0 as the font colour and entry
// 1 as the field colour.
const Slot kSlots[7] = {
    {u8"文字色", "FontColor"},
    {u8"フィールド", "Field"},
    {u8"背景色(重要度:最高)", "BgColor1"},
    {u8"背景色(重要度:高)", "BgColor2"},
    {u8"背景色(重要度:普通)", "BgColor3"},
    {u8"背景色(重要度:低)", "BgColor4"},
    {u8"背景色(重要度:最低)", "BgColor5"},
};

}  // namespace

THeadSelectForm::THeadSelectForm(TTarvoVoskMainForm& owner) : QDialog(&owner), FOwner(owner) {
  setObjectName(QStringLiteral("HeadSelectForm"));
  setWindowTitle(Q8(u8"メッセージヘッダの表示設定"));
  auto* grid = new QGridLayout(this);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  for (const Slot& s : kSlots) ListBox1->addItem(Q8(s.Caption));
  ColorComboBox1 = new TColorComboBox(this);
  ColorComboBox1->setObjectName(QStringLiteral("ColorComboBox1"));
  ColorComboBox1->SetShowSysColor(true);
  ColorComboBox1->SetShowDefaultColor(true);
  ColorComboBox1->SetShowExtraColor(true);
  ColorComboBox1->CustomColorSaveOption.Section = "CustomColors";
  FontBox1 = new TFontNameComboBox(this);
  FontBox1->setObjectName(QStringLiteral("FontBox1"));
  FontBox1->SetCollectFilters(TFontNameFilters{fnfVector, fnfRaster, fnfTrueType, fnfJapanese, fnfFixedPitch});
  SpinEdit2 = new QSpinBox(this);
  SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
  SpinEdit2->setRange(1, 72);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setDefault(true);
  Button2 = new QPushButton(Q8(u8"キャンセル"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  BB_Help = new QPushButton(Q8(u8"ヘルプ(&H)"), this);
  BB_Help->setObjectName(QStringLiteral("BB_Help"));

  grid->addWidget(new QLabel(Q8(u8"色"), this), 0, 0);
  grid->addWidget(ListBox1, 1, 0, 3, 1);
  grid->addWidget(ColorComboBox1, 4, 0);
  grid->addWidget(new QLabel(Q8(u8"フォント"), this), 0, 1);
  grid->addWidget(FontBox1, 1, 1);
  grid->addWidget(new QLabel(Q8(u8"サイズ"), this), 2, 1);
  grid->addWidget(SpinEdit2, 3, 1);
  grid->addWidget(new QLabel(Q8(u8"表示するフィールド (1 行に 1 つ)"), this), 5, 0, 1, 2);
  grid->addWidget(Memo1, 6, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addWidget(BB_Help);
  grid->addLayout(buttons, 7, 0, 1, 2);

  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  // This signal covers moves by keyboard; itemClicked covers a click on the row that is already
  // current, where the row does not change.
  connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
  ColorComboBox1->OnChange = [this](QObject*) { ColorComboBox1Change(); };
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  FormShow();
}

void THeadSelectForm::FormShow() {
  const TAppData& app = *FOwner.AppData;
  FontBox1->SetValue(app.ReadIniString("Header", "Font", tv::Sjis(u8"ＭＳ ゴシック")));
  SpinEdit2->setValue(app.ReadIniInteger("Header", "Size", 10));
  // The pane's own defaults, so that OK stores what the pane shows.
  const THeaderDefaults defaults = HeaderDefaults(app);
  // Same order as kSlots: entries 2 to 6 take Background[0] to Background[4].
  const TColor shown[7] = {defaults.FontColor,     defaults.Field,         defaults.Background[0], defaults.Background[1],
                           defaults.Background[2], defaults.Background[3], defaults.Background[4]};
  for (std::size_t i = 0; i < 7; ++i) Colors[i] = app.ReadIniColor("Header", kSlots[i].Key, shown[i]);
  const AnsiString fields = app.ReadIniLines("Header");
  QString lines = tv::ToQ(fields.empty() ? defaults.Fields : fields);
  // Drops the final line end so that the memo shows no empty last line, then changes to the bare
  // "\n" of the Qt edit: "To:\r\nCc:\r\n" becomes "To:\nCc:".
  if (lines.endsWith(QStringLiteral("\r\n"))) lines.chop(2);
  Memo1->setPlainText(lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  // Starts with no colour picked, so the colour box changes nothing until a row is selected.
  ListBox1->setCurrentRow(-1);
  ListBox1->clearSelection();
}

void THeadSelectForm::ListBox1Click() {
  const int i = ListBox1->currentRow();
  // A row can be current without being selected, so both are tested before it is used as an index.
  if (i < 0 || !ListBox1->currentItem() || !ListBox1->currentItem()->isSelected()) return;
  ColorComboBox1->SetValue(Colors[static_cast<std::size_t>(i)]);
}

// Stores the choice in memory for the selected row; the settings and the pane stay as they are
// until OK.
void THeadSelectForm::ColorComboBox1Change() {
  const int i = ListBox1->currentRow();
  if (i < 0 || !ListBox1->currentItem() || !ListBox1->currentItem()->isSelected()) return;
  Colors[static_cast<std::size_t>(i)] = ColorComboBox1->Value();
}

void THeadSelectForm::Button1Click() {
  const TAppData& app = *FOwner.AppData;
  app.WriteIniString("Header", "Font", FontBox1->Value());
  app.WriteIniInteger("Header", "Size", SpinEdit2->value());
  for (std::size_t i = 0; i < 7; ++i) app.WriteIniColor("Header", kSlots[i].Key, Colors[i]);
  QString text = Memo1->toPlainText();
  // The memo's text has "\n" alone as line end, so this restores the "\r\n" form that FormShow
  // takes apart.
  text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  app.WriteIniLines("Header", tv::FromQ(text));
  // The pane shows the header of the mail on show (none: it is cleared), then the dialog's own values.
  TTextEditorEx& pane = *FOwner.HeadMemo;
  // Reads the settings again, so it has to come after the writes above. It also picks the
  // background colour to suit the mail's header, which is why none is set below.
  ApplyHeaderViewSettings(app, pane, FOwner.HeadView->Lines().GetTextStr());
  pane.SetFontName(FontBox1->Value());
  pane.SetFontSize(SpinEdit2->value());
  pane.SetFontColor(Colors[0]);
  pane.View().Brackets().SetAllColor(Colors[1]);
  // The font may have changed since the refill fitted the pane, so the height is worked out again.
  FitHeadPaneHeight(pane);
  accept();
}

void THeadSelectForm::Button2Click() { reject(); }

void THeadSelectForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, 60); }
