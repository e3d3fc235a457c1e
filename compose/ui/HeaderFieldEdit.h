// The one-line fields of the compose window whose text becomes a header (件名, the recipient field).
#pragma once

#include <functional>

#include <QLineEdit>

class QMenu;
class QMimeData;

// A line edit that no control character enters by any road (typed, pasted, dropped, set by code): line ends
// become blanks, as the field shows them, the others go and OnControlsDropped is told. The field holds UTF-16,
// so a "?" of the body that stands for a character the body could not hold pastes as that character.
class THeaderFieldEdit : public QLineEdit {
public:
  explicit THeaderFieldEdit(QWidget* parent = nullptr);

  // How many control characters an input lost; unset, nothing is said.
  std::function<void(int Count)> OnControlsDropped;

  // The clipboard's text at the cursor: Ctrl+V, Shift+Insert, the window's and the field's menus.
  void Paste();
  // The field's context menu, its paste item bound to Paste.
  [[nodiscard]] QMenu* CreateFieldMenu();
  // What Data's text becomes in the field; Dropped counts the control characters that went.
  [[nodiscard]] static QString FieldText(const QMimeData& Data, int& Dropped);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void Tell(int dropped);
};
