// The application integer functions.
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <limits>

#include "compose/ui/WriteUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/MacroRoutines.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/QtStrings.h"

namespace macro_routines {

using macro_handles::HandleOf;
using macro_handles::MenuOf;
using macro_handles::WidgetOf;

namespace {

// Builds a table from upper-case routine names to functions that return a 32-bit integer, and
// gives it to the caller through IntFunctions. Each entry receives the running macro and its
// parameter list, reads its arguments through HandleArg, IntArg and StrArg, and turns handles into
// Qt objects with WidgetOf or MenuOf. Objects go back to the program as handles from HandleOf,
// with 0 for "none". Truth values are -1 and 0. The only state the entries change is the macro's
// PopupMenus list, which CREATEPOPUPMENU extends.
std::int32_t Bool(bool b) { return b ? -1 : 0; }

// The comparison is made in 64 bits before the narrowing, so 2147483648 ends in OverflowError
// instead of wrapping to a negative number.
std::int32_t Checked(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) OverflowError();
  return static_cast<std::int32_t>(v);
}

// Adapts a function of a widget to the table's signature. Argument 0 is the handle; a negative one
// raises the range error in HandleArg, and one that resolves to no widget gives 0 without calling
// fn. ISWINDOW relies on this: its own function just returns -1.
template <class Fn>
TIntFunc OnWidget(Fn fn) {
  return [fn](TTarvoMacro&, const TParamList& a) -> std::int32_t {
    QWidget* w = WidgetOf(HandleArg(a, 0));
    return w ? fn(w) : 0;
  };
}

// Part is the index into v: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second. Date and time come
// from one reading of the clock, but each call reads it anew, so YEAR and DAY called around
// midnight can belong to different days.
template <int Part>
TIntFunc DatePart() {
  return [](TTarvoMacro&, const TParamList&) -> std::int32_t {
    const tv::TDateTime now = tv::Now();
    int v[7];
    tv::DecodeDate(now, v[0], v[1], v[2]);
    tv::DecodeTime(now, v[3], v[4], v[5], v[6]);
    return v[Part];
  };
}

// The caret of the focused widget on the screen (its input-method rectangle).
QPoint CaretPos() {
  // Without a focused widget the result is the point (0, 0), which a program cannot tell from a
  // caret in the top left corner.
  QWidget* f = QApplication::focusWidget();
  if (!f) return {};
  const QRect r = f->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  return f->mapToGlobal(r.topLeft());
}

// Both texts must be equal in full. A missing title argument reads as empty text, so it matches
// untitled windows and is no wildcard.
bool Matches(QWidget* w, const AnsiString& className, const AnsiString& title) {
  return AnsiString(w->metaObject()->className()) == className && tv::FromQ(w->windowTitle()) == title;
}

}  // namespace

