/*
 * Drives the tray icon classes against an in-memory backend that records what it is told, so no
 * real notification area is involved. The click tests feed mouse message numbers or host
 * activations into a TTaskTrayIcon and compare the list its MessageHook collects, with the click
 * timer fired by hand. The fixture tests put a TTrayIcon on a plain window and read the results
 * back from the backend, the event handlers and the properties. Effects that travel through Qt's
 * queue show up only after processEvents, so events are pumped before such checks.
 */
#include <QApplication>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "widgets/TrayIcon.h"

namespace {

// Keeps the last value of each setter for the tests to read. The icon under test owns it through a
// unique_ptr, so a pointer or reference kept by a test is good only while that icon lives.
class FakeBackend : public tv::TrayBackend {
public:
  bool Available = true;
  bool Shown = false;
  QMenu* Menu = nullptr;
  QString Tip;
  // Counts calls, not changes, which lets a test tell a skipped refresh from one that set an equal
  // icon.
  int IconSets = 0;
  QIcon Last;
  bool IsAvailable() const override { return Available; }
  void SetIcon(const QIcon& icon) override {
    ++IconSets;
    Last = icon;
  }
  void SetToolTip(const QString& tip) override { Tip = tip; }
  void SetContextMenu(QMenu* menu) override { Menu = menu; }
  // With Available off the request is dropped silently; an error about it has to come from the
  // class using the backend.
  void Show() override { Shown = Available; }
  void Hide() override { Shown = false; }
  bool IsShown() const override { return Shown; }
};

// Puts the callback in a variable of the test, which plays the elapsed wait by calling it; the
// wait's length is ignored.
class FakeClickTimer : public TTrayClickTimer {
public:
  explicit FakeClickTimer(std::function<void()>* fire) : fire_(fire) {}
  void Start(int, std::function<void()> fire) override { *fire_ = std::move(fire); }
  // Leaves the callback in place, so a Fire step after a double click still runs it and the
  // expected list proves that no late click follows.
  void Stop() override {}

private:
  std::function<void()>* fire_;
};

// One flat colour, so a single pixel read back tells which icon arrived.
QIcon Square(QColor colour) {
  QPixmap pm(16, 16);
  pm.fill(colour);
  return QIcon(pm);
}

using Msgs = std::vector<std::pair<int, int>>;  // wParam, lParam as the owner sees them

// The numbers are down, up and double click: 513 to 515 for the left button, 516 to 518 for the
// right, 519 and 520 for the middle one's down and up. 1236 is the click, with the button (0 left,
// 1 right, 2 middle) in wParam. A double click is followed by a queued extra press with wParam -1,
// which is why those rows pump before the last release.
TEST(TrayClicks, SingleAndDoubleClicksTable) {
  // Negative, so neither can be mistaken for a message number in Steps.
  enum Op { Fire = -1, Pump = -2 };
  struct Case {
    const char* Name;
    bool Check;
    std::vector<int> Steps;  // lParam dispatched with wParam 1, or an Op
    Msgs Seen;
  };
  const Case cases[] = {
      {"press and release: the click one wait later", true, {513, 514, Fire}, {{1, 513}, {1, 514}, {0, 1236}}},
      {"second press within the wait: a double click and no click", true, {513, 514, 515, Pump, 514, Fire},
       {{1, 513}, {1, 514}, {1, 515}, {-1, 513}, {1, 514}}},
      {"no check: the click at the release, then the double click", false, {513, 514, 515, Pump, 514},
       {{1, 513}, {0, 1236}, {1, 514}, {1, 515}, {-1, 513}, {1, 514}}},
      {"release without a press", true, {514, Fire}, {{1, 514}}},
      {"right button", true, {516, 517, Fire}, {{1, 516}, {1, 517}, {1, 1236}}},
      {"middle button", true, {519, 520, Fire}, {{1, 519}, {1, 520}, {2, 1236}}},
      {"right double click", true, {516, 517, 518, Pump, 517, Fire},
       {{1, 516}, {1, 517}, {1, 518}, {-1, 516}, {1, 517}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTaskTrayIcon tray(std::make_unique<FakeBackend>());
    std::function<void()> fire;
    tray.Style().SetTimer(std::make_unique<FakeClickTimer>(&fire));
    tray.Style().CheckSingleDoubleClick = c.Check;
    Msgs seen;
    tray.MessageHook = [&](int w, int l) { seen.emplace_back(w, l); };
    for (int step : c.Steps) {
      if (step == Fire) {
        // Proves that a wait was started; calling an empty std::function would throw instead of
        // failing this row.
        ASSERT_TRUE(fire);
        fire();
      } else if (step == Pump) {
        QCoreApplication::processEvents();
      } else {
        tray.Dispatch(1, step);
      }
    }
    // Delivers what is still queued, so a surplus message would spoil the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, c.Seen);
    EXPECT_FALSE(tray.Style().ClickPending());
  }
}

TEST(TrayClicks, HostActivationsBecomeButtonMessages) {
  auto backend = std::make_unique<FakeBackend>();
  FakeBackend& host = *backend;
  TTaskTrayIcon tray(std::move(backend));
  // With the check on, the click would wait for the timer; off, it comes at once, between press
  // and release.
  tray.Style().CheckSingleDoubleClick = false;
  Msgs seen;
  tray.MessageHook = [&](int w, int l) { seen.emplace_back(w, l); };
  host.OnActivated(tv::TrayActivation::Context);
  host.OnActivated(tv::TrayActivation::MiddleClick);
  EXPECT_EQ(seen, (Msgs{{1, 516}, {1, 1236}, {1, 517}, {1, 519}, {2, 1236}, {1, 520}}));
}

struct TrayFixture : ::testing::Test {
  TrayFixture() {
    auto b = std::make_unique<FakeBackend>();
    backend = b.get();
    tray = std::make_unique<TTrayIcon>(&window, std::move(b));
    tray->SetIcon(Square(Qt::red));
  }
  // Members are destroyed in reverse order: the tray goes first, while its owner window still
  // exists.
  QWidget window;
  FakeBackend* backend = nullptr;
  std::unique_ptr<TTrayIcon> tray;
};

TEST_F(TrayFixture, MessagesGoToTheEventsAndMenus) {
  std::vector<std::string> events;
  const auto mouse = [&](const char* what) {
    // Writes button and shift state as numbers: a right press becomes "down1/16".
    return [&events, what](QObject*, TTrayMouseButton b, TShiftState s, int, int) {
      events.push_back(std::string(what) + std::to_string(b) + "/" + std::to_string(s));
    };
  };
  tray->OnMouseDown = mouse("down");
  tray->OnMouseUp = mouse("up");
  tray->OnMouseClick = mouse("click");
  tray->OnDblClick = [&](QObject*) { events.push_back("dbl"); };
  tray->OnRDblClick = [&](QObject*) { events.push_back("rdbl"); };
  auto* rmenu = new QMenu;
  tray->SetRButtonPopupMenu(rmenu);
  struct Case {
    const char* Name;
    // Runs before the row's message and stays in force for the rows after it: AutoPopup remains
    // off from the second row on.
    std::function<void()> Setup;
    int WParam, LParam;
    std::vector<std::string> Events;
  };
  const Case cases[] = {
      {"right down with menu and AutoPopup: the host's menu", {}, 1, 516, {}},
      {"AutoPopup off: the event", [&] { tray->SetAutoPopup(false); }, 1, 516, {"down1/16"}},
      {"left down", {}, 1, 513, {"down0/8"}},
      {"middle up", {}, 1, 520, {"up2/32"}},
      {"double click", {}, 1, 515, {"dbl"}},
      {"right double click", {}, 1, 518, {"rdbl"}},
      {"click with its button", {}, 1, 1236, {"click1/0"}},
      {"521 does nothing", {}, 1, 521, {}},
  };
  EXPECT_EQ(backend->Menu, rmenu);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Setup) c.Setup();
    events.clear();
    // Calls the hook directly, past the click detection, so a row tests just the step from message
    // to event.
    tray->TaskTray().MessageHook(c.WParam, c.LParam);
    EXPECT_EQ(events, c.Events);
  }
  EXPECT_EQ(backend->Menu, nullptr) << "AutoPopup off takes the host's menu away";

  // A left-button menu pops up at the pointer instead of the down event.
  QMenu lmenu;
  lmenu.addAction("x");
  tray->SetLButtonPopupMenu(&lmenu);
  tray->SetAutoPopup(true);
  events.clear();
  tray->TaskTray().MessageHook(1, 513);
  EXPECT_TRUE(lmenu.isVisible());
  EXPECT_TRUE(events.empty());
  lmenu.hide();

  // A deleted menu clears the reference; a right click then pops nothing up.
  EXPECT_EQ(backend->Menu, rmenu);
  delete rmenu;
  EXPECT_EQ(tray->RButtonPopupMenu(), nullptr);
  EXPECT_EQ(backend->Menu, nullptr);
  // AutoPopup is on again here, so the down event returns only because no right-button menu is
  // left.
  tray->TaskTray().MessageHook(1, 516);
  EXPECT_EQ(events, std::vector<std::string>{"down1/16"});
}

TEST_F(TrayFixture, ShowingAndMinimising) {
  tray->Loaded();
  EXPECT_TRUE(backend->Shown) << "Minimized off: present from Loaded on";
  EXPECT_EQ(backend->Tip, "TipHelp");
  tray->SetMinimized(true);
  EXPECT_FALSE(backend->Shown);
  window.show();
  window.showMinimized();
  // The window's state change reaches the tray through events, so the backend is checked after
  // pumping.
  QApplication::processEvents();
  EXPECT_TRUE(backend->Shown) << "minimising places it";
  window.showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(backend->Shown) << "restoring removes it";

  // No notification area: minimising still works and raises nothing, showing by Visible does.
  backend->Available = false;
  tray->HideOnTaskBar = true;
  window.showMinimized();
  QApplication::processEvents();
  EXPECT_FALSE(backend->Shown);
  EXPECT_TRUE(window.isVisible()) << "the window stays reachable";
  window.showNormal();
  tray->SetMinimized(false);
  // Hidden first, so that the next call is a real request to show.
  tray->SetVisible(false);
  try {
    tray->SetVisible(true);
    ADD_FAILURE() << "no error";
  } catch (const ENotifyIconError& e) {
    EXPECT_EQ(e.Message, tv::Sjis(u8"タスクトレイにアイコンを登録できません。"));
  }
  // Without any icon nothing is placed, and that is no error.
  backend->Available = true;
  tray->SetVisible(false);
  tray->SetIcon(QIcon());
  const QIcon app = QApplication::windowIcon();
  // The application's icon is cleared as well, so that no icon is left to fall back on. It is
  // shared by the whole process and therefore put back at the end.
  QApplication::setWindowIcon(QIcon());
  tray->SetVisible(true);
  EXPECT_FALSE(backend->Shown);
  QApplication::setWindowIcon(app);
}

TEST_F(TrayFixture, ResourceIconRules) {
  // The red value is the letter's code, so a pixel names its icon: 'c' gives red 99.
  for (const char* name : {"a", "b", "c", "z"}) TTrayIcon::RegisterResourceIcon(name, Square(QColor(name[0], 0, 0)));
  tray->SetResourceIconID(5);
  EXPECT_EQ(tray->ResourceIconID(), -1) << "empty list";
  tray->SetResourceIconList({"a", "b", "c"});
  // Past the end of three lines, 5 becomes the last index, 2.
  tray->SetResourceIconID(5);
  EXPECT_EQ(tray->ResourceIconID(), 2);
  EXPECT_TRUE(tray->Icon().isNull()) << "the Icon gives way";
  tray->Loaded();
  ASSERT_TRUE(backend->Shown);
  EXPECT_EQ(backend->Last.pixmap(16).toImage().pixelColor(0, 0), QColor('c', 0, 0));

  tray->SetResourceIconID(1);
  int sets = backend->IconSets;
  // Index 1 names "b" in both lists; the next list puts "c" there and must refresh.
  tray->SetResourceIconList({"z", "b", "c"});
  EXPECT_EQ(backend->IconSets, sets) << "the named line is the same: no refresh";
  tray->SetResourceIconList({"a", "c", "b"});
  EXPECT_GT(backend->IconSets, sets);
  EXPECT_EQ(backend->Last.pixmap(16).toImage().pixelColor(0, 0), QColor('c', 0, 0));
  tray->SetResourceIconList({"z"});
  EXPECT_EQ(tray->ResourceIconID(), 0) << "out of range reads (and stores) 0";

  // The animation steps through the lines and wraps.
  tray->SetResourceIconList({"a", "b", "c"});
  // 10 is raised to the smallest interval, 50.
  tray->SetInterval(10);
  EXPECT_EQ(tray->Interval(), 50u);
  EXPECT_TRUE(tray->AnimationRunning());
  std::vector<int> ids;
  // Starts from index 0, so four steps give 1, 2, 0, 1.
  for (int i = 0; i < 4; ++i) {
    tray->AnimationStep();
    ids.push_back(tray->ResourceIconID());
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 0, 1}));
  int custom = 0;
  tray->OnIconAnimation = [&](QObject*) { ++custom; };
  tray->AnimationStep();
  EXPECT_EQ(custom, 1);
  EXPECT_EQ(tray->ResourceIconID(), 1) << "the handler replaces the step";
  tray->SetInterval(0);
  EXPECT_FALSE(tray->AnimationRunning());
}

