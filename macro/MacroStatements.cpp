// Statement execution of the macro interpreter: statement lists, keyword statements and the cutting of
// branches, bodies, conditions and case labels out of the text.
#include "macro/MacroInterpreter.h"
#include "macro/MacroInterpreterPrivate.h"

namespace {

// Runs macro statements by cutting token ranges out of a text and running them as texts of their
// own. ExecList splits a text into items and gives each to ExecOne, which calls a routine, assigns
// a variable or passes a keyword to its handler; the handlers cut out conditions and bodies and
// send the bodies back to ExecList. Break, Continue and Exit are shared flags, not exceptions: a
// list stops before its next item when one is set, and the loops clear the first two but leave
// FExit set, so that the enclosing lists stop as well.
bool Opens(const TMacroScanner& P) {
  const TKw k = P.Keyword();
  return k == TKw::Begin || k == TKw::Repeat || k == TKw::Case;
}
bool Closes(const TMacroScanner& P) {
  const TKw k = P.Keyword();
  return k == TKw::End || k == TKw::Until;
}

// The blank after each token keeps neighbours apart when the cut text is tokenised again: "x:=1"
// becomes "x := 1 ".
void Take(TMacroScanner& P, AnsiString& text) {
  text.append(P.Token());
  text += ' ';
  P.NextToken();
}

bool HasKeyword(const TTokenText& text, TKw keyword) {
  for (std::size_t i = 0; i < text.Count(); ++i)
    if (text.At(i).Keyword == keyword) return true;
  return false;
}

}  // namespace

// The number given to CachedCut tells the kinds of cut apart, because the same position can be cut
// in several ways; a new kind needs a number of its own.
TTextRef TMacroInterpreter::SkipExpression(TMacroScanner& P, TStop Stop) {
  return CachedCut(P, static_cast<std::uint64_t>(Stop) + 1,
                   [Stop](TMacroScanner& S, std::uint32_t& Start) { return CutExpression(S, Stop, Start); });
}

// Branch matters only at a REPEAT: true keeps the whole loop as one statement, false drops the
// word and cuts the body up to UNTIL.
TTextRef TMacroInterpreter::SkipStatement(TMacroScanner& P, bool Branch) {
  return CachedCut(P, Branch ? 16 : 17,
                   [Branch](TMacroScanner& S, std::uint32_t& Start) { return CutStatement(S, Branch, Start); });
}

// Leaves P on the stop word, or at the end when there is none, and the callers tell a missing
// keyword by that. Nesting is not counted: the first stop word after the first token ends the cut.
AnsiString TMacroInterpreter::CutExpression(TMacroScanner& P, TStop Stop, std::uint32_t& Start) {
  auto stops = [&] {
    switch (Stop) {
      case TStop::Then: return P.TokenEquals(TKw::Then);
      case TStop::ToDownto: return P.TokenEquals(TKw::To) || P.TokenEquals(TKw::Downto);
      case TStop::Do: return P.TokenEquals(TKw::Do);
      case TStop::Semicolon: return P.TokenEquals(TKw::Semicolon);
      case TStop::Of: return P.TokenEquals(TKw::Of);
      case TStop::Colon: return P.TokenEquals(TKw::Colon);
    }
    return false;
  };
  AnsiString text;
  Start = P.Index();
  if (P.AtEnd()) return text;
  Take(P, text);
  while (!P.AtEnd() && !stops()) Take(P, text);
  return text;
}

