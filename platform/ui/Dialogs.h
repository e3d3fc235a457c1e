// Message boxes, modal dialogs and input boxes. Every one goes through here so that tests can answer them
// from a script instead of a person.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>

#include "platform/core/Strings.h"

class QDialog;
class QWidget;

namespace tv {

// Results of message boxes and modal dialogs (the Windows button identifiers).
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8, mbAbort = 16, mbRetry = 32, mbIgnore = 64 };
using TMsgDlgButtons = unsigned;

// A plain message with an OK button, captioned with the application title.
void ShowMessage(const AnsiString& text);
void ShowMessage(const QString& text);
// A message box with an icon and buttons; returns the pressed button's result (the box closed by its
// window button gives mrCancel, or mrNo/mrOk when there is no Cancel).
int MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgDlgType type,
               TMsgDlgButtons buttons);
// As MessageBox, with the button that Enter presses (one of buttons; 0 for the box's own choice).
int MessageBox(QWidget* parent, const QString& text, const QString& caption, TMsgDlgType type,
               TMsgDlgButtons buttons, TMsgDlgButtons defaultButton);
// As MessageBox, captioned with the application title.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
// Runs a dialog modally; returns its result (QDialog::Accepted = 1 = mrOk, Rejected = 0).
int ShowModal(QDialog& dialog);
// One-line input; false when cancelled (value unchanged). A masked box shows "*" for every character.
bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool masked = false);
// The entered text, or the default when cancelled.
[[nodiscard]] QString InputBox(const QString& caption, const QString& prompt, const QString& def);
// As InputBox, the edit field holding at most maxLength characters.
[[nodiscard]] QString InputBox(const QString& caption, const QString& prompt, const QString& def, int maxLength);

// Boxes and dialogs running through the functions above.
[[nodiscard]] std::size_t OpenBoxCount();
// Ends what runs in a loop of its own below the caller, so that the windows it belongs to may go: a running task's
// boxes stop the task (ModalStop), every box and dialog open through here is cancelled, innermost first, and open
// popup menus close. False when a dialog stays open (asked on its cancel, it was told to stay): nothing is run.
// Otherwise then() runs from the event loop once every box has returned to its caller.
bool CloseOpenBoxes(std::function<void()> then);

// ---- Scripted answers for tests --------------------------------------------------------------------------

struct TDialogCall {
  enum Kind { dkMessage, dkModal, dkInput };
  Kind What;
  QString Caption{};
  QString Text{};  // message text or input prompt
  TMsgDlgType Type = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons = 0;
  bool Masked = false;
  bool Answered = false;
  TMsgDlgButtons DefaultButton = 0;
  int MaxLength = 0;  // input boxes; 0 for no limit
  QString Value{};    // input boxes: the text they start with
};

// While one exists, no dialog is shown: each call takes the next answer in order and is recorded. A call with
// no answer left gets the cancelling result (Cancel, else No, else OK; an input box is cancelled).
class DialogScript {
public:
  DialogScript();
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  // A message box or modal dialog returns result.
  DialogScript& Answer(int result);
  // A modal dialog: fill sees the dialog (to set its fields) and returns the result.
  DialogScript& Answer(std::function<int(QDialog&)> fill);
  // An input box: the text typed and OK, or nullopt for Cancel.
  DialogScript& Input(std::optional<QString> text);
  // Any box: left with Esc or its frame's close button (a task's own box then asks whether to stop the task,
  // and that question takes the next answer).
  DialogScript& Escape();

  [[nodiscard]] std::size_t Pending() const { return answers_.size(); }
  std::vector<TDialogCall> Calls;

  // Used by the dialog functions.
  [[nodiscard]] static DialogScript* Active();
  struct Entry {
    int Result = mrOk;
    std::function<int(QDialog&)> Fill;
    bool IsInput = false;
    std::optional<QString> Text;
    bool IsEscape = false;
  };
  [[nodiscard]] std::optional<Entry> Take();

private:
  std::deque<Entry> answers_;
  DialogScript* previous_ = nullptr;
};

// A task that shows boxes and must stay easy to stop while one is up (a macro run). While one exists, the box
// that an OwnBox scope opens through here is the task's own: it is not modal, so that the task can let the stop
// commands and the close of the program's windows through while it holds back the rest of their input (Box()
// tells while it is up), and Esc on it or its frame's close button asks whether to stop the task (Yes stops
// it, No closes the box as Esc would, Cancel goes back to the box).
// Stop() stops the task from anywhere and closes its box as cancelled; a stopped task opens no more boxes.
class ModalStop {
public:
  ModalStop(QString caption, QString question, std::function<void()> onStop);
  ~ModalStop();
  ModalStop(const ModalStop&) = delete;
  ModalStop& operator=(const ModalStop&) = delete;

  void Stop();
  [[nodiscard]] bool Stopped() const noexcept { return stopped_; }
  // The task's own box while it is up, else null.
  [[nodiscard]] QDialog* Box() const;
  [[nodiscard]] static ModalStop* Active();

  // While one lives, the next box opened through here is the active task's own (boxes opened from inside
  // that one are not).
  class OwnBox {
  public:
    OwnBox() noexcept;
    ~OwnBox();
    OwnBox(const OwnBox&) = delete;
    OwnBox& operator=(const OwnBox&) = delete;

  private:
    ModalStop* stop_;
    bool wasArmed_ = false;
  };

  // Used by the dialog functions.
  enum class TEscape { Stop, Close, Back };
  [[nodiscard]] TEscape AskOnEscape(QWidget* box);
  // The task's box when the box about to open is its own (it then counts as open until Release), else null.
  [[nodiscard]] static ModalStop* Claim();
  void Release() noexcept;
  // Shows the claimed box without blocking the other windows (menus open in them are closed) and waits for its
  // result.
  [[nodiscard]] int Run(QDialog& box);

private:
  QString caption_, question_;
  std::function<void()> onStop_;
  ModalStop* previous_ = nullptr;
  bool armed_ = false, open_ = false, stopped_ = false;
  QPointer<QDialog> box_;
};

}  // namespace tv
