// The compose window: components, the action table, menus and tool bars, and the window's own handlers.
#include "compose/ui/WriteUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ui/EditSettingsLoader.h"
#include "compose/ui/WarningShowUnit.h"
#include "compose/ui/WarningUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/EditorSupport.h"
#include "editor/widget/TextEditorEx.h"
#include "mail/MimeParser.h"
#include "platform/core/CodePage.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/StatusPanels.h"

using tv::Q8;

namespace {

using W = TTarvoVoskWriteForm;

// Builds the mail compose window and ties its widgets to the model, the sender and the transfer
// components. The constructor makes the model and sender, then the actions, the widgets, the menus
// and the tool bars, as each step uses pointers set by an earlier one. Typed recipients and
// subject reach the model at once through textChanged, and ShowFields brings them back to the
// screen. Saving, sending and closing first ask their questions, and a refusal leaves the window
// open. RunDialog takes the topmost flag away while a dialog is up.
struct ActionRow {
  // The window's pointer that CreateActions fills for this row.
  QAction* W::*Member;
  const char* Name;
  const char8_t* Caption;
  // Empty text means no shortcut. CreateActions reads its first character, so it must not be null.
  const char* Shortcut;
  const char8_t* Hint;  // nullptr: the caption without its accelerator
  bool Checkable;
};

// clang-format off
const ActionRow kActionRows[] = {
  {&W::AllClearAction, "AllClearAction", u8"すべてクリア (&W)", "", nullptr, false},
  {&W::CutAction, "CutAction", u8"切り取り (&X)", "Ctrl+X", nullptr, false},
  {&W::CopyAction, "CopyAction", u8"コピー (&C)", "Ctrl+C", nullptr, false},
  {&W::PasteAction, "PasteAction", u8"貼り付け (&P)", "Ctrl+V", nullptr, false},
  {&W::QuotedPasteAction, "QuotedPasteAction", u8"引用符付き貼り付け (&I)", "Ctrl+I", nullptr, false},
  {&W::UndoAction, "UndoAction", u8"元に戻す (&Z)", "Ctrl+Z", nullptr, false},
  {&W::RepeatAction, "RepeatAction", u8"やり直し (&Y)", "Ctrl+Y", nullptr, false},
  {&W::ActionDelete, "ActionDelete", u8"削除 (&D)", "Ctrl+Del", nullptr, false},
  {&W::ActionSelectALL, "ActionSelectALL", u8"すべて選択 (&L)", "Ctrl+A", nullptr, false},
  {&W::ActionDateTime, "ActionDateTime", u8"日付と時間を挿入 (&D)", "F8", nullptr, false},
  {&W::ActionFindStr, "ActionFindStr", u8"検索 (&F)", "Ctrl+F", nullptr, false},
  {&W::ActionFindNext, "ActionFindNext", u8"次を検索 (&N)", "F3", nullptr, false},
  {&W::ActionFindForward, "ActionFindForward", u8"前を検索 (&W)", "Shift+F3", nullptr, false},
  {&W::SendBoxSaveAction, "SendBoxSaveAction", u8"送信フォルダへ保存 (&A)", "Ctrl+F2", nullptr, false},
  {&W::DraftBoxSaveAction, "DraftBoxSaveAction", u8"草稿フォルダへ保存 (&S)", "Ctrl+Shift+F2", nullptr, false},
  {&W::MailSendAction, "MailSendAction", u8"送信 (&S)", "Ctrl+Shift+Alt+F2", u8"送信フォルダに保存して即送信", false},
  {&W::ExtEditAction, "ExtEditAction", u8"外部編集 (&E)", "F5", nullptr, false},
  {&W::ExtLoadAction, "ExtLoadAction", u8"外部読み込み (&R)", "Ctrl+F5", nullptr, false},
  {&W::AttachAction, "AttachAction", u8"添付 (&A)...", "F12", nullptr, false},
  {&W::ActionInputAddress, "ActionInputAddress", u8"アドレス帳から入力 (&A)...", "Ctrl+F7", nullptr, false},
  {&W::ActionAddressEditShow, "ActionAddressEditShow", u8"アドレス帳の編集 (&A)...", "F7", nullptr, false},
  {&W::ActionSignatureShow, "ActionSignatureShow", u8"署名の設定 (&S)...", "F11", nullptr, false},
  {&W::ActionHeaderFieldShow, "ActionHeaderFieldShow", u8"拡張ヘッダの設定 (&H)...", "", nullptr, false},
  {&W::ActionReplyToShow, "ActionReplyToShow", u8"ReplyToの設定 (&R)", "", nullptr, false},
  {&W::ActionEncodeSet, "ActionEncodeSet", u8"エンコード設定 (&E)...", "", nullptr, false},
  {&W::ActionWarningSet, "ActionWarningSet", u8"警告設定 (&W)...", "", nullptr, false},
  {&W::ActionBuiltinConfig, "ActionBuiltinConfig", u8"エディタの設定 (&B)...", "F4", nullptr, false},
  {&W::ActionExtEditerShow, "ActionExtEditerShow", u8"外部エディタ指定 (&E)...", "", nullptr, false},
  {&W::ActionStayOnTop, "ActionStayOnTop", u8"前面に表示 (&T)", "", nullptr, true},
  {&W::ActionSaveToClose, "ActionSaveToClose", u8"保存したら閉じる (&C)", "", nullptr, true},
  {&W::ActionWordWrap, "ActionWordWrap", u8"メッセージを折り返す (&W)", "Ctrl+W", nullptr, true},
  {&W::ActionZoom, "ActionZoom", u8"ズーム (&Z)", "Ctrl+H", nullptr, true},
  {&W::ActionClose, "ActionClose", u8"閉じる (&X)", "Alt+F4", nullptr, false},
  {&W::ActionToolConfig, "ActionToolConfig", u8"外部ツールの設定 (&S)...", "", nullptr, false},
  {&W::ActionToolExecute, "ActionToolExecute", u8"外部ツールの実行 (&E)...", "", nullptr, false},
  {&W::ActionMacroEdit, "ActionMacroEdit", u8"マクロの編集 (&E)...", "", nullptr, false},
  {&W::ActionMacroExecute, "ActionMacroExecute", u8"マクロの実行 (&M)...", "", nullptr, false},
  {&W::ActionHelp, "ActionHelp", u8"ヘルプ", "F1", nullptr, false},
  {&W::MM_VersionShow, "MM_VersionShow", u8"バージョン情報 (&V)", "", nullptr, false},
  {&W::MM_ThreadCut, "MM_ThreadCut", u8"スレッドを切る (&C)", "", nullptr, true},
  {&W::MM_BCC, "MM_BCC", u8"自分にも送信 (&M)", "", nullptr, true},
  {&W::MM_MacroConfig, "MM_MacroConfig", u8"マクロの設定", "", nullptr, false},
};
// clang-format on

// "添付 (&A)..." -> "添付".
QString PlainCaption(const QString& caption) {
  QString text = caption;
  // The blank before the bracket belongs to the match, so no trailing blank is left. A caption
  // without an accelerator, such as ヘルプ, gives -1 and stays whole.
  const int paren = static_cast<int>(text.indexOf(QStringLiteral(" (&")));
  if (paren >= 0) text.truncate(paren);
  // Dots after an accelerator went with the cut above; this takes them from a caption that had no
  // accelerator.
  if (text.endsWith(QStringLiteral("..."))) text.chop(3);
  return text;
}

// The mail as the user knows it: its subject, else its first recipient.
QString MailLabel(const TComposeModel& model) {
  // Trimmed, so a subject of nothing but blanks counts as none.
  const QString subject = QString::fromStdU16String(model.SubjectText).trimmed();
  if (!subject.isEmpty()) return Q8(u8"件名: ") + subject;
  // To is tried before Cc and Bcc. A list whose first entry has neither address nor name passes
  // the turn to the next list.
  for (const WideString* list : {&model.ToText, &model.CcText, &model.BccText}) {
    const TParsedAddress first = ParseAddressW(*list);
    const QString name = QString::fromStdU16String(PlainNameW(first.Name)).trimmed();
    const QString address = QString::fromStdU16String(first.Address);
    // Name and address together give "宛先: name <address>"; an address alone stands without the
    // angle brackets.
    if (!address.isEmpty()) return Q8(u8"宛先: ") + (name.isEmpty() ? address : name + " <" + address + ">");
    if (!name.isEmpty()) return Q8(u8"宛先: ") + name;
  }
  return Q8(u8"(件名・宛先なし)");
}

}  // namespace

