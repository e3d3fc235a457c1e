// The main window's compose commands: each opens a modeless compose window in its mode.
#include <QAction>

#include "app/MailCommands.h"
#include "app/ui/MailListModel.h"
#include "app/ui/MainUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/QtStrings.h"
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

void TTarvoVoskMainForm::ActionMailReplyExecute() {
  if (!SelectComposeSource()) return;
  // The reply mark is on disk before the window exists, whether or not the reply is sent.
  const int row = SelectedRows().front();
  if (MarkMailReplied(*Store, row)) {
    ListModel->RowChanged(row);
    ShowCounts();
  } else {
    SetStatusText(0, tv::ToQ(tv::Sjis(u8"返信済みにできませんでした: ") + AppData->MailFileName()));
  }
  OpenComposeWindow("/R");
}

void TTarvoVoskMainForm::ActionMailReEditExecute() {
  if (SelectComposeSource()) OpenComposeWindow("/S");
}

void TTarvoVoskMainForm::ActionMailFromExecute() {
  if (SelectComposeSource()) OpenComposeWindow("/F");
}

void TTarvoVoskMainForm::ActionMailTransportExecute() {
  if (SelectComposeSource()) OpenComposeWindow("/T");
}

bool TTarvoVoskMainForm::SelectComposeSource() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return false;
  const AnsiString& file = Store->List.Items[static_cast<std::size_t>(rows.front())].FileName();
  if (!IsPlainFileName(file) || !tv::FileExists(AppData->FolderDir() + "/" + file)) return false;
  AppData->SetMailFileName(file);
  return true;
}

void TTarvoVoskMainForm::OpenComposeWindow(const AnsiString& mode) {
  ComposeMode = mode;
  (void)tv::RunCommand([this] {
    // A window whose source mail cannot be read is never shown: construction throws and frees it.
    auto* form = new TTarvoVoskWriteForm(
        this, TComposeParams{RootDir(), ComposeMode, AppData->UserName(), AppData->FolderDir(), AppData->MailFileName()},
        WriteFormHooks());
    form->show();
  });
}
