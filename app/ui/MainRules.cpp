// The main window's sorting and extraction commands: the rule dialog, F9 on the shown folder and the
// extraction dialog.
#include <QAction>
#include <QLabel>
#include <QTreeWidget>

#include "app/Furiwake.h"
#include "app/MailExtract.h"
#include "app/ui/FindUnit.h"
#include "app/ui/FuriwakeUnit.h"
#include "app/ui/MainUnit.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

void TTarvoVoskMainForm::SetupRuleCommands() {
  connect(ActionMailFileingRule, &QAction::triggered, this, tv::Command([this] { ActionMailFileingRuleExecute(); }));
  connect(ActionMailFileing, &QAction::triggered, this, tv::Command([this] { ActionMailFileingExecute(); }));
  connect(ActionMailGrep, &QAction::triggered, this, tv::Command([this] { ActionMailGrepExecute(); }));
}

// With no account chosen, Abort() leaves the command by an exception, so the dialog below is built
// with a real account name.
void TTarvoVoskMainForm::ActionMailFileingRuleExecute() {
  if (AppData->UserName().empty()) Abort();
  TFuriwakeForm form(*AppData, AppData->UserName(), this);
  (void)tv::ShowModal(form);
}

void TTarvoVoskMainForm::ActionMailFileingExecute() {
  const AnsiString account = AppData->UserName();
  const AnsiString folderDir = AppData->FolderDir();
  if (account.empty() || folderDir.empty()) Abort();
  if (!RequireMailFolder()) return;
  // Taken before the sort and kept as the fixed total: the progress text counts handled mails
  // against the rows on show at the start, for example "3 / 40".
  const int rows = static_cast<int>(Store->List.Items.size());
  const TProgress progress = ProgressReport(Q8(u8"振り分け中... "));
  const TSortResult result = SortFolderByRules(*AppData, account, folderDir, ReadFuriwakeReadedOnly(*AppData),
                                               [&](int handled) { progress(handled, rows); });
  // Without a rule file the command stops after the message, so the folder on show is not read
  // again and its selection and panes stay.
  if (result.NoRuleFile) {
    (void)tv::MessageBox(this, Q8(u8"振り分け設定ファイルがありません"), Q8(u8"TARVO☆VOSK"),
                         tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  // The sort works on the folder's files, so the list is read again from them. The folders named
  // in the result get new counts afterwards.
  OpenSelectedFolder();
  RefreshFolderCounts(result.Targets);
  // The sort's last progress text still stands here, because OpenSelectedFolder clears panel 0
  // only when the opening itself reported progress.
  SetStatusText(0, QString());
  SetStatusText(3, QString());
}

void TTarvoVoskMainForm::ActionMailGrepExecute() {
  // Both an account and an open folder are needed, since the dialog takes the two as its starting
  // place.
  if (AppData->UserName().empty() || AppData->FolderDir().empty()) Abort();
  if (!RequireMailFolder()) return;
  TFindForm form(*AppData, AppData->UserName(), AppData->FolderDir(), this);
  form.OnProgress = ProgressReport(Q8(u8"抽出中... "));
  if (tv::ShowModal(form) != QDialog::Accepted) return;
  SetStatusText(0, QString());
  // The extracted mails left the folder: rows kept for them would show empty panes.
  OpenSelectedFolder();
  // The search folder gained them; the trash, the earlier results.
  const AnsiString& account = AppData->UserName();
  RefreshFolderCounts({AccountSearchDir(FRootDir, account), AccountTrashDir(FRootDir, account)});
}
