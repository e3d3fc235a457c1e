// The attachment view's plumbing: grouped settings, size helpers, items named by paths, and the queue of the
// workers that make thumbnails.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QRect>

#include "platform/core/Strings.h"
#include "platform/core/Threads.h"
#include "platform/core/WinColor.h"
#include "widgets/ImgUtils.h"
#include "widgets/Thumb.h"

// System colours used by the view's defaults.
inline constexpr TColor clInactiveBorder = static_cast<TColor>(0x8000000B);
inline constexpr TColor clHighlight = static_cast<TColor>(0x8000000D);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
inline constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014);
inline constexpr TColor cl3DDkShadow = static_cast<TColor>(0x80000015);
inline constexpr TColor cl3DLight = static_cast<TColor>(0x80000016);

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
// The cell border (the editor has its own TImgBorderStyle).
enum TImgBorderStyle { ibsNone, ibsSingle };
enum TIconPosition { iipLeftTop, iipLeftBottom, iipRightTop, iipRightBottom, iipNone };
enum TDragType { idtCopy = 1, idtMove = 2, idtLink = 4 };
enum TViewMode { ivmFolder, ivmFile };

using TNotifyEvent = std::function<void(void* sender)>;

// Setter helper: stores a changed value and fires the change event.
template <class T>
void SetAndNotify(T& field, const T& value, void* sender, const TNotifyEvent& onChange) {
  if (field == value) return;
  field = value;
  if (onChange) onChange(sender);
}

class TBlankSpace {
public:
  [[nodiscard]] int Left() const { return FLeft; }
  [[nodiscard]] int Top() const { return FTop; }
  [[nodiscard]] int Right() const { return FRight; }
  [[nodiscard]] int Bottom() const { return FBottom; }
  void SetLeft(int v) { SetAndNotify(FLeft, v, this, OnChange); }
  void SetTop(int v) { SetAndNotify(FTop, v, this, OnChange); }
  void SetRight(int v) { SetAndNotify(FRight, v, this, OnChange); }
  void SetBottom(int v) { SetAndNotify(FBottom, v, this, OnChange); }
  [[nodiscard]] int Horz() const { return FLeft + FRight; }
  [[nodiscard]] int Vert() const { return FTop + FBottom; }
  TNotifyEvent OnChange;

private:
  int FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
};

class TDefaultExec {
public:
  bool DblClick = true;
  bool ColumnSort = true;
  bool DropSource = true;
  int DragType = idtCopy | idtMove | idtLink;
  [[nodiscard]] bool DropTarget() const { return FDropTarget; }
  void SetDropTarget(bool v) { SetAndNotify(FDropTarget, v, this, OnChange); }
  TNotifyEvent OnChange;

private:
  bool FDropTarget = true;
};

// Which entries a folder shows: folders, other files, hidden ones, and a mask of exact names and "*.ext".
class TDispTypes {
public:
  [[nodiscard]] bool Folders() const { return FFolders; }
  [[nodiscard]] bool NonFolders() const { return FNonFolders; }
  [[nodiscard]] bool Hidden() const { return FHidden; }
  [[nodiscard]] const AnsiString& Ext() const { return FExt; }
  void SetFolders(bool v) { SetAndNotify(FFolders, v, this, OnChange); }
  void SetNonFolders(bool v) { SetAndNotify(FNonFolders, v, this, OnChange); }
  void SetHidden(bool v) { SetAndNotify(FHidden, v, this, OnChange); }
  void SetExt(const AnsiString& v);
  [[nodiscard]] bool HasFilter() const;
  // Only exact names and "*.ext" patterns take effect; other wildcards match nothing.
  [[nodiscard]] bool Matches(const AnsiString& fileName) const;
  TNotifyEvent OnChange;

private:
  bool FFolders = true, FNonFolders = true, FHidden = true;
  AnsiString FExt = "*.*";
  AnsiString FMask = ";*.*;";
};