// The owner may be null. The hooks are moved into FHooks, and any of them may be empty, so they
// are tested before use.
TTarvoVoskWriteForm::TTarvoVoskWriteForm(QWidget* owner, const TComposeParams& params, TWriteFormHooks hooks)
    : QMainWindow(owner), FHooks(std::move(hooks)) {
  // A modeless window of its own, not a child drawn inside the owner.
  setWindowFlag(Qt::Window, true);
  // An accepted close deletes the object, so it must live on the heap, and a pointer to it is dead
  // afterwards.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setObjectName(QStringLiteral("TarvoVoskWriteForm"));
  setWindowTitle(Q8(u8"TARVO☆VOSK"));
  resize(640, 460);
  setFont(tv::MakeFont(Q8(u8"ＭＳ Ｐゴシック"), 9));
  // The model calls back into this window as its IComposeEditor. TTextEditor is still null here,
  // so the editor methods must not be called before CreateComponents has run.
  FModel = std::make_unique<TComposeModel>(params, static_cast<IComposeEditor&>(*this));
  SMTP = std::make_unique<TQelSmtp>();
  // 25 here and 110 below are the standard SMTP and POP3 ports.
  SMTP->Port = 25;
  SMTP->SmtpAuth = false;
  POP3 = std::make_unique<TQelPop3>();
  POP3->Port = 110;
  POP3->MaxSize = 0;
  POP3->MinDeleteSize = 0;
  POP3->DeleteMode = dmKeep;
  POP3->AfterDeleteDays = 3;
  POP3->APOP = false;
  POP3->UIDL = true;
  POP3->ReadedKeep = true;
  // The sender is built from the model and both transfer components, so all three have to exist
  // first.
  FSender = std::make_unique<TComposeSender>(*FModel, *SMTP, *POP3);
  FSender->OnStatusText = [this](const AnsiString& text) { SetStatusText(0, tv::ToQ(text)); };
  // The whole window is switched, not just the send command, so the mail cannot be edited by hand
  // while it is off.
  FSender->OnEnabled = [this](bool on) { setEnabled(on); };
  // Shown once the transfer's handler has returned, so the box holds no worker.
  FSender->OnReport = [this](const AnsiString& text) {
    // A zero timer runs from the event loop after the current handler. Its context object is this
    // window, so the call is dropped if the window is gone by then, and text is captured by value
    // because the reference would not live that long.
    QTimer::singleShot(0, this, [this, text] {
      tv::MessageBox(this, tv::ToQ(text), windowTitle(), tv::TMsgDlgType::mtWarning, tv::mbOK);
    });
  };
  // Only Yes returns true; every other answer keeps the mail from going out again.
  FSender->OnConfirmSendAgain = [this] {
    return tv::MessageBox(this, Q8(u8"このメールは送信済みです。もう一度送信しますか？"), Q8(u8"TARVO☆VOSK"),
                          tv::TMsgDlgType::mtConfirmation, tv::mbYes | tv::mbNo, tv::mbNo) == tv::mrYes;
  };
  FModel->OnWarningDialog = [this](const std::vector<AnsiString>& lines) {
    TWarningForm dialog(this, lines);
    return tv::ShowModal(dialog) == QDialog::Accepted;
  };
  // Actions come first because the menus, the tool bars and ConnectCommands use their pointers.
  // The components come before the menus, since CreateMenus attaches the popup menu to
  // TTextEditor.
  CreateActions();
  CreateComponents();
  TTextEditor->OnLossyText = [this](const QString& text) { return AcceptLostCharacters(text); };
  CreateMenus();
  CreateToolBars();
  // Needs the menus as well as the actions: it connects to MM_Find and sets the state of
  // MM_MacroConfig.
  ConnectCommands();
  TTextEditor->OnControlsDropped = [this](int count) { SetStatusText(0, ControlsDroppedText(count)); };
  // Called only now, when the editor exists and the callbacks above are in place. The ticks below
  // are read from the model after it.
  FModel->Create();
  // setChecked emits toggled but not triggered. The first two actions are connected to triggered,
  // so ticking them here does not write the ini file; MM_BCC listens to toggled and merely stores
  // the same value in the model again.
  ActionStayOnTop->setChecked(FModel->StayOnTop);
  ActionSaveToClose->setChecked(FModel->SaveToClose);
  MM_BCC->setChecked(FModel->SendToSelf);
  // The look of section "Editor", as the settings dialog last stored it.
  TEditSettingsLoader(*FModel->AppData).LoadEditorSettings("Editor", *TTextEditor, *MailF);
  // Has to follow the loader call, as the tick copies the wrap state the editor has by then.
  ActionWordWrap->setChecked(TTextEditor->WordWrap());
  BuildToolMenus();
  ShowFields();
  // Centres the window on the owner's screen, less the area the desktop keeps for itself. In a
  // work area of 1920 by 1040 at 0, 0 a window of 640 by 460 is placed at 640, 290. Without an
  // owner the position is left alone.
  if (const QScreen* screen = owner ? owner->screen() : nullptr) {
    QRect r = geometry();
    r.moveCenter(screen->availableGeometry().center());
    setGeometry(r);
  }
}

