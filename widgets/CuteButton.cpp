// Flat button with drop-down menu: painting, mouse, keyboard, accelerator and the delayed drop-down.
#include "widgets/CuteButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include "platform/ui/Colors.h"
#include "platform/ui/QtStrings.h"

namespace {

// Owns a parentless QTimer. A fresh object is made for each delay, because every Start adds
// another connection and a second one would fire both callbacks.
class QtOneShot : public TCuteButtonTimer {
public:
  QtOneShot() : timer_(new QTimer) { timer_->setSingleShot(true); }
  // The timer may be freed from its own timeout.
  ~QtOneShot() override {
    // Destruction can happen while the timeout signal is still being delivered, so the timer is
    // silenced at once but freed only when control is back in the event loop.
    timer_->stop();
    timer_->disconnect();
    timer_->deleteLater();
  }
  void Start(int milliseconds, std::function<void()> fire) override {
    QObject::connect(timer_, &QTimer::timeout, std::move(fire));
    timer_->start(milliseconds);
  }

private:
  QTimer* timer_;
};

std::unique_ptr<TCuteButtonTimer> MakeQtOneShot() { return std::make_unique<QtOneShot>(); }

// One factory shared by all buttons, built on first use, which avoids any dependence on the order
// of static initialisation.
std::function<std::unique_ptr<TCuteButtonTimer>()>& TimerFactory() {
  static std::function<std::unique_ptr<TCuteButtonTimer>()> factory = MakeQtOneShot;
  return factory;
}

// A 3-D frame of `width` lines; the rectangle shrinks by it.
void Frame3D(QPainter& p, QRect& r, const QColor& topLeft, const QColor& bottomRight, int width) {
  // The second colour is drawn last and so owns the top-right and bottom-left corner pixels.
  // QRect's right and bottom are the last pixels inside: a 75x25 rectangle with width 1 is framed
  // on 0..74 by 0..24 and leaves 1..73 by 1..23.
  for (int i = 0; i < width; ++i) {
    p.setPen(topLeft);
    p.drawLine(r.left(), r.bottom(), r.left(), r.top());
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(bottomRight);
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());
    p.drawLine(r.right(), r.bottom(), r.left(), r.bottom());
    r.adjust(1, 1, -1, -1);
  }
}

}  // namespace

void TCuteButton::SetTimerFactory(std::function<std::unique_ptr<TCuteButtonTimer>()> factory) {
  TimerFactory() = factory ? std::move(factory) : MakeQtOneShot;
}

TCuteButton::TCuteButton(QWidget* parent) : QWidget(parent) {
  resize(75, 25);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
}

TCuteButton::~TCuteButton() = default;

QColor TCuteButton::Win(TColor colour) const {
  // A colour that has no valid conversion falls back to the palette's button colour, so painting
  // always has something to fill with.
  const QColor q = tv::WinColorToQColor(colour, &palette());
  return q.isValid() ? q : palette().color(QPalette::Button);
}

void TCuteButton::SetCaption(const AnsiString& caption) {
  FCaption = caption;
  // The old mnemonic goes first; otherwise its key would stay grabbed with no id left to release
  // it. A caption "&Open" grabs Alt+O, and one without a mnemonic leaves the id 0.
  if (FShortcutId) releaseShortcut(FShortcutId);
  const QKeySequence mnemonic = QKeySequence::mnemonic(tv::ToQ(caption));
  FShortcutId = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
  update();
}

void TCuteButton::SetColor(TColor value) {
  FColor = value;
  update();
}

void TCuteButton::SetBevelShadowColor(TColor value) {
  if (value == FBevelShadowColor) return;
  FBevelShadowColor = value;
  update();
}

void TCuteButton::SetBevelHighlightColor(TColor value) {
  if (value == FBevelHighlightColor) return;
  FBevelHighlightColor = value;
  update();
}

void TCuteButton::SetDisabledColor(TColor value) {
  FDisabledColor = value;
  if (!isEnabled()) update();
}

void TCuteButton::SetUseDisabledColor(bool value) {
  FUseDisabledColor = value;
  if (!isEnabled()) update();
}

void TCuteButton::SetDropDownMenu(QMenu* menu) {
  if (menu == FDropDownMenu) return;
  FDropDownMenu = menu;
  update();
}

void TCuteButton::SetLayout(TTextLayout value) {
  if (value == FLayout) return;
  FLayout = value;
  update();
}

void TCuteButton::SetAlignment(TAlignment value) {
  FAlignment = value;
  update();
}

void TCuteButton::SetMarginX(int value) {
  // Clamping comes before the comparison, so passing -7 while -1 is stored counts as no change and
  // causes no repaint.
  value = std::max(value, -1);
  if (value == FMarginX) return;
  FMarginX = value;
  update();
}

void TCuteButton::SetMarginY(int value) {
  value = std::max(value, -1);
  if (value == FMarginY) return;
  FMarginY = value;
  update();
}

void TCuteButton::SetShowFocusRect(bool value) {
  if (value == FShowFocusRect) return;
  FShowFocusRect = value;
  update();
}

