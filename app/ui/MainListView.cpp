// The main window's mail list and viewers: showing the selected mail, sorting, paging, view commands, links,
// the tree's unread marks and the enabling of the pop-up menus.
#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include "app/MailView.h"
#include "app/ui/HeadPane.h"
#include "app/ui/MailListDelegate.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainIniUnit.h"
#include "app/ui/MainUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "mail/QelMime.h"
#include "platform/core/Process.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FontNameComboBox.h"
#include "widgets/ImgListView.h"

using tv::Q8;

namespace {

// Busy while the display's message object is in use; cleared however the use ends.
struct BusyGuard {
  bool& flag;
  // The destructor clears the flag instead of restoring its earlier value, so two guards on one
  // flag must not be nested: the inner one would end the busy state for both.
  explicit BusyGuard(bool& f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
};

}  // namespace

// Runs once, after the list has its model: the selection handlers hang on the selection model that
// exists now, and a later replacement would leave them behind. A second call would connect the
// lambdas again and run the handlers twice.
void TTarvoVoskMainForm::SetupListView() {
  // One message object serves the display and is used again for each mail shown, so its handlers
  // are set here, before the first ShowSelectedMail.
  FM = std::make_unique<TQelMime>();
  SetupDisplayMime(*FM, *AppData);
  FM->OnAttachDecoding = [this](TQelMime* sender, TContentType, const AnsiString&, AnsiString&, bool& canSave) {
    FMAttachDecoding(sender, canSave);
  };
  FM->OnEndDecode = [this](TQelMime* sender) { FMEndDecode(sender); };
  OnOpenDocument = [](const AnsiString& target) {
    const QString text = Q8(u8"開くアプリケーションが見つかりません:\n") + tv::ToQ(target);
    // Holds its own copy of the text, so it can still be called after this handler has returned.
    const auto report = [text] {
      tv::MessageBox(nullptr, text, QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    };
    // The report is handed over as well as called below: a false result is reported here, while on
    // true it is left to OpenDocument.
    if (tv::OpenDocument(target, report)) return true;
    report();
    return false;
  };
  SetupHeadPane(*HeadMemo, *AppData);

  // The colour mode is passed as a function, not a value, because LoadMainSettings can change
  // ColorMode without installing a new delegate.
  ListView->setItemDelegate(new TMailListDelegate(Store->List, ListView, [this] { return ColorMode; }));
  // ShowSelectedMail adds its "OffSet" to the scroll bar value. That is a distance in pixels only
  // in this mode; per item, the default of 20 would jump 20 rows.
  ListView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListView->header()->setSectionsClickable(true);
  connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortMailListByColumn(c); });
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) {
            // KeepSelectionAcross rebuilds the selection with this flag set; without the test a
            // sort would show the mail again and reset the delete gap.
            if (FQuietSelection) return;
            FDeleteGap = 0;
            // This holds the rows newly selected by the change, not the whole selection.
            // Deselecting therefore arrives as empty and goes on as row -1, which ShowSelectedMail
            // rejects.
            if (selected.isEmpty()) {
              ListViewSelectItem(-1, false);
              return;
            }
            ListViewSelectItem(selected.indexes().first().row(), true);
          });

  // The current row can move while the selection stays as it is, for example with Ctrl and an
  // arrow key, so the gap has to be dropped here too.
  connect(ListView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!FQuietSelection) FDeleteGap = 0;
  });

  TreeView->setItemDelegate(new TTreeUnreadDelegate(
      TreeView,
      [this](const QModelIndex& index) {
        // The tree item carries its node as a plain pointer value, so the node must live as long
        // as the item. An item without the data gives null and counts 0.
        const auto* node = reinterpret_cast<const TFolderNode*>(index.data(Qt::UserRole).value<quintptr>());
        // An account's line holds no mail: a count kept in its directory is not one of its folders'.
        return node && node->Parent ? UnreadCache.Count(NodeFolderDir(FRootDir, node)) : 0;
      },
      [this] { return TreeUnreadColor; }));
  // The count is refreshed before the repaint is requested, since the delegate takes its number
  // from UnreadCache. The viewport is updated because that is where a tree view paints.
  Store->OnFolderIndexSaved = [this] {
    UnreadCache.Refresh(AppData->FolderDir());
    TreeView->viewport()->update();
  };

  // The triggered signal comes from the user's choice and not from setChecked, so LoadMainSettings
  // can restore the check marks without these handlers writing the settings back.
  auto on = [this](QAction* a, void (TTarvoVoskMainForm::*handler)()) {
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  on(AMessageBody, &TTarvoVoskMainForm::ActionMailBodyShowExecute);
  on(AMessageHead, &TTarvoVoskMainForm::ActionMailHeaderShowExecute);
  on(ActionALLSelect, &TTarvoVoskMainForm::ActionALLSelectExecute);
  on(ActionViewZoom, &TTarvoVoskMainForm::ActionViewZoomExecute);
  on(ActionPageDown, &TTarvoVoskMainForm::ActionPageDownExecute);
  on(ActionPageUp, &TTarvoVoskMainForm::ActionPageUpExecute);
  on(ActionMesCopy, &TTarvoVoskMainForm::ActionMesCopyExecute);
  on(ActionSpaceScroll, &TTarvoVoskMainForm::ActionSpaceScrollExecute);
  on(ActionWordWrapSet, &TTarvoVoskMainForm::ActionWordWrapSetExecute);
  on(ActionTreeFullExpend, &TTarvoVoskMainForm::ActionTreeFullExpendExecute);
  on(ActionTreeFullCollapse, &TTarvoVoskMainForm::ActionTreeFullCollapseExecute);
  on(ActionDefSortAToZ, &TTarvoVoskMainForm::ActionDefSortOrderExecute);
  on(ActionDefSortZtoA, &TTarvoVoskMainForm::ActionDefSortOrderExecute);
  connect(ActionSortToSubject, &QAction::triggered, this, [this] { SortMailListByColumn(0); });
  connect(ActionSortToFrom, &QAction::triggered, this, [this] { SortMailListByColumn(1); });
  connect(ActionSortDateTime, &QAction::triggered, this, [this] { SortMailListByColumn(2); });
  // The values are column numbers, with -1 for no sorting. LoadMainSettings finds the action to
  // check at value + 1 in the same order, so both arrays must change together.
  const std::pair<QAction*, int> defSorts[] = {
      {ActionDefSortNil, -1}, {ActionDefSortSubject, 0}, {ActionDefSortFrom, 1}, {ActionDefSortDateTime, 2}};
  for (const auto& [action, value] : defSorts)
    connect(action, &QAction::triggered, this, [this, v = value] { ActionDefSortExecute(v); });

  connect(TreePopup, &QMenu::aboutToShow, this, [this] { TreePopupPopup(); });
  connect(ListPopup, &QMenu::aboutToShow, this, [this] { ListPopupPopup(); });
  connect(ListPopup, &QMenu::aboutToHide, this, [this] { ListPopupHidden(); });
  connect(MesViewPopup, &QMenu::aboutToShow, this, [this] { MesViewPopupPopup(); });
  connect(HeaderPopup, &QMenu::aboutToShow, this, [this] { HeaderPopupPopup(); });

  // Mouse events go to the editor's viewport and key events to the editor itself, so BodyView
  // needs the filter on both.
  BodyView->viewport()->installEventFilter(this);
  for (QWidget* w : {static_cast<QWidget*>(BodyView), static_cast<QWidget*>(HeadView),
                     static_cast<QWidget*>(AttachView), static_cast<QWidget*>(TreeView), static_cast<QWidget*>(ListView),
                     static_cast<QWidget*>(FontBox)})
    w->installEventFilter(this);
  if (FontBox->lineEdit()) FontBox->lineEdit()->installEventFilter(this);
}

