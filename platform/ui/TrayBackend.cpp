// The desktop's notification area through QSystemTrayIcon (StatusNotifierItem or XEmbed).
#include "platform/ui/TrayBackend.h"

#include <QSystemTrayIcon>

namespace tv {

namespace {

// Adapts QSystemTrayIcon to the TrayBackend interface, translating Qt's activation reasons into
// TrayActivation so that callers need no Qt tray types.
class SystemTrayBackend : public TrayBackend {
public:
  SystemTrayBackend() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      // Looked up at each activation, so the handler may be set, replaced or cleared at any time
      // after construction.
      if (!OnActivated) return;
      switch (reason) {
        case QSystemTrayIcon::Trigger: OnActivated(TrayActivation::Trigger); break;
        case QSystemTrayIcon::DoubleClick: OnActivated(TrayActivation::DoubleClick); break;
        case QSystemTrayIcon::MiddleClick: OnActivated(TrayActivation::MiddleClick); break;
        case QSystemTrayIcon::Context: OnActivated(TrayActivation::Context); break;
        // Has no counterpart in TrayActivation, so it is not reported.
        case QSystemTrayIcon::Unknown: break;
      }
    });
  }
  bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void SetIcon(const QIcon& icon) override { icon_.setIcon(icon); }
  void SetToolTip(const QString& tip) override { icon_.setToolTip(tip); }
  void SetContextMenu(QMenu* menu) override { icon_.setContextMenu(menu); }
  void Show() override {
    // Without a notification area the request is dropped, not remembered: if one appears later,
    // Show must be called again.
    if (IsAvailable()) icon_.show();
  }
  void Hide() override { icon_.hide(); }
  bool IsShown() const override { return icon_.isVisible(); }
  QRect Geometry() const override { return icon_.geometry(); }

private:
  QSystemTrayIcon icon_;
};

}  // namespace

std::unique_ptr<TrayBackend> MakeSystemTrayBackend() { return std::make_unique<SystemTrayBackend>(); }

}  // namespace tv
