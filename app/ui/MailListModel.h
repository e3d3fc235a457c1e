// The mail list of the shown folder as a Qt table model: the store's rows, seven columns, drawn plainly.
#pragma once

#include <array>

#include <QAbstractTableModel>
#include <QIcon>

struct TMailList;

class TMailListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  // list: the store's list; it outlives the model and changes only inside Reset.
  explicit TMailListModel(const TMailList& list, QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                    int role = Qt::DisplayRole) const override;

  // Rows are dragged onto the folder tree as data of our own type naming the window they come from.
  static constexpr const char* kMailRowsMimeType = "application/x-tarvo-mail-rows";
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
  [[nodiscard]] QStringList mimeTypes() const override;
  [[nodiscard]] QMimeData* mimeData(const QModelIndexList& indexes) const override;
  [[nodiscard]] Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  // What the dragged data names as its source.
  const void* DragSource = nullptr;

  // The sort marker of the column captions: " ▼" on column |sortColumn| - 1 when sortColumn > 0, " ▲" when
  // it is negative; 0 shows none.
  void SetSortMarker(int sortColumn);
  // Views redraw one row whose fields changed in place.
  void RowChanged(int row);

  // Views drop their rows before fn changes the list and read it afresh afterwards.
  template <class Fn>
  decltype(auto) Reset(Fn&& fn) {
    beginResetModel();
    struct End {
      TMailListModel* m;
      ~End() { m->endResetModel(); }
    } end{this};
    return fn();
  }

private:
  const TMailList& FList;
  int FSortMarker = 0;
  // The six state icons, drawn once rather than on every paint.
  std::array<QIcon, 6> FStateIcons;
};
