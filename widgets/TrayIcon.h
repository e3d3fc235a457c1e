// The application's icon in the notification area: shown always or only while the main window is minimised,
// with button menus, mouse events from the click logic and a simple icon animation.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "platform/core/Strings.h"
#include "widgets/TaskTrayIcon.h"

class QWidget;

enum TBalloonIconType { bitNone, bitInfo, bitWarning, bitError };
enum TTrayMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;
inline constexpr TShiftState ssLeft = 8, ssRight = 16, ssMiddle = 32;

class TTrayIcon : public QObject {
  Q_OBJECT
public:
  // Watches the owner window's minimise and restore. Without a backend the desktop's notification area is used.
  explicit TTrayIcon(QWidget* owner, std::unique_ptr<tv::TrayBackend> backend = nullptr);
  ~TTrayIcon() override;

  [[nodiscard]] bool AutoPopup() const noexcept { return FAutoPopup; }
  void SetAutoPopup(bool value);
  [[nodiscard]] const QIcon& Icon() const noexcept { return FIcon; }
  void SetIcon(const QIcon& icon);
  [[nodiscard]] const AnsiString& TipHelp() const noexcept { return FTipHelp; }
  void SetTipHelp(const AnsiString& tip);
  [[nodiscard]] bool Minimized() const noexcept { return FMinimized; }
  void SetMinimized(bool value);
  [[nodiscard]] bool Visible() const noexcept { return FVisible; }
  // Showing raises ENotifyIconError when the icon cannot be placed.
  void SetVisible(bool value);
  bool HideOnTaskBar = false;
  // The stored index when it is within the list (or negative); otherwise 0, which is then stored.
  [[nodiscard]] int ResourceIconID() const;
  void SetResourceIconID(int value);
  [[nodiscard]] const std::vector<AnsiString>& ResourceIconList() const noexcept { return FResourceIconList; }
  void SetResourceIconList(std::vector<AnsiString> lines);
  [[nodiscard]] unsigned Interval() const noexcept { return FInterval; }
  // 1 to 49 become 50; 0 stops the animation.
  void SetInterval(unsigned milliseconds);
  [[nodiscard]] bool DoForegroundWindow() const noexcept { return FTray.DoForegroundWindow; }
  void SetDoForegroundWindow(bool value) { FTray.DoForegroundWindow = value; }
  [[nodiscard]] bool CheckSingleDoubleClick() const noexcept { return FTray.Style().CheckSingleDoubleClick; }
  void SetCheckSingleDoubleClick(bool value) { FTray.Style().CheckSingleDoubleClick = value; }
  [[nodiscard]] const AnsiString& BalloonHelpTitle() const noexcept { return FTray.BalloonTitle(); }
  void SetBalloonHelpTitle(const AnsiString& title) { FTray.SetBalloonTitle(title); }
  [[nodiscard]] const AnsiString& BalloonHelpText() const noexcept { return FTray.BalloonText(); }
  void SetBalloonHelpText(const AnsiString& text) { FTray.SetBalloonText(text); }
  [[nodiscard]] int BalloonHelpTimeOut() const noexcept { return FTray.BalloonTimeOut; }
  void SetBalloonHelpTimeOut(int value) { FTray.BalloonTimeOut = value; }
  [[nodiscard]] TBalloonIconType BalloonHelpIcon() const noexcept {
    return static_cast<TBalloonIconType>(FTray.BalloonIcon());
  }
  void SetBalloonHelpIcon(TBalloonIconType kind) { FTray.SetBalloonIcon(kind); }
  [[nodiscard]] const TToolTipStyle& ToolTipStyle() noexcept { return FTray.Style(); }
  void SetToolTipStyle(const TCustomToolTipStyle& style) { FTray.Style().Assign(style); }
  [[nodiscard]] QMenu* LButtonPopupMenu() const { return FLButtonPopupMenu; }
  void SetLButtonPopupMenu(QMenu* menu) { FLButtonPopupMenu = menu; }
  [[nodiscard]] QMenu* RButtonPopupMenu() const { return FRButtonPopupMenu; }
  // Also the icon's context menu while AutoPopup is on, so that hosts showing their own menus show it.
  void SetRButtonPopupMenu(QMenu* menu);

  std::function<void(QObject* sender)> OnDblClick;
  std::function<void(QObject* sender)> OnRDblClick;
  std::function<void(QObject* sender, TTrayMouseButton button, TShiftState shift, int x, int y)> OnMouseDown;
  std::function<void(QObject* sender, TTrayMouseButton button, TShiftState shift, int x, int y)> OnMouseUp;
  std::function<void(QObject* sender, TTrayMouseButton button, TShiftState shift, int x, int y)> OnMouseClick;
  // Hosts report no pointer motion: these three never fire here.
  std::function<void(QObject* sender, TShiftState shift, int x, int y)> OnMouseMove;
  std::function<void(QObject* sender)> OnMouseEnter;
  std::function<void(QObject* sender)> OnMouseExit;
  std::function<void(QObject* sender)> OnIconAnimation;

  // The owner has set the properties: place the icon when it should show.
  void Loaded();
  void Show();
  void Hide();
  void Refresh();
  [[nodiscard]] QIcon CurrentIcon() const;
  // The icon is in the notification area now.
  [[nodiscard]] bool IconPlaced() const;
  // Brings the owner window back from the notification area (or from minimised) and to the front.
  void RestoreOwner();
  [[nodiscard]] bool AnimationRunning() const { return FAnimation.isActive(); }
  // One animation step, as the timer makes it.
  void AnimationStep();

  [[nodiscard]] TTaskTrayIcon& TaskTray() noexcept { return FTray; }
  [[nodiscard]] tv::TrayBackend& Backend() const noexcept { return FTray.Backend(); }

  // The icons that ResourceIconList names.
  static void RegisterResourceIcon(const AnsiString& name, const QIcon& icon);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  [[nodiscard]] bool ShouldShow() const;
  void UpdateAnimation();
  void UpdateContextMenu();
  void ApplicationMinimized();
  void ApplicationRestored();
  void HandleMessage(int wParam, int lParam);
  void PopUp(QMenu* menu, const QPoint& at);

  QWidget* FOwner;
  TTaskTrayIcon FTray;
  QTimer FAnimation;
  bool FAutoPopup = true;
  QIcon FIcon;
  AnsiString FTipHelp;
  bool FMinimized = false;
  bool FVisible = true;
  bool FWasMinimized = false;
  mutable int FResourceIconID = -1;
  std::vector<AnsiString> FResourceIconList;
  unsigned FInterval = 0;
  QPointer<QMenu> FLButtonPopupMenu;
  QPointer<QMenu> FRButtonPopupMenu;
};
