// The main window's address-book commands: the address-book window (F7), the sender of the selected mail into
// a page, and the CSV import. The pages are written by the page store of the address book.
#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QThread>

#include "app/MailCommands.h"
#include "app/ui/MainUnit.h"
#include "compose/AddressBook.h"
#include "compose/ui/AddressBookUnit.h"
#include "compose/ui/SenderToUnit.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

void TTarvoVoskMainForm::SetupAddressCommands() {
  RegisterMainAppData(this, AppData.get());
  connect(ActionAddressEditShow, &QAction::triggered, this, tv::Command([this] { ActionAddressEditShowExecute(); }));
  connect(ActionSenderTo, &QAction::triggered, this, tv::Command([this] { ActionSenderToExecute(); }));
  connect(ActionAddressImport, &QAction::triggered, this, tv::Command([this] { ActionAddressImportExecute(); }));
  // The action's state is brought up to date when the list's menu opens. Between openings it may
  // lag behind the selection, so the command tests the selection itself.
  connect(ListPopup, &QMenu::aboutToShow, this, [this] { ActionSenderTo->setEnabled(!SelectedRows().empty()); });
}

void TTarvoVoskMainForm::ActionAddressEditShowExecute() {
  TAddressBookForm form(this, RootDir(), AppData->UserName());
  (void)tv::ShowModal(form);
}

void TTarvoVoskMainForm::ActionSenderToExecute() {
  const std::vector<int> rows = SelectedRows();
  // The code below takes rows.front(), which needs at least one row.
  if (rows.empty()) Abort();
  // FM may be in use by a decode further down a nested event loop: wait for it, but not for ever.
  for (int i = 0; Busy && i < 50; ++i) {
    QCoreApplication::processEvents();
    (void)tv::ProcessMessages();
    // Fifty rounds of 100 ms make about five seconds, plus the time the handled events take. The
    // loop ends early as soon as Busy is false.
    QThread::msleep(100);
  }
  if (Busy) Abort();
  const AnsiString path =
      AppData->FolderDir() + "/" + Store->List.Items[static_cast<std::size_t>(rows.front())].FileName();
  TSenderProposal sender;
  {
    // Marks FM as taken while the mail is loaded and read. The flag is set after the wait has
    // found it free.
    Busy = true;
    struct Clear {
      TTarvoVoskMainForm* Form;
      // Runs at the end of the block, also when loading or reading throws, so Busy cannot stay
      // set. FM is emptied before the flag falls. The block closes ahead of the dialog, which
      // leaves FM free while the user edits the proposal.
      ~Clear() {
        Form->FM->Clear();
        Form->Busy = false;
      }
    } clear{this};
    FM->LoadFromFile(path);
    // Read as a list, so that a name decoded to "Yamada, Taro" stays one name.
    sender = ProposeSender(FM->GetAddressList("From:"));
  }
  // The sender is a proposal: it is put into the dialog's fields, where the user can still change
  // it.
  TSenderToForm form(this, RootDir(), AppData->UserName());
  form.LE_NAME->setText(QString::fromStdU16String(sender.Name));
  form.LE_ADDRESS->setText(QString::fromStdU16String(sender.Addresses));
  (void)tv::ShowModal(form);
}

void TTarvoVoskMainForm::ActionAddressImportExecute() {
  QFileDialog OD(this, Q8(u8"アドレス帳のインポート"), tv::ToQ(RootDir()), Q8(u8"CSV ファイル (*.csv);;すべてのファイル (*)"));
  OD.setOption(QFileDialog::DontUseNativeDialog, true);
  OD.setFileMode(QFileDialog::ExistingFile);
  if (tv::ShowModal(OD) != QDialog::Accepted || OD.selectedFiles().isEmpty()) return;
  const QString chosen = OD.selectedFiles().front();
  const std::optional<AnsiString> csv = tv::ReadFileBytes(tv::FromSystemPath(chosen.toStdString()));
  // A file that cannot be read ends the command with an exception; one that is read but has an
  // unknown encoding gets a warning below. Nothing has been written in either case.
  if (!csv) throw Exception(tv::Sjis(u8"ファイルを読み込めません: ") + tv::FromQ(chosen));
  const TCsvAddressList list = ReadCsvAddressList(*csv);
  if (!list.Readable) {
    (void)tv::MessageBox(this,
                         QFileInfo(chosen).fileName() +
                             Q8(u8" は UTF-8 でも Shift-JIS (CP932) でもないため、インポートできません。"),
                         QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  bool substituted = false;
  // The page is named after the file without its last extension: "friends.old.csv" gives
  // "friends.old". substituted tells whether a character had no place in the code page.
  AnsiString name = tv::FromWide(tv::kSystemCodePage, QFileInfo(chosen).completeBaseName().toStdU16String(), &substituted);
  // A name with replaced characters is refused, as it would no longer be the one the user sees on
  // the file.
  if (substituted || !IsValidPageName(name)) {
    (void)tv::MessageBox(this, BadPageNameMessage(), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  const TAddressBookPages pages(RootDir() + "/" + AppData->UserName());
  // The lookup ignores case: a file "Friends.csv" meets an existing page "friends" and the user is
  // asked before it is replaced. Any answer but Yes leaves the page as it was.
  if (const std::optional<AnsiString> existing = pages.FindNoCase(name)) {
    if (tv::MessageBox(this, tv::ToQ(*existing) + Q8(u8" はすでにあります。置き換えますか?"), Q8(u8"TARVO☆VOSK"),
                       tv::TMsgDlgType::mtConfirmation, tv::mbYes | tv::mbNo) != tv::mrYes)
      return;
    // Keeps the spelling of the existing page, so that page is rewritten and no second one
    // differing in case appears beside it.
    name = *existing;
  }
  std::vector<AnsiString> lines;
  // The split yields string views, so the lines are copied into strings of their own for the
  // writer.
  for (const std::string_view line : SplitPageLines(list.Page)) lines.emplace_back(line);
  if (!pages.WriteLines(name, lines))
    throw Exception(tv::Sjis(u8"アドレス帳に書き込めません: ") + pages.PathOf(name));
  tv::ShowMessage(name + tv::Sjis(u8" をインポートしました"));
  // Reported after the success message, because the page has been written without these entries.
  // Their names follow the count, one to a line.
  if (!list.LeftOut.empty()) {
    QString names;
    for (const std::string& n : list.LeftOut) names += QStringLiteral("\n") + QString::fromStdString(n);
    (void)tv::MessageBox(this,
                         Q8(u8"次の %1 件は Shift-JIS (CP932) にない文字を含むため、インポートしていません:")
                                 .arg(list.LeftOut.size()) +
                             names,
                         Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtWarning, tv::mbOK);
  }
}
