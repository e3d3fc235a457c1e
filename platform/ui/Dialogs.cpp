// Message boxes, modal dialogs and input boxes. Every one goes through here so that tests can answer them
// from a script instead of a person.
#include "platform/ui/Dialogs.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/QtStrings.h"

namespace tv {

namespace {

DialogScript*& ActiveScript() {
  static DialogScript* script = nullptr;
  return script;
}

ModalStop*& ActiveStop() {
  static ModalStop* stop = nullptr;
  return stop;
}

// The box about to open, claimed for the active task when it is the task's own.
class TOwnClaim {
public:
  TOwnClaim() : stop_(ModalStop::Claim()) {}
  ~TOwnClaim() {
    if (stop_) stop_->Release();
  }
  TOwnClaim(const TOwnClaim&) = delete;
  TOwnClaim& operator=(const TOwnClaim&) = delete;
  [[nodiscard]] ModalStop* Stop() const { return stop_; }
  // The task was stopped: its box does not open and gives the cancelling result.
  [[nodiscard]] bool Refused() const { return stop_ && stop_->Stopped(); }

private:
  ModalStop* stop_;
};

// The next scripted answer of a box of the kind asked for (input or not), with Esc played as the person does
// (the question it asks is recorded before the box). Null when the box is left cancelled; answered tells whether
// the script had an answer for it.
std::optional<DialogScript::Entry> TakeScripted(DialogScript& script, ModalStop* own, bool input, bool& answered) {
  for (;;) {
    std::optional<DialogScript::Entry> e = script.Take();
    if (!e) return std::nullopt;
    if (e->IsEscape) {
      answered = true;
      if (!own) return std::nullopt;
      const ModalStop::TEscape what = own->AskOnEscape(nullptr);
      if (what == ModalStop::TEscape::Back) continue;
      if (what == ModalStop::TEscape::Stop) own->Stop();
      return std::nullopt;
    }
    if (e->IsInput != input) return std::nullopt;
    answered = true;
    return e;
  }
}

// The boxes running, outermost first, and what waits until none is.
std::vector<QPointer<QDialog>>& OpenBoxes() {
  static std::vector<QPointer<QDialog>> boxes;
  return boxes;
}

std::vector<std::function<void()>>& AfterBoxes() {
  static std::vector<std::function<void()>> after;
  return after;
}

// From the event loop: run now, the caller of the last box would still be on the stack.
void PostAfterBoxes() {
  if (AfterBoxes().empty()) return;
  QTimer::singleShot(0, QCoreApplication::instance(), [after = std::exchange(AfterBoxes(), {})] {
    for (const auto& fn : after) fn();
  });
}

int ExecBox(QDialog& box, ModalStop* own) {
  OpenBoxes().emplace_back(&box);
  const struct Pop {
    ~Pop() {
      OpenBoxes().pop_back();
      if (OpenBoxes().empty()) PostAfterBoxes();
    }
  } pop;
  return own ? own->Run(box) : box.exec();
}

int CancelResult(TMsgDlgButtons buttons) {
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbAbort) return mrAbort;
  return mrOk;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

QWidget* DefaultParent() { return QApplication::activeWindow(); }

// An input box is only as wide as its prompt and field, and the frame then cuts its caption off: its field
// is widened to leave room for the caption in a title font (taken as a quarter wider than the dialog's)
// beside the frame's buttons. The box's layout sets its size, so the field is what can ask for width.
void FitCaption(QInputDialog& dialog) {
  auto* edit = dialog.findChild<QLineEdit*>();
  if (!edit) return;
  const int need = dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) * 5 / 4 + 120;
  const QMargins m = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
  edit->setMinimumWidth(std::max(edit->minimumWidth(), need - m.left() - m.right()));
}

}  // namespace

DialogScript::DialogScript() : previous_(ActiveScript()) { ActiveScript() = this; }
DialogScript::~DialogScript() { ActiveScript() = previous_; }

DialogScript& DialogScript::Answer(int result) {
  answers_.push_back(Entry{result, {}, false, {}});
  return *this;
}

DialogScript& DialogScript::Answer(std::function<int(QDialog&)> fill) {
  answers_.push_back(Entry{mrOk, std::move(fill), false, {}});
  return *this;
}

DialogScript& DialogScript::Input(std::optional<QString> text) {
  answers_.push_back(Entry{text ? mrOk : mrCancel, {}, true, std::move(text)});
  return *this;
}

DialogScript& DialogScript::Escape() {
  Entry e{mrCancel, {}, false, {}};
  e.IsEscape = true;
  answers_.push_back(std::move(e));
  return *this;
}

