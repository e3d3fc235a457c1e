#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "app/ui/MainUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/FontNameComboBox.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/TrayIcon.h"
#include "tests/support/QtTestMain.h"

using tv::Q8;

namespace {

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
  void Show() override { Shown = Available; }
  void Hide() override { Shown = false; }
  bool IsShown() const override { return Shown; }
};

// A data root in a temporary directory with an optional program settings file.
class MainFormTest : public ::testing::Test {
protected:
  void WriteIni(const std::map<std::pair<const char*, const char*>, AnsiString>& values) {
    tv::IniFile ini(IniPath());
    for (const auto& [key, value] : values) ini.WriteString(key.first, key.second, value);
    ini.Save();
  }
  [[nodiscard]] AnsiString Root() const { return tv::FromQ(dir_.path()); }
  [[nodiscard]] AnsiString IniPath() const { return Root() + "/tarvo.ini"; }

  TTarvoVoskMainForm& Open(bool show = true) {
    auto tray = std::make_unique<FakeTray>();
    tray_ = tray.get();
    form_ = std::make_unique<TTarvoVoskMainForm>(Root(), std::move(tray));
    if (show) {
      form_->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }
    return *form_;
  }
  void Activate(QWidget& w) {
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }

  QTemporaryDir dir_;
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
  QStringList names;
  for (QToolBar* b : bars) names << b->objectName();
  EXPECT_EQ(names, QStringList({"EditToolBar", "MailToolBar", "FilterToolBar", "AaddressToolBar", "DeleteToolBar",
                                "Message", "Message2"}));
  const QList<QLabel*> panels = {form.StatusPanels.begin(), form.StatusPanels.end()};
  EXPECT_EQ(panels[1]->width(), 60);
  EXPECT_EQ(panels[3]->width(), 200);
  EXPECT_EQ(panels[0]->width(), form.width() - 420);
  EXPECT_EQ(tray_->Tip, Q8(u8"TARVO☆VOSK"));
  EXPECT_FALSE(tray_->Shown) << "the icon shows only while minimised";
}

TEST_F(MainFormTest, EveryShortcutTriggersItsOwnActionOnce) {
  TTarvoVoskMainForm& form = Open();
  Activate(form);
  std::map<QAction*, int> fired;
  for (QAction* a : form.Actions()) QObject::connect(a, &QAction::triggered, [&fired, a] { ++fired[a]; });
  form.ActionSpaceScroll->setChecked(true);  // the page actions are enabled only with it
  form.ActionPageUp->setEnabled(true);
  form.ActionPageDown->setEnabled(true);
  form.TreeView->setFocus();
  int checked = 0;
  for (QAction* a : form.Actions()) {
    if (a->shortcut().isEmpty()) continue;
    ++checked;
    fired.clear();
    const QKeyCombination key = a->shortcut()[0];
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, key.key(),
                    key.keyboardModifiers());
    EXPECT_EQ(fired[a], 1) << a->objectName().toStdString();
    EXPECT_EQ(fired.size(), 1u) << a->objectName().toStdString() << " also fired another action";
    if (!form.isVisible()) Activate(form);  // Alt+F4 closes
  }
  EXPECT_EQ(checked, 22);

  // Another top-level window of the program is active: the main window's shortcuts stay out of it.
  QWidget other;
  Activate(other);
  fired.clear();
  QTest::keyClick(&other, Qt::Key_F3);
  EXPECT_TRUE(fired.empty());
}

TEST_F(MainFormTest, HintsReachPanelZero) {
  TTarvoVoskMainForm& form = Open();
  form.ActionMailSend->hover();
  EXPECT_EQ(form.StatusText(0), Q8(u8"メールを送信する"));
  // From a tool button under the pointer.
  QWidget* button = form.DeleteToolBar->widgetForAction(form.ActionMailDelete);
  ASSERT_NE(button, nullptr);
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(form.StatusText(0), Q8(u8"メールをごみ箱に捨てます"));
  // An item shown under another caption carries the action's hint.
  for (QAction* item : form.TrayMenu->actions())
    if (item->text().startsWith(Q8(u8"アドレス帳の編集"))) item->hover();
  EXPECT_EQ(form.StatusText(0), Q8(u8"アドレス帳の編集"));
}

