// A headless host for macro programs: one procedure Out(S) that collects output lines.
#pragma once

#include <functional>
#include <vector>

#include "macro/MacroInterpreter.h"

class TP2sHost {
public:
  explicit TP2sHost(TMacroServices* Services = nullptr);

  // How a run ended.
  enum TEnd { reOk, reError, reAborted };
  struct TResult {
    TEnd End = reOk;
    AnsiString Message;  // the error's exact message
    std::int32_t Line = 0, Column = 0;  // where it arose (0: outside the program text)
    AnsiString Token;                   // the token there
  };

  // Runs a program text (lines ended by CR LF, LF or CR). Output of earlier runs is kept.
  TResult Run(const AnsiString& Program);

  TMacroInterpreter Interpreter;
  std::vector<AnsiString> Output;             // one item per Out call
  std::function<void(const AnsiString&)> OnOut;  // called as each line comes
};

// Splits a text into lines at CR LF, LF or CR.
[[nodiscard]] std::vector<AnsiString> SplitLines(const AnsiString& Text);
