// The sorting rules dialog: the account's rule list, its edits and the folder tree to pick a target from.
#pragma once

#include <QDialog>

#include "app/Furiwake.h"
#include "platform/core/Strings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

class TFuriwakeForm : public QDialog {
  Q_OBJECT
public:
  // account: the current account, whose furiwake.dat the dialog edits.
  TFuriwakeForm(const TAppData& appData, AnsiString account, QWidget* parent = nullptr);

  QTreeWidget* LV = nullptr;
  QComboBox* LE_FIELD = nullptr;
  QLineEdit* LE_STRING = nullptr;
  QLineEdit* LE_MOVE = nullptr;
  QTreeWidget* TV = nullptr;
  QPushButton* BTN_TREE = nullptr;
  QToolButton* BB_TRASH = nullptr;
  QPushButton *BTN_ADD = nullptr, *BTN_REPLACE = nullptr, *BTN_REF = nullptr, *BTN_DELETE = nullptr;
  QCheckBox* CB_READ = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  void FormCreate();
  void FormShow();
  void BTN_ADDClick();
  void BTN_REPLACEClick();
  void BTN_REFClick();
  void BTN_DELETEClick();
  void BTN_TREEClick();
  void BB_TRASHClick();
  void BTN_OKClick();
  void BTN_CANCELClick();
  void BB_HelpClick();

  // The selected node's text and its ancestors', root first, joined with "\".
  [[nodiscard]] AnsiString GetNodeFolderPath() const;
  [[nodiscard]] const std::vector<TFuriwakeRule>& Rules() const { return FRules.Rules; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The three edits as a rule; false (with the message and the focus) when one is empty.
  [[nodiscard]] bool ValidateRuleInput(TFuriwakeRule& rule);
  [[nodiscard]] int SelectedRow() const;
  void FillList(int select);
  void AddFolderNodes(QTreeWidgetItem* parent, const AnsiString& dir);

  const TAppData& FAppData;
  AnsiString FAccount;
  TFuriwakeRuleList FRules;
};
