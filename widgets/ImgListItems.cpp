// The view's items with their thumbnail and icon state, the item list, and the thumbnail request queue.
#include "widgets/ImgListItems.h"

#include <QPainter>

#include "platform/ui/Colors.h"
#include "platform/ui/FileIcons.h"
#include "widgets/Thumb.h"

// Keeps the pictures of a view's items and prepares the work for its thumbnail workers. TakeNext
// turns a queued ID into a self-contained request, and StoreResult looks the item up by the same
// ID when the result comes back, since the item may have moved or gone meanwhile. Thumbnails and
// folder-mode icons sit in stores reached through the view, and the items hold only cell numbers
// into them; in file mode an item owns its icon bitmap. Workers have to be stopped before the
// items are cleared.
TImgListItem::TImgListItem(TImgListItems* owner, TImgViewHost* view) : TShellItem(owner), FView(view) {}

TImageType TImgListItem::ItemKind() { return FView->HostViewImage().ImgUtil().GetImageKind(GetPath()); }

void TImgListItem::Update() {
  // The index is looked up each time, because an item's position can change while its ID stays.
  const int index = Owner()->IndexOfID(ID());
  if (index >= 0) FView->RedrawItem(index);
}

bool TImgListItem::DrawThumbnail(QPainter& painter, int x, int y) const {
  if (ThumbIndex < 0) return false;
  int cx = 0, cy = 0;
  TImgList& store = FView->ThumbStore();
  // A store page holds cells, so cx and cy tell where on the page this item's cell begins.
  const QImage* page = store.GetCell(ThumbIndex, cx, cy);
  if (page == nullptr) return false;
  painter.drawImage(QPoint(x, y), *page, QRect(cx, cy, store.CellWidth(), store.CellHeight()));
  return true;
}

void TImgListItem::SetThumbnail(const QImage& bitmap) {
  TImgList& store = FView->ThumbStore();
  // The item's cell is reused when the store accepts the bitmap; otherwise a new cell is added and
  // ThumbIndex moves to it.
  if (ThumbIndex >= 0 && store.SetCell(ThumbIndex, bitmap)) return;
  ThumbIndex = store.Add(bitmap);
}

QImage TImgListItem::MakeIconBitmap() {
  TViewImage& vi = FView->HostViewImage();
  const QImage icon = tv::FileIcons::Icon(GetIconKey(), tv::FileIcons::kLarge);
  QImage bitmap(icon.size(), QImage::Format_RGB888);
  const QColor bk = tv::WinColorToQColor(vi.ImgUtil().BKColor());
  // The format has no alpha channel and a new QImage is uninitialised, so the background is filled
  // before the icon is blended onto it.
  bitmap.fill(bk.isValid() ? bk : QColor(Qt::white));
  {
    QPainter p(&bitmap);
    p.drawImage(0, 0, icon);
    const QString emblem = QLatin1String(tv::FileIcons::kLinkEmblem);
    if (OverlayIndex == 1 && tv::FileIcons::EmblemKey(emblem) == emblem) {
      const QImage mark = tv::FileIcons::Icon(emblem, tv::FileIcons::kSmall);
      // The emblem goes to the bottom left corner: on a bitmap 48 high, a mark 16 high starts at
      // 32.
      p.drawImage(0, bitmap.height() - mark.height(), mark);
    }
  }
  // The painter's block has ended by now, so the bitmap can be replaced. Scaling comes last and
  // enlarges the emblem together with the icon.
  if (vi.BigIcon()) TImgUtil::ResizeBitmap(bitmap, vi.BigIconSize(), vi.BigIconSize());
  return bitmap;
}

const QImage* TImgListItem::IconBitmap(int& x, int& y) {
  TImgList& icons = FView->IconStore();
  const QImage* result = nullptr;
  x = y = 0;
  if (FView->HostViewMode() == ivmFile) {
    // One bitmap per item, made once.
    if (FOwnIcon.isNull()) FOwnIcon = MakeIconBitmap();
    result = &FOwnIcon;
  } else {
    if (IconIndex < 0) {
      // The overlay is part of the key, so an icon with the link emblem and the same icon without
      // it get separate cells.
      const QString key = QString::number(OverlayIndex) + "/" + GetIconKey();
      std::map<QString, int>& cache = FView->IconCache();
      auto it = cache.find(key);
      if (it == cache.end()) it = cache.emplace(key, icons.Add(MakeIconBitmap())).first;
      IconIndex = it->second;
    }
    result = icons.GetCell(IconIndex, x, y);
  }
  // Both modes report the icon store's cell size as the picture size, replacing earlier values.
  PictureWidth = icons.CellWidth();
  PictureHeight = icons.CellHeight();
  return result;
}

