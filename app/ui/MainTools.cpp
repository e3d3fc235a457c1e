// The main window's external tools and macro menus: event tools, the generated menu entries and their
// commands, the macro commands (through the macro language's entry points), and the About box.
#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include "app/AppData.h"
#include "app/AppExecute.h"
#include "app/ui/MacroEntryPoints.h"
#include "app/ui/MainUnit.h"
#include "app/ui/RegisteredMenu.h"
#include "app/ui/ToolUnit.h"
#include "app/ui/VarsionUnit.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

// The table is built at the first call, whichever caller comes first, so registration does not
// depend on the start order of other statics. Its functions stay empty until something registers
// them, and callers test them before use.
TMacroEntryPoints& MacroEntryPoints() {
  static TMacroEntryPoints entryPoints;
  return entryPoints;
}

namespace {

// Entries at the top of the submenus that the builders keep: the commands and a separator.
constexpr int kFixedToolEntries = 3;
// Three commands and the separator that CreateMenus puts into MM_Macro; MM_Tool has two commands
// and a separator, hence 3. A command added to either menu there needs its count raised here as
// well.
constexpr int kFixedMacroEntries = 4;

}  // namespace

// Both submenus are rebuilt at each opening and built once here, so the generated entries exist
// before a menu is first opened. The StartUp tools run last, after the list selection hook is set.
void TTarvoVoskMainForm::ToolsFormCreate() {
  connect(MM_Tool, &QMenu::aboutToShow, this, [this] { MM_ToolClick(); });
  connect(MM_Macro, &QMenu::aboutToShow, this, [this] { MM_MacroClick(); });
  connect(ActionMacroConfig, &QAction::triggered, this, [this] { ActionMacroConfigExecute(); });
  connect(ActionMacroEdit, &QAction::triggered, this, [this] { ActionMacroEditExecute(); });
  connect(ActionMacroExecute, &QAction::triggered, this, [this] { ActionMacroExecuteExecute(); });
  connect(ActionOpenVersion, &QAction::triggered, this, [this] { ActionOpenVersionExecute(); });
  connect(ActionToolConfig, &QAction::triggered, this, [this] { ActionToolConfigExecute(); });
  connect(ActionToolExecute, &QAction::triggered, this, [this] { ActionToolExecuteExecute(); });
  OnListSelectTools = [this] { RunEventTools("ListSelect"); };
  MM_ToolClick();
  MM_MacroClick();
  RunEventTools("StartUp");
}

// The context is put together at the moment of the event, so the tools get the account, folder and
// mail that are current then.
void TTarvoVoskMainForm::RunEventTools(const AnsiString& eventName) {
  TAppExecute exec(AppData->IniFileName(), ExecutablePath());
  const TToolContext context{AppData->UserName(), AppData->FolderDir(), AppData->MailFileName(), AppData->AttachName(),
                             AppData->AttachDir()};
  (void)exec.ExecuteEventTools(eventName, context);
}

void TTarvoVoskMainForm::MM_ToolClick() {
  BuildRegisteredItems(MM_Tool, tv::IniFile(AppData->IniFileName()), {"Tool", "MainMenu", kFixedToolEntries},
                       Actions(), [this](int tag) { RunToolItem(tag); });
}

