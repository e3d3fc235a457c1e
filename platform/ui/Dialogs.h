// Message boxes, modal dialogs and input boxes. Every one goes through here so that tests can answer them
// from a script instead of a person.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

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

// ---- Scripted answers for tests --------------------------------------------------------------------------

struct TDialogCall {
  enum Kind { dkMessage, dkModal, dkInput };
  Kind What;
  QString Caption;
  QString Text;  // message text or input prompt
  TMsgDlgType Type = TMsgDlgType::mtCustom;
  TMsgDlgButtons Buttons = 0;
  bool Masked = false;
  bool Answered = false;
  TMsgDlgButtons DefaultButton = 0;
  int MaxLength = 0;  // input boxes; 0 for no limit
  QString Value;      // input boxes: the text they start with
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

  [[nodiscard]] std::size_t Pending() const { return answers_.size(); }
  std::vector<TDialogCall> Calls;

  // Used by the dialog functions.
  [[nodiscard]] static DialogScript* Active();
  struct Entry {
    int Result = mrOk;
    std::function<int(QDialog&)> Fill;
    bool IsInput = false;
    std::optional<QString> Text;
  };
  [[nodiscard]] std::optional<Entry> Take();

private:
  std::deque<Entry> answers_;
  DialogScript* previous_ = nullptr;
};

}  // namespace tv