// The members are reset by hand because they would otherwise go only after this body, in the
// reverse order of their declaration.
TTarvoVoskWriteForm::~TTarvoVoskWriteForm() {
  // The transfer components go first: their destructors stop and join the jobs without raising events, so no
  // handler runs on a window that is going.
  SMTP.reset();
  POP3.reset();
  FSender.reset();
  // The editor is a child widget: it goes after this body, so it must not keep a highlighter that goes first.
  if (TTextEditor) TTextEditor->SetHighlighter(nullptr);
}

// Makes one action for each table row and stores it through the row's member pointer. Part of the
// handlers are connected here, the rest in ConnectCommands.
void TTarvoVoskWriteForm::CreateActions() {
  for (const ActionRow& row : kActionRows) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(row.Name));
    action->setText(Q8(row.Caption));
    const QString hint = row.Hint ? Q8(row.Hint) : PlainCaption(Q8(row.Caption));
    action->setStatusTip(hint);
    action->setToolTip(hint);
    if (*row.Shortcut) {
      action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
      // The key works wherever the focus is inside this window, but not while another window is
      // active.
      action->setShortcutContext(Qt::WindowShortcut);
    }
    action->setCheckable(row.Checkable);
    // The hint overwrites whatever panel 0 showed, so a later reader cannot assume its own text is
    // still there; ClearNotFound compares before it clears.
    connect(action, &QAction::hovered, this, [this, action] { SetStatusText(0, action->statusTip()); });
    // Adding the action to the window itself makes its shortcut work without depending on a menu
    // or tool bar that shows it.
    addAction(action);
    this->*(row.Member) = action;
    // Keeps the table's order. BuildToolMenus passes this list on, so it must be filled before
    // that call.
    FActions.push_back(action);
  }
  // Text-only tool bar buttons show the icon text, so these short forms appear there while the
  // menus keep the full captions.
  SendBoxSaveAction->setIconText(Q8(u8"送信箱"));
  DraftBoxSaveAction->setIconText(Q8(u8"草稿箱"));
  MailSendAction->setIconText(Q8(u8"送信"));
  ExtEditAction->setIconText(Q8(u8"外部編集"));
  ExtLoadAction->setIconText(Q8(u8"外部読込"));
  ActionInputAddress->setIconText(Q8(u8"ｱﾄﾞﾚｽ帳"));
  AttachAction->setIconText(Q8(u8"添付"));
  ActionFindNext->setEnabled(false);
  ActionFindForward->setEnabled(false);

  connect(ActionClose, &QAction::triggered, this, tv::Command([this] { ActionCloseExecute(); }));
  connect(ActionStayOnTop, &QAction::triggered, this, tv::Command([this] { ActionStayOnTopExecute(); }));
  connect(ActionSaveToClose, &QAction::triggered, this, tv::Command([this] { ActionSaveToCloseExecute(); }));
  connect(SendBoxSaveAction, &QAction::triggered, this, tv::Command([this] { SendBoxSaveActionExecute(); }));
  connect(DraftBoxSaveAction, &QAction::triggered, this, tv::Command([this] { DraftBoxSaveActionExecute(); }));
  connect(MailSendAction, &QAction::triggered, this, tv::Command([this] { MailSendActionExecute(); }));
  connect(ActionHelp, &QAction::triggered, this,
          tv::Command([] { (void)tv::OpenHelp(tv::kProgramHelpFile, 0); }));
  connect(ActionWarningSet, &QAction::triggered, this, tv::Command([this] { ActionWarningSetExecute(); }));
  connect(ActionAddressEditShow, &QAction::triggered, this, tv::Command([this] { ActionAddressEditShowExecute(); }));
  connect(ActionInputAddress, &QAction::triggered, this, tv::Command([this] { ActionInputAddressExecute(); }));
  connect(ActionBuiltinConfig, &QAction::triggered, this, tv::Command([this] { ActionBuiltinConfigExecute(); }));
  connect(AttachAction, &QAction::triggered, this, tv::Command([this] { AttachActionExecute(); }));
  connect(ActionHeaderFieldShow, &QAction::triggered, this, tv::Command([this] { ActionHeaderFieldShowExecute(); }));
  connect(ActionSignatureShow, &QAction::triggered, this, tv::Command([this] { ActionSignatureShowExecute(); }));
  connect(ActionExtEditerShow, &QAction::triggered, this, tv::Command([this] { ActionExtEditerShowExecute(); }));
  connect(ActionEncodeSet, &QAction::triggered, this, tv::Command([this] { ActionEncodeSetExecute(); }));
  connect(ActionFindStr, &QAction::triggered, this, tv::Command([this] { ActionFindStrExecute(); }));
  // Connected to toggled rather than triggered, so a tick set by code reaches the model too.
  connect(MM_ThreadCut, &QAction::toggled, this, [this](bool on) { FModel->ThreadCut = on; });
  connect(MM_BCC, &QAction::toggled, this, [this](bool on) { FModel->SendToSelf = on; });
  // Zoom hides the recipient and subject fields, which leaves their room to the editor. Their
  // contents stay.
  connect(ActionZoom, &QAction::toggled, this, [this](bool on) { HeaderPanel->setVisible(!on); });
  connect(MM_VersionShow, &QAction::triggered, this, tv::Command([this] {
            if (FHooks.VersionShow) RunDialog([this] { FHooks.VersionShow(this); });
          }));
  // ConnectCommands adds a second slot to this action, which rebuilds the tool menus. Qt runs
  // slots in the order of connection, so the rebuild comes after the hook has returned.
  connect(ActionToolConfig, &QAction::triggered, this, tv::Command([this] {
            if (FHooks.ToolConfig) FHooks.ToolConfig(this);
          }));
  connect(ActionToolExecute, &QAction::triggered, this, tv::Command([this] {
            if (FHooks.ToolExecute) FHooks.ToolExecute(this);
          }));
  connect(MM_MacroConfig, &QAction::triggered, this, tv::Command([this] {
            if (FHooks.MacroConfig) FHooks.MacroConfig();
          }));
}

