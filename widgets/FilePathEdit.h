// One-line path field with a reference button at its right end; while unfocused it draws the path shortened
// with an ellipsis, on a warning colour when the path does not exist.
#pragma once

#include <functional>

#include <QLineEdit>
#include <QPointer>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"

class QMenu;
class QToolButton;

enum TReferType { rtDot, rtDropDown, rtShowOpen, rtShowDirectory, rtSelectDirectory };

namespace tv {
// The path shortened to width: the last component stays whole (with the separator before it) and "..." replaces
// as much of the part before it as needed; a name without separators loses its end.
[[nodiscard]] QString PathEllipsis(const QString& path, int width, const std::function<int(const QString&)>& measure);
}  // namespace tv

class TFilePathEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit TFilePathEdit(QWidget* parent = nullptr);

  // The path, CP932.
  [[nodiscard]] AnsiString Text() const;
  void SetText(const AnsiString& path);

  [[nodiscard]] TReferType ReferType() const noexcept { return FReferType; }
  void SetReferType(TReferType value);
  [[nodiscard]] TColor FaultColor() const noexcept { return FFaultColor; }
  void SetFaultColor(TColor value);
  [[nodiscard]] bool CustomDraw() const noexcept { return FCustomDraw; }
  void SetCustomDraw(bool value);
  // "desc|pattern|desc|pattern...", as the open dialogs take it.
  AnsiString Filter;
  AnsiString DefaultExt;
  AnsiString InitDir;
  bool AutoInitDir = true;
  bool AutoSelect = true;
  // The edit's own right-button menu, also shown by rtDropDown; none gives the standard edit menu.
  QPointer<QMenu> PopupMenu;

  // Before the reference button acts; clearing inherit stops it.
  std::function<void(QObject* sender, bool& inherit)> OnReferTo;
  std::function<void(QObject* sender)> OnChange;

  [[nodiscard]] QToolButton* ReferButton() const { return FButton; }
  // The reference button's click.
  void BrowseFolder();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  void PlaceButton();
  void AskOpenFile();
  void AskDirectory(bool create);

  QToolButton* FButton = nullptr;
  TReferType FReferType = rtDot;
  TColor FFaultColor = static_cast<TColor>(0x80000005u);  // window background
  bool FCustomDraw = true;
};
