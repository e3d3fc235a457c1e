// The layer under the tray icon: the icon's record in the notification area (add, modify, delete, tip and
// balloon fields) and the click logic that tells single clicks from double clicks.
#pragma once

#include <functional>
#include <memory>

#include <QIcon>
#include <QObject>
#include <QPointer>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"
#include "platform/ui/TrayBackend.h"

class QMenu;

class ENotifyIconError : public Exception {
public:
  using Exception::Exception;
};

// Callback messages of the icon (lParam): the mouse messages and the ones this layer makes.
namespace TrayMsg {
inline constexpr int MouseMove = 512, LButtonDown = 513, LButtonUp = 514, LButtonDblClk = 515, RButtonDown = 516,
                     RButtonUp = 517, RButtonDblClk = 518, MButtonDown = 519, MButtonUp = 520, MButtonDblClk = 521;
inline constexpr int MouseEnter = 1234, MouseExit = 1235, Click = 1236;
}  // namespace TrayMsg

// The one-shot timer of the double-click wait; tests put a fake in place.
class TTrayClickTimer {
public:
  virtual ~TTrayClickTimer() = default;
  virtual void Start(int milliseconds, std::function<void()> fire) = 0;
  virtual void Stop() = 0;
};

// Turns the raw button messages into button state and single clicks (lParam 1236, wParam the button: 0 left,
// 1 right, 2 middle), sent one double-click time after the release unless a double click came first.
class TCustomToolTipStyle {
public:
  enum : unsigned { msLeft = 1, msRight = 2, msMiddle = 4, msInside = 8 };

  TCustomToolTipStyle();
  virtual ~TCustomToolTipStyle() = default;
  TCustomToolTipStyle(const TCustomToolTipStyle&) = delete;
  TCustomToolTipStyle& operator=(const TCustomToolTipStyle&) = delete;

  bool CheckSingleDoubleClick = true;
  // The shell's tool-tip colours have no counterpart: stored only.
  bool UseDefault = true;
  TColor BackGroundColor = 0;
  TColor TextColor = static_cast<TColor>(0x80000008u);  // window text

  // The callback window: a message handled at once, and one handled after the current one.
  std::function<void(int wParam, int lParam)> SendMessage;
  std::function<void(int wParam, int lParam)> PostMessage;
  int DoubleClickTime = 400;
  void SetTimer(std::unique_ptr<TTrayClickTimer> timer) { FTimer = std::move(timer); }

  void HandleTrayCallback(int wParam, int lParam);
  // The double-click wait is over.
  void TimerExpired();

  [[nodiscard]] unsigned MouseState() const noexcept { return FMouseState; }
  [[nodiscard]] bool ClickPending() const noexcept { return FClickPending; }

private:
  void ButtonUp(int button);
  void DoubleClick(int button);
  void SingleClick(int button);

  unsigned FMouseState = 0;
  bool FClickPending = false;
  std::unique_ptr<TTrayClickTimer> FTimer;
};

class TToolTipStyle : public TCustomToolTipStyle {
public:
  // Copies UseDefault and BackGroundColor; TextColor stays.
  void Assign(const TCustomToolTipStyle& source) {
    UseDefault = source.UseDefault;
    BackGroundColor = source.BackGroundColor;
  }
};

// One icon in the notification area.
class TTaskTrayIcon {
public:
  // Without a backend the desktop's notification area is used.
  explicit TTaskTrayIcon(std::unique_ptr<tv::TrayBackend> backend = nullptr);
  ~TTaskTrayIcon();
  TTaskTrayIcon(const TTaskTrayIcon&) = delete;
  TTaskTrayIcon& operator=(const TTaskTrayIcon&) = delete;

  // Places the icon; false without an icon; raises ENotifyIconError when there is no notification area or the
  // host refuses it.
  bool Add();
  // Updates a placed icon, places it when it is not; never raises.
  bool Modify();
  bool Delete();
  [[nodiscard]] bool Added() const noexcept { return FAdded; }

  [[nodiscard]] const QIcon& Icon() const noexcept { return FIcon; }
  void SetIcon(const QIcon& icon) { FIcon = icon; }
  // Cut to 127 bytes on a character boundary; line breaks kept.
  [[nodiscard]] const AnsiString& Tip() const noexcept { return FTip; }
  void SetTip(const AnsiString& tip);
  // Stored only: nothing asks the host to show a balloon.
  [[nodiscard]] const AnsiString& BalloonText() const noexcept { return FBalloonText; }
  void SetBalloonText(const AnsiString& text);  // 255 bytes
  [[nodiscard]] const AnsiString& BalloonTitle() const noexcept { return FBalloonTitle; }
  void SetBalloonTitle(const AnsiString& title);  // 63 bytes
  int BalloonTimeOut = 0;
  [[nodiscard]] int BalloonIcon() const noexcept { return FBalloonIcon; }
  void SetBalloonIcon(int kind) { FBalloonIcon = kind >= 0 && kind <= 3 ? kind : 0; }
  // No counterpart on Linux: stored only.
  bool DoForegroundWindow = false;

  void SetContextMenu(QMenu* menu) { FBackend->SetContextMenu(menu); }
  [[nodiscard]] TToolTipStyle& Style() noexcept { return FStyle; }
  [[nodiscard]] const TToolTipStyle& Style() const noexcept { return FStyle; }
  [[nodiscard]] tv::TrayBackend& Backend() const noexcept { return *FBackend; }

  // Every callback message, after the click logic has seen it.
  std::function<void(int wParam, int lParam)> MessageHook;
  // A callback message as the host's activations produce them.
  void Dispatch(int wParam, int lParam);

private:
  std::unique_ptr<tv::TrayBackend> FBackend;
  TToolTipStyle FStyle;
  QObject FQueue;  // posted messages die with the icon
  QIcon FIcon;
  AnsiString FTip;
  AnsiString FBalloonText;
  AnsiString FBalloonTitle;
  int FBalloonIcon = 0;
  bool FAdded = false;
};

namespace tv {
// The text cut to at most maxBytes without splitting a double-byte character.
[[nodiscard]] AnsiString CutSjisBytes(const AnsiString& text, std::size_t maxBytes);
}  // namespace tv
