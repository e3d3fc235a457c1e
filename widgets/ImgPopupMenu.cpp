// The view's context menu: the application's popup items, then the view's file verbs at a set position, with
// the command numbering of the original shell menu.
#include "widgets/ImgPopupMenu.h"

#include <algorithm>

#include <QMenu>

#include "platform/ui/QtStrings.h"
#include "widgets/ImgListView.h"

namespace {

// The letter after & is the key that picks the item in the open menu.
const char8_t* VerbCaption(TImgVerb verb) {
  switch (verb) {
    case ivOpen: return u8"開く(&O)";
    case ivDelete: return u8"削除(&D)";
    case ivRename: return u8"名前の変更(&M)";
    case ivCut: return u8"切り取り(&T)";
    case ivCopy: return u8"コピー(&C)";
    case ivPaste: return u8"貼り付け(&P)";
  }
  return u8"";
}

// The hint shown in the status bar while the verb is highlighted.
const char8_t* VerbHint(TImgVerb verb) {
  switch (verb) {
    case ivOpen: return u8"選択した項目を開きます";
    case ivDelete: return u8"選択した項目をごみ箱に移動します";
    case ivRename: return u8"選択した項目の名前を変更します";
    case ivCut: return u8"選択した項目を切り取ります";
    case ivCopy: return u8"選択した項目をコピーします";
    case ivPaste: return u8"クリップボードのファイルを貼り付けます";
  }
  return u8"";
}

}  // namespace

// A "command" property wins over the place; one that cannot be read as a number gives 0.
int TImgListViewPopupMenu::CommandOf(const QAction* action, int place) {
  const QVariant v = action->property("command");
  return v.isValid() ? v.toInt() : place;
}

// With A, a separator, B and a hidden item, the places are 1 to 4 and the result is 3, if none has
// a "command" property. Verbs are numbered above this, so they cannot collide with the visible
// popup items.
int TImgListViewPopupMenu::CommandOffset() const {
  int offset = 0;
  if (PopupMenu == nullptr) return 0;
  int place = 0;
  for (QAction* a : PopupMenu->actions()) {
    // Separators and hidden items count as places too, so hiding one does not renumber those after
    // it. Build and Invoke must count the same way.
    ++place;
    if (a->isVisible() && !a->isSeparator()) offset = std::max(offset, CommandOf(a, place));
  }
  return offset;
}

std::vector<TImgVerb> TImgListViewPopupMenu::Verbs() const {
  // This flag outranks the rename flag: no verbs at all are offered.
  if (ContextMenuType & ictNoverbs) return {};
  std::vector<TImgVerb> verbs{ivOpen, ivCut, ivCopy, ivPaste, ivDelete};
  if ((ContextMenuType & ictCanRename) && !FOwner->ReadOnly) verbs.push_back(ivRename);
  return verbs;
}

std::vector<TImgListViewPopupMenu::Entry> TImgListViewPopupMenu::Build(QMenu& menu) const {
  std::vector<Entry> entries;
  int place = 0;
  if (PopupMenu != nullptr) {
    for (QAction* a : PopupMenu->actions()) {
      ++place;
      if (!a->isVisible()) continue;
      // The popup's own actions are shown, not copies; addAction does not take ownership, so they
      // outlive this menu.
      menu.addAction(a);
      if (!a->isSeparator()) entries.push_back({a, CommandOf(a, place), -1});
    }
  }
  if (!Enabled) return entries;
  const int offset = CommandOffset();
  const int position = std::min(ShellMenuPos, offset);
  const QList<QAction*> existing = menu.actions();
  // Null means that the verbs go to the end. Inserting them all before the same action keeps the
  // order of Verbs().
  QAction* before = position < existing.size() ? existing[position] : nullptr;
  for (TImgVerb verb : Verbs()) {
    // The menu is the parent, so these actions are deleted with it.
    auto* a = new QAction(tv::Q8(VerbCaption(verb)), &menu);
    a->setStatusTip(tv::Q8(VerbHint(verb)));
    menu.insertAction(before, a);
    // With an offset of 3, copy gets 3 + 1 + 26 = 30, which Invoke turns back into 26.
    entries.push_back({a, offset + 1 + verb, verb});
  }
  return entries;
}

void TImgListViewPopupMenu::Invoke(int command) {
  // Worked out afresh, so the popup's items must not change between Build and Invoke, or the
  // numbers no longer agree.
  const int offset = CommandOffset();
  if (command <= offset) {
    if (PopupMenu == nullptr) return;
    int place = 0;
    for (QAction* a : PopupMenu->actions()) {
      ++place;
      // If two visible items share a command, the first one runs.
      if (a->isVisible() && !a->isSeparator() && CommandOf(a, place) == command) {
        a->trigger();
        return;
      }
    }
    return;
  }
  if (command == offset + 1 + ivDelete) return;  // never from the menu
  switch (command - offset - 1) {
    case ivOpen:
      if (TImgListItem* item = FOwner->GetItem(FOwner->ItemIndex())) item->Open();
      break;
    case ivCut: FOwner->ShellCommand(svCut); break;
    case ivCopy: FOwner->ShellCommand(svCopy); break;
    case ivPaste: FOwner->ShellCommand(svPaste); break;
    case ivRename: FOwner->EditCurrent(); break;
    default: break;
  }
}

bool TImgListViewPopupMenu::Popup(const QPoint& global) {
  QMenu menu;
  const std::vector<Entry> entries = Build(menu);
  if (entries.empty()) return false;
  QAction* chosen = menu.exec(global);
  // Closing the menu without a choice still returns true, because a menu was shown.
  if (chosen == nullptr) return true;
  for (const Entry& e : entries)
    if (e.Action == chosen) {
      if (e.Verb >= 0) Invoke(e.Command);  // a popup item has already run its own action
      break;
    }
  return true;
}
