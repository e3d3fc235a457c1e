// The address-book window, the mark images and the main window's registration.
#include "compose/ui/AddressBookUnit.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "compose/ui/AddressEditUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Process.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

// Shows an account's address book as a tree of pages beside a list of the current page's entries,
// and keeps the main window's application data for others to fetch. Selecting a page runs
// TVChange, which saves the old page through LeavePage and loads the new one through ShowPage.
// Edits change FEntries and the list together and set FModified; the page file is written only
// when the page is left or the window closes. Row i of LV must stay entry i of FEntries, because
// the handlers use the selected row as an index into both.
QPointer<QObject> gMainWindow;
// Not owned. MainAppData hands it out only while the registered window exists.
const TAppData* gMainAppData = nullptr;

}  // namespace

QIcon AddressMarkIcon(int mark) {
  // Keeps the index inside kColors; any other mark gives an empty icon, so the row simply shows
  // none.
  if (mark < 0 || mark > 5) return {};
  // Mark 0 is the plain person; the others are coloured tags the user gives meaning to.
  static const QColor kColors[6] = {QColor(0x80, 0x80, 0x80), QColor(0xD0, 0x30, 0x30), QColor(0x30, 0x70, 0xD0),
                                    QColor(0x30, 0xA0, 0x40), QColor(0xE0, 0x90, 0x10), QColor(0x90, 0x40, 0xB0)};
  QPixmap pixmap(16, 16);
  // A new pixmap has undefined content, so it is cleared before the figure is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(kColors[mark].darker(140));
  p.setBrush(kColors[mark]);
  p.drawEllipse(QRectF(5, 1.5, 6, 6));                    // head
  p.drawRoundedRect(QRectF(2.5, 8.5, 11, 6.5), 3, 3);     // shoulders
  return QIcon(pixmap);
}

QIcon AddressNodeIcon(int image) {
  const QStyle* style = QApplication::style();
  // Image 0 is the account at the root of the tree; the pages use 1.
  return style->standardIcon(image == 0 ? QStyle::SP_DirHomeIcon : QStyle::SP_FileIcon);
}

void RegisterMainAppData(QObject* mainWindow, const TAppData* appData) {
  // A later registration replaces the earlier one.
  gMainWindow = mainWindow;
  gMainAppData = appData;
}

// The QPointer turns null by itself when the window is destroyed, so after that callers get null
// rather than a stale pointer.
const TAppData* MainAppData() { return gMainWindow ? gMainAppData : nullptr; }

QString BadPageNameMessage() { return Q8(u8"このページ名は使えません"); }