// BEGIN, ELSE and a REPEAT that is not a branch are cut as blocks: the opening word is dropped and
// P stays on the closing one for the caller to consume. Anything else is cut as one statement, and
// P stays on the semicolon or ELSE that ended it.
AnsiString TMacroInterpreter::CutStatement(TMacroScanner& P, bool Branch, std::uint32_t& Start) {
  AnsiString text;
  const bool repeat = P.TokenEquals(TKw::Repeat);
  if (P.TokenEquals(TKw::Begin) || P.TokenEquals(TKw::Else) || (repeat && !Branch)) {
    P.NextToken();
    Start = P.Index();
    // An empty block has to leave here, since the loop below takes a token before it looks for the
    // closing word.
    if (P.TokenEquals(TKw::End) || P.TokenEquals(TKw::Until)) return text;
    const TKw closing = repeat ? TKw::Until : TKw::End;
    int depth = 0;
    while (!P.AtEnd()) {
      // In "begin a; begin b; end; c; end" the inner END brings the depth back to 0 and is taken;
      // the last one is met at depth 0 and ends the cut.
      if (Opens(P)) ++depth;
      else if (Closes(P)) --depth;
      Take(P, text);
      if (depth == 0 && P.TokenEquals(closing)) break;
    }
    return text;
  }
  Start = P.Index();
  // Plain mode. Each ELSE pairs with the nearest open IF, so only an ELSE with no IF open ends the cut; a
  // REPEAT loop is taken with its UNTIL and condition, so that a branch or body runs it as a loop.
  int depth = 0, openIfs = 0;
  bool first = true;
  while (!P.AtEnd()) {
    // For "if b then x else y else z" the first ELSE closes the open IF and the second finds none,
    // so the cut is "if b then x else y".
    if (!first && depth == 0 && (P.TokenEquals(TKw::Semicolon) || (P.TokenEquals(TKw::Else) && openIfs == 0))) break;
    first = false;
    // IF and ELSE count only outside nested blocks, so the ELSE of an inner CASE cannot pair with
    // an IF around it.
    if (Opens(P)) ++depth;
    else if (Closes(P)) --depth;
    else if (depth == 0 && P.TokenEquals(TKw::If)) ++openIfs;
    else if (depth == 0 && P.TokenEquals(TKw::Else)) --openIfs;
    Take(P, text);
  }
  return text;
}

void TMacroInterpreter::ExecStatement(std::string_view Text) {
  // The local pointer keeps the tokens alive during the run even if the cache drops the text
  // meanwhile.
  const TTextPtr text = Intern(Text);
  ExecList(*text, kNoOrigin);
}

void TMacroInterpreter::ExecList(const TTokenText& Text, TOrigin Base) {
  CheckAbort();
  TDepthGuard guard(*this, Text.TokenText(0));
  // A zero interval pumps at every list.
  if (FPumpInterval.count() == 0) {
    Pump();
  } else if (++FListsSincePump >= 16) {  // the clock is read now and then, not at every list
    FListsSincePump = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - FLastPump >= FPumpInterval) {
      FLastPump = now;
      Pump();
    }
  }
  // The items of a text are a function of it: split once and kept with the text. A stop asked for while a
  // statement ran (in a box, a menu or a pump of its own) takes effect before the next one.
  if (FCacheCapacity > 0 && Text.Split) {
    // A loop body is split on its first pass and comes this way from the second on.
    const std::vector<TTextPtr>& items = Text.Items.Texts;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The flags stay set on return; the enclosing loop or list reads them.
      if (FBreak || FContinue || FExit) return;
      CheckAbort();
      // Token 0 of the item is token Starts[i] of Text, so adding it to Base keeps error positions
      // pointing into the program.
      TMacroScanner P(Text.Derived(items[i]), 0, OriginAdd(Base, Text.Items.Starts[i]));
      ExecOne(P);
    }
    return;
  }
  std::vector<std::uint32_t> starts;
  // This vector shares ownership of the items, which with the cache off nothing else here holds
  // while they run.
  const std::vector<TTextPtr> items = SplitItems(Text, starts);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (FBreak || FContinue || FExit) return;
    CheckAbort();
    TMacroScanner P(*items[i], 0, OriginAdd(Base, starts[i]));
    ExecOne(P);
  }
}

