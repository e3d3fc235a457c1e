#include <chrono>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "mail/TCPThread.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/UIQueue.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/mail/AiosmtpdServer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ScriptedServer.h"

using namespace compose_test;
using tv::Q8;

namespace {

class WriteSendTest : public ComposeStoreFixture {
protected:
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    tv::AttachUIQueue(*QCoreApplication::instance());
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    SetAccount("SMTP", "127.0.0.1");
  }
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuardMs));
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
  }
  TTarvoVoskWriteForm* OpenForm() {
    auto* form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
    form->show();
    form->EDIT_TO->setText("to@example.jp");
    form->SB_TO->click();
    form->SB_TO->click();
    form->EDIT_TO->setText("hidden@example.jp");  // Bcc
    form->EDIT_Subject->setText("hello");
    return form;
  }
  // The main window with the account open and a new mail's window opened from it, To, Subject and body typed.
  // The compose window goes first (members end in reverse order), also when a check stops the test: a send
  // under way ends with it.
  struct TMainWithCompose {
    std::unique_ptr<TTarvoVoskMainForm> Main;
    std::unique_ptr<TTarvoVoskWriteForm, void (*)(TTarvoVoskWriteForm*)> Form{nullptr,
                                                                             [](TTarvoVoskWriteForm* f) { delete f; }};
  };
  TMainWithCompose OpenFromMainWindow(const char* subject, const char* body) {
    TMainWithCompose w;
    w.Main = tvtest::ShowMainWindow(Root, Opened);
    tvtest::OpenTreeItem(*w.Main, w.Main->TreeView->topLevelItem(0));
    w.Main->ActionNewMail->trigger();
    w.Form.reset(w.Main->findChild<TTarvoVoskWriteForm*>());
    if (!w.Form) return w;
    w.Form->EDIT_TO->setText("to@example.jp");
    w.Form->EDIT_Subject->setText(subject);
    w.Form->TTextEditor->SetSelTextBuf(body);
    return w;
  }
  std::vector<AnsiString> Opened;
};

TEST_F(WriteSendTest, SendFromTheWindowReachesTheServerWithoutBcc) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  TTarvoVoskWriteForm* form = OpenForm();
  form->ActionSaveToClose->setChecked(true);  // a send never closes
  form->MailSendAction->trigger();
  EXPECT_FALSE(form->isEnabled());
  form->close();  // refused while sending
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isEnabled(); }, tvtest::kHangGuardMs));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->StatusText(0), Q8(u8"サーバとの接続を切断。(Success)"));
  EXPECT_EQ(form->StatusPanels[0]->toolTip(), form->StatusText(0)) << "the whole text, however narrow the window";
  const auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcptTo, (std::vector<std::string>{"to@example.jp", "hidden@example.jp"}));
  EXPECT_EQ(messages[0].data.find("hidden@"), std::string::npos);
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkSent) + "/" + form->Model().MailName + ".txt"));
  EXPECT_EQ(form->windowTitle(), tv::ToQ(form->Model().Caption()));
  delete form;
}

// A double click on 送信 whose first click the server answers at once: the second click asks before the mail
// goes again, and a no sends nothing.
TEST_F(WriteSendTest, SecondClickOnSendAfterAQuickSendAsksFirst) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  TTarvoVoskWriteForm* form = OpenForm();
  QWidget* button = form->MailToolBar->widgetForAction(form->MailSendAction);
  ASSERT_NE(button, nullptr);
  tv::DialogScript script;
  script.Answer(tv::mrNo);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isEnabled() && server.Messages().size() == 1; }, tvtest::kHangGuardMs));
  QTest::mouseClick(button, Qt::LeftButton);  // the double click's second click
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"このメールは送信済みです。もう一度送信しますか？"));
  EXPECT_EQ(script.Calls[0].DefaultButton, tv::mbNo);
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(server.Messages().size(), 1u);
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkSent) + "/" + form->Model().MailName + ".txt"));
  delete form;
}

