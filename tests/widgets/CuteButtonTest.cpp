/*
 * Sends synthetic mouse, key, focus and enter/leave events to the button and checks its clicks,
 * drop-down menus, bevels and painted colours. Two tests put a hand-fired fake in place of the
 * delay timer, so they decide when a delay ends; the last one runs on the button's own timer. A
 * derived button counts menus and clicks, which keeps a popup from opening and holding up the
 * test. The fake is installed through a static setter, so it acts on the whole process while it
 * lives and has to outlive the buttons that use it.
 */
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/ui/Colors.h"
#include "widgets/CuteButton.h"
#include "tests/support/HangGuard.h"

namespace {

// Hands out timers that never run by themselves. Alive rises and falls with their construction and
// destruction, which is how a test sees when the button lets a timer go.
struct FakeTimers {
  struct Timer : TCuteButtonTimer {
    explicit Timer(FakeTimers& owner) : owner_(owner) { ++owner_.Alive; }
    ~Timer() override { --owner_.Alive; }
    void Start(int ms, std::function<void()> fire) override {
      owner_.LastDelay = ms;
      // The callback is kept in the owner, not in the timer, because running it destroys the
      // timer. A later Start overwrites it, so Fire is the latest request.
      owner_.Fire = std::move(fire);
    }
    FakeTimers& owner_;
  };
  FakeTimers() {
    // The lambda captures this, so the destructor has to reset the factory; otherwise a later
    // button would call into a dead object.
    TCuteButton::SetTimerFactory([this] { return std::make_unique<Timer>(*this); });
  }
  ~FakeTimers() { TCuteButton::SetTimerFactory(nullptr); }
  int Alive = 0;
  int LastDelay = 0;
  std::function<void()> Fire;
};

// Records the menu instead of running it.
class Button : public TCuteButton {
public:
  int Menus = 0;
  int Clicks = 0;
  Button() {
    OnClick = [this](QObject*) { ++Clicks; };
  }

protected:
  void PopupMenu(QMenu&, const QPoint&) override { ++Menus; }
};

TEST(CuteButton, MouseDropDownWithAndWithoutDelay) {
  // Declared before the button so that it is destroyed after it: a timer still held by the button
  // writes to Alive when it goes.
  FakeTimers timers;
  QMenu menu;
  Button b;
  b.SetDropDownMenu(&menu);
  b.show();

  QTest::mousePress(&b, Qt::LeftButton);
  EXPECT_EQ(b.Menus, 1) << "delay 0: at once";
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_EQ(b.Clicks, 0) << "the menu took the press";

  b.DropDownDelay = 500;
  QTest::mousePress(&b, Qt::LeftButton);
  EXPECT_EQ(timers.LastDelay, 500);
  EXPECT_EQ(timers.Alive, 1);
  EXPECT_EQ(b.OuterBevel(), TBevelState::Lowered);
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_EQ(timers.Alive, 0) << "a release frees the waiting timer";
  EXPECT_EQ(b.Menus, 1);
  EXPECT_EQ(b.Clicks, 1) << "released before the delay: a click";

  QTest::mousePress(&b, Qt::LeftButton);
  // Ends the 500 ms delay by hand while the mouse button is still down.
  timers.Fire();
  EXPECT_EQ(timers.Alive, 0) << "the timer frees itself";
  EXPECT_EQ(b.Menus, 2) << "held past the delay: the menu";
  QTest::mouseRelease(&b, Qt::LeftButton);
  EXPECT_EQ(b.Clicks, 1);
}

TEST(CuteButton, KeyboardRules) {
  FakeTimers timers;
  Button b;
  b.show();
  b.setFocus();
  QTest::keyPress(&b, Qt::Key_Space);
  EXPECT_EQ(b.OuterBevel(), TBevelState::Lowered);
  // Pressed while Space is still down, so the release of Space that follows must not click.
  QTest::keyPress(&b, Qt::Key_A);
  QTest::keyRelease(&b, Qt::Key_Space);
  EXPECT_EQ(b.Clicks, 0) << "another key cancels the Space click";
  QTest::keyClick(&b, Qt::Key_Space);
  EXPECT_EQ(b.Clicks, 1);
  QTest::keyClick(&b, Qt::Key_Return);
  EXPECT_EQ(b.Clicks, 2);
  EXPECT_EQ(b.OuterBevel(), TBevelState::Raised) << "restored, focused";

  QMenu menu;
  b.SetDropDownMenu(&menu);
  QTest::keyClick(&b, Qt::Key_Return);
  EXPECT_EQ(b.Menus, 1) << "Return with a menu and no delay drops it";
  EXPECT_EQ(b.Clicks, 2);
  b.DropDownDelay = 300;
  QTest::keyClick(&b, Qt::Key_Return);
  EXPECT_EQ(b.Clicks, 3) << "with a delay Return clicks";
  QTest::keyPress(&b, Qt::Key_Space);
  // Calling an empty std::function throws, so the test stops here if Space started no timer.
  ASSERT_TRUE(timers.Fire);
  timers.Fire();
  EXPECT_EQ(b.Menus, 2) << "Space held past the delay";
  QTest::keyRelease(&b, Qt::Key_Space);
  EXPECT_EQ(b.Clicks, 3);
}

TEST(CuteButton, AcceleratorClicks) {
  QWidget form;
  auto* b = new Button;
  b->setParent(&form);
  b->SetCaption(tv::Sjis(u8"背景色(&B)"));
  form.show();
  // Window shortcuts, and so the Alt+B mnemonic from the caption, work only in the active window.
  QApplication::setActiveWindow(&form);
  QTest::keyClick(&form, Qt::Key_B, Qt::AltModifier);
  EXPECT_EQ(b->Clicks, 1);
}

TEST(CuteButton, MarginsBelowMinusOneAreNone) {
  TCuteButton b;
  b.SetMarginX(-5);
  b.SetMarginY(3);
  EXPECT_EQ(b.MarginX(), -1);
  EXPECT_EQ(b.MarginY(), 3);
}

TEST(CuteButton, DisabledFaceAndEmbossedCaption) {
  TCuteButton b;
  QFont font = b.font();
  font.setStyleStrategy(QFont::NoAntialias);  // exact caption colours
  b.setFont(font);
  b.SetCaption("MMMM");
  // These colour numbers carry red in the low byte: 0x0000FF is looked for below as QColor(255, 0,
  // 0).
  b.SetColor(0x00FF00);
  b.SetUseDisabledColor(true);
  b.SetDisabledColor(0x0000FF);
  // Paints the button into an image and counts exact colour matches. Three columns are left out at
  // each side, so the vertical bevel edges there don't count.
  const auto count = [&](QColor colour) {
    QImage image(b.size(), QImage::Format_RGB32);
    b.render(&image);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 3; x < image.width() - 3; ++x) n += image.pixel(x, y) == colour.rgb();
    return n;
  };
  const QColor highlight = tv::WinColorToQColor(static_cast<TColor>(0x80000014u));
  const QColor shadow = tv::WinColorToQColor(static_cast<TColor>(0x80000010u));
  EXPECT_GT(count(QColor(0, 255, 0)), 0);
  b.setEnabled(false);
  EXPECT_EQ(count(QColor(0, 255, 0)), 0);
  EXPECT_GT(count(QColor(255, 0, 0)), 1000) << "DisabledColor face";
  // More highlight and shadow pixels than the inner bevel's one line of each: the caption's two copies.
  const int bevels = b.width() - 6 + 10;
  // The scan covers width - 6 columns, so one horizontal line gives at most that many matches, and
  // 10 more are slack. A button 75 pixels wide would need more than 79.
  EXPECT_GT(count(highlight), bevels);
  EXPECT_GT(count(shadow), bevels);
  b.SetUseDisabledColor(false);
  EXPECT_EQ(count(QColor(255, 0, 0)), 0);
}

