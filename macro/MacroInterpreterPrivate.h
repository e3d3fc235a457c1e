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

// Cuts are pure functions of a text and a token position: they are kept with the text, pointing weakly at
// the cut text, which the text cache owns.
template <class F>
TTextPtr TMacroInterpreter::CachedCut(TMacroScanner& P, std::uint64_t Key, F Cut) {
  const TTextPtr& source = P.Text();
  const std::uint64_t key = Key << 32 | P.Index();
  if (FCacheCapacity > 0) {
    if (const auto it = source->Cuts.find(key); it != source->Cuts.end()) {
      if (TTextPtr cut = it->second.Text.lock()) {
        P.Seek(it->second.End);
        return cut;
      }
    }
  }
  const TTextPtr keep = source;  // P's text stays alive while it is cut
  const AnsiString text = Cut(P);
  TTextPtr cut = Intern(text);
  if (FCacheCapacity > 0) source->Cuts[key] = {cut, P.Index()};
  return cut;
}
