// The main window: folder tree, mail list, viewers, attachment pane, menus, tool bars and tray icon.
#include "app/ui/MainUnit.h"

#include <algorithm>
#include <memory>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AccountSettings.h"
#include "app/MailReceiver.h"
#include "app/MailSender.h"
#include "mail/QelSmtp.h"
#include "platform/core/SoundPlayer.h"
#include "app/ui/AccountUnit.h"
#include "app/ui/EditSettingsLoader.h"
#include "app/ui/ImageLists.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainIniUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/Files.h"
#include "platform/core/CodePage.h"
#include "platform/core/IniFile.h"
#include "mail/XorScrambler.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontAliases.h"
#include "widgets/FontNameComboBox.h"
#include "widgets/ImgListView.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/StatusPanels.h"
#include "widgets/TrayIcon.h"

using tv::Q8;

namespace {

// The attachment pane's design values: thumbnails, no shell commands of its own, no column sorting.
void SetAttachViewDesign(TImgListView& v) {
  TImgUtil& util = v.ViewImage().ImgUtil();
  util.SetPerformance(jpBestQuality);
  util.SetGetType(igtPreview);
  QFont font = tv::MakeFont(Q8(u8"ＭＳ Ｐゴシック"), 0);
  // The pixel size replaces the point size of 0 given above, so the height of the text does not
  // follow the screen's resolution.
  font.setPixelSize(16);
  util.SetFont(font);
  v.ViewImage().DispImage = TDispImage{iitNone, iitPlugin};
  v.ViewImage().Frame().SetColor(clInactiveBorder);
  v.ViewImage().Frame().SetWidth(1);
  v.ViewImage().SelectFrame().SetColor(clHighlight);
  v.ViewImage().SelectFrame().SetWidth(3);
  v.SetIconStyle(iisImage);
  TDefaultExec& exec = v.DefaultExec();
  exec.DblClick = exec.ColumnSort = exec.DropSource = false;
  exec.SetDropTarget(false);
  exec.DragType = 0;
  v.View().DispTypes().SetExt("*.*");
  v.ColumnClick = false;
  v.ShellChangeNotification().SetEnabled(false);
  v.ImgPopupMenu().Enabled = false;
}

// One row describes one action. The member pointer lets CreateActions store the new QAction in the
// form's own field, so an action is added by declaring the field and writing a row.
struct ActionRow {
  QAction* TTarvoVoskMainForm::*Member;
  const char* Name;
  const char* Category;
  const char8_t* Caption;
  const char* Shortcut;
  // Index into an image list, or -1 for no icon. The three AMessage actions count in a list of
  // their own, so their 0 to 2 are not the pictures of the other rows.
  int Image;
  const char8_t* Hint;
  bool AutoCheck;
  // 0 for none; 1 and 2 are indexes into the array of exclusive groups in CreateActions, which has
  // to grow before a higher number is used here.
  int Group;
  // For the label actions this is the colour with red in the lowest byte: 255 is red, 65280 (255 *
  // 256) green, their sum 65535 yellow, and 16711680 (255 * 65536) blue.
  int Tag;
};

using F = TTarvoVoskMainForm;

// clang-format off
const ActionRow kActionRows[] = {
  {&F::ActionMailReceve, "ActionMailReceve", "mail", u8"受信 (&Q)", "F3", 22, u8"メールを受信する", false, 0, 0},
  {&F::ActionMailSend, "ActionMailSend", "mail", u8"送信 (&A)...", "F4", 23, u8"メールを送信する", false, 0, 0},
  {&F::ActionMailSendToReceve, "ActionMailSendToReceve", "mail", u8"送受信 (&L)...", "F5", 25, u8"メールを送受信する", false, 0, 0},
  {&F::ActionAddressEditShow, "ActionAddressEditShow", "Address", u8"ｱﾄﾞﾚｽ帳 (&L)...", "F7", 33, u8"アドレス帳の編集", false, 0, 0},
  {&F::ActionOpenHelp, "ActionOpenHelp", "help", u8"ヘルプ (&H)...", "F1", -1, u8"ヘルプを開く", false, 0, 0},
  {&F::ActionOpenVersion, "ActionOpenVersion", "help", u8"バージョン情報 (&V)...", "", -1, u8"バージョン情報を開きます", false, 0, 0},
  {&F::ActionNewMail, "ActionNewMail", "mail", u8"起稿 (&N)...", "Ctrl+N", 26, u8"起稿します", false, 0, 0},
  {&F::ActionMailReply, "ActionMailReply", "mail", u8"返信 (&R)...", "Ctrl+R", 27, u8"返信します", false, 0, 0},
  {&F::ActionMailReEdit, "ActionMailReEdit", "mail", u8"再編集 (&E)...", "", 29, u8"再編集します", false, 0, 0},
  {&F::ActionMailTransport, "ActionMailTransport", "mail", u8"転送 (&T)...", "", 28, u8"転送します", false, 0, 0},
  {&F::ActionReadmeShow, "ActionReadmeShow", "help", u8"Readme.txt (&R)...", "", -1, u8"Readme.txt を開く", false, 0, 0},
  {&F::ActionHistoryShow, "ActionHistoryShow", "help", u8"History.txt (&S)...", "", -1, u8"History.txt を開く", false, 0, 0},
  {&F::ActionMailFrom, "ActionMailFrom", "mail", u8"差出人へ起稿 (&F)...", "", -1, u8"差出人へ起稿する", false, 0, 0},
  {&F::ActionNoReaded, "ActionNoReaded", "mail", u8"まだ読んでないことにする (&K)", "", -1, u8"まだ読んでないことにする", false, 0, 0},
  {&F::ActionMailDelete, "ActionMailDelete", "mail", u8"ごみ箱へ入れる (&D)", "Del", 32, u8"メールをごみ箱に捨てます", false, 0, 0},
  {&F::ActionALLDelete, "ActionALLDelete", "mail", u8"すべてごみ箱へ (&Z)", "", -1, u8"すべてごみ箱へ捨てます", false, 0, 0},
  {&F::ActionDustBoxClear, "ActionDustBoxClear", "mail", u8"ごみ箱を空にする (&U)", "", -1, u8"ごみ箱を空にします", false, 0, 0},
  {&F::ActionMailFileing, "ActionMailFileing", "mail", u8"振り分け (&W)", "F9", 31, u8"振り分けを実行します", false, 0, 0},
  {&F::ActionClose, "ActionClose", "mail", u8"閉じる (&X)", "Alt+F4", -1, u8"閉じて終了します", false, 0, 0},
  {&F::ActionNewFolder, "ActionNewFolder", "Folder", u8"新規フォルダの作成 (&N)...", "", -1, u8"新規フォルダを作成します", false, 0, 0},
  {&F::ActionFolderNameChange, "ActionFolderNameChange", "Folder", u8"フォルダ名称変更 (&R)...", "", -1, u8"フォルダの名称を変更します", false, 0, 0},
  {&F::ActionFolderDelete, "ActionFolderDelete", "Folder", u8"フォルダの削除 (&D)", "", -1, u8"フォルダを削除します", false, 0, 0},
  {&F::ActionTreeConfigShow, "ActionTreeConfigShow", "Config", u8"ツリービューの設定 (&T)...", "", -1, u8"ツリービューの設定", false, 0, 0},
  {&F::ActionAddUser, "ActionAddUser", "Folder", u8"ユーザを追加 (&A)", "", -1, u8"新規ユーザを追加します", false, 0, 0},
  {&F::ActionUserDelete, "ActionUserDelete", "Folder", u8"ユーザを削除 (&U)", "", -1, u8"ユーザを削除します", false, 0, 0},
  {&F::ActionMailGrep, "ActionMailGrep", "Find", u8"抽出 (&G)...", "", -1, u8"指定文字のあるメールを抽出", false, 0, 0},
  {&F::ActionOpenWebSite, "ActionOpenWebSite", "help", u8"作者の Web ページを開く (&W)...", "", -1, u8"Web ページの案内を開きます", false, 0, 0},
  {&F::ActionLabelRed, "ActionLabelRed", "mail", u8"赤 (&R)", "", -1, u8"赤の色を付けます", false, 0, 255},
  {&F::ActionLabelGreen, "ActionLabelGreen", "mail", u8"緑 (&G)", "", -1, u8"緑の色を付けます", false, 0, 65280},
  {&F::ActionLabelYellow, "ActionLabelYellow", "mail", u8"黄 (&Y)", "", -1, u8"黄色の色を付けます", false, 0, 65535},
  {&F::ActionLabelBlue, "ActionLabelBlue", "mail", u8"青 (&B)", "", -1, u8"青の色を付けます", false, 0, 16711680},
  {&F::ActionLabelDefault, "ActionLabelDefault", "mail", u8"元に戻す (&D)", "", -1, u8"元の色 (黒) に戻します", false, 0, 0},
  {&F::ActionLabelExtend, "ActionLabelExtend", "mail", u8"他の色を付ける (&E)", "", -1, u8"他の色を選択します", false, 0, 0},
  {&F::ActionMailFileingRule, "ActionMailFileingRule", "Config", u8"振り分け設定 (&M)...", "", 30, u8"振り分け条件を設定します", false, 0, 0},
  {&F::ActionALLSelect, "ActionALLSelect", "Show", u8"すべて選択 (&A)", "", -1, u8"メッセージをすべて選択します", false, 0, 0},
  {&F::ActionViewZoom, "ActionViewZoom", "Show", u8"ズーム (&Z)", "Ctrl+Z", -1, u8"メッセージビューを 拡大/元に戻します", true, 0, 0},
  {&F::ActionPageUp, "ActionPageUp", "Show", u8"１頁戻す (&U)", "Ctrl+Space", 35, u8"メッセージビューを１頁戻します", false, 0, 0},
  {&F::ActionPageDown, "ActionPageDown", "Show", u8"１頁送る (&D)", "Space", 34, u8"メッセージビューを１頁送ります", false, 0, 0},
  {&F::ActionSortToSubject, "ActionSortToSubject", "Show", u8"件名で並べ替え (&S)", "Ctrl+1", -1, u8"リストを件名で並べ替えます", false, 0, 0},
  {&F::ActionSortToFrom, "ActionSortToFrom", "Show", u8"差出人で並べ替え (&F)", "Ctrl+2", -1, u8"リストを差出人で並べ替えます", false, 0, 0},
  {&F::ActionSortDateTime, "ActionSortDateTime", "Show", u8"日付時間で並べ替え (&T)", "Ctrl+3", -1, u8"リストを日付/時間で並べ替えます", false, 0, 0},
  {&F::ActionAddressImport, "ActionAddressImport", "Address", u8"アドレス帳のインポート (&I)...", "", -1, u8"csv アドレス帳のインポート", false, 0, 0},
  {&F::ActionToolConfig, "ActionToolConfig", "Tool", u8"外部ツールの設定 (&S)...", "", -1, u8"外部ツールの設定", false, 0, 0},
  {&F::ActionDefSortNil, "ActionDefSortNil", "Config", u8"並べ替えをしない (&N)", "", -1, u8"並べ替えをしない", true, 1, 0},
  {&F::ActionDefSortSubject, "ActionDefSortSubject", "Config", u8"件名 (&S)", "", -1, u8"件名で並べ替える", true, 1, 0},
  {&F::ActionDefSortFrom, "ActionDefSortFrom", "Config", u8"差出人 (&F)", "", -1, u8"差出人で並べ替える", true, 1, 0},
  {&F::ActionDefSortDateTime, "ActionDefSortDateTime", "Config", u8"日付/時間 (&D)", "", -1, u8"日付/時間で並べ替える", true, 1, 0},
  {&F::ActionDefSortAToZ, "ActionDefSortAToZ", "Config", u8"昇順 (&A)", "", -1, u8"昇順で並べ替え", true, 2, 0},
  {&F::ActionDefSortZtoA, "ActionDefSortZtoA", "Config", u8"降順 (&Z)", "", -1, u8"降順で並べ替えます", true, 2, 0},
  {&F::ActionListConfigShow, "ActionListConfigShow", "Config", u8"リストビューの設定 (&L)...", "", -1, u8"リストビューの設定", false, 0, 0},
  {&F::ActionHeaderConfigShow, "ActionHeaderConfigShow", "Config", u8"ヘッダビューの設定 (&H)...", "", -1, u8"ヘッダビューの設定", false, 0, 0},
  {&F::ActionMesViewConfigShow, "ActionMesViewConfigShow", "Config", u8"メッセージビューの設定 (&V)...", "", -1, u8"メッセージビューの設定", false, 0, 0},
  {&F::ActionTrayRestore, "ActionTrayRestore", "Tray", u8"元に戻す (&R)", "", -1, u8"タスクトレイから元に戻す", false, 0, 0},
  {&F::ActionAttachOpen, "ActionAttachOpen", "Attach", u8"関連付けで開く (&S)", "", -1, u8"添付ファイルを関連付けされアプリケーションで開く", false, 0, 0},
  {&F::ActionAttachSave, "ActionAttachSave", "Attach", u8"保存 (&S)...", "Ctrl+S", -1, u8"添付ファイルを保存する", false, 0, 0},
  {&F::ActionAccountConfig, "ActionAccountConfig", "Config", u8"アカウント設定 (&A)...", "", -1, u8"アカウントの設定", false, 0, 0},
  {&F::ActionFolderProperty, "ActionFolderProperty", "Config", u8"フォルダのプロパティ (&P)...", "F8", -1, u8"フォルダのプロパティ設定", false, 0, 0},
  {&F::ActionSoundConfigShow, "ActionSoundConfigShow", "Config", u8"サウンド設定 (&U)...", "", -1, u8"サウンドの設定", false, 0, 0},
  {&F::ActionOptionShow, "ActionOptionShow", "Config", u8"オプション (&O)...", "", -1, u8"オプション設定", false, 0, 0},
  {&F::ActionSpaceScroll, "ActionSpaceScroll", "Config", u8"スペースキーでスクロール (&K)", "", -1, u8"スペースキーでメッセージを送る", true, 0, 0},
  {&F::ActionWordWrapSet, "ActionWordWrapSet", "Config", u8"メッセージを折り返す (&W)", "Ctrl+W", -1, u8"メッセージを指定文字数で折り返します", true, 0, 0},
  {&F::ActionMailingList, "ActionMailingList", "help", u8"メーリングリスト (&M)...", "", -1, u8"メーリングリストのページを開きます", false, 0, 0},
  {&F::ActionMesCopy, "ActionMesCopy", "", u8"コピー (&C)", "", -1, u8"選択範囲をコピーします", false, 0, 0},
  {&F::ActionMacroConfig, "ActionMacroConfig", "Tool", u8"マクロの設定 (&S)...", "", -1, u8"マクロの設定", false, 0, 0},
  {&F::ActionDecode, "ActionDecode", "", u8"デコード (&O)", "", -1, u8"デコードする", false, 0, 0},
  {&F::ActionProperty, "ActionProperty", "Attach", u8"プロパティ (&R)...", "", -1, u8"ファイルのプロパティ", false, 0, 0},
  {&F::ActionSenderTo, "ActionSenderTo", "Address", u8"送信者をアドレス帳に登録 (&S)", "", -1, u8"メールの送信者をアドレス帳に登録します", false, 0, 0},
  {&F::ActionToolExecute, "ActionToolExecute", "Tool", u8"外部ツールの実行 (&E)...", "", -1, u8"外部ツールを選択実行します。", false, 0, 0},
  {&F::ActionMacroEdit, "ActionMacroEdit", "", u8"マクロの編集 (&E)...", "", -1, u8"マクロを編集します", false, 0, 0},
  {&F::ActionMacroExecute, "ActionMacroExecute", "", u8"マクロの実行 (&M)...", "", -1, u8"マクロの実行", false, 0, 0},
  {&F::ActionTreeFullExpend, "ActionTreeFullExpend", "", u8"フォルダを全て展開 (&F)", "", -1, u8"ツリービューのすべてのサブフォルダを展開します", false, 0, 0},
  {&F::ActionTreeFullCollapse, "ActionTreeFullCollapse", "", u8"フォルダを全て縮小 (&C)", "", -1, u8"ツリービューのすべてのサブフォルダを縮小します", false, 0, 0},
  {&F::ActionSelOpen, "ActionSelOpen", "Attach", u8"開く (&O)", "", -1, u8"添付ファイルを開きます。", false, 0, 0},
  {&F::AMessageBody, "AMessageBody", "Show", u8"メッセージ本文を表示 (&B)", "Ctrl+B", 0, u8"メッセージ本文を表示します", false, 0, 0},
  {&F::AMessageHead, "AMessageHead", "Show", u8"メッセージヘッダを表示 (&H)", "Ctrl+H", 1, u8"メッセージヘッダを表示します", false, 0, 0},
  {&F::AMessageAttach, "AMessageAttach", "Show", u8"添付ファイルを表示 (&G)", "Ctrl+G", 2, u8"添付ファイルを表示します", false, 0, 0},
};
// clang-format on

QString ShortcutSuffix(QAction* action) {
  // A menu draws the text after a tab in its shortcut column, so this shows the keys without
  // registering them. F7 gives a tab and "F7"; an action without a shortcut adds nothing.
  const QKeySequence ks = action->shortcut();
  return ks.isEmpty() ? QString() : QStringLiteral("\t") + ks.toString(QKeySequence::NativeText);
}

}  // namespace

