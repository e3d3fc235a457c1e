// The attachment view: the files of one folder (or a free set of files) as icons or thumbnails that a background
// worker makes, over a list model that reads the items on demand.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QAbstractTableModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "widgets/ImgListItems.h"
#include "widgets/ImgPopupMenu.h"

class QMenu;
class QTreeView;

enum TIconStyle { iisIcon, iisSmallIcon, iisImage };
enum TSortTypeEx { istName, istSize, istType, istDate, istAttr };
enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
// The file commands by their shell verb numbers.
enum TShellVerb { svDelete = 18, svCut = 25, svCopy = 26, svPaste = 27 };

class TCustomImgListView;
class QKeyEvent;
class QMimeData;

// The files of a dragged or dropped data object (local files only; other hosts and "%00" are refused).
class TFileDataObject {
public:
  explicit TFileDataObject(const QMimeData* data) : FData(data) {}
  [[nodiscard]] int GetCount();
  [[nodiscard]] const std::vector<AnsiString>& GetFiles();
  [[nodiscard]] const QMimeData* Data() const { return FData; }

private:
  const QMimeData* FData;
  std::vector<AnsiString> FFiles;
  bool FRead = false;
};

// Shift state of a drag as a bit set of the keys and buttons held.
namespace DragShift {
inline constexpr unsigned Shift = 1, Alt = 2, Ctrl = 4, Left = 8, Right = 16, Middle = 32;
}
using TFileDragEvent =
    std::function<void(class TCustomImgListView*, TFileDataObject&, unsigned shift, QPoint point, bool& accept)>;

// Rows are the view's control count; every cell is read from the items when Qt asks for it.
class TImgListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TImgListModel(TCustomImgListView* view) : QAbstractTableModel(nullptr), FView(view) {}
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void Reset(int count);
  void RowChanged(int row);

private:
  TCustomImgListView* FView;
  int FCount = 0;
};

// Paints a thumbnail cell: frame, border, bevels, the picture or the centred icon, and the caption.
class TImgListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit TImgListDelegate(TCustomImgListView* view) : QStyledItemDelegate(nullptr), FView(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  TCustomImgListView* FView;
};

class TCustomImgListView : public QListView, public TImgViewHost {
  Q_OBJECT
public:
  explicit TCustomImgListView(QWidget* parent = nullptr);
  ~TCustomImgListView() override;

  // ---- what the application calls ----
  // Shows the folder (folder mode only); the folder already shown is not read again.
  void OpenFolder(const AnsiString& path);
  void FillFromFolder(const AnsiString& path);
  // Shows no folder: the items go and a later reading finds none until a folder is opened again.
  void CloseFolder();
  // Reads the current contents again.
  void RefreshItems();
  void ClearItems();
  void SelectAll();
  // The selected item (the current one when selected), -1 when none.
  [[nodiscard]] int ItemIndex() const;
  void SetItemIndex(int index);
  [[nodiscard]] TImgListItem* GetItem(int index) const { return Items.GetItem(index); }
  [[nodiscard]] int ItemCount() const { return Items.Count(); }
  [[nodiscard]] const AnsiString& Folder() const { return FFolder; }
  // File mode: adds one file; an empty path adds an empty item. The new item, or nullptr.
  TImgListItem* AddFile(const AnsiString& path);
  void EnterFileMode();
  void EnterFolderMode();
  // Deleting one item or all of them (the control's delete requests).
  void DeleteItem(int index);
  void DeleteAllItems();
  // Incremental search from start: partial finds a name containing text, exact one beginning with it.
  [[nodiscard]] int FindItem(const AnsiString& text, int start, bool partial, bool wrap) const;
  // The same reload the view makes when its settings change.
  void Relayout();
  // Delete (to the trash, after asking), cut, copy or paste the selection; each checks its capability first.
  // False when the command was not carried out.
  bool ShellCommand(TShellVerb verb);
  void InvertSelection();
  // The keys the view acts on itself (its commands, and Space on the current item).
  [[nodiscard]] static bool IsOwnKey(const QKeyEvent& e);

  // ---- properties ----
  [[nodiscard]] TViewImage& ViewImage() { return FViewImage; }
  [[nodiscard]] TView& View() { return FView; }
  [[nodiscard]] TDefaultExec& DefaultExec() { return FDefaultExec; }
  [[nodiscard]] TShellChangeNotification& ShellChangeNotification() { return FWatch; }
  [[nodiscard]] TImgListViewPopupMenu& ImgPopupMenu() { return FImgPopupMenu; }
  // Starts editing the current item's name when it can be renamed (F2).
  void EditCurrent();
  // Renames an item (never over an existing name), with the folder watch stopped meanwhile.
  bool RenameItem(int row, const AnsiString& newName);
  [[nodiscard]] bool CanRename(int row) const;
  [[nodiscard]] TViewMode ViewMode() const { return FViewMode; }
  void SetViewMode(TViewMode v);
  [[nodiscard]] TViewStyle ViewStyle() const { return FViewStyle; }
  void SetViewStyle(TViewStyle v);
  [[nodiscard]] TIconStyle IconStyle() const { return FIconStyle; }
  void SetIconStyle(TIconStyle v);
  [[nodiscard]] TSortTypeEx SortType() const { return FSortType; }
  void SetSortType(TSortTypeEx v);
  [[nodiscard]] bool Descend() const { return FDescend; }
  void SetDescend(bool v);
  [[nodiscard]] TColor Color() const { return FColor; }
  void SetColor(TColor v);
  bool HideSelection = true;
  bool ReadOnly = false;
  bool ColumnClick = true;
  void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
  [[nodiscard]] QMenu* PopupMenu() const { return FPopupMenu; }
  // A click on a report column header (sorting when DefaultExec.ColumnSort).
  void ColumnClicked(int column);
  // Sort order of two items: negative, 0 or positive.
  [[nodiscard]] int CompareItems(TImgListItem* a, TImgListItem* b);