class TFrameStyle {
public:
  TFrameStyle() = default;
  TFrameStyle(TColor color, int width) : FColor(color), FWidth(width) {}
  [[nodiscard]] bool Visible() const { return FVisible; }
  [[nodiscard]] TColor Color() const { return FColor; }
  [[nodiscard]] int Width() const { return FWidth; }
  void SetVisible(bool v) { SetAndNotify(FVisible, v, this, OnChange); }
  void SetColor(TColor v) { SetAndNotify(FColor, v, this, OnChange); }
  void SetWidth(int v) { SetAndNotify(FWidth, v, this, OnChange); }
  void Assign(const TFrameStyle& o) {
    SetVisible(o.FVisible);
    SetColor(o.FColor);
    SetWidth(o.FWidth);
  }
  TNotifyEvent OnChange;

private:
  bool FVisible = true;
  TColor FColor = clInactiveBorder;
  int FWidth = 1;
};

class TIconSpacing {
public:
  [[nodiscard]] int X() const { return FX; }
  [[nodiscard]] int Y() const { return FY; }
  void SetX(int v) { SetAndNotify(FX, v, this, OnChange); }
  void SetY(int v) { SetAndNotify(FY, v, this, OnChange); }
  void Assign(const TIconSpacing& o) {
    SetX(o.FX);
    SetY(o.FY);
  }
  TNotifyEvent OnChange;

private:
  int FX = 15, FY = 32;
};

class TSmallIcon {
public:
  [[nodiscard]] TIconPosition IconPos() const { return FIconPos; }
  [[nodiscard]] int Space() const { return FSpace; }
  void SetIconPos(TIconPosition v) { SetAndNotify(FIconPos, v, this, OnChange); }
  void SetSpace(int v) { SetAndNotify(FSpace, v, this, OnChange); }
  // Copies the position only; the margin stays.
  void Assign(const TSmallIcon& o) { SetIconPos(o.FIconPos); }
  TNotifyEvent OnChange;

private:
  TIconPosition FIconPos = iipRightBottom;
  int FSpace = 2;
};

class TView {
public:
  TView();
  TView(const TView&) = delete;
  TView& operator=(const TView&) = delete;
  [[nodiscard]] bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool v) { SetAndNotify(FShowCaptions, v, this, OnChange2); }
  [[nodiscard]] TDispTypes& DispTypes() { return FDispTypes; }
  [[nodiscard]] TIconSpacing& IconSpacing() { return FIconSpacing; }
  TNotifyEvent OnChange1;  // what is listed changed
  TNotifyEvent OnChange2;  // how it is laid out changed

private:
  bool FShowCaptions = true;
  TDispTypes FDispTypes;
  TIconSpacing FIconSpacing;
};

// The thumbnail settings of the view: the loader, the cell and its decorations.
class TViewImage {
public:
  TViewImage();
  TViewImage(const TViewImage&) = delete;
  TViewImage& operator=(const TViewImage&) = delete;

  [[nodiscard]] TImgUtil& ImgUtil() { return FImgUtil; }
  [[nodiscard]] const TImgUtil& ImgUtil() const { return FImgUtil; }
  [[nodiscard]] TSPlugin& SPlugin() { return FSPlugin; }
  [[nodiscard]] TThumb& Thumb() { return FThumb; }
  [[nodiscard]] int ImageWidth() const { return FImageWidth; }
  [[nodiscard]] int ImageHeight() const { return FImageHeight; }
  void SetImageWidth(int v) { SetAndNotify(FImageWidth, v, this, OnChange); }
  void SetImageHeight(int v) { SetAndNotify(FImageHeight, v, this, OnChange); }
  [[nodiscard]] TBevelCut BevelInner() const { return FBevelInner; }
  [[nodiscard]] TBevelCut BevelOuter() const { return FBevelOuter; }
  [[nodiscard]] int BevelWidth() const { return FBevelWidth; }
  [[nodiscard]] int BorderWidth() const { return FBorderWidth; }
  [[nodiscard]] TImgBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBevelInner(TBevelCut v) { SetAndNotify(FBevelInner, v, this, OnChange); }
  void SetBevelOuter(TBevelCut v) { SetAndNotify(FBevelOuter, v, this, OnChange); }
  void SetBevelWidth(int v) { SetAndNotify(FBevelWidth, v, this, OnChange); }
  void SetBorderWidth(int v) { SetAndNotify(FBorderWidth, v, this, OnChange); }
  void SetBorderStyle(TImgBorderStyle v) { SetAndNotify(FBorderStyle, v, this, OnChange); }
  TDispImage DispImage = TDispImage::All();
  [[nodiscard]] TFrameStyle& Frame() { return FFrame; }
  [[nodiscard]] TFrameStyle& SelectFrame() { return FSelectFrame; }
  [[nodiscard]] const TFrameStyle& Frame() const { return FFrame; }
  [[nodiscard]] const TFrameStyle& SelectFrame() const { return FSelectFrame; }
  [[nodiscard]] TSmallIcon& SmallIcon() { return FSmallIcon; }
  [[nodiscard]] const TSmallIcon& SmallIcon() const { return FSmallIcon; }
  [[nodiscard]] TBlankSpace& BlankSpace() { return FBlankSpace; }
  [[nodiscard]] const TBlankSpace& BlankSpace() const { return FBlankSpace; }
  bool LookAhead = false;
  [[nodiscard]] bool BigIcon() const { return FBigIcon; }
  [[nodiscard]] int BigIconSize() const { return FBigIconSize; }
  void SetBigIcon(bool v) { SetAndNotify(FBigIcon, v, this, OnChange); }
  void SetBigIconSize(int v) { SetAndNotify(FBigIconSize, v, this, OnChange); }
  // Copies Frame and SmallIcon.
  void Assign(const TViewImage& o);