// The order of the calls matters. The mail objects come first, because CreateActions sets
// callbacks on the receiver and passes it on to the sender. Menus and tool bars take the finished
// actions, and the tray takes its menu from CreateMenus. FormCreate comes after all of these, as
// it fills the tree and builds the tool submenus.
TTarvoVoskMainForm::TTarvoVoskMainForm(const AnsiString& rootDir, std::unique_ptr<tv::TrayBackend> tray,
                                       QWidget* parent)
    : QMainWindow(parent), FRootDir(rootDir) {
  // The store exists before the components: the list view shows its rows.
  AppData = std::make_unique<TAppData>(FRootDir);
  Store = std::make_unique<TMailStore>(*AppData);
  MailF = THighlighter::Create<TMailHighlighter>();
  SetupMailBrackets(*MailF);
  XorScrambler = std::make_unique<TXorScrambler>();
  SetupMainScrambler(*XorScrambler);
  QelPop = std::make_unique<TQelPop3>();
  QelSmtp = std::make_unique<TQelSmtp>();
  // The receiver is handed references and plain pointers to objects this window owns, so they have
  // to be built before it.
  Receiver = std::make_unique<TMailReceiver>(*AppData, *QelPop, *XorScrambler, Store.get(), QelSmtp.get());
  setObjectName(QStringLiteral("TarvoVoskMainForm"));
  setWindowTitle(Q8(u8"TARVO☆VOSK"));
  setWindowIcon(ApplicationIcon());
  setMinimumSize(640, 480);
  resize(774, 568);
  setFont(tv::MakeFont(Q8(u8"ＭＳ Ｐゴシック"), 9));
  CreateActions();
  CreateComponents();
  CreateMenus();
  CreateToolBars();
  CreateTray(std::move(tray));
  FormCreate();
  SetupListView();
  SetupCommands();
  SetupRuleCommands();
  SetupAttachments();
}

