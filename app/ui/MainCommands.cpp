// The main window's mail and folder commands: drag onto the tree, labels, not-read, trash, folders, accounts,
// help and web pages. The work is done by app/MailCommands; the window asks, shows and refreshes.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>

#include "app/MailCommands.h"
#include "app/ui/ImageLists.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Trash.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "widgets/ImgListView.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Drops on the tree reach the window through its viewport.
class TreeDropFilter : public QObject {
public:
  // The form is the filter's Qt parent and deletes it, so the reference in FForm stays valid for
  // the filter's life.
  explicit TreeDropFilter(TTarvoVoskMainForm& form) : QObject(&form), FForm(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Qt's enter and move events both derive from QDropEvent, so one cast serves the two
        // cases.
        auto* e = static_cast<QDropEvent*>(event);
        // Entering, the drag is taken so that it moves on; over an item, only a mail folder takes it.
        const bool target = event->type() == QEvent::DragEnter ||
                            FForm.IsMailFolderItem(FForm.TreeView->itemAt(e->position().toPoint()));
        // Two conditions meet: the place under the pointer and the origin of the data, which
        // TreeViewDragOver checks.
        if (target && FForm.TreeViewDragOver(e->mimeData())) {
          e->setDropAction(Qt::MoveAction);
          e->accept();
        } else {
          e->ignore();
        }
        // True ends the handling here; the tree's own drag code would otherwise see the event and
        // could change the answer.
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // Data that did not come from this window is swallowed without being accepted, so nothing
        // is moved.
        if (!FForm.TreeViewDragOver(e->mimeData())) return true;
        e->setDropAction(Qt::MoveAction);
        e->accept();
        FForm.TreeViewDragDrop(FForm.TreeView->itemAt(e->position().toPoint()));
        return true;
      }
      default:
        return false;
    }
  }

private:
  TTarvoVoskMainForm& FForm;
};

QIcon NodeIcon(const TFolderNode& node) {
  if (node.ImageIndex < 0) return {};
  QIcon icon;
  // Both sizes are stored in two modes, so Qt shows the SelectedIndex picture by itself when the
  // node is selected.
  for (const QSize size : {QSize(16, 16), QSize(32, 32)}) {
    icon.addPixmap(ImageListIcon(node.ImageIndex).pixmap(size), QIcon::Normal);
    icon.addPixmap(ImageListIcon(node.SelectedIndex).pixmap(size), QIcon::Selected);
  }
  return icon;
}

void Warn(const AnsiString& text, const QString& caption = Q8(u8"TARVO☆VOSK")) {
  (void)tv::MessageBox(nullptr, tv::ToQ(text), caption, tv::TMsgDlgType::mtWarning, tv::mbOK);
}

}  // namespace

