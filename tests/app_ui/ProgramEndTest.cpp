// Ending while a compose window's dialog is up: the dialog closes first (it runs a loop of its own, and the compose
// window it belongs to must outlive it), the compose window asks about its mail, the settings are written and the
// program exits normally. The close command (the tray's end) and the window's close in this process; a request to
// end (SIGTERM, as a log-out sends) to the real program under a window manager.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/app_ui/RealProgram.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ProgramEnd, ClosingWithTheSignatureDialogUpClosesTheDialogFirst) {
  const struct {
    const char* Name;
    std::function<void(TTarvoVoskMainForm&)> Close;
  } rows[] = {
      {"close command (the tray's end)", [](TTarvoVoskMainForm& f) { f.ActionClose->trigger(); }},
      {"window closed", [](TTarvoVoskMainForm& f) { f.close(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    QTemporaryDir dir;
    const AnsiString root = tv::FromQ(dir.path());
    ASSERT_TRUE(tv::ForceDirectories(root + "/A"));
    ASSERT_TRUE(tv::WriteFileBytes(root + "/A/A.ini", "[Mail]\r\nPOP3=\r\n"));
    TTarvoVoskMainForm form(root, std::make_unique<tvtest::NoTray>());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ActionNewMail->trigger();
    const auto windows = form.findChildren<TTarvoVoskWriteForm*>();
    ASSERT_EQ(windows.size(), 1);
    const QPointer<TTarvoVoskWriteForm> compose = windows[0];
    std::size_t boxesAtClose = 0;
    // Runs inside the dialog's loop, as the request would.
    QTimer::singleShot(0, &form, [&] {
      boxesAtClose = tv::OpenBoxCount();
      row.Close(form);
    });
    // A close that left the dialog up would hang here: it is taken down, and the test fails.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout, [] {
      ADD_FAILURE() << "the dialog stayed up";
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    hang.start(tvtest::kHangGuardMs);
    compose->ActionSignatureShow->trigger();
    hang.stop();
    EXPECT_EQ(boxesAtClose, 1u);
    // The dialog has returned to a compose window that is still there; the close follows from the event loop.
    ASSERT_FALSE(compose.isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Closed() && compose.isNull(); }, tvtest::kHangGuardMs));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(tv::OpenBoxCount(), 0u);
    EXPECT_GT(tv::IniFile(root + "/tarvo.ini").ReadInteger("Reader", "Width", 0), 0) << "the close wrote the layout";
  }
}

#ifdef TARVO_HAVE_XCB
// Waits until the window has painted itself: it takes keys then.
bool WaitPainted(tvtest::WindowManagerClient& wm, xcb_window_t w) {
  return tvtest::Eventually([&] {
    const auto [width, height] = wm.Size(w);
    return width > 3 && height > 3 && wm.Painted(w, width - 3, height - 3);
  });
}

// Presses the key in the painted window and waits for the program's one window that is not among the known ones.
std::optional<xcb_window_t> OpenWithKey(tvtest::WindowManagerClient& wm, pid_t pid, xcb_window_t w, std::uint32_t key,
                                        std::uint16_t state, const std::set<xcb_window_t>& known) {
  if (!WaitPainted(wm, w)) return std::nullopt;
  wm.PressKey(w, key, state);
  std::optional<xcb_window_t> found;
  (void)tvtest::Eventually([&] {
    for (xcb_window_t other : wm.Windows(pid))
      if (!known.contains(other)) found = other;
    return found.has_value();
  });
  return found;
}

TEST(ProgramEnd, SigtermWithTheSignatureDialogUpEndsCleanly) {
  tvtest::XSession x;
  if (x.Display().empty()) GTEST_SKIP() << "needs Xvfb and icewm";
  tvtest::WindowManagerClient wm(x.Display());
  ASSERT_TRUE(wm.Ok());
  constexpr std::uint32_t kN = 0x006E, kA = 0x0061, kF11 = 0xFFC8, kReturn = 0xFF0D;
  const struct Row {
    const char* Name;
    bool Typed;              // the compose window holds unsaved text: its question comes
    std::uint32_t Answer;    // the key that answers it
    bool DraftStored;
  } rows[] = {
      {"empty compose window", false, 0, false},
      {"unsaved mail, stored", true, kReturn, true},
      {"unsaved mail, not stored", true, kN, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    tvtest::TempDir t;
    // A portable copy with one account: its directory is the data folder.
    std::filesystem::copy_file(TARVO_PROGRAM, t / "tarvo");
    std::filesystem::create_directories(t / "A");
    std::ofstream(t / "A/A.ini") << "[Mail]\r\nPOP3=\r\n";
    std::ofstream(t / "tarvo.ini") << "[Reader]\r\nShowSetting=0\r\n";
    tvtest::Child program({t / "tarvo"}, {{"DISPLAY", x.Display()}, {"QT_QPA_PLATFORM", "xcb"}});
    const std::optional<xcb_window_t> main = wm.WaitForWindow(program.Pid());
    ASSERT_TRUE(main.has_value());
    const std::optional<xcb_window_t> compose =
        OpenWithKey(wm, program.Pid(), *main, kN, XCB_MOD_MASK_CONTROL, {*main});
    ASSERT_TRUE(compose.has_value());
    if (row.Typed) {
      ASSERT_TRUE(WaitPainted(wm, *compose));
      wm.PressKey(*compose, kA);
    }
    const std::optional<xcb_window_t> signature = OpenWithKey(wm, program.Pid(), *compose, kF11, 0, {*main, *compose});
    ASSERT_TRUE(signature.has_value());
    ASSERT_EQ(wm.Windows(program.Pid()).size(), 3u);
    ::kill(program.Pid(), SIGTERM);
    if (row.Typed) {
      // The dialog goes first; then the compose window asks about its mail.
      std::optional<xcb_window_t> question;
      ASSERT_TRUE(tvtest::Eventually([&] {
        const auto windows = wm.Windows(program.Pid());
        if (std::find(windows.begin(), windows.end(), *signature) != windows.end()) return false;
        for (xcb_window_t w : windows)
          if (w != *main && w != *compose) question = w;
        return question.has_value();
      }));
      wm.PressKey(*question, row.Answer);
    }
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream ini(t / "tarvo.ini");
    const std::string settings((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(settings.find("TreeWidth="), std::string::npos) << settings;
    const std::filesystem::path drafts = std::filesystem::path(t.Path()) / u8"A/草稿フォルダ";
    bool stored = false;
    std::error_code error;
    for (std::filesystem::directory_iterator it(drafts, error), end; !error && it != end; it.increment(error))
      stored = stored || it->path().extension() == ".txt";
    EXPECT_EQ(stored, row.DraftStored);
  }
}
#endif

}  // namespace
