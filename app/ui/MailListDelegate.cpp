// Owner drawing of the mail list's rows and of the tree's unread counts.
#include "app/ui/MailListDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <QTreeWidget>

#include "app/MailList.h"
#include "app/MailView.h"
#include "app/ui/ImageLists.h"
#include "platform/ui/Colors.h"
#include "platform/ui/QtStrings.h"

// The view becomes the Qt parent, so it deletes the delegate with itself. The list is held by
// reference and has to outlive it. colorMode is a callback asked at each cell, so a changed
// setting shows at the next repaint without telling the delegate.
TMailListDelegate::TMailListDelegate(const TMailList& list, QTreeView* view, std::function<bool()> colorMode)
    : QStyledItemDelegate(view), FList(list), FView(view), FColorMode(std::move(colorMode)) {}

void TMailListDelegate::DrawMailListItem(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
  const int row = index.row();
  // The negative test must come before the cast: -1 turned into size_t would be a huge number.
  if (row < 0 || static_cast<std::size_t>(row) >= FList.Items.size()) return;
  const TMailListItem& item = FList.Items[static_cast<std::size_t>(row)];
  const QPalette& pal = FView->palette();
  const bool selected = option.state & QStyle::State_Selected;
  // The row is compared, not the whole index, so the cells of every column in the current row
  // agree on the frame.
  const bool focused = FView->hasFocus() && FView->currentIndex().row() == row;
  // Colours go in and come back as Windows colour values, hence the conversions here and at the
  // brush and pen below.
  const TMailRowDraw d = MailRowDrawDecision(item, FColorMode(), tv::QColorToWinColor(pal.color(QPalette::Base)),
                                             tv::QColorToWinColor(pal.color(QPalette::Text)), selected, focused);
  const QRect r = option.rect;
  painter->save();
  painter->fillRect(r, tv::WinColorToQColor(d.Brush));
  QFont font = option.font;
  font.setBold(d.Bold);
  painter->setFont(font);
  painter->setPen(tv::WinColorToQColor(d.Text));
  const int column = index.column();
  const QString text = column == 0 ? tv::ToQ(item.Caption)
                                   : tv::ToQ(item.SubItems[static_cast<std::size_t>(std::min(column - 1, 5))]);
  if (column == 0) {
    // The icon fills left+1 to left+16 and the text starts at left+20, which leaves three pixels
    // between them. A negative index draws no icon, but the text keeps its indent.
    if (item.ImageIndex >= 0) ImageListIcon(item.ImageIndex).paint(painter, QRect(r.left() + 1, r.top(), 16, 16));
    painter->drawText(r.adjusted(20, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  } else {
    painter->drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
  if (d.Frame) {
    // One frame round the drawn columns: its top and bottom on every cell, its sides on the outer ones.
    painter->setPen(QColor(255, 0, 0));
    // QRect::bottom() is top + height - 1: a cell at top 0 with height 20 has bottom 19, so the
    // lower line runs at 17.
    const int bottom = r.bottom() - 2;
    painter->drawLine(r.left(), r.top(), r.right(), r.top());
    painter->drawLine(r.left(), bottom, r.right(), bottom);
    if (column == 0) painter->drawLine(r.left(), r.top(), r.left(), bottom);
    int last = 0;
    // Hidden and zero-width columns are passed over. With columns 5 and 6 hidden, last ends at 4
    // and that cell draws the right side.
    for (int c = 0; c < FView->model()->columnCount(); ++c)
      if (FView->columnWidth(c) > 0 && !FView->isColumnHidden(c)) last = c;
    if (column == last) painter->drawLine(r.right(), r.top(), r.right(), bottom);
  }
  painter->restore();
}

TTreeUnreadDelegate::TTreeUnreadDelegate(QTreeWidget* tree, std::function<int(const QModelIndex&)> count,
                                         std::function<int()> color)
    : QStyledItemDelegate(tree), FTree(tree), FCount(std::move(count)), FColor(std::move(color)) {}

void TTreeUnreadDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The base class goes first because it fills the node's background; the count is then drawn over
  // it.
  QStyledItemDelegate::paint(painter, option, index);
  TreeViewAdvancedCustomDrawItem(painter, option, index);
}

void TTreeUnreadDelegate::TreeViewAdvancedCustomDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                                         const QModelIndex& index) const {
  const int n = FCount(index);
  if (n <= 0) return;
  QStyleOptionViewItem opt = option;
  // The option handed to paint does not yet carry the item's text and font. Without this call the
  // width below would not be that of the node's text.
  initStyleOption(&opt, index);
  const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
  const int textWidth = opt.fontMetrics.horizontalAdvance(opt.text) + 2 * style->pixelMetric(QStyle::PM_FocusFrameHMargin);
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(tv::WinColorToQColor(FColor()));
  // The mark starts two pixels after the text and its margins: with the text at 40 and a width of
  // 60 it begins at 102. Its own width of 200 does not depend on the node's rectangle.
  const QRect mark(textRect.left() + textWidth + 2, textRect.top() + 2, 200, textRect.height());
  painter->drawText(mark, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QStringLiteral("(%1)").arg(n));
  painter->restore();
}
