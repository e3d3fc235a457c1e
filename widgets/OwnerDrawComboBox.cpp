// A drop-down list whose rows are painted by the subclass at a fixed row height.
#include "widgets/OwnerDrawComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

// Sends the view's painting to the box's own DrawItem, so the open list and the closed field share
// one drawing routine. The box is the delegate's parent and deletes it.
class RowDelegate : public QStyledItemDelegate {
public:
  explicit RowDelegate(TOwnerDrawComboBox* box) : QStyledItemDelegate(box), box_(box) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // DrawItem may leave a changed pen or clip behind; the save and restore keep it from the next
    // row.
    painter->save();
    box_->DrawItem(*painter, option.rect, index.row(), (option.state & QStyle::State_Selected) != 0);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return {option.rect.width(), box_->ItemHeight()};
  }

private:
  TOwnerDrawComboBox* box_;
};

}  // namespace

int FontPixelHeight(const QFont& font) { return QFontInfo(font).pixelSize(); }

TOwnerDrawComboBox::TOwnerDrawComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setMaxVisibleItems(8);
  setItemDelegate(new RowDelegate(this));
}

void TOwnerDrawComboBox::SetItemHeight(int height) {
  if (height == FItemHeight || height <= 0) return;
  FItemHeight = height;
  // setFont delivers FontChange before it returns. Without the flag, height 8 with a 20-pixel font
  // would set the font to 12, and changeEvent would then raise the row from 8 to 12.
  FAdjusting = true;
  if (FontPixelHeight(font()) > height) {
    QFont f = font();
    f.setPixelSize(std::max(12, height));
    setFont(f);
  }
  FAdjusting = false;
  view()->doItemsLayout();
  update();
}

void TOwnerDrawComboBox::resizeEvent(QResizeEvent* event) {
  QComboBox::resizeEvent(event);
  // A box 22 pixels high gives rows of 16; at 6 or less the old row height stays.
  if (event->size().height() > 6) SetItemHeight(event->size().height() - 6);
}

void TOwnerDrawComboBox::changeEvent(QEvent* event) {
  QComboBox::changeEvent(event);
  if (event->type() == QEvent::FontChange && !FAdjusting) {
    const int h = FontPixelHeight(font());
    // A taller font set from outside grows the row; a smaller one leaves it as it is.
    if (h > FItemHeight) {
      FItemHeight = h;
      view()->doItemsLayout();
    }
  } else if (event->type() == QEvent::EnabledChange) {
    update();
  }
}

void TOwnerDrawComboBox::FillRow(QPainter& painter, const QRect& rect, bool selected) const {
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  painter.fillRect(rect, palette().color(group, selected ? QPalette::Highlight : QPalette::Base));
  painter.setPen(palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
}

void TOwnerDrawComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // With text and icon emptied the style has no content to draw; DrawItem paints the current row
  // instead.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  painter.save();
  painter.setClipRect(field);
  // While the list is open the highlight belongs to its rows, so the field is drawn unselected.
  DrawItem(painter, field, currentIndex(), hasFocus() && !view()->isVisible());
  painter.restore();
}
