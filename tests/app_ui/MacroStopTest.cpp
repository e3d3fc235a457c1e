// The real program under a window manager: a macro that loops on message boxes ends from its box and by closing
// the main window through the manager, as a person ends it.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/app_ui/RealProgram.h"
#include "tests/support/TempDir.h"

namespace {

#ifdef TARVO_HAVE_XCB
TEST(MacroStop, ALoopOnBoxesEndsFromItsBoxAndByClosingTheWindow) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());
  constexpr std::uint32_t kF12 = 0xFFC9, kEscape = 0xFF1B, kReturn = 0xFF0D;
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "main window closed" : "Esc on the box, Enter on the question");
    tvtest::TempDir t;
    // A portable copy: its directory is the data folder.
    std::filesystem::copy_file(TARVO_PROGRAM, t / "tarvo");
    std::ofstream(t / "loop.p2s") << "var r: integer; begin while 1 = 1 do r := MessageBox('loop', 'x', 0) end.";
    std::ofstream(t / "tarvo.ini") << "[Macro]\r\nitemCount=1\r\nTitle1=loop\r\nSource1=" << (t / "loop.p2s")
                                   << "\r\nMainMenu1=ON\r\nShortCut1=F12\r\n";
    tvtest::Child program({t / "tarvo"}, {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}});
    const std::optional<xcb_window_t> window = wm.WaitForWindow(program.Pid());
    ASSERT_TRUE(window.has_value());
    // The shortcut reaches the window once it is painted; until then it is pressed again.
    std::optional<xcb_window_t> box;
    ASSERT_TRUE(tvtest::Eventually([&] {
      const auto windows = wm.Windows(program.Pid());
      for (xcb_window_t w : windows)
        if (w != *window) box = w;
      if (!box) wm.PressKey(*window, kF12);
      return box.has_value();
    }));
    if (byClose) {
      // While the box is up, the manager's close reaches the window: the run stops, then the program ends.
      wm.Close(*window);
      const int status = program.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      continue;
    }
    wm.PressKey(*box, kEscape);
    // Esc asks whether to stop the run: a third window beside the box, the question, whose default answer stops it.
    std::optional<xcb_window_t> question;
    ASSERT_TRUE(tvtest::Eventually([&] {
      const auto windows = wm.Windows(program.Pid());
      if (std::find(windows.begin(), windows.end(), *box) == windows.end()) return false;
      for (xcb_window_t w : windows)
        if (w != *window && w != *box) question = w;
      return question.has_value();
    }));
    wm.PressKey(*question, kReturn);
    EXPECT_TRUE(tvtest::Eventually([&] { return wm.Windows(program.Pid()).size() == 1; }));
    wm.Close(*window);
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}
#endif

}  // namespace
