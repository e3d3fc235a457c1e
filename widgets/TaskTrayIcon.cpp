// The icon's record in the notification area and the click logic.
#include "widgets/TaskTrayIcon.h"

#include <QApplication>
#include <QTimer>

#include "platform/core/CodePage.h"
#include "platform/ui/QtStrings.h"

namespace tv {

// Walks whole characters from the start, because a byte alone does not tell whether it is a lead
// or a trail byte. With two double-byte characters and maxBytes 3, end reaches 2, the next step
// would give 4, and 2 bytes are kept.
AnsiString CutSjisBytes(const AnsiString& text, std::size_t maxBytes) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = IsSjisLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + width > maxBytes) break;
    end += width;
  }
  // A lone lead byte at the end counts as two, so end can pass the size by one.
  return text.substr(0, std::min(end, text.size()));
}

}  // namespace tv

namespace {

class QtClickTimer : public TTrayClickTimer {
public:
  QtClickTimer() { timer_.setSingleShot(true); }
  void Start(int milliseconds, std::function<void()> fire) override {
    // Drops the connection of the previous Start; otherwise each timeout would also run the
    // earlier callbacks.
    timer_.disconnect();
    QObject::connect(&timer_, &QTimer::timeout, std::move(fire));
    timer_.start(milliseconds);
  }
  void Stop() override { timer_.stop(); }

private:
  QTimer timer_;
};

// Both tables are indexed by button number: 0 left, 1 right, 2 middle.
constexpr unsigned kBit[] = {TCustomToolTipStyle::msLeft, TCustomToolTipStyle::msRight, TCustomToolTipStyle::msMiddle};
constexpr int kDown[] = {TrayMsg::LButtonDown, TrayMsg::RButtonDown, TrayMsg::MButtonDown};

}  // namespace

// ---- TCustomToolTipStyle ------------------------------------------------------------------------------------

TCustomToolTipStyle::TCustomToolTipStyle() : FTimer(std::make_unique<QtClickTimer>()) {}

// The messages come in threes per button (down, up, double click), so the distance from the left
// button's message divided by 3 is the button: RButtonUp gives (517 - 514) / 3 = 1. Click itself
// falls to the default and changes nothing.
void TCustomToolTipStyle::HandleTrayCallback(int wParam, int lParam) {
  switch (lParam) {
    case TrayMsg::LButtonDown:
    case TrayMsg::RButtonDown:
    case TrayMsg::MButtonDown:
      // A button-down re-posted after a double click (wParam -1) is for the owner only.
      if (wParam >= 0) FMouseState |= kBit[(lParam - TrayMsg::LButtonDown) / 3];
      break;
    case TrayMsg::LButtonUp:
    case TrayMsg::RButtonUp:
    case TrayMsg::MButtonUp: ButtonUp((lParam - TrayMsg::LButtonUp) / 3); break;
    case TrayMsg::LButtonDblClk:
    case TrayMsg::RButtonDblClk:
    case TrayMsg::MButtonDblClk: DoubleClick((lParam - TrayMsg::LButtonDblClk) / 3); break;
    default: break;
  }
}

// Without the double-click check the click goes out at once. Otherwise the first release starts
// the wait, and further releases during it do not restart it.
void TCustomToolTipStyle::ButtonUp(int button) {
  if (!CheckSingleDoubleClick) {
    SingleClick(button);
  } else if (!FClickPending && FTimer) {
    FTimer->Start(DoubleClickTime, [this] { TimerExpired(); });
    FClickPending = true;
  }
}

void TCustomToolTipStyle::DoubleClick(int button) {
  // The timer may still run; TimerExpired finds no pending click and returns. With the button's
  // bit cleared too, the release that ends the double click starts a new wait that yields no Click
  // for this button.
  FClickPending = false;
  FMouseState &= ~kBit[button];
  if (PostMessage) PostMessage(-1, kDown[button]);
}

void TCustomToolTipStyle::TimerExpired() {
  if (FTimer) FTimer->Stop();
  if (!FClickPending) return;
  // The timer does not carry the button, so it is read from the pressed bits: left before right,
  // and middle when neither is set.
  SingleClick((FMouseState & msLeft) ? 0 : (FMouseState & msRight) ? 1 : 2);
}

