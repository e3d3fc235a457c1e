// The attachment commands and the header pane dialog in the window: Ctrl+G and its picture kinds, the decode
// command, opening from the pane, properties, and the dialog's OK and Cancel.
#include <sys/stat.h>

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
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/UIQueue.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/support/HangGuard.h"
#include "widgets/ImgListView.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ImgListItems.h"
#include "widgets/ColorComboBox.h"
#include "widgets/FontNameComboBox.h"

using tv::Q8;
using tvtest::NoTray;

namespace {

// Builds a two-part mail: a short text and one base64 attachment named by `file`. `id` goes into
// both the Subject and the Message-ID, so two ids never give the same text. The result depends on
// the arguments alone, which lets a test call it again later, as the decode test does, and get the
// exact text it wrote to disk.
AnsiString AttachMail(const char* id, const char* file = "a.bin") {
  return AnsiString("Subject: ") + id + "\r\nFrom: a@example.org\r\nMessage-ID: <" + id +
         "@example.org>\r\nX-TV-Stat: R\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
         "--b\r\nContent-Type: application/octet-stream; name=\"" + file + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
         "AAECAwQ=\r\n--b--\r\n";
}

// Each test gets its own data folder with one account, A, and its inbox. The window is not made in
// SetUp: a test first writes the mails and settings it needs and then calls Open, so the window
// finds them when it starts and lists the folder.
class MainAttach : public ::testing::Test {
protected:
  // A failed ASSERT here is fatal, so googletest skips the test body instead of running it on a
  // half-made data folder.
  void SetUp() override {
    ASSERT_TRUE(tv::ForceDirectories(Inbox()));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
  }
  AnsiString Root() const { return tv::FromQ(dir_.path()); }
  AnsiString Inbox() const { return Root() + "/A/" + tv::Sjis(u8"受信フォルダ"); }
  AnsiString Ini() const { return tv::ReadFileBytes(Root() + "/tarvo.ini").value_or("<none>"); }
  // Asks the program's own MessageAttachDir for the path, so the tests hold no copy of the naming
  // rule. Tests that need the directory to exist make it themselves with ForceDirectories.
  AnsiString AttachDirOf(const AnsiString& mail) const {
    TQelMime m;
    m.SetSource(mail);
    return MessageAttachDir(Root(), m);
  }
  // Shows the main window on the data folder and opens the account's first child, the inbox. The
  // window belongs to form_, so the returned reference is valid only until form_ is reset or Open
  // runs again.
  TTarvoVoskMainForm& Open() {
    form_ = tvtest::ShowMainWindow(Root(), opened_);
    tvtest::OpenTreeItem(*form_, form_->TreeView->topLevelItem(0)->child(0));
    return *form_;
  }

