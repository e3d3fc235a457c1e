// The main window's event sounds: the player AppData plays through, and the sound settings command.
#include <QAction>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "app/ui/SoundSetUnit.h"
#include "platform/core/SoundPlayer.h"
#include "platform/ui/Dialogs.h"

void TTarvoVoskMainForm::SetupSounds() {
  EventSoundPlayer = std::make_unique<tv::SoundPlayer>();
  AppData->SetSoundPlayer(EventSoundPlayer.get());
  connect(ActionSoundConfigShow, &QAction::triggered, this, [this] { ActionSoundConfigShowExecute(); });
}

void TTarvoVoskMainForm::ActionSoundConfigShowExecute() {
  TSoundSetForm form(*AppData, EventSoundPlayer.get(), this);
  (void)tv::ShowModal(form);
}
