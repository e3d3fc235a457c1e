// External tools: the tools registered for an event ("StartUp", "ListSelect") and the expansion of their
// placeholders, and the one way every tool is started: never through a shell, one argument per word.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/IniFile.h"
#include "platform/core/Strings.h"

// What the placeholders stand for, copied from TAppData when the event happens.
struct TToolContext {
  AnsiString UserName;
  AnsiString FolderDir;
  AnsiString MailFileName;
  AnsiString AttachName;
  AnsiString AttachDir;
};

// The arguments of a tool command line: "%WQ%" (any case) becomes a double quote, the text is split as a
// Windows program splits its parameters, then expand replaces the other placeholders inside each argument, so
// a value with blanks, quotes or shell characters stays one argument. A word that expands to nothing is dropped.
[[nodiscard]] std::vector<AnsiString> ToolArguments(const AnsiString& commandLine,
                                                    const std::function<AnsiString(const AnsiString&)>& expand);

// Starts a tool: an executable regular file is spawned with the arguments in directory (empty: the current
// one), detached and reaped; anything else that exists (a document, a folder) goes to the desktop without the
// arguments. False when the program does not exist or cannot be started.
bool StartTool(const AnsiString& program, const std::vector<AnsiString>& arguments, const AnsiString& directory);

class TAppExecute {
public:
  // iniFileName: the program settings file, in the data root (%EXEDIR%); exePath: the running executable
  // (%EXENAME%).
  TAppExecute(const AnsiString& iniFileName, AnsiString exePath);

  // Starts every tool whose key <eventName><n> is exactly "ON" and whose program exists; returns how many.
  int ExecuteEventTools(const AnsiString& eventName, const TToolContext& context);
  // The nine placeholders by the rule every tool follows (ExpandPathMacroText).
  [[nodiscard]] AnsiString ExpandToolCommand(const AnsiString& text, const TToolContext& context) const;

  // Tests: how a tool is started (program, arguments, directory; returns whether it started).
  std::function<bool(const AnsiString&, const std::vector<AnsiString>&, const AnsiString&)> OnStart;

private:
  tv::IniFile FIni;
  AnsiString FExePath;
};

// The stored form of a tool record or history value: the ini file strips one pair of enclosing quotes on
// reading, so a value that begins and ends with a quote is written inside one more pair.
[[nodiscard]] AnsiString ToolIniValue(const AnsiString& value);

// One record of section Tool.
struct TToolRecord {
  AnsiString Title, File, Command, Directory;
  AnsiString MainMenu = "OFF", WriteMenu = "OFF", StartUp = "OFF", ListSelect = "OFF";  // "ON" or "OFF"
  AnsiString Shortcut;
};
[[nodiscard]] std::vector<TToolRecord> LoadToolRecords(const tv::IniFile& ini);
// Erases section Tool and writes itemCount and the records numbered from 1.
void SaveToolRecords(tv::IniFile& ini, const std::vector<TToolRecord>& records);

// A run-dialog history (most recent first, at most five): text goes on top unless it occurs anywhere in the
// entries joined by line breaks (then nothing moves).
[[nodiscard]] std::vector<AnsiString> AddToolHistory(std::vector<AnsiString> history, const AnsiString& text);

// The running executable's path (CP932).
[[nodiscard]] AnsiString ExecutablePath();
