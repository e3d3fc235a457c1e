// Routine calls of the macro interpreter: arguments, dispatch and the built-in routines.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "macro/MacroInterpreter.h"
#include "macro/MacroInterpreterPrivate.h"
#include "macro/MacroLibrary.h"
#include "platform/core/CodePage.h"
#include "platform/core/TextCase.h"

namespace {

// Carries out a routine call of a macro, from the argument list to the closing parenthesis. The
// four Call methods differ in their result and all go through CallRoutine, which evaluates the
// arguments into a pooled frame and then runs either a built-in or library routine or the host's
// handler. EvalArguments splits the list into separate texts and evaluates each by the type of its
// formal, so a nested call comes back through the same path and takes the next frame. Arguments
// are complete before the routine's shared formal records are filled for the host.
std::int32_t Low32(std::int64_t v) noexcept {
  // Keeps the low 32 bits and reads them as signed: 0x100000005 gives 5 and 0xFFFFFFFF gives -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Without the cast a CP932 byte such as 0x81 would be negative where char is signed, and would
// count as blank.
bool IsBlank(char c) noexcept { return static_cast<unsigned char>(c) <= 32; }

AnsiString Upper(std::string_view s) {
  AnsiString u(s);
  tv::UpperCaseCP932(u);
  return u;
}

// First occurrence of sub in s starting at a character boundary; 1-based, 0 when none.
std::int64_t BytePos(const AnsiString& sub, const AnsiString& s) {
  // The size test also keeps the unsigned subtraction below from wrapping round.
  if (sub.empty() || s.empty() || sub.size() > s.size()) return 0;
  const char first = sub[0];
  const std::size_t last = s.size() - sub.size();
  for (std::size_t i = 0; i <= last;) {
    if (s[i] == first && std::memcmp(s.data() + i, sub.data(), sub.size()) == 0)
      return static_cast<std::int64_t>(i) + 1;
    // Stepping over both bytes keeps a trail byte from matching. Searching for 0x5C in 0x95 0x5C
    // 0x5C goes from offset 0 to offset 2 and returns 3, not 2.
    i += tv::IsSjisLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
  }
  return 0;
}

}  // namespace

// The host and the library see the routine's own formal records filled with this call's values; string
// copies are released when the call ends.
class TMacroInterpreter::TFrameBinding {
public:
  // Only the values are copied, the types in Params stay as declared. The frame must not be longer
  // than Params; EvalArguments sizes it to match.
  TFrameBinding(TFuncStatus& f, const std::vector<TVarStatus>& frame) : f_(f) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      TVarStatus& s = f_.Params[i].Status;
      s.IntValue = frame[i].IntValue;
      s.RealValue = frame[i].RealValue;
      s.StrValue = frame[i].StrValue;
    }
  }
  ~TFrameBinding() {
    // The swap gives the buffer itself away, where clear() could keep its capacity. As a
    // destructor it also runs when the host's handler throws.
    for (TParam& p : f_.Params) AnsiString().swap(p.Status.StrValue);
  }
  TFrameBinding(const TFrameBinding&) = delete;
  TFrameBinding& operator=(const TFrameBinding&) = delete;

private:
  TFuncStatus& f_;
};

// The argument values of one call in progress: a frame of its own, taken from a pool that follows the
// nesting of calls so that a call does not allocate one.
class TMacroInterpreter::TArgFrame {
public:
  explicit TArgFrame(TMacroInterpreter& I) : I_(I) {
    // The frames are held by pointer, so growing the pool leaves the values_ of the outer calls
    // valid.
    if (I_.FFrameTop == I_.FFrames.size()) I_.FFrames.push_back(std::make_unique<std::vector<TVarStatus>>());
    values_ = I_.FFrames[I_.FFrameTop++].get();
  }
  // Frames must be given back in reverse order of taking, which the scoped object in CallRoutine
  // ensures even on an exception.
  ~TArgFrame() { --I_.FFrameTop; }
  TArgFrame(const TArgFrame&) = delete;
  TArgFrame& operator=(const TArgFrame&) = delete;
  std::vector<TVarStatus>& Values() { return *values_; }

private:
  TMacroInterpreter& I_;
  std::vector<TVarStatus>* values_;
};

