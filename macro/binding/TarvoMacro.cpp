#include "macro/binding/TarvoMacro.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <limits>
#include <typeinfo>
#include <unordered_map>

#include "compose/ui/WriteUnit.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/MacroFile.h"
#include "macro/MacroValues.h"
#include "macro/P2sHost.h"
#include "macro/ui/MacroUiServices.h"
#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

using tv::Q8;

TMacroMainWindowHooks& MacroMainWindowHooks() {
  static TMacroMainWindowHooks hooks;
  return hooks;
}

namespace macro_handles {
namespace {

struct TTable {
  std::unordered_map<std::int32_t, QPointer<QObject>> Objects;
  std::unordered_map<QObject*, std::int32_t> Ids;
  std::int32_t Next = 1;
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
    // A new object at the address of a freed one gets an id of its own.
    if (t.Objects[it->second] == object) return it->second;
    t.Objects.erase(it->second);
    t.Ids.erase(it);
  }
  const std::int32_t id = t.Next++;
  t.Objects[id] = object;
  t.Ids[object] = id;
  return id;
}

QObject* ObjectOf(std::int64_t handle) {
  TTable& t = Table();
  const auto it = t.Objects.find(static_cast<std::int32_t>(handle));
  return it == t.Objects.end() ? nullptr : it->second.data();
}

}  // namespace macro_handles

namespace {

TTarvoMacro* gRunning = nullptr;

const char8_t* const kRunning = u8"マクロを実行中です (Esc で中止)";
const char8_t* const kWaiting = u8"ボックスの答え待ち (Esc で中止)";

// The commands that start a run: the macro file command of either window and the registered macro entries.
bool StartsMacro(const QAction* action) {
  return action->objectName() == QLatin1String("ActionMacroExecute") ||
         action->property("registeredSection").toString() == QLatin1String("Macro");
}

}  // namespace

// While a run lasts: the calling window says so and offers a stop (Esc in it, and a command in its menu bar),
// and the commands that would start a second run are off. Closing the calling window, or quitting, would free
// what the run still uses: the run is aborted and the close or the quit is carried out once it has unwound.
// A box the macro shows asks about the stop on Esc and is closed by it. It is not modal, so that the stop
// paths above and the close of the main window reach the run while it is up; every other input of the windows
// is held back then, as a modal box would, with a word: a macro that asks about what the window shows acts on
// what it showed.
class TTarvoMacro::TRunGuard : public QObject {
public:
  TRunGuard(QWidget* caller, TMacroInterpreter& interpreter)
      : FCaller(caller), FInterpreter(interpreter),
        FStopper(Q8(u8"マクロの実行"),
                 Q8(u8"マクロを中止しますか？\n\nはい: マクロを中止します\nいいえ: このボックスだけを閉じて続けます\n"
                    u8"キャンセル: ボックスに戻ります"),
                 [&interpreter] { interpreter.RequestAbort(); }) {
    if (caller) {
      caller->installEventFilter(this);
      connect(caller, &QObject::destroyed, this, [this] { FStopper.Stop(); });
    }
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    for (QWidget* window : QApplication::topLevelWidgets())
      for (QAction* action : window->findChildren<QAction*>())
        if (action->isEnabled() && StartsMacro(action)) {
          action->setEnabled(false);
          FDisabled.emplace_back(action);
        }
    auto* form = qobject_cast<QMainWindow*>(caller);
    if (!form) return;
    if (auto* bar = form->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) {
      FPanel = new QLabel(Q8(kRunning), bar);
      FPanel->setObjectName(QStringLiteral("MacroRunPanel"));
      bar->addPermanentWidget(FPanel);
    }
    if (auto* bar = qobject_cast<QMenuBar*>(form->menuWidget())) {
      FStop = bar->addAction(Q8(u8"マクロの中止 (Esc)"));
      FStop->setObjectName(QStringLiteral("MacroStopAction"));
      connect(FStop, &QAction::triggered, this, [this] { FStopper.Stop(); });
    }
  }
  ~TRunGuard() override {
    delete FStop.data();
    delete FPanel.data();
    for (const QPointer<QAction>& action : FDisabled)
      if (action) action->setEnabled(true);
    if (QCoreApplication* app = QCoreApplication::instance()) {
      app->removeEventFilter(this);
      if (FQuitWanted) QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
    }
    if (!FCaller) return;
    FCaller->removeEventFilter(this);
    if (FCloseWanted) QMetaObject::invokeMethod(FCaller.data(), &QWidget::close, Qt::QueuedConnection);
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const auto* widget = qobject_cast<QWidget*>(watched);
      if (key->key() == Qt::Key_Escape && widget && FCaller && widget->window() == FCaller) {
        // Esc stops the run, whatever it means in the window otherwise.
        event->accept();
        if (event->type() == QEvent::KeyPress) FStopper.Stop();
        return true;
      }
    }
    const bool close = watched == FCaller && event->type() == QEvent::Close;
    const bool quit = watched == QCoreApplication::instance() && event->type() == QEvent::Quit;
    if (!close && !quit) return HeldBack(watched, event);
    event->ignore();
    (close ? FCloseWanted : FQuitWanted) = true;
    FStopper.Stop();
    return true;
  }

