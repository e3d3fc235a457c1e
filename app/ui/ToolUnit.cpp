#include "app/ui/ToolUnit.h"

#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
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

#include "app/AppExecute.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/ShortcutText.h"
#include "widgets/FilePathEdit.h"

using tv::Q8;

namespace {

constexpr int kToolHelpContext = 74;
constexpr const char* kFlagKeys[4] = {"MainMenu", "WriteMenu", "StartUp", "ListSelect"};
constexpr int kHistoryMax = 5;

void ShowErr(QWidget* owner, const char8_t* text) {
  (void)tv::MessageBox(owner, Q8(text), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
}

QString OnOff(bool on) { return on ? QStringLiteral("ON") : QStringLiteral("OFF"); }

// The placeholder menu: choosing an item calls click with its Tag.
QMenu* PlaceholderMenu(QWidget* owner, const std::function<void(int)>& click) {
  auto* menu = new QMenu(owner);
  const auto& items = ToolPlaceholders();
  for (int tag = 0; tag < static_cast<int>(items.size()); ++tag) {
    QAction* action = menu->addAction(Q8(items[tag].Caption));
    action->setProperty("tag", tag);
    QObject::connect(action, &QAction::triggered, owner, [click, tag] { click(tag); });
  }
  return menu;
}

// The list of a history without duplicates of contained text: the new text goes first unless the entries,
// joined by line breaks, already hold it anywhere.
QStringList WithHistory(const QStringList& entries, const QString& text) {
  QStringList result = entries;
  if (!entries.join(u'\n').contains(text)) result.prepend(text);
  return result;
}

}  // namespace

const std::vector<TToolPlaceholder>& ToolPlaceholders() {
  static const std::vector<TToolPlaceholder> items{
      {"%WQ%", u8"%WQ% ダブルクォート"},
      {"%USER%", u8"%USER% 選択中のユーザ名"},
      {"%PATH%", u8"%PATH%　表示中のメールのフルパス"},
      {"%DIR%", u8"%DIR%　表示中のディレクトリ"},
      {"%FILENAME%", u8"%FILENAME% 表示中のメールのファイル名"},
      {"%DRIVE%", u8"%DRIVE% インストールドライブ"},
      {"%EXENAME%", u8"%EXENAME% 実行ファイル名"},
      {"%EXEDIR%", u8"%EXEDIR%　実行ファイルのディレクトリ"},
      {"%APATH%", u8"%APATH% 添付ファイル"},
  };
  return items;
}

bool RunToolCommand(QWidget* owner, const AnsiString& program, const AnsiString& commandLine,
                    const AnsiString& directory, const TCommandExpander& expand) {
  const AnsiString file = expand(program);
  if (!LaunchTool(file, ToolArguments(commandLine, expand), directory)) {
    ShowErr(owner, u8"起動できません");
    return false;
  }
  return true;
}

bool RunRegisteredTool(QWidget* owner, const AnsiString& iniFileName, int n, const TCommandExpander& expand) {
  const tv::IniFile ini(iniFileName);
  const AnsiString number = std::to_string(n);
  return RunToolCommand(owner, ini.ReadString("Tool", "File" + number, ""), ini.ReadString("Tool", "Command" + number, ""),
                        ini.ReadString("Tool", "Directory" + number, ""), expand);
}

// ---- TToolListForm ---------------------------------------------------------------------------------------

TToolListForm::TToolListForm(QWidget* owner, const AnsiString& iniFileName) : QDialog(owner), FIniFileName(iniFileName) {
  setObjectName("ToolListForm");
  setWindowTitle(Q8(u8"ツール設定"));
  ListView = new QTreeWidget;
  ListView->setRootIsDecorated(false);
  ListView->setHeaderLabels({Q8(u8"タイトル"), Q8(u8"プログラム"), Q8(u8"コマンドライン"), Q8(u8"作業ディレクトリ"),
                             Q8(u8"メインメニュー"), Q8(u8"メール作成"), Q8(u8"起動時"), Q8(u8"リスト選択時"),
                             Q8(u8"ショートカットキー")});
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setAllColumnsShowFocus(true);
  BTN_ADD = new QPushButton(Q8(u8"追加 (&A)"));
  BTN_REF = new QPushButton(Q8(u8"編集 (&E)"));
  BTN_DEL = new QPushButton(Q8(u8"削除 (&D)"));
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"));
  BB_Help = new QPushButton(Q8(u8"ヘルプ (&H)"));
  auto* edits = new QHBoxLayout;
  for (QPushButton* b : {BTN_ADD, BTN_REF, BTN_DEL}) edits->addWidget(b);
  edits->addStretch();
  auto* closing = new QHBoxLayout;
  closing->addStretch();
  for (QPushButton* b : {BTN_OK, BTN_CANCEL, BB_Help}) closing->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ListView);
  layout->addLayout(edits);
  layout->addLayout(closing);
  resize(720, 360);
  connect(BTN_ADD, &QPushButton::clicked, this, [this] { BTN_ADDClick(); });
  connect(BTN_REF, &QPushButton::clicked, this, [this] { BTN_REFClick(); });
  connect(BTN_DEL, &QPushButton::clicked, this, [this] { BTN_DELClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  FormCreate();
}

void TToolListForm::FormCreate() {
  const tv::IniFile ini(FIniFileName);
  const int count = ini.ReadInteger("Tool", "itemCount", 0);
  for (int n = 1; n <= count; ++n) {
    const AnsiString number = std::to_string(n);
    QStringList row;
    for (const char* key : {"Title", "File", "Command", "Directory"}) row << tv::ToQ(ini.ReadString("Tool", key + number, ""));
    for (const char* key : kFlagKeys) row << tv::ToQ(ini.ReadString("Tool", key + number, "OFF"));
    row << tv::ToQ(ini.ReadString("Tool", "Shortcut" + number, ""));
    ListView->addTopLevelItem(new QTreeWidgetItem(row));
  }
}

void TToolListForm::BTN_ADDClick() {
  TToolEditForm form(this, 0);
  (void)tv::ShowModal(form);
}

void TToolListForm::BTN_REFClick() {
  if (ListView->currentItem() == nullptr || !ListView->currentItem()->isSelected()) return;
  TToolEditForm form(this, 1);
  form.LoadRow();
  (void)tv::ShowModal(form);
}

void TToolListForm::BTN_DELClick() {
  QTreeWidgetItem* item = ListView->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  delete item;
}

void TToolListForm::BTN_OKClick() {
  tv::IniFile ini(FIniFileName);
  ini.EraseSection("Tool");
  const int count = ListView->topLevelItemCount();
  ini.WriteInteger("Tool", "itemCount", count);
  static constexpr const char* kKeys[kColumns] = {"Title",    "File",      "Command",    "Directory", "MainMenu",
                                                  "WriteMenu", "StartUp", "ListSelect", "Shortcut"};
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* item = ListView->topLevelItem(i);
    for (int c = 0; c < kColumns; ++c)
      ini.WriteString("Tool", kKeys[c] + std::to_string(i + 1), QuoteToolValue(tv::FromQ(item->text(c))));
  }
  ini.Save();
  accept();
}

void TToolListForm::BTN_CANCELClick() { reject(); }

void TToolListForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, kToolHelpContext); }

