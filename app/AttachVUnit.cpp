// Attachments of received mail: extension lists, the open decisions, the decode command, the picture kinds.
#include "app/AttachVUnit.h"

#include <unistd.h>

#include "app/AppData.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"

namespace {

// From the last "." of the last path component; empty without one.
AnsiString ExtensionOf(const AnsiString& fileName) {
  // Only a dot after the last slash counts. In "/a.b/readme" the dot at 2 lies before the slash at
  // 4, so the result is empty.
  const std::size_t slash = fileName.rfind('/');
  const std::size_t dot = fileName.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return {};
  return fileName.substr(dot);
}

}  // namespace

std::vector<AnsiString> SplitExtensionList(const AnsiString& list) {
  std::vector<AnsiString> items;
  std::size_t i = 0;
  const std::size_t n = list.size();
  // The cast matters where char is signed: a CP932 byte of 0x80 or above would be negative there
  // and pass for a blank.
  auto blank = [&](std::size_t k) { return static_cast<unsigned char>(list[k]) <= ' '; };
  while (i < n && blank(i)) ++i;
  while (i < n) {
    AnsiString item;
    if (list[i] == '"') {
      ++i;
      while (i < n) {
        if (list[i] == '"') {
          // A doubled quote stands for one, so "a""b" in quotes gives a"b. A quote that is never
          // closed takes the rest of the list.
          if (i + 1 < n && list[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += list[i++];
      }
    } else {
      while (i < n && list[i] != ',' && !blank(i)) item += list[i++];
    }
    // The item may be empty: "a,,b" gives a, an empty item and b. Each pass still moves on,
    // because an unquoted item is empty only at a comma, and that comma is consumed just below.
    items.push_back(std::move(item));
    while (i < n && blank(i)) ++i;
    if (i < n && list[i] == ',') {
      ++i;
      while (i < n && blank(i)) ++i;
    }
  }
  return items;
}

bool IsExtensionInList(const AnsiString& list, const AnsiString& fileName) {
  const AnsiString ext = LowerAscii(ExtensionOf(fileName));
  // A name without an extension never matches, and an empty list restricts nothing.
  if (ext.empty() || list.empty()) return false;
  // Items are written without the dot: "exe" matches "SETUP.EXE" because both sides are lowered,
  // while ".exe" would become "..exe" and miss it.
  for (const AnsiString& item : SplitExtensionList(list))
    if ("." + LowerAscii(item) == ext) return true;
  return false;
}

AnsiString RestrictedOpenQuestion() {
  return tv::Sjis(u8"このタイプのファイルは、実行に制限がかけられています。\r\nそれでも実行しますか？");
}

bool ConfirmRestrictedOpen(const AnsiString& list, const AnsiString& fileName,
                           const std::function<bool(const AnsiString&)>& ask) {
  // Asked once per file, however often the type is listed; No refuses.
  if (!IsExtensionInList(list, fileName)) return true;
  // Without a callback the answer is No; testing ask first also keeps an empty std::function from
  // throwing.
  return ask && ask(RestrictedOpenQuestion());
}

TAttachOpenSettings ReadAttachOpenSettings(const TAppData& app) {
  TAttachOpenSettings s;
  // Until the viewer settings are saved once, the dialog's list applies.
  s.WarningExt = app.ReadIniString("AttachView", "WarningExt", kDefaultWarningExt);
  // An absent key gives 0, which sends every file through the desktop's association.
  s.OpenCommand = app.ReadIniInteger("AttachView", "OpenCommand", 0);
  s.ShellExec = app.ReadIniString("AttachView", "ShellExec", "");
  s.ExecApplication = app.ReadIniString("AttachView", "ExecApplication", "");
  return s;
}

AnsiString MissingApplicationMessage() { return tv::Sjis(u8"指定されたアプリケーションが存在しません"); }

AnsiString NoAssociationMessage(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return (slash == AnsiString::npos ? path : path.substr(slash + 1)) + "\r\n\r\n" +
         tv::Sjis(u8"この種類のファイルを開くアプリケーションが登録されていません");
}

void OpenAttachmentByAssociation(const TAttachOpenSettings& settings, const AnsiString& path,
                                 const TAttachOpener& opener) {
  if (!ConfirmRestrictedOpen(settings.WarningExt, path, opener.Ask)) return;
  // ShowError and path are captured by value because the opener may run this after the function
  // has returned, when references to the arguments could dangle.
  const std::function<void()> noProgram = [showError = opener.ShowError, path] {
    if (showError) showError(NoAssociationMessage(path));
  };
  // A missing opener and one that returns false at once both end in the same message that the
  // opener can raise later.
  if (!opener.OpenDocument || !opener.OpenDocument(path, noProgram)) noProgram();
}

void OpenAttachmentAsConfigured(const TAttachOpenSettings& settings, const AnsiString& path,
                                const TAttachOpener& opener) {
  // The restricted-type question belongs to the association path, so files that go to
  // ExecApplication below are not asked about.
  if (settings.OpenCommand == 0 || IsExtensionInList(settings.ShellExec, path)) {
    OpenAttachmentByAssociation(settings, path, opener);
    return;
  }
  const AnsiString& app = settings.ExecApplication;
  // The empty name is ruled out before the file system is consulted; the file must then exist and
  // be executable by this process.
  const bool runnable = !app.empty() && tv::FileExists(app) && ::access(tv::ToSystemPath(app).c_str(), X_OK) == 0;
  // The path is an argv element of its own, so blanks in it do not split it.
  if (!runnable || !opener.Spawn || !opener.Spawn({app, path})) {
    if (opener.ShowError) opener.ShowError(MissingApplicationMessage());
  }
}

std::vector<AnsiString> DecodeMailAttachments(const AnsiString& root, const AnsiString& folderDir,
                                              const std::vector<AnsiString>& fileNames) {
  std::vector<AnsiString> failed;
  TQelMime mime;
  mime.SetMainWindowDesignValues();
  mime.AttachDir = root + "/work/Attach/";
  mime.Option.Include(TMimeOption::AttachDecode);
  bool broken = false;
  mime.OnAttachError = [&broken](TQelMime*, const AnsiString&, const AnsiString&) { broken = true; };
  for (const AnsiString& name : fileNames) {
    // The error handler sets this flag by reference during a decode. Resetting it for each mail
    // keeps one failure from marking the mails after it, and a mail with several bad attachments
    // is listed once.
    broken = false;
    try {
      mime.LoadFromFile(folderDir + "/" + name);
      mime.Decode();
    } catch (const Exception&) {
      // A mail that cannot be loaded counts as failed too, and the loop goes on with the next one.
      broken = true;
    }
    if (broken) failed.push_back(name);
    mime.Clear();
  }
  return failed;
}

TAttachViewValues ReadAttachPaneSettings(const TAppData& app) {
  TAttachViewValues v = TAttachViewValues::Read(tv::IniFile(app.IniFileName()));
  const TAttachViewValues defaults;
  // A size out of range is replaced, not clamped: 1500 becomes the default width, not 1000, while
  // 40 and 1000 themselves are kept.
  if (v.ImgWidth < 40 || v.ImgWidth > 1000) v.ImgWidth = defaults.ImgWidth;
  if (v.ImgHeight < 40 || v.ImgHeight > 1000) v.ImgHeight = defaults.ImgHeight;
  return v;
}
