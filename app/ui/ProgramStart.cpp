// Start-up steps before the main window.
#include "app/ui/ProgramStart.h"

#include "platform/core/Cp932Names.h"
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

namespace {

const QString kCaption = tv::Q8(u8"TARVO☆VOSK");

QString Lines(const std::vector<std::string>& paths, const std::string& root) {
  QString text;
  std::size_t shown = 0;
  for (const std::string& p : paths) {
    if (++shown > 10) {
      text += tv::Q8(u8"…\n");
      break;
    }
    text += QString::fromStdString(p.compare(0, root.size() + 1, root + "/") == 0 ? p.substr(root.size() + 1) : p) + "\n";
  }
  return text;
}

}  // namespace

bool AskToRespellCp932Names(const AnsiString& root) {
  const std::size_t count = tv::FindCp932Names(tv::ToSystemPath(root)).size();
  if (count == 0) return true;
  const QString text =
      tv::Q8(u8"データフォルダーに、名前が Shift-JIS (CP932) のままのファイルとフォルダーが %1 個あります。\n"
             u8"UTF-8 の名前に変えてから開きます。\n"
             u8"キャンセルすると、何も変えずに終了します。")
          .arg(count);
  return tv::MessageBox(nullptr, text, kCaption, tv::TMsgDlgType::mtConfirmation, tv::mbOK | tv::mbCancel) ==
         tv::mrOk;
}

void RespellCp932Names(const AnsiString& root) {
  const std::string sysRoot = tv::ToSystemPath(root);
  const tv::TRespellReport report = tv::RespellCp932Names(tv::FindCp932Names(sysRoot));
  QString text;
  if (!report.Clashes.empty())
    text += tv::Q8(u8"次の %1 個は、同じ名前がすでにあるため名前を変えていません:\n").arg(report.Clashes.size()) +
            Lines(report.Clashes, sysRoot);
  if (!report.Failures.empty())
    text += tv::Q8(u8"次の %1 個は名前を変えられませんでした:\n").arg(report.Failures.size()) +
            Lines(report.Failures, sysRoot);
  if (!text.isEmpty()) tv::MessageBox(nullptr, text.trimmed(), kCaption, tv::TMsgDlgType::mtWarning, tv::mbOK);
}
