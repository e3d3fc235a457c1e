// The mail and folder commands through the window: drops on the tree, labels, not-read, Del and the trash,
// folders and accounts with their questions and messages, the reply mark, help and the pages it opens.
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDragEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/MailReceiver.h"
#include "app/Furiwake.h"
#include "app/MailStore.h"
#include "app/ui/FindUnit.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "mail/QelPop3.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/support/StatusBarPanels.h"

using tv::Q8;
using tvtest::NoTray;

namespace {

AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

AnsiString Mail(const char* subject, const char* extra = "") {
  return AnsiString("Subject: ") + subject + "\r\nFrom: a@example.jp\r\nDate: Tue, 02 Jan 2024 10:20:30 +0900\r\n" +
         extra + "\r\nbody\r\n";
}

class MainCommands : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char8_t* f : {u8"受信フォルダ", u8"送信済フォルダ", u8"ごみ箱"})
      ASSERT_TRUE(tv::ForceDirectories(Root() + "/A/" + S(f)));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
  }
  AnsiString Root() const { return tv::FromQ(dir_.path()); }
  AnsiString Folder(const char8_t* name) const { return Root() + "/A/" + S(name); }
  void Put(const char8_t* folder, const char* name, const AnsiString& bytes) {
    ASSERT_TRUE(tv::WriteFileBytes(Folder(folder) + "/" + name, bytes));
  }
  QTreeWidgetItem* Item(const char8_t* folder) const {
    QTreeWidgetItem* account = form_->TreeView->topLevelItem(0);
    if (!folder) return account;
    for (int i = 0; i < account->childCount(); ++i)
      if (account->child(i)->text(0) == Q8(folder)) return account->child(i);
    return nullptr;
  }
  TTarvoVoskMainForm& OpenFolder(const char8_t* folder) {
    if (!form_) form_ = tvtest::ShowMainWindow(Root(), opened_);
    tvtest::OpenTreeItem(*form_, Item(folder));
    return *form_;
  }
  // Selects the rows at once, as a drag over them or Ctrl+A would (several rows show no mail).
  void Select(std::initializer_list<const char*> files) {
    QItemSelection selection;
    for (const char* f : files)
      for (std::size_t i = 0; i < form_->Store->List.Items.size(); ++i)
        if (form_->Store->List.Items[i].FileName() == f)
          selection.select(form_->ListModel->index(static_cast<int>(i), 0),
                           form_->ListModel->index(static_cast<int>(i), 6));
    form_->ListView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }
  std::vector<AnsiString> Files() const {
    std::vector<AnsiString> f;
    for (const auto& i : form_->Store->List.Items) f.push_back(i.FileName());
    return f;
  }
  // Whether the tree draws an unread count ("(n)" in the red of the unread colour) on the item's line.
  bool DrawsCount(QTreeWidgetItem* item) const {
    form_->TreeView->viewport()->repaint();
    const QImage image = form_->TreeView->viewport()->grab().toImage();
    const QRect line = form_->TreeView->visualItemRect(item);
    for (int y = std::max(0, line.top()); y <= line.bottom() && y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 180 && c.green() < 90 && c.blue() < 90) return true;
      }
    return false;
  }
  AnsiString Read(const char8_t* folder, const char* name) const {
    return tv::ReadFileBytes(Folder(folder) + "/" + name).value_or("<none>");
  }

  QTemporaryDir dir_;
  std::unique_ptr<TTarvoVoskMainForm> form_;
  std::vector<AnsiString> opened_;
};

TEST_F(MainCommands, DropsOnTheTreeMoveRowsOrSayTheFolderIsTheSame) {
  Put(u8"受信フォルダ", "u1.txt", Mail("u1"));
  Put(u8"受信フォルダ", "r1.txt", Mail("r1", "X-TV-Stat: R\r\n"));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  Select({"u1.txt", "r1.txt"});
  {
    tv::DialogScript script;
    form.TreeViewDragDrop(Item(u8"受信フォルダ"));
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"移動先のフォルダと移動元のフォルダが同じです"));
  }
  EXPECT_EQ(Files().size(), 2u);
  // Only this list's rows are taken: data of another source is refused.
  QMimeData foreign;
  foreign.setData(TMailListModel::kMailRowsMimeType, "1");
  EXPECT_FALSE(form.TreeViewDragOver(&foreign));
  std::unique_ptr<QMimeData> own(form.ListModel->mimeData({}));
  EXPECT_TRUE(form.TreeViewDragOver(own.get()));
  // A drop as the tree's viewport receives it.
  QTreeWidgetItem* sent = Item(u8"送信済フォルダ");
  const QPoint at = form.TreeView->visualItemRect(sent).center();
  QDragEnterEvent enter(at, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.TreeView->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.TreeView->viewport(), &drop);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 0"));
  EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : 0"));
  EXPECT_EQ(ReadFolderUnread(Folder(u8"送信済フォルダ")), 1);
  EXPECT_EQ(form.UnreadCache.Count(Folder(u8"送信済フォルダ")), 1);
  EXPECT_EQ(Read(u8"送信済フォルダ", "u1.txt"), Mail("u1"));
}

