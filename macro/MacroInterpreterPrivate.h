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

// Cuts are pure functions of a text and a token position: they are kept with the text they are cut from.
template <class F>
TTextRef TMacroInterpreter::CachedCut(TMacroScanner& P, std::uint64_t Key, F Cut) {
  const TTokenText& source = P.Text();
  const std::uint64_t key = Key << 32 | P.Index();
  if (FCacheCapacity > 0) {
    if (const auto it = source.Cuts.find(key); it != source.Cuts.end()) {
      P.Seek(it->second.End);
      return TTextRef(source.Derived(it->second.Text), P.OriginAt(it->second.Start));
    }
  }
  std::uint32_t start = P.Index();
  const AnsiString text = Cut(P, start);
  TTextPtr cut = Intern(text);
  if (FCacheCapacity == 0) return TTextRef(std::move(cut), P.OriginAt(start));
  TTokenText::TCut& kept = source.Cuts[key];
  kept = {source.Keep(cut), P.Index(), start};
  return TTextRef(source.Derived(kept.Text), P.OriginAt(start));
}

