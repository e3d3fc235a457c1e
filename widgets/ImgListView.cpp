// The attachment view: the files of one folder (or a free set of files) as icons or thumbnails that a background
// worker makes, over a list model that reads the items on demand.
#include "widgets/ImgListView.h"

#include <sys/stat.h>

#include <algorithm>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>

#include "platform/core/Files.h"
#include "platform/core/TextCase.h"
#include "platform/ui/Colors.h"
#include "platform/ui/FileIcons.h"
#include "platform/ui/QtStrings.h"

namespace {

// Shows files as icons, report rows or thumbnails. Refill lists the folder into Items, sorts them
// and passes their count to the model, which reads each cell back from Items on demand; in file
// mode AddFile appends single files instead. In thumbnail style PaintCell draws the stored picture
// or queues a request by item ID, and the finished result returns as an event to HandleResult,
// which stores it and redraws the row. FUpdating blanks the model and discards arriving results
// while the list is rebuilt. Work that clears or replaces the items calls StopWorkers first,
// because the queue works over the same Items.
const char8_t* const kColumnCaptions[4] = {u8"名前", u8"サイズ", u8"ファイルの種類", u8"更新日時"};
constexpr int kColumnWidths[4] = {162, 69, 138, 104};
constexpr Qt::Alignment kColumnAlign[4] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft};
// Gap between the cell and its caption.
constexpr int kCaptionGap = 2;

// Resolves a TColor against the widget's own palette; a colour that does not convert to a valid
// QColor is drawn as white.
QColor Q(TColor c, const QWidget* w) {
  const QPalette pal = w->palette();
  const QColor q = tv::WinColorToQColor(c, &pal);
  return q.isValid() ? q : QColor(Qt::white);
}

// Folds only a to z and leaves other bytes as they are, so "Photo1.jpg" becomes "PHOTO1.JPG".
// FindItem folds both the needle and the names this way, so the two stay comparable.
AnsiString AsciiUpper(AnsiString s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// "/a/b.txt" gives "/a" and "/b.txt" gives "/", since cutting at position 0 would leave an empty
// string. A path without a slash gives an empty result.
AnsiString DirName(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return {};
  return slash == 0 ? AnsiString("/") : path.substr(0, slash);
}

AnsiString BaseName(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// Folder paths are stored without trailing slashes, so "/x//" and "/x" compare equal in
// FillFromFolder. The size check keeps the root "/" intact.
AnsiString TrimSlash(AnsiString path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An item whose time cannot be read counts as 0, so it sorts with the oldest files instead of
// failing the comparison.
std::int64_t ModifiedOf(TImgListItem* item) {
  return tv::FileModifiedUnix(item->GetPath()).value_or(0);
}

// Three-way comparison that needs only operator<: Cmp(10, 20) is -1, Cmp(20, 10) is 1 and equal
// values give 0. Subtracting file sizes or times instead could overflow an int.
template <class T>
int Cmp(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// ---- Model -----------------------------------------------------------------------------------------------------

int TImgListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FCount; }

// A valid parent has no rows or columns, which keeps the model flat even though the report shows
// it in a tree view.
int TImgListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

// The count must change between the begin and end calls, as attached views drop their indexes,
// selection and current item at a reset.
void TImgListModel::Reset(int count) {
  beginResetModel();
  FCount = count;
  endResetModel();
}

// Covers columns 0 to 3, so the icon view and the report both repaint the row. A row outside the
// current count is ignored, which lets callers pass an index that has gone stale.
void TImgListModel::RowChanged(int row) {
  if (row >= 0 && row < FCount) emit dataChanged(index(row, 0), index(row, 3));
}

QVariant TImgListModel::data(const QModelIndex& index, int role) const {
  // While the view is updating, the items may not match FCount, so cells read as empty until the
  // rebuild is over.
  if (!index.isValid() || FView->Updating()) return {};
  TImgListItem* item = FView->Items.GetItem(index.row());
  if (item == nullptr) return {};
  switch (role) {
    case Qt::EditRole:
      // The editor gets the name even when captions are switched off, whereas DisplayRole then
      // returns an empty string for column 0.
      return index.column() == 0 ? tv::ToQ(item->GetDisplayName()) : QVariant();
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0: return FView->View().ShowCaptions() ? tv::ToQ(item->GetDisplayName()) : QString();
        case 1: return tv::ToQ(item->GetSizeText());
        case 2: return tv::ToQ(item->GetTypeName());
        case 3: return tv::ToQ(item->GetDateText());
        default: return {};
      }
    case Qt::DecorationRole:
      // In thumbnail style the delegate paints the picture itself, so an icon here is only wanted
      // when the report is showing, because its rows use the standard painting.
      if (index.column() != 0 || (FView->IconStyle() == iisImage && FView->ReportView()->isHidden())) return {};
      if (!item->HasName()) return {};
      // The large icon is used only for icon style in the icon view; the small one serves the
      // other combinations that get this far.
      return QIcon(QPixmap::fromImage(tv::FileIcons::Icon(
          item->GetIconKey(), FView->IconStyle() == iisIcon && FView->ViewStyle() == vsIcon ? tv::FileIcons::kLarge
                                                                                             : tv::FileIcons::kSmall)));
    case Qt::TextAlignmentRole:
      // The clamp keeps the table lookup within its four entries whatever column is asked for.
      return QVariant::fromValue(kColumnAlign[std::clamp(index.column(), 0, 3)] | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      // The caption may be cut; the part that tells two long names apart is often at their end.
      return item->HasName() ? tv::ToQ(item->GetDisplayName()) : QVariant();
    default: return {};
  }
}

Qt::ItemFlags TImgListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == 0 && FView->CanRename(index.row())) f |= Qt::ItemIsEditable;
  return f;
}

// Last step of an in-place edit: the rename itself decides success, and false is returned for an
// empty, unchanged or refused name.
bool TImgListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
  return FView->RenameItem(index.row(), tv::FromQ(value.toString()));
}