// A drop on an account's line is refused with a word and the mail stays. The account's own files (the receive
// record and the like, of a mail's name and form) are never listed, counted or taken by a command as mail, and its
// line shows no count, also one left in its directory.
TEST_F(MainCommands, AnAccountsLineTakesNoMailAndItsFilesAreNoMail) {
  Put(u8"受信フォルダ", "u1.txt", Mail("u1"));
  Put(u8"受信フォルダ", "u2.txt", Mail("u2"));
  const AnsiString accountDir = Root() + "/A";
  for (const char* f : {"UIDL.txt", "SentNotMoved.txt"}) ASSERT_TRUE(tv::WriteFileBytes(accountDir + "/" + f, Mail(f)));
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "A", {{"Subject:", "UIDL", "A\\" + S(u8"受信フォルダ")}}));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  Select({"u1.txt", "u2.txt"});
  std::unique_ptr<QMimeData> own(form.ListModel->mimeData({}));
  const QPoint onAccount = form.TreeView->visualItemRect(Item(nullptr)).center();
  QDragMoveEvent move(onAccount, Qt::MoveAction, own.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.TreeView->viewport(), &move);
  EXPECT_FALSE(move.isAccepted());
  {
    tv::DialogScript script;
    form.TreeViewDragDrop(Item(nullptr));
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"TARVO☆VOSK"));
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"「A」はメールのフォルダではありません"));
  }
  EXPECT_EQ(Files(), (std::vector<AnsiString>{"u1.txt", "u2.txt"}));
  EXPECT_TRUE(tv::FileExists(Folder(u8"受信フォルダ") + "/u1.txt"));
  EXPECT_TRUE(DrawsCount(Item(u8"受信フォルダ")));  // what a count looks like

  ASSERT_TRUE(WriteFolderUnread(accountDir, 1));
  form.UnreadCache.Clear();
  OpenFolder(nullptr);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : 0"));
  EXPECT_FALSE(DrawsCount(Item(nullptr)));
  const struct {
    QAction* Action;
    QString Status;
  } commands[] = {
      {form.ActionALLDelete, Q8(u8"「A」はメールのフォルダではありません")},
      {form.ActionMailFileing, Q8(u8"「A」はメールのフォルダではありません")},
      {form.ActionMailGrep, Q8(u8"「A」はメールのフォルダではありません")},
      {form.ActionDustBoxClear, Q8(u8"ごみ箱を選んでください")},
  };
  // Emptying is off outside the trash; called all the same, it refuses.
  EXPECT_FALSE(form.ActionDustBoxClear->isEnabled());
  for (const auto& c : commands) {
    SCOPED_TRACE(c.Action->objectName().toStdString());
    tv::DialogScript script;
    form.SetStatusText(0, QString());
    if (c.Action == form.ActionDustBoxClear)
      form.ActionDustBoxClearExecute();
    else
      c.Action->trigger();
    EXPECT_TRUE(script.Calls.empty());
    EXPECT_EQ(form.StatusText(0), c.Status);
    EXPECT_EQ(tv::ListFilesWithExtension(accountDir, ".txt"), (std::vector<AnsiString>{"SentNotMoved.txt", "UIDL.txt"}));
  }
  for (const char8_t* f : {u8"ごみ箱", u8"検索フォルダ"}) EXPECT_FALSE(tv::PathExists(Folder(f) + "/UIDL.txt"));
  EXPECT_FALSE(tv::PathExists(accountDir + "/index.dat"));
}

