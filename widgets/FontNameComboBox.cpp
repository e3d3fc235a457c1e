// Font-name pickers: the program-wide font list, the row filter and the two pickers.
#include "widgets/FontNameComboBox.h"

#include <algorithm>

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include "platform/core/TextCase.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"

namespace {

// Builds one sorted font list for the whole program and lets two widgets show a filtered part of
// it. Enumerated faces become flag words, BuildFontList merges them, and a picker's Rebuild turns
// the list into FRows, which the widget mirrors item for item, so a row number means the same in
// both. Filter and name-list changes run Rebuild; a new value goes through SetValue or UserChose
// to Announce, which updates the followed widget and then fires the change event. Rows are filled
// and selected quietly, so that event comes from Announce alone.
bool LessNoCase(const TFontEntry& a, const TFontEntry& b) { return tv::CompareTextNoCase(a.Name, b.Name) < 0; }

// Packs a face into one word: type in bits 0 to 2, character set in bits 16 to 23, single flags
// elsewhere. A fixed-pitch TrueType face with character set 128 gives 4 + 0x400 + 0x800000 =
// 0x800404. Vector is set only when the type is 0, so it never joins a raster, device or TrueType
// bit here.
std::uint32_t FlagsOf(const TEnumFont& f) {
  std::uint32_t flags = FontFlag::CharSet(f.CharSet) | (static_cast<std::uint32_t>(f.FontType) & 7u);
  if (!f.VariablePitch) flags |= FontFlag::FixedPitch;
  if (f.VectorFamily && f.FontType == 0) flags |= FontFlag::Vector;
  return flags;
}

// Repeats are compared with the last kept entry only, so the reports of one face must follow each
// other in the input. This runs before the sort, while the input order still decides which report
// is first.
std::vector<TFontEntry> Collect(const std::vector<TEnumFont>& faces) {
  std::vector<TFontEntry> list;
  for (const TEnumFont& f : faces) {
    // A face comes once per character set it supports; its first report counts.
    if (!list.empty() && tv::SameTextNoCase(list.back().Name, f.Name)) continue;
    list.push_back({f.Name, FlagsOf(f)});
  }
  std::stable_sort(list.begin(), list.end(), LessNoCase);
  return list;
}

std::vector<TFontEntry>& ListStore() {
  // Built on the first call, which must come after the application object exists because the Qt
  // font database needs it. SetProgramFontList also passes through here, so a first call from
  // there enumerates before the list is replaced.
  static std::vector<TFontEntry> list = BuildFontList(EnumerateScreenFonts());
  return list;
}

bool Holds(const std::vector<AnsiString>& names, const AnsiString& name) {
  return std::any_of(names.begin(), names.end(), [&](const AnsiString& n) { return tv::SameTextNoCase(n, name); });
}

void RemoveAll(std::vector<AnsiString>& from, const std::vector<AnsiString>& names) {
  std::erase_if(from, [&](const AnsiString& n) { return Holds(names, n); });
}

// The two kind icons, drawn once for every picker.
const QPixmap& TrueTypeIcon() {
  // A function-local static delays the drawing to the first use, since a QPixmap cannot be made
  // before the application object.
  static const QPixmap icon = [] {
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(128, 128, 128), 2));
    p.drawLine(1, 2, 8, 2);
    p.drawLine(4, 2, 4, 10);
    p.setPen(QPen(QColor(0, 0, 0), 2));
    p.drawLine(6, 5, 14, 5);
    p.drawLine(10, 5, 10, 11);
    return pm;
  }();
  return icon;
}

const QPixmap& DeviceTypeIcon() {
  static const QPixmap icon = [] {
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(4, 0, 8, 4);                     // paper
    p.setBrush(QColor(128, 128, 128));
    p.drawRect(1, 4, 14, 5);                    // body
    p.setBrush(QColor(255, 255, 255));
    p.drawRect(4, 8, 8, 3);                     // output tray
    return pm;
  }();
  return icon;
}

}  // namespace

