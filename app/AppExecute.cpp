// External tools started for an event, their placeholders, and starting a program without a shell.
#include "app/AppExecute.h"

#include "app/AppData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/core/Files.h"
#include "platform/core/Process.h"

namespace {

// Starts the external tools enabled for an event and converts the tool list to and from its ini
// section. ExecuteEventTools walks the numbered entries, expands program and arguments, and hands
// each to OnStart when that is set, else to StartTool, which runs an executable directly and has
// anything else opened as a document. Arguments are split into words before their placeholders are
// expanded, so a value with blanks remains one argument. Load, save and execution share one
// numbering that starts at 1 and is bounded by itemCount.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Every occurrence, case ignored; "%" is never a CP932 trail byte, so a byte search is safe.
AnsiString ReplaceNoCase(const AnsiString& text, std::string_view placeholder, const AnsiString& value) {
  // One pass into a new string; inserted text is not searched again.
  AnsiString out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.size() - i >= placeholder.size() &&
        SameTextAscii(std::string_view(text).substr(i, placeholder.size()), placeholder)) {
      out += value;
      i += placeholder.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::vector<AnsiString> ToolArguments(const AnsiString& commandLine,
                                      const std::function<AnsiString(const AnsiString&)>& expand) {
  std::vector<AnsiString> arguments;
  // %WQ% has to become a quote before the split, because quotes decide where words end. The other
  // placeholders wait until after it: "-f %PATH%" with the path "/data/my mail/1.eml" gives two
  // arguments, not three.
  for (const AnsiString& word : tv::SplitArguments(ReplaceNoCase(commandLine, "%WQ%", "\""))) {
    // Without an expand function the words are passed on as they are.
    AnsiString argument = expand ? expand(word) : word;
    // A word that expanded to nothing (%DRIVE%, an empty attachment) is no argument, as when expanding first.
    if (argument.empty() && !word.empty()) continue;
    // A word that was empty before expansion passes the test above and is kept as an empty
    // argument.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool StartTool(const AnsiString& program, const std::vector<AnsiString>& arguments, const AnsiString& directory) {
  if (program.empty() || !tv::PathExists(program)) return false;
  // The system calls below need the path in the system's form; Spawn and OpenDocument are given
  // program as it came.
  const std::string path = tv::ToSystemPath(program);
  struct stat st{};
  // Needs a regular file with execute permission. Directories fail the S_ISREG test, though they
  // often carry the execute bit, and go to OpenDocument like plain documents.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) {
    // The program itself comes first, as argv[0]; the tool's own arguments follow.
    std::vector<AnsiString> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
      (void)tv::Spawn(argv, directory);  // let go: reaped when it ends
      return true;
    } catch (const tv::ProcessError&) {
      return false;
    }
  }
  // The arguments and the working directory are not used on this path.
  return tv::OpenDocument(program);
}

AnsiString ExecutablePath() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return {};
  // readlink writes no terminator and returns the number of bytes, so the string is cut to that;
  // otherwise the zero padding would remain part of the path.
  exe.resize(static_cast<std::size_t>(n));
  return tv::FromSystemPath(exe);
}

TAppExecute::TAppExecute(const AnsiString& iniFileName, AnsiString exePath)
    : FIni(iniFileName), FExePath(std::move(exePath)) {}

AnsiString TAppExecute::ExpandToolCommand(const AnsiString& text, const TToolContext& c) const {
  const AnsiString& ini = FIni.FileName();
  // The data root is taken from the ini file's own directory: "/data/tarvo.ini" gives "/data", a
  // bare file name gives ".".
  const std::size_t slash = ini.rfind('/');
  const TPathMacroValues values{slash == AnsiString::npos ? AnsiString(".") : ini.substr(0, slash),
                                FExePath.substr(FExePath.rfind('/') + 1),
                                c.UserName,
                                c.FolderDir,
                                c.MailFileName,
                                c.AttachDir,
                                c.AttachName};
  return ExpandPathMacroText(text, values);
}

