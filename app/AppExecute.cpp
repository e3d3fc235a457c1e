#include "app/AppExecute.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Files.h"
#include "platform/core/Process.h"

namespace {

void ReplaceNoCase(AnsiString& text, std::string_view placeholder, const AnsiString& value) {
  auto same = [&](std::size_t at) {
    for (std::size_t k = 0; k < placeholder.size(); ++k)
      if (std::toupper(static_cast<unsigned char>(text[at + k])) != static_cast<unsigned char>(placeholder[k]))
        return false;
    return true;
  };
  AnsiString out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.size() - i >= placeholder.size() && same(i)) {
      out += value;
      i += placeholder.size();
    } else {
      out += text[i++];
    }
  }
  text = std::move(out);
}

AnsiString RunningProgram() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? AnsiString() : tv::FromSystemPath(exe.string());
}

}  // namespace

TAppExecute::TAppExecute(const AnsiString& iniFileName) : ExeFileName(RunningProgram()), FIni(iniFileName) {}

AnsiString TAppExecute::ExpandToolCommand(const AnsiString& text, const TToolContext& context) const {
  // Only a network path ("//server/share") has a drive part here.
  AnsiString drive;
  const AnsiString& dir = context.FolderDir;
  if (dir.size() >= 2 && dir[0] == '/' && dir[1] == '/') {
    const std::size_t serverEnd = dir.find('/', 2);
    drive = dir.substr(0, serverEnd == AnsiString::npos ? AnsiString::npos : dir.find('/', serverEnd + 1));
  }
  const std::size_t slash = ExeFileName.rfind('/');
  const AnsiString exeName = slash == AnsiString::npos ? ExeFileName : ExeFileName.substr(slash + 1);
  const AnsiString exeDir = slash == AnsiString::npos ? AnsiString() : ExeFileName.substr(0, slash);

  AnsiString s = text;
  ReplaceNoCase(s, "%WQ%", "\"");
  ReplaceNoCase(s, "%PATH%", context.FolderDir + "/" + context.MailFileName);
  ReplaceNoCase(s, "%DIR%", context.FolderDir);
  ReplaceNoCase(s, "%FILENAME%", context.MailFileName);
  ReplaceNoCase(s, "%DRIVE%", drive);
  ReplaceNoCase(s, "%USER%", context.UserName);
  ReplaceNoCase(s, "%EXENAME%", exeName);
  ReplaceNoCase(s, "%EXEDIR%", exeDir);
  ReplaceNoCase(s, "%APATH%", context.AttachDir + "/" + context.AttachName);
  return s;
}

int TAppExecute::ExecuteEventTools(const AnsiString& eventName, const TToolContext& context) {
  const int count = FIni.ReadInteger("Tool", "itemCount", 0);
  int started = 0;
  for (int n = 1; n <= count; ++n) {
    const AnsiString number = std::to_string(n);
    if (FIni.ReadString("Tool", eventName + number, "OFF") != "ON") continue;
    const AnsiString program = ExpandToolCommand(FIni.ReadString("Tool", "File" + number, ""), context);
    const auto expand = [&](const AnsiString& argument) { return ExpandToolCommand(argument, context); };
    const std::vector<AnsiString> arguments = ToolArguments(FIni.ReadString("Tool", "Command" + number, ""), expand);
    if (LaunchTool(program, arguments, FIni.ReadString("Tool", "Directory" + number, ""))) ++started;
  }
  return started;
}

std::vector<AnsiString> ToolArguments(const AnsiString& commandLine,
                                      const std::function<AnsiString(const AnsiString&)>& expand) {
  AnsiString line = commandLine;
  ReplaceNoCase(line, "%WQ%", "\"");
  std::vector<AnsiString> arguments = tv::SplitArguments(line);
  for (AnsiString& argument : arguments) argument = expand(argument);
  return arguments;
}

bool LaunchTool(const AnsiString& program, const std::vector<AnsiString>& arguments, const AnsiString& directory) {
  if (program.empty() || !tv::PathExists(program)) return false;
  struct stat info {};
  const std::string system = tv::ToSystemPath(program);
  if (::stat(system.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(system.c_str(), X_OK) == 0) {
    // The checked file is the one to start: not looked up on PATH, not taken from the tool's directory.
    std::vector<AnsiString> argv{program.front() == '/' ? program
                                                        : tv::FromSystemPath(std::filesystem::absolute(system).string())};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    try {
      // Let go at once: the child is reaped in the background when it ends.
      (void)tv::Spawn(argv, directory);
    } catch (const tv::ProcessError&) {
      return false;
    }
    return true;
  }
  return tv::OpenDocument(program);
}

AnsiString QuoteToolValue(const AnsiString& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return '"' + value + '"';
  return value;
}