// Without a printer the screen list is returned with no printer flag set. With screen {Arial} and
// printer {Arial, Courier}, Arial gains OnPrinter, while Courier is inserted with OnPrinter and
// PrinterOnly.
std::vector<TFontEntry> BuildFontList(const std::vector<TEnumFont>& screen, const std::vector<TEnumFont>* printer) {
  std::vector<TFontEntry> list = Collect(screen);
  if (!printer) return list;
  for (TFontEntry& p : Collect(*printer)) {
    // The position is searched anew for each face, because an insert invalidates iterators.
    // Inserting at the lower bound keeps the list sorted for the next search.
    const auto at = std::lower_bound(list.begin(), list.end(), p, LessNoCase);
    if (at != list.end() && tv::SameTextNoCase(at->Name, p.Name)) {
      at->Flags |= p.Flags | FontFlag::OnPrinter;
    } else {
      p.Flags |= FontFlag::OnPrinter | FontFlag::PrinterOnly;
      list.insert(at, std::move(p));
    }
  }
  return list;
}

std::vector<TEnumFont> EnumerateScreenFonts() {
  std::vector<TEnumFont> faces;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isPrivateFamily(family)) continue;
    // A name that CP932 cannot hold could not be stored in the settings and found again.
    const AnsiString name = tv::FromQ(family);
    if (tv::ToQ(name) != family) continue;
    const auto systems = QFontDatabase::writingSystems(family);
    TEnumFont f;
    f.Name = name;
    f.FontType = QFontDatabase::isSmoothlyScalable(family) ? 4 : 1;
    // Japanese is tested first, so a family that supports both Japanese and symbols is listed with
    // 128, not 2.
    f.CharSet = systems.contains(QFontDatabase::Japanese) ? 128 : systems.contains(QFontDatabase::Symbol) ? 2 : 0;
    f.VariablePitch = !QFontDatabase::isFixedPitch(family);
    faces.push_back(std::move(f));
  }
  return faces;
}

const std::vector<TFontEntry>& ProgramFontList() { return ListStore(); }

void SetProgramFontList(std::vector<TFontEntry> list) { ListStore() = std::move(list); }

// Unpacks what FlagsOf packed. The type is compared as a whole value, not bit by bit, and an entry
// of type 0 without Vector gets no type kind, so Rebuild lists it only when it is named in
// FVisibleFontNames.
TFontNameFilters FontKinds(const TFontEntry& entry) {
  TFontNameFilters kinds;
  const std::uint32_t type = entry.Flags & 7u;
  if (type == FontFlag::Device) kinds.Include(fnfDevice);
  if (entry.Flags & FontFlag::Vector) kinds.Include(fnfVector);
  if (type == FontFlag::Raster) kinds.Include(fnfRaster);
  if (type == FontFlag::TrueType) kinds.Include(fnfTrueType);
  if (entry.Flags & FontFlag::FixedPitch) kinds.Include(fnfFixedPitch);
  const std::uint32_t charSet = (entry.Flags >> 16) & 0xFFu;
  if (charSet == 2) kinds.Include(fnfSymbolFont);
  if (charSet == 128) kinds.Include(fnfJapanese);
  if (entry.Flags & FontFlag::OnPrinter) kinds.Include(fnfPrinter);
  if (!entry.Name.empty() && entry.Name[0] == '@') kinds.Include(fnfLyingFont);
  return kinds;
}

// ---- TFontNamePicker ----------------------------------------------------------------------------------------

void TFontNamePicker::SetCollectFilters(TFontNameFilters value) {
  if (value == FCollectFilters) return;
  FCollectFilters = value;
  Rebuild();
}

