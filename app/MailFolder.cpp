// Opening a folder into the mail list: index.dat, header-only reads of mails missing from it.
#include "app/MailStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory_resource>
#include <string_view>
#include <unordered_map>

#include "mail/QelMimeDecode.h"
#include "mail/MimeParser.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

namespace {

const char kIndexFile[] = "index.dat";
const char kPropertyFile[] = "SetProperty.dat";

AnsiString Join(const AnsiString& dir, const AnsiString& name) { return dir + "/" + name; }

// The options of the main window's message object; only NoTimeToNow matters for the header getters.
TMimeOptions MainWindowMimeOptions() {
  return {TMimeOption::MultiPartDecode, TMimeOption::SetDateField,         TMimeOption::ZeroByteFile,
          TMimeOption::CidReplace,      TMimeOption::TextPartUUEncodeScan, TMimeOption::MakeSubDir,
          TMimeOption::NoTimeToNow};
}

bool IsUnread(const TMailListItem& row) {
  return row.ImageIndex == kImageUnread || row.ImageIndex == kImageUnread + kImageAttachOffset;
}

// The ids of an In-Reply-To field joined with ",": the texts in angle brackets (ids are separated by blanks,
// not commas, so an address-list reading would run them together); a field without brackets is read as an
// address list.
AnsiString BareIds(const AnsiString& field) {
  AnsiString ids;
  std::size_t pos = 0;
  bool any = false;
  while ((pos = field.find('<', pos)) != AnsiString::npos) {
    const std::size_t end = field.find('>', pos + 1);
    if (end == AnsiString::npos) break;
    if (any) ids += ',';
    ids += field.substr(pos + 1, end - pos - 1);
    any = true;
    pos = end + 1;
  }
  return any ? ids : ExtractAddresses(field);
}

}  // namespace

std::optional<AnsiString> ReadMailHeaderBlock(const AnsiString& path) {
  const int fd = ::open(tv::ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  AnsiString data;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    const std::string_view chunk(buf, static_cast<std::size_t>(n));
    if (data.empty()) {
      // Mostly the whole header is in the first block: it alone is kept, without the block's room.
      const std::size_t end = chunk.find("\r\n\r\n");
      if (end != std::string_view::npos) {
        data.assign(chunk.substr(0, end + 4));
        break;
      }
    }
    const std::size_t from = data.size() >= 3 ? data.size() - 3 : 0;
    data.append(chunk);
    const std::size_t end = data.find("\r\n\r\n", from);
    if (end != AnsiString::npos) {
      data.resize(end + 4);
      break;
    }
  }
  ::close(fd);
  return data;
}

// ---- rows ----

AnsiString MessageAttachDir(const AnsiString& root, TQelMime& mime) {
  const AnsiString name = AttachSubDirName(mime);
  if (!IsValidFolderName(name)) return {};
  return Join(root + "/work/Attach", name);
}

TMailListItem MailRowFromMime(TQelMime& mime, const AnsiString& fileName, bool hasAttachment) {
  const AnsiString caption = tv::FromWide(tv::kSystemCodePage, mime.GetSubject());
  const AnsiString from = tv::FromWide(tv::kSystemCodePage, mime.GetFrom());
  const AnsiString date = tv::DateTimeToStr(mime.GetDate());
  const AnsiString messageId = mime.GetMessageId();
  const AnsiString inReplyTo = mime.GetInReplyTo();
  const AnsiString ids = inReplyTo.empty() ? AnsiString() : "<" + BareIds(inReplyTo) + ">";
  AnsiString label = ColorLabelFromField(mime.GetHeaderFieldRaw("X-TV-Color:"));
  if (label.empty()) label = "0";
  const int image = StateImageIndex(MailStatFromField(mime.GetHeaderFieldRaw("X-TV-Stat:")), hasAttachment);
  return MakeMailListItem(image, caption, {from, date, messageId, fileName, ids, label});
}

std::optional<TMailListItem> HeaderOnlyMailRow(const AnsiString& root, const AnsiString& folderDir,
                                               const AnsiString& fileName, TQelMime& scratch) {
  const auto header = ReadMailHeaderBlock(Join(folderDir, fileName));
  if (!header) return std::nullopt;
  scratch.SetSource(std::move(*header));
  const AnsiString attachDir = MessageAttachDir(root, scratch);
  const bool hasAttachment = !attachDir.empty() && tv::DirectoryExists(attachDir);
  TMailListItem row = MailRowFromMime(scratch, fileName, hasAttachment);
  scratch.Clear();
  return row;
}

