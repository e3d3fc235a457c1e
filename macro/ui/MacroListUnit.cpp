/*
 * Edits the table of macros stored in the section "Macro" with two modal dialogs, one for the list
 * and one for a single row. The list dialog loads the section into its tree widget, which is the
 * only working copy until OK rewrites the section from it; Cancel drops the changes. The row
 * dialog reads and writes the tree directly, finding it through the global MacroListForm, so it is
 * useful only while a list dialog exists.
 */
#include "macro/ui/MacroListUnit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/ShortcutText.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

// Points to the living list dialog and is null when there is none. TMacroSetForm tests it before
// each use.
TMacroListForm* MacroListForm = nullptr;

namespace {

// Key names by column; a row's number is appended, so row 2 has "Title2" to "Shortcut2". The order
// must match the header labels, the defaults in FormCreate and the values gathered in
// TMacroSetForm::BTN_OKClick.
constexpr const char* kKeys[TMacroListForm::kColumns] = {"Title", "Source", "MainMenu", "WriteMenu", "Shortcut"};

// The current item of a tree need not be selected, so both are tested. Null means that there is no
// row to act on, as in an empty list.
QTreeWidgetItem* SelectedRow(QTreeWidget* list) {
  QTreeWidgetItem* item = list->currentItem();
  return item != nullptr && item->isSelected() ? item : nullptr;
}

}  // namespace

