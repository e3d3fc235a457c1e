// The compose window's address-book commands, under the window's dialog rule.
#include "app/AppData.h"
#include "compose/ui/AddressBookUnit.h"
#include "compose/ui/InputAddressUnit.h"
#include "compose/ui/WriteUnit.h"
#include "platform/ui/Dialogs.h"

void TTarvoVoskWriteForm::ActionAddressEditShowExecute() {
  RunDialog([this] {
    // The address book always shows the main window's current account, which may differ from this window's.
    const TAppData* main = MainAppData();
    TAddressBookForm form(this, main ? main->RootDir() : FModel->DataRoot,
                          main ? main->UserName() : FModel->AccountName);
    (void)tv::ShowModal(form);
  });
}

void TTarvoVoskWriteForm::ActionInputAddressExecute() {
  RunDialog([this] {
    TInputAddressForm form(this, *FModel);
    (void)tv::ShowModal(form);
    // The field shows the new text of the kind it shows.
    ShowFields();
  });
}