  [[nodiscard]] int GetFrameWidth() const;
  [[nodiscard]] int GetBorderOffset() const;
  [[nodiscard]] int GetOuterBevelOffset() const;
  [[nodiscard]] int GetImageOffset() const;
  [[nodiscard]] int GetCellMargin() const;
  [[nodiscard]] int GetFrameInset() const;
  [[nodiscard]] int GetSelectFrameInset() const;

  TNotifyEvent OnChange;

private:
  TSPlugin FSPlugin;
  TThumb FThumb;
  TImgUtil FImgUtil;
  int FImageWidth = 94, FImageHeight = 94;
  TBevelCut FBevelInner = bvNone, FBevelOuter = bvNone;
  int FBevelWidth = 1, FBorderWidth = 0;
  TImgBorderStyle FBorderStyle = ibsNone;
  TFrameStyle FFrame{clInactiveBorder, 1};
  TFrameStyle FSelectFrame{clHighlight, 3};
  TSmallIcon FSmallIcon;
  TBlankSpace FBlankSpace;
  bool FBigIcon = false;
  int FBigIconSize = 48;
};

// lowered: shadow top-left, highlight bottom-right; raised the other way round.
void GetBevelColors(bool lowered, TColor& topLeft, TColor& bottomRight);
// (w, h) fitted into (W, H), never enlarged, centred.
[[nodiscard]] QRect FitRectCentered(int w, int h, int W, int H);

// ---- Items on paths ------------------------------------------------------------------------------------------

// Attribute and capability bits of an item, from lstat and the permissions of the item and its directory.
enum TShellAttr : unsigned {
  saCanCopy = 0x1,
  saCanMove = 0x2,
  saCanLink = 0x4,
  saCanRename = 0x10,
  saCanDelete = 0x20,
  saDropTarget = 0x100,
  saLink = 0x10000,
  saReadOnly = 0x40000,
  saHidden = 0x80000,
  saFileSysAncestor = 0x10000000,
  saFolder = 0x20000000,
  saFileSystem = 0x40000000,
};
// The bits of one path (lstat; a directory is a folder; a symbolic link is a link, not a folder).
[[nodiscard]] unsigned PathAttributes(const AnsiString& path);

class TShellItems;

// One shown file or folder: a name in its parent directory (the view's folder, or its own in file mode). Its
// texts are computed once and kept until ResetCache.
class TShellItem {
public:
  explicit TShellItem(TShellItems* owner);
  virtual ~TShellItem() = default;
  TShellItem(const TShellItem&) = delete;
  TShellItem& operator=(const TShellItem&) = delete;

  [[nodiscard]] int ID() const { return FID; }
  // The name in the parent directory; empty for an item with no file (sorted first, no texts).
  AnsiString Name;
  // File mode only: the directory holding the item.
  AnsiString ParentDir;
  bool IsFolder = false;
  int OverlayIndex = -1;  // 1: symbolic link
  [[nodiscard]] bool HasName() const { return !Name.empty(); }

