// The application's icon in the notification area.
#include "widgets/TrayIcon.h"

#include <map>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

namespace {

// Keeps a notification area icon in step with its owner window and passes the tray's messages on
// as callbacks or menus. Setters store a value and then call Show, Hide or Refresh according to
// ShouldShow, which combines the visible flag with the owner's minimised state. The event filter
// watches the owner for minimising and restoring, and a timer steps through the icon list. Icon
// names are looked up in this process-wide map, which is created on first use, so names can be
// registered before any tray icon exists.
std::map<AnsiString, QIcon>& ResourceIcons() {
  static std::map<AnsiString, QIcon> icons;
  return icons;
}

}  // namespace

void TTrayIcon::RegisterResourceIcon(const AnsiString& name, const QIcon& icon) { ResourceIcons()[name] = icon; }

TTrayIcon::TTrayIcon(QWidget* owner, std::unique_ptr<tv::TrayBackend> backend)
    : QObject(owner), FOwner(owner), FTray(std::move(backend)) {
  SetTipHelp("TipHelp");
  FTray.MessageHook = [this](int w, int l) { HandleMessage(w, l); };
  connect(&FAnimation, &QTimer::timeout, this, [this] { AnimationStep(); });
  if (FOwner) {
    FOwner->installEventFilter(this);
    // The starting state, against which eventFilter recognises the first real change.
    FWasMinimized = FOwner->isMinimized();
  }
}

TTrayIcon::~TTrayIcon() {
  // Cleared first, so that removing the icon cannot send a message into an object being destroyed.
  FTray.MessageHook = nullptr;
  FAnimation.stop();
  Hide();
}

void TTrayIcon::SetAutoPopup(bool value) {
  FAutoPopup = value;
  UpdateContextMenu();
}

// An icon set here wins over the resource list until a resource ID is set; a null icon hands the
// choice back to the list.
void TTrayIcon::SetIcon(const QIcon& icon) {
  FIcon = icon;
  Refresh();
}

void TTrayIcon::SetTipHelp(const AnsiString& tip) {
  FTipHelp = tip;
  FTray.SetTip(tip);
  Refresh();
}

void TTrayIcon::SetMinimized(bool value) {
  if (value == FMinimized) return;
  FMinimized = value;
  if (ShouldShow())
    Refresh();
  else
    Hide();
}

void TTrayIcon::SetVisible(bool value) {
  if (value == FVisible) return;
  // Stored before ShouldShow reads it. With FMinimized on and the owner not minimised, making the
  // icon visible places nothing until the owner is minimised.
  FVisible = value;
  if (ShouldShow())
    Show();
  else
    Hide();
}

// Reading also repairs: an ID beyond the list is reset to 0, so ID 5 with three lines gives 0. A
// negative ID is returned as it is and stands for no list icon.
int TTrayIcon::ResourceIconID() const {
  if (FResourceIconID != 0 && FResourceIconID < static_cast<int>(FResourceIconList.size())) return FResourceIconID;
  FResourceIconID = 0;
  return 0;
}

void TTrayIcon::SetResourceIconID(int value) {
  // 0 is let through even when unchanged, so setting it again drops an icon given by SetIcon and
  // returns to the first line.
  if (value == FResourceIconID && value != 0) return;
  FIcon = QIcon();
  const int count = static_cast<int>(FResourceIconList.size());
  // With three lines, 7 becomes 2 and -4 becomes -1. With an empty list, 0 becomes -1, and
  // CurrentIcon falls back to the application's icon.
  FResourceIconID = value >= count ? count - 1 : value < 0 ? -1 : value;
  if (ShouldShow()) Refresh();
}

void TTrayIcon::SetResourceIconList(std::vector<AnsiString> lines) {
  if (FResourceIconList.empty()) {
    FResourceIconList = std::move(lines);
    if (ShouldShow()) Refresh();
    return;
  }
  if (FResourceIconID < 0) return;  // nothing to keep in step with
  // Copied before the list is replaced, for the comparison at the end. The ID is not negative here
  // and the list not empty, so the index is valid.
  const AnsiString before = FResourceIconList[static_cast<std::size_t>(ResourceIconID())];
  FResourceIconList = std::move(lines);
  // The index read against the new list (clamped), set again as the ID setter would, but refreshed only when
  // the line it names changed.
  if (FResourceIconList.empty()) {
    FResourceIconID = -1;
    if (ShouldShow()) Refresh();
    return;
  }
  const int id = ResourceIconID();
  // The ID setter returns early for an unchanged ID other than 0 and so keeps FIcon; dropping it
  // just for 0 gives the same result.
  if (id == 0) FIcon = QIcon();
  if (ShouldShow() && FResourceIconList[static_cast<std::size_t>(id)] != before) Refresh();
}