private:
  // While the run's box is up: input of the other windows is eaten, and the start of a gesture is told why.
  bool HeldBack(QObject* watched, QEvent* event) {
    QDialog* box = FStopper.Box();
    if (!box) {
      if (FWaitingShown && FPanel) FPanel->setText(Q8(kRunning));
      FWaitingShown = false;
      return false;
    }
    bool starts = false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::TouchBegin:
      case QEvent::TabletPress: starts = true; break;
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::InputMethod:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletMove:
      case QEvent::TabletRelease: break;
      case QEvent::Close:
        // A close the program makes (the main window closing its compose windows) belongs to a command let through.
        if (!event->spontaneous()) return false;
        starts = true;
        break;
      default: return false;
    }
    // Window-system events reach the windows' widgets next; a shortcut goes to its action or shortcut object.
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (!widget && event->type() == QEvent::Shortcut)
      for (QObject* o = watched->parent(); o && !widget; o = o->parent()) widget = qobject_cast<QWidget*>(o);
    if (!widget || LetThrough(widget, event, box)) return false;
    const bool drag =
        event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop;
    // Accepted input goes no further up the widgets; a refused drop and a refused close are ignored.
    event->setAccepted(!drag && event->type() != QEvent::Close);
    if (starts) Refuse(widget, box);
    return true;
  }

  bool LetThrough(QWidget* widget, QEvent* event, QDialog* box) const {
    const auto within = [widget](const QWidget* top) {
      for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == top) return true;
      return false;
    };
    // The box and what opens from it (a completer's list is a popup of its own; the menus open before the box
    // were closed with its showing), and a modal box over it (the stop question).
    if (within(box) || within(QApplication::activeModalWidget()) || widget->window()->windowType() == Qt::Popup)
      return true;
    if (event->type() == QEvent::Close)
      return widget->isWindow() && qstrcmp(widget->metaObject()->className(), "TTarvoVoskMainForm") == 0;
    // The stop command in the caller's menu bar.
    const auto* bar = qobject_cast<QMenuBar*>(widget);
    if (!bar || !FStop) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return bar->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == FStop;
      default: return false;
    }
  }

  // The window acted on says why nothing happens (the caller in its note of the run, which stays whole; another
  // window where its hints show), and the box comes up. It does not take the keyboard: the keys typed next are
  // still meant for the window acted on, and an Enter among them would answer the box.
  void Refuse(QWidget* widget, QDialog* box) {
    QWidget* window = widget->window();
    if (window == FCaller && FPanel) {
      FPanel->setText(Q8(kWaiting));
      FWaitingShown = true;
    } else {
      QStatusTipEvent tip(Q8(kWaiting));
      QCoreApplication::sendEvent(window, &tip);
    }
    QApplication::beep();
    box->raise();
  }

  QPointer<QWidget> FCaller;
  TMacroInterpreter& FInterpreter;
  tv::ModalStop FStopper;
  std::vector<QPointer<QAction>> FDisabled;
  QPointer<QLabel> FPanel;
  QPointer<QAction> FStop;
  bool FWaitingShown = false;
  bool FCloseWanted = false;
  bool FQuitWanted = false;
};

// The small window of the caller's that waits in Pause: 再開 goes on; 中止, or closing it, ends the run.
class TTarvoMacro::TPauseWindow : public QWidget {
public:
  TPauseWindow(QWidget* owner, TMacroInterpreter& interpreter) : QWidget(owner, Qt::Tool), FInterpreter(interpreter) {
    setObjectName(QStringLiteral("MacroPauseWindow"));
    setWindowTitle(Q8(u8"マクロ"));
    auto* layout = new QHBoxLayout(this);
    auto* resume = new QPushButton(Q8(u8"再開"), this);
    resume->setObjectName(QStringLiteral("ResumeButton"));
    auto* stop = new QPushButton(Q8(u8"中止"), this);
    stop->setObjectName(QStringLiteral("AbortButton"));
    layout->addWidget(resume);
    layout->addWidget(stop);
    connect(resume, &QPushButton::clicked, this, [this] { FInterpreter.Resume(); });
    connect(stop, &QPushButton::clicked, this, [this] { FInterpreter.RequestAbort(); });
  }

protected:
  void closeEvent(QCloseEvent* event) override {
    FInterpreter.RequestAbort();
    QWidget::closeEvent(event);
  }

private:
  TMacroInterpreter& FInterpreter;
};

