// Attachment pane: the files of one directory as a plain list, in name order.
#include "platform/ui/ImgListView.h"

#include "platform/core/Files.h"
#include "platform/ui/QtStrings.h"

TImgListView::TImgListView(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setViewMode(QListView::ListMode);
}

void TImgListView::OpenFolder(const AnsiString& path) {
  // Trailing slashes go because Fill adds its own: "/a/b//" becomes "/a/b". A lone "/" stays.
  FFolder = path;
  while (FFolder.size() > 1 && FFolder.back() == '/') FFolder.pop_back();
  Fill();
}

void TImgListView::ClearItems() {
  // FItems and the widget's rows are emptied together, since one index serves both.
  FItems.clear();
  clear();
}

void TImgListView::SelectAll() { selectAll(); }

void TImgListView::RefreshItems() { Fill(); }

int TImgListView::ItemIndex() const {
  const QList<QListWidgetItem*> sel = selectedItems();
  if (sel.isEmpty()) return -1;
  // With extended selection the current row can be unselected, for instance after a Ctrl+click;
  // then the first of the selected items stands in.
  return row(currentItem() && currentItem()->isSelected() ? currentItem() : sel.front());
}

void TImgListView::SetItemIndex(int index) {
  if (index < 0 || index >= count()) {
    clearSelection();
    return;
  }
  setCurrentRow(index);
}

// The pointer lasts only until the next Fill or ClearItems, which destroy the entries.
const TImgListView::TImgListItem* TImgListView::GetItem(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= FItems.size()) return nullptr;
  return &FItems[static_cast<std::size_t>(index)];
}

void TImgListView::Fill() {
  ClearItems();
  if (FFolder.empty()) return;
  for (const AnsiString& name : tv::ListDirectory(FFolder)) {
    // Each entry is added along with its row, keeping row i and FItems[i] the same file.
    FItems.emplace_back(FFolder + "/" + name, name);
    addItem(tv::ToQ(name));
  }
}