TTarvoVoskMainForm::~TTarvoVoskMainForm() {
  // Qt deletes the child widgets after the members: nothing that outlives this body may still reach the
  // highlighter or the store (the list view asks its model for rows while it is torn down).
  BodyView->SetHighlighter(nullptr);
  HeadView->SetHighlighter(nullptr);
  ListView->setModel(nullptr);
  // The model is a child of the window and was built on the store's list, so left to Qt it would
  // be deleted after the store. It is deleted here while the list still exists, once the view has
  // let go of it.
  delete ListModel;
  ListModel = nullptr;
}

// Runs through the table once, and each row becomes an action, a form field and an entry in
// FActions, in table order. The handlers are connected after the loop, because until then the
// fields do not point to their actions.
void TTarvoVoskMainForm::CreateActions() {
  // Slot 0 stays empty so that the table's group numbers can be used as indexes directly. A
  // QActionGroup is exclusive by default: group 1 holds the sort keys and group 2 the directions,
  // so one of each can be checked at a time.
  QActionGroup* groups[3] = {nullptr, new QActionGroup(this), new QActionGroup(this)};
  for (const ActionRow& row : kActionRows) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(row.Name));
    action->setText(Q8(row.Caption));
    action->setProperty("category", QString::fromLatin1(row.Category));
    action->setProperty("imageIndex", row.Image);
    action->setProperty("tag", row.Tag);
    // Compared by member pointer, not by name or caption, so renaming a row's text does not change
    // where its icon comes from.
    const bool message2 = row.Member == &F::AMessageBody || row.Member == &F::AMessageHead ||
                          row.Member == &F::AMessageAttach;
    if (row.Image >= 0) action->setIcon(message2 ? TbMessage2Icon(row.Image) : ImageListIcon(row.Image));
    const QString hint = Q8(row.Hint);
    action->setStatusTip(hint);
    action->setToolTip(hint);
    if (*row.Shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
      // Active while this window is: another window of the program does not reach these shortcuts.
      action->setShortcutContext(Qt::WindowShortcut);
    }
    if (row.AutoCheck) action->setCheckable(true);
    if (row.Group > 0) groups[row.Group]->addAction(action);
    // Hints go to status panel 0 wherever the action is hovered (menus, pop-ups, tool bars).
    connect(action, &QAction::hovered, this, [this, action] { SetStatusText(0, action->statusTip()); });
    addAction(action);  // shortcuts work without the menus being built
    this->*(row.Member) = action;
    FActions.push_back(action);
  }
  // The tool-bar captions of the edit buttons.
  ActionNewMail->setIconText(Q8(u8"起稿"));
  ActionMailReply->setIconText(Q8(u8"返信"));
  ActionMailTransport->setIconText(Q8(u8"転送"));
  ActionMailReEdit->setIconText(Q8(u8"再編集"));

  connect(ActionClose, &QAction::triggered, this, [this] { ActionCloseExecute(); });
  connect(ActionTrayRestore, &QAction::triggered, this, [this] { ActionTrayRestoreExecute(); });
  connect(ActionMailReceve, &QAction::triggered, this, [this] { ActionMailReceveExecute(); });
  connect(ActionAccountConfig, &QAction::triggered, this, [this] { ActionAccountConfigExecute(); });
  ConnectComposeActions();
  ConnectSettingsActions();
  ConnectViewSettingsActions();

  Receiver->OnStatusText = [this](const AnsiString& text) { SetStatusText(0, tv::ToQ(text)); };
  // The three transfer commands are switched together, so that while one transfer runs none of
  // them can be started from a menu, a tool bar, the tray or a key.
  Receiver->OnTransferActionsEnabled = [this](bool enabled) {
    for (QAction* a : {ActionMailSend, ActionMailReceve, ActionMailSendToReceve}) a->setEnabled(enabled);
  };
  Receiver->OnPasswordQuery = [](AnsiString& password) {
    QString answer;
    // A cancelled dialog is told by the result, not by the text, since an empty answer may also
    // come from a confirmed dialog.
    const bool ok = tv::InputQuery(Q8(u8"受信パスワード入力"), Q8(u8"パスワードを入力してください"), answer, true);
    password = tv::FromQ(answer);
    return ok;
  };
  // The receiver passes the adding of a row as a function, so that the window can run it between
  // saving and restoring the selection.
  Receiver->OnListLock = [this](const std::function<void()>& add) { KeepSelectionAcross(add); };
  Receiver->OnMailListed = [this] { ShowCounts(); };
  Receiver->OnMailStored = [this](const AnsiString& inboxDir) {
    // An inbox not on show is counted once, when the receive ends; the shown one's count is its list's.
    if (inboxDir != AppData->FolderDir()) (void)RefreshFolderUnread(FRootDir, inboxDir);
    RefreshFolderCounts({inboxDir});
  };
  // Called after the loop and the receiver's own hooks: it passes *Receiver to the sender and
  // connects the send actions, so both must exist.
  SetupSender();
  SetupSounds();
}

// Builds nested splitters: HSplitter holds the tree and the right side, and VSplitter on the right
// holds the list and the view panel. A child created with a splitter as parent is added to it in
// order of creation, so the tree and the list are index 0. The size methods below depend on that
// order.
void TTarvoVoskMainForm::CreateComponents() {
  HSplitter = new QSplitter(Qt::Horizontal, this);
  HSplitter->setObjectName(QStringLiteral("HSplitter"));
  HSplitter->setHandleWidth(5);
  HSplitter->setOpaqueResize(true);
  HSplitter->setChildrenCollapsible(false);
  setCentralWidget(HSplitter);

  TreePanel = new QWidget(HSplitter);
  TreePanel->setObjectName(QStringLiteral("TreePanel"));
  TreePanel->setMinimumWidth(1);
  auto* treeLayout = new QVBoxLayout(TreePanel);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  TreeView = new QTreeWidget(TreePanel);
  TreeView->setObjectName(QStringLiteral("TreeView"));
  TreeView->setHeaderHidden(true);
  TreeView->setIndentation(19);
  TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeView->setDragEnabled(true);
  TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  TreeView->setMinimumWidth(1);
  treeLayout->addWidget(TreeView);

  RightPanel = new QWidget(HSplitter);
  RightPanel->setObjectName(QStringLiteral("RightPanel"));
  auto* rightLayout = new QVBoxLayout(RightPanel);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  VSplitter = new QSplitter(Qt::Vertical, RightPanel);
  VSplitter->setObjectName(QStringLiteral("VSplitter"));
  VSplitter->setHandleWidth(5);
  VSplitter->setOpaqueResize(true);
  VSplitter->setChildrenCollapsible(false);
  rightLayout->addWidget(VSplitter);

  ListPanel = new QWidget(VSplitter);
  ListPanel->setObjectName(QStringLiteral("ListPanel"));
  auto* listLayout = new QVBoxLayout(ListPanel);
  listLayout->setContentsMargins(0, 0, 0, 0);
  ListView = new QTreeView(ListPanel);
  ListView->setObjectName(QStringLiteral("ListView"));
  ListView->setRootIsDecorated(false);
  ListView->setUniformRowHeights(true);
  ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView->setDragEnabled(true);
  ListView->setMinimumHeight(20);
  ListView->setContextMenuPolicy(Qt::CustomContextMenu);
  // The model works on the store's list itself, so changes to the rows have to go through the
  // model's Reset or its like for the view to follow them.
  ListModel = new TMailListModel(Store->List, this);
  ListView->setModel(ListModel);
  // The seventh column is given width 0 below. That needs both settings: a stretched last section
  // would fill the free space, and a minimum section size above 0 would keep the column visible.
  ListView->header()->setStretchLastSection(false);
  ListView->header()->setMinimumSectionSize(0);
  {
    const int widths[] = {300, 150, 120, 100, 100, 100, 0};
    for (int c = 0; c < 7; ++c) ListView->setColumnWidth(c, widths[c]);
  }
  listLayout->addWidget(ListView);

  ViewPanel = new QWidget(VSplitter);
  ViewPanel->setObjectName(QStringLiteral("ViewPanel"));
  auto* viewLayout = new QVBoxLayout(ViewPanel);
  viewLayout->setContentsMargins(0, 0, 0, 0);
  viewLayout->setSpacing(0);
  Panel1 = new QWidget(ViewPanel);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  // The viewers share this set-up: read-only, and named for lookup and style. Scroll bars and
  // highlighter are set for each one afterwards.
  auto viewer = [](QWidget* parent, const char* name) {
    auto* v = new TTextEditorEx(parent);
    v->setObjectName(QString::fromLatin1(name));
    v->SetReadOnly(true);
    return v;
  };
  HeadMemo = viewer(Panel1, "HeadMemo");
  HeadMemo->SetScrollBars(ssNone);
  panel1Layout->addWidget(HeadMemo);
  viewLayout->addWidget(Panel1);
  BodyView = viewer(ViewPanel, "BodyView");
  BodyView->SetScrollBars(ssBoth);
  BodyView->SetHighlighter(MailF.get());
  BodyView->VerticalLines().Add().SetPosition(72);
  viewLayout->addWidget(BodyView, 1);
  HeadView = viewer(ViewPanel, "HeadView");
  HeadView->SetScrollBars(ssBoth);
  HeadView->SetHighlighter(MailF.get());
  // BodyView, HeadView and AttachView take turns in the same place under the header pane. They
  // have the same stretch, and two start hidden, so the one on show fills the space.
  HeadView->hide();
  viewLayout->addWidget(HeadView, 1);
  AttachView = new TImgListView(ViewPanel);
  AttachView->setObjectName(QStringLiteral("AttachView"));
  SetAttachViewDesign(*AttachView);
  AttachView->hide();
  viewLayout->addWidget(AttachView, 1);

  // Space gained by a larger window goes to the right and lower panes, while the tree and the list
  // keep their size. FormResize swaps the two vertical factors while the splitter is locked.
  HSplitter->setStretchFactor(0, 0);
  HSplitter->setStretchFactor(1, 1);
  VSplitter->setStretchFactor(0, 0);
  VSplitter->setStretchFactor(1, 1);
  // 180 and 594 add up to the window's first width of 774. A splitter shares out what it really
  // has, so these serve as proportions until FormResize sets the stored ones.
  HSplitter->setSizes({180, 594});
  VSplitter->setSizes({140, 300});

  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setFixedHeight(20);
  bar->setSizeGripEnabled(false);
  const int widths[] = {0, 60, 60, 200, 50, 50};  // panel 0 takes the rest
  // Six labels are made, and StatusText checks against the same 6. The five fixed panels take 60 +
  // 60 + 200 + 50 + 50 = 420 pixels, so panel 0 shrinks first in a narrow window.
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    label->setFrameShape(i == 0 ? QFrame::NoFrame : QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    if (i == 0)
      tv::AddFirstStatusPanel(*bar, *label);
    else
      tv::AddStatusPanel(*bar, *label, widths[i]);
    StatusPanels[static_cast<std::size_t>(i)] = label;
  }

  // Each change of the current item starts the timer again, so moving through the tree with the
  // arrow keys opens the folder where the selection has rested for 250 ms and none of those passed
  // on the way.
  TreeChangeTimer = new QTimer(this);
  TreeChangeTimer->setSingleShot(true);
  TreeChangeTimer->setInterval(250);
  connect(TreeChangeTimer, &QTimer::timeout, this, [this] { OpenSelectedFolder(); });
  // Qt sends splitterMoved for a drag of the handle, not for setSizes. Drags are therefore
  // recorded here, and the Set methods record their own changes.
  connect(HSplitter, &QSplitter::splitterMoved, this, [this] { FTreeWidth = TreePanelWidth(); });
  connect(VSplitter, &QSplitter::splitterMoved, this, [this] {
    FListHeight = ListPanelHeight();
    FViewHeight = ViewPanelHeight();
  });
  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeViewChange(); });
}