QVariant TImgListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section > 3) return {};
  if (role == Qt::DisplayRole) return tv::Q8(kColumnCaptions[section]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(kColumnAlign[section] | Qt::AlignVCenter);
  return {};
}

// ---- Delegate --------------------------------------------------------------------------------------------------

void TImgListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The report shares this delegate, and the widget check sends its rows to the standard painting.
  // Other icon styles and a view in the middle of an update go the same way.
  if (FView->IconStyle() != iisImage || FView->Updating() || index.column() != 0 ||
      option.widget != FView) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QRect r = option.rect;
  // Centres the cell horizontally in the item's rectangle and keeps it at the top, so what remains
  // below is for the caption.
  const QRect cell(r.left() + (r.width() - FView->CellWidth()) / 2, r.top(), FView->CellWidth(), FView->CellHeight());
  // A row under a drag counts as selected for drawing. A real selection is shown only with the
  // focus, unless HideSelection is off.
  const bool selected = ((FView->hasFocus() || !FView->HideSelection) && (option.state & QStyle::State_Selected)) ||
                        index.row() == FView->DropHighlight();
  FView->PaintCell(*painter, index.row(), cell, selected);
  if (FView->View().ShowCaptions()) {
    const QString caption = index.data(Qt::DisplayRole).toString();
    // QRect::bottom() is top + height - 1, hence the + 1. With a cell height of 100 and a font
    // height of 15, sizeHint gives 117: the text starts at offset 102 and is 15 high.
    const QRect text(r.left(), cell.bottom() + 1 + kCaptionGap, r.width(), r.bottom() - cell.bottom() - kCaptionGap);
    painter->save();
    if (selected) {
      const QRect bounds = option.fontMetrics.boundingRect(text, Qt::AlignHCenter | Qt::AlignTop, caption);
      painter->fillRect(bounds, option.palette.highlight());
      painter->setPen(option.palette.color(QPalette::HighlightedText));
    } else {
      painter->setPen(option.palette.color(QPalette::Text));
    }
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                      option.fontMetrics.elidedText(caption, Qt::ElideRight, text.width()));
    painter->restore();
  }
}

// Only the view's own thumbnail cells have a fixed size; the caption line is counted in even when
// captions are hidden.
QSize TImgListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (FView->IconStyle() != iisImage || option.widget != FView) return QStyledItemDelegate::sizeHint(option, index);
  return {FView->CellWidth(), FView->CellHeight() + kCaptionGap + option.fontMetrics.height()};
}

// ---- View ------------------------------------------------------------------------------------------------------