const std::map<AnsiString, TIntFunc>& IntFunctions() {
  // Built once, on the first call, and shared by later runs. The entries therefore capture no
  // macro; they get the current one as their first argument.
  static const std::map<AnsiString, TIntFunc> table = {
      {"GETWINDOWTOP", OnWidget([](QWidget* w) { return w->frameGeometry().top(); })},
      {"GETWINDOWLEFT", OnWidget([](QWidget* w) { return w->frameGeometry().left(); })},
      {"GETWINDOWHEIGHT", OnWidget([](QWidget* w) { return Checked(w->frameGeometry().height()); })},
      {"GETWINDOWWIDTH", OnWidget([](QWidget* w) { return Checked(w->frameGeometry().width()); })},
      {"ISICONIC", OnWidget([](QWidget* w) { return Bool(w->isMinimized()); })},
      {"ISWINDOW", OnWidget([](QWidget*) { return -1; })},
      {"ISWINDOWENABLE", OnWidget([](QWidget* w) { return Bool(w->isEnabled()); })},
      {"ISWINDOWVISIBLE", OnWidget([](QWidget* w) { return Bool(w->isVisible()); })},
      {"ISZOOMED", OnWidget([](QWidget* w) { return Bool(w->isMaximized()); })},
      {"GETMENU", OnWidget([](QWidget* w) -> std::int32_t {
         // menuWidget() gives null when the window has no menu bar, whereas menuBar() would create
         // an empty one as a side effect of the question.
         auto* mw = qobject_cast<QMainWindow*>(w);
         return mw && mw->menuWidget() ? HandleOf(mw->menuWidget()) : 0;
       })},
      {"FINDWINDOW",
       [](TTarvoMacro&, const TParamList& a) -> std::int32_t {
         // Our own windows only.
         for (QWidget* w : QApplication::topLevelWidgets())
           if (!qobject_cast<QMenu*>(w) && Matches(w, StrArg(a, 0), StrArg(a, 1))) return HandleOf(w);
         return 0;
       }},
      {"FINDWINDOWEX",
       [](TTarvoMacro&, const TParamList& a) -> std::int32_t {
         // Parent 0 searches the top-level windows. A non-zero handle that resolves to no widget
         // leaves the candidates empty, so the search ends in 0.
         const std::int32_t parent = HandleArg(a, 0);
         QList<QWidget*> candidates;
         if (parent == 0) {
           candidates = QApplication::topLevelWidgets();
         } else if (QWidget* p = WidgetOf(parent)) {
           // Direct children only. The list also holds objects such as layouts and actions, so the
           // cast keeps just the widgets.
           for (QObject* c : p->children())
             if (auto* w = qobject_cast<QWidget*>(c)) candidates << w;
         }
         for (QWidget* w : candidates)
           if (Matches(w, StrArg(a, 1), StrArg(a, 2))) return HandleOf(w);
         return 0;
       }},
      {"GETEDITMODE", [](TTarvoMacro&, const TParamList&) { return 0; }},
      {"GETTEXTSIZE", [](TTarvoMacro&, const TParamList&) { return 0; }},
      {"YEAR", DatePart<0>()},
      {"MONTH", DatePart<1>()},
      {"DAY", DatePart<2>()},
      {"HOUR", DatePart<3>()},
      {"MINUTE", DatePart<4>()},
      {"SECOND", DatePart<5>()},
      {"FILEEXISTS",
       [](TTarvoMacro&, const TParamList& a) { return Bool(tv::FileExists(tv::FromWindowsPath(StrArg(a, 0)))); }},
      {"CREATEPOPUPMENU",
       [](TTarvoMacro& m, const TParamList&) -> std::int32_t {
         // The list owns the menu; the program only gets a handle. The menu lives until its entry
         // is erased or the list itself goes.
         m.PopupMenus.push_back(std::make_unique<QMenu>());
         return HandleOf(m.PopupMenus.back().get());
       }},
      {"TRACKPOPUPMENU",
       [](TTarvoMacro&, const TParamList& a) -> std::int32_t {
         // The coordinates are read before the menu is looked up, so one out of range raises an
         // error even when the handle leads nowhere.
         const std::int32_t x = IntArg(a, 1), y = IntArg(a, 2);
         QMenu* menu = MenuOf(HandleArg(a, 0));
         if (!menu) return 0;
         QAction* chosen = tv::PopupMenuAt(*menu, QPoint(x, y));
         // The result is the id that INSERTMENU stored in the action's data. Closing the menu
         // without a choice gives 0, so an item with id 0 looks the same as no choice.
         return chosen ? chosen->data().toInt() : 0;
       }},
      {"GETCARETPOSX", [](TTarvoMacro&, const TParamList&) { return CaretPos().x(); }},
      {"GETCARETPOSY", [](TTarvoMacro&, const TParamList&) { return CaretPos().y(); }},
      {"GETMOUSEPOSX", [](TTarvoMacro&, const TParamList&) { return QCursor::pos().x(); }},
      {"GETMOUSEPOSY", [](TTarvoMacro&, const TParamList&) { return QCursor::pos().y(); }},
      {"TARVOHANDLE", [](TTarvoMacro& m, const TParamList&) { return HandleOf(m.CallerForm.data()); }},
      {"ISSELECTED", [](TTarvoMacro&, const TParamList&) { return 0; }},
      {"SELLENGTH", [](TTarvoMacro&, const TParamList&) { return 0; }},
      {"LINECOUNT",
       [](TTarvoMacro& m, const TParamList&) -> std::int32_t {
         // The cast gives null for a missing caller or another kind of form, and the count is then
         // 0.
         auto* w = qobject_cast<TTarvoVoskWriteForm*>(m.CallerForm.data());
         return w && m.OnWriteForm() ? w->TTextEditor->Lines().GetCount() : 0;
       }},
      {"CURPOSX", [](TTarvoMacro&, const TParamList&) { return 0; }},
      {"CURPOSY", [](TTarvoMacro&, const TParamList&) { return 0; }},
  };
  return table;
}

}  // namespace macro_routines