// Needs the finished actions and viewers: the menus take the former, and the pop-ups are attached
// to the latter at the end. Menus share the same QAction objects, so enabling one changes it
// everywhere; shownAs makes a separate item where a menu wants another caption.
void TTarvoVoskMainForm::CreateMenus() {
  auto menu = [this](QWidget* parent, const char* name, const char8_t* title) {
    auto* m = new QMenu(Q8(title), parent);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  // An item that shows an action under another caption: it triggers the action, follows its enabling and
  // shows its shortcut without registering it a second time.
  auto shownAs = [this](QMenu* m, QAction* action, const QString& caption) {
    // The shortcut text becomes part of the caption here, once. A shortcut given to the action
    // later would work but would not appear on this item.
    auto* item = new QAction(caption + ShortcutSuffix(action), m);
    item->setIcon(action->icon());
    item->setStatusTip(action->statusTip());
    item->setEnabled(action->isEnabled());
    // The item is the context object of this connection, so the connection ends when the menu and
    // its item are destroyed.
    connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
    connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    connect(item, &QAction::hovered, this, [this, item] { SetStatusText(0, item->statusTip()); });
    m->addAction(item);
    return item;
  };
  // A pop-up item that calls a view action's handler and shows its shortcut text.
  auto direct = [shownAs](QMenu* m, QAction* action) {
    return shownAs(m, action, action->text());
  };
  // The main menu and the list's pop-up get the same label actions, so both stay alike in content
  // and state.
  auto fillLabels = [this](QMenu* m) {
    m->addActions({ActionLabelDefault, ActionLabelRed, ActionLabelGreen, ActionLabelYellow, ActionLabelBlue});
    m->addSeparator();
    m->addAction(ActionLabelExtend);
  };

  QMenuBar* bar = menuBar();
  MM_Par_File = menu(bar, "MM_Par_File", u8"メール (&M)");
  MM_Par_File->addActions({ActionMailReceve, ActionMailSend, ActionMailSendToReceve});
  MM_Par_File->addSeparator();
  MM_Par_File->addActions({ActionNewMail, ActionMailReply, ActionMailTransport, ActionMailReEdit, ActionMailFrom,
                           ActionNoReaded});
  MM_Label = menu(MM_Par_File, "MM_Label", u8"カラーラベル (&C)");
  MM_Label->menuAction()->setStatusTip(Q8(u8"選択メールに色を付けます"));
  fillLabels(MM_Label);
  MM_Par_File->addMenu(MM_Label);
  MM_Par_File->addAction(ActionDecode);
  MM_Par_File->addSeparator();
  MM_Par_File->addActions({ActionMailDelete, ActionALLDelete, ActionDustBoxClear});
  MM_Par_File->addSeparator();
  MM_Par_File->addAction(ActionMailFileing);
  MM_Par_File->addSeparator();
  MM_Par_File->addAction(ActionClose);
  bar->addMenu(MM_Par_File);

  MM_Par_Folder = menu(bar, "MM_Par_Folder", u8"フォルダ (&F)");
  MM_Par_Folder->addActions({ActionNewFolder, ActionFolderNameChange, ActionFolderDelete});
  MM_Par_Folder->addSeparator();
  MM_Par_Folder->addActions({ActionAddUser, ActionUserDelete});
  MM_Par_Folder->addSeparator();
  MM_Par_Folder->addActions({ActionTreeFullExpend, ActionTreeFullCollapse});
  bar->addMenu(MM_Par_Folder);

  MM_Par_Show = menu(bar, "MM_Par_Show", u8"表示 (&V)");
  MM_Par_Show->addActions({ActionSortToSubject, ActionSortToFrom, ActionSortDateTime});
  MM_Par_Show->addSeparator();
  QMenu* viewSub = menu(MM_Par_Show, "MM_MessageView", u8"メッセージビュー (&V)");
  viewSub->addActions({AMessageBody, AMessageHead, AMessageAttach});
  MM_Par_Show->addMenu(viewSub);
  MM_Par_Show->addSeparator();
  MM_Par_Show->addActions({ActionViewZoom, ActionPageUp, ActionPageDown});
  bar->addMenu(MM_Par_Show);

  MM_Par_Tool = menu(bar, "MM_Par_Tool", u8"ツール (&T)");
  shownAs(MM_Par_Tool, ActionAddressEditShow, Q8(u8"ｱﾄﾞﾚｽ帳の編集 (&L)"));
  shownAs(MM_Par_Tool, ActionMailGrep, Q8(u8"メール抽出 (&G)..."));
  MM_Par_Tool->addAction(ActionAddressImport);
  MM_Par_Tool->addSeparator();
  MM_Tool = menu(MM_Par_Tool, "MM_Tool", u8"外部ツール (&T)");
  // These two and the separator are the fixed head of the submenu; the tool entries are generated
  // below them. kFixedToolEntries must match their number.
  MM_Tool->addActions({ActionToolConfig, ActionToolExecute});
  MM_Tool->addSeparator();
  MM_Par_Tool->addMenu(MM_Tool);
  MM_Macro = menu(MM_Par_Tool, "MM_Macro", u8"マクロ (&M)");
  MM_Macro->menuAction()->setStatusTip(Q8(u8"マクロの設定と実行"));
  MM_Macro->addActions({ActionMacroEdit, ActionMacroConfig, ActionMacroExecute});
  MM_Macro->addSeparator();
  MM_Par_Tool->addMenu(MM_Macro);
  bar->addMenu(MM_Par_Tool);

  MM_Par_Config = menu(bar, "MM_Par_Config", u8"設定 (&C)");
  MM_Par_Config->addActions({ActionAccountConfig, ActionMailFileingRule});
  MM_Par_Config->addSeparator();
  MM_Par_Config->addAction(ActionFolderProperty);
  MM_Config_DefSort = menu(MM_Par_Config, "MM_Config_DefSort", u8"既定の並び順 (&S)...");
  MM_Config_DefSort->menuAction()->setStatusTip(Q8(u8"リストの規定の並び順設定"));
  MM_Config_DefSort->addActions({ActionDefSortNil, ActionDefSortSubject, ActionDefSortFrom, ActionDefSortDateTime});
  MM_Config_DefSort->addSeparator();
  MM_Config_DefSort->addActions({ActionDefSortAToZ, ActionDefSortZtoA});
  MM_Par_Config->addMenu(MM_Config_DefSort);
  MM_Par_Config->addSeparator();
  shownAs(MM_Par_Config, ActionTreeConfigShow, Q8(u8"ツリービュー 設定 (&T)..."));
  MM_Par_Config->addActions(
      {ActionListConfigShow, ActionHeaderConfigShow, ActionMesViewConfigShow, ActionSoundConfigShow});
  MM_Par_Config->addSeparator();
  MM_Par_Config->addActions({ActionWordWrapSet, ActionSpaceScroll});
  MM_Par_Config->addSeparator();
  MM_Par_Config->addAction(ActionOptionShow);
  bar->addMenu(MM_Par_Config);

  MM_Par_Help = menu(bar, "MM_Par_Help", u8"ヘルプ (&H)");
  MM_Par_Help->addAction(ActionOpenHelp);
  MM_Par_Help->addSeparator();
  MM_Par_Help->addActions({ActionReadmeShow, ActionHistoryShow});
  MM_Par_Help->addSeparator();
  MM_Par_Help->addActions({ActionOpenWebSite, ActionMailingList});
  MM_Par_Help->addSeparator();
  MM_Par_Help->addAction(ActionOpenVersion);
  bar->addMenu(MM_Par_Help);

  // Actions from the table report their hints themselves. The entry that opens a submenu belongs
  // to the menu and has no such connection, so it gets one here.
  for (QMenu* m : {MM_Label, MM_Tool, MM_Macro, MM_Config_DefSort})
    connect(m->menuAction(), &QAction::hovered, this, [this, m] { SetStatusText(0, m->menuAction()->statusTip()); });
  // The items' enabling is worked out when the menu opens, from the folder and settings of that
  // moment.
  connect(MM_Par_Show, &QMenu::aboutToShow, this, [this] { MM_Par_ShowClick(); });
  connect(MM_Par_File, &QMenu::aboutToShow, this, [this] { MM_Par_FileClick(); });
  connect(MM_Par_Folder, &QMenu::aboutToShow, this, [this] { MM_Par_FolderClick(); });

  TreePopup = menu(this, "TreePopup", u8"");
  TreePopup->addActions({ActionNewFolder, ActionFolderNameChange, ActionFolderDelete});
  TreePopup->addSeparator();
  TreePopup->addActions({ActionTreeFullExpend, ActionTreeFullCollapse});
  TreePopup->addSeparator();
  TreePopup->addAction(ActionTreeConfigShow);

  ListPopup = menu(this, "ListPopup", u8"");
  ListPopup->addActions({ActionMailDelete, ActionNoReaded});
  LVP_Label = menu(ListPopup, "LVP_Label", u8"カラーラベル (&C)");
  fillLabels(LVP_Label);
  ListPopup->addMenu(LVP_Label);
  ListPopup->addAction(ActionSenderTo);
  ListPopup->addSeparator();
  ListPopup->addAction(ActionListConfigShow);

  MesViewPopup = menu(this, "MesViewPopup", u8"");
  {
    // Ctrl+A belongs to this item: it selects all while a viewer has the focus.
    auto* selectAll = new QAction(ActionALLSelect->text(), MesViewPopup);
    selectAll->setObjectName(QStringLiteral("MVP_ALLSelect"));
    selectAll->setStatusTip(ActionALLSelect->statusTip());
    selectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    // The key works while the focus is in a widget that holds this action. It is added to both
    // viewers below, so Ctrl+A in the mail list or the tree keeps its own meaning there.
    selectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(selectAll, &QAction::triggered, ActionALLSelect, [this] { ActionALLSelect->trigger(); });
    connect(ActionALLSelect, &QAction::changed, selectAll, [this, selectAll] { selectAll->setEnabled(ActionALLSelect->isEnabled()); });
    BodyView->addAction(selectAll);
    HeadView->addAction(selectAll);
    MesViewPopup->addAction(selectAll);
  }
  MesViewPopup->addAction(ActionMesCopy);
  {
    // The viewers carry their own popup menus, not the editor's, so its copy keys are theirs to give. Not
    // through ActionMesCopy: a popup shown without a selection leaves that disabled.
    auto* copy = new QAction(this);
    copy->setObjectName(QStringLiteral("ViewCopyKeys"));
    copy->setShortcuts({QKeySequence(QStringLiteral("Ctrl+C")), QKeySequence(QStringLiteral("Ctrl+Ins"))});
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] { ActionMesCopyExecute(); });
    for (QWidget* view : {static_cast<QWidget*>(BodyView), static_cast<QWidget*>(HeadView), static_cast<QWidget*>(HeadMemo)})
      view->addAction(copy);
    // The header pane's Ctrl+A takes the pane's own text (the viewers' one takes the view of the current mode).
    auto* paneAll = new QAction(this);
    paneAll->setObjectName(QStringLiteral("HeadMemoSelectAllKey"));
    paneAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    paneAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(paneAll, &QAction::triggered, this, [this] { HeadMemo->SelectAll(); });
    HeadMemo->addAction(paneAll);
  }
  MesViewPopup->addSeparator();
  direct(MesViewPopup, AMessageBody);
  direct(MesViewPopup, AMessageHead);
  direct(MesViewPopup, AMessageAttach);
  MesViewPopup->addSeparator();
  MesViewPopup->addAction(ActionMesViewConfigShow);

  HeaderPopup = menu(this, "HeaderPopup", u8"");
  HeaderPopup->addAction(ActionMesCopy);
  HeaderPopup->addSeparator();
  HeaderPopup->addAction(ActionHeaderConfigShow);

  AttachPopup = menu(this, "AttachPopup", u8"");
  AttachPopup->addActions({ActionSelOpen, ActionAttachOpen, ActionProperty});
  AttachPopup->addSeparator();
  direct(AttachPopup, AMessageBody);
  direct(AttachPopup, AMessageHead);
  AttachPopup->addSeparator();
  AttachPopup->addAction(ActionMesViewConfigShow);

  // The tray menu reuses the actions of the main menu, so the transfer commands are greyed out
  // here too while a transfer runs.
  TrayMenu = new QMenu(this);
  TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
  TrayMenu->addActions({ActionMailReceve, ActionMailSend, ActionMailSendToReceve});
  shownAs(TrayMenu, ActionAddressEditShow, Q8(u8"アドレス帳の編集 (&E)"));
  TrayMenu->addSeparator();
  TrayMenu->addAction(ActionTrayRestore);
  QMenu* trayHelp = menu(TrayMenu, "TrayHelp", u8"ヘルプ (&H)");
  trayHelp->addAction(ActionOpenHelp);
  trayHelp->addSeparator();
  trayHelp->addAction(ActionOpenVersion);
  TrayMenu->addMenu(trayHelp);
  shownAs(TrayMenu, ActionClose, Q8(u8"終了 (&X)"));

  auto popupAt = [](QMenu* m, QWidget* w) {
    // popup() returns at once, unlike exec(), so no nested event loop runs while the menu is open.
    // The menu is the context object, which ends the connection with it.
    connect(w, &QWidget::customContextMenuRequested, m, [m, w](const QPoint& pos) { m->popup(w->mapToGlobal(pos)); });
  };
  popupAt(TreePopup, TreeView);
  popupAt(ListPopup, ListView);
  BodyView->SetPopupMenu(MesViewPopup);
  HeadView->SetPopupMenu(MesViewPopup);
  HeadMemo->SetPopupMenu(HeaderPopup);
  AttachView->SetPopupMenu(AttachPopup);
}

