// The address-book window: the pages of the main window's current account as a tree, the entries of the
// selected page as a list; pages and entries are added, edited and deleted here.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>

#include "compose/AddressBook.h"
#include "platform/core/Strings.h"

class QAction;
class QMenuBar;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;
class TAppData;

// The images of the address-book windows: the six marks (0 to 5; others draw nothing) and the tree's two
// (0 the account, 1 a page).
[[nodiscard]] QIcon AddressMarkIcon(int mark);
[[nodiscard]] QIcon AddressNodeIcon(int image);

// The main window's run-time object. The address-book window and the add-sender dialog show its account also
// when a compose window opens them; the main window registers itself (mainWindow's life bounds the pointer).
void RegisterMainAppData(QObject* mainWindow, const TAppData* appData);
[[nodiscard]] const TAppData* MainAppData();

// The message and caption of a page name the file system cannot take as one file of the account directory.
[[nodiscard]] QString BadPageNameMessage();

class TAddressBookForm : public QDialog {
  Q_OBJECT
public:
  // dataRoot without trailing "/"; the pages are those of dataRoot/account.
  TAddressBookForm(QWidget* owner, const AnsiString& dataRoot, const AnsiString& account);
  ~TAddressBookForm() override;

  QMenuBar* MainMenu = nullptr;
  QTreeWidget* TV = nullptr;
  QTreeWidget* LV = nullptr;
  QStatusBar* SB = nullptr;
  QTreeWidgetItem* RootNode = nullptr;
  QAction *P1 = nullptr, *D1 = nullptr, *A1 = nullptr, *E1 = nullptr, *X1 = nullptr, *URL1 = nullptr,
          *Close1 = nullptr, *Help2 = nullptr;

  void P1Click();
  void D1Click();
  void A1Click();
  void E1Click();
  void X1Click();
  void URL1Click();
  void Help2Click();

  // The entries of the page shown, in row order.
  [[nodiscard]] const std::vector<TAddressEntry>& Entries() const { return FEntries; }
  // The page shown; empty for the root or no selection.
  [[nodiscard]] const AnsiString& ShownPage() const { return FShownPage; }
  // Hands a URL to the desktop (tests record it).
  std::function<bool(const AnsiString& url)> OnOpenDocument;

  // Closing by any way writes the page shown (when it changed) and the window's size.
  void done(int result) override;

private:
  void TVChange(QTreeWidgetItem* current);
  // The page shown is written when it changed, before another is read.
  void LeavePage();
  void ShowPage(const AnsiString& name);
  void FillRow(QTreeWidgetItem* row, const TAddressEntry& e);
  [[nodiscard]] int SelectedRow() const;
  // Runs the entry editor; row -1 adds at the top.
  void EditEntry(int row);
  [[nodiscard]] QTreeWidgetItem* PageNode(const AnsiString& name) const;

  TAddressBookPages FPages;
  std::unique_ptr<TAppData> FAppData;
  AnsiString FAccount;
  AnsiString FShownPage;
  std::vector<TAddressEntry> FEntries;
  bool FModified = false;
  bool FClosed = false;
};