void TTrayIcon::SetInterval(unsigned milliseconds) {
  // 0 turns the animation off; anything from 1 to 49 is raised to 50.
  if (milliseconds > 0 && milliseconds < 50) milliseconds = 50;
  if (milliseconds == FInterval) return;
  FInterval = milliseconds;
  UpdateAnimation();
}

void TTrayIcon::SetRButtonPopupMenu(QMenu* menu) {
  // Without this, the end of a menu no longer in use would clear the reference to the new one.
  if (FRButtonPopupMenu) disconnect(FRButtonPopupMenu, &QObject::destroyed, this, nullptr);
  FRButtonPopupMenu = menu;
  // A deleted menu clears the reference and leaves the icon without a context menu.
  if (menu) connect(menu, &QObject::destroyed, this, [this] {
    FRButtonPopupMenu = nullptr;  // the guard may not have seen the end yet
    UpdateContextMenu();
  });
  UpdateContextMenu();
}

void TTrayIcon::UpdateContextMenu() { FTray.SetContextMenu(FAutoPopup ? FRButtonPopupMenu.data() : nullptr); }

bool TTrayIcon::ShouldShow() const { return FVisible && (!FMinimized || (FOwner && FOwner->isMinimized())); }

// An explicit icon comes first, then the list's, then the application's. A listed name that was
// never registered gives an empty icon, not the application's.
QIcon TTrayIcon::CurrentIcon() const {
  if (!FIcon.isNull()) return FIcon;
  if (!FResourceIconList.empty()) {
    const int id = ResourceIconID();
    if (id >= 0) {
      const auto found = ResourceIcons().find(FResourceIconList[static_cast<std::size_t>(id)]);
      return found == ResourceIcons().end() ? QIcon() : found->second;
    }
  }
  return QApplication::windowIcon();
}

void TTrayIcon::Loaded() {
  if (ShouldShow()) Show();
}

// Turns the visible flag on only once the icon has been added, and then starts the timer that Hide
// stopped.
void TTrayIcon::Show() {
  FTray.SetIcon(CurrentIcon());
  if (FTray.Add()) {
    FVisible = true;
    UpdateAnimation();
  }
}

// Leaves FVisible as it is, so an icon hidden on restore can come back at the next minimise.
void TTrayIcon::Hide() {
  FAnimation.stop();
  (void)FTray.Delete();
}

void TTrayIcon::Refresh() {
  FTray.SetIcon(CurrentIcon());
  if (ShouldShow()) (void)FTray.Modify();
}

bool TTrayIcon::IconPlaced() const { return FTray.Added() && Backend().IsShown(); }

void TTrayIcon::UpdateAnimation() {
  if (FVisible && FInterval != 0) {
    // A timer already running at this interval is left alone, as starting it again would restart
    // its current wait.
    if (!FAnimation.isActive() || FAnimation.interval() != static_cast<int>(FInterval))
      FAnimation.start(static_cast<int>(FInterval));
  } else {
    FAnimation.stop();
  }
}

void TTrayIcon::AnimationStep() {
  if (!FVisible) return;
  if (OnIconAnimation) {
    // A handler takes over the animation and chooses the icon itself; the list is not advanced.
    OnIconAnimation(this);
    Refresh();
    return;
  }
  const int count = static_cast<int>(FResourceIconList.size());
  const int next = ResourceIconID() + 1;
  // Wraps around, so three lines run 0, 1, 2, 0. The setter also drops an icon given by SetIcon.
  SetResourceIconID(next >= count ? 0 : next);
}

