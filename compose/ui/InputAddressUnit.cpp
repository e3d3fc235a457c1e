// The address picker.
#include "compose/ui/InputAddressUnit.h"

#include <algorithm>

#include <QActionGroup>
#include <QCollator>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "compose/AddressPicker.h"
#include "compose/ComposeModel.h"
#include "compose/ui/AddressBookUnit.h"
#include "platform/core/CodePage.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Runs the address picker from opening to close. Choosing a page in the tree loads FEntries, and
// ShowEntries draws one row per entry, so a row's index is also its index in FEntries; sorting
// reorders the entries and redraws them to keep that true. The add buttons and drops from the
// entry list both end in BTN_TOClick, which adds the selected entries in the current notation.
// While the picker is open the recipients live in the three list widgets, and done() joins them
// back into the compose model.
const char8_t* const kColumns[5] = {u8"名前", u8"アドレス", u8"備考", u8"関連 URL", u8"敬称"};

// The form's address as decimal digits: 0x1000 would give "4096". Two forms alive at the same time
// have different addresses, which is enough to tell their drags apart. The digits are compared as
// bytes and not turned back into a pointer.
QByteArray FormId(const QObject* form) {
  return QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(form)));
}

// The entry list drags its selected rows as the picker's own data.
class TEntryList : public QTreeWidget {
public:
  TEntryList(QWidget* parent, const QObject* form) : QTreeWidget(parent), FForm(form) {}

protected:
  QStringList mimeTypes() const override { return {QString::fromLatin1(TInputAddressForm::kEntryRowsMimeType)}; }
  // The dragged items are ignored: the data names the form, and the drop reads the rows from the
  // list's selection. The new object passes to the caller.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>&) const override {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(TInputAddressForm::kEntryRowsMimeType), FormId(FForm));
    return data;
  }
  // Copy only: an item view removes the dragged rows after a drag that ends as a move, and the
  // rows would then no longer match FEntries.
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
  const QObject* FForm;
};

// Drops on a recipient list reach the form through the list's viewport.
class TDropFilter : public QObject {
public:
  // A child of the form, so it is deleted with the form whose reference it holds.
  TDropFilter(TInputAddressForm& form, int tag) : QObject(&form), FForm(form), FTag(tag) {}
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove:
      // The enter and move events derive from QDropEvent, so one cast serves all three types.
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!FForm.LB_TODragOver(e->mimeData())) {
          // Returning true as well as ignoring keeps the list widget from handling a refused drag
          // in its own way.
          e->ignore();
          return true;
        }
        // The action is set before accepting, so the drag counts as a copy whatever action was
        // proposed.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // Enter and move just answer whether a drop is allowed; entries are added on the drop
        // itself.
        if (event->type() == QEvent::Drop) FForm.LB_TODragDrop(FTag);
        return true;
      }
      default:
        return false;
    }
  }

private:
  TInputAddressForm& FForm;
  int FTag;
};

}  // namespace