  // ---- events ----
  std::function<void(TCustomImgListView*)> OnChangeFolder;
  std::function<void(TCustomImgListView*, TImgListItem*)> OnImageLoad;
  std::function<void(TCustomImgListView*, TImgListItem*)> OnImageLoaded;
  std::function<void(TCustomImgListView*, TImgListItem*, bool&)> OnImgItemAdd;
  std::function<void(TCustomImgListView*)> OnDblClick;
  TFileDragEvent OnFileDragEnter;
  TFileDragEvent OnFileDragOver;
  std::function<void(TCustomImgListView*)> OnFileDragLeave;
  TFileDragEvent OnFileDragDrop;
  // Milliseconds for the drag auto-scroll's pace (tests set a fake clock).
  std::function<qint64()> Clock;
  [[nodiscard]] int DropHighlight() const { return FDropHighlight; }

  TImgListItems Items{this};

  // ---- layout and stores (read by the delegate and by tests) ----
  [[nodiscard]] int CellWidth() const { return FCellWidth; }
  [[nodiscard]] int CellHeight() const { return FCellHeight; }
  [[nodiscard]] TFileImage& Queue() { return FQueue; }
  [[nodiscard]] bool Updating() const { return FUpdating; }
  [[nodiscard]] QTreeView* ReportView() const { return FReport; }
  // Paints the cell of one item in thumbnail style at the cell origin.
  void PaintCell(QPainter& painter, int row, const QRect& cell, bool selected);

  // ---- TImgViewHost ----
  TViewImage& HostViewImage() override { return FViewImage; }
  TViewMode HostViewMode() const override { return FViewMode; }
  const AnsiString& HostFolder() const override { return FFolder; }
  std::vector<int> HostSelection() const override;
  TImgList& ThumbStore() override { return FThumbs; }
  TImgList& IconStore() override { return FIcons; }
  std::map<QString, int>& IconCache() override { return FIconCache; }
  void RedrawItem(int index) override;
  void HostFillFromFolder(const AnsiString& path) override { FillFromFolder(path); }
  void HostOpenPath(const AnsiString& path) override { OpenFolder(path); }
  void FireImageLoad(TImgListItem* item) override {
    if (OnImageLoad) OnImageLoad(this, item);
  }
  void SetControlCount(int count) override;
  int ControlCount() const override { return FControlCount; }
  bool HostHasWindow() const override { return true; }

protected:
  bool event(QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyboardSearch(const QString& search) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void Refill();
  void EnumFolder();
  void Reload();
  void UpdateLayout();
  void StopWorkers() { FQueue.Clear(); }
  void LookAhead(TImgListItem* item);
  void HandleResult(TImgLoadedEvent& event);
  void DrawSmallIcon(TImgListItem* item);
  void SortItems();
  void Activated(const QModelIndex& index);
  bool Paste();
  // Copies, moves or links files into a directory, never over an existing name.
  bool TransferFiles(const std::vector<AnsiString>& files, const AnsiString& dir, Qt::DropAction action);
  [[nodiscard]] Qt::DropAction EffectFor(Qt::KeyboardModifiers mods) const;
  void AutoScroll(const QPoint& pos);
  [[nodiscard]] std::vector<TImgListItem*> SelectedItems() const;

  TViewImage FViewImage;
  TView FView;
  TDefaultExec FDefaultExec;
  TViewMode FViewMode = ivmFolder;
  TViewStyle FViewStyle = vsIcon;
  TIconStyle FIconStyle = iisIcon;
  TSortTypeEx FSortType = istName;
  bool FDescend = false;
  TColor FColor = static_cast<TColor>(0x80000005);  // clWindow
  AnsiString FFolder;
  int FCellWidth = 0, FCellHeight = 0;
  bool FUpdating = false;
  int FControlCount = 0;
  TImgList FThumbs, FIcons;
  std::map<QString, int> FIconCache;
  QMenu* FPopupMenu = nullptr;
  TImgListModel* FModel;
  TImgListDelegate* FDelegate;
  QTreeView* FReport = nullptr;
  TShellChangeNotification FWatch;
  TImgListViewPopupMenu FImgPopupMenu{this};
  int FDragState = 0;  // 1/2 pressed on a selected item (left/right), 3/4 dragging
  QPoint FPressPoint;
  int FDropHighlight = -1;
  qint64 FLastScroll = 0;
  TFileImage FQueue{this, this, &Items};
};

// The published form of the view.
class TImgListView : public TCustomImgListView {
  Q_OBJECT
public:
  using TCustomImgListView::TCustomImgListView;
};