// Needs the actions, and fills Message and Message2 as bars of their own. Each bar goes to the top
// area in the order of the calls, which gives the first layout.
void TTarvoVoskMainForm::CreateToolBars() {
  auto bar = [this](const char* name, const char8_t* title) {
    // Without a title the object name serves as one, because Qt lists the bars by title in the
    // window's own tool bar menu.
    auto* tb = new QToolBar(title ? Q8(title) : QString::fromLatin1(name), this);
    tb->setObjectName(QString::fromLatin1(name));
    tb->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, tb);
    return tb;
  };
  EditToolBar = bar("EditToolBar", nullptr);
  EditToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  EditToolBar->addActions({ActionNewMail, ActionMailReply, ActionMailTransport, ActionMailReEdit});
  MailToolBar = bar("MailToolBar", nullptr);
  MailToolBar->addActions({ActionMailReceve, ActionMailSend});
  MailToolBar->addSeparator();
  MailToolBar->addAction(ActionMailSendToReceve);
  FilterToolBar = bar("FilterToolBar", nullptr);
  FilterToolBar->addAction(ActionMailFileingRule);
  FilterToolBar->addSeparator();
  FilterToolBar->addAction(ActionMailFileing);
  AaddressToolBar = bar("AaddressToolBar", nullptr);
  AaddressToolBar->addAction(ActionAddressEditShow);
  DeleteToolBar = bar("DeleteToolBar", nullptr);
  DeleteToolBar->addAction(ActionMailDelete);
  Message = bar("Message", u8"メッセージツールバー");
  Message->addActions({ActionPageUp, ActionPageDown});
  Message->addSeparator();
  FontBox = new TFontNameComboBox(Message);
  FontBox->setObjectName(QStringLiteral("FontBox"));
  // The box takes the focus by a click and not by Tab, so moving through the window with the
  // keyboard passes it by.
  FontBox->setFocusPolicy(Qt::ClickFocus);
  // Set difference: three filters are taken out of those the box starts with, and the others stay
  // as they are.
  FontBox->SetCollectFilters(FontBox->CollectFilters() - TFontNameFilters{fnfDevice, fnfVector, fnfRaster});
  Message->addWidget(FontBox);
  Message2 = bar("Message2", u8"ﾒｯｾｰｼﾞﾋﾞｭｰ");
  Message2->addActions({AMessageBody, AMessageHead, AMessageAttach});
}

