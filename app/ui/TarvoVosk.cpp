// The program: one main window for the whole run; no command-line options.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <string>

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>

#include "app/ui/MainUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "platform/ui/QtStrings.h"
#include "widgets/TrayIcon.h"
#include "platform/ui/UIQueue.h"
#include "widgets/ColorComboBox.h"

namespace {

int gTermPipe[2] = {-1, -1};

// A request to end (log-out, kill) closes the window as the user would, so the layout is kept.
void OnTerminate(int) {
  const char byte = 1;
  (void)!::write(gTermPipe[1], &byte, 1);
}

// The directory of the executable when it is writable, else the user's data directory.
AnsiString DataRoot() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n > 0) {
    exe.resize(static_cast<std::size_t>(n));
    const std::string dir = exe.substr(0, exe.rfind('/'));
    if (!dir.empty() && ::access(dir.c_str(), W_OK) == 0) return tv::FromSystemPath(dir);
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.local/share";
  else
    base = "/tmp";
  const AnsiString root = tv::FromSystemPath(base + "/tarvo");
  (void)tv::ForceDirectories(root);
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarvo"));
  tv::SetApplicationTitle(tv::Q8(u8"TARVO☆VOSK"));
  tv::AttachUIQueue(app);
  int result = 0;
  {
    TTarvoVoskMainForm form(DataRoot());
    SetColorSaveFile(form.AppData->IniFileName());
    // Closing from the menus also ends the run when the window sits hidden in the tray.
    QObject::connect(form.ActionClose, &QAction::triggered, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (::pipe2(gTermPipe, O_CLOEXEC) == 0) {
      auto* notifier = new QSocketNotifier(gTermPipe[0], QSocketNotifier::Read, &app);
      QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier] {
        notifier->setEnabled(false);
        form.ActionClose->trigger();
      });
      std::signal(SIGTERM, OnTerminate);
      std::signal(SIGINT, OnTerminate);
    }
    form.show();
    result = QApplication::exec();
  }
  tv::ShutdownUIQueue();
  return result;
}
