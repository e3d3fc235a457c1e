// The sorting rules dialog.
#include "app/ui/FuriwakeUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/MailStore.h"
#include "app/ui/ImageLists.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::FromQ;
using tv::Q8;
using tv::ToQ;

namespace {

// Edits one account's sorting rules in memory, in FRules, and writes them to disk only when OK is
// pressed. The constructor builds and connects the controls, then runs FormCreate, which fills the
// folder tree, and FormShow, which loads the rules and the check box. Add, replace and delete
// change FRules and then have FillList rebuild LV from it, so a row number in LV is also the
// rule's index in FRules. The tree and the trash button merely put a path into LE_MOVE; it becomes
// part of a rule only through add or replace.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

constexpr int kImageRole = Qt::UserRole + 1;  // normal and selected image indexes of a TV node

// Packs both indexes into one QPoint, x for the normal and y for the selected image. The
// currentItemChanged handler reads them back from there to swap icons, so a node set up here
// starts with its normal one.
void SetNodeImages(QTreeWidgetItem* item, int image, int selected) {
  item->setData(0, kImageRole, QPoint(image, selected));
  item->setIcon(0, ImageListIcon(image));
}

}  // namespace

TFuriwakeForm::TFuriwakeForm(const TAppData& appData, AnsiString account, QWidget* parent)
    : QDialog(parent), FAppData(appData), FAccount(std::move(account)) {
  setObjectName(QStringLiteral("FuriwakeForm"));
  setWindowTitle(Q8(u8"振り分け設定 "));
  setModal(true);

  LV = Named(new QTreeWidget, "LV");
  LV->setColumnCount(3);
  LV->setHeaderLabels({Q8(u8"フィールド"), Q8(u8"検索文字"), Q8(u8"移動先")});
  LV->setRootIsDecorated(false);
  LV->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV->setSelectionMode(QAbstractItemView::SingleSelection);
  LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV->setAlternatingRowColors(true);

  LE_FIELD = Named(new QComboBox, "LE_FIELD");
  LE_FIELD->setEditable(true);
  // Text typed by the user stays in the edit part and does not join the presets when Return is
  // pressed.
  LE_FIELD->setInsertPolicy(QComboBox::NoInsert);
  // Two of the presets are header names that mail-magazine distribution services put in their mails.
  LE_FIELD->addItems({QStringLiteral("Subject:"), QStringLiteral("From:"), QStringLiteral("To:"),
                      QStringLiteral("Sender:"), QStringLiteral("X-Ml-Name:"), QStringLiteral("X-Mag-Id:"),
                      QStringLiteral("X-Magazine-Name:"), QStringLiteral("Errors-To:")});
  // Qt makes the first item added to an empty combo box current, so without this the field would
  // open with "Subject:" filled in.
  LE_FIELD->setCurrentIndex(-1);
  LE_FIELD->setEditText(QString());
  auto* Label1 = new QLabel(Q8(u8"このフィールドに (&F)"));
  Label1->setBuddy(LE_FIELD);
  LE_STRING = Named(new QLineEdit, "LE_STRING");
  auto* labelString = new QLabel(Q8(u8"この文字が含まれていたら (&S)"));
  labelString->setBuddy(LE_STRING);
  LE_MOVE = Named(new QLineEdit, "LE_MOVE");
  auto* labelMove = new QLabel(Q8(u8"ここへ移動する (&M)"));
  labelMove->setBuddy(LE_MOVE);

  TV = Named(new QTreeWidget, "TV");
  TV->setHeaderHidden(true);
  TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Key presses go to the tree itself, so the dialog needs the filter to see Return before the
  // tree does.
  TV->installEventFilter(this);
  BTN_TREE = Named(new QPushButton(Q8(u8"←")), "BTN_TREE");
  BTN_TREE->setToolTip(Q8(u8"ツリーから"));
  BTN_TREE->setFixedWidth(36);
  BB_TRASH = Named(new QToolButton, "BB_TRASH");
  BB_TRASH->setIcon(ImageListIcon(FixedFolders()[5].ImageIndex));
  BB_TRASH->setToolTip(Q8(u8"ごみ箱へ"));

  BTN_ADD = Named(new QPushButton(Q8(u8"↓ 追加(&A)")), "BTN_ADD");
  BTN_REPLACE = Named(new QPushButton(Q8(u8"↓ 置換(&R)")), "BTN_REPLACE");
  BTN_REF = Named(new QPushButton(Q8(u8"↑ 参照(&E)")), "BTN_REF");
  BTN_DELETE = Named(new QPushButton(Q8(u8"削除(&D)")), "BTN_DELETE");
  CB_READ = Named(new QCheckBox(Q8(u8"振り分けは既読のみ")), "CB_READ");
  BTN_OK = Named(new QPushButton(QStringLiteral("OK")), "BTN_OK");
  BTN_OK->setDefault(true);
  BTN_CANCEL = Named(new QPushButton(Q8(u8"キャンセル")), "BTN_CANCEL");
  BB_Help = Named(new QPushButton(Q8(u8"ヘルプ(&H)")), "BB_Help");
  // Push buttons in a QDialog are auto-default: the focused one would take over Return. Turning
  // that off keeps Return on BTN_OK.
  for (QPushButton* b : {BTN_TREE, BTN_ADD, BTN_REPLACE, BTN_REF, BTN_DELETE, BTN_CANCEL, BB_Help})
    b->setAutoDefault(false);

  auto* edits = new QGridLayout;
  edits->addWidget(Label1, 0, 0);
  edits->addWidget(LE_FIELD, 0, 1, 1, 2);
  edits->addWidget(labelString, 1, 0);
  edits->addWidget(LE_STRING, 1, 1, 1, 2);
  edits->addWidget(labelMove, 2, 0);
  edits->addWidget(LE_MOVE, 2, 1);
  auto* moveButtons = new QHBoxLayout;
  moveButtons->addWidget(BTN_TREE);
  moveButtons->addWidget(BB_TRASH);
  edits->addLayout(moveButtons, 2, 2);
  edits->setColumnStretch(1, 1);
  auto* upper = new QHBoxLayout;
  upper->addLayout(edits, 3);
  upper->addWidget(TV, 2);
  auto* listButtons = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(BTN_ADD), static_cast<QWidget*>(BTN_REPLACE),
                     static_cast<QWidget*>(BTN_REF), static_cast<QWidget*>(BTN_DELETE)})
    listButtons->addWidget(w);
  listButtons->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CB_READ);
  bottom->addStretch();
  bottom->addWidget(BTN_OK);
  bottom->addWidget(BTN_CANCEL);
  bottom->addWidget(BB_Help);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(upper);
  layout->addLayout(listButtons);
  layout->addWidget(LV, 1);
  layout->addLayout(bottom);
  resize(640, 460);

  connect(BTN_ADD, &QPushButton::clicked, this, [this] { BTN_ADDClick(); });
  connect(BTN_REPLACE, &QPushButton::clicked, this, [this] { BTN_REPLACEClick(); });
  connect(BTN_REF, &QPushButton::clicked, this, [this] { BTN_REFClick(); });
  connect(BTN_DELETE, &QPushButton::clicked, this, [this] { BTN_DELETEClick(); });
  connect(BTN_TREE, &QPushButton::clicked, this, [this] { BTN_TREEClick(); });
  connect(BB_TRASH, &QToolButton::clicked, this, [this] { BB_TRASHClick(); });
  connect(BTN_OK, &QPushButton::clicked, this, [this] { BTN_OKClick(); });
  connect(BTN_CANCEL, &QPushButton::clicked, this, [this] { BTN_CANCELClick(); });
  connect(BB_Help, &QPushButton::clicked, this, [this] { BB_HelpClick(); });
  // The node being left gets its normal icon back and the one entered gets its selected icon.
  // Either pointer can be null, for instance before on the first selection.
  connect(TV, &QTreeWidget::currentItemChanged, this, [](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    // The account node has no images.
    if (before != nullptr && before->data(0, kImageRole).isValid())
      before->setIcon(0, ImageListIcon(before->data(0, kImageRole).toPoint().x()));
    if (now != nullptr && now->data(0, kImageRole).isValid())
      now->setIcon(0, ImageListIcon(now->data(0, kImageRole).toPoint().y()));
  });

  // Runs after the connections, so the selection FormCreate makes already passes through the
  // handler above. Both calls happen once, at construction, not each time the dialog is shown.
  FormCreate();
  FormShow();
}