// Builds the widgets first and fills them last, since the opening steps write to the lists, the
// notation actions and the status labels. The account's pages are looked up under
// DataRoot/AccountName. The model is held by reference until done() writes to it, so it must
// outlive the picker.
TInputAddressForm::TInputAddressForm(QWidget* owner, TComposeModel& model)
    : QDialog(owner),
      FModel(model),
      FAppData(std::make_unique<TAppData>(model.DataRoot)),
      FPages(model.DataRoot + "/" + model.AccountName) {
  setObjectName(QStringLiteral("InputAddressForm"));
  setWindowTitle(Q8(u8"アドレス帳"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);

  // ---- menus ----
  MainMenu = new QMenuBar(this);
  QMenu* view = MainMenu->addMenu(Q8(u8"表記 (&V)"));
  auto* group = new QActionGroup(this);
  // Checking one action unchecks the rest, so a change of notation needs a single setChecked call.
  group->setExclusive(true);
  for (int i = 0; i < kNotationCount; ++i) {
    auto* a = new QAction(Q8(kNotationCaptions[i]), this);
    a->setObjectName(QStringLiteral("No%1").arg(i));
    a->setCheckable(true);
    a->setStatusTip(Q8(kNotationHints[i]));
    group->addAction(a);
    view->addAction(a);
    // The separators follow actions 1 and 3, which groups the menu as 0-1, 2-3 and the rest.
    if (i == 1 || i == 3) view->addSeparator();
    // triggered is not sent by setChecked, so the calls that check an action from code do not come
    // back through No0Click.
    connect(a, &QAction::triggered, this, [this, i] { No0Click(i); });
    connect(a, &QAction::hovered, this, [this, a] { SB[0]->setText(a->statusTip()); });
    No[static_cast<std::size_t>(i)] = a;
  }
  QMenu* exitMenu = MainMenu->addMenu(Q8(u8"終了 (&X)"));
  Exit2 = new QAction(Q8(u8"終了 (&X)"), this);
  Exit2->setObjectName(QStringLiteral("Exit2"));
  Exit2->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
  Exit2->setShortcutContext(Qt::WindowShortcut);
  addAction(Exit2);
  exitMenu->addAction(Exit2);
  // Leaves through done() like the other ways of closing, so the lists are handed back here too.
  connect(Exit2, &QAction::triggered, this, [this] { done(QDialog::Accepted); });

  // ---- tree and entry list ----
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  TV = new QTreeWidget(splitter);
  TV->setObjectName(QStringLiteral("TV"));
  TV->setHeaderHidden(true);
  TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV = new TEntryList(splitter, this);
  LV->setObjectName(QStringLiteral("LV"));
  LV->setRootIsDecorated(false);
  LV->setUniformRowHeights(true);
  LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LV->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV->setAllColumnsShowFocus(true);
  LV->setDragEnabled(true);
  LV->setDragDropMode(QAbstractItemView::DragOnly);
  LV->setColumnCount(5);
  // Sorting is done by LVColumnClick on FEntries. The tree's own sorting stays off, because it
  // would move rows away from the entries they stand for.
  LV->header()->setSectionsClickable(true);
  // Four of the five columns get a width; the last one takes the remaining space, as a tree's
  // header does by default.
  for (int c = 0; c < 4; ++c) LV->header()->resizeSection(c, 100);
  connect(LV->header(), &QHeaderView::sectionClicked, this, [this](int c) { LVColumnClick(c); });

  // ---- recipient lists ----
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  const char8_t* hints[3] = {u8"Toアドレスへ追加します", u8"CCアドレスへ追加します", u8"BCCアドレスへ追加します"};
  const char* titles[3] = {"To", "Cc", "Bcc"};
  // Pointers to the members, so that one loop can fill them. The position is the tag used
  // everywhere else: 0 To, 1 Cc, 2 Bcc.
  QListWidget** lists[3] = {&LB_TO, &LB_CC, &LB_BCC};
  QToolButton** adds[3] = {&BTN_TO, &BTN_CC, &BTN_BCC};
  QToolButton** dels[3] = {&BTN_TO_DEL, &BTN_CC_DEL, &BTN_BCC_DEL};
  const char* listNames[3] = {"LB_TO", "LB_CC", "LB_BCC"};
  for (int tag = 0; tag < 3; ++tag) {
    auto* box = new QGroupBox(QString::fromLatin1(titles[tag]), right);
    auto* boxLayout = new QVBoxLayout(box);
    auto* bar = new QHBoxLayout;
    auto* add = new QToolButton(box);
    // The names derive from the list's: "LB_CC" gives "BTN_CC" and then "BTN_CC_DEL".
    add->setObjectName(QString::fromLatin1(listNames[tag]).replace("LB_", "BTN_"));
    add->setText(Q8(u8"追加"));
    add->setToolTip(Q8(hints[tag]));
    add->setStatusTip(Q8(hints[tag]));
    auto* del = new QToolButton(box);
    del->setObjectName(add->objectName() + "_DEL");
    del->setText(Q8(u8"削除"));
    bar->addWidget(add);
    bar->addWidget(del);
    bar->addStretch();
    auto* list = new QListWidget(box);
    list->setObjectName(QString::fromLatin1(listNames[tag]));
    // To allows several selected rows, so one press of its delete button can remove them together;
    // Cc and Bcc allow one at a time.
    list->setSelectionMode(tag == 0 ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list->setAcceptDrops(true);
    list->viewport()->setAcceptDrops(true);
    // Drag events arrive at the viewport, not at the list around it, so the filter has to sit
    // there.
    list->viewport()->installEventFilter(new TDropFilter(*this, tag));
    boxLayout->addLayout(bar);
    boxLayout->addWidget(list);
    rightLayout->addWidget(box);
    connect(add, &QToolButton::clicked, this, [this, tag] { BTN_TOClick(tag); });
    connect(del, &QToolButton::clicked, this, [this, tag] { BTN_TO_DELClick(tag); });
    *lists[tag] = list;
    *adds[tag] = add;
    *dels[tag] = del;
  }
  splitter->addWidget(TV);
  splitter->addWidget(LV);
  splitter->addWidget(right);
  // Pane 1 is the entry list, by the order of the addWidget calls above; it takes the extra width
  // when the window grows.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({150, 270, 180});

  // ---- status bar: hints, three counts, the notation ----
  auto* status = new QHBoxLayout;
  status->setContentsMargins(2, 0, 2, 2);
  const int widths[5] = {200, 80, 80, 80, 200};
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("SB%1").arg(i));
    label->setFrameShape(QFrame::StyledPanel);
    label->setMinimumWidth(widths[i]);
    if (i >= 1 && i <= 3) label->setAlignment(Qt::AlignCenter);
    status->addWidget(label, i == 0 ? 1 : 0);
    SB[static_cast<std::size_t>(i)] = label;
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(splitter, 1);
  layout->addLayout(status);

  // ---- opening ----
  resize(FAppData->ReadIniInteger("AddressBook", "IWidth", 600), FAppData->ReadIniInteger("AddressBook", "IHeight", 400));
  // FNotation indexes both No and kNotationCaptions, so the stored number passes through
  // ValidNotation before it is used.
  FNotation = ValidNotation(FAppData->ReadIniInteger("AddressBook", "Notation", 0));
  setWindowTitle(Q8(u8"アドレス帳 [") + tv::ToQ(model.AccountName) + "]");
  RootNode = new QTreeWidgetItem(TV, {tv::ToQ(model.AccountName)});
  RootNode->setIcon(0, AddressNodeIcon(0));
  for (const AnsiString& page : FPages.List()) {
    auto* node = new QTreeWidgetItem(RootNode, {tv::ToQ(page)});
    node->setIcon(0, AddressNodeIcon(1));
    // The caption is converted text, so the page name is also kept as its original bytes. TVChange
    // hands exactly these to FPages.Read.
    node->setData(0, Qt::UserRole, QByteArray::fromStdString(page));
  }
  RootNode->setExpanded(true);
  // Connected once the tree is filled, so that building it cannot start a page load.
  connect(TV, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { TVChange(current); });
  // FEntries is still empty here; the call puts up the column captions.
  ShowEntries();
  FillList(LB_TO, model.ToText);
  FillList(LB_CC, model.CcText);
  FillList(LB_BCC, model.BccText);
  // This sends no triggered signal, so the notation panel is set by hand on the next line.
  No[static_cast<std::size_t>(FNotation)]->setChecked(true);
  SB[4]->setText(Q8(kNotationCaptions[FNotation]));
  UpdateCounts();
}

// Defined here because the header only forward-declares TAppData, and deleting it through
// unique_ptr needs the full type.
TInputAddressForm::~TInputAddressForm() = default;

// Any tag other than 1 or 2 gives the To list, so the result is never null once the constructor
// has run.
QListWidget* TInputAddressForm::ListOf(int tag) const {
  switch (tag) {
    case 1: return LB_CC;
    case 2: return LB_BCC;
    default: return LB_TO;
  }
}

// Appends without clearing, so a second call for the same list would double its recipients.
void TInputAddressForm::FillList(QListWidget* list, const WideString& text) {
  for (const WideString& item : SplitRecipients(text)) list->addItem(QString::fromStdU16String(item));
}

// Reads the widget's rows from top to bottom. BTN_TOClick and done() start from this, so the order
// seen on screen is the order that is stored.
std::vector<WideString> TInputAddressForm::Items(const QListWidget* list) const {
  std::vector<WideString> items;
  items.reserve(static_cast<std::size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdU16String());
  return items;
}

// Rebuilds every row from FEntries. The old row items are deleted, so the selection is lost and
// pointers to rows must not be kept across a call. Setting the captions again also removes a sort
// arrow.
void TInputAddressForm::ShowEntries() {
  LV->clear();
  QStringList captions;
  for (const char8_t* c : kColumns) captions << Q8(c);
  LV->setHeaderLabels(captions);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(FEntries.size()));
  for (std::size_t i = 0; i < FEntries.size(); ++i) {
    const TAddressEntry& e = FEntries[i];
    auto* row = new QTreeWidgetItem(
        {tv::ToQ(e.Name), tv::ToQ(e.Address), tv::ToQ(e.Notes), tv::ToQ(e.Url), tv::ToQ(e.Title)});
    row->setIcon(0, AddressMarkIcon(e.Mark));
    rows.push_back(row);
  }
  // Added in the order of FEntries: BTN_TOClick relies on row i being entry i.
  LV->addTopLevelItems(rows);
}

