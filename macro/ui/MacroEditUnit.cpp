/*
 * Runs a modal window in which one macro source is opened, edited and saved. The constructor
 * builds actions, menus and the editor, connects them and ends in FormCreate, which names an
 * untitled macro and applies the stored display settings. Opening decodes the file's bytes into
 * text and keeps its encoding, line break and replaced characters in fields, from which WriteText
 * later rebuilds the bytes. An empty MacroPath means that the text has no file yet. The editor's
 * Modified flag decides whether closing or opening asks about saving, so it is cleared only after
 * a write or load has succeeded.
 */
#include "macro/ui/MacroEditUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/AppData.h"
#include "app/EditSettings.h"
#include "app/ui/VarsionUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/ui/MacroEditSetUnit.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/CharacterQuestions.h"
#include "platform/ui/CommandRunner.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

namespace {

const char8_t* const kTitlePrefix = u8"TARVO☆VOSK　- ";
const char8_t* const kNewMacro = u8"新規マクロ";
const char8_t* const kCaption = u8"TARVO☆VOSK";

// The action is a child of owner and is also added to it, because a window shortcut works only for
// an action that belongs to some widget of that window. An empty keys string leaves the action
// without a shortcut.
QAction* MakeAction(QWidget* owner, const char8_t* caption, const char8_t* hint, const char* keys) {
  auto* action = new QAction(Q8(caption), owner);
  action->setStatusTip(Q8(hint));
  action->setToolTip(Q8(hint));
  if (*keys) {
    action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    action->setShortcutContext(Qt::WindowShortcut);
  }
  owner->addAction(action);
  return action;
}

// Replaces just the bold, italic and underline bits of old and carries its other bits over. With
// old holding underline and an entry that is only bold, the underline bit is masked out and the
// bold bit set.
TFontStyles StyleOf(const TColorEntry& e, TFontStyles old) {
  constexpr TFontStyles kEntryStyles = static_cast<TFontStyles>(fsBold | fsItalic | fsUnderline);
  return static_cast<TFontStyles>((old & ~kEntryStyles) | (e.Bold ? fsBold : 0) | (e.Italic ? fsItalic : 0) |
                                  (e.Underline ? fsUnderline : 0));
}

// The style is merged into the target's present one, so style bits that an entry cannot express
// survive a reload of the settings.
void ApplyColor(THighlighterColor& target, const TColorEntry& e) {
  target.SetColor(e.Color);
  target.SetStyle(StyleOf(e, target.Style()));
  target.SetBkColor(e.BkColor);
}

}  // namespace

const std::vector<const char*>& MacroKeyWords() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<const char*> words{"and",  "begin", "case", "div",    "do",   "downto", "else",  "end",
                                              "for",  "if",    "mod",  "not",    "of",   "or",     "repeat", "shl",
                                              "shr",  "string", "then", "to",    "until", "var",   "while", "xor"};
  return words;
}

