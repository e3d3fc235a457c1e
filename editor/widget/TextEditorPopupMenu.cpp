// The editor's context menu.
#include "editor/widget/TextEditorPopupMenu.h"

#include "editor/widget/TextEditor.h"

// Builds the editor's context menu and maps both menu clicks and key presses onto editor commands.
// A click reaches Run through the triggered signal, while a key goes through RunShortcut, which
// finds the action by its key list and calls the same Run. The action pointers made here are the
// link between the two, since Run, UpdateItems and the clipboard filter identify an item by
// pointer. Items start disabled, and UpdateItems sets their state from the editor each time the
// menu is about to show.
TTextEditorPopupMenu::TTextEditorPopupMenu(TTextEditor* Editor) : QMenu(Editor), FEditor(Editor) {
  // The shortcuts are shown here; the editor serves them itself (they must work with the menu closed).
  auto item = [this](QMenu* Menu, const QString& Caption, const QString& Keys) {
    QAction* a = Menu->addAction(Caption);
    // The list form splits at the semicolon, so "Ctrl+X; Shift+Del" gives one action two
    // alternative keys, not one two-step sequence.
    if (!Keys.isEmpty()) a->setShortcuts(QKeySequence::listFromString(Keys));
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this, a] { (void)Run(a); });
    return a;
  };
  MarkSetMenu = addMenu(QString::fromUtf8("マーク設定"));
  MarkJumpMenu = addMenu(QString::fromUtf8("マークジャンプ"));
  for (int n = 0; n < 10; ++n) {
    MarkSet[n] = item(MarkSetMenu, QString::number(n), QStringLiteral("Shift+Ctrl+%1").arg(n));
    MarkJump[n] = item(MarkJumpMenu, QString::number(n), QStringLiteral("Ctrl+%1").arg(n));
    MarkSet[n]->setCheckable(true);
    MarkJump[n]->setCheckable(true);
  }
  addSeparator();
  UndoItem = item(this, QString::fromUtf8("元に戻す(&U)"), QStringLiteral("Ctrl+Z"));
  // Ctrl+A selects all, as in every other text of the program; redo takes the compose window's key for it.
  RedoItem = item(this, QString::fromUtf8("やり直し(&R)"), QStringLiteral("Ctrl+Y"));
  addSeparator();
  // The Insert-family keys of the system's edit controls too, as the program's line fields take them.
  CutItem = item(this, QString::fromUtf8("切り取り(&T)"), QStringLiteral("Ctrl+X; Shift+Del"));
  CopyItem = item(this, QString::fromUtf8("コピー(&C)"), QStringLiteral("Ctrl+C; Ctrl+Ins"));
  PasteItem = item(this, QString::fromUtf8("貼り付け(&P)"), QStringLiteral("Ctrl+V; Shift+Ins"));
  BoxPasteItem = item(this, QString::fromUtf8("Box貼り付け(&B)"), QStringLiteral("Ctrl+B"));
  DeleteItem = item(this, QString::fromUtf8("削除(&D)"), QString());
  addSeparator();
  SelectAllItem = item(this, QString::fromUtf8("すべて選択(&A)"), QStringLiteral("Ctrl+A"));
  addSeparator();
  BoxModeItem = item(this, QString::fromUtf8("Box選択モード(&K)"), QStringLiteral("Ctrl+K"));
  BoxModeItem->setCheckable(true);
  connect(this, &QMenu::aboutToShow, this, &TTextEditorPopupMenu::UpdateItems);
}

void TTextEditorPopupMenu::UpdateItems() {
  for (int n = 0; n < 10; ++n) {
    const bool used = FEditor->RowMarkUsed(n);
    MarkSet[n]->setEnabled(true);
    // Qt flips a checkable action by itself on a click, so the mark is overwritten here with what
    // the editor reports. setChecked does not emit triggered, so Run is not entered.
    MarkSet[n]->setChecked(used);
    MarkJump[n]->setEnabled(true);
    MarkJump[n]->setChecked(used);
  }
  UndoItem->setEnabled(FEditor->CommandEnabled(ecUndo));
  RedoItem->setEnabled(FEditor->CommandEnabled(ecRedo));
  CutItem->setEnabled(FEditor->CommandEnabled(ecCut));
  CopyItem->setEnabled(FEditor->CommandEnabled(ecCopy));
  PasteItem->setEnabled(FEditor->CommandEnabled(ecPaste));
  BoxPasteItem->setEnabled(FEditor->CommandEnabled(ecBoxPaste));
  DeleteItem->setEnabled(FEditor->CommandEnabled(ecDelete));
  SelectAllItem->setEnabled(FEditor->CommandEnabled(ecSelectAll));
  BoxModeItem->setEnabled(true);
  BoxModeItem->setChecked(FEditor->CommandChecked(ecBoxMode));
}

// A row mark item counts as done whatever the editor made of it, while the other items pass on the
// editor's own answer.
bool TTextEditorPopupMenu::Run(QAction* Item) {
  for (int n = 0; n < 10; ++n) {
    if (Item == MarkSet[n]) {
      FEditor->ToggleRowMark(n);
      return true;
    }
    if (Item == MarkJump[n]) {
      FEditor->GotoRowMark(n);
      return true;
    }
  }
  const std::pair<QAction*, TEditorCommand> commands[] = {
      {UndoItem, ecUndo},   {RedoItem, ecRedo},         {CutItem, ecCut},
      {CopyItem, ecCopy},   {PasteItem, ecPaste},       {BoxPasteItem, ecBoxPaste},
      {DeleteItem, ecDelete}, {SelectAllItem, ecSelectAll}, {BoxModeItem, ecBoxMode}};
  for (const auto& [a, c] : commands)
    if (a == Item) return FEditor->ExecuteCommand(c);
  return false;
}

namespace {
// Ctrl+5 on the keypad loses its keypad modifier here and so equals the "Ctrl+5" of MarkJump[5].
QKeyCombination Normal(QKeyCombination Key) {
  // Keypad digits and the like count as the plain key.
  return QKeyCombination(Key.keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier),
                         Key.key());
}
}  // namespace

bool TTextEditorPopupMenu::HasShortcut(QKeyCombination Key) const {
  const QKeySequence k(Normal(Key));
  // A submenu's items are not among this menu's own actions(), so the two mark menus have to be
  // searched by name.
  for (QMenu* m : {MarkSetMenu, MarkJumpMenu, static_cast<QMenu*>(const_cast<TTextEditorPopupMenu*>(this))})
    for (QAction* a : m->actions())
      if (a->shortcuts().contains(k)) return true;
  return false;
}

bool TTextEditorPopupMenu::RunShortcut(QKeyCombination Key, bool ClipboardOnly) {
  const QKeySequence k(Normal(Key));
  for (QMenu* m : {MarkSetMenu, MarkJumpMenu, static_cast<QMenu*>(this)})
    for (QAction* a : m->actions()) {
      if (ClipboardOnly && a != CutItem && a != CopyItem && a != PasteItem) continue;
      // Run is called directly because QAction::trigger does nothing on a disabled action, and the
      // enabled state here may date from the last time the menu was shown.
      if (a->shortcuts().contains(k)) return Run(a);
    }
  return false;
}