void TFontNamePicker::SetExclusiveFilters(TFontNameFilters value) {
  // Only type kinds that were not set before count as added. With {fnfTrueType} set, a value of
  // {fnfTrueType, fnfRaster} adds fnfRaster and is cut to {fnfRaster}; if several are new, the
  // first in the loop's order wins. The other kinds in value pass through untouched.
  const TFontNameFilters added = (value & kFontTypeKinds) - FExclusiveFilters;
  if (!added.Empty()) {
    for (TFontNameFilter k : {fnfDevice, fnfVector, fnfRaster, fnfTrueType}) {
      if (added.Contains(k)) {
        value = (value - kFontTypeKinds).Include(k);
        break;
      }
    }
  }
  if (value == FExclusiveFilters) return;
  FExclusiveFilters = value;
  Rebuild();
}

AnsiString TFontNamePicker::Value() const {
  const int row = CurrentRow();
  // The widget reports -1 when nothing is selected, which gives an empty name.
  return row >= 0 && row < RowCount() ? FRows[static_cast<std::size_t>(row)].Name : AnsiString();
}

// A kept row can only be row 0, and the search covers it too. The name then either matches a
// listed row, which is selected and announced, or ends up in the kept row, which is selected
// silently.
void TFontNamePicker::SetValue(const AnsiString& name) {
  const bool hasKept = !FRows.empty() && FRows.front().Kept;
  int target = -1;
  if (name.empty()) {
    // An empty name means the first listed row, so a kept row is stepped over. If there is no
    // listed row, the selection stays as it is.
    const int first = hasKept ? 1 : 0;
    target = first < RowCount() ? first : -1;
  } else {
    for (int i = 0; i < RowCount(); ++i)
      if (tv::SameTextNoCase(FRows[static_cast<std::size_t>(i)].Name, name)) {
        target = i;
        break;
      }
    // Reached for an unknown name and for the name already kept. An existing kept row is renamed
    // rather than joined by a second one.
    if (target < 0 || (target == 0 && hasKept)) {
      if (hasKept) {
        FRows.front().Name = name;
      } else {
        FRows.insert(FRows.begin(), Row{name, 0, true});
      }
      ShowRows();
      SelectRow(0);
      Repaint();
      return;
    }
  }
  // Selecting the current row again announces nothing, and a kept row further up then stays.
  if (target < 0 || target == CurrentRow()) return;
  if (hasKept) {
    DropKeptRow();
    // Removing row 0 moves the others up by one, so listed row 5 is now row 4. The selection has
    // to follow the drop, because ShowRows refills the widget.
    --target;
  }
  SelectRow(target);
  Announce();
}

void TFontNamePicker::SetIconVisible(bool value) {
  if (value == FIconVisible) return;
  FIconVisible = value;
  Repaint();
}

void TFontNamePicker::SetTextFontFace(bool value) {
  if (value == FTextFontFace) return;
  FTextFontFace = value;
  Repaint();
}

void TFontNamePicker::SetIconPriority(TFontIconPriority value) {
  if (value == FIconPriority) return;
  FIconPriority = value;
  Repaint();
}

void TFontNamePicker::SetVisibleFontNames(std::vector<AnsiString> names) {
  // The other list is cleaned before the move, which leaves names without its content.
  RemoveAll(FInvisibleFontNames, names);
  FVisibleFontNames = std::move(names);
  Rebuild();
}

void TFontNamePicker::SetInvisibleFontNames(std::vector<AnsiString> names) {
  RemoveAll(FVisibleFontNames, names);
  FInvisibleFontNames = std::move(names);
  Rebuild();
}

void TFontNamePicker::SetChangeControl(QWidget* control) {
  if (control == FChangeControl) return;
  // Stored before SetValue, so that an announcement already reaches the new control. A null
  // control just ends the following and leaves the value alone.
  FChangeControl = control;
  if (control) SetValue(tv::FromQ(control->font().family()));
}

