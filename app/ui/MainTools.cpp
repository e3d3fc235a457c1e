// The main window's About box, external tools and macro menus.
#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include "app/AppData.h"
#include "app/AppExecute.h"
#include "app/ui/MainUnit.h"
#include "app/ui/ToolUnit.h"
#include "app/ui/VarsionUnit.h"
#include "platform/core/Files.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MacroEntryPoints.h"
#include "platform/ui/QtStrings.h"
#include "platform/ui/RegisteredMenu.h"

using tv::Q8;

namespace {

// Entries of MM_Tool before the registered ones: the two commands and a separator.
constexpr int kToolFixed = 3;
// Entries of MM_Macro before the registered ones: three commands and a separator.
constexpr int kMacroFixed = 4;

}  // namespace

void TTarvoVoskMainForm::SetupToolsAndMacros() {
  connect(ActionOpenVersion, &QAction::triggered, this, tv::Command([this] { ActionOpenVersionExecute(); }));
  connect(ActionToolConfig, &QAction::triggered, this, tv::Command([this] { ActionToolConfigExecute(); }));
  connect(ActionToolExecute, &QAction::triggered, this, tv::Command([this] { ActionToolExecuteExecute(); }));
  connect(ActionMacroConfig, &QAction::triggered, this, tv::Command([this] { ActionMacroConfigExecute(); }));
  connect(ActionMacroEdit, &QAction::triggered, this, tv::Command([this] { ActionMacroEditExecute(); }));
  connect(ActionMacroExecute, &QAction::triggered, this, tv::Command([this] { ActionMacroExecuteExecute(); }));
  connect(MM_Tool, &QMenu::aboutToShow, this, [this] { MM_ToolClick(); });
  connect(MM_Macro, &QMenu::aboutToShow, this, [this] { MM_MacroClick(); });
  OnListSelectTools = [this] { (void)ExecuteEventTools("ListSelect"); };
  MM_ToolClick();
  MM_MacroClick();
  (void)ExecuteEventTools("StartUp");
}

int TTarvoVoskMainForm::ExecuteEventTools(const AnsiString& eventName) {
  TAppExecute execute(AppData->IniFileName());
  return execute.ExecuteEventTools(eventName, {AppData->UserName(), AppData->FolderDir(), AppData->MailFileName(),
                                               AppData->AttachName(), AppData->AttachDir()});
}

void TTarvoVoskMainForm::ActionOpenVersionExecute() {
  TVarsionForm form(this);
  (void)tv::ShowModal(form);
}

// ---- External tools ----

void TTarvoVoskMainForm::MM_ToolClick() {
  const tv::IniFile ini(AppData->IniFileName());
  tv::BuildRegisteredMenu(*MM_Tool, kToolFixed, tv::ReadRegisteredItems(ini, "Tool", "MainMenu"),
                          [this](int tag) { (void)tv::RunCommand([this, tag] { RunToolItem(tag); }); }, this);
}

void TTarvoVoskMainForm::RunToolItem(int tag) {
  (void)RunRegisteredTool(this, AppData->IniFileName(), tag, [this](const AnsiString& text) {
    AnsiString s = text;
    return AppData->ExpandPathMacros(s);
  });
}

void TTarvoVoskMainForm::ActionToolConfigExecute() {
  TToolListForm form(this, AppData->IniFileName());
  (void)tv::ShowModal(form);
  MM_ToolClick();
}

void TTarvoVoskMainForm::ActionToolExecuteExecute() {
  TToolExecuteForm form(this, AppData->IniFileName(), "Read", [this](const AnsiString& text) {
    AnsiString s = text;
    return AppData->ExpandPathMacros(s);
  });
  (void)tv::ShowModal(form);
}

// ---- Macros ----

void TTarvoVoskMainForm::MM_MacroClick() {
  const tv::MacroEntryPoints& entries = tv::MacroEntries();
  ActionMacroExecute->setEnabled(static_cast<bool>(entries.RunFile));
  ActionMacroConfig->setEnabled(static_cast<bool>(entries.ShowList));
  ActionMacroEdit->setEnabled(static_cast<bool>(entries.ShowEditor));
  const tv::IniFile ini(AppData->IniFileName());
  tv::BuildRegisteredMenu(*MM_Macro, kMacroFixed, tv::ReadRegisteredItems(ini, "Macro", "MainMenu"),
                          [this](int tag) { (void)tv::RunCommand([this, tag] { RunMacroItem(tag); }); }, this);
  // Without an interpreter the entries are listed but cannot run.
  if (!entries.RunFile)
    for (qsizetype i = kMacroFixed; i < MM_Macro->actions().size(); ++i) MM_Macro->actions()[i]->setEnabled(false);
}

void TTarvoVoskMainForm::RunMacroItem(int tag) {
  const tv::IniFile ini(AppData->IniFileName());
  AnsiString path = ini.ReadString("Macro", "Source" + std::to_string(tag), "");
  AppData->ExpandPathMacros(path);
  if (!tv::FileExists(path)) {
    (void)tv::MessageBox(this, Q8(u8"実行できません"), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  if (const auto& run = tv::MacroEntries().RunFile) run(this, path);
}

void TTarvoVoskMainForm::ActionMacroConfigExecute() {
  if (const auto& show = tv::MacroEntries().ShowList) show(this);
  MM_MacroClick();
}

void TTarvoVoskMainForm::ActionMacroEditExecute() {
  if (const auto& show = tv::MacroEntries().ShowEditor) show(this);
}

void TTarvoVoskMainForm::ActionMacroExecuteExecute() {
  QFileDialog OD(this);
  OD.setOption(QFileDialog::DontUseNativeDialog);
  OD.setFileMode(QFileDialog::ExistingFile);
  OD.setNameFilter(Q8(u8"ﾏｸﾛﾌｧｲﾙ (*.p2s)"));
  OD.setDirectory(QString::fromStdString(tv::ToSystemPath(RootDir())));
  if (tv::ShowModal(OD) != tv::mrOk || OD.selectedFiles().isEmpty()) return;
  if (const auto& run = tv::MacroEntries().RunFile)
    run(this, tv::FromSystemPath(OD.selectedFiles().first().toStdString()));
}
