// The attachment commands and the header pane dialog in the window: Ctrl+G and its picture kinds, the decode
// command, opening from the pane, properties, and the dialog's OK and Cancel.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/MailStore.h"
#include "app/ui/HeadSelectUnit.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "widgets/ImgListView.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FontNameComboBox.h"

using tv::Q8;
using tvtest::NoTray;

namespace {

AnsiString AttachMail(const char* id, const char* file = "a.bin") {
  return AnsiString("Subject: ") + id + "\r\nFrom: a@example.org\r\nMessage-ID: <" + id +
         "@example.org>\r\nX-TV-Stat: R\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
         "--b\r\nContent-Type: application/octet-stream; name=\"" + file + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "AAECAwQ=\r\n--b--\r\n";
}

class MainAttach : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tv::ForceDirectories(Inbox()));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
  }
  AnsiString Root() const { return tv::FromQ(dir_.path()); }
  AnsiString Inbox() const { return Root() + "/A/" + tv::Sjis(u8"受信フォルダ"); }
  AnsiString Ini() const { return tv::ReadFileBytes(Root() + "/tarvo.ini").value_or("<none>"); }
  AnsiString AttachDirOf(const AnsiString& mail) const {
    TQelMime m;
    m.SetSource(mail);
    return MessageAttachDir(Root(), m);
  }
  TTarvoVoskMainForm& Open() {
    form_ = tvtest::ShowMainWindow(Root(), opened_);
    tvtest::OpenTreeItem(*form_, form_->TreeView->topLevelItem(0)->child(0));
    return *form_;
  }

  QTemporaryDir dir_;
  std::unique_ptr<TTarvoVoskMainForm> form_;
  std::vector<AnsiString> opened_;
};

TEST_F(MainAttach, CtrlGShowsThePaneWithItsPictureKinds) {
  TTarvoVoskMainForm& form = Open();
  QTest::keyClick(form.ListView, Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(form.AttachView->isVisible());
  EXPECT_FALSE(form.BodyView->isVisible());
  EXPECT_FALSE(form.HeadView->isVisible());
  EXPECT_EQ(form.AppData->ViewMode(), -1);
  EXPECT_EQ(form.AttachView->ViewImage().DispImage, (TDispImage{iitBmp, iitJpeg}));
  {
    tv::IniFile ini(Root() + "/tarvo.ini");
    for (const char* key : {"bmp", "jpg"}) ini.WriteString("AttachView", key, "0");
    for (const char* key : {"exe", "txt", "html", "wmf", "eml", "avi"}) ini.WriteString("AttachView", key, "1");
    ini.Save();
  }
  form.AMessageAttach->trigger();
  EXPECT_EQ(form.AttachView->ViewImage().DispImage, (TDispImage{iitExe, iitTxt, iitHtml, iitWmf, iitEml, iitAvi}));
  QTest::keyClick(form.ListView, Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(form.AppData->ViewMode(), 0);
  EXPECT_TRUE(form.BodyView->isVisible());
  EXPECT_FALSE(form.AttachView->isVisible());
}

TEST_F(MainAttach, DecodeWritesTheSelectedMailsAndLeavesTheShownOneAlone) {
  const AnsiString shown = AttachMail("shown");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m0.txt", shown));
  for (const char* id : {"one", "two", "three"})
    ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/" + id + ".txt", AttachMail(id)));
  TTarvoVoskMainForm& form = Open();
  // The shown mail has no attachment directory yet.
  form.SelectOnlyRow(0);
  ASSERT_EQ(form.AppData->MailFileName(), "m0.txt");
  ASSERT_FALSE(form.AppData->HasAttachment());
  const AnsiString attachDirBefore = form.AppData->AttachDir();
  // The second mail's directory cannot be made: a file stands in its place.
  ASSERT_TRUE(tv::WriteFileBytes(AttachDirOf(AttachMail("two")), "blocked"));
  QItemSelection rows;
  for (int r = 1; r <= 3; ++r) rows.select(form.ListModel->index(r, 0), form.ListModel->index(r, 6));
  form.ListView->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  form.ActionDecode->trigger();
  EXPECT_TRUE(form.SelectedRows().empty());
  for (const char* id : {"one", "three"}) EXPECT_TRUE(tv::FileExists(AttachDirOf(AttachMail(id)) + "/a.bin")) << id;
  EXPECT_TRUE(form.StatusText(0).contains(QStringLiteral("two.txt"))) << form.StatusText(0).toStdString();
  EXPECT_FALSE(form.StatusText(0).contains(QStringLiteral("one.txt")));
  EXPECT_FALSE(tv::PathExists(AttachDirOf(shown)));
  EXPECT_FALSE(form.AppData->HasAttachment());
  EXPECT_EQ(form.AppData->AttachDir(), attachDirBefore);
}

TEST_F(MainAttach, ThePaneOpensItsItemsAndShowsTheirProperties) {
  const AnsiString mail = AttachMail("m", "run.exe");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", mail));
  const AnsiString dir = AttachDirOf(mail);
  ASSERT_TRUE(tv::ForceDirectories(dir));
  ASSERT_TRUE(tv::WriteFileBytes(dir + "/run.exe", "MZ"));
  TTarvoVoskMainForm& form = Open();
  form.SelectOnlyRow(0);
  form.AMessageAttach->trigger();
  ASSERT_EQ(form.AttachView->ItemCount(), 1);
  // Nothing selected: nothing opens.
  form.ActionSelOpen->trigger();
  EXPECT_TRUE(opened_.empty());
  form.AttachView->SetItemIndex(0);
  {
    tv::DialogScript script;
    script.Answer(tv::mrNo).Answer(tv::mrYes);
    form.ActionAttachOpen->trigger();  // restricted by the dialog's default list: asked, No
    EXPECT_TRUE(opened_.empty());
    // A double click in the pane opens too.
    QApplication::processEvents();
    const QRect r = form.AttachView->visualRect(form.AttachView->model()->index(0, 0));
    QTest::mouseClick(form.AttachView->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form.AttachView->viewport(), Qt::LeftButton, {}, r.center());
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_EQ(script.Calls[0].Text,
              Q8(u8"このタイプのファイルは、実行に制限がかけられています。\r\nそれでも実行しますか？"));
  }
  EXPECT_EQ(opened_, std::vector<AnsiString>{dir + "/run.exe"});
  {
    tv::DialogScript script;
    form.ActionProperty->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].What, tv::TDialogCall::dkModal);
  }
}

