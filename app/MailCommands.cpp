// The mail and folder commands of the main window as plain code.
#include "app/MailCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "app/Furiwake.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"
#include "platform/core/Files.h"
#include "platform/core/Trash.h"

namespace {

AnsiString Join(const AnsiString& dir, const AnsiString& name) { return dir + "/" + name; }

std::vector<int> SortedRows(const TMailStore& store, std::vector<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::erase_if(rows, [&](int r) { return r < 0 || static_cast<std::size_t>(r) >= store.List.Items.size(); });
  return rows;
}

// The mail file with one header field set (empty value: removed); the rest of the bytes as they were.
// False when the file could not be read or rewritten.
bool RewriteHeaderField(const AnsiString& path, const char* field, const AnsiString& value, bool* changed = nullptr,
                        TQelMime* mimeOut = nullptr) {
  const auto bytes = tv::ReadFileBytes(path);
  if (!bytes) return false;
  TQelMime own;
  TQelMime& m = mimeOut ? *mimeOut : own;
  m.SetSource(*bytes);
  const AnsiString before = m.GetSource();
  m.SetHeaderField(field, value);
  if (changed) *changed = m.GetSource() != before;
  if (m.GetSource() == before) return true;
  return WriteMailFile(path, m.GetSource());
}

std::optional<std::string> RealPath(const AnsiString& path) {
  char resolved[PATH_MAX];
  if (::realpath(tv::ToSystemPath(path).c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

bool IsRealDirectory(const AnsiString& path) {
  struct stat st {};
  return ::lstat(tv::ToSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const TFolderNode* AccountOf(const TFolderNode* node) {
  while (node && node->Parent) node = node->Parent;
  return node;
}

}  // namespace

// ---- moving rows ----

TRowsResult MoveMailRows(TMailStore& store, const std::vector<int>& rows, const AnsiString& targetDir,
                         const TProgress& progress) {
  TRowsResult result;
  TAppData& app = store.AppData();
  if (tv::SamePath(targetDir, app.FolderDir())) {
    // Nothing would move: a row removed or a count lowered would hide a mail that is still there.
    result.Kept = SortedRows(store, rows);
    result.Error = MsgSameFolder();
    return result;
  }
  if (!IsMailFolderDir(app.RootDir(), targetDir)) {
    // Moved there, a mail would vanish from every list.
    result.Kept = SortedRows(store, rows);
    result.Error = MsgNoMailFolder(targetDir.substr(targetDir.rfind('/') + 1));
    return result;
  }
  const std::vector<int> sorted = SortedRows(store, rows);
  // 0 not asked for, 1 asked for and kept, 2 moved.
  std::vector<char> state(store.List.Items.size(), 0);
  int movedUnread = 0;
  int done = 0;
  for (int row : sorted) {
    const TMailListItem& item = store.List.Items[static_cast<std::size_t>(row)];
    const AnsiString& file = item.FileName();
    if (!IsPlainFileName(file) || !app.MoveFileToFolder(Join(app.FolderDir(), file), targetDir)) {
      if (result.Error.empty()) result.Error = tv::Sjis(u8"移動できませんでした: ") + file;
      state[static_cast<std::size_t>(row)] = 1;
    } else {
      state[static_cast<std::size_t>(row)] = 2;
      if (IsUnreadImage(item.ImageIndex)) {
        if (store.List.UnreadCount > 0) --store.List.UnreadCount;
        ++movedUnread;
      }
      if (store.List.TotalCount > 0) --store.List.TotalCount;
    }
    if (progress) progress(++done, static_cast<int>(sorted.size()));
  }
  // The target gains what moved, counted here: reading it to count would cost its size at every move.
  (void)AddFolderUnread(targetDir, movedUnread);
  std::vector<TMailListItem> kept;
  kept.reserve(store.List.Items.size() - std::count(state.begin(), state.end(), 2));
  for (std::size_t i = 0; i < store.List.Items.size(); ++i) {
    if (state[i] == 2) continue;
    if (state[i] == 1) result.Kept.push_back(static_cast<int>(kept.size()));
    kept.push_back(std::move(store.List.Items[i]));
  }
  store.List.Items = std::move(kept);
  (void)store.SaveFolderIndex();
  return result;
}

AnsiString TrashDirOf(const TAppData& app) {
  return Join(Join(app.RootDir(), app.UserName()), FixedFolderName(TFolderKind::fkTrash));
}

bool MoveAllToTrash(const TMailStore& store, const TProgress& progress) {
  const TAppData& app = store.AppData();
  const AnsiString trash = TrashDirOf(app);
  if (!IsMailFolderDir(app.RootDir(), app.FolderDir()) || tv::SamePath(app.FolderDir(), trash)) return false;
  // The shown list knows which mails are unread; a file it lacks (come since the opening) is asked itself.
  std::unordered_map<std::string_view, int> images;
  images.reserve(store.List.Items.size());
  for (const TMailListItem& item : store.List.Items) images.emplace(item.SubItems[siFileName].View(), item.ImageIndex);
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(app.FolderDir(), ".txt");
  bool all = true;
  int movedUnread = 0;
  int done = 0;
  for (const AnsiString& name : names) {
    const AnsiString path = Join(app.FolderDir(), name);
    const auto known = images.find(name);
    const bool unread = known != images.end() ? IsUnreadImage(known->second) : IsUnreadMailFile(path);
    if (app.MoveFileToFolder(path, trash)) {
      if (unread) ++movedUnread;
    } else {
      all = false;
    }
    if (progress) progress(++done, static_cast<int>(names.size()));
  }
  (void)AddFolderUnread(trash, movedUnread);
  return all;
}

// ---- marks ----

TRowsResult SetMailColorLabel(TMailStore& store, const std::vector<int>& rows, const AnsiString& label) {
  TRowsResult result;
  for (int row : SortedRows(store, rows)) {
    TMailListItem& item = store.List.Items[static_cast<std::size_t>(row)];
    const AnsiString& file = item.FileName();
    if (!IsPlainFileName(file) || !RewriteHeaderField(Join(store.AppData().FolderDir(), file), "X-TV-Color:", label)) {
      result.Kept.push_back(row);
      if (result.Error.empty()) result.Error = tv::Sjis(u8"書き込めませんでした: ") + file;
      continue;
    }
    item.SubItems[siColorLabel] = label;
  }
  (void)store.SaveFolderIndex();
  return result;
}

TRowsResult MarkMailsNotRead(TMailStore& store, const std::vector<int>& rows) {
  TRowsResult result;
  for (int row : SortedRows(store, rows)) {
    TMailListItem& item = store.List.Items[static_cast<std::size_t>(row)];
    const AnsiString& file = item.FileName();
    if (!IsPlainFileName(file) || !RewriteHeaderField(Join(store.AppData().FolderDir(), file), "X-TV-Stat:", "")) {
      result.Kept.push_back(row);
      if (result.Error.empty()) result.Error = tv::Sjis(u8"書き込めませんでした: ") + file;
      continue;
    }
    const int image = item.ImageIndex;
    if (image == kImageRead || image == kImageReplied) {
      item.ImageIndex = kImageUnread;
      ++store.List.UnreadCount;
    } else if (image == kImageRead + kImageAttachOffset || image == kImageReplied + kImageAttachOffset) {
      item.ImageIndex = kImageUnread + kImageAttachOffset;
      ++store.List.UnreadCount;
    }
  }
  (void)store.SaveFolderIndex();
  return result;
}

bool MarkMailReplied(TMailStore& store, int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= store.List.Items.size()) return false;
  TMailListItem& item = store.List.Items[static_cast<std::size_t>(row)];
  const AnsiString& file = item.FileName();
  TQelMime m;
  if (!IsPlainFileName(file) || !RewriteHeaderField(Join(store.AppData().FolderDir(), file), "X-TV-Stat:", "S",
                                                    nullptr, &m))
    return false;
  const AnsiString attachDir = MessageAttachDir(store.Root(), m);
  const bool attached = !attachDir.empty() && tv::DirectoryExists(attachDir);
  if (IsUnreadImage(item.ImageIndex) && store.List.UnreadCount > 0) --store.List.UnreadCount;
  item.ImageIndex = attached ? kImageReplied + kImageAttachOffset : kImageReplied;
  (void)store.SaveFolderIndex();
  return true;
}

// ---- emptying the trash ----

namespace {

// The attachment directories named in a mail's header block that emptying the trash may delete (as below).
std::vector<AnsiString> TrashedAttachDirsOf(const AnsiString& root, const std::optional<AnsiString>& header) {
  if (!header) return {};
  TQelMime scratch;
  scratch.SetSource(*header);
  std::vector<AnsiString> dirs = MessageAttachDirs(root, scratch);
  if (dirs.empty()) return {};
  // No link on the way: work and work/Attach are real directories and the parent resolves to exactly them.
  const AnsiString attachRoot = root + "/work/Attach";
  if (!IsRealDirectory(root + "/work") || !IsRealDirectory(attachRoot)) return {};
  const auto rootReal = RealPath(root);
  std::erase_if(dirs, [&](const AnsiString& dir) {
    const auto parentReal = RealPath(dir.substr(0, dir.rfind('/')));
    return !IsRealDirectory(dir) || !rootReal || !parentReal || *parentReal != *rootReal + "/work/Attach";
  });
  return dirs;
}

}  // namespace

std::vector<AnsiString> TrashedMailAttachDirs(const AnsiString& root, const AnsiString& mailPath) {
  return TrashedAttachDirsOf(root, ReadMailHeaderBlock(mailPath));
}

int EmptyTrash(const TAppData& app, const TProgress& progress) {
  if (!IsMailFolderDir(app.RootDir(), app.FolderDir())) return 0;
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(app.FolderDir(), ".txt");
  // A mail is read (up to the end of its header) only to name its attachment directory, and only when that may
  // be one of the directories under work/Attach.
  const std::vector<bool> read = MailsThatMayNameAttachDir(app.RootDir(), app.FolderDir(), names);
  std::vector<const AnsiString*> toRead;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (read[i]) toRead.push_back(&names[i]);
  TMailHeaderReader headers(app.FolderDir(), std::move(toRead));
  int deleted = 0;
  for (std::size_t i = 0, taken = 0; i < names.size(); ++i) {
    if (read[i]) {
      for (const AnsiString& attachDir : TrashedAttachDirsOf(app.RootDir(), headers.Take(taken++)))
        (void)tv::RemoveTree(attachDir);
    }
    if (tv::DeleteFile(Join(app.FolderDir(), names[i]))) ++deleted;
    if (progress) progress(static_cast<int>(i + 1), static_cast<int>(names.size()));
  }
  return deleted;
}

// ---- folders and accounts ----

AnsiString MsgSameFolder() { return tv::Sjis(u8"移動先のフォルダと移動元のフォルダが同じです"); }
AnsiString MsgCreateFailed() { return tv::Sjis(u8"システムエラーです。\r\n作成できません"); }
AnsiString MsgRenameRefused() { return tv::Sjis(u8"このフォルダの名称は変更できません"); }
AnsiString MsgRenameFailed() { return tv::Sjis(u8"変更に失敗しました\rすでに同名のフォルダがありませんか？"); }
AnsiString MsgDeleteRefused() { return tv::Sjis(u8"このフォルダは削除できません"); }
AnsiString MsgDeleteFailed() { return tv::Sjis(u8"削除に失敗しました。"); }
AnsiString MsgNoMailFolder(const AnsiString& name) { return tv::Sjis(u8"「") + name + tv::Sjis(u8"」はメールのフォルダではありません"); }
AnsiString MsgTransferRunning() { return tv::Sjis(u8"送受信中のアカウントは変更・削除できません"); }

bool IsFixedFolderNode(const TFolderNode* node) {
  if (!node || !node->Parent || node->Parent->Parent) return false;
  for (const auto& f : FixedFolders())
    if (f.Name == node->Text) return true;
  return false;
}

TFolderCommandResult CreateFolder(const AnsiString& root, TFolderNode& parent, const AnsiString& name) {
  const AnsiString parentDir = NodeFolderDir(root, &parent);
  const AnsiString dir = Join(parentDir, name);
  // A refused name says why; only the system's own failures stay a system error.
  if (const AnsiString refusal = FolderNameRefusal(name); !refusal.empty())
    return {false, tv::Sjis(u8"作成できません\r\n") + refusal};
  if (parent.Parent && tv::PathExists(dir))
    return {false, tv::Sjis(u8"作成できません\r\n同じ名前のフォルダがすでにあります")};
  if (!parent.Parent || !tv::DirectoryExists(parentDir) || !tv::ForceDirectories(dir))
    return {false, MsgCreateFailed()};
  parent.AddChild(name, kUserFolderImage, kUserFolderSelectedImage);
  return {true, {}};
}

namespace {

// The failure message with the reason below it.
AnsiString RenameFailedBecause(const AnsiString& reason) { return tv::Sjis(u8"変更に失敗しました\r") + reason; }

// A done command names the rule files it could not bring along; empty when there are none.
AnsiString StaleRuleFilesMessage(const std::vector<AnsiString>& stale) {
  if (stale.empty()) return {};
  AnsiString message = tv::Sjis(u8"振り分け設定を書き換えられませんでした:");
  for (const AnsiString& file : stale) message += "\r" + file;
  return message;
}

// Mail files of a folder and of the folders below it, and how many folders those are.
void CountMailsBelow(const AnsiString& dir, int& mails, int& folders) {
  mails += static_cast<int>(tv::ListFilesWithExtension(dir, ".txt").size());
  for (const AnsiString& sub : tv::ListDirectory(dir, tv::ListKind::Directories)) {
    ++folders;
    CountMailsBelow(Join(dir, sub), mails, folders);
  }
}

AnsiString SystemReason(int error) { return tv::Sjis(u8"システムエラー: ") + std::strerror(error); }

}  // namespace

TFolderCommandResult RenameFolder(const AnsiString& root, TFolderNode& node, const AnsiString& newName,
                                  bool transferRunning) {
  if (IsFixedFolderNode(&node)) return {false, MsgRenameRefused()};
  const bool account = node.Parent == nullptr;
  if (account && transferRunning) return {false, MsgTransferRunning()};
  if (newName == node.Text) return {true, {}};
  if (const AnsiString refusal = FolderNameRefusal(newName); !refusal.empty())
    return {false, RenameFailedBecause(refusal)};
  const AnsiString oldDir = NodeFolderDir(root, &node);
  const AnsiString newDir = Join(oldDir.substr(0, oldDir.rfind('/')), newName);
  const auto oldIni = account ? tv::FindNameNoCase(oldDir, node.Text + ".ini") : std::nullopt;
  if (account && !oldIni)
    return {false, RenameFailedBecause(tv::Sjis(u8"アカウントの設定ファイルがありません: ") + node.Text + ".ini")};
  // A file of the new name beside the account file would stop the second step: found before anything moves.
  if (account && tv::PathExists(Join(oldDir, newName + ".ini")))
    return {false, RenameFailedBecause(tv::Sjis(u8"アカウントのフォルダにすでにあります: ") + newName + ".ini")};
  if (tv::PathExists(newDir)) return {false, MsgRenameFailed()};
  if (!tv::RenameNoReplace(oldDir, newDir)) {
    const int error = errno;
    return {false, tv::PathExists(newDir) ? MsgRenameFailed() : RenameFailedBecause(SystemReason(error))};
  }
  if (account && !tv::RenameNoReplace(Join(newDir, *oldIni), Join(newDir, newName + ".ini"))) {
    const int error = errno;
    // The directory and its account file go together or not at all.
    (void)tv::RenameNoReplace(newDir, oldDir);
    return {false, RenameFailedBecause(SystemReason(error))};
  }
  const AnsiString oldPath = GetSelectedFolderPath(&node);
  node.Text = newName;
  // Rules that send mail to the folder (or into the account) follow it.
  return {true, StaleRuleFilesMessage(RetargetFuriwakeRules(root, oldPath, GetSelectedFolderPath(&node)))};
}

AnsiString FolderDeleteQuestion(const AnsiString& root, const TFolderNode& node) {
  int mails = 0, folders = 0;
  CountMailsBelow(NodeFolderDir(root, &node), mails, folders);
  AnsiString text = tv::Sjis(u8"このフォルダとその中のファイルをすべて削除してもいいですか？\r\n");
  text += tv::Sjis(u8"フォルダ「") + NodeFolderCaption(&node) + tv::Sjis(u8"」: メール ") + std::to_string(mails) +
          tv::Sjis(u8" 通");
  if (folders > 0) text += tv::Sjis(u8" (下のフォルダ ") + std::to_string(folders) + tv::Sjis(u8" 個の分を含む)");
  text += "\r\n";
  const std::vector<TFuriwakeRule> rules = FuriwakeRulesInto(root, GetSelectedFolderPath(&node));
  if (!rules.empty()) {
    text += tv::Sjis(u8"ここへ振り分ける設定 ") + std::to_string(rules.size()) + tv::Sjis(u8" 件も削除します:\r\n");
    constexpr std::size_t kShown = 10;
    for (std::size_t i = 0; i < rules.size() && i < kShown; ++i)
      text += "  " + rules[i].Field + tv::Sjis(u8" 「") + rules[i].Search + tv::Sjis(u8"」 → ") + rules[i].Target + "\r\n";
    if (rules.size() > kShown) text += tv::Sjis(u8"  ほか ") + std::to_string(rules.size() - kShown) + tv::Sjis(u8" 件\r\n");
  }
  return text + tv::Sjis(u8"※削除したフォルダ・ファイルは元に戻すことができません");
}

TFolderCommandResult DeleteFolder(const AnsiString& root, const TFolderNode& node) {
  const TFolderNode* account = AccountOf(&node);
  const AnsiString dir = NodeFolderDir(root, &node);
  if (!account || account == &node || FolderKindOfDir(root, account->Text, dir) != TFolderKind::fkUser ||
      !IsValidFolderName(node.Text))
    return {false, MsgDeleteRefused()};
  if (!tv::RemoveTree(dir)) return {false, MsgDeleteFailed()};
  // A rule left naming the folder would leave its mails where they are at every sorting, without a word.
  return {true, StaleRuleFilesMessage(RemoveFuriwakeRulesInto(root, GetSelectedFolderPath(&node)))};
}

TFolderCommandResult DeleteAccount(const AnsiString& root, const TFolderNode& account, bool transferRunning,
                                   const AnsiString& trashDir) {
  if (account.Parent || !IsValidFolderName(account.Text)) return {false, MsgDeleteRefused()};
  if (transferRunning) return {false, MsgTransferRunning()};
  const AnsiString dir = Join(root, account.Text);
  if (!IsRealDirectory(dir) || !tv::FindNameNoCase(dir, account.Text + ".ini")) return {false, MsgDeleteRefused()};
  if (!tv::MoveToTrash(dir, trashDir)) return {false, MsgDeleteFailed()};
  return {true, {}};
}

AnsiString CsvToAddressPage(const AnsiString& csv) {
  AnsiString page = csv;
  // Walk characters: a CP932 trail byte is never a comma, but keep the rule of the other scanners.
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (tv::IsSjisLeadByte(static_cast<unsigned char>(page[i]))) {
      ++i;
      continue;
    }
    // A TAB of the file would split a field of the page.
    if (page[i] == '\t') page[i] = ' ';
    if (page[i] == ',') page[i] = '\t';
  }
  return page;
}

TCsvAddressList ReadCsvAddressList(std::string_view bytes) {
  TCsvAddressList list;
  if (bytes.find('\0') != std::string_view::npos) return list;
  const bool bom = bytes.starts_with("\xEF\xBB\xBF");
  if (bom) bytes.remove_prefix(3);
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (bom || (!ascii && tv::IsUtf8(bytes))) {
    if (!tv::IsUtf8(bytes)) return list;
    AnsiString text;
    for (const AnsiString& line : SplitTextLines(AnsiString(bytes))) {
      bool substituted = false;
      const AnsiString cp932 = tv::FromWide(tv::kSystemCodePage, tv::Utf8ToUtf16(line), &substituted);
      if (substituted) {
        list.LeftOut.push_back(line.substr(0, line.find(',')));
        continue;
      }
      text += cp932 + "\r\n";
    }
    list.Readable = true;
    list.Page = CsvToAddressPage(text);
    return list;
  }
  if (!tv::IsCp932Text(bytes)) return list;
  list.Readable = true;
  list.Page = CsvToAddressPage(AnsiString(bytes));
  return list;
}