  // Members are destroyed in reverse order, so the window is gone before the temporary directory
  // that holds its files is removed.
  QTemporaryDir dir_;
  std::unique_ptr<TTarvoVoskMainForm> form_;
  // Filled by the opener that ShowMainWindow gives the window: a path lands here in place of a
  // program being started.
  std::vector<AnsiString> opened_;
};

TEST_F(MainAttach, CtrlGShowsThePaneWithItsPictureKinds) {
  TTarvoVoskMainForm& form = Open();
  QTest::keyClick(form.ListView, Qt::Key_G, Qt::ControlModifier);
  EXPECT_TRUE(form.AttachView->isVisible());
  EXPECT_FALSE(form.BodyView->isVisible());
  EXPECT_FALSE(form.HeadView->isVisible());
  // The attachment pane counts as mode -1, while the body pane reached by Ctrl+B below is mode 0.
  EXPECT_EQ(form.AppData->ViewMode(), -1);
  // No AttachView key has been written yet, so these are the kinds the program takes by default.
  EXPECT_EQ(form.AttachView->ViewImage().DispImage, (TDispImage{iitPlugin, iitBmp, iitJpeg}));
  {
    // Turns the defaults round: the two kinds that were on go off and six others go on. The block
    // saves the file before the command below runs.
    tv::IniFile ini(Root() + "/tarvo.ini");
    for (const char* key : {"bmp", "jpg"}) ini.WriteString("AttachView", key, "0");
    for (const char* key : {"exe", "txt", "html", "wmf", "eml", "avi"}) ini.WriteString("AttachView", key, "1");
    ini.Save();
  }
  // The window stays open, so the new set shows that the command reads the settings again each
  // time it shows the pane. iitPlugin is in both sets, as none of the keys written above turns it
  // off.
  form.AMessageAttach->trigger();
  EXPECT_EQ(form.AttachView->ViewImage().DispImage,
            (TDispImage{iitPlugin, iitExe, iitTxt, iitHtml, iitWmf, iitEml, iitAvi}));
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
  // Pins m0.txt to row 0. Rows 1 to 3 are then the other three mails, in whatever order they are
  // listed.
  ASSERT_EQ(form.AppData->MailFileName(), "m0.txt");
  ASSERT_FALSE(form.AppData->HasAttachment());
  // Kept to show at the end that decoding other mails did not move the form on to one of their
  // directories.
  const AnsiString attachDirBefore = form.AppData->AttachDir();
  // The second mail's directory cannot be made: a file stands in its place.
  ASSERT_TRUE(tv::WriteFileBytes(AttachDirOf(AttachMail("two")), "blocked"));
  QItemSelection rows;
  // Each range runs from column 0 to column 6 of one row. ClearAndSelect then drops row 0 from the
  // selection, so the mail on show is not among those to decode.
  for (int r = 1; r <= 3; ++r) rows.select(form.ListModel->index(r, 0), form.ListModel->index(r, 6));
  form.ListView->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  form.ActionDecode->trigger();
  EXPECT_TRUE(form.SelectedRows().empty());
  // The blocked mail does not stop the run: both others have their file on disk whatever their
  // place in the order.
  for (const char* id : {"one", "three"}) EXPECT_TRUE(tv::FileExists(AttachDirOf(AttachMail(id)) + "/a.bin")) << id;
  // The status line names the mail that failed and not one that succeeded.
  EXPECT_TRUE(form.StatusText(0).contains(QStringLiteral("two.txt"))) << form.StatusText(0).toStdString();
  EXPECT_FALSE(form.StatusText(0).contains(QStringLiteral("one.txt")));
  // Neither the disk nor the form's record of the shown mail has changed: no directory was made
  // for it, and the form still holds the path it had before.
  EXPECT_FALSE(tv::PathExists(AttachDirOf(shown)));
  EXPECT_FALSE(form.AppData->HasAttachment());
  EXPECT_EQ(form.AppData->AttachDir(), attachDirBefore);
}

TEST_F(MainAttach, ThePaneOpensItsItemsAndShowsTheirProperties) {
  const AnsiString mail = AttachMail("m", "run.exe");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", mail));
  const AnsiString dir = AttachDirOf(mail);
  ASSERT_TRUE(tv::ForceDirectories(dir));
  // The file is put in place by hand, with content unlike the attachment in the mail, so the test
  // needs no decode step before the pane has an item.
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
    // Answers are used in the order given: No goes to the menu command and Yes to the double click
    // further down.
    script.Answer(tv::mrNo).Answer(tv::mrYes);
    form.ActionAttachOpen->trigger();  // restricted by the dialog's default list: asked, No
    EXPECT_TRUE(opened_.empty());
    // A double click in the pane opens too.
    QApplication::processEvents();
    // The click needs the item's place in the pane, so pending events are run first and the
    // rectangle is read after them.
    const QRect r = form.AttachView->visualRect(form.AttachView->model()->index(0, 0));
    QTest::mouseClick(form.AttachView->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(form.AttachView->viewport(), Qt::LeftButton, {}, r.center());
    // Both ways of opening asked the question, so the double click does not get round the
    // restriction.
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_EQ(script.Calls[0].Text,
              Q8(u8"このタイプのファイルは、実行に制限がかけられています。\r\nそれでも実行しますか？"));
  }
  // One entry for two attempts: the refused one never reached the opener.
  EXPECT_EQ(opened_, std::vector<AnsiString>{dir + "/run.exe"});
  {
    tv::DialogScript script;
    form.ActionProperty->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    // The properties come up as a modal dialog, not as a message box, so the script records
    // another kind of call than for the question above.
    EXPECT_EQ(script.Calls[0].What, tv::TDialogCall::dkModal);
  }
}

// The pane shows the attachments of the mail on show only: a folder, an account or a deleted mail leaves it
// empty with its commands off, and showing it again (Ctrl+G) finds nothing of the mail shown before.
TEST_F(MainAttach, ThePaneEmptiesWhenNoMailIsShown) {
  const AnsiString mail = AttachMail("m");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", mail));
  const AnsiString dir = AttachDirOf(mail);
  ASSERT_TRUE(tv::ForceDirectories(dir));
  ASSERT_TRUE(tv::WriteFileBytes(dir + "/a.bin", "x"));
  // Gives the account a second folder, so that child(1) exists and there is somewhere else to go.
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/A/" + tv::Sjis(u8"送信済フォルダ")));
  TTarvoVoskMainForm& form = Open();
  QTreeWidgetItem* account = form.TreeView->topLevelItem(0);
  QTreeWidgetItem* inbox = account->child(0);
  QTreeWidgetItem* sent = account->child(1);
  // Reads the three actions anew at each call, so one lambda serves before and after every step.
  const auto commandsOn = [&] {
    return std::vector<bool>{form.ActionAttachOpen->isEnabled(), form.ActionSelOpen->isEnabled(),
                             form.ActionProperty->isEnabled()};
  };
  const std::vector<bool> on{true, true, true}, off{false, false, false};
  EXPECT_EQ(commandsOn(), off) << "no mail is shown yet";
  // Each entry is one way to stop showing the mail. Deleting comes last because it uses up the
  // only mail, and every round starts by asserting that the inbox still lists one.
  const struct {
    const char* name;
    std::function<void()> leave;
  } steps[] = {
      {"another folder", [&] { tvtest::OpenTreeItem(form, sent); }},
      {"the account", [&] { tvtest::OpenTreeItem(form, account); }},
      {"the same folder again", [&] { tvtest::OpenTreeItem(form, inbox); }},
      {"the mail deleted", [&] { form.ActionMailDelete->trigger(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Brings each round back to the same start, whichever folder or account the round before it
    // ended on.
    tvtest::OpenTreeItem(form, inbox);
    ASSERT_EQ(form.Store->List.Items.size(), 1u);
    form.SelectOnlyRow(0);
    QTest::keyClick(form.ListView, Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(form.AttachView->ItemCount(), 1);
    EXPECT_EQ(commandsOn(), on);
    step.leave();
    EXPECT_EQ(form.AttachView->ItemCount(), 0);
    EXPECT_EQ(commandsOn(), off);
    // Shows the pane again with no mail on show. After the folder steps a.bin is still on disk, so
    // a pane that remembered the last directory would list one item here.
    form.AMessageAttach->trigger();
    EXPECT_EQ(form.AttachView->ItemCount(), 0);
  }
}

// Keys in the pane act on the attachments: Delete asks about the selected file, and the mail stays.
TEST_F(MainAttach, DeleteInThePaneLeavesTheMailAlone) {
  const AnsiString mail = AttachMail("m");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", mail));
  const AnsiString dir = AttachDirOf(mail);
  ASSERT_TRUE(tv::ForceDirectories(dir));
  ASSERT_TRUE(tv::WriteFileBytes(dir + "/a.bin", "x"));
  TTarvoVoskMainForm& form = Open();
  form.SelectOnlyRow(0);
  QTest::keyClick(form.ListView, Qt::Key_G, Qt::ControlModifier);
  // Taken after the mail was selected and the pane shown, so that whatever those steps wrote to
  // the index is already in it and only the Delete key is measured.
  const AnsiString index = tv::ReadFileBytes(Inbox() + "/index.dat").value_or("<none>");
  form.AttachView->setFocus();
  ASSERT_TRUE(form.AttachView->hasFocus());
  form.AttachView->SetItemIndex(0);
  {
    tv::DialogScript script;
    // No keeps the attachment too, which the last check of the test relies on.
    script.Answer(tv::mrNo);
    QTest::keyClick(form.AttachView, Qt::Key_Delete);
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"選択したファイルをごみ箱に移動しますか？"));
  }
  // A deleted mail would show in one of these places: its file, the folder's index, the trash
  // folder or the list in memory. Each is checked on its own.
  EXPECT_EQ(tv::ReadFileBytes(Inbox() + "/m.txt"), mail);
  EXPECT_EQ(tv::ReadFileBytes(Inbox() + "/index.dat").value_or("<none>"), index);
  EXPECT_FALSE(tv::PathExists(Root() + "/A/" + tv::Sjis(u8"ごみ箱") + "/m.txt"));
  EXPECT_EQ(form.Store->List.Items.size(), 1u);
  EXPECT_TRUE(tv::FileExists(dir + "/a.bin"));
}

// 添付1 as the dialog shows it: thumbnail width, height and fit; a size it would not offer takes its default.
TEST_F(MainAttach, ThePaneTakesItsThumbnailSizeAndFitFromTheSettings) {
  const AnsiString mail = AttachMail("m");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", mail));
  const AnsiString dir = AttachDirOf(mail);
  ASSERT_TRUE(tv::ForceDirectories(dir));
  // One solid colour lets a single pixel of the thumbnail tell picture from margin.
  QImage picture(400, 300, QImage::Format_RGB888);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(tv::ToQ(dir + "/photo.png"), "PNG"));
  {
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString("AttachView", "ImgWidth", "150");
    ini.WriteString("AttachView", "ImgHeight", "100");
    ini.WriteString("AttachView", "GetType", "1");
    ini.Save();
  }
  TTarvoVoskMainForm& form = Open();
  form.SelectOnlyRow(0);
  TImgListView& pane = *form.AttachView;
  bool loaded = false;
  // Set before the pane is shown, so a load that finishes early is not missed.
  pane.OnImageLoaded = [&](TCustomImgListView*, TImgListItem*) { loaded = true; };
  form.AMessageAttach->trigger();
  EXPECT_EQ(pane.ViewImage().ImageWidth(), 150);
  EXPECT_EQ(pane.ViewImage().ImageHeight(), 100);
  EXPECT_EQ(pane.ViewImage().ImgUtil().GetType(), igtPreview);
  ASSERT_EQ(pane.ItemCount(), 1);
  // Paints at once instead of waiting for the event loop; the thumbnail's arrival is then awaited
  // through the callback, with a time limit so that a lost load fails the test instead of hanging
  // it.
  pane.viewport()->repaint();
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, tvtest::kHangGuardMs));
  TImgListItem* item = pane.GetItem(0);
  ASSERT_GE(item->ThumbIndex, 0);
  // The item keeps the size of the source picture, not that of its thumbnail.
  EXPECT_EQ(QSize(item->PictureWidth, item->PictureHeight), QSize(400, 300));
  QImage cell;
  pane.ThumbStore().GetBitmap(item->ThumbIndex, cell);
  // The cell has the full configured size even though the picture does not fill it. The scale is
  // the smaller of 150/400 and 100/300, one third, giving 133 x 100 and margins of about 8 pixels
  // left and right. So x = 4 lies in the margin, and x = 12 and x = 75 lie in the picture.
  ASSERT_EQ(cell.size(), QSize(150, 100));
  EXPECT_EQ(cell.pixelColor(75, 50), QColor(Qt::red));  // fitted to 133 x 100, centred
  EXPECT_NE(cell.pixelColor(4, 50), QColor(Qt::red));
  EXPECT_EQ(cell.pixelColor(12, 50), QColor(Qt::red));

