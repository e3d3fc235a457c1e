// The mail list of the shown folder as a Qt table model: the store's rows, seven columns, drawn plainly.
#include "app/ui/MailListModel.h"

#include <cstdlib>

#include <QMimeData>

#include "app/MailList.h"
#include "app/ui/ImageLists.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// The caption plus the six SubItems. The title table, the data lookup and the signals' ranges
// depend on this number.
constexpr int kColumns = 7;

}  // namespace

TMailListModel::TMailListModel(const TMailList& list, QObject* parent) : QAbstractTableModel(parent), FList(list) {
  // Slot i holds picture kImageUnread + i; data() subtracts the same base to find it again.
  for (int i = 0; i < 6; ++i) FStateIcons[static_cast<std::size_t>(i)] = ImageListIcon(kImageUnread + i);
}

int TMailListModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent answers 0, as Qt expects of flat models.
  return parent.isValid() ? 0 : static_cast<int>(FList.Items.size());
}

int TMailListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TMailListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= FList.Items.size())
    return {};
  const TMailListItem& item = FList.Items[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    if (column == 0) return tv::ToQ(item.Caption);
    if (column >= 1 && column < kColumns) return tv::ToQ(item.SubItems[static_cast<std::size_t>(column - 1)]);
  }
  // An ImageIndex outside the six state pictures falls through to an empty value and the cell has
  // no icon; the range test also guards the array access.
  if (role == Qt::DecorationRole && column == 0 && item.ImageIndex >= kImageUnread && item.ImageIndex < kImageUnread + 6)
    return FStateIcons[static_cast<std::size_t>(item.ImageIndex - kImageUnread)];
  return {};
}

QVariant TMailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char8_t* const kTitles[kColumns] = {u8"Subject (件名)",           u8"From (送信者)",
                                                   u8"Date (日付)",              u8"Message-ID (メッセージID)",
                                                   u8"FileName (ファイル名)",    u8"In-Reply-To (返信先)",
                                                   u8""};
  if (section < 0 || section >= kColumns) return {};
  QString title = Q8(kTitles[section]);
  // The size of the marker gives the column and its sign the arrow: 3 puts " ▼" on section 2
  // (Date), -1 puts " ▲" on section 0 (Subject).
  if (FSortMarker != 0 && std::abs(FSortMarker) - 1 == section) title += Q8(FSortMarker > 0 ? u8" ▼" : u8" ▲");
  return title;
}

void TMailListModel::SetSortMarker(int sortColumn) {
  FSortMarker = sortColumn;
  // The whole header is announced, since the marker may leave one column and appear on another.
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void TMailListModel::RowChanged(int row) {
  // A row outside the list is ignored; it would give invalid indexes to the signal.
  if (row < 0 || row >= rowCount()) return;
  emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

Qt::ItemFlags TMailListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // An invalid index stands for the empty area, which cannot start a drag.
  if (index.isValid()) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList TMailListModel::mimeTypes() const { return {QString::fromLatin1(kMailRowsMimeType)}; }

QMimeData* TMailListModel::mimeData(const QModelIndexList&) const {
  // The caller takes ownership of the object, by Qt's rule for mimeData. The payload is the
  // address in DragSource as decimal text; it is compared as a number and not followed as a
  // pointer. TreeViewDragOver of the main window builds the same text from its own address to
  // recognise its rows.
  auto* data = new QMimeData;
  // The drop takes the list's selection; the data only says where the drag began.
  data->setData(QString::fromLatin1(kMailRowsMimeType),
                QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(DragSource))));
  return data;
}
