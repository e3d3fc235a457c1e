/*
 * Drives the main window of a mail program through its widgets, actions and timers, and checks the
 * results in the widgets, in the settings file and on disk. Most tests share a fixture: a
 * temporary data root is filled with settings and account directories, then Open builds the form
 * on it with a fake tray icon in place of the real one. The settings must be on disk before Open,
 * and loops that build several forms reset form_ after each one. The last test stands apart: it
 * runs the real program as a child process and ends it with a signal.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "app/ui/ImageLists.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "editor/MailHighlighter.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "widgets/FontNameComboBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"
#include "widgets/TrayIcon.h"
#include "tests/support/HangGuard.h"
#include "tests/support/QtTestMain.h"
#include "tests/support/StatusBarPanels.h"

using tv::Q8;

namespace {

// Stands in for the desktop's tray and records what the form asks of it. The form owns the object;
// the fixture keeps a plain pointer to flip Available and read the fields back.
class FakeTray : public tv::TrayBackend {
public:
  bool Available = true;
  bool Shown = false;
  QMenu* Menu = nullptr;
  QString Tip;
  bool IsAvailable() const override { return Available; }
  void SetIcon(const QIcon&) override {}
  void SetToolTip(const QString& tip) override { Tip = tip; }
  void SetContextMenu(QMenu* menu) override { Menu = menu; }
  // Takes Available at the time of the call, so a test may change it after the form is built. With
  // Available false the icon stays unshown, and IsShown tells the form so.
  void Show() override { Shown = Available; }
  void Hide() override { Shown = false; }
  bool IsShown() const override { return Shown; }
};

// A data root in a temporary directory with an optional program settings file.
class MainFormTest : public ::testing::Test {
protected:
  // The map orders its keys by pointer, not by text, so the write order is arbitrary and a test
  // must not rely on it. A key should be listed once: equal texts at different addresses would
  // count as two entries.
  void WriteIni(const std::map<std::pair<const char*, const char*>, AnsiString>& values) {
    tv::IniFile ini(IniPath());
    for (const auto& [key, value] : values) ini.WriteString(key.first, key.second, value);
    ini.Save();
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString IniPath() const { return Root() + "/tarvo.ini"; }

  // Builds the form and, unless told otherwise, shows it and waits until it is exposed. Pass false
  // when the state before the first show matters or no window is needed. The assignment would
  // destroy a former form only after the new one is built, so loops reset form_ first and the two
  // never share a data root.
  TTarvoVoskMainForm& Open(bool show = true) {
    auto tray = std::make_unique<FakeTray>();
    // Taken before the move, which leaves the local pointer null. It is good only as long as form_
    // lives.
    tray_ = tray.get();
    form_ = std::make_unique<TTarvoVoskMainForm>(Root(), std::move(tray));
    if (show) {
      form_->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    return *form_;
  }
  // An account directory with its account file; extra folders below it ("送信フォルダ/sub").
  void MakeAccount(const char* name, std::initializer_list<const char8_t*> folders = {}) {
    // The directory and the file in it carry the same name, which is what marks an account: a
    // directory without such a file is not listed. A failed ASSERT here leaves only this helper,
    // and the calling test goes on.
    const AnsiString dir = Root() + "/" + name;
    ASSERT_TRUE(tv::ForceDirectories(dir));
    ASSERT_TRUE(tv::WriteFileBytes(dir + "/" + name + ".ini", "[Mail]\r\nPOP3=\r\n"));
    for (const char8_t* f : folders) ASSERT_TRUE(tv::ForceDirectories(dir + "/" + tv::Sjis(f)));
  }
  // The tree item reached by node texts from the account down.
  QTreeWidgetItem* Item(std::initializer_list<const char8_t*> path) {
    // Null stands for the invisible root, so the first text is looked up among the top-level items
    // and each later one among the children of the last match. The first item with an equal text
    // wins. A text that is not found, or an empty path, gives null.
    QTreeWidgetItem* found = nullptr;
    for (const char8_t* text : path) {
      QTreeWidgetItem* next = nullptr;
      const int n = found ? found->childCount() : form_->TreeView->topLevelItemCount();
      for (int i = 0; i < n && !next; ++i) {
        QTreeWidgetItem* c = found ? found->child(i) : form_->TreeView->topLevelItem(i);
        if (c->text(0) == Q8(text)) next = c;
      }
      if (!next) return nullptr;
      found = next;
    }
    return found;
  }
  // Selects a node as the user would and waits for the opening after the change delay.
  void Select(std::initializer_list<const char8_t*> path, const QString& caption) {
    // The window title is the sign that the opening is done, since it changes only when the delay
    // has run out. If the title already reads as expected the wait ends at once, so a test should
    // not select the node that is open.
    QTreeWidgetItem* item = Item(path);
    ASSERT_NE(item, nullptr);
    form_->TreeView->setCurrentItem(item);
    const QString title = Q8(u8"TARVO☆VOSK [") + caption + "]";
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->windowTitle() == title; }, tvtest::kHangGuardMs))
        << form_->windowTitle().toStdString();
  }
  // A receive or send started by a test of the commands stops at its settings check: no password prompt, no
  // outbox dialog, no job, and the transfer commands stay enabled.
  void StopReceiveAtSettings(TTarvoVoskMainForm& form) {
    // Needs an open form, whose current account it keeps; "R" is used only if there is none. The
    // account file is replaced as a whole by one whose two port values are not numbers.
    if (form.AppData->UserName().empty()) form.AppData->SetUserName("R");
    const AnsiString user = form.AppData->UserName();
    ASSERT_TRUE(tv::ForceDirectories(Root() + "/" + user));
    ASSERT_TRUE(tv::WriteFileBytes(Root() + "/" + user + "/" + user + ".ini",
                                   "[Mail]\r\nPopPort=none\r\nSMTPPORT=none\r\n"));
  }
  // Qt delivers window shortcuts only to the active window, so being visible is not enough before
  // keys are sent.
  void Activate(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }

  // Declared before form_ and so destroyed after it: the form is gone before its data root is
  // deleted.
  QTemporaryDir dir_;
  // Borrowed from form_; dangling once form_ is reset, until the next Open sets it again.
  FakeTray* tray_ = nullptr;
  std::unique_ptr<TTarvoVoskMainForm> form_;
};

}  // namespace

TEST_F(MainFormTest, StartMakesTheWorkDirectoriesAndTheFixedParts) {
  TTarvoVoskMainForm& form = Open();
  for (const char* dir : {"/work", "/work/temp", "/work/Attach", "/temp"})
    EXPECT_TRUE(tv::DirectoryExists(Root() + dir)) << dir;
  EXPECT_TRUE(form.windowTitle().startsWith(Q8(u8"TARVO☆VOSK")));
  EXPECT_EQ(form.minimumSize(), QSize(640, 480));
  EXPECT_EQ(form.Actions().size(), 76u);
  const QList<QToolBar*> bars = form.findChildren<QToolBar*>();
  // The list is compared in order, so adding, renaming or reordering a toolbar in the form needs a
  // change here too.
  QStringList names;
  for (QToolBar* b : bars) names << b->objectName();
  EXPECT_EQ(names, QStringList({"EditToolBar", "MailToolBar", "FilterToolBar", "AaddressToolBar", "DeleteToolBar",
                                "Message", "Message2"}));
  const QList<QLabel*> panels = {form.StatusPanels.begin(), form.StatusPanels.end()};
  EXPECT_EQ(panels[1]->width(), 60);
  EXPECT_EQ(panels[3]->width(), 200);
  EXPECT_GT(panels[0]->width(), 0);
  EXPECT_TRUE(tvtest::SideBySide(panels));
  EXPECT_EQ(tray_->Tip, Q8(u8"TARVO☆VOSK"));
  EXPECT_FALSE(tray_->Shown) << "the icon shows only while minimised";
}

TEST_F(MainFormTest, StartListsTheAccountsOrMakesAFirstOne) {
  const struct {
    // Prepare runs after the fresh directory is in place. The lambdas capture this and call Root()
    // only then, so they fill the new data root and not the previous one.
    const char* Name;
    std::function<void()> Prepare;
    QStringList Accounts;
  } cases[] = {
      {"empty root", [] {}, {"NewUser00"}},
      {"NewUser00 without its ini", [this] { ASSERT_TRUE(tv::ForceDirectories(Root() + "/NewUser00")); },
       {"NewUser01"}},
      {"accounts in name order",
       [this] {
         MakeAccount("zeta");
         MakeAccount("alpha");
         ASSERT_TRUE(tv::ForceDirectories(Root() + "/beta"));  // no account file: not an account
       },
       {"alpha", "zeta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // After the swap fresh holds the previous case's directory and deletes it at the end of the
    // round, while dir_ is a new empty one. Without this the accounts of one case would show up in
    // the next.
    QTemporaryDir fresh;
    std::swap(dir_, fresh);
    c.Prepare();
    TTarvoVoskMainForm& form = Open();
    QStringList accounts;
    for (int i = 0; i < form.TreeView->topLevelItemCount(); ++i) accounts << form.TreeView->topLevelItem(i)->text(0);
    EXPECT_EQ(accounts, c.Accounts);
    for (const QString& a : c.Accounts) EXPECT_TRUE(tv::FileExists(Root() + "/" + tv::FromQ(a) + "/" + tv::FromQ(a) + ".ini"));
    EXPECT_FALSE(tv::PathExists(Root() + "/NewUser00/NewUser01")) << "the new account lies beside the old directory";
    // The first account is current; no folder opens before the user picks one.
    QTreeWidgetItem* first = form.TreeView->topLevelItem(0);
    EXPECT_EQ(form.TreeView->currentItem(), first);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_EQ(form.AppData->UserName(), tv::FromQ(c.Accounts[0]));
    EXPECT_EQ(form.AppData->FolderDir(), Root() + "/" + tv::FromQ(c.Accounts[0]));
    EXPECT_EQ(form.AppData->AttachDir(), Root() + "/temp");
    // Opening a folder is put off by a timer, so a title read at once would prove nothing. After
    // the pause it still has no bracketed folder name.
    QTest::qWait(300);
    EXPECT_EQ(form.windowTitle(), Q8(u8"TARVO☆VOSK"));
    // The six fixed folders in order with their pictures, normal and selected.
    const struct {
      const char8_t* Text;
      // The picture in normal state; the selected one is the next index. 受信フォルダ thus uses 2 and 3,
      // and ごみ箱 12 and 13.
      int Image;
    } fixed[] = {{u8"受信フォルダ", 2}, {u8"送信済フォルダ", 4}, {u8"送信フォルダ", 6},
                 {u8"草稿フォルダ", 8}, {u8"検索フォルダ", 10}, {u8"ごみ箱", 12}};
    ASSERT_EQ(first->childCount(), 6);
    for (int i = 0; i < 6; ++i) {
      QTreeWidgetItem* child = first->child(i);
      EXPECT_EQ(child->text(0), Q8(fixed[i].Text));
      EXPECT_TRUE(tv::DirectoryExists(Root() + "/" + tv::FromQ(first->text(0)) + "/" + tv::Sjis(fixed[i].Text)));
      // Icons have no useful equality of their own, so both sides are rendered at 16 pixels and
      // compared as images.
      EXPECT_EQ(child->icon(0).pixmap(16, QIcon::Normal).toImage(), ImageListIcon(fixed[i].Image).pixmap(16).toImage());
      EXPECT_EQ(child->icon(0).pixmap(16, QIcon::Selected).toImage(),
                ImageListIcon(fixed[i].Image + 1).pixmap(16).toImage());
    }
    form_.reset();
  }
}

TEST_F(MainFormTest, SelectingAFolderShowsItsMailAfterTheChangeDelay) {
  MakeAccount("acct");
  const AnsiString inbox = Root() + "/acct/" + tv::Sjis(u8"受信フォルダ");
  ASSERT_TRUE(tv::ForceDirectories(inbox));
  // Builds a minimal mail whose subject also serves as its Message-ID. The extra text goes in as
  // further header lines, so it must end with a line break; an empty one adds nothing.
  auto mail = [](const char* subject, const char* extra) {
    return AnsiString("From: a@example.com\r\nSubject: ") + subject +
           "\r\nDate: Mon, 01 Jan 2024 10:00:00 +0900\r\nMessage-ID: <" + subject + "@x>\r\n" + extra +
           "\r\nbody\r\n";
  };
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/a.txt", mail("first", "")));
  // The status header marks this mail as read, the other two have none: hence 2 unread of 3 in the
  // status panels below.
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/b.txt", mail("second", "X-TV-Stat: R\r\n")));
  ASSERT_TRUE(tv::WriteFileBytes(inbox + "/c.txt", mail("third", "")));
  WriteIni({{{"TreeSetting", "ChangeDelay"}, "150"}});
  TTarvoVoskMainForm& form = Open();
  // Opening a folder must clear this panel, which a panel that was empty from the start could not
  // show.
  form.SetStatusText(3, "stale");
  // Set directly and not through Select, which would wait for the opening. No event loop runs
  // between here and the next checks, so the timer cannot fire before them.
  form.TreeView->setCurrentItem(Item({u8"acct", u8"受信フォルダ"}));
  EXPECT_EQ(form.ListModel->rowCount(), 0) << "the folder opens only after the change delay";
  EXPECT_TRUE(form.TreeChangeTimer->isActive());
  EXPECT_EQ(form.TreeChangeTimer->interval(), 150);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.windowTitle() == Q8(u8"TARVO☆VOSK [acct - 受信フォルダ]"); },
                              tvtest::kHangGuardMs));
  ASSERT_EQ(form.ListView->model()->rowCount(), 3);
  const QAbstractItemModel& m = *form.ListView->model();
  // Row 1 is the second file by name. Column 0 holds the subject and column 4 the file name.
  EXPECT_EQ(m.data(m.index(1, 0)).toString(), "second");
  EXPECT_EQ(m.data(m.index(1, 4)).toString(), "b.txt");
  EXPECT_EQ(m.data(m.index(0, 0), Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
            ImageListIcon(16).pixmap(16).toImage());
  EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), Q8(u8"Subject (件名)"));
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 2"));
  EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : 3"));
  EXPECT_EQ(form.StatusText(3), "");
  EXPECT_EQ(form.AppData->FolderDir(), inbox);
  EXPECT_TRUE(tv::FileExists(inbox + "/index.dat")) << "no default sort: the index is rewritten";

  form.BodyView->Lines().SetTextStr("old body");
  // An account node holds no mail itself: selecting it must empty the list, the counters and the
  // message body, and move the current directory up from the folder to the account.
  Select({u8"acct"}, "acct");
  EXPECT_EQ(form.ListView->model()->rowCount(), 0);
  EXPECT_EQ(form.StatusText(1), Q8(u8"未読 : 0"));
  EXPECT_EQ(form.StatusText(2), Q8(u8"総数 : 0"));
  EXPECT_EQ(form.BodyView->Lines().GetTextStr(), "");
  EXPECT_EQ(form.AppData->FolderDir(), Root() + "/acct");
}

TEST_F(MainFormTest, ViewersAreReadOnlyEditorsWithTheMailHighlighter) {
  TTarvoVoskMainForm& form = Open();
  ASSERT_NE(form.MailF, nullptr);
  const struct {
    TTextEditorEx* Viewer;
    THighlighter* Highlighter;
    QMenu* Popup;
    TScrollStyle ScrollBars;
  } cases[] = {
      // The viewers' scroll bars come from ViewSetting: none on a fresh data root.
      {form.BodyView, form.MailF.get(), form.MesViewPopup, ssNone},
      {form.HeadView, form.MailF.get(), form.MesViewPopup, ssNone},
      {form.HeadMemo, nullptr, form.HeaderPopup, ssNone},
  };
  const AnsiString text = tv::Sjis(u8"本文\r\nhttp://example.jp/\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Viewer->objectName().toStdString());
    EXPECT_TRUE(c.Viewer->ReadOnly());
    // The two message viewers share one highlighter owned by the form, while the header memo has
    // none and its own popup menu.
    EXPECT_EQ(c.Viewer->Highlighter(), c.Highlighter);
    EXPECT_EQ(c.Viewer->ScrollBars(), c.ScrollBars);
    const QPoint at(5, 5);
    // The event goes to the viewport, the child widget that receives the mouse in a scroll area.
    // It carries both the local and the global position, as a real right click does.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, c.Viewer->viewport()->mapToGlobal(at));
    QApplication::sendEvent(c.Viewer->viewport(), &menuEvent);
    EXPECT_TRUE(c.Popup->isVisible());
    c.Popup->hide();
    // CP932 in, CP932 out; typing and pasting leave the text alone.
    c.Viewer->Lines().SetTextStr(text);
    // The program may still set the text, as done just above; only the user's input is refused.
    // Inserting characters, breaking a line and deleting are tried one by one, and the text is
    // compared byte for byte afterwards.
    QTest::keyClicks(c.Viewer, "xy");
    QTest::keyClick(c.Viewer, Qt::Key_Return);
    QTest::keyClick(c.Viewer, Qt::Key_Delete);
    EXPECT_EQ(c.Viewer->Lines().GetTextStr(), text);
    EXPECT_EQ(c.Viewer->Lines().Get(0), tv::Sjis(u8"本文"));
  }
  ASSERT_EQ(form.BodyView->VerticalLines().Count(), 1);
  EXPECT_EQ(form.BodyView->VerticalLines().Items(0).Position(), 72);
  // The viewers outlive the window body that frees the highlighter; they must have let go of it.
  form_.reset();
}

TEST_F(MainFormTest, MenusEnableByTheSelectedFolder) {
  MakeAccount("acct", {u8"送信フォルダ/sub"});
  // With no delay the folder opens as soon as the event loop runs, which keeps the many selections
  // below short.
  WriteIni({{{"TreeSetting", "ChangeDelay"}, "0"}});
  struct Expect {
    bool Compose, Delete, AllDelete, DustBoxClear, NewFolder, NameChange, FolderDelete, UserDelete;
    // One digit per action, in field order, so that a failure shows which action is off.
    [[nodiscard]] std::string Bits() const {
      // The row of 受信フォルダ gives 11101000 and the row of ごみ箱 00011000.
      std::string b;
      for (bool on : {Compose, Delete, AllDelete, DustBoxClear, NewFolder, NameChange, FolderDelete, UserDelete})
        b += on ? '1' : '0';
      return b;
    }
  };
  const struct {
    std::initializer_list<const char8_t*> Path;
    const char8_t* Caption;
    Expect Enabled;
  } cases[] = {
      {{u8"acct", u8"受信フォルダ"}, u8"acct - 受信フォルダ", {true, true, true, false, true, false, false, false}},
      {{u8"acct", u8"ごみ箱"}, u8"acct - ごみ箱", {false, false, false, true, true, false, false, false}},
      {{u8"acct", u8"送信フォルダ"}, u8"acct - 送信フォルダ", {false, true, true, false, true, false, false, false}},
      {{u8"acct", u8"送信フォルダ", u8"sub"}, u8"acct - 送信フォルダ - sub",
       {true, true, true, false, true, true, true, false}},
      {{u8"acct", u8"送信済フォルダ"}, u8"acct - 送信済フォルダ", {false, true, true, false, true, false, false, false}},
      // An account node composes whatever folder was visited before.
      {{u8"acct"}, u8"acct", {true, true, true, false, false, true, false, true}},
  };
  TTarvoVoskMainForm& form = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(tv::FromQ(Q8(c.Caption)));
    // The opposite state first, so that nothing passes by staying as it was.
    form.ActionMailDelete->setEnabled(!c.Enabled.Delete);
    form.ActionUserDelete->setEnabled(!c.Enabled.UserDelete);
    Select(c.Path, Q8(c.Caption));
    // For a folder the delete command must be right as soon as it is open, before a menu is shown.
    // For the account node it is checked only after the menu signals below.
    if (c.Path.size() > 1) {
      EXPECT_EQ(form.ActionMailDelete->isEnabled(), c.Enabled.Delete) << "after opening";
    }
    // The form works out most of the states when a menu is about to show. Emitting the signal by
    // hand runs that code without popping up the menu.
    emit form.MM_Par_File->aboutToShow();
    emit form.MM_Par_Folder->aboutToShow();
    // Filled by position, so the actions must stand in the field order of Expect; a swap would
    // compile and compare the wrong pair.
    const Expect got{form.ActionNewMail->isEnabled(),        form.ActionMailDelete->isEnabled(),
                     form.ActionALLDelete->isEnabled(),      form.ActionDustBoxClear->isEnabled(),
                     form.ActionNewFolder->isEnabled(),      form.ActionFolderNameChange->isEnabled(),
                     form.ActionFolderDelete->isEnabled(),   form.ActionUserDelete->isEnabled()};
    EXPECT_EQ(got.Bits(), c.Enabled.Bits());
    // These three have no digit of their own, because they must follow the compose state in each
    // row.
    for (QAction* a : {form.ActionMailReply, form.ActionMailTransport, form.ActionMailFrom})
      EXPECT_EQ(a->isEnabled(), c.Enabled.Compose) << a->objectName().toStdString();
  }
}

TEST_F(MainFormTest, ColoursComeFromTheSettings) {
  // Colour values are stored as 0x00BBGGRR with red in the lowest byte. $000000FF is therefore
  // red, QColor(255, 0, 0), and the decimal 16711680 is 0xFF0000, the same blue as clBlue. Names,
  // hexadecimal and decimal forms are each covered once or more.
  WriteIni({{{"ListSetting", "Color"}, "clYellow"},
            {{"TreeSetting", "FontColor"}, "$000000FF"},
            {{"TreeSetting", "Color"}, "clSilver"},
            {{"TreeSetting", "Int"}, "clBlue"},
            {{"ViewHead", "Lv3"}, "16711680"}});
  TTarvoVoskMainForm& form = Open();
  EXPECT_EQ(form.ListView->palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_EQ(form.TreeView->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(form.TreeView->palette().color(QPalette::Base), QColor(192, 192, 192));
  EXPECT_EQ(form.TreeUnreadColor, 0xFF0000);
  EXPECT_EQ(form.HeadMemo->Color, 0xFF0000);
}

TEST_F(MainFormTest, EveryShortcutTriggersItsOwnActionOnce) {
  TTarvoVoskMainForm& form = Open();
  StopReceiveAtSettings(form);
  Activate(form);
  std::map<QAction*, int> fired;
  for (QAction* a : form.Actions()) QObject::connect(a, &QAction::triggered, [&fired, a] { ++fired[a]; });
  // F1 opens no browser here.
  tv::SetHelpBrowserForTests([](const AnsiString&) { return true; });
  // Restores the browser hook in its destructor, so it is also undone when a failed ASSERT leaves
  // the test early. The hook is shared by the whole program and would otherwise reach later tests.
  struct NoBrowser {
    ~NoBrowser() { tv::SetHelpBrowserForTests({}); }
  } noBrowser;
  tv::DialogScript noDialogs;  // modal dialogs (F8's folder properties) answer Cancel at once
  form.ActionSpaceScroll->setChecked(true);  // the page actions are enabled only with it
  // Normally the view menu sets these two when it opens. No menu is opened here, so they are
  // switched on by hand; a disabled action would ignore its key.
  form.ActionPageUp->setEnabled(true);
  form.ActionPageDown->setEnabled(true);
  form.TreeView->setFocus();
  int checked = 0;
  for (QAction* a : form.Actions()) {
    // The address book's command stays off until its window exists.
    if (a->shortcut().isEmpty() || a == form.ActionAddressEditShow) continue;
    ++checked;
    fired.clear();
    // Only the first key combination of the sequence is sent, so a shortcut of several strokes
    // would not fire here.
    const QKeyCombination key = a->shortcut()[0];
    // An action may move the focus, so the target is looked up anew for each key. The form itself
    // serves when no widget has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, key.key(),
                    key.keyboardModifiers());
    // Reading fired[a] inserts an entry with 0 if the action did not run. The size is therefore at
    // least 1 on the next line, and more than 1 means that a different action ran as well.
    EXPECT_EQ(fired[a], 1) << a->objectName().toStdString();
    EXPECT_EQ(fired.size(), 1u) << a->objectName().toStdString() << " also fired another action";
    if (!form.isVisible()) Activate(form);  // Alt+F4 closes
  }
  // Keeps the loop from passing by skipping actions. Adding or removing a shortcut in the form
  // changes this number.
  EXPECT_EQ(checked, 21);

  // Another top-level window of the program is active: the main window's shortcuts stay out of it.
  QWidget other;
  Activate(other);
  fired.clear();
  QTest::keyClick(&other, Qt::Key_F3);
  EXPECT_TRUE(fired.empty());
}

TEST_F(MainFormTest, HintsReachPanelZero) {
  TTarvoVoskMainForm& form = Open();
  // Emits the hover signal that a menu sends when the pointer rests on an item, without opening
  // the menu.
  form.ActionMailSend->hover();
  EXPECT_EQ(form.StatusText(0), Q8(u8"メールを送信する"));
  // From a tool button under the pointer.
  QWidget* button = form.DeleteToolBar->widgetForAction(form.ActionMailDelete);
  ASSERT_NE(button, nullptr);
  // A tool button gets no hover signal from a menu; the form has to react to the pointer entering
  // the widget, which this event imitates.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(form.StatusText(0), Q8(u8"メールをごみ箱に捨てます"));
  // An item shown under another caption carries the action's hint.
  for (QAction* item : form.TrayMenu->actions())
    if (item->text().startsWith(Q8(u8"アドレス帳の編集"))) item->hover();
  EXPECT_EQ(form.StatusText(0), Q8(u8"アドレス帳の編集"));
}

TEST_F(MainFormTest, EachMenuUsesAnAcceleratorLetterOnce) {
  TTarvoVoskMainForm& form = Open();
  // Held in a std::function so that the lambda can call itself for submenus. Each call has its own
  // map, because a letter need only be unique among the items of one menu.
  std::function<void(const QMenu&)> check = [&](const QMenu& menu) {
    std::map<QChar, QString> seen;
    for (const QAction* a : menu.actions()) {
      if (a->menu()) check(*a->menu());
      const QString text = a->text();
      const qsizetype amp = text.indexOf('&');
      // Skips captions without an accelerator and those where the ampersand is the last character
      // and has no letter after it.
      if (amp < 0 || amp + 1 >= text.size()) continue;
      // Qt ignores case in accelerators, so x and X would clash.
      const QChar letter = text[amp + 1].toUpper();
      // On a repeated letter emplace leaves the map alone and returns the earlier entry, which
      // lets the message name both captions.
      const auto [at, fresh] = seen.emplace(letter, text);
      EXPECT_TRUE(fresh) << menu.title().toStdString() << ": " << text.toStdString() << " and "
                         << at->second.toStdString();
    }
  };
  for (const QAction* top : form.menuBar()->actions())
    if (top->menu()) check(*top->menu());
}

TEST_F(MainFormTest, ItemsShownUnderAnotherCaptionFollowTheirAction) {
  TTarvoVoskMainForm& form = Open(false);
  QAction* quit = nullptr;
  for (QAction* item : form.TrayMenu->actions())
    if (item->text().startsWith(Q8(u8"終了 (&X)"))) quit = item;
  ASSERT_NE(quit, nullptr);
  // The item is a separate QAction. Qt treats a key registered twice in one window as ambiguous
  // and triggers neither, so the key appears only in the caption text.
  EXPECT_TRUE(quit->shortcut().isEmpty()) << "Alt+F4 must stay registered once";
  EXPECT_TRUE(quit->text().endsWith("Alt+F4"));
  int closes = 0;
  QObject::connect(form.ActionClose, &QAction::triggered, [&] { ++closes; });
  // Disabled first and then enabled again, so that both changes are seen to pass from the action
  // to the item; trigger would do nothing on a disabled item.
  form.ActionClose->setEnabled(false);
  EXPECT_FALSE(quit->isEnabled());
  form.ActionClose->setEnabled(true);
  quit->trigger();
  EXPECT_EQ(closes, 1);
}

TEST_F(MainFormTest, GeometryFollowsShowSetting) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const struct {
    const char* Setting;
    QSize Size;
    // (-2, -2) means that the position must be what it was before the window was shown.
    QPoint Pos;  // (-1, -1): centred
    bool Maximized;
    const char* ClosedMaximized = "0";
  } cases[] = {
      {"0", {640, 480}, {-1, -1}, false},  // 640 x 400 raised to the minimum height
      {"1", {700, 500}, {10, 20}, true},
      {"2", {700, 500}, {10, 20}, false},
      {"2", {700, 500}, {10, 20}, true, "1"},  // closed maximized: maximized over the normal bounds
      {"3", {660, 490}, {-1, -1}, false},  // no UserLeft/UserTop: centred
      {"7", {774, 568}, {-2, -2}, false},  // design size, position untouched
      {"x", {640, 480}, {-1, -1}, false},  // malformed: as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    // The stored bounds are the same in each round; only ShowSetting and Maximized differ. The
    // size and place expected thus show which of the stored groups the form used.
    WriteIni({{{"Reader", "ShowSetting"}, c.Setting},
              {{"Reader", "Width"}, "700"},
              {{"Reader", "Height"}, "500"},
              {{"Reader", "Left"}, "10"},
              {{"Reader", "Top"}, "20"},
              {{"Reader", "UserWidth"}, "660"},
              {{"Reader", "UserHeight"}, "490"},
              {{"Reader", "Maximized"}, c.ClosedMaximized}});
    TTarvoVoskMainForm& form = Open(false);
    const QPoint before = form.pos();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.isMaximized(), c.Maximized);
    // While maximized, geometry() is the area of the enlarged window, so the bounds to return to
    // are read from normalGeometry().
    const QRect normal = c.Maximized ? form.normalGeometry() : form.geometry();
    EXPECT_EQ(normal.size(), c.Size);
    // The two halves are taken separately: on a screen of 1920 x 1080 a window of 640 x 480 stands
    // at 960 - 320 = 640 and 540 - 240 = 300.
    if (c.Pos == QPoint(-1, -1))
      EXPECT_EQ(form.pos(), QPoint(screen.width() / 2 - c.Size.width() / 2, screen.height() / 2 - c.Size.height() / 2));
    else if (c.Pos == QPoint(-2, -2))
      EXPECT_EQ(form.pos(), before);
    else
      EXPECT_EQ(normal.topLeft(), c.Pos);  // the window's own rectangle, without the frame
    form_.reset();
  }
}

TEST_F(MainFormTest, ClosingWhileMaximizedWritesTheNormalBounds) {
  WriteIni({{{"Reader", "ShowSetting"}, "1"},
            {{"Reader", "Width"}, "700"},
            {{"Reader", "Height"}, "520"},
            {{"Reader", "Left"}, "30"},
            {{"Reader", "Top"}, "40"},
            {{"Reader", "SplitterLock"}, "1"}});
  TTarvoVoskMainForm& form = Open();
  ASSERT_TRUE(form.isMaximized());
  form.SetTreePanelWidth(210);
  form.SetViewPanelHeight(150);
  // Read back after setting, since the splitter may grant another size than was asked for. The
  // file must hold what was really on the screen.
  const int tree = form.TreePanelWidth();
  const int view = form.ViewPanelHeight();
  // The whole layout in one durable rewrite of the settings file: the close waits for no more than one.
  int rewrites = 0;
  // Used only as a counter: returning false lets each file operation go through. A rename onto the
  // settings file is the last step of a rewrite, so renames are what is counted.
  tv::SetFileFaultForTests([&](tv::FileOp op, const AnsiString& path) {
    if (op == tv::FileOp::Rename && path == IniPath()) ++rewrites;
    return false;
  });
  form.ActionClose->trigger();
  // The hook refers to a local counter and must be gone before the test ends.
  tv::SetFileFaultForTests({});
  EXPECT_EQ(rewrites, 1);
  EXPECT_FALSE(form.isVisible());
  const tv::IniFile ini(IniPath());
  EXPECT_EQ(ini.ReadInteger("Reader", "Width", 0), 700);
  EXPECT_EQ(ini.ReadInteger("Reader", "Height", 0), 520);
  EXPECT_EQ(ini.ReadInteger("Reader", "Left", 0), 30);
  EXPECT_EQ(ini.ReadInteger("Reader", "Top", 0), 40);
  EXPECT_EQ(ini.ReadInteger("Reader", "TreeWidth", 0), tree);
  EXPECT_EQ(ini.ReadInteger("Reader", "ListHeight", 0), view);
  EXPECT_EQ(tree, 210);
}

// Maximized or minimized by the user and closed so, the window writes the bounds it had in normal state, also when
// the state change is reported before the maximized size (as this platform and some window managers do).
TEST_F(MainFormTest, ClosingMaximizedOrMinimizedKeepsTheLastNormalBounds) {
  const struct {
    const char* Name;
    QSize ResizedTo;  // by hand before the state changes; empty: not resized
    Qt::WindowState State;
    QRect Written;
  } cases[] = {
      {"maximized", {}, Qt::WindowMaximized, {100, 80, 760, 560}},
      {"resized-then-maximized", {700, 500}, Qt::WindowMaximized, {100, 80, 700, 500}},
      {"minimized", {}, Qt::WindowMinimized, {100, 80, 760, 560}},
      {"resized-then-minimized", {700, 500}, Qt::WindowMinimized, {100, 80, 700, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteIni({{{"Reader", "ShowSetting"}, "2"},
              {{"Reader", "Left"}, "100"},
              {{"Reader", "Top"}, "80"},
              {{"Reader", "Width"}, "760"},
              {{"Reader", "Height"}, "560"},
              {{"Reader", "Maximized"}, "0"}});
    TTarvoVoskMainForm& form = Open();
    ASSERT_EQ(form.geometry(), QRect(100, 80, 760, 560));
    // A default QSize is -1 x -1 and so not valid, which marks the rows without a resize.
    if (c.ResizedTo.isValid()) {
      form.resize(c.ResizedTo);
      ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == c.ResizedTo; }, tvtest::kHangGuardMs));
    }
    form.setWindowState(c.State);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.windowState() == c.State; }, tvtest::kHangGuardMs));
    // The state can change before the size does. Waiting until the window is wider than its normal
    // bounds makes sure that the close happens at the enlarged size, the case in which wrong
    // bounds could be written.
    if (c.State == Qt::WindowMaximized) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return form.width() > c.Written.width(); }, tvtest::kHangGuardMs));
    }
    form.ActionClose->trigger();
    const tv::IniFile ini(IniPath());
    // Joins the four numbers, as in "100,80 700x500", so that one failure shows the whole
    // rectangle.
    const auto text = [](int x, int y, int w, int h) {
      return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
    };
    EXPECT_EQ(text(ini.ReadInteger("Reader", "Left", -1), ini.ReadInteger("Reader", "Top", -1),
                   ini.ReadInteger("Reader", "Width", -1), ini.ReadInteger("Reader", "Height", -1)),
              text(c.Written.x(), c.Written.y(), c.Written.width(), c.Written.height()));
    // A minimized window must not be stored as maximized, or the next start would open it
    // enlarged.
    EXPECT_EQ(ini.ReadBool("Reader", "Maximized", false), c.State == Qt::WindowMaximized);
    form_.reset();
  }
}

TEST_F(MainFormTest, ResizeRecomputesThePanesUnlessLocked) {
  const struct {
    const char* Lock;
    const char* HPercent;
    const char* VPercent;
    QSize Size;
    int Tree;  // -1: left as it was
    // Both sizes are percentages of the window with the fraction dropped: 30 % of 700 is 210, 30 %
    // of 560 is 168, and 1 % of 560 is 5.6, taken as 5. A negative percentage is carried through,
    // -40 % of 560 being -224.
    int List;  // -1: left as it was; else before subtracting the tool and status bars
  } cases[] = {
      {"0", "30", "30", {700, 560}, 210, 168},
      {"0", "50", "1", {700, 560}, 350, 5},   // below the list minimum: 20
      {"0", "10", "-40", {700, 560}, 70, -224},  // negative: 20
      {"1", "50", "50", {700, 560}, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.HPercent) + "/" + c.VPercent + " lock " + c.Lock);
    WriteIni({{{"Reader", "SplitterLock"}, c.Lock}, {{"Reader", "HSplitterP"}, c.HPercent},
              {{"Reader", "VSplitterP"}, c.VPercent}, {{"Reader", "ShowSetting"}, "2"},
              {{"Reader", "TreeWidth"}, "123"}, {{"Reader", "ListHeight"}, "200"}});
    TTarvoVoskMainForm& form = Open();
    const int treeBefore = form.TreePanelWidth();
    const int viewBefore = form.ViewPanelHeight();
    const int widthBefore = form.width(), panelBefore = form.StatusPanels[0]->width();
    form.resize(c.Size);
    QApplication::processEvents();
    if (c.Tree < 0) {
      // Locked: the tree and the message view (whose height is stored) keep their sizes.
      EXPECT_EQ(form.TreePanelWidth(), treeBefore);
      EXPECT_EQ(form.ViewPanelHeight(), viewBefore);
    } else {
      EXPECT_EQ(form.TreePanelWidth(), c.Tree);
      // The list shares its height with the tool bars and the status bar of 20. With bars of 80 in
      // all, 168 would leave 88, while 5 and -224 fall below the minimum and give 20.
      const int bars = form.ControlBarHeight() + 20;
      EXPECT_EQ(form.ListPanelHeight(), std::max(20, c.List - bars));
    }
    // Status panel 0 takes what the window gains or loses.
    EXPECT_EQ(form.StatusPanels[0]->width() - panelBefore, c.Size.width() - widthBefore);
    EXPECT_TRUE(tvtest::SideBySide(form.StatusPanels));
    form_.reset();
  }
}

TEST_F(MainFormTest, MalformedSettingsGiveTheDefaults) {
  WriteIni({{{"ListSetting", "Color"}, "clFoo"},
            {{"Reader", "TreeWidth"}, "abc"},
            {{"Reader", "ShowSetting"}, "x"},
            {{"Reader", "SplitterLock"}, "1"},
            {{"TreeSetting", "Size"}, "big"},
            {{"TreeSetting", "ChangeDelay"}, "soon"},
            {{"ViewOption", "DefaultSort"}, "?"},
            {{"TreeSetting", "FontColor"}, "clNope"},
            {{"TreeSetting", "Color"}, ""},
            {{"TreeSetting", "Int"}, "red"},
            {{"ViewHead", "Lv3"}, "$GG"}});
  TTarvoVoskMainForm& form = Open();
  // The splitter is locked in the settings above, so a resize does not work out the pane from a
  // percentage, and 180 is what an unreadable TreeWidth falls back to.
  EXPECT_EQ(form.TreePanelWidth(), 180);
  EXPECT_EQ(form.size(), QSize(640, 480));
  EXPECT_EQ(form.TreeView->font().pointSize(), 10);
  // Sort key and direction are two separate groups, so one unreadable setting leads to a checked
  // default in both.
  EXPECT_TRUE(form.ActionDefSortNil->isChecked());
  EXPECT_TRUE(form.ActionDefSortAToZ->isChecked());
  EXPECT_EQ(form.FontBox->Value(), tv::Sjis(u8"ＭＳ ゴシック"));
  EXPECT_EQ(form.ListView->palette().color(QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(form.TreeView->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(form.TreeView->palette().color(QPalette::Base), QColor(255, 255, 255));
  // Red in the 0x00BBGGRR order of TColor.
  EXPECT_EQ(form.TreeUnreadColor, 0x0000FF);
  EXPECT_EQ(form.HeadMemo->Color, static_cast<TColor>(0x80000005u)) << "no Header section: the window colour";
}

TEST_F(MainFormTest, ViewMenuEnablesPagingWithSpaceScroll) {
  TTarvoVoskMainForm& form = Open();
  // On first and off second, so that both changes are seen and neither passes because of the
  // initial state.
  for (bool on : {true, false}) {
    form.ActionSpaceScroll->setChecked(on);
    emit form.MM_Par_Show->aboutToShow();
    EXPECT_EQ(form.ActionPageUp->isEnabled(), on);
    EXPECT_EQ(form.ActionPageDown->isEnabled(), on);
  }
}

TEST_F(MainFormTest, DefaultSortActionsAreExclusiveGroups) {
  TTarvoVoskMainForm& form = Open(false);
  form.ActionDefSortFrom->trigger();
  form.ActionDefSortSubject->trigger();
  // The action was triggered first and must have been unchecked by the second one of its group.
  EXPECT_FALSE(form.ActionDefSortFrom->isChecked());
  EXPECT_TRUE(form.ActionDefSortSubject->isChecked());
  form.ActionDefSortZtoA->trigger();
  EXPECT_FALSE(form.ActionDefSortAToZ->isChecked());
  EXPECT_TRUE(form.ActionDefSortSubject->isChecked()) << "the two groups are independent";
}

TEST_F(MainFormTest, MinimisingGoesToTheTrayOnlyWhenTheIconIsPlaced) {
  for (bool available : {false, true}) {
    SCOPED_TRACE(available);
    TTarvoVoskMainForm& form = Open();
    // Set after the form is built, because the fake reads it only when the icon is to be shown.
    tray_->Available = available;
    form.showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(tray_->Shown, available);
    // Qt counts a minimized window as visible, so hidden here means that the form really withdrew
    // it in favour of the icon.
    EXPECT_EQ(form.isVisible(), !available) << "without an icon the window stays reachable";
    // Must bring the window back from both states: hidden behind the tray icon, and merely
    // minimized.
    form.ActionTrayRestore->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_FALSE(tray_->Shown);
    form_.reset();
  }
}

TEST_F(MainFormTest, TrayDoubleClickRunsTheConfiguredCommand) {
  const struct {
    const char* Setting;
    // A pointer to member, because the table is built before any form exists and each round has a
    // form of its own. 5 has no command assigned and behaves like 0.
    QAction* TTarvoVoskMainForm::*Action;  // nullptr: restore
  } cases[] = {
      {"0", nullptr},
      {"1", &TTarvoVoskMainForm::ActionMailReceve},
      {"2", &TTarvoVoskMainForm::ActionMailSend},
      {"3", &TTarvoVoskMainForm::ActionMailSendToReceve},
      {"5", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    WriteIni({{{"TraySetting", "DoubleClick"}, c.Setting}});
    TTarvoVoskMainForm& form = Open();
    StopReceiveAtSettings(form);
    std::map<QAction*, int> fired;
    for (QAction* a : form.Actions()) QObject::connect(a, &QAction::triggered, [&fired, a] { ++fired[a]; });
    form.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(tray_->Shown);
    ASSERT_FALSE(form.isVisible());
    ASSERT_TRUE(tray_->OnActivated);
    // Calls the handler that the form installed on its tray, in place of a real double click.
    tray_->OnActivated(tv::TrayActivation::DoubleClick);
    QApplication::processEvents();
    if (c.Action) {
      // One entry in all: the combined command for 3 must not trigger the separate send and
      // receive actions as well.
      EXPECT_EQ(fired.size(), 1u);
      EXPECT_EQ(fired[form.*(c.Action)], 1);
      EXPECT_FALSE(form.isVisible());
    } else {
      EXPECT_TRUE(fired.empty());
      EXPECT_TRUE(form.isVisible());
      EXPECT_FALSE(tray_->Shown);
    }
    // The connected lambdas refer to fired, so the form has to go before the map leaves its scope.
    form_.reset();
  }
}

TEST(Program, StartsAndClosesCleanly) {
  // A portable copy in a temporary directory: the tarvo.ini beside it keeps the data there.
  QTemporaryDir dir;
  const std::string exe = dir.path().toStdString() + "/tarvo";
  std::filesystem::copy_file(TARVO_PROGRAM, exe);
  std::ofstream(dir.path().toStdString() + "/tarvo.ini");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child only sets the platform plugin and replaces itself with the program. If that fails it
  // leaves by _exit, so that it neither continues the test run nor runs the parent's exit
  // handlers; the code 127 then fails the check below.
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The window is being built once its folders are there; the request to end waits until it can close it.
  const std::string work = dir.path().toStdString() + "/work/Attach";
  // Kept in a variable and checked only after the child has ended. An ASSERT here would return at
  // once and leave the process running.
  const bool started = tvtest::Eventually([&] { return std::filesystem::exists(work); });
  ::kill(pid, SIGTERM);
  int status = 0;
  // Polls without blocking, so a program that ignores the request cannot hang the test. It is then
  // killed, and the blocking wait collects it so that no zombie remains.
  if (!tvtest::Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }
  ASSERT_TRUE(started) << "the program did not start";
  // A process ended by the default action of SIGTERM counts as signalled, not as exited. This
  // therefore shows that the program handled the signal and returned by itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(work));
  // The file was created empty, so a width in it can only come from the program.
  const tv::IniFile ini(tv::FromQ(dir.path()) + "/tarvo.ini");
  EXPECT_GT(ini.ReadInteger("Reader", "Width", 0), 0) << "the close wrote the layout";
}
