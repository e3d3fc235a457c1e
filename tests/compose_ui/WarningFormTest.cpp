/*
 * Checks the window that lists warnings and notices before a mail is stored, and the dialog that
 * switches the single warnings on and off. The first test builds the list directly from tagged
 * lines and follows order, colours and help topics. The other two open a real compose window,
 * trigger its commands and answer the modal dialogs through a DialogScript, whose reply function
 * works on the dialog's own buttons. The outcome is then read from the draft folder, the model or
 * the settings file on disk.
 */
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

#include "compose/ui/WarningShowUnit.h"
#include "compose/ui/WarningUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/compose/ComposeFixture.h"

using namespace compose_test;
using tv::Q8;

namespace {

std::vector<AnsiString> Lines(std::initializer_list<const char8_t*> utf8) {
  std::vector<AnsiString> out;
  for (const char8_t* l : utf8) out.push_back(tv::Sjis(l));
  return out;
}

// The lines go in mixed and come out with 警告 before 注意 and by number within each kind: xx, 07,
// then 03, 09.
TEST(WarningForm, WarningsFirstInRedAndHelpTopicsByTag) {
  TWarningForm form(nullptr, Lines({u8"[注意09] 携帯アドレスへの送信です a@x", u8"[警告xx] odd", u8"[警告07] missing",
                                    u8"[注意03] ファイルが添付されています"}));
  ASSERT_EQ(form.LB->count(), 4);
  EXPECT_EQ(form.windowTitle(), Q8(u8"警告 / 注意"));
  // A tag without a number sorts as number 0.
  EXPECT_TRUE(form.LB->item(0)->text().startsWith(Q8(u8"[警告xx]")));
  EXPECT_TRUE(form.LB->item(1)->text().startsWith(Q8(u8"[警告07]")));
  EXPECT_TRUE(form.LB->item(2)->text().startsWith(Q8(u8"[注意03]")));
  EXPECT_TRUE(form.LB->item(3)->text().startsWith(Q8(u8"[注意09]")));
  const QPalette pal = form.palette();
  // RowColors returns the background first and the text colour second. Its first argument is the
  // kind, 0 for a warning and 1 for a notice, not a row: row 1 of this list is a warning too. A
  // selected warning keeps its red as the background.
  EXPECT_EQ(TWarningForm::RowColors(0, false, pal).second, QColor(Qt::red));
  EXPECT_EQ(TWarningForm::RowColors(1, false, pal).second, pal.color(QPalette::WindowText));
  EXPECT_EQ(TWarningForm::RowColors(0, true, pal), std::make_pair(QColor(Qt::red), pal.color(QPalette::HighlightedText)));
  EXPECT_EQ(TWarningForm::RowColors(1, true, pal).first, pal.color(QPalette::Highlight));

  std::vector<int> topics;
  form.OnHelp = [&](int t) { topics.push_back(t); };
  // Without a selection no topic may be reported, so this call adds nothing to the list compared
  // below.
  form.LBDblClick();  // nothing selected
  for (int row : {1, 3, 0}) {
    form.LB->setCurrentRow(row);
    form.LBDblClick();
  }
  form.SB_Help->click();
  // The topic is 200 plus the number for a warning and 300 plus the number for a notice: 警告07
  // gives 207, 注意09 gives 309, and xx counts as 0 and gives 200. The last 200 comes from the help
  // button, clicked while row 0 is current.
  EXPECT_EQ(topics, (std::vector<int>{207, 309, 200, 200}));

  // By default the topics open the program's own pages.
  TWarningForm plain(nullptr, Lines({u8"[警告07] missing"}));
  std::vector<std::string> pages;
  tv::SetHelpBrowserForTests([&](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  plain.LB->setCurrentRow(0);
  plain.LBDblClick();
  // The settings dialog must open even though its file does not exist.
  TWarningSetForm settings(nullptr, "/nonexistent/tarvo.ini");
  settings.BTN_HELP->click();
  // The hook refers to the local vector, so it is taken out before the first ASSERT that could
  // leave the test.
  tv::SetHelpBrowserForTests({});
  ASSERT_EQ(pages.size(), 2u);
  // Only the end of the path is compared, since the part before it depends on where the help pages
  // lie.
  EXPECT_TRUE(pages[0].ends_with("/tarvo/207.html")) << pages[0];
  EXPECT_TRUE(pages[1].ends_with("/tarvo/84.html")) << pages[1];
  EXPECT_EQ(form.BTN_NEXT->text(), Q8(u8"続行"));
  EXPECT_TRUE(form.BTN_NEXT->isDefault());
}

// TearDown deletes the window; a test that stopped before creating one leaves the null pointer,
// which delete accepts.
class WarningWindowTest : public ComposeStoreFixture {
protected:
  void TearDown() override { delete Form; }
  TTarvoVoskWriteForm* Form = nullptr;
};

TEST_F(WarningWindowTest, EscAndFrameStopContinueStores) {
  // Turns on one warning that this mail raises, so that each save below opens the warning window.
  TAppData(Root).WriteIniBool("Warning", "Signature", true);
  Form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
  Form->show();
  struct Row {
    const char* Name;
    std::function<void(QDialog&)> Act;
    bool Stored;
  };
  // "continue" has to stay last: it leaves a file in the draft folder, and the rows before it
  // expect that folder to be empty.
  const Row rows[] = {
      {"esc", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
      {"frame-close", [](QDialog& d) { d.close(); }, false},
      {"stop-button", [](QDialog& d) { static_cast<TWarningForm&>(d).BTN_Cancel->click(); }, false},
      {"continue", [](QDialog& d) { static_cast<TWarningForm&>(d).BTN_NEXT->click(); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    tv::DialogScript script;
    script.Answer([&](QDialog& d) {
      EXPECT_EQ(d.parent(), Form);
      row.Act(d);
      return d.result();
    });
    Form->DraftBoxSaveAction->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"警告 / 注意"));
    const auto files = tv::ListDirectory(Folder(TFolderKind::fkDraft), tv::ListKind::Files);
    EXPECT_EQ(files.size(), row.Stored ? 1u : 0u);
    if (!row.Stored) {
      // After a stop the mail source already built must be gone from the model too, not just kept
      // off the disk.
      EXPECT_TRUE(Form->Model().FM.GetSource().empty());
    }
  }
}

TEST_F(WarningWindowTest, SettingsDialogWritesAllKeysOnOkNothingOnCancel) {
  const AnsiString ini = Root + "/tarvo.ini";
  // TO=1 is on, "abc" is not a number and counts as off, and "2" counts as on. The [Other] section
  // is there to show that saving leaves foreign keys alone.
  ASSERT_TRUE(tv::WriteFileBytes(ini, "[Warning]\r\nTO=1\r\nCC=abc\r\nLineLength=2\r\n[Other]\r\nx=1\r\n"));
  Form = new TTarvoVoskWriteForm(nullptr, TComposeParams{Root, "/N", Account, Folder(TFolderKind::fkInbox), ""});
  Form->show();
  Form->ActionStayOnTop->trigger();
  // Read after the topmost switch, so that whatever that command writes does not count as a change
  // made by the dialog.
  const std::string before = tv::ReadFileBytes(ini).value_or("");
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<TWarningSetForm&>(d);
      EXPECT_EQ(f.CLB->count(), 22);
      EXPECT_EQ(f.CLB->item(0)->checkState(), Qt::Checked);     // TO
      EXPECT_EQ(f.CLB->item(1)->checkState(), Qt::Unchecked);   // CC "abc"
      EXPECT_EQ(f.CLB->item(21)->checkState(), Qt::Checked);    // LineLength "2"
      EXPECT_EQ(f.CLB->item(4)->text(), Q8(u8"本文とするファイルが見つからない"));
      // Something is changed before the cancel; otherwise an unchanged file would prove nothing.
      f.CLB->item(1)->setCheckState(Qt::Checked);
      f.BTN_Cancel->click();
      return d.result();
    });
    Form->ActionWarningSet->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"警告設定"));
  }
  EXPECT_EQ(tv::ReadFileBytes(ini).value_or(""), before);
  // The warning settings drop the topmost state and leave it dropped.
  EXPECT_FALSE(Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<TWarningSetForm&>(d);
      f.CLB->item(2)->setCheckState(Qt::Checked);  // BCC
      f.BTN_OK->click();
      return d.result();
    });
    Form->ActionWarningSet->trigger();
  }
  const tv::IniFile after(ini);
  // The keys stand in the order of the dialog's rows: TO is item 0 and LineLength item 21.
  const char* keys[] = {"TO", "CC", "BCC", "Subject", "Body", "Attach", "Send", "Reply", "InReply", "XHeader",
                        "Signature", "SMTPAuth", "BeforeSmtp", "AttachExists", "AttachExtension", "MailAddressVal",
                        "MailingList", "AttachTotal", "Mobile", "docomo", "RcptList", "LineLength"};
  for (const char* key : keys) {
    SCOPED_TRACE(key);
    const std::string k(key);
    // OK writes each key as 0 or 1: LineLength goes from "2" to "1" and CC from "abc" to "0", its
    // tick from the cancelled round being lost. The default "missing" would reveal a key that was
    // not written.
    EXPECT_EQ(after.ReadString("Warning", key, "missing"), (k == "TO" || k == "BCC" || k == "LineLength") ? "1" : "0");
  }
  EXPECT_EQ(after.ReadString("Other", "x", ""), "1");
}

}  // namespace