void TMacroInterpreter::EvalArguments(TMacroScanner& P, const TFuncStatus& f, std::vector<TVarStatus>& frame) {
  CheckAbort();
  TDepthGuard guard(*this, P);
  const std::size_t n = f.Params.size();
  frame.resize(n);
  // A pooled frame still holds the values of an earlier call.
  for (TVarStatus& a : frame) {
    a.IntValue = 0;
    a.RealValue = 0.0;
    a.StrValue.clear();
  }
  // A routine without formals is called without parentheses. The cursor stays where it is, and
  // CloseCall makes the same exception.
  if (n == 0) return;
  if (!P.TokenEquals(TKw::LParen)) Fail(P, u8"文法エラーです[%s]");
  P.NextToken();
  auto evaluate = [&](std::size_t i, const TTokenText& text, std::uint32_t start) {
    TVarStatus& a = frame[i];
    a.VarType = f.Params[i].Status.VarType;
    const TMacroScanner arg(text, 0, P.OriginAt(start));
    // An argument that is one plain variable of the formal's type is copied into the frame's own buffer
    // (what its evaluation would give, one nesting level deeper, which the depth test keeps exact).
    if (text.Count() == 2 && arg.Kind() == tkIdentifier && FDepth < MaxDepth) {
      const TTokenText::TResolved& r = Resolve(arg);
      // An object is left to the evaluators, because its value has to be asked of the host. A
      // variable of another type goes there too, to be converted or refused.
      if (const TVarStatus* v = r.Symbol; v && !v->IsObject && v->VarType == a.VarType) {
        switch (a.VarType) {
          case vtReal: a.RealValue = v->RealValue; return;
          case vtString: a.StrValue.assign(v->StrValue); return;
          case vtInteger: a.IntValue = v->IntValue; return;
          default: break;
        }
      }
    }
    switch (a.VarType) {
      case vtReal: a.RealValue = EvalReal(arg); break;
      case vtString:
        a.StrValue = EvalStr(arg);
        // A string argument ends at its first zero byte: the bytes 'A', 0, 'B' are passed on as
        // "A".
        if (const std::size_t z = a.StrValue.find('\0'); z != AnsiString::npos) a.StrValue.resize(z);
        break;
      default: a.IntValue = EvalInt(arg); break;
    }
  };
  // The argument texts of a call site depend only on the text, the position and the number of formals;
  // collecting them raises nothing, so they are collected once, kept with the text, and evaluated in order.
  const TTokenText& source = P.Text();
  // The count sits in the upper half and the token position in the lower, so 2 formals at position
  // 5 give 0x0000000200000005. CollectArguments must build the same key, or its lists would not be
  // found here.
  const std::uint64_t key = std::uint64_t{n} << 32 | P.Index();
  if (FCacheCapacity > 0) {
    if (const auto it = source.Lists.find(key); it != source.Lists.end()) {
      // Puts the cursor where collecting would have left it, so that CloseCall finds the same
      // token on both paths.
      P.Seek(it->second.End);
      for (std::size_t i = 0; i < n; ++i) evaluate(i, source.Derived(it->second.Texts[i]), it->second.Starts[i]);
      return;
    }
  }
  std::vector<std::uint32_t> starts;
  const std::vector<TTextPtr> texts = CollectArguments(P, n, starts);
  for (std::size_t i = 0; i < n; ++i) evaluate(i, *texts[i], starts[i]);
}

// Cuts the list at commas outside inner parentheses and rebuilds each piece with a space before
// every token. For f(a, g(b, c)) with two formals the texts are " a" and " g ( b , c )".
// Collecting stops after n pieces, so a surplus argument leaves the cursor at a comma and
// CloseCall fails there.
std::vector<TTextPtr> TMacroInterpreter::CollectArguments(TMacroScanner& P, std::size_t n,
                                                          std::vector<std::uint32_t>& Starts) {
  const TTokenText& source = P.Text();
  const std::uint64_t key = std::uint64_t{n} << 32 | P.Index();
  std::vector<TTextPtr> texts;
  AnsiString text;
  for (std::size_t i = 0; i < n; ++i) {
    text.clear();
    // The start is kept beside the text because the rebuilt text has positions of its own, and
    // errors must be reported at those of the source.
    Starts.push_back(P.Index());
    int depth = 0;
    while (!P.AtEnd()) {
      if (depth == 0 && (P.TokenEquals(TKw::Comma) || P.TokenEquals(TKw::RParen))) break;
      if (P.TokenEquals(TKw::LParen)) ++depth;
      else if (P.TokenEquals(TKw::RParen)) --depth;
      if (P.Kind() != tkComment) {
        text += ' ';
        text.append(P.Token());
      }
      P.NextToken();
    }
    texts.push_back(Intern(text));
    if (i + 1 < n) P.NextToken();  // the separator, whatever it is
  }
  // With a capacity of zero nothing is kept, and EvalArguments collects the texts anew at each
  // call.
  if (FCacheCapacity > 0) {
    TTokenText::TList& list = source.Lists[key];
    list.Texts.clear();
    for (const TTextPtr& t : texts) list.Texts.push_back(source.Keep(t));
    list.Starts = Starts;
    list.End = P.Index();
  }
  return texts;
}

