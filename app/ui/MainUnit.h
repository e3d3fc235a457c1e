// The main window: folder tree, mail list, viewers, attachment pane, menus, tool bars and tray icon.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <QMainWindow>

#include "app/MailStore.h"
#include "platform/core/Strings.h"
#include "platform/ui/TrayIcon.h"

class QAction;
class QActionGroup;
class QLabel;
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
class TMailSender;
class TQelPop3;
class TQelSmtp;
class TTextEditorEx;
class TXorScrambler;
class TTrayIcon;

namespace tv {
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

  // ---- Handlers ---------------------------------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormCloseQuery(bool& canClose);
  void MM_Par_ShowClick();
  void MM_Par_FileClick();
  void MM_Par_FolderClick();
  void ActionCloseExecute();
  void TrayIconDblClick();
  void ActionTrayRestoreExecute();
  void ActionMailReceveExecute();
  void ActionMailSendExecute();
  void ActionMailSendToReceveExecute();
  void ActionAccountConfigExecute();
  void TreeViewChange();
  void OpenSelectedFolder();
  void ClearMailList();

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

  // Where the web-site action points.
  static constexpr const char* kWebSiteUrl = "https://tarvo-vosk.example.org/";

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
  void SetupSender();
  void FillTreeView();
  void ShowCounts();
  // Default sort and order as the checked actions give them.
  [[nodiscard]] TFolderSortOptions SortOptions() const;

  AnsiString FRootDir;
  std::vector<QAction*> FActions;
  bool FShown = false;
  // The tree keeps its width and the list its height when the window is resized (unless recomputed).
  int FTreeWidth = 180;
  int FListHeight = 140;
  bool FInResize = false;
};
