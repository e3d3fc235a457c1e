// The application routines of a macro run: windows, menus, settings files, dates, dialogs, version texts and
// the calling window's editor.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <limits>

#include "app/AppExecute.h"
#include "app/GetVerUnit.h"
#include "compose/ui/WriteUnit.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/TextEditorEx.h"
#include "macro/binding/TarvoMacro.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/core/Process.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/PopupMenu.h"
#include "platform/ui/QtStrings.h"

namespace {

// Carries out the application routines of a macro run for TTarvoMacro, by comparing an upper-case
// name with literals. DoProcedure acts, while DoIntFunction and DoStrFunction write their Result;
// names they do not know change nothing. Arguments pass through Int, Handle and Str, which supply
// defaults for missing ones, and handles are resolved by Window or Menu, where null means that
// nothing is done or an empty value is returned. The runs share FMenus, the record of pop-up menus
// created here, and CallerForm, the window whose editor or account is used.
constexpr std::int64_t kTrue = -1;

[[noreturn]] void RangeError() { throw ERangeError(tv::Sjis(u8"値が範囲を超えています")); }

// A missing argument counts as 0. The test is made on the 64-bit value, so 2147483648 raises the
// range error rather than becoming -2147483648.
std::int32_t Int(const TParamList& a, std::size_t k) {
  const std::int64_t v = k < a.size() ? a[k].Status.IntValue : 0;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) RangeError();
  return static_cast<std::int32_t>(v);
}

// Negative handles raise the range error. 0 passes and is left to the lookup, since FINDWINDOWEX
// gives it a meaning of its own.
std::int32_t Handle(const TParamList& a, std::size_t k) {
  const std::int32_t h = Int(a, k);
  if (h < 0) RangeError();
  return h;
}

// Returns a reference, so a missing argument needs an object that outlives the call: the static
// empty text. Otherwise the reference is valid only as long as the parameter list.
const AnsiString& Str(const TParamList& a, std::size_t k) {
  static const AnsiString empty;
  return k < a.size() ? a[k].Status.StrValue : empty;
}

// A window: a widget that is not a menu.
QWidget* Window(std::int32_t handle) {
  // qobject_cast accepts null, so an unresolved handle and an object that is no widget both end in
  // the null return. Menus and menu bars are widgets to Qt and must be ruled out by name.
  auto* w = qobject_cast<QWidget*>(macro_handles::ObjectOf(handle));
  if (!w || qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) return nullptr;
  return w;
}

