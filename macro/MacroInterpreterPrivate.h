// Helpers shared by the interpreter's source files.
#pragma once

#include "macro/MacroInterpreter.h"
#include "macro/MacroValues.h"

// One level of nesting (a parenthesis, a unary sign, a call, a statement list); too many end the run before
// the stack does.
class TMacroInterpreter::TDepthGuard {
public:
  TDepthGuard(TMacroInterpreter& I, const TMacroScanner& P) : I_(I) { Enter(P.Token()); }
  TDepthGuard(TMacroInterpreter& I, std::string_view Token) : I_(I) { Enter(Token); }
  ~TDepthGuard() { --I_.FDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
  void Enter(std::string_view Token) {
    if (I_.FDepth >= MaxDepth) MacroError(u8"ネストが深すぎます[%s]", Token);
    ++I_.FDepth;
  }
  TMacroInterpreter& I_;
};
