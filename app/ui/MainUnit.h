// The main window: folder tree, mail list, viewers, attachment pane, menus, tool bars and tray icon.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QRect>

#include "app/MailStore.h"
#include "app/MailView.h"
#include "platform/core/Strings.h"
#include "widgets/TrayIcon.h"

struct TRowsResult;
struct TWriteFormHooks;

class QAction;
class QActionGroup;
class QLabel;
class QMimeData;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TFontNameComboBox;
class TImgListView;
class TMailListModel;
class TMailHighlighter;
class TMailReceiver;
class TQelMime;
class TMailSender;
class TQelPop3;
class TQelSmtp;
class TTextEditorEx;
class TXorScrambler;
class TTrayIcon;
struct TWriteFormHooks;

namespace tv {
class SoundPlayer;
class TrayBackend;
}


class TTarvoVoskMainForm : public QMainWindow {
  Q_OBJECT
public:
  // rootDir: the data root (CP932, no trailing "/"). tray: the notification-area backend; nullptr uses the
  // desktop's.
  explicit TTarvoVoskMainForm(const AnsiString& rootDir, std::unique_ptr<tv::TrayBackend> tray = nullptr,
                              QWidget* parent = nullptr);
  ~TTarvoVoskMainForm() override;

  // ---- Components ------------------------------------------------------------------------------------
  QSplitter* HSplitter = nullptr;  // TreePanel | RightPanel
  QWidget* TreePanel = nullptr;
  QTreeWidget* TreeView = nullptr;
  QWidget* RightPanel = nullptr;
  QSplitter* VSplitter = nullptr;  // ListPanel over ViewPanel
  QWidget* ListPanel = nullptr;
  QTreeView* ListView = nullptr;
  QWidget* ViewPanel = nullptr;
  QWidget* Panel1 = nullptr;
  TTextEditorEx* HeadMemo = nullptr;
  TTextEditorEx* BodyView = nullptr;
  TTextEditorEx* HeadView = nullptr;
  TImgListView* AttachView = nullptr;
  std::array<QLabel*, 6> StatusPanels{};
  TFontNameComboBox* FontBox = nullptr;
  TTrayIcon* TrayIcon = nullptr;
  QTimer* TreeChangeTimer = nullptr;
  // The mail highlighter of BodyView and HeadView (their folder keywords load into it).
  std::unique_ptr<TMailHighlighter> MailF;

  QToolBar* EditToolBar = nullptr;
  QToolBar* MailToolBar = nullptr;
  QToolBar* FilterToolBar = nullptr;
  QToolBar* AaddressToolBar = nullptr;
  QToolBar* DeleteToolBar = nullptr;
  QToolBar* Message = nullptr;
  QToolBar* Message2 = nullptr;

  QMenu* MM_Par_File = nullptr;
  QMenu* MM_Label = nullptr;
  QMenu* MM_Par_Folder = nullptr;
  QMenu* MM_Par_Show = nullptr;
  QMenu* MM_Par_Tool = nullptr;
  QMenu* MM_Tool = nullptr;
  QMenu* MM_Macro = nullptr;
  QMenu* MM_Par_Config = nullptr;
  QMenu* MM_Config_DefSort = nullptr;
  QMenu* MM_Par_Help = nullptr;
  QMenu* TreePopup = nullptr;
  QMenu* ListPopup = nullptr;
  QMenu* LVP_Label = nullptr;
  QMenu* MesViewPopup = nullptr;
  QMenu* HeaderPopup = nullptr;
  QMenu* AttachPopup = nullptr;
  QMenu* TrayMenu = nullptr;