  [[nodiscard]] const AnsiString& GetDisplayName();
  [[nodiscard]] const AnsiString& GetPath();
  [[nodiscard]] const AnsiString& GetSizeText();
  [[nodiscard]] const AnsiString& GetDateText();
  [[nodiscard]] const AnsiString& GetTypeName();
  // The key of the item's icon in the file-type icon service (GUI thread: renders it when new).
  [[nodiscard]] const QString& GetIconKey();
  [[nodiscard]] TImageType GetKind();
  [[nodiscard]] std::int64_t FileSize();
  [[nodiscard]] unsigned Attributes();

  virtual void SetDisplayName(const AnsiString& text);
  void SetPath(const AnsiString& path);
  void ResetCache();
  void SetKindNone();

  // The directory the item lives in; empty in file mode without a parent.
  [[nodiscard]] AnsiString GetParentDir() const;
  [[nodiscard]] bool HasAttributes(unsigned mask);
  // A folder (in folder mode) opens in the view; a link to a folder opens its target; anything else Executes.
  void Open();
  void Execute();
  // Renames in place; never replaces an existing file. Refuses names with "/" or NUL, ".", ".." and "".
  [[nodiscard]] bool Rename(const AnsiString& newName);
  // The final target of a symbolic link; false when it cannot be resolved.
  static bool ResolveLink(const AnsiString& path, bool& isFolder, AnsiString& target);

protected:
  [[nodiscard]] TShellItems* Owner() const { return FOwner; }
  // The kind of a file that is not a folder, from its path.
  [[nodiscard]] virtual TImageType ItemKind() = 0;

private:
  void LoadDetails();

  TShellItems* FOwner;
  int FID;
  AnsiString FDisplayName, FPath, FSizeText, FDateText, FTypeName;
  QString FIconKey;
  std::int64_t FFileSize = 0;
  unsigned FAttributes = 0;
  TImageType FKind = iitNone;
  bool FPathCached = false, FIconCached = false, FTypeCached = false, FDetailsCached = false,
       FNameCached = false, FKindCached = false;
};

// The view's list of items; ids stay unique for the list's life, also across Clear.
class TShellItems {
public:
  TShellItems() = default;
  virtual ~TShellItems() { TShellItems::Clear(); }
  TShellItems(const TShellItems&) = delete;
  TShellItems& operator=(const TShellItems&) = delete;

  [[nodiscard]] int Count() const { return static_cast<int>(FItems.size()); }
  void Add(std::unique_ptr<TShellItem> item) { FItems.push_back(std::move(item)); }
  [[nodiscard]] TShellItem* At(int index) const { return FItems[static_cast<std::size_t>(index)].get(); }
  virtual void Clear() { FItems.clear(); }
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  [[nodiscard]] int IndexOfID(int id) const;
  [[nodiscard]] bool FolderHasAttributes(unsigned mask) const;
  // Sorts the items with a three-way comparison.
  void Sort(const std::function<int(TShellItem*, TShellItem*)>& compare);
  [[nodiscard]] int NextID() { return FNextID++; }

  [[nodiscard]] virtual const AnsiString& FolderPath() const = 0;
  [[nodiscard]] virtual bool IsFileMode() const = 0;
  [[nodiscard]] virtual bool PictureTest(int index) = 0;
  virtual void FillFromFolder(const AnsiString& path) = 0;
  virtual void OpenPath(const AnsiString& path) = 0;

private:
  std::vector<std::unique_ptr<TShellItem>> FItems;
  int FNextID = 0;
};

// ---- Folder watch --------------------------------------------------------------------------------------------

enum TNotifyType : unsigned {
  intFileName = 0x1,
  intDirName = 0x2,
  intAttributes = 0x4,
  intSize = 0x8,
  intLastWrite = 0x10,
  intLastAccess = 0x20,
  intCreation = 0x40,
  intSecurity = 0x100,
};

class QSocketNotifier;

// Watches one folder through inotify on the GUI thread's event loop and calls OnChange there.
class TShellChangeNotification {
public:
  TShellChangeNotification();
  ~TShellChangeNotification();
  TShellChangeNotification(const TShellChangeNotification&) = delete;
  TShellChangeNotification& operator=(const TShellChangeNotification&) = delete;

  [[nodiscard]] bool Enabled() const { return FEnabled; }
  // False stops a running watch at once.
  void SetEnabled(bool v);
  unsigned NotifyTypes = intFileName | intDirName;
  // The inotify events for the chosen types.
  [[nodiscard]] static std::uint32_t NotifyMask(unsigned types);
  // Watches the folder (a running watch stops first); nothing when disabled or when it cannot be watched.
  void Start(const AnsiString& folder);
  void Stop();
  [[nodiscard]] bool Watching() const { return FFd >= 0; }
  std::function<void(TShellChangeNotification*)> OnChange;

private:
  void Read();