// Builds the header fields, the editor with its highlighter, and the status panels. SetStatusText
// has no labels to write to until this has run.
void TTarvoVoskWriteForm::CreateComponents() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  HeaderPanel = new QWidget(central);
  HeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
  auto* grid = new QGridLayout(HeaderPanel);
  grid->setContentsMargins(2, 2, 2, 2);
  SB_TO = new QPushButton(QStringLiteral("TO:"), HeaderPanel);
  SB_TO->setObjectName(QStringLiteral("SB_TO"));
  SB_TO->setFlat(true);
  // A click leaves the focus where it was, so the edit commands, which go by focusWidget, still
  // reach the same field.
  SB_TO->setFocusPolicy(Qt::NoFocus);
  EDIT_TO = new THeaderFieldEdit(HeaderPanel);
  EDIT_TO->setObjectName(QStringLiteral("EDIT_TO"));
  auto* subjectLabel = new QLabel(Q8(u8"件名:"), HeaderPanel);
  EDIT_Subject = new THeaderFieldEdit(HeaderPanel);
  EDIT_Subject->setObjectName(QStringLiteral("EDIT_Subject"));
  // Said as the body says it.
  for (THeaderFieldEdit* field : {EDIT_TO, EDIT_Subject})
    field->OnControlsDropped = [this](int count) { SetStatusText(0, ControlsDroppedText(count)); };
  grid->addWidget(SB_TO, 0, 0);
  grid->addWidget(EDIT_TO, 0, 1);
  grid->addWidget(subjectLabel, 1, 0);
  grid->addWidget(EDIT_Subject, 1, 1);
  layout->addWidget(HeaderPanel);

  MailF = THighlighter::Create<TMailHighlighter>();
  // The eight bracket pairs that the settings' Bracket1-5, Bold, Italic and Under entries colour, in that order;
  // the highlighter's own item goes first. Here the last three carry their styles.
  auto& brackets = MailF->Brackets();
  brackets.Clear();
  const std::pair<const char8_t*, const char8_t*> kPairs[] = {
      {u8"「", u8"」"}, {u8"（", u8"）"}, {u8"｛", u8"｝"}, {u8"『", u8"』"}, {u8"【", u8"】"},
      {u8"<B>", u8"</B>"}, {u8"<I>", u8"</I>"}, {u8"<U>", u8"</U>"}};
  // Runs parallel to kPairs: index 5 is <B> with fsBold, 6 is <I> with fsItalic, 7 is <U> with
  // fsUnderline. A pair added above needs an entry here, or the loop reads past the end.
  const TFontStyles kStyles[] = {0, 0, 0, 0, 0, fsBold, fsItalic, fsUnderline};
  for (std::size_t i = 0; i < std::size(kPairs); ++i)
    brackets.Add(tv::Sjis(kPairs[i].first), tv::Sjis(kPairs[i].second)).ItemColor.SetStyle(kStyles[i]);
  TTextEditor = new TTextEditorEx(central);
  TTextEditor->setObjectName(QStringLiteral("TTextEditor"));
  TTextEditor->SetFontName(tv::Sjis(u8"ＭＳ ゴシック"));
  TTextEditor->Leftbar().SetVisible(true);
  // The editor gets a plain pointer while MailF keeps the highlighter alive; the destructor takes
  // the pointer back.
  TTextEditor->SetHighlighter(MailF.get());
  layout->addWidget(TTextEditor, 1);
  setCentralWidget(central);

  // Panels: designed widths that a longer text widens (the caret field's numbers), panel 0 takes what is left.
  const int widths[7] = {0, 80, 80, 50, 50, 50, 50};
  const Qt::Alignment aligns[7] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignHCenter,
                                   Qt::AlignLeft, Qt::AlignLeft,   Qt::AlignLeft};
  for (int i = 0; i < 7; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    label->setAlignment(aligns[i] | Qt::AlignVCenter);
    label->setFrameShape(QFrame::StyledPanel);
    if (i == 0) {
      tv::AddFirstStatusPanel(*statusBar(), *label);
    } else {
      tv::AddStatusPanel(*statusBar(), *label, widths[i]);
    }
    // The index is the panel number used with SetStatusText: 0 messages and hints, 1 mode, 2
    // caret, 3 insert mark, 4 attachments, 5 Reply-To, 6 extension headers.
    StatusPanels[static_cast<std::size_t>(i)] = label;
  }
  statusBar()->setSizeGripEnabled(true);

  connect(SB_TO, &QPushButton::clicked, this, tv::Command([this] { SB_TOClick(); }));
  connect(EDIT_TO, &QLineEdit::textChanged, this, [this](const QString& text) {
    // Text that ShowFields puts in came from the model and is not written back.
    if (!FSettingRecipient) FModel->SetRecipientText(text.toStdU16String());
  });
  connect(EDIT_Subject, &QLineEdit::textChanged, this,
          [this](const QString& text) { FModel->SubjectText = text.toStdU16String(); });
  TTextEditor->OnCaretMoved = [this](void*) {
    // The editor counts from 0 and the panel from 1, so row 0 and column 4 show as "1行 : 5桁".
    SetStatusText(2, QStringLiteral("%1").arg(TTextEditor->CaretRow() + 1) + Q8(u8"行 : ") +
                         QStringLiteral("%1").arg(TTextEditor->CaretCol() + 1) + Q8(u8"桁"));
  };
}

