// The three expression evaluators of the macro interpreter: integer, real and string.
#include "macro/MacroInterpreter.h"
#include "macro/MacroInterpreterPrivate.h"
#include "macro/MacroValues.h"

// Evaluates macro expressions by recursive descent, computing values while the scanner moves and
// building no tree. Integer, real and string each have their own chain from relation down to
// identifier, and each level leaves the cursor at the first token it does not use. The type of a
// parenthesised group, or of a whole integer text, is chosen from its first token by
// ExpressionType, and the result is then converted to the type the surrounding chain works in.
// Function calls leave through the Call methods, whose arguments come back in through EvalInt,
// EvalReal and EvalStr.
int TMacroInterpreter::ExpressionType(const TMacroScanner& P) {
  switch (P.Kind()) {
    case tkString: return vtString;
    case tkInteger: return vtInteger;
    case tkReal: return vtReal;
    case tkIdentifier: {
      const TTokenText::TResolved& r = Resolve(P);
      if (r.Symbol) return r.Symbol->VarType;
      // A result type beyond vtString is reported as -1, and the callers' default branch then uses
      // their own chain.
      if (r.Function) return r.Function->ResultType <= vtString ? r.Function->ResultType : -1;
      return -1;
    }
    default: return -1;
  }
}

AnsiString TMacroInterpreter::ReadStringLiteral(std::string_view T) {
  if (T.empty()) return {};
  if (T.front() == '\'' && T.back() == '\'') {
    // A lone quote is both first and last character. It must be caught here, before size - 2 wraps
    // round.
    if (T.size() < 2) return {};
    const std::string_view inner = T.substr(1, T.size() - 2);
    AnsiString s;
    s.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      s += inner[i];
      // A doubled quote stands for one: 'it''s' becomes it's.
      if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
    }
    return s;
  }
  if (T.find('#') != std::string_view::npos) {
    const bool hex = T.find("#$") != std::string_view::npos;
    // At most three digits are read: #65 and #$41 both give "A" (4 * 16 + 1 = 65), and in #1234
    // the 4 is ignored.
    const std::string_view digits = T.size() > (hex ? 2u : 1u) ? T.substr(hex ? 2 : 1, 3) : std::string_view();
    std::int64_t code = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (d < 0) {
        ok = false;
        break;
      }
      code = code * (hex ? 16 : 10) + d;
    }
    if (!ok) MacroError(u8"'%s' は整数ではありません", hex ? "0x" + AnsiString(digits) : AnsiString(digits));
    // Three digits can exceed a byte; #300 and #$1FF (511) yield no character at all.
    if (code >= 256) return {};
    return AnsiString(1, static_cast<char>(code));
  }
  return AnsiString(T);  // an unterminated string keeps its quote
}

void TMacroInterpreter::ExpectClose(TMacroScanner& P) {
  // The position has to be recorded first, since Expect throws when the token is a different one.
  if (!P.TokenEquals(TKw::RParen)) Locate(P.Origin());
  P.Expect(TKw::RParen);
}

// Always throws, so callers need no return after it. Without a handler the message stays empty.
void TMacroInterpreter::HostError(int Err_CD) {
  AnsiString message;
  if (OnErrorProc) OnErrorProc(Err_CD, message);
  throw Exception(std::move(message));
}

std::int64_t TMacroInterpreter::ReadIntObject(const AnsiString& Name, TVarStatus& V) {
  // The stored value is the starting point, so it is also the result for a plain variable, without
  // a handler, or when the handler leaves it alone. What the host returns is not written back to
  // V.
  std::int64_t value = V.IntValue;
  if (V.IsObject && OnIntObjParam) {
    int err = 0;
    OnIntObjParam(Name, V.Index, 0, err, value);
    if (err != 0) HostError(err);
  }
  return value;
}