// ---- TToolEditForm ---------------------------------------------------------------------------------------

TToolEditForm::TToolEditForm(TToolListForm* list, int editFlag) : QDialog(list), FList(list), FEditFlag(editFlag) {
  setObjectName("ToolEditForm");
  setWindowTitle(Q8(u8"ツール設定"));
  EDIT_TITLE = new QLineEdit;
  FE_PROGRAM = new TFilePathEdit;
  FE_PROGRAM->SetReferType(rtShowOpen);
  FE_PROGRAM->Filter = "*|*";  // no ".exe" on Linux: every file
  EDIT_COMMAND = new TFilePathEdit;
  PM = PlaceholderMenu(this, [this](int tag) { WQ1Click(tag); });
  EDIT_COMMAND->PopupMenu = PM;
  EDIT_COMMAND->SetReferType(rtDropDown);
  EDIT_COMMAND->SetCustomDraw(false);
  FE_Directory = new TFilePathEdit;
  FE_Directory->SetReferType(rtShowDirectory);
  HK_HK = new QKeySequenceEdit;
  tv::LimitToOneChord(HK_HK);
  CLB = new QListWidget;
  for (const char8_t* caption : {u8"メインウインドウ・メインメニュー", u8"メール作成ウインドウ・メインメニュー", u8"起動時",
                                 u8"リスト選択時"}) {
    auto* item = new QListWidgetItem(Q8(caption), CLB);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"));
  BB_Help = new QPushButton(Q8(u8"ヘルプ (&H)"));
  auto* form = new QFormLayout;
  auto add = [form](const char8_t* label, QWidget* field) {
    auto* l = new QLabel(Q8(label));
    l->setBuddy(field);
    form->addRow(l, field);
  };
  add(u8"タイトル (&T)", EDIT_TITLE);
  add(u8"プログラム (&P)", FE_PROGRAM);
  add(u8"コマンドライン (&C)", EDIT_COMMAND);
  add(u8"作業フォルダ (&D)", FE_Directory);
  add(u8"キー (&K)", HK_HK);
  add(u8"メニュー/自動起動 (&M)", CLB);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {BTN_OK, BTN_CANCEL, BB_Help}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(480, 360);
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
}

void TToolEditForm::LoadRow() {
  const QTreeWidgetItem* row = FList->ListView->currentItem();
  if (row == nullptr) return;
  EDIT_TITLE->setText(row->text(0));
  FE_PROGRAM->SetText(tv::FromQ(row->text(1)));
  EDIT_COMMAND->SetText(tv::FromQ(row->text(2)));
  FE_Directory->SetText(tv::FromQ(row->text(3)));
  for (int i = 0; i < 4; ++i) CLB->item(i)->setCheckState(row->text(4 + i) == "ON" ? Qt::Checked : Qt::Unchecked);
  tv::SetHotKeyText(HK_HK, tv::FromQ(row->text(8)));
}

bool TToolEditForm::ValidateToolInput() {
  if (EDIT_TITLE->text().isEmpty()) {
    ShowErr(this, u8"タイトルを入力してください");
    EDIT_TITLE->setFocus();
    return false;
  }
  if (FE_PROGRAM->text().isEmpty()) {
    ShowErr(this, u8"プログラムを指定してください");
    FE_PROGRAM->setFocus();
    return false;
  }
  return true;
}

void TToolEditForm::BTN_OKClick() {
  if (!ValidateToolInput()) return;
  QStringList values{EDIT_TITLE->text(), FE_PROGRAM->text(), EDIT_COMMAND->text(), FE_Directory->text()};
  for (int i = 0; i < 4; ++i) values << OnOff(CLB->item(i)->checkState() == Qt::Checked);
  values << tv::ToQ(tv::HotKeyText(HK_HK));
  QTreeWidgetItem* row = FEditFlag == 1 ? FList->ListView->currentItem() : nullptr;
  if (row == nullptr) {
    row = new QTreeWidgetItem;
    FList->ListView->insertTopLevelItem(0, row);
  }
  for (int c = 0; c < values.size(); ++c) row->setText(c, values[c]);
  accept();
}

void TToolEditForm::BTN_CANCELClick() { reject(); }

void TToolEditForm::WQ1Click(int tag) { EDIT_COMMAND->setText(EDIT_COMMAND->text() + QString::fromLatin1(ToolPlaceholders()[tag].Placeholder)); }

void TToolEditForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, kToolHelpContext); }