// Only arranges actions that exist already. An action shown in a menu, the popup and a tool bar is
// one object, so its enabled and checked state is the same in all of them.
void TTarvoVoskWriteForm::CreateMenus() {
  QMenuBar* bar = menuBar();
  MM_File = bar->addMenu(Q8(u8"ファイル (&F)"));
  MM_File->addActions({SendBoxSaveAction, DraftBoxSaveAction, AttachAction});
  MM_File->addSeparator();
  MM_File->addActions({ExtEditAction, ExtLoadAction});
  MM_File->addSeparator();
  MM_File->addActions({ActionStayOnTop, ActionSaveToClose});
  MM_File->addSeparator();
  MM_File->addAction(ActionClose);

  MM_Edit = bar->addMenu(Q8(u8"編集 (&E)"));
  MM_Edit->addActions({UndoAction, RepeatAction});
  MM_Edit->addSeparator();
  MM_Edit->addActions({CutAction, CopyAction, PasteAction, QuotedPasteAction, ActionDelete, ActionSelectALL});
  MM_Edit->addSeparator();
  MM_Edit->addAction(AllClearAction);

  MM_Address = bar->addMenu(Q8(u8"ｱﾄﾞﾚｽ帳 (&A)"));
  MM_Address->addActions({ActionAddressEditShow, ActionInputAddress});

  MM_Tool = bar->addMenu(Q8(u8"ツール (&T)"));
  MM_Find = MM_Tool->addMenu(Q8(u8"検索 (&F)"));
  MM_Find->addActions({ActionFindStr, ActionFindNext, ActionFindForward});
  MM_Tool->addAction(ActionDateTime);
  MM_Tool->addSeparator();
  MM_Tool->addAction(MailSendAction);
  MM_Tool->addSeparator();
  MM_ExtTool = MM_Tool->addMenu(Q8(u8"外部ツール (&E)"));
  MM_ExtTool->addActions({ActionToolConfig, ActionToolExecute});
  // The fixed entries end here. BuildToolMenus later hands this submenu, and MM_Macro likewise, to
  // BuildRegisteredItems together with the ini file.
  MM_ExtTool->addSeparator();
  MM_Macro = MM_Tool->addMenu(Q8(u8"マクロ (&M)"));
  MM_Macro->addActions({ActionMacroEdit, MM_MacroConfig, ActionMacroExecute});
  MM_Macro->addSeparator();

  MM_Config = bar->addMenu(Q8(u8"設定 (&C)"));
  MM_Config->addActions({ActionSignatureShow, ActionHeaderFieldShow});
  MM_Config->addSeparator();
  MM_Config->addActions({ActionReplyToShow, MM_ThreadCut, MM_BCC, ActionWordWrap, ActionZoom});
  MM_Config->addSeparator();
  MM_Config->addActions({ActionBuiltinConfig, ActionExtEditerShow, ActionWarningSet, ActionEncodeSet});

  MM_Help = bar->addMenu(Q8(u8"ヘルプ (&H)"));
  MM_Help->addAction(ActionHelp);
  MM_Help->addSeparator();
  MM_Help->addAction(MM_VersionShow);

  MPopup = new QMenu(this);
  MPopup->setObjectName(QStringLiteral("MPopup"));
  MPopup->addActions({UndoAction, RepeatAction, CutAction, CopyAction, PasteAction, QuotedPasteAction,
                      ActionDelete, ActionSelectALL});
  TTextEditor->SetPopupMenu(MPopup);
}

