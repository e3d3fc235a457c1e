// Statement execution of the macro interpreter: statement lists, keyword statements and the cutting of
// branches, bodies, conditions and case labels out of the text.
#include "macro/MacroInterpreter.h"
#include "macro/MacroInterpreterPrivate.h"

namespace {

bool Opens(const TMacroScanner& P) {
  return P.Kind() == tkIdentifier && (P.TokenEquals("BEGIN") || P.TokenEquals("REPEAT") || P.TokenEquals("CASE"));
}
bool Closes(const TMacroScanner& P) {
  return P.Kind() == tkIdentifier && (P.TokenEquals("END") || P.TokenEquals("UNTIL"));
}

void Take(TMacroScanner& P, AnsiString& text) {
  text.append(P.Token());
  text += ' ';
  P.NextToken();
}

bool HasOperator(std::string_view text, std::string_view op) {
  TMacroScanner P(text);
  for (; !P.AtEnd(); P.NextToken())
    if (P.Kind() == tkOperator && P.Token() == op) return true;
  return false;
}

}  // namespace

AnsiString TMacroInterpreter::SkipExpression(TMacroScanner& P, TStop Stop) {
  auto stops = [&] {
    switch (Stop) {
      case TStop::Then: return P.TokenEquals("THEN");
      case TStop::ToDownto: return P.TokenEquals("TO") || P.TokenEquals("DOWNTO");
      case TStop::Do: return P.TokenEquals("DO");
      case TStop::Semicolon: return P.TokenEquals(";");
      case TStop::Of: return P.TokenEquals("OF");
      case TStop::Colon: return P.TokenEquals(":");
    }
    return false;
  };
  AnsiString text;
  if (P.AtEnd()) return text;
  Take(P, text);
  while (!P.AtEnd() && !stops()) Take(P, text);
  return text;
}

AnsiString TMacroInterpreter::SkipStatement(TMacroScanner& P, bool Branch) {
  AnsiString text;
  const bool repeat = P.TokenEquals("REPEAT");
  if (P.TokenEquals("BEGIN") || P.TokenEquals("ELSE") || (repeat && !Branch)) {
    P.NextToken();
    if (P.TokenEquals("END") || P.TokenEquals("UNTIL")) return text;
    const std::string_view closing = repeat ? "UNTIL" : "END";
    int depth = 0;
    while (!P.AtEnd()) {
      if (Opens(P)) ++depth;
      else if (Closes(P)) --depth;
      Take(P, text);
      if (depth == 0 && P.TokenEquals(closing)) break;
    }
    return text;
  }
  // Plain mode. Each ELSE pairs with the nearest open IF, so only an ELSE with no IF open ends the cut; a
  // REPEAT loop is taken with its UNTIL and condition, so that a branch or body runs it as a loop.
  int depth = 0, openIfs = 0;
  bool first = true;
  while (!P.AtEnd()) {
    if (!first && depth == 0 && (P.TokenEquals(";") || (P.TokenEquals("ELSE") && openIfs == 0))) break;
    first = false;
    if (Opens(P)) ++depth;
    else if (Closes(P)) --depth;
    else if (depth == 0 && P.TokenEquals("IF")) ++openIfs;
    else if (depth == 0 && P.TokenEquals("ELSE")) --openIfs;
    Take(P, text);
  }
  return text;
}

void TMacroInterpreter::ExecStatement(std::string_view Text) {
  CheckAbort();
  TDepthGuard guard(*this, Text.substr(0, Text.find(' ')));
  Services().ProcessMessages();
  std::vector<AnsiString> items;
  {
    TMacroScanner P(Text);
    AnsiString item;
    int depth = 0;
    for (; !P.AtEnd(); P.NextToken()) {
      if (depth == 0 && P.TokenEquals(";")) {
        if (!item.empty()) items.push_back(std::move(item));
        item.clear();
        continue;
      }
      if (Opens(P)) ++depth;
      else if (Closes(P)) --depth;
      item.append(P.Token());
      item += ' ';
    }
    if (!item.empty()) items.push_back(std::move(item));
  }
  for (const AnsiString& item : items) {
    if (FBreak || FContinue || FExit) return;
    TMacroScanner P(item);
    ExecOne(P);
  }
}

