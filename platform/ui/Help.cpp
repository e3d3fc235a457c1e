// Help pages: where the installation keeps them, name mapping, the fallback to the index page, and the
// hand-over to the desktop's browser with a word when there is none.
#include "platform/ui/Help.h"

#include <unistd.h>

#include <string>

#include <QCoreApplication>
#include <QProcess>

#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

namespace tv {

namespace {

AnsiString& RootOverride() {
  static AnsiString root;
  return root;
}

std::function<bool(const AnsiString&)>& Browser() {
  static std::function<bool(const AnsiString&)> browser;
  return browser;
}

AnsiString ExecutableDir() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  exe.resize(static_cast<std::size_t>(n));
  return FromSystemPath(exe.substr(0, exe.rfind('/')));
}

// "Tarvo.hlp", "C:\x\Tarvo.HLP" -> "tarvo". File names are ASCII, so lower-casing bytes is safe.
AnsiString HelpFolderName(const AnsiString& helpFile) {
  AnsiString name = helpFile;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != AnsiString::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != AnsiString::npos && dot > 0) name.erase(dot);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

QString TargetText(const AnsiString& target) { return QString::fromStdString(ToSystemPath(target)); }

}  // namespace

AnsiString ProgramDocDir(const AnsiString& exeDir) {
  if (exeDir.empty()) return {};
  if (DirectoryExists(exeDir + "/help")) return exeDir;
  const std::size_t slash = exeDir.rfind('/');
  const AnsiString installed = (slash == AnsiString::npos ? AnsiString(".") : exeDir.substr(0, slash)) + "/share/tarvo";
  return DirectoryExists(installed + "/help") ? installed : AnsiString();
}

void SetHelpRoot(const AnsiString& dir) { RootOverride() = dir; }

AnsiString HelpRoot() {
  if (!RootOverride().empty()) return RootOverride();
  const AnsiString docs = ProgramDocDir(ExecutableDir());
  return docs.empty() ? AnsiString() : docs + "/help";
}

AnsiString ProgramDocument(const AnsiString& name) {
  const AnsiString root = HelpRoot();
  const std::size_t slash = root.rfind('/');
  if (root.empty() || slash == AnsiString::npos) return {};
  const AnsiString path = root.substr(0, slash) + "/" + name;
  return FileExists(path) ? path : AnsiString();
}

AnsiString HelpPage(const AnsiString& helpFile, int context) {
  const AnsiString folder = HelpFolderName(helpFile);
  const AnsiString root = HelpRoot();
  if (folder.empty() || root.empty()) return {};
  const AnsiString dir = root + "/" + folder;
  const AnsiString page = dir + "/" + std::to_string(context) + ".html";
  if (FileExists(page)) return page;
  const AnsiString index = dir + "/index.html";
  if (FileExists(index)) return index;
  return {};
}

bool OpenWithDesktop(const AnsiString& target, const QString& failureText) {
  auto* opener = new QProcess(QCoreApplication::instance());
  // Started and reaped by Qt; the desktop's opener ends non-zero when it found nothing to open the target with
  // (it may also stay until the application it started ends: then there is nothing to say).
  QObject::connect(opener, &QProcess::finished, opener, [opener, failureText](int code, QProcess::ExitStatus status) {
    opener->deleteLater();
    if (status == QProcess::NormalExit && code != 0)
      MessageBox(nullptr, failureText, QStringLiteral("err"), TMsgDlgType::mtWarning, mbOK);
  });
  opener->setProgram(QStringLiteral("xdg-open"));
  opener->setArguments({TargetText(target)});
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  opener->start();
  if (opener->waitForStarted()) return true;
  opener->disconnect();
  delete opener;
  MessageBox(nullptr, failureText, QStringLiteral("err"), TMsgDlgType::mtWarning, mbOK);
  return false;
}

bool OpenHelp(const AnsiString& helpFile, int context) {
  const AnsiString page = HelpPage(helpFile, context);
  if (page.empty()) {
    MessageBox(nullptr, Q8(u8"ヘルプファイルが見つかりません"), QStringLiteral("err"), TMsgDlgType::mtCustom, mbOK);
    return false;
  }
  const QString noBrowser = Q8(u8"ヘルプを表示するブラウザが見つかりません。\n") + TargetText(page);
  if (!Browser()) return OpenWithDesktop(page, noBrowser);
  if (Browser()(page)) return true;
  MessageBox(nullptr, noBrowser, QStringLiteral("err"), TMsgDlgType::mtWarning, mbOK);
  return false;
}

void SetHelpBrowserForTests(std::function<bool(const AnsiString& page)> browser) { Browser() = std::move(browser); }

}  // namespace tv