// Loads the page of the chosen node. With no node, with the account node or when the read gives
// nothing, the entry list ends up empty, because the old entries are dropped first.
void TInputAddressForm::TVChange(QTreeWidgetItem* current) {
  FEntries.clear();
  if (current && current != RootNode)
    if (auto entries = FPages.Read(current->data(0, Qt::UserRole).toByteArray().toStdString()))
      FEntries = std::move(*entries);
  // The sort state stays; the captions lose their arrow.
  ShowEntries();
}

// Sorts FEntries rather than the rows, then redraws. The new sort state supplies both the
// direction of the comparison and the arrow in the caption.
void TInputAddressForm::LVColumnClick(int column) {
  FSortState = NextSortState(FSortState, column);
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseSensitive);
  auto field = [column](const TAddressEntry& e) -> const AnsiString& {
    switch (column) {
      case 1: return e.Address;
      case 2: return e.Notes;
      case 3: return e.Url;
      case 4: return e.Title;
      default: return e.Name;
    }
  };
  // Compared as the user sees them: the converted texts, each converted once.
  std::vector<std::pair<QString, std::size_t>> keys;
  keys.reserve(FEntries.size());
  for (std::size_t i = 0; i < FEntries.size(); ++i) keys.emplace_back(tv::ToQ(field(FEntries[i])), i);
  const int state = FSortState;
  // Stable, so entries with equal texts keep their present order: sorting by name and then by
  // title leaves the names in order within each title.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    return DirectedCompare(state, collator.compare(a.first, b.first)) < 0;
  });
  std::vector<TAddressEntry> sorted;
  sorted.reserve(FEntries.size());
  // Each key carries its entry's old index. If the sorted keys hold 2, 0, 1, entry 2 is moved out
  // first. An index occurs once, so no entry is moved twice.
  for (const auto& k : keys) sorted.push_back(std::move(FEntries[k.second]));
  FEntries = std::move(sorted);
  ShowEntries();
  // Must follow ShowEntries, which resets all the captions.
  LV->headerItem()->setText(column, Q8(kColumns[column]) + Q8(SortArrow(FSortState)));
}