void TMacroInterpreter::Assign(TMacroScanner& P, const AnsiString& Name, TVarStatus& V) {
  if (V.ReadOnly) MacroError(u8"読取専用オブジェクトには代入できません[%s]", P.Token());
  P.NextToken();
  if (!P.TokenEquals(":=")) MacroError(u8"文法エラーです[%s]", P.Token());
  P.NextToken();
  const std::string_view rhs = P.Rest();
  int err = 0;
  switch (V.VarType) {
    case vtReal: {
      V.RealValue = EvalRealText(rhs);
      double copy = V.RealValue;
      if (V.IsObject && OnRealObjParam) OnRealObjParam(Name, V.Index, 1, err, copy);
      break;
    }
    case vtString: {
      AnsiString s = EvalStrText(rhs);
      if (const std::size_t z = s.find('\0'); z != AnsiString::npos) s.resize(z);
      V.StrValue = std::move(s);
      AnsiString copy = V.StrValue;
      if (V.IsObject && OnStrObjParam) OnStrObjParam(Name, V.Index, 1, err, copy);
      break;
    }
    default: {
      V.IntValue = EvalIntText(rhs);
      std::int64_t copy = V.IntValue;
      if (V.IsObject && OnIntObjParam) OnIntObjParam(Name, V.Index, 1, err, copy);
      break;
    }
  }
}

void TMacroInterpreter::ExecOne(TMacroScanner& P) {
  if (P.Kind() != tkIdentifier) MacroError(u8"文法エラーです[%s]", P.Token());
  bool recognised = false;
  if (FindProcedure(P.Token())) {
    const AnsiString name(P.Token());
    P.NextToken();
    CallProcedure(P, name);
    recognised = true;
  } else if (const TFuncStatus* f = FindFunction(P.Token())) {
    const AnsiString name(P.Token());
    const std::uint8_t type = f->ResultType;
    P.NextToken();
    if (type == vtReal) (void)CallRealFunction(P, name);
    else if (type == vtString) (void)CallStrFunction(P, name);
    else (void)CallIntFunction(P, name);
    recognised = true;
  } else if (const auto it = FSymbols.find(P.Token()); it != FSymbols.end()) {
    Assign(P, it->first, *it->second);
    recognised = true;
  }
  if (P.TokenIs(";")) return;
  if (P.Kind() == tkIdentifier) {
    if (P.TokenEquals("BEGIN")) {
      const AnsiString block = SkipStatement(P, false);
      ExecStatement(block);
      P.TokenIs("END");
      P.TokenIs(";");
      return;
    }
    if (P.TokenEquals("BREAK")) { FBreak = true; return; }
    if (P.TokenEquals("CONTINUE")) { FContinue = true; return; }
    if (P.TokenEquals("EXIT")) { FExit = true; return; }
    if (P.TokenEquals("IF")) return ExecIf(P);
    if (P.TokenEquals("FOR")) return ExecFor(P);
    if (P.TokenEquals("WHILE")) return ExecWhile(P);
    if (P.TokenEquals("REPEAT")) return ExecRepeat(P);
    if (P.TokenEquals("CASE")) return ExecCase(P);
  }
  if (!recognised) MacroError(u8"文法エラーです[%s]", P.Token());
}

void TMacroInterpreter::ExecIf(TMacroScanner& P) {
  P.NextToken();
  const AnsiString condition = SkipExpression(P, TStop::Then);
  P.TokenIs("THEN");
  if (P.AtEnd()) MacroError(u8"文法エラーです[%s]", "if");
  const AnsiString s1 = SkipStatement(P);
  P.TokenIs("END");
  const bool truth = EvalIntText(condition) != 0;
  if (truth) ExecStatement(s1);
  if (P.TokenEquals("ELSE")) {
    P.NextToken();
    const AnsiString s2 = SkipStatement(P);
    if (!truth) ExecStatement(s2);
  }
  P.TokenIs("END");
  P.TokenIs(";");
}