  {
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString("AttachView", "ImgWidth", "5000");
    ini.WriteString("AttachView", "ImgHeight", "39");
    ini.WriteString("AttachView", "GetType", "3");
    ini.Save();
  }
  // The same window reads the settings again. Each refused value falls back to its default, 120,
  // 120 and igtFit, and not to the 150, 100 and igtPreview in use until now.
  form.AMessageAttach->trigger();
  EXPECT_EQ(pane.ViewImage().ImageWidth(), 120);
  EXPECT_EQ(pane.ViewImage().ImageHeight(), 120);
  EXPECT_EQ(pane.ViewImage().ImgUtil().GetType(), igtFit);
}

// Opening an attachment that no program of the desktop opens says so; one that opens says nothing.
TEST_F(MainAttach, AnAttachmentNoProgramOpensIsSaidSo) {
  tv::AttachUIQueue(*QCoreApplication::instance());  // the opener's verdict comes through it, as in the program
  // The desktop's opener: it records the file and fails as the real one does for a type nothing opens.
  const AnsiString bin = Root() + "/bin";
  ASSERT_TRUE(tv::ForceDirectories(bin));
  // The script appends its argument to a file named "opened" beside itself, then exits with 3 for
  // a .pdf and 0 for anything else.
  ASSERT_TRUE(tv::WriteFileBytes(bin + "/xdg-open",
                                 "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n"
                                 "case \"$1\" in *.pdf) exit 3;; esac\nexit 0\n"));
  // A PATH search passes over files without the execute bit, so without this the desktop's real
  // xdg-open could be started.
  ASSERT_EQ(::chmod(tv::ToSystemPath(bin + "/xdg-open").c_str(), 0755), 0);
  const QByteArray path = qgetenv("PATH");
  // The test's directory goes in front so that its script is found first. The old PATH stays
  // behind it because the script itself needs dirname.
  qputenv("PATH", QByteArray::fromStdString(tv::ToSystemPath(bin)) + ":" + path);
  const AnsiString mail = AttachMail("m");
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m.txt", mail));
  const AnsiString dir = AttachDirOf(mail);
  ASSERT_TRUE(tv::ForceDirectories(dir));
  ASSERT_TRUE(tv::WriteFileBytes(dir + "/doc.pdf", "%PDF-1.4"));
  ASSERT_TRUE(tv::WriteFileBytes(dir + "/note.txt", "x"));
  // The window's own opener, not the recording one of the other tests.
  TTarvoVoskMainForm form(Root(), std::make_unique<NoTray>());
  form.show();
  tvtest::OpenTreeItem(form, form.TreeView->topLevelItem(0)->child(0));
  form.SelectOnlyRow(0);
  form.AMessageAttach->trigger();
  ASSERT_EQ(form.AttachView->ItemCount(), 2);
  tv::DialogScript script;
  // One answer for the one message expected, the error about doc.pdf.
  script.Answer(tv::mrOk);
  form.AttachView->SetItemIndex(1);  // note.txt: opened
  form.ActionAttachOpen->trigger();
  form.AttachView->SetItemIndex(0);  // doc.pdf: nothing opens it
  form.ActionSelOpen->trigger();
  // Reads the log anew at each call, and gives an empty string until the script has first written
  // to it.
  const auto opened = [&] { return tv::ReadFileBytes(bin + "/opened").value_or(""); };
  const std::string note = tv::ToSystemPath(dir + "/note.txt") + "\n", doc = tv::ToSystemPath(dir + "/doc.pdf") + "\n";
  // The opener runs as a separate process, so the message and the log lines arrive later and in no
  // fixed order. The wait therefore compares the total length of both lines, and the checks below
  // search for each line wherever it stands.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !script.Calls.empty() && opened().size() == note.size() + doc.size(); },
                              tvtest::kHangGuardMs));
  // The environment belongs to the whole process, so PATH is put back for the tests that follow,
  // and before an ASSERT that could leave the function.
  qputenv("PATH", path);
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Text,
            Q8(u8"doc.pdf\r\n\r\nこの種類のファイルを開くアプリケーションが登録されていません"));
  EXPECT_EQ(script.Calls[0].Type, tv::TMsgDlgType::mtError);
  EXPECT_NE(opened().find(note), std::string::npos);
  EXPECT_NE(opened().find(doc), std::string::npos);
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
  // Taken once the window is open, so that anything it writes at startup is not blamed on the
  // dialog.
  const AnsiString before = Ini();
  {
    tv::DialogScript script;
    // The callback plays the user while the dialog is modal: it edits the fields, clicks the real
    // button and returns the result that button set. Button2 is Cancel here, and Button1 is OK in
    // the later scripts.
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
  // Field is the setting behind Colors[1]. It is still black, so the colour picked with no slot
  // selected did not reach the file either.
  EXPECT_EQ(ini.ReadString("Header", "Field", ""), "clBlack");
  EXPECT_EQ(ini.ReadString("Header", "BgColor1", ""), "clRed");
  EXPECT_EQ(form.HeadMemo->Lines().GetTextStr(), "");

  // With a mail shown, a changed slot and field list refill the pane at once.
  form.SelectOnlyRow(0);
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<THeadSelectForm&>(d);
      // Selects the slot stored as Field, so this time the picked colour has somewhere to go.
      // TColor keeps red in its low byte: 0x0000FF is stored as clRed.
      f.ListBox1->setCurrentRow(1);
      f.ColorComboBox1->SetValue(0x0000FF);
      f.Memo1->setPlainText(QStringLiteral("Subject\nFrom"));
      f.Button1->click();
      return f.result();
    });
    form.ActionHeaderConfigShow->trigger();
  }
  // A new IniFile is opened because `ini` above was made before this OK.
  EXPECT_EQ(tv::IniFile(Root() + "/tarvo.ini").ReadString("Header", "Field", ""), "clRed");
  // Each listed field takes one line, its name in brackets and then its value, with no line break
  // after the last.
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
      // Colors[4] is the slot stored as BgColor3: 0x80000005 here comes out as clWindow in the
      // file.
      EXPECT_EQ(f.Colors[4], static_cast<TColor>(0x80000005u));
      EXPECT_EQ(f.Colors[2], 0x0000FF) << "importance keeps its colours";
      // OK with nothing edited writes the offered values out, so a data folder that had no header
      // settings now has all four field lines.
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

