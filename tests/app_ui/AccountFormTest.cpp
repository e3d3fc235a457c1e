// The account dialog over a real account file, and the receive command reached from the main window.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AccountSettings.h"
#include "app/ui/AccountUnit.h"
#include "app/ui/MainUnit.h"
#include "mail/QelPop3.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/HangGuard.h"

using tv::Q8;

namespace {

// Each dialog test builds a TAccountForm over A.ini in a temporary directory, acts as the user and
// then reads the file back to see what OK, Cancel or a refused value left in it. Run does the
// modal part: its script receives the dialog, calls FormShow, lets the test's function fill fields
// and click, and returns the result those clicks set. SetUp prepares the scrambler first, since
// every form and LoadAccount call takes it. The last test goes through the main window instead and
// waits for a receive job to end.
class AccountFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetupMainScrambler(scrambler_);
    ASSERT_TRUE(tv::ForceDirectories(Root() + "/A"));
    ASSERT_TRUE(tv::WriteFileBytes(File(), "[Mail]\r\nPOP3=\r\n"));
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString File() const { return Root() + "/A/A.ini"; }
  // Opens the dialog modally; fill acts on it and answers for the user.
  void Run(const std::function<void(TAccountForm&)>& fill) {
    // A new form for every call, so what a second Run shows comes from the file and not from
    // leftover widgets.
    TAccountForm form(Root(), "A", scrambler_);
    tv::DialogScript script;
    script.Answer([&](QDialog& d) {
      auto& f = static_cast<TAccountForm&>(d);
      f.FormShow();
      fill(f);
      return f.result();
    });
    (void)tv::ShowModal(form);
  }

  QTemporaryDir dir_;
  TXorScrambler scrambler_;
};

TEST_F(AccountFormTest, LoadsDefaultsAndSavesOnOk) {
  Run([](TAccountForm& f) {
    EXPECT_EQ(f.windowTitle(), Q8(u8"Aの送受信設定"));
    EXPECT_EQ(f.PC->tabText(0), Q8(u8"基本設定"));
    EXPECT_EQ(f.PC->tabText(1), Q8(u8"削除設定"));
    EXPECT_EQ(f.EDIT_SMTPPORT->text(), "25");
    EXPECT_EQ(f.EDIT_POPPORT->text(), "110");
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.RadioGroup1ItemIndex(), 0);
    EXPECT_EQ(f.SpinEdit1->value(), 1);
    EXPECT_EQ(f.LE_Pass->echoMode(), QLineEdit::Password);
    // The days only count for the third option.
    EXPECT_FALSE(f.SpinEdit1->isEnabled());
    // Index 2 is the third option: clicking it enables the days, clicking index 1 disables them
    // again.
    f.RadioItems[2]->click();
    EXPECT_TRUE(f.SpinEdit1->isEnabled());
    f.RadioItems[1]->click();
    EXPECT_FALSE(f.SpinEdit1->isEnabled());
    // Selected once more because OK below has to store DeleteMode 2.
    f.RadioItems[2]->click();
    // A value other than the default, so that the 110 after the click can only come from the
    // button.
    f.EDIT_POPPORT->setText("1");
    f.BTN_POPPORT->click();
    EXPECT_EQ(f.EDIT_POPPORT->text(), "110");
    f.EDIT_SMTPPORT->setText("2");
    f.BTN_SMTPPORT->click();
    EXPECT_EQ(f.EDIT_SMTPPORT->text(), "25");
    f.LE_Pop->setText(Q8(u8"pop.例.jp"));
    // The last character is 0x83 0x5C in CP932, so the password ends in a byte equal to a
    // backslash and must still come back whole.
    f.LE_Pass->setText(Q8(u8"秘密ソ"));
    f.CB_Encode->setChecked(true);
    // The sign is dropped on the way to the file: -5 is stored as "5", and the second dialog shows
    // 5.
    f.SpinEdit1->setValue(-5);
    // The help number follows the open page: 17 on the first, 18 on the second.
    EXPECT_EQ(f.HelpContext(), 17);
    f.PC->setCurrentIndex(1);
    EXPECT_EQ(f.HelpContext(), 18);
    f.BTN_OK->click();
  });
  const tv::IniFile ini(File());
  EXPECT_EQ(ini.ReadString("Mail", "POP3", ""), tv::Sjis(u8"pop.例.jp"));
  EXPECT_EQ(ini.ReadString("Mail", "DeleteMode", ""), "2");
  EXPECT_EQ(ini.ReadString("Mail", "AfterDeleteDays", ""), "5");
  // With CB_Encode checked the file must not hold the password as typed; the second Run shows that
  // it is still read back correctly.
  EXPECT_NE(ini.ReadString("Mail", "PASSWORD", ""), tv::Sjis(u8"秘密ソ"));
  Run([](TAccountForm& f) {
    EXPECT_EQ(f.LE_Pass->text(), Q8(u8"秘密ソ"));
    // Enabled without a click this time, from the stored DeleteMode 2.
    EXPECT_TRUE(f.SpinEdit1->isEnabled());
    EXPECT_EQ(f.SpinEdit1->value(), 5);
    f.BTN_Cancel->click();
  });
}

