// The main window's viewer settings: applying ViewSetting to the viewers and the dialog's command.
#include <QAction>

#include "app/AppData.h"
#include "app/ui/EditSettingsLoader.h"
#include "app/ui/MainUnit.h"
#include "app/ui/ViewSetUnit.h"
#include "platform/ui/Dialogs.h"

void TTarvoVoskMainForm::ConnectViewSettingsActions() {
  connect(ActionMesViewConfigShow, &QAction::triggered, this, [this] { ActionMesViewConfigShowExecute(); });
}

void TTarvoVoskMainForm::ApplyViewSettings() {
  const TEditSettingsLoader loader(*AppData);
  loader.LoadEditorSettings("ViewSetting", *BodyView, *MailF);
  loader.LoadEditorSettings("ViewSetting", *HeadView, *MailF);
  // The attachment pane on show takes its section at once too.
  if (AppData->ViewMode() == -1) ApplyAttachPaneSettings();
}

void TTarvoVoskMainForm::ActionMesViewConfigShowExecute() {
  TViewSetForm form(this, *AppData, [this] { ApplyViewSettings(); });
  tv::ShowModal(form);
}
