// The application string functions.
#include <QFileDialog>
#include <QWidget>

#include <filesystem>

#include "app/GetVerUnit.h"
#include "app/ui/MainUnit.h"
#include "compose/ui/WriteUnit.h"
#include "macro/binding/MacroRoutines.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/IniFile.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"

namespace macro_routines {

using macro_handles::WidgetOf;

namespace {

// At most max bytes, never cutting a double-byte character.
AnsiString CutBytes(const AnsiString& s, std::size_t max) {
  // i always stands at the start of a character. For a single byte followed by two double-byte
  // characters and max 4, it goes from 0 to 1 to 3 and stops, as the next character would end at
  // 5; the result has 3 bytes.
  std::size_t i = 0;
  while (i < s.size()) {
    // A lead byte at the very end has no partner and counts as one byte, so i cannot pass the end
    // of the text.
    const std::size_t n = tv::IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    if (i + n > max) break;
    i += n;
  }
  return s.substr(0, i);
}

// The extension starts at the last "." behind the last "\", "/" or ":"; walks characters.
AnsiString ChangeExt(const AnsiString& name, const AnsiString& ext) {
  // "a.txt" with ".bak" gives "a.bak". Without a dot in the last part the extension is simply
  // appended, and it must bring its own dot.
  std::size_t dot = AnsiString::npos;
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    // Both bytes are skipped together because a Shift-JIS trail byte can equal "\" and would then
    // wrongly reset dot.
    if (tv::IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < name.size()) {
      i += 2;
      continue;
    }
    // Forgets a dot that belonged to a directory: in "dir.x\file" nothing is cut off.
    if (c == '\\' || c == '/' || c == ':') dot = AnsiString::npos;
    else if (c == '.') dot = i;
    ++i;
  }
  return (dot == AnsiString::npos ? name : name.substr(0, dot)) + ext;
}

// Returns the chosen path, or empty text on cancel. The Qt dialog is used in place of the
// platform's own.
AnsiString FileDialog(QFileDialog::AcceptMode mode) {
  QFileDialog dialog;
  dialog.setAcceptMode(mode);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (tv::ShowModal(dialog) != tv::mrOk || dialog.selectedFiles().isEmpty()) return {};
  return tv::FromQ(dialog.selectedFiles().front());
}

// canonical() resolves links and requires the file to exist, so a link to the executable counts as
// the program and a missing file does not. The error code keeps both calls from throwing on a file
// system error; any failure means false.
bool IsProgram(const AnsiString& file) {
  std::error_code ec;
  const auto a = std::filesystem::canonical(tv::ToSystemPath(tv::FromWindowsPath(file)), ec);
  if (ec) return false;
  const auto b = std::filesystem::canonical(tv::ToSystemPath(ProgramPath()), ec);
  return !ec && a == b;
}

}  // namespace

const std::map<AnsiString, TStrFunc>& StrFunctions() {
  // Built on the first call and shared by later runs; what belongs to a run, such as MacroPath, is
  // read from the macro passed in.
  static const std::map<AnsiString, TStrFunc> table = {
      {"GETINIVALUE", [](TTarvoMacro&, const TParamList&) { return AnsiString(); }},
      {"GETINIVALUEEX",
       [](TTarvoMacro& m, const TParamList& a) {
         // The file is read anew on each call. There is no try here, so an Exception raised while
         // opening or reading goes on to the caller.
         const tv::IniFile ini(ProfilePath(m, StrArg(a, 0)));
         return ini.ReadString(StrArg(a, 1), StrArg(a, 2), "");
       }},
      {"GETPROGRAMPATH", [](TTarvoMacro&, const TParamList&) { return ProgramPath(); }},
      {"GETCLASSNAME",
       [](TTarvoMacro&, const TParamList& a) {
         // A handle without a widget gives empty text rather than an error; only a number out of
         // range or a negative one raises.
         QWidget* w = WidgetOf(HandleArg(a, 0));
         return w ? CutBytes(w->metaObject()->className(), 255) : AnsiString();
       }},
      {"GETVEREX",
       [](TTarvoMacro&, const TParamList& a) {
         // Only the program's own executable carries a version text.
         if (!IsProgram(StrArg(a, 0))) throw Exception(tv::Sjis(u8"バージョン情報を取得できません[") + StrArg(a, 0) + "]");
         // Reached only when the path named the running executable, so the path itself is not
         // passed on.
         return GetFileVersionString(AnsiString());
       }},
      {"TARVOVERSION", [](TTarvoMacro&, const TParamList&) { return GetFileVersionString(AnsiString()); }},
      {"CHANGEFILEEXT", [](TTarvoMacro&, const TParamList& a) { return ChangeExt(StrArg(a, 0), StrArg(a, 1)); }},
      {"GETWINDOWTEXT",
       [](TTarvoMacro&, const TParamList& a) {
         QWidget* w = WidgetOf(HandleArg(a, 0));
         // The title is converted before the cut, so 259 counts bytes of the converted text and no
         // double-byte character is split.
         return w ? CutBytes(tv::FromQ(w->windowTitle()), 259) : AnsiString();
       }},
      {"NOW", [](TTarvoMacro&, const TParamList&) { return tv::DateTimeToStr(tv::Now()); }},
      {"FORMATDATETIME",
       [](TTarvoMacro&, const TParamList& a) {
         // Argument 1 is the date text and argument 0 the format. The date is parsed first, so a
         // bad one raises before any formatting.
         tv::TDateTime when = 0;
         if (!tv::TryStrToDateTime(StrArg(a, 1), when))
           throw Exception("'" + StrArg(a, 1) + "' is not a valid date and time");
         return tv::FormatDateTime(StrArg(a, 0), when);
       }},
      {"SAVEDIALOG", [](TTarvoMacro&, const TParamList&) { return FileDialog(QFileDialog::AcceptSave); }},
      {"OPENDIALOG", [](TTarvoMacro&, const TParamList&) { return FileDialog(QFileDialog::AcceptOpen); }},
      {"GETOSVERSION", [](TTarvoMacro&, const TParamList&) { return GetWindowsVersionString(); }},
      {"GETMACROPATH", [](TTarvoMacro& m, const TParamList&) { return m.MacroPath; }},
      {"GETUSERNAME",
       [](TTarvoMacro& m, const TParamList&) {
         // The form's type and the macro's own test must both hold. The write form gives the
         // account of its model, the main window the user name of its data, and any other caller
         // empty text.
         if (auto* w = qobject_cast<TTarvoVoskWriteForm*>(m.CallerForm.data()); w && m.OnWriteForm())
           return w->Model().AccountName;
         if (auto* w = qobject_cast<TTarvoVoskMainForm*>(m.CallerForm.data()); w && m.OnMainWindow())
           return w->AppData->UserName();
         return AnsiString();
       }},
  };
  return table;
}

}  // namespace macro_routines
