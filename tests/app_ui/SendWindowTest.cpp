// F5 in the main window: the outbox dialog lists the waiting mails, its close box sends the ticked ones through
// a private aiosmtpd, and the receive from dovecot follows.
#include <QAction>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AccountSettings.h"
#include "app/ui/MainUnit.h"
#include "app/ui/SendListUnit.h"
#include "mail/TCPThread.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/UIQueue.h"
#include "tests/app/SendSupport.h"
#include "tests/mail/AiosmtpdServer.h"
#include "tests/mail/DovecotServer.h"

using tv::Q8;

namespace {

// Runs the real main window by key press against local SMTP and POP3 servers and reads the outcome
// from the mail folders on disk. A test first writes the folders, the account and the outbox mails
// under a temporary root, and only then builds the window over that root. A DialogScript answers
// the modal dialogs, while the test waits on the send action's enabled state or on the recorded
// dialog calls. TearDown destroys the window while the servers and the directory still exist.
class SendWindowTest : public ::testing::Test {
protected:
  // The timings are static and so outlive a test; they are set before the window exists, and
  // TearDown sets the second one to -1.
  void SetUp() override {
    tv::AttachUIQueue(*QCoreApplication::instance());
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
  void TearDown() override {
    // The window has to go first: the wait below then gives the remaining workers up to 2 seconds
    // to end, and the test fails if one is still alive.
    form_.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return tv::LiveWorkers() == 0; }, 2000));
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString Folder(const char8_t* name) const { return Root() + "/A/" + tv::Sjis(name); }

  QTemporaryDir dir_;
  tvtest::AiosmtpdServer smtp_;
  tvtest::DovecotServer pop_;
  // Declared last, so it would be destroyed before the servers and the directory even without the
  // reset. It stays null until the test has written its files.
  std::unique_ptr<TTarvoVoskMainForm> form_;
};

TEST_F(SendWindowTest, F5SendsTheTickedMailsThenReceives) {
  pop_.AddMailbox("u1", {"From: x@example.org\nSubject: waiting\n\nbody\n"});
  for (const char8_t* folder : {u8"受信フォルダ", u8"送信フォルダ", u8"送信済フォルダ"})
    ASSERT_TRUE(tv::ForceDirectories(Folder(folder)));
  {
    TXorScrambler scrambler;
    SetupMainScrambler(scrambler);
    TAccountSettings s;
    s.SMTP = "127.0.0.1";
    // The port comes from the running server, so the account has to be saved after the fixture's
    // servers are constructed.
    s.SMTPPORT = std::to_string(smtp_.Port());
    s.FROM = "me@example.jp";
    s.POP3 = "127.0.0.1";
    s.POPPORT = std::to_string(pop_.Port());
    s.USER_ID = "u1";
    s.Password = tvtest::DovecotServer::kPassword;
    SaveAccount(Root(), "A", scrambler, s);
  }
  const char* subjects[3] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    const AnsiString text = sendtest::OutboxMail(tv::Utf8ToUtf16(subjects[i]), u"to@example.jp", u"", u"", {});
    // The file number follows the subject's index: m0 is "one", m1 is "two" and m2 is "three". The
    // checks at the end depend on this.
    ASSERT_TRUE(tv::WriteFileBytes(Folder(u8"送信フォルダ") + "/m" + std::to_string(i) + ".txt", text));
  }
  form_ = std::make_unique<TTarvoVoskMainForm>(Root());
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

  tv::DialogScript dialogs;
  // The answer is queued before the key press, because the dialog is modal and needs it as soon as
  // it opens.
  dialogs.Answer([](QDialog& d) {
    auto* form = dynamic_cast<TSendListForm*>(&d);
    EXPECT_NE(form, nullptr);
    // EXPECT does not stop the test, so a dialog of another type is cancelled here before the null
    // pointer is used.
    if (form == nullptr) return int(tv::mrCancel);
    EXPECT_EQ(form->windowTitle(), Q8(u8"送信メールリスト"));
    QTreeWidgetItem* header = form->LV->headerItem();
    EXPECT_EQ(header->text(0), Q8(u8"件名"));
    EXPECT_EQ(header->text(1), Q8(u8"送信先"));
    EXPECT_EQ(header->text(2), Q8(u8"ファイル名"));
    EXPECT_EQ(form->LV->topLevelItemCount(), 3);
    for (int r = 0; r < form->LV->topLevelItemCount(); ++r)
      EXPECT_EQ(form->LV->topLevelItem(r)->checkState(0), Qt::Checked);
    EXPECT_EQ(form->LV->topLevelItem(1)->text(0), "two");
    // Row 1 is m1.txt, the one mail that must stay behind in the outbox.
    form->LV->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    return int(tv::mrCancel);  // the close box sends the ticked ones too
  });
  QTest::keyClick(form_.get(), Qt::Key_F5);
  // The action is disabled while the batch runs. Seeing it disabled first gives the wait below its
  // meaning: enabled again means that both the send and the receive are over.
  EXPECT_FALSE(form_->ActionMailSend->isEnabled()) << "the send did not start";
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ActionMailSend->isEnabled(); }, 20000)) << pop_.Log();

  // Two of the three mails reach the server: m0 and m2 move to the sent folder and m1 stays. The
  // single mail of the POP3 mailbox lands in the inbox.
  EXPECT_EQ(smtp_.Messages().size(), 2u);
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(u8"送信フォルダ"), ".txt"), std::vector<AnsiString>{"m1.txt"});
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(u8"送信済フォルダ"), ".txt"),
            (std::vector<AnsiString>{"m0.txt", "m2.txt"}));
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(u8"受信フォルダ"), ".txt").size(), 1u);
  EXPECT_EQ(dialogs.Calls.size(), 1u);
  for (QAction* a : {form_->ActionMailSend, form_->ActionMailReceve, form_->ActionMailSendToReceve})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

