// The binding: a fresh interpreter per run with the program's constants, objects and declarations.
#include "macro/binding/TarvoMacro.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <unordered_map>

#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "macro/P2sHost.h"
#include "macro/binding/MacroRoutines.h"
#include "macro/ui/MacroUiServices.h"
#include "platform/core/Files.h"
#include "platform/ui/CommandRunner.h"

namespace {

// clang-format off
const std::vector<AnsiString> kDeclarations = {
  "procedure SetIniValue(Section , Key , Value : string);",
  "procedure SetIniValueEx(IniFile , Section , Key , Value : string);",
  "procedure SetWindowTop(Handle , Top : integer);",
  "procedure SetWindowLeft(Handle , left : integer);",
  "procedure SetWindowHeight(Handle , Height : integer);",
  "procedure SetWindowWidth(Handle , Width : integer);",
  "procedure OpenIcon(Handle : integer);",
  "procedure ShowWindow(Handle , ShowFlag : integer);",
  "procedure ExecuteMenu( col , row : integer );",
  "procedure DestroyMenu(Handle : integer);",
  "procedure InsertMenu(Handle , ItemID : integer; Item : string);",
  "procedure HelpContext(HelpPath : string; Context : integer);",
  "procedure HelpKeyWord(HelpPath , KeyWord : string);",
  "procedure InsertText(S : string; Line : integer);",
  "procedure EditorAllSelect;",
  "function GetWindowTop(Handle : integer): integer;",
  "function GetWindowLeft(Handle : integer): integer;",
  "function GetWindowHeight(Handle : integer): integer;",
  "function GetWindowWidth(Handle : integer): integer;",
  "function IsIconic(Handle : integer): integer;",
  "function IsWindow(Handle : integer): integer;",
  "function IsWindowEnable(Handle : integer): integer;",
  "function IsWindowVisible(Handle : integer): integer;",
  "function IsZoomed(Handle : integer): integer;",
  "function GetMenu(Handle : integer): integer;",
  "function FindWindow(ClassName , WindowName : string): integer;",
  "function FindWindowEx(Parent : integer; ClassName , WindowName : string): integer;",
  "function GetEditMode   : integer;",
  "function GetTextSize   : integer;",
  "function Year : integer;",
  "function Month: integer;",
  "function Day  : integer;",
  "function Hour : integer;",
  "function Minute: integer;",
  "function Second: integer;",
  "function FileExists(FilePath : string): integer;",
  "function CreatePopUpMenu : integer;",
  "function TrackPopUpMenu(Handle , X , Y : integer): integer;",
  "function GetCaretPosX : integer;",
  "function GetCaretPosY : integer;",
  "function GetMousePosX : integer;",
  "function GetMousePosY : integer;",
  "function TarvoHandle : integer;",
  "function IsSelected: integer;",
  "function SelLength: integer;",
  "function LineCount : integer;",
  "function CurposX: integer;",
  "function CurposY: integer;",
  "function GetIniValue(Section , Key : string): string;",
  "function GetIniValueEx(IniFile , Section , Key : string): string;",
  "function GetProgramPath : string;",
  "function GetClassName(Handle : integer): string;",
  "function GetVerEx(File : string): string;",
  "function TarvoVersion : string;",
  "function ChangeFileExt(FileName, Extension : string): string;",
  "function GetWindowText(Handle : integer): string;",
  "function Now  : string;",
  "function FormatDateTime(Format , DateTime: string): String;",
  "function SaveDialog  : string;",
  "function OpenDialog  : string;",
  "function GetOSVersion : string;",
  "function GetMacroPath : string;",
  "function GetUserName: string;",
};
// clang-format on

}  // namespace

TTarvoMacro::TTarvoMacro(QWidget* AForm) : CallerForm(AForm) {
  if (!AForm || !AForm->isWindow()) throw Exception("Invalid class typecast");
  CallerClassName = AForm->metaObject()->className();
}

TTarvoMacro::~TTarvoMacro() = default;

const std::vector<AnsiString>& TTarvoMacro::Declarations() { return kDeclarations; }

AnsiString TTarvoMacro::DataRoot() const {
  if (auto* w = qobject_cast<TTarvoVoskWriteForm*>(CallerForm.data())) return w->Model().DataRoot;
  if (auto* m = qobject_cast<TTarvoVoskMainForm*>(CallerForm.data())) return m->RootDir();
  return {};
}