namespace {

// The rows of a folder as an opening lists them: index.dat's rows of the listed files (as views into the
// index, which is returned), then a header-only row for each listed file the index lacks.
std::shared_ptr<const AnsiString> LoadFolderRows(const AnsiString& root, const AnsiString& folderDir,
                                                 const std::vector<AnsiString>& names, TMailList& List) {
  const AnsiString indexPath = Join(folderDir, kIndexFile);
  std::shared_ptr<const AnsiString> indexText;
  TQelMime scratch;
  scratch.Option = MainWindowMimeOptions();
  // Each listed name, and whether it still lacks a row: views into names, the table's nodes from one pool.
  std::pmr::monotonic_buffer_resource pool;
  std::pmr::unordered_map<std::string_view, bool> pending(&pool);
  pending.reserve(names.size());
  for (const AnsiString& name : names) pending.emplace(name, true);
  if (auto read = tv::ReadFileBytes(indexPath)) {
    // The rows' texts are views into the index as read.
    const auto text = std::make_shared<const AnsiString>(std::move(*read));
    List.Items.reserve(names.size());
    ForEachTextLine(*text, [&](std::string_view line) {
      TMailListItem row = ParseIndexLine(text, line);
      const std::string_view file = row.SubItems[siFileName];
      if (!IsPlainFileName(file)) return;
      const auto listed = pending.find(file);
      if (listed != pending.end())
        listed->second = false;
      else if (!tv::FileExists(Join(folderDir, AnsiString(file))))
        return;
      if (IsUnread(row)) ++List.UnreadCount;
      ++List.TotalCount;
      List.Items.push_back(std::move(row));
    });
    indexText = text;
  }
  for (const AnsiString& name : names) {
    if (!pending.find(name)->second) continue;
    auto row = HeaderOnlyMailRow(root, folderDir, name, scratch);
    if (!row) continue;  // vanished or unreadable since the listing
    ++List.TotalCount;
    if (IsUnread(*row)) ++List.UnreadCount;
    List.Items.push_back(std::move(*row));
  }
  return indexText;
}

}  // namespace

// ---- the store ----

TMailStore::TMailStore(TAppData& appData) : FAppData(appData) {}
TMailStore::~TMailStore() = default;

void TMailStore::ClearMailList(const TFolderSortOptions& options) {
  List.SortColumn = options.AtoZ ? 0 : 3;
  List.Items.clear();
  FAppData.SetViewMode(0);
  List.UnreadCount = 0;
  List.TotalCount = 0;
}

int TMailStore::AddMailRow(TQelMime& mime, const AnsiString& fileName, bool hasAttachment) {
  TMailListItem row = MailRowFromMime(mime, fileName, hasAttachment);
  ++List.TotalCount;
  if (IsUnread(row)) ++List.UnreadCount;
  // A list shown in an order keeps it: the row goes after its equals. A list in index order (the sort column
  // of an opening that did not sort) gains it at the end.
  const int s = List.SortColumn;
  auto less = [s](const TMailListItem& a, const TMailListItem& b) { return CompareMailListItems(a, b, s) < 0; };
  auto at = List.Items.end();
  if (s != 0 && std::is_sorted(List.Items.begin(), List.Items.end(), less))
    at = std::upper_bound(List.Items.begin(), List.Items.end(), row, less);
  if (at != List.Items.end()) FIndexBehind = true;
  // Counted before the insertion, which may move the rows.
  const auto index = static_cast<int>(at - List.Items.begin());
  List.Items.insert(at, std::move(row));
  return index;
}

void TMailStore::AddMailToList(TQelMime& mime, const AnsiString& fileName) {
  AddMailRow(mime, fileName, FAppData.HasAttachment());
}

TFolderOpenResult TMailStore::OpenSelectedFolder(const TFolderNode* node, const TFolderSortOptions& options) {
  TFolderOpenResult r;
  if (node == nullptr) return r;
  const TFolderNode* account = node;
  while (account->Parent != nullptr) account = account->Parent;
  r.UserName = account->Text;
  r.FolderCaption = NodeFolderCaption(node);
  r.WindowCaption = tv::Sjis(u8"TARVO☆VOSK [") + r.FolderCaption + "]";
  r.FolderDir = NodeFolderDir(Root(), node);
  (void)FlushFolderIndex();
  r.Kind = node->Parent == nullptr ? TFolderKind::fkAccount : FolderKindOfDir(Root(), r.UserName, r.FolderDir);
  FAppData.SetFolderCaption(r.FolderCaption);
  FAppData.SetUserName(r.UserName);
  FAppData.SetFolderDir(r.FolderDir);
  ClearMailList(options);
  FIndexText.reset();
  FIndexDir = r.FolderDir;
  if (node->Parent != nullptr && OpenFolderFiles(r.FolderDir)) {
    if (options.DefaultSort < 0) (void)SaveFolderIndex();
    // Z to A reverses the default column itself: starting from that column, the click below turns it round.
    List.SortColumn = options.AtoZ ? 0 : (options.DefaultSort >= 0 ? options.DefaultSort + 1 : 1);
    if (options.DefaultSort >= 0 && options.DefaultSort <= 2) SortByColumn(options.DefaultSort);
  }
  // The stored count the tree shows becomes the folder's own, an empty folder's too.
  if (node->Parent != nullptr) SaveFolderUnread();
  r.UnreadCount = List.UnreadCount;
  r.TotalCount = List.TotalCount;
  return r;
}