// A label or the not-read mark leaves its rows selected, so that the next label, mark or Del acts on them.
TEST_F(MainCommands, LabelsAndNotReadKeepTheirRowsForTheNextCommand) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(u8"受信フォルダ", f, Mail(f, "X-TV-Stat: R\r\n"));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  Select({"a.txt", "b.txt", "c.txt"});
  form.ActionLabelRed->trigger();
  EXPECT_EQ(form.SelectedRows(), (std::vector<int>{0, 1, 2}));
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) EXPECT_NE(Read(u8"受信フォルダ", f).find("X-TV-Color: 255\r\n"), AnsiString::npos);
  form.ActionLabelBlue->trigger();
  for (const char* f : {"a.txt", "b.txt", "c.txt"})
    EXPECT_NE(Read(u8"受信フォルダ", f).find("X-TV-Color: 16711680\r\n"), AnsiString::npos) << f;
  Select({"a.txt"});
  form.ActionLabelDefault->trigger();
  EXPECT_NE(Read(u8"受信フォルダ", "a.txt").find("X-TV-Color: 0\r\n"), AnsiString::npos);
  // Another colour through the colour dialog.
  Select({"b.txt"});
  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      static_cast<QColorDialog&>(d).setCurrentColor(QColor(0x12, 0x34, 0x56));
      return int(tv::mrOk);
    });
    form.ActionLabelExtend->trigger();
  }
  EXPECT_NE(Read(u8"受信フォルダ", "b.txt").find("X-TV-Color: " + std::to_string(0x563412) + "\r\n"), AnsiString::npos);
  Select({"a.txt", "c.txt"});
  form.ActionNoReaded->trigger();
  EXPECT_EQ(Read(u8"受信フォルダ", "a.txt").find("X-TV-Stat"), AnsiString::npos);
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 2"));
  // The marked rows stay selected, so the next command acts on them.
  ASSERT_EQ(Files(), (std::vector<AnsiString>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(form.SelectedRows(), (std::vector<int>{0, 2}));
  form.ActionLabelGreen->trigger();
  for (const char* f : {"a.txt", "c.txt"})
    EXPECT_NE(Read(u8"受信フォルダ", f).find("X-TV-Color: 65280\r\n"), AnsiString::npos) << f;
  // The mail on show, labelled, is the one Del then takes.
  form.SelectOnlyRow(1);
  ASSERT_NE(form.HeadView->Lines().GetTextStr().find("Subject: b.txt"), AnsiString::npos);
  form.ActionLabelYellow->trigger();
  QTest::keyClick(form.ListView, Qt::Key_Delete);
  EXPECT_EQ(Files(), (std::vector<AnsiString>{"a.txt", "c.txt"}));
  EXPECT_NE(Read(u8"ごみ箱", "b.txt").find("X-TV-Color: 65535\r\n"), AnsiString::npos);
}

// After Del nothing is selected or shown. Down shows the mail that followed the deleted one and Up the one before
// it, each marked read as it is chosen and no other; a Del right after a Del takes the row drawn as the current
// one, the one that followed.
TEST_F(MainCommands, DelThenDownOrUpShowsTheNeighbourOfTheDeletedMail) {
  for (const char* f : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt", "6.txt"}) Put(u8"受信フォルダ", f, Mail(f));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  const auto read = [&](const char* f) {
    return tv::ReadFileBytes(Folder(u8"受信フォルダ") + "/" + f).value_or("").find("X-TV-Stat: R") != AnsiString::npos;
  };
  const auto shown = [&]() -> AnsiString {
    const AnsiString header = form.HeadView->Lines().GetTextStr();
    const std::size_t at = header.find("Subject: ");
    return at == AnsiString::npos ? AnsiString() : header.substr(at + 9, header.find('\r', at) - at - 9);
  };
  const auto key = [&](Qt::Key k) { QTest::keyClick(form.ListView, k); };
  const auto afterDel = [&](const std::vector<AnsiString>& files, int current) {
    EXPECT_EQ(Files(), files);
    EXPECT_TRUE(form.SelectedRows().empty());
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(form.ListView->currentIndex().row(), current);
  };
  form.SelectOnlyRow(2);
  ASSERT_EQ(shown(), "3.txt");
  key(Qt::Key_Delete);
  afterDel({"1.txt", "2.txt", "4.txt", "5.txt", "6.txt"}, 2);
  key(Qt::Key_Down);
  EXPECT_EQ(shown(), "4.txt");
  EXPECT_TRUE(read("4.txt"));
  key(Qt::Key_Delete);
  afterDel({"1.txt", "2.txt", "5.txt", "6.txt"}, 2);
  key(Qt::Key_Up);
  EXPECT_EQ(shown(), "2.txt");
  key(Qt::Key_Delete);
  afterDel({"1.txt", "5.txt", "6.txt"}, 1);
  key(Qt::Key_Delete);  // the current row: 5, which followed 2
  afterDel({"1.txt", "6.txt"}, 1);
  EXPECT_TRUE(tv::FileExists(Folder(u8"ごみ箱") + "/5.txt"));
  // The last mail deleted: nothing follows, Up shows the one before it.
  form.SelectOnlyRow(1);
  key(Qt::Key_Delete);
  afterDel({"1.txt"}, 0);
  key(Qt::Key_Down);
  EXPECT_EQ(shown(), "");
  EXPECT_FALSE(read("1.txt"));
  key(Qt::Key_Up);
  EXPECT_EQ(shown(), "1.txt");
  // A click anywhere else ends it: Down is the list's own again.
  EXPECT_EQ(form.SelectedRows(), std::vector<int>{0});
}

// Counts of any size stand whole in their panels, at the width of a maximised window.
TEST_F(MainCommands, StatusPanelsShowCountsOfAnySizeWhole) {
  Put(u8"受信フォルダ", "r.txt", Mail("r"));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  form.resize(1280, 900);
  QApplication::processEvents();
  const QList<QLabel*> panels = {form.StatusPanels.begin(), form.StatusPanels.end()};
  const int narrow = panels[1]->width();
  const struct {
    int Unread, Total;
  } counts[] = {{0, 1}, {166, 5000}, {16657, 50000}, {1999999, 2000000}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.Total);
    // A label shows the counts the list holds, as any command that changes rows does.
    form.Store->List.UnreadCount = c.Unread;
    form.Store->List.TotalCount = c.Total;
    Select({"r.txt"});
    form.ActionLabelRed->trigger();
    QApplication::processEvents();
    EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : ") + QString::number(c.Unread));
    EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : ") + QString::number(c.Total));
    for (int p : {1, 2}) {
      EXPECT_GE(panels[p]->width(), panels[p]->sizeHint().width()) << p;
      EXPECT_GE(panels[p]->contentsRect().width(), panels[p]->fontMetrics().horizontalAdvance(panels[p]->text())) << p;
    }
    EXPECT_TRUE(tvtest::SideBySide(panels));
  }
  EXPECT_GE(panels[1]->width(), narrow);
}

