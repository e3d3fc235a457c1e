/*
 * Drives the compose window through its real actions, fields and panels, then checks the widgets,
 * the model behind them and the files written to the fixture's store. Windows are opened either
 * directly, without a parent, or by the main window, which then owns them. A scripted dialog
 * object supplies the answers to questions and records each call, so it has to be in scope before
 * the action that asks. Closing a window only schedules its deletion, so tests deliver the
 * DeferredDelete events before they count windows or test guarded pointers. Teardown deletes the
 * windows that a test leaves behind.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/StatusBarPanels.h"

using namespace compose_test;
using tv::Q8;
using tvtest::NoTray;

namespace {

// Finds windows by type among the application's top-level widgets, so one opened by the main
// window is found although it has a parent. A closed window still counts until its deferred
// deletion has run. The order of the result is not defined; callers rely on its size, or on
// forms[0] once the size is known to be 1.
std::vector<TTarvoVoskWriteForm*> WriteForms() {
  std::vector<TTarvoVoskWriteForm*> forms;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TTarvoVoskWriteForm*>(w)) forms.push_back(f);
  return forms;
}

class WriteFormTest : public ComposeStoreFixture {
protected:
  void TearDown() override {
    // The list is a snapshot, so deleting while looping is fine. Windows owned by a main window on
    // a test's stack went with their parent before this point.
    for (TTarvoVoskWriteForm* f : WriteForms()) delete f;
  }
  // The window gets no parent, so it lives until the test closes or deletes it, or TearDown does.
  TTarvoVoskWriteForm* OpenForm(const AnsiString& mode, TFolderKind kind, const AnsiString& file) {
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, mode, Account, Folder(kind), file});
    form->show();
    return form;
  }
};

// The menu titles an action appears in.
QStringList MenusOf(QAction* action) {
  QStringList titles;
  // An action's associated objects include toolbars as well as menus; the cast keeps the menus.
  // One action may sit in several, hence a list.
  for (QObject* o : action->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) titles << menu->title();
  return titles;
}

bool OnToolBar(QAction* action, QToolBar* bar) { return bar->actions().contains(action); }

// Actions are looked up by object name, so renaming one breaks its row even when the caption stays
// the same. Captions are compared with their mnemonic marks, such as (&W).
TEST_F(WriteFormTest, ActionTableCaptionsShortcutsMenusAndToolBars) {
  TTarvoVoskWriteForm* form = OpenForm("/N", TFolderKind::fkInbox, "");
  struct Row {
    const char* Name;
    const char8_t* Caption;
    const char* Shortcut;
    const char8_t* Menu;
    int ToolBar;  // 0 none, 1 メール作成, 2 編集
    bool InPopup;
  };
  const Row rows[] = {
      {"AllClearAction", u8"すべてクリア (&W)", "", u8"編集 (&E)", 2, false},
      {"CutAction", u8"切り取り (&X)", "Ctrl+X", u8"編集 (&E)", 2, true},
      {"QuotedPasteAction", u8"引用符付き貼り付け (&I)", "Ctrl+I", u8"編集 (&E)", 2, true},
      {"ActionDelete", u8"削除 (&D)", "Ctrl+Del", u8"編集 (&E)", 0, true},
      {"ActionFindNext", u8"次を検索 (&N)", "F3", u8"検索 (&F)", 0, false},
      {"ActionFindForward", u8"前を検索 (&W)", "Shift+F3", u8"検索 (&F)", 0, false},
      {"SendBoxSaveAction", u8"送信フォルダへ保存 (&A)", "Ctrl+F2", u8"ファイル (&F)", 1, false},
      {"DraftBoxSaveAction", u8"草稿フォルダへ保存 (&S)", "Ctrl+Shift+F2", u8"ファイル (&F)", 1, false},
      {"MailSendAction", u8"送信 (&S)", "Ctrl+Shift+Alt+F2", u8"ツール (&T)", 1, false},
      {"ExtLoadAction", u8"外部読み込み (&R)", "Ctrl+F5", u8"ファイル (&F)", 1, false},
      {"AttachAction", u8"添付 (&A)...", "F12", u8"ファイル (&F)", 1, false},
      {"ActionInputAddress", u8"アドレス帳から入力 (&A)...", "Ctrl+F7", u8"ｱﾄﾞﾚｽ帳 (&A)", 1, false},
      {"ActionReplyToShow", u8"ReplyToの設定 (&R)", "", u8"設定 (&C)", 0, false},
      {"ActionZoom", u8"ズーム (&Z)", "Ctrl+H", u8"設定 (&C)", 0, false},
      {"ActionStayOnTop", u8"前面に表示 (&T)", "", u8"ファイル (&F)", 0, false},
      {"ActionClose", u8"閉じる (&X)", "Alt+F4", u8"ファイル (&F)", 0, false},
      {"ActionToolConfig", u8"外部ツールの設定 (&S)...", "", u8"外部ツール (&E)", 0, false},
      {"MM_MacroConfig", u8"マクロの設定", "", u8"マクロ (&M)", 0, false},
      {"ActionHelp", u8"ヘルプ", "F1", u8"ヘルプ (&H)", 0, false},
      {"MM_BCC", u8"自分にも送信 (&M)", "", u8"設定 (&C)", 0, false},
  };
  // The table names 20 actions. This total also catches an action added to or dropped from
  // Actions() that has no row of its own.
  EXPECT_EQ(form->Actions().size(), 42u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto* action = form->findChild<QAction*>(QString::fromLatin1(row.Name));
    // Fatal, because the checks below dereference the action.
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), Q8(row.Caption));
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(row.Shortcut)));
    EXPECT_TRUE(MenusOf(action).contains(Q8(row.Menu))) << MenusOf(action).join(",").toStdString();
    // Both bars are tested for each row: 1 demands presence on the mail bar and absence from the
    // edit bar, 2 the reverse, and 0 absence from both.
    EXPECT_EQ(OnToolBar(action, form->MailToolBar), row.ToolBar == 1);
    EXPECT_EQ(OnToolBar(action, form->EditToolBar), row.ToolBar == 2);
    EXPECT_EQ(form->MPopup->actions().contains(action), row.InPopup);
  }
  // The editor's own highlighter: the eight bracket pairs, the last three styled.
  auto& brackets = form->MailF->Brackets();
  // Fatal, since the checks below index up to item 7.
  ASSERT_EQ(brackets.Count(), 8);
  EXPECT_EQ(brackets.Items(0).LeftBracket(), tv::Sjis(u8"「"));
  EXPECT_EQ(brackets.Items(4).RightBracket(), tv::Sjis(u8"】"));
  EXPECT_EQ(brackets.Items(5).LeftBracket(), "<B>");
  // Item 4 is the last plain pair and items 5 to 7 are the tag pairs, so a shift by one in the
  // table would show up here.
  EXPECT_EQ(brackets.Items(4).ItemColor.Style(), 0);
  EXPECT_EQ(brackets.Items(6).ItemColor.Style(), fsItalic);
  EXPECT_EQ(brackets.Items(7).ItemColor.Style(), fsUnderline);
  EXPECT_EQ(form->SendBoxSaveAction->iconText(), Q8(u8"送信箱"));
  EXPECT_EQ(form->ActionInputAddress->iconText(), Q8(u8"ｱﾄﾞﾚｽ帳"));
  // No search has been started in this window yet.
  EXPECT_FALSE(form->ActionFindNext->isEnabled());
  // Hovering puts the hint in panel 0.
  form->MailSendAction->hover();
  EXPECT_EQ(form->StatusText(0), Q8(u8"送信フォルダに保存して即送信"));
}

// Runs each compose command of the main window on the same stored mail and checks the mode it
// records, the window it opens and the fields it fills in.
TEST_F(WriteFormTest, MainWindowCommandsOpenEveryMode) {
  PutMail(TFolderKind::fkInbox, "mail1.txt", FixtureMail());
  TTarvoVoskMainForm main(Root, std::make_unique<NoTray>());
  main.AppData->SetUserName(Account);
  main.AppData->SetFolderDir(Folder(TFolderKind::fkInbox));
  main.AppData->SetMailFileName("mail1.txt");
  // The commands on a mail take the selected row of the shown folder.
  main.TreeView->setCurrentItem(main.TreeView->topLevelItem(0)->child(0));
  main.OpenSelectedFolder();
  // Row 0 is mail1.txt, the one mail put into the store. It can be selected only once the folder
  // has been opened.
  main.SelectOnlyRow(0);
  struct Row {
    // A pointer to member, resolved against main when the row is triggered.
    QAction* TTarvoVoskMainForm::*Action;
    const char* Mode;
    const char8_t* Caption;
    const char8_t* Panel1;
    const char8_t* To;
    const char8_t* Subject;
  };
  const Row rows[] = {
      {&TTarvoVoskMainForm::ActionNewMail, "/N", u8"TARVO☆VOSK - user1 - 新規メール", u8"新規メール", u8"", u8""},
      {&TTarvoVoskMainForm::ActionMailReply, "/R", u8"TARVO☆VOSK - user1 - 返信メール", u8"返信メール",
       u8"reply@example.jp", u8"Re: テスト件名"},
      {&TTarvoVoskMainForm::ActionMailReEdit, "/S", u8"TARVO☆VOSK - user1 - mail1", u8"再編集", u8"to@example.jp",
       u8"テスト件名"},
      {&TTarvoVoskMainForm::ActionMailFrom, "/F", u8"TARVO☆VOSK - user1 - 新規メール", u8"差出人へ新規メール",
       u8"山田 太郎 <taro@example.jp>", u8""},
      {&TTarvoVoskMainForm::ActionMailTransport, "/T", u8"TARVO☆VOSK - user1 - メール転送", u8"メール転送", u8"",
       u8"Fw: テスト件名"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Mode);
    (main.*(row.Action))->trigger();
    EXPECT_EQ(main.ComposeMode, row.Mode);
    const auto forms = WriteForms();
    // Exactly one window may exist, which holds only because each round deletes its own at the
    // end. Fatal, as forms[0] is read next.
    ASSERT_EQ(forms.size(), 1u);
    TTarvoVoskWriteForm* form = forms[0];
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), &main);
    EXPECT_EQ(form->windowTitle(), Q8(row.Caption));
    EXPECT_EQ(form->StatusText(1), Q8(row.Panel1));
    EXPECT_EQ(form->EDIT_TO->text(), Q8(row.To));
    EXPECT_EQ(form->EDIT_Subject->text(), Q8(row.Subject));
    EXPECT_EQ(form->Model().Mode, row.Mode);
    // Deleted outright rather than closed, so no question about unsaved changes can come up and
    // the window is gone at once.
    delete form;
  }
}

TEST_F(WriteFormTest, RecipientButtonCyclesAndAnEditChangesOnlyTheShownText) {
  const AnsiString prop = Folder(TFolderKind::fkInbox) + "/SetProperty.dat";
  tv::IniFile ini(prop);
  ini.WriteString("Address", "To", "to@x");
  ini.WriteString("Address", "Cc", "cc@x");
  // The addresses must be on disk before the window opens, because it takes its initial recipients
  // from this folder's file.
  ini.Save();
  TTarvoVoskWriteForm* form = OpenForm("/N", TFolderKind::fkInbox, "");
  struct Step {
    bool Click;
    const char* Caption;
    const char* Shown;
  };
  EXPECT_EQ(form->SB_TO->text(), "TO:");
  EXPECT_EQ(form->EDIT_TO->text(), "to@x");
  // The button has a cycle of three, so the fourth click lands on CC: again. That also leaves Cc
  // shown for the edit that follows.
  const Step steps[] = {{true, "CC:", "cc@x"}, {true, "BCC:", ""}, {true, "TO:", "to@x"}, {true, "CC:", "cc@x"}};
  for (const Step& s : steps) {
    form->SB_TO->click();
    EXPECT_EQ(form->SB_TO->text(), s.Caption);
    EXPECT_EQ(form->EDIT_TO->text(), s.Shown);
  }
  // Cc is the kind on show, so the new text belongs in CcText alone; To must keep the value it was
  // loaded with.
  form->EDIT_TO->setText("cc2@x");
  EXPECT_EQ(form->Model().CcText, u"cc2@x");
  EXPECT_EQ(form->Model().ToText, u"to@x");
  EXPECT_TRUE(form->Model().BccText.empty());
}

TEST_F(WriteFormTest, PanelsCaptionAndTwoWindowsApart) {
  PutMail(TFolderKind::fkDraft, "d1.txt", FixtureMail());
  TTarvoVoskWriteForm* a = OpenForm("/S", TFolderKind::fkDraft, "d1.txt");
  TTarvoVoskWriteForm* b = OpenForm("/N", TFolderKind::fkDraft, "");
  EXPECT_EQ(a->windowTitle(), Q8(u8"TARVO☆VOSK - user1 - d1"));
  EXPECT_EQ(a->StatusText(2), Q8(u8"0行 : 0桁"));
  EXPECT_EQ(a->StatusText(3), Q8(u8"挿入"));
  EXPECT_EQ(a->StatusText(4), Q8(u8"添付あり"));
  EXPECT_EQ(a->StatusText(5), "ReplyTo");
  EXPECT_EQ(a->StatusText(6), "XHeader");
  EXPECT_EQ(b->StatusText(4), "");
  EXPECT_EQ(b->StatusText(5), "");
  EXPECT_EQ(b->StatusText(6), "");
  // Panel 0 takes what the window gains.
  QApplication::processEvents();
  // Measured after pending events have run, so that the first layout is settled. The check
  // compares gains, not absolute widths: a window going from 650 to 700 must give panel 0 exactly
  // 50 more, which also means the other panels keep theirs.
  const int widthBefore = a->width(), panelBefore = a->StatusPanels[0]->width();
  a->resize(700, 460);
  QApplication::processEvents();
  EXPECT_EQ(a->StatusPanels[0]->width() - panelBefore, 700 - widthBefore);
  EXPECT_TRUE(tvtest::SideBySide(a->StatusPanels));
  // Typing in one window must not reach the other, and each model must hold an FM object of its
  // own.
  b->EDIT_Subject->setText("only b");
  EXPECT_EQ(a->EDIT_Subject->text(), Q8(u8"テスト件名"));
  EXPECT_NE(&a->Model().FM, &b->Model().FM);
  // Without the CR LF a store puts after the editor's text.
  EXPECT_EQ(tv::SjisToUtf8(a->TTextEditor->Lines().GetTextStr()), "本文の一行目\r\n二行目");
}

// The caret field shows the whole line and column numbers however large they grow, and gives the room back.
TEST_F(WriteFormTest, CaretFieldShowsWholeNumbers) {
  TTarvoVoskWriteForm* form = OpenForm("/N", TFolderKind::fkInbox, "");
  form->activateWindow();
  // Activation is asynchronous, and the editor can take keyboard focus only in an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  TTextEditorEx* ed = form->TTextEditor;
  ed->setFocus();
  QLabel* field = form->StatusPanels[2];
  AnsiString manyLines;
  for (int i = 0; i < 10000; ++i) manyLines += "x\r\n";
  const struct {
    const char* name;
    AnsiString text;
    // Counted from zero, while the panel counts from one: column 100030 is shown as 100031. Each
    // position lies inside its row's text, for example 100030 in a line of 100100 characters.
    std::int32_t row, col;
    const char8_t* shown;
  } rows[] = {
      {"line 10,001", manyLines + AnsiString(1300, 'a'), 10000, 1200, u8"10001行 : 1201桁"},
      {"100 KB line", AnsiString(100100, 'a'), 0, 100030, u8"1行 : 100031桁"},
      {"1 MB line", AnsiString(1000100, 'a'), 0, 1000030, u8"1行 : 1000031桁"},
      {"back to the start", "a", 0, 0, u8"1行 : 1桁"},
  };
  // The rows share one window and run in order, so the last one meets a field that has already
  // grown.
  std::vector<int> widths;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ed->Lines().SetTextStr(r.text);
    // Set after the text, since the position must exist in the new content.
    ed->SetRowCol(r.row, r.col);
    QApplication::processEvents();
    EXPECT_EQ(form->StatusText(2), Q8(r.shown));
    // A label's margin lies inside its contents rectangle, on both sides, so it is taken off twice
    // to get the room left for text.
    EXPECT_GE(field->contentsRect().width() - 2 * field->margin(), field->fontMetrics().horizontalAdvance(Q8(r.shown)))
        << "the field shows its text whole";
    EXPECT_GE(field->width(), 80) << "never below the designed width";
    EXPECT_TRUE(tvtest::SideBySide(form->StatusPanels));
    widths.push_back(field->width());
  }
  // Index 2 is the 1 MB row, the one directly before the short text.
  EXPECT_LT(widths.back(), widths[2]) << "short numbers give the room back";
}

TEST_F(WriteFormTest, TogglesWriteTheirKeysAndDialogsDropThenReapplyTopmost) {
  TTarvoVoskWriteForm* form = OpenForm("/N", TFolderKind::fkInbox, "");
  // Opened on the same root, so the checks read what the window stored rather than the window's
  // own state.
  TAppData app(Root);
  form->ActionStayOnTop->trigger();
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(app.ReadIniBool("Editor", "onTop", false));
  form->ActionSaveToClose->trigger();
  EXPECT_TRUE(app.ReadIniBool("Editor", "SaveToClose", false));

  // Starts as true so that the check also fails if RunDialog does not run the function at all.
  bool topmostInside = true;
  form->RunDialog([&] { topmostInside = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint); });
  EXPECT_FALSE(topmostInside);
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // With false as second argument the flag is dropped for the dialog and not put back. The stored
  // onTop key stays true, which is why the next window still opens topmost.
  form->RunDialog([] {}, false);
  EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // A new window takes the stored marks and is topmost from the start.
  TTarvoVoskWriteForm* next = OpenForm("/N", TFolderKind::fkInbox, "");
  EXPECT_TRUE(next->ActionStayOnTop->isChecked());
  EXPECT_TRUE(next->ActionSaveToClose->isChecked());
  EXPECT_TRUE(next->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  next->ActionClose->trigger();
  QApplication::processEvents();
  // No event loop is running here, and processEvents alone does not carry out deferred deletions,
  // so they are delivered explicitly. One window remains: the first.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(WriteForms().size(), 1u);
}

TEST_F(WriteFormTest, StoreCommandsWriteRenameAndCloseAfterASaveOnly) {
  ScopedTimeZone tz("UTC");
  // Store names come from the clock, so time and zone are both pinned. This value is 05:06:07 in
  // UTC, which appears as 050607 in 20260304-05060700; another zone would change the name.
  ScopedClock clock(1772600767);
  TTarvoVoskWriteForm* form = OpenForm("/N", TFolderKind::fkInbox, "");
  form->EDIT_TO->setText("a@example.jp");
  form->EDIT_Subject->setText(Q8(u8"件名"));
  form->DraftBoxSaveAction->trigger();
  EXPECT_EQ(form->windowTitle(), Q8(u8"TARVO☆VOSK - user1 - 20260304-05060700"));
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/20260304-05060700.txt"));
  EXPECT_EQ(form->EDIT_TO->text(), "a@example.jp");  // shown as typed until the next switch
  // Storing rewrites the model's address into bracketed form while the field keeps what was typed.
  EXPECT_EQ(form->Model().ToText, u" <a@example.jp>");

  form->ActionSaveToClose->setChecked(true);
  TAppData(Root).WriteIniBool("Warning", "Body", true);
  // The body is still empty and its warning is switched on, so the save asks this handler, and
  // false refuses it. A refused save must write nothing, and must not close the window although
  // closing after a save is on.
  form->Model().OnWarningDialog = [](const std::vector<AnsiString>&) { return false; };
  {
    tv::DialogScript script;
    form->SendBoxSaveAction->trigger();
    EXPECT_TRUE(script.Calls.empty());
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Fatal, because form is used again below and would dangle had the window closed.
  ASSERT_EQ(WriteForms().size(), 1u);
  EXPECT_FALSE(tv::FileExists(Folder(TFolderKind::fkOutbox) + "/20260304-05060700.txt"));

  // Without a handler the same save goes through. It moves the mail: the file appears in the
  // outbox under the name it had and leaves the draft folder, and then the window closes.
  form->Model().OnWarningDialog = nullptr;
  form->SendBoxSaveAction->trigger();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(WriteForms().empty());
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkOutbox) + "/20260304-05060700.txt"));
  EXPECT_FALSE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/20260304-05060700.txt"));
}

// A window closed with changes since it was opened or last stored asks: store as draft, discard or cancel.
// One as it was opened or last stored closes without a question.
TEST_F(WriteFormTest, ClosingWithChangesAsksToStoreDiscardOrCancel) {
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/att.bin", "x"));
  struct Row {
    const char* Name;
    std::function<void(TTarvoVoskWriteForm*)> Edit;
    int Answer;  // mrNone: no question
    bool Closes;
    bool Draft;
  };
  const auto body = [](TTarvoVoskWriteForm* f) { f->TTextEditor->SetSelTextBuf("typed"); };
  const Row rows[] = {
      {"unchanged", [](TTarvoVoskWriteForm*) {}, tv::mrNone, true, false},
      {"typed-then-undone",
       [](TTarvoVoskWriteForm* f) {
         f->TTextEditor->SetSelTextBuf("typed");
         // Undo returns the text to what it was at opening, so being touched is not enough to
         // count as changed.
         f->TTextEditor->Undo();
       },
       tv::mrNone, true, false},
      {"stored-as-draft",
       [](TTarvoVoskWriteForm* f) {
         f->TTextEditor->SetSelTextBuf("typed");
         // Storing sets a new baseline: the close that follows asks nothing, and the draft is
         // there.
         f->DraftBoxSaveAction->trigger();
       },
       tv::mrNone, true, true},
      {"body-cancel", body, tv::mrCancel, false, false},
      {"body-store", body, tv::mrYes, true, true},
      {"body-discard", body, tv::mrNo, true, false},
      {"recipient-store", [](TTarvoVoskWriteForm* f) { f->EDIT_TO->setText("a@example.jp"); }, tv::mrYes, true, true},
      {"subject-cancel", [](TTarvoVoskWriteForm* f) { f->EDIT_Subject->setText("s"); }, tv::mrCancel, false, false},
      {"attachment-store", [this](TTarvoVoskWriteForm* f) { f->Model().AttachFiles.push_back(Root + "/att.bin"); },
       tv::mrYes, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Emptied for each row, so that the count of 0 or 1 drafts belongs to that row alone.
    ASSERT_TRUE(tv::RemoveTree(Folder(TFolderKind::fkDraft)) && tv::ForceDirectories(Folder(TFolderKind::fkDraft)));
    // The guarded pointer turns null when the window is deleted, which is how the row tells a real
    // close from a cancelled one.
    QPointer<TTarvoVoskWriteForm> form = OpenForm("/N", TFolderKind::fkInbox, "");
    row.Edit(form);
    tv::DialogScript script;
    if (row.Answer != tv::mrNone) script.Answer(row.Answer);
    form->ActionClose->trigger();  // Alt+F4; the close box and the main window's close go the same way
    ASSERT_EQ(script.Calls.size(), row.Answer == tv::mrNone ? 0u : 1u);
    if (!script.Calls.empty()) {
      // Only the ending is compared, since the text before it names the mail and differs between
      // rows.
      EXPECT_TRUE(script.Calls[0].Text.endsWith(Q8(u8"\n\nこのメールは保存されていません。\n草稿フォルダへ保存しますか？")));
      EXPECT_EQ(script.Calls[0].Buttons, tv::mbYes | tv::mbNo | tv::mbCancel);
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form.isNull(), row.Closes);
    const auto drafts = tv::ListFilesWithExtension(Folder(TFolderKind::fkDraft), ".txt");
    EXPECT_EQ(drafts.size(), row.Draft ? 1u : 0u);
    // Removes the window a cancel kept open; for a closed one the pointer is null and this does
    // nothing.
    delete form.data();
  }
}

// Counts the raises of a window, with the number of questions asked by then.
class RaiseRecorder : public QObject {
public:
  // Holds the script by reference, so the script must be declared first and outlive the recorder.
  RaiseRecorder(QWidget* window, const tv::DialogScript& script) : FScript(script) { window->installEventFilter(this); }
  std::vector<std::size_t> AtQuestion;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt sends this event when a widget's stacking order changes. An entry of 0 means raised
    // before the first question, 1 after one question had been asked.
    if (event->type() == QEvent::ZOrderChange) AtQuestion.push_back(FScript.Calls.size());
    return false;
  }

private:
  const tv::DialogScript& FScript;
};

// The main window's close asks every compose window that holds changes, the one in front last first, each
// raised before its question and named by its subject or else its first recipient; a cancel keeps the main
// window and the windows not yet closed open.
TEST_F(WriteFormTest, MainWindowCloseAsksEveryComposeWindow) {
  TTarvoVoskMainForm main(Root, std::make_unique<NoTray>());
  main.show();
  const TComposeParams params{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""};
  QPointer<TTarvoVoskWriteForm> a = new TTarvoVoskWriteForm(&main, params);
  QPointer<TTarvoVoskWriteForm> b = new TTarvoVoskWriteForm(&main, params);
  // Left unedited on purpose: it must close without a question, so three changed windows among
  // four are the ones that can ask.
  QPointer<TTarvoVoskWriteForm> kept = new TTarvoVoskWriteForm(&main, params);
  QPointer<TTarvoVoskWriteForm> c = new TTarvoVoskWriteForm(&main, params);
  for (TTarvoVoskWriteForm* f : {a.data(), b.data(), kept.data(), c.data()}) f->show();
  a->EDIT_Subject->setText(Q8(u8"最初の件名"));
  b->TTextEditor->SetSelTextBuf("second");
  b->SB_TO->click();  // Cc
  b->EDIT_TO->setText(Q8(u8"\"太郎, Jr.\" <taro@example.jp>, x@example.jp"));
  c->TTextEditor->SetSelTextBuf("third");
  // The user brought the first window to the front last; the others keep the order they were opened in.
  for (TTarvoVoskWriteForm* f : {c.data(), a.data()}) {
    f->activateWindow();
    // Each activation has to arrive before the next is requested, or the order in which windows
    // came to the front would be uncertain.
    ASSERT_TRUE(QTest::qWaitFor([f] { return f->isActiveWindow(); }, tvtest::kHangGuardMs));
  }
  const QString question = Q8(u8"\n\nこのメールは保存されていません。\n草稿フォルダへ保存しますか？");
  {
    tv::DialogScript script;
    RaiseRecorder raisedA(a, script), raisedC(c, script);
    // Window a is in front and is asked first: yes stores its draft and closes it. Window c was in
    // front before it and comes second; the cancel ends the round before b is reached.
    script.Answer(tv::mrYes).Answer(tv::mrCancel);
    EXPECT_FALSE(main.close());
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"件名: 最初の件名") + question);
    EXPECT_EQ(script.Calls[1].Text, Q8(u8"(件名・宛先なし)") + question);
    EXPECT_EQ(raisedA.AtQuestion, std::vector<std::size_t>{0});
    EXPECT_EQ(raisedC.AtQuestion, std::vector<std::size_t>{1});
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(main.Closed());
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(TFolderKind::fkDraft), ".txt").size(), 1u);
  EXPECT_TRUE(a.isNull());
  EXPECT_EQ(WriteForms().size(), 3u);  // the cancelled one and the two not reached stay
  {
    tv::DialogScript script;
    RaiseRecorder raisedB(b, script);
    // Now c is asked first and b second. Both are discarded, so the draft count stays at the one
    // stored for a.
    script.Answer(tv::mrNo).Answer(tv::mrNo);
    EXPECT_TRUE(main.close());
    ASSERT_EQ(script.Calls.size(), 2u);
    // The name as plain text, not the quoted form the field needs.
    EXPECT_EQ(script.Calls[1].Text, Q8(u8"宛先: 太郎, Jr. <taro@example.jp>") + question);
    EXPECT_EQ(raisedB.AtQuestion, std::vector<std::size_t>{1});
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(main.Closed());
  EXPECT_TRUE(WriteForms().empty());
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(TFolderKind::fkDraft), ".txt").size(), 1u);
}

TEST_F(WriteFormTest, UnreadableSourceShowsTheMessageAndNoWindow) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  PutMail(TFolderKind::fkInbox, "locked.txt", FixtureMail());
  // Mode 0 takes away read permission, so it is set only after the mail has been written.
  ASSERT_EQ(::chmod(tv::ToSystemPath(Folder(TFolderKind::fkInbox) + "/locked.txt").c_str(), 0), 0);
  TTarvoVoskMainForm main(Root, std::make_unique<NoTray>());
  main.AppData->SetUserName(Account);
  main.AppData->SetFolderDir(Folder(TFolderKind::fkInbox));
  main.AppData->SetMailFileName("locked.txt");
  tv::DialogScript script;
  main.ActionMailReEdit->trigger();
  // One message naming the file is expected, and the failed open must leave no window behind.
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_TRUE(script.Calls[0].Text.contains("locked.txt"));
  EXPECT_TRUE(WriteForms().empty());
}

}  // namespace