// The tag is the number at the end of the settings keys: tag 3 reads File3, Command3 and
// Directory3. They are read at the click, so the entry runs what the file holds now, not what it
// held when the menu was built.
void TTarvoVoskMainForm::RunToolItem(int tag) {
  const tv::IniFile ini(AppData->IniFileName());
  const AnsiString n = std::to_string(tag);
  AnsiString program = ini.ReadString("Tool", "File" + n, "");
  program = tv::FromWindowsPath(AppData->ExpandPathMacros(program));
  const std::vector<AnsiString> arguments = ToolArguments(ini.ReadString("Tool", "Command" + n, ""), [this](AnsiString a) {
    return AppData->ExpandPathMacros(a);
  });
  const AnsiString directory = tv::FromWindowsPath(ini.ReadString("Tool", "Directory" + n, ""));
  if (!StartTool(program, arguments, directory))
    tv::MessageBox(this, Q8(u8"起動できません"), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
}

void TTarvoVoskMainForm::MM_MacroClick() {
  const TMacroEntryPoints& macros = MacroEntryPoints();
  // During a run the entries stay as they are, switched off by the run (one of them may be the one running).
  if (macros.Running && macros.Running()) return;
  // An empty function converts to false, so a command whose entry point nobody registered is
  // greyed out rather than called.
  ActionMacroExecute->setEnabled(static_cast<bool>(macros.Execute));
  ActionMacroConfig->setEnabled(static_cast<bool>(macros.ShowList));
  ActionMacroEdit->setEnabled(static_cast<bool>(macros.ShowEditor));
  BuildRegisteredItems(MM_Macro, tv::IniFile(AppData->IniFileName()), {"Macro", "MainMenu", kFixedMacroEntries},
                       Actions(), [this](int tag) { RunMacroItem(tag); }, static_cast<bool>(macros.Execute));
}

// The path is looked up again at the click. One message covers the three ways this can fail: no
// registered interpreter, no Source key for the tag, and a file that is gone.
void TTarvoVoskMainForm::RunMacroItem(int tag) {
  const TMacroEntryPoints& macros = MacroEntryPoints();
  AnsiString path = tv::IniFile(AppData->IniFileName()).ReadString("Macro", "Source" + std::to_string(tag), "");
  path = tv::FromWindowsPath(AppData->ExpandPathMacros(path));
  if (!macros.Execute || path.empty() || !tv::FileExists(path)) {
    tv::MessageBox(this, Q8(u8"実行できません"), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  RunMacro(path);
}

// Needs a registered Execute, which both callers check first. EAbort ends the run silently and its
// clause stands first, because clauses are tried in order and in the VCL's hierarchy EAbort is
// itself an Exception.
void TTarvoVoskMainForm::RunMacro(const AnsiString& fileName) {
  // The binding is created and freed inside; a failure that escapes it is shown, as for any command.
  try {
    MacroEntryPoints().Execute(this, fileName);
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    tv::MessageDlg(tv::ToQ(e.Message), tv::TMsgDlgType::mtError, tv::mbOK);
  } catch (const std::exception& e) {
    tv::MessageDlg(QString::fromLocal8Bit(e.what()), tv::TMsgDlgType::mtError, tv::mbOK);
  }
}

// The dialog may change the registered macros, so the submenu is built again at once instead of
// waiting for its next opening.
void TTarvoVoskMainForm::ActionMacroConfigExecute() {
  if (const auto& show = MacroEntryPoints().ShowList) show(this);
  MM_MacroClick();
}

void TTarvoVoskMainForm::ActionMacroEditExecute() {
  if (const auto& show = MacroEntryPoints().ShowEditor) show(this);
}

void TTarvoVoskMainForm::ActionMacroExecuteExecute() {
  const TMacroEntryPoints& macros = MacroEntryPoints();
  // Checked before the file dialog, so nobody is asked for a file that could not be run.
  if (!macros.Execute) return;
  AnsiString file;
  {
    // Gone before the run: its pop-ups (the name completer) would keep the keyboard while the macro runs.
    QFileDialog OD(this);
    OD.setObjectName(QStringLiteral("OD"));
    OD.setOption(QFileDialog::DontUseNativeDialog);
    OD.setAcceptMode(QFileDialog::AcceptOpen);
    OD.setFileMode(QFileDialog::ExistingFile);
    OD.setNameFilter(Q8(u8"ﾏｸﾛﾌｧｲﾙ (*.p2s)"));
    OD.setDirectory(QString::fromStdString(tv::ToSystemPath(AppData->MacroDir())));
    if (tv::ShowModal(OD) != tv::mrOk || OD.selectedFiles().isEmpty()) return;
    file = tv::FromSystemPath(OD.selectedFiles().first().toStdString());
  }
  RunMacro(file);
}

void TTarvoVoskMainForm::ActionOpenVersionExecute() {
  TVarsionForm form(this);
  (void)tv::ShowModal(form);
}

// The inner block destroys the dialog before the submenu is built again from the settings file.
void TTarvoVoskMainForm::ActionToolConfigExecute() {
  {
    TToolListForm form(*AppData, this);
    (void)tv::ShowModal(form);
  }
  MM_ToolClick();
}

void TTarvoVoskMainForm::ActionToolExecuteExecute() {
  TToolExecuteForm form(*AppData, "Read", [this](AnsiString text) { return AppData->ExpandPathMacros(text); }, this);
  (void)tv::ShowModal(form);
}
