// The main window's icon in the notification area: shown while the window is minimised, hiding the window
// from the task bar then, with a right-button menu and a double-click event.
#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QWidget;

namespace tv {

// What the tray icon needs of the desktop; the real one is QSystemTrayIcon, tests use a fake.
class TrayBackend {
public:
  virtual ~TrayBackend() = default;
  // A notification area exists to place an icon in.
  [[nodiscard]] virtual bool IsAvailable() const = 0;
  virtual void SetIcon(const QIcon& icon) = 0;
  virtual void SetToolTip(const QString& tip) = 0;
  virtual void SetContextMenu(QMenu* menu) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  [[nodiscard]] virtual bool IsShown() const = 0;
  // Raised by the backend when the icon is double-clicked.
  std::function<void()> OnDoubleClick;
};

[[nodiscard]] std::unique_ptr<TrayBackend> MakeSystemTrayBackend();

}  // namespace tv

class TTrayIcon : public QObject {
  Q_OBJECT
public:
  // Watches the owner window's minimise and restore. Without a backend the system tray is used.
  explicit TTrayIcon(QWidget* owner, std::unique_ptr<tv::TrayBackend> backend = nullptr);
  ~TTrayIcon() override;

  [[nodiscard]] QString TipHelp() const { return FTipHelp; }
  void SetTipHelp(const QString& tip);
  [[nodiscard]] QIcon Icon() const { return FIcon; }
  void SetIcon(const QIcon& icon);
  [[nodiscard]] bool Visible() const { return FVisible; }
  void SetVisible(bool visible);
  [[nodiscard]] bool Minimized() const { return FMinimized; }
  void SetMinimized(bool minimized);
  bool HideOnTaskBar = false;
  bool DoForegroundWindow = false;
  bool CheckSingleDoubleClick = true;
  [[nodiscard]] QMenu* RButtonPopupMenu() const { return FRButtonPopupMenu; }
  void SetRButtonPopupMenu(QMenu* menu);
  std::function<void(QObject* sender)> OnDblClick;

  // The owner has set the properties: place the icon when it should show.
  void Loaded() { Refresh(); }
  // The icon is in the notification area now.
  [[nodiscard]] bool IconPlaced() const;
  // Brings the owner window back from the notification area (or from minimised) and to the front.
  void RestoreOwner();

  [[nodiscard]] tv::TrayBackend& Backend() const { return *FBackend; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  [[nodiscard]] bool ShouldShow() const;
  void Refresh();
  void ApplicationMinimized();
  void ApplicationRestored();

  QWidget* FOwner;
  std::unique_ptr<tv::TrayBackend> FBackend;
  QString FTipHelp = QStringLiteral("TipHelp");
  QIcon FIcon;
  bool FVisible = true;
  bool FMinimized = false;
  bool FWasMinimized = false;
  QPointer<QMenu> FRButtonPopupMenu;
};