void TTarvoVoskMainForm::SetupCommands() {
  // The model writes this address into the dragged data and TreeViewDragOver compares it with its
  // own window, so rows of another main window are not taken.
  ListModel->DragSource = this;
  TreeView->setAcceptDrops(true);
  TreeView->viewport()->setAcceptDrops(true);
  // The filter sits on the viewport because Qt sends a scroll area's drag events there and not to
  // the tree widget.
  TreeView->viewport()->installEventFilter(new TreeDropFilter(*this));

  auto on = [this](QAction* a, void (TTarvoVoskMainForm::*handler)()) {
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  // The label is the action's "tag" property as text: a tag of 3 becomes "3". One handler serves
  // the five actions, and a new label action needs its tag set.
  for (QAction* a : {ActionLabelRed, ActionLabelGreen, ActionLabelYellow, ActionLabelBlue, ActionLabelDefault})
    connect(a, &QAction::triggered, this,
            [this, a] { SetMailColorLabel(AnsiString(std::to_string(a->property("tag").toInt()))); });
  on(ActionLabelExtend, &TTarvoVoskMainForm::ActionLabelExtendExecute);
  on(ActionNoReaded, &TTarvoVoskMainForm::ActionNoReadedExecute);
  on(ActionMailDelete, &TTarvoVoskMainForm::ActionMailDeleteExecute);
  on(ActionALLDelete, &TTarvoVoskMainForm::ActionALLDeleteExecute);
  on(ActionDustBoxClear, &TTarvoVoskMainForm::ActionDustBoxClearExecute);
  on(ActionNewFolder, &TTarvoVoskMainForm::ActionNewFolderExecute);
  on(ActionFolderNameChange, &TTarvoVoskMainForm::ActionFolderNameChangeExecute);
  on(ActionFolderDelete, &TTarvoVoskMainForm::ActionFolderDeleteExecute);
  on(ActionAddUser, &TTarvoVoskMainForm::ActionAddUserExecute);
  on(ActionUserDelete, &TTarvoVoskMainForm::ActionUserDeleteExecute);
  on(ActionOpenHelp, &TTarvoVoskMainForm::ActionOpenHelpExecute);
  on(ActionReadmeShow, &TTarvoVoskMainForm::ActionReadmeShowExecute);
  on(ActionHistoryShow, &TTarvoVoskMainForm::ActionHistoryShowExecute);
  on(ActionOpenWebSite, &TTarvoVoskMainForm::ActionOpenWebSiteExecute);
  on(ActionMailingList, &TTarvoVoskMainForm::ActionMailingListExecute);
  SetupAddressCommands();
}

// ---- helpers ----

void TTarvoVoskMainForm::ListChanged(const std::vector<int>& keepSelected) {
  // Selection signals that arise while the rows are selected again are marked as the program's
  // own. The flag falls before the counts are shown.
  FQuietSelection = true;
  QItemSelection selection;
  for (int r : keepSelected)
    selection.select(ListModel->index(r, 0), ListModel->index(r, ListModel->columnCount() - 1));
  // Replaces the old selection in one step; an empty keepSelected therefore clears it.
  ListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  FQuietSelection = false;
  ShowCounts();
  UnreadCache.Refresh(AppData->FolderDir());
  TreeView->viewport()->update();
}

void TTarvoVoskMainForm::RefreshFolderCounts(const std::vector<AnsiString>& folderDirs) {
  for (const AnsiString& dir : folderDirs) {
    // The shown folder's count is its list's.
    if (dir == AppData->FolderDir()) Store->SaveFolderUnread();
    // Follows the saving above, so for the shown folder the cache is refreshed after the list's
    // count has been stored.
    UnreadCache.Refresh(dir);
  }
  TreeView->viewport()->update();
}

// Searches the tree level by level: the top items are queued first and each item taken adds its
// children at the end. It compares node addresses, so two folders with the same name are not
// confused. Null means that no item carries the node.
QTreeWidgetItem* TTarvoVoskMainForm::ItemOfNode(const TFolderNode* node) const {
  QList<QTreeWidgetItem*> pending;
  for (int i = 0; i < TreeView->topLevelItemCount(); ++i) pending.push_back(TreeView->topLevelItem(i));
  while (!pending.isEmpty()) {
    QTreeWidgetItem* item = pending.takeFirst();
    if (NodeOfItem(item) == node) return item;
    for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
  }
  return nullptr;
}

// Builds the item and, by recursion, those of the folders below it. A null parent makes a
// top-level line, as for a new account.
QTreeWidgetItem* TTarvoVoskMainForm::AddNodeItem(QTreeWidgetItem* parent, TFolderNode& node) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView);
  item->setText(0, tv::ToQ(node.Text));
  item->setIcon(0, NodeIcon(node));
  // The item keeps the bare address of its node. The node must not move or go away while the item
  // exists, which is why the delete commands remove the item first and the node after it.
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
  for (const auto& child : node.Children) AddNodeItem(item, *child);
  return item;
}

// Tells whether mail of the account is on its way. A disabled receive or send action counts as a
// running transfer of the transfer user; in addition each open compose window of the account is
// asked. Renaming a folder and deleting an account pass the answer on, as both touch directories a
// transfer may be using.
bool TTarvoVoskMainForm::TransferRunning(const AnsiString& account) const {
  if (AppData->TransferUser() == account && (!ActionMailReceve->isEnabled() || !ActionMailSend->isEnabled()))
    return true;
  // A compose window's send moves its mail within the account's folders when it ends.
  for (TTarvoVoskWriteForm* form : findChildren<TTarvoVoskWriteForm*>(Qt::FindDirectChildrenOnly))
    if (form->Model().AccountName == account && form->Sender().Sending()) return true;
  return false;
}

// ---- moving rows ----

