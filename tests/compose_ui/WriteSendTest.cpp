#include <chrono>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "compose/ui/WriteUnit.h"
#include "mail/TCPThread.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/UIQueue.h"
#include "tests/compose/ComposeFixture.h"
#include "tests/mail/AiosmtpdServer.h"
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
    EXPECT_TRUE(QTest::qWaitFor([] { return tv::LiveWorkers() == 0; }, 3000));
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
};

TEST_F(WriteSendTest, SendFromTheWindowReachesTheServerWithoutBcc) {
  tvtest::AiosmtpdServer server;
  SetAccount("SMTPPORT", std::to_string(server.Port()));
  TTarvoVoskWriteForm* form = OpenForm();
  form->ActionSaveToClose->setChecked(true);  // a send never closes
  form->MailSendAction->trigger();
  EXPECT_FALSE(form->isEnabled());
  form->close();  // refused while sending
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isEnabled(); }, 20000));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->StatusText(0), Q8(u8"サーバとの接続を切断。(Success)"));
  const auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcptTo, (std::vector<std::string>{"to@example.jp", "hidden@example.jp"}));
  EXPECT_EQ(messages[0].data.find("hidden@"), std::string::npos);
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkSent) + "/" + form->Model().MailName + ".txt"));
  EXPECT_EQ(form->windowTitle(), tv::ToQ(form->Model().Caption()));
  delete form;
}

TEST_F(WriteSendTest, AWindowDestroyedDuringASendGetsNoEvents) {
  tvtest::ScriptedServer silent;  // accepts and never answers
  silent.Start();
  SetAccount("SMTPPORT", std::to_string(silent.Port()));
  TTarvoVoskWriteForm* form = OpenForm();
  form->MailSendAction->trigger();
  ASSERT_FALSE(form->isEnabled());
  QTest::qWait(100);
  QElapsedTimer timer;
  timer.start();
  delete form;
  EXPECT_LT(timer.elapsed(), 1000);
  // Anything still queued for the window would run now (and fail under the sanitizers).
  QTest::qWait(200);
  EXPECT_EQ(tv::LiveWorkers(), 0u);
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
  ASSERT_TRUE(QTest::qWaitFor([&] { return !script.Calls.empty(); }, 20000));
  EXPECT_TRUE(form->isEnabled());
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].What, tv::TDialogCall::dkMessage);
  EXPECT_TRUE(script.Calls[0].Text.contains("refused-b@example.jp: 550 5.1.1")) << script.Calls[0].Text.toStdString();
  EXPECT_EQ(server.Messages().at(0).rcptTo, (std::vector<std::string>{"to@example.jp", "hidden@example.jp"}));
  delete form;
}

}  // namespace