  // ---- Actions (ActionList; the last three are ALMessage2) -------------------------------------------
  QAction *ActionMailReceve = nullptr, *ActionMailSend = nullptr, *ActionMailSendToReceve = nullptr,
          *ActionAddressEditShow = nullptr, *ActionOpenHelp = nullptr, *ActionOpenVersion = nullptr,
          *ActionNewMail = nullptr, *ActionMailReply = nullptr, *ActionMailReEdit = nullptr,
          *ActionMailTransport = nullptr, *ActionReadmeShow = nullptr, *ActionHistoryShow = nullptr,
          *ActionMailFrom = nullptr, *ActionNoReaded = nullptr, *ActionMailDelete = nullptr,
          *ActionALLDelete = nullptr, *ActionDustBoxClear = nullptr, *ActionMailFileing = nullptr,
          *ActionClose = nullptr, *ActionNewFolder = nullptr, *ActionFolderNameChange = nullptr,
          *ActionFolderDelete = nullptr, *ActionTreeConfigShow = nullptr, *ActionAddUser = nullptr,
          *ActionUserDelete = nullptr, *ActionMailGrep = nullptr, *ActionOpenWebSite = nullptr,
          *ActionLabelRed = nullptr, *ActionLabelGreen = nullptr, *ActionLabelYellow = nullptr,
          *ActionLabelBlue = nullptr, *ActionLabelDefault = nullptr, *ActionLabelExtend = nullptr,
          *ActionMailFileingRule = nullptr, *ActionALLSelect = nullptr, *ActionViewZoom = nullptr,
          *ActionPageUp = nullptr, *ActionPageDown = nullptr, *ActionSortToSubject = nullptr,
          *ActionSortToFrom = nullptr, *ActionSortDateTime = nullptr, *ActionAddressImport = nullptr,
          *ActionToolConfig = nullptr, *ActionDefSortNil = nullptr, *ActionDefSortSubject = nullptr,
          *ActionDefSortFrom = nullptr, *ActionDefSortDateTime = nullptr, *ActionDefSortAToZ = nullptr,
          *ActionDefSortZtoA = nullptr, *ActionListConfigShow = nullptr, *ActionHeaderConfigShow = nullptr,
          *ActionMesViewConfigShow = nullptr, *ActionTrayRestore = nullptr, *ActionAttachOpen = nullptr,
          *ActionAttachSave = nullptr, *ActionAccountConfig = nullptr, *ActionFolderProperty = nullptr,
          *ActionSoundConfigShow = nullptr, *ActionOptionShow = nullptr, *ActionSpaceScroll = nullptr,
          *ActionWordWrapSet = nullptr, *ActionMailingList = nullptr, *ActionMesCopy = nullptr,
          *ActionMacroConfig = nullptr, *ActionDecode = nullptr, *ActionProperty = nullptr,
          *ActionSenderTo = nullptr, *ActionToolExecute = nullptr, *ActionMacroEdit = nullptr,
          *ActionMacroExecute = nullptr, *ActionTreeFullExpend = nullptr, *ActionTreeFullCollapse = nullptr,
          *ActionSelOpen = nullptr, *AMessageBody = nullptr, *AMessageHead = nullptr, *AMessageAttach = nullptr;
  // Every action above in table order.
  [[nodiscard]] const std::vector<QAction*>& Actions() const { return FActions; }

  // ---- Shared state -----------------------------------------------------------------------------------
  // Plays the event sounds for AppData (declared first: it outlives AppData).
  std::unique_ptr<tv::SoundPlayer> EventSoundPlayer;
  std::unique_ptr<TAppData> AppData;
  // The accounts and folders shown in the tree and the rows of the shown folder.
  std::unique_ptr<TMailStore> Store;
  // Scrambles the stored account passwords.
  std::unique_ptr<TXorScrambler> XorScrambler;
  std::unique_ptr<TQelPop3> QelPop;
  // The receive command and the handlers of QelPop's events.
  std::unique_ptr<TMailReceiver> Receiver;
  std::unique_ptr<TQelSmtp> QelSmtp;
  // The send commands and the handlers of QelSmtp's events.
  std::unique_ptr<TMailSender> Sender;
  TMailListModel* ListModel = nullptr;
  std::int32_t TreeUnreadColor = 0x0000FF;
  bool Busy = false;
  int UnreadCount = 0;
  int TotalCount = 0;
  bool ColorMode = false;
  int SortColumn = 0;
  AnsiString ComposeMode;
  // The message object of the mail display only: receiving and decoding commands use their own.
  std::unique_ptr<TQelMime> FM;
  // Unread counts drawn in the tree.
  TFolderUnreadCache UnreadCache;
  // Hands a file or URL to the desktop, which says when nothing can open it (tests record the calls).
  std::function<bool(const AnsiString& target)> OnOpenDocument;
  // Runs the external tools of the event "ListSelect" after a mail was shown (not set: none).
  std::function<void()> OnListSelectTools;