bool TTarvoVoskMainForm::TreeViewDragOver(const QMimeData* data) const {
  const QString type = QString::fromLatin1(TMailListModel::kMailRowsMimeType);
  // The format alone is not enough: the text inside has to be this window's address, as mimeData
  // wrote it. Null data is refused first.
  return data && data->hasFormat(type) &&
         data->data(type) == QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(this)));
}

bool TTarvoVoskMainForm::IsMailFolderItem(const QTreeWidgetItem* item) const {
  const TFolderNode* node = NodeOfItem(item);
  // An account's line has a node too, so the directory decides and not the mere presence of a
  // node.
  return node && IsMailFolderDir(FRootDir, NodeFolderDir(FRootDir, node));
}

bool TTarvoVoskMainForm::RequireMailFolder() {
  if (IsMailFolderDir(FRootDir, AppData->FolderDir())) return true;
  const AnsiString& dir = AppData->FolderDir();
  // Names the last part of the path: ".../user/work" gives "work". Without a slash rfind returns
  // npos, npos + 1 wraps to 0 and the whole text is taken.
  SetStatusText(0, tv::ToQ(MsgNoMailFolder(dir.substr(dir.rfind('/') + 1))));
  return false;
}

void TTarvoVoskMainForm::TreeViewDragDrop(QTreeWidgetItem* target) {
  const TFolderNode* node = NodeOfItem(target);
  // A drop beside the items has no node and does nothing.
  if (!node) return;
  const AnsiString targetDir = NodeFolderDir(FRootDir, node);
  if (tv::SamePath(targetDir, AppData->FolderDir())) {
    Warn(MsgSameFolder());
    return;
  }
  if (!IsMailFolderItem(target)) {
    // An account's line: its directory is no folder, and a mail moved there would vanish from every list.
    Warn(MsgNoMailFolder(node->Text));
    return;
  }
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  TRowsResult result;
  const TProgress progress = ProgressReport(Q8(u8"移動中... "));
  // The move changes the list, so it runs inside Reset, where the views have let go of their rows.
  // The result leaves through the captured variable, and the selection is rebuilt afterwards on
  // the new row numbers.
  ListModel->Reset([&] { result = MoveMailRows(*Store, rows, targetDir, progress); });
  ListChanged(result.Kept);
  RefreshFolderCounts({targetDir});
  // Set even when Error is empty, which takes an earlier text off the status line.
  SetStatusText(0, tv::ToQ(result.Error));
  // The moved mail may be the one on show, so text, header and attachments are emptied together.
  BodyView->Clear();
  HeadView->Clear();
  HeadMemo->Clear();
  ShowAttachPane({});
}

bool TTarvoVoskMainForm::RefuseInTrash() {
  // True means refused and already reported: callers return at once without a message of their
  // own.
  if (!tv::SamePath(AppData->FolderDir(), TrashDirOf(*AppData))) return false;
  Warn(MsgSameFolder());
  return true;
}

void TTarvoVoskMainForm::ActionMailDeleteExecute() {
  // Off in the trash in every menu; a trigger that still comes is refused before the panes are emptied.
  if (RefuseInTrash()) return;
  std::vector<int> rows = SelectedRows();
  // Right after a Del nothing is selected: the next Del takes the row drawn as the current one.
  if (rows.empty() && FDeleteGap != 0 && ListView->currentIndex().isValid()) rows = {ListView->currentIndex().row()};
  if (rows.empty()) return;
  // The panes are emptied before the move, so they no longer show a mail whose file is about to
  // change place.
  BodyView->Clear();
  HeadView->Clear();
  ShowAttachPane({});
  HeadMemo->Clear();
  TRowsResult result;
  const TProgress progress = ProgressReport(Q8(u8"ごみ箱へ移動中... "));
  ListModel->Reset([&] { result = MoveMailRows(*Store, rows, TrashDirOf(*AppData), progress); });
  ListChanged(result.Kept);
  // ListChanged has refreshed the shown folder; the trash has gained mail as well and needs its
  // own refresh.
  RefreshFolderCounts({TrashDirOf(*AppData)});
  SetStatusText(0, tv::ToQ(result.Error));
  AppData->SetViewMode(0);
  // The mail that followed the last deleted one now stands where that one began.
  if (result.Kept.empty()) KeepDeleteGap(rows.back() + 1 - static_cast<int>(rows.size()));
}