// A mail received into a list sorted by date takes its place there, and the next opening shows it in that place.
TEST_F(MainCommands, ReceivedIntoASortedListItStaysInPlaceWhenReopened) {
  const auto dated = [](const char* subject, int day) {
    return AnsiString("Subject: ") + subject + "\r\nFrom: a@example.jp\r\nDate: " + std::to_string(day) +
           " Jan 2024 10:00:00 +0900\r\n\r\nbody\r\n";
  };
  Put(u8"受信フォルダ", "a.txt", dated("first", 1));
  Put(u8"受信フォルダ", "c.txt", dated("third", 3));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  form.ActionSortDateTime->trigger();
  const auto subjects = [&] {
    std::vector<AnsiString> s;
    for (const auto& i : form.Store->List.Items) s.push_back(i.Caption);
    return s;
  };
  ASSERT_EQ(subjects(), (std::vector<AnsiString>{"first", "third"}));
  form.AppData->SetTransferUser("A");
  form.QelPop->ReceivedText = dated("second", 2);
  bool posted = false;
  TPopDeleteAction del = 0;
  form.Receiver->QelPopPopReceived(nullptr, posted, del);
  ASSERT_TRUE(posted);
  form.Receiver->QelPopItemDestroy(nullptr);
  EXPECT_EQ(subjects(), (std::vector<AnsiString>{"first", "second", "third"}));
  OpenFolder(u8"ごみ箱");
  OpenFolder(u8"受信フォルダ");
  EXPECT_EQ(subjects(), (std::vector<AnsiString>{"first", "second", "third"}));
}

TEST_F(MainCommands, DeleteAndTheTrash) {
  Put(u8"受信フォルダ", "a.txt", Mail("a"));
  Put(u8"受信フォルダ", "b.txt", Mail("b"));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  Select({"a.txt"});
  QTest::keyClick(form.ListView, Qt::Key_Delete);
  EXPECT_EQ(Files(), std::vector<AnsiString>{"b.txt"});
  EXPECT_TRUE(tv::FileExists(Folder(u8"ごみ箱") + "/a.txt"));
  form.ActionALLDelete->trigger();
  EXPECT_TRUE(Files().empty());
  OpenFolder(u8"ごみ箱");
  EXPECT_EQ(Files().size(), 2u);
  {
    tv::DialogScript script;
    script.Answer(tv::mrCancel);
    form.ActionDustBoxClear->trigger();
    EXPECT_EQ(script.Calls.at(0).Text,
              Q8(u8"ごみ箱内のメールをすべて削除しますがいいですか？\r※削除したメールは元には戻せません"));
  }
  EXPECT_EQ(Files().size(), 2u);
  {
    tv::DialogScript script;
    script.Answer(tv::mrOk);
    form.ActionDustBoxClear->trigger();
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(tv::ListFilesWithExtension(Folder(u8"ごみ箱"), ".txt").empty());
}

// In the trash, putting mail into the trash is off in every menu, also after the list's popup has opened (its
// actions are the main menu's, Del's and the tool bar's), and a command that still comes is refused with a word:
// no row leaves, no file moves and no count drops. Elsewhere a popup opened on no row gives Del back on closing.
TEST_F(MainCommands, PuttingIntoTheTrashIsOffInTheTrashEverywhere) {
  Put(u8"ごみ箱", "u1.txt", Mail("u1"));
  Put(u8"ごみ箱", "u2.txt", Mail("u2"));
  ASSERT_TRUE(WriteFolderUnread(Folder(u8"ごみ箱"), 2));
  TTarvoVoskMainForm& form = OpenFolder(u8"ごみ箱");
  Select({"u1.txt", "u2.txt"});
  QWidget* delButton = form.DeleteToolBar->widgetForAction(form.ActionMailDelete);
  ASSERT_NE(delButton, nullptr);
  auto off = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_FALSE(form.ActionMailDelete->isEnabled());
    EXPECT_FALSE(form.ActionALLDelete->isEnabled());
    EXPECT_TRUE(form.ActionDustBoxClear->isEnabled());
    EXPECT_FALSE(delButton->isEnabled());
  };
  off("opened");
  form.ListPopup->popup(form.ListView->mapToGlobal(QPoint(5, 5)));
  off("list popup up");
  form.ListPopup->hide();
  off("list popup closed");
  form.MM_Par_File->popup(form.mapToGlobal(QPoint(5, 5)));
  off("mail menu up");
  form.MM_Par_File->hide();
  {
    tv::DialogScript script;
    QTest::keyClick(form.ListView, Qt::Key_Delete);
    form.ActionMailDelete->trigger();
    EXPECT_TRUE(script.Calls.empty());
    // Called as a command arriving by another road.
    form.ActionMailDeleteExecute();
    form.ActionALLDeleteExecute();
    ASSERT_EQ(script.Calls.size(), 2u);
    for (const tv::TDialogCall& call : script.Calls)
      EXPECT_EQ(call.Text, Q8(u8"移動先のフォルダと移動元のフォルダが同じです"));
  }
  EXPECT_EQ(Files(), (std::vector<AnsiString>{"u1.txt", "u2.txt"}));
  EXPECT_EQ(tv::ListFilesWithExtension(Folder(u8"ごみ箱"), ".txt"), (std::vector<AnsiString>{"u1.txt", "u2.txt"}));
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 2"));
  EXPECT_EQ(ReadFolderUnread(Folder(u8"ごみ箱")), 2);

  Put(u8"受信フォルダ", "a.txt", Mail("a"));
  OpenFolder(u8"受信フォルダ");
  EXPECT_TRUE(form.ActionMailDelete->isEnabled());
  EXPECT_TRUE(form.ActionALLDelete->isEnabled());
  EXPECT_FALSE(form.ActionDustBoxClear->isEnabled());
  form.ListView->clearSelection();
  form.ListPopup->popup(form.ListView->mapToGlobal(QPoint(5, 5)));
  EXPECT_FALSE(form.ActionMailDelete->isEnabled());
  EXPECT_FALSE(form.ActionNoReaded->isEnabled());
  form.ListPopup->hide();
  EXPECT_TRUE(form.ActionMailDelete->isEnabled());
  EXPECT_TRUE(form.ActionNoReaded->isEnabled());
  Select({"a.txt"});
  QTest::keyClick(form.ListView, Qt::Key_Delete);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(tv::FileExists(Folder(u8"ごみ箱") + "/a.txt"));
}

