// Start-up steps before the main window.
#include "app/ui/ProgramStart.h"

#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

bool LockDataRootOrExplain(tv::TDataRootLock& lock, const AnsiString& root) {
  if (lock.Acquire(root) != tv::TDataRootLock::lrBusy) return true;
  tv::MessageBox(nullptr,
                 tv::Q8(u8"このデータフォルダーを使う TARVO☆VOSK がすでに実行中です。\n") +
                     QString::fromStdString(tv::ToSystemPath(root)),
                 tv::Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtError, tv::mbOK);
  return false;
}