TEST_F(MainFormTest, ItemsShownUnderAnotherCaptionFollowTheirAction) {
  TTarvoVoskMainForm& form = Open(false);
  QAction* quit = nullptr;
  for (QAction* item : form.TrayMenu->actions())
    if (item->text().startsWith(Q8(u8"終了 (&X)"))) quit = item;
  ASSERT_NE(quit, nullptr);
  EXPECT_TRUE(quit->shortcut().isEmpty()) << "Alt+F4 must stay registered once";
  EXPECT_TRUE(quit->text().endsWith("Alt+F4"));
  int closes = 0;
  QObject::connect(form.ActionClose, &QAction::triggered, [&] { ++closes; });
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
    QPoint Pos;  // (-1, -1): centred
    bool Maximized;
  } cases[] = {
      {"0", {640, 480}, {-1, -1}, false},  // 640 x 400 raised to the minimum height
      {"1", {700, 500}, {10, 20}, true},
      {"2", {700, 500}, {10, 20}, false},
      {"3", {660, 490}, {-1, -1}, false},  // no UserLeft/UserTop: centred
      {"7", {774, 568}, {-2, -2}, false},  // design size, position untouched
      {"x", {640, 480}, {-1, -1}, false},  // malformed: as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting);
    WriteIni({{{"Reader", "ShowSetting"}, c.Setting},
              {{"Reader", "Width"}, "700"},
              {{"Reader", "Height"}, "500"},
              {{"Reader", "Left"}, "10"},
              {{"Reader", "Top"}, "20"},
              {{"Reader", "UserWidth"}, "660"},
              {{"Reader", "UserHeight"}, "490"}});
    TTarvoVoskMainForm& form = Open(false);
    const QPoint before = form.pos();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.isMaximized(), c.Maximized);
    const QRect normal = c.Maximized ? form.normalGeometry() : form.geometry();
    EXPECT_EQ(normal.size(), c.Size);
    if (c.Pos == QPoint(-1, -1))
      EXPECT_EQ(form.pos(), QPoint(screen.width() / 2 - c.Size.width() / 2, screen.height() / 2 - c.Size.height() / 2));
    else if (c.Pos == QPoint(-2, -2))
      EXPECT_EQ(form.pos(), before);
    else
      EXPECT_EQ(normal.topLeft() - (form.geometry().topLeft() - form.pos()), c.Pos);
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
  const int tree = form.TreePanelWidth();
  const int view = form.ViewPanelHeight();
  form.ActionClose->trigger();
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

TEST_F(MainFormTest, ResizeRecomputesThePanesUnlessLocked) {
  const struct {
    const char* Lock;
    const char* HPercent;
    const char* VPercent;
    QSize Size;
    int Tree;  // -1: left as it was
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
    const int listBefore = form.ListPanelHeight();
    form.resize(c.Size);
    QApplication::processEvents();
    if (c.Tree < 0) {
      EXPECT_EQ(form.TreePanelWidth(), treeBefore);
      EXPECT_EQ(form.ListPanelHeight(), listBefore);
    } else {
      EXPECT_EQ(form.TreePanelWidth(), c.Tree);
      const int bars = form.ControlBarHeight() + 20;
      EXPECT_EQ(form.ListPanelHeight(), std::max(20, c.List - bars));
    }
    EXPECT_EQ(form.StatusPanels[0]->width(), c.Size.width() - 420);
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
            {{"ViewOption", "DefaultSort"}, "?"}});
  TTarvoVoskMainForm& form = Open();
  EXPECT_EQ(form.TreePanelWidth(), 180);
  EXPECT_EQ(form.size(), QSize(640, 480));
  EXPECT_EQ(form.TreeView->font().pointSize(), 10);
  EXPECT_TRUE(form.ActionDefSortNil->isChecked());
  EXPECT_TRUE(form.ActionDefSortAToZ->isChecked());
  EXPECT_EQ(form.FontBox->Value(), tv::Sjis(u8"ＭＳ ゴシック"));
}

TEST_F(MainFormTest, ViewMenuEnablesPagingWithSpaceScroll) {
  TTarvoVoskMainForm& form = Open();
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
    tray_->Available = available;
    form.showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(tray_->Shown, available);
    EXPECT_EQ(form.isVisible(), !available) << "without an icon the window stays reachable";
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
    std::map<QAction*, int> fired;
    for (QAction* a : form.Actions()) QObject::connect(a, &QAction::triggered, [&fired, a] { ++fired[a]; });
    form.showMinimized();
    QApplication::processEvents();
    ASSERT_TRUE(tray_->Shown);
    ASSERT_FALSE(form.isVisible());
    ASSERT_TRUE(tray_->OnDoubleClick);
    tray_->OnDoubleClick();
    QApplication::processEvents();
    if (c.Action) {
      EXPECT_EQ(fired.size(), 1u);
      EXPECT_EQ(fired[form.*(c.Action)], 1);
      EXPECT_FALSE(form.isVisible());
    } else {
      EXPECT_TRUE(fired.empty());
      EXPECT_TRUE(form.isVisible());
      EXPECT_FALSE(tray_->Shown);
    }
    form_.reset();
  }
}

TEST(Program, StartsAndClosesCleanly) {
  // The program keeps its data beside itself: run a copy in a temporary directory.
  QTemporaryDir dir;
  const std::string exe = dir.path().toStdString() + "/tarvo";
  std::filesystem::copy_file(TARVO_PROGRAM, exe);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string work = dir.path().toStdString() + "/work/Attach";
  for (int i = 0; i < 200 && !std::filesystem::exists(work); ++i) QTest::qWait(25);
  QTest::qWait(300);
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 400 && (done = ::waitpid(pid, &status, WNOHANG)) == 0; ++i) QTest::qWait(25);
  if (done != pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(work));
  const tv::IniFile ini(tv::FromQ(dir.path()) + "/tarvo.ini");
  EXPECT_GT(ini.ReadInteger("Reader", "Width", 0), 0) << "the close wrote the layout";
}