double TMacroInterpreter::ReadRealObject(const AnsiString& Name, TVarStatus& V) {
  double value = V.RealValue;
  if (V.IsObject && OnRealObjParam) {
    int err = 0;
    OnRealObjParam(Name, V.Index, 0, err, value);
    if (err != 0) HostError(err);
  }
  return value;
}

AnsiString TMacroInterpreter::ReadStrObject(const AnsiString& Name, TVarStatus& V) {
  AnsiString value = V.StrValue;
  if (V.IsObject && OnStrObjParam) {
    int err = 0;
    OnStrObjParam(Name, V.Index, 0, err, value);
    if (err != 0) HostError(err);
  }
  return value;
}

// ---- Integer ---------------------------------------------------------------------------------------------

std::int64_t TMacroInterpreter::IntRelation(TMacroScanner& P) {
  std::int64_t v = IntSimpleExpr(P);
  // True is -1, all bits set, so that the bitwise not, and, or also serve as logic. Chains run
  // from the left on that result: 3 > 2 > 1 becomes -1 > 1 and gives 0.
  for (;;) {
    if (P.TokenIs(TKw::Eq)) v = v == IntSimpleExpr(P) ? -1 : 0;
    else if (P.TokenIs(TKw::Ne)) v = v != IntSimpleExpr(P) ? -1 : 0;
    else if (P.TokenIs(TKw::Lt)) v = v < IntSimpleExpr(P) ? -1 : 0;
    else if (P.TokenIs(TKw::Le)) v = v <= IntSimpleExpr(P) ? -1 : 0;
    else if (P.TokenIs(TKw::Gt)) v = v > IntSimpleExpr(P) ? -1 : 0;
    else if (P.TokenIs(TKw::Ge)) v = v >= IntSimpleExpr(P) ? -1 : 0;
    else return v;
  }
}

std::int64_t TMacroInterpreter::IntSimpleExpr(TMacroScanner& P) {
  std::int64_t v = IntTerm(P);
  // The operators or and xor rank with plus and minus, so 1 or 1 + 1 is (1 or 1) + 1 = 2. Both
  // sides are always evaluated, including any calls in them.
  for (;;) {
    if (P.TokenIs(TKw::Plus)) v = IntAdd(v, IntTerm(P));
    else if (P.TokenIs(TKw::Minus)) v = IntSub(v, IntTerm(P));
    else if (P.TokenIs(TKw::Or)) v |= IntTerm(P);
    else if (P.TokenIs(TKw::Xor)) v ^= IntTerm(P);
    else return v;
  }
}

std::int64_t TMacroInterpreter::IntTerm(TMacroScanner& P) {
  // Taken only at the start of a term and applied to its first factor alone: not 0 and 5 is -1 and
  // 5, which gives 5.
  const bool negate = P.TokenIs(TKw::Not);
  std::int64_t v = IntFactor(P);
  if (negate) v = ~v;
  for (;;) {
    if (P.TokenIs(TKw::Star)) {
      v = IntMul(v, IntFactor(P));
    } else if (const TKw k = P.Keyword(); k == TKw::Div || k == TKw::Mod) {
      // Keyword() only looks at the token, unlike TokenIs, which steps past a match. That allows
      // the operator's position to be noted before moving on.
      const std::uint32_t op = P.Index();
      P.NextToken();
      const std::int64_t d = IntFactor(P);
      if (d == 0) Locate(P.OriginAt(op));  // a division by zero is the operator's
      v = k == TKw::Div ? IntDiv(v, d) : IntMod(v, d);
    } else if (P.TokenIs(TKw::And)) {
      v &= IntFactor(P);
    } else if (P.TokenIs(TKw::Shl)) {
      v = IntShl(v, IntFactor(P));
    } else if (P.TokenIs(TKw::Shr)) {
      v = IntShr(v, IntFactor(P));
    } else {
      return v;
    }
  }
}