  // ---- Handlers ---------------------------------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormCloseQuery(bool& canClose);
  void MM_Par_ShowClick();
  void MM_Par_FileClick();
  // The trash commands by the shown folder: putting mail into the trash off in it, emptying it on only there.
  void UpdateTrashActions();
  void MM_Par_FolderClick();
  void ActionCloseExecute();
  void TrayIconDblClick();
  void ActionTrayRestoreExecute();
  void ActionMailReceveExecute();
  void ActionMailSendExecute();
  void ActionMailSendToReceveExecute();
  void ActionSoundConfigShowExecute();
  // Starts the external tools registered for the event ("StartUp", "ListSelect").
  void RunEventTools(const AnsiString& eventName);
  void MM_ToolClick();
  void RunToolItem(int tag);
  void MM_MacroClick();
  void RunMacroItem(int tag);
  // Runs a macro file through the macro language's entry point.
  void RunMacro(const AnsiString& fileName);
  void ActionMacroConfigExecute();
  void ActionMacroEditExecute();
  void ActionMacroExecuteExecute();
  void ActionOpenVersionExecute();
  void ActionToolConfigExecute();
  void ActionToolExecuteExecute();
  void ActionAccountConfigExecute();
  void TreeViewChange();
  void OpenSelectedFolder();
  void ClearMailList();
  // Compose commands: set ComposeMode and open a compose window on the current account, folder and mail.
  void ActionNewMailExecute();
  void ActionMailReplyExecute();
  void ActionMailReEditExecute();
  void ActionMailFromExecute();
  void ActionMailTransportExecute();
  void OpenComposeWindow(const AnsiString& mode);
  // What a compose window uses of this window: the tool, version and macro commands (MainWriteHooks.cpp).
  [[nodiscard]] TWriteFormHooks WriteFormHooks();
  // The first selected row becomes the mail file of AppData; false without a row or its file.
  bool SelectComposeSource();