TEST_F(TrayFixture, RecordTextsAreCutOnCharacterBoundaries) {
  AnsiString kanji;
  // Two bytes a character in Shift-JIS, 200 bytes in all.
  for (int i = 0; i < 100; ++i) kanji += tv::Sjis(u8"あ");
  struct Case {
    AnsiString In;
    std::size_t Bytes;
  };
  // The tip holds 127 bytes: 63 whole characters make 126, and a leading "a" brings that to
  // exactly 127.
  for (const Case& c : {Case{kanji, 126}, Case{"a" + kanji, 127}, Case{"short", 5}}) {
    tray->SetTipHelp(c.In);
    EXPECT_EQ(tray->TaskTray().Tip(), c.In.substr(0, c.Bytes));
  }
  // One byte and 31 two-byte characters make 63.
  tray->SetBalloonHelpTitle("a" + kanji);
  EXPECT_EQ(tray->BalloonHelpTitle().size(), 63u);
  tray->SetBalloonHelpText(kanji + kanji);
  EXPECT_EQ(tray->BalloonHelpText().size(), 254u);
  // 7 is no known icon kind and reads back as bitNone.
  tray->TaskTray().SetBalloonIcon(7);
  EXPECT_EQ(tray->BalloonHelpIcon(), bitNone);
  tray->SetBalloonHelpIcon(bitWarning);
  EXPECT_EQ(tray->BalloonHelpIcon(), bitWarning);

  TToolTipStyle style;
  style.UseDefault = false;
  style.BackGroundColor = 0x123456;
  style.TextColor = 0x654321;
  tray->SetToolTipStyle(style);
  EXPECT_FALSE(tray->ToolTipStyle().UseDefault);
  EXPECT_EQ(tray->ToolTipStyle().BackGroundColor, 0x123456);
  EXPECT_EQ(tray->ToolTipStyle().TextColor, static_cast<TColor>(0x80000008u)) << "TextColor stays";
}

}  // namespace
