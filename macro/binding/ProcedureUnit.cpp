// The application procedures.
#include <QAction>
#include <QMenu>
#include <QWidget>

#include <limits>
#include <unistd.h>

#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/MacroRoutines.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "platform/ui/Help.h"
#include "platform/ui/QtStrings.h"

namespace macro_routines {

using macro_handles::MenuOf;
using macro_handles::WidgetOf;

// Supplies the argument readers and path helpers that the routine tables share, and the table of
// procedures itself. A procedure gets the running macro and its parameters, reads them through
// IntArg, HandleArg and StrArg, and then acts on a widget, a menu, a settings file or the calling
// window's editor. A number out of range throws an Exception, while a handle that resolves to
// nothing makes the call do nothing. The menu procedures work with the macro's PopupMenus list,
// whose entries own their menus.
void RangeError() { throw Exception("Range check error"); }
void OverflowError() { throw Exception("Integer overflow"); }

// A missing argument counts as 0. The 64-bit value is tested before it is narrowed, so 3000000000
// raises the range error instead of turning negative.
std::int32_t IntArg(const TParamList& Argument, std::size_t K) {
  const std::int64_t v = K < Argument.size() ? Argument[K].Status.IntValue : 0;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) RangeError();
  return static_cast<std::int32_t>(v);
}

// Refuses negative numbers on top of IntArg's range. 0, also the result for a missing argument, is
// passed on to the lookup.
std::int32_t HandleArg(const TParamList& Argument, std::size_t K) {
  const std::int32_t v = IntArg(Argument, K);
  if (v < 0) RangeError();
  return v;
}

// The static empty text gives the returned reference something to refer to when the argument is
// missing. Otherwise the reference lives only as long as the parameter list.
const AnsiString& StrArg(const TParamList& Argument, std::size_t K) {
  static const AnsiString empty;
  return K < Argument.size() ? Argument[K].Status.StrValue : empty;
}

// The test for "/" comes after the conversion, so "sub\a.ini" counts as having a directory and
// stays relative to the current one, while "a.ini" is placed in the data root.
AnsiString ProfilePath(const TTarvoMacro& Macro, const AnsiString& Name) {
  AnsiString path = tv::FromWindowsPath(Name);
  if (path.find('/') == AnsiString::npos) path = Macro.DataRoot() + "/" + path;
  return path;
}

// Reads the link that Linux keeps for the running process. readlink() writes no terminating zero,
// so its result is used as the length; a failure gives empty text.
AnsiString ProgramPath() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n <= 0 ? AnsiString() : tv::FromSystemPath(std::string(exe, static_cast<std::size_t>(n)));
}

namespace {

// The setters move or resize, then raise and activate, as the window call did.
void Place(QWidget* w, const QRect& frame) {
  // The difference between f and g is the window's border. With f 820 and g 800 wide, a wanted
  // outer width of 850 needs a client width of 830, since resize() excludes the border.
  const QRect f = w->frameGeometry(), g = w->geometry();
  w->move(frame.topLeft());
  w->resize(frame.width() - (f.width() - g.width()), frame.height() - (f.height() - g.height()));
  w->raise();
  w->activateWindow();
}

// A missing file is ignored silently. If HelpPage has nothing for the context, the file is opened
// as an ordinary document.
void Help(const AnsiString& path, int context) {
  if (!tv::FileExists(path)) return;
  if (tv::HelpPage(path, context).empty()) (void)tv::OpenDocument(path);
  else (void)tv::OpenHelp(path, context);
}

}  // namespace