void TTarvoVoskMainForm::KeepDeleteGap(int follower) {
  // Cleared first, so an empty list leaves no gap behind. For the follower's number, take rows 2
  // and 5 deleted: 5 + 1 - 2 = 4, which is where the former row 6 now stands.
  FDeleteGap = 0;
  const int count = ListModel->rowCount();
  if (count == 0) return;
  // The follower is the current row, drawn so but neither selected nor shown; without one, the row before it.
  const int current = std::min(follower, count - 1);
  FQuietSelection = true;
  // NoUpdate moves the current row without selecting it; StepOverDeleteGap relies on the selection
  // being empty.
  ListView->selectionModel()->setCurrentIndex(ListModel->index(current, 0), QItemSelectionModel::NoUpdate);
  FQuietSelection = false;
  ListView->scrollTo(ListModel->index(current, 0));
  ListView->setFocus();
  // With five rows and row 4 deleted, follower is 4 and count is 4: row 3 becomes current and the
  // gap is -1. Had row 1 been deleted, row 1 would be current and the gap 1.
  FDeleteGap = follower < count ? 1 : -1;
}

bool TTarvoVoskMainForm::StepOverDeleteGap(int key) {
  const QModelIndex current = ListView->currentIndex();
  // False leaves the key to its usual handling: there is no gap, no current row, or the user has
  // selected something since.
  if (FDeleteGap == 0 || !current.isValid() || !SelectedRows().empty()) return false;
  // The gap lies above the current row (1) or below it (-1, the deleted mails were the last ones).
  const int row = current.row() + (key == Qt::Key_Down ? (FDeleteGap > 0 ? 0 : 1) : (FDeleteGap > 0 ? -1 : 0));
  // With row 4 current and gap 1, Down selects row 4 and Up row 3. With gap -1, Up selects row 4
  // and Down aims at row 5, past the end. Such a step selects nothing, yet the key still counts as
  // handled.
  if (row >= 0 && row < ListModel->rowCount()) SelectOnlyRow(row);
  return true;
}

void TTarvoVoskMainForm::ActionALLDeleteExecute() {
  // The folder test comes first and reports on the status line; the trash test answers with a
  // message box.
  if (!RequireMailFolder() || RefuseInTrash()) return;
  // The outcome is kept as text and shown at the end, after the folder has been reopened and the
  // counts are fresh.
  const QString status = MoveAllToTrash(*Store, ProgressReport(Q8(u8"ごみ箱へ移動中... ")))
                             ? QString()
                             : Q8(u8"ごみ箱へ移動できなかったメールがあります");
  OpenSelectedFolder();
  RefreshFolderCounts({TrashDirOf(*AppData)});
  SetStatusText(0, status);
}

void TTarvoVoskMainForm::ActionDustBoxClearExecute() {
  // Deleting for good is the trash's alone.
  if (FolderKindOfDir(FRootDir, AppData->UserName(), AppData->FolderDir()) != TFolderKind::fkTrash) {
    SetStatusText(0, Q8(u8"ごみ箱を選んでください"));
    return;
  }
  // The deletion cannot be undone, so anything but OK ends the command before a file is touched.
  if (tv::MessageDlg(Q8(u8"ごみ箱内のメールをすべて削除しますがいいですか？\r※削除したメールは元には戻せません"),
                     tv::TMsgDlgType::mtInformation, tv::mbOK | tv::mbCancel) != tv::mrOk)
    return;
  // Qt stacks override cursors, so this call needs the one restore that follows the emptying.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  (void)EmptyTrash(*AppData, ProgressReport(Q8(u8"削除中... ")));
  QApplication::restoreOverrideCursor();
  (void)Store->SaveFolderIndex();
  // Reads the folder again through the usual way instead of removing rows one by one.
  OpenSelectedFolder();
  SetStatusText(0, QString());
}

// ---- labels and marks ----

void TTarvoVoskMainForm::RowsRewritten(const std::vector<int>& rows, const TRowsResult& result) {
  // The rows changed in place and none came or went, so a repaint of each is enough and the model
  // needs no Reset.
  for (int r : rows) ListModel->RowChanged(r);
  // The rows stay selected for the next command (a label, a mark, Del, a move).
  ListChanged(rows);
  if (!result.Error.empty()) SetStatusText(0, tv::ToQ(result.Error));
}

