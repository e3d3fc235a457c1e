// The compose window's commands: editing routed to the focused field, quoted paste, find, toggles, the
// external editor and the Tools and Macro submenus.
#include <algorithm>
#include <optional>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include "app/ui/RegisteredMenu.h"
#include "compose/ComposeCommands.h"
#include "compose/ComposeDialogs.h"
#include "compose/ReplacedCharacters.h"
#include "compose/ui/WriteUnit.h"
#include "platform/core/CodePage.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/EditorSupport.h"
#include "editor/widget/TextEditorEx.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "widgets/TextOpenDialog.h"

using tv::Q8;

namespace {

using W = TTarvoVoskWriteForm;

// Actions whose slot is one handler run through the command runner.
const std::pair<QAction* W::*, void (W::*)()> kHandlers[] = {
    {&W::AllClearAction, &W::AllClearActionExecute},
    {&W::CutAction, &W::CutActionExecute},
    {&W::CopyAction, &W::CopyActionExecute},
    {&W::PasteAction, &W::PasteActionExecute},
    {&W::QuotedPasteAction, &W::QuotedPasteActionExecute},
    {&W::UndoAction, &W::UndoActionExecute},
    {&W::RepeatAction, &W::RepeatActionExecute},
    {&W::ActionDelete, &W::ActionDeleteExecute},
    {&W::ActionSelectALL, &W::ActionSelectALLExecute},
    {&W::ActionDateTime, &W::ActionDateTimeExecute},
    {&W::ActionFindNext, &W::ActionFindNextExecute},
    {&W::ActionFindForward, &W::ActionFindForwardExecute},
    {&W::ActionReplyToShow, &W::ActionReplyToShowExecute},
    {&W::ActionWordWrap, &W::ActionWordWrapExecute},
    {&W::ExtEditAction, &W::ExtEditActionExecute},
    {&W::ExtLoadAction, &W::ExtLoadActionExecute},
    {&W::ActionMacroExecute, &W::ActionMacroExecuteExecute},
};

const QString kCaption = QStringLiteral("TARVO☆VOSK");

}  // namespace

void TTarvoVoskWriteForm::ConnectCommands() {
  for (const auto& [member, handler] : kHandlers)
    connect(this->*member, &QAction::triggered, this, tv::Command([this, handler = handler] { (this->*handler)(); }));
  connect(ActionToolConfig, &QAction::triggered, this, [this] { BuildToolMenus(); });

  // F3 and Shift+F3 decide their state when pressed: while the actions are disabled (nobody opened the find
  // submenu yet) a key of their own stands in, enables them when a search string is set, and searches.
  auto standIn = [this](QAction* action, void (W::*handler)()) {
    auto* key = new QShortcut(action->shortcut(), this);
    key->setContext(Qt::WindowShortcut);
    key->setEnabled(!action->isEnabled());
    connect(action, &QAction::enabledChanged, key, [key](bool on) { key->setEnabled(!on); });
    connect(key, &QShortcut::activated, this, tv::Command([this, handler] {
              if (TTextEditor->FindString().empty()) return;
              ActionFindNext->setEnabled(true);
              ActionFindForward->setEnabled(true);
              (this->*handler)();
            }));
    return key;
  };
  FFindNextKey = standIn(ActionFindNext, &W::ActionFindNextExecute);
  FFindPrevKey = standIn(ActionFindForward, &W::ActionFindForwardExecute);
  connect(MM_Find, &QMenu::aboutToShow, this, [this] {
    const bool on = !TTextEditor->FindString().empty();
    ActionFindNext->setEnabled(on);
    ActionFindForward->setEnabled(on);
  });

  // The macro items wait for the ones who run and edit macros.
  ActionMacroExecute->setEnabled(static_cast<bool>(FHooks.RunMacroFile));
  ActionMacroEdit->setEnabled(static_cast<bool>(FHooks.MacroEdit));
  // The editor is modal: this window stops being topmost while it is open.
  connect(ActionMacroEdit, &QAction::triggered, this, tv::Command([this] {
            if (FHooks.MacroEdit) RunDialog([this] { FHooks.MacroEdit(this); });
          }));
  MM_MacroConfig->setEnabled(static_cast<bool>(FHooks.MacroConfig));

  FExtTimer = new QTimer(this);
  FExtTimer->setInterval(10);
  connect(FExtTimer, &QTimer::timeout, this, [this] { (void)tv::RunCommand([this] { ExtEditPoll(); }); });
}

// ---- editing, routed to the focused field ----

