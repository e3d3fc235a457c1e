// Extraction: every mail of a folder whose decoded body text contains a text moves into the account's
// 検索フォルダ.
#pragma once

#include "app/AppData.h"
#include "app/MailStore.h"
#include "platform/core/Strings.h"

struct TExtractResult {
  int Count = 0;       // mails moved into the search folder (or found there already)
  int Unreadable = 0;  // files that could not be read: left where they were
  int MoveFailed = 0;  // matching mails whose move failed: left where they were
  int ClearFailed = 0; // earlier results that could not be moved into the trash (or, in the search folder, the
                       // ones that did not match)
};

// The account's search folder and trash directories.
[[nodiscard]] AnsiString AccountSearchDir(const AnsiString& root, const AnsiString& account);
[[nodiscard]] AnsiString AccountTrashDir(const AnsiString& root, const AnsiString& account);

// Unless add, the earlier results of the search folder go into the trash first (never deleted: they are the
// only copies), and the search folder's index with them. Then every "*.txt" of folderDir whose body text (CP932,
// exact, case-sensitive) contains text moves into the search folder. Each mail is decoded in a message object of
// its own; no attachment file is written. A folderDir that is no mail folder (an account's own directory) is left
// alone, and so are the results. Run in the search folder itself, the matches stay where they are and, unless
// add, the results that do not match go into the trash: the count is then what the folder holds afterwards.
// The stored unread counts of the search folder and the trash follow the mails that moved. progress gets each
// mail of folderDir looked at.
TExtractResult ExtractMails(const TAppData& app, const AnsiString& account, const AnsiString& folderDir,
                            const AnsiString& text, bool add, const TProgress& progress = {});
// The closing message: the count, and the mails that could not be read or moved when there are any (CP932).
[[nodiscard]] AnsiString ExtractResultText(const TExtractResult& result);
