// Extraction of mails by their body text into the search folder.
#include "app/MailExtract.h"

#include "app/MailStore.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

AnsiString AccountSearchDir(const AnsiString& root, const AnsiString& account) {
  return root + "/" + account + "/" + FixedFolderName(TFolderKind::fkSearch);
}

AnsiString AccountTrashDir(const AnsiString& root, const AnsiString& account) {
  return root + "/" + account + "/" + FixedFolderName(TFolderKind::fkTrash);
}

TExtractResult ExtractMails(const TAppData& app, const AnsiString& account, const AnsiString& folderDir,
                            const AnsiString& text, bool add) {
  TExtractResult result;
  if (!IsMailFolderDir(app.RootDir(), folderDir)) return result;
  const AnsiString searchDir = AccountSearchDir(app.RootDir(), account);
  if (!add) {
    const AnsiString trashDir = AccountTrashDir(app.RootDir(), account);
    for (const AnsiString& name : tv::ListFilesWithExtension(searchDir, ".txt"))
      if (!app.MoveFileToFolder(searchDir + "/" + name, trashDir)) ++result.ClearFailed;
  }
  TQelMime mime;
  mime.SetMainWindowDesignValues();
  mime.Option.Exclude(TMimeOption::AttachDecode);
  mime.Option.Exclude(TMimeOption::ZeroByteFile);
  for (const AnsiString& name : tv::ListFilesWithExtension(folderDir, ".txt")) {
    const AnsiString path = folderDir + "/" + name;
    bool found = false;
    try {
      mime.LoadFromFile(path);
      mime.Decode();
      found = tv::FromWide(tv::kSystemCodePage, mime.GetBodyText()).find(text) != AnsiString::npos;
    } catch (const Exception&) {
      ++result.Unreadable;
    }
    mime.Clear();
    if (!found) continue;
    // Extracting in the search folder itself finds its mails where they already are.
    if (folderDir == searchDir || app.MoveFileToFolder(path, searchDir))
      ++result.Count;
    else
      ++result.MoveFailed;
  }
  return result;
}