TEST_F(AccountFormTest, PortThatIsNoPortNumberIsRefusedOnOk) {
  const AnsiString before = *tv::ReadFileBytes(File());
  for (const bool smtp : {true, false}) {
    // Not a number, below the range, above 65535, and empty; with the two fields this makes eight
    // dialogs.
    for (const char* value : {"abc", "0", "70000", ""}) {
      SCOPED_TRACE(std::string(smtp ? "SMTP " : "POP ") + value);
      Run([&](TAccountForm& f) {
        QLineEdit* edit = smtp ? f.EDIT_SMTPPORT : f.EDIT_POPPORT;
        edit->setText(QString::fromLatin1(value));
        // Leaves the page that holds the ports, so index 0 after OK proves that the refusal
        // brought the user back to the field.
        f.PC->setCurrentIndex(1);
        // A second script inside the one Run holds; it records the warning raised by OK.
        tv::DialogScript boxes;
        f.BTN_OK->click();
        EXPECT_NE(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.PC->currentIndex(), 0);
        EXPECT_EQ(f.focusWidget(), edit);
        ASSERT_EQ(boxes.Calls.size(), 1u);
        EXPECT_EQ(boxes.Calls[0].Caption, "err");
        EXPECT_EQ(boxes.Calls[0].Type, tv::TMsgDlgType::mtWarning);
        EXPECT_TRUE(boxes.Calls[0].Text.startsWith(smtp ? Q8(u8"送信設定のポート") : Q8(u8"受信設定のポート")));
        // The refused OK left the dialog open, so Cancel has to end it.
        f.BTN_Cancel->click();
      });
    }
  }
  EXPECT_EQ(*tv::ReadFileBytes(File()), before);
}