void TMacroInterpreter::CloseCall(TMacroScanner& P, const TFuncStatus& f) {
  if (f.Params.empty()) return;
  if (!P.TokenEquals(TKw::RParen)) Fail(P, u8"文法エラーです[%s]");
  P.NextToken();
}

template <class Own, class Host>
void TMacroInterpreter::CallRoutine(TMacroScanner& P, TFuncStatus& f, Own own, Host host) {
  // Callers must already have stepped past the name, as IntIdentifier does. The position is taken
  // now because evaluating the arguments moves the cursor.
  const TOrigin at = P.OriginAt(P.Index() - 1);  // the routine's name
  try {
    TArgFrame frame(*this);
    std::vector<TVarStatus>& a = frame.Values();
    EvalArguments(P, f, a);
    CheckAbort();  // a stop asked for while the arguments ran: the routine does not run
    if (f.IsIntrinsic || f.IsLibrary) {
      own(a);
    } else {
      int err = 0;
      {
        // Bound only after the arguments are evaluated: in f(f(1)) the inner call fills and
        // releases the same records before the outer one needs them.
        TFrameBinding bind(f, a);
        host(err);
      }
      // Raised outside the binding's scope, so the string copies are already released when the
      // host is asked for its message. HostError does not return.
      if (err != 0) HostError(err);
    }
    // The closing parenthesis is checked last, so the routine has already run when a syntax error
    // is raised here.
    CloseCall(P, f);
  } catch (...) {
    Locate(at);
    throw;
  }
}

std::int64_t TMacroInterpreter::CallIntFunction(TMacroScanner& P, TFuncStatus& f, std::string_view Name) {
  std::int64_t r = 0;
  CallRoutine(
      P, f,
      [&](std::vector<TVarStatus>& a) {
        // The declared result type is passed on because an integer function may be vtInteger or
        // vtIntByAddress; the real and string versions each have just one.
        r = f.IsIntrinsic ? IntBuiltin(f, a, P) : FLibraries->Call(f.LibName, f.LibSymbol, a, f.ResultType).Int;
      },
      [&](int& err) {
        // With no handler set the call still succeeds and returns the initial 0.
        if (OnIntFuncParam) OnIntFuncParam(Upper(Name), f.Index, f.Params, err, r);
      });
  return r;
}

double TMacroInterpreter::CallRealFunction(TMacroScanner& P, TFuncStatus& f, std::string_view Name) {
  double r = 0.0;
  CallRoutine(
      P, f,
      [&](std::vector<TVarStatus>& a) {
        r = f.IsIntrinsic ? RealBuiltin(f, a, P) : FLibraries->Call(f.LibName, f.LibSymbol, a, vtReal).Real;
      },
      [&](int& err) {
        if (OnRealFuncParam) OnRealFuncParam(Upper(Name), f.Index, f.Params, err, r);
      });
  return r;
}

AnsiString TMacroInterpreter::CallStrFunction(TMacroScanner& P, TFuncStatus& f, std::string_view Name) {
  AnsiString r;
  CallRoutine(
      P, f,
      [&](std::vector<TVarStatus>& a) {
        if (f.IsIntrinsic)
          r = StrBuiltin(f, a, P);
        else
          r = FLibraries->Call(f.LibName, f.LibSymbol, a, vtString).Str;
      },
      [&](int& err) {
        if (OnStrFuncParam) OnStrFuncParam(Upper(Name), f.Index, f.Params, err, r);
      });
  return r;
}

void TMacroInterpreter::CallProcedure(TMacroScanner& P, TFuncStatus& f, std::string_view Name) {
  CallRoutine(
      P, f,
      [&](std::vector<TVarStatus>& a) {
        if (f.IsLibrary) {
          (void)FLibraries->Call(f.LibName, f.LibSymbol, a, vtInteger);
          return;
        }
        switch (f.Index) {
          case 0x0001: Pump(); break;
          case 0x0002:
            // The count is taken as unsigned 32 bits, so -1 waits 4294967295 ms, about 49.7 days.
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<std::uint32_t>(Low32(a[0].IntValue))));
            break;
          case 0x0003: BuiltinPause(); break;
          default: Fail(P, u8"未宣言の組み込み手続きです[%s]");
        }
      },
      [&](int& err) {
        if (OnProcParam) OnProcParam(Upper(Name), f.Index, f.Params, err);
      });
}

// ---- Built-in functions ----------------------------------------------------------------------------------

