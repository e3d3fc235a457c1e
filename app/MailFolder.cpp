// Opening a folder into the mail list: index.dat, header-only reads of mails missing from it.
#include "app/MailStore.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory_resource>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

namespace {

constexpr std::size_t kPage = 4096;  // most headers end within the first page of their file

// Reads the first page of an open file; with cachedOnly only what the cache holds (-1 with EAGAIN when the page
// would have to come from the disk, or when the system cannot tell).
ssize_t ReadFirstPage(int fd, char* page, bool cachedOnly = false) {
  for (;;) {
    ssize_t n;
    if (cachedOnly) {
      iovec v{page, kPage};
      n = ::preadv2(fd, &v, 1, -1, RWF_NOWAIT);
      if (n < 0 && errno != EINTR) errno = EAGAIN;
    } else {
      n = ::read(fd, page, kPage);
    }
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The header block of an open mail file whose first page (n bytes) was read; the file is closed.
std::optional<AnsiString> ReadHeaderBlock(int fd, const char* page, ssize_t n) {
  if (n < 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string_view first(page, static_cast<std::size_t>(n));
  std::size_t end = first.find("\r\n\r\n");
  // Mostly the whole header is in the first page: it alone is kept, without the page's room.
  AnsiString data(first.substr(0, end == std::string_view::npos ? first.size() : end + 4));
  // A long header (or none: a file without a blank line is header to its end) takes ever larger reads.
  std::size_t want = kPage;
  while (end == std::string_view::npos && n > 0) {
    const std::size_t at = data.size();
    data.resize(at + want);
    n = ::read(fd, data.data() + at, want);
    if (n < 0 && errno == EINTR) {
      data.resize(at);
      continue;
    }
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    data.resize(at + static_cast<std::size_t>(n));
    end = data.find("\r\n\r\n", at >= 3 ? at - 3 : 0);
    if (end != AnsiString::npos) data.resize(end + 4);
    want = std::min<std::size_t>(want * 2, std::size_t{1} << 20);
  }
  ::close(fd);
  return data;
}

int OpenAt(int dirFd, const AnsiString& name) {
  int fd;
  while ((fd = ::openat(dirFd, tv::ToSystemPath(name).c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  return fd;
}

// The header block of dirFd's file name (AT_FDCWD: a path). With cachedOnly a file whose first page is not in
// the cache is not read: missed is set instead.
std::optional<AnsiString> ReadHeaderBlockAt(int dirFd, const AnsiString& name, bool cachedOnly = false,
                                            bool* missed = nullptr) {
  const int fd = OpenAt(dirFd, name);
  if (fd < 0) return std::nullopt;
  // Only the pages read are fetched from the disk: its read-ahead would bring the body (and attachments) along.
  if (!cachedOnly) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  char page[kPage];
  const ssize_t n = ReadFirstPage(fd, page, cachedOnly);
  if (n < 0 && cachedOnly && errno == EAGAIN) {
    ::close(fd);
    *missed = true;
    return std::nullopt;
  }
  return ReadHeaderBlock(fd, page, n);
}

}  // namespace

std::optional<AnsiString> ReadMailHeaderBlock(const AnsiString& path) { return ReadHeaderBlockAt(AT_FDCWD, path); }

bool IsUnreadMailFile(const AnsiString& path) {
  auto header = ReadMailHeaderBlock(path);
  if (!header) return false;
  TQelMime m;
  m.SetSource(std::move(*header));
  return MailStatFromField(m.GetHeaderFieldRaw("X-TV-Stat:")) == TMailStat::msUnread;
}

struct TMailHeaderReader::Shared {
  std::vector<const AnsiString*> Names;
  int DirFd = -1;
  std::atomic<bool> FromDisk{false};  // a file was not in the cache: more readers wait on the disk together
  std::mutex Lock;
  std::condition_variable Ready;  // a header was read
  std::condition_variable Room;   // the window moved on, or the end
  std::vector<std::optional<AnsiString>> Headers;
  std::vector<char> Done;
  std::size_t Next = 0;   // the next file a reader takes up
  std::size_t Taken = 0;  // the file the caller takes next
  bool Stop = false;
};

TMailHeaderReader::TMailHeaderReader(const AnsiString& folderDir, std::vector<const AnsiString*> names)
    : F(std::make_unique<Shared>()) {
  F->Names = std::move(names);
  F->DirFd = OpenAt(AT_FDCWD, folderDir);
  if (F->DirFd < 0 || F->Names.size() < kMinFiles) return;
  F->Headers.resize(F->Names.size());
  F->Done.resize(F->Names.size(), 0);
  // The first file tells whether the folder is in the cache: if not, all readers start at once.
  bool missed = false;
  (void)ReadHeaderBlockAt(F->DirFd, *F->Names[0], true, &missed);
  F->FromDisk = missed;
  AddThreads(missed ? kDiskThreads : kCachedThreads);
}

void TMailHeaderReader::AddThreads(std::size_t count) {
  try {
    while (FThreads.size() < count) FThreads.emplace_back([this] { Run(); });
  } catch (const std::system_error&) {
    // The readers that started read the rest; with none the caller reads.
  }
}

TMailHeaderReader::~TMailHeaderReader() {
  {
    const std::lock_guard<std::mutex> lock(F->Lock);
    F->Stop = true;
  }
  F->Room.notify_all();
  for (std::thread& t : FThreads) t.join();
  if (F->DirFd >= 0) ::close(F->DirFd);
}

void TMailHeaderReader::Run() {
  std::unique_lock<std::mutex> lock(F->Lock);
  for (;;) {
    F->Room.wait(lock, [&] { return F->Stop || F->Next >= F->Names.size() || F->Next + kBatch <= F->Taken + kWindow; });
    if (F->Stop || F->Next >= F->Names.size()) return;
    // From the cache a few files at a time (fewer turns of the lock); from the disk one, so that the file taken
    // next does not wait behind others of its reader.
    const std::size_t from = F->Next;
    const std::size_t to = std::min(from + (F->FromDisk ? 1 : kBatch), F->Names.size());
    F->Next = to;
    lock.unlock();
    std::array<std::optional<AnsiString>, kBatch> headers;
    for (std::size_t i = from; i < to; ++i) {
      try {
        bool missed = false;
        headers[i - from] = ReadHeaderBlockAt(F->DirFd, *F->Names[i], !F->FromDisk, &missed);
        if (missed) {
          F->FromDisk = true;
          headers[i - from] = ReadHeaderBlockAt(F->DirFd, *F->Names[i]);
        }
      } catch (const std::exception&) {
        // Unreadable, as a file that cannot be opened.
      }
    }
    lock.lock();
    for (std::size_t i = from; i < to; ++i) {
      F->Headers[i] = std::move(headers[i - from]);
      F->Done[i] = 1;
    }
    if (F->Taken >= from && F->Taken < to) F->Ready.notify_one();
  }
}

std::optional<AnsiString> TMailHeaderReader::Take(std::size_t i) {
  if (F->DirFd < 0) return std::nullopt;
  if (FThreads.empty()) return ReadHeaderBlockAt(F->DirFd, *F->Names[i]);
  if (F->FromDisk && FThreads.size() < kDiskThreads) AddThreads(kDiskThreads);
  std::unique_lock<std::mutex> lock(F->Lock);
  F->Taken = i;
  // The readers waiting for room are woken once a batch of it is free, not at every file.
  if (i % kBatch == 0) F->Room.notify_all();
  F->Ready.wait(lock, [&] { return F->Done[i] != 0; });
  return std::move(F->Headers[i]);
}

// ---- rows ----

AnsiString MessageAttachDir(const AnsiString& root, TQelMime& mime, const std::unordered_set<AnsiString>* listed) {
  const AnsiString attach = root + "/work/Attach";
  const AnsiString name = FindAttachSubDir(mime, [&](const AnsiString& n) {
    return IsValidFolderName(n) && (listed == nullptr || listed->contains(n)) && tv::DirectoryExists(Join(attach, n));
  });
  if (!IsValidFolderName(name)) return {};
  return Join(attach, name);
}

std::vector<AnsiString> MessageAttachDirs(const AnsiString& root, TQelMime& mime) {
  std::vector<AnsiString> dirs;
  for (const AnsiString& name : AttachSubDirNames(mime)) {
    const AnsiString dir = Join(root + "/work/Attach", name);
    if (IsValidFolderName(name) && tv::DirectoryExists(dir)) dirs.push_back(dir);
  }
  return dirs;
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

namespace {

// attachNames: the entries of work/Attach when they were listed once for many rows (a name not among them needs
// no look at the disk).
TMailListItem HeaderMailRow(const AnsiString& root, AnsiString header, const AnsiString& fileName, TQelMime& scratch,
                            const std::unordered_set<AnsiString>* attachNames = nullptr) {
  scratch.SetSource(std::move(header));
  const AnsiString attachDir = MessageAttachDir(root, scratch, attachNames);
  const bool hasAttachment =
      !attachDir.empty() && (attachNames == nullptr || attachNames->contains(attachDir.substr(attachDir.rfind('/') + 1))) &&
      tv::DirectoryExists(attachDir);
  TMailListItem row = MailRowFromMime(scratch, fileName, hasAttachment);
  scratch.Clear();
  return row;
}

}  // namespace

std::optional<TMailListItem> HeaderOnlyMailRow(const AnsiString& root, const AnsiString& folderDir,
                                               const AnsiString& fileName, TQelMime& scratch) {
  auto header = ReadMailHeaderBlock(Join(folderDir, fileName));
  if (!header) return std::nullopt;
  return HeaderMailRow(root, std::move(*header), fileName, scratch);
}

namespace {

// The rows of a folder as an opening lists them: index.dat's rows of the listed files (as views into the
// index, which is returned), then a header-only row for each listed file the index lacks.
std::shared_ptr<const AnsiString> LoadFolderRows(const AnsiString& root, const AnsiString& folderDir,
                                                 const std::vector<AnsiString>& names, TMailList& List,
                                                 const TProgress& progress = {}) {
  const AnsiString indexPath = Join(folderDir, kIndexFile);
  std::shared_ptr<const AnsiString> indexText;
  // Each listed name, and whether it still lacks a row: views into names, the table's nodes from one pool.
  std::pmr::monotonic_buffer_resource pool;
  std::pmr::unordered_map<std::string_view, bool> pending(&pool);
  pending.reserve(names.size());
  for (const AnsiString& name : names) pending.emplace(name, true);
  List.Items.reserve(names.size());
  if (auto read = tv::ReadFileBytes(indexPath)) {
    // The rows' texts are views into the index as read.
    const auto text = std::make_shared<const AnsiString>(std::move(*read));
    ForEachTextLine(*text, [&](std::string_view line) {
      TMailListItem row = ParseIndexLine(text, line);
      const std::string_view file = row.SubItems[siFileName];
      if (!IsPlainFileName(file)) return;
      const auto listed = pending.find(file);
      if (listed != pending.end())
        listed->second = false;
      else if (!tv::FileExists(Join(folderDir, AnsiString(file))))
        return;
      if (IsUnreadImage(row.ImageIndex)) ++List.UnreadCount;
      ++List.TotalCount;
      List.Items.push_back(std::move(row));
    });
    indexText = text;
  }
  std::vector<const AnsiString*> unindexed;
  for (const AnsiString& name : names)
    if (pending.find(name)->second) unindexed.push_back(&name);
  // Many rows: one listing of the attachment directories instead of a look for each row's.
  std::optional<std::unordered_set<AnsiString>> attachNames;
  if (unindexed.size() >= 32) {
    const std::vector<AnsiString> listed = tv::ListDirectory(root + "/work/Attach");
    attachNames.emplace(listed.begin(), listed.end());
  }
  TQelMime scratch;
  scratch.Option = MainWindowMimeOptions();
  TMailHeaderReader headers(folderDir, unindexed);
  for (std::size_t i = 0; i < unindexed.size(); ++i) {
    auto header = headers.Take(i);
    if (progress) progress(static_cast<int>(i + 1), static_cast<int>(unindexed.size()));
    if (!header) continue;  // vanished or unreadable since the listing
    TMailListItem row =
        HeaderMailRow(root, std::move(*header), *unindexed[i], scratch, attachNames ? &*attachNames : nullptr);
    ++List.TotalCount;
    if (IsUnreadImage(row.ImageIndex)) ++List.UnreadCount;
    List.Items.push_back(std::move(row));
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
  if (IsUnreadImage(row.ImageIndex)) ++List.UnreadCount;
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

TFolderOpenResult TMailStore::OpenSelectedFolder(const TFolderNode* node, const TFolderSortOptions& options,
                                                  const TProgress& progress) {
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
  if (node->Parent != nullptr && OpenFolderFiles(r.FolderDir, progress)) {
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

bool TMailStore::OpenFolderFiles(const AnsiString& folderDir, const TProgress& progress) {
  const std::vector<AnsiString> names = tv::ListFilesWithExtension(folderDir, ".txt");
  if (names.empty()) {
    const AnsiString indexPath = Join(folderDir, kIndexFile);
    if (tv::FileExists(indexPath)) (void)tv::DeleteFile(indexPath);
    return false;
  }
  FIndexText = LoadFolderRows(Root(), folderDir, names, List, progress);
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