// The tree's "(n)" of every folder a command touches is its unread mails at once, without opening it: Del, all to
// the trash, extraction, emptying the trash, a receive into the inbox shown or not, marks. An opening corrects a
// count stored wrong.
TEST_F(MainCommands, TreeCountsFollowEveryCommandWithoutOpening) {
  Put(u8"受信フォルダ", "u1.txt", Mail("u1"));
  Put(u8"受信フォルダ", "u2.txt", Mail("u2"));
  Put(u8"受信フォルダ", "r1.txt", Mail("r1", "X-TV-Stat: R\r\n"));
  Put(u8"受信フォルダ", "x1.txt", "Subject: x1\r\nFrom: a@example.jp\r\n\r\nneedle\r\n");
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  const auto tree = [&](const char8_t* folder) { return form.UnreadCache.Count(Folder(folder)); };
  const auto stored = [&](const char8_t* folder) { return ReadFolderUnread(Folder(folder)); };
  EXPECT_EQ(tree(u8"受信フォルダ"), 3);

  Select({"u1.txt", "r1.txt"});  // two rows: neither is shown, so u1 stays unread
  form.ActionMailDelete->trigger();
  EXPECT_EQ(tree(u8"受信フォルダ"), 2);
  EXPECT_EQ(tree(u8"ごみ箱"), 1);

  {
    tv::DialogScript script;
    script.Answer([](QDialog& d) {
      auto& find = dynamic_cast<TFindForm&>(d);
      find.EDIT_STRING->setText(QStringLiteral("needle"));
      find.BTN_OKClick();
      return find.result();
    });
    form.ActionMailGrep->trigger();
  }
  EXPECT_EQ(tree(u8"受信フォルダ"), 1);
  EXPECT_EQ(tree(u8"検索フォルダ"), 1);

  form.ActionALLDelete->trigger();
  EXPECT_EQ(tree(u8"受信フォルダ"), 0);
  EXPECT_EQ(stored(u8"受信フォルダ"), 0);
  EXPECT_EQ(tree(u8"ごみ箱"), 2);
  OpenFolder(u8"検索フォルダ");
  form.ActionALLDelete->trigger();
  EXPECT_EQ(tree(u8"検索フォルダ"), 0);
  EXPECT_EQ(tree(u8"ごみ箱"), 3);

  OpenFolder(u8"ごみ箱");
  {
    tv::DialogScript script;
    script.Answer(tv::mrOk);
    form.ActionDustBoxClear->trigger();
  }
  EXPECT_EQ(tree(u8"ごみ箱"), 0);
  EXPECT_EQ(stored(u8"ごみ箱"), 0);

  // A receive while another folder is shown, then one into the shown inbox: the tree says what panel 1 says.
  const auto receive = [&](const char* subject) {
    form.AppData->SetTransferUser("A");
    form.QelPop->ReceivedText = Mail(subject);
    bool posted = false;
    TPopDeleteAction del = 0;
    form.Receiver->QelPopPopReceived(nullptr, posted, del);
    ASSERT_TRUE(posted);
    form.Receiver->QelPopItemDestroy(nullptr);  // the receive's end
  };
  receive("new1");
  EXPECT_EQ(tree(u8"受信フォルダ"), 1);
  OpenFolder(u8"受信フォルダ");
  receive("new2");
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 2"));
  EXPECT_EQ(tree(u8"受信フォルダ"), 2);
  EXPECT_EQ(stored(u8"受信フォルダ"), 2);
  // Showing a mail marks it read; marking both not read counts it again (and leaves the unread one as it was).
  form.ListViewSelectItem(0, true);
  EXPECT_EQ(tree(u8"受信フォルダ"), 1);
  form.ListView->selectAll();
  form.ActionNoReaded->trigger();
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 2"));
  EXPECT_EQ(tree(u8"受信フォルダ"), 2);
  EXPECT_EQ(stored(u8"受信フォルダ"), 2);

  // A count stored wrong is corrected when its folder opens, an empty folder's too.
  ASSERT_TRUE(WriteFolderUnread(Folder(u8"送信済フォルダ"), 5));
  form.UnreadCache.Clear();
  EXPECT_EQ(tree(u8"送信済フォルダ"), 5);
  OpenFolder(u8"送信済フォルダ");
  EXPECT_EQ(tree(u8"送信済フォルダ"), 0);
}