void TTrayIcon::ApplicationMinimized() {
  if (FVisible && FMinimized) {
    // No notification area: the window simply minimises.
    try {
      Show();
    } catch (const ENotifyIconError&) {
    }
  }
  // Hiding the window without a placed icon would leave no way back to it. Deferred: a minimise that shows
  // the window (showMinimized) would show it again right after this handler.
  if (FVisible && HideOnTaskBar && FOwner) {
    QMetaObject::invokeMethod(this, [this] {
      // Checked again because the owner may have been restored or destroyed, or the icon removed,
      // before this queued call runs.
      if (FOwner && FOwner->isMinimized() && IconPlaced()) FOwner->hide();
    }, Qt::QueuedConnection);
  }
}

void TTrayIcon::ApplicationRestored() {
  if (FMinimized) Hide();
  if (FOwner) {
    FOwner->raise();
    FOwner->activateWindow();
  }
}

void TTrayIcon::RestoreOwner() {
  if (!FOwner) return;
  // Clears just the minimised bit, so a maximised window comes back maximised. The show that
  // follows is needed because the window may have been hidden while minimised.
  FOwner->setWindowState(FOwner->windowState() & ~Qt::WindowMinimized);
  FOwner->show();
  FOwner->raise();
  FOwner->activateWindow();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  // The same event also arrives for maximising, so the handlers run only when the minimised state
  // differs from the remembered one. The event is passed on in either case.
  if (watched == FOwner && event->type() == QEvent::WindowStateChange) {
    const bool minimized = FOwner->isMinimized();
    if (minimized && !FWasMinimized) {
      FWasMinimized = true;
      ApplicationMinimized();
    } else if (!minimized && FWasMinimized) {
      FWasMinimized = false;
      ApplicationRestored();
    }
  }
  return QObject::eventFilter(watched, event);
}

void TTrayIcon::PopUp(QMenu* menu, const QPoint& at) {
  if (FOwner) {
    FOwner->raise();
    FOwner->activateWindow();
  }
  // Lets pending events, such as the activation just requested, be handled before the menu opens.
  // The popup itself does not block.
  QCoreApplication::processEvents();
  if (menu) menu->popup(at);
}

// Positions come from the cursor at the time of handling, not from the message; wParam is used for
// Click alone.
void TTrayIcon::HandleMessage(int wParam, int lParam) {
  const QPoint at = QCursor::pos();
  const int x = at.x(), y = at.y();
  const auto down = [&](TTrayMouseButton b, TShiftState s) {
    if (OnMouseDown) OnMouseDown(this, b, s, x, y);
  };
  const auto up = [&](TTrayMouseButton b, TShiftState s) {
    if (OnMouseUp) OnMouseUp(this, b, s, x, y);
  };
  switch (lParam) {
    case TrayMsg::MouseMove:
      if (OnMouseMove) OnMouseMove(this, 0, x, y);
      break;
    case TrayMsg::LButtonDown:
      // The menu replaces the mouse-down callback, but the button-up callback still runs.
      if (FLButtonPopupMenu && FAutoPopup)
        PopUp(FLButtonPopupMenu, at);
      else
        down(mbLeft, ssLeft);
      break;
    case TrayMsg::LButtonUp: up(mbLeft, ssLeft); break;
    case TrayMsg::LButtonDblClk:
      if (OnDblClick) OnDblClick(this);
      break;
    case TrayMsg::RButtonDown:
      // The host shows the right-button menu itself: it is the icon's context menu.
      if (!(FRButtonPopupMenu && FAutoPopup)) down(mbRight, ssRight);
      break;
    case TrayMsg::RButtonUp: up(mbRight, ssRight); break;
    case TrayMsg::RButtonDblClk:
      if (OnRDblClick) OnRDblClick(this);
      break;
    case TrayMsg::MButtonDown: down(mbMiddle, ssMiddle); break;
    case TrayMsg::MButtonUp: up(mbMiddle, ssMiddle); break;
    case TrayMsg::MouseEnter:
      if (OnMouseEnter) OnMouseEnter(this);
      break;
    case TrayMsg::MouseExit:
      if (OnMouseExit) OnMouseExit(this);
      break;
    case TrayMsg::Click:
      // wParam is cast to the button type, so a value outside 0 to 2 is dropped.
      if (OnMouseClick && wParam >= 0 && wParam <= 2)
        OnMouseClick(this, static_cast<TTrayMouseButton>(wParam), 0, x, y);
      break;
    default: break;
  }
}
