// The program: one main window for the whole run; no command-line options.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <optional>

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>

#include "app/ui/ImageLists.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "app/ui/ProgramStart.h"
#include "macro/ui/MacroWindows.h"
#include "platform/core/DataRoot.h"
#include "platform/core/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/Translations.h"
#include "platform/ui/UIQueue.h"
#include "widgets/ColorComboBox.h"
#include "widgets/TrayIcon.h"

namespace {

int gTermPipe[2] = {-1, -1};

// A request to end (log-out, kill) closes the window as the user would, so the layout is kept.
void OnTerminate(int) {
  const char byte = 1;
  (void)!::write(gTermPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarvo"));
  tv::SetApplicationTitle(tv::Q8(u8"TARVO☆VOSK"));
  // Also on the boxes shown before the main window exists.
  QApplication::setWindowIcon(ApplicationIcon());
  (void)tv::LoadQtTranslations(app);
  tv::AttachUIQueue(app);
  // Names still in CP932 are only looked at before the lock: a Cancel leaves the folder as it was.
  bool cancelled = false;
  const std::optional<AnsiString> root =
      PrepareDataRootAsking(tv::ExecutableDirectory(), std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), cancelled);
  if (cancelled) return 0;
  if (!root) {
    tv::MessageBox(nullptr, tv::Q8(u8"データフォルダーを作成できません。"), tv::Q8(u8"TARVO☆VOSK"),
                   tv::TMsgDlgType::mtError, tv::mbOK);
    return 1;
  }
  // Taken before anything in the folder is read or written; held until the process ends.
  tv::TDataRootLock lock;
  if (!LockDataRootOrExplain(lock, *root)) return 1;
  RespellCp932Names(*root);
  int result = 0;
  // Caught from here on: a request that comes while the window is still being built waits in the pipe.
  const bool termPipe = ::pipe2(gTermPipe, O_CLOEXEC) == 0;
  if (termPipe) {
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
  }
  RegisterMacroBinding();
  {
    // Before the window: its macro commands are enabled by what is registered.
    RegisterMacroWindows(*root + "/tarvo.ini");
    TTarvoVoskMainForm form(*root);
    SetColorSaveFile(form.AppData->IniFileName());
    // Closing from the menus also ends the run when the window sits hidden in the tray, unless a compose
    // window kept it open.
    QObject::connect(
        form.ActionClose, &QAction::triggered, &app, [&form] {
          if (form.Closed()) QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    if (termPipe) {
      auto* notifier = new QSocketNotifier(gTermPipe[0], QSocketNotifier::Read, &app);
      QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier] {
        notifier->setEnabled(false);
        form.ActionClose->trigger();
      });
    }
    form.show();
    result = QApplication::exec();
  }
  tv::ShutdownUIQueue();
  return result;
}