void TTarvoVoskWriteForm::CreateToolBars() {
  MailToolBar = addToolBar(Q8(u8"メール作成"));
  MailToolBar->setObjectName(QStringLiteral("MailToolBar"));
  MailToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  MailToolBar->addActions({SendBoxSaveAction, DraftBoxSaveAction});
  MailToolBar->addSeparator();
  MailToolBar->addAction(MailSendAction);
  MailToolBar->addSeparator();
  MailToolBar->addActions({ExtEditAction, ExtLoadAction});
  MailToolBar->addSeparator();
  MailToolBar->addAction(ActionInputAddress);
  MailToolBar->addSeparator();
  MailToolBar->addAction(AttachAction);

  EditToolBar = addToolBar(Q8(u8"編集"));
  EditToolBar->setObjectName(QStringLiteral("EditToolBar"));
  EditToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  EditToolBar->addAction(AllClearAction);
  EditToolBar->addSeparator();
  EditToolBar->addActions({CutAction, CopyAction, PasteAction, QuotedPasteAction});
  EditToolBar->addSeparator();
  EditToolBar->addActions({UndoAction, RepeatAction});
}

// ---- editor interface ----

AnsiString TTarvoVoskWriteForm::GetEditorText() const { return TTextEditor->Lines().GetTextStr(); }
void TTarvoVoskWriteForm::SetEditorText(const AnsiString& text) { TTextEditor->Lines().SetTextStr(text); }
void TTarvoVoskWriteForm::ClearEditor() { TTextEditor->Lines().SetTextStr(AnsiString()); }
TStandInList TTarvoVoskWriteForm::EditorStandIns() const { return TTextEditor->ScreenStrings()->AllStandIns(); }
void TTarvoVoskWriteForm::SetEditorStandIns(TStandInList standIns) {
  TTextEditor->ScreenStrings()->SetStandIns(std::move(standIns));
}

