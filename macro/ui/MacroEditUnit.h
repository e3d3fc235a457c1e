// The macro editor window: open, edit and save a macro source file (CP932, CR LF) in an editor set up for
// the macro language; its display settings come from the section "MacroEditor".
#pragma once

#include <vector>

#include <QDialog>

#include "macro/MacroFile.h"
#include "platform/core/Strings.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QToolBar;
class TTextEditorEx;

class TMacroEditForm : public QDialog {
  Q_OBJECT
public:
  TMacroEditForm(QWidget* owner, const AnsiString& iniFileName);

  QMenuBar* MainMenu = nullptr;
  QToolBar* ToolBar = nullptr;
  TTextEditorEx* TTextEditor = nullptr;
  QLabel *StatusPanel0 = nullptr, *StatusPanel1 = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction *ActionOpenFile = nullptr, *ActionFileSave = nullptr, *ActionCut = nullptr, *ActionCopy = nullptr,
          *ActionPaste = nullptr, *C2 = nullptr, *Help1 = nullptr, *MacroHelp1 = nullptr, *About1 = nullptr;

  AnsiString MacroName;
  AnsiString MacroPath;
  // Where the open and save dialogs start (the data folder's macros); empty: wherever the dialog likes.
  AnsiString MacroDir;

  void FormCreate();
  // Applies the section "MacroEditor"; a field that does not convert takes its default.
  void ApplyEditorSettings();
  void ActionOpenFileExecute();
  // Throws Exception when the file cannot be written, and the silent abort when the user does not let characters of
  // the file be replaced (nothing changes then).
  void ActionFileSaveExecute();
  void ActionCutExecute();
  void ActionCopyExecute();
  void ActionPasteExecute();
  void FormCloseQuery(bool& canClose);
  void TTextEditorChange();
  void TTextEditorCaretMoved();
  void C2Click();
  void Help1Click();
  void MacroHelp1Click();
  void About1Click();

  [[nodiscard]] const AnsiString& IniFileName() const { return FIniFileName; }

public slots:
  void reject() override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void SetTitle(bool modified);
  // The save dialog; empty when cancelled.
  [[nodiscard]] AnsiString AskSaveName();
  // The text in the encoding and with the line ends of the file it came from. Characters of that file that the
  // text holds as "?" or a look-alike are written so only when the user agrees; otherwise the command stops (silent
  // abort).
  void WriteText(const AnsiString& path);
  void TakeName(const AnsiString& path);

  AnsiString FIniFileName;
  TMacroFileEncoding FEncoding = TMacroFileEncoding::CP932;
  TMacroLineBreak FLineBreak = TMacroLineBreak::CrLf;
  // Characters of the file opened that the text holds as "?" or a look-alike, until a save writes them so.
  QString FReplaced;
};

// The key words the macro editor colours.
[[nodiscard]] const std::vector<const char*>& MacroKeyWords();

// Shows the editor modally over owner; its file dialogs start in macroDir.
void ShowMacroEditor(QWidget* owner, const AnsiString& iniFileName, const AnsiString& macroDir);
