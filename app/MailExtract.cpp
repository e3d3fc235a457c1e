// Extraction of mails by their body text into the search folder.
#include "app/MailExtract.h"

#include <string>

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
  // Run in the search folder itself, its matches are found where they are: emptied first, it would search
  // nothing. Without add, the earlier results that do not match leave for the trash instead.
  const bool inSearch = tv::SamePath(folderDir, searchDir);
  // The counts of the search folder and the trash follow what moved; neither folder is read to count.
  int clearedUnread = 0;
  int foundUnread = 0;
  if (!add && !inSearch) {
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
    if (cleared) (void)tv::DeleteFile(searchDir + "/index.dat");
  }
  TQelMime mime;
  mime.SetMainWindowDesignValues();
  mime.Option.Exclude(TMimeOption::AttachDecode);
  mime.Option.Exclude(TMimeOption::ZeroByteFile);
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(folderDir, ".txt");
  int done = 0;
  for (const AnsiString& name : names) {
    const AnsiString path = folderDir + "/" + name;
    bool read = false;
    bool found = false;
    bool unread = false;
    try {
      mime.LoadFromFile(path);
      unread = MailStatFromField(mime.GetHeaderFieldRaw("X-TV-Stat:")) == TMailStat::msUnread;
      mime.Decode();
      found = tv::FromWide(tv::kSystemCodePage, mime.GetBodyText()).find(text) != AnsiString::npos;
      read = true;
    } catch (const Exception&) {
      ++result.Unreadable;
    }
    mime.Clear();
    if (progress) progress(++done, static_cast<int>(names.size()));
    if (inSearch) {
      if (found) {
        ++result.Count;
        if (unread) ++foundUnread;
      } else if (read && !add) {
        // An unreadable file is no result to judge: it stays.
        if (app.MoveFileToFolder(path, trashDir)) {
          if (unread) ++clearedUnread;
        } else {
          ++result.ClearFailed;
        }
      }
      continue;
    }
    if (!found) continue;
    if (app.MoveFileToFolder(path, searchDir)) {
      ++result.Count;
      if (unread) ++foundUnread;
    } else {
      ++result.MoveFailed;
    }
  }
  (void)AddFolderUnread(trashDir, clearedUnread);
  if (inSearch) {
    // What is left is what matched, unless a mail could not be read or moved away.
    if (!add && result.ClearFailed == 0 && result.Unreadable == 0)
      (void)WriteFolderUnread(searchDir, foundUnread);
    else
      (void)AddFolderUnread(searchDir, -clearedUnread);
  } else if (!add && result.ClearFailed == 0) {
    // Emptied first, the search folder holds the new results only: its count is theirs.
    (void)WriteFolderUnread(searchDir, foundUnread);
  } else {
    (void)AddFolderUnread(searchDir, foundUnread - clearedUnread);
  }
  return result;
}

AnsiString ExtractResultText(const TExtractResult& result) {
  AnsiString text = std::to_string(result.Count) + tv::Sjis(u8"個抽出しました。");
  // What stayed behind is named: the count alone would pass a failure off as the whole result.
  if (result.Unreadable > 0)
    text += "\r\n" + tv::Sjis(u8"読めなかったメール: ") + std::to_string(result.Unreadable) + tv::Sjis(u8" 通");
  if (result.MoveFailed + result.ClearFailed > 0)
    text += "\r\n" + tv::Sjis(u8"移動できなかったメール: ") + std::to_string(result.MoveFailed + result.ClearFailed) +
            tv::Sjis(u8" 通");
  return text;
}
