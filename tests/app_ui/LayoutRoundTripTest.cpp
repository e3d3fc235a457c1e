// The window layout written at close comes back exactly at the next start, run after run.
#include <signal.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "platform/core/IniFile.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/RealProgram.h"

using tvtest::Child;

namespace {

constexpr std::array<const char*, 6> kReaderKeys = {"Left", "Top", "Width", "Height", "TreeWidth", "ListHeight"};

std::string ReaderText(const AnsiString& iniPath) {
  const tv::IniFile ini(iniPath);
  std::string text;
  for (const char* key : kReaderKeys) text += std::string(key) + "=" + ini.ReadString("Reader", key, "-") + " ";
  return text;
}

void WriteReader(const AnsiString& iniPath, const char* showSetting, const char* lock) {
  tv::IniFile ini(iniPath);
  const std::pair<const char*, const char*> values[] = {
      {"ShowSetting", showSetting}, {"SplitterLock", lock}, {"Left", "100"},      {"Top", "80"},
      {"Width", "760"},             {"Height", "560"},      {"TreeWidth", "150"}, {"ListHeight", "260"}};
  for (const auto& [key, value] : values) ini.WriteString("Reader", key, value);
  ini.Save();
}

// Starts and closes the main window as the user would, with no action in between; the Reader values it wrote.
std::string StartAndClose(const AnsiString& root) {
  TTarvoVoskMainForm form(root);
  form.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(20);
  form.ActionClose->trigger();
  QTest::qWait(1);
  return ReaderText(root + "/tarvo.ini");
}

TEST(LayoutRoundTrip, TenStartsAndClosesKeepTheReaderValues) {
  const struct {
    const char* ShowSetting;
    const char* Lock;
  } cases[] = {{"2", "0"}, {"2", "1"}, {"0", "0"}, {"0", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ShowSetting ") + c.ShowSetting + ", SplitterLock " + c.Lock);
    QTemporaryDir dir;
    const AnsiString root = tv::FromQ(dir.path());
    WriteReader(root + "/tarvo.ini", c.ShowSetting, c.Lock);
    const std::string first = StartAndClose(root);
    for (int run = 2; run <= 10; ++run) EXPECT_EQ(StartAndClose(root), first) << "run " << run;
    if (std::string(c.ShowSetting) == "2") {
      EXPECT_EQ(first.substr(0, first.find(" TreeWidth")), "Left=100 Top=80 Width=760 Height=560");
    }
    if (std::string(c.Lock) == "1" && std::string(c.ShowSetting) == "2") {
      EXPECT_NE(first.find("TreeWidth=150 ListHeight=260"), std::string::npos) << first;
    }
  }
}

// With the splitters locked, panes set by hand stay through resizes and come back at the next start.
TEST(LayoutRoundTrip, LockedPanesSetByHandSurviveResizesAndRestarts) {
  QTemporaryDir dir;
  const AnsiString root = tv::FromQ(dir.path());
  WriteReader(root + "/tarvo.ini", "2", "1");
  {
    TTarvoVoskMainForm form(root);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.SetTreePanelWidth(222);
    form.SetViewPanelHeight(188);
    form.resize(900, 640);
    QTest::qWait(20);
    EXPECT_EQ(form.TreePanelWidth(), 222);
    EXPECT_EQ(form.ViewPanelHeight(), 188);
    form.ActionClose->trigger();
  }
  const std::string written = ReaderText(root + "/tarvo.ini");
  EXPECT_EQ(written, "Left=100 Top=80 Width=900 Height=640 TreeWidth=222 ListHeight=188 ");
  EXPECT_EQ(StartAndClose(root), written);
}

#ifdef TARVO_HAVE_XCB
// The real program under a virtual X server with a window manager that puts frames around windows: started
// and closed (as at log-out) ten times with no action in between.
TEST(LayoutRoundTrip, UnderAWindowManagerTheWindowStaysPut) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());

  for (const char* lock : {"0", "1"}) {
    SCOPED_TRACE(std::string("SplitterLock ") + lock);
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    std::filesystem::copy_file(TARVO_PROGRAM, root + "/tarvo");
    WriteReader(tv::FromQ(dir.path()) + "/tarvo.ini", "2", lock);
    std::string first;
    for (int run = 1; run <= 10; ++run) {
      Child program({root + "/tarvo"}, {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}});
      const std::optional<xcb_window_t> window = wm.WaitForWindow(program.Pid());
      ASSERT_TRUE(window.has_value()) << "run " << run;
      // Framed by the manager before it was mapped, and painted after: the program has taken in where it was put.
      ASSERT_TRUE(tvtest::Eventually([&] {
        const auto [width, height] = wm.Size(*window);
        return width > 3 && height > 3 && wm.Painted(*window, width - 3, height - 3);
      })) << "run " << run;
      const int status = program.Stop(SIGTERM);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "run " << run;
      const std::string reader = ReaderText(tv::FromQ(dir.path()) + "/tarvo.ini");
      if (run == 1) {
        first = reader;
        EXPECT_EQ(first.substr(0, first.find(" TreeWidth")), "Left=100 Top=80 Width=760 Height=560");
      } else {
        EXPECT_EQ(reader, first) << "run " << run;
      }
    }
  }
}

// Maximized by the window manager and closed so, the window keeps its normal bounds, and the next start opens it
// maximized over them: restored there, it has its normal size again, and that close is kept too.
TEST(LayoutRoundTrip, MaximizedCloseUnderAWindowManagerKeepsBoundsAndState) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const AnsiString ini = tv::FromQ(dir.path()) + "/tarvo.ini";
  std::filesystem::copy_file(TARVO_PROGRAM, root + "/tarvo");
  WriteReader(ini, "2", "0");
  // One start: act on the managed window, then close it with the manager's close button.
  auto run = [&](const std::function<void(xcb_window_t)>& act) {
    Child program({root + "/tarvo"}, {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}});
    const std::optional<xcb_window_t> window = wm.WaitForWindow(program.Pid());
    ASSERT_TRUE(window.has_value());
    act(*window);
    wm.Close(*window);
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  };
  auto maximizedKey = [&] { return tv::IniFile(ini).ReadString("Reader", "Maximized", "-"); };
  const std::string normal = "Left=100 Top=80 Width=760 Height=560";

  run([&](xcb_window_t w) {
    EXPECT_FALSE(wm.Maximized(w));
    ASSERT_TRUE(wm.SetMaximized(w, true));
  });
  std::string reader = ReaderText(ini);
  EXPECT_EQ(reader.substr(0, reader.find(" TreeWidth")), normal);
  EXPECT_EQ(maximizedKey(), "1");

  run([&](xcb_window_t w) {
    EXPECT_TRUE(tvtest::Eventually([&] { return wm.Maximized(w); }));
    // Restored only once the program has taken the maximized size in (it paints its far corner): a state
    // that comes and goes before the program looks is never seen by it.
    EXPECT_TRUE(tvtest::Eventually([&] {
      const auto [width, height] = wm.Size(w);
      return width > 760 && wm.Painted(w, width - 3, height - 3);
    }));
    ASSERT_TRUE(wm.SetMaximized(w, false));
    EXPECT_TRUE(tvtest::Eventually([&] { return wm.Size(w) == std::pair<int, int>{760, 560}; }))
        << wm.Size(w).first << "x" << wm.Size(w).second;
  });
  reader = ReaderText(ini);
  EXPECT_EQ(reader.substr(0, reader.find(" TreeWidth")), normal);
  EXPECT_EQ(maximizedKey(), "0");
}
#endif

}  // namespace