std::int64_t TMacroInterpreter::IntFactor(TMacroScanner& P) {
  // Nested parentheses and signs all recurse through here, so this guard bounds the depth of the
  // recursion.
  TDepthGuard guard(*this, P);
  if (P.TokenIs(TKw::LParen)) {
    std::int64_t v = 0;
    // The first token decides for the whole group: (1 + 2.5) is read as integer and fails at 2.5.
    // A text that is no number counts as -1.
    switch (ExpressionType(P)) {
      case vtReal: v = TruncReal(RealRelation(P)); break;
      case vtString: v = TextToInt(StrRelation(P)).value_or(-1); break;
      default: v = IntRelation(P); break;
    }
    ExpectClose(P);
    return v;
  }
  if (P.TokenIs(TKw::RParen)) Fail(P, u8"文法エラーです[%s]");
  if (P.TokenIs(TKw::Plus)) return IntTerm(P);
  // A sign takes the whole term after it, not just one factor: 8 div -2 * 2 is 8 div -(2 * 2) =
  // -2.
  if (P.TokenIs(TKw::Minus)) return IntNeg(IntTerm(P));
  return IntIdentifier(P);
}

std::int64_t TMacroInterpreter::IntIdentifier(TMacroScanner& P) {
  if (P.Kind() == tkInteger) {
    const std::int64_t v = P.Current().IntValue;
    P.NextToken();
    return v;
  }
  if (P.Kind() != tkIdentifier) Fail(P, u8"文法エラーです[%s]");
  const TTokenText::TResolved& r = Resolve(P);
  if (r.Symbol) {
    TVarStatus& v = *r.Symbol;
    // Checked before stepping on, so that the error names the variable and not the token after it.
    if (v.VarType != vtInteger) Fail(P, u8"変数の型が違います[%s]");
    P.NextToken();
    if (!v.IsObject) return v.IntValue;
    return ReadIntObject(*r.SymbolName, v);
  }
  if (TFuncStatus* f = r.Function) {
    if (f->ResultType != vtInteger && f->ResultType != vtIntByAddress)
      Fail(P, u8"関数の戻り値の型が違います[%s]");
    // The name must be fetched before NextToken, while it is still the current token.
    const std::string_view name = P.Token();
    P.NextToken();
    return CallIntFunction(P, *f, name);
  }
  Fail(P, u8"変数または関数は定義されていません[%s]");
}

// ---- Real ------------------------------------------------------------------------------------------------

double TMacroInterpreter::RealRelation(TMacroScanner& P) {
  double v = RealSimpleExpr(P);
  for (;;) {
    // The truth values are the integer chain's as reals, and equality is exact, without a
    // tolerance.
    if (P.TokenIs(TKw::Eq)) v = v == RealSimpleExpr(P) ? -1.0 : 0.0;
    else if (P.TokenIs(TKw::Ne)) v = v != RealSimpleExpr(P) ? -1.0 : 0.0;
    else if (P.TokenIs(TKw::Lt)) v = v < RealSimpleExpr(P) ? -1.0 : 0.0;
    else if (P.TokenIs(TKw::Le)) v = v <= RealSimpleExpr(P) ? -1.0 : 0.0;
    else if (P.TokenIs(TKw::Gt)) v = v > RealSimpleExpr(P) ? -1.0 : 0.0;
    else if (P.TokenIs(TKw::Ge)) v = v >= RealSimpleExpr(P) ? -1.0 : 0.0;
    else return v;
  }
}

double TMacroInterpreter::RealSimpleExpr(TMacroScanner& P) {
  // Outside the try block, since no operator has been read yet to which an error could be tied.
  double v = RealTerm(P);
  std::uint32_t op = 0;
  try {
    for (;;) {
      // Noted on every turn before TokenIs steps past the operator, so the handler has the latest
      // one.
      op = P.Index();
      if (P.TokenIs(TKw::Plus)) v = RealAdd(v, RealTerm(P));
      else if (P.TokenIs(TKw::Minus)) v = RealSub(v, RealTerm(P));
      else return v;
    }
  } catch (...) {
    Locate(P.OriginAt(op));  // an overflow is the operator's
    throw;
  }
}