// F4 with a recipient the server refuses: once the batch is over, a message names it and stays until closed.
TEST_F(SendWindowTest, RefusedRecipientIsNamedInAMessageThatStays) {
  for (const char8_t* folder : {u8"受信フォルダ", u8"送信フォルダ", u8"送信済フォルダ"})
    ASSERT_TRUE(tv::ForceDirectories(Folder(folder)));
  {
    TXorScrambler scrambler;
    SetupMainScrambler(scrambler);
    TAccountSettings s;
    s.SMTP = "127.0.0.1";
    s.SMTPPORT = std::to_string(smtp_.Port());
    s.FROM = "me@example.jp";
    s.Password = "unused";  // no prompt
    SaveAccount(Root(), "A", scrambler, s);
  }
  // One mail with two recipients, of which the server accepts the first and refuses the second.
  const AnsiString text = sendtest::OutboxMail(u"one", u"to@example.jp, refused-c@example.jp", u"", u"", {});
  ASSERT_TRUE(tv::WriteFileBytes(Folder(u8"送信フォルダ") + "/m0.txt", text));
  form_ = std::make_unique<TTarvoVoskMainForm>(Root());
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));

  tv::DialogScript dialogs;
  dialogs.Answer(int(tv::mrOk));  // the outbox dialog
  QTest::keyClick(form_.get(), Qt::Key_F4);
  // Call 0 is the outbox dialog and call 1 the message, so the wait ends when the message appears.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.Calls.size() == 2; }, 20000));
  EXPECT_EQ(dialogs.Calls[1].What, tv::TDialogCall::dkMessage);
  EXPECT_TRUE(dialogs.Calls[1].Text.contains("refused-c@example.jp: 550 5.1.1")) << dialogs.Calls[1].Text.toStdString();
  EXPECT_TRUE(form_->ActionMailSend->isEnabled());
  // One accepted recipient is enough for the mail to count as sent: it moves to the sent folder,
  // and the server's copy lists the accepted address alone.
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(u8"送信済フォルダ"), ".txt"), std::vector<AnsiString>{"m0.txt"});
  EXPECT_EQ(smtp_.Messages().back().rcptTo, std::vector<std::string>{"to@example.jp"});
}

}  // namespace