// The header pane wears the colours the dialog shows and stores: after an OK that changed only the field list,
// after a restart, and for a mail without X-Priority after one of highest importance.
TEST_F(MainAttach, HeaderPaneWearsTheColoursTheDialogStores) {
  const AnsiString plain = "Subject: plain\r\nFrom: a@example.org\r\nX-TV-Stat: R\r\n\r\nbody\r\n";
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m1.txt", plain));
  ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/m2.txt", "X-Priority: 1 (Highest)\r\n" + plain));
  constexpr auto kWindow = static_cast<TColor>(0x80000005u);
  // What the pane paints: a pixel of its background right of the text.
  const auto painted = [&] {
    QWidget* viewport = form_->HeadMemo->viewport();
    return viewport->grab().toImage().pixelColor(viewport->width() - 3, viewport->height() - 3);
  };
  const QColor window = tv::WinColorToQColor(kWindow);
  TTarvoVoskMainForm& form = Open();
  form.SelectOnlyRow(0);
  EXPECT_EQ(form.HeadMemo->Color, kWindow);
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& f = static_cast<THeadSelectForm&>(d);
      // Only the field list changes here; the colours are written back as the dialog loaded them.
      f.Memo1->setPlainText(QStringLiteral("Subject"));
      f.Button1->click();
      return f.result();
    });
    form.ActionHeaderConfigShow->trigger();
  }
  EXPECT_EQ(tv::IniFile(Root() + "/tarvo.ini").ReadString("Header", "BgColor3", ""), "clWindow");
  EXPECT_EQ(form.HeadMemo->Color, kWindow);
  EXPECT_EQ(painted(), window);
  // A restart.
  form_.reset();
  TTarvoVoskMainForm& again = Open();
  EXPECT_EQ(again.HeadMemo->Color, kWindow);
  EXPECT_EQ(painted(), window);
  // Row 1 is the mail with X-Priority 1, and it gets the red background.
  again.SelectOnlyRow(1);
  EXPECT_EQ(again.HeadMemo->Color, 0x0000FF);
  EXPECT_EQ(painted(), QColor(255, 0, 0));
  // Goes back from the red mail: the background must be set for each mail, or the red would stay
  // on one that has no X-Priority line.
  again.SelectOnlyRow(0);
  EXPECT_EQ(again.HeadMemo->Color, kWindow) << "no X-Priority: normal importance";
  EXPECT_EQ(painted(), window);
}

TEST_F(MainAttach, HeaderDialogHelpOpensItsOwnPage) {
  TTarvoVoskMainForm& form = Open();
  std::vector<AnsiString> pages;
  // Records the page asked for in place of opening a browser.
  tv::SetHelpBrowserForTests([&pages](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  // The dialog is built directly and never run as modal, so its help button can be clicked without
  // a script to answer it.
  THeadSelectForm dialog(form);
  dialog.BB_Help->click();
  // The hook holds a reference to the local `pages`, so it is removed before that goes out of
  // scope, and before the ASSERT that could return early.
  tv::SetHelpBrowserForTests({});
  ASSERT_EQ(pages.size(), 1u);
  // Only the end of the path is compared, as what comes before it depends on where the help files
  // are found.
  EXPECT_TRUE(pages[0].ends_with("/tarvo/60.html")) << pages[0];
}

}  // namespace
