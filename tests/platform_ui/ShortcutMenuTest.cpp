// The shortcut-text codec and the menus of registered items.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/IniFile.h"
#include "platform/ui/RegisteredMenu.h"
#include "platform/ui/ShortcutText.h"

namespace {

// Each row is checked in both directions, so its text must be exactly the form that is written. In
// "Ctrl++" the first plus separates and the second is the key.
TEST(ShortcutText, StoredNamesBothWaysAndInvalidTextGivesNone) {
  struct Case {
    const char* Text;
    QKeyCombination Keys;
  };
  const Case cases[] = {
      {"Shift+Ctrl+A", QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier, Qt::Key_A)},
      {"Ctrl+F12", QKeyCombination(Qt::ControlModifier, Qt::Key_F12)},
      {"Alt+BkSp", QKeyCombination(Qt::AltModifier, Qt::Key_Backspace)},
      {"F3", QKeyCombination(Qt::Key_F3)},
      {"Shift+Ctrl+Alt+Del", QKeyCombination(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, Qt::Key_Delete)},
      {"Ctrl+PgDn", QKeyCombination(Qt::ControlModifier, Qt::Key_PageDown)},
      {"Ctrl+1", QKeyCombination(Qt::ControlModifier, Qt::Key_1)},
      {"Ctrl++", QKeyCombination(Qt::ControlModifier, Qt::Key_Plus)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(tv::TextToShortCut(c.Text), QKeySequence(c.Keys));
    EXPECT_EQ(tv::ShortCutToText(QKeySequence(c.Keys)), c.Text);
  }
  // Read case-blind and in any prefix order; written in the stored order.
  EXPECT_EQ(tv::ShortCutToText(tv::TextToShortCut("ctrl+shift+a")), "Shift+Ctrl+A");
  // Among these are a prefix without a key, unknown names, a doubled prefix, and F0 and F25, which
  // lie outside the function keys that are read.
  for (const char* bad : {"", "Ctrl+", "Foo", "Ctrl+Foo", "Ctrl+Ctrl+A", "F0", "F25", "A B", "Shift+"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(tv::TextToShortCut(bad).isEmpty());
  }
  // Keys without a stored name give no text, so nothing unreadable is written.
  EXPECT_EQ(tv::ShortCutToText(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Eacute))), "");
  EXPECT_EQ(tv::ShortCutToText(QKeySequence()), "");
}

// A window whose Tools menu starts with three fixed entries: an action on F3, a plain one and a
// separator. Registered items are added behind them.
struct MenuWindow {
  MenuWindow() {
    menu = window.menuBar()->addMenu("Tools");
    builtIn = new QAction("find again", &window);
    builtIn->setShortcut(QKeySequence(Qt::Key_F3));
    QObject::connect(builtIn, &QAction::triggered, [this] { ++builtInRuns; });
    menu->addAction(builtIn);
    menu->addAction("fixed 2");
    menu->addSeparator();
  }
  void Build(const tv::IniFile& ini) {
    // The 3 is the number of fixed entries to keep; what follows them is replaced at each build.
    tv::BuildRegisteredMenu(*menu, 3, tv::ReadRegisteredItems(ini, "Tool", "MainMenu"),
                            [this](int tag) { clicked.push_back(tag); }, &window);
  }
  [[nodiscard]] std::vector<int> Tags() const {
    std::vector<int> tags;
    // Fixed entries, the separator included, give tag 0; registered ones give their number in the
    // ini text.
    for (QAction* a : menu->actions()) tags.push_back(tv::RegisteredItemTag(a));
    return tags;
  }
  QMainWindow window;
  QMenu* menu = nullptr;
  QAction* builtIn = nullptr;
  int builtInRuns = 0;
  std::vector<int> clicked;
};

TEST(RegisteredMenu, OnlyExactOnAfterTheFixedEntriesWithoutDuplicates) {
  MenuWindow w;
  const tv::IniFile ini = tv::IniFile::FromText(
      "[Tool]\r\nitemCount=4\r\nTitle1=one\r\nMainMenu1=ON\r\nTitle2=two\r\nMainMenu2=OFF\r\n"
      "Title3=three\r\nmainmenu3=ON\r\nShortcut3=Ctrl+F12\r\nTitle4=four\r\nMainMenu4=on\r\n");
  w.Build(ini);
  // Built a second time on purpose: the entries must be replaced, not added again.
  w.Build(ini);
  // Item 2 is OFF and item 4 has "on", which is not exactly "ON". Item 3 counts although its key
  // is in lower case, because only the value is case-sensitive. Tags keep the item's number, so 3
  // follows 1.
  EXPECT_EQ(w.Tags(), (std::vector<int>{0, 0, 0, 1, 3}));
  const QList<QAction*> actions = w.menu->actions();
  EXPECT_EQ(actions[4]->text(), "three");
  // Written as "Shortcut3", read as "ShortCut3".
  EXPECT_EQ(actions[4]->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_F12)));
  actions[4]->trigger();
  EXPECT_EQ(w.clicked, std::vector<int>{3});

  // With no items left, the menu shrinks back to its three fixed entries.
  w.Build(tv::IniFile::FromText("[Tool]\r\nitemCount=0\r\n"));
  EXPECT_EQ(w.menu->actions().size(), 3);
}

TEST(RegisteredMenu, AnEntryOnABuiltInKeyGetsNoneAndTheKeyFiresOnce) {
  MenuWindow w;
  // F3 already belongs to the fixed action and "Foo" is no shortcut, so both items appear in the
  // menu but without a key.
  w.Build(tv::IniFile::FromText("[Tool]\r\nitemCount=2\r\nTitle1=a\r\nMainMenu1=ON\r\nShortCut1=F3\r\n"
                                "Title2=b\r\nMainMenu2=ON\r\nShortCut2=Foo\r\n"));
  ASSERT_EQ(w.menu->actions().size(), 5);
  EXPECT_TRUE(w.menu->actions()[3]->shortcut().isEmpty());
  EXPECT_TRUE(w.menu->actions()[4]->shortcut().isEmpty());
  w.window.show();
  // Qt runs window shortcuts only in the active window, so the key press has to wait for that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  QTest::keyClick(&w.window, Qt::Key_F3);
  // If two actions shared F3, Qt would treat the key as ambiguous and trigger neither, so this
  // would be 0.
  EXPECT_EQ(w.builtInRuns, 1);
  EXPECT_TRUE(w.clicked.empty());
}

}  // namespace
