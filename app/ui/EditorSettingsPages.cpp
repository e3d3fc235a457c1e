// The editor pages shared by the settings dialogs.
#include "app/ui/EditorSettingsPages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ui/FormBuild.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FontNameComboBox.h"

using form::Box;
using form::Check;
using form::Edit;
using form::Named;
using form::RadioGroup;
using form::Spin;
using form::Text;
using tv::Q8;

// Builds the editor pages that several settings dialogs share and carries values between their
// widgets and a TEditorKeyValues. ShowValues fills the widgets and copies the colour table into
// Colors; the colour page edits that copy through the selected list row; GatherValues hands
// everything back. No file is touched here. ShowValues should come before GatherValues, which
// otherwise returns construction values. The widgets belong to the dialog, while their handlers
// call into this object, so the destructor has to cut those ties.
TEditorSettingsPages::TEditorSettingsPages(QWidget* dialog, const TEditorPagesOptions& options) : FOptions(options) {
  PC = Named(new QTabWidget(dialog), "PC");
  // Tabs appear in the order of the calls, which does not follow the numbers in the names;
  // ShowValues opens on the first one made.
  auto page = [this](const char* name, const char8_t* caption) {
    QWidget* w = Named(new QWidget(PC), name);
    PC->addTab(w, Q8(caption));
    return w;
  };
  TS_1 = page("TS_1", u8"表示");
  TS_5 = page("TS_5", u8"ガイド");
  TS_3 = page("TS_3", u8"フォント");
  TS_4 = page("TS_4", u8"禁則処理");
  TS_2 = page("TS_2", u8"色");

  {  // 表示
    auto* grid = new QGridLayout(TS_1);
    CB_RET = Box(TS_1, "CB_RET", u8"改行マーク");
    CB_EOF = Box(TS_1, "CB_EOF", u8"[EOF]マーク");
    CB_DBSpace = Box(TS_1, "CB_DBSpace", u8"全角スペース");
    CB_Space = Box(TS_1, "CB_Space", u8"半角スペース");
    CB_TAB = Box(TS_1, "CB_TAB", u8"タブ");
    CB_UnderLine = Box(TS_1, "CB_UnderLine", u8"アンダーライン");
    CB_WrapLine = Box(TS_1, "CB_WrapLine", u8"折返しライン");
    int row = 0;
    for (QCheckBox* b : {CB_RET, CB_EOF, CB_DBSpace, CB_Space, CB_TAB, CB_UnderLine, CB_WrapLine})
      grid->addWidget(b, row++, 0);
    // Made just for dialogs that ask for them. The three exist together or not at all, so
    // ShowValues and GatherValues test one pointer for all of them.
    if (options.CaretBoxes) {
      CB_AutoIndent = Box(TS_1, "CB_AutoIndent", u8"オートインデント");
      CB_TabIndent = Box(TS_1, "CB_TabIndent", u8"タブでインデント");
      CB_SoftTab = Box(TS_1, "CB_SoftTab", u8"タブをスペースで入力する");
      // row is 7 here: the margins fill rows 0 to 6 of the right column and these boxes follow
      // from row 7.
      int caretRow = row;
      for (QCheckBox* b : {CB_AutoIndent, CB_TabIndent, CB_SoftTab}) grid->addWidget(b, caretRow++, 1);
    }
    auto* margins = new QFormLayout;
    SE_Top = Spin(TS_1, "SE_Top", 0, 20);
    SE_Left = Spin(TS_1, "SE_Left", 0, 20);
    SE_Chara = Spin(TS_1, "SE_Chara", 0, 20);
    SE_Line = Spin(TS_1, "SE_Line", 0, 20);
    margins->addRow(Q8(u8"上"), SE_Top);
    margins->addRow(Q8(u8"左"), SE_Left);
    margins->addRow(Q8(u8"文字間"), SE_Chara);
    margins->addRow(Q8(u8"行間"), SE_Line);
    CB_ScrollBar = Named(new QComboBox(TS_1), "CB_ScrollBar");
    // The position is the stored ScrollBar value and must agree with kScroll in the settings
    // loader: none, horizontal, vertical, both.
    for (const char8_t* s : {u8"表示しない", u8"横スクロールバーを表示", u8"縦スクロールバーを表示", u8"横・縦スクロールバーを表示"})
      CB_ScrollBar->addItem(Q8(s));
    CB_STEP = Named(new QComboBox(TS_1), "CB_STEP");
    // The position is stored, not the number shown: choosing 6 stores 2, which the loader turns
    // back into 2 + 2 * 2.
    CB_STEP->addItems({QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")});
    margins->addRow(Q8(u8"スクロールバー"), CB_ScrollBar);
    margins->addRow(Q8(u8"タブ展開数"), CB_STEP);
    grid->addLayout(margins, 0, 1, row, 1);
    if (options.PageNote) grid->addWidget(new QLabel(Q8(options.PageNote), TS_1), row + 1, 0, 1, 2);
  }
  {  // ガイド
    auto* grid = new QGridLayout(TS_5);
    auto* ruler = new QGroupBox(Q8(u8"ルーラー"), TS_5);
    auto* rl = new QVBoxLayout(ruler);
    CB_Ruler = Box(ruler, "CB_Ruler", u8"ルーラーを表示する");
    CB_RulerEdge = Box(ruler, "CB_RulerEdge", u8"エッジを立てる");
    rl->addWidget(CB_Ruler);
    rl->addWidget(CB_RulerEdge);
    // The order carries the stored value: the loader reads 0 as 8 columns and anything else as 10.
    RG_RulerGuage = RadioGroup(ruler, "RG_RulerGuage", u8"目盛りの区切り", {u8"8桁", u8"10桁"}, rl);
    auto* bar = new QGroupBox(Q8(u8"行番号"), TS_5);
    auto* bl = new QVBoxLayout(bar);
    CB_LeftBar = Box(bar, "CB_LeftBar", u8"行番号を表示する");
    CB_LeftBarEdge = Box(bar, "CB_LeftBarEdge", u8"エッジを立てる");
    CB_ZeroBase = Box(bar, "CB_ZeroBase", u8"ゼロから数える");
    CB_ZeroLead = Box(bar, "CB_ZeroLead", u8"左側をゼロで埋める");
    for (QCheckBox* b : {CB_LeftBar, CB_LeftBarEdge, CB_ZeroBase, CB_ZeroLead}) bl->addWidget(b);
    auto* digits = new QHBoxLayout;
    digits->addWidget(new QLabel(Q8(u8"表示の桁数"), bar));
    ME_LeftBarColumn = Edit(bar, "ME_LeftBarColumn");
    ME_LeftBarColumn->setMaxLength(1);
    // Accepts an empty field too, since the user must be able to clear the digit before typing
    // another. An empty text can therefore reach GatherValues; the viewer's Save asks
    // LeftBarColumnValid before it writes.
    ME_LeftBarColumn->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]?")), bar));
    ME_LeftBarColumn->setFixedWidth(32);
    digits->addWidget(ME_LeftBarColumn);
    digits->addStretch();
    bl->addLayout(digits);
    RG_LeftBarNumberMode = RadioGroup(bar, "RG_LeftBarNumberMode", u8"表示の方法", {u8"論理行", u8"物理行"}, bl);
    grid->addWidget(ruler, 0, 0);
    grid->addWidget(bar, 0, 1);
    if (options.PageNote) grid->addWidget(new QLabel(Q8(options.PageNote), TS_5), 1, 0, 1, 2);
  }
  {  // フォント
    auto* l = new QVBoxLayout(TS_3);
    FNLB = Named(new TFontNameListBox(TS_3), "FNLB");
    TB_Size = Named(new QSlider(Qt::Horizontal, TS_3), "TB_Size");
    // A slider clamps what it is given, so a stored size of 6 shows as 8 and is gathered as 8.
    TB_Size->setRange(8, 72);
    LB_Size = Named(new QLabel(TS_3), "LB_Size");
    l->addWidget(FNLB, 1);
    l->addWidget(TB_Size);
    l->addWidget(LB_Size);
  }
  {  // 禁則処理
    auto* grid = new QGridLayout(TS_4);
    CB_SpellWord = Box(TS_4, "CB_SpellWord", u8"英文ワードラップ");
    CB_RetWrap = Box(TS_4, "CB_RetWrap", u8"改行記号のぶら下げ");
    CB_Punctuation = Box(TS_4, "CB_Punctuation", u8"句読点のぶら下げ");
    ED_Punctation = Edit(TS_4, "ED_Punctation");
    ED_LeadStr = Edit(TS_4, "ED_LeadStr");
    ED_FollowStr = Edit(TS_4, "ED_FollowStr");
    Button1 = Named(new QPushButton(QStringLiteral("Def"), TS_4), "Button1");
    Button2 = Named(new QPushButton(QStringLiteral("Def"), TS_4), "Button2");
    Button3 = Named(new QPushButton(QStringLiteral("Def"), TS_4), "Button3");
    CB_WordWrap = Box(TS_4, "CB_WordWrap", u8"文字列を折り返す");
    // The editor's wrap column is 20 to 250; a wider range would store what the viewer never shows.
    SE_WrapByte = Spin(TS_4, "SE_WrapByte", 20, 250);
    grid->addWidget(CB_SpellWord, 0, 0, 1, 3);
    grid->addWidget(CB_RetWrap, 1, 0, 1, 3);
    grid->addWidget(CB_Punctuation, 2, 0);
    grid->addWidget(ED_Punctation, 2, 1);
    grid->addWidget(Button1, 2, 2);
    grid->addWidget(new QLabel(Q8(u8"行頭"), TS_4), 3, 0);
    grid->addWidget(ED_LeadStr, 3, 1);
    grid->addWidget(Button2, 3, 2);
    grid->addWidget(new QLabel(Q8(u8"行末"), TS_4), 4, 0);
    grid->addWidget(ED_FollowStr, 4, 1);
    grid->addWidget(Button3, 4, 2);
    grid->addWidget(CB_WordWrap, 5, 0);
    grid->addWidget(new QLabel(Q8(u8"折り返し文字数"), TS_4), 6, 0);
    grid->addWidget(SE_WrapByte, 6, 1);
  }
  {  // 色
    auto* grid = new QGridLayout(TS_2);
    LB = Named(new QListWidget(TS_2), "LB");
    // One list row per table row in the same order, so a row number indexes kColorEntryRows and
    // Colors alike. Sorting or filtering the list would break that.
    for (std::size_t i = 0; i < kColorEntryRows.size(); ++i) {
      // Rows 16 to 20 are the bracket entries a dialog may rename: row 18 looks at
      // BracketCaptions[2]. A null caption keeps the table's own.
      const char8_t* own = i >= 16 && i <= 20 ? options.BracketCaptions[i - 16] : nullptr;
      LB->addItem(Q8(own ? own : kColorEntryRows[i].Caption));
    }
    // Both pickers are set up by one recipe, so text and background offer the same choices.
    auto picker = [this](const char* name) {
      auto* c = Named(new TColorComboBox(TS_2), name);
      c->SetShowSysColor(true);
      c->SetShowDefaultColor(true);
      c->SetShowExtraColor(true);
      c->SetShowUserColor(false);
      c->SetDefaultColor(0);  // clBlack
      return c;
    };
    CCB_Font = picker("CCB_Font");
    CCB_Back = picker("CCB_Back");
    CB_Bold = Box(TS_2, "CB_Bold", u8"太字");
    CB_Italic = Box(TS_2, "CB_Italic", u8"斜体");
    CB_Under = Box(TS_2, "CB_Under", u8"下線");
    Button5 = Named(new QPushButton(Q8(u8"文字色の統一"), TS_2), "Button5");
    BTN_Back = Named(new QPushButton(Q8(u8"背景色の統一"), TS_2), "BTN_Back");
    grid->addWidget(LB, 0, 0, 8, 1);
    grid->addWidget(new QLabel(Q8(u8"文字色"), TS_2), 0, 1);
    grid->addWidget(CCB_Font, 1, 1);
    grid->addWidget(Button5, 1, 2);
    grid->addWidget(new QLabel(Q8(u8"背景色"), TS_2), 2, 1);
    grid->addWidget(CCB_Back, 3, 1);
    grid->addWidget(BTN_Back, 3, 2);
    grid->addWidget(CB_Bold, 4, 1);
    grid->addWidget(CB_Italic, 5, 1);
    grid->addWidget(CB_Under, 6, 1);
  }

  // Both signals are needed: a click on the row that is already current changes no row, and moving
  // by keyboard clicks nothing. When both fire, the second run just shows the same entry again.
  QObject::connect(LB, &QListWidget::itemClicked, PC, [this] { LBClick(); });
  QObject::connect(LB, &QListWidget::currentRowChanged, PC, [this] { LBClick(); });
  // These are plain callbacks, not Qt connections, so no context object ends them; the destructor
  // clears them by hand.
  CCB_Font->OnChange = [this](QObject*) { CCB_FontChange(); };
  CCB_Back->OnChange = [this](QObject*) { CCB_BackChange(); };
  // clicked and not toggled: LBClick sets the boxes one after another, and toggled would run
  // StyleBoxClick halfway through, writing the previous entry's italic and underline into the new
  // one.
  for (QCheckBox* b : {CB_Bold, CB_Italic, CB_Under})
    QObject::connect(b, &QCheckBox::clicked, PC, [this] { StyleBoxClick(); });
  QObject::connect(Button5, &QPushButton::clicked, PC, [this] { Button5Click(); });
  QObject::connect(BTN_Back, &QPushButton::clicked, PC, [this] { BTN_BackClick(); });
  QObject::connect(TB_Size, &QSlider::valueChanged, PC, [this] { TB_SizeChange(); });
  QObject::connect(Button1, &QPushButton::clicked, PC, [this] { ED_Punctation->setText(tv::ToQ(DefaultPunctuation())); });
  QObject::connect(Button2, &QPushButton::clicked, PC, [this] { ED_LeadStr->setText(tv::ToQ(DefaultLeadStr())); });
  QObject::connect(Button3, &QPushButton::clicked, PC, [this] { ED_FollowStr->setText(tv::ToQ(DefaultFollowStr())); });
}

// The dialog may delete the widgets after this object is gone, and a late signal would then call
// into freed memory. It uses the widgets itself, so it must run while they still exist; a member
// of the dialog meets this, as members go before the QWidget base deletes the children.
TEditorSettingsPages::~TEditorSettingsPages() {
  // PC was the context object of the connections made here, so naming it as receiver removes those
  // and leaves a dialog's own connections to the same widgets in place.
  for (QObject* sender : std::initializer_list<QObject*>{LB, CB_Bold, CB_Italic, CB_Under, Button5, BTN_Back, TB_Size,
                                                         Button1, Button2, Button3})
    QObject::disconnect(sender, nullptr, PC, nullptr);
  CCB_Font->OnChange = nullptr;
  CCB_Back->OnChange = nullptr;
}

void TEditorSettingsPages::ShowValues(const TEditorKeyValues& v) {
  PC->setCurrentIndex(0);
  CB_RET->setChecked(v.Kaigyo);
  CB_EOF->setChecked(v.EOFMark);
  CB_DBSpace->setChecked(v.DBSpace);
  CB_Space->setChecked(v.Space);
  CB_TAB->setChecked(v.ShowTAB);
  CB_UnderLine->setChecked(v.ULine);
  CB_WrapLine->setChecked(v.WrapLine);
  SE_Top->setValue(v.TopMargin);
  SE_Left->setValue(v.LeftMargin);
  SE_Chara->setValue(v.CharaMargin);
  SE_Line->setValue(v.LineMargin);
  // An index beyond the list leaves the combo box without a choice, which GatherValues returns as
  // 0.
  CB_ScrollBar->setCurrentIndex(v.ScrollBar);
  CB_STEP->setCurrentIndex(v.TAB);
  CB_Ruler->setChecked(v.Ruler);
  CB_RulerEdge->setChecked(v.RulerEdge);
  Check(RG_RulerGuage, v.RulerGuage);
  CB_LeftBar->setChecked(v.LeftBar);
  CB_LeftBarEdge->setChecked(v.LeftBarEdge);
  CB_ZeroBase->setChecked(v.LeftBarZeroBase);
  CB_ZeroLead->setChecked(v.LeftBarZeroLead);
  ME_LeftBarColumn->setText(tv::ToQ(v.LeftBarColumn));
  Check(RG_LeftBarNumberMode, v.LeftBarNumberMode);
  FNLB->SetValue(v.Font);
  TB_Size->setValue(v.Size);
  // Called directly because setValue sends no signal when the value stays the same: the slider
  // starts at 8, so a first size of 8 would leave the label empty.
  TB_SizeChange();
  CB_SpellWord->setChecked(v.SpellWordWrap);
  CB_RetWrap->setChecked(v.RetWrap);
  CB_Punctuation->setChecked(v.PunctuationWrap);
  ED_Punctation->setText(tv::ToQ(v.Punctuation));
  ED_LeadStr->setText(tv::ToQ(v.LeadStr));
  ED_FollowStr->setText(tv::ToQ(v.FollowStr));
  CB_WordWrap->setChecked(v.WordWrap);
  SE_WrapByte->setValue(v.WrapByte);
  // The colour page works on this copy, so the caller's values stay as they were until
  // GatherValues.
  Colors = v.Colors;
  if (CB_AutoIndent) {
    CB_AutoIndent->setChecked(v.AutoIndent);
    CB_TabIndent->setChecked(v.TabIndent);
    CB_SoftTab->setChecked(v.SoftTab);
  }
  // Starts with no entry chosen, so the pickers cannot change a colour before the user picks a
  // row. The row change this causes reaches LBClick, which returns at once without a selection.
  LB->setCurrentRow(-1);
  LB->clearSelection();

}

// Overwrites v field by field and checks nothing; judging the result, such as the digit count, is
// left to the caller.
void TEditorSettingsPages::GatherValues(TEditorKeyValues& v) const {
  v.Kaigyo = CB_RET->isChecked();
  v.EOFMark = CB_EOF->isChecked();
  v.DBSpace = CB_DBSpace->isChecked();
  v.Space = CB_Space->isChecked();
  v.ShowTAB = CB_TAB->isChecked();
  v.ULine = CB_UnderLine->isChecked();
  v.WrapLine = CB_WrapLine->isChecked();
  v.TopMargin = SE_Top->value();
  v.LeftMargin = SE_Left->value();
  v.CharaMargin = SE_Chara->value();
  v.LineMargin = SE_Line->value();
  // No choice is -1 in Qt; it is stored as 0, the first item.
  v.ScrollBar = std::max(0, CB_ScrollBar->currentIndex());
  v.TAB = std::max(0, CB_STEP->currentIndex());
  v.Ruler = CB_Ruler->isChecked();
  v.RulerEdge = CB_RulerEdge->isChecked();
  // checkedId is likewise -1 when no button is checked.
  v.RulerGuage = std::max(0, RG_RulerGuage->checkedId());
  v.LeftBar = CB_LeftBar->isChecked();
  v.LeftBarEdge = CB_LeftBarEdge->isChecked();
  v.LeftBarZeroBase = CB_ZeroBase->isChecked();
  v.LeftBarZeroLead = CB_ZeroLead->isChecked();
  v.LeftBarColumn = Text(ME_LeftBarColumn);
  v.LeftBarNumberMode = std::max(0, RG_LeftBarNumberMode->checkedId());
  v.Font = FNLB->Value();
  v.Size = TB_Size->value();
  v.SpellWordWrap = CB_SpellWord->isChecked();
  v.RetWrap = CB_RetWrap->isChecked();
  v.PunctuationWrap = CB_Punctuation->isChecked();
  v.Punctuation = Text(ED_Punctation);
  v.LeadStr = Text(ED_LeadStr);
  v.FollowStr = Text(ED_FollowStr);
  v.WordWrap = CB_WordWrap->isChecked();
  v.WrapByte = SE_WrapByte->value();
  v.Colors = Colors;
  // Without the caret boxes these three fields keep what v came with, so a caller that wants to
  // preserve stored values passes in the loaded ones.
  if (CB_AutoIndent) {
    v.AutoIndent = CB_AutoIndent->isChecked();
    v.TabIndent = CB_TabIndent->isChecked();
    v.SoftTab = CB_SoftTab->isChecked();
  }
}

// Puts one question for the three line-breaking texts together. False means the user did not
// agree, and the caller must then not save; nothing is changed here.
bool TEditorSettingsPages::AgreeToStoreTexts(QWidget* parent) const {
  return tv::AgreeToStore(parent, Q8(u8"禁則処理"), QString(),
                          ED_Punctation->text() + ED_LeadStr->text() + ED_FollowStr->text());
}

void TEditorSettingsPages::FocusLeftBarColumn() {
  // The page comes up first so that the field receiving the focus is visible.
  PC->setCurrentWidget(TS_5);
  ME_LeftBarColumn->setFocus();
}

// A row can be current without being selected, for instance after clearSelection, so both are
// tested. With -1 the edit handlers leave Colors alone.
int TEditorSettingsPages::SelectedItem() const {
  const int i = LB->currentRow();
  if (i < 0 || !LB->currentItem() || !LB->currentItem()->isSelected()) return -1;
  return i;
}

void TEditorSettingsPages::LBClick() {
  const int i = SelectedItem();
  if (i < 0) return;
  // A copy, not a reference: should a picker report its change while being set, the handlers below
  // would write into Colors, and the remaining widgets still have to show the entry as it was.
  const TColorEntry e = Colors[static_cast<std::size_t>(i)];
  const TColorClass cls = kColorEntryRows[static_cast<std::size_t>(i)].Class;
  CCB_Font->SetValue(e.Color);
  CCB_Back->SetValue(e.BkColor);
  CB_Bold->setChecked(e.Bold);
  CB_Italic->setChecked(e.Italic);
  CB_Under->setChecked(e.Underline);
  // Follows what the entry's class can hold: styles for Full alone, a background for anything but
  // ColorOnly. The text colour fits every class, so its picker is left enabled.
  for (QCheckBox* b : {CB_Bold, CB_Italic, CB_Under}) b->setEnabled(cls == TColorClass::Full);
  CCB_Back->setEnabled(cls != TColorClass::ColorOnly);
  BTN_Back->setEnabled(cls != TColorClass::ColorOnly);
}

// With no row selected the pick goes into no entry; it stays in the picker, where Button5Click can
// still spread it.
void TEditorSettingsPages::CCB_FontChange() {
  if (const int i = SelectedItem(); i >= 0) Colors[static_cast<std::size_t>(i)].Color = CCB_Font->Value();
}

void TEditorSettingsPages::CCB_BackChange() {
  if (const int i = SelectedItem(); i >= 0) Colors[static_cast<std::size_t>(i)].BkColor = CCB_Back->Value();
}

// Writes all three styles from the boxes. LBClick has loaded them from the same entry, so the two
// not clicked keep their values.
void TEditorSettingsPages::StyleBoxClick() {
  const int i = SelectedItem();
  if (i < 0) return;
  TColorEntry& e = Colors[static_cast<std::size_t>(i)];
  e.Bold = CB_Bold->isChecked();
  e.Italic = CB_Italic->isChecked();
  e.Underline = CB_Under->isChecked();
}

// Gives the picker's text colour to the first UnifyCount entries, selected or not. The count is
// set by the dialog and must lie between 0 and the size of Colors; a negative one would turn into
// a huge index.
void TEditorSettingsPages::Button5Click() {
  for (std::size_t i = 0; i < static_cast<std::size_t>(FOptions.UnifyCount); ++i) Colors[i].Color = CCB_Font->Value();
}

// The same span for the background. LBClick disables this button while a colour-only entry is
// shown, since the picker beside it then holds nothing the user can set.
void TEditorSettingsPages::BTN_BackClick() {
  for (std::size_t i = 0; i < static_cast<std::size_t>(FOptions.UnifyCount); ++i) Colors[i].BkColor = CCB_Back->Value();
}

// Runs on slider moves and once from ShowValues, so the label follows values set by code too.
void TEditorSettingsPages::TB_SizeChange() { LB_Size->setText(QStringLiteral("Size : %1").arg(TB_Size->value())); }
