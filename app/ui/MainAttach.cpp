// The main window's attachment commands (decode, the pane, opening, properties) and the header pane dialog.
#include <QAction>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPointer>
#include <QTreeView>

#include "app/AttachVUnit.h"
#include "app/ui/FileProperties.h"
#include "app/ui/HeadSelectUnit.h"
#include "app/ui/MainUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/Files.h"
#include "platform/core/Process.h"
#include "platform/ui/Dialogs.h"
#include "widgets/ImgListView.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

void TTarvoVoskMainForm::SetupAttachments() {
  // Answers whether the program could be started, not how it ended. A ProcessError becomes false,
  // which the opener receives as the result of its Spawn; other exceptions pass through.
  OnSpawn = [](const std::vector<AnsiString>& argv) {
    try {
      // Let go at once: the child is reaped in the background when it ends.
      (void)tv::Spawn(argv);
      return true;
    } catch (const tv::ProcessError&) {
      return false;
    }
  };
  // Connects an action to a member without arguments; the lambda drops the checked flag that
  // triggered brings.
  auto on = [this](QAction* a, void (TTarvoVoskMainForm::*handler)()) {
    connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  on(ActionDecode, &TTarvoVoskMainForm::ActionDecodeExecute);
  on(AMessageAttach, &TTarvoVoskMainForm::ActionMailAttchShowExecute);
  on(ActionAttachOpen, &TTarvoVoskMainForm::ActionAttachOpenExecute);
  on(ActionSelOpen, &TTarvoVoskMainForm::ActionSelOpenExecute);
  on(ActionProperty, &TTarvoVoskMainForm::ActionPropertyExecute);
  on(ActionHeaderConfigShow, &TTarvoVoskMainForm::ActionHeaderConfigShowExecute);
  // A double click takes the same way as the Open action, with the same settings and questions.
  AttachView->OnDblClick = [this](TCustomImgListView*) { ActionAttachOpenExecute(); };
  OnOpenAttachment = [this](const AnsiString& path, const std::function<void()>& noProgram) {
    // Its verdict may come after the window is gone.
    return tv::OpenDocument(path, [alive = QPointer<TTarvoVoskMainForm>(this), noProgram] {
      if (alive && noProgram) noProgram();
    });
  };
}

void TTarvoVoskMainForm::ActionDecodeExecute() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  std::vector<AnsiString> files;
  // The file names are copied out of the list, since the decoder works on names in the folder and
  // not on row numbers.
  for (int r : rows) files.push_back(Store->List.Items[static_cast<std::size_t>(r)].FileName());
  // A message object of its own: the mail on show keeps its attachment fields.
  const std::vector<AnsiString> failed = DecodeMailAttachments(FRootDir, AppData->FolderDir(), files);
  // The flag is raised just round the clearing and lowered straight after, so later selection
  // changes by the user count again.
  FQuietSelection = true;
  ListView->selectionModel()->clearSelection();
  FQuietSelection = false;
  if (!failed.empty()) {
    AnsiString names;
    // Joins the names as "a, b": the separator is left out before the first. The status text stays
    // untouched when nothing failed.
    for (const AnsiString& f : failed) names += (names.empty() ? "" : ", ") + f;
    SetStatusText(0, Q8(u8"添付ファイルを書き込めませんでした: ") + tv::ToQ(names));
  }
}

void TTarvoVoskMainForm::ActionMailAttchShowExecute() {
  BodyView->hide();
  HeadView->hide();
  AttachView->show();
  // The mode is recorded together with the switch of panes, so that the stored mode and the
  // visible pane agree.
  AppData->SetViewMode(-1);
  ApplyAttachPaneSettings();
}

