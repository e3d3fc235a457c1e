// The view's context menu: the application's popup items, then the view's file verbs at a set position, with
// the command numbering of the original shell menu.
#pragma once

#include <vector>

#include <QPoint>

class QAction;
class QMenu;
class TCustomImgListView;

enum TContextMenuType : unsigned {
  ictNormal = 0x1,
  ictDefaultOnly = 0x2,
  ictVerbsOnly = 0x4,
  ictExplore = 0x8,
  ictNoverbs = 0x10,
  ictCanRename = 0x20,
  ictNoDefault = 0x40,
  ictIncludeStatic = 0x80,
  ictReserved = 0x100,
};

// The verbs the view offers, by the shell's numbers.
enum TImgVerb { ivOpen = 0, ivDelete = 18, ivRename = 19, ivCut = 25, ivCopy = 26, ivPaste = 27 };

class TImgListViewPopupMenu {
public:
  explicit TImgListViewPopupMenu(TCustomImgListView* owner) : FOwner(owner) {}

  unsigned ContextMenuType = ictExplore | ictCanRename;
  int ShellMenuPos = 0;
  QMenu* PopupMenu = nullptr;
  bool Enabled = true;

  struct Entry {
    QAction* Action;
    int Command;
    int Verb;  // -1 for an item of PopupMenu
  };
  // The highest command of PopupMenu's visible items (an action's "command" property, else its 1-based place).
  [[nodiscard]] int CommandOffset() const;
  [[nodiscard]] static int CommandOf(const QAction* action, int place);
  // The verbs offered: rename only where the flags ask for it and the view is not read-only.
  [[nodiscard]] std::vector<TImgVerb> Verbs() const;
  // Fills menu (empty on entry) and answers its entries.
  std::vector<Entry> Build(QMenu& menu) const;
  // Carries out a chosen command: a popup item runs its action; a verb runs as command - offset - 1, except the
  // delete verb, which the menu never carries out.
  void Invoke(int command);
  // Shows the merged menu at a screen point; false when it would be empty (the caller then shows its own).
  bool Popup(const QPoint& global);

private:
  TCustomImgListView* FOwner;
};