// One mail is sent once on every road: 送信フォルダへ保存 of a mail 送信 sent, unchanged, and 送信 (or a store)
// of a mail that F4 in the main window sent while its window stayed open ask the second-送信 question first, by
// toolbar button, key and menu item alike; a no stores and sends nothing, whatever F4 does next.
TEST_F(WriteSendTest, StoreOrSendOfAMailSentAlreadyAsksOnEveryRoad) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  SetAccount("PASSWORD", "unused");  // F4 asks nothing
  const TMainWithCompose windows = OpenFromMainWindow("once", "first");
  TTarvoVoskMainForm* main = windows.Main.get();
  TTarvoVoskWriteForm* form = windows.Form.get();
  ASSERT_TRUE(form);
  const AnsiString outbox = Folder(TFolderKind::fkOutbox);
  auto outboxFiles = [&] { return tv::ListFilesWithExtension(outbox, ".txt").size(); };
  tv::DialogScript script;
  auto f4 = [&] {
    script.Answer(int(tv::mrOk));  // the outbox dialog, whatever it lists
    main->ActionMailSend->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->ActionMailSend->isEnabled() && tv::LiveWorkers() == 0; },
                                tvtest::kHangGuardMs));
    EXPECT_EQ(script.Pending(), 0u);
  };
  struct Road {
    const char* Name;
    std::function<void(QAction*)> Run;
  };
  const Road roads[] = {
      {"toolbar", [&](QAction* a) { QTest::mouseClick(form->MailToolBar->widgetForAction(a), Qt::LeftButton); }},
      {"key",
       [&](QAction* a) {
         form->activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(form));
         const QKeyCombination key = a->shortcut()[0];
         QTest::keyClick(form, key.key(), key.keyboardModifiers());
       }},
      {"menu", [](QAction* a) { a->trigger(); }},
  };
  // Each road to a store or a send of the mail, answered no: asked once, nothing stored, nothing sent.
  auto refusedOnEveryRoad = [&](std::size_t sent, std::size_t stored) {
    for (QAction* action : {form->SendBoxSaveAction, form->MailSendAction}) {
      for (const Road& road : roads) {
        SCOPED_TRACE(action->objectName().toStdString() + " " + road.Name);
        const std::size_t calls = script.Calls.size();
        script.Answer(int(tv::mrNo));
        road.Run(action);
        ASSERT_EQ(script.Calls.size(), calls + 1);
        EXPECT_EQ(script.Calls.back().Text, Q8(u8"このメールは送信済みです。もう一度送信しますか？"));
        EXPECT_EQ(script.Calls.back().DefaultButton, tv::mbNo);
        EXPECT_TRUE(form->isEnabled());
        EXPECT_EQ(outboxFiles(), stored);
        EXPECT_EQ(server.Messages().size(), sent);
      }
    }
  };

  // Sent by 送信: a store would hand it to F4 once more.
  form->MailSendAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isEnabled() && server.Messages().size() == 1; }, tvtest::kHangGuardMs));
  ASSERT_EQ(outboxFiles(), 0u);
  refusedOnEveryRoad(1, 0);
  f4();
  EXPECT_EQ(server.Messages().size(), 1u);

  // Changed and stored, then sent by F4 while the window stays open.
  form->TTextEditor->SetSelTextBuf(" second");
  const std::size_t calls = script.Calls.size();
  form->SendBoxSaveAction->trigger();
  EXPECT_EQ(script.Calls.size(), calls) << "a changed mail is stored unasked";
  ASSERT_EQ(outboxFiles(), 1u);
  f4();
  ASSERT_EQ(server.Messages().size(), 2u);
  EXPECT_NE(server.Messages()[1].data.find("first second"), std::string::npos);
  refusedOnEveryRoad(2, 0);
  f4();
  EXPECT_EQ(server.Messages().size(), 2u);
}

TEST_F(WriteSendTest, AWindowDestroyedDuringASendGetsNoEvents) {
  tvtest::ScriptedServer silent;  // accepts and never answers
  silent.Start();
  SetAccount("SMTPPORT", std::to_string(silent.Port()));
  TTarvoVoskWriteForm* form = OpenForm();
  form->MailSendAction->trigger();
  ASSERT_FALSE(form->isEnabled());
  // Connected: the worker waits for a greeting that never comes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Played(); }, tvtest::kHangGuardMs));
  QElapsedTimer timer;
  timer.start();
  delete form;
  EXPECT_LT(timer.elapsed(), tvtest::kHangGuardMs);
  // The worker goes; anything it still queued for the window runs now (and would fail under the sanitizers).
  EXPECT_TRUE(QTest::qWaitFor([] { return tv::LiveWorkers() == 0; }, tvtest::kHangGuardMs));
  QCoreApplication::processEvents();
}

