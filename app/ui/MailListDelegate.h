// Owner drawing of the mail list's rows and of the tree's unread counts.
#pragma once

#include <functional>

#include <QStyledItemDelegate>

#include "platform/core/Strings.h"

struct TMailList;
class QTreeView;
class QTreeWidget;

// Draws one cell of a mail row: bold when unread, the colour label as background (ColorMode) or text colour,
// white on blue when selected, the state icon and caption in column 0, a red frame round the focused row.
class TMailListDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  TMailListDelegate(const TMailList& list, QTreeView* view, std::function<bool()> colorMode);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    DrawMailListItem(painter, option, index);
  }
  void DrawMailListItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
  const TMailList& FList;
  QTreeView* FView;
  std::function<bool()> FColorMode;
};

// Paints a folder node as usual and, when the folder has unread mail, "(n)" in the unread colour after its text.
class TTreeUnreadDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  // count: the unread count of an item's folder (0 for accounts); color: the Windows colour to draw it in.
  TTreeUnreadDelegate(QTreeWidget* tree, std::function<int(const QModelIndex&)> count, std::function<int()> color);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // After the node is painted: its "(n)".
  void TreeViewAdvancedCustomDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const;

private:
  QTreeWidget* FTree;
  std::function<int(const QModelIndex&)> FCount;
  std::function<int()> FColor;
};