// Takes over the backend and hands it to the icon, so the caller's pointer is empty afterwards.
// TrayMenu must exist already. Loaded() stands last, as in the VCL, where it follows the setting
// of the stored properties.
void TTarvoVoskMainForm::CreateTray(std::unique_ptr<tv::TrayBackend> tray) {
  TrayIcon = new TTrayIcon(this, std::move(tray));
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->SetIcon(ApplicationIcon());
  TrayIcon->SetTipHelp(tv::Sjis(u8"TARVO☆VOSK"));
  TrayIcon->SetMinimized(true);
  TrayIcon->HideOnTaskBar = true;
  TrayIcon->SetDoForegroundWindow(true);
  TrayIcon->SetCheckSingleDoubleClick(true);
  TrayIcon->SetRButtonPopupMenu(TrayMenu);
  TrayIcon->OnDblClick = [this](QObject*) { TrayIconDblClick(); };
  TrayIcon->Loaded();
}

// ---- Status bar and panes ------------------------------------------------------------------------------

void TTarvoVoskMainForm::SetStatusText(int panel, const QString& text) {
  tv::SetStatusPanelText(StatusPanels, panel, text);
}

// Returns a function to be called with the number done and the total after each step of a long
// command. The clocks are held by a shared pointer, so copies of the function keep one common
// rhythm instead of each painting by its own.
TProgress TTarvoVoskMainForm::ProgressReport(const QString& what) {
  struct Clocks {
    QElapsedTimer Panel, Windows;  // invalid until the first paint
  };
  auto since = std::make_shared<Clocks>();
  return [this, what, since](int done, int total) {
    // The text is set at every step, even when nothing is painted, so the next paint shows the
    // newest numbers.
    SetStatusText(0, what + QString::number(done) + QStringLiteral(" / ") + QString::number(total));
    // Painting every step would cost more than the work itself.
    if (!since->Panel.isValid() || since->Panel.elapsed() >= 50) {
      StatusPanels[0]->repaint();
      since->Panel.start();
    }
    // Started at the first step, so work that ends within 250 ms never has the whole program
    // painted again.
    if (!since->Windows.isValid()) since->Windows.start();
    if (since->Windows.elapsed() < 250) return;
    // Every widget is painted again, as an exposure would have them; only paint requests are handled, no input,
    // timer or call that could act on what the command is changing.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      top->update();
      for (QWidget* w : top->findChildren<QWidget*>())
        if (w->isVisible()) w->update();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    // Started again after the painting, so the 250 ms are time for the work. Counted from before
    // it, a slow paint could be followed by the next one at once.
    since->Windows.start();
  };
}

// A panel number outside 0 to 5 gives an empty string instead of reading past the array.
QString TTarvoVoskMainForm::StatusText(int panel) const {
  if (panel < 0 || panel >= 6) return {};
  return StatusPanels[static_cast<std::size_t>(panel)]->text();
}

// The space between the menu bar and the central widget, which the tool bars take. With the
// central widget at 80 and a menu bar of 22 the result is 58; before the layout is done the
// difference may be negative and is raised to 0.
int TTarvoVoskMainForm::ControlBarHeight() const {
  int top = centralWidget()->geometry().top();
  if (menuBar() && menuBar()->isVisible()) top -= menuBar()->height();
  return std::max(0, top);
}

int TTarvoVoskMainForm::TreePanelWidth() const { return HSplitter->sizes().value(0); }

// Moves the handle without changing the sum of both sides: with 769 shared out, a width of 200
// leaves 569 for the right. The splitter may correct this to the panes' minimum sizes, so the
// width is read back rather than stored as asked.
void TTarvoVoskMainForm::SetTreePanelWidth(int width) {
  const QList<int> sizes = HSplitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  width = std::max(1, width);
  HSplitter->setSizes({width, std::max(0, total - width)});
  FTreeWidth = TreePanelWidth();
}

int TTarvoVoskMainForm::ListPanelHeight() const { return VSplitter->sizes().value(0); }

// Gives the list this height and the view panel the rest of the same total. The height in effect
// is read back, as the splitter respects minimum sizes; the remembered view height is left alone.
void TTarvoVoskMainForm::SetListPanelHeight(int height) {
  const QList<int> sizes = VSplitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  VSplitter->setSizes({height, std::max(0, total - height)});
  FListHeight = ListPanelHeight();
}

int TTarvoVoskMainForm::ViewPanelHeight() const { return VSplitter->sizes().value(1); }

// The counterpart measured from below. It stores the height asked for, not the one reached: in a
// window too small for it the view gets less, and the next FormResize in locked mode asks for the
// full height again.
void TTarvoVoskMainForm::SetViewPanelHeight(int height) {
  const QList<int> sizes = VSplitter->sizes();
  const int total = sizes.value(0) + sizes.value(1);
  VSplitter->setSizes({std::max(0, total - height), height});
  FListHeight = ListPanelHeight();
  FViewHeight = height;
}

// ---- Events --------------------------------------------------------------------------------------------

bool TTarvoVoskMainForm::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // The hint of whatever is under the pointer goes to panel 0, not over the panels.
    SetStatusText(0, static_cast<QStatusTipEvent*>(event)->tip());
    // Handled here, so QMainWindow does not also show the hint as a temporary message of the
    // status bar.
    return true;
  }
  // Besides changes of state, moves and resizes count too, because a window manager may send them
  // before or after the state they belong to.
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange)
    TrackNormalBounds(event->type() == QEvent::WindowStateChange);
  return QMainWindow::event(event);
}

namespace {

// The active flag is left out on purpose of the test: a normal window that has the focus also has
// a state other than WindowNoState.
constexpr Qt::WindowStates kNotNormal = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;

// Runs a function once, when the window is first exposed (mapped by the window manager).
class TOnFirstExpose : public QObject {
public:
  // The watcher is a child of the window it watches, so it goes with the window if that is never
  // exposed.
  TOnFirstExpose(QWindow* window, std::function<void()> run) : QObject(window), FRun(std::move(run)) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends an Expose event also when a window stops being visible, so the window's own state
    // is asked as well.
    if (event->type() == QEvent::Expose && FRun && static_cast<QWindow*>(watched)->isExposed()) {
      // The function is taken out before it runs, since maximizing may bring another Expose event
      // into this filter. The member is set to null explicitly because a moved-from std::function
      // has no defined content.
      const std::function<void()> run = std::move(FRun);
      FRun = nullptr;
      // Deferred, because the object is still inside its own event filter; the deletion happens
      // when control is back in the event loop.
      deleteLater();
      run();
    }
    return false;
  }

private:
  std::function<void()> FRun;
};

}  // namespace

void TTarvoVoskMainForm::MaximizeWhenShown() {
  const auto maximize = [this] { setWindowState(windowState() | Qt::WindowMaximized); };
  QWindow* window = windowHandle();
  // With no native window yet, the state is just noted for its creation. With one already on
  // screen there is nothing to wait for.
  if (!window || window->isExposed()) {
    maximize();
    return;
  }
  // Maximized once the window manager has mapped it in its normal bounds: maximized before, the manager
  // takes the screen-sized bounds as the normal ones and restoring the window gives no smaller window.
  new TOnFirstExpose(window, maximize);
}

// Starts the history afresh with the given bounds. If the window is maximized before it was seen
// in normal state, TrackNormalBounds still finds these to fall back on.
void TTarvoVoskMainForm::SetNormalBounds(const QRect& bounds) {
  FNormalBounds = bounds;
  FNormalHistory = {bounds};
}

// Keeps FNormalBounds at the rectangle to restore, whatever state the window is in. Say it stands
// at 800 x 600 and the manager enlarges it to 1920 x 1080 before reporting it maximized: both
// enter the history, then the search from the newest skips the entry of the present size and finds
// 800 x 600.
void TTarvoVoskMainForm::TrackNormalBounds(bool stateChanged) {
  const QRect now = geometry();
  if (!(windowState() & kNotNormal)) {
    // On the way back to normal the older entries go, as some may be maximized bounds that came in
    // before their state was known.
    if (stateChanged) FNormalHistory.clear();
    // The same rectangle may be reported by several events in a row; storing it once keeps the few
    // places for bounds that differ.
    if (FNormalHistory.empty() || FNormalHistory.back() != now) FNormalHistory.push_back(now);
    // Four entries at most, the oldest leaving first, so dragging the window does not make the
    // history grow.
    if (FNormalHistory.size() > 4) FNormalHistory.erase(FNormalHistory.begin());
    FNormalBounds = now;
    return;
  }
  // Nothing was seen in normal state since the last change, so the bounds known so far are kept.
  if (FNormalHistory.empty()) return;
  // Minimized only: the window keeps the bounds it last had.
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
    FNormalBounds = FNormalHistory.back();
    return;
  }
  // A window manager may resize the window before it reports the new state (the last bounds seen in normal state
  // are then the maximized ones), or report the state first and resize after. So at every change until it is
  // done, the normal bounds are the last ones seen in normal state of another size than the window has now.
  FNormalBounds = FNormalHistory.front();
  for (auto it = FNormalHistory.rbegin(); it != FNormalHistory.rend(); ++it) {
    if (it->size() != now.size()) {
      FNormalBounds = *it;
      break;
    }
  }
}