double TMacroInterpreter::RealTerm(TMacroScanner& P) {
  double v = RealFactor(P);
  std::uint32_t op = 0;
  try {
    for (;;) {
      op = P.Index();
      if (P.TokenIs(TKw::Star)) v = RealMul(v, RealFactor(P));
      else if (P.TokenIs(TKw::Slash)) v = RealDiv(v, RealFactor(P));
      else return v;
    }
  } catch (...) {
    Locate(P.OriginAt(op));
    throw;
  }
}

double TMacroInterpreter::RealFactor(TMacroScanner& P) {
  TDepthGuard guard(*this, P);
  if (P.TokenIs(TKw::LParen)) {
    double v = 0.0;
    switch (ExpressionType(P)) {
      // The group is computed in integers and converted afterwards: (7 div 2) * 1.5 is 3.0 * 1.5 =
      // 4.5.
      case vtInteger: v = static_cast<double>(IntRelation(P)); break;
      // Errors inside propagate; only a text that is no number gives -1.0.
      case vtString: v = TextToReal(StrRelation(P)).value_or(-1.0); break;
      default: v = RealRelation(P); break;
    }
    ExpectClose(P);
    return v;
  }
  if (P.TokenIs(TKw::RParen)) Fail(P, u8"文法エラーです[%s]");
  if (P.TokenIs(TKw::Plus)) return RealTerm(P);
  if (P.TokenIs(TKw::Minus)) return -RealTerm(P);
  return RealIdentifier(P);
}

double TMacroInterpreter::RealIdentifier(TMacroScanner& P) {
  if (P.Kind() == tkInteger || P.Kind() == tkReal) {
    // The real field is read for integer tokens as well, so the scanner must fill it for both
    // kinds.
    const double v = P.Current().RealValue;
    P.NextToken();
    return v;
  }
  if (P.Kind() != tkIdentifier) Fail(P, u8"文法エラーです[%s]");
  const TTokenText::TResolved& r = Resolve(P);
  if (r.Symbol) {
    TVarStatus& v = *r.Symbol;
    if (v.VarType == vtString) Fail(P, u8"変数の型が違います[%s]");
    P.NextToken();
    // No test for an object is needed, because the Read methods return the stored value of a plain
    // variable.
    if (v.VarType == vtReal) return ReadRealObject(*r.SymbolName, v);
    return static_cast<double>(ReadIntObject(*r.SymbolName, v));
  }
  if (TFuncStatus* f = r.Function) {
    if (f->ResultType == vtString) Fail(P, u8"関数の戻り値の型が違います[%s]");
    const std::string_view name = P.Token();
    const bool real = f->ResultType == vtReal;
    P.NextToken();
    // Integer results are widened to double, which is exact only up to 2^53 in magnitude.
    return real ? CallRealFunction(P, *f, name) : static_cast<double>(CallIntFunction(P, *f, name));
  }
  Fail(P, u8"変数または関数は定義されていません[%s]");
}

// ---- String ----------------------------------------------------------------------------------------------

AnsiString TMacroInterpreter::StrRelation(TMacroScanner& P) {
  AnsiString v = StrSimpleExpr(P);
  // Truth is given as text that TextToInt turns back into the -1 and 0 of the integer chain.
  // Operands compare as text, not by number, so '10' < '9' is true.
  auto truth = [](bool b) { return AnsiString(b ? "-1" : "0"); };
  for (;;) {
    if (P.TokenIs(TKw::Eq)) v = truth(v == StrSimpleExpr(P));
    else if (P.TokenIs(TKw::Ne)) v = truth(v != StrSimpleExpr(P));
    else if (P.TokenIs(TKw::Lt)) v = truth(v < StrSimpleExpr(P));
    else if (P.TokenIs(TKw::Le)) v = truth(v <= StrSimpleExpr(P));
    else if (P.TokenIs(TKw::Gt)) v = truth(v > StrSimpleExpr(P));
    else if (P.TokenIs(TKw::Ge)) v = truth(v >= StrSimpleExpr(P));
    else return v;
  }
}

