// F3 in the main window against a private dovecot: the mails land in the shown inbox, its list and counts, and
// a second F3 fetches nothing; panel 0 says how many arrived.
#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AccountSettings.h"
#include "app/AppData.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "mail/TCPThread.h"
#include "mail/XorScrambler.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/UIQueue.h"
#include "tests/mail/DovecotServer.h"
#include "tests/support/PythonOracle.h"

using tv::Q8;

namespace {

// UTF-8 text, so that a failure shows the text rather than its UTF-16 units.
std::string U8(const QString& text) { return text.toStdString(); }
// Takes the bytes of a u8 literal as they are, so that expected and shown text meet as the same
// UTF-8 std::string.
std::string U8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// Three mails from Python's email package with ISO-2022-JP Subjects; the second has a base64 attachment.
std::vector<std::string> MakeMails() {
  // The raw string hands \n and \0 to Python as escapes, not to C++. The attachment holds a zero
  // byte itself, but base64 turns it into letters, so NUL stands only between mails and SplitOnNul
  // gets three parts.
  const char* script = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header
out = []
for i in range(1, 4):
    m = MIMEMultipart() if i == 2 else MIMEText('本文 %d\n' % i, 'plain', 'iso-2022-jp')
    m['From'] = 'sender%d@example.org' % i
    m['To'] = 'u@example.org'
    m['Subject'] = Header('受信テスト %d' % i, 'iso-2022-jp').encode()
    m['Date'] = 'Tue, 02 Jan 2024 10:20:3%d +0900' % i
    m['Message-ID'] = '<mail%d.window@example.org>' % i
    if i == 2:
        m.attach(MIMEText('本文 2\n', 'plain', 'iso-2022-jp'))
        a = MIMEApplication(bytes(range(256)), 'octet-stream')
        a.add_header('Content-Disposition', 'attachment', filename='data.bin')
        m.attach(a)
    out.append(m.as_string().replace('\r\n', '\n'))
sys.stdout.write('\0'.join(out))
)PY";
  return tvtest::SplitOnNul(tvtest::RunPython(script));
}

// Each test has its own data folder and its own server. The window is made in the test body,
// because the account and tarvo.ini have to be on disk first.
class ReceiveWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Worker events reach the window through the event loop, as in the program.
    tv::AttachUIQueue(*QCoreApplication::instance());
    // The timing is static and so outlives the test; TearDown sets it again.
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
  // The window goes first, while worker events can still reach the event loop. Only then does the
  // wait for the workers start, and the shared timing and the wake-up hook are changed after it.
  void TearDown() override {
    form_.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return tv::LiveWorkers() == 0; }, 2000));
    TTCPComponent::SetTimingForTests(std::chrono::milliseconds(0), std::chrono::milliseconds(-1));
    tv::SetWakeUpHook({});
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString Inbox() const { return Root() + "/A/" + tv::Sjis(u8"受信フォルダ"); }
  [[nodiscard]] std::vector<AnsiString> MailFiles() const {
    std::vector<AnsiString> files;
    // The size test keeps f.size() - 4 from wrapping below zero for short names, and leaves out a
    // file called just ".txt". For 20240102-00030500.txt, 21 characters long, the comparison
    // starts at 17.
    for (const AnsiString& f : tv::ListDirectory(Inbox(), tv::ListKind::Files))
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".txt") == 0) files.push_back(f);
    return files;
  }
  // F3 on the window, then the event loop until the job has ended.
  void PressF3() {
    // The key is handled before keyClick returns, so a disabled action right after it shows that
    // the job began, and the action enabled again shows that it ended. Without the first check, a
    // key that did nothing would pass for a finished job. A failed ASSERT leaves only this
    // function; the calling test goes on.
    QTest::keyClick(form_.get(), Qt::Key_F3);
    EXPECT_FALSE(form_->ActionMailReceve->isEnabled()) << "the receive did not start";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ActionMailReceve->isEnabled(); }, 15000)) << server_.Log();
  }

  // Members are destroyed in reverse order, so the folder outlives both the server and a window
  // that is still open.
  QTemporaryDir dir_;
  tvtest::DovecotServer server_;
  std::unique_ptr<TTarvoVoskMainForm> form_;
};

}  // namespace