// The file is CP932 and the address becomes the From of every mail: OK names what a field cannot keep as typed;
// No writes nothing and keeps the dialog with the text, Yes stores it as "?" or a look-alike.
TEST_F(AccountFormTest, TextTheFileCannotHoldIsNamedBeforeItIsStored) {
  // Named is the part of the message that lists the characters at risk: "鷗外 😀" gives "鷗 😀",
  // without 外, which CP932 can hold.
  const struct {
    const char* Name;
    const char* Typed;  // UTF-8
    const char8_t* Kept;
    const char* Named;
  } rows[] = {{"lost", "鷗外 😀", u8"?外 ?", "\n鷗 😀\n"}, {"look-alike", "〜", u8"～", "\n〜\n"}};
  for (const auto& row : rows) {
    for (const bool address : {true, false}) {
      SCOPED_TRACE(std::string(row.Name) + (address ? " address" : " user"));
      // Written anew for each case, because the Yes of the case before has stored its text.
      ASSERT_TRUE(tv::WriteFileBytes(File(), "[Mail]\r\nPOP3=\r\n"));
      const AnsiString before = *tv::ReadFileBytes(File());
      const QString typed = QString::fromUtf8(row.Typed);
      Run([&](TAccountForm& f) {
        QLineEdit* edit = address ? f.LE_Address : f.LE_User;
        edit->setText(typed);
        tv::DialogScript boxes;
        // Answers are used in order: the first OK meets No and must change nothing, the second
        // meets Yes and saves.
        boxes.Answer(tv::mrNo).Answer(tv::mrYes);
        f.BTN_OK->click();
        EXPECT_NE(f.result(), QDialog::Accepted);
        EXPECT_EQ(edit->text(), typed);
        EXPECT_EQ(*tv::ReadFileBytes(File()), before);
        f.BTN_OK->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        ASSERT_EQ(boxes.Calls.size(), 2u);
        for (const tv::TDialogCall& c : boxes.Calls) {
          EXPECT_TRUE(c.Text.contains(QString::fromUtf8(row.Named))) << c.Text.toStdString();
          // No is the default button, so pressing Enter without reading does not store altered
          // text.
          EXPECT_EQ(c.DefaultButton, tv::mbNo);
        }
      });
      const TAccountSettings s = LoadAccount(Root(), "A", scrambler_);
      EXPECT_EQ(address ? s.FROM : s.USER_ID, tv::Sjis(row.Kept));
    }
  }
}

TEST_F(AccountFormTest, CancelLeavesTheFileAsItWas) {
  const AnsiString before = *tv::ReadFileBytes(File());
  Run([](TAccountForm& f) {
    f.LE_Pop->setText("changed");
    // Two kinds of field are changed, a text and a check box, and neither may reach the file.
    f.CB_Encode->setChecked(true);
    f.BTN_Cancel->click();
  });
  EXPECT_EQ(*tv::ReadFileBytes(File()), before);
}

TEST_F(AccountFormTest, WindowReceiveAsksForTheMissingPasswordMaskedAndEndsEnabled) {
  // A port nobody listens on: the job ends in a connect error.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed sin_port makes bind pick a free port; getsockname then tells which one, and closing
  // the socket leaves it without a listener.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(fd);
  // There is no PASSWORD key, which is what makes the receive command ask for one.
  ASSERT_TRUE(tv::WriteFileBytes(File(), "[Mail]\r\nPOP3=127.0.0.1\r\nPOPPORT=" + std::to_string(port) + "\r\n"));
  const AnsiString before = *tv::ReadFileBytes(File());

  tv::SetUIThread();
  TTarvoVoskMainForm form(Root());
  form.AppData->SetUserName("A");
  tv::DialogScript script;
  // Queued before the trigger, because the question comes up while the action runs.
  script.Input(QStringLiteral("typed"));
  form.ActionMailReceve->trigger();
  // Sending is locked as soon as receiving has started, before any further events are handled.
  EXPECT_FALSE(form.ActionMailSend->isEnabled());
  // The receive action being enabled again marks the end of the job; the hang guard bounds the
  // wait if that never happens.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        tv::ProcessMessages();
        return form.ActionMailReceve->isEnabled();
      },
      tvtest::kHangGuardMs));
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_TRUE(script.Calls[0].Masked);
  EXPECT_EQ(script.Calls[0].Caption, Q8(u8"受信パスワード入力"));
  EXPECT_EQ(script.Calls[0].Text, Q8(u8"パスワードを入力してください"));
  // The typed password reaches the POP3 object, while the comparison at the end shows that it is
  // not written to the account file.
  EXPECT_EQ(form.QelPop->Password, "typed");
  EXPECT_EQ(form.StatusText(0), Q8(u8"受信中にエラーが発生しました... (Connect)  新着 0 通"));
  EXPECT_TRUE(form.ActionMailSend->isEnabled() && form.ActionMailSendToReceve->isEnabled());
  EXPECT_EQ(*tv::ReadFileBytes(File()), before);
}

}  // namespace