// Cuts at semicolons outside nested blocks and drops empty items; the last item needs no
// semicolon. "a; begin b; c; end; d" gives three items, starting at tokens 0, 2 and 9.
std::vector<TTextPtr> TMacroInterpreter::SplitItems(const TTokenText& Text, std::vector<std::uint32_t>& Starts) {
  std::vector<TTextPtr> items;
  TMacroScanner P(Text);
  AnsiString item;
  std::uint32_t start = 0;
  int depth = 0;
  for (; !P.AtEnd(); P.NextToken()) {
    if (depth == 0 && P.TokenEquals(TKw::Semicolon)) {
      if (!item.empty()) {
        items.push_back(Intern(item));
        Starts.push_back(start);
      }
      item.clear();
      continue;
    }
    if (item.empty()) start = P.Index();
    if (Opens(P)) ++depth;
    else if (Closes(P)) --depth;
    item.append(P.Token());
    item += ' ';
  }
  if (!item.empty()) {
    items.push_back(Intern(item));
    Starts.push_back(start);
  }
  if (FCacheCapacity > 0) {
    Text.Items.Texts.clear();
    for (const TTextPtr& t : items) Text.Items.Texts.push_back(Text.Keep(t));
    Text.Items.Starts = Starts;
    // Set last, because ExecList uses the stored items as soon as it is true.
    Text.Split = true;
  }
  return items;
}

void TMacroInterpreter::Assign(TMacroScanner& P, const AnsiString& Name, TVarStatus& V) {
  // Tested while P still stands on the name, so that Fail gets that token.
  if (V.ReadOnly) Fail(P, u8"読取専用オブジェクトには代入できません[%s]");
  P.NextToken();
  if (!P.TokenEquals(TKw::Assign)) Fail(P, u8"文法エラーです[%s]");
  P.NextToken();
  // The rest of the item from here scans as the same tokens as the text cut out from here would; the
  // statement's own scanner stays on the right-hand side's first token.
  const TMacroScanner rhs(P.Text(), P.Index(), P.Base());
  int err = 0;
  switch (V.VarType) {
    case vtReal: {
      V.RealValue = EvalReal(rhs);
      // The hook gets a copy, so nothing it does to the argument reaches the variable, which
      // already holds the new value.
      double copy = V.RealValue;
      if (V.IsObject && OnRealObjParam) OnRealObjParam(Name, V.Index, 1, err, copy);
      break;
    }
    case vtString: {
      AnsiString s = EvalStr(rhs);
      // A string is kept only up to its first zero byte.
      if (const std::size_t z = s.find('\0'); z != AnsiString::npos) s.resize(z);
      V.StrValue = std::move(s);
      if (V.IsObject && OnStrObjParam) {
        AnsiString copy = V.StrValue;
        OnStrObjParam(Name, V.Index, 1, err, copy);
      }
      break;
    }
    default: {
      V.IntValue = EvalInt(rhs);
      std::int64_t copy = V.IntValue;
      if (V.IsObject && OnIntObjParam) OnIntObjParam(Name, V.Index, 1, err, copy);
      break;
    }
  }
}

void TMacroInterpreter::ExecOne(TMacroScanner& P) {
  const std::uint32_t first = P.Index();
  try {
    // Keywords count as identifiers here, or BEGIN and IF could not reach the switch below.
    if (P.Kind() != tkIdentifier) Fail(P, u8"文法エラーです[%s]");
    bool recognised = false;
    const TTokenText::TResolved& r = Resolve(P);
    // A procedure wins over a function and a function over a variable of the same name.
    if (TFuncStatus* proc = r.Procedure) {
      const std::string_view name = P.Token();
      P.NextToken();
      CallProcedure(P, *proc, name);
      recognised = true;
    } else if (TFuncStatus* f = r.Function) {
      const std::string_view name = P.Token();
      const std::uint8_t type = f->ResultType;
      P.NextToken();
      if (type == vtReal) (void)CallRealFunction(P, *f, name);
      else if (type == vtString) (void)CallStrFunction(P, *f, name);
      else (void)CallIntFunction(P, *f, name);
      recognised = true;
    } else if (r.Symbol) {
      Assign(P, *r.SymbolName, *r.Symbol);
      recognised = true;
    }
    switch (P.Keyword()) {
      case TKw::Semicolon: P.NextToken(); return;
      case TKw::Begin: {
        const TTextRef block = SkipStatement(P, false);
        ExecList(block);
        P.TokenIs(TKw::End);
        P.TokenIs(TKw::Semicolon);
        return;
      }
      case TKw::Break: FBreak = true; return;
      case TKw::Continue: FContinue = true; return;
      case TKw::Exit: FExit = true; return;
      case TKw::If: return ExecIf(P);
      case TKw::For: return ExecFor(P);
      case TKw::While: return ExecWhile(P);
      case TKw::Repeat: return ExecRepeat(P);
      case TKw::Case: return ExecCase(P);
      default: break;
    }
    // Raised only after the switch, when the word is neither a declared name nor a statement
    // keyword.
    if (!recognised) Fail(P, u8"文法エラーです[%s]");
  } catch (...) {
    Locate(P.OriginAt(first));  // the statement, when nothing more precise is known
    throw;
  }
}

