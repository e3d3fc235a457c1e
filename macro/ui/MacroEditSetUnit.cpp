/*
 * Builds and runs the settings dialog of the macro editor, and offers the readers that turn its
 * stored colour entries into usable values. One table drives the colours: its row number is also
 * the row of the list on the colour page and the index into Colors. The constructor builds the
 * widgets, connects them and then loads the ini file into them. Colour edits go into Colors for
 * the selected row, while the other settings stay in their widgets until OK writes everything to
 * the "MacroEditor" section. Cancel leaves the file as it was.
 */
#include "macro/ui/MacroEditSetUnit.h"

#include <algorithm>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FontNameComboBox.h"

using tv::Q8;

// The default text holds five fields by position: 0 is the colour, 1 to 3 are bold, italic and
// underline, 4 is the background. The order of the rows matters: the Full rows come first, and
// LBClick tells them by their index. Loaded says which of the five fields are taken from a stored
// entry.
const std::array<TMacroColorRow, kMacroColorCount> kMacroColorRows{{
    {"Ank", u8"半角文字", "clWhite,0,0,0,clBlack", TColorClass::Full},
    {"DBCS", u8"全角・半角カナ文字", "clWhite,0,0,0,clBlack", TColorClass::Full},
    {"Int", u8"数値", "clWhite,0,0,0,clBlack", TColorClass::Full},
    {"SelColor", u8"選択文字", "clBlack,0,0,0,clWhite", TColorClass::Full},
    {"Mail", u8"メール", "clWhite,0,0,0,clBlack", TColorClass::Full},
    {"URL", u8"URL", "clBlue,-1,0,0,clWhite", TColorClass::Full},
    {"Comment", u8"コメント", "clWhite,0,0,0,clRed", TColorClass::Full},
    {"KeyWord", u8"キーワード", "clWhite,0,0,0,clRed", TColorClass::Full},
    {"Str", u8"文字列", "clWhite,0,0,0,clGray", TColorClass::Full},
    {"Symbol", u8"記号", "clBlack,0,0,0,clAqua", TColorClass::Full},
    {"RulerColor", u8"ルーラー", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"RulerMark", u8"ルーラーマーク", "clBlack,0,0,0,clBlack", TColorClass::ColorOnly},
    {"NumColor", u8"行番号", "clBlack,0,0,0,clWhite", TColorClass::ColorAndBack},
    {"RetColor", u8"改行", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"EOFColor", u8"EOF", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"TABColor", u8"タブ文字", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"DBSpaceColor", u8"全角スペース", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"SpaceColor", u8"半角スペース", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
    {"UnderColor", u8"アンダーライン", "clRed,0,0,0,clBlack", TColorClass::ColorOnly},
    {"WrapColor", u8"折り返し", "clGray,0,0,0,clBlack", TColorClass::ColorOnly},
}};

// Each field falls back by itself: one that does not parse takes the field at the same position of
// defaultText, and if that fails too, 0 or false. A damaged colour therefore does not cost the
// entry its valid flags.
TColorEntry ReadMacroColorEntry(const AnsiString& text, const AnsiString& defaultText, TColorClass cls) {
  const std::vector<AnsiString> items = SplitColorEntry(text);
  const std::vector<AnsiString> defaults = SplitColorEntry(defaultText);
  // A list that is too short yields an empty string here instead of a read past its end, so
  // entries with fewer than five fields can be passed in.
  const auto item = [](const std::vector<AnsiString>& list, std::size_t i) { return i < list.size() ? list[i] : AnsiString(); };
  const auto color = [&](std::size_t i) {
    if (auto c = TextToColor(item(items, i))) return *c;
    return TextToColor(item(defaults, i)).value_or(0);
  };
  const auto flag = [&](std::size_t i) {
    if (auto f = ParseEntryFlag(item(items, i))) return *f;
    return ParseEntryFlag(item(defaults, i)).value_or(false);
  };
  TColorEntry e;
  e.Color = color(0);
  if (cls == TColorClass::Full) {
    e.Bold = flag(1);
    e.Italic = flag(2);
    e.Underline = flag(3);
  }
  // The background stays at position 4 even for classes that skip the flags:
  // "clBlack,0,0,0,clWhite" read as ColorAndBack gives black on white, and fields 1 to 3 are
  // passed over.
  if (cls != TColorClass::ColorOnly) e.BkColor = color(4);
  return e;
}

// Reads one colour from the ini file, with the table row of the key supplying the default. The key
// must be in the table, since the search result is dereferenced unchecked.
TColorEntry ReadMacroColor(const tv::IniFile& ini, const char* key, TColorClass cls) {
  const char* const s = "MacroEditor";
  // Every caller names a key of the table.
  const TMacroColorRow& r = *std::find_if(kMacroColorRows.begin(), kMacroColorRows.end(),
                                          [&](const TMacroColorRow& row) { return std::strcmp(row.Key, key) == 0; });
  // A selection colour that was never stored is derived from the table default and the current
  // "Ank" colour. The absence has to be asked for explicitly, because ReadString would hide it
  // behind the default. The inner call cannot recurse further, as its key is not "SelColor".
  if (std::strcmp(key, "SelColor") == 0 && !ini.ValueExists(s, key))
    return DefaultSelection(ReadMacroColorEntry(r.Default, r.Default, cls), ReadMacroColor(ini, "Ank", TColorClass::Full));
  // The default serves twice: as the whole entry when the key is missing, and field by field when
  // a stored entry is incomplete.
  return ReadMacroColorEntry(ini.ReadString(s, key, r.Default), r.Default, cls);
}

namespace {

// Hands back the pointer it was given, with its own type, so that a widget can be created, named
// and assigned in one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

// FormCreate runs last because it fills widgets that must exist by then.
TMacroEditSetForm::TMacroEditSetForm(QWidget* owner, const AnsiString& iniFileName) : QDialog(owner), FIniFileName(iniFileName) {
  setObjectName("MacroEditSetForm");
  setWindowTitle(Q8(u8"設定"));
  PageControl = new QTabWidget(this);
  auto* TS_View = new QWidget;
  auto* TS_Font = new QWidget;
  auto* TS_Color = new QWidget;
  PageControl->addTab(TS_View, Q8(u8"表示"));
  PageControl->addTab(TS_Font, Q8(u8"フォント"));
  PageControl->addTab(TS_Color, Q8(u8"色"));
  {
    auto* grid = new QGridLayout(TS_View);
    // The boxes start without a parent; adding them to the grid gives them to the page, which then
    // deletes them.
    const auto box = [](const char* name, const char8_t* caption) { return Named(new QCheckBox(Q8(caption)), name); };
    CB_Kaigyo = box("CB_Kaigyo", u8"改行マーク");
    CB_EOF = box("CB_EOF", u8"[EOF]マーク");
    CB_DBSpace = box("CB_DBSpace", u8"全角スペース");
    CB_Space = box("CB_Space", u8"半角スペース");
    CB_TAB = box("CB_TAB", u8"タブ");
    CB_ULine = box("CB_ULine", u8"アンダーライン");
    CB_AutoIndent = box("CB_AutoIndent", u8"オートインデント");
    CB_TabIndent = box("CB_TabIndent", u8"タブでインデント");
    CB_SoftTab = box("CB_SoftTab", u8"タブをスペースで入力する");
    const auto spin = [](const char* name) {
      auto* s = Named(new QSpinBox, name);
      // The range also limits what is loaded: a stored margin of 35 shows as 20, and OK writes 20
      // back.
      s->setRange(0, 20);
      return s;
    };
    SE_Top = spin("SE_Top");
    SE_Left = spin("SE_Left");
    SE_Chara = spin("SE_Chara");
    SE_Line = spin("SE_Line");
    CB_ScrollBar = Named(new QComboBox, "CB_ScrollBar");
    CB_ScrollBar->addItems({Q8(u8"表示しない"), Q8(u8"横スクロールバーを表示"), Q8(u8"縦スクロールバーを表示"),
                            Q8(u8"横・縦スクロールバーを表示")});
    CB_TabCount = Named(new QComboBox, "CB_TabCount");
    // The ini file keeps the index of the choice and not the width: picking "6" stores 2.
    CB_TabCount->addItems({"2", "4", "6", "8"});
    int row = 0;
    for (QCheckBox* b : {CB_Kaigyo, CB_EOF, CB_DBSpace, CB_Space, CB_TAB, CB_ULine}) grid->addWidget(b, row++, 0);
    auto* margins = new QFormLayout;
    margins->addRow(Q8(u8"上"), SE_Top);
    margins->addRow(Q8(u8"左"), SE_Left);
    margins->addRow(Q8(u8"文字間"), SE_Chara);
    margins->addRow(Q8(u8"行間"), SE_Line);
    margins->addRow(Q8(u8"スクロールバー"), CB_ScrollBar);
    margins->addRow(Q8(u8"タブ展開数"), CB_TabCount);
    // The six boxes above fill rows 0 to 5 of column 0, and this form spans the same six rows
    // beside them. The three boxes below continue at rows 6 to 8 across both columns.
    grid->addLayout(margins, 0, 1, 6, 1);
    grid->addWidget(CB_AutoIndent, row++, 0, 1, 2);
    grid->addWidget(CB_TabIndent, row++, 0, 1, 2);
    grid->addWidget(CB_SoftTab, row++, 0, 1, 2);
  }
  {
    auto* l = new QVBoxLayout(TS_Font);
    FNLB = Named(new TFontNameListBox(TS_Font), "FNLB");
    TB_Size = Named(new QSlider(Qt::Horizontal), "TB_Size");
    TB_Size->setRange(8, 72);
    LB_Size = Named(new QLabel, "LB_Size");
    l->addWidget(FNLB, 1);
    l->addWidget(TB_Size);
    l->addWidget(LB_Size);
  }
  {
    auto* grid = new QGridLayout(TS_Color);
    LB = Named(new QListWidget, "LB");
    for (const TMacroColorRow& row : kMacroColorRows) LB->addItem(Q8(row.Caption));
    const auto picker = [](const char* name) {
      auto* c = Named(new TColorComboBox, name);
      c->SetShowSysColor(true);
      c->SetShowDefaultColor(true);
      c->SetShowExtraColor(true);
      return c;
    };
    CCB_Font = picker("CCB_Font");
    CCB_Back = picker("CCB_Back");
    CB_Bold = Named(new QCheckBox(Q8(u8"太字")), "CB_Bold");
    CB_Italic = Named(new QCheckBox(Q8(u8"斜体")), "CB_Italic");
    CB_Under = Named(new QCheckBox(Q8(u8"下線")), "CB_Under");
    Button5 = Named(new QPushButton(Q8(u8"文字色の統一")), "Button5");
    BTN_Back = Named(new QPushButton(Q8(u8"背景色の統一")), "BTN_Back");
    grid->addWidget(LB, 0, 0, 8, 1);
    grid->addWidget(new QLabel(Q8(u8"文字色")), 0, 1);
    grid->addWidget(CCB_Font, 1, 1);
    grid->addWidget(Button5, 1, 2);
    grid->addWidget(new QLabel(Q8(u8"背景色")), 2, 1);
    grid->addWidget(CCB_Back, 3, 1);
    grid->addWidget(BTN_Back, 3, 2);
    grid->addWidget(CB_Bold, 4, 1);
    grid->addWidget(CB_Italic, 5, 1);
    grid->addWidget(CB_Under, 6, 1);
  }
  BTN_OK = Named(new QPushButton(QStringLiteral("OK")), "BTN_OK");
  BTN_OK->setDefault(true);
  BTN_CANCEL = Named(new QPushButton(Q8(u8"キャンセル")), "BTN_CANCEL");
  BB_Help = Named(new QPushButton(Q8(u8"ヘルプ (&H)")), "BB_Help");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {BTN_OK, BTN_CANCEL, BB_Help}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);
  setFixedSize(480, 400);

  // Both signals are needed. Moving by keyboard changes the current row without a click, while a
  // mouse press can make a row current before it is selected, when SelectedItem still answers -1;
  // the click that follows then finds it selected.
  connect(LB, &QListWidget::currentRowChanged, this, [this] { LBClick(); });
  connect(LB, &QListWidget::itemClicked, this, [this] { LBClick(); });
  CCB_Font->OnChange = [this](QObject*) { CCB_FontChange(); };
  CCB_Back->OnChange = [this](QObject*) { CCB_BackChange(); };
  // Uses clicked, which setChecked does not emit. With a signal that follows every change, LBClick
  // setting the first box would run CB_BoldClick and store the other two boxes' old states in the
  // newly selected entry.
  for (QCheckBox* b : {CB_Bold, CB_Italic, CB_Under}) connect(b, &QCheckBox::clicked, this, [this] { CB_BoldClick(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(BTN_Back, &QPushButton::clicked, this, [this] { BTN_BackClick(); });
  connect(TB_Size, &QSlider::valueChanged, this, [this] { LB_Size->setText(QStringLiteral("Size : %1").arg(TB_Size->value())); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [] { (void)tv::OpenHelp("macro.hlp", 0); });
  FormCreate();
}

void TMacroEditSetForm::FormCreate() {
  PageControl->setCurrentIndex(0);
  const tv::IniFile ini(FIniFileName);
  const char* s = "MacroEditor";
  const std::pair<QCheckBox*, const char*> kBools[] = {
      {CB_Kaigyo, "Kaigyo"}, {CB_EOF, "EOF"}, {CB_DBSpace, "DBSpace"}, {CB_Space, "Space"}, {CB_TAB, "ShowTAB"},
      {CB_ULine, "ULine"}, {CB_AutoIndent, "AutoIndent"}, {CB_TabIndent, "TabIndent"}, {CB_SoftTab, "SoftTab"}};
  for (const auto& [box, key] : kBools) box->setChecked(ini.ReadBool(s, key, false));
  const std::pair<QSpinBox*, const char*> kInts[] = {
      {SE_Top, "TopMargin"}, {SE_Left, "LeftMargin"}, {SE_Chara, "CharaMargin"}, {SE_Line, "LineMargin"}};
  for (const auto& [spin, key] : kInts) spin->setValue(ini.ReadInteger(s, key, 0));
  // An index outside the list is pulled to its nearest end: 7 becomes 3 and -2 becomes 0.
  CB_ScrollBar->setCurrentIndex(std::clamp(ini.ReadInteger(s, "ScrollBar", 0), 0, 3));
  CB_TabCount->setCurrentIndex(std::clamp(ini.ReadInteger(s, "TAB", 0), 0, 3));
  FNLB->SetValue(ini.ReadString(s, "Font", tv::FromQ(Q8(u8"ＭＳ ゴシック"))));
  TB_Size->setValue(ini.ReadInteger(s, "Size", 10));
  // Set by hand as well, since the slider emits valueChanged only on a change: it already stands
  // at its minimum of 8, so a stored size of 8 would leave the label empty.
  LB_Size->setText(QStringLiteral("Size : %1").arg(TB_Size->value()));
  for (std::size_t i = 0; i < Colors.size(); ++i)
    Colors[i] = ReadMacroColor(ini, kMacroColorRows[i].Key, kMacroColorRows[i].Loaded);
}

// The keys must match those FormCreate reads. Every colour is written, changed or not, so after
// the first OK "SelColor" exists and is no longer derived from "Ank".
void TMacroEditSetForm::BTN_OKClick() {
  tv::IniFile ini(FIniFileName);
  const char* s = "MacroEditor";
  const auto flag = [&](const char* key, const QCheckBox* box) { ini.WriteBool(s, key, box->isChecked()); };
  flag("Kaigyo", CB_Kaigyo);
  flag("EOF", CB_EOF);
  flag("Space", CB_Space);
  flag("DBSpace", CB_DBSpace);
  flag("ShowTAB", CB_TAB);
  flag("ULine", CB_ULine);
  ini.WriteInteger(s, "TopMargin", SE_Top->value());
  ini.WriteInteger(s, "LeftMargin", SE_Left->value());
  ini.WriteInteger(s, "CharaMargin", SE_Chara->value());
  ini.WriteInteger(s, "LineMargin", SE_Line->value());
  ini.WriteInteger(s, "ScrollBar", CB_ScrollBar->currentIndex());
  ini.WriteInteger(s, "TAB", CB_TabCount->currentIndex());
  flag("AutoIndent", CB_AutoIndent);
  flag("TabIndent", CB_TabIndent);
  flag("SoftTab", CB_SoftTab);
  ini.WriteString(s, "Font", FNLB->Value());
  ini.WriteInteger(s, "Size", TB_Size->value());
  for (std::size_t i = 0; i < Colors.size(); ++i) ini.WriteString(s, kMacroColorRows[i].Key, ColorEntryToText(Colors[i]));
  // Saved before accept, so that whoever waits for the dialog to end can read the new settings
  // from the file.
  ini.Save();
  accept();
}

void TMacroEditSetForm::BTN_CANCELClick() { reject(); }

// A row can be current without being selected, so both are checked; -1 tells the handlers that
// there is no entry to show or change.
int TMacroEditSetForm::SelectedItem() const {
  const int i = LB->currentRow();
  return i >= 0 && LB->currentItem() != nullptr && LB->currentItem()->isSelected() ? i : -1;
}

void TMacroEditSetForm::LBClick() {
  const int i = SelectedItem();
  if (i < 0) return;
  const TColorEntry& e = Colors[static_cast<std::size_t>(i)];
  CCB_Font->SetValue(e.Color);
  CCB_Back->SetValue(e.BkColor);
  CB_Bold->setChecked(e.Bold);
  CB_Italic->setChecked(e.Italic);
  CB_Under->setChecked(e.Underline);
  // Rows 0 to 9, "Ank" to "Symbol", are the Full ones. The 10 has to follow the table if a row is
  // added or moved among them.
  const bool full = i < 10;
  for (QWidget* w : {static_cast<QWidget*>(CB_Bold), static_cast<QWidget*>(CB_Italic), static_cast<QWidget*>(CB_Under),
                     static_cast<QWidget*>(CCB_Back), static_cast<QWidget*>(BTN_Back)})
    w->setEnabled(full);
}

// Without a selected row the picked colour is not stored in any entry, but it stays in the picker,
// where Button5Click can still use it.
void TMacroEditSetForm::CCB_FontChange() {
  if (const int i = SelectedItem(); i >= 0) Colors[static_cast<std::size_t>(i)].Color = CCB_Font->Value();
}

void TMacroEditSetForm::CCB_BackChange() {
  if (const int i = SelectedItem(); i >= 0) Colors[static_cast<std::size_t>(i)].BkColor = CCB_Back->Value();
}

// Stores all three flags whichever box was clicked; the two others still match the entry, because
// LBClick set them from it.
void TMacroEditSetForm::CB_BoldClick() {
  const int i = SelectedItem();
  if (i < 0) return;
  TColorEntry& e = Colors[static_cast<std::size_t>(i)];
  e.Bold = CB_Bold->isChecked();
  e.Italic = CB_Italic->isChecked();
  e.Underline = CB_Under->isChecked();
}

// Goes over every entry, whatever is selected, and leaves backgrounds and flags alone.
void TMacroEditSetForm::Button5Click() {
  for (TColorEntry& e : Colors) e.Color = CCB_Font->Value();
}

// Also sets the background of the ColorOnly entries, although ReadMacroColorEntry does not take it
// from the file at the next load.
void TMacroEditSetForm::BTN_BackClick() {
  for (TColorEntry& e : Colors) e.BkColor = CCB_Back->Value();
}
