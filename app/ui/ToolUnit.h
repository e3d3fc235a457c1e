// The tool dialogs: the list of registered tools, the entry of one tool, and the free-form run dialog.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>

#include "app/AppExecute.h"
#include "platform/core/Strings.h"

class QComboBox;
class QKeySequenceEdit;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAppData;
class TFilePathEdit;

// The nine placeholders in menu order (Tags 0-8) and their captions.
[[nodiscard]] QMenu* MakePlaceholderMenu(QWidget* parent, const std::function<void(const AnsiString&)>& insert);

class TToolListForm : public QDialog {
  Q_OBJECT
public:
  explicit TToolListForm(TAppData& appData, QWidget* parent = nullptr);

  QTreeWidget* ListView = nullptr;
  QPushButton *BTN_ADD = nullptr, *BTN_REF = nullptr, *BTN_DEL = nullptr, *BTN_OK = nullptr, *BTN_CANCEL = nullptr,
              *BB_Help = nullptr;

  void FormCreate();
  void BTN_ADDClick();
  void BTN_REFClick();
  void BTN_DELClick();
  void BTN_OKClick();
  void BTN_CANCELClick();
  void BB_HelpClick();
  // The row of a record and back.
  void SetRow(QTreeWidgetItem* row, const TToolRecord& record);
  [[nodiscard]] static TToolRecord RecordOf(const QTreeWidgetItem* row);

private:
  TAppData& FAppData;
};

class TToolEditForm : public QDialog {
  Q_OBJECT
public:
  // mode 1 edits the list's selected row, 0 adds a row at the top.
  TToolEditForm(TToolListForm& list, int mode, QWidget* parent = nullptr);

  QLineEdit* EDIT_TITLE = nullptr;
  TFilePathEdit *FE_PROGRAM = nullptr, *EDIT_COMMAND = nullptr, *FE_Directory = nullptr;
  QKeySequenceEdit* HK_HK = nullptr;
  QListWidget* CLB = nullptr;
  QMenu* PM = nullptr;
  QPushButton *BTN_OK = nullptr, *BTN_CANCEL = nullptr, *BB_Help = nullptr;

  [[nodiscard]] bool ValidateToolInput();
  void BTN_OKClick();
  void BTN_CANCELClick();
  void BB_HelpClick();
  void Load(const TToolRecord& record);
  [[nodiscard]] TToolRecord Record() const;

private:
  TToolListForm& FList;
  int FMode;
};

class TToolExecuteForm : public QDialog {
  Q_OBJECT
public:
  // expand: the opener's placeholder expansion ("Read": the main window's; "Write": the compose window's).
  TToolExecuteForm(TAppData& appData, const AnsiString& mode, std::function<AnsiString(const AnsiString&)> expand,
                   QWidget* parent = nullptr);

  QComboBox *CB_EXE = nullptr, *CB_COMMAND = nullptr;
  QPushButton *BTN_EXE = nullptr, *BTN_COMMAND = nullptr, *BTN_OK = nullptr, *BTN_CANCEL = nullptr;
  QMenu* PM = nullptr;

  void FormCreate();
  void BTN_EXEClick();
  void BTN_COMMANDClick();
  void BTN_OKClick();
  void BTN_CANCELClick();
  [[nodiscard]] const AnsiString& Mode() const { return FMode; }

  // Tests: how the program is started (program, arguments; returns whether it started).
  std::function<bool(const AnsiString&, const std::vector<AnsiString>&)> OnStart;

private:
  TAppData& FAppData;
  AnsiString FMode;
  std::function<AnsiString(const AnsiString&)> FExpand;
};
