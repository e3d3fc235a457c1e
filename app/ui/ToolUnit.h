// External tools: the tool list and tool entry dialogs over the section "Tool", the free-form run dialog with
// its histories (section "ExternalTool"), and the start of a registered tool. The main window and the compose
// window both use them.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "platform/core/IniFile.h"
#include "platform/core/Strings.h"

class QComboBox;
class QKeySequenceEdit;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;
class TFilePathEdit;

// Expands the placeholders of one argument or program path (TAppData::ExpandPathMacros in the main window,
// the compose window's own expansion there).
using TCommandExpander = std::function<AnsiString(const AnsiString& text)>;

// The captions of the nine placeholder items, in Tag order, and the placeholder each appends.
struct TToolPlaceholder {
  const char* Placeholder;
  const char8_t* Caption;
};
[[nodiscard]] const std::vector<TToolPlaceholder>& ToolPlaceholders();

// Starts a tool: program and command line expanded by expand (the command line split first, so a value
// stays one argument), in directory as stored. A missing program or a failed start shows "起動できません";
// then false.
bool RunToolCommand(QWidget* owner, const AnsiString& program, const AnsiString& commandLine,
                    const AnsiString& directory, const TCommandExpander& expand);
// Starts tool n of the section "Tool" of iniFileName (read at this moment).
bool RunRegisteredTool(QWidget* owner, const AnsiString& iniFileName, int n, const TCommandExpander& expand);

class TToolListForm : public QDialog {
  Q_OBJECT
public:
  TToolListForm(QWidget* owner, const AnsiString& iniFileName);

  QTreeWidget* ListView = nullptr;
  QPushButton *BTN_ADD = nullptr, *BTN_REF = nullptr, *BTN_DEL = nullptr, *BTN_OK = nullptr,
              *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  void FormCreate();
  void BTN_ADDClick();
  void BTN_REFClick();
  void BTN_DELClick();
  // Writes the section from the rows in one save and closes.
  void BTN_OKClick();
  void BTN_CANCELClick();
  void BB_HelpClick();

  // Columns: title, program, command line, directory, MainMenu, WriteMenu, StartUp, ListSelect, shortcut.
  static constexpr int kColumns = 9;

private:
  AnsiString FIniFileName;
};

class TToolEditForm : public QDialog {
  Q_OBJECT
public:
  // editFlag 1 edits the list's selected row, 0 adds a row at the top.
  TToolEditForm(TToolListForm* list, int editFlag);

  QLineEdit* EDIT_TITLE = nullptr;
  TFilePathEdit* FE_PROGRAM = nullptr;
  TFilePathEdit* EDIT_COMMAND = nullptr;
  TFilePathEdit* FE_Directory = nullptr;
  QKeySequenceEdit* HK_HK = nullptr;
  QListWidget* CLB = nullptr;
  QMenu* PM = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  // Fills the fields from the list's selected row.
  void LoadRow();
  [[nodiscard]] bool ValidateToolInput();
  void BTN_OKClick();
  void BTN_CANCELClick();
  void WQ1Click(int tag);
  void BB_HelpClick();

private:
  TToolListForm* FList;
  int FEditFlag;
};

class TToolExecuteForm : public QDialog {
  Q_OBJECT
public:
  // mode "Read" (the main window) or "Write" (a compose window); expand is the opener's expansion.
  TToolExecuteForm(QWidget* owner, const AnsiString& iniFileName, const AnsiString& mode, TCommandExpander expand);

  QComboBox *CB_EXE = nullptr, *CB_COMMAND = nullptr;
  QPushButton *BTN_EXE = nullptr, *BTN_COMMAND = nullptr, *BTN_OK = nullptr, *BTN_CANCEL = nullptr;
  QMenu* PM = nullptr;

  void FormCreate();
  void BTN_EXEClick();
  void BTN_COMMANDClick();
  void WQ1Click(int tag);
  // Starts the program; on success stores the histories and closes, else "起動できません" and stays open.
  void BTN_OKClick();
  void BTN_CANCELClick();

  [[nodiscard]] const AnsiString& Mode() const { return FMode; }

private:
  AnsiString FIniFileName;
  AnsiString FMode;
  TCommandExpander FExpand;
};