void TMacroInterpreter::ExecIf(TMacroScanner& P) {
  P.NextToken();
  const TTextRef condition = SkipExpression(P, TStop::Then);
  P.TokenIs(TKw::Then);
  // Also reached when THEN is missing, since the condition then runs to the end of the text.
  if (P.AtEnd()) MacroError(u8"文法エラーです[%s]", "if");
  const TTextRef s1 = SkipStatement(P);
  // Consumes the END on which the cut of a BEGIN block stops; after a plain branch it does
  // nothing.
  P.TokenIs(TKw::End);
  // Evaluated once, before the branch runs, so a branch that changes its own condition does not
  // bring in the ELSE part too.
  const bool truth = EvalInt(condition.Scan()) != 0;
  if (truth) ExecList(s1);
  if (P.TokenEquals(TKw::Else)) {
    P.NextToken();
    // Cut even when it will not run, to move P past it.
    const TTextRef s2 = SkipStatement(P);
    if (!truth) ExecList(s2);
  }
  P.TokenIs(TKw::End);
  P.TokenIs(TKw::Semicolon);
}

void TMacroInterpreter::ExecFor(TMacroScanner& P) {
  P.NextToken();
  TVarStatus* v = Resolve(P).Symbol;
  if (!v || v->VarType != vtInteger || v->ReadOnly) MacroError(u8"文法エラーです[%s]", "for");
  const TTextRef init = SkipExpression(P, TStop::ToDownto);
  if (P.AtEnd() || !HasKeyword(*init, TKw::Assign)) MacroError(u8"文法エラーです[%s]", "for");
  const bool upward = P.TokenEquals(TKw::To);
  P.NextToken();
  // The cut includes the variable, as in "i := 1", and runs as an ordinary assignment; the start
  // value is then read back from the variable.
  ExecList(init);
  // Only the low 32 bits count, as a signed number: 4294967297 starts at 1.
  const auto start = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v->IntValue)));
  const TTextRef limitText = SkipExpression(P, TStop::Do);
  if (P.AtEnd()) MacroError(u8"文法エラーです[%s]", "for");
  P.NextToken();
  // Evaluated once, after the start value is assigned: "for i := 3 to i + 2" runs to 5.
  const std::int64_t limit64 = EvalInt(limitText.Scan());
  const auto limit = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(limit64)));
  const TTextRef body = SkipStatement(P);
  // The count of two 32-bit bounds needs 33 bits.
  const std::int64_t count = upward ? std::int64_t{limit} - start + 1 : std::int64_t{start} - limit + 1;
  // Kept apart from the variable, so assignments in the body do not change the number of passes.
  // "1 to 3" leaves the variable at 3, and "5 to 1" has count -3 and runs nothing.
  std::int64_t counter = start;
  for (std::int64_t i = 0; i < count; ++i) {
    v->IntValue = counter;
    // A Continue left from the last pass would make ExecList return before its first item.
    FContinue = false;
    ExecList(body);
    if (FExit || FBreak) break;
    counter += upward ? 1 : -1;
  }
  FBreak = FContinue = false;
}

