// The attachment view's plumbing: grouped settings, size helpers, items named by paths, and the queue of the
// workers that make thumbnails.
#include "widgets/ImgShare.h"

#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/core/DateTime.h"
#include "platform/core/DosDate.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/ui/FileIcons.h"
#include "platform/ui/QtStrings.h"
#include "widgets/ImgReaders.h"

namespace {

// Only A to Z change; bytes outside ASCII pass through untouched, so UTF-8 names stay valid and
// the result does not depend on the locale.
AnsiString AsciiLower(AnsiString s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

AnsiString JoinPath(const AnsiString& dir, const AnsiString& name) {
  // An empty directory leaves the name relative instead of putting it under the root.
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

AnsiString BaseName(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

AnsiString DirName(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return {};
  // The root keeps its slash: "/a" gives "/", "/a/b" gives "/a", and a bare "a" gives nothing.
  return slash == 0 ? AnsiString("/") : path.substr(0, slash);
}

}  // namespace

// ---- Property classes --------------------------------------------------------------------------------------

void TDispTypes::SetExt(const AnsiString& v) {
  if (v == FExt) return;
  FExt = v;
  if (v.empty()) {
    FMask = ";*.*;";
  } else {
    // The list is folded and closed with a semicolon at both ends: "*.JPG;*.png" becomes
    // ";*.jpg;*.png;". Matches looks for ";pattern;", so a pattern cannot hit part of a longer
    // one.
    FMask = AsciiLower(v);
    if (FMask.front() != ';') FMask.insert(FMask.begin(), ';');
    if (FMask.back() != ';') FMask.push_back(';');
  }
  if (OnChange) OnChange(this);
}

// A "*.*" anywhere in the list lifts the filter, so "*.txt;*.*" lets every name through.
bool TDispTypes::HasFilter() const { return FMask.find(";*.*;") == AnsiString::npos; }

bool TDispTypes::Matches(const AnsiString& fileName) const {
  if (!HasFilter()) return true;
  const AnsiString name = AsciiLower(BaseName(fileName));
  if (FMask.find(";" + name + ";") != AnsiString::npos) return true;
  const std::size_t dot = name.rfind('.');
  if (dot == AnsiString::npos) return false;
  // Only the last extension counts: "A.tar.GZ" is looked up as ";*.gz;". A name without a dot can
  // match only as an exact name, tested above.
  return FMask.find(";*" + name.substr(dot) + ";") != AnsiString::npos;
}

TView::TView() {
  // The relays hold this, so the object must stay where it was made; that is why copying is
  // deleted.
  FDispTypes.OnChange = [this](void*) {
    if (OnChange1) OnChange1(this);
  };
  FIconSpacing.OnChange = [this](void*) {
    if (OnChange2) OnChange2(this);
  };
}

TViewImage::TViewImage() {
  AddImageReaderPlugins(FSPlugin);
  // The loader is given the addresses of two members. Both are declared before it and so are
  // destroyed after it; keep that order.
  FImgUtil.SetSPlugin(&FSPlugin);
  FImgUtil.SetThumbnail(&FThumb);
  const auto relay = [this](void*) {
    if (OnChange) OnChange(this);
  };
  FImgUtil.OnChange = [this](TImgUtil*) {
    if (OnChange) OnChange(this);
  };
  FFrame.OnChange = relay;
  FSelectFrame.OnChange = relay;
  FSmallIcon.OnChange = relay;
  FBlankSpace.OnChange = relay;
}

// The values go through the setters, so OnChange fires once for each value that differs and not at
// all when none does.
void TViewImage::Assign(const TViewImage& o) {
  FFrame.Assign(o.FFrame);
  FSmallIcon.Assign(o.FSmallIcon);
}

// The wider visible frame sets the room for both, so a cell need not move when it is selected:
// widths 1 and 3 give 3.
int TViewImage::GetFrameWidth() const {
  int w = 0;
  if (FFrame.Visible()) w = FFrame.Width();
  if (FSelectFrame.Visible()) w = std::max(w, FSelectFrame.Width());
  return w;
}

int TViewImage::GetBorderOffset() const { return GetFrameWidth() + (FBorderStyle == ibsSingle ? 2 : 0); }

int TViewImage::GetOuterBevelOffset() const { return GetBorderOffset() + (FBevelOuter != bvNone ? FBevelWidth : 0); }

// The offsets build on each other from the outside in. With a frame width of 3, a single border
// and two bevels of width 2, they are 3, 5, 7 and 9.
int TViewImage::GetImageOffset() const { return GetOuterBevelOffset() + (FBevelInner != bvNone ? FBevelWidth : 0); }

int TViewImage::GetCellMargin() const {
  return GetFrameWidth() + (FBorderStyle == ibsSingle ? 2 : 0) + (FBevelOuter != bvNone ? 1 : 0) +
         (FBevelInner != bvNone ? 1 : 0);
}

// The narrower frame is set in by the difference: frame 1 and select frame 3 give 2 here and 0 in
// GetSelectFrameInset. At most one of the two insets is above zero, and both are zero when either
// frame is hidden.
int TViewImage::GetFrameInset() const {
  if (FFrame.Visible() && FSelectFrame.Visible() && FFrame.Width() < FSelectFrame.Width())
    return FSelectFrame.Width() - FFrame.Width();
  return 0;
}

int TViewImage::GetSelectFrameInset() const {
  if (FFrame.Visible() && FSelectFrame.Visible() && FSelectFrame.Width() < FFrame.Width())
    return FFrame.Width() - FSelectFrame.Width();
  return 0;
}

void GetBevelColors(bool lowered, TColor& topLeft, TColor& bottomRight) {
  topLeft = lowered ? clBtnShadow : clBtnHighlight;
  bottomRight = lowered ? clBtnHighlight : clBtnShadow;
}

QRect FitRectCentered(int w, int h, int W, int H) { return TImgList::FitRect(w, h, W, H); }

// ---- Items ---------------------------------------------------------------------------------------------------

unsigned PathAttributes(const AnsiString& path) {
  const std::string sys = tv::ToSystemPath(path);
  struct stat st {};
  if (::lstat(sys.c_str(), &st) != 0) return 0;
  // This bit is set for every path that lstat finds, so 0 can only mean that the path could not be
  // examined.
  unsigned a = saFileSystem;
  const bool link = S_ISLNK(st.st_mode);
  if (link) a |= saLink;
  if (S_ISDIR(st.st_mode)) a |= saFolder | saFileSysAncestor;
  if (!BaseName(path).empty() && BaseName(path).front() == '.') a |= saHidden;
  // access follows a symbolic link and would judge its target, or fail when that is gone. Links
  // are therefore never marked read-only and can always be copied.
  if (::access(sys.c_str(), W_OK) != 0 && !link) a |= saReadOnly;
  if (::access(sys.c_str(), R_OK) == 0 || link) a |= saCanCopy | saCanLink;
  const std::string parent = tv::ToSystemPath(DirName(path).empty() ? AnsiString(".") : DirName(path));
  // Renaming, deleting and moving change the directory's entries, so the rights of the parent
  // decide and not those of the file. A bare name is checked against the current directory.
  if (::access(parent.c_str(), W_OK | X_OK) == 0) a |= saCanRename | saCanDelete | saCanMove;
  if (S_ISDIR(st.st_mode) && ::access(sys.c_str(), W_OK | X_OK) == 0) a |= saDropTarget;
  return a;
}

// The id is drawn from the owner at construction, and the owner is used by most methods, so it
// must outlive the item.
TShellItem::TShellItem(TShellItems* owner) : FOwner(owner), FID(owner->NextID()) {}

AnsiString TShellItem::GetParentDir() const {
  if (FOwner->IsFileMode()) return ParentDir;
  return FOwner->FolderPath();
}

const AnsiString& TShellItem::GetDisplayName() {
  if (!FNameCached) {
    FDisplayName = Name;
    FNameCached = true;
  }
  return FDisplayName;
}

const AnsiString& TShellItem::GetPath() {
  if (!FPathCached) {
    const AnsiString parent = GetParentDir();
    // An item without a name, or one in file mode without a parent, gets an empty path. The
    // methods that touch the disk take that as nothing to do.
    FPath = HasName() && !(FOwner->IsFileMode() && parent.empty()) ? JoinPath(parent, Name) : AnsiString();
    FPathCached = true;
  }
  return FPath;
}

void TShellItem::LoadDetails() {
  if (FDetailsCached || !HasName()) return;
  const AnsiString path = GetPath();
  struct stat st {};
  if (path.empty() || ::lstat(tv::ToSystemPath(path).c_str(), &st) != 0) return;  // tried again next time
  FFileSize = static_cast<std::int64_t>(st.st_size);
  // Whole kilobytes plus one, so no file shows as zero: 0 bytes gives "1KB" and 2560 bytes gives
  // "3KB".
  FSizeText = std::to_string(FFileSize / 1024 + 1) + "KB";
  if (FDateText.empty()) {
    const double local = tv::UnixToLocalDateTime(static_cast<std::int64_t>(st.st_mtime));
    FDateText = tv::FormatDateTime("yyyy/mm/dd hh:nn", DosDateToDateTime(DateTimeToDosDate(local)));
  }
  FAttributes = PathAttributes(path);
  FDetailsCached = true;
}

const AnsiString& TShellItem::GetSizeText() {
  LoadDetails();
  return FSizeText;
}

const AnsiString& TShellItem::GetDateText() {
  LoadDetails();
  return FDateText;
}

std::int64_t TShellItem::FileSize() {
  LoadDetails();
  return FFileSize;
}

unsigned TShellItem::Attributes() {
  LoadDetails();
  return FAttributes;
}

const AnsiString& TShellItem::GetTypeName() {
  if (!FTypeCached && HasName() && !GetPath().empty()) {
    FTypeName = tv::FromQ(tv::FileIcons::MimeComment(GetPath()));
    FTypeCached = true;
  }
  return FTypeName;
}

const QString& TShellItem::GetIconKey() {
  if (!FIconCached && HasName() && !GetPath().empty()) {
    FIconKey = tv::FileIcons::IconKey(GetPath());
    FIconCached = true;
  }
  return FIconKey;
}

TImageType TShellItem::GetKind() {
  if (!FKindCached) {
    // A folder is settled here; ItemKind is asked only about other items.
    FKind = IsFolder ? iitDir : ItemKind();
    FKindCached = true;
  }
  return FKind;
}

void TShellItem::SetDisplayName(const AnsiString& text) {
  // From now on GetDisplayName returns this text and no longer takes Name, until ResetCache.
  FNameCached = true;
  if (text != FDisplayName) FDisplayName = text;
}

void TShellItem::SetPath(const AnsiString& path) {
  // Only the path changes here; texts, icon and kind made from the old one stay cached, so a
  // caller that moves the item must drop them, as Rename does.
  if (FPathCached && path == FPath) return;
  FPath = path;
  FPathCached = true;
}

void TShellItem::ResetCache() {
  FPathCached = FIconCached = FTypeCached = FDetailsCached = FNameCached = FKindCached = false;
}

void TShellItem::SetKindNone() {
  // Counts as a cached answer, so ItemKind is not asked again until ResetCache or Rename.
  FKind = iitNone;
  FKindCached = true;
}

bool TShellItem::HasAttributes(unsigned mask) {
  if (!HasName() || GetPath().empty()) return false;
  // Reads the disk anew instead of using the cached FAttributes, since permissions may have
  // changed. One matching bit of mask is enough.
  return (PathAttributes(GetPath()) & mask) != 0;
}

void TShellItem::Open() {
  if (!FOwner->IsFileMode()) {
    if (IsFolder) {
      if (HasName()) FOwner->FillFromFolder(GetPath());
      return;
    }
    // IsFolder is false for a link, so its target is looked up here. A link to a file, or one that
    // cannot be resolved, falls through to Execute.
    if (OverlayIndex == 1) {
      bool isFolder = false;
      AnsiString target;
      if (ResolveLink(GetPath(), isFolder, target) && isFolder) {
        FOwner->OpenPath(target);
        return;
      }
    }
  }
  Execute();
}

void TShellItem::Execute() {
  if (!HasName() || GetPath().empty()) return;
  (void)tv::OpenDocument(GetPath());
}

bool TShellItem::Rename(const AnsiString& newName) {
  if (!HasName() || newName.empty() || newName == "." || newName == ".." ||
      newName.find('/') != AnsiString::npos || newName.find('\0') != AnsiString::npos)
    return false;
  const AnsiString parent = GetParentDir();
  if (parent.empty()) return false;
  const AnsiString target = JoinPath(parent, newName);
  // The disk comes first: when the rename fails, the item keeps its old name, path and caches.
  if (!tv::RenameNoReplace(GetPath(), target)) return false;
  Name = newName;
  SetPath(target);
  SetDisplayName(newName);
  // These can depend on the extension, which may be new. Size and date stay, as a rename leaves
  // the contents alone.
  FIconCached = FTypeCached = FKindCached = false;
  return true;
}

bool TShellItem::ResolveLink(const AnsiString& path, bool& isFolder, AnsiString& target) {
  isFolder = false;
  std::error_code ec;
  // Follows a whole chain of links and needs the final target to exist, so a dangling link ends in
  // ec and not in an exception.
  const std::filesystem::path resolved = std::filesystem::canonical(tv::ToSystemPath(path), ec);
  if (ec) return false;
  target = tv::FromSystemPath(resolved.string());
  isFolder = std::filesystem::is_directory(resolved, ec);
  return true;
}

// Indexes shift when items are sorted or deleted, ids do not. An answer of -1 tells a late caller
// that its item is gone.
int TShellItems::IndexOfID(int id) const {
  for (int i = 0; i < Count(); ++i)
    if (At(i)->ID() == id) return i;
  return -1;
}

bool TShellItems::FolderHasAttributes(unsigned mask) const {
  const AnsiString& folder = FolderPath();
  if (folder.empty() || !tv::DirectoryExists(folder)) return false;
  return (PathAttributes(folder) & mask) != 0;
}

void TShellItems::Sort(const std::function<int(TShellItem*, TShellItem*)>& compare) {
  // Equal items keep their order. Only the owning pointers move, so a TShellItem* held elsewhere
  // stays valid.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [&](const auto& a, const auto& b) { return compare(a.get(), b.get()) < 0; });
}

// ---- Folder watch --------------------------------------------------------------------------------------------

std::uint32_t TShellChangeNotification::NotifyMask(unsigned types) {
  std::uint32_t mask = 0;
  // inotify reports files and directories through the same events, so either type turns on all
  // four. A move within the folder arrives as a pair.
  if (types & (intFileName | intDirName)) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (types & (intAttributes | intSecurity)) mask |= IN_ATTRIB;
  if (types & (intSize | intLastWrite)) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (types & intLastAccess) mask |= IN_ACCESS;
  return mask;  // creation times have no event of their own
}

TShellChangeNotification::TShellChangeNotification() = default;

TShellChangeNotification::~TShellChangeNotification() { Stop(); }

void TShellChangeNotification::SetEnabled(bool v) {
  FEnabled = v;
  if (!v) Stop();
}

void TShellChangeNotification::Start(const AnsiString& folder) {
  if (!FEnabled) return;
  Stop();
  const std::uint32_t mask = NotifyMask(NotifyTypes);
  // intCreation alone maps to no event, so no watch is started for it.
  if (mask == 0 || folder.empty()) return;
  // Non-blocking is required: Read drains the descriptor until a read fails, and would otherwise
  // hang the GUI thread.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return;
  // IN_ONLYDIR makes this fail for anything that is not a directory.
  if (::inotify_add_watch(fd, tv::ToSystemPath(folder).c_str(), mask | IN_ONLYDIR) < 0) {
    ::close(fd);
    return;
  }
  FFd = fd;
  FNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Read(); });
}

void TShellChangeNotification::Stop() {
  // The notifier goes first, because it must not watch a closed descriptor whose number may be
  // given out again.
  FNotifier.reset();
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TShellChangeNotification::Read() {
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  for (;;) {
    // What the events say is not looked at, only that some came. The buffer must hold at least one
    // whole event with its name, or read fails.
    const ssize_t n = ::read(FFd, buffer, sizeof buffer);
    if (n <= 0) break;
    any = true;
  }
  // One call per batch of events; the handler may stop or restart the watch.
  if (any && OnChange) OnChange(this);
}

// ---- Workers -------------------------------------------------------------------------------------------------

TImgResult MakeThumbnail(const TImgRequest& request, const std::function<bool()>& terminated,
                         const TImgLoadFunction& load) {
  // Starts with result -1 and no picture; a void request or a stopped worker returns it like that.
  TImgResult result;
  result.ItemID = request.ItemID;
  if (terminated() || !request.Picture) return result;
  TImgUtil loader;
  if (request.Settings) loader.AssignSettings(*request.Settings);
  loader.Stopped = terminated;  // a stopped worker's decode gives up at once, so stopping it does not wait
  int r;
  try {
    r = load ? load(loader, request) : loader.LoadThumbnail(request.Path, request.Width, 0, request.Height);
  } catch (...) {
    r = 2;  // nothing leaves the thread: the item fails and the queue goes on
  }
  if (terminated()) return result;
  result.Result = r;
  QImage& image = loader.Bitmap();
  if (image.width() > request.Width || image.height() > request.Height) {
    // The store centres a picture and keeps what lies in its cell; a result waiting for its turn holds no more.
    const int w = std::min(image.width(), request.Width), h = std::min(image.height(), request.Height);
    // Cuts the middle out: a 200 by 80 picture in a 94 by 94 box keeps 94 by 80 from x = 53, y =
    // 0. copy makes pixels of its own, so the large buffer can be freed.
    image = image.copy((image.width() - w) / 2, (image.height() - h) / 2, w, h);
  }
  result.Image = std::move(image);
  result.PictureWidth = loader.PictureWidth();
  result.PictureHeight = loader.PictureHeight();
  return result;
}

int DefaultWorkerCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  // One processor still gives 1 worker, 4 give 3, and 16 stop at 8. A failed query counts as one
  // processor.
  return std::clamp(cpus - 1, 1, 8);
}

namespace {

// Results that may wait for an earlier one, per worker: enough that a slow picture seldom idles the others.
constexpr std::size_t kWindowPerWorker = 4;

}  // namespace

TImgThreads::TImgThreads(QObject* receiver, int workers) : FReceiver(receiver), FWorkers(std::max(workers, 1)) {}

TImgThreads::~TImgThreads() {
  // Clear returns early when no worker or result is left, so the requests are dropped here first.
  FRequests.clear();
  Clear();
}

// The end of the list is taken next. Adding 1 and 2 without priority and then 3 with it gives [2,
// 1, 3], taken as 3, 1, 2. Asking again for a queued item moves it to the end, whatever its
// priority.
void TImgThreads::Add(int itemID, bool priority) {
  // Its thumbnail is being made: a repaint asking again must not make it twice.
  if (std::any_of(FSlots.begin(), FSlots.end(), [itemID](const Slot& s) { return s.ItemID == itemID; })) return;
  auto it = std::find(FRequests.begin(), FRequests.end(), itemID);
  if (it != FRequests.end()) {
    FRequests.erase(it);
    FRequests.push_back(itemID);
  } else if (priority) {
    FRequests.push_back(itemID);
  } else {
    FRequests.insert(FRequests.begin(), itemID);
  }
}

int TImgThreads::PopRequest() {
  if (FRequests.empty()) return -1;
  const int id = FRequests.back();
  FRequests.pop_back();
  return id;
}

void TImgThreads::Run() {
  // Finished results still hold their slots: with 3 workers at most 12 slots exist, so one slow
  // picture at the front lets 11 others be taken. Accept and TakeResult start nothing, so Run must
  // be called after them to go on.
  while (FRunning < FWorkers && FSlots.size() < kWindowPerWorker * static_cast<std::size_t>(FWorkers) &&
         !FRequests.empty()) {
    std::optional<TImgRequest> request = TakeNext();
    // A void request takes no slot. TakeNext must have removed it from the list, or this loop
    // would not end.
    if (!request) continue;
    Slot& slot = FSlots.emplace_back();
    // Tickets begin at 1 and are not reset by Clear, so an event from a stopped worker cannot
    // match a later slot, even for the same item.
    slot.Ticket = ++FNextTicket;
    slot.ItemID = request->ItemID;
    // Everything is captured by value and this is not, so the thread never touches the queue. A
    // change of Loader reaches only workers made later.
    slot.Worker = std::make_unique<tv::WorkerThread>([request = std::move(*request), ticket = slot.Ticket,
                                                      receiver = FReceiver, load = Loader](tv::Worker& w) {
      // Below normal priority, so that painting and input come first.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
      TImgResult result = MakeThumbnail(request, [&w] { return w.Terminated(); }, load);
      if (w.Terminated()) return;
      auto event = std::make_unique<TImgLoadedEvent>();
      event->Data = std::move(result);
      event->Ticket = ticket;
      QCoreApplication::postEvent(receiver, event.release());
    });
    // Set before Start, so that the callback is in place for the worker's whole life.
    slot.Worker->SetOnTerminate([] { TDecodeBudget::WakeWaiting(); });  // one waiting for picture memory
    slot.Worker->Start();
    ++FRunning;
  }
}

void TImgThreads::Clear() {
  // An idle queue keeps its requests.
  if (FSlots.empty()) return;
  FRequests.clear();
  // Told all at once, so that they stop side by side; whatever they posted meanwhile finds no slot.
  for (Slot& slot : FSlots)
    if (slot.Worker) slot.Worker->Terminate();
  for (Slot& slot : FSlots)
    if (slot.Worker) slot.Worker->Join();
  FSlots.clear();
  FRunning = 0;
}

bool TImgThreads::Accept(TImgLoadedEvent& event) {
  // Found by ticket and not by item, because the same item may have been asked for again after a
  // Clear. The Done test lets each slot be filled once.
  auto it = std::find_if(FSlots.begin(), FSlots.end(), [&](const Slot& s) { return s.Ticket == event.Ticket; });
  if (it == FSlots.end() || it->Done) return false;
  it->Worker->Join();  // it has posted: only its return is left
  it->Worker.reset();
  it->Done = true;
  it->Result = std::move(event.Data);
  // The worker's place is free at once, though the slot stays until TakeResult.
  --FRunning;
  return true;
}

bool TImgThreads::TakeResult(TImgResult& result) {
  // Only the front slot counts: when the second and third are done but the first is not, this is
  // false. Once the first is done, three calls succeed, so callers should repeat until false.
  if (FSlots.empty() || !FSlots.front().Done) return false;
  result = std::move(FSlots.front().Result);
  FSlots.pop_front();
  return true;
}