TCustomImgListView::TCustomImgListView(QWidget* parent)
    : QListView(parent), FModel(new TImgListModel(this)), FDelegate(new TImgListDelegate(this)) {
  tv::FileIcons::Init();
  // Model and delegate are created without a parent; adopting them here makes Qt delete them
  // together with the view.
  FModel->setParent(this);
  FDelegate->setParent(this);
  setModel(FModel);
  setItemDelegate(FDelegate);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setWrapping(true);
  setFocusPolicy(Qt::StrongFocus);
  FReport = new QTreeView(this);
  FReport->setModel(FModel);
  // The report shares the view's selection model, so switching styles keeps the selection and the
  // current item. This must follow both setModel calls, because each of them installs a selection
  // model of its own.
  FReport->setSelectionModel(selectionModel());
  FReport->setItemDelegate(FDelegate);
  FReport->setRootIsDecorated(false);
  FReport->setUniformRowHeights(true);
  FReport->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int c = 0; c < 4; ++c) FReport->header()->resizeSection(c, kColumnWidths[c]);
  FReport->header()->setStretchLastSection(false);
  FReport->hide();
  connect(FReport->header(), &QHeaderView::sectionClicked, this, [this](int column) { ColumnClicked(column); });
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { Activated(i); });
  connect(FReport, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { Activated(i); });
  FReport->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FReport, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (FPopupMenu != nullptr) FPopupMenu->popup(FReport->viewport()->mapToGlobal(pos));
  });

  // Lets Items stop the background work on its own account; the destructor takes this hook away
  // again.
  Items.StopWorkers = [this] { StopWorkers(); };
  const auto relayout = [this](void*) { Relayout(); };
  FView.OnChange1 = relayout;
  FView.OnChange2 = relayout;
  FViewImage.OnChange = relayout;
  setAcceptDrops(FDefaultExec.DropTarget());
  viewport()->setAcceptDrops(FDefaultExec.DropTarget());
  setDragDropMode(QAbstractItemView::DragDrop);
  FDefaultExec.OnChange = [this](void*) {
    setAcceptDrops(FDefaultExec.DropTarget());
    viewport()->setAcceptDrops(FDefaultExec.DropTarget());
  };
  // A change on disk rereads the whole folder. The mode check drops a notification that arrives
  // once the view has gone over to file mode.
  FWatch.OnChange = [this](TShellChangeNotification*) {
    if (FViewMode == ivmFolder) Refill();
  };
  FThumbs.BkColor = FColor;
  UpdateLayout();
  EnterFolderMode();
}

// Items is declared before FQueue and therefore outlives it. The hook is cleared so that nothing
// done while Items is destroyed can reach a queue that is already gone.
TCustomImgListView::~TCustomImgListView() {
  FQueue.Clear();
  Items.StopWorkers = nullptr;
}

// ---- modes and filling ----

void TCustomImgListView::EnterFolderMode() {
  // No folder is entered until the application opens one: the process's current directory is never touched.
  Refill();
  if (!FFolder.empty()) FWatch.Start(FFolder);
}

// Empties the list but keeps FFolder, so a later return to folder mode shows the same folder
// again. The watch goes first, then the workers, then the items they work on.
void TCustomImgListView::EnterFileMode() {
  FWatch.Stop();
  StopWorkers();
  const bool had = Items.Count() > 0;
  Items.Clear();
  SetControlCount(0);
  if (had) scrollToTop();
}

void TCustomImgListView::SetViewMode(TViewMode v) {
  if (v == FViewMode) return;
  // The mode has to be set before EnterFolderMode, because Refill returns at once while the mode
  // is still ivmFile.
  FViewMode = v;
  if (v == ivmFolder) {
    EnterFolderMode();
  } else {
    EnterFileMode();
    viewport()->update();
  }
}

void TCustomImgListView::OpenFolder(const AnsiString& path) {
  if (FViewMode != ivmFolder || path.empty()) return;
  FillFromFolder(TrimSlash(path));
}

void TCustomImgListView::FillFromFolder(const AnsiString& path) {
  if (FViewMode != ivmFolder || path.empty()) return;
  const AnsiString folder = TrimSlash(path);
  // Reopening the folder already shown does nothing, which keeps selection and scroll position;
  // RefreshItems is the way to force a new reading.
  if (folder == FFolder) return;
  FWatch.Stop();
  StopWorkers();
  scrollToTop();
  Items.Clear();
  // EnumFolder reads the path from FFolder, so it must be set before Refill.
  FFolder = folder;
  Refill();
  FWatch.Start(FFolder);
}

void TCustomImgListView::CloseFolder() {
  FWatch.Stop();
  StopWorkers();
  Items.Clear();
  // With an empty FFolder, EnumFolder returns early, so a later Refill yields an empty list.
  FFolder.clear();
  SetControlCount(0);
}

// Rebuilds the list from disk. The workers stop before the items go, and the queue resumes only
// after the old thumbnails are cleared and the new items are sorted. Requests queued by EnumFolder
// survive the sort because they carry item IDs, not row numbers.
void TCustomImgListView::Refill() {
  if (FViewMode == ivmFile) return;
  FUpdating = true;
  StopWorkers();
  Items.Clear();
  EnumFolder();
  FThumbs.Clear();
  SortItems();
  SetControlCount(Items.Count());
  // NoUpdate makes the first row current, as a starting point for the keyboard, without selecting
  // it.
  if (Items.Count() > 0) selectionModel()->setCurrentIndex(FModel->index(0, 0), QItemSelectionModel::NoUpdate);
  if (OnChangeFolder) OnChangeFolder(this);
  FQueue.Resume();
  // Must come before the layout and repaint below, since the model returns empty cells while
  // FUpdating is set.
  FUpdating = false;
  doItemsLayout();
  viewport()->update();
}

