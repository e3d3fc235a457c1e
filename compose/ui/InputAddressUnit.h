// The address picker: fills To, Cc and Bcc of one compose window from the pages of that window's account.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QDialog>

#include "compose/AddressBook.h"
#include "platform/core/Strings.h"

class QAction;
class QActionGroup;
class QLabel;
class QListWidget;
class QMenuBar;
class QMimeData;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAppData;
class TComposeModel;

class TInputAddressForm : public QDialog {
  Q_OBJECT
public:
  // The drag data of the entry list: the form's identity, so that a list takes only its own picker's drags.
  static constexpr const char* kEntryRowsMimeType = "application/x-tarvo-address-rows";

  // model: the compose window's fields; its three recipient texts are replaced when the picker closes.
  TInputAddressForm(QWidget* owner, TComposeModel& model);
  ~TInputAddressForm() override;

  QMenuBar* MainMenu = nullptr;
  QTreeWidget* TV = nullptr;
  QTreeWidget* LV = nullptr;
  QListWidget *LB_TO = nullptr, *LB_CC = nullptr, *LB_BCC = nullptr;
  QToolButton *BTN_TO = nullptr, *BTN_CC = nullptr, *BTN_BCC = nullptr;
  QToolButton *BTN_TO_DEL = nullptr, *BTN_CC_DEL = nullptr, *BTN_BCC_DEL = nullptr;
  std::array<QLabel*, 5> SB{};
  std::array<QAction*, 8> No{};  // No0 to No7
  QAction* Exit2 = nullptr;
  QTreeWidgetItem* RootNode = nullptr;

  [[nodiscard]] int Notation() const { return FNotation; }
  [[nodiscard]] int SortState() const { return FSortState; }
  // The list of a tag: 0 To, 1 Cc, 2 Bcc.
  [[nodiscard]] QListWidget* ListOf(int tag) const;

  void TVChange(QTreeWidgetItem* current);
  void LVColumnClick(int column);
  void BTN_TOClick(int tag);
  void BTN_TO_DELClick(int tag);
  [[nodiscard]] bool LB_TODragOver(const QMimeData* data) const;
  void LB_TODragDrop(int tag);
  void No0Click(int tag);
  void UpdateCounts();

  // Closing by any way hands the three lists back and writes the size and notation.
  void done(int result) override;

private:
  void FillList(QListWidget* list, const WideString& text);
  void ShowEntries();
  [[nodiscard]] std::vector<WideString> Items(const QListWidget* list) const;

  TComposeModel& FModel;
  std::unique_ptr<TAppData> FAppData;
  TAddressBookPages FPages;
  std::vector<TAddressEntry> FEntries;  // in row order
  int FSortState = 0;
  int FNotation = 0;
  bool FClosed = false;
};