// Long commands show their progress in panel 0 as they go, the first step painted at once, and leave the panel
// empty when they are done: a first opening, Del of many rows, extraction, emptying the trash.
TEST_F(MainCommands, LongCommandsShowTheirProgressAsTheyGo) {
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(u8"受信フォルダ", f, Mail(f));
  form_ = tvtest::ShowMainWindow(Root(), opened_);
  TTarvoVoskMainForm& form = *form_;
  const auto firstPainted = [&](const std::function<void()>& run) {
    tvtest::PaintSpy spy(form.StatusPanels[0]);
    run();
    EXPECT_EQ(form.StatusText(0), QString()) << "the panel is left empty";
    return spy.Seen.isEmpty() ? QString() : spy.Seen.front();
  };
  EXPECT_EQ(firstPainted([&] { tvtest::OpenTreeItem(form, Item(u8"受信フォルダ")); }), Q8(u8"読み込み中... 1 / 3"));
  EXPECT_EQ(firstPainted([&] {
              Select({"a.txt", "b.txt"});
              form.ActionMailDelete->trigger();
            }),
            Q8(u8"ごみ箱へ移動中... 1 / 2"));
  EXPECT_EQ(firstPainted([&] {
              tv::DialogScript script;
              script.Answer([](QDialog& d) {
                auto& find = dynamic_cast<TFindForm&>(d);
                find.EDIT_STRING->setText(QStringLiteral("body"));
                find.BTN_OKClick();
                return find.result();
              });
              form.ActionMailGrep->trigger();
            }),
            Q8(u8"抽出中... 1 / 1"));
  OpenFolder(u8"ごみ箱");
  EXPECT_EQ(firstPainted([&] {
              tv::DialogScript script;
              script.Answer(tv::mrOk);
              form.ActionDustBoxClear->trigger();
            }),
            Q8(u8"削除中... 1 / 2"));
  EXPECT_TRUE(tv::ListFilesWithExtension(Folder(u8"ごみ箱"), ".txt").empty());
}

// While a long command holds the event loop its windows are painted whole again at intervals (250 ms), not at
// every step; the first step paints its panel at once.
TEST_F(MainCommands, ProgressRepaintsTheWindowsAtIntervals) {
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  struct PaintCount : QObject {
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++Paints;
      return false;
    }
  } tree;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);  // nothing left to paint but what is asked
  form.TreeView->viewport()->installEventFilter(&tree);
  tvtest::PaintSpy panel(form.StatusPanels[0]);
  const TProgress report = form.ProgressReport(Q8(u8"作業中... "));
  report(1, 3);
  EXPECT_EQ(panel.Seen, QStringList{Q8(u8"作業中... 1 / 3")});
  EXPECT_EQ(tree.Paints, 0) << "the first step paints its panel only";
  QThread::msleep(260);
  report(2, 3);
  EXPECT_GT(tree.Paints, 0);
  EXPECT_EQ(panel.Seen.back(), Q8(u8"作業中... 2 / 3"));
  form.TreeView->viewport()->removeEventFilter(&tree);
}

TEST_F(MainCommands, FoldersThroughTheirQuestions) {
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  {
    tv::DialogScript script;
    script.Input(Q8(u8"ソフト"));
    form.ActionNewFolder->trigger();
    script.Input(QStringLiteral("a/b"));
    form.ActionNewFolder->trigger();
    ASSERT_EQ(script.Calls.size(), 3u);
    EXPECT_EQ(script.Calls[0].Caption, Q8(u8"新規フォルダの作成"));
    // The refusal names the character.
    EXPECT_EQ(script.Calls[2].Text, Q8(u8"作成できません\r\n名前に「/」は使えません"));
  }
  EXPECT_TRUE(tv::DirectoryExists(Folder(u8"受信フォルダ") + "/" + S(u8"ソフト")));
  ASSERT_EQ(Item(u8"受信フォルダ")->childCount(), 1);
  EXPECT_EQ(Item(u8"受信フォルダ")->child(0)->text(0), Q8(u8"ソフト"));
  {
    tv::DialogScript script;
    form.ActionFolderNameChange->trigger();
    form.ActionFolderDelete->trigger();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"このフォルダの名称は変更できません"));
    EXPECT_EQ(script.Calls[1].Text, Q8(u8"このフォルダは削除できません"));
  }
  form.TreeView->setCurrentItem(Item(u8"受信フォルダ")->child(0));
  {
    tv::DialogScript script;
    script.Input(QStringLiteral("renamed")).Answer(tv::mrOk);
    form.ActionFolderNameChange->trigger();
    form.ActionFolderDelete->trigger();
    EXPECT_EQ(script.Calls.at(0).Value, Q8(u8"ソフト")) << "the rename box starts with the old name";
    EXPECT_EQ(script.Calls.at(1).Caption, Q8(u8"削除確認"));
  }
  EXPECT_FALSE(tv::PathExists(Folder(u8"受信フォルダ") + "/renamed"));
  EXPECT_FALSE(tv::PathExists(Folder(u8"受信フォルダ") + "/" + S(u8"ソフト")));
  EXPECT_EQ(Item(u8"受信フォルダ")->childCount(), 0);
}