void TCustomToolTipStyle::SingleClick(int button) {
  // Only a button that went down over the icon clicks.
  if ((FMouseState & kBit[button]) && SendMessage) SendMessage(button, TrayMsg::Click);
  FClickPending = false;
  // Uses up the press, so a second release without a new button-down sends no Click.
  FMouseState &= ~kBit[button];
}

// ---- TTaskTrayIcon ------------------------------------------------------------------------------------------

TTaskTrayIcon::TTaskTrayIcon(std::unique_ptr<tv::TrayBackend> backend)
    : FBackend(backend ? std::move(backend) : tv::MakeSystemTrayBackend()) {
  FStyle.DoubleClickTime = QApplication::doubleClickInterval();
  FStyle.SendMessage = [this](int w, int l) { Dispatch(w, l); };
  FStyle.PostMessage = [this](int w, int l) {
    // Queued, so the hook sees the double click before the re-posted button-down. FQueue as
    // context drops calls still waiting when the icon is destroyed.
    QMetaObject::invokeMethod(&FQueue, [this, w, l] { Dispatch(w, l); }, Qt::QueuedConnection);
  };
  // The host reports activations, not button messages: each becomes the messages a press would give.
  FBackend->OnActivated = [this](tv::TrayActivation reason) {
    switch (reason) {
      case tv::TrayActivation::Trigger:
        // The down must come first: it sets the bit that SingleClick checks after the release.
        Dispatch(1, TrayMsg::LButtonDown);
        Dispatch(1, TrayMsg::LButtonUp);
        break;
      case tv::TrayActivation::DoubleClick: Dispatch(1, TrayMsg::LButtonDblClk); break;
      case tv::TrayActivation::MiddleClick:
        Dispatch(1, TrayMsg::MButtonDown);
        Dispatch(1, TrayMsg::MButtonUp);
        break;
      case tv::TrayActivation::Context:
        Dispatch(1, TrayMsg::RButtonDown);
        Dispatch(1, TrayMsg::RButtonUp);
        break;
    }
  };
}

TTaskTrayIcon::~TTaskTrayIcon() {
  // The callback holds this, so it is cut off before the icon is hidden and the members go.
  FBackend->OnActivated = nullptr;
  (void)Delete();
}

void TTaskTrayIcon::Dispatch(int wParam, int lParam) {
  FStyle.HandleTrayCallback(wParam, lParam);
  if (MessageHook) MessageHook(wParam, lParam);
}

bool TTaskTrayIcon::Add() {
  // An icon already placed is left untouched; a changed picture or tip reaches the host through
  // Modify.
  if (FAdded) return true;
  if (FIcon.isNull()) return false;
  if (!FBackend->IsAvailable()) throw ENotifyIconError(tv::Sjis(u8"タスクトレイにアイコンを登録できません。"));
  FBackend->SetIcon(FIcon);
  FBackend->SetToolTip(tv::ToQ(FTip));
  FBackend->Show();
  FAdded = FBackend->IsShown();
  if (!FAdded) throw ENotifyIconError(tv::Sjis(u8"タスクトレイにアイコンを登録できません。"));
  return FAdded;
}

bool TTaskTrayIcon::Modify() {
  if (!FAdded) {
    try {
      return Add();
    } catch (const ENotifyIconError&) {
      return false;
    }
  }
  // The host keeps the old picture and tip when the new icon is null.
  if (FIcon.isNull()) return false;
  FBackend->SetIcon(FIcon);
  FBackend->SetToolTip(tv::ToQ(FTip));
  return FAdded;
}

bool TTaskTrayIcon::Delete() {
  if (!FAdded) return true;
  FBackend->Hide();
  FAdded = false;
  return true;
}

// The tip is only stored until Add or Modify passes it on. Of 64 double-byte characters (128
// bytes) 63 remain, which is 126 bytes.
void TTaskTrayIcon::SetTip(const AnsiString& tip) { FTip = tv::CutSjisBytes(tip, 127); }

void TTaskTrayIcon::SetBalloonText(const AnsiString& text) { FBalloonText = tv::CutSjisBytes(text, 255); }

void TTaskTrayIcon::SetBalloonTitle(const AnsiString& title) { FBalloonTitle = tv::CutSjisBytes(title, 63); }