// MacroDir is still empty while this runs, since ShowMacroEditor sets it afterwards; nothing here
// may depend on it. The widgets have to exist before the connections, and both before FormCreate
// at the end.
TMacroEditForm::TMacroEditForm(QWidget* owner, const AnsiString& iniFileName) : QDialog(owner), FIniFileName(iniFileName) {
  setObjectName("MacroEditForm");
  setWindowTitle(Q8(u8"マクロ編集"));
  resize(458, 373);
  ActionOpenFile = MakeAction(this, u8"ファイルを開く (&O)...", u8"ファイルを開きます", "Ctrl+O");
  ActionFileSave = MakeAction(this, u8"名前を付けて保存 (&S)", u8"ファイルに保存します", "Ctrl+S");
  ActionCut = MakeAction(this, u8"切り取り (&X)", u8"選択文字を切り取ります", "Ctrl+X");
  ActionCopy = MakeAction(this, u8"コピー (&C)", u8"選択範囲をコピーします", "Ctrl+C");
  ActionPaste = MakeAction(this, u8"貼り付け (&P)", u8"カーソル位置に貼り付けます", "Ctrl+V");

  MainMenu = new QMenuBar(this);
  QMenu* file = MainMenu->addMenu(Q8(u8"ﾌｧｲﾙ (&F)"));
  file->addActions({ActionOpenFile, ActionFileSave});
  QMenu* edit = MainMenu->addMenu(Q8(u8"編集 (&E)"));
  edit->addActions({ActionCut, ActionCopy, ActionPaste});
  QMenu* config = MainMenu->addMenu(Q8(u8"設定 (&C)"));
  // Actions made by a menu are owned by that menu, which is itself below this window, so the
  // recursive findChildren further down reaches them too.
  C2 = config->addAction(Q8(u8"設定 (&C)"));
  QMenu* help = MainMenu->addMenu(Q8(u8"ﾍﾙﾌﾟ　(&H)"));
  Help1 = help->addAction(Q8(u8"ヘルプ (&H)"));
  MacroHelp1 = help->addAction(Q8(u8"マクロヘルプ (&P)"));
  MacroHelp1->setShortcut(QKeySequence(Qt::Key_F1));
  MacroHelp1->setShortcutContext(Qt::WindowShortcut);
  // Adding the action to the window as well ties F1 to the window and not just to the menu that
  // shows the entry.
  addAction(MacroHelp1);
  help->addSeparator();
  About1 = help->addAction(Q8(u8"バージョン情報 (&V)"));

  ToolBar = new QToolBar(this);
  ToolBar->addActions({ActionOpenFile, ActionFileSave});
  ToolBar->addSeparator();
  ToolBar->addActions({ActionCut, ActionCopy, ActionPaste});

  TTextEditor = new TTextEditorEx(this);
  TTextEditor->setObjectName("TTextEditor");
  PopupMenu = new QMenu(this);
  PopupMenu->addActions({ActionCopy, ActionCut, ActionPaste});
  TTextEditor->SetPopupMenu(PopupMenu);

  auto* status = new QStatusBar(this);
  // The labels start without a parent; addWidget hands them to the status bar, which then owns
  // them. The first shows action hints, the second the caret position.
  StatusPanel0 = new QLabel;
  StatusPanel0->setFixedWidth(200);
  StatusPanel1 = new QLabel;
  StatusPanel1->setMinimumWidth(50);
  status->addWidget(StatusPanel0);
  status->addWidget(StatusPanel1, 1);
  status->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(MainMenu);
  layout->addWidget(ToolBar);
  layout->addWidget(TTextEditor, 1);
  layout->addWidget(status);

  // The editor set for the macro language.
  TTextEditorViewInfo& view = TTextEditor->View();
  view.SetCommenter("//");
  view.SetQuotation("'");
  view.SetHexPrefix("$");
  view.SetControlCode(true);
  view.SetMail(true);
  view.SetUrl(true);
  // The highlighter gets its words as a sorted list, so the order in MacroKeyWords does not
  // matter.
  TSortedStringList words;
  for (const char* w : MacroKeyWords()) words.Add(w);
  view.Highlighter().SetReserveWordList(words);
  TTextEditor->Ruler().SetVisible(true);
  TTextEditor->Ruler().SetGaugeRange(10);
  TTextEditor->Leftbar().SetVisible(true);
  TTextEditor->Leftbar().SetShowNumberMode(nmRow);
  TTextEditor->Leftbar().SetColumn(3);
  TTextEditor->Imagebar().SetVisible(true);
  // Items(0) needs an entry, so one is added when the editor starts with none; an existing first
  // line is reused.
  if (TTextEditor->VerticalLines().Count() == 0) TTextEditor->VerticalLines().Add();
  TTextEditor->VerticalLines().Items(0).SetPosition(74);
  TTextEditor->VerticalLines().Items(0).SetVisible(true);
  TTextEditor->SetWordWrap(false);
  TTextEditor->WrapOption().SetWrapByte(80);
  TTextEditor->SetUndoListMax(64);
  // In a dialog Enter normally presses the default button and Tab moves the focus; the editor has
  // to ask for both keys to receive them as text.
  TTextEditor->WantReturns = true;
  TTextEditor->WantTabs = true;
  // Pasted or dropped text: what the rows cannot keep is named before it turns into "?" or a look-alike.
  TTextEditor->OnLossyText = [this](const QString& text) { return tv::AgreeToInsert(this, text, Q8(u8"マクロ")); };
  TTextEditor->OnChange = [this](void*) { TTextEditorChange(); };
  TTextEditor->OnCaretMoved = [this](void*) { TTextEditorCaretMoved(); };

  // Runs after the menus and the toolbar are filled, because an action added later would get no
  // hint. An action without a status tip, such as C2, empties the panel when hovered, so no old
  // hint stays behind.
  for (QAction* a : findChildren<QAction*>())
    connect(a, &QAction::hovered, this, [this, a] { StatusPanel0->setText(a->statusTip()); });
  // Opening and saving report failure by throwing, and Qt does not support exceptions that leave a
  // slot. The handlers are therefore connected through tv::Command, and a new one that can throw
  // needs the same.
  connect(ActionOpenFile, &QAction::triggered, this, tv::Command([this] { ActionOpenFileExecute(); }));
  connect(ActionFileSave, &QAction::triggered, this, tv::Command([this] { ActionFileSaveExecute(); }));
  connect(ActionCut, &QAction::triggered, this, tv::Command([this] { ActionCutExecute(); }));
  connect(ActionCopy, &QAction::triggered, this, tv::Command([this] { ActionCopyExecute(); }));
  connect(ActionPaste, &QAction::triggered, this, tv::Command([this] { ActionPasteExecute(); }));
  connect(C2, &QAction::triggered, this, tv::Command([this] { C2Click(); }));
  connect(Help1, &QAction::triggered, this, tv::Command([this] { Help1Click(); }));
  connect(MacroHelp1, &QAction::triggered, this, tv::Command([this] { MacroHelp1Click(); }));
  connect(About1, &QAction::triggered, this, tv::Command([this] { About1Click(); }));
  // Comes last because it writes to StatusPanel1 and configures TTextEditor, both created above.
  FormCreate();
}