// Built on the first call and kept for later runs, so the entries hold no macro of their own and
// use the one passed in.
const std::map<AnsiString, TProc>& Procedures() {
  static const std::map<AnsiString, TProc> table = {
      {"SETINIVALUE", [](TTarvoMacro&, const TParamList&) {}},
      {"SETINIVALUEEX",
       [](TTarvoMacro& m, const TParamList& a) {
         // A value the file cannot hold or a file that cannot be written leaves it unchanged, silently.
         try {
           // ProfilePath and the opening of the file are inside the try as well, so an Exception
           // from them is swallowed like one from the write.
           tv::IniFile ini(ProfilePath(m, StrArg(a, 0)));
           ini.WriteString(StrArg(a, 1), StrArg(a, 2), StrArg(a, 3));
           ini.Save();
         } catch (const Exception&) {
         }
       }},
      {"SETWINDOWTOP",
       [](TTarvoMacro&, const TParamList& a) {
         // The value is read before the handle, so if both are bad the error arises here. The same
         // order holds in the other three setters.
         const std::int32_t top = IntArg(a, 1);
         if (QWidget* w = WidgetOf(HandleArg(a, 0))) {
           // Starts from the present outer rectangle because Place applies position and size
           // together; the sides not meant to change must carry their current values.
           QRect r = w->frameGeometry();
           r.moveTop(top);
           Place(w, r);
         }
       }},
      {"SETWINDOWLEFT",
       [](TTarvoMacro&, const TParamList& a) {
         const std::int32_t left = IntArg(a, 1);
         if (QWidget* w = WidgetOf(HandleArg(a, 0))) {
           QRect r = w->frameGeometry();
           r.moveLeft(left);
           Place(w, r);
         }
       }},
      {"SETWINDOWHEIGHT",
       [](TTarvoMacro&, const TParamList& a) {
         const std::int32_t height = IntArg(a, 1);
         if (QWidget* w = WidgetOf(HandleArg(a, 0))) {
           // Moves the bottom edge only: a frame at top 100 with height 300 stays at 100 when the
           // height becomes 200.
           QRect r = w->frameGeometry();
           r.setHeight(height);
           Place(w, r);
         }
       }},
      {"SETWINDOWWIDTH",
       [](TTarvoMacro&, const TParamList& a) {
         const std::int32_t width = IntArg(a, 1);
         if (QWidget* w = WidgetOf(HandleArg(a, 0))) {
           QRect r = w->frameGeometry();
           r.setWidth(width);
           Place(w, r);
         }
       }},
      {"OPENICON",
       [](TTarvoMacro&, const TParamList& a) {
         if (QWidget* w = WidgetOf(HandleArg(a, 0))) w->showNormal();
       }},
      {"SHOWWINDOW",
       [](TTarvoMacro&, const TParamList& a) {
         const std::int32_t flag = IntArg(a, 1);
         QWidget* w = WidgetOf(HandleArg(a, 0));
         // The flag has been range-checked by now, even if there is no window to show.
         if (!w) return;
         switch (flag) {
           case 0: w->hide(); break;
           case 1: case 9: w->showNormal(); break;
           case 2: case 6: case 7: w->showMinimized(); break;
           case 3: w->showMaximized(); break;
           case 4: case 8:
             // Set only around show(), which then leaves the active window alone. If it stayed
             // set, later calls to show() would not activate the window either.
             w->setAttribute(Qt::WA_ShowWithoutActivating, true);
             w->show();
             w->setAttribute(Qt::WA_ShowWithoutActivating, false);
             break;
           case 5: case 10: w->show(); break;
           default: break;
         }
       }},
      {"EXECUTEMENU", [](TTarvoMacro&, const TParamList& a) { (void)IntArg(a, 0), (void)IntArg(a, 1); }},
      {"DESTROYMENU",
       [](TTarvoMacro& m, const TParamList& a) {
         // Only a pop-up menu of this run: never the program's own menus.
         QMenu* menu = MenuOf(HandleArg(a, 0));
         // Erasing the entry destroys its unique_ptr and with it the menu. A menu that is not in
         // the list, or a null one, matches no entry and nothing happens.
         std::erase_if(m.PopupMenus, [menu](const std::unique_ptr<QMenu>& p) { return p.get() == menu; });
       }},
      {"INSERTMENU",
       [](TTarvoMacro&, const TParamList& a) {
         // The id becomes the action's data, which TRACKPOPUPMENU returns when the item is chosen.
         // The action made by addAction belongs to the menu and goes with it.
         const std::int32_t id = IntArg(a, 1);
         if (QMenu* menu = MenuOf(HandleArg(a, 0))) menu->addAction(tv::ToQ(StrArg(a, 2)))->setData(id);
       }},
      {"HELPCONTEXT", [](TTarvoMacro&, const TParamList& a) { Help(tv::FromWindowsPath(StrArg(a, 0)), IntArg(a, 1)); }},
      {"HELPKEYWORD", [](TTarvoMacro&, const TParamList& a) { Help(tv::FromWindowsPath(StrArg(a, 0)), 0); }},
      {"INSERTTEXT",
       [](TTarvoMacro& m, const TParamList& a) {
         // Read before the caller's kind is tested, so a line out of range is an error for every
         // caller.
         const std::int32_t line = IntArg(a, 1);
         if (m.OnWriteForm()) {
           if (auto* w = qobject_cast<TTarvoVoskWriteForm*>(m.CallerForm.data()))
             w->TTextEditor->Lines().Insert(line, StrArg(a, 0));
         } else if (m.OnMainWindow()) {
           // The viewers are read-only as designed, so nothing is inserted.
           if (auto* w = qobject_cast<TTarvoVoskMainForm*>(m.CallerForm.data()))
             for (TTextEditorEx* v : {w->BodyView, w->HeadView})
               if (v && !v->ReadOnly()) v->Lines().Insert(line, StrArg(a, 0));
         }
       }},
      {"EDITORALLSELECT",
       [](TTarvoMacro& m, const TParamList&) {
         // The cast gives null for a closed window or another kind of form, and nothing is
         // selected then.
         if (auto* w = qobject_cast<TTarvoVoskWriteForm*>(m.CallerForm.data()); w && m.OnWriteForm())
           w->TTextEditor->SelectAll();
       }},
  };
  return table;
}

}  // namespace macro_routines