// The outer rectangle in screen coordinates.
QRect WindowRect(QWidget* w) {
  // For a child widget frameGeometry() is relative to its parent, so its position has to be mapped
  // to the screen.
  if (w->isWindow()) return w->frameGeometry();
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// Applies an outer rectangle in screen coordinates, as WindowRect gives it. Only the parts asked
// for by move and size are touched, but the widget is raised in either case.
void Place(QWidget* w, const QRect& frame, bool move, bool size) {
  if (size) {
    // The frame's border stays as it is; the client area takes the rest.
    const QRect outer = WindowRect(w);
    // resize() takes the client size, so the border is subtracted: with an outer width of 820 and
    // a client width of 800, a wanted width of 1020 gives 1000. A wanted width of 10 would give
    // -10 and is held at 0.
    w->resize(std::max(0, frame.width() - (outer.width() - w->width())),
              std::max(0, frame.height() - (outer.height() - w->height())));
  }
  if (move) {
    // A window is moved in screen coordinates, a child in those of its parent, hence the mapping
    // back in the other branch.
    if (w->isWindow()) w->move(frame.topLeft());
    else if (w->parentWidget()) w->move(w->parentWidget()->mapFromGlobal(frame.topLeft()));
  }
  w->raise();
  if (w->isWindow()) w->activateWindow();
}

// Several flags share one Qt call: 2, 6 and 7 all minimise, for example. A flag outside 0 to 10
// changes nothing.
void ShowWindowFlag(QWidget* w, int flag) {
  switch (flag) {
    case 0: w->hide(); break;
    case 1: case 9: w->showNormal(); break;
    case 2: case 6: case 7: w->showMinimized(); break;
    case 3: w->showMaximized(); break;
    case 4: case 8: {
      // The attribute is set just for this show() and then put back to its former value, so a
      // widget that already had it keeps it and others may activate again later.
      const bool was = w->testAttribute(Qt::WA_ShowWithoutActivating);
      w->setAttribute(Qt::WA_ShowWithoutActivating, true);
      w->show();
      w->setAttribute(Qt::WA_ShowWithoutActivating, was);
      break;
    }
    case 5: case 10: w->show(); break;
    default: break;
  }
}

// This is the C++ class name known to Qt's meta-object system. A subclass declared without
// Q_OBJECT reports the name of its base class.
AnsiString ClassName(QWidget* w) { return w->metaObject()->className(); }

// The cut is made on the QString and so counts UTF-16 units, not bytes of the converted text.
AnsiString WindowText(QWidget* w) { return tv::FromQ(w->windowTitle().left(259)); }

// Returns the handle of the first match in list order, or 0. Both texts must be equal in full.
// Menus are skipped because Window would refuse their handles afterwards.
std::int32_t FindAmong(const QList<QWidget*>& candidates, const AnsiString& className, const AnsiString& text) {
  for (QWidget* w : candidates) {
    if (qobject_cast<QMenu*>(w) || qobject_cast<QMenuBar*>(w)) continue;
    if (ClassName(w) == className && tv::FromQ(w->windowTitle()) == text) return macro_handles::HandleOf(w);
  }
  return 0;
}

// A macro path: "\" or "/" separators; a bare name lives in the data root.
AnsiString IniPath(const AnsiString& name) {
  // The separators are converted first, so "sub\a.ini" already contains "/" and is returned
  // without the data root, while "a.ini" gets it in front.
  const AnsiString path = tv::FromWindowsPath(name);
  if (path.find('/') != AnsiString::npos) return path;
  // Without a DataRoot hook a bare name is looked up in the current directory.
  const auto& root = MacroMainWindowHooks().DataRoot;
  return (root ? root() : AnsiString(".")) + "/" + path;
}

// The extension starts at the last "." behind the last "\", "/" or ":"; lead bytes keep their trail byte.
AnsiString ChangeExt(const AnsiString& name, const AnsiString& ext) {
  // With ".bak" as the extension, "a.txt" becomes "a.bak". The extension is appended as given:
  // "bak" without its dot would make "abak".
  std::size_t dot = AnsiString::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (tv::IsSjisLeadByte(c)) {
      // Together with the loop's own step this passes over the trail byte. In Shift-JIS a trail
      // byte can have the value of "\", which would otherwise be taken for a separator.
      ++i;
      continue;
    }
    // A dot in a directory name is forgotten at the next separator: "dir.x\file" has no extension,
    // so ".txt" is added at its end.
    if (c == '\\' || c == '/' || c == ':') dot = AnsiString::npos;
    else if (c == '.') dot = i;
  }
  return (dot == AnsiString::npos ? name : name.substr(0, dot)) + ext;
}

// Returns the chosen path, or empty text when the dialog is cancelled or nothing is selected.
AnsiString FileDialog(bool save) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a name that does not exist yet; opening requires an existing file.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // Has to be a named object: a temporary would be destroyed at the end of this line, before the
  // dialog runs.
  const tv::ModalStop::OwnBox own;
  if (tv::ShowModal(dialog) != tv::mrOk || dialog.selectedFiles().isEmpty()) return {};
  return tv::FromSystemPath(dialog.selectedFiles().first().toStdString());
}

// Compares resolved paths, so a symbolic link and its target count as the same file. The error
// codes keep the calls from throwing on a file system error; a failure on either side gives false.
bool SameFile(const AnsiString& a, const AnsiString& b) {
  std::error_code e1, e2;
  const auto p1 = std::filesystem::weakly_canonical(tv::ToSystemPath(a), e1);
  const auto p2 = std::filesystem::weakly_canonical(tv::ToSystemPath(b), e2);
  return !e1 && !e2 && p1 == p2;
}

// A missing file is ignored silently. When HelpPage finds nothing for the context, the file itself
// is opened as a document.
void OpenHelpFile(const AnsiString& helpPath, int context) {
  const AnsiString path = tv::FromWindowsPath(helpPath);
  if (!tv::FileExists(path)) return;
  if (!tv::HelpPage(path, context).empty()) (void)tv::OpenHelp(path, context);
  else (void)tv::OpenDocument(path);
}

// which must be 0 to 5, in the order of parts. A single reading of the clock serves date and time,
// so the two cannot fall on different sides of midnight.
int DatePart(int which) {
  int y, m, d, h, n, s, ms;
  const tv::TDateTime now = tv::Now();
  tv::DecodeDate(now, y, m, d);
  tv::DecodeTime(now, h, n, s, ms);
  const int parts[] = {y, m, d, h, n, s};
  return parts[which];
}

}  // namespace