TEST(CuteButton, BevelFollowsPointerAndFocus) {
  QWidget form;
  auto* b = new TCuteButton(&form);
  int enters = 0, leaves = 0;
  b->OnMouseEnter = [&](QObject*, Qt::KeyboardModifiers, int, int) { ++enters; };
  b->OnMouseLeave = [&](QObject*, Qt::KeyboardModifiers, int, int) { ++leaves; };
  form.show();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(b, &enter);
  EXPECT_EQ(b->OuterBevel(), TBevelState::Raised);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(b, &leave);
  EXPECT_EQ(b->OuterBevel(), TBevelState::None);
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 1);
  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(b, &in);
  EXPECT_EQ(b->OuterBevel(), TBevelState::Raised);
  b->TabFocusUp = false;
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(b, &out);
  EXPECT_EQ(b->OuterBevel(), TBevelState::None);
}

}  // namespace

namespace {

TEST(CuteButton, RealTimerDropsTheMenuAfterTheDelay) {
  // No fake is installed here, so the button falls back on its own timer.
  QMenu menu;
  Button b;
  b.SetDropDownMenu(&menu);
  b.DropDownDelay = 30;
  b.show();
  QTest::mousePress(&b, Qt::LeftButton);
  EXPECT_EQ(b.Menus, 0);
  // Waits for the timer itself, not a guess of how late a loaded machine runs it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return b.Menus > 0; }, tvtest::kHangGuardMs));
  EXPECT_EQ(b.Menus, 1);
  QTest::mouseRelease(&b, Qt::LeftButton);
  // Twice the delay, so a timer that fired again would show up as a second menu.
  QTest::qWait(60);
  EXPECT_EQ(b.Menus, 1);
  EXPECT_EQ(b.Clicks, 0);
}

}  // namespace
