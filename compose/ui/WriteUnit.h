// The compose window: a modeless window in which the user writes one mail; several may be open at once.
// Its fields and their logic live in the compose model; the window wires widgets and commands to it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>

#include "compose/ComposeModel.h"
#include "compose/ComposeSender.h"
#include "compose/ui/HeaderFieldEdit.h"
#include "platform/core/Process.h"
#include "platform/core/Strings.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class QTimer;
class QToolBar;
class QWidget;
class TMailHighlighter;
class TTextEditorEx;

// Services of the main window that the compose window uses without linking it.
struct TWriteFormHooks {
  std::function<void(QWidget* owner)> ToolConfig;   // the tool-list dialog
  std::function<void(QWidget* owner)> ToolExecute;  // the tool-execution dialog in its "Write" mode
  std::function<void(QWidget* owner)> VersionShow;  // the version dialog
  std::function<void()> MacroConfig;                // the main window's macro settings command
  // Macro entry points; empty until the macro side registers them (the items stay disabled).
  std::function<void(QWidget* form, const AnsiString& fileName)> RunMacroFile;
  std::function<void(QWidget* owner)> MacroEdit;
};

class TTarvoVoskWriteForm : public QMainWindow, private IComposeEditor {
  Q_OBJECT
public:
  // Builds the window for params.Mode; raises when the source mail exists but cannot be read (nothing is
  // left behind then). The window deletes itself when closed.
  TTarvoVoskWriteForm(QWidget* owner, const TComposeParams& params, TWriteFormHooks hooks = {});
  ~TTarvoVoskWriteForm() override;

  // ---- Components ------------------------------------------------------------------------------------
  QWidget* HeaderPanel = nullptr;
  THeaderFieldEdit* EDIT_Subject = nullptr;
  THeaderFieldEdit* EDIT_TO = nullptr;
  QPushButton* SB_TO = nullptr;
  TTextEditorEx* TTextEditor = nullptr;
  std::unique_ptr<TMailHighlighter> MailF;
  std::array<QLabel*, 7> StatusPanels{};
  QMenu* MPopup = nullptr;
  QMenu *MM_File = nullptr, *MM_Edit = nullptr, *MM_Address = nullptr, *MM_Tool = nullptr,
        *MM_Find = nullptr, *MM_ExtTool = nullptr, *MM_Macro = nullptr, *MM_Config = nullptr,
        *MM_Help = nullptr;
  QToolBar* MailToolBar = nullptr;  // "メール作成"
  QToolBar* EditToolBar = nullptr;  // "編集"

  // ---- Actions (one table) ---------------------------------------------------------------------------
  QAction *AllClearAction = nullptr, *CutAction = nullptr, *CopyAction = nullptr, *PasteAction = nullptr,
          *QuotedPasteAction = nullptr, *UndoAction = nullptr, *RepeatAction = nullptr,
          *ActionDelete = nullptr, *ActionSelectALL = nullptr, *ActionDateTime = nullptr,
          *ActionFindStr = nullptr, *ActionFindNext = nullptr, *ActionFindForward = nullptr,
          *SendBoxSaveAction = nullptr, *DraftBoxSaveAction = nullptr, *MailSendAction = nullptr,
          *ExtEditAction = nullptr, *ExtLoadAction = nullptr, *AttachAction = nullptr,
          *ActionInputAddress = nullptr, *ActionAddressEditShow = nullptr, *ActionSignatureShow = nullptr,
          *ActionHeaderFieldShow = nullptr, *ActionReplyToShow = nullptr, *ActionEncodeSet = nullptr,
          *ActionWarningSet = nullptr, *ActionBuiltinConfig = nullptr, *ActionExtEditerShow = nullptr,
          *ActionStayOnTop = nullptr, *ActionSaveToClose = nullptr, *ActionWordWrap = nullptr,
          *ActionZoom = nullptr, *ActionClose = nullptr, *ActionToolConfig = nullptr,
          *ActionToolExecute = nullptr, *ActionMacroEdit = nullptr, *ActionMacroExecute = nullptr,
          *ActionHelp = nullptr, *MM_VersionShow = nullptr, *MM_ThreadCut = nullptr, *MM_BCC = nullptr,
          *MM_MacroConfig = nullptr;
  [[nodiscard]] const std::vector<QAction*>& Actions() const { return FActions; }

  // ---- Model -----------------------------------------------------------------------------------------
  [[nodiscard]] TComposeModel& Model() { return *FModel; }
  // The window's own transfer components (designed defaults: SMTP port 25, POP3 port 110, keep mail).
  std::unique_ptr<TQelSmtp> SMTP;
  std::unique_ptr<TQelPop3> POP3;
  [[nodiscard]] TComposeSender& Sender() { return *FSender; }