// Appends the entries of FFolder that pass the display settings and the OnImgItemAdd handler. It
// does not clear or sort; Refill does that around it.
void TCustomImgListView::EnumFolder() {
  if (FFolder.empty()) return;
  TDispTypes& types = FView.DispTypes();
  for (const AnsiString& name : tv::ListDirectory(FFolder)) {
    // The root needs its own case, as "/" + "/" + name would give a double slash.
    const AnsiString path = FFolder == "/" ? "/" + name : FFolder + "/" + name;
    struct stat st {};
    // lstat does not follow links, so a link to a directory is classed as a non-folder. An entry
    // that cannot be examined, for instance because it vanished after the listing, is skipped.
    if (::lstat(tv::ToSystemPath(path).c_str(), &st) != 0) continue;
    const bool folder = S_ISDIR(st.st_mode);
    const bool link = S_ISLNK(st.st_mode);
    if (folder ? !types.Folders() : !types.NonFolders()) continue;
    if (!types.Hidden() && name.front() == '.') continue;
    // The name filter applies to files only, so folders stay visible whatever the pattern is.
    if (!folder && types.HasFilter() && !types.Matches(name)) continue;
    auto item = std::make_unique<TImgListItem>(&Items, this);
    item->Name = name;
    item->IsFolder = folder;
    if (link && !folder) item->OverlayIndex = 1;
    if (OnImgItemAdd) {
      bool allow = true;
      // The handler sees the item before it joins the list. If it clears allow, the unique_ptr
      // deletes the item, so a handler must not keep the pointer.
      OnImgItemAdd(this, item.get(), allow);
      if (!allow) continue;
    }
    // The plain pointer is taken before the move, because item is empty afterwards and LookAhead
    // still needs the object.
    TImgListItem* raw = item.get();
    Items.Add(std::move(item));
    if (!folder) LookAhead(raw);
  }
}

// Works in file mode only. A path that cannot be examined returns nullptr and adds nothing, while
// an empty path adds a nameless placeholder. New items go in unsorted.
TImgListItem* TCustomImgListView::AddFile(const AnsiString& path) {
  if (FViewMode != ivmFile) return nullptr;
  if (path.empty()) {
    TImgListItem* empty = Items.NewItem(AnsiString(), false);
    SetControlCount(Items.Count());
    return empty;
  }
  struct stat st {};
  if (::lstat(tv::ToSystemPath(path).c_str(), &st) != 0) return nullptr;
  TImgListItem* item = Items.NewItem(BaseName(path), S_ISDIR(st.st_mode));
  // Files in this mode may come from different directories, so each item carries its own instead
  // of relying on FFolder.
  item->ParentDir = DirName(path);
  if (S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) item->OverlayIndex = 1;
  SetControlCount(Items.Count());
  if (!item->IsFolder) LookAhead(item);
  return item;
}

// Queues a thumbnail before its cell is first painted. Items that are finished, have a picture or
// have no name are passed over, as is any item outside thumbnail style.
void TCustomImgListView::LookAhead(TImgListItem* item) {
  if (FIconStyle == iisImage && FViewImage.LookAhead && !item->Loaded && item->ThumbIndex < 0 && item->HasName())
    FQueue.Add(item->ID(), false);
}

// Drops the cached pictures and icons. A folder is simply read again, but a free set of files has
// no source to reread, so its items are reset in place. That path does not stop the workers, so
// callers do it beforehand.
void TCustomImgListView::Reload() {
  FThumbs.BkColor = FColor;
  FIconCache.clear();
  FIcons.Clear();
  if (FViewMode == ivmFolder) {
    Refill();
    return;
  }
  for (int i = 0; i < Items.Count(); ++i) {
    TImgListItem* item = Items.GetItem(i);
    item->ResetCache();
    item->ResetIcon();
    item->Loaded = false;
    // These indexes point into FThumbs and FIcons, which are being emptied; a stale one would show
    // another item's picture later.
    item->ThumbIndex = -1;
    item->IconIndex = -1;
  }
  FThumbs.Clear();
  SetControlCount(Items.Count());
  viewport()->update();
}

void TCustomImgListView::RefreshItems() {
  FUpdating = true;
  StopWorkers();
  Items.RefreshThumbCache();  // cached thumbnails are made anew
  if (FViewMode == ivmFolder) {
    FUpdating = false;
    Refill();
  } else {
    Reload();
    viewport()->update();
  }
  // Needed for the file branch, because Reload leaves the flag set there, whereas Refill clears it
  // itself.
  FUpdating = false;
}

void TCustomImgListView::ClearItems() {
  StopWorkers();
  Items.Clear();
  SetControlCount(0);
}

void TCustomImgListView::DeleteItem(int index) {
  if (index < 0 || index >= Items.Count()) return;
  // Stopping the workers also drops requests for the remaining items; PaintCell asks again for
  // those that are painted without a picture.
  StopWorkers();
  Items.Delete(index);
  SetControlCount(Items.Count());
}

void TCustomImgListView::DeleteAllItems() {
  StopWorkers();
  Items.Clear();
  SetControlCount(0);
}