// Builds the actions from one table, then the menu, the two panes and the page tree, and selects
// the root last. The pages are those under dataRoot/account, while the window size comes from the
// form's own TAppData on dataRoot.
TAddressBookForm::TAddressBookForm(QWidget* owner, const AnsiString& dataRoot, const AnsiString& account)
    : QDialog(owner),
      FPages(dataRoot + "/" + account),
      FAppData(std::make_unique<TAppData>(dataRoot)),
      FAccount(account) {
  setObjectName(QStringLiteral("AddressBookForm"));
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  setWindowTitle(Q8(u8"アドレス帳 [") + tv::ToQ(account) + "]");

  struct Row {
    // A pointer to member, so that one loop can fill the named action fields which the menus use
    // further down.
    QAction* TAddressBookForm::*Member;
    const char* Name;
    const char8_t* Caption;
    const char* Key;
    const char8_t* Hint;
    // Null for Close1, which is connected on its own because done takes an argument.
    void (TAddressBookForm::*Handler)();
  };
  const Row rows[] = {
      {&TAddressBookForm::P1, "P1", u8"ページ追加 (&P)...", "", u8"新規ページを追加します", &TAddressBookForm::P1Click},
      {&TAddressBookForm::D1, "D1", u8"ページ削除 (&D)", "", u8"現在のページを削除します", &TAddressBookForm::D1Click},
      {&TAddressBookForm::A1, "A1", u8"アドレス追加 (&A)...", "Ctrl+A", u8"新規アドレスを追加します",
       &TAddressBookForm::A1Click},
      {&TAddressBookForm::E1, "E1", u8"アドレス編集 (&E)...", "Return", u8"選択アドレスを再編集します",
       &TAddressBookForm::E1Click},
      {&TAddressBookForm::X1, "X1", u8"アドレス削除 (&Z)", "Del", u8"選択アドレスを削除します", &TAddressBookForm::X1Click},
      {&TAddressBookForm::URL1, "URL1", u8"関連 URL を開く (&U)", "F5", u8"関連 URL をブラウザで開きます",
       &TAddressBookForm::URL1Click},
      {&TAddressBookForm::Close1, "Close1", u8"閉じる (&X)", "Alt+F4", u8"閉じます", nullptr},
      {&TAddressBookForm::Help2, "Help2", u8"ヘルプ (&H)...", "", u8"この項目のヘルプを開きます",
       &TAddressBookForm::Help2Click},
  };
  SB = new QStatusBar(this);
  SB->setObjectName(QStringLiteral("SB"));
  SB->setSizeGripEnabled(false);
  for (const Row& row : rows) {
    auto* a = new QAction(Q8(row.Caption), this);
    a->setObjectName(QString::fromLatin1(row.Name));
    a->setStatusTip(Q8(row.Hint));
    if (*row.Key) {
      a->setShortcut(QKeySequence(QString::fromLatin1(row.Key)));
      // Together with addAction on the form, this lets the keys work wherever the focus is in the
      // window, with the menu closed.
      a->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(a);
    connect(a, &QAction::hovered, this, [this, a] { SB->showMessage(a->statusTip()); });
    if (row.Handler) connect(a, &QAction::triggered, this, [this, h = row.Handler] { (this->*h)(); });
    this->*(row.Member) = a;
  }
  // A second Enter key: the one of the number pad.
  E1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  // Closing through done saves the changed page and the window size.
  connect(Close1, &QAction::triggered, this, [this] { done(QDialog::Rejected); });

  MainMenu = new QMenuBar(this);
  QMenu* file = MainMenu->addMenu(Q8(u8"ファイル (&F)"));
  file->addActions({P1, D1});
  file->addSeparator();
  file->addActions({A1, E1, X1});
  file->addSeparator();
  file->addAction(URL1);
  file->addSeparator();
  file->addAction(Close1);
  QMenu* help = MainMenu->addMenu(Q8(u8"ヘルプ (&H)"));
  help->addAction(Help2);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  TV = new QTreeWidget(splitter);
  TV->setObjectName(QStringLiteral("TV"));
  TV->setHeaderHidden(true);
  TV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TV->setContextMenuPolicy(Qt::PreventContextMenu);
  LV = new QTreeWidget(splitter);
  LV->setObjectName(QStringLiteral("LV"));
  LV->setRootIsDecorated(false);
  // Spares Qt from measuring every row, which matters on long pages.
  LV->setUniformRowHeights(true);
  LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // SelectedRow takes the first selected item, so there must not be more than one.
  LV->setSelectionMode(QAbstractItemView::SingleSelection);
  LV->setSelectionBehavior(QAbstractItemView::SelectRows);
  LV->setAllColumnsShowFocus(true);
  LV->setHeaderLabels({Q8(u8"名前"), Q8(u8"アドレス"), Q8(u8"備考"), Q8(u8"関連 URL"), Q8(u8"敬称")});
  // Only the first four of the five columns get a width; the last one stretches to fill the view.
  for (int c = 0; c < 4; ++c) LV->header()->resizeSection(c, 100);
  splitter->addWidget(TV);
  splitter->addWidget(LV);
  // Extra width goes to the entry list, and the tree keeps its size.
  splitter->setStretchFactor(1, 1);
  // 185 + 375 is 560, the default window width.
  splitter->setSizes({185, 375});

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(splitter, 1);
  layout->addWidget(SB);

  // Reads back what done stored; on first use the window is 560 by 260.
  resize(FAppData->ReadIniInteger("AddressBook", "Width", 560), FAppData->ReadIniInteger("AddressBook", "Height", 260));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    // The available area leaves out the space taken by task bars and the like.
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }

  RootNode = new QTreeWidgetItem(TV, {tv::ToQ(account)});
  RootNode->setIcon(0, AddressNodeIcon(0));
  for (const AnsiString& page : FPages.List()) {
    auto* node = new QTreeWidgetItem(RootNode, {tv::ToQ(page)});
    node->setIcon(0, AddressNodeIcon(1));
    // The page name is kept as its original bytes, so file operations do not depend on converting
    // the displayed text back.
    node->setData(0, Qt::UserRole, QByteArray::fromStdString(page));
  }
  RootNode->setExpanded(true);
  // Connected after the tree is filled, so that TVChange first runs for the selection of the root
  // below.
  connect(TV, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TVChange(current); });
  connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] { E1Click(); });
  TV->setCurrentItem(RootNode);
}

