// The one place where commands' exceptions end.
#include "platform/ui/CommandRunner.h"

#include <exception>
#include <new>

#include <QString>

#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

namespace tv {

namespace {

void ShowError(const QString& text) {
  try {
    (void)MessageDlg(text, TMsgDlgType::mtError, mbOK);
  } catch (...) {
    // A box that cannot be shown must not take the event loop down with it.
  }
}

}  // namespace

bool RunCommand(const std::function<void()>& command) {
  try {
    command();
    return true;
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    ShowError(ToQ(e.Message));
  } catch (const std::bad_alloc&) {
    ShowError(QStringLiteral("Out of memory"));
  } catch (const std::exception& e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowError(QStringLiteral("Unknown error"));
  }
  return false;
}

}  // namespace tv
