// The application binding of the macro language: one macro run on behalf of the main window or a compose
// window, with the application's constants, objects and routines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "macro/MacroInterpreter.h"
#include "platform/core/Strings.h"

class QMenu;
class QObject;
class TTextEditorEx;

// What the binding needs of the main window without linking it; the main window's side fills it.
struct TMacroMainWindowHooks {
  std::function<AnsiString()> UserName;                         // the current account
  std::function<std::vector<TTextEditorEx*>(QWidget*)> Viewers;  // BodyView, then HeadView
  std::function<AnsiString()> DataRoot;                         // where a bare ini name lives
};
[[nodiscard]] TMacroMainWindowHooks& MacroMainWindowHooks();

// Positive 32-bit ids for our own widgets and menus, guarded: an id whose object is gone names nothing.
namespace macro_handles {
[[nodiscard]] std::int32_t HandleOf(QObject* object);
[[nodiscard]] QObject* ObjectOf(std::int64_t handle);
}  // namespace macro_handles

// Range and overflow failures of the routines; a run ends with them as with any error.
class ERangeError : public Exception {
public:
  using Exception::Exception;
};

class TTarvoMacro {
public:
  // AForm must be a window; anything else is an invalid cast.
  explicit TTarvoMacro(QWidget* AForm);
  ~TTarvoMacro();
  TTarvoMacro(const TTarvoMacro&) = delete;
  TTarvoMacro& operator=(const TTarvoMacro&) = delete;

  AnsiString MacroPath;
  AnsiString CallerClassName;
  QPointer<QWidget> CallerForm;

  // Runs one macro file (CP932 or UTF-8); a missing file does nothing, and so does a run asked for while one is
  // in progress. Errors leave as exceptions after the interpreter is freed, their message naming the file and
  // the place; a stopped run leaves as EAbort.
  void Execute(const AnsiString& FileName);

  // The run in progress, or null.
  [[nodiscard]] static TTarvoMacro* Running();

  // The 63 declarations, in order.
  [[nodiscard]] static const std::vector<AnsiString>& Declarations();

  // Set during a run (tests reach the interpreter through it).
  [[nodiscard]] TMacroInterpreter* Interpreter() const { return FInterpreter; }

private:
  class TRunGuard;
  class TPauseWindow;
  class TServices;
  void DoProcedure(const AnsiString& Name, const TParamList& Argument);
  void DoIntFunction(const AnsiString& Name, const TParamList& Argument, std::int64_t& Result);
  void DoStrFunction(const AnsiString& Name, const TParamList& Argument, AnsiString& Result);

  [[nodiscard]] bool IsMain() const { return CallerClassName == "TTarvoVoskMainForm"; }
  [[nodiscard]] bool IsWrite() const { return CallerClassName == "TTarvoVoskWriteForm"; }
  [[nodiscard]] TTextEditorEx* ComposeEditor() const;
  [[nodiscard]] QMenu* Menu(std::int64_t Handle) const;

  TMacroInterpreter* FInterpreter = nullptr;
  std::vector<QPointer<QMenu>> FMenus;  // pop-up menus made in this run
};