// The title follows a rename of the folder on show; deleting it asks naming it, its mails and the rules that send
// mail there, and takes those rules along.
TEST_F(MainCommands, AFolderRenamedAndDeletedTellsTheTitleAndTheRules) {
  ASSERT_TRUE(tv::ForceDirectories(Folder(u8"受信フォルダ") + "/ml"));
  Put(u8"受信フォルダ", "ml/1.txt", Mail("one"));
  const AnsiString in = "A\\" + S(u8"受信フォルダ");
  ASSERT_TRUE(WriteFuriwakeFile(Root(), "A", {{"Subject:", "one", in + "\\ml"}}));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  tvtest::OpenTreeItem(form, Item(u8"受信フォルダ")->child(0));
  EXPECT_EQ(form.windowTitle(), Q8(u8"TARVO☆VOSK [A - 受信フォルダ - ml]"));
  {
    tv::DialogScript script;
    script.Input(QStringLiteral("list"));
    form.ActionFolderNameChange->trigger();
  }
  EXPECT_EQ(form.windowTitle(), Q8(u8"TARVO☆VOSK [A - 受信フォルダ - list]"));
  EXPECT_EQ(ReadFuriwakeFile(Root(), "A")->front().Target, in + "\\list");
  {
    tv::DialogScript script;
    script.Answer(tv::mrOk);
    form.ActionFolderDelete->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"このフォルダとその中のファイルをすべて削除してもいいですか？\r\n"
                                       u8"フォルダ「A - 受信フォルダ - list」: メール 1 通\r\n"
                                       u8"ここへ振り分ける設定 1 件も削除します:\r\n"
                                       u8"  Subject: 「one」 → A\\受信フォルダ\\list\r\n"
                                       u8"※削除したフォルダ・ファイルは元に戻すことができません"));
  }
  EXPECT_FALSE(tv::PathExists(Folder(u8"受信フォルダ") + "/list"));
  EXPECT_TRUE(ReadFuriwakeFile(Root(), "A")->empty());
}

