// Message boxes, modal dialogs and input boxes. Every one goes through here so that tests can answer them
// from a script instead of a person.
#include "platform/ui/Dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/QtStrings.h"

namespace tv {

namespace {

DialogScript*& ActiveScript() {
  static DialogScript* script = nullptr;
  return script;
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
  if (DialogScript* script = DialogScript::Active()) {
    TDialogCall call{TDialogCall::dkMessage, caption, text, type, buttons, false, false};
    call.DefaultButton = defaultButton;
    int result = CancelResult(buttons);
    if (auto e = script->Take(); e && !e->IsInput) {
      result = e->Result;
      call.Answered = true;
    }
    script->Calls.push_back(call);
    return result;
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
  const int pressed = box.exec();
  for (const Map& m : kMap)
    if (pressed == m.Std) return m.Result;
  return CancelResult(buttons);
}

int ShowModal(QDialog& dialog) {
  if (DialogScript* script = DialogScript::Active()) {
    TDialogCall call{TDialogCall::dkModal, dialog.windowTitle(), {}, TMsgDlgType::mtCustom, 0, false, false};
    int result = mrCancel;
    if (auto e = script->Take(); e && !e->IsInput) {
      result = e->Fill ? e->Fill(dialog) : e->Result;
      call.Answered = true;
    }
    script->Calls.push_back(call);
    return result;
  }
  return dialog.exec();
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool masked) {
  if (DialogScript* script = DialogScript::Active()) {
    TDialogCall call{TDialogCall::dkInput, caption, prompt, TMsgDlgType::mtCustom, 0, masked, false};
    call.Value = value;
    bool ok = false;
    if (auto e = script->Take(); e && e->IsInput) {
      call.Answered = true;
      if (e->Text) {
        value = *e->Text;
        ok = true;
      }
    }
    script->Calls.push_back(call);
    return ok;
  }
  QInputDialog dialog(DefaultParent());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  dialog.setTextValue(value);  // shown selected, so typing replaces it
  FitCaption(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue();
  return true;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& def) {
  QString value = def;
  return InputQuery(caption, prompt, value) ? value : def;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& def, int maxLength) {
  if (DialogScript* script = DialogScript::Active()) {
    QString value = def;
    const bool ok = InputQuery(caption, prompt, value);
    script->Calls.back().MaxLength = maxLength;
    return ok ? value.left(maxLength) : def;
  }
  QInputDialog dialog(DefaultParent());
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setInputMode(QInputDialog::TextInput);
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(maxLength);
  dialog.setTextValue(def.left(maxLength));
  FitCaption(dialog);
  return dialog.exec() == QDialog::Accepted ? dialog.textValue() : def;
}

}  // namespace tv