  // ---- Mail list and viewers (MainListView.cpp) ----
  // FM's events: saving attachments is granted only with AttachDecode; the end of a decode locates the
  // attachment directory of the mail.
  void FMAttachDecoding(TQelMime* sender, bool& canSave);
  void FMEndDecode(TQelMime* sender);
  void ListViewSelectItem(int row, bool selected);
  // Silent abort (EAbort) on a deselection, a multiple selection or a missing file.
  void ShowSelectedMail(int row, bool selected);
  void SortMailListByColumn(int column);
  void ActionMailBodyShowExecute();
  void ActionMailHeaderShowExecute();
  void ActionALLSelectExecute();
  void ActionViewZoomExecute();
  void ActionPageDownExecute();
  void ActionPageUpExecute();
  void ActionDefSortExecute(int defaultSort);
  void ActionDefSortOrderExecute();
  void ActionMesCopyExecute();
  void ActionSpaceScrollExecute();
  void ActionWordWrapSetExecute();
  void ActionTreeFullExpendExecute();
  void ActionTreeFullCollapseExecute();
  void BodyViewDblClick();
  void BodyViewMouseMove(int x, int y);
  void FontBoxChange();
  void TreePopupPopup();
  void ListPopupPopup();
  void ListPopupHidden();
  void MesViewPopupPopup();
  void HeaderPopupPopup();
  // ---- Mail and folder commands (MainCommands.cpp) ----
  // Whether dragged data is rows of this window's list (the drag's source).
  [[nodiscard]] bool TreeViewDragOver(const QMimeData* data) const;
  // Moves the selected rows into the target's folder.
  void TreeViewDragDrop(QTreeWidgetItem* target);
  // Whether a tree item stands for a mail folder (an account's line does not).
  [[nodiscard]] bool IsMailFolderItem(const QTreeWidgetItem* item) const;
  // Whether the shown folder is a mail folder; otherwise panel 0 names it and the command is to stop.
  bool RequireMailFolder();
  // Whether the shown folder is the trash, which takes no mail from itself; then a word says so.
  bool RefuseInTrash();
  void SetMailColorLabel(const AnsiString& label);
  void ActionLabelExtendExecute();
  void ActionNoReadedExecute();
  void ActionMailDeleteExecute();
  void ActionALLDeleteExecute();
  void ActionDustBoxClearExecute();
  void ActionNewFolderExecute();
  void ActionFolderNameChangeExecute();
  void ActionFolderDeleteExecute();
  void ActionAddUserExecute();
  void ActionUserDeleteExecute();
  void ActionOpenHelpExecute();
  void ActionListConfigShowExecute();
  void ActionTreeConfigShowExecute();
  void ActionOptionShowExecute();
  void ActionFolderPropertyExecute();
  void ActionReadmeShowExecute();
  void ActionHistoryShowExecute();
  void ActionOpenWebSiteExecute();
  void ActionMailingListExecute();
  // ---- Address book (MainAddress.cpp) ----
  void SetupAddressCommands();
  void ActionAddressEditShowExecute();
  void ActionSenderToExecute();
  void ActionAddressImportExecute();
  // A transfer of the account is under way (here or in a compose window of the account).
  [[nodiscard]] bool TransferRunning(const AnsiString& account) const;

  // ---- Sorting rules and extraction (MainRules.cpp) ----
  void SetupRuleCommands();
  void ActionMailFileingRuleExecute();
  // Sorts the shown folder by the account's rules, then reopens it.
  void ActionMailFileingExecute();
  void ActionMailGrepExecute();

  // ---- Attachments and the header pane dialog (MainAttach.cpp) ----
  void ActionDecodeExecute();
  void ActionMailAttchShowExecute();
  void ActionAttachOpenExecute();
  void ActionSelOpenExecute();
  void ActionPropertyExecute();
  void ActionHeaderConfigShowExecute();
  // Starts a program with its arguments, no shell (tests record the calls); false when it could not start.
  std::function<bool(const std::vector<AnsiString>& argv)> OnSpawn;
  // Hands an attachment to the desktop's program for its type (tests record the calls): false when that cannot
  // start; noProgram runs later when the desktop has no program that opens it.
  std::function<bool(const AnsiString& path, const std::function<void()>& noProgram)> OnOpenAttachment;
  // The pane's picture kinds, thumbnail size and fit from section AttachView; the pane is read again.
  void ApplyAttachPaneSettings();
  // Points the pane at the attachment directory of the mail on show; empty (no mail on show): the pane shows
  // nothing and its commands are off.
  void ShowAttachPane(const AnsiString& dir);
  // After a command changed the stored unread counts of these folders (by what it moved): the shown folder's
  // count becomes its list's, and the tree redraws them.
  void RefreshFolderCounts(const std::vector<AnsiString>& folderDirs);
  // The progress of a long command: "<what>done / total" in status panel 0, painted at once the first time and
  // then at most every 50 ms; every 250 ms the program's windows are painted whole, so that they stay painted
  // while the command holds the event loop.
  [[nodiscard]] TProgress ProgressReport(const QString& what);

  // The rows selected in the list, in list order.
  [[nodiscard]] std::vector<int> SelectedRows() const;
  // Makes row the only selected, focused and visible row (no display).
  void SelectOnlyRow(int row);

  // The store's node of the current tree item (nullptr when none is selected).
  [[nodiscard]] TFolderNode* SelectedNode() const;
  [[nodiscard]] static TFolderNode* NodeOfItem(const QTreeWidgetItem* item);