// Sets up the state of an untitled macro. FEncoding and FLineBreak keep their initial values,
// CP932 and CR LF, so a macro that was never loaded from a file is saved that way.
void TMacroEditForm::FormCreate() {
  StatusPanel1->setText(Q8(u8"1行 : 1桁"));
  MacroName = tv::FromQ(Q8(kNewMacro));
  MacroPath.clear();
  SetTitle(false);
  ApplyEditorSettings();
}

// Shows MacroName, not the path, and appends " *" for unsaved changes. Callers change MacroName
// first, as the title is built from it at the time of the call.
void TMacroEditForm::SetTitle(bool modified) {
  setWindowTitle(Q8(kTitlePrefix) + tv::ToQ(MacroName) + (modified ? QStringLiteral(" *") : QString()));
}

// Reads the whole section anew on each call, at start and again after the settings dialog, and
// pushes the values into the editor. It keeps nothing itself, so a new setting needs a line here
// to take effect.
void TMacroEditForm::ApplyEditorSettings() {
  const tv::IniFile ini(FIniFileName);
  const char* s = "MacroEditor";
  TTextEditorEx& e = *TTextEditor;
  e.Marks().RetMark.SetVisible(ini.ReadBool(s, "Kaigyo", false));
  e.Marks().EofMark.SetVisible(ini.ReadBool(s, "EOF", false));
  e.ExMarks().DBSpaceMark.SetVisible(ini.ReadBool(s, "DBSpace", false));
  e.ExMarks().SpaceMark.SetVisible(ini.ReadBool(s, "Space", false));
  e.ExMarks().TabMark.SetVisible(ini.ReadBool(s, "ShowTAB", false));
  e.Marks().Underline.SetVisible(ini.ReadBool(s, "ULine", false));
  e.Margin().SetTop(ini.ReadInteger(s, "TopMargin", 0));
  e.Margin().SetLeft(ini.ReadInteger(s, "LeftMargin", 0));
  e.Margin().SetCharacter(ini.ReadInteger(s, "CharaMargin", 0));
  e.Margin().SetLine(ini.ReadInteger(s, "LineMargin", 0));
  // The stored number is an index into this table, so the order of the entries is part of the file
  // format. A number outside 0 to 3 leaves the editor's present scroll bars alone.
  static const TScrollStyle kScroll[] = {ssNone, ssHorizontal, ssVertical, ssBoth};
  if (const int v = ini.ReadInteger(s, "ScrollBar", 0); v >= 0 && v <= 3) e.SetScrollBars(kScroll[v]);
  // The stored value is a choice, not a width: 0 gives 2 columns, 1 gives 4, 2 gives 6 and 3 gives
  // 8. Other numbers leave the width unchanged.
  if (const int v = ini.ReadInteger(s, "TAB", 0); v >= 0 && v <= 3) e.Caret().SetTabSpaceCount(2 + 2 * v);
  e.Caret().AutoIndent = ini.ReadBool(s, "AutoIndent", false);
  e.Caret().TabIndent = ini.ReadBool(s, "TabIndent", false);
  e.Caret().SoftTab = ini.ReadBool(s, "SoftTab", false);
  e.SetFontName(ini.ReadString(s, "Font", tv::FromQ(Q8(u8"ＭＳ ゴシック"))));
  e.SetFontSize(ini.ReadInteger(s, "Size", 10));

  // An absent or broken item takes the settings dialog's default, so a fresh data folder shows what
  // confirming that dialog would store.
  const auto entry = [&](const char* key) { return ReadMacroColor(ini, key, TColorClass::Full); };
  // Ank is also the base look: besides its own highlighter entry, its two colours become the
  // editor's general font and background colours.
  const TColorEntry ank = entry("Ank");
  TTextEditorColors& colors = e.View().Colors();
  ApplyColor(colors.Ank(), ank);
  e.SetFontColor(ank.Color);
  e.SetColor(ank.BkColor);
  // These items use the full entry: colour, background and styles. Together with Ank, the two
  // ruler items, NumColor and the seven marks below they make 20 keys, as many as
  // kMacroColorCount.
  const std::pair<const char*, THighlighterColor*> kFull[] = {
      {"Symbol", &colors.Symbol()}, {"SelColor", &colors.Select()}, {"Mail", &colors.Mail()},
      {"URL", &colors.Url()},       {"Comment", &colors.Comment()}, {"KeyWord", &colors.Reserve()},
      {"DBCS", &colors.DBCS()},     {"Int", &colors.Int()},         {"Str", &colors.Str()}};
  for (const auto& [key, color] : kFull) ApplyColor(*color, entry(key));
  // The ruler and the line numbers take colour and background but no styles; RulerMark gives only
  // its colour.
  const TColorEntry ruler = entry("RulerColor");
  e.Ruler().SetColor(ruler.Color);
  e.Ruler().SetBkColor(ruler.BkColor);
  e.Ruler().SetMarkColor(entry("RulerMark").Color);
  const TColorEntry numbers = entry("NumColor");
  e.Leftbar().SetColor(numbers.Color);
  e.Leftbar().SetBkColor(numbers.BkColor);
  // Marks have a single colour here, so the background and styles of these entries are read but
  // not applied.
  const std::pair<const char*, TTextEditorMark*> kMarks[] = {
      {"RetColor", &e.Marks().RetMark},          {"EOFColor", &e.Marks().EofMark},
      {"TABColor", &e.ExMarks().TabMark},        {"SpaceColor", &e.ExMarks().SpaceMark},
      {"DBSpaceColor", &e.ExMarks().DBSpaceMark}, {"UnderColor", &e.Marks().Underline},
      {"WrapColor", &e.Marks().WrapMark}};
  for (const auto& [key, mark] : kMarks) mark->SetColor(entry(key).Color);
}