void TFontNamePicker::Rebuild() {
  // Value and the kept state are read before FRows is cleared, because both come from it.
  const AnsiString value = Value();
  const bool wasKept = !FRows.empty() && FRows.front().Kept && CurrentRow() == 0;
  FRows.clear();
  for (const TFontEntry& e : ProgramFontList()) {
    // A name in the visible list skips the invisible list and every kind filter.
    if (!FVisibleFontNames.empty() && Holds(FVisibleFontNames, e.Name)) {
      FRows.push_back({e.Name, e.Flags, false});
      continue;
    }
    if (!FInvisibleFontNames.empty() && Holds(FInvisibleFontNames, e.Name)) continue;
    TFontNameFilters kinds = FontKinds(e);
    // A font that is on the screen as well must not be hidden for being on the printer, so
    // fnfPrinter counts only for printer-only entries.
    if (!(e.Flags & FontFlag::PrinterOnly)) kinds.Exclude(fnfPrinter);
    const TFontNameFilters optional{fnfPrinter, fnfSymbolFont, fnfJapanese, fnfFixedPitch, fnfLyingFont};
    // An optional kind hides the font unless it is collected. With the default filters a name
    // starting with '@' leaves {fnfLyingFont} here and is skipped.
    if (!((kinds & optional) - FCollectFilters).Empty()) continue;
    // Type kinds work the other way: at least one of the font's types must be collected. The
    // exclusive kinds below must all be present, and an empty set lets everything pass.
    if ((kinds & kFontTypeKinds & FCollectFilters).Empty()) continue;
    if (!(FExclusiveFilters - kinds).Empty()) continue;
    FRows.push_back({e.Name, e.Flags, false});
  }
  ShowRows();
  int found = -1;
  if (!value.empty())
    for (int i = 0; i < RowCount() && found < 0; ++i)
      if (tv::SameTextNoCase(FRows[static_cast<std::size_t>(i)].Name, value)) found = i;
  if (found >= 0) {
    SelectRow(found);
  } else if (wasKept) {
    // SetValue finds no such row and puts the kept row back in front. A kept row that was not
    // selected is dropped by the rebuild.
    SetValue(value);
  } else if (!FRows.empty()) {
    // The selected name is gone (or there was none): the first row, announced.
    SelectRow(0);
    Announce();
  }
  Repaint();
}

void TFontNamePicker::UserChose() {
  // The kept row stays while the user picks: dropping it would move every row under the pointer, so the
  // list would highlight the row below the one clicked.
  Announce();
}

void TFontNamePicker::DropKeptRow() {
  FRows.erase(FRows.begin());
  ShowRows();
}

void TFontNamePicker::Announce() {
  // The control gets its font first, so a change handler already sees it. FChangeControl is a
  // QPointer and turns null when the widget is destroyed.
  if (FChangeControl) {
    QFont f = FChangeControl->font();
    f.setFamily(tv::FontFamilyFor(Value()));
    FChangeControl->setFont(f);
  }
  FireChange();
}

void TFontNamePicker::DrawRow(QPainter& painter, const QRect& rect, int row, const QPalette& palette,
                              bool enabled) const {
  if (row < 0 || row >= RowCount()) return;
  const Row& r = FRows[static_cast<std::size_t>(row)];
  if (FTextFontFace || r.Kept) {
    QFont f = painter.font();
    // The row's own face comes first and the previous family after it, as a fallback for
    // characters the face lacks.
    f.setFamilies({tv::FontFamilyFor(r.Name), f.family()});
    painter.setFont(f);
  }
  if (FIconVisible && !r.Kept) {
    const TFontNameFilters kinds = FontKinds({r.Name, r.Flags});
    // A kind that is not collected gets no icon. For a font that is both TrueType and on the
    // printer, FIconPriority decides which of the two icons is drawn.
    const bool trueType = kinds.Contains(fnfTrueType) && FCollectFilters.Contains(fnfTrueType);
    const bool printer = kinds.Contains(fnfPrinter) && FCollectFilters.Contains(fnfPrinter);
    const QPixmap* icon = nullptr;
    if (FIconPriority == fipTrueType)
      icon = trueType ? &TrueTypeIcon() : printer ? &DeviceTypeIcon() : nullptr;
    else
      icon = printer ? &DeviceTypeIcon() : trueType ? &TrueTypeIcon() : nullptr;
    if (icon) painter.drawPixmap(rect.left() + 2, rect.top() + (rect.height() - icon->height()) / 2, *icon);
  }
  if (!enabled) painter.setPen(palette.color(QPalette::Disabled, QPalette::Text));
  // The icon starts at 2 and is 16 wide, so text at 20 clears it. Rows without an icon keep the
  // same indent, and the names line up.
  const QRect text = rect.adjusted(FIconVisible ? 20 : 2, 0, 0, 0);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, tv::ToQ(r.Name));
}