// Hands AddEntries a copy of the list's texts with the selected entries, then shows what it added.
// The chosen pointers lead into FEntries, so FEntries must not change before AddEntries returns.
void TInputAddressForm::BTN_TOClick(int tag) {
  QListWidget* list = ListOf(tag);
  std::vector<const TAddressEntry*> chosen;
  // Walks the rows by index, so entries are added in the order shown and not in the order they
  // were clicked.
  for (int i = 0; i < LV->topLevelItemCount(); ++i)
    if (LV->topLevelItem(i)->isSelected()) chosen.push_back(&FEntries[static_cast<std::size_t>(i)]);
  std::vector<WideString> items = Items(list);
  const std::size_t before = items.size();
  AddEntries(items, chosen, FNotation);
  // Shows just the texts past the old end: with 3 before and 5 after, rows 3 and 4 are new. This
  // counts on AddEntries leaving the earlier texts in place.
  for (std::size_t i = before; i < items.size(); ++i) list->addItem(QString::fromStdU16String(items[i]));
  UpdateCounts();
}

void TInputAddressForm::BTN_TO_DELClick(int tag) {
  QListWidget* list = ListOf(tag);
  // Deleting an item also takes it out of its list widget. The loop runs over the separate list
  // that selectedItems() returned, so the deletions do not disturb it.
  for (QListWidgetItem* item : list->selectedItems()) delete item;
  UpdateCounts();
}