int TAppExecute::ExecuteEventTools(const AnsiString& eventName, const TToolContext& context) {
  const int count = FIni.ReadInteger("Tool", "itemCount", 0);
  int started = 0;
  for (int n = 1; n <= count; ++n) {
    const AnsiString i = std::to_string(n);
    // The key is the event name plus the number, such as "StartUp2". Only the exact text "ON"
    // enables the tool; a missing key counts as "OFF".
    if (FIni.ReadString("Tool", eventName + i, "OFF") != "ON") continue;
    // Expansion comes before the path conversion, so the conversion covers inserted values as well
    // as the stored text. The arguments below are expanded but not converted.
    const AnsiString program = tv::FromWindowsPath(ExpandToolCommand(FIni.ReadString("Tool", "File" + i, ""), context));
    const std::vector<AnsiString> arguments = ToolArguments(
        FIni.ReadString("Tool", "Command" + i, ""), [&](const AnsiString& a) { return ExpandToolCommand(a, context); });
    // Placeholders are not expanded in the directory; it only gets the path conversion.
    const AnsiString directory = tv::FromWindowsPath(FIni.ReadString("Tool", "Directory" + i, ""));
    // A missing program is skipped without a word, as is one that cannot be started.
    if (!tv::FileExists(program) && !tv::DirectoryExists(program)) continue;
    // The existence test above applies to OnStart too, and its return value decides whether the
    // tool counts as started.
    const bool ok = OnStart ? OnStart(program, arguments, directory) : StartTool(program, arguments, directory);
    if (ok) ++started;
  }
  return started;
}

AnsiString ToolIniValue(const AnsiString& value) {
  // Adds an outer pair only to a value that already begins and ends with a quote: "a b" in quotes
  // gets a second pair, while a single quote character is left alone by the size test.
  // LoadToolRecords removes no quotes itself; it takes what ReadString returns.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return '"' + value + '"';
  return value;
}

std::vector<TToolRecord> LoadToolRecords(const tv::IniFile& ini) {
  std::vector<TToolRecord> records;
  const int count = ini.ReadInteger("Tool", "itemCount", 0);
  for (int n = 1; n <= count; ++n) {
    const AnsiString i = std::to_string(n);
    // Each number up to itemCount yields a record, even when its keys are missing, so records[k]
    // always belongs to number k + 1.
    TToolRecord r;
    r.Title = ini.ReadString("Tool", "Title" + i, "");
    r.File = ini.ReadString("Tool", "File" + i, "");
    r.Command = ini.ReadString("Tool", "Command" + i, "");
    r.Directory = ini.ReadString("Tool", "Directory" + i, "");
    // The four switches stay text, so SaveToolRecords writes back exactly what was read.
    r.MainMenu = ini.ReadString("Tool", "MainMenu" + i, "OFF");
    r.WriteMenu = ini.ReadString("Tool", "WriteMenu" + i, "OFF");
    r.StartUp = ini.ReadString("Tool", "StartUp" + i, "OFF");
    r.ListSelect = ini.ReadString("Tool", "ListSelect" + i, "OFF");
    r.Shortcut = ini.ReadString("Tool", "Shortcut" + i, "");
    records.push_back(std::move(r));
  }
  return records;
}

void SaveToolRecords(tv::IniFile& ini, const std::vector<TToolRecord>& records) {
  // Clearing the section first keeps a shortened list from leaving keys such as Title3 behind. It
  // also drops any other key in the section. Nothing is saved to disk here; that is left to the
  // owner of ini.
  ini.EraseSection("Tool");
  ini.WriteInteger("Tool", "itemCount", static_cast<int>(records.size()));
  for (std::size_t k = 0; k < records.size(); ++k) {
    const AnsiString i = std::to_string(k + 1);
    const TToolRecord& r = records[k];
    // The four free texts go through ToolIniValue; the switches and the shortcut are written as
    // they are.
    ini.WriteString("Tool", "Title" + i, ToolIniValue(r.Title));
    ini.WriteString("Tool", "File" + i, ToolIniValue(r.File));
    ini.WriteString("Tool", "Command" + i, ToolIniValue(r.Command));
    ini.WriteString("Tool", "Directory" + i, ToolIniValue(r.Directory));
    ini.WriteString("Tool", "MainMenu" + i, r.MainMenu);
    ini.WriteString("Tool", "WriteMenu" + i, r.WriteMenu);
    ini.WriteString("Tool", "StartUp" + i, r.StartUp);
    ini.WriteString("Tool", "ListSelect" + i, r.ListSelect);
    ini.WriteString("Tool", "Shortcut" + i, r.Shortcut);
  }
}

std::vector<AnsiString> AddToolHistory(std::vector<AnsiString> history, const AnsiString& text) {
  AnsiString joined;
  for (const AnsiString& entry : history) joined += entry + "\r\n";
  // The search covers the joined list, so a text that is part of a longer entry counts as present:
  // "ls" is not added beside "ls -l". Empty text is found at position 0 and not added either. A
  // text already present does not move to the front.
  if (joined.find(text) == AnsiString::npos) history.insert(history.begin(), text);
  // New entries go in at the front, so a sixth entry pushes out the oldest.
  if (history.size() > 5) history.resize(5);
  return history;
}