DialogScript* DialogScript::Active() { return ActiveScript(); }

std::optional<DialogScript::Entry> DialogScript::Take() {
  if (answers_.empty()) return std::nullopt;
  Entry e = std::move(answers_.front());
  answers_.pop_front();
  return e;
}

void ShowMessage(const AnsiString& text) { ShowMessage(ToQ(text)); }

void ShowMessage(const QString& text) {
  (void)MessageBox(DefaultParent(), text, ApplicationTitle(), TMsgDlgType::mtCustom, mbOK);
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return MessageBox(DefaultParent(), text, ApplicationTitle(), type, buttons);
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgDlgType type,
               TMsgDlgButtons buttons) {
  return MessageBox(parent, text, caption, type, buttons, 0);
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgDlgType type,
               TMsgDlgButtons buttons, TMsgDlgButtons defaultButton) {
  if (buttons == 0) buttons = mbOK;
  const TOwnClaim own;
  if (own.Refused()) return CancelResult(buttons);
  if (DialogScript* script = DialogScript::Active()) {
    TDialogCall call{TDialogCall::dkMessage, caption, text, type, buttons, false, false};
    call.DefaultButton = defaultButton;
    const auto e = TakeScripted(*script, own.Stop(), false, call.Answered);
    script->Calls.push_back(call);
    return e ? e->Result : CancelResult(buttons);
  }
  QMessageBox box(IconOf(type), caption, text, QMessageBox::NoButton, parent);
  struct Map {
    TMsgDlgBtn Btn;
    QMessageBox::StandardButton Std;
    int Result;
  };
  static const Map kMap[] = {{mbYes, QMessageBox::Yes, mrYes},       {mbNo, QMessageBox::No, mrNo},
                             {mbOK, QMessageBox::Ok, mrOk},          {mbCancel, QMessageBox::Cancel, mrCancel},
                             {mbAbort, QMessageBox::Abort, mrAbort}, {mbRetry, QMessageBox::Retry, mrRetry},
                             {mbIgnore, QMessageBox::Ignore, mrIgnore}};
  for (const Map& m : kMap)
    if (buttons & m.Btn) {
      QPushButton* b = box.addButton(m.Std);
      if (defaultButton == m.Btn) box.setDefaultButton(b);
    }
  const int pressed = ExecBox(box, own.Stop());
  for (const Map& m : kMap)
    if (pressed == m.Std) return m.Result;
  return CancelResult(buttons);
}

int ShowModal(QDialog& dialog) {
  const TOwnClaim own;
  if (own.Refused()) return QDialog::Rejected;
  if (DialogScript* script = DialogScript::Active()) {
    TDialogCall call{TDialogCall::dkModal, dialog.windowTitle(), {}, TMsgDlgType::mtCustom, 0, false, false};
    const auto e = TakeScripted(*script, own.Stop(), false, call.Answered);
    // Recorded after what its filling showed.
    const int result = !e ? mrCancel : e->Fill ? e->Fill(dialog) : e->Result;
    script->Calls.push_back(call);
    return result;
  }
  return ExecBox(dialog, own.Stop());
}

namespace {

// A scripted input box; false when cancelled (value unchanged).
bool ScriptedInput(DialogScript& script, ModalStop* own, const QString& caption, const QString& prompt,
                   QString& value, bool masked, int maxLength) {
  TDialogCall call{TDialogCall::dkInput, caption, prompt, TMsgDlgType::mtCustom, 0, masked, false};
  call.Value = value;
  call.MaxLength = maxLength;
  const auto e = TakeScripted(script, own, true, call.Answered);
  script.Calls.push_back(call);
  if (!e || !e->Text) return false;
  value = *e->Text;
  return true;
}

}  // namespace

bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool masked) {
  const TOwnClaim own;
  if (own.Refused()) return false;
  if (DialogScript* script = DialogScript::Active())
    return ScriptedInput(*script, own.Stop(), caption, prompt, value, masked, 0);
  QInputDialog dialog(DefaultParent());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  dialog.setTextValue(value);  // shown selected, so typing replaces it
  FitCaption(dialog);
  if (ExecBox(dialog, own.Stop()) != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& def) {
  QString value = def;
  return InputQuery(caption, prompt, value) ? value : def;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& def, int maxLength) {
  const TOwnClaim own;
  if (own.Refused()) return def;
  if (DialogScript* script = DialogScript::Active()) {
    QString value = def;
    return ScriptedInput(*script, own.Stop(), caption, prompt, value, false, maxLength) ? value.left(maxLength) : def;
  }
  QInputDialog dialog(DefaultParent());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setInputMode(QInputDialog::TextInput);
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(maxLength);
  dialog.setTextValue(def.left(maxLength));
  FitCaption(dialog);
  return ExecBox(dialog, own.Stop()) == QDialog::Accepted ? dialog.textValue() : def;
}

std::size_t OpenBoxCount() { return OpenBoxes().size(); }

bool CloseOpenBoxes(std::function<void()> then) {
  // A stopped task opens no further box in place of the one closed.
  if (ModalStop* stop = ModalStop::Active()) stop->Stop();
  while (QWidget* popup = QApplication::activePopupWidget())
    if (!popup->close()) break;
  const std::vector<QPointer<QDialog>> boxes = OpenBoxes();
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    const QPointer<QDialog>& box = *it;
    if (box && box->isVisible()) box->reject();
    if (box && box->isVisible()) return false;
  }
  AfterBoxes().push_back(std::move(then));
  if (OpenBoxes().empty()) PostAfterBoxes();
  return true;
}

// ---- A task that may be stopped from its boxes --------------------------------------------------------------

ModalStop::ModalStop(QString caption, QString question, std::function<void()> onStop)
    : caption_(std::move(caption)), question_(std::move(question)), onStop_(std::move(onStop)),
      previous_(ActiveStop()) {
  ActiveStop() = this;
}

ModalStop::~ModalStop() { ActiveStop() = previous_; }

ModalStop* ModalStop::Active() { return ActiveStop(); }

QDialog* ModalStop::Box() const { return box_.data(); }

void ModalStop::Stop() {
  if (!stopped_) {
    stopped_ = true;
    if (onStop_) onStop_();
  }
  if (box_) box_->reject();
}

ModalStop::OwnBox::OwnBox() noexcept : stop_(ActiveStop()) {
  if (!stop_) return;
  wasArmed_ = stop_->armed_;
  stop_->armed_ = true;
}

ModalStop::OwnBox::~OwnBox() {
  if (stop_ && ActiveStop() == stop_) stop_->armed_ = wasArmed_;
}

ModalStop* ModalStop::Claim() {
  ModalStop* stop = ActiveStop();
  if (!stop || !stop->armed_ || stop->open_) return nullptr;
  stop->open_ = true;
  return stop;
}

void ModalStop::Release() noexcept { open_ = false; }

ModalStop::TEscape ModalStop::AskOnEscape(QWidget* box) {
  const int answer = MessageBox(box, question_, caption_, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes);
  return answer == mrYes ? TEscape::Stop : answer == mrNo ? TEscape::Close : TEscape::Back;
}

int ModalStop::Run(QDialog& box) {
  // Esc and the frame's close button ask first; the close that done() makes is eaten before it reaches here.
  class TFilter : public QObject {
  public:
    TFilter(ModalStop& stop, QDialog& box) : stop_(stop), box_(box) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
      const bool esc = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
      if (watched != &box_ || (!esc && event->type() != QEvent::Close)) return false;
      event->setAccepted(esc);  // a close that is not carried out is ignored, or the box would hide
      QPointer<QDialog> box(&box_);
      switch (stop_.AskOnEscape(&box_)) {
        case TEscape::Stop: stop_.Stop(); break;
        case TEscape::Close:
          if (box) box->reject();
          break;
        case TEscape::Back: break;
      }
      return true;
    }

  private:
    ModalStop& stop_;
    QDialog& box_;
  } filter(*this, box);
  const QPointer<QDialog> guard(&box);
  const Qt::WindowModality modality = box.windowModality();
  const bool showModal = box.testAttribute(Qt::WA_ShowModal);
  const Qt::WindowFlags flags = box.windowFlags();
  // A window of its own, not a dialog that goes with the window it opened over: the window manager would minimise
  // it with that window (the main window, a compose window), and the task would wait out of reach.
  box.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowCloseButtonHint);
  box.setWindowModality(Qt::NonModal);
  box.installEventFilter(&filter);
  box_ = &box;
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.setResult(QDialog::Rejected);
  // A menu left open in another window would run its command on a click while the box waits.
  while (QWidget* popup = QApplication::activePopupWidget())
    if (!popup->close()) break;
  box.show();
  box.raise();
  box.activateWindow();
  loop.exec(QEventLoop::DialogExec);
  box_ = nullptr;
  if (!guard) return QDialog::Rejected;
  box.removeEventFilter(&filter);
  box.hide();
  const int result = box.result();
  box.setWindowFlags(flags);
  box.setWindowModality(modality);
  box.setAttribute(Qt::WA_ShowModal, showModal);
  return result;
}

}  // namespace tv
