// Openers of the list, tree, options and folder properties dialogs.
#include <QAction>

#include "app/ui/FolderPropUnit.h"
#include "app/ui/MainUnit.h"
#include "app/ui/SettingsForms.h"
#include "platform/ui/Dialogs.h"

// Opens four settings dialogs as modal windows from their menu actions. Each handler builds its
// form on the stack with a reference to the main window, so the form reaches the window directly
// and is gone when the handler returns. The actions must exist before they are connected, so
// CreateActions calls this after its table loop.
void TTarvoVoskMainForm::ConnectSettingsActions() {
  connect(ActionListConfigShow, &QAction::triggered, this, [this] { ActionListConfigShowExecute(); });
  connect(ActionTreeConfigShow, &QAction::triggered, this, [this] { ActionTreeConfigShowExecute(); });
  connect(ActionOptionShow, &QAction::triggered, this, [this] { ActionOptionShowExecute(); });
  connect(ActionFolderProperty, &QAction::triggered, this, [this] { ActionFolderPropertyExecute(); });
}

void TTarvoVoskMainForm::ActionListConfigShowExecute() {
  TListSetForm form(*this);
  tv::ShowModal(form);
}

void TTarvoVoskMainForm::ActionTreeConfigShowExecute() {
  TTreeSetForm form(*this);
  tv::ShowModal(form);
}

void TTarvoVoskMainForm::ActionOptionShowExecute() {
  TOptionSetForm form(*this);
  tv::ShowModal(form);
}

void TTarvoVoskMainForm::ActionFolderPropertyExecute() {
  TFolderPropForm form(*this);
  tv::ShowModal(form);
}