void TCuteButton::SetFlat(bool value) {
  FFlat = value;
  update();
}

void TCuteButton::SetBevelWidth(int value) {
  FBevelWidth = std::max(1, value);
  update();
}

// Mouse, keyboard and focus handlers all change the bevel through here, so a repaint is asked for
// only when the state really differs.
void TCuteButton::SetOuter(TBevelState state) {
  if (state == FOuter) return;
  FOuter = state;
  update();
}

void TCuteButton::Restore() { SetOuter(TabFocusUp ? TBevelState::Raised : TBevelState::None); }

void TCuteButton::Click() {
  // A click that arrives while DropDown is pumping events belongs to the press that opens the
  // menu. It uses up the flag and does not reach OnClick.
  if (FDroppingDown) {
    FDroppingDown = false;
    return;
  }
  if (!OnClick) return;
  if (EgnoreContClick) {
    // The handler runs outside the click itself, with the events it caused handled after it.
    const auto handler = OnClick;
    // The local copy stays valid even if the handler assigns a new OnClick while it runs.
    handler(this);
    QCoreApplication::processEvents();
  } else {
    OnClick(this);
  }
}

void TCuteButton::DelayedDropDown() {
  if (DropDownDelay < 1) {
    DropDown();
    return;
  }
  // With a delay of 300, letting go after 200 ms destroys the waiting timer and the release counts
  // as a click; holding for the full 300 opens the menu.
  if (FTimer) return;
  FTimer = TimerFactory()();
  FTimer->Start(DropDownDelay, [this] { TimerFired(); });
}

void TCuteButton::TimerFired() {
  // Taking the timer out of the member first leaves FTimer empty while the menu is open, so a
  // release handled in there cannot destroy the running timer, which lives until this method
  // returns.
  const std::unique_ptr<TCuteButtonTimer> done = std::move(FTimer);
  if (FKeyboardDropDown) {
    DropDown();
  } else if (FMouseDown) {
    DropDown();
  }
}

// exec runs its own event loop until the menu closes, which is why DropDown can tidy up the press
// state right after the call.
void TCuteButton::PopupMenu(QMenu& menu, const QPoint& globalPos) { menu.exec(globalPos); }

void TCuteButton::DropDown() {
  if (!FDropDownMenu) return;
  FDroppingDown = true;
  // Lets pending paints show the lowered bevel before the menu blocks. A release handled here only
  // clears FDroppingDown through Click, and the menu still opens.
  QCoreApplication::processEvents();
  // Tested again because the events just handled may have deleted the menu, which empties the
  // QPointer.
  if (FDropDownMenu) PopupMenu(*FDropDownMenu, mapToGlobal(QPoint(0, height())));
  // The press that opened the menu ends here: the menu took its release.
  if (FKeyboardDropDown) {
    // With the flag cleared, a later release of the space bar does not count as a click.
    FSpaceDown = false;
    Restore();
  } else {
    FMouseDown = false;
    // The pointer may have moved anywhere while the menu was open, so its real position decides
    // the bevel, not the last enter or leave event.
    if (rect().contains(mapFromGlobal(QCursor::pos())) || (TabFocusUp && hasFocus()))
      SetOuter(TBevelState::Raised);
    else
      SetOuter(TBevelState::None);
  }
  FDroppingDown = false;
}

void TCuteButton::enterEvent(QEnterEvent* event) {
  SetOuter((QApplication::mouseButtons() & Qt::LeftButton) ? TBevelState::Lowered : TBevelState::Raised);
  if (OnMouseEnter) {
    const QPoint p = event->position().toPoint();
    OnMouseEnter(this, QApplication::keyboardModifiers(), p.x(), p.y());
  }
}

void TCuteButton::leaveEvent(QEvent*) {
  if (OnMouseLeave) {
    const QPoint p = mapFromGlobal(QCursor::pos());
    OnMouseLeave(this, QApplication::keyboardModifiers(), p.x(), p.y());
  }
  // During a press the bevel is left alone, since the release or the end of the drop-down settles
  // it.
  if (!(hasFocus() && TabFocusUp) && !FMouseDown) SetOuter(TBevelState::None);
}

void TCuteButton::mousePressEvent(QMouseEvent* event) {
  // Must precede the lowered bevel: gaining focus can run focusInEvent, which raises the button.
  // Any mouse button takes the focus, but only the left one presses.
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  FMouseDown = true;
  SetOuter(TBevelState::Lowered);
  if (FDropDownMenu) {
    FKeyboardDropDown = false;
    DelayedDropDown();
  }
}

void TCuteButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Ends a waiting drop-down before anything else, so a short press becomes a click and not a
  // menu.
  FTimer.reset();
  // DropDown has already ended the press if the menu was shown, so a release that still arrives is
  // ignored.
  if (!FMouseDown) return;
  FMouseDown = false;
  if (rect().contains(event->position().toPoint())) {
    SetOuter(TBevelState::Raised);
    Click();
  } else {
    SetOuter(TabFocusUp && hasFocus() ? TBevelState::Raised : TBevelState::None);
  }
}

