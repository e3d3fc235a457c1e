// The mail list and viewers in the running window: a click shows and marks read, Space pages into the next
// unread mail, column clicks sort with their marker, the default-sort commands, the row drawing, links, Tab.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailStore.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "mail/QelPop3.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "widgets/ImgListView.h"
#include "platform/ui/QtStrings.h"
#include "widgets/FontNameComboBox.h"

using tv::Q8;
using tvtest::NoTray;

namespace {

// Each test writes mail files into the inbox of a temporary data folder, opens the main window on
// that folder and drives it with simulated clicks, keys and commands. Results are read back from
// the widgets and from the files the window writes: the mails, index.dat and tarvo.ini. Settings
// have to be in tarvo.ini before OpenInbox builds the window, and a mail file added afterwards
// needs the folder opened again. The helpers that click, select or look up rows work on the window
// OpenInbox made, so it comes before them. Rows are found by file name, because sorting and
// receiving move them.
AnsiString Mail(const char* subject, const char* from, const char* extra = "", const char* body = "body text\r\n") {
  // The caller's extra headers land between the Date line and the blank line that ends the header,
  // so each of them must bring its own CRLF. With extra empty, the CRLF added after it directly
  // follows the Date line and is that blank line.
  return AnsiString("Subject: ") + subject + "\r\nFrom: " + from + "\r\nDate: Tue, 02 Jan 2024 10:20:30 +0900\r\n" +
         extra + "\r\n" + body;
}

// GoogleTest builds a new fixture object for each test, so each one has its own data folder,
// window and list of opened documents.
class MailListWindow : public ::testing::Test {
protected:
  // Prepares one account, A, with an empty POP3 server, a two-line header pane and paging by Space
  // switched on. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(tv::ForceDirectories(Inbox()));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.WriteString("Header", "LineCount", "2");
    ini.WriteString("Header", "Line1", "From");
    ini.WriteString("Header", "Line2", "Subject");
    ini.WriteString("ViewOption", "SpaceScroll", "1");
    ini.Save();
  }
  AnsiString Root() const { return tv::FromQ(dir_.path()); }
  AnsiString Inbox() const { return Root() + "/A/" + tv::Sjis(u8"受信フォルダ"); }
  // The ASSERT leaves this helper, not the test: a failed write marks the test as failed, but its
  // body runs on.
  void Put(const char* name, const AnsiString& bytes) { ASSERT_TRUE(tv::WriteFileBytes(Inbox() + "/" + name, bytes)); }