  // ---- Handlers --------------------------------------------------------------------------------------
  void SB_TOClick();
  void ActionStayOnTopExecute();
  void ActionSaveToCloseExecute();
  void ActionCloseExecute();
  void SendBoxSaveActionExecute();
  void DraftBoxSaveActionExecute();
  void MailSendActionExecute();
  void ActionWarningSetExecute();
  // The address book (F7) on the main window's account, and the picker (Ctrl+F7) on this window's texts.
  void ActionAddressEditShowExecute();
  void ActionInputAddressExecute();
  void ActionBuiltinConfigExecute();
  void AttachActionExecute();
  void ActionHeaderFieldShowExecute();
  void ActionSignatureShowExecute();
  void ActionExtEditerShowExecute();
  void ActionEncodeSetExecute();
  void ActionFindStrExecute();
  // Every command that opens a dialog: drops the topmost state, runs the dialog, then re-applies it.
  void RunDialog(const std::function<void()>& dialog, bool reapplyTopmost = true);
  // Copies the model's fields into the widgets (recipient field, subject, panels).
  void ShowFields();
  // The main window renamed a folder or this window's account: the window follows it (caption included).
  void FolderRenamed(const AnsiString& oldDir, const AnsiString& newDir);

  // ---- Commands (WriteCommands.cpp) -----------------------------------------------------------------
  void AllClearActionExecute();
  void CutActionExecute();
  void CopyActionExecute();
  void PasteActionExecute();
  void QuotedPasteActionExecute();
  void UndoActionExecute();
  void RepeatActionExecute();
  void ActionDeleteExecute();
  void ActionSelectALLExecute();
  void ActionDateTimeExecute();
  void ActionFindNextExecute();
  void ActionFindForwardExecute();
  void ActionReplyToShowExecute();
  void ActionWordWrapExecute();
  void ExtEditActionExecute();
  void ExtLoadActionExecute();
  // The Tools and Macro submenus from sections "Tool" and "Macro" (the first items stay).
  void BuildToolMenus();
  void ToolMenuClick(int tag);
  [[nodiscard]] AnsiString ExpandCommandMacros(const AnsiString& text);
  void MacroMenuClick(int tag);
  void ActionMacroExecuteExecute();
  // True while the external editor runs and the window waits for it.
  [[nodiscard]] bool ExtEditWaiting() const { return FExtEditor != nullptr; }

  // ---- Text the body cannot hold (WriteCommands.cpp) ----------------------------------------------------
  // Asked before text with characters CP932 does not keep goes into the body: names them; true (they become "?"
  // or a look-alike) or false (nothing goes in).
  bool AcceptLostCharacters(const QString& text);
  // Before a store or a send, while "?" that stand for lost characters remain in the body as it is (or the
  // signature's macros would lose some): names them; false stops.
  bool ConfirmLostCharacters();
  // Once the window is up: names the characters the opening body lost (a quoted, forwarded or re-edited mail).
  void ShowOpeningLost();

  // Closing with changes since the opening or the last store asks: store as draft, discard or cancel, with the
  // window brought to the front and its mail named. True when the window may close.
  bool CloseQuery();
  // Rises every time a compose window is activated: the highest was in front last (0: never activated).
  [[nodiscard]] unsigned long long ActivationOrder() const noexcept { return FActivationOrder; }

  void SetStatusText(int panel, const QString& text);
  [[nodiscard]] QString StatusText(int panel) const;

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  // IComposeEditor
  [[nodiscard]] AnsiString GetEditorText() const override;
  void SetEditorText(const AnsiString& text) override;
  void ClearEditor() override;
  [[nodiscard]] TStandInList EditorStandIns() const override;
  void SetEditorStandIns(TStandInList standIns) override;

  void CreateActions();
  void CreateComponents();
  void CreateMenus();
  void CreateToolBars();
  void ApplyTopmost(bool on);
  void ConnectCommands();
  void ExtEditPoll();
  // Stores the mail; the caption follows the stem even when the store stops.
  void SaveTo(const AnsiString& folderDir, bool intoSendFolder);

  std::unique_ptr<TComposeModel> FModel;
  std::unique_ptr<TComposeSender> FSender;
  TWriteFormHooks FHooks;
  std::vector<QAction*> FActions;
  bool FSettingRecipient = false;
  bool FOpened = false;
  unsigned long long FActivationOrder = 0;
  std::unique_ptr<tv::ChildProcess> FExtEditor;  // let go with the window: reaped in the background
  QTimer* FExtTimer = nullptr;
  QShortcut *FFindNextKey = nullptr, *FFindPrevKey = nullptr;
  // The "not found" text a search left in panel 0: a later search takes it away.
  QString FNotFoundText;
  void ShowFindResult(bool found, const AnsiString& pattern);
  void ClearNotFound();
  // What the window last wrote into the work file, and what its "?" stood for: a file that comes back unchanged
  // is CP932, and the "?" it keeps still stand for those characters.
  bool FWorkFileWrote = false;
  AnsiString FWorkFileWritten;
  TStandInList FWorkFileStandIns;
  // Writes the editor's text into the work file.
  void SaveWorkFile(const AnsiString& workFile);
};