  // Status bar panel text (CP932 in, as shown out).
  void SetStatusText(int panel, const QString& text);
  [[nodiscard]] QString StatusText(int panel) const;
  // Height of the tool-bar area at the top.
  [[nodiscard]] int ControlBarHeight() const;
  // Pane sizes kept by the splitters.
  [[nodiscard]] int TreePanelWidth() const;
  void SetTreePanelWidth(int width);
  [[nodiscard]] int ListPanelHeight() const;
  void SetListPanelHeight(int height);
  [[nodiscard]] int ViewPanelHeight() const;
  void SetViewPanelHeight(int height);

  [[nodiscard]] const AnsiString& RootDir() const { return FRootDir; }
  // Whether the last close went through; a compose window kept open refuses it and the program goes on.
  [[nodiscard]] bool Closed() const { return FClosed; }
  // The bounds of the window in normal state, kept while it is maximized or minimized (written at close).
  void SetNormalBounds(const QRect& bounds);
  // Maximizes the window now, or once it is shown when it is not yet.
  void MaximizeWhenShown();
  [[nodiscard]] QRect NormalBounds() const { return FNormalBounds; }

  // The help page the web-site and mailing-list actions open.
  static constexpr int kWebPagesContext = 1;

protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  void CreateComponents();
  void CreateActions();
  void CreateMenus();
  void CreateToolBars();
  void CreateTray(std::unique_ptr<tv::TrayBackend> tray);
  void ConnectComposeActions();
  // The list, tree and options dialogs (MainSettings.cpp).
  void ConnectSettingsActions();
  void ConnectViewSettingsActions();
  // ViewSetting onto the body and header views.
  void ApplyViewSettings();
  void ActionMesViewConfigShowExecute();
  void SetupSender();
  void SetupSounds();
  // The tool and macro menus and actions; the start-up tools (MainTools.cpp).
  void ToolsFormCreate();
  void FillTreeView();
  // Connects the list, the viewers and their commands (MainListView.cpp).
  void SetupListView();
  void SetupCommands();
  void SetupAttachments();
  // After a command changed the list: rows to keep selected (quietly), counts shown.
  void ListChanged(const std::vector<int>& keepSelected);
  // After a command rewrote rows in place (a label, a mark): drawn afresh, kept selected, a failure in panel 0.
  void RowsRewritten(const std::vector<int>& rows, const TRowsResult& result);
  // Runs change, which moves the list's rows, and selects the same mails again (quietly).
  void KeepSelectionAcross(const std::function<void()>& change);
  // The tree item of a store node, and a new item (with its children) for one.
  [[nodiscard]] QTreeWidgetItem* ItemOfNode(const TFolderNode* node) const;
  QTreeWidgetItem* AddNodeItem(QTreeWidgetItem* parent, TFolderNode& node);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ShowCounts();
  // Default sort and order as the checked actions give them.
  [[nodiscard]] TFolderSortOptions SortOptions() const;

  AnsiString FRootDir;
  std::vector<QAction*> FActions;
  bool FShown = false;
  bool FClosed = false;
  // The tree keeps its width and the list its height when the window is resized (unless recomputed).
  int FTreeWidth = 180;
  int FListHeight = 140;
  int FViewHeight = 300;  // the message view's height kept while the splitters are locked
  bool FInResize = false;
  void TrackNormalBounds(bool stateChanged);
  QRect FNormalBounds;
  std::vector<QRect> FNormalHistory;  // the last bounds seen in normal state, newest last
  // Selection changes made by the window itself that are not to show a mail.
  bool FQuietSelection = false;
  // After a Del, where the deleted mails were, seen from the current row: 1 above it (it is the mail that
  // followed them), -1 below it (none followed), 0 no such place (the user chose a row since).
  int FDeleteGap = 0;
  // Keeps the place of the mails a Del took out: follower is the row of the mail that followed them.
  void KeepDeleteGap(int follower);
  // Down or Up pressed while that place is kept: the row below or above it is chosen (and shown); false when
  // the key is the list's own.
  bool StepOverDeleteGap(int key);
  bool FHandCursor = false;
};