void TMacroInterpreter::ExecWhile(TMacroScanner& P) {
  P.NextToken();
  const TTextRef condition = SkipExpression(P, TStop::Do);
  if (P.AtEnd()) MacroError(u8"文法エラーです[%s]", "while");
  P.NextToken();
  const TTextRef body = SkipStatement(P);
  // The condition is scanned afresh from its cut text before every pass, so the body may not run
  // at all.
  while (EvalInt(condition.Scan()) != 0) {
    FContinue = false;
    ExecList(body);
    if (FExit || FBreak) break;
  }
  FBreak = FContinue = false;
}

void TMacroInterpreter::ExecRepeat(TMacroScanner& P) {
  const TTextRef body = SkipStatement(P, false);
  P.TokenIs(TKw::Until);
  const TTextRef condition = SkipExpression(P, TStop::Semicolon);
  P.NextToken();
  for (std::int64_t c = 0; c == 0;) {
    FContinue = false;
    ExecList(body);
    // Break and Exit skip the condition, while Continue only ends the body and still reaches it.
    if (FExit || FBreak) break;
    c = EvalInt(condition.Scan());
  }
  FBreak = FContinue = false;
}

// Tries the labels from left to right and stops at the first match, leaving later ones
// unevaluated. With "1, 3..5" and selector 4, 1 fails and 3..5 matches; a reversed range matches
// nothing.
bool TMacroInterpreter::MatchCaseLabel(const TTextRef& LabelText, std::int64_t Selector) {
  TMacroScanner P = LabelText.Scan();
  while (!P.AtEnd()) {
    AnsiString low, high;
    std::uint32_t lowStart = P.Index(), highStart = 0;
    bool range = false;
    int depth = 0;
    for (; !P.AtEnd(); P.NextToken()) {
      // Commas inside parentheses separate call arguments, not labels.
      if (depth == 0 && P.TokenEquals(TKw::Comma)) break;
      if (P.TokenEquals(TKw::LParen)) ++depth;
      else if (P.TokenEquals(TKw::RParen)) --depth;
      if (!range && P.TokenEquals(TKw::DotDot)) {
        range = true;
        highStart = P.Index() + 1;
        continue;
      }
      AnsiString& part = range ? high : low;
      part.append(P.Token());
      part += ' ';
    }
    P.TokenIs(TKw::Comma);
    const std::int64_t lo = EvalInt(TMacroScanner(Intern(low), P.OriginAt(lowStart)));
    const std::int64_t hi = range ? EvalInt(TMacroScanner(Intern(high), P.OriginAt(highStart))) : lo;
    if (lo <= Selector && Selector <= hi) return true;
  }
  return false;
}

void TMacroInterpreter::ExecCase(TMacroScanner& P) {
  P.NextToken();
  const TTextRef selectorText = SkipExpression(P, TStop::Of);
  if (P.AtEnd()) MacroError(u8"ofがありません[%s]", "case");
  P.NextToken();
  const std::int64_t selector = EvalInt(selectorText.Scan());
  bool matched = false;
  while (!P.AtEnd() && !P.TokenEquals(TKw::Else) && !P.TokenEquals(TKw::End)) {
    const TTextRef labels = SkipExpression(P, TStop::Colon);
    if (!P.TokenEquals(TKw::Colon)) MacroError(u8"式が不正です[%s]", "case");
    P.NextToken();
    const TTextRef arm = SkipStatement(P);
    // A match does not end the walk: P must still pass the other arms to reach ELSE or END, and a
    // later arm that also matches runs too.
    if (MatchCaseLabel(labels, selector)) {
      matched = true;
      ExecList(arm);
    }
    P.TokenIs(TKw::End);
    P.TokenIs(TKw::Semicolon);
  }
  if (P.TokenEquals(TKw::Else)) {
    // Cut as a block, so it may hold several statements up to the END of the CASE.
    const TTextRef elsePart = SkipStatement(P, false);
    if (!matched) ExecList(elsePart);
  }
  if (!P.TokenIs(TKw::End)) MacroError(u8"endがありません[%s]", "case");
  P.TokenIs(TKw::Semicolon);
}
