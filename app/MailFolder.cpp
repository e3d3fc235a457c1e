// Opening a folder into the mail list: index.dat, header-only reads of mails missing from it.
#include "app/MailStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <memory_resource>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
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

// How the first page of a file was read.
enum class TPageRead {
  Read,      // from the cache, or from the disk when asked to wait
  Missed,    // not read: it would have had to come from the disk
  Unknown,   // not read: the system cannot tell whether it is in the cache
};

// Reads the first page of an open file; with cachedOnly only what the cache holds.
ssize_t ReadFirstPage(int fd, char* page, bool cachedOnly, TPageRead& how) {
  how = TPageRead::Read;
  for (;;) {
    ssize_t n;
    if (cachedOnly) {
      iovec v{page, kPage};
      n = ::preadv2(fd, &v, 1, -1, RWF_NOWAIT);
      if (n < 0 && errno != EINTR) {
        how = errno == EAGAIN ? TPageRead::Missed : TPageRead::Unknown;
        return n;
      }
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
// the cache is not read (how says so); it stays open in *waitFd, when given, for the read that waits
// (ReadHeaderBlockWaiting). fromDisk: the page is expected to come from the disk, where the system's read-ahead
// would bring the body (and attachments) along.
std::optional<AnsiString> ReadHeaderBlockAt(int dirFd, const AnsiString& name, bool cachedOnly, TPageRead& how,
                                            bool fromDisk, int* waitFd = nullptr) {
  how = TPageRead::Read;
  const int fd = OpenAt(dirFd, name);
  if (fd < 0) return std::nullopt;
  if (fromDisk) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  char page[kPage];
  const ssize_t n = ReadFirstPage(fd, page, cachedOnly, how);
  if (how == TPageRead::Missed && waitFd != nullptr) {
    *waitFd = fd;
    return std::nullopt;
  }
  if (how != TPageRead::Read) {
    ::close(fd);
    return std::nullopt;
  }
  return ReadHeaderBlock(fd, page, n);
}

// The header block of a file that a read from the cache only left open, read from the disk; the file is closed.
std::optional<AnsiString> ReadHeaderBlockWaiting(int fd) {
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  char page[kPage];
  TPageRead how;
  const ssize_t n = ReadFirstPage(fd, page, false, how);
  return ReadHeaderBlock(fd, page, n);
}

}  // namespace

std::optional<AnsiString> ReadMailHeaderBlock(const AnsiString& path) {
  TPageRead how;
  return ReadHeaderBlockAt(AT_FDCWD, path, false, how, true);
}

bool IsUnreadMailFile(const AnsiString& path) {
  auto header = ReadMailHeaderBlock(path);
  if (!header) return false;
  TQelMime m;
  m.SetSource(std::move(*header));
  return MailStatFromField(m.GetHeaderFieldRaw("X-TV-Stat:")) == TMailStat::msUnread;
}

// ---- the header readers ----

namespace {

// Where the system cannot tell a cached page from one on the disk, a read that took longer came from the disk.
constexpr auto kSlowRead = std::chrono::microseconds(100);

}  // namespace

struct TMailHeaderReader::Shared {
  std::vector<const AnsiString*> Names;
  int DirFd = -1;
  std::atomic<bool> CanTell{true};  // the system tells whether a page is in the cache; else reads are timed
  std::mutex Lock;
  std::condition_variable Ready;  // the file the caller waits for was read
  std::condition_variable Room;   // readers that have a place: the window moved on
  std::condition_variable Place;  // readers that want a place among the cache readers
  std::vector<std::optional<AnsiString>> Headers;
  std::unique_ptr<std::atomic<bool>[]> Done;  // Headers[i] is final: the caller takes it without the lock
  std::vector<std::pair<std::size_t, std::size_t>> Returned;  // ranges handed back unread, lowest first
  std::size_t Next = 0;                     // the next file never handed out
  std::size_t Taken = 0;                    // the caller is at this file (moved on a batch at a time)
  std::size_t Waiting = SIZE_MAX;           // the file the caller waits for
  std::size_t CacheReaders = 0;             // readers holding a place (at most kCacheReaders)
  std::size_t RoomWaiters = 0, PlaceWaiters = 0;
  std::size_t PlaceWakes = 0;               // waiters for a place woken that have not taken it up yet
  std::size_t Live = 0, MostLive = 0;
  bool Threaded = false;
  bool Stop = false;
  std::vector<std::thread> Threads;

  [[nodiscard]] bool HandedOut() const { return Next >= Names.size() && Returned.empty(); }
  [[nodiscard]] bool HasWork() const {
    return !Returned.empty() || Next < std::min(Names.size(), Taken + kWindow);
  }
  // Up to want files in a row, handed-back ones first (the caller needs the lowest soonest).
  std::pair<std::size_t, std::size_t> TakeWork(std::size_t want) {
    if (!Returned.empty()) {
      auto& r = Returned.front();
      const std::pair<std::size_t, std::size_t> got{r.first, std::min(r.second, r.first + want)};
      r.first = got.second;
      if (r.first == r.second) Returned.erase(Returned.begin());
      return got;
    }
    const std::pair<std::size_t, std::size_t> got{Next, std::min({Names.size(), Taken + kWindow, Next + want})};
    Next = got.second;
    return got;
  }
  void GiveBack(std::size_t from, std::size_t to) {
    if (from >= to) return;
    const auto at = std::lower_bound(Returned.begin(), Returned.end(), std::make_pair(from, to));
    Returned.insert(at, {from, to});
  }
  void Publish(std::size_t from, std::size_t to, std::optional<AnsiString>* headers) {
    for (std::size_t i = from; i < to; ++i) {
      Headers[i] = std::move(headers[i - from]);
      Done[i].store(true, std::memory_order_release);
    }
    if (Waiting >= from && Waiting < to) Ready.notify_one();
  }
};

TMailHeaderReader::TMailHeaderReader(const AnsiString& folderDir, std::vector<const AnsiString*> names)
    : F(std::make_unique<Shared>()) {
  F->Names = std::move(names);
  F->DirFd = OpenAt(AT_FDCWD, folderDir);
  if (F->DirFd < 0 || F->Names.size() < kMinFiles) return;
  F->Headers.resize(F->Names.size());
  F->Done = std::make_unique<std::atomic<bool>[]>(F->Names.size());
  const std::lock_guard<std::mutex> lock(F->Lock);
  for (std::size_t k = 0; k < kCacheReaders; ++k) Spawn();
  F->Threaded = F->Live > 0;
}

// A new reader holding a place; under the lock. A thread that cannot be started leaves the others the work.
void TMailHeaderReader::Spawn() {
  if (F->Stop || F->Live >= kMaxThreads) return;
  try {
    F->Threads.emplace_back([this] { Run(); });
  } catch (const std::system_error&) {
    return;
  }
  ++F->CacheReaders;
  F->MostLive = std::max(F->MostLive, ++F->Live);
}

// Free places among the cache readers go to readers that wait for one, or to new ones, while there is work;
// under the lock.
void TMailHeaderReader::FillPlaces() {
  if (!F->HasWork()) return;
  for (std::size_t taken = F->CacheReaders + F->PlaceWakes; taken < kCacheReaders; ++taken) {
    if (F->PlaceWaiters > F->PlaceWakes) {
      ++F->PlaceWakes;
      F->Place.notify_one();
    } else {
      const std::size_t live = F->Live;
      Spawn();
      if (F->Live == live) return;  // no more threads
    }
  }
}

// Work the caller waits for, or room it made, gets readers: those that have a place and wait for room, and
// others for the free places; under the lock.
void TMailHeaderReader::Kick() {
  if (!F->HasWork()) return;
  if (F->RoomWaiters > 0) F->Room.notify_all();
  FillPlaces();
}

TMailHeaderReader::~TMailHeaderReader() {
  {
    const std::lock_guard<std::mutex> lock(F->Lock);
    F->Stop = true;
  }
  F->Room.notify_all();
  F->Place.notify_all();
  // No reader starts another once Stop is set.
  for (std::thread& t : F->Threads) t.join();
  if (F->DirFd >= 0) ::close(F->DirFd);
}

void TMailHeaderReader::Run() {
  Shared& s = *F;
  std::unique_lock<std::mutex> lock(s.Lock);
  bool place = true;   // started holding a place among the cache readers
  bool disk = false;   // its last file came from the disk: it reads the next one without a place
  std::array<std::optional<AnsiString>, kBatch> headers;
  std::size_t from = 0, to = 0;  // files read, published at the next turn of the lock
  auto leavePlace = [&] {
    if (!place) return;
    place = false;
    --s.CacheReaders;
    FillPlaces();
  };
  for (;;) {
    s.Publish(from, to, headers.data());
    from = to = 0;
    for (;;) {
      if (s.Stop || s.HandedOut()) {
        if (place) --s.CacheReaders;
        --s.Live;
        return;
      }
      const bool work = s.HasWork();
      // With nothing to read the disk has run ahead of the caller: back among the cache readers.
      if (disk && !work) disk = false;
      if (place || disk) {
        if (work) break;
        ++s.RoomWaiters;
        s.Room.wait(lock);
        --s.RoomWaiters;
      } else if (s.CacheReaders + s.PlaceWakes < kCacheReaders) {
        place = true;
        ++s.CacheReaders;
      } else {
        ++s.PlaceWaiters;
        s.Place.wait(lock);
        --s.PlaceWaiters;
        // Woken for a place (or spuriously, or to stop): the place is this reader's to take up.
        if (s.PlaceWakes > 0) {
          --s.PlaceWakes;
          if (!s.Stop && s.CacheReaders < kCacheReaders) {
            place = true;
            ++s.CacheReaders;
          }
        }
      }
    }
    std::tie(from, to) = s.TakeWork(disk ? 1 : kBatch);
    lock.unlock();

    // From the cache only, while the system can tell; the first file that must come from the disk ends the batch.
    std::size_t i = from;
    TPageRead how = TPageRead::Read;
    bool slow = false;
    int waitFd = -1;
    for (; i < to; ++i) {
      try {
        const bool tell = s.CanTell.load(std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        headers[i - from] = ReadHeaderBlockAt(s.DirFd, *s.Names[i], tell, how, disk, &waitFd);
        if (how == TPageRead::Unknown) {
          s.CanTell = false;
          headers[i - from] = ReadHeaderBlockAt(s.DirFd, *s.Names[i], false, how, disk);
        }
        if (how == TPageRead::Missed) break;
        if (!tell && std::chrono::steady_clock::now() - start > kSlowRead) {
          slow = true;
          ++i;
          break;
        }
      } catch (const std::exception&) {
        // Unreadable, as a file that cannot be opened.
        headers[i - from].reset();
        how = TPageRead::Read;
      }
    }
    const bool missed = how == TPageRead::Missed;
    disk = missed || slow;
    if (!disk) {
      lock.lock();
      continue;
    }
    // The files read so far are the caller's; the rest of the batch goes back to the others, and the place to
    // another reader while this one waits on the disk.
    lock.lock();
    s.Publish(from, i, headers.data());
    s.GiveBack(missed ? i + 1 : i, to);
    leavePlace();
    if (!missed) {
      from = to = 0;
      continue;
    }
    lock.unlock();
    try {
      headers[0] = ReadHeaderBlockWaiting(waitFd);
    } catch (const std::exception&) {
      headers[0].reset();
    }
    from = i;
    to = i + 1;
    lock.lock();
  }
}

std::optional<AnsiString> TMailHeaderReader::Take(std::size_t i) {
  if (F->DirFd < 0) return std::nullopt;
  if (!F->Threaded) {
    TPageRead how;
    return ReadHeaderBlockAt(F->DirFd, *F->Names[i], false, how, true);
  }
  // The lock is taken once a batch (to let the readers on), and when the file is not read yet.
  if (i % kBatch == 0 || !F->Done[i].load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(F->Lock);
    F->Taken = i;
    Kick();
    if (!F->Done[i].load(std::memory_order_acquire)) {
      F->Waiting = i;
      F->Ready.wait(lock, [&] { return F->Done[i].load(std::memory_order_acquire); });
      F->Waiting = SIZE_MAX;
    }
  }
  return std::move(F->Headers[i]);
}

std::size_t TMailHeaderReader::MostThreads() const {
  const std::lock_guard<std::mutex> lock(F->Lock);
  return F->MostLive;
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

// ---- attachment directories a trash may hold ----

namespace {

// The attachment directory name of a mail with this Message-ID when the Message-ID alone makes it (named as
// MessageAttachDir names it from the whole header); empty when it may need more of the header (Date, From), or
// when the id came through index.dat, where a TAB, CR or LF inside it became a blank.
AnsiString AttachNameOfMessageId(const AnsiString& root, std::string_view id, TQelMime& scratch) {
  if (id.empty() || std::any_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    return {};
  const AnsiString messageId(id);
  if (SafeComponentName(messageId).empty()) return {};
  scratch.SetSource("Message-ID: " + messageId + "\r\n\r\n");
  const AnsiString dir = MessageAttachDir(root, scratch);
  scratch.Clear();
  return dir.empty() ? AnsiString() : dir.substr(dir.rfind('/') + 1);
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

std::vector<bool> MailsThatMayNameAttachDir(const AnsiString& root, const AnsiString& folderDir,
                                            const std::vector<AnsiString>& names) {
  const std::vector<AnsiString> dirNames = tv::ListDirectory(root + "/work/Attach", tv::ListKind::Directories);
  std::vector<bool> may(names.size(), !dirNames.empty());
  if (dirNames.empty()) return may;
  // The index's time before its text: an index written meanwhile only makes more files look newer than it.
  struct stat index {};
  if (::stat(tv::ToSystemPath(Join(folderDir, kIndexFile)).c_str(), &index) != 0) return may;
  const auto text = tv::ReadFileBytes(Join(folderDir, kIndexFile));
  if (!text) return may;
  // File name -> Message-ID of its row; a file listed twice with two ids is read.
  std::unordered_map<std::string_view, std::string_view> ids;
  ForEachTextLine(*text, [&](std::string_view line) {
    // ImageIndex, Subject, From, Date, Message-ID, then FileName.
    std::size_t start = 0;
    std::string_view id;
    for (int k = 0; k < 5; ++k) {
      const std::size_t tab = line.find('\t', start);
      if (tab == std::string_view::npos) return;
      id = line.substr(start, tab - start);
      start = tab + 1;
    }
    const std::string_view file = line.substr(start, line.find('\t', start) - start);
    const auto [at, added] = ids.emplace(file, id);
    if (!added && at->second != id) at->second = {};
  });
  const std::unordered_set<std::string_view> dirs(dirNames.begin(), dirNames.end());
  const int dirFd = OpenAt(AT_FDCWD, folderDir);
  if (dirFd < 0) return may;
  TQelMime scratch;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const auto row = ids.find(names[k]);
    if (row == ids.end()) continue;
    const AnsiString name = AttachNameOfMessageId(root, row->second, scratch);
    if (name.empty() || dirs.contains(name)) continue;
    // A file renamed into the folder or rewritten since the index was written may hold another mail.
    struct stat st {};
    if (::fstatat(dirFd, tv::ToSystemPath(names[k]).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        Before(st.st_ctim, index.st_mtim))
      may[k] = false;
  }
  ::close(dirFd);
  return may;
}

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
