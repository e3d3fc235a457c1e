// The view's items with their thumbnail and icon state, the item list, and the thumbnail request queue.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>

#include "widgets/ImgShare.h"

class TImgListItem;

// What the items, the list and the queue need of their view.
class TImgViewHost {
public:
  virtual ~TImgViewHost() = default;
  [[nodiscard]] virtual TViewImage& HostViewImage() = 0;
  [[nodiscard]] virtual TViewMode HostViewMode() const = 0;
  [[nodiscard]] virtual const AnsiString& HostFolder() const = 0;
  // Indexes of the selected items, in view order.
  [[nodiscard]] virtual std::vector<int> HostSelection() const = 0;
  [[nodiscard]] virtual TImgList& ThumbStore() = 0;
  [[nodiscard]] virtual TImgList& IconStore() = 0;
  // Icon key → cell of the icon store (folder mode).
  [[nodiscard]] virtual std::map<QString, int>& IconCache() = 0;
  virtual void RedrawItem(int index) = 0;
  virtual void HostFillFromFolder(const AnsiString& path) = 0;
  virtual void HostOpenPath(const AnsiString& path) = 0;
  // The view's OnImageLoad, just before a worker is made for the item.
  virtual void FireImageLoad(TImgListItem* item) = 0;
  // The control's item count (the list asks for it to be cut or zeroed).
  virtual void SetControlCount(int count) = 0;
  [[nodiscard]] virtual int ControlCount() const = 0;
  // Whether the view exists as a window (it then stops workers before clearing).
  [[nodiscard]] virtual bool HostHasWindow() const = 0;
};

class TImgListItems;

class TImgListItem : public TShellItem {
public:
  TImgListItem(TImgListItems* owner, TImgViewHost* view);

  int ThumbIndex = -1;  // cell in the thumbnail store
  int IconIndex = -1;   // cell in the icon store (folder mode)
  int PictureWidth = 0, PictureHeight = 0;
  bool Loaded = false;

  // Redraws this item.
  void Update();
  // The stored thumbnail at (x, y); false when the item has none.
  bool DrawThumbnail(QPainter& painter, int x, int y) const;
  // Stores the bitmap over the item's cell, or in a new cell.
  void SetThumbnail(const QImage& bitmap);
  // The icon bitmap and the cell on it: the icon store's page in folder mode, the item's own bitmap in file mode.
  [[nodiscard]] const QImage* IconBitmap(int& x, int& y);
  // Forgets the file-mode icon (the view's reload).
  void ResetIcon() { FOwnIcon = QImage(); }

protected:
  TImageType ItemKind() override;

private:
  QImage MakeIconBitmap();

  TImgViewHost* FView;
  QImage FOwnIcon;
};

class TImgListItems : public TShellItems {
public:
  explicit TImgListItems(TImgViewHost* view) : FView(view) {}
  ~TImgListItems() override { TShellItems::Clear(); }

  void Clear() override;
  [[nodiscard]] TImgListItem* GetItem(int index) const;
  [[nodiscard]] TImgListItem* FindByID(int id) const;
  // Adds a new item (not yet loaded).
  TImgListItem* NewItem(const AnsiString& name, bool isFolder);
  [[nodiscard]] const AnsiString& FolderPath() const override { return FView->HostFolder(); }
  [[nodiscard]] bool IsFileMode() const override { return FView->HostViewMode() == ivmFile; }
  // Whether the item needs a thumbnail: a picture kind the view shows.
  [[nodiscard]] bool PictureTest(int index) override;
  void FillFromFolder(const AnsiString& path) override { FView->HostFillFromFolder(path); }
  void OpenPath(const AnsiString& path) override { FView->HostOpenPath(path); }
  // A control count larger than the item count is cut to it (and the selection dropped by the view).
  void HintCheck();
  // The paths of the selected items, in view order.
  [[nodiscard]] std::vector<AnsiString> SelectionPaths() const;
  // Whether the selection (or, with nothing selected, the folder) has a bit of mask.
  [[nodiscard]] bool SelectionHasAttributes(unsigned mask) const;
  // A worker's result for its item: a success is stored as the item's thumbnail, anything else makes the item an
  // icon for good. The item, or nullptr when it is gone.
  TImgListItem* StoreResult(const TImgResult& result);
  // With the loader's AutoThumb on: the workers stop and the cache forgets every item's thumbnail.
  void RefreshThumbCache();
  // Stops the workers first (set by the view).
  std::function<void()> StopWorkers;

private:
  TImgViewHost* FView;
};

// The view's thumbnail queue: turns the next request into a worker's request.
class TFileImage : public TImgThreads {
public:
  TFileImage(QObject* receiver, TImgViewHost* view, TImgListItems* items)
      : TImgThreads(receiver), FView(view), FItems(items) {}

protected:
  std::optional<TImgRequest> TakeNext() override;

private:
  TImgViewHost* FView;
  TImgListItems* FItems;
};