  bool FEnabled = true;
  int FFd = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

// ---- Thumbnail workers ---------------------------------------------------------------------------------------

// What a worker made of one request: its item, LoadThumbnail's result (-1 for a void request, 2 when the loader
// threw) and the picture, no larger than the box.
struct TImgResult {
  int ItemID = -1;
  int Result = -1;
  QImage Image;
  int PictureWidth = 0, PictureHeight = 0;
};

// What a worker posts to the view; the queue takes the result out (Accept) and drops stale tickets.
class TImgLoadedEvent : public QEvent {
public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
  TImgLoadedEvent() : QEvent(kType) {}
  TImgResult Data;
  std::uint64_t Ticket = 0;
};

// What one worker needs, fixed when it is made: it reads nothing shared afterwards.
struct TImgRequest {
  int ItemID = -1;
  AnsiString Path;
  int Width = 0, Height = 0;
  bool Picture = false;  // false: nothing to load, the result is -1
  std::shared_ptr<const TImgUtil> Settings;
};

// How a worker loads: LoadThumbnail of its own loader by default.
using TImgLoadFunction = std::function<int(TImgUtil& loader, const TImgRequest& request)>;
// Loads one thumbnail with a loader of its own; an exception of the loader gives result 2. A picture larger than
// the box (kept at its own size) is cut to the part the store shows.
[[nodiscard]] TImgResult MakeThumbnail(const TImgRequest& request, const std::function<bool()>& terminated,
                                       const TImgLoadFunction& load = {});
// Workers a queue runs at once by default: the processors this process may use, less one for the window.
[[nodiscard]] int DefaultWorkerCount();

// The request queue: priority requests form a stack, the others a queue behind it. Up to Workers() workers make
// thumbnails at once, below normal priority; their results reach the view in the order the requests were taken.
class TImgThreads {
public:
  explicit TImgThreads(QObject* receiver, int workers = DefaultWorkerCount());
  virtual ~TImgThreads();
  TImgThreads(const TImgThreads&) = delete;
  TImgThreads& operator=(const TImgThreads&) = delete;

  // A request for an item whose thumbnail is being made is dropped.
  void Add(int itemID, bool priority);
  void AddAndRun(int itemID, bool priority) {
    Add(itemID, priority);
    Run();
  }
  // Starts workers for the next requests while fewer than Workers() run.
  void Run();
  void Resume() { Run(); }
  // Stops every worker and drops the queued requests and the results not yet taken (only while busy).
  void Clear();
  // A posted result: true when it belongs to a worker of this queue (it is kept until it is due), false for a
  // stale one.
  [[nodiscard]] bool Accept(TImgLoadedEvent& event);
  // The next result due, in the order the requests were taken; false while that one is still being made.
  [[nodiscard]] bool TakeResult(TImgResult& result);

  // A worker runs or a result waits to be taken.
  [[nodiscard]] bool Busy() const { return !FSlots.empty(); }
  [[nodiscard]] int Running() const { return FRunning; }
  [[nodiscard]] int Workers() const { return FWorkers; }
  void SetWorkers(int n) { FWorkers = n < 1 ? 1 : n; }
  [[nodiscard]] const std::vector<int>& Requests() const { return FRequests; }
  // Replaces how workers load (tests use slow and failing loaders).
  TImgLoadFunction Loader;

protected:
  // Takes the last request and answers it with a request for a worker, or nothing for a void one.
  [[nodiscard]] virtual std::optional<TImgRequest> TakeNext() = 0;
  // Takes the last request id off the list (-1 when empty).
  int PopRequest();

private:
  // One request taken: its worker until the result is posted, then the result until it is taken.
  struct Slot {
    std::uint64_t Ticket = 0;
    int ItemID = -1;
    std::unique_ptr<tv::WorkerThread> Worker;
    bool Done = false;
    TImgResult Result;
  };

  QObject* FReceiver;
  int FWorkers;
  int FRunning = 0;
  std::vector<int> FRequests;
  std::deque<Slot> FSlots;  // in the order taken
  std::uint64_t FNextTicket = 0;
};