bool TMailStore::OpenFolderFiles(const AnsiString& folderDir) {
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(folderDir, ".txt");
  if (names.empty()) {
    const AnsiString indexPath = Join(folderDir, kIndexFile);
    if (tv::FileExists(indexPath)) (void)tv::DeleteFile(indexPath);
    return false;
  }
  FIndexText = LoadFolderRows(Root(), folderDir, names, List);
  return true;
}

bool TMailStore::SaveFolderIndex() {
  const AnsiString& dir = FAppData.FolderDir();
  const TFolderKind kind = FolderKindOfDir(Root(), FAppData.UserName(), dir);
  if (kind == TFolderKind::fkNone || kind == TFolderKind::fkAccount) return false;
  AnsiString text;
  std::size_t size = 0;
  for (const auto& item : List.Items) {
    size += 16 + item.Caption.size();
    for (const auto& s : item.SubItems) size += s.size() + 1;
  }
  text.reserve(size);
  for (const auto& item : List.Items) {
    AppendIndexLine(text, item);
    text += "\r\n";
  }
  bool ok = true;
  // The index is a cache of the list: an unchanged one is not written again.
  if (FIndexDir != dir || !FIndexText || *FIndexText != text || !tv::FileExists(Join(dir, kIndexFile))) {
    ok = tv::ReplaceFileAtomic(Join(dir, kIndexFile), text, /*sync=*/false);
    FIndexDir = dir;
    if (ok)
      FIndexText = std::make_shared<const AnsiString>(std::move(text));
    else
      FIndexText.reset();
  }
  if (ok) FIndexBehind = false;
  (void)WriteShownFolderUnread(/*create=*/true);
  if (OnFolderIndexSaved) OnFolderIndexSaved();
  return ok;
}

bool TMailStore::FlushFolderIndex() {
  // Only into the folder the rows came from: a renamed or deleted one is no longer the current directory.
  if (!FIndexBehind || FIndexDir != FAppData.FolderDir()) {
    FIndexBehind = false;
    return true;
  }
  return SaveFolderIndex();
}

bool TMailStore::WriteShownFolderUnread(bool create) {
  const AnsiString& dir = FAppData.FolderDir();
  const bool exists = tv::FileExists(Join(dir, kPropertyFile));
  if ((exists || !create) && ReadFolderUnread(dir) == List.UnreadCount) return false;
  (void)WriteFolderUnread(dir, List.UnreadCount);
  return true;
}

void TMailStore::SaveFolderUnread() {
  const TFolderKind kind = FolderKindOfDir(Root(), FAppData.UserName(), FAppData.FolderDir());
  if (kind == TFolderKind::fkNone || kind == TFolderKind::fkAccount) return;
  if (WriteShownFolderUnread(/*create=*/false) && OnFolderIndexSaved) OnFolderIndexSaved();
}

int RefreshFolderUnread(const AnsiString& root, const AnsiString& folderDir) {
  // An account's own directory has no mails to count, and no index or count is written into it.
  if (!IsMailFolderDir(root, folderDir)) return 0;
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(folderDir, ".txt");
  const AnsiString indexPath = Join(folderDir, kIndexFile);
  TMailList list;
  if (names.empty()) {
    if (tv::FileExists(indexPath)) (void)tv::DeleteFile(indexPath);
  } else {
    const auto indexText = LoadFolderRows(root, folderDir, names, list);
    // The index takes in the mails that came, so that the next count reads them from it.
    AnsiString text;
    for (const auto& item : list.Items) {
      AppendIndexLine(text, item);
      text += "\r\n";
    }
    if (!indexText || *indexText != text) (void)tv::ReplaceFileAtomic(indexPath, text, /*sync=*/false);
  }
  if (ReadFolderUnread(folderDir) != list.UnreadCount) (void)WriteFolderUnread(folderDir, list.UnreadCount);
  return list.UnreadCount;
}

void TMailStore::SortByColumn(int column) {
  SortMailListByColumn(List, column);
  (void)SaveFolderIndex();
}