void TTarvoVoskWriteForm::AllClearActionExecute() {
  if (focusWidget() != TTextEditor) return;
  if (tv::MessageBox(this, Q8(u8"全て消去していいですか？"), kCaption, tv::TMsgDlgType::mtWarning,
                     tv::mbYes | tv::mbNo) == tv::mrYes)
    TTextEditor->Clear();
}

void TTarvoVoskWriteForm::CutActionExecute() {
  QWidget* f = focusWidget();
  if (f == EDIT_TO) EDIT_TO->cut();
  if (f == EDIT_Subject) EDIT_Subject->cut();
  if (f == TTextEditor) TTextEditor->CutToClipboard();
}

void TTarvoVoskWriteForm::CopyActionExecute() {
  QWidget* f = focusWidget();
  if (f == EDIT_TO) EDIT_TO->copy();
  if (f == EDIT_Subject) EDIT_Subject->copy();
  if (f == TTextEditor && TTextEditor->Selected()) TTextEditor->CopyToClipboard();
}

void TTarvoVoskWriteForm::PasteActionExecute() {
  QWidget* f = focusWidget();
  if (f == EDIT_TO) EDIT_TO->Paste();
  if (f == EDIT_Subject) EDIT_Subject->Paste();
  if (f == TTextEditor) TTextEditor->PasteFromClipboard();
}

void TTarvoVoskWriteForm::QuotedPasteActionExecute() {
  if (focusWidget() != TTextEditor) return;
  TEditorClipboard& clipboard = static_cast<TTextEditorEdit&>(*TTextEditor).Clipboard();
  if (!clipboard.HasText() || !TTextEditor->ClipboardTextAccepted()) return;
  bool box = false;
  TStandInList standIns;
  const AnsiString text = clipboard.GetText(box, &standIns);
  // The clipboard keeps the quoted text afterwards, with what its "?" stand for.
  const AnsiString quoted = compose::QuoteText(text);
  clipboard.SetText(quoted, false, CarryStandIns(text, standIns, quoted));
  TTextEditor->PasteFromClipboard();
}

void TTarvoVoskWriteForm::UndoActionExecute() {
  if (focusWidget() == TTextEditor && TTextEditor->CanUndo()) TTextEditor->Undo();
}

void TTarvoVoskWriteForm::RepeatActionExecute() {
  if (focusWidget() == TTextEditor && TTextEditor->CanRedo()) TTextEditor->Redo();
}

void TTarvoVoskWriteForm::ActionDeleteExecute() {
  if (focusWidget() == TTextEditor && TTextEditor->Selected()) TTextEditor->ClearSelection();
}

void TTarvoVoskWriteForm::ActionSelectALLExecute() {
  if (focusWidget() == TTextEditor) TTextEditor->SelectAll();
}

void TTarvoVoskWriteForm::ActionDateTimeExecute() { TTextEditor->SetSelTextBuf(tv::DateTimeToStr(tv::Now())); }

// ---- find ----

void TTarvoVoskWriteForm::ClearNotFound() {
  // Only the search's own text goes: a hint or a transfer text there is not the search's to take.
  if (!FNotFoundText.isEmpty() && StatusText(0) == FNotFoundText) SetStatusText(0, QString());
  FNotFoundText.clear();
}

void TTarvoVoskWriteForm::ShowFindResult(bool found, const AnsiString& pattern) {
  if (found) {
    ClearNotFound();
  } else {
    FNotFoundText = tv::ToQ("\"" + pattern + "\" ") + Q8(u8"は見つかりませんでした");
    SetStatusText(0, FNotFoundText);
  }
  TTextEditor->ScrollCaret();
}

void TTarvoVoskWriteForm::ActionFindNextExecute() {
  const AnsiString pattern = TTextEditor->FindString();
  if (pattern.empty()) return;
  ShowFindResult(TTextEditor->FindNext(), pattern);
}

void TTarvoVoskWriteForm::ActionFindForwardExecute() {
  // Once: the editor's backward search already starts before the selected hit.
  const AnsiString pattern = TTextEditor->FindString();
  if (pattern.empty()) return;
  ShowFindResult(TTextEditor->FindPrev(), pattern);
}

// ---- toggles and inputs ----

