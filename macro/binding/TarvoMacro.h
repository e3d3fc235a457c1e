// The application binding: runs one macro file for one window (the main window or a compose window) with the
// program's constants, objects and routines.
#pragma once

#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "macro/MacroInterpreter.h"
#include "platform/core/Strings.h"

class QMenu;

class TTarvoMacro {
public:
  explicit TTarvoMacro(QWidget* AForm);
  ~TTarvoMacro();
  TTarvoMacro(const TTarvoMacro&) = delete;
  TTarvoMacro& operator=(const TTarvoMacro&) = delete;

  // Runs the file; a missing file does nothing. Errors of the run leave as exceptions.
  void Execute(const AnsiString& FileName);

  AnsiString MacroPath;
  AnsiString CallerClassName;
  // Guarded: the caller may go while the run waits in a loop of its own.
  QPointer<QWidget> CallerForm;

  // The routine handlers (by upper-case name).
  void DoProcedure(const AnsiString& ProcName, int Index, const TParamList& Argument, int& Err_CD);
  void DoIntFunction(const AnsiString& FuncName, int Index, const TParamList& Argument, int& Err_CD,
                     std::int64_t& ResultValue);
  void DoStrFunction(const AnsiString& FuncName, int Index, const TParamList& Argument, int& Err_CD,
                     AnsiString& ResultValue);

  // The 63 declarations, in order.
  [[nodiscard]] static const std::vector<AnsiString>& Declarations();

  // Menus made by CreatePopUpMenu in this run; the rest are freed when the run ends.
  std::vector<std::unique_ptr<QMenu>> PopupMenus;

  [[nodiscard]] bool OnMainWindow() const { return CallerClassName == "TTarvoVoskMainForm"; }
  [[nodiscard]] bool OnWriteForm() const { return CallerClassName == "TTarvoVoskWriteForm"; }
  // The data root of the calling window (a profile name without a directory lives there).
  [[nodiscard]] AnsiString DataRoot() const;

private:
  TMacroInterpreter* FInterpreter = nullptr;
};

// Window and menu handles of the macros: positive 32-bit ids of guarded widgets and menus.
namespace macro_handles {
[[nodiscard]] std::int32_t HandleOf(QObject* object);
[[nodiscard]] QObject* ObjectOf(std::int64_t handle);
[[nodiscard]] QWidget* WidgetOf(std::int64_t handle);
[[nodiscard]] QMenu* MenuOf(std::int64_t handle);
}  // namespace macro_handles

// Runs a macro file for its caller through the command runner (an error is its message box) and makes the
// compose window's macro items usable.
void RunMacroFile(QWidget* caller, const AnsiString& fileName);
void RegisterMacroBinding();
