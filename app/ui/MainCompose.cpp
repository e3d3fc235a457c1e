// The main window's compose commands: each opens a modeless compose window in its mode.
#include <QAction>

#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/ui/CommandRunner.h"

void TTarvoVoskMainForm::ConnectComposeActions() {
  connect(ActionNewMail, &QAction::triggered, this, [this] { ActionNewMailExecute(); });
  connect(ActionMailReply, &QAction::triggered, this, [this] { ActionMailReplyExecute(); });
  connect(ActionMailReEdit, &QAction::triggered, this, [this] { ActionMailReEditExecute(); });
  connect(ActionMailFrom, &QAction::triggered, this, [this] { ActionMailFromExecute(); });
  connect(ActionMailTransport, &QAction::triggered, this, [this] { ActionMailTransportExecute(); });
}

void TTarvoVoskMainForm::ActionNewMailExecute() { OpenComposeWindow("/N"); }
void TTarvoVoskMainForm::ActionMailReplyExecute() { OpenComposeWindow("/R"); }
void TTarvoVoskMainForm::ActionMailReEditExecute() { OpenComposeWindow("/S"); }
void TTarvoVoskMainForm::ActionMailFromExecute() { OpenComposeWindow("/F"); }
void TTarvoVoskMainForm::ActionMailTransportExecute() { OpenComposeWindow("/T"); }

void TTarvoVoskMainForm::OpenComposeWindow(const AnsiString& mode) {
  ComposeMode = mode;
  (void)tv::RunCommand([this] {
    // A window whose source mail cannot be read is never shown: construction throws and frees it.
    auto* form = new TTarvoVoskWriteForm(
        this, TComposeParams{RootDir(), ComposeMode, AppData->UserName(), AppData->FolderDir(), AppData->MailFileName()});
    form->show();
  });
}