TEST_F(ReceiveWindowTest, F3FetchesIntoTheShownInboxAndASecondF3FetchesNothing) {
  const std::vector<std::string> mails = MakeMails();
  ASSERT_EQ(mails.size(), 3u);
  server_.AddMailbox("u1", mails);
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/A"));
  {
    // The scrambler must be set up before SaveAccount gets it, as the password is stored through
    // it when Encodeing is on.
    TXorScrambler scrambler;
    SetupMainScrambler(scrambler);
    TAccountSettings s;
    s.POP3 = "127.0.0.1";
    s.POPPORT = std::to_string(server_.Port());
    s.USER_ID = "u1";
    s.Password = tvtest::DovecotServer::kPassword;
    s.Encodeing = true;
    s.DeleteMode = 1;
    SaveAccount(Root(), "A", scrambler, s);
  }
  // Reads the file back to see that the password did not reach it as plain text.
  ASSERT_EQ(tv::IniFile(Root() + "/A/A.ini").ReadString("Mail", "PASSWORD", "").find("secret"), AnsiString::npos);
  {
    // Saved before the window is made, since the window gets nothing but the root folder and takes
    // its settings from there.
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString("TreeSetting", "ChangeDelay", "0");
    ini.Save();
  }
  tv::DialogScript dialogs;  // none may open: the password is stored
  form_ = std::make_unique<TTarvoVoskMainForm>(Root());
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  QTreeWidgetItem* account = form_->TreeView->topLevelItem(0);
  ASSERT_NE(account, nullptr);
  ASSERT_EQ(account->text(0), "A");
  // The title is the sign that the selection has taken effect: the folder opens through the event
  // loop, not within setCurrentItem. F3 before that would not test the shown list.
  form_->TreeView->setCurrentItem(account->child(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->windowTitle() == Q8(u8"TARVO☆VOSK [A - 受信フォルダ]"); }, 2000));
  ASSERT_EQ(form_->ListModel->rowCount(), 0);

  PressF3();
  // Eight digits, a hyphen, eight more digits and .txt, as in 20240102-00030500.txt. regex_match
  // needs the whole name to fit, so a name with something added fails.
  const std::regex name(R"(\d{8}-\d{6}\d{2}\.txt)");
  auto files = MailFiles();
  ASSERT_EQ(files.size(), 3u);
  for (const AnsiString& f : files) EXPECT_TRUE(std::regex_match(f, name)) << f;
  ASSERT_EQ(form_->ListModel->rowCount(), 3);
  // A set, because the order of the rows is not the point here. With three rows, three different
  // subjects also mean that none came twice.
  std::set<std::string> subjects;
  for (int r = 0; r < 3; ++r) subjects.insert(U8(form_->ListModel->data(form_->ListModel->index(r, 0)).toString()));
  EXPECT_EQ(subjects, (std::set<std::string>{U8(u8"受信テスト 1"), U8(u8"受信テスト 2"), U8(u8"受信テスト 3")}));
  EXPECT_EQ(U8(form_->StatusText(1)), U8(u8"未読 : 3"));
  EXPECT_EQ(U8(form_->StatusText(2)), U8(u8"総数 : 3"));
  for (QAction* a : {form_->ActionMailSend, form_->ActionMailReceve, form_->ActionMailSendToReceve})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_EQ(U8(form_->StatusText(0)), U8(u8"受信完了! 新着 3 通"));
  // Only the second of the three mails has an attachment, hence one directory.
  EXPECT_EQ(tv::ListDirectory(Root() + "/work/Attach", tv::ListKind::Directories).size(), 1u)
      << "the one attachment is decoded at receive time";

  // The files and the total stay at three while panel 0 goes from 3 new mails to 0, which shows
  // that the second job did run and report.
  PressF3();
  files = MailFiles();
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(form_->ListModel->rowCount(), 3);
  EXPECT_EQ(U8(form_->StatusText(2)), U8(u8"総数 : 3"));
  EXPECT_EQ(U8(form_->StatusText(0)), U8(u8"受信完了! 新着 0 通"));
  // A text wider than panel 0 is there whole in its tooltip.
  QLabel* panel = form_->StatusPanels[0];
  EXPECT_EQ(U8(panel->toolTip()), U8(u8"受信完了! 新着 0 通"));
  const QString wide =
      Q8(u8"受信中にエラーが発生しました... -ERR [IN-USE] the mailbox is locked by another session  新着 0 通");
  form_->SetStatusText(0, wide);
  EXPECT_EQ(U8(panel->toolTip()), U8(wide));
  // The message is built only when the check fails, that is when Calls has an entry, so front() is
  // not reached on an empty list.
  EXPECT_TRUE(dialogs.Calls.empty()) << dialogs.Calls.front().Caption.toStdString();
}