AnsiString TMacroInterpreter::StrSimpleExpr(TMacroScanner& P) {
  AnsiString v = StrFactor(P);
  for (;;) {
    // A string token directly after another joins it without a plus. Its kind is only tested here,
    // since StrFactor still has to read it.
    if (P.TokenIs(TKw::Plus) || P.Kind() == tkString) v += StrFactor(P);
    else return v;
  }
}

AnsiString TMacroInterpreter::StrFactor(TMacroScanner& P) {
  TDepthGuard guard(*this, P);
  if (P.TokenIs(TKw::LParen)) {
    // There is no choice by type as in the numeric chains: a number inside the parentheses is
    // refused by StrIdentifier and must be converted by a function first.
    AnsiString v = StrRelation(P);
    ExpectClose(P);
    return v;
  }
  if (P.TokenIs(TKw::RParen)) Fail(P, u8"文法エラーです[%s]");
  return StrIdentifier(P);
}

AnsiString TMacroInterpreter::StrIdentifier(TMacroScanner& P) {
  if (P.Kind() == tkString) {
    AnsiString v;
    try {
      // ReadStringLiteral sees only the token's text and not the scanner, so the position of its
      // error has to be added here.
      v = ReadStringLiteral(P.Token());
    } catch (...) {
      Locate(P.Origin());  // a character code without digits
      throw;
    }
    P.NextToken();
    return v;
  }
  if (P.Kind() != tkIdentifier) Fail(P, u8"文法エラーです[%s]");
  const TTokenText::TResolved& r = Resolve(P);
  if (r.Symbol) {
    TVarStatus& v = *r.Symbol;
    if (v.VarType != vtString) Fail(P, u8"変数の型が違います[%s]");
    P.NextToken();
    if (!v.IsObject) return v.StrValue;
    return ReadStrObject(*r.SymbolName, v);
  }
  if (TFuncStatus* f = r.Function) {
    if (f->ResultType != vtString) Fail(P, u8"関数の戻り値の型が違います[%s]");
    const std::string_view name = P.Token();
    P.NextToken();
    return CallStrFunction(P, *f, name);
  }
  Fail(P, u8"変数または関数は定義されていません[%s]");
}

// ---- Texts -----------------------------------------------------------------------------------------------

std::int64_t TMacroInterpreter::EvalIntText(std::string_view Text) { return EvalInt(TMacroScanner(Intern(Text))); }
double TMacroInterpreter::EvalRealText(std::string_view Text) { return EvalReal(TMacroScanner(Intern(Text))); }
AnsiString TMacroInterpreter::EvalStrText(std::string_view Text) { return EvalStr(TMacroScanner(Intern(Text))); }

// The scanner is taken by value, so the caller's cursor does not move. The conversions are those
// of a parenthesised group: '12' gives 12 and 'abc' gives -1.
std::int64_t TMacroInterpreter::EvalInt(TMacroScanner P) {
  switch (ExpressionType(P)) {
    case vtReal: return TruncReal(RealRelation(P));
    case vtString: return TextToInt(StrRelation(P)).value_or(-1);
    default: return IntRelation(P);
  }
}

// Without a choice by type, a bare '1.5' is refused by RealIdentifier, while ('1.5') is converted
// in RealFactor. Integers need no choice, as RealIdentifier widens them.
double TMacroInterpreter::EvalReal(TMacroScanner P) { return RealRelation(P); }

AnsiString TMacroInterpreter::EvalStr(TMacroScanner P) { return StrRelation(P); }