// ---- TToolExecuteForm ------------------------------------------------------------------------------------

TToolExecuteForm::TToolExecuteForm(QWidget* owner, const AnsiString& iniFileName, const AnsiString& mode,
                                   TCommandExpander expand)
    : QDialog(owner), FIniFileName(iniFileName), FMode(mode), FExpand(std::move(expand)) {
  setObjectName("ToolExecuteForm");
  setWindowTitle(Q8(u8"外部ツール実行"));
  CB_EXE = new QComboBox;
  CB_EXE->setEditable(true);
  CB_EXE->setInsertPolicy(QComboBox::NoInsert);
  BTN_EXE = new QPushButton(QStringLiteral("..."));
  CB_COMMAND = new QComboBox;
  CB_COMMAND->setEditable(true);
  CB_COMMAND->setInsertPolicy(QComboBox::NoInsert);
  BTN_COMMAND = new QPushButton(Q8(u8"▼"));
  PM = PlaceholderMenu(this, [this](int tag) { WQ1Click(tag); });
  BTN_OK = new QPushButton(QStringLiteral("OK"));
  BTN_OK->setDefault(true);
  BTN_CANCEL = new QPushButton(Q8(u8"キャンセル"));
  auto group = [](const char8_t* title, QComboBox* box, QPushButton* button) {
    auto* g = new QGroupBox(Q8(title));
    auto* l = new QHBoxLayout(g);
    l->addWidget(box, 1);
    l->addWidget(button);
    return g;
  };
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(BTN_OK);
  buttons->addWidget(BTN_CANCEL);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group(u8"実行ファイル", CB_EXE, BTN_EXE));
  layout->addWidget(group(u8"コマンドライン", CB_COMMAND, BTN_COMMAND));
  layout->addLayout(buttons);
  resize(480, 200);
  connect(BTN_EXE, &QPushButton::clicked, this, [this] { BTN_EXEClick(); });
  connect(BTN_COMMAND, &QPushButton::clicked, this, [this] { BTN_COMMANDClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  FormCreate();
}

void TToolExecuteForm::FormCreate() {
  const tv::IniFile ini(FIniFileName);
  const int exeCount = ini.ReadInteger("ExternalTool", "ExeCount", 0);
  for (int n = 1; n <= exeCount; ++n) CB_EXE->addItem(tv::ToQ(ini.ReadString("ExternalTool", "File" + std::to_string(n), "")));
  const int commandCount = ini.ReadInteger("ExternalTool", "CommandCount", 0);
  for (int n = 1; n <= commandCount; ++n)
    CB_COMMAND->addItem(tv::ToQ(ini.ReadString("ExternalTool", "Command" + std::to_string(n), "")));
  CB_EXE->setCurrentIndex(CB_EXE->count() > 0 ? 0 : -1);
  CB_COMMAND->setCurrentIndex(CB_COMMAND->count() > 0 ? 0 : -1);
}

void TToolExecuteForm::BTN_EXEClick() {
  QFileDialog OD(this);
  OD.setOption(QFileDialog::DontUseNativeDialog);
  OD.setFileMode(QFileDialog::ExistingFile);
  OD.setNameFilters({Q8(u8"実行ﾌｧｲﾙ (*)"), Q8(u8"すべてのﾌｧｲﾙ (*)")});
  const AnsiString current = tv::FromQ(CB_EXE->currentText());
  const std::size_t slash = current.rfind('/');
  if (slash != AnsiString::npos) OD.setDirectory(QString::fromStdString(tv::ToSystemPath(current.substr(0, slash))));
  if (!current.empty()) OD.selectFile(QString::fromStdString(tv::ToSystemPath(current)));
  if (tv::ShowModal(OD) != tv::mrOk || OD.selectedFiles().isEmpty()) return;
  CB_EXE->setEditText(tv::ToQ(tv::FromSystemPath(OD.selectedFiles().first().toStdString())));
}

void TToolExecuteForm::BTN_COMMANDClick() { PM->popup(QCursor::pos()); }

void TToolExecuteForm::WQ1Click(int tag) {
  CB_COMMAND->setEditText(CB_COMMAND->currentText() + QString::fromLatin1(ToolPlaceholders()[tag].Placeholder));
}

void TToolExecuteForm::BTN_OKClick() {
  const QString program = CB_EXE->currentText();
  const QString command = CB_COMMAND->currentText();
  const TCommandExpander expand = FExpand ? FExpand : [](const AnsiString& s) { return s; };
  if (!RunToolCommand(this, tv::FromQ(program), tv::FromQ(command), {}, expand)) return;

  QStringList exes, commands;
  for (int i = 0; i < CB_EXE->count(); ++i) exes << CB_EXE->itemText(i);
  for (int i = 0; i < CB_COMMAND->count(); ++i) commands << CB_COMMAND->itemText(i);
  exes = WithHistory(exes, program);
  if (!command.isEmpty()) commands = WithHistory(commands, command);
  tv::IniFile ini(FIniFileName);
  ini.EraseSection("ExternalTool");
  const auto store = [&ini](const char* countKey, const char* key, const QStringList& entries) {
    const int count = std::min<int>(static_cast<int>(entries.size()), kHistoryMax);
    ini.WriteInteger("ExternalTool", countKey, count);
    for (int n = 1; n <= count; ++n)
      ini.WriteString("ExternalTool", key + std::to_string(n), QuoteToolValue(tv::FromQ(entries[n - 1])));
  };
  store("ExeCount", "File", exes);
  store("CommandCount", "Command", commands);
  ini.Save();
  accept();
}

void TToolExecuteForm::BTN_CANCELClick() { reject(); }