void TMacroInterpreter::ExecFor(TMacroScanner& P) {
  P.NextToken();
  TVarStatus* v = P.Kind() == tkIdentifier ? FindSymbol(P.Token()) : nullptr;
  if (!v || v->VarType != vtInteger || v->ReadOnly) MacroError(u8"文法エラーです[%s]", "for");
  const AnsiString init = SkipExpression(P, TStop::ToDownto);
  if (P.AtEnd() || !HasOperator(init, ":=")) MacroError(u8"文法エラーです[%s]", "for");
  const bool upward = P.TokenEquals("TO");
  P.NextToken();
  ExecStatement(init);
  const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v->IntValue)));
  const AnsiString limitText = SkipExpression(P, TStop::Do);
  if (P.AtEnd()) MacroError(u8"文法エラーです[%s]", "for");
  P.NextToken();
  const std::int64_t limit64 = EvalIntText(limitText);
  const auto limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(limit64)));
  const AnsiString body = SkipStatement(P);
  // The count of two 32-bit bounds needs 33 bits.
  const std::int64_t count = upward ? std::int64_t{limit} - start + 1 : std::int64_t{start} - limit + 1;
  std::int64_t counter = start;
  for (std::int64_t i = 0; i < count; ++i) {
    v->IntValue = counter;
    FContinue = false;
    ExecStatement(body);
    if (FExit || FBreak) break;
    counter += upward ? 1 : -1;
  }
  FBreak = FContinue = false;
}

void TMacroInterpreter::ExecWhile(TMacroScanner& P) {
  P.NextToken();
  const AnsiString condition = SkipExpression(P, TStop::Do);
  if (P.AtEnd()) MacroError(u8"文法エラーです[%s]", "while");
  P.NextToken();
  const AnsiString body = SkipStatement(P);
  while (EvalIntText(condition) != 0) {
    FContinue = false;
    ExecStatement(body);
    if (FExit || FBreak) break;
  }
  FBreak = FContinue = false;
}

void TMacroInterpreter::ExecRepeat(TMacroScanner& P) {
  const AnsiString body = SkipStatement(P, false);
  P.TokenIs("UNTIL");
  const AnsiString condition = SkipExpression(P, TStop::Semicolon);
  P.NextToken();
  for (std::int64_t c = 0; c == 0;) {
    FContinue = false;
    ExecStatement(body);
    if (FExit || FBreak) break;
    c = EvalIntText(condition);
  }
  FBreak = FContinue = false;
}

bool TMacroInterpreter::MatchCaseLabel(std::string_view LabelText, std::int64_t Selector) {
  TMacroScanner P(LabelText);
  while (!P.AtEnd()) {
    AnsiString low, high;
    bool range = false;
    int depth = 0;
    for (; !P.AtEnd(); P.NextToken()) {
      if (depth == 0 && P.TokenEquals(",")) break;
      if (P.TokenEquals("(")) ++depth;
      else if (P.TokenEquals(")")) --depth;
      if (!range && P.Kind() == tkOperator && P.Token() == "..") {
        range = true;
        continue;
      }
      AnsiString& part = range ? high : low;
      part.append(P.Token());
      part += ' ';
    }
    P.TokenIs(",");
    const std::int64_t lo = EvalIntText(low);
    const std::int64_t hi = range ? EvalIntText(high) : lo;
    if (lo <= Selector && Selector <= hi) return true;
  }
  return false;
}

void TMacroInterpreter::ExecCase(TMacroScanner& P) {
  P.NextToken();
  const AnsiString selectorText = SkipExpression(P, TStop::Of);
  if (P.AtEnd()) MacroError(u8"ofがありません[%s]", "case");
  P.NextToken();
  const std::int64_t selector = EvalIntText(selectorText);
  bool matched = false;
  while (!P.AtEnd() && !P.TokenEquals("ELSE") && !P.TokenEquals("END")) {
    const AnsiString labels = SkipExpression(P, TStop::Colon);
    if (!P.TokenEquals(":")) MacroError(u8"式が不正です[%s]", "case");
    P.NextToken();
    const AnsiString arm = SkipStatement(P);
    if (MatchCaseLabel(labels, selector)) {
      matched = true;
      ExecStatement(arm);
    }
    P.TokenIs("END");
    P.TokenIs(";");
  }
  if (P.TokenEquals("ELSE")) {
    const AnsiString elsePart = SkipStatement(P, false);
    if (!matched) ExecStatement(elsePart);
  }
  if (!P.TokenIs("END")) MacroError(u8"endがありません[%s]", "case");
  P.TokenIs(";");
}
