// A push button that looks flat until touched: raised while hot or focused, lowered while pressed; it can drop a
// menu down below itself, at once or after a delay.
#pragma once

#include <functional>
#include <memory>

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TBevelState { None, Raised, Lowered };

// The one-shot timer of a delayed drop-down; tests put a fake in place.
class TCuteButtonTimer {
public:
  virtual ~TCuteButtonTimer() = default;
  virtual void Start(int milliseconds, std::function<void()> fire) = 0;
};

class TCuteButton : public QWidget {
  Q_OBJECT
public:
  explicit TCuteButton(QWidget* parent = nullptr);
  ~TCuteButton() override;

  [[nodiscard]] const AnsiString& Caption() const noexcept { return FCaption; }
  void SetCaption(const AnsiString& caption);
  [[nodiscard]] TColor Color() const noexcept { return FColor; }
  void SetColor(TColor value);
  [[nodiscard]] TColor BevelShadowColor() const noexcept { return FBevelShadowColor; }
  void SetBevelShadowColor(TColor value);
  [[nodiscard]] TColor BevelHighlightColor() const noexcept { return FBevelHighlightColor; }
  void SetBevelHighlightColor(TColor value);
  [[nodiscard]] TColor DisabledColor() const noexcept { return FDisabledColor; }
  void SetDisabledColor(TColor value);
  [[nodiscard]] bool UseDisabledColor() const noexcept { return FUseDisabledColor; }
  void SetUseDisabledColor(bool value);
  [[nodiscard]] QMenu* DropDownMenu() const { return FDropDownMenu; }
  void SetDropDownMenu(QMenu* menu);
  [[nodiscard]] TTextLayout Layout() const noexcept { return FLayout; }
  void SetLayout(TTextLayout value);
  [[nodiscard]] TAlignment Alignment() const noexcept { return FAlignment; }
  void SetAlignment(TAlignment value);
  // -1 is no margin; anything below is stored as -1.
  [[nodiscard]] int MarginX() const noexcept { return FMarginX; }
  void SetMarginX(int value);
  [[nodiscard]] int MarginY() const noexcept { return FMarginY; }
  void SetMarginY(int value);
  [[nodiscard]] bool ShowFocusRect() const noexcept { return FShowFocusRect; }
  void SetShowFocusRect(bool value);
  [[nodiscard]] bool Flat() const noexcept { return FFlat; }
  void SetFlat(bool value);
  [[nodiscard]] int BevelWidth() const noexcept { return FBevelWidth; }
  void SetBevelWidth(int value);

  int DropDownDelay = 0;  // milliseconds
  bool EgnoreContClick = false;
  bool TabFocusUp = true;

  [[nodiscard]] TBevelState OuterBevel() const noexcept { return FOuter; }
  [[nodiscard]] QSize sizeHint() const override { return {75, 25}; }

  std::function<void(QObject* sender)> OnClick;
  std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)> OnMouseEnter;
  std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)> OnMouseLeave;

  void Click();
  // At once with a delay below 1, else after DropDownDelay unless a delay already waits.
  virtual void DelayedDropDown();
  virtual void DropDown();

  // Empty puts the real timer back.
  static void SetTimerFactory(std::function<std::unique_ptr<TCuteButtonTimer>()> factory);

protected:
  // Shows the menu and returns when it closes.
  virtual void PopupMenu(QMenu& menu, const QPoint& globalPos);

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void SetOuter(TBevelState state);
  void Restore();
  void PressedKeyAction();
  void TimerFired();
  [[nodiscard]] QColor Win(TColor colour) const;

  AnsiString FCaption;
  TColor FColor = static_cast<TColor>(0x8000000Fu);               // button face
  TColor FBevelShadowColor = static_cast<TColor>(0x80000010u);     // button shadow
  TColor FBevelHighlightColor = static_cast<TColor>(0x80000014u);  // button highlight
  TColor FDisabledColor = 0x808080;
  bool FUseDisabledColor = false;
  QPointer<QMenu> FDropDownMenu;
  TTextLayout FLayout = tlCenter;
  TAlignment FAlignment = taCenter;
  int FMarginX = -1;
  int FMarginY = -1;
  bool FShowFocusRect = false;
  bool FFlat = false;
  int FBevelWidth = 1;

  TBevelState FOuter = TBevelState::None;
  bool FDroppingDown = false;
  bool FSpaceDown = false;
  bool FKeyboardDropDown = false;
  bool FMouseDown = false;  // a left press of ours that has not ended (the mouse capture)
  std::unique_ptr<TCuteButtonTimer> FTimer;
  int FShortcutId = 0;
};
