// The main window's send commands: F4 and F5 go to the send batch, whose hooks show here.
#include "app/AppData.h"
#include "app/MailReceiver.h"
#include "app/MailSender.h"
#include "app/ui/MainUnit.h"
#include "app/ui/SendListUnit.h"
#include "mail/QelPop3.h"
#include "mail/QelSmtp.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

#include <QAction>
#include <QTimer>

using tv::Q8;

void TTarvoVoskMainForm::SetupSender() {
  Sender = std::make_unique<TMailSender>(*AppData, *QelSmtp, *QelPop, *XorScrambler, *Receiver);
  Sender->OnStatusText = [this](const AnsiString& text) { SetStatusText(0, tv::ToQ(text)); };
  Sender->OnTransferActionsEnabled = [this](bool enabled) {
    for (QAction* a : {ActionMailSend, ActionMailReceve, ActionMailSendToReceve}) a->setEnabled(enabled);
  };
  Sender->OnPasswordQuery = [](AnsiString& password) {
    QString answer;
    const bool ok = tv::InputQuery(Q8(u8"送信パスワード入力"), Q8(u8"パスワードを入力してください"), answer, true);
    password = tv::FromQ(answer);
    return ok;
  };
  Sender->OnSelectOutbox = [this](const std::vector<TOutboxRow>& rows) { return ShowSendList(rows, this); };
  // Shown once the batch's handler has returned: the box must not hold a worker or the receive after F5.
  Sender->OnReport = [this](const AnsiString& text) {
    QTimer::singleShot(0, this, [text] { tv::MessageDlg(tv::ToQ(text), tv::TMsgDlgType::mtWarning, tv::mbOK); });
  };
  Sender->OnConfirmResend = [](const AnsiString& question) {
    return tv::MessageDlg(tv::ToQ(question), tv::TMsgDlgType::mtConfirmation, tv::mbYes | tv::mbNo) == tv::mrYes;
  };
  connect(ActionMailSend, &QAction::triggered, this, [this] { ActionMailSendExecute(); });
  connect(ActionMailSendToReceve, &QAction::triggered, this, [this] { ActionMailSendToReceveExecute(); });
}

void TTarvoVoskMainForm::ActionMailSendExecute() { Sender->ActionMailSendExecute(); }

void TTarvoVoskMainForm::ActionMailSendToReceveExecute() { Sender->ActionMailSendToReceveExecute(); }