TEST_F(MainCommands, AccountsAreRenamedAddedAndTrashed) {
  QTemporaryDir xdg;
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", xdg.path().toUtf8().constData(), 1);
  TTarvoVoskMainForm& form = OpenFolder(nullptr);
  // The account's name is the display name of its From: what CP932 cannot hold is named first, and No renames
  // nothing.
  for (const char* name : {"鷗外 😀", "〜"}) {
    SCOPED_TRACE(name);
    tv::DialogScript script;
    script.Input(QString::fromUtf8(name)).Answer(tv::mrNo);
    form.ActionFolderNameChange->trigger();
    ASSERT_EQ(script.Calls.size(), 2u);
    EXPECT_TRUE(script.Calls[1].Text.startsWith(Q8(u8"フォルダ名の"))) << script.Calls[1].Text.toStdString();
    EXPECT_TRUE(script.Calls[1].Text.contains(QString::fromUtf8(name).front()));
    EXPECT_EQ(script.Calls[1].DefaultButton, tv::mbNo);
    EXPECT_TRUE(tv::FileExists(Root() + "/A/A.ini"));
    EXPECT_EQ(form.AppData->UserName(), "A");
  }
  {
    tv::DialogScript script;
    script.Input(Q8(u8"B〜")).Answer(tv::mrYes);
    form.ActionFolderNameChange->trigger();
  }
  EXPECT_EQ(form.AppData->UserName(), tv::Sjis(u8"B～"));
  {
    tv::DialogScript script;
    script.Input(QStringLiteral("B"));
    form.ActionFolderNameChange->trigger();
  }
  EXPECT_TRUE(tv::FileExists(Root() + "/B/B.ini"));
  EXPECT_EQ(form.AppData->UserName(), "B");
  EXPECT_EQ(form.windowTitle(), Q8(u8"TARVO☆VOSK [B]"));
  form.ActionAddUser->trigger();
  EXPECT_EQ(form.TreeView->topLevelItemCount(), 2);
  EXPECT_TRUE(tv::DirectoryExists(Root() + "/NewUser00"));
  form.TreeView->setCurrentItem(form.TreeView->topLevelItem(0));
  {
    tv::DialogScript script;
    script.Answer(tv::mrOk);
    form.ActionUserDelete->trigger();
    EXPECT_EQ(script.Calls.at(0).Text, Q8(u8"Bを削除してもいいですか?"));
  }
  EXPECT_FALSE(tv::PathExists(Root() + "/B"));
  EXPECT_TRUE(tv::FileExists(tv::FromQ(xdg.path()) + "/Trash/files/B/B.ini"));
  EXPECT_TRUE(tv::FileExists(tv::FromQ(xdg.path()) + "/Trash/info/B.trashinfo"));
  EXPECT_EQ(form.TreeView->topLevelItemCount(), 1);
  if (saved)
    ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

// An account renamed takes its directory, account file, caption and current account along, and back again; a
// refused or failed rename leaves all of them as they were and its message says why.
TEST_F(MainCommands, AccountRenameRoundTripAndItsRefusals) {
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/C"));
  TTarvoVoskMainForm& form = OpenFolder(nullptr);
  auto state = [&] {
    const AnsiString name = form.TreeView->topLevelItem(0)->text(0).toStdString();
    return std::vector<AnsiString>{name, tv::FileExists(Root() + "/" + name + "/" + name + ".ini") ? "ini" : "no ini",
                                   form.windowTitle().toStdString(), form.AppData->UserName(),
                                   form.AppData->FolderDir()};
  };
  auto rename = [&](const QString& name) {
    tv::DialogScript script;
    script.Input(name);
    form.ActionFolderNameChange->trigger();
    return script.Calls.size() > 1 ? script.Calls[1].Text : QString();
  };
  const std::vector<AnsiString> asA{"A", "ini", "TARVO☆VOSK [A]", "A", Root() + "/A"};
  ASSERT_EQ(state(), asA);
  EXPECT_EQ(rename(QStringLiteral("B")), QString());
  EXPECT_EQ(state(), (std::vector<AnsiString>{"B", "ini", "TARVO☆VOSK [B]", "B", Root() + "/B"}));
  EXPECT_EQ(rename(QStringLiteral("A")), QString());
  EXPECT_EQ(state(), asA);
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/D.ini", "not an account file"));
  const struct {
    const char* name;
    QString newName;
    QString message;
  } refusals[] = {
      {"empty", QString(), Q8(u8"変更に失敗しました\r名前がありません")},
      {"separator", QStringLiteral("x/y"), Q8(u8"変更に失敗しました\r名前に「/」は使えません")},
      {"taken", QStringLiteral("C"), Q8(u8"変更に失敗しました\rすでに同名のフォルダがありませんか？")},
      {"account-file-taken", QStringLiteral("D"), Q8(u8"変更に失敗しました\rアカウントのフォルダにすでにあります: D.ini")},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(rename(r.newName), r.message);
    EXPECT_EQ(state(), asA);
    EXPECT_TRUE(tv::DirectoryExists(Root() + "/C"));
  }
}

TEST_F(MainCommands, ReplyMarksTheMailBeforeTheComposeWindowOpens) {
  Put(u8"受信フォルダ", "m.txt", Mail("question", "X-TV-Stat: R\r\n"));
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  // Without a selected row nothing opens.
  form.ActionMailReply->trigger();
  EXPECT_TRUE(form.findChildren<TTarvoVoskWriteForm*>().isEmpty());
  Select({"m.txt"});
  form.ActionMailReply->trigger();
  EXPECT_NE(Read(u8"受信フォルダ", "m.txt").find("X-TV-Stat: S\r\n"), AnsiString::npos);
  EXPECT_EQ(form.Store->List.Items[0].ImageIndex, kImageReplied);
  EXPECT_EQ(form.ComposeMode, "/R");
  const auto windows = form.findChildren<TTarvoVoskWriteForm*>();
  ASSERT_EQ(windows.size(), 1);
  delete windows[0];
}

// Help, the web and mailing-list items and the two documents open what the installation provides beside the
// program; nothing points at an address of nobody.
TEST_F(MainCommands, HelpFilesAndPages) {
  TTarvoVoskMainForm& form = OpenFolder(u8"受信フォルダ");
  QTemporaryDir docs;
  const AnsiString docDir = tv::FromQ(docs.path());
  ASSERT_TRUE(tv::ForceDirectories(docDir + "/help/tarvo"));
  for (const char* page : {"index.html", "1.html"}) ASSERT_TRUE(tv::WriteFileBytes(docDir + "/help/tarvo/" + page, "p"));
  std::vector<AnsiString> pages;
  tv::SetHelpBrowserForTests([&pages](const AnsiString& page) {
    pages.push_back(page);
    return true;
  });
  const AnsiString helpRoot = tv::HelpRoot();
  tv::SetHelpRoot(docDir + "/help");
  struct Restore {
    AnsiString Root;
    ~Restore() {
      tv::SetHelpRoot(Root);
      tv::SetHelpBrowserForTests({});
    }
  } restore{helpRoot};
  form.ActionOpenHelp->trigger();
  form.ActionOpenWebSite->trigger();
  form.ActionMailingList->trigger();
  EXPECT_EQ(pages, (std::vector<AnsiString>{docDir + "/help/tarvo/index.html", docDir + "/help/tarvo/1.html",
                                            docDir + "/help/tarvo/1.html"}));
  form.ActionReadmeShow->trigger();  // not there: nothing
  ASSERT_TRUE(tv::WriteFileBytes(docDir + "/History.txt", "h"));
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/Readme.txt", "a data folder's own file is not the program's"));
  form.ActionHistoryShow->trigger();
  form.ActionReadmeShow->trigger();
  EXPECT_EQ(opened_, (std::vector<AnsiString>{docDir + "/History.txt"}));
  tv::SetHelpRoot(docDir + "/nothing");
  {
    tv::DialogScript script;
    form.ActionOpenHelp->trigger();
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Caption, QStringLiteral("err"));
    EXPECT_EQ(script.Calls[0].Text, Q8(u8"ヘルプファイルが見つかりません"));
  }
  for (QAction* a : {form.ActionAddressEditShow, form.ActionSenderTo, form.ActionAddressImport})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
}

}  // namespace
