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
                            const AnsiString& text, bool add, const TProgress& progress) {
  TExtractResult result;
  if (!IsMailFolderDir(app.RootDir(), folderDir)) return result;
  const AnsiString searchDir = AccountSearchDir(app.RootDir(), account);
  const AnsiString trashDir = AccountTrashDir(app.RootDir(), account);
  // The counts of the search folder and the trash follow what moved; neither folder is read to count.
  int clearedUnread = 0;
  int foundUnread = 0;
  if (!add) {
    bool cleared = false;
    for (const AnsiString& name : tv::ListFilesWithExtension(searchDir, ".txt")) {
      const AnsiString path = searchDir + "/" + name;
      const bool unread = IsUnreadMailFile(path);
      if (!app.MoveFileToFolder(path, trashDir)) {
        ++result.ClearFailed;
        continue;
      }
      cleared = true;
      if (unread) ++clearedUnread;
    }
    // Its index names the mails that left: a result of the same name would be listed with an old row.
    if (cleared && folderDir != searchDir) (void)tv::DeleteFile(searchDir + "/index.dat");
  }
  TQelMime mime;
  mime.SetMainWindowDesignValues();
  mime.Option.Exclude(TMimeOption::AttachDecode);
  mime.Option.Exclude(TMimeOption::ZeroByteFile);
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(folderDir, ".txt");
  int done = 0;
  for (const AnsiString& name : names) {
    const AnsiString path = folderDir + "/" + name;
    bool found = false;
    bool unread = false;
    try {
      mime.LoadFromFile(path);
      unread = MailStatFromField(mime.GetHeaderFieldRaw("X-TV-Stat:")) == TMailStat::msUnread;
      mime.Decode();
      found = tv::FromWide(tv::kSystemCodePage, mime.GetBodyText()).find(text) != AnsiString::npos;
    } catch (const Exception&) {
      ++result.Unreadable;
    }
    mime.Clear();
    if (progress) progress(++done, static_cast<int>(names.size()));
    if (!found) continue;
    // Extracting in the search folder itself finds its mails where they already are.
    if (folderDir == searchDir) {
      ++result.Count;
    } else if (app.MoveFileToFolder(path, searchDir)) {
      ++result.Count;
      if (unread) ++foundUnread;
    } else {
      ++result.MoveFailed;
    }
  }
  (void)AddFolderUnread(trashDir, clearedUnread);
  if (folderDir != searchDir) {
    // Emptied first, the search folder holds the new results only: its count is theirs.
    if (!add && result.ClearFailed == 0)
      (void)WriteFolderUnread(searchDir, foundUnread);
    else
      (void)AddFolderUnread(searchDir, foundUnread - clearedUnread);
  }
  return result;
}