// ---- fields and panels ----

void TTarvoVoskWriteForm::ShowFields() {
  // setText emits textChanged before it returns, so the flag needs to cover just this one call.
  // Left on, it would keep typed recipients from the model.
  FSettingRecipient = true;
  EDIT_TO->setText(QString::fromStdU16String(FModel->RecipientText()));
  FSettingRecipient = false;
  SB_TO->setText(QString::fromLatin1(TComposeModel::RecipientCaption(FModel->RecipientState())));
  EDIT_Subject->setText(QString::fromStdU16String(FModel->SubjectText));
  SetStatusText(1, tv::ToQ(FModel->ModeText));
  SetStatusText(4, FModel->AttachFiles.empty() ? QString() : Q8(u8"添付あり"));
}

void TTarvoVoskWriteForm::FolderRenamed(const AnsiString& oldDir, const AnsiString& newDir) {
  FModel->FolderRenamed(oldDir, newDir);
  // Read after the model has taken the new directory, so the title is built from its updated
  // state.
  setWindowTitle(tv::ToQ(FModel->Caption()));
}

void TTarvoVoskWriteForm::SetStatusText(int panel, const QString& text) {
  tv::SetStatusPanelText(StatusPanels, panel, text);
}

QString TTarvoVoskWriteForm::StatusText(int panel) const {
  // A panel number out of range gives an empty text instead of an access past the array.
  if (panel < 0 || panel >= static_cast<int>(StatusPanels.size())) return {};
  return StatusPanels[static_cast<std::size_t>(panel)]->text();
}

// ---- handlers ----

void TTarvoVoskWriteForm::SB_TOClick() {
  // The model moves to the next recipient kind first. The setText below is not guarded, so its
  // textChanged calls SetRecipientText; done before the switch, it would hand the new text to the
  // old kind.
  const WideString text = FModel->CycleRecipient();
  SB_TO->setText(QString::fromLatin1(TComposeModel::RecipientCaption(FModel->RecipientState())));
  EDIT_TO->setText(QString::fromStdU16String(text));
}

void TTarvoVoskWriteForm::ApplyTopmost(bool on) {
  // Changing the flag hides and shows the window, so nothing is done when the state is right
  // already.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
  // Has to be read before the flag changes, because setWindowFlag hides the window.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on);
  // Changing the flag hides the window; show it again where it was.
  if (visible) show();
}

// Runs for the menu item, and again from RunDialog and ExtEditPoll to bring the topmost state
// back. The tick is the source each time, so the ini file then simply gets the current value once
// more.
void TTarvoVoskWriteForm::ActionStayOnTopExecute() {
  ApplyTopmost(ActionStayOnTop->isChecked());
  FModel->AppData->WriteIniBool("Editor", "onTop", ActionStayOnTop->isChecked());
}

void TTarvoVoskWriteForm::ActionSaveToCloseExecute() {
  // Only the ini file is written; the save commands look at the tick itself.
  FModel->AppData->WriteIniBool("Editor", "SaveToClose", ActionSaveToClose->isChecked());
}

// Goes through closeEvent, so a running send or unsaved text can still keep the window.
void TTarvoVoskWriteForm::ActionCloseExecute() { close(); }

// Shared by both save commands and by CloseQuery. Abort leaves before anything is stored and also
// skips the close() that a caller would do next.
void TTarvoVoskWriteForm::SaveTo(const AnsiString& folderDir, bool intoSendFolder) {
  if (!ConfirmLostCharacters()) Abort();
  // The destructor refreshes the title on every way out, also when the store throws. It is set up
  // after the question, so a refusal does not touch the title.
  struct Caption {
    TTarvoVoskWriteForm* Form;
    ~Caption() { Form->setWindowTitle(tv::ToQ(Form->FModel->Caption())); }
  } caption{this};
  FModel->SaveMailToFolder(folderDir, intoSendFolder);
  if (FModel->DroppedControls > 0) SetStatusText(0, ControlsDroppedText(FModel->DroppedControls));
}

void TTarvoVoskWriteForm::SendBoxSaveActionExecute() {
  // Stored again, a mail sent already would go once more with the outbox.
  if (!FSender->MayStoreForSending()) return;
  SaveTo(FModel->SendFolderDir(), true);
  // Reached only when SaveTo has returned normally; a store that throws leaves the window open.
  if (ActionSaveToClose->isChecked()) close();
}

void TTarvoVoskWriteForm::MailSendActionExecute() {
  // A mail sent already is asked about before anything else.
  if (!FSender->MaySendAgain() || !ConfirmLostCharacters()) return;
  // As in SaveTo, the title is refreshed whether the sender's call returns or throws.
  struct Caption {
    TTarvoVoskWriteForm* Form;
    ~Caption() { Form->setWindowTitle(tv::ToQ(Form->FModel->Caption())); }
  } caption{this};
  // A send never closes the window.
  FSender->MailSendActionExecute();
}

