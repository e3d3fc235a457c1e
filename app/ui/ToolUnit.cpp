// The tool dialogs.
#include "app/ui/ToolUnit.h"

#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "app/ui/FormBuild.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/ShortcutText.h"
#include "widgets/FilePathEdit.h"

using form::Button;
using form::Named;
using tv::FromQ;
using tv::Q8;
using tv::ToQ;

namespace {

void Warn(QWidget* parent, const char8_t* text) {
  tv::MessageBox(parent, Q8(text), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
}

}  // namespace

// Builds the menu as a child of parent, which therefore deletes it. Choosing an entry passes the
// bare placeholder, such as %DIR%, to insert, not the caption with its description.
QMenu* MakePlaceholderMenu(QWidget* parent, const std::function<void(const AnsiString&)>& insert) {
  static const std::pair<const char*, const char8_t*> kItems[] = {
      {"%WQ%", u8"%WQ% ダブルクォート"},
      {"%USER%", u8"%USER% 選択中のユーザ名"},
      {"%PATH%", u8"%PATH%\u3000表示中のメールのフルパス"},
      {"%DIR%", u8"%DIR%\u3000表示中のディレクトリ"},
      {"%FILENAME%", u8"%FILENAME% 表示中のメールのファイル名"},
      {"%DRIVE%", u8"%DRIVE% インストールドライブ"},
      {"%EXENAME%", u8"%EXENAME% 実行ファイル名"},
      {"%EXEDIR%", u8"%EXEDIR%\u3000実行ファイルのディレクトリ"},
      {"%APATH%", u8"%APATH% 添付ファイル"},
  };
  auto* menu = Named(new QMenu(parent), "PM");
  int tag = 0;
  for (const auto& [placeholder, caption] : kItems) {
    QAction* item = menu->addAction(Q8(caption));
    item->setProperty("tag", tag++);
    const AnsiString text = placeholder;
    // The lambda keeps its own copies of insert and text, so the caller's function object may go
    // once this returns. Whatever insert refers to must still live as long as the menu does.
    QObject::connect(item, &QAction::triggered, menu, [insert, text] { insert(text); });
  }
  return menu;
}

// ---- the list ----

TToolListForm::TToolListForm(TAppData& appData, QWidget* parent) : QDialog(parent), FAppData(appData) {
  setObjectName(QStringLiteral("ToolListForm"));
  setWindowTitle(Q8(u8"ツール設定"));
  setModal(true);
  ListView = Named(new QTreeWidget, "ListView");
  ListView->setRootIsDecorated(false);
  ListView->setAllColumnsShowFocus(true);
  ListView->setHeaderLabels({Q8(u8"タイトル"), Q8(u8"プログラム"), Q8(u8"コマンドライン"), Q8(u8"作業ディレクトリ"),
                             Q8(u8"メインメニュー"), Q8(u8"メール作成"), Q8(u8"起動時"), Q8(u8"リスト選択時"),
                             Q8(u8"ショートカットキー")});
  BTN_ADD = Button("BTN_ADD", Q8(u8"追加 (&A)"));
  BTN_REF = Button("BTN_REF", Q8(u8"編集 (&E)"));
  BTN_DEL = Button("BTN_DEL", Q8(u8"削除 (&D)"));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {BTN_ADD, BTN_REF, BTN_DEL}) buttons->addWidget(b);
  const form::TCloseButtons close = form::AddCloseButtons(buttons, "BTN_OK", "BTN_CANCEL", "BB_Help");
  BTN_OK = close.Ok;
  BTN_CANCEL = close.Cancel;
  BB_Help = close.Help;
  auto* box = new QVBoxLayout(this);
  box->addWidget(ListView);
  box->addLayout(buttons);
  connect(BTN_ADD, &QPushButton::clicked, this, [this] { BTN_ADDClick(); });
  connect(BTN_REF, &QPushButton::clicked, this, [this] { BTN_REFClick(); });
  connect(BTN_DEL, &QPushButton::clicked, this, [this] { BTN_DELClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  resize(720, 320);
  // Comes last because it fills ListView, which has to exist by then.
  FormCreate();
}

// The order of the fields is the order of the column headers set in the constructor, and RecordOf
// reads the columns back in the same order. A new field has to be added in these three places and
// in both loop bounds.
void TToolListForm::SetRow(QTreeWidgetItem* row, const TToolRecord& r) {
  const AnsiString fields[] = {r.Title,    r.File,      r.Command, r.Directory, r.MainMenu,
                               r.WriteMenu, r.StartUp, r.ListSelect, r.Shortcut};
  for (int c = 0; c < 9; ++c) row->setText(c, ToQ(fields[c]));
}

// The row is the sole store of a tool while the dialog is open, so a record is rebuilt from the
// nine cell texts. Text that a cell does not hold is lost on saving.
TToolRecord TToolListForm::RecordOf(const QTreeWidgetItem* row) {
  TToolRecord r;
  AnsiString* fields[] = {&r.Title,    &r.File,      &r.Command, &r.Directory, &r.MainMenu,
                          &r.WriteMenu, &r.StartUp, &r.ListSelect, &r.Shortcut};
  for (int c = 0; c < 9; ++c) *fields[c] = FromQ(row->text(c));
  return r;
}

// Giving ListView as the parent appends each new row and hands it to the list, so the rows stand
// in the order of the loaded records.
void TToolListForm::FormCreate() {
  for (const TToolRecord& r : LoadToolRecords(tv::IniFile(FAppData.IniFileName())))
    SetRow(new QTreeWidgetItem(ListView), r);
}

// The result of the dialog can be dropped: on OK the edit form writes the new row into this list
// itself.
void TToolListForm::BTN_ADDClick() {
  TToolEditForm form(*this, 0, this);
  (void)tv::ShowModal(form);
}

// Without a current row there is nothing to edit and no dialog opens. Load has to come before the
// dialog is shown, as the constructor leaves the fields blank.
void TToolListForm::BTN_REFClick() {
  if (ListView->currentItem() == nullptr) return;
  TToolEditForm form(*this, 1, this);
  form.Load(RecordOf(ListView->currentItem()));
  (void)tv::ShowModal(form);
}

// An item takes itself out of its tree when deleted, and with no current row this deletes nullptr,
// which does nothing. The ini file keeps the tool until OK is clicked.
void TToolListForm::BTN_DELClick() { delete ListView->currentItem(); }

// Turns the rows into records from top to bottom and saves them in that order. This is where
// adding, editing and deleting reach the ini file; Cancel drops them.
void TToolListForm::BTN_OKClick() {
  std::vector<TToolRecord> records;
  for (int i = 0; i < ListView->topLevelItemCount(); ++i) records.push_back(RecordOf(ListView->topLevelItem(i)));
  try {
    tv::IniFile ini(FAppData.IniFileName());
    SaveToolRecords(ini, records);
    ini.Save();
  } catch (const Exception& e) {
    tv::MessageDlg(ToQ(e.Message), tv::TMsgDlgType::mtError, tv::mbOK);
    // The dialog stays open after a failed save, so the changed rows are not lost and OK can be
    // tried again.
    return;
  }
  accept();
}

void TToolListForm::BTN_CANCELClick() { reject(); }

void TToolListForm::BB_HelpClick() { tv::OpenHelp(tv::kProgramHelpFile, 74); }

// ---- one tool ----

TToolEditForm::TToolEditForm(TToolListForm& list, int mode, QWidget* parent)
    : QDialog(parent), FList(list), FMode(mode) {
  setObjectName(QStringLiteral("ToolEditForm"));
  setWindowTitle(Q8(u8"ツール設定"));
  setModal(true);
  auto* form = new QFormLayout;
  auto row = [form](QWidget* w, const char8_t* caption) {
    auto* label = new QLabel(Q8(caption));
    // The buddy makes the letter after & in the caption move the focus to the field: Alt+T goes to
    // the title.
    label->setBuddy(w);
    form->addRow(label, w);
  };
  EDIT_TITLE = Named(new QLineEdit, "EDIT_TITLE");
  row(EDIT_TITLE, u8"タイトル (&T)");
  FE_PROGRAM = Named(new TFilePathEdit, "FE_PROGRAM");
  FE_PROGRAM->SetReferType(rtShowOpen);
  FE_PROGRAM->Filter = tv::Sjis(u8"ﾌﾟﾛｸﾞﾗﾑ(*)|*");  // programs carry no extension here
  row(FE_PROGRAM, u8"プログラム (&P)");
  EDIT_COMMAND = Named(new TFilePathEdit, "EDIT_COMMAND");
  EDIT_COMMAND->SetReferType(rtDropDown);
  EDIT_COMMAND->SetCustomDraw(false);
  // The placeholder goes to the end of the command line, wherever the cursor stands: "-f "
  // followed by the choice of %PATH% gives "-f %PATH%".
  PM = MakePlaceholderMenu(this, [this](const AnsiString& p) { EDIT_COMMAND->SetText(EDIT_COMMAND->Text() + p); });
  EDIT_COMMAND->PopupMenu = PM;
  row(EDIT_COMMAND, u8"コマンドライン (&C)");
  FE_Directory = Named(new TFilePathEdit, "FE_Directory");
  FE_Directory->SetReferType(rtSelectDirectory);
  row(FE_Directory, u8"作業フォルダ (&D)");
  HK_HK = Named(new QKeySequenceEdit, "HK_HK");
  row(HK_HK, u8"キー (&K)");
  CLB = Named(new QListWidget, "CLB");
  // Load and Record address these entries by index: 0 is MainMenu, 1 WriteMenu, 2 StartUp, 3
  // ListSelect. Changing the order here without changing both arrays would swap the stored flags.
  for (const char8_t* caption : {u8"メインウインドウ・メインメニュー", u8"メール作成ウインドウ・メインメニュー",
                                 u8"起動時", u8"リスト選択時"}) {
    auto* item = new QListWidgetItem(Q8(caption), CLB);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  row(CLB, u8"メニュー/自動起動 (&M)");
  auto* buttons = new QHBoxLayout;
  const form::TCloseButtons close = form::AddCloseButtons(buttons, "BTN_OK", "BTN_CANCEL", "BB_Help");
  BTN_OK = close.Ok;
  BTN_CANCEL = close.Cancel;
  BB_Help = close.Help;
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addLayout(buttons);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
}

void TToolEditForm::Load(const TToolRecord& r) {
  EDIT_TITLE->setText(ToQ(r.Title));
  FE_PROGRAM->SetText(r.File);
  EDIT_COMMAND->SetText(r.Command);
  FE_Directory->SetText(r.Directory);
  HK_HK->setKeySequence(tv::TextToShortCut(ToQ(r.Shortcut)));
  const AnsiString flags[] = {r.MainMenu, r.WriteMenu, r.StartUp, r.ListSelect};
  // Anything other than "ON", an empty value included, shows as unchecked. Record then writes
  // "OFF", so an empty flag becomes "OFF" once the tool has been edited and confirmed.
  for (int i = 0; i < 4; ++i) CLB->item(i)->setCheckState(flags[i] == "ON" ? Qt::Checked : Qt::Unchecked);
}

TToolRecord TToolEditForm::Record() const {
  TToolRecord r;
  r.Title = FromQ(EDIT_TITLE->text());
  r.File = FE_PROGRAM->Text();
  r.Command = EDIT_COMMAND->Text();
  r.Directory = FE_Directory->Text();
  AnsiString* flags[] = {&r.MainMenu, &r.WriteMenu, &r.StartUp, &r.ListSelect};
  for (int i = 0; i < 4; ++i) *flags[i] = CLB->item(i)->checkState() == Qt::Checked ? "ON" : "OFF";
  // The stored text is made anew from the key sequence, so it takes the spelling of
  // ShortCutToText, whatever spelling Load was given.
  r.Shortcut = FromQ(tv::ShortCutToText(HK_HK->keySequence()));
  return r;
}

// Title and program are required; the other fields may stay empty. The check stops at the first
// empty field and puts the focus there. It does not look at whether the program exists.
bool TToolEditForm::ValidateToolInput() {
  if (EDIT_TITLE->text().isEmpty()) {
    Warn(this, u8"タイトルを入力してください");
    EDIT_TITLE->setFocus();
    return false;
  }
  if (FE_PROGRAM->text().isEmpty()) {
    Warn(this, u8"プログラムを指定してください");
    FE_PROGRAM->setFocus();
    return false;
  }
  return true;
}

void TToolEditForm::BTN_OKClick() {
  if (!ValidateToolInput()) return;
  // The row is looked up again at this point instead of being remembered from Load. If the list
  // has no current row even in mode 1, the entry is added as a new row.
  QTreeWidgetItem* row = FMode == 1 ? FList.ListView->currentItem() : nullptr;
  if (row == nullptr) {
    row = new QTreeWidgetItem;
    // The list takes ownership of the row here. Adding A and then B leaves B above A, and the list
    // dialog saves them in that order.
    FList.ListView->insertTopLevelItem(0, row);
  }
  FList.SetRow(row, Record());
  accept();
}

void TToolEditForm::BTN_CANCELClick() { reject(); }

void TToolEditForm::BB_HelpClick() { tv::OpenHelp(tv::kProgramHelpFile, 74); }

// ---- the run dialog ----

TToolExecuteForm::TToolExecuteForm(TAppData& appData, const AnsiString& mode,
                                   std::function<AnsiString(const AnsiString&)> expand, QWidget* parent)
    : QDialog(parent), FAppData(appData), FMode(mode), FExpand(std::move(expand)) {
  setObjectName(QStringLiteral("ToolExecuteForm"));
  setWindowTitle(Q8(u8"外部ツール実行"));
  setModal(true);
  // The combo and button pointers are taken by reference, so each call also sets the form's
  // members. Both groups must therefore be built before the connect calls below use the buttons.
  auto group = [](const char8_t* caption, QComboBox*& combo, const char* comboName, QPushButton*& button,
                  const char* buttonName, const QString& buttonText) {
    auto* g = new QGroupBox(Q8(caption));
    auto* row = new QHBoxLayout(g);
    combo = Named(new QComboBox, comboName);
    combo->setEditable(true);
    combo->setMinimumWidth(320);
    button = Button(buttonName, buttonText);
    row->addWidget(combo, 1);
    row->addWidget(button);
    return g;
  };
  auto* exe = group(u8"実行ファイル", CB_EXE, "CB_EXE", BTN_EXE, "BTN_EXE", QStringLiteral("..."));
  auto* command = group(u8"コマンドライン", CB_COMMAND, "CB_COMMAND", BTN_COMMAND, "BTN_COMMAND", Q8(u8"▼"));
  // Appends to the text being edited and leaves the entries of the drop-down list as they are.
  PM = MakePlaceholderMenu(this, [this](const AnsiString& p) { CB_COMMAND->setEditText(CB_COMMAND->currentText() + ToQ(p)); });
  auto* buttons = new QHBoxLayout;
  const form::TCloseButtons close = form::AddCloseButtons(buttons, "BTN_OK", "BTN_CANCEL");
  BTN_OK = close.Ok;
  BTN_CANCEL = close.Cancel;
  auto* box = new QVBoxLayout(this);
  box->addWidget(exe);
  box->addWidget(command);
  box->addLayout(buttons);
  connect(BTN_EXE, &QPushButton::clicked, this, [this] { BTN_EXEClick(); });
  connect(BTN_COMMAND, &QPushButton::clicked, this, [this] { BTN_COMMANDClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  FormCreate();
}

// Fills both combos from the history that BTN_OKClick writes: a count, then keys numbered from 1,
// such as File1 and File2.
void TToolExecuteForm::FormCreate() {
  const tv::IniFile ini(FAppData.IniFileName());
  for (const auto& [combo, count, key] : {std::tuple{CB_EXE, "ExeCount", "File"},
                                          std::tuple{CB_COMMAND, "CommandCount", "Command"}}) {
    // At most five entries are read: a stored count of 8 gives 5. A missing, zero or negative
    // count leaves the combo empty.
    const int n = std::min(5, ini.ReadInteger("ExternalTool", count, 0));
    for (int i = 1; i <= n; ++i) combo->addItem(ToQ(ini.ReadString("ExternalTool", key + std::to_string(i), "")));
    if (combo->count() > 0) combo->setCurrentIndex(0);
  }
}

void TToolExecuteForm::BTN_EXEClick() {
  QFileDialog OD(this);
  OD.setObjectName(QStringLiteral("OD"));
  OD.setOption(QFileDialog::DontUseNativeDialog);
  OD.setFileMode(QFileDialog::ExistingFile);
  OD.setNameFilters({Q8(u8"すべてのﾌｧｲﾙ (*)")});
  // The field holds the path as the user writes it, so it is converted to a system path to
  // preselect the file, and the chosen file is converted back below. Placeholders are not expanded
  // here.
  const AnsiString current = tv::FromWindowsPath(FromQ(CB_EXE->currentText()));
  if (!current.empty()) OD.selectFile(QString::fromStdString(tv::ToSystemPath(current)));
  if (tv::ShowModal(OD) != tv::mrOk || OD.selectedFiles().isEmpty()) return;
  CB_EXE->setEditText(ToQ(tv::FromSystemPath(OD.selectedFiles().first().toStdString())));
}

// popup returns at once; the text is inserted later, when an entry is triggered.
void TToolExecuteForm::BTN_COMMANDClick() { PM->popup(QCursor::pos()); }

// Expands the input, starts the program, and updates the history after a successful start. If the
// start fails, the dialog stays open with the text as typed and nothing is stored.
void TToolExecuteForm::BTN_OKClick() {
  const AnsiString program = FromQ(CB_EXE->currentText());
  const AnsiString command = FromQ(CB_COMMAND->currentText());
  // Calling an empty std::function would throw, so without an expander the text is passed on
  // unchanged.
  const auto expand = [this](const AnsiString& text) { return FExpand ? FExpand(text) : text; };
  // Placeholders are replaced before the path conversion, so that the conversion works on the full
  // path and not on a name like %EXEDIR%.
  const AnsiString path = tv::FromWindowsPath(expand(program));
  const std::vector<AnsiString> arguments = ToolArguments(command, expand);
  // The existence test comes first, so for a missing path neither OnStart nor StartTool is called.
  // OnStart, when set, takes the place of StartTool.
  const bool started = tv::PathExists(path) && (OnStart ? OnStart(path, arguments) : StartTool(path, arguments, {}));
  if (!started) {
    Warn(this, u8"起動できません");
    return;
  }
  std::vector<AnsiString> files, commands;
  for (int i = 0; i < CB_EXE->count(); ++i) files.push_back(FromQ(CB_EXE->itemText(i)));
  for (int i = 0; i < CB_COMMAND->count(); ++i) commands.push_back(FromQ(CB_COMMAND->itemText(i)));
  // The history gets the text as typed, not the expanded path. An entry with %FILENAME% is thus
  // expanded afresh for the mail shown at the next run.
  files = AddToolHistory(files, program);
  // A program may be run without a command line, but an empty one is not put in the history.
  if (!command.empty()) commands = AddToolHistory(commands, command);
  try {
    tv::IniFile ini(FAppData.IniFileName());
    // Clears the old numbered keys, which would otherwise remain when a list gets shorter. Other
    // keys kept in this section would be lost too.
    ini.EraseSection("ExternalTool");
    ini.WriteInteger("ExternalTool", "ExeCount", static_cast<int>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i)
      ini.WriteString("ExternalTool", "File" + std::to_string(i + 1), ToolIniValue(files[i]));
    ini.WriteInteger("ExternalTool", "CommandCount", static_cast<int>(commands.size()));
    for (std::size_t i = 0; i < commands.size(); ++i)
      ini.WriteString("ExternalTool", "Command" + std::to_string(i + 1), ToolIniValue(commands[i]));
    ini.Save();
  } catch (const Exception& e) {
    // By now the program is running, so a failure to save the history is reported but the dialog
    // still closes; staying open would invite a second start.
    tv::MessageDlg(ToQ(e.Message), tv::TMsgDlgType::mtError, tv::mbOK);
  }
  accept();
}

void TToolExecuteForm::BTN_CANCELClick() { reject(); }
