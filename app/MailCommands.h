// The mail and folder commands of the main window as plain code: moving rows, colour labels, not-read and
// replied marks, the trash, folders and accounts. The window asks its questions and applies the results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/MailStore.h"
#include "platform/core/Strings.h"

// Rows a command left where they were (their indexes in the list as it is afterwards) and why, for panel 0.
struct TRowsResult {
  std::vector<int> Kept;
  AnsiString Error;
  [[nodiscard]] bool Ok() const { return Kept.empty(); }
};

// Moves the rows' files into targetDir (a name taken there gives the next free one). A row is removed, and the
// counts change, only when its file really moved; the target's stored unread count rises by the unread mails
// that moved (the target's index is left to its next opening, which lists the newcomers). One index write at
// the end. A target that is no mail folder, or the shown folder itself, keeps every row (MsgSameFolder for the
// latter). progress gets each row handled.
TRowsResult MoveMailRows(TMailStore& store, const std::vector<int>& rows, const AnsiString& targetDir,
                         const TProgress& progress = {});
// The current account's trash directory.
[[nodiscard]] AnsiString TrashDirOf(const TAppData& app);
// Every "*.txt" of the store's shown folder into the trash, whose stored unread count rises by the unread mails
// that moved (known from the shown rows; a file the list lacks is read up to the end of its header). False when
// one stayed, or nothing was tried: the folder is no mail folder or the trash itself.
bool MoveAllToTrash(const TMailStore& store, const TProgress& progress = {});

// Writes "X-TV-Color: label" into each row's file (file first, then the row; one index write at the end).
TRowsResult SetMailColorLabel(TMailStore& store, const std::vector<int>& rows, const AnsiString& label);
// Removes X-TV-Stat from each row's file; read and replied rows become unread and count again.
TRowsResult MarkMailsNotRead(TMailStore& store, const std::vector<int>& rows);
// Writes "X-TV-Stat: S" into the row's file, then its icon (18, 21 with attachments) and the index.
bool MarkMailReplied(TMailStore& store, int row);

// The attachment directories of a mail file that emptying the trash may delete: named from a header-only read
// under every name a version gave them (MessageAttachDirs), real directories (no link) whose parent is exactly
// work/Attach of the root. Empty when there is none.
[[nodiscard]] std::vector<AnsiString> TrashedMailAttachDirs(const AnsiString& root, const AnsiString& mailPath);
// Deletes every "*.txt" of the current folder (a mail folder only) with its attachment directory; the number of
// mails deleted.
int EmptyTrash(const TAppData& app, const TProgress& progress = {});

// ---- folders and accounts ----

// Message texts of the commands (CP932).
[[nodiscard]] AnsiString MsgSameFolder();
[[nodiscard]] AnsiString MsgCreateFailed();
[[nodiscard]] AnsiString MsgRenameRefused();
[[nodiscard]] AnsiString MsgRenameFailed();
[[nodiscard]] AnsiString MsgDeleteRefused();
[[nodiscard]] AnsiString MsgDeleteFailed();
[[nodiscard]] AnsiString MsgTransferRunning();
// A mail command aimed at what is not a mail folder (an account's own directory), named.
[[nodiscard]] AnsiString MsgNoMailFolder(const AnsiString& name);

struct TFolderCommandResult {
  bool Ok = false;
  AnsiString Message;  // shown when not empty (a done command may still have something to report)
};

// A fixed folder of its account (or the account itself): names that refuse renaming and deletion.
[[nodiscard]] bool IsFixedFolderNode(const TFolderNode* node);
// Creates a folder named name below the node's folder and adds its node.
TFolderCommandResult CreateFolder(const AnsiString& root, TFolderNode& parent, const AnsiString& name);
// Renames a user folder or an account (its directory and its account file, rolled back together); the sorting
// rules of every account that target it follow it (a rule file that cannot be rewritten is named in the message
// of the done rename). transferRunning: a transfer of the node's account is under way (an account is then
// refused). A refused or failed rename changes nothing and its message says why.
TFolderCommandResult RenameFolder(const AnsiString& root, TFolderNode& node, const AnsiString& newName,
                                  bool transferRunning);
// The question before a user folder is deleted: it names the folder, the mails in it (with those of the folders
// below it) and the sorting rules that send mail there, which go with it.
[[nodiscard]] AnsiString FolderDeleteQuestion(const AnsiString& root, const TFolderNode& node);
// Deletes a user folder with everything in it (nothing else is ever deleted), then the sorting rules of every
// account that send mail to it or below it (a rule file that cannot be rewritten is named in the message).
TFolderCommandResult DeleteFolder(const AnsiString& root, const TFolderNode& node);
// Moves an account directory (one holding its account file, never the root) to the trash.
TFolderCommandResult DeleteAccount(const AnsiString& root, const TFolderNode& account, bool transferRunning,
                                   const AnsiString& trashDir);

// A CSV address list as an address-book page: every "," becomes a TAB (a TAB of the file a blank), lines kept.
[[nodiscard]] AnsiString CsvToAddressPage(const AnsiString& csv);

// A CSV file read for the import.
struct TCsvAddressList {
  bool Readable = false;  // UTF-8 (with or without BOM) or CP932 text; anything else is refused whole
  AnsiString Page;        // the page (CsvToAddressPage) of the lines taken
  // The first field (UTF-8) of each UTF-8 line that holds a character CP932 cannot: left out, never stored with
  // "?" in its place.
  std::vector<std::string> LeftOut;
};
// UTF-8 is recognised by its BOM or by being valid UTF-8 with a non-ASCII byte (CP932 Japanese text hardly
// ever is); otherwise the bytes must be CP932 text. A NUL byte (UTF-16, a binary file) is neither.
[[nodiscard]] TCsvAddressList ReadCsvAddressList(std::string_view bytes);
