// The main window's icon in the notification area: shown while the window is minimised, hiding the window
// from the task bar then, with a right-button menu and a double-click event.
#include "platform/ui/TrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tv {

namespace {

class SystemTrayBackend : public TrayBackend {
public:
  SystemTrayBackend() {
    // Only a double click is passed on; the other activation reasons end here.
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::DoubleClick && OnDoubleClick) OnDoubleClick();
    });
  }
  bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }
  void SetToolTip(const QString& tip) override { icon_.setToolTip(tip); }
  void SetContextMenu(QMenu* menu) override { icon_.setContextMenu(menu); }
  void Show() override {
    if (IsAvailable()) icon_.show();
  }
  void Hide() override { icon_.hide(); }
  bool IsShown() const override { return icon_.isVisible(); }

private:
  QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<TrayBackend> MakeSystemTrayBackend() { return std::make_unique<SystemTrayBackend>(); }

}  // namespace tv

TTrayIcon::TTrayIcon(QWidget* owner, std::unique_ptr<tv::TrayBackend> backend)
    : QObject(owner), FOwner(owner), FBackend(backend ? std::move(backend) : tv::MakeSystemTrayBackend()) {
  // Hands over the default tip, so the backend has one even if SetTipHelp is never called.
  FBackend->SetToolTip(FTipHelp);
  FBackend->OnDoubleClick = [this] {
    if (OnDblClick) OnDblClick(this);
  };
  if (FOwner) {
    FOwner->installEventFilter(this);
    // Starts from the window's present state, so an owner that is already minimised does not count
    // as newly minimised at its next state change.
    FWasMinimized = FOwner->isMinimized();
  }
}

TTrayIcon::~TTrayIcon() {
  // The callback captures this, so it is cleared before the backend is used for the last time.
  FBackend->OnDoubleClick = nullptr;
  FBackend->Hide();
}

void TTrayIcon::SetTipHelp(const QString& tip) {
  FTipHelp = tip;
  FBackend->SetToolTip(tip);
}

void TTrayIcon::SetIcon(const QIcon& icon) {
  FIcon = icon;
  FBackend->SetIcon(icon);
  Refresh();
}

void TTrayIcon::SetVisible(bool visible) {
  if (FVisible == visible) return;
  FVisible = visible;
  Refresh();
}

void TTrayIcon::SetMinimized(bool minimized) {
  if (FMinimized == minimized) return;
  FMinimized = minimized;
  Refresh();
}

void TTrayIcon::SetRButtonPopupMenu(QMenu* menu) {
  FRButtonPopupMenu = menu;
  FBackend->SetContextMenu(menu);
}

// With FMinimized off the icon shows whenever FVisible is on; with it on, only while the owner is
// minimised. Without an owner, FMinimized therefore keeps the icon away.
bool TTrayIcon::ShouldShow() const { return FVisible && (!FMinimized || (FOwner && FOwner->isMinimized())); }

void TTrayIcon::Refresh() {
  if (ShouldShow())
    FBackend->Show();
  else
    FBackend->Hide();
}

bool TTrayIcon::IconPlaced() const { return FBackend->IsAvailable() && FBackend->IsShown(); }

void TTrayIcon::ApplicationMinimized() {
  if (FVisible && FMinimized) FBackend->Show();
  // Hiding the window without a placed icon would leave no way back to it. Deferred: a minimise that shows
  // the window (showMinimized) would show it again right after this handler.
  if (FVisible && HideOnTaskBar && FOwner) {
    QMetaObject::invokeMethod(this, [this] {
      // Checked again because the window may have been restored, or the icon may have failed to
      // appear, before the queued call ran.
      if (FOwner && FOwner->isMinimized() && IconPlaced()) FOwner->hide();
    }, Qt::QueuedConnection);
  }
}

void TTrayIcon::ApplicationRestored() {
  // With FMinimized off the icon does not depend on the window state and stays.
  if (FMinimized) FBackend->Hide();
  if (DoForegroundWindow && FOwner) {
    FOwner->raise();
    FOwner->activateWindow();
  }
}

void TTrayIcon::RestoreOwner() {
  if (!FOwner) return;
  // Clears only the minimised bit, so a maximised window comes back maximised. The state change
  // also reaches eventFilter, which then runs ApplicationRestored.
  FOwner->setWindowState(FOwner->windowState() & ~Qt::WindowMinimized);
  FOwner->show();
  FOwner->raise();
  FOwner->activateWindow();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FOwner && event->type() == QEvent::WindowStateChange) {
    const bool minimized = FOwner->isMinimized();
    // The event also comes for changes such as maximising. Comparing with FWasMinimized lets each
    // handler run once per real transition.
    if (minimized && !FWasMinimized) {
      FWasMinimized = true;
      ApplicationMinimized();
    } else if (!minimized && FWasMinimized) {
      FWasMinimized = false;
      ApplicationRestored();
    }
  }
  // The event is only observed, so the window still handles it itself.
  return QObject::eventFilter(watched, event);
}
