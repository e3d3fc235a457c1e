// The real program under a window manager: a macro that loops on message boxes ends from its box and by closing
// the main window through the manager, as a person ends it; a macro's box outlasts a minimised main window.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/app_ui/RealProgram.h"
#include "tests/support/TempDir.h"

namespace {

#ifdef TARVO_HAVE_XCB
constexpr std::uint32_t kF12 = 0xFFC9, kEscape = 0xFF1B, kReturn = 0xFF0D;

// A portable copy of the program in t (its directory is the data folder) whose macro entry on F12 runs macro.
tvtest::Child StartWithMacro(const tvtest::XSession& x, const tvtest::TempDir& t, const std::string& macro) {
  std::filesystem::copy_file(TARVO_PROGRAM, t / "tarvo");
  std::ofstream(t / "m.p2s") << macro;
  std::ofstream(t / "tarvo.ini") << "[Macro]\r\nitemCount=1\r\nTitle1=m\r\nSource1=" << (t / "m.p2s")
                                 << "\r\nMainMenu1=ON\r\nShortCut1=F12\r\n";
  return tvtest::Child({t / "tarvo"}, {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}});
}

// Runs the macro from the main window and gives its box once it is on the screen. The shortcut reaches the window
// once it is painted; until then it is pressed again.
std::optional<xcb_window_t> MacroBox(tvtest::WindowManagerClient& wm, pid_t pid, xcb_window_t window) {
  std::optional<xcb_window_t> box;
  const bool shown = tvtest::Eventually([&] {
    for (xcb_window_t w : wm.Windows(pid))
      if (w != window) box = w;
    if (!box) wm.PressKey(window, kF12);
    return box.has_value() && wm.Viewable(*box);
  });
  return shown ? box : std::nullopt;
}

TEST(MacroStop, ALoopOnBoxesEndsFromItsBoxAndByClosingTheWindow) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());
  for (const bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "main window closed" : "Esc on the box, Enter on the question");
    tvtest::TempDir t;
    tvtest::Child program =
        StartWithMacro(x, t, "var r: integer; begin while 1 = 1 do r := MessageBox('loop', 'x', 0) end.");
    const std::optional<xcb_window_t> window = wm.WaitForWindow(program.Pid());
    ASSERT_TRUE(window.has_value());
    const std::optional<xcb_window_t> box = MacroBox(wm, program.Pid(), *window);
    ASSERT_TRUE(box.has_value());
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

// A macro's box is a window of its own: minimising the main window, as a person puts it aside while the box waits,
// leaves the box on the screen (the manager hides a dialog together with the window it belongs to, and the run
// would wait out of reach), and the box still answers the run.
TEST(MacroBox, StaysOnTheScreenWhileTheMainWindowIsMinimised) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());
  tvtest::TempDir t;
  const std::string answer = t / "answer.ini";
  tvtest::Child program = StartWithMacro(
      x, t, "var s: string; begin s := InputBox('box', 'p', 'kept'); SetIniValueEx('" + answer + "', 'A', 'S', s) end.");
  const std::optional<xcb_window_t> window = wm.WaitForWindow(program.Pid());
  ASSERT_TRUE(window.has_value());
  const std::optional<xcb_window_t> box = MacroBox(wm, program.Pid(), *window);
  ASSERT_TRUE(box.has_value());
  // The manager hides a window's dialogs as it hides the window itself.
  ASSERT_TRUE(wm.Minimize(*window));
  EXPECT_TRUE(wm.Viewable(*box));
  EXPECT_FALSE(wm.HasState(*box, "_NET_WM_STATE_HIDDEN"));
  // The person clicks the box and presses Enter: the run goes on with the box's answer.
  ASSERT_TRUE(wm.Activate(*box));
  wm.PressKey(*box, kReturn);
  EXPECT_TRUE(tvtest::Eventually([&] {
    std::ifstream in(answer);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("S=kept") != std::string::npos;
  }));
}
#endif

}  // namespace