TEST_F(WriteSendTest, BadPortShowsTheMessageAndLeavesTheWindowEnabled) {
  SetAccount("SMTPPORT", "abc");
  TTarvoVoskWriteForm* form = OpenForm();
  tv::DialogScript script;
  form->MailSendAction->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_TRUE(script.Calls[0].Text.contains("SMTPPORT"));
  EXPECT_TRUE(form->isEnabled());
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkOutbox) + "/" + form->Model().MailName + ".txt"));
  delete form;
}

TEST_F(WriteSendTest, RefusedRecipientIsNamedInAMessageThatStays) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  TTarvoVoskWriteForm* form = OpenForm();
  form->EDIT_TO->setText("hidden@example.jp, refused-b@example.jp");  // Bcc
  tv::DialogScript script;
  form->MailSendAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !script.Calls.empty(); }, tvtest::kHangGuardMs));
  EXPECT_TRUE(form->isEnabled());
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].What, tv::TDialogCall::dkMessage);
  EXPECT_TRUE(script.Calls[0].Text.contains("refused-b@example.jp: 550 5.1.1")) << script.Calls[0].Text.toStdString();
  EXPECT_EQ(server.Messages().at(0).rcptTo, (std::vector<std::string>{"to@example.jp", "hidden@example.jp"}));
  delete form;
}

// Renaming the account while a compose window of it is open: the window stores and sends under the new name; a
// rename while that window sends is refused.
TEST_F(WriteSendTest, AccountRenameCarriesAnOpenComposeWindow) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  const TMainWithCompose windows = OpenFromMainWindow("hello", "kept text");
  TTarvoVoskMainForm* main = windows.Main.get();
  TTarvoVoskWriteForm* form = windows.Form.get();
  ASSERT_TRUE(form);
  tv::DialogScript script;
  const auto said = [&] { return script.Calls.empty() ? std::string() : script.Calls.back().Text.toStdString(); };
  script.Input(QStringLiteral("renamed"));
  main->ActionFolderNameChange->trigger();
  ASSERT_EQ(script.Calls.size(), 1u) << said();
  ASSERT_TRUE(tv::FileExists(Root + "/renamed/renamed.ini"));
  EXPECT_EQ(form->windowTitle(), Q8(u8"TARVO☆VOSK - renamed - 新規メール"));
  const AnsiString renamed = Root + "/renamed/";
  form->DraftBoxSaveAction->trigger();
  EXPECT_EQ(script.Calls.size(), 1u) << said();
  const AnsiString file = form->Model().MailName + ".txt";
  EXPECT_TRUE(tv::FileExists(renamed + FixedFolderName(TFolderKind::fkDraft) + "/" + file));
  form->MailSendAction->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isEnabled(); }, tvtest::kHangGuardMs));
  ASSERT_EQ(server.Messages().size(), 1u) << said();
  EXPECT_NE(server.Messages()[0].data.find("kept text"), std::string::npos);
  EXPECT_TRUE(tv::FileExists(renamed + FixedFolderName(TFolderKind::fkSent) + "/" + file));
  EXPECT_FALSE(tv::FileExists(renamed + FixedFolderName(TFolderKind::fkDraft) + "/" + file));
  EXPECT_EQ(script.Calls.size(), 1u) << said();

  tvtest::ScriptedServer silent;  // accepts and never answers: the send stays under way
  silent.Start();
  {
    tv::IniFile ini(renamed + "renamed.ini");
    ini.WriteString("Mail", "SMTPPORT", std::to_string(silent.Port()));
    ini.Save();
  }
  form->TTextEditor->SetSelTextBuf(" and more");  // a changed mail: sent without a question
  form->MailSendAction->trigger();
  ASSERT_FALSE(form->isEnabled());
  script.Input(QStringLiteral("again"));
  main->ActionFolderNameChange->trigger();
  ASSERT_EQ(script.Calls.size(), 3u);
  EXPECT_EQ(script.Calls[2].Text, Q8(u8"送受信中のアカウントは変更・削除できません"));
  EXPECT_TRUE(tv::DirectoryExists(Root + "/renamed"));
}

}  // namespace