void TTarvoVoskMainForm::ShowAttachPane(const AnsiString& dir) {
  if (dir.empty())
    AttachView->CloseFolder();
  else
    AttachView->OpenFolder(dir);
  // The three actions need a folder in the pane, so they go on and off with dir. An empty dir both
  // closes the pane's folder and disables them.
  for (QAction* a : {ActionAttachOpen, ActionSelOpen, ActionProperty}) a->setEnabled(!dir.empty());
}

void TTarvoVoskMainForm::ApplyAttachPaneSettings() {
  // The order has to match settings.Types: switch 0 is bmp, switch 3 is txt and switch 7 is avi.
  // Moving an entry would tie a switch to another kind.
  static const TImageType kKinds[8] = {iitBmp, iitJpeg, iitExe, iitTxt, iitHtml, iitWmf, iitEml, iitAvi};
  const TAttachViewValues settings = ReadAttachPaneSettings(*AppData);
  // The pictures of the installed readers (PNG, GIF...) have no switch of their own: they show, as the pane's
  // design has it.
  TDispImage kinds{iitPlugin};
  for (std::size_t i = 0; i < 8; ++i)
    if (settings.Types[i]) kinds.Include(kKinds[i]);
  TViewImage& image = AttachView->ViewImage();
  image.DispImage = kinds;
  image.ImgUtil().SetGetType(static_cast<TGetType>(settings.GetType));
  image.SetImageWidth(settings.ImgWidth);
  image.SetImageHeight(settings.ImgHeight);
  // Comes last, once the kinds, the fetch type and the picture size are in place, so the items are
  // rebuilt with the new values.
  AttachView->RefreshItems();
}

namespace {

// Gives the attachment logic its window side: questions, starting programs and error boxes. The
// callbacks hold the form by reference, so the opener must not outlive it; the callers pass it as
// a temporary.
TAttachOpener Opener(TTarvoVoskMainForm& form) {
  TAttachOpener o;
  o.Ask = [&form](const AnsiString& question) {
    return tv::MessageBox(&form, tv::ToQ(question), Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtConfirmation,
                          tv::mbYes | tv::mbNo) == tv::mrYes;
  };
  o.OpenDocument = [&form](const AnsiString& path, const std::function<void()>& noProgram) {
    // With no hook set the answer is false, the same as a document that could not be opened.
    return form.OnOpenAttachment && form.OnOpenAttachment(path, noProgram);
  };
  o.Spawn = [&form](const std::vector<AnsiString>& argv) { return form.OnSpawn && form.OnSpawn(argv); };
  o.ShowError = [&form](const AnsiString& message) {
    (void)tv::MessageBox(&form, tv::ToQ(message), Q8(u8"TARVO☆VOSK"), tv::TMsgDlgType::mtError, tv::mbOK);
  };
  return o;
}

}  // namespace

void TTarvoVoskMainForm::ActionAttachOpenExecute() {
  auto* item = AttachView->GetItem(AttachView->ItemIndex());
  // Without a current item in the pane there is nothing to open and the command ends quietly.
  if (!item) return;
  // The settings are read again at each opening, so a change applies to the next attachment
  // without a restart.
  OpenAttachmentByAssociation(ReadAttachOpenSettings(*AppData), item->GetPath(), Opener(*this));
}

void TTarvoVoskMainForm::ActionSelOpenExecute() {
  auto* item = AttachView->GetItem(AttachView->ItemIndex());
  if (!item) return;
  // Differs from ActionAttachOpenExecute just in the function that picks the program: the
  // configured one here, the file's association there.
  OpenAttachmentAsConfigured(ReadAttachOpenSettings(*AppData), item->GetPath(), Opener(*this));
}

void TTarvoVoskMainForm::ActionPropertyExecute() {
  auto* item = AttachView->GetItem(AttachView->ItemIndex());
  // The form is passed along as the owner of the properties window.
  if (item) ShowFileProperties(item->GetPath(), this);
}

void TTarvoVoskMainForm::ActionHeaderConfigShowExecute() {
  THeadSelectForm form(*this);
  (void)tv::ShowModal(form);
}