void TTarvoVoskWriteForm::ActionReplyToShowExecute() {
  RunDialog([this] {
    QString value = tv::ToQ(FModel->ReplyTo);
    // Read and checked as the recipient fields are; a refused text comes back to be mended. The window keeps
    // it as CP932: what that cannot hold is named first, and No keeps the address it had.
    while (tv::InputQuery(Q8(u8"Reply-To設定"), Q8(u8"Reply-To フィールドに入れるアドレスを入力してください"), value)) {
      if (!tv::AgreeToStore(this, QStringLiteral("Reply-To"), QString(), value)) break;
      const AnsiString typed = tv::FromQ(value);
      const AnsiString refused = ReplyToRefusal(tv::ToWide(tv::kSystemCodePage, typed));
      if (refused.empty()) {
        FModel->ReplyTo = typed;
        break;
      }
      (void)tv::MessageBox(this, tv::ToQ(refused), kCaption, tv::TMsgDlgType::mtWarning, tv::mbOK);
    }
    SetStatusText(5, FModel->ReplyTo.empty() ? QString() : QStringLiteral("ReplyTo"));
  });
}

void TTarvoVoskWriteForm::ActionWordWrapExecute() {
  TTextEditor->SetWordWrap(ActionWordWrap->isChecked());
  FModel->AppData->WriteIniBool("Editor", "WordWrap", ActionWordWrap->isChecked());
}

// ---- external editor ----

AnsiString TTarvoVoskWriteForm::ExpandCommandMacros(const AnsiString& text) {
  return compose::ExpandCommandMacros(*FModel, text, [this](const AnsiString& file) { SaveWorkFile(file); });
}

void TTarvoVoskWriteForm::SaveWorkFile(const AnsiString& workFile) {
  TTextEditor->Lines().SaveToFile(workFile);
  FWorkFileWritten = TTextEditor->Lines().GetTextStr();
  FWorkFileStandIns = EditorStandIns();
  FWorkFileWrote = true;
}

