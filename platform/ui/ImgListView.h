// Attachment pane: the files of one directory as a plain list, in name order.
#pragma once

#include <vector>

#include <QListWidget>

#include "platform/core/Strings.h"
#include "widgets/ImgUtils.h"

class TImgListView : public QListWidget {
  Q_OBJECT
public:
  // One entry of the view; its full path is computed once when the view is filled.
  class TImgListItem {
  public:
    explicit TImgListItem(AnsiString path, AnsiString name) : FPath(std::move(path)), FName(std::move(name)) {}
    [[nodiscard]] const AnsiString& FullPath() const { return FPath; }
    [[nodiscard]] const AnsiString& Name() const { return FName; }

  private:
    AnsiString FPath;
    AnsiString FName;
  };

  explicit TImgListView(QWidget* parent = nullptr);

  // Shows the contents of a directory (CP932 path); a missing directory shows nothing.
  void OpenFolder(const AnsiString& path);
  [[nodiscard]] const AnsiString& Folder() const { return FFolder; }
  void ClearItems();
  void SelectAll();
  // Reads the folder shown again.
  void RefreshItems();
  // Index of the selected item, -1 when none.
  [[nodiscard]] int ItemIndex() const;
  void SetItemIndex(int index);
  // The item at index, nullptr when out of range.
  [[nodiscard]] const TImgListItem* GetItem(int index) const;
  [[nodiscard]] int ItemCount() const { return static_cast<int>(FItems.size()); }

  struct {
    // The kinds of file the view draws as pictures (kept for its settings; this list draws none).
    TDispImage DispImage;
  } ViewImage;

private:
  void Fill();

  AnsiString FFolder;
  std::vector<TImgListItem> FItems;
};