// Cancelling and an empty selection both give an empty string, which callers must take as "stop"
// before they write anything.
AnsiString TMacroEditForm::AskSaveName() {
  QFileDialog SD(this);
  SD.setOption(QFileDialog::DontUseNativeDialog);
  SD.setOption(QFileDialog::DontConfirmOverwrite);
  SD.setAcceptMode(QFileDialog::AcceptSave);
  SD.setNameFilter(Q8(u8"ﾏｸﾛﾌｧｲﾙ (*.p2s)"));
  // A name typed without an extension gets one: "test" comes back as "test.p2s".
  SD.setDefaultSuffix(QStringLiteral("p2s"));
  if (!MacroDir.empty()) SD.setDirectory(QString::fromStdString(tv::ToSystemPath(MacroDir)));
  if (tv::ShowModal(SD) != tv::mrOk || SD.selectedFiles().isEmpty()) return {};
  return tv::FromSystemPath(SD.selectedFiles().first().toStdString());
}

// Asks, encodes, writes, and only then forgets the replaced characters. Both refusal and a failed
// write leave by exception, so the callers' following steps, such as taking the new name or
// clearing Modified, are skipped.
void TMacroEditForm::WriteText(const AnsiString& path) {
  if (!FReplaced.isEmpty() &&
      !tv::AgreeToReplace(this, Q8(u8"開いたファイルの次の文字は置き換えて表示されていて、保存するとファイルでも置き換わります。"),
                          FReplaced, Q8(u8"このまま保存しますか？")))
    Abort();
  if (!tv::ReplaceFileAtomic(path, EncodeMacroFile(TTextEditor->Lines().GetTextStr(), FEncoding, FLineBreak)))
    throw Exception(tv::FromQ(Q8(u8"ファイル ")) + path + tv::FromQ(Q8(u8" に書き込めません")));
  // Reached only after a successful write. From then on the file itself holds the replacements, so
  // later saves need no question; after a failure the list is kept and the next save asks again.
  FReplaced.clear();
}