void TCustomImgListView::SelectAll() {
  if (FControlCount == 0) return;
  selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(FControlCount - 1, 3)),
                           QItemSelectionModel::Select);
}

// The current item wins if it is selected. Otherwise the lowest selected row is returned, as
// HostSelection is sorted.
int TCustomImgListView::ItemIndex() const {
  const QModelIndex cur = currentIndex();
  if (cur.isValid() && selectionModel()->isSelected(cur)) return cur.row();
  const std::vector<int> sel = HostSelection();
  return sel.empty() ? -1 : sel.front();
}

void TCustomImgListView::SetItemIndex(int index) {
  if (index < 0 || index >= FControlCount) {
    selectionModel()->clearSelection();
    return;
  }
  // The Rows flag selects all four columns, so the report highlights the full line and
  // HostSelection finds the column 0 index it looks for.
  selectionModel()->setCurrentIndex(FModel->index(index, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<int> TCustomImgListView::HostSelection() const {
  std::vector<int> rows;
  // A selected row can contribute one index per column; keeping column 0 yields each row once. The
  // sort is needed because Qt promises no order here.
  for (const QModelIndex& i : selectionModel()->selectedIndexes())
    if (i.column() == 0) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TCustomImgListView::SetControlCount(int count) {
  // An unchanged count skips the model reset, so selection and current item stay. Callers that
  // replaced the items must therefore repaint themselves, as Refill does.
  if (count == FControlCount && FModel->rowCount() == count) return;
  FControlCount = count;
  FModel->Reset(count);
}

void TCustomImgListView::RedrawItem(int index) { FModel->RowChanged(index); }

// ---- sorting and finding ----

int TCustomImgListView::CompareItems(TImgListItem* a, TImgListItem* b) {
  int r = 0;
  if (a == b) {
    r = 0;
  } else if (!a->HasName() || !b->HasName()) {
    r = (a->HasName() ? 1 : 0) - (b->HasName() ? 1 : 0);
  } else if (FViewMode == ivmFile && FSortType == istName) {
    r = tv::CompareTextNoCase(a->GetDisplayName(), b->GetDisplayName());
  } else if (a->IsFolder != b->IsFolder) {
    r = a->IsFolder ? -1 : 1;
  } else {
    switch (FSortType) {
      case istName: break;
      case istSize: r = Cmp(a->FileSize(), b->FileSize()); break;
      case istType: r = tv::CompareTextNoCase(a->GetTypeName(), b->GetTypeName()); break;
      case istDate: r = Cmp(ModifiedOf(a), ModifiedOf(b)); break;
      case istAttr: r = Cmp(a->Attributes(), b->Attributes()); break;
    }
    if (r == 0) r = tv::CompareTextNoCase(a->GetDisplayName(), b->GetDisplayName());
    if (r == 0) r = a->Name.compare(b->Name);
  }
  // Reduces the result to -1, 0 or 1 before the sign is flipped, since string comparisons may
  // return any magnitude.
  r = r < 0 ? -1 : (r > 0 ? 1 : 0);
  return FDescend ? -r : r;
}

void TCustomImgListView::SortItems() {
  Items.Sort([this](TShellItem* a, TShellItem* b) {
    return CompareItems(static_cast<TImgListItem*>(a), static_cast<TImgListItem*>(b));
  });
}

void TCustomImgListView::SetSortType(TSortTypeEx v) {
  if (v == FSortType) return;
  FSortType = v;
  SortItems();
  viewport()->update();
}

void TCustomImgListView::SetDescend(bool v) {
  if (v == FDescend) return;
  FDescend = v;
  SortItems();
  viewport()->update();
}

void TCustomImgListView::ColumnClicked(int column) {
  if (!ColumnClick || !FDefaultExec.ColumnSort || column < 0 || column > 3) return;
  // The first four sort keys have the values 0 to 3 in column order, so the column number is the
  // key; reordering either would sort by the wrong column. istAttr, value 4, has no column. A
  // second click on the same column reverses the order, and another column keeps the direction.
  const auto key = static_cast<TSortTypeEx>(column);
  if (key == FSortType)
    SetDescend(!FDescend);
  else
    SetSortType(key);
}

// Tests each item at most once, beginning with start itself. With 5 items, start 3 and wrap, the
// order is 3, 4, 0, 1, 2; without wrap it ends after 4. An empty list or text gives -1, and an
// out-of-range start is clamped.
int TCustomImgListView::FindItem(const AnsiString& text, int start, bool partial, bool wrap) const {
  const int n = Items.Count();
  if (n == 0 || text.empty()) return -1;
  const AnsiString needle = AsciiUpper(text);
  start = std::clamp(start, 0, n - 1);
  for (int k = 0; k < n; ++k) {
    const int i = start + k;
    if (i >= n && !wrap) break;
    TImgListItem* item = Items.GetItem(i % n);
    const AnsiString name = AsciiUpper(item->GetDisplayName());
    const std::size_t at = name.find(needle);
    if (partial ? at != AnsiString::npos : at == 0) return i % n;
  }
  return -1;
}

// The search includes the current item, so typing further letters stays on it as long as it still
// matches. Without a match the selection is left alone.
void TCustomImgListView::keyboardSearch(const QString& search) {
  const int start = currentIndex().isValid() ? currentIndex().row() : 0;
  const int found = FindItem(tv::FromQ(search), start, true, true);
  if (found >= 0) SetItemIndex(found);
}

// ---- layout and painting ----

void TCustomImgListView::UpdateLayout() {
  const int iconSize = FViewImage.BigIcon() ? FViewImage.BigIconSize() : tv::FileIcons::kLarge;
  FIcons.SetCellWidth(iconSize);
  FIcons.SetCellHeight(iconSize);
  FReport->setVisible(FViewStyle == vsReport);
  if (FViewStyle == vsReport) {
    // The first column must hold a whole thumbnail: with a margin of 5 and an image width of 100
    // it is at least 109. A wider column set by the user is kept.
    const int minFirst = FIconStyle == iisImage ? FViewImage.GetCellMargin() + FViewImage.ImageWidth() + 4 : 0;
    if (FReport->header()->sectionSize(0) < minFirst) FReport->header()->resizeSection(0, minFirst);
    FReport->header()->setMinimumSectionSize(std::max(minFirst, 20));
    FReport->setGeometry(rect());
  }
  FReport->header()->setSectionsClickable(ColumnClick);
  // Small icons with thumbnails also use IconMode, so they are laid out as a grid of cells.
  setViewMode(FViewStyle == vsIcon || (FViewStyle == vsSmallIcon && FIconStyle == iisImage) ? QListView::IconMode
                                                                                            : QListView::ListMode);
  setFlow(FViewStyle == vsList ? QListView::TopToBottom : QListView::LeftToRight);
  if (FIconStyle == iisImage) {
    const int m = FViewImage.GetCellMargin();
    // The margin counts on both sides: image width 100, margin 5 and no blank space give a cell
    // 110 wide.
    FCellWidth = FViewImage.BlankSpace().Horz() + FViewImage.ImageWidth() + 2 * m;
    FCellHeight = FViewImage.BlankSpace().Vert() + FViewImage.ImageHeight() + 2 * m;
    // The control reserves an image cell 16 narrower and 4 lower than the cell in icon style.
    setIconSize(FViewStyle == vsIcon ? QSize(FCellWidth - 16, FCellHeight - 4) : QSize(FCellWidth, FCellHeight));
    setGridSize(QSize(FView.IconSpacing().X() + FCellWidth, FView.IconSpacing().Y() + FCellHeight));
    FThumbs.SetCellWidth(FViewImage.ImageWidth());
    FThumbs.SetCellHeight(FViewImage.ImageHeight());
  } else {
    const int size = FIconStyle == iisIcon && FViewStyle == vsIcon ? tv::FileIcons::kLarge : tv::FileIcons::kSmall;
    setIconSize(QSize(size, size));
    // An invalid QSize turns the grid off, so the list styles space their rows by item size.
    setGridSize(FViewStyle == vsIcon ? QSize(75, 75) : QSize());
  }
}

// The rows go first, so that nothing is laid out with old sizes against new items, and come back
// once the new layout is known.
void TCustomImgListView::Relayout() {
  FUpdating = true;
  SetControlCount(0);
  StopWorkers();
  Reload();
  UpdateLayout();
  // Set a second time because Reload clears the flag in folder mode, through Refill.
  FUpdating = true;
  SetControlCount(Items.Count());
  FUpdating = false;
  doItemsLayout();
  viewport()->update();
}

void TCustomImgListView::SetIconStyle(TIconStyle v) {
  if (v == FIconStyle) return;
  FIconStyle = v;
  Relayout();
}

void TCustomImgListView::SetViewStyle(TViewStyle v) {
  if (v == FViewStyle) return;
  FViewStyle = v;
  UpdateLayout();
  doItemsLayout();
  viewport()->update();
}

void TCustomImgListView::SetColor(TColor v) {
  if (v == FColor) return;
  FColor = v;
  QPalette pal = palette();
  pal.setColor(QPalette::Base, Q(v, this));
  setPalette(pal);
  FUpdating = true;
  // Thumbnails are made against the background colour, so requests under the old colour are
  // dropped before Reload sets the new one.
  StopWorkers();
  Reload();
  FUpdating = false;
  viewport()->update();
}

void TCustomImgListView::resizeEvent(QResizeEvent* e) {
  QListView::resizeEvent(e);
  // The report lies on top of the view as a child without a layout, so its size has to be followed
  // by hand.
  if (FReport->isVisible()) FReport->setGeometry(rect());
}

// Draws from the outside in: frame, border, bevels, then the picture. If there is no picture yet
// but one can be made, the request is queued and the cell stays without one until the result
// triggers a redraw.
void TCustomImgListView::PaintCell(QPainter& painter, int row, const QRect& cellRect, bool selected) {
  TImgListItem* item = Items.GetItem(row);
  if (item == nullptr) return;
  const TViewImage& vi = FViewImage;
  // Frame: four bands of the applicable frame's width, inset so that both frames end at the same edge.
  const TFrameStyle& frame = selected ? vi.SelectFrame() : vi.Frame();
  if (frame.Visible()) {
    const int inset = selected ? vi.GetSelectFrameInset() : vi.GetFrameInset();
    const QRect f = cellRect.adjusted(inset, inset, -inset, -inset);
    const QColor c = Q(frame.Color(), this);
    const int w = frame.Width();
    painter.fillRect(QRect(f.left(), f.top(), f.width(), w), c);
    // bottom() is the last row inside the rectangle: for top 0, height 20 and width 2 it is 19, so
    // the band starts at 18 and covers rows 18 and 19.
    painter.fillRect(QRect(f.left(), f.bottom() - w + 1, f.width(), w), c);
    painter.fillRect(QRect(f.left(), f.top(), w, f.height()), c);
    painter.fillRect(QRect(f.right() - w + 1, f.top(), w, f.height()), c);
  }
  // Each pass draws a one-pixel ring one step further in. The bottom and right edges come last, so
  // they own the top right and bottom left corners.
  auto ring = [&](const QRect& r, TColor topLeft, TColor bottomRight, int width) {
    for (int k = 0; k < width; ++k) {
      const QRect q = r.adjusted(k, k, -k, -k);
      painter.fillRect(QRect(q.left(), q.top(), q.width(), 1), Q(topLeft, this));
      painter.fillRect(QRect(q.left(), q.top(), 1, q.height()), Q(topLeft, this));
      painter.fillRect(QRect(q.left(), q.bottom(), q.width(), 1), Q(bottomRight, this));
      painter.fillRect(QRect(q.right(), q.top(), 1, q.height()), Q(bottomRight, this));
    }
  };
  if (vi.BorderStyle() == ibsSingle) {
    const int in = vi.GetFrameWidth();
    const QRect b = cellRect.adjusted(in, in, -in, -in);
    ring(b, clBtnShadow, 0xFFFFFF, 1);
    ring(b.adjusted(1, 1, -1, -1), cl3DDkShadow, cl3DLight, 1);
  }
  TColor tl = 0, br = 0;
  if (vi.BevelOuter() != bvNone) {
    const int in = vi.GetBorderOffset();
    GetBevelColors(vi.BevelOuter() == bvLowered, tl, br);
    ring(cellRect.adjusted(in, in, -in, -in), tl, br, vi.BevelWidth());
  }
  if (vi.BevelInner() != bvNone) {
    const int in = vi.GetOuterBevelOffset();
    GetBevelColors(vi.BevelInner() == bvLowered, tl, br);
    ring(cellRect.adjusted(in, in, -in, -in), tl, br, vi.BevelWidth());
  }
  // Picture, or the request for one, or the icon.
  const int x = cellRect.left() + vi.GetImageOffset() + vi.BlankSpace().Left();
  const int y = cellRect.top() + vi.GetImageOffset() + vi.BlankSpace().Top();
  if (item->DrawThumbnail(painter, x, y)) return;
  const TImageType kind = item->GetKind();
  if (item->HasName() && kind != iitNone && !IsIconKind(kind) && vi.DispImage.Contains(kind)) {
    // The item is requested by ID, since its row may change before the worker is done.
    FQueue.AddAndRun(item->ID(), true);
    return;
  }
  // Reached by items that get no thumbnail; marking them loaded keeps LookAhead from queueing
  // them.
  item->Loaded = true;
  if (!item->HasName()) return;
  int cx = 0, cy = 0;
  const QImage* icon = item->IconBitmap(cx, cy);
  if (icon == nullptr) return;
  const int iw = FIcons.CellWidth(), ih = FIcons.CellHeight();
  // In folder mode the icon is one cell of a shared image, found at cx, cy; in file mode the
  // image's full size is taken.
  const QRect src(cx, cy, FViewMode == ivmFile ? icon->width() : iw, FViewMode == ivmFile ? icon->height() : ih);
  const QRect at = FitRectCentered(src.width(), src.height(), vi.ImageWidth(), vi.ImageHeight());
  painter.drawImage(QRect(x + at.left(), y + at.top(), at.width(), at.height()), *icon, src);
}

// Draws the file type's small icon into the stored thumbnail itself, so later paints need no extra
// step. It must run once per new thumbnail, which is why HandleResult calls it right after storing
// one.
void TCustomImgListView::DrawSmallIcon(TImgListItem* item) {
  const TSmallIcon& mark = FViewImage.SmallIcon();
  if (FIconStyle != iisImage || mark.IconPos() == iipNone || item->ThumbIndex < 0) return;
  const TImageType kind = item->GetKind();
  if (kind == iitNone || IsIconKind(kind) || !FViewImage.DispImage.Contains(kind)) return;
  QImage cell;
  FThumbs.GetBitmap(item->ThumbIndex, cell);
  const bool left = mark.IconPos() == iipLeftTop || mark.IconPos() == iipLeftBottom;
  const bool top = mark.IconPos() == iipLeftTop || mark.IconPos() == iipRightTop;
  // At the right edge the 16 pixel icon keeps its distance: image width 100 and space 2 place it
  // at x = 82.
  const int x = left ? 0 : FViewImage.ImageWidth() - mark.Space() - 16;
  const int y = top ? 0 : FViewImage.ImageHeight() - mark.Space() - 16;
  {
    // The inner block ends the painter before the image is handed back to the store.
    QPainter p(&cell);
    p.drawImage(x, y, tv::FileIcons::Icon(item->GetIconKey(), tv::FileIcons::kSmall));
  }
  FThumbs.SetCell(item->ThumbIndex, cell);
}

// ---- results, activation, menu ----

bool TCustomImgListView::event(QEvent* e) {
  if (e->type() == TImgLoadedEvent::kType) {
    HandleResult(static_cast<TImgLoadedEvent&>(*e));
    return true;
  }
  // The keys the view acts on are its own while it has the focus: no shortcut of the window around it (a Delete
  // that removes something else, a Space that pages elsewhere) takes them first.
  if (e->type() == QEvent::ShortcutOverride && IsOwnKey(*static_cast<QKeyEvent*>(e))) {
    // An accepted ShortcutOverride makes Qt deliver the key to this widget as a normal key press
    // instead of looking for a shortcut.
    e->accept();
    return true;
  }
  return QListView::event(e);
}

// Takes the waiting results, then restarts the queue, then redraws. IDs are collected instead of
// rows or pointers, because an OnImageLoaded handler may change the list; an ID that is gone by
// then is skipped.
void TCustomImgListView::HandleResult(TImgLoadedEvent& event) {
  if (!FQueue.Accept(event)) return;  // a worker stopped before: nothing of ours
  std::vector<int> redraw;
  TImgResult result;
  while (FQueue.TakeResult(result)) {
    // Results are still taken out during an update but thrown away, so none is left over for the
    // rebuilt list.
    if (FUpdating) continue;
    if (TImgListItem* item = Items.StoreResult(result)) {
      redraw.push_back(item->ID());
      if (result.Result == 0) DrawSmallIcon(item);
      if (OnImageLoaded) OnImageLoaded(this, item);
    }
  }
  FQueue.Run();
  for (int id : redraw)
    if (const int index = Items.IndexOfID(id); index >= 0) RedrawItem(index);
}

bool TCustomImgListView::CanRename(int row) const {
  TImgListItem* item = Items.GetItem(row);
  return !ReadOnly && item != nullptr && item->HasName() && item->HasAttributes(saCanRename);
}

// Edit triggers are off, so editing starts only through this explicit call. The text comes back
// through the model's setData to RenameItem.
void TCustomImgListView::EditCurrent() {
  const QModelIndex cur = currentIndex();
  if (cur.isValid() && CanRename(cur.row())) edit(FModel->index(cur.row(), 0));
}

bool TCustomImgListView::RenameItem(int row, const AnsiString& newName) {
  TImgListItem* item = Items.GetItem(row);
  if (item == nullptr || !CanRename(row) || newName.empty() || newName == item->Name) return false;
  const bool watching = FWatch.Watching();
  // With the watch running, the view's own rename could be reported as a change and rebuild the
  // whole list. It restarts only if it was running, also when the rename failed.
  FWatch.Stop();
  const bool ok = item->Rename(newName);
  if (watching) FWatch.Start(FFolder);
  RedrawItem(row);
  return ok;
}

// Runs the item itself when DefaultExec.DblClick is set; only otherwise is the OnDblClick handler
// called, so the two do not both act.
void TCustomImgListView::Activated(const QModelIndex& index) {
  TImgListItem* item = Items.GetItem(index.row());
  if (item == nullptr) return;
  if (FDefaultExec.DblClick)
    item->Execute();
  else if (OnDblClick)
    OnDblClick(this);
}

void TCustomImgListView::contextMenuEvent(QContextMenuEvent* e) {
  // With a selection the merged menu; when it would be empty, the control's own popup menu.
  if (!HostSelection().empty() && FImgPopupMenu.Popup(e->globalPos())) {
    e->accept();
    return;
  }
  if (FPopupMenu != nullptr) {
    FPopupMenu->popup(e->globalPos());
    e->accept();
    return;
  }
  QListView::contextMenuEvent(e);
}