TMacroListForm::TMacroListForm(QWidget* owner, const AnsiString& iniFileName) : QDialog(owner), FIniFileName(iniFileName) {
  setObjectName("MacroListForm");
  setWindowTitle(Q8(u8"マクロの設定"));
  // Created without a parent; placing it in the dialog's layout makes the dialog its owner.
  auto* group = new QGroupBox(Q8(u8"マクロ"));
  ListView = new QTreeWidget;
  ListView->setRootIsDecorated(false);
  ListView->setHeaderLabels({Q8(u8"タイトル"), Q8(u8"ソース"), Q8(u8"メインウインドウ"), Q8(u8"メール作成"), Q8(u8"ショートカットキー")});
  ListView->setColumnWidth(0, 150);
  ListView->setColumnWidth(1, 200);
  ListView->setColumnWidth(4, 100);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Cells cannot be edited in place, so titles and sources enter the list only through the checks
  // of TMacroSetForm.
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setAllColumnsShowFocus(true);
  BTN_ADD = new QPushButton(Q8(u8"追加 (&A)"));
  BTN_REF = new QPushButton(Q8(u8"編集 (&E)"));
  BTN_DEL = new QPushButton(Q8(u8"削除 (&D)"));
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"));
  auto* gl = new QVBoxLayout(group);
  gl->addWidget(ListView);
  auto* edits = new QHBoxLayout;
  for (QPushButton* b : {BTN_ADD, BTN_REF, BTN_DEL}) edits->addWidget(b);
  edits->addStretch();
  gl->addLayout(edits);
  auto* closing = new QHBoxLayout;
  closing->addStretch();
  closing->addWidget(BTN_OK);
  closing->addWidget(BTN_CANCEL);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(closing);
  resize(640, 320);
  connect(BTN_ADD, &QPushButton::clicked, this, [this] { BTN_ADDClick(); });
  connect(BTN_REF, &QPushButton::clicked, this, [this] { BTN_REFClick(); });
  connect(BTN_DEL, &QPushButton::clicked, this, [this] { BTN_DELClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  MacroListForm = this;
  FormCreate();
}

// Clears the pointer only if it still refers to this dialog, so that a list dialog created later
// keeps its own registration.
TMacroListForm::~TMacroListForm() {
  if (MacroListForm == this) MacroListForm = nullptr;
}

// Appends one row for each number from 1 to itemCount; a count of zero or less leaves the list
// empty. It does not clear the list first, so a second call would double the rows.
void TMacroListForm::FormCreate() {
  const tv::IniFile ini(FIniFileName);
  const int count = ini.ReadInteger("Macro", "itemCount", 0);
  // A missing menu entry counts as "OFF", the same text that the row dialog writes for an
  // unchecked box.
  static constexpr const char* kDefaults[kColumns] = {"", "", "OFF", "OFF", ""};
  for (int n = 1; n <= count; ++n) {
    QStringList row;
    for (int c = 0; c < kColumns; ++c) row << tv::ToQ(ini.ReadString("Macro", kKeys[c] + std::to_string(n), kDefaults[c]));
    ListView->addTopLevelItem(new QTreeWidgetItem(row));
  }
}

// EditExisting is false, so the row dialog's OK inserts a new row even when one is selected here.
void TMacroListForm::BTN_ADDClick() {
  TMacroSetForm form(this);
  form.MacroDir = MacroDir;
  form.EditExisting = false;
  (void)tv::ShowModal(form);
}

void TMacroListForm::BTN_REFClick() {
  if (SelectedRow(ListView) == nullptr) return;
  TMacroSetForm form(this);
  form.MacroDir = MacroDir;
  form.EditExisting = true;
  // Fills the fields from the selected row before the dialog is shown. The dialog is modal, so the
  // same row is still selected when its OK writes back.
  form.LoadRow();
  (void)tv::ShowModal(form);
}

// Deleting a QTreeWidgetItem also takes it out of its tree, and deleting null does nothing, so no
// selection needs no test. The settings file is untouched until OK.
void TMacroListForm::BTN_DELClick() { delete SelectedRow(ListView); }

void TMacroListForm::BTN_OKClick() {
  tv::IniFile ini(FIniFileName);
  // Erased first so that a shorter list leaves no old keys: going from three rows to two would
  // otherwise keep "Title3" and its companions.
  ini.EraseSection("Macro");
  const int count = ListView->topLevelItemCount();
  ini.WriteInteger("Macro", "itemCount", count);
  // The tree counts from 0 and the keys from 1, the numbering that FormCreate reads back. Rows are
  // numbered by their present place, so deletions leave no gaps.
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < kColumns; ++c)
      ini.WriteString("Macro", kKeys[c] + std::to_string(i + 1), tv::FromQ(ListView->topLevelItem(i)->text(c)));
  ini.Save();
  accept();
}

void TMacroListForm::BTN_CANCELClick() { reject(); }

TMacroSetForm::TMacroSetForm(QWidget* owner) : QDialog(owner) {
  setObjectName("MacroSetForm");
  setWindowTitle(Q8(u8"マクロ設定"));
  EDIT_TITLE = new QLineEdit;
  FE_PROGRAM = new TFilePathEdit;
  FE_PROGRAM->SetReferType(rtShowOpen);
  // The filter is a caption and a pattern separated by a bar.
  FE_PROGRAM->Filter = tv::FromQ(Q8(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s)|*.p2s"));
  // A source that names nothing yet is looked for where the macros are; one that does, beside it.
  FE_PROGRAM->OnReferTo = [this](QObject*, bool&) {
    // Evaluated at each browse, since MacroDir is set only after construction and the source may
    // change while the dialog is open. With an empty source and a known MacroDir the first line
    // gives false, and InitDir takes over.
    const AnsiString source = FE_PROGRAM->Text();
    FE_PROGRAM->AutoInitDir = MacroDir.empty() || tv::FileExists(source) || tv::DirectoryExists(source);
    if (!FE_PROGRAM->AutoInitDir) FE_PROGRAM->InitDir = MacroDir;
  };
  HK_HK = new QKeySequenceEdit;
  // One key chord: the first one typed stays.
  connect(HK_HK, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& keys) {
    // Setting the shortened sequence raises this signal again, but then with a count of 1, which
    // ends the recursion. Typing Ctrl+K, Ctrl+C leaves Ctrl+K.
    if (keys.count() > 1) HK_HK->setKeySequence(QKeySequence(keys[0]));
  });
  CLB = new QListWidget;
  // The order matters: item 0 stands for column 2, "MainMenu", and item 1 for column 3,
  // "WriteMenu", in LoadRow and BTN_OKClick.
  for (const char8_t* caption : {u8"メインウインドウ・メインメニュー", u8"メール作成ウインドウ・メインメニュー"}) {
    auto* item = new QListWidgetItem(Q8(caption), CLB);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A list item shows a check box only once it has a check state, so the unchecked state is set
    // explicitly.
    item->setCheckState(Qt::Unchecked);
  }
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"));
  auto* form = new QFormLayout;
  auto add = [form](const char8_t* label, QWidget* field) {
    auto* l = new QLabel(Q8(label));
    // The buddy makes the label's Alt key move the focus to the field.
    l->setBuddy(field);
    form->addRow(l, field);
  };
  add(u8"タイトル (&T)", EDIT_TITLE);
  add(u8"ソース (&R)", FE_PROGRAM);
  add(u8"キー (&K)", HK_HK);
  add(u8"メニュー/自動起動 (&M)", CLB);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_CANCEL);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(440, 260);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
}