// Saves nothing itself; changed entries are written from TVChange or done.
TAddressBookForm::~TAddressBookForm() = default;

// ---- pages ----

QTreeWidgetItem* TAddressBookForm::PageNode(const AnsiString& name) const {
  // Compares the stored bytes, not the caption. Pages are direct children of the root, so one
  // level is enough.
  for (int i = 0; i < RootNode->childCount(); ++i)
    if (RootNode->child(i)->data(0, Qt::UserRole).toByteArray().toStdString() == name) return RootNode->child(i);
  return nullptr;
}

// Writes the shown page if it has changes and reports a failed write with the file's path.
// FShownPage and FEntries must still belong to the page being left, so callers run this before
// they clear or replace them.
void TAddressBookForm::LeavePage() {
  if (!FShownPage.empty() && FModified && !FPages.Write(FShownPage, FEntries))
    (void)tv::MessageBox(this, Q8(u8"アドレス帳に書き込めません") + "\r" + tv::ToQ(FPages.PathOf(FShownPage)),
                         QStringLiteral("err"), tv::TMsgDlgType::mtError, tv::mbOK);
  FModified = false;
}

void TAddressBookForm::TVChange(QTreeWidgetItem* current) {
  // Must come first: once FShownPage is cleared, the changes of the old page could no longer be
  // written.
  LeavePage();
  FShownPage.clear();
  FEntries.clear();
  LV->clear();
  // The root is no page: it shows nothing, and what is added needs a page.
  if (!current || current == RootNode) return;
  ShowPage(current->data(0, Qt::UserRole).toByteArray().toStdString());
}

void TAddressBookForm::ShowPage(const AnsiString& name) {
  FShownPage = name;
  // When the page cannot be read, FEntries stays as TVChange left it, empty, and the list shows no
  // rows.
  if (std::optional<std::vector<TAddressEntry>> entries = FPages.Read(name)) FEntries = std::move(*entries);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(FEntries.size()));
  for (const TAddressEntry& e : FEntries) {
    auto* row = new QTreeWidgetItem;
    FillRow(row, e);
    rows.push_back(row);
  }
  // Added in one call, in the order of FEntries, so that row numbers and entry indexes agree.
  LV->addTopLevelItems(rows);
}

void TAddressBookForm::FillRow(QTreeWidgetItem* row, const TAddressEntry& e) {
  // The column order must match the header labels set in the constructor. EditEntry also calls
  // this on an existing row, so every column is set each time.
  row->setText(0, tv::ToQ(e.Name));
  row->setText(1, tv::ToQ(e.Address));
  row->setText(2, tv::ToQ(e.Notes));
  row->setText(3, tv::ToQ(e.Url));
  row->setText(4, tv::ToQ(e.Title));
  row->setIcon(0, AddressMarkIcon(e.Mark));
}

void TAddressBookForm::P1Click() {
  QString text;
  if (!tv::InputQuery(Q8(u8"新規ページ作成"), Q8(u8"新規ページ名を入力してください"), text)) return;
  bool substituted = false;
  // Page names are kept in the system code page; substituted tells that the typed name has
  // characters it lacks.
  const AnsiString name = tv::FromWide(tv::kSystemCodePage, text.toStdU16String(), &substituted);
  AnsiString existing;
  // A name with substituted characters is refused before Add sees it, since the page would get a
  // different name from the one typed.
  const auto result = substituted ? TAddressBookPages::TAddResult::arBadName : FPages.Add(name, &existing);
  switch (result) {
    case TAddressBookPages::TAddResult::arAdded: {
      // The new page goes to the end of the tree and is not selected, so the page on view stays.
      auto* node = new QTreeWidgetItem(RootNode, {tv::ToQ(name)});
      node->setIcon(0, AddressNodeIcon(1));
      node->setData(0, Qt::UserRole, QByteArray::fromStdString(name));
      break;
    }
    case TAddressBookPages::TAddResult::arExists:
      // The page is there already: show it rather than empty it.
      if (QTreeWidgetItem* node = PageNode(existing)) TV->setCurrentItem(node);
      break;
    case TAddressBookPages::TAddResult::arBadName:
    case TAddressBookPages::TAddResult::arFailed:
      (void)tv::MessageBox(this, BadPageNameMessage(), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
      break;
  }
}

void TAddressBookForm::D1Click() {
  QTreeWidgetItem* node = TV->currentItem();
  if (!node) return;
  // The root stands for the account and has no page file behind it.
  if (node == RootNode) {
    (void)tv::MessageBox(this, Q8(u8"これは削除できません"), Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtError, tv::mbOK);
    return;
  }
  if (tv::MessageBox(this, Q8(u8"削除してもいいですか？"), Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtInformation,
                     tv::mbOK | tv::mbCancel) != tv::mrOk)
    return;
  const AnsiString name = node->data(0, Qt::UserRole).toByteArray().toStdString();
  // When the page is missing or cannot be deleted, the tree and the shown entries stay as they
  // are.
  if (!FPages.Exists(name) || !FPages.Delete(name)) return;
  // The page is gone: nothing of it is written when the selection moves on.
  FShownPage.clear();
  FEntries.clear();
  FModified = false;
  LV->clear();
  // Comes last, because removing the current node can select another and run TVChange, which by
  // then finds nothing to save.
  delete node;
}

// ---- entries ----

int TAddressBookForm::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = LV->selectedItems();
  // -1 means no selection, which the handlers test before they index FEntries.
  return selected.isEmpty() ? -1 : LV->indexOfTopLevelItem(selected.front());
}