void TTarvoVoskWriteForm::ActionWarningSetExecute() {
  // The one dialog after which the topmost state is not applied again.
  RunDialog(
      [this] {
        // The result can be ignored, because the dialog writes its switches to the ini file itself
        // on OK.
        TWarningSetForm dialog(this, FModel->AppData->IniFileName());
        (void)tv::ShowModal(dialog);
      },
      false);
}

void TTarvoVoskWriteForm::DraftBoxSaveActionExecute() {
  // The question MayStoreForSending asks belongs to the send folder only, so a draft is stored
  // without it.
  SaveTo(FModel->DraftFolderDir(), false);
  if (ActionSaveToClose->isChecked()) close();
}

// Runs a dialog with the topmost flag off, so that this window does not cover it. The flag comes
// back through the destructor below, even when the dialog throws.
void TTarvoVoskWriteForm::RunDialog(const std::function<void()>& dialog, bool reapplyTopmost) {
  ApplyTopmost(false);
  struct Reapply {
    TTarvoVoskWriteForm* Form;
    bool On;
    ~Reapply() {
      // RunCommand keeps a failure, such as an ini file that cannot be written, from leaving the
      // destructor; an exception that escapes a destructor ends the program.
      if (On) tv::RunCommand([this] { Form->ActionStayOnTopExecute(); });
    }
  } reapply{this, reapplyTopmost};
  dialog();
}

// ---- events ----

bool TTarvoVoskWriteForm::event(QEvent* event) {
  // The type is tested before FModel is touched. Calls such as setWindowTitle in the constructor
  // send events here while the model does not exist yet.
  if (event->type() == QEvent::WindowActivate) {
    // One counter shared by all compose windows. Two windows activated in turn get 1 and 2, and
    // going back to the first gives it 3, so the highest number marks the window used last.
    static unsigned long long activations = 0;
    FActivationOrder = ++activations;
  }
  if (event->type() == QEvent::WindowActivate && !FModel->Activated) {
    // Set before the trigger, because a message box or the external editor brings a new activation
    // later, and that must not start the editor again.
    FModel->Activated = true;
    if (FModel->AppData->ReadIniBool("Editer", "Always", false)) ExtEditAction->trigger();
  }
  return QMainWindow::event(event);
}

void TTarvoVoskWriteForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A spontaneous show comes from the window system, for example after minimising, and needs no
  // refresh. The show() in ApplyTopmost is not spontaneous and passes this line.
  if (event->spontaneous()) return;
  setWindowTitle(tv::ToQ(FModel->Caption()));
  SetStatusText(6, FModel->XHeaderLines.empty() ? QString() : QStringLiteral("XHeader"));
  SetStatusText(2, Q8(u8"0行 : 0桁"));
  SetStatusText(3, Q8(u8"挿入"));
  SetStatusText(5, FModel->ReplyTo.empty() ? QString() : QStringLiteral("ReplyTo"));
  // The stored state is applied once, at opening; later shows belong to the dialog rule.
  if (!FOpened) {
    // Set before ApplyTopmost, whose show() can lead back into this method. With the flag still
    // false, the opening steps would run a second time.
    FOpened = true;
    if (ActionStayOnTop->isChecked()) ApplyTopmost(true);
    // Told over the open window, not before it shows.
    if (!FModel->OpeningLost.empty()) QTimer::singleShot(0, this, [this] { ShowOpeningLost(); });
  }
}

void TTarvoVoskWriteForm::closeEvent(QCloseEvent* event) {
  // A running send keeps the window.
  if ((FSender && FSender->Sending()) || !CloseQuery()) {
    // Ignoring the event keeps the window alive. Sending is tested first, so no question about
    // saving appears during a transfer.
    event->ignore();
    return;
  }
  // With WA_DeleteOnClose set, accepting leads to the deletion of this window.
  event->accept();
}

// Tells closeEvent whether the window may go. It returns true at once when the model reports no
// changes, so a window closed right after a store need not ask.
bool TTarvoVoskWriteForm::CloseQuery() {
  if (!FModel->Changed()) return true;
  // Windows opened one after another stack at one place, and the main window's close asks them in a row: the
  // one asking comes to the front and the question names its mail.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  const QString question =
      MailLabel(*FModel) + "\n\n" + Q8(u8"このメールは保存されていません。\n草稿フォルダへ保存しますか？");
  switch (tv::MessageBox(this, question, Q8(u8"TARVO☆VOSK"),
                         tv::TMsgDlgType::mtConfirmation, tv::mbYes | tv::mbNo | tv::mbCancel, tv::mbYes)) {
    case tv::mrYes:
      // A store that stops or fails keeps the window and what it holds.
      return tv::RunCommand([this] { SaveTo(FModel->DraftFolderDir(), false); });
    case tv::mrNo:
      // The user gives up the changes; nothing is stored.
      return true;
    default:
      // Cancel, or any answer but Yes and No, keeps the window open.
      return false;
  }
}