void TTarvoVoskWriteForm::ExtEditActionExecute() {
  if (FExtEditor) return;
  const AnsiString exePath = FModel->AppData->ReadIniString("ExEditer", "ExePath", "");
  const AnsiString comdline = FModel->AppData->ReadIniString("ExEditer", "Comdline", "");
  if (exePath.empty()) {
    tv::MessageBox(this, Q8(u8"外部エディタが指定されていません"), kCaption, tv::TMsgDlgType::mtInformation, tv::mbOK);
    return;
  }
  if (!tv::FileExists(exePath)) {
    tv::MessageBox(this, Q8(u8"外部エディタのパスが不正です"), kCaption, tv::TMsgDlgType::mtInformation, tv::mbOK);
    return;
  }
  ApplyTopmost(false);
  setEnabled(false);
  // Anything that fails from here on gives the window back before its message.
  struct Enable {
    TTarvoVoskWriteForm* Form;
    bool Keep = false;
    ~Enable() {
      if (!Keep) Form->setEnabled(true);
    }
  } enable{this};
  FModel->EnsureMailFileName();
  const AnsiString workFile = compose::WorkFilePath(*FModel);
  SaveWorkFile(workFile);
  // The program path as one argument, never split at a blank; the work file as one argument.
  std::vector<AnsiString> argv{exePath, workFile};
  for (AnsiString& arg : tv::SplitArguments(comdline)) argv.push_back(std::move(arg));
  try {
    FExtEditor = std::make_unique<tv::ChildProcess>(tv::Spawn(argv));
  } catch (const tv::ProcessError&) {
    setEnabled(true);
    tv::MessageBox(this, Q8(u8"起動できません"), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  enable.Keep = true;
  FExtTimer->start();
}

void TTarvoVoskWriteForm::ExtEditPoll() {
  if (!FExtEditor || !FExtEditor->Wait(std::chrono::milliseconds(0))) return;
  FExtTimer->stop();
  FExtEditor.reset();
  setEnabled(true);
  raise();
  activateWindow();
  ActionStayOnTopExecute();
  ExtLoadActionExecute();
}

void TTarvoVoskWriteForm::ExtLoadActionExecute() {
  if (FModel->MailName.empty()) return;
  const AnsiString workFile = compose::WorkFilePath(*FModel);
  if (!tv::FileExists(workFile)) return;
  const std::optional<AnsiString> bytes = tv::ReadFileBytes(workFile);
  if (!bytes) throw EFOpenError("Cannot open file \"" + workFile + "\"");
  // A file this window did not write (left by an earlier window of the same mail) is taken for the body as it is.
  const AnsiString written = FWorkFileWrote ? FWorkFileWritten : GetEditorText();
  const TStandInList writtenStandIns = FWorkFileWrote ? FWorkFileStandIns : EditorStandIns();
  WideString wide = compose::WorkFileText(*bytes, written);
  // As a file load: NUL or 0x1A ends the text.
  if (const std::size_t end = std::min(wide.find(u'\0'), wide.find(u'\x1A')); end != WideString::npos) wide.resize(end);
  int dropped = 0;
  const QString text = WithoutControls(QString::fromStdU16String(wide), dropped);
  if (!TTextEditor->AcceptForeignText(text)) return;
  TTextEditor->TellControlsDropped(dropped);
  // Replaced as one edit, so that an undo brings back the text from before.
  TTextEditorScreenStrings& rows = *TTextEditor->ScreenStrings();
  TTextSplice splice;
  TStandInList own;
  const AnsiString ansi = NormalizeLineEnds(StandInText(text.toStdU16String(), own), &own);
  // The file holds a bare "?" for each character the body had lost: they keep standing for them.
  splice.StandIns = ReloadedStandIns(written, writtenStandIns, ansi, own);
  splice.To = rows.RowOffset(rows.Count());
  splice.Length = ansi.size();
  rows.UpdateText(0, rows.Count(), ansi, &splice);
  TTextEditor->SetRowCol(0, 0);
}

// ---- text the body cannot hold ----

bool TTarvoVoskWriteForm::AcceptLostCharacters(const QString& text) {
  return tv::AgreeToInsert(this, text, Q8(u8"本文"));
}

bool TTarvoVoskWriteForm::ConfirmLostCharacters() {
  return tv::AgreeToStore(this, Q8(u8"本文"), QString::fromStdU16String(FModel->StandingLost()));
}

void TTarvoVoskWriteForm::ShowOpeningLost() {
  if (FModel->OpeningLost.empty()) return;
  tv::MessageBox(this,
                 Q8(u8"元のメールの次の文字は本文 (Shift_JIS) に入れられず、「?」に置き換わりました。\n\n") +
                     tv::SpacedCharacters(QString::fromStdU16String(FModel->OpeningLost)) +
                     Q8(u8"\n\n保存や送信の前に、残っている「?」を確かめてください。"),
                 kCaption, tv::TMsgDlgType::mtWarning, tv::mbOK);
}

// ---- Tools and Macro submenus ----

void TTarvoVoskWriteForm::BuildToolMenus() {
  const tv::IniFile ini(FModel->AppData->IniFileName());
  BuildRegisteredItems(MM_ExtTool, ini, {"Tool", "WriteMenu", 3}, FActions,
                       [this](int n) { (void)tv::RunCommand([this, n] { ToolMenuClick(n); }); });
  BuildRegisteredItems(MM_Macro, ini, {"Macro", "WriteMenu", 4}, FActions,
                       [this](int n) { (void)tv::RunCommand([this, n] { MacroMenuClick(n); }); },
                       static_cast<bool>(FHooks.RunMacroFile));
}

void TTarvoVoskWriteForm::ToolMenuClick(int tag) {
  const AnsiString num = std::to_string(tag);
  const AnsiString file =
      tv::FromWindowsPath(ExpandCommandMacros(FModel->AppData->ReadIniString("Tool", "File" + num, "")));
  const AnsiString command = ExpandCommandMacros(FModel->AppData->ReadIniString("Tool", "Command" + num, ""));
  const AnsiString directory = tv::FromWindowsPath(FModel->AppData->ReadIniString("Tool", "Directory" + num, ""));
  if (!compose::StartTool(file, command, directory))
    tv::MessageBox(this, Q8(u8"起動できません"), QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
}

void TTarvoVoskWriteForm::MacroMenuClick(int tag) {
  if (!FHooks.RunMacroFile) return;
  const AnsiString file = tv::FromWindowsPath(
      ExpandCommandMacros(FModel->AppData->ReadIniString("Macro", "Source" + std::to_string(tag), "")));
  if (!tv::FileExists(file)) {
    tv::MessageBox(this, Q8(u8"実行できません\rファイルが削除・移動されたか、ファイル名が間違っています"),
                   QStringLiteral("err"), tv::TMsgDlgType::mtWarning, tv::mbOK);
    return;
  }
  FHooks.RunMacroFile(this, file);
}

void TTarvoVoskWriteForm::ActionMacroExecuteExecute() {
  if (!FHooks.RunMacroFile) return;
  TTextOpenDialog od(this);
  od.Filter = tv::Sjis(u8"ﾏｸﾛﾌｧｲﾙ (*.p2s)|*.p2s");
  od.InitialDir = FModel->AppData->MacroDir();
  if (od.Execute()) FHooks.RunMacroFile(this, od.FileName);
}