void TTarvoMacro::Execute(const AnsiString& FileName) {
  if (!tv::FileExists(FileName)) return;
  MacroPath = FileName;
  TMacroUiServices services;
  TMacroInterpreter interpreter;
  interpreter.SetServices(&services);
  FInterpreter = &interpreter;
  struct Done {
    TTarvoMacro* Self;
    ~Done() {
      Self->FInterpreter = nullptr;
      Self->PopupMenus.clear();
    }
  } done{this};
  const std::pair<const char*, std::int64_t> constants[] = {
      {"OK", 0},    {"OKCANCEL", 1}, {"YESNO", 4},    {"ERROR", 16},   {"QUESTION", 32}, {"EXCLAMATION", 48},
      {"INFORMATION", 64}, {"SHOW", 5}, {"HIDE", 0}, {"MINIMIZE", 6}, {"MAXIMIZE", 3}, {"RESTORE", 9}};
  for (const auto& [name, value] : constants) interpreter.DefineIntConst(name, true, value);
  const char* strObjects[] = {"MailSubject", "ToAddress", "CcAddress", "BccAddress", "QuotationMark"};
  for (int i = 0; i < 5; ++i) interpreter.DefineStrObject(strObjects[i], "", false, i);
  const std::pair<const char*, std::int64_t> intObjects[] = {{"Column", 72},   {"WordWrap", -1},   {"AutoIndent", -1},
                                                             {"TabStep", -1},  {"VScrollBar", -1}, {"HScrollBar", -1}};
  for (int i = 0; i < 6; ++i) interpreter.DefineIntObject(intObjects[i].first, false, intObjects[i].second, i);
  interpreter.DeclarePrototype = kDeclarations;
  interpreter.OnProcParam = [this](const AnsiString& n, int i, const TParamList& a, int& e) { DoProcedure(n, i, a, e); };
  interpreter.OnIntFuncParam = [this](const AnsiString& n, int i, const TParamList& a, int& e, std::int64_t& r) {
    DoIntFunction(n, i, a, e, r);
  };
  interpreter.OnStrFuncParam = [this](const AnsiString& n, int i, const TParamList& a, int& e, AnsiString& r) {
    DoStrFunction(n, i, a, e, r);
  };
  // The objects are plain variables of the run: their handlers leave everything as it is.
  interpreter.OnIntObjParam = [](const AnsiString&, int, std::uint8_t, int&, std::int64_t&) {};
  interpreter.OnStrObjParam = [](const AnsiString&, int, std::uint8_t, int&, AnsiString&) {};
  interpreter.Source = SplitLines(tv::ReadFileBytes(FileName).value_or(AnsiString()));
  interpreter.Execute();
}

void TTarvoMacro::DoProcedure(const AnsiString& ProcName, int, const TParamList& Argument, int&) {
  const auto& table = macro_routines::Procedures();
  if (auto it = table.find(ProcName); it != table.end()) it->second(*this, Argument);
}

void TTarvoMacro::DoIntFunction(const AnsiString& FuncName, int, const TParamList& Argument, int&,
                                std::int64_t& ResultValue) {
  const auto& table = macro_routines::IntFunctions();
  if (auto it = table.find(FuncName); it != table.end()) ResultValue = it->second(*this, Argument);
}

void TTarvoMacro::DoStrFunction(const AnsiString& FuncName, int, const TParamList& Argument, int&,
                                AnsiString& ResultValue) {
  const auto& table = macro_routines::StrFunctions();
  if (auto it = table.find(FuncName); it != table.end()) ResultValue = it->second(*this, Argument);
}

// ---- handles ----

namespace macro_handles {

namespace {
struct TTable {
  std::unordered_map<std::int32_t, QPointer<QObject>> Objects;
  std::unordered_map<const QObject*, std::int32_t> Ids;
  std::int32_t Next = 0x100;
};
TTable& Table() {
  static TTable table;
  return table;
}
}  // namespace

std::int32_t HandleOf(QObject* object) {
  if (!object) return 0;
  TTable& t = Table();
  if (auto it = t.Ids.find(object); it != t.Ids.end()) {
    if (auto o = t.Objects.find(it->second); o != t.Objects.end() && o->second == object) return it->second;
  }
  const std::int32_t id = t.Next++;
  t.Objects[id] = object;
  t.Ids[object] = id;
  QObject::connect(object, &QObject::destroyed, [id](QObject* gone) {
    Table().Objects.erase(id);
    Table().Ids.erase(gone);
  });
  return id;
}

QObject* ObjectOf(std::int64_t handle) {
  TTable& t = Table();
  auto it = t.Objects.find(static_cast<std::int32_t>(handle));
  return it == t.Objects.end() ? nullptr : it->second.data();
}

QWidget* WidgetOf(std::int64_t handle) {
  QObject* o = ObjectOf(handle);
  // A menu is no window.
  if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o)) return nullptr;
  return qobject_cast<QWidget*>(o);
}

QMenu* MenuOf(std::int64_t handle) { return qobject_cast<QMenu*>(ObjectOf(handle)); }

}  // namespace macro_handles

void RunMacroFile(QWidget* caller, const AnsiString& fileName) {
  (void)tv::RunCommand([caller, &fileName] {
    TTarvoMacro macro(caller);
    macro.Execute(fileName);
  });
}

void RegisterMacroBinding() { TTarvoVoskWriteForm::MacroFileRunner = &RunMacroFile; }
