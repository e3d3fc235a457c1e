// The macro entries of the section "Macro": the list dialog that edits and writes them and the entry dialog
// for one of them.
#pragma once

#include <QDialog>

#include "platform/core/Strings.h"

class QKeySequenceEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class TFilePathEdit;

class TMacroListForm : public QDialog {
  Q_OBJECT
public:
  TMacroListForm(QWidget* owner, const AnsiString& iniFileName);
  ~TMacroListForm() override;

  QTreeWidget* ListView = nullptr;
  QPushButton *BTN_ADD = nullptr, *BTN_REF = nullptr, *BTN_DEL = nullptr, *BTN_OK = nullptr, *BTN_CANCEL = nullptr;

  void FormCreate();
  void BTN_ADDClick();
  void BTN_REFClick();
  void BTN_DELClick();
  // Erases the section and writes every row in list order, in one save; closes.
  void BTN_OKClick();
  void BTN_CANCELClick();

  // Columns: title, source, main menu, compose menu, shortcut.
  static constexpr int kColumns = 5;
  // Where the entry dialog looks for a source that names no file yet; empty: wherever the dialog likes.
  AnsiString MacroDir;

private:
  AnsiString FIniFileName;
};

// The list dialog while it is shown (the entry dialog reaches the list through it).
extern TMacroListForm* MacroListForm;

class TMacroSetForm : public QDialog {
  Q_OBJECT
public:
  explicit TMacroSetForm(QWidget* owner);

  QLineEdit* EDIT_TITLE = nullptr;
  TFilePathEdit* FE_PROGRAM = nullptr;
  QKeySequenceEdit* HK_HK = nullptr;
  QListWidget* CLB = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_CANCEL = nullptr;
  // Edits the list's selected row (else adds a row at the top).
  bool EditExisting = false;
  // Where the source's reference button starts when the source names no file or folder.
  AnsiString MacroDir;

  // Fills the fields from the list's selected row.
  void LoadRow();
  [[nodiscard]] bool CheckInput();
  void BTN_OKClick();
  void BTN_CANCELClick();
};

// Shows the list dialog modally over owner for the settings file iniFileName; sources are looked for in
// macroDir.
void ShowMacroList(QWidget* owner, const AnsiString& iniFileName, const AnsiString& macroDir);