void TAddressBookForm::A1Click() {
  if (FShownPage.empty()) {
    (void)tv::MessageBox(this, Q8(u8"登録するページを選択してください"), Q8(u8"TARVO☆VOSK"),
                         tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  // Drops the old selection, since the new entry goes in at the top and moves every row down by
  // one.
  LV->clearSelection();
  EditEntry(-1);
}

void TAddressBookForm::E1Click() {
  const int row = SelectedRow();
  if (row >= 0) EditEntry(row);
}

// Edits entry row, or makes a new one when row is negative. The editor works on its own copy, so
// cancelling leaves list and entries untouched.
void TAddressBookForm::EditEntry(int row) {
  TAddressEditForm editor(this, row >= 0);
  if (row >= 0) editor.SetEntry(FEntries[static_cast<std::size_t>(row)]);
  if (tv::ShowModal(editor) != QDialog::Accepted) return;
  const TAddressEntry entry = editor.Entry();
  if (row >= 0) {
    FEntries[static_cast<std::size_t>(row)] = entry;
    FillRow(LV->topLevelItem(row), entry);
  } else {
    // New entries go to the front of FEntries and to row 0 of the list, which keeps the two in
    // step.
    FEntries.insert(FEntries.begin(), entry);
    auto* item = new QTreeWidgetItem;
    FillRow(item, entry);
    LV->insertTopLevelItem(0, item);
  }
  // Only marks the page; the file is written by the next LeavePage.
  FModified = true;
}

void TAddressBookForm::X1Click() {
  const int row = SelectedRow();
  if (row < 0) return;
  if (tv::MessageBox(this, Q8(u8"このアドレスを削除してもいいですか?"), Q8(u8"TARVO☆VOSK"),
                     tv::TMsgDlgType::mtInformation, tv::mbYes | tv::mbNo) != tv::mrYes)
    return;
  // The same row leaves both FEntries and the list; removing just one would make later edits hit
  // the wrong entry.
  FEntries.erase(FEntries.begin() + row);
  // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
  delete LV->takeTopLevelItem(row);
  FModified = true;
}

void TAddressBookForm::URL1Click() {
  const int row = SelectedRow();
  if (row < 0) return;
  const AnsiString& url = FEntries[static_cast<std::size_t>(row)].Url;
  // An entry without a URL is passed over silently.
  if (url.empty()) return;
  // One argument to the desktop's opener, never through a shell.
  if (OnOpenDocument)
    (void)OnOpenDocument(url);
  else
    (void)tv::OpenDocument(url);
}

void TAddressBookForm::Help2Click() { (void)tv::OpenHelp(tv::kProgramHelpFile, 63); }

// Closing by Esc or the window's close button also ends up here, through QDialog's reject, so this
// is the one place that saves on closing.
void TAddressBookForm::done(int result) {
  if (!FClosed) {
    // Set before the saving starts, so that another call arriving while LeavePage shows its
    // message does not save a second time.
    FClosed = true;
    LeavePage();
    // The constructor reads these two values for the next window.
    FAppData->WriteIniInteger("AddressBook", "Width", width());
    FAppData->WriteIniInteger("AddressBook", "Height", height());
  }
  QDialog::done(result);
}
