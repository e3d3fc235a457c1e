// Start-up steps before the main window.
#include "app/ui/ProgramStart.h"

#include <algorithm>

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

// A path below root as the user reads it: every name still in CP932 shown in its UTF-8 spelling.
QString Shown(const std::string& path, const std::string& root) {
  const std::string rel = path.compare(0, root.size() + 1, root + "/") == 0 ? path.substr(root.size() + 1) : path;
  std::string out;
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t slash = std::min(rel.find('/', start), rel.size());
    const std::string name = rel.substr(start, slash - start);
    out += tv::Cp932NameAsUtf8(name).value_or(name);
    if (slash < rel.size()) out += '/';
    start = slash + 1;
  }
  return QString::fromStdString(out);
}

QString Lines(const std::vector<std::string>& paths, const std::string& root) {
  QString text;
  std::size_t shown = 0;
  for (const std::string& p : paths) {
    if (++shown > 10) {
      text += tv::Q8(u8"…\n");
      break;
    }
    text += Shown(p, root) + "\n";
  }
  return text;
}

}  // namespace

bool AskToRespellCp932Names(const AnsiString& root) {
  // Only what the respelling can change: names whose UTF-8 spelling is taken were reported once and are not
  // asked about at every start.
  const std::size_t count = tv::RespellCp932Names(tv::FindCp932Names(tv::ToSystemPath(root)), true).Renamed;
  if (count == 0) return true;
  const QString text =
      tv::Q8(u8"データフォルダーに、名前が Shift-JIS (CP932) のままのファイルとフォルダーがあります。\n"
             u8"%1 個を UTF-8 の名前に変えて (同じ名前のフォルダーがあるときはその中へ移して) から開きます。\n"
             u8"キャンセルすると、何も変えずに終了します。")
          .arg(count);
  return tv::MessageBox(nullptr, text, kCaption, tv::TMsgDlgType::mtConfirmation, tv::mbOK | tv::mbCancel) ==
         tv::mrOk;
}

std::optional<AnsiString> PrepareDataRootAsking(const std::string& exeDir, const char* xdgDataHome, const char* home,
                                                bool& cancelled) {
  cancelled = false;
  // Asked before the root is made its owner's only: a Cancel touches nothing.
  if (!AskToRespellCp932Names(tv::FromSystemPath(tv::ChooseDataRoot(exeDir, xdgDataHome, home)))) {
    cancelled = true;
    return std::nullopt;
  }
  return tv::PrepareDataRoot(exeDir, xdgDataHome, home);
}

void RespellCp932Names(const AnsiString& root) {
  const std::string sysRoot = tv::ToSystemPath(root);
  const std::vector<tv::TCp932Name> names = tv::FindCp932Names(sysRoot);
  // Clashes left by an earlier respelling were reported then: with nothing to change there is nothing to say.
  if (tv::RespellCp932Names(names, true).Renamed == 0) return;
  const tv::TRespellReport report = tv::RespellCp932Names(names);
  QString text;
  if (!report.Clashes.empty())
    text += tv::Q8(u8"次の %1 個は、同じ名前がすでにあるため元の名前のまま残しています "
                   u8"(README の \"Bringing a data folder from the original platform\" を参照):\n")
                .arg(report.Clashes.size()) +
            Lines(report.Clashes, sysRoot);
  if (!report.Failures.empty())
    text += tv::Q8(u8"次の %1 個は名前を変えられませんでした:\n").arg(report.Failures.size()) +
            Lines(report.Failures, sysRoot);
  if (!text.isEmpty()) tv::MessageBox(nullptr, text.trimmed(), kCaption, tv::TMsgDlgType::mtWarning, tv::mbOK);
}