void TTarvoVoskMainForm::SetMailColorLabel(const AnsiString& label) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // The leading :: picks the free function that does the work; without it the name would mean this
  // member, which takes other arguments.
  RowsRewritten(rows, ::SetMailColorLabel(*Store, rows, label));
}

void TTarvoVoskMainForm::ActionLabelExtendExecute() {
  // Asked before the colour dialog opens, so the user does not choose a colour for nothing.
  if (SelectedRows().empty()) return;
  QColorDialog CD(this);
  if (tv::ShowModal(CD) != tv::mrOk) return;
  // A free colour takes the same way as the fixed labels: its number as decimal text.
  SetMailColorLabel(AnsiString(std::to_string(tv::QColorToWinColor(CD.currentColor()))));
}

void TTarvoVoskMainForm::ActionNoReadedExecute() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // The marking is done in the store and returns the same kind of result as a label, so both share
  // the redraw and the error text.
  RowsRewritten(rows, MarkMailsNotRead(*Store, rows));
}

// ---- folders and accounts ----

void TTarvoVoskMainForm::ActionNewFolderExecute() {
  TFolderNode* node = SelectedNode();
  if (!node) return;
  QString name;
  // Cancel and an empty name both end the command without a message.
  if (!tv::InputQuery(Q8(u8"新規フォルダの作成"), Q8(u8"作成フォルダ名を入力してください"), name) || name.isEmpty())
    return;
  const TFolderCommandResult r = CreateFolder(FRootDir, *node, tv::FromQ(name));
  if (!r.Ok) {
    Warn(r.Message);
    return;
  }
  // The new node is taken from the end of the children and its item is hung under the current
  // item, so the tree need not be built again.
  AddNodeItem(TreeView->currentItem(), *node->Children.back());
}

void TTarvoVoskMainForm::ActionFolderNameChangeExecute() {
  TFolderNode* node = SelectedNode();
  if (!node) return;
  // Refused before the user is asked for a name.
  if (IsFixedFolderNode(node)) {
    Warn(MsgRenameRefused());
    return;
  }
  QString name = tv::ToQ(node->Text);  // the old name, selected: a small change or a new one
  if (!tv::InputQuery(Q8(u8"フォルダ名称変更"), Q8(u8"新しいフォルダ名を入力してください"), name)) return;
  // Names are CP932 and an account's is the display name of its From: what CP932 cannot hold is named first.
  if (!tv::AgreeToStore(this, Q8(u8"フォルダ名"), QString(), name)) return;
  const bool account = node->Parent == nullptr;
  // Taken before the rename: afterwards the node yields its new directory, and the compose windows
  // have to be told both.
  const AnsiString oldDir = NodeFolderDir(FRootDir, node);
  // The running transfer is passed on for RenameFolder to judge; the result's Ok and Message carry
  // the verdict back.
  const TFolderCommandResult r = RenameFolder(FRootDir, *node, tv::FromQ(name), TransferRunning(node->Text));
  if (r.Ok) {
    TreeView->currentItem()->setText(0, tv::ToQ(node->Text));
    // For an account the user name in AppData is its display text, so it changes with it; a folder
    // leaves it alone.
    if (account) AppData->SetUserName(node->Text);
    // The caption follows the renamed folder, as the current folder directory does below.
    AppData->SetFolderCaption(NodeFolderCaption(node));
    setWindowTitle(Q8(u8"TARVO☆VOSK [") + tv::ToQ(AppData->FolderCaption()) + "]");
    // Open compose windows store, send and read their folder under the new name.
    const AnsiString newDir = NodeFolderDir(FRootDir, node);
    for (TTarvoVoskWriteForm* form : findChildren<TTarvoVoskWriteForm*>(Qt::FindDirectChildrenOnly))
      form->FolderRenamed(oldDir, newDir);
  }
  // A message can come with success as well, so it is tested apart from Ok.
  if (!r.Message.empty()) Warn(r.Message);
  // Counts are looked up by directory, and a rename changes the directories of the folder and of
  // those below it.
  UnreadCache.Clear();
  TreeView->viewport()->update();
  AppData->SetFolderDir(NodeFolderDir(FRootDir, node));
}

