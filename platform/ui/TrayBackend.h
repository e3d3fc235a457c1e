// What the tray icon needs of the desktop's notification area; the real one is QSystemTrayIcon, tests use a fake.
#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QRect>
#include <QString>

class QMenu;

namespace tv {

enum class TrayActivation { Trigger, DoubleClick, MiddleClick, Context };

class TrayBackend {
public:
  virtual ~TrayBackend() = default;
  // A notification area exists to place an icon in.
  [[nodiscard]] virtual bool IsAvailable() const = 0;
  virtual void SetIcon(const QIcon& icon) = 0;
  virtual void SetToolTip(const QString& tip) = 0;
  // The host shows it on the icon's context request.
  virtual void SetContextMenu(QMenu* menu) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  [[nodiscard]] virtual bool IsShown() const = 0;
  // Where the host placed the icon; empty when unknown.
  [[nodiscard]] virtual QRect Geometry() const { return {}; }
  // Raised by the backend for every activation of the icon.
  std::function<void(TrayActivation reason)> OnActivated;
};

[[nodiscard]] std::unique_ptr<TrayBackend> MakeSystemTrayBackend();

}  // namespace tv