// True for a drag from this picker's own entry list. Rows from another picker have the same type
// but a different id, and BTN_TOClick would add this form's selection instead of theirs.
bool TInputAddressForm::LB_TODragOver(const QMimeData* data) const {
  const QString type = QString::fromLatin1(kEntryRowsMimeType);
  return data && data->hasFormat(type) && data->data(type) == FormId(this);
}

// Nothing is read from the drop: the rows still selected in the entry list are the ones added.
void TInputAddressForm::LB_TODragDrop(int tag) { BTN_TOClick(tag); }

// Affects later additions only; recipients already in the lists keep the text they were added
// with.
void TInputAddressForm::No0Click(int tag) {
  FNotation = ValidNotation(tag);
  No[static_cast<std::size_t>(FNotation)]->setChecked(true);
  SB[4]->setText(Q8(kNotationCaptions[FNotation]));
}

// To be called after each change to a recipient list, since nothing watches the lists for changes.
void TInputAddressForm::UpdateCounts() {
  SB[1]->setText(QStringLiteral("TO : %1 ").arg(LB_TO->count()) + Q8(u8"件"));
  SB[2]->setText(QStringLiteral("CC : %1 ").arg(LB_CC->count()) + Q8(u8"件"));
  SB[3]->setText(QStringLiteral("BCC: %1 ").arg(LB_BCC->count()) + Q8(u8"件"));
}

// accept(), reject() and the window's close button all arrive here. FClosed makes the storing
// happen once, even if done() is called again.
void TInputAddressForm::done(int result) {
  if (!FClosed) {
    FClosed = true;
    // There is no cancel: the texts are replaced as a whole, changed or not.
    FModel.ToText = JoinRecipients(Items(LB_TO));
    FModel.CcText = JoinRecipients(Items(LB_CC));
    FModel.BccText = JoinRecipients(Items(LB_BCC));
    // Taken while the dialog is still open, so the stored size is the one the user left.
    FAppData->WriteIniInteger("AddressBook", "IWidth", width());
    FAppData->WriteIniInteger("AddressBook", "IHeight", height());
    FAppData->WriteIniInteger("AddressBook", "Notation", FNotation);
  }
  // Called last because it sends finished(): whoever listens finds the new texts already in the
  // model.
  QDialog::done(result);
}