std::int64_t TMacroInterpreter::IntBuiltin(const TFuncStatus& f, std::vector<TVarStatus>& a, TMacroScanner& P) {
  switch (f.Index) {
    case 0x2001: return Services().CompareStr(a[0].StrValue, a[1].StrValue);
    case 0x2002: return Services().Exec(a[0].StrValue, a[1].StrValue, a[2].IntValue);
    // Counts bytes, so a double-byte character adds 2, in line with the byte positions of BytePos
    // and the string routines.
    case 0x2003: return static_cast<std::int64_t>(a[0].StrValue.size());
    case 0x2004:
      return Services().MessageBox(a[0].StrValue, a[1].StrValue, static_cast<std::uint32_t>(Low32(a[2].IntValue)));
    case 0x2005: return BytePos(a[0].StrValue, a[1].StrValue);
    case 0x2006: return Services().Shell(a[0].StrValue, a[1].StrValue);
    // A text that is no number gives 0 here, while the evaluators' implicit conversion gives -1.
    case 0x2007: return TextToInt(a[0].StrValue).value_or(0);
    case 0x2008: {
      const AnsiString s = Upper(a[0].StrValue);
      // The whole line has to match, without regard to case. The answer is -1 for true, as with
      // the relational operators.
      for (const AnsiString& line : Define)
        if (Upper(line) == s) return -1;
      return 0;
    }
    case 0x2009: return TruncReal(a[0].RealValue);
    case 0x200A: return RoundReal(a[0].RealValue);
    case 0x200B: return RegisterRoutine(a[0].StrValue, a[1].StrValue, a[2].StrValue, a[3].StrValue) ? -1 : 0;
    default: Fail(P, u8"未宣言の組み込み関数です[%s]");
  }
}

double TMacroInterpreter::RealBuiltin(const TFuncStatus& f, std::vector<TVarStatus>& a, TMacroScanner& P) {
  switch (f.Index) {
    // The sign stays with the fraction: -2.75 gives -0.75 here and -2.0 in the next case.
    case 0x3001: return a[0].RealValue - std::trunc(a[0].RealValue);
    case 0x3002: return std::trunc(a[0].RealValue);
    case 0x3003: return TextToReal(a[0].StrValue).value_or(0.0);
    default: Fail(P, u8"未宣言の組み込み関数です[%s]");
  }
}

AnsiString TMacroInterpreter::StrBuiltin(const TFuncStatus& f, std::vector<TVarStatus>& a, TMacroScanner& P) {
  switch (f.Index) {
    case 0x1001: {  // Copy(S, Start, Length)
      const AnsiString& s = a[0].StrValue;
      std::int64_t start = Low32(a[1].IntValue);
      const std::int64_t length = Low32(a[2].IntValue);
      // A start below 1 is raised without shortening the length, so Copy('ABCDE', -1, 3) gives
      // 'ABC'. The test that follows keeps substr from throwing and a negative length from turning
      // into a huge one; a length past the end is clipped by substr.
      if (start < 1) start = 1;
      if (start > static_cast<std::int64_t>(s.size()) || length < 0) return {};
      return s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length));
    }
    case 0x1002: {  // Delete(S, Index, Count)
      AnsiString s = a[0].StrValue;
      const std::int64_t index = Low32(a[1].IntValue), count = Low32(a[2].IntValue);
      // Unlike Copy, an index below 1 is not raised but leaves the text unchanged. A count past
      // the end is clipped by erase: Delete('ABCDE', 4, 10) gives 'ABC'.
      if (index < 1 || index > static_cast<std::int64_t>(s.size()) || count <= 0) return s;
      s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
      return s;
    }
    case 0x1003: return Services().InputBox(a[0].StrValue, a[1].StrValue, a[2].StrValue);
    case 0x1004: {  // Insert(Source, S, Index)
      AnsiString s = a[1].StrValue;
      std::int64_t index = Low32(a[2].IntValue);
      // Any index is brought into range, with size + 1 meaning append: Insert('X', 'ABC', 9) uses
      // 4 and gives 'ABCX'.
      index = std::clamp<std::int64_t>(index, 1, static_cast<std::int64_t>(s.size()) + 1);
      s.insert(static_cast<std::size_t>(index - 1), a[0].StrValue);
      return s;
    }
    case 0x1005: return std::to_string(a[0].IntValue);
    case 0x1006: {
      AnsiString s = a[0].StrValue;
      tv::LowerCaseCP932(s);
      return s;
    }
    // 0x1007 trims both ends, 0x1008 only the front and 0x1009 only the back. Trimming bytewise
    // cannot split a double-byte character, as CP932 trail bytes are all above 32.
    case 0x1007: case 0x1008: case 0x1009: {
      std::string_view s = a[0].StrValue;
      if (f.Index != 0x1009)
        while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
      if (f.Index != 0x1008)
        while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
      return AnsiString(s);
    }
    case 0x100A: return Upper(a[0].StrValue);
    case 0x100B: return FloatToStr(a[0].RealValue);
    default: Fail(P, u8"未宣言の組み込み関数です[%s]");
  }
}