  // Shows the window and opens the first folder of the first account, which is the inbox, at once
  // rather than after the tree's delay. The returned reference stays good as long as form_ holds
  // the window.
  TTarvoVoskMainForm& OpenInbox() {
    form_ = tvtest::ShowMainWindow(Root(), opened_);
    tvtest::OpenTreeItem(*form_, form_->TreeView->topLevelItem(0)->child(0));
    return *form_;
  }
  // Gives the position in the store's list, which is also the row in the list model, or -1 when
  // the file is not listed. Ask again after a sort or a received mail, since the row may have
  // changed.
  int RowOf(const char* file) const {
    const auto& items = form_->Store->List.Items;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].FileName() == file) return static_cast<int>(i);
    return -1;
  }
  void Click(int row) {
    QTreeView* list = form_->ListView;
    // visualRect answers in viewport coordinates, so the click must go to the viewport and not to
    // the list widget itself.
    const QRect r = list->visualRect(form_->ListModel->index(row, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }
  std::vector<int> Selected() const { return form_->SelectedRows(); }
  // Presses Space until another row is selected (at most 50 times).
  void SpaceUntilMoved() {
    // The limit of 50 ends the loop when paging has nowhere to go; the selection is then still the
    // one taken here, and the caller checks which case it was.
    const std::vector<int> before = Selected();
    for (int i = 0; i < 50 && Selected() == before; ++i) QTest::keyClick(form_->ListView, Qt::Key_Space);
  }
  QString Header(int section) const {
    return form_->ListModel->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  std::vector<AnsiString> Order() const {
    std::vector<AnsiString> files;
    // File names identify the mails whatever their row, so this can be compared with the order
    // read from index.dat.
    for (const auto& i : form_->Store->List.Items) files.push_back(i.FileName());
    return files;
  }

  // Members are destroyed in reverse order, so the window declared below goes before the folder it
  // works in is removed.
  QTemporaryDir dir_;
  std::unique_ptr<TTarvoVoskMainForm> form_;
  // Filled by the handlers ShowMainWindow installs: a link the window would open ends up here as
  // text.
  std::vector<AnsiString> opened_;
};

TEST_F(MailListWindow, AClickShowsBodyAndPaneAndMarksRead) {
  Put("m1.txt", Mail("first", "Taro <taro@example.jp>"));
  // The R status header makes this mail count as read, while m1 has no such header and counts as
  // unread. That gives the 1 expected below.
  Put("m2.txt", Mail("second", "b@example.jp", "X-TV-Stat: R\r\n"));
  TTarvoVoskMainForm& form = OpenInbox();
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 1"));
  EXPECT_EQ(form.UnreadCache.Count(Inbox()), 1);
  Click(RowOf("m1.txt"));
  EXPECT_NE(form.BodyView->Lines().GetTextStr().find("body text"), AnsiString::npos);
  EXPECT_NE(form.HeadView->Lines().GetTextStr().find("Subject: first"), AnsiString::npos);
  // The pane follows Line1 and Line2 from SetUp: From first, then Subject, with a line break
  // between them and none at the end.
  EXPECT_EQ(form.HeadMemo->Lines().GetTextStr(),
            tv::Sjis(u8"〔From〕Taro <taro@example.jp>\r\n〔Subject〕first"));
  // The read mark is written into the mail file itself, so it is checked on disk as well as in the
  // list's icon and the two unread counts.
  EXPECT_NE(tv::ReadFileBytes(Inbox() + "/m1.txt")->find("X-TV-Stat: R\r\n"), AnsiString::npos);
  EXPECT_EQ(form.Store->List.Items[static_cast<std::size_t>(RowOf("m1.txt"))].ImageIndex, kImageRead);
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 0"));
  EXPECT_EQ(form.UnreadCache.Count(Inbox()), 0);
  EXPECT_TRUE(form.AppData->AttachName().empty());
  EXPECT_EQ(form.AttachView->Folder(), Root() + "/temp");
}

TEST_F(MailListWindow, ANewDataFolderShowsFourHeaderLinesWhole) {
  {
    // Removing the section SetUp wrote leaves the header pane on its defaults, which are the four
    // lines From, To, Subject and Date.
    tv::IniFile ini(Root() + "/tarvo.ini");
    ini.EraseSection("Header");
    ini.Save();
  }
  Put("m1.txt", Mail("first", "a@example.jp", "To: b@example.jp\r\nX-Priority: 3\r\n"));
  TTarvoVoskMainForm& form = OpenInbox();
  TTextEditorEx& pane = *form.HeadMemo;
  EXPECT_EQ(pane.Color, static_cast<TColor>(0x80000005u)) << "the window colour before any mail";
  Click(RowOf("m1.txt"));
  EXPECT_EQ(pane.Lines().GetTextStr(), tv::Sjis(u8"〔From〕a@example.jp\r\n〔To〕b@example.jp\r\n〔Subject〕first\r\n"
                                                u8"〔Date〕Tue, 02 Jan 2024 10:20:30 +0900"));
  EXPECT_EQ(pane.Color, static_cast<TColor>(0x80000005u)) << "normal importance";
  EXPECT_EQ(pane.FontColor, static_cast<TColor>(0x80000008u));
  // The space under the top margin must hold four full rows: with a row height of 16, for
  // instance, at least 64 pixels.
  EXPECT_GE(pane.viewport()->height() - pane.TopMarginHeight(), 4 * pane.RowHeight()) << "no line cut off";
}

// Ctrl+H after a change of folder never shows the mail of the folder left, whatever the next node is.
TEST_F(MailListWindow, HeaderViewEmptiesWithTheFolderChange) {
  Put("m1.txt", Mail("first", "a@example.jp"));
  // This second folder becomes the account's child(1), next to the inbox at child(0). It has to
  // exist before the window is opened.
  ASSERT_TRUE(tv::ForceDirectories(Root() + "/A/" + tv::Sjis(u8"送信済フォルダ")));
  ASSERT_TRUE(tv::WriteFileBytes(Root() + "/A/" + tv::Sjis(u8"送信済フォルダ") + "/s.txt", Mail("sent", "b@example.jp")));
  TTarvoVoskMainForm& form = OpenInbox();
  const char* const targets[] = {"sent-folder", "account-node"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    // Each pass goes back to the inbox and shows the mail again, so the header view is known to be
    // filled before the change of folder that must empty it.
    tvtest::OpenTreeItem(form, form.TreeView->topLevelItem(0)->child(0));
    Click(RowOf("m1.txt"));
    ASSERT_NE(form.HeadView->Lines().GetTextStr().find("Subject: first"), AnsiString::npos);
    QTreeWidgetItem* account = form.TreeView->topLevelItem(0);
    tvtest::OpenTreeItem(form, std::string(target) == "account-node" ? account : account->child(1));
    form.AMessageHead->trigger();
    EXPECT_TRUE(form.HeadView->isVisible());
    EXPECT_EQ(form.HeadView->Lines().GetTextStr(), "");
    // Back to the body view, so that the next pass also starts with the header view not shown.
    form.AMessageBody->trigger();
  }
}

TEST_F(MailListWindow, SpacePagesIntoTheNextUnreadMail) {
  Put("m1.txt", Mail("one", "a@example.jp"));
  Put("m2.txt", Mail("two", "a@example.jp", "X-TV-Stat: R\r\n"));
  Put("m3.txt", Mail("three", "a@example.jp"));
  TTarvoVoskMainForm& form = OpenInbox();
  Click(RowOf("m1.txt"));
  ASSERT_EQ(Selected(), std::vector<int>{RowOf("m1.txt")});
  // Space scrolls the text up to its end, then goes on to the next unread row and shows it.
  SpaceUntilMoved();
  // The click already marked m1 as read and m2 was read from the start, so paging has to skip m2
  // and stop at m3.
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m3.txt")});
  EXPECT_NE(form.HeadView->Lines().GetTextStr().find("Subject: three"), AnsiString::npos);
  EXPECT_NE(tv::ReadFileBytes(Inbox() + "/m3.txt")->find("X-TV-Stat: R"), AnsiString::npos);
  // None left: nothing changes.
  SpaceUntilMoved();
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m3.txt")});
  // Space in the tree is its own (type-ahead), not paging.
  form.TreeView->setFocus();
  const std::int32_t top = form.BodyView->TopRow();
  QTest::keyClick(form.TreeView, Qt::Key_Space);
  EXPECT_EQ(form.BodyView->TopRow(), top);
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m3.txt")});
  // Off: nothing at all, even with an unread row below.
  Put("m4.txt", Mail("four", "a@example.jp"));
  // The folder is read again so that m4, written after the window was opened, gets into the list
  // as an unread row.
  form.OpenSelectedFolder();
  Click(RowOf("m1.txt"));
  form.ActionSpaceScroll->setChecked(false);
  SpaceUntilMoved();
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m1.txt")});
  EXPECT_EQ(form.BodyView->TopRow(), 0);
}

TEST_F(MailListWindow, ALongBodyPagesBeforeMovingOn) {
  std::string body;
  // 400 lines are far more than one page, so the first Space must scroll and leave the selection
  // alone.
  for (int i = 0; i < 400; ++i) body += "line " + std::to_string(i) + "\r\n";
  Put("m1.txt", Mail("long", "a@example.jp", "", body.c_str()));
  Put("m2.txt", Mail("next", "a@example.jp"));
  TTarvoVoskMainForm& form = OpenInbox();
  Click(RowOf("m1.txt"));
  QTest::keyClick(form.ListView, Qt::Key_Space);
  EXPECT_GT(form.BodyView->TopRow(), 0);
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m1.txt")});
  // This loop has its own limit, higher than the 50 of SpaceUntilMoved. 200 presses are enough for
  // 400 lines if each moves the text by two rows or more.
  for (int i = 0; i < 200 && Selected() == std::vector<int>{RowOf("m1.txt")}; ++i)
    QTest::keyClick(form.ListView, Qt::Key_Space);
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m2.txt")});
}

TEST_F(MailListWindow, ColumnClicksSortWithTheirMarkerAndTheIndexFollows) {
  Put("m1.txt", Mail("bb", "z@example.jp"));
  Put("m2.txt", Mail("aa", "y@example.jp"));
  Put("m3.txt", Mail("cc", "x@example.jp"));
  TTarvoVoskMainForm& form = OpenInbox();
  QHeaderView* header = form.ListView->header();
  // Reads index.dat from disk at each call and takes the file name from each line, to show that a
  // sort is stored and not just displayed.
  auto indexFiles = [&] {
    std::vector<AnsiString> files;
    for (const AnsiString& line : SplitTextLines(*tv::ReadFileBytes(Inbox() + "/index.dat")))
      files.push_back(ParseIndexLine(line).FileName());
    return files;
  };
  // The first click on a column sorts upwards with ▼: aa, bb, cc is m2, m1, m3. A second click on
  // it reverses the order with ▲. Another column starts upwards again: the senders x, y, z give
  // m3, m2, m1.
  const struct {
    int section;
    std::vector<AnsiString> order;
    int marked;
    const char8_t* marker;
  } steps[] = {
      {0, {"m2.txt", "m1.txt", "m3.txt"}, 0, u8" ▼"},
      {0, {"m3.txt", "m1.txt", "m2.txt"}, 0, u8" ▲"},
      {1, {"m3.txt", "m2.txt", "m1.txt"}, 1, u8" ▼"},
  };
  for (const auto& s : steps) {
    // sectionViewportPosition is the left edge of the section, so five pixels further right the
    // click falls inside the column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(s.section) + 5, header->height() / 2));
    EXPECT_EQ(Order(), s.order);
    EXPECT_EQ(indexFiles(), s.order);
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(Header(c).endsWith(Q8(s.marker)), c == s.marked) << c << " " << Header(c).toStdString();
  }
  // Ctrl+1 is a click on the subject column.
  QTest::keyClick(form.ListView, Qt::Key_1, Qt::ControlModifier);
  // The last sort was by the sender column, so the subject column starts upwards again instead of
  // reversing.
  EXPECT_EQ(Order(), (std::vector<AnsiString>{"m2.txt", "m1.txt", "m3.txt"}));
}

// A mail received into the shown inbox takes its place in the list's order (at the end of a list in index
// order); the selected mail stays selected.
TEST_F(MailListWindow, ReceivedMailsTakeTheirPlaceInTheSortOrder) {
  // The day must be a single digit, because a 0 is put in front of it. The subject carries the
  // same digit, which makes the expected orders below easy to read.
  const auto dated = [](const char* subject, int day) {
    return AnsiString("Subject: ") + subject + "\r\nFrom: a@example.jp\r\nDate: Tue, 0" + std::to_string(day) +
           " Jan 2024 10:20:30 +0900\r\n\r\nbody\r\n";
  };
  Put("m2.txt", dated("d2", 2));
  Put("m4.txt", dated("d4", 4));
  Put("m6.txt", dated("d6", 6));
  TTarvoVoskMainForm& form = OpenInbox();
  // Plays the part of the mail server: the account and the received text are set first, then the
  // receiver's handler is called directly. The handler reports through posted that it has taken
  // the mail.
  const auto receive = [&](const AnsiString& mail) {
    form.AppData->SetTransferUser("A");
    form.QelPop->ReceivedText = mail;
    bool posted = false;
    TPopDeleteAction del = 0;
    form.Receiver->QelPopPopReceived(nullptr, posted, del);
    EXPECT_TRUE(posted);
  };
  const auto subjects = [&] {
    std::vector<AnsiString> s;
    for (const auto& i : form.Store->List.Items) s.push_back(i.Caption);
    return s;
  };
  receive(dated("d5", 5));
  EXPECT_EQ(subjects(), (std::vector<AnsiString>{"d2", "d4", "d6", "d5"})) << "index order: at the end";
  // Ctrl+3 sorts by date upwards, so d5 moves from the end to its place before d6. The same key
  // below reverses the order.
  QTest::keyClick(form.ListView, Qt::Key_3, Qt::ControlModifier);
  ASSERT_EQ(subjects(), (std::vector<AnsiString>{"d2", "d4", "d5", "d6"}));
  form.SelectOnlyRow(RowOf("m6.txt"));
  receive(dated("d3", 3));
  EXPECT_EQ(subjects(), (std::vector<AnsiString>{"d2", "d3", "d4", "d5", "d6"}));
  // d3 goes in at row 1 and pushes m6 from row 3 to row 4, so the selection has to follow the mail
  // and not the row number.
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m6.txt")});
  QTest::keyClick(form.ListView, Qt::Key_3, Qt::ControlModifier);
  receive(dated("d8", 8));
  receive(dated("d1", 1));
  // In the reversed order the newest mail, d8, goes to the top and the oldest, d1, to the bottom.
  EXPECT_EQ(subjects(), (std::vector<AnsiString>{"d8", "d6", "d5", "d4", "d3", "d2", "d1"}));
  EXPECT_EQ(Selected(), std::vector<int>{RowOf("m6.txt")});
  // Three mails from files and four received ones, d5, d3, d8 and d1, make 7.
  EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : 7"));
}

TEST_F(MailListWindow, DefaultSortCommandsWriteTheSettingOnly) {
  Put("m1.txt", Mail("bb", "z@example.jp"));
  Put("m2.txt", Mail("aa", "y@example.jp"));
  TTarvoVoskMainForm& form = OpenInbox();
  const std::vector<AnsiString> order = Order();
  const AnsiString index = *tv::ReadFileBytes(Inbox() + "/index.dat");
  // Mind the last two rows: the Z-to-A command stores 1 under SortAtoZ and the A-to-Z command
  // stores 0.
  const struct {
    QAction* action;
    const char* key;
    const char* value;
  } cases[] = {{form.ActionDefSortSubject, "DefaultSort", "0"}, {form.ActionDefSortDateTime, "DefaultSort", "2"},
               {form.ActionDefSortNil, "DefaultSort", "-1"},    {form.ActionDefSortZtoA, "SortAtoZ", "1"},
               {form.ActionDefSortAToZ, "SortAtoZ", "0"}};
  for (const auto& c : cases) {
    c.action->trigger();
    EXPECT_TRUE(c.action->isChecked());
    // A new IniFile for each check reads what the command has written to disk. The list and
    // index.dat must stay as they were before the first command.
    EXPECT_EQ(tv::IniFile(Root() + "/tarvo.ini").ReadString("ViewOption", c.key, ""), c.value);
    EXPECT_EQ(Order(), order);
    EXPECT_EQ(*tv::ReadFileBytes(Inbox() + "/index.dat"), index);
  }
}

TEST_F(MailListWindow, RowsAreDrawnByTheirStateAndLabel) {
  // Added to the settings from SetUp before the window is built. The white list colour gives
  // unlabelled rows a known background.
  tv::IniFile ini(Root() + "/tarvo.ini");
  ini.WriteString("ListSetting", "ColorMode", "1");
  ini.WriteString("ListSetting", "Color", "clWhite");
  ini.Save();
  Put("m1.txt", Mail("labelled", "a@example.jp", "X-TV-Stat: R\r\nX-TV-Color: 65280\r\n"));
  Put("m2.txt", Mail("plain", "a@example.jp", "X-TV-Stat: R\r\n"));
  Put("m3.txt", Mail("odd label", "a@example.jp", "X-TV-Stat: R\r\nX-TV-Color: abc\r\n"));
  TTarvoVoskMainForm& form = OpenInbox();
  Click(RowOf("m2.txt"));
  form.ListView->viewport()->repaint();
  const QImage image = form.ListView->viewport()->grab().toImage();
  auto pixel = [&](const char* file) {
    // Three pixels in from the right edge of the subject column lies past these short subjects, so
    // the background is measured and not the text.
    const QRect r = form.ListView->visualRect(form.ListModel->index(RowOf(file), 0));
    // The grabbed image is in device pixels: with a ratio of 2, the point (100, 10) is found at
    // (200, 20).
    return image.pixelColor(QPoint(r.right() - 3, r.center().y()) * image.devicePixelRatio());
  };
  // The label 65280 is 255 * 256, full green with no red or blue. The selected m2 shows the
  // selection's blue instead of white, and the label abc, which is no number, leaves m3 in the
  // list colour.
  EXPECT_EQ(pixel("m1.txt"), QColor(0, 255, 0));
  EXPECT_EQ(pixel("m2.txt"), QColor(0, 0, 255));
  EXPECT_EQ(pixel("m3.txt"), QColor(255, 255, 255));
}

TEST_F(MailListWindow, DoubleClickOpensLinksAndTabGoesToTheTree) {
  Put("m1.txt", Mail("links", "a@example.jp", "", "see www.x.jp or mail user@example.jp now\r\n"));
  TTarvoVoskMainForm& form = OpenInbox();
  Click(0);
  const struct {
    int column;
    const char* target;
  } cases[] = {{6, "http://www.x.jp"}, {24, "mailto:user@example.jp"}, {1, nullptr}};
  for (const auto& c : cases) {
    // Emptied for each case, so that a link opened by the case before cannot satisfy this one.
    opened_.clear();
    form.BodyView->SetRowCol(0, c.column);
    // The handler is called directly and goes by the caret set above, so no mouse position has to
    // be worked out.
    form.BodyViewDblClick();
    EXPECT_EQ(opened_, c.target ? std::vector<AnsiString>{c.target} : std::vector<AnsiString>{}) << c.column;
  }
  form.BodyView->setFocus();
  QTest::keyClick(form.BodyView, Qt::Key_Tab);
  EXPECT_TRUE(form.TreeView->hasFocus());
}

// Ctrl+A selects the whole text of each read-only view, the header pane's included; Ctrl+C and Ctrl+Insert copy
// it there as the popup's コピー does, also after a popup shown without a selection disabled that item.
TEST_F(MailListWindow, CopyKeysCopyTheSelectionOfEveryView) {
  Put("m1.txt", Mail("copied", "a@example.jp", "", "the body line\r\n"));
  TTarvoVoskMainForm& form = OpenInbox();
  Click(0);
  // With nothing selected, the popup disables the copy command. The keys below must copy all the
  // same.
  form.MesViewPopupPopup();
  ASSERT_FALSE(form.ActionMesCopy->isEnabled());
  struct Row {
    const char* Name;
    TTextEditorEx* View;
    QKeyCombination Key;
    const char8_t* Part;  // in what is copied
  };
  const Row rows[] = {
      {"body-ctrl-c", form.BodyView, Qt::CTRL | Qt::Key_C, u8"the body line"},
      {"body-ctrl-insert", form.BodyView, Qt::CTRL | Qt::Key_Insert, u8"the body line"},
      {"header-ctrl-c", form.HeadView, Qt::CTRL | Qt::Key_C, u8"Subject: copied"},
      {"header-ctrl-insert", form.HeadView, Qt::CTRL | Qt::Key_Insert, u8"Subject: copied"},
      {"header-pane-ctrl-c", form.HeadMemo, Qt::CTRL | Qt::Key_C, u8"a@example.jp"},
      {"header-pane-ctrl-insert", form.HeadMemo, Qt::CTRL | Qt::Key_Insert, u8"a@example.jp"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // The header view and the body view are switched by command, so the wanted one is shown before
    // it gets the focus. The header pane needs no switch.
    if (row.View == form.HeadView) form.ActionMailHeaderShowExecute();
    else if (row.View == form.BodyView) form.ActionMailBodyShowExecute();
    // A known text in the clipboard keeps the copy made by the row before from passing as this
    // row's result.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    row.View->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Any selection is dropped first, so that the one found after Ctrl+A was made by that key.
    row.View->CleanSelection();
    QTest::keyClick(row.View, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(row.View->Selected());
    QTest::keyClick(row.View, row.Key.key(), row.Key.keyboardModifiers());
    EXPECT_TRUE(QApplication::clipboard()->text().contains(Q8(row.Part))) << QApplication::clipboard()->text().toStdString();
    // The view's text has CRLF line ends while the clipboard text is expected with LF alone, so
    // they are converted before comparing.
    EXPECT_EQ(QApplication::clipboard()->text(),
              tv::ToQ(row.View->Lines().GetTextStr()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
        << "the whole text";
  }
}

TEST_F(MailListWindow, ViewOptionsZoomAndPopupsFollowTheirCommands) {
  Put("m1.txt", Mail("one", "a@example.jp"));
  TTarvoVoskMainForm& form = OpenInbox();
  auto ini = [&](const char* section, const char* key) {
    return tv::IniFile(Root() + "/tarvo.ini").ReadString(section, key, "<none>");
  };
  form.ActionWordWrapSet->trigger();
  EXPECT_EQ(ini("ViewSetting", "WordWrap"), "1");
  EXPECT_TRUE(form.BodyView->WordWrap());
  EXPECT_TRUE(form.HeadView->WordWrap());
  form.ActionSpaceScroll->trigger();
  // SetUp stored 1, so one trigger must switch the option off and write 0.
  EXPECT_EQ(ini("ViewOption", "SpaceScroll"), "0");
  const AnsiString face = tv::Sjis(u8"ＭＳ 明朝");
  form.FontBox->SetValue(face);
  // The change handler is called from here, so the checks below do not depend on whether SetValue
  // calls it.
  if (form.FontBox->OnChange) form.FontBox->OnChange(form.FontBox);
  EXPECT_EQ(ini("ViewSetting", "Font"), face);
  EXPECT_EQ(form.BodyView->FontName(), face);
  form.ActionViewZoom->trigger();
  // The same command works as a switch: the first trigger hides the list panel and the second
  // brings it back.
  EXPECT_FALSE(form.ListPanel->isVisible());
  form.ActionViewZoom->trigger();
  EXPECT_TRUE(form.ListPanel->isVisible());
  // Pop-up enabling: the list's commands need a row; a fixed folder keeps its name, the account takes no folder.
  form.ListView->clearSelection();
  form.ListPopupPopup();
  EXPECT_FALSE(form.ActionNoReaded->isEnabled());
  Click(0);
  form.ListPopupPopup();
  EXPECT_TRUE(form.ActionNoReaded->isEnabled());
  // The inbox is still the tree's current item here, so these three checks are for a fixed folder.
  form.TreePopupPopup();
  EXPECT_TRUE(form.ActionNewFolder->isEnabled());
  EXPECT_FALSE(form.ActionFolderNameChange->isEnabled());
  EXPECT_FALSE(form.ActionFolderDelete->isEnabled());
  // Changing the current item is enough for the popup; the account does not have to be opened
  // first.
  form.TreeView->setCurrentItem(form.TreeView->topLevelItem(0));
  form.TreePopupPopup();
  EXPECT_FALSE(form.ActionNewFolder->isEnabled());
  EXPECT_TRUE(form.ActionFolderNameChange->isEnabled());
  EXPECT_FALSE(form.ActionFolderDelete->isEnabled());
}

}  // namespace