// The settings are applied at the first showing only. The window is shown again each time it comes
// back from the tray, and loading them then would undo what the user changed meanwhile.
void TTarvoVoskMainForm::showEvent(QShowEvent* event) {
  if (!FShown) {
    FShown = true;
    FormShow();
  }
  QMainWindow::showEvent(event);
}

void TTarvoVoskMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TTarvoVoskMainForm::closeEvent(QCloseEvent* event) {
  // A close that comes while a dialog is up (a request to end, the tray's end) runs inside the dialog's own loop,
  // and a compose window closed now would be freed under its dialog. The dialogs close first, as cancelled; the
  // close comes again, by the same command, once every one has returned.
  if (tv::OpenBoxCount() > 0) {
    // Recorded as not closed, because this attempt ends here; the later one decides anew.
    FClosed = false;
    event->ignore();
    (void)tv::CloseOpenBoxes([self = QPointer<TTarvoVoskMainForm>(this)] {
      // The call comes later, from the loop, when the window may be gone, hence the guarded
      // pointer.
      if (self) self->ActionClose->trigger();
    });
    return;
  }
  bool canClose = true;
  // Each open compose window asks about its unsaved mail first, the one the user had in front last (else the
  // last opened) first; a cancel keeps everything open.
  std::vector<QPointer<TTarvoVoskWriteForm>> forms;
  // Children are listed in the order they were created; inserting each at the front turns this
  // round. Opened as A, B, C, they stand as C, B, A.
  for (TTarvoVoskWriteForm* form : findChildren<TTarvoVoskWriteForm*>(Qt::FindDirectChildrenOnly))
    forms.insert(forms.begin(), form);
  // Equal orders keep the sequence made above because the sort is stable, so windows that tie are
  // asked with the last opened first.
  std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
    return a->ActivationOrder() > b->ActivationOrder();
  });
  // The first refusal stops the questions, as canClose is tested before close() is called. The
  // pointers are guarded because closing one window may destroy it or others; hidden ones are not
  // asked.
  for (const QPointer<TTarvoVoskWriteForm>& form : forms)
    if (canClose && form && !form->isHidden()) canClose = form->close();
  // The layout is written only after every compose window has agreed, as the query also takes the
  // window out of its maximized or minimized state.
  if (canClose) FormCloseQuery(canClose);
  FClosed = canClose;
  if (canClose)
    event->accept();
  else
    event->ignore();
}

// Goes through close() rather than ending the program, so the menu, the keys and the tray pass the
// same questions in closeEvent.
void TTarvoVoskMainForm::ActionCloseExecute() { close(); }

void TTarvoVoskMainForm::ActionTrayRestoreExecute() { TrayIcon->RestoreOwner(); }

// Paging by key is an option, and the two page items follow its check mark each time the menu
// opens.
void TTarvoVoskMainForm::MM_Par_ShowClick() {
  const bool on = ActionSpaceScroll->isChecked();
  ActionPageUp->setEnabled(on);
  ActionPageDown->setEnabled(on);
}

// Opens nothing itself: the timer does when it runs out, and a further change before then starts
// the wait again.
void TTarvoVoskMainForm::TreeViewChange() { TreeChangeTimer->start(); }

// ---- Start, layout and close ---------------------------------------------------------------------------

void TTarvoVoskMainForm::FormCreate() {
  // The root is a starting value. FormShow appends the first account's name to it, so nothing in
  // between may put another folder here.
  AppData->SetFolderDir(FRootDir);
  LoadAccounts(Store->Tree, FRootDir);
  // The results are dropped, so a folder that cannot be made does not stop the start.
  for (const char* dir : {"/work", "/work/temp", "/work/Attach", "/temp"}) (void)tv::ForceDirectories(FRootDir + dir);
  AppData->SetAttachDir(FRootDir + "/temp");
  // With no account on disk one is made before the tree is filled, so that the tree has something
  // to select.
  if (Store->Tree.Accounts.empty()) (void)CreateNewUser(Store->Tree, FRootDir);
  FillTreeView();
  ShowAttachPane({});
  Store->OnFolderIndexSaved = [this] { TreeView->viewport()->update(); };
  // Last, because the tools registered for the start run in it and need the folders, the account
  // tree and the panes to be ready.
  ToolsFormCreate();
}

void TTarvoVoskMainForm::FillTreeView() {
  // Clearing and selecting would each report a change of the current item and start the timer,
  // which would open a folder by itself. The block lasts to the end of the method, so it covers
  // the selection of the first account too.
  const QSignalBlocker block(TreeView);
  TreeView->clear();
  auto icon = [](const TFolderNode& node) {
    // A negative index means the node has no picture and gives an empty icon.
    if (node.ImageIndex < 0) return QIcon();
    QIcon result;
    // Both pictures go into one icon, under the Normal and Selected modes, so the tree changes
    // from one to the other with the selection and no code has to swap them. The two sizes keep it
    // sharp on scaled screens.
    for (const QSize size : {QSize(16, 16), QSize(32, 32)}) {
      result.addPixmap(ImageListIcon(node.ImageIndex).pixmap(size), QIcon::Normal);
      result.addPixmap(ImageListIcon(node.SelectedIndex).pixmap(size), QIcon::Selected);
    }
    return result;
  };
  // A lambda cannot name itself, so it gets itself as its first argument to go down through the
  // children. Each item is created under its parent, in the order of the nodes.
  auto add = [&icon](auto& self, QTreeWidgetItem* item, TFolderNode& node) -> void {
    item->setText(0, tv::ToQ(node.Text));
    item->setIcon(0, icon(node));
    // The item carries the node's address, which NodeOfItem turns back into a pointer. It does not
    // own the node: when nodes of the store's tree are destroyed, their items have to go or be
    // filled again before anyone asks for them.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
    for (const auto& child : node.Children) self(self, new QTreeWidgetItem(item), *child);
  };
  for (const auto& account : Store->Tree.Accounts) add(add, new QTreeWidgetItem(TreeView), *account);
  // At start the first account is the current one; no folder is open until the user picks one.
  if (TreeView->topLevelItemCount() > 0) TreeView->setCurrentItem(TreeView->topLevelItem(0));
}

// Gives null for no item, so a tree without a selection reaches the callers as a null node.
TFolderNode* TTarvoVoskMainForm::NodeOfItem(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  return reinterpret_cast<TFolderNode*>(item->data(0, Qt::UserRole).value<quintptr>());
}

TFolderNode* TTarvoVoskMainForm::SelectedNode() const { return NodeOfItem(TreeView->currentItem()); }

// The account name is set before the settings are loaded, and the folder after them. Without any
// account the settings are still loaded, but no name, folder or expansion is set.
void TTarvoVoskMainForm::FormShow() {
  const TFolderNode* node = SelectedNode();
  if (node) AppData->SetUserName(node->Text);
  LoadMainSettings(*this);
  ApplyViewSettings();
  if (node) {
    // FormCreate left the root here, so the sum is the account's own folder: root "/data" and
    // account "main" give "/data/main". A second run would append the name twice, which showEvent
    // rules out by its flag.
    AppData->SetFolderDir(AppData->FolderDir() + "/" + node->Text);
    TreeView->currentItem()->setExpanded(true);
  }
  // Connected last, so the font that the loading puts into the box is not taken for a choice of
  // the user.
  FontBox->OnChange = [this](QObject*) { FontBoxChange(); };
}

// Divides the window anew after each resize, by percentages or, when locked, by remembered sizes.
// The settings are read each time, so a changed percentage or lock takes effect at the next resize
// without a restart.
void TTarvoVoskMainForm::FormResize() {
  // Moving the handles can lead back here, which the flag stops. The splitter is still null if a
  // resize arrives before CreateComponents.
  if (FInResize || !HSplitter) return;
  FInResize = true;
  const int hPercent = AppData->ReadIniInteger("Reader", "HSplitterP", 30);
  const int vPercent = AppData->ReadIniInteger("Reader", "VSplitterP", 30);
  const bool locked = AppData->ReadIniBool("Reader", "SplitterLock", false);
  // Locked, the message view keeps the height stored as ListHeight through every layout change (also one
  // without a resize of the window, as when the tool bars settle), so that it comes back as it was closed.
  VSplitter->setStretchFactor(0, locked ? 1 : 0);
  // Locked, the list takes up every change in height; otherwise the message view does.
  VSplitter->setStretchFactor(1, locked ? 0 : 1);
  if (!locked) {
    // A percentage of the whole window: 30 percent of 774 is 232.2, cut to 232.
    SetTreePanelWidth(static_cast<int>(width() / 100.0 * hPercent));
    // A small percentage would give a list shorter than its minimum, or a negative height.
    const int list = static_cast<int>(height() / 100.0 * vPercent) - ControlBarHeight() - statusBar()->height();
    // The percentage counts from the window's top, so the bars are taken off. In a window 480 high
    // with 50 of tool bars and 20 of status bar, 30 percent gives 144 - 70 = 74; 10 percent gives
    // 48 - 70 = -22, which is raised to the list's minimum of 20.
    SetListPanelHeight(std::max(20, list));
  } else {
    // Locked, both values are the ones last set by a drag or by the code, so resizing the window
    // does not wear them away.
    SetTreePanelWidth(FTreeWidth);
    SetViewPanelHeight(FViewHeight);
  }
  FInResize = false;
}