// Adds one node per subdirectory of dir and descends into it before going on to the next; a
// directory without subdirectories ends the recursion. Each node carries the bare directory name,
// which GetNodeFolderPath relies on to put the path together again.
void TFuriwakeForm::AddFolderNodes(QTreeWidgetItem* parent, const AnsiString& dir) {
  for (const AnsiString& name : tv::ListDirectory(dir, tv::ListKind::Directories)) {
    // Following "." would list the same directory again without end, and ".." would climb out of
    // the folder.
    if (name == "." || name == "..") continue;
    auto* item = new QTreeWidgetItem(parent, {ToQ(name)});
    SetNodeImages(item, kUserFolderImage, kUserFolderSelectedImage);
    AddFolderNodes(item, dir + "/" + name);
  }
}

// The tree holds the account as root and under it the first fixed folder with its subdirectories;
// the other fixed folders get no node.
void TFuriwakeForm::FormCreate() {
  TV->clear();
  auto* root = new QTreeWidgetItem(TV, {ToQ(FAccount)});
  const TFixedFolder& inbox = FixedFolders()[0];
  auto* inboxItem = new QTreeWidgetItem(root, {ToQ(inbox.Name)});
  SetNodeImages(inboxItem, inbox.ImageIndex, inbox.SelectedIndex);
  AddFolderNodes(inboxItem, FAppData.RootDir() + "/" + FAccount + "/" + inbox.Name);
  TV->expandAll();
  TV->setCurrentItem(root);
}

void TFuriwakeForm::FormShow() {
  // When the read yields no rules value, FRules keeps what it held and the dialog still opens.
  if (auto rules = ReadFuriwakeFile(FAppData.RootDir(), FAccount)) FRules.Rules = std::move(*rules);
  FillList(-1);
  CB_READ->setChecked(ReadFuriwakeReadedOnly(FAppData));
}