// ---- TFontNameComboBox --------------------------------------------------------------------------------------

TFontNameComboBox::TFontNameComboBox(QWidget* parent) : TOwnerDrawComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(16);
  // Called here and not in TFontNamePicker's constructor, because Rebuild needs the widget's
  // overrides of the pure virtual methods.
  Rebuild();
  // Qt sends activated only for a user's choice, even when the same row is chosen again, so
  // OnChange can fire without a new value.
  connect(this, &QComboBox::activated, this, [this] {
    UserChose();
    if (OnClick) OnClick(this);  // the user's choice is also a click
  });
}

void TFontNameComboBox::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) {
  FillRow(painter, rect, selected);
  DrawRow(painter, rect, index, palette(), isEnabled());
}

void TFontNameComboBox::ShowRows() {
  // Clearing and filling a combo box moves its current index; the blocker keeps that from looking
  // like a change.
  const QSignalBlocker block(this);
  clear();
  for (const Row& r : FRows) addItem(tv::ToQ(r.Name));
}

void TFontNameComboBox::SelectRow(int row) {
  const QSignalBlocker block(this);
  setCurrentIndex(row);
}

void TFontNameComboBox::FireChange() {
  if (OnChange) OnChange(this);
}

// ---- TFontNameListBox ---------------------------------------------------------------------------------------

class FontListDelegate : public QStyledItemDelegate {
public:
  explicit FontListDelegate(TFontNameListBox* box) : QStyledItemDelegate(box), box_(box) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // DrawRow changes the painter's font and pen, so they are restored for the next item.
    painter->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Active is used even without focus, so the selected row keeps its colour when the focus
    // leaves the list.
    const QPalette::ColorGroup group = box_->isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter->fillRect(option.rect, box_->palette().color(group, selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(box_->palette().color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(box_->font());
    box_->DrawRow(*painter, option.rect, index.row(), box_->palette(), box_->isEnabled());
    painter->restore();
  }

private:
  TFontNameListBox* box_;
};

TFontNameListBox::TFontNameListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new FontListDelegate(this));
  setUniformItemSizes(true);
  Rebuild();
  // This signal also comes when code moves the row, hence FQuiet, and with -1 when the list is
  // emptied.
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!FQuiet && row >= 0) UserChose();
  });
}

void TFontNameListBox::ShowRows() {
  FQuiet = true;
  clear();
  for (const Row& r : FRows) addItem(tv::ToQ(r.Name));
  FQuiet = false;
}

void TFontNameListBox::SelectRow(int row) {
  FQuiet = true;
  setCurrentRow(row);
  FQuiet = false;
}

void TFontNameListBox::FireChange() {
  if (OnClick) OnClick(this);
}

void TFontNameListBox::changeEvent(QEvent* event) {
  QListWidget::changeEvent(event);
  // The delegate picks its colours by the enabled state, so all visible rows must be painted
  // again.
  if (event->type() == QEvent::EnabledChange) viewport()->update();
}