void TTarvoVoskMainForm::FormCloseQuery(bool& canClose) {
  // Rows a receive put in their place, when it had not ended.
  (void)Store->FlushFolderIndex();
  // The bounds the window has in normal state, also when it closes maximized or minimized: the window's own
  // rectangle without the frame, which is what the start restores (a frame position with an inner size
  // would move the window by the frame at every run).
  QRect normal = geometry();
  // Read before the state is reset below; afterwards a maximized window would be stored as a
  // normal one.
  const bool maximized = windowState() & Qt::WindowMaximized;
  if (windowState() & kNotNormal) {
    // Qt's own value is the fallback for when no normal bounds were ever recorded.
    normal = FNormalBounds.isValid() ? FNormalBounds : normalGeometry();
    setWindowState(Qt::WindowNoState);
  }
  try {
    // One durable rewrite of the settings file for the whole layout: a rewrite per key made the close wait for
    // seven in a row, each as long as the disk takes to confirm it.
    tv::IniFile ini(AppData->IniFileName());
    ini.WriteInteger("Reader", "Left", normal.x());
    ini.WriteInteger("Reader", "Top", normal.y());
    ini.WriteInteger("Reader", "Width", normal.width());
    ini.WriteInteger("Reader", "Height", normal.height());
    ini.WriteBool("Reader", "Maximized", maximized);
    ini.WriteInteger("Reader", "TreeWidth", TreePanelWidth());
    // The key holds the height of the message view, not of the list. FormResize in locked mode
    // works with that height, so reader and writer must keep to the same meaning.
    ini.WriteInteger("Reader", "ListHeight", ViewPanelHeight());
    ini.Save();
  } catch (const Exception&) {
    // The layout is not worth keeping the program open for.
  }
  // This step saves but never refuses. A refusal comes from the compose windows, which closeEvent
  // asks before it.
  canClose = true;
}

// The setting is read at each double click. Going through the actions means a transfer that is
// running, with its commands disabled, is not started twice; any number without a case, and a
// missing key, brings the window back.
void TTarvoVoskMainForm::TrayIconDblClick() {
  switch (AppData->ReadIniInteger("TraySetting", "DoubleClick", 0)) {
    case 1: ActionMailReceve->trigger(); break;
    case 2: ActionMailSend->trigger(); break;
    case 3: ActionMailSendToReceve->trigger(); break;
    default: TrayIcon->RestoreOwner(); break;
  }
}

// ---- Folders ------------------------------------------------------------------------------------------

void TTarvoVoskMainForm::MM_Par_FileClick() { UpdateTrashActions(); }

// In the trash, mails cannot be thrown away again but it can be emptied; elsewhere it is the
// reverse. This runs at each opening of a folder as well as of the menu, because Del works as a
// shortcut without the menu ever being opened.
void TTarvoVoskMainForm::UpdateTrashActions() {
  const bool trash =
      FolderKindOfDir(FRootDir, AppData->UserName(), AppData->FolderDir()) == TFolderKind::fkTrash;
  ActionMailDelete->setEnabled(!trash);
  ActionALLDelete->setEnabled(!trash);
  ActionDustBoxClear->setEnabled(trash);
}

// Starts from the rights of a folder made by the user, then takes away what the current place does
// not allow. The fixed folders cannot be renamed or deleted, though folders can be made there. On
// an account the user can be deleted and the name changed.
void TTarvoVoskMainForm::MM_Par_FolderClick() {
  ActionNewFolder->setEnabled(true);
  ActionFolderDelete->setEnabled(true);
  ActionFolderNameChange->setEnabled(true);
  ActionUserDelete->setEnabled(false);
  // The kind comes from the directory of the open folder, not from the tree's current item; the
  // two may differ until TreeChangeTimer has run out.
  switch (FolderKindOfDir(FRootDir, AppData->UserName(), AppData->FolderDir())) {
    case TFolderKind::fkInbox:
    case TFolderKind::fkOutbox:
    case TFolderKind::fkSent:
    case TFolderKind::fkDraft:
    case TFolderKind::fkTrash:
      ActionFolderNameChange->setEnabled(false);
      ActionFolderDelete->setEnabled(false);
      ActionUserDelete->setEnabled(false);
      break;
    case TFolderKind::fkAccount:
      ActionNewFolder->setEnabled(false);
      ActionFolderDelete->setEnabled(false);
      ActionUserDelete->setEnabled(true);
      break;
    default:
      break;
  }
}

// Turns the checked menu items into options: -1 for no sorting, 0 to 2 for subject, sender and
// date, and 3 when none of the four is checked. OpenSelectedFolder relies on 0 to 2 being the real
// sort keys.
TFolderSortOptions TTarvoVoskMainForm::SortOptions() const {
  TFolderSortOptions options;
  // No default-sort action checked: neither rewrite the index nor sort.
  options.DefaultSort = ActionDefSortNil->isChecked()        ? -1
                        : ActionDefSortSubject->isChecked()  ? 0
                        : ActionDefSortFrom->isChecked()     ? 1
                        : ActionDefSortDateTime->isChecked() ? 2
                                                             : 3;
  // Ascending unless descending is checked, so a menu with neither checked also sorts upwards.
  options.AtoZ = !ActionDefSortZtoA->isChecked();
  return options;
}

void TTarvoVoskMainForm::ActionMailReceveExecute() { Receiver->ActionMailReceveExecute(); }

void TTarvoVoskMainForm::ActionAccountConfigExecute() {
  TAccountForm form(AppData->RootDir(), AppData->UserName(), *XorScrambler, this);
  (void)tv::ShowModal(form);
}

// Copies the figures that the list keeps instead of counting rows, so it is cheap enough to run
// for each mail received. It has to follow the change to the list, or the panels show the old
// numbers.
void TTarvoVoskMainForm::ShowCounts() {
  UnreadCount = Store->List.UnreadCount;
  TotalCount = Store->List.TotalCount;
  SortColumn = Store->List.SortColumn;
  SetStatusText(1, Q8(u8"未読 : ") + QString::number(UnreadCount));
  SetStatusText(2, Q8(u8"総数 : ") + QString::number(TotalCount));
  SetStatusText(3, QString());
}

// Empties the list and every pane that shows a mail, so nothing of a vanished row remains. The
// store is changed inside the model's Reset, which keeps the view from asking for rows while they
// go.
void TTarvoVoskMainForm::ClearMailList() {
  ListModel->Reset([&] { Store->ClearMailList(SortOptions()); });
  ListModel->SetSortMarker(0);
  BodyView->Clear();
  HeadView->Clear();
  HeadMemo->Clear();
  ShowAttachPane({});
  ShowCounts();
}

// Opens the tree's current folder and is also how other commands refresh the list after moving
// mails. It empties the views, lets the store read the folder, then sets the sort mark, keywords,
// title, commands and counts from the result. Without a selected node nothing changes.
void TTarvoVoskMainForm::OpenSelectedFolder() {
  const TFolderNode* node = SelectedNode();
  if (!node) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The cursor is restored by a destructor, so it also comes back when the opening ends with an
  // exception. Qt stacks override cursors, and each one set needs one restore.
  const struct RestoreCursor {
    ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  // Every view of the previous folder's mail goes, the header view and the attachment pane too.
  BodyView->Clear();
  HeadView->Clear();
  HeadMemo->Clear();
  ShowAttachPane({});
  const TFolderSortOptions options = SortOptions();
  // A first opening reads each mail's header and reports it: the list shows no rows of the last folder meanwhile.
  ListModel->Reset([&] { Store->ClearMailList(options); });
  const TProgress progress = ProgressReport(Q8(u8"読み込み中... "));
  // Remembers whether this opening wrote to panel 0. A folder that opens without a report leaves
  // the text of another command there.
  bool reported = false;
  // Reset hands back what the function returns, so the store's result comes out while the rows are
  // replaced under the model's protection.
  const TFolderOpenResult result = ListModel->Reset([&] {
    return Store->OpenSelectedFolder(node, options, [&](int done, int total) {
      reported = true;
      progress(done, total);
    });
  });
  if (reported) SetStatusText(0, QString());
  // The mark shows in the header when a real key sorted the rows. With -1 (no sorting), 3 (nothing
  // checked) or an empty list it is 0, which takes the mark away.
  const bool sorted = options.DefaultSort >= 0 && options.DefaultSort <= 2 && !Store->List.Items.empty();
  ListModel->SetSortMarker(sorted ? Store->List.SortColumn : 0);
  LoadFolderKeywords(*MailF, *AppData);
  setWindowTitle(tv::ToQ(result.WindowCaption));
  // An account's line counts as any other place: what the folder visited before turned off comes back on.
  const TFolderKind k = result.Kind;
  UpdateTrashActions();
  // Where the user's own mails and the discarded ones lie, new mail, reply, transfer and writing
  // to the sender are off. Editing again is not among them, so its state is left as it is.
  const bool composing = k != TFolderKind::fkOutbox && k != TFolderKind::fkSent && k != TFolderKind::fkDraft &&
                         k != TFolderKind::fkTrash;
  for (QAction* a : {ActionNewMail, ActionMailReply, ActionMailTransport, ActionMailFrom}) a->setEnabled(composing);
  // Last, when the list holds the new folder, so the unread and total panels show its numbers.
  ShowCounts();
}