// Copies the selected row into the fields; without a list dialog or a selection they stay empty.
// Only the exact text "ON" checks a box, so any other value shows as unchecked and is stored as
// "OFF" on OK.
void TMacroSetForm::LoadRow() {
  const QTreeWidgetItem* row = MacroListForm ? SelectedRow(MacroListForm->ListView) : nullptr;
  if (row == nullptr) return;
  EDIT_TITLE->setText(row->text(0));
  FE_PROGRAM->SetText(tv::FromQ(row->text(1)));
  CLB->item(0)->setCheckState(row->text(2) == "ON" ? Qt::Checked : Qt::Unchecked);
  CLB->item(1)->setCheckState(row->text(3) == "ON" ? Qt::Checked : Qt::Unchecked);
  HK_HK->setKeySequence(tv::TextToShortCut(row->text(4)));
}

// Stops at the first empty field, title before source, and reports just that one. Only emptiness
// is tested, not whether the source exists.
bool TMacroSetForm::CheckInput() {
  const auto refuse = [this](const char8_t* text, QWidget* field) {
    (void)tv::MessageBox(this, Q8(text), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    // Set after the message box has closed, so the user can type into the refused field at once.
    field->setFocus();
    return false;
  };
  if (EDIT_TITLE->text().isEmpty()) return refuse(u8"タイトルを入力してください", EDIT_TITLE);
  if (FE_PROGRAM->text().isEmpty()) return refuse(u8"ソースを指定してください", FE_PROGRAM);
  return true;
}

void TMacroSetForm::BTN_OKClick() {
  if (!CheckInput() || MacroListForm == nullptr) return;
  // One value per column, in the order of kKeys.
  const QStringList values{EDIT_TITLE->text(), FE_PROGRAM->text(),
                           CLB->item(0)->checkState() == Qt::Checked ? QStringLiteral("ON") : QStringLiteral("OFF"),
                           CLB->item(1)->checkState() == Qt::Checked ? QStringLiteral("ON") : QStringLiteral("OFF"),
                           tv::ShortCutToText(HK_HK->keySequence())};
  QTreeWidget* list = MacroListForm->ListView;
  // Without a selected row even an edit falls back to adding one, so the input is not lost.
  QTreeWidgetItem* row = EditExisting ? SelectedRow(list) : nullptr;
  if (row == nullptr) {
    row = new QTreeWidgetItem;
    // The tree takes ownership of the new row. Placed at the top it becomes number 1 on saving,
    // and the former "Title1" is written as "Title2".
    list->insertTopLevelItem(0, row);
  }
  for (int c = 0; c < values.size(); ++c) row->setText(c, values[c]);
  accept();
}

void TMacroSetForm::BTN_CANCELClick() { reject(); }

// MacroDir is passed on to each row dialog when it is opened, so setting it after construction but
// before the modal call is early enough.
void ShowMacroList(QWidget* owner, const AnsiString& iniFileName, const AnsiString& macroDir) {
  TMacroListForm form(owner, iniFileName);
  form.MacroDir = macroDir;
  (void)tv::ShowModal(form);
}
