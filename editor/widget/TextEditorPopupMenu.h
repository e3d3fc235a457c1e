// The editor's context menu: row marks, undo and redo, clipboard, select all, box mode.
#pragma once

#include <QKeyCombination>
#include <QMenu>

class QAction;
class TTextEditor;

class TTextEditorPopupMenu : public QMenu {
  Q_OBJECT

public:
  explicit TTextEditorPopupMenu(TTextEditor* Editor);
  [[nodiscard]] TTextEditor* Editor() const { return FEditor; }
  // Enabling and check marks from the editor's state now.
  void UpdateItems();
  // The command bound to Key, run with its state decided now; false when Key is none of the menu's or its
  // command cannot run now (the key then goes on as a plain key). ClipboardOnly: only cut, copy and paste.
  bool RunShortcut(QKeyCombination Key, bool ClipboardOnly = false);
  [[nodiscard]] bool HasShortcut(QKeyCombination Key) const;

  QMenu* MarkSetMenu = nullptr;
  QMenu* MarkJumpMenu = nullptr;
  QAction *MarkSet[10] = {}, *MarkJump[10] = {};
  QAction *UndoItem = nullptr, *RedoItem = nullptr, *CutItem = nullptr, *CopyItem = nullptr, *PasteItem = nullptr,
          *BoxPasteItem = nullptr, *DeleteItem = nullptr, *SelectAllItem = nullptr, *BoxModeItem = nullptr;

private:
  bool Run(QAction* Item);
  TTextEditor* FEditor;
};