TEST_F(MainAttach, HeaderDialogWritesOnOkAndNothingOnCancel) {
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", "Subject: hello\r\nFrom: a@x\r\nX-TV-Stat: R\r\n\r\nbody\r\n"));
  {
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString("Header", "LineCount", "1");
    ini.WriteString("Header", "Line1", "From");
    ini.Save();
  }
  TTarvoVoskMainForm& form = Open();
  const AnsiString before = Ini();
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<THeadSelectForm&>(d);
      EXPECT_EQ(f.SpinEdit2->value(), 10);  // no Size key: the dialog offers 10
      EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("From"));
      f.Memo1->setPlainText(QStringLiteral("Subject"));
      f.Button2->click();
      return f.result();
    });
    form.ActionHeaderConfigShow->trigger();
  }
  EXPECT_EQ(Ini(), before);

  // OK with no mail shown: 10 is stored and the pane is cleared.
  form.HeadMemo->Lines().SetTextStr("old");
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<THeadSelectForm&>(d);
      // A colour picked with no slot selected changes nothing.
      f.ColorComboBox1->SetValue(0x123456);
      EXPECT_EQ(f.Colors[1], 0x000000);
      f.Button1->click();
      return f.result();
    });
    form.ActionHeaderConfigShow->trigger();
  }
  tv::IniFile ini(Root() + "/tarvo.ini");
  EXPECT_EQ(ini.ReadString("Header", "Size", ""), "10");
  EXPECT_EQ(ini.ReadString("Header", "Field", ""), "clBlack");
  EXPECT_EQ(ini.ReadString("Header", "BgColor1", ""), "clRed");
  EXPECT_EQ(form.HeadMemo->Lines().GetTextStr(), "");

  // With a mail shown, a changed slot and field list refill the pane at once.
  form.SelectOnlyRow(0);
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<THeadSelectForm&>(d);
      f.ListBox1->setCurrentRow(1);
      f.ColorComboBox1->SetValue(0x0000FF);
      f.Memo1->setPlainText(QStringLiteral("Subject\nFrom"));
      f.Button1->click();
      return f.result();
    });
    form.ActionHeaderConfigShow->trigger();
  }
  EXPECT_EQ(tv::IniFile(Root() + "/tarvo.ini").ReadString("Header", "Field", ""), "clRed");
  EXPECT_EQ(form.HeadMemo->Lines().GetTextStr(), tv::Sjis(u8"〔Subject〕hello\r\n〔From〕a@x"));
}

TEST_F(MainAttach, HeaderDialogOnANewDataFolderOffersWhatThePaneShows) {
  TTarvoVoskMainForm& form = Open();
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<THeadSelectForm&>(d);
      EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("From\nTo\nSubject\nDate"));
      EXPECT_EQ(f.Colors[0], static_cast<TColor>(0x80000008u));
      EXPECT_EQ(f.Colors[4], static_cast<TColor>(0x80000005u));
      EXPECT_EQ(f.Colors[2], 0x0000FF) << "importance keeps its colours";
      f.Button1->click();
      return f.result();
    });
    form.ActionHeaderConfigShow->trigger();
  }
  const tv::IniFile ini(Root() + "/tarvo.ini");
  EXPECT_EQ(ini.ReadString("Header", "LineCount", ""), "4");
  EXPECT_EQ(ini.ReadString("Header", "Line4", ""), "Date");
  EXPECT_EQ(ini.ReadString("Header", "BgColor3", ""), "clWindow");
}

TEST_F(MainAttach, HeaderDialogHelpOpensItsOwnPage) {
  TTarvoVoskMainForm& form = Open();
  std::vector<AnsiString> pages;
  tv::SetHelpBrowserForTests([&pages](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  THeadSelectForm dialog(form);
  dialog.BB_Help->click();
  tv::SetHelpBrowserForTests({});
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].ends_with("/tarvo/60.html")) << pages[0];
}

}  // namespace
