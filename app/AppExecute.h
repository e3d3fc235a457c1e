// External tools: the tool records of the program ini, their placeholders and their start without a shell.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/IniFile.h"
#include "platform/core/Strings.h"

// What the placeholders of an event tool stand for (copied from TAppData).
struct TToolContext {
  AnsiString UserName;
  AnsiString FolderDir;
  AnsiString MailFileName;
  AnsiString AttachName;
  AnsiString AttachDir;
};

// Starts the tools registered for an event.
class TAppExecute {
public:
  explicit TAppExecute(const AnsiString& iniFileName);

  // Starts every tool whose "<eventName><n>" is exactly "ON" and whose program exists; returns how many
  // started. A missing program or a failed start is skipped silently.
  int ExecuteEventTools(const AnsiString& eventName, const TToolContext& context);
  // The nine placeholders (case ignored, in their fixed order, each step on the previous result).
  [[nodiscard]] AnsiString ExpandToolCommand(const AnsiString& text, const TToolContext& context) const;

  // The program file %EXENAME% and %EXEDIR% describe; the running one by default.
  AnsiString ExeFileName;

private:
  tv::IniFile FIni;
};

// The arguments of a tool's command line: %WQ% becomes a double quote, the line is split as a program's
// arguments, and only then does expand fill the other placeholders of each argument, so that a value with
// blanks or quotes stays one argument.
[[nodiscard]] std::vector<AnsiString> ToolArguments(const AnsiString& commandLine,
                                                    const std::function<AnsiString(const AnsiString&)>& expand);

// Starts an expanded tool: an executable regular file with its arguments in directory (the current one when
// empty), detached; anything else that exists (a document, a folder) goes to the desktop without the
// arguments. False when program does not exist or could not be started.
bool LaunchTool(const AnsiString& program, const std::vector<AnsiString>& arguments, const AnsiString& directory);

// IniFile strips one pair of enclosing quotes when it reads: a value that begins and ends with a quote is
// written inside one more pair so that it reads back unchanged.
[[nodiscard]] AnsiString QuoteToolValue(const AnsiString& value);