void TTarvoVoskMainForm::ActionFolderDeleteExecute() {
  TFolderNode* node = SelectedNode();
  if (!node) return;
  const TFolderNode* account = node;
  while (account->Parent) account = account->Parent;
  // The kind is judged with the name of the account at the top of the tree, which the loop above
  // has climbed to. Kinds other than fkUser are refused.
  if (FolderKindOfDir(FRootDir, account->Text, NodeFolderDir(FRootDir, node)) != TFolderKind::fkUser) {
    Warn(MsgDeleteRefused());
    return;
  }
  if (tv::MessageBox(this, tv::ToQ(FolderDeleteQuestion(FRootDir, *node)), Q8(u8"削除確認"),
                     tv::TMsgDlgType::mtInformation, tv::mbOK | tv::mbCancel) != tv::mrOk)
    return;
  const TFolderCommandResult r = DeleteFolder(FRootDir, *node);
  // On failure the item and its node both stay, so the tree still shows the folder.
  if (!r.Ok) {
    Warn(r.Message, QStringLiteral("err"));
  } else {
    if (!r.Message.empty()) Warn(r.Message);
    QTreeWidgetItem* item = TreeView->currentItem();
    // Read while the node still exists; the erase below destroys it.
    TFolderNode* parent = node->Parent;
    delete item;  // the tree selects another item, whose opening follows the change delay
    // The children own their nodes, so this frees the node. Its item, which holds the node's
    // address, is already gone.
    std::erase_if(parent->Children, [node](const auto& c) { return c.get() == node; });
  }
  TreeView->viewport()->update();
  // The current directory follows the newly selected item at once and does not wait for its
  // delayed opening, so a command in between does not work on the deleted folder.
  if (const TFolderNode* now = SelectedNode()) AppData->SetFolderDir(NodeFolderDir(FRootDir, now));
}

void TTarvoVoskMainForm::ActionAddUserExecute() {
  const AnsiString name = CreateNewUser(Store->Tree, FRootDir);
  // An empty name means that no account was made, so Accounts.back() would be some other account.
  if (name.empty()) return;
  AddNodeItem(nullptr, *Store->Tree.Accounts.back());
}

void TTarvoVoskMainForm::ActionUserDeleteExecute() {
  TFolderNode* node = SelectedNode();
  // An account is a node without a parent; on a folder the command does nothing.
  if (!node || node->Parent) return;
  if (tv::MessageDlg(tv::ToQ(node->Text) + Q8(u8"を削除してもいいですか?"), tv::TMsgDlgType::mtConfirmation,
                     tv::mbOK | tv::mbCancel) == tv::mrCancel)
    return;
  // Gets the state of transfers and the home trash directory along with the node; a refusal comes
  // back as Ok false with its reason, and the tree is left alone.
  const TFolderCommandResult r = DeleteAccount(FRootDir, *node, TransferRunning(node->Text), tv::HomeTrashDir());
  if (!r.Ok) {
    Warn(r.Message, QStringLiteral("err"));
    return;
  }
  delete TreeView->currentItem();
  // Same order as for folders: the item went first, now the owning entry and with it the account's
  // node tree.
  std::erase_if(Store->Tree.Accounts, [node](const auto& a) { return a.get() == node; });
  TreeView->viewport()->update();
  // Qt moves the current item on when one is deleted; after the last account there is none, hence
  // the test.
  if (QTreeWidgetItem* now = TreeView->currentItem()) now->setExpanded(true);
}

// ---- help and pages ----

void TTarvoVoskMainForm::ActionOpenHelpExecute() { (void)tv::OpenHelp(tv::kProgramHelpFile, 0); }

void TTarvoVoskMainForm::ActionReadmeShowExecute() {
  const AnsiString path = tv::ProgramDocument("Readme.txt");
  // An empty path means the document was not found, and the hook may be unset; in both cases the
  // command does nothing.
  if (!path.empty() && OnOpenDocument) (void)OnOpenDocument(path);
}

void TTarvoVoskMainForm::ActionHistoryShowExecute() {
  const AnsiString path = tv::ProgramDocument("History.txt");
  if (!path.empty() && OnOpenDocument) (void)OnOpenDocument(path);
}

// There is no web site or mailing list: both open the installed page that says so and where to look instead.
void TTarvoVoskMainForm::ActionOpenWebSiteExecute() { (void)tv::OpenHelp(tv::kProgramHelpFile, kWebPagesContext); }

void TTarvoVoskMainForm::ActionMailingListExecute() { (void)tv::OpenHelp(tv::kProgramHelpFile, kWebPagesContext); }