// Called only once a path has been written or read successfully, so MacroPath never names a file
// that was merely chosen. For "macros/a.p2s" the name becomes "a.p2s"; a path without a slash is
// used whole.
void TMacroEditForm::TakeName(const AnsiString& path) {
  MacroPath = path;
  const std::size_t slash = path.rfind('/');
  MacroName = slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// With a known path this overwrites without a dialog; otherwise it asks for a name first. A
// cancelled dialog returns normally with Modified still set, and FormCloseQuery relies on that to
// notice that nothing was saved.
void TMacroEditForm::ActionFileSaveExecute() {
  if (!MacroPath.empty()) {
    WriteText(MacroPath);
  } else {
    const AnsiString path = AskSaveName();
    if (path.empty()) return;
    WriteText(path);
    TakeName(path);
    // The path is now known, so the command's caption changes from "save as" to "overwrite".
    ActionFileSave->setText(Q8(u8"上書き保存 (&S)"));
  }
  TTextEditor->Modified = false;
  SetTitle(false);
}

// Settles unsaved text first, then chooses, reads and decodes the file, and replaces the text
// last. Cancelling either dialog or failing to read therefore leaves the text in the editor.
void TMacroEditForm::ActionOpenFileExecute() {
  if (TTextEditor->Modified) {
    const int answer = tv::MessageBox(this, Q8(u8"編集中のテキストを保存しますか？"), Q8(u8"マクロ編集"),
                                      tv::TMsgDlgType::mtWarning, tv::mbYes | tv::mbNo | tv::mbCancel);
    if (answer == tv::mrCancel) return;
    // The answer No simply falls through: the text is not discarded here, but only when another
    // file has been read.
    if (answer == tv::mrYes) {
      if (!MacroPath.empty()) {
        WriteText(MacroPath);
      } else {
        // A cancelled save stops the Open: the text would otherwise be replaced unsaved.
        const AnsiString path = AskSaveName();
        if (path.empty()) return;
        WriteText(path);
        TakeName(path);
      }
      TTextEditor->Modified = false;
    }
  }
  QFileDialog OD(this);
  OD.setOption(QFileDialog::DontUseNativeDialog);
  OD.setFileMode(QFileDialog::ExistingFile);
  OD.setNameFilters({Q8(u8"ﾏｸﾛﾌｧｲﾙ (*.p2s)"), Q8(u8"すべてのﾌｧｲﾙ (*)")});
  OD.setDefaultSuffix(QStringLiteral("p2s"));
  if (!MacroDir.empty()) OD.setDirectory(QString::fromStdString(tv::ToSystemPath(MacroDir)));
  if (tv::ShowModal(OD) != tv::mrOk || OD.selectedFiles().isEmpty()) return;
  const AnsiString path = tv::FromSystemPath(OD.selectedFiles().first().toStdString());
  // Read before the text is touched: a file that cannot be read leaves it as it is.
  const std::optional<AnsiString> bytes = tv::ReadFileBytes(path);
  if (!bytes) throw Exception(tv::FromQ(Q8(u8"ファイル ")) + path + tv::FromQ(Q8(u8" を開けません")));
  const TMacroFileText file = DecodeMacroFile(*bytes);
  TTextEditor->Lines().SetTextStr(file.Text);
  // These three describe the file just loaded and must be replaced together with the text;
  // WriteText would otherwise encode it by the rules of the previous file.
  FEncoding = file.Encoding;
  FLineBreak = file.LineBreak;
  FReplaced = QString::fromStdU16String(file.Replaced);
  TakeName(path);
  ActionFileSave->setText(Q8(u8"上書き保存 (&S)"));
  // Loading is not an edit. The flag and the title are reset after the text is set, which removes
  // any change mark the replacement itself may have caused.
  TTextEditor->Modified = false;
  SetTitle(false);
  if (!FReplaced.isEmpty())
    tv::MessageBox(this,
                   Q8(u8"このファイルの次の文字は Shift_JIS にないため、「?」か近い文字に置き換えて表示しています。\n\n") +
                       tv::SpacedCharacters(FReplaced) +
                       Q8(u8"\n\n保存するとファイルでも置き換わります。保存の前にもう一度確かめます。"),
                   Q8(kCaption), tv::TMsgDlgType::mtWarning, tv::mbOK);
}

void TMacroEditForm::ActionCutExecute() { TTextEditor->CutToClipboard(); }
void TMacroEditForm::ActionCopyExecute() { TTextEditor->CopyToClipboard(); }
void TMacroEditForm::ActionPasteExecute() { TTextEditor->PasteFromClipboard(); }

// Yes allows closing only if the save ran through and also cleared Modified; the second test
// catches a cancelled save dialog, which is no error. No closes without saving, and unmodified
// text closes without a question.
void TMacroEditForm::FormCloseQuery(bool& canClose) {
  canClose = true;
  if (!TTextEditor->Modified) return;
  const int answer = tv::MessageBox(this, Q8(u8"編集中のテキストを保存しますか？"), Q8(u8"マクロ編集"),
                                    tv::TMsgDlgType::mtWarning, tv::mbYes | tv::mbNo | tv::mbCancel);
  if (answer == tv::mrCancel) {
    canClose = false;
  } else if (answer == tv::mrYes) {
    // A save that was cancelled or failed keeps the window, and with it the text.
    canClose = tv::RunCommand([this] { ActionFileSaveExecute(); }) && !TTextEditor->Modified;
  }
}

// The one gate for leaving the window: Escape in a QDialog arrives here, and closeEvent forwards
// to it, so the question about unsaved text is asked on both ways.
void TMacroEditForm::reject() {
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) QDialog::reject();
}