// The tests are separate ifs without else, but the names exclude one another, so at most one block
// runs.
void TTarvoMacro::DoProcedure(const AnsiString& Name, const TParamList& a) {
  if (Name == "SETINIVALUEEX") {
    const AnsiString path = IniPath(Str(a, 0));
    // A refused or failed write leaves the file as it was, silently.
    try {
      tv::IniFile ini(path);
      ini.WriteString(Str(a, 1), Str(a, 2), Str(a, 3));
      ini.Save();
    } catch (const Exception&) {
    }
  }
  if (Name == "SETWINDOWTOP" || Name == "SETWINDOWLEFT" || Name == "SETWINDOWHEIGHT" || Name == "SETWINDOWWIDTH") {
    // Both arguments are read before the window is looked up, so a value out of range raises an
    // error even if the window no longer exists.
    const std::int32_t h = Handle(a, 0);
    const std::int32_t v = Int(a, 1);
    if (QWidget* w = Window(h)) {
      QRect r = WindowRect(w);
      // The move functions keep the size, and setHeight and setWidth keep the top left corner:
      // from top 100 and height 300, moveTop(50) still leaves height 300.
      if (Name == "SETWINDOWTOP") r.moveTop(v);
      if (Name == "SETWINDOWLEFT") r.moveLeft(v);
      if (Name == "SETWINDOWHEIGHT") r.setHeight(v);
      if (Name == "SETWINDOWWIDTH") r.setWidth(v);
      // Exactly one of the two flags is set, so a move never resizes the window and a resize never
      // moves it.
      const bool move = Name == "SETWINDOWTOP" || Name == "SETWINDOWLEFT";
      Place(w, r, move, !move);
    }
  }
  if (Name == "OPENICON") {
    if (QWidget* w = Window(Handle(a, 0))) w->showNormal();
  }
  if (Name == "SHOWWINDOW") {
    const std::int32_t h = Handle(a, 0);
    const std::int32_t flag = Int(a, 1);
    if (QWidget* w = Window(h)) ShowWindowFlag(w, flag);
  }
  if (Name == "DESTROYMENU") {
    // Only the run's own pop-up menus: the program's menus stay.
    QMenu* menu = Menu(Handle(a, 0));
    // An entry is cleared, not erased, so the loop's iteration stays valid. A null menu must be
    // ruled out because it would equal the entries cleared earlier.
    for (QPointer<QMenu>& own : FMenus) {
      if (menu && own == menu) {
        delete menu;
        own = nullptr;
      }
    }
  }
  if (Name == "INSERTMENU") {
    const std::int32_t h = Handle(a, 0);
    const std::int32_t id = Int(a, 1);
    QObject* object = macro_handles::ObjectOf(h);
    // Unlike the window routines this one takes menus and menu bars alone. Both are widgets, so
    // after this test the static_cast below holds.
    if (qobject_cast<QMenu*>(object) || qobject_cast<QMenuBar*>(object)) {
      auto* menu = static_cast<QWidget*>(object);
      // The menu is the action's parent, so deleting the menu deletes its items too.
      auto* action = new QAction(tv::ToQ(Str(a, 2)), menu);
      // TRACKPOPUPMENU returns this number when the item is chosen.
      action->setData(id);
      menu->addAction(action);
    }
  }
  if (Name == "HELPCONTEXT") {
    const std::int32_t context = Int(a, 1);
    // Int lets -2147483648 through; here it raises the range error before the help file is
    // touched.
    if (context == std::numeric_limits<std::int32_t>::min()) RangeError();
    OpenHelpFile(Str(a, 0), context);
  }
  // Only the path is read; any further argument is ignored and context 0 is used.
  if (Name == "HELPKEYWORD") OpenHelpFile(Str(a, 0), 0);
  if (Name == "INSERTTEXT") {
    // Read before the kind of caller is known, so a line out of range is an error even where no
    // text would be inserted.
    const std::int32_t line = Int(a, 1);
    if (IsMain()) {
      // The hook may be unset and the calling window may be gone; in both cases there are no
      // viewers to visit. Read-only viewers are passed over.
      const auto& viewers = MacroMainWindowHooks().Viewers;
      if (viewers && CallerForm) {
        for (TTextEditorEx* v : viewers(CallerForm.data()))
          if (v && !v->ReadOnly()) v->Lines().Insert(line, Str(a, 0));
      }
    }
    if (TTextEditorEx* editor = ComposeEditor()) editor->Lines().Insert(line, Str(a, 0));
  }
  if (Name == "EDITORALLSELECT") {
    if (TTextEditorEx* editor = ComposeEditor()) editor->SelectAll();
  }
}

