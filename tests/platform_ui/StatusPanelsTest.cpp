// Status panels: the first takes the room the others leave, also when a note comes at the bar's end, and keeps
// its whole text in its tooltip.
#include "platform/ui/StatusPanels.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/ui/QtStrings.h"
#include "tests/support/StatusBarPanels.h"

namespace {

// Lays out three labels in a real status bar and compares their geometry after a long text, a
// wider window, and a note added and deleted again. The second test needs no window: it sets texts
// on two bare labels and looks at text and tooltip after each step.
TEST(StatusPanels, TheFirstTakesTheRoomTheOthersAndANoteAtTheEndLeave) {
  QMainWindow window;
  window.setCentralWidget(new QWidget);
  QStatusBar* bar = window.statusBar();
  std::array<QLabel*, 3> panels{};
  for (int i = 0; i < 3; ++i) {
    panels[i] = new QLabel(bar);
    panels[i]->setFrameShape(QFrame::Panel);
    if (i == 0) {
      tv::AddFirstStatusPanel(*bar, *panels[i]);
    } else {
      panels[i]->setFixedWidth(80);
      bar->addWidget(panels[i]);
    }
  }
  window.resize(400, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // However long its text, the first panel stays within its room.
  tv::SetStatusPanelText(panels, 0, QString(200, QLatin1Char('x')));
  // Layout changes arrive as posted events, so widths read before these are processed would be the
  // old ones.
  QApplication::processEvents();
  EXPECT_TRUE(tvtest::SideBySide(panels));
  // The base for the later checks, taken with the long text already set.
  const int narrow = panels[0]->width();
  EXPECT_GT(narrow, 0);
  window.resize(460, 200);
  QApplication::processEvents();
  EXPECT_TRUE(tvtest::SideBySide(panels));
  // The window grew from 400 to 460 and the others are fixed at 80, so all 60 go to the first
  // panel.
  EXPECT_EQ(panels[0]->width(), narrow + 60);
  EXPECT_EQ(panels[1]->width(), 80);

  auto* note = new QLabel(tv::Q8(u8"マクロを実行中です (Esc で中止)"), bar);
  bar->addPermanentWidget(note);
  QApplication::processEvents();
  EXPECT_TRUE(tvtest::SideBySide(std::vector<QWidget*>{panels[0], panels[1], panels[2], note}));
  // The note must get its full width, at the cost of the first panel and not of the fixed ones.
  EXPECT_GE(note->width(), note->sizeHint().width());
  EXPECT_EQ(panels[2]->width(), 80);
  delete note;
  QApplication::processEvents();
  // The window is still 460 wide, so the first panel has its room back.
  EXPECT_EQ(panels[0]->width(), narrow + 60);
}

TEST(StatusPanels, TextGoesToItsPanelAndTheFirstPanelsTooltipHoldsItWhole) {
  QLabel first, second;
  const std::array<QLabel*, 2> panels{&first, &second};
  const QString wide = tv::Q8(u8"サーバとの接続を切断。(Success) ") + QString(120, QLatin1Char('x'));
  // Steps build on each other: a row lists the state of both labels after it, including what
  // earlier rows left, so their order matters. Panels -1 and 2 lie outside the two labels and must
  // change nothing.
  const struct {
    int Panel;
    QString Text;
    QString FirstText, FirstTip, SecondText, SecondTip;
  } steps[] = {
      {0, wide, wide, wide, "", ""},
      {1, "one", wide, wide, "one", ""},
      {0, "short", "short", "short", "one", ""},
      {-1, "none", "short", "short", "one", ""},
      {2, "none", "short", "short", "one", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Panel);
    tv::SetStatusPanelText(panels, s.Panel, s.Text);
    EXPECT_EQ(first.text(), s.FirstText);
    EXPECT_EQ(first.toolTip(), s.FirstTip);
    EXPECT_EQ(second.text(), s.SecondText);
    EXPECT_EQ(second.toolTip(), s.SecondTip);
  }
}

}  // namespace