void TMacroEditForm::closeEvent(QCloseEvent* event) {
  // The event is refused first because reject() does the closing itself. If the user cancels, the
  // refused event keeps the window open.
  event->ignore();
  reject();
}

// Only switches the change mark on. Saving and opening take it away, after they have cleared
// Modified.
void TMacroEditForm::TTextEditorChange() {
  if (TTextEditor->Modified) SetTitle(true);
}

// The editor counts from 0 and the display from 1: row 0, column 0 shows as "1行 : 1桁", the same
// text that FormCreate sets before any movement.
void TMacroEditForm::TTextEditorCaretMoved() {
  StatusPanel1->setText(QStringLiteral("%1").arg(TTextEditor->CaretRow() + 1) + Q8(u8"行 : ") +
                        QStringLiteral("%1").arg(TTextEditor->CaretCol() + 1) + Q8(u8"桁"));
}

// The dialog's result is not needed: it communicates through the settings file, and after a cancel
// the section is just read and applied once more.
void TMacroEditForm::C2Click() {
  TMacroEditSetForm form(this, FIniFileName);
  (void)tv::ShowModal(form);
  ApplyEditorSettings();
}

void TMacroEditForm::Help1Click() { (void)tv::OpenHelp(tv::kProgramHelpFile, 0); }

void TMacroEditForm::MacroHelp1Click() { (void)tv::OpenHelp("macro.hlp", 0); }

void TMacroEditForm::About1Click() {
  TVarsionForm form(this);
  (void)tv::ShowModal(form);
}

// The form lives on the stack for the length of the modal call. MacroDir is set in between, before
// any file dialog can be opened.
void ShowMacroEditor(QWidget* owner, const AnsiString& iniFileName, const AnsiString& macroDir) {
  TMacroEditForm form(owner, iniFileName);
  form.MacroDir = macroDir;
  (void)tv::ShowModal(form);
}