// The application's services, and the Pause window while Pause waits.
class TTarvoMacro::TServices : public TMacroUiServices {
public:
  TServices(TTarvoMacro& owner) : FOwner(owner) {}
  void WaitPaused(TPauseWait& Wait) override {
    auto* window = new TPauseWindow(FOwner.CallerForm.data(), *FOwner.FInterpreter);
    QPointer<QWidget> guard(window);
    window->show();
    TMacroUiServices::WaitPaused(Wait);
    delete guard.data();
  }

private:
  TTarvoMacro& FOwner;
};

TTarvoMacro* TTarvoMacro::Running() { return gRunning; }

TTarvoMacro::TTarvoMacro(QWidget* AForm) {
  if (!AForm || !AForm->isWindow()) throw std::bad_cast();
  CallerForm = AForm;
  CallerClassName = AForm->metaObject()->className();
}

TTarvoMacro::~TTarvoMacro() {
  for (const QPointer<QMenu>& menu : FMenus) delete menu.data();
}

void TTarvoMacro::Execute(const AnsiString& FileName) {
  const AnsiString path = tv::FromWindowsPath(FileName);
  // A run nests on the stack of the one in progress: the second waits for nothing and is not started.
  if (!tv::FileExists(path) || gRunning) return;
  MacroPath = FileName;
  TMacroInterpreter interpreter;
  FInterpreter = &interpreter;
  struct TReset {
    TMacroInterpreter*& Ref;
    ~TReset() { Ref = nullptr; }
  } reset{FInterpreter};
  TServices services(*this);
  interpreter.SetServices(&services);
  static const std::pair<const char*, int> kConsts[] = {
      {"OK", 0},    {"OKCANCEL", 1}, {"YESNO", 4},    {"ERROR", 16},     {"QUESTION", 32}, {"EXCLAMATION", 48},
      {"INFORMATION", 64}, {"SHOW", 5}, {"HIDE", 0}, {"MINIMIZE", 6}, {"MAXIMIZE", 3},   {"RESTORE", 9}};
  for (const auto& [name, value] : kConsts) interpreter.DefineIntConst(name, true, value);
  static const char* const kStrObjects[] = {"MailSubject", "ToAddress", "CcAddress", "BccAddress", "QuotationMark"};
  for (int i = 0; i < 5; ++i) interpreter.DefineStrObject(kStrObjects[i], "", false, i);
  static const std::pair<const char*, int> kIntObjects[] = {{"Column", 72},   {"WordWrap", -1},   {"AutoIndent", -1},
                                                            {"TabStep", -1},  {"VScrollBar", -1}, {"HScrollBar", -1}};
  for (int i = 0; i < 6; ++i) interpreter.DefineIntObject(kIntObjects[i].first, false, kIntObjects[i].second, i);
  for (const AnsiString& d : Declarations()) interpreter.DeclarePrototype.push_back(d);
  interpreter.OnProcParam = [this](const AnsiString& name, int, const TParamList& args, int&) { DoProcedure(name, args); };
  interpreter.OnIntFuncParam = [this](const AnsiString& name, int, const TParamList& args, int&, std::int64_t& r) {
    DoIntFunction(name, args, r);
  };
  interpreter.OnStrFuncParam = [this](const AnsiString& name, int, const TParamList& args, int&, AnsiString& r) {
    DoStrFunction(name, args, r);
  };
  // The objects are plain variables of the run.
  interpreter.OnStrObjParam = [](const AnsiString&, int, std::uint8_t, int&, AnsiString&) {};
  interpreter.OnIntObjParam = [](const AnsiString&, int, std::uint8_t, int&, std::int64_t&) {};
  const std::optional<AnsiString> bytes = tv::ReadFileBytes(path);
  interpreter.Source = SplitLines(DecodeMacroFile(bytes.value_or(AnsiString())).Text);
  gRunning = this;
  struct TRunEnd {
    ~TRunEnd() { gRunning = nullptr; }
  } runEnd;
  TRunGuard runGuard(CallerForm.data(), interpreter);
  try {
    interpreter.Execute();
  } catch (const EMacroError& e) {
    throw Exception(FormatMacroError(path, e));
  }
}

TTextEditorEx* TTarvoMacro::ComposeEditor() const {
  auto* form = qobject_cast<TTarvoVoskWriteForm*>(CallerForm.data());
  return IsWrite() && form ? form->TTextEditor : nullptr;
}

QMenu* TTarvoMacro::Menu(std::int64_t Handle) const {
  return qobject_cast<QMenu*>(macro_handles::ObjectOf(Handle));
}

const std::vector<AnsiString>& TTarvoMacro::Declarations() {
  static const std::vector<AnsiString> declarations = {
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
  return declarations;
}
