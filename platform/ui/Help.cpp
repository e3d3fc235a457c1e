// Help pages: where the installation keeps them, name mapping, the fallback to the index page, and the
// hand-over to the desktop's browser with a word when there is none.
#include "platform/ui/Help.h"

#include <unistd.h>

#include <string>


#include "platform/core/Files.h"
#include "platform/core/Process.h"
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
  // readlink writes no terminator, so the count it returns is the only mark of where the path
  // ends, and the string is cut to it below.
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  // An empty result passes through ProgramDocDir and HelpRoot as empty, and OpenHelp then ends in
  // its "not found" box.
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
  // Only the last extension goes ("a.b.hlp" gives "a.b"), and a name that starts with its only dot
  // is kept whole rather than becoming empty.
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
  // Replaces the last folder of exeDir: "/usr/bin" gives "/usr/share/tarvo". A relative name
  // without a slash is taken as lying in the current directory.
  const AnsiString installed = (slash == AnsiString::npos ? AnsiString(".") : exeDir.substr(0, slash)) + "/share/tarvo";
  return DirectoryExists(installed + "/help") ? installed : AnsiString();
}

void SetHelpRoot(const AnsiString& dir) { RootOverride() = dir; }

AnsiString HelpRoot() {
  // A root that was set wins without a check that it exists; ProgramDocument then looks beside
  // that root too.
  if (!RootOverride().empty()) return RootOverride();
  const AnsiString docs = ProgramDocDir(ExecutableDir());
  return docs.empty() ? AnsiString() : docs + "/help";
}

AnsiString ProgramDocument(const AnsiString& name) {
  const AnsiString root = HelpRoot();
  // Cuts the last folder off the root: with "/usr/share/tarvo/help", "Readme.txt" is looked for in
  // "/usr/share/tarvo".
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
  // For "Tarvo.hlp" and context 12 this is "<root>/tarvo/12.html".
  const AnsiString page = dir + "/" + std::to_string(context) + ".html";
  if (FileExists(page)) return page;
  const AnsiString index = dir + "/index.html";
  if (FileExists(index)) return index;
  return {};
}

bool OpenHelp(const AnsiString& helpFile, int context) {
  const AnsiString page = HelpPage(helpFile, context);
  if (page.empty()) {
    MessageBox(nullptr, Q8(u8"ヘルプファイルが見つかりません"), QStringLiteral("err"), TMsgDlgType::mtCustom, mbOK);
    return false;
  }
  const QString noBrowser = Q8(u8"ヘルプを表示するブラウザが見つかりません。\n") + TargetText(page);
  if (!Browser()) {
    // Holds its own copy of the text, so it stays usable however long OpenDocument keeps it.
    const auto report = [noBrowser] {
      MessageBox(nullptr, noBrowser, QStringLiteral("err"), TMsgDlgType::mtWarning, mbOK);
    };
    // report is handed over for a failure noticed by OpenDocument itself; when it returns false,
    // the box is shown here instead.
    if (OpenDocument(page, report)) return true;
    report();
    return false;
  }
  // A registered browser gets no callback, so its return value alone decides whether the box
  // appears.
  if (Browser()(page)) return true;
  MessageBox(nullptr, noBrowser, QStringLiteral("err"), TMsgDlgType::mtWarning, mbOK);
  return false;
}

void SetHelpBrowserForTests(std::function<bool(const AnsiString& page)> browser) { Browser() = std::move(browser); }

}  // namespace tv