void TImgListItems::Clear() {
  if (FView->HostHasWindow()) {
    // Workers stop and the control's count drops to zero before the items are freed, so neither
    // goes on asking for them.
    if (StopWorkers) StopWorkers();
    FView->SetControlCount(0);
  }
  TShellItems::Clear();
}

TImgListItem* TImgListItems::GetItem(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  // Items enter this list through NewItem as TImgListItem, which the cast relies on.
  return static_cast<TImgListItem*>(At(index));
}

TImgListItem* TImgListItems::FindByID(int id) const { return GetItem(IndexOfID(id)); }

TImgListItem* TImgListItems::NewItem(const AnsiString& name, bool isFolder) {
  auto item = std::make_unique<TImgListItem>(this, FView);
  item->Name = name;
  item->IsFolder = isFolder;
  // The pointer is taken before ownership moves to the list; it stays valid only as long as the
  // list keeps the item.
  TImgListItem* raw = item.get();
  Add(std::move(item));
  return raw;
}

bool TImgListItems::PictureTest(int index) {
  TImgListItem* item = GetItem(index);
  if (item == nullptr) return false;
  const TImageType kind = item->GetKind();
  return kind != iitNone && !IsIconKind(kind) && FView->HostViewImage().DispImage.Contains(kind);
}

void TImgListItems::HintCheck() {
  // The count is only ever lowered here, never raised to the number of items.
  if (FView->ControlCount() > Count()) FView->SetControlCount(Count());
}

std::vector<AnsiString> TImgListItems::SelectionPaths() const {
  std::vector<AnsiString> paths;
  for (int index : FView->HostSelection())
    if (TImgListItem* item = GetItem(index); item != nullptr && item->HasName()) paths.push_back(item->GetPath());
  return paths;
}

bool TImgListItems::SelectionHasAttributes(unsigned mask) const {
  const std::vector<AnsiString> paths = SelectionPaths();
  if (paths.empty()) return false;
  for (const AnsiString& path : paths)
    if ((PathAttributes(path) & mask) == 0) return false;
  return true;
}

void TImgListItems::RefreshThumbCache() {
  TImgUtil& util = FView->HostViewImage().ImgUtil();
  if (!util.AutoThumb() || util.Thumbnail() == nullptr) return;
  // The workers stop before the cached thumbnails are deleted, so they do not work on the cache
  // meanwhile.
  if (StopWorkers) StopWorkers();
  std::vector<AnsiString> paths;
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->HasName()) paths.push_back(GetItem(i)->GetPath());
  util.Thumbnail()->DeleteFiles(paths);
}

TImgListItem* TImgListItems::StoreResult(const TImgResult& result) {
  TImgListItem* item = FindByID(result.ItemID);
  if (item == nullptr) return nullptr;
  if (result.Result == 0 && !item->Loaded) {
    item->Loaded = true;
    item->SetThumbnail(result.Image);
    item->PictureWidth = result.PictureWidth;
    item->PictureHeight = result.PictureHeight;
  } else {
    item->SetKindNone();  // painted with its icon from now on, never requested again
  }
  return item;
}

std::optional<TImgRequest> TFileImage::TakeNext() {
  // The request leaves the queue at once, so one whose item is gone or already loaded is simply
  // dropped.
  const int id = PopRequest();
  const int index = FItems->IndexOfID(id);
  TImgListItem* item = FItems->GetItem(index);
  if (item == nullptr || item->Loaded) return std::nullopt;
  FView->FireImageLoad(item);
  TImgRequest request;
  request.ItemID = id;
  request.Path = item->GetPath();
  request.Width = FView->HostViewImage().ImageWidth();
  request.Height = FView->HostViewImage().ImageHeight();
  request.Picture = FItems->PictureTest(index);
  // The worker gets its own copy of the loader settings, so later changes in the view do not reach
  // a request under way; the shared pointer keeps the copy alive with the request.
  auto settings = std::make_shared<TImgUtil>();
  settings->AssignSettings(FView->HostViewImage().ImgUtil());
  request.Settings = std::move(settings);
  return request;
}