void TCuteButton::PressedKeyAction() {
  SetOuter(TBevelState::Lowered);
  // Enter and the mnemonic open the menu only when it has no delay. With a delay of 500 they run
  // OnClick, and the menu is reached by holding the space bar or the mouse.
  if (FDropDownMenu && DropDownDelay == 0) {
    FKeyboardDropDown = true;
    DropDown();
  } else {
    Click();
  }
  Restore();
}

void TCuteButton::keyPressEvent(QKeyEvent* event) {
  if (!isEnabled()) return;
  const int key = event->key();
  if (key == Qt::Key_Space) {
    // Only the first press of a held space bar counts; repeats would otherwise start the drop-down
    // again.
    if (event->isAutoRepeat()) return;
    FSpaceDown = true;
    SetOuter(TBevelState::Lowered);
    if (FDropDownMenu) {
      FKeyboardDropDown = true;
      DelayedDropDown();
    }
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    PressedKeyAction();
  } else if (FSpaceDown) {
    // Any other key pressed while space is held calls the click off, and the key itself is not
    // passed on.
    FSpaceDown = false;
    Restore();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void TCuteButton::keyReleaseEvent(QKeyEvent* event) {
  // A held key can report repeated releases; taking one for the real release would cancel the
  // delay and click too early.
  if (event->isAutoRepeat()) return;
  FTimer.reset();
  if (event->key() == Qt::Key_Space && FSpaceDown) {
    FSpaceDown = false;
    // The button stays lowered while the handler runs and is restored afterwards.
    Click();
    Restore();
  }
}

bool TCuteButton::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(event)->shortcutId() == FShortcutId) {
    if (isEnabled() && parentWidget() && parentWidget()->isVisible()) PressedKeyAction();
    // The shortcut is consumed even when the button is disabled or its parent hidden.
    return true;
  }
  return QWidget::event(event);
}

void TCuteButton::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (TabFocusUp) SetOuter(TBevelState::Raised);
}

void TCuteButton::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  SetOuter(TBevelState::None);
}

void TCuteButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) update();
}

void TCuteButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Win(!isEnabled() && FUseDisabledColor ? FDisabledColor : FColor));
  const QColor shadow = Win(FBevelShadowColor), highlight = Win(FBevelHighlightColor);
  // Frames nest because each one shrinks r. With no outer bevel, the frame of a non-flat button
  // therefore sits on the outermost pixels.
  QRect r = rect();
  if (FOuter == TBevelState::Lowered) Frame3D(p, r, shadow, highlight, FBevelWidth);
  if (FOuter == TBevelState::Raised) Frame3D(p, r, highlight, shadow, FBevelWidth);
  if (!FFlat) Frame3D(p, r, highlight, shadow, FBevelWidth);

  // Room for the outer bevel is reserved even when none is drawn, so the caption does not jump on
  // hover. A non-flat 75x25 button with bevel 1 leaves 71x21 at (2, 2).
  QRect text = rect().adjusted(FBevelWidth, FBevelWidth, -FBevelWidth, -FBevelWidth);
  if (!FFlat) text.adjust(FBevelWidth, FBevelWidth, -FBevelWidth, -FBevelWidth);
  if (FMarginX != -1) {
    if (FAlignment == taLeftJustify) text.setLeft(text.left() + FMarginX);
    if (FAlignment == taRightJustify) text.setRight(text.right() - FMarginX);
  }
  if (FMarginY != -1) {
    if (FLayout == tlTop) text.setTop(text.top() + FMarginY);
    if (FLayout == tlBottom) text.setBottom(text.bottom() - FMarginY);
  }
  // Only the left and top edges move, so left-aligned text shifts by 2 pixels, centred text by
  // about 1 and right-aligned text not at all.
  if (FOuter == TBevelState::Lowered) text.adjust(2, 2, 0, 0);
  int flags = Qt::TextSingleLine | Qt::TextShowMnemonic;
  flags |= FAlignment == taLeftJustify ? Qt::AlignLeft : FAlignment == taRightJustify ? Qt::AlignRight : Qt::AlignHCenter;
  flags |= FLayout == tlTop ? Qt::AlignTop : FLayout == tlBottom ? Qt::AlignBottom : Qt::AlignVCenter;
  const QString caption = tv::ToQ(FCaption);
  if (isEnabled()) {
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(text, flags, caption);
  } else {
    // Embossed: a highlight one pixel down and right under the shadow.
    p.setPen(Win(static_cast<TColor>(0x80000014u)));
    p.drawText(text.translated(1, 1), flags, caption);
    p.setPen(Win(static_cast<TColor>(0x80000010u)));
    p.drawText(text, flags, caption);
  }
  // Derived from the caption's rectangle, so the focus frame moves with the text when the button
  // is lowered.
  if (FShowFocusRect && hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = text.adjusted(2, 2, -2, -2);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
}