// Returning true swallows the event. Whatever is not handled here must reach the base class, or
// the watched widgets would lose it.
bool TTarvoVoskMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ShortcutOverride) {
    // Space types into the font box and searches the tree while they have the focus; elsewhere it pages.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool typing = watched == TreeView || watched == FontBox || (FontBox->lineEdit() && watched == FontBox->lineEdit());
    if (typing && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
      // Accepting the override makes Qt deliver Space as an ordinary key press to the focused
      // widget instead of firing a shortcut bound to it.
      event->accept();
      return true;
    }
  } else if (type == QEvent::KeyPress && watched == ListView) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad arrows carry the keypad modifier, so it is masked out and they act like the others.
    // With Shift or Ctrl the list handles the key itself, and so it does when StepOverDeleteGap
    // returns false.
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        StepOverDeleteGap(key->key()))
      return true;
  } else if (type == QEvent::KeyPress && (watched == BodyView || watched == HeadView || watched == AttachView)) {
    // Shift+Tab arrives as Key_Backtab and is not caught here.
    if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
      TreeView->setFocus(Qt::TabFocusReason);
      return true;
    }
  } else if (watched == BodyView->viewport()) {
    // After the editor has handled the event: its caret and cursor are then up to date.
    if (type == QEvent::MouseMove) {
      // The point is copied out now because the event no longer exists when the timer runs.
      const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
      QTimer::singleShot(0, this, [this, p] { BodyViewMouseMove(p.x(), p.y()); });
    } else if (type == QEvent::MouseButtonDblClick &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      QTimer::singleShot(0, this, [this] { BodyViewDblClick(); });
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- showing the selected mail ----

void TTarvoVoskMainForm::FMAttachDecoding(TQelMime* sender, bool& canSave) { GrantAttachSave(*sender, canSave); }

void TTarvoVoskMainForm::FMEndDecode(TQelMime* sender) { LocateAttachDir(*AppData, *sender); }

// Qt returns the rows in no promised order; sorting makes front() the topmost one, which the
// compose and paging commands rely on. A row counts only when all its columns are selected.
std::vector<int> TTarvoVoskMainForm::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : ListView->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Selecting is also what shows the mail: the change signal leads to ListViewSelectItem. If the row
// was already the sole selection, no signal comes and nothing is shown again.
void TTarvoVoskMainForm::SelectOnlyRow(int row) {
  const QModelIndex index = ListModel->index(row, 0);
  ListView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
  ListView->scrollTo(index);
}

// Abort() throws EAbort, which ends here quietly and also skips OnListSelectTools. Other
// exceptions pass through to the caller.
void TTarvoVoskMainForm::ListViewSelectItem(int row, bool selected) {
  try {
    ShowSelectedMail(row, selected);
    if (OnListSelectTools) OnListSelectTools();
  } catch (const EAbort&) {
    // A deselection, several rows or a vanished file: nothing to show.
  }
}

void TTarvoVoskMainForm::ShowSelectedMail(int row, bool selected) {
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (!selected || row < 0 || static_cast<std::size_t>(row) >= Store->List.Items.size()) Abort();
  // Leaves before the views are cleared, so the mail shown last stays in view while several rows
  // are selected.
  if (SelectedRows().size() > 1) Abort();
  BodyView->Clear();
  HeadView->Clear();
  TMailShowResult shown;
  {
    // The block ends the busy state as soon as the message object is done with, before the panes
    // are filled, and also when ShowMailRow throws.
    const BusyGuard busy(Busy);
    shown = ShowMailRow(*Store, *FM, static_cast<std::size_t>(row));
  }
  if (!shown.Shown) {
    // The mail is gone: nothing of the one shown before stays.
    HeadMemo->Clear();
    ShowAttachPane({});
    Abort();
  }
  if (shown.MarkedRead) ListModel->RowChanged(row);
  if (!shown.Error.empty()) SetStatusText(0, tv::ToQ(shown.Error));
  ShowAttachPane(AppData->AttachDir());
  ApplyHeaderViewSettings(*AppData, *HeadMemo, shown.HeaderText);
  BodyView->Lines().SetTextStr(shown.BodyText);
  HeadView->Lines().SetTextStr(shown.HeaderText);
  // Read after ShowMailRow, which may just have marked this mail as read.
  UnreadCount = Store->List.UnreadCount;
  SetStatusText(1, Q8(u8"未読 : ") + QString::number(UnreadCount));
  BodyView->SetRowCol(0, 0);
  BodyView->ScrollCaret();
  // Near the bottom of the list the next rows come into view.
  const QModelIndex top = ListView->indexAt(QPoint(1, 1));
  // The height hint is -1 when there is no row to measure; the lower bound of 1 keeps the division
  // below valid.
  const int rowHeight = std::max(1, ListView->sizeHintForRow(0));
  const int visible = ListView->viewport()->height() / rowHeight;
  // With row 10 at the top, a 200 pixel viewport and 20 pixel rows, 10 rows are visible: selecting
  // row 19 gives 20 >= 20 and scrolls, row 18 gives 19 and does not.
  if (top.isValid() && row + 1 >= top.row() + visible) {
    QScrollBar* bar = ListView->verticalScrollBar();
    bar->setValue(bar->value() + AppData->ReadIniInteger("ListSetting", "OffSet", 20));
  }
}

// ---- sorting ----

void TTarvoVoskMainForm::SortMailListByColumn(int column) {
  KeepSelectionAcross([&] { Store->SortByColumn(column); });
  // The marker follows the column the list holds after the sort, not the one asked for.
  SortColumn = Store->List.SortColumn;
  ListModel->SetSortMarker(SortColumn);
}

// Row numbers do not survive the change, so mails are remembered by file name and looked up again
// afterwards. Those no longer in the list simply drop out of the selection.
void TTarvoVoskMainForm::KeepSelectionAcross(const std::function<void()>& change) {
  std::vector<AnsiString> files;
  for (int r : SelectedRows()) files.push_back(Store->List.Items[static_cast<std::size_t>(r)].FileName());
  AnsiString current;
  const QModelIndex cur = ListView->currentIndex();
  if (cur.isValid()) current = Store->List.Items[static_cast<std::size_t>(cur.row())].FileName();
  ListModel->Reset(change);
  // The same mails stay selected, without being shown again.
  FQuietSelection = true;
  QItemSelection selection;
  for (std::size_t i = 0; i < Store->List.Items.size(); ++i) {
    const AnsiString& f = Store->List.Items[i].FileName();
    const int r = static_cast<int>(i);
    // The range runs to the last column because SelectedRows counts only fully selected rows.
    if (std::find(files.begin(), files.end(), f) != files.end())
      selection.select(ListModel->index(r, 0), ListModel->index(r, ListModel->columnCount() - 1));
    // NoUpdate moves the current row without touching the selection, which is set in one step
    // after the loop.
    if (!current.empty() && f == current)
      ListView->selectionModel()->setCurrentIndex(ListModel->index(r, 0), QItemSelectionModel::NoUpdate);
  }
  ListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  FQuietSelection = false;
}

void TTarvoVoskMainForm::ActionDefSortExecute(int defaultSort) {
  // Only stored: the open list keeps its present order.
  AppData->WriteIniInteger("ViewOption", "DefaultSort", defaultSort);
}

void TTarvoVoskMainForm::ActionDefSortOrderExecute() {
  // Both order actions share this handler, so it reads which one is checked; LoadMainSettings
  // reads 0 and 1 back the same way.
  if (ActionDefSortAToZ->isChecked()) AppData->WriteIniInteger("ViewOption", "SortAtoZ", 0);
  if (ActionDefSortZtoA->isChecked()) AppData->WriteIniInteger("ViewOption", "SortAtoZ", 1);
}

// ---- views ----

void TTarvoVoskMainForm::ActionMailBodyShowExecute() {
  HeadView->hide();
  AttachView->hide();
  BodyView->show();
  // ActionALLSelectExecute picks its view by this mode: 0 for the body, 1 for the header, -1 for
  // the attachments.
  AppData->SetViewMode(0);
}

void TTarvoVoskMainForm::ActionMailHeaderShowExecute() {
  BodyView->hide();
  AttachView->hide();
  HeadView->show();
  AppData->SetViewMode(1);
}

void TTarvoVoskMainForm::ActionALLSelectExecute() {
  switch (AppData->ViewMode()) {
    case -1: AttachView->SelectAll(); break;
    case 1: HeadView->SelectAll(); break;
    default: BodyView->SelectAll(); break;
  }
}

void TTarvoVoskMainForm::ActionMesCopyExecute() {
  const QWidget* w = QApplication::focusWidget();
  for (TTextEditorEx* view : {BodyView, HeadView, HeadMemo}) {
    // The focus may sit on a child of the editor, so descendants count as well. With the focus
    // elsewhere nothing is copied.
    if (w && (w == view || view->isAncestorOf(w))) {
      view->CopyToClipboard();
      return;
    }
  }
}

void TTarvoVoskMainForm::ActionViewZoomExecute() {
  if (ActionViewZoom->isChecked()) {
    // The focus moves before the panel is hidden, otherwise Qt would choose the next widget itself
    // if the list had it. On the way back the panel is shown first, so that the list can take the
    // focus.
    BodyView->setFocus();
    ListPanel->hide();
  } else {
    ListPanel->show();
    ListView->setFocus();
  }
}

void TTarvoVoskMainForm::ActionPageDownExecute() {
  if (BodyView->TextLength() == 0 || !ActionSpaceScroll->isChecked()) return;
  const std::int32_t top = BodyView->TopRow();
  BodyView->KeyDown(ekNext, false, false, false);
  // An unchanged top row is the sign that the text could not scroll further. A page that did move
  // ends the command here.
  if (BodyView->TopRow() != top) return;
  // At the end of the text: on to the next unread mail.
  const std::vector<int> rows = SelectedRows();
  // Without a selection the search starts from row 0; a negative result means no unread mail was
  // found.
  const int next = NextUnreadRow(Store->List, rows.empty() ? 0 : rows.front());
  if (next < 0) return;
  SelectOnlyRow(next);
}

void TTarvoVoskMainForm::ActionPageUpExecute() {
  // Unlike paging down, this stays within the mail at the top of the text.
  if (ActionSpaceScroll->isChecked()) BodyView->KeyDown(ekPrior, false, false, false);
}

void TTarvoVoskMainForm::ActionSpaceScrollExecute() {
  AppData->WriteIniBool("ViewOption", "SpaceScroll", ActionSpaceScroll->isChecked());
}

void TTarvoVoskMainForm::ActionWordWrapSetExecute() {
  const bool on = ActionWordWrapSet->isChecked();
  AppData->WriteIniBool("ViewSetting", "WordWrap", on);
  BodyView->SetWordWrap(on);
  HeadView->SetWordWrap(on);
}

void TTarvoVoskMainForm::FontBoxChange() {
  const AnsiString name = FontBox->Value();
  AppData->WriteIniString("ViewSetting", "Font", name);
  BodyView->SetFontName(name);
  HeadView->SetFontName(name);
}

void TTarvoVoskMainForm::ActionTreeFullExpendExecute() { TreeView->expandAll(); }

void TTarvoVoskMainForm::ActionTreeFullCollapseExecute() { TreeView->collapseAll(); }

// ---- links ----

void TTarvoVoskMainForm::BodyViewMouseMove(int x, int y) {
  const std::int32_t kind = BodyView->TokenKindAtPos(TPoint{x, y});
  const bool link = kind == kTokenUrl || kind == kTokenMailAddress;
  // The cursor is set only on entering or leaving a link, so FHandCursor must match the shape last
  // set on the viewport.
  if (link == FHandCursor) return;
  FHandCursor = link;
  BodyView->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TTarvoVoskMainForm::BodyViewDblClick() {
  // Uses the caret, not the mouse position, which is why eventFilter delays this call until the
  // editor has processed the double click.
  const AnsiString target = LinkTarget(BodyView->TokenKindAtCaret(), BodyView->TokenStringAtCaret());
  if (!target.empty() && OnOpenDocument) (void)OnOpenDocument(target);
}

// ---- pop-up menus ----

void TTarvoVoskMainForm::TreePopupPopup() {
  // The previous opening may have disabled these, so they start enabled and are then narrowed for
  // the selected node.
  ActionNewFolder->setEnabled(true);
  ActionFolderDelete->setEnabled(true);
  ActionFolderNameChange->setEnabled(true);
  const TFolderNode* node = SelectedNode();
  if (!node) return;
  // A node without a parent is an account: it takes no new folder here and cannot be deleted, but
  // its name can still be changed.
  if (!node->Parent) {
    ActionNewFolder->setEnabled(false);
    ActionFolderDelete->setEnabled(false);
    return;
  }
  const TFolderNode* account = node;
  while (account->Parent) account = account->Parent;
  const TFolderKind kind = FolderKindOfDir(FRootDir, account->Text, NodeFolderDir(FRootDir, node));
  // Folders of other kinds keep their name and place, while creating a folder below them stays
  // possible.
  if (kind != TFolderKind::fkUser && kind != TFolderKind::fkNone) {
    ActionFolderNameChange->setEnabled(false);
    ActionFolderDelete->setEnabled(false);
  }
}

void TTarvoVoskMainForm::ListPopupPopup() {
  const bool any = !SelectedRows().empty();
  // The actions are the main menu's, Del's and the tool bar's too: the popup only narrows what the folder allows,
  // and ListPopupHidden gives the folder's state back.
  UpdateTrashActions();
  // Only ever disables, so a folder state that already forbids deleting is not overridden by a
  // selection.
  if (!any) ActionMailDelete->setEnabled(false);
  // The sender-to command waits for the address book's windows.
  for (QAction* a : {ActionNoReaded, LVP_Label->menuAction()}) a->setEnabled(any);
}

void TTarvoVoskMainForm::ListPopupHidden() {
  UpdateTrashActions();
  for (QAction* a : {ActionNoReaded, LVP_Label->menuAction()}) a->setEnabled(true);
}

void TTarvoVoskMainForm::MesViewPopupPopup() {
  const QWidget* w = QApplication::focusWidget();
  // Stays false when neither view has the focus, so Copy is then disabled.
  bool enabled = false;
  for (TTextEditorEx* view : {BodyView, HeadView})
    if (w && (w == view || view->isAncestorOf(w))) enabled = view->Selected();
  ActionMesCopy->setEnabled(enabled);
}

// Shares ActionMesCopy with the message popup, so each of the two sets its state anew on opening.
void TTarvoVoskMainForm::HeaderPopupPopup() { ActionMesCopy->setEnabled(HeadMemo->Selected()); }