// Clearing LV also drops its selection, so callers pass the row to select afterwards. A row
// outside the list, such as -1, leaves nothing selected.
void TFuriwakeForm::FillList(int select) {
  LV->clear();
  for (const auto& r : FRules.Rules) LV->addTopLevelItem(new QTreeWidgetItem({ToQ(r.Field), ToQ(r.Search), ToQ(r.Target)}));
  if (select >= 0 && select < LV->topLevelItemCount()) LV->setCurrentItem(LV->topLevelItem(select));
}

// LV allows a single selection, so the first selected item is the only one. With none the result
// is -1, which callers must check or pass to a call that reports failure for it.
int TFuriwakeForm::SelectedRow() const {
  const auto selected = LV->selectedItems();
  return selected.isEmpty() ? -1 : LV->indexOfTopLevelItem(selected.front());
}

// Fills rule from the edits even when the check fails, so callers may use it only after a true
// result. The leading :: picks the free function; without it the name would mean this method.
bool TFuriwakeForm::ValidateRuleInput(TFuriwakeRule& rule) {
  rule = {FromQ(LE_FIELD->currentText()), FromQ(LE_STRING->text()), FromQ(LE_MOVE->text())};
  const TRuleInputError error = ::ValidateRuleInput(rule);
  if (error == TRuleInputError::None) return true;
  (void)tv::MessageBox(this, ToQ(RuleInputMessage(error)), QStringLiteral("err"), tv::TMsgDlgType::mtWarning,
                       tv::mbOK);
  QWidget* const focus[] = {LE_FIELD, LE_STRING, LE_MOVE};
  // Depends on the order of the error values matching the array: value 1 gives index 0, LE_FIELD,
  // 2 gives LE_STRING and 3 gives LE_MOVE.
  focus[static_cast<int>(error) - 1]->setFocus();
  return false;
}

void TFuriwakeForm::BTN_ADDClick() {
  TFuriwakeRule rule;
  if (!ValidateRuleInput(rule)) return;
  FRules.Add(rule);
  FillList(0);
}

// The row is read before the list is rebuilt and selected again afterwards, so the replaced rule
// stays selected. Without a selection the edits are not even checked.
void TFuriwakeForm::BTN_REPLACEClick() {
  const int row = SelectedRow();
  if (row < 0) return;
  TFuriwakeRule rule;
  if (!ValidateRuleInput(rule)) return;
  (void)FRules.Replace(row, rule);
  FillList(row);
}

// Copies the selected rule into the edits as a starting point; the list stays unchanged until add
// or replace.
void TFuriwakeForm::BTN_REFClick() {
  const auto rule = FRules.At(SelectedRow());
  if (!rule) return;
  LE_FIELD->setEditText(ToQ(rule->Field));
  LE_STRING->setText(ToQ(rule->Search));
  LE_MOVE->setText(ToQ(rule->Target));
}

void TFuriwakeForm::BTN_DELETEClick() {
  const int row = SelectedRow();
  // The row number now belongs to the rule that followed the deleted one. Deleting row 2 of three
  // leaves two rules, and min(2, 1) selects the new last row; deleting the only rule gives -1, no
  // selection.
  if (FRules.Delete(row)) FillList(std::min(row, static_cast<int>(FRules.Rules.size()) - 1));
}

AnsiString TFuriwakeForm::GetNodeFolderPath() const {
  AnsiString path;
  for (const QTreeWidgetItem* item = TV->currentItem(); item != nullptr; item = item->parent())
    path = path.empty() ? FromQ(item->text(0)) : FromQ(item->text(0)) + "\\" + path;
  return path;
}

void TFuriwakeForm::BTN_TREEClick() {
  LE_MOVE->setText(ToQ(GetNodeFolderPath()));
  LE_MOVE->setFocus();
}

// Builds the same account\folder form as GetNodeFolderPath, since the tree offers no trash node to
// pick.
void TFuriwakeForm::BB_TRASHClick() {
  LE_MOVE->setText(ToQ(FAccount + "\\" + FixedFolderName(TFolderKind::fkTrash)));
  LE_MOVE->setFocus();
}

// The rule file goes first: if it cannot be written, the dialog stays open with the edited rules
// and the check box setting is not stored either.
void TFuriwakeForm::BTN_OKClick() {
  if (!WriteFuriwakeFile(FAppData.RootDir(), FAccount, FRules.Rules)) {
    (void)tv::MessageBox(this, Q8(u8"振り分け設定ファイルを書き込めませんでした"), QStringLiteral("err"),
                         tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  WriteFuriwakeReadedOnly(FAppData, CB_READ->isChecked());
  accept();
}

void TFuriwakeForm::BTN_CANCELClick() { reject(); }

void TFuriwakeForm::BB_HelpClick() { (void)tv::OpenHelp(tv::kProgramHelpFile, 33); }

// Return or the keypad's Enter in the tree takes over the path. Returning true ends the key event
// here; otherwise it would travel on to the dialog and press OK, the default button.
bool TFuriwakeForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TV && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      BTN_TREEClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