// Works on r and writes Result only at the end, so a range error on the way leaves the caller's
// value as it was.
void TTarvoMacro::DoIntFunction(const AnsiString& Name, const TParamList& a, std::int64_t& Result) {
  std::int32_t r = 0;
  bool known = true;
  if (Name == "GETWINDOWTOP" || Name == "GETWINDOWLEFT" || Name == "GETWINDOWHEIGHT" || Name == "GETWINDOWWIDTH") {
    // A handle that leads to no window leaves r at 0, which reads like a real position of 0.
    // ISWINDOW tells the two apart.
    if (QWidget* w = Window(Handle(a, 0))) {
      const QRect g = WindowRect(w);
      if (Name == "GETWINDOWTOP") r = g.top();
      if (Name == "GETWINDOWLEFT") r = g.left();
      if (Name == "GETWINDOWHEIGHT") r = g.height();
      if (Name == "GETWINDOWWIDTH") r = g.width();
    }
  } else if (Name == "ISICONIC" || Name == "ISWINDOW" || Name == "ISWINDOWENABLE" || Name == "ISWINDOWVISIBLE" ||
             Name == "ISZOOMED") {
    QWidget* w = Window(Handle(a, 0));
    bool yes = false;
    if (w) {
      yes = Name == "ISWINDOW" || (Name == "ISICONIC" && w->isMinimized()) ||
            (Name == "ISWINDOWENABLE" && w->isEnabled()) || (Name == "ISWINDOWVISIBLE" && w->isVisible()) ||
            (Name == "ISZOOMED" && w->isMaximized());
    }
    r = yes ? kTrue : 0;
  } else if (Name == "GETMENU") {
    auto* window = qobject_cast<QMainWindow*>(Window(Handle(a, 0)));
    // menuWidget() is null for a window without a menu bar, and asking for it does not create one.
    if (window && window->menuWidget()) r = macro_handles::HandleOf(window->menuWidget());
  } else if (Name == "FINDWINDOW") {
    r = FindAmong(QApplication::topLevelWidgets(), Str(a, 0), Str(a, 1));
  } else if (Name == "FINDWINDOWEX") {
    const std::int32_t parent = Handle(a, 0);
    if (parent == 0) {
      r = FindAmong(QApplication::topLevelWidgets(), Str(a, 1), Str(a, 2));
    } else if (QWidget* w = Window(parent)) {
      // Searches the direct children only, not the widgets nested inside them. A non-zero handle
      // without a window skips the search and gives 0.
      r = FindAmong(w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), Str(a, 1), Str(a, 2));
    }
  } else if (Name == "YEAR" || Name == "MONTH" || Name == "DAY" || Name == "HOUR" || Name == "MINUTE" ||
             Name == "SECOND") {
    // The order must match the parts array in DatePart, since the position found here is passed as
    // its index.
    static const AnsiString parts[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND"};
    for (int i = 0; i < 6; ++i)
      if (Name == parts[i]) r = DatePart(i);
  } else if (Name == "FILEEXISTS") {
    r = tv::FileExists(tv::FromWindowsPath(Str(a, 0))) ? kTrue : 0;
  } else if (Name == "CREATEPOPUPMENU") {
    // The menu has no parent, so no other widget deletes it. Its entry in FMenus is what lets
    // DESTROYMENU recognise it as the run's own.
    auto* menu = new QMenu();
    menu->setObjectName(QStringLiteral("MacroPopupMenu"));
    FMenus.emplace_back(menu);
    r = macro_handles::HandleOf(menu);
  } else if (Name == "TRACKPOPUPMENU") {
    QMenu* menu = Menu(Handle(a, 0));
    const std::int32_t x = Int(a, 1), y = Int(a, 2);
    if (menu) {
      QAction* chosen = tv::PopupMenu(*menu, QPoint(x, y));
      // Events are handled while the menu is open, so it may have been destroyed together with its
      // actions. The handle is resolved again before chosen is read.
      if (chosen && Menu(Handle(a, 0))) r = chosen->data().toInt();
    }
  } else if (Name == "GETCARETPOSX" || Name == "GETCARETPOSY") {
    // Without a focused widget both coordinates are 0.
    if (QWidget* focus = QApplication::focusWidget()) {
      const QRect caret = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
      const QPoint p = focus->mapToGlobal(caret.topLeft());
      r = Name == "GETCARETPOSX" ? p.x() : p.y();
    }
  } else if (Name == "GETMOUSEPOSX") {
    r = QCursor::pos().x();
  } else if (Name == "GETMOUSEPOSY") {
    r = QCursor::pos().y();
  } else if (Name == "TARVOHANDLE") {
    r = macro_handles::HandleOf(CallerForm.data());
  } else if (Name == "LINECOUNT") {
    if (TTextEditorEx* editor = ComposeEditor()) r = editor->Lines().GetCount();
  } else {
    // GetEditMode, GetTextSize, IsSelected, SelLength, CurposX, CurposY give 0; unknown names keep the result.
    known = Name == "GETEDITMODE" || Name == "GETTEXTSIZE" || Name == "ISSELECTED" || Name == "SELLENGTH" ||
            Name == "CURPOSX" || Name == "CURPOSY";
  }
  // This is what lets an unknown name pass without overwriting the caller's value with 0.
  if (known) Result = r;
}

