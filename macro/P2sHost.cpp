// A headless host for macro programs: one procedure Out(S) that collects output lines.
#include "macro/P2sHost.h"

#include "macro/MacroValues.h"

// Runs a macro program without a user interface and keeps what it prints. SplitLines cuts the
// program at CR, LF or CRLF, Run gives the lines to the interpreter and turns an abort or a macro
// error into a result, and each Out call is added to Output by the hook set in the constructor.
std::vector<AnsiString> SplitLines(const AnsiString& Text) {
  std::vector<AnsiString> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    lines.push_back(Text.substr(start, i - start));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) lines.push_back(Text.substr(start));
  return lines;
}

TP2sHost::TP2sHost(TMacroServices* Services) {
  Interpreter.SetServices(Services);
  Interpreter.DeclarePrototype = {"procedure Out(S:String);"};
  // The hook captures this, so the host must stay at its address while Interpreter can call it.
  Interpreter.OnProcParam = [this](const AnsiString& Name, int, const TParamList& Argument, int&) {
    if (Name != "OUT") return;
    Output.push_back(Argument[0].Status.StrValue);
    if (OnOut) OnOut(Output.back());
  };
}

TP2sHost::TResult TP2sHost::Run(const AnsiString& Program) {
  Interpreter.Source = SplitLines(Program);
  try {
    Interpreter.Execute();
    return {};
  } catch (const EAbort&) {
    TResult aborted;
    aborted.End = reAborted;
    return aborted;
  } catch (const EMacroError& e) {
    return {reError, e.Message, e.Line, e.Column, e.Token};
  }
}