// As in DoProcedure the tests are independent, and a name that matches none of them leaves Result
// untouched.
void TTarvoMacro::DoStrFunction(const AnsiString& Name, const TParamList& a, AnsiString& Result) {
  if (Name == "GETINIVALUE") Result.clear();
  if (Name == "GETINIVALUEEX") {
    try {
      // Opens the file anew on each call, so it sees what an earlier SETINIVALUEEX saved. An
      // Exception while opening or reading gives empty text instead of ending the run.
      Result = tv::IniFile(IniPath(Str(a, 0))).ReadString(Str(a, 1), Str(a, 2), "");
    } catch (const Exception&) {
      Result.clear();
    }
  }
  if (Name == "GETPROGRAMPATH") Result = ExecutablePath();
  if (Name == "GETCLASSNAME") {
    QWidget* w = Window(Handle(a, 0));
    Result = w ? ClassName(w).substr(0, 254) : AnsiString();
  }
  if (Name == "GETVEREX") {
    // Only the program's own executable carries a version.
    const AnsiString file = tv::FromWindowsPath(Str(a, 0));
    const AnsiString exe = ExecutablePath();
    // A different file and an executable without a version both give empty text here and so end in
    // the same exception below, with Result not yet changed.
    const AnsiString version = SameFile(file, exe) ? GetFileVersionString(exe) : AnsiString();
    if (version.empty()) throw Exception(tv::Sjis(u8"バージョン情報がありません[") + Str(a, 0) + "]");
    Result = version;
  }
  if (Name == "TARVOVERSION") Result = GetFileVersionString(ExecutablePath());
  if (Name == "CHANGEFILEEXT") Result = ChangeExt(Str(a, 0), Str(a, 1));
  if (Name == "GETWINDOWTEXT") {
    QWidget* w = Window(Handle(a, 0));
    Result = w ? WindowText(w) : AnsiString();
  }
  if (Name == "NOW") Result = tv::DateTimeToStr(tv::Now());
  if (Name == "FORMATDATETIME") {
    // Argument 0 is the format and argument 1 the date text. A date that cannot be parsed raises
    // an exception that quotes it.
    tv::TDateTime moment = 0;
    if (!tv::TryStrToDateTime(Str(a, 1), moment))
      throw Exception("'" + Str(a, 1) + tv::Sjis(u8"' は正しい日付時刻ではありません"));
    Result = tv::FormatDateTime(Str(a, 0), moment);
  }
  if (Name == "SAVEDIALOG") Result = FileDialog(true);
  if (Name == "OPENDIALOG") Result = FileDialog(false);
  if (Name == "GETOSVERSION") Result = GetWindowsVersionString();
  if (Name == "GETMACROPATH") Result = MacroPath;
  if (Name == "GETUSERNAME") {
    if (IsMain()) {
      // With the main window as caller, a missing hook gives empty text. If neither this test nor
      // the one for the write form holds, Result keeps its value.
      const auto& user = MacroMainWindowHooks().UserName;
      Result = user ? user() : AnsiString();
    }
    if (auto* form = IsWrite() ? qobject_cast<TTarvoVoskWriteForm*>(CallerForm.data()) : nullptr)
      Result = form->Model().AccountName;
  }
}
