// The macro interpreter component: tables, host definitions, declarations and the run.
#include "macro/MacroInterpreter.h"

#include <algorithm>

#include "macro/MacroInterpreterPrivate.h"
#include "macro/MacroLibrary.h"
#include "platform/core/CodePage.h"
#include "platform/core/TextCase.h"

namespace {

// The built-in routines, declared by the constructor in this order.
constexpr const char* kBuiltins[] = {
    "procedure ProcessMessages;Index $0001;",
    "procedure Sleep(Milliseconds:Integer);Index $0002;",
    "procedure Pause;Index $0003;",
    "function Copy(S:String;Start,Length:Integer):String;Index $1001;",
    "function Delete(S:String;Index,Count:Integer):String;Index $1002;",
    "function InputBox(ACaption,APrompt,ADefault:String):String;Index $1003;",
    "function Insert(Source:String;S:String;Index:Integer):String;Index $1004;",
    "function IntToStr(Value:Integer):String;Index $1005;",
    "function LowerCase(S:String):String;Index $1006;",
    "function Trim(S:String):String;Index $1007;",
    "function TrimLeft(S:String):String;Index $1008;",
    "function TrimRight(S:String):String;Index $1009;",
    "function UpperCase(S:String):String;Index $100A;",
    "function FloatToStr(Value:Real):String;Index $100B;",
    "function PtrToStr(p:Integer):String;Index $100C;",
    "function CompareStr(S1,S2:String):Integer;Index $2001;",
    "function Exec(Path,CmdLine:String;Wait:Integer):Integer;Index $2002;",
    "function Length(S:String):Integer;Index $2003;",
    "function MessageBox(Text,Caption:String;Flags:Integer):Integer;Index $2004;",
    "function Pos(Substr:String;S:String): Integer;Index $2005;",
    "function Shell(Path,CmdLine:String):Integer;Index $2006;",
    "function StrToInt(S: String):Integer;Index $2007;",
    "function IsDefine(S:String):Integer;Index $2008;",
    "function Trunc(X:Real):Integer;Index $2009;",
    "function Round(X:Real):Integer;Index $200A;",
    "function RegisterRoutine(D,A,G,R:String):Integer;Index $200B;",
    "function IntToPtr(i:Integer):Integer;Index $200C;",
    "function FloatToPtr(f:Real):Integer;Index $200D;",
    "function StrToPtr(s:String):Integer;Index $200E;",
    "function PtrToInt(p:Integer):Integer;Index $200F;",
    "function Frac(X:Real):Real;Index $3001;",
    "function Int(X:Real):Real;Index $3002;",
    "function StrToFloat(S:String):Real;Index $3003;",
    "function PtrToFloat(p:Integer):Real;Index $3004;",
};

// Cuts blanks and control characters (codes up to 32) from both ends. Without the casts, the bytes
// of double-byte characters would be negative where char is signed and would be cut as well.
AnsiString TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return AnsiString(s);
}

// Tests the current token without moving past it, so callers step on themselves. When it returns
// false, type is unchanged.
bool TypeWord(const TMacroScanner& P, std::uint8_t& type) {
  if (P.TokenEquals("INTEGER")) type = vtInteger;
  else if (P.TokenEquals("REAL")) type = vtReal;
  else if (P.TokenEquals("STRING")) type = vtString;
  else return false;
  return true;
}

}  // namespace

// Folds ASCII letters only where they are characters of their own. The second byte of a
// double-byte character can have a letter's code: 0x83 0x61 and 0x83 0x41 are different
// characters, and folding would make them one name.
bool TNoCaseLess::operator()(std::string_view a, std::string_view b) const noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  bool trail = false;
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (!trail) {
      if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
      if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    }
    if (ca != cb) return ca < cb;
    // Looking at a alone is enough, because lead bytes are not folded and both strings agree up to
    // here. A byte that follows a lead byte is never taken as a lead itself.
    trail = !trail && tv::IsSjisLeadByte(static_cast<unsigned char>(a[i]));
  }
  return a.size() < b.size();
}

TMacroInterpreter::TMacroInterpreter() : FLibraries(std::make_unique<TLibraryCache>()) {
  TablesChanged();
  DefineIntConst("True", true, -1);
  DefineIntConst("False", true, 0);
  DefineStrConst("Nil", "", true);
  // Marked intrinsic, so the clearing at the start of each run leaves them in the tables.
  for (const char* d : kBuiltins) DeclareRoutine(d, true);
}

TMacroInterpreter::~TMacroInterpreter() = default;

TVarStatus* TMacroInterpreter::FindSymbol(std::string_view Name) const {
  const auto it = FSymbols.find(Name);
  return it == FSymbols.end() ? nullptr : it->second.get();
}

TFuncStatus* TMacroInterpreter::FindFunction(std::string_view Name) const {
  const auto it = FFunctions.find(Name);
  return it == FFunctions.end() ? nullptr : it->second.get();
}

TFuncStatus* TMacroInterpreter::FindProcedure(std::string_view Name) const {
  const auto it = FProcedures.find(Name);
  return it == FProcedures.end() ? nullptr : it->second.get();
}

void TMacroInterpreter::AddSymbol(const AnsiString& Name, std::unique_ptr<TVarStatus> V) {
  // Without this check emplace would keep the old entry and silently drop the new one.
  if (FSymbols.count(Name)) MacroError(u8"変数/定数名の重複定義[%s]", Name);
  FSymbols.emplace(Name, std::move(V));
  TablesChanged();
}

void TMacroInterpreter::DefineIntConst(const AnsiString& Name, bool ReadOnly, std::int64_t Value) {
  DefineIntObject(Name, ReadOnly, Value, 0);
  // The entry must exist here: DefineIntObject has either added it or raised an error. Clearing
  // the flag makes it a plain value that is not reported to the host.
  FSymbols.find(Name)->second->IsObject = false;
}

void TMacroInterpreter::DefineIntObject(const AnsiString& Name, bool ReadOnly, std::int64_t Value,
                                        std::int32_t Index) {
  auto v = std::make_unique<TVarStatus>();
  // Keeps the symbol through later runs; Run erases the symbols that lack this flag.
  v->Defined = true;
  v->ReadOnly = ReadOnly;
  v->IsObject = true;
  v->VarType = vtInteger;
  v->IntValue = Value;
  v->RealValue = static_cast<double>(Value);
  v->Index = Index;
  AddSymbol(Name, std::move(v));
}

void TMacroInterpreter::DefineStrConst(const AnsiString& Name, const AnsiString& Value, bool ReadOnly) {
  DefineStrObject(Name, Value, ReadOnly, 0);
  FSymbols.find(Name)->second->IsObject = false;
}

void TMacroInterpreter::DefineStrObject(const AnsiString& Name, const AnsiString& Value, bool ReadOnly,
                                        std::int32_t Index) {
  auto v = std::make_unique<TVarStatus>();
  v->Defined = true;
  v->ReadOnly = ReadOnly;
  v->IsObject = true;
  v->VarType = vtString;
  // The value ends at its first NUL: "ab", NUL, "cd" is stored as "ab". With no NUL, find returns
  // npos and the whole string is taken.
  v->StrValue = Value.substr(0, Value.find('\0'));
  v->Index = Index;
  AddSymbol(Name, std::move(v));
}

// ---- Declarations ----------------------------------------------------------------------------------------

void TMacroInterpreter::ParseFormalParams(TMacroScanner& P, TParamList& Params) {
  // Parses one group of names sharing a type, such as "START,LENGTH:INTEGER". This count marks
  // where the group begins, so its names are compared with those of earlier groups.
  const std::size_t earlier = Params.size();
  std::vector<AnsiString> names;
  for (;;) {
    if (P.Kind() != tkIdentifier) Fail(P, u8"文法エラーです[%s]");
    for (std::size_t i = 0; i < earlier; ++i)
      if (SameAsciiNoCase(Params[i].Name, P.Token())) Fail(P, u8"仮引数名の重複定義[%s]");
    // The type comes after the names, so they are collected first and entered once it is known.
    names.emplace_back(P.Token());
    P.NextToken();
    // TokenIs steps over the token when it matches; TokenEquals only looks.
    if (!P.TokenIs(",")) break;
  }
  if (!P.TokenIs(":")) Fail(P, u8"文法エラーです[%s]");
  std::uint8_t type = vtInteger;
  if (!TypeWord(P, type)) Fail(P, u8"文法エラーです[%s]");
  P.NextToken();
  // The closing ";" or ")" is left as the current token, because the loop in DeclareRoutine uses
  // it to decide whether another group follows.
  if (!P.TokenEquals(";") && !P.TokenEquals(")")) Fail(P, u8"文法エラーです[%s]");
  for (AnsiString& n : names) {
    TParam param;
    param.Name = std::move(n);
    param.Status.VarType = type;
    Params.push_back(std::move(param));
  }
}

void TMacroInterpreter::DeclareRoutine(const AnsiString& Decl, bool IsIntrinsic) {
  AnsiString d = TrimBlanks(Decl);
  // Done before any view into d is taken. It lets the keywords match in any case, and the routine
  // and its formals are entered in upper case.
  tv::UpperCaseCP932(d);
  bool function = false;
  std::string_view rest;
  if (d.rfind("PROCEDURE ", 0) == 0) rest = std::string_view(d).substr(10);
  else if (d.rfind("FUNCTION ", 0) == 0) {
    function = true;
    rest = std::string_view(d).substr(9);
  } else {
    MacroError(u8"定義エラーです");
  }
  while (!rest.empty() && static_cast<unsigned char>(rest.front()) <= 32) rest.remove_prefix(1);
  if (rest.empty() || rest.back() != ';') MacroError(u8"定義エラーです");
  // Only the final ";" goes. In "PROCEDURE PAUSE;INDEX $0003;" this leaves "PAUSE;INDEX $0003", so
  // the inner ";" still separates the index.
  const AnsiString body = TrimBlanks(rest.substr(0, rest.size() - 1));
  TMacroScanner P(body);
  if (P.Kind() != tkIdentifier) MacroError(u8"定義エラーです");
  const AnsiString name(P.Token());
  // Procedures and functions share one set of names, although they live in two tables.
  if (FindProcedure(name) || FindFunction(name)) MacroError(u8"手続き/関数の重複宣言[%s]", name);
  auto f = std::make_unique<TFuncStatus>();
  f->IsIntrinsic = IsIntrinsic;
  P.NextToken();
  if (P.TokenEquals("(")) {
    if (body.find(')') == AnsiString::npos) MacroError(u8"定義エラーです");
    // Each pass steps over "(" or ";" and then needs a name, so empty parentheses are an error.
    // "(S:STRING;START,LENGTH:INTEGER)" takes two passes and gives three formals.
    while (!P.TokenEquals(")") && !P.AtEnd()) {
      P.NextToken();
      ParseFormalParams(P, f->Params);
    }
    P.NextToken();
  }
  if (function) {
    if (!P.TokenIs(":")) MacroError(u8"定義エラーです");
    if (!TypeWord(P, f->ResultType)) MacroError(u8"定義エラーです");
    P.NextToken();
  }
  // The index is optional: it stays 0 when the clause is absent or no integer follows the word.
  if (P.TokenIs(";") && P.TokenIs("INDEX")) f->Index = static_cast<std::int32_t>(P.Kind() == tkInteger ? ReadIntLiteral(P.Token()) : 0);
  (function ? FFunctions : FProcedures).emplace(name, std::move(f));
  TablesChanged();
}

// Records the routine's library and symbol names and derives its formals from G, one letter each:
// "SR" gives Arg1 as string and Arg2 as real. A refusal is reported by the result, not by an
// error. The entry is not intrinsic, so it lasts until the next run begins.
bool TMacroInterpreter::RegisterRoutine(const AnsiString& D, const AnsiString& A, const AnsiString& G,
                                        const AnsiString& R) {
  if (FindProcedure(A) || FindFunction(A)) return false;
  if (G.size() > TLibraryCache::MaxArguments) return false;  // more letters than argument slots
  auto f = std::make_unique<TFuncStatus>();
  f->IsLibrary = true;
  f->LibName = D;
  f->LibSymbol = A;
  f->Index = FLibraryCounter;
  auto letter = [](char c) -> std::uint8_t {
    switch (c) {
      case 'R': case 'r': return vtReal;
      case 'S': case 's': return vtString;
      case 'L': case 'l': return vtIntByAddress;
      // An unknown letter is not refused; it means a plain integer.
      default: return vtInteger;
    }
  };
  for (std::size_t i = 0; i < G.size(); ++i) {
    TParam p;
    p.Name = "Arg" + std::to_string(i + 1);
    p.Status.VarType = letter(G[i]);
    f->Params.push_back(std::move(p));
  }
  // An empty R makes a procedure. Otherwise the first letter alone gives the result type.
  if (R.empty()) {
    FProcedures.emplace(A, std::move(f));
  } else {
    f->ResultType = letter(R[0]);
    FFunctions.emplace(A, std::move(f));
  }
  // Advanced only after the routine is entered, so refused calls leave no gaps in the numbering,
  // which Run restarts at 0.
  ++FLibraryCounter;
  TablesChanged();
  return true;
}

// ---- The run ---------------------------------------------------------------------------------------------

namespace {

// A quoted string that the line ends before its closing quote.
bool Unclosed(std::string_view T) noexcept {
  // A doubled quote stands for a quote inside the string. In 'it''s' the pair is skipped and the
  // last quote closes it; ''' is unclosed, since its last two quotes form a pair.
  if (T.empty() || T.front() != '\'') return false;
  for (std::size_t i = 1; i < T.size(); ++i) {
    if (T[i] != '\'') continue;
    if (i + 1 == T.size() || T[i + 1] != '\'') return false;  // the closing quote
    ++i;                                                     // a doubled quote
  }
  return true;
}

}  // namespace

// Builds the program text and FPositions together. An entry's index is the token's origin, so each
// token kept in the text must add exactly one entry, in order. "Sleep(10);" becomes "Sleep ( 10 )
// ;" with five entries, at columns 0, 5, 6, 8 and 9.
AnsiString TMacroInterpreter::JoinSource() {
  FPositions.clear();
  AnsiString text;
  for (std::size_t n = 0; n < Source.size(); ++n) {
    const AnsiString& line = Source[n];
    TMacroScanner P(line);
    AnsiString joined;
    for (; !P.AtEnd(); P.NextToken()) {
      // Skipped before a position is noted, because comments do not reach the joined text and
      // would shift the origins of all later tokens.
      if (P.Kind() == tkComment) continue;
      FPositions.push_back({static_cast<std::int32_t>(n), P.Position(), static_cast<std::int32_t>(P.Token().size())});
      // Joined with the next line, the string would run on into it.
      if (P.Kind() == tkString && Unclosed(P.Token())) {
        // The position was added just above, so the last entry is this string.
        FErrorAt = static_cast<TOrigin>(FPositions.size() - 1);
        MacroError(u8"文字列が閉じていません[%s]", P.Token());
      }
      joined.append(P.Token());
      joined += ' ';
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    // Blank and comment-only lines leave nothing in the program text; n still counts them, so
    // reported line numbers fit Source.
    if (joined.empty()) continue;
    text += joined;
    text += "\r\n";
  }
  return text;
}

// Reads groups such as "A,B:Integer;" up to BEGIN or the end of the text, and leaves BEGIN as the
// current token for Run.
void TMacroInterpreter::ParseVarSection(TMacroScanner& P) {
  while (!P.AtEnd() && !P.TokenEquals("BEGIN")) {
    std::vector<AnsiString> names;
    for (;;) {
      if (P.Kind() != tkIdentifier) Fail(P, u8"文法エラーです[%s]");
      // Catches names from the host and from earlier groups. Variables of the previous run cannot
      // clash, as Run has erased them.
      if (FindSymbol(P.Token())) Fail(P, u8"変数/定数名の重複定義[%s]");
      names.emplace_back(P.Token());
      P.NextToken();
      if (!P.TokenIs(",")) break;
    }
    if (!P.TokenIs(":")) Fail(P, u8"文法エラーです[%s]");
    std::uint8_t type = vtInteger;
    if (!TypeWord(P, type)) Fail(P, u8"文法エラーです[%s]");
    P.NextToken();
    for (const AnsiString& n : names) {
      if (FSymbols.count(n)) continue;  // repeated inside one group: the first stays
      // Variables start as 0, 0.0 and an empty string. Defined stays false, so they remain
      // readable after the run and go when the next one starts.
      auto v = std::make_unique<TVarStatus>();
      v->VarType = type;
      FSymbols.emplace(n, std::move(v));
      TablesChanged();
    }
    if (!P.TokenIs(";")) Fail(P, u8"文法エラーです[%s]");
  }
}

// Runs the program and turns an error's origin into a place in Source. Lines and columns are
// reported from 1, columns in bytes. Source must stay unchanged during the run, because the noted
// positions index into it.
void TMacroInterpreter::Execute() {
  FErrorAt = kNoOrigin;
  try {
    Run();
  } catch (const EAbort&) {
    // An abort leaves as it is, without a message or place.
    throw;
  } catch (const Exception& e) {
    if (FErrorAt == kNoOrigin || FPositions.empty()) throw EMacroError(e.Message, 0, 0, {});
    if (FErrorAt >= FPositions.size()) {
      // Something missing at the end of the program: the place after its last token.
      const TSourcePos& last = FPositions.back();
      throw EMacroError(e.Message, last.Line + 1, last.Column + last.Length + 1, {});
    }
    const TSourcePos& at = FPositions[FErrorAt];
    const AnsiString& line = Source[static_cast<std::size_t>(at.Line)];
    // Scans the source line again from the token's column, so the token becomes the first one.
    // Passing FErrorAt as the origin lets TokenShown find the same position.
    const TTokenText text(std::string_view(line).substr(static_cast<std::size_t>(at.Column)));
    throw EMacroError(e.Message, at.Line + 1, at.Column + 1, TokenShown(TMacroScanner(text, 0, FErrorAt)));
  }
}

void TMacroInterpreter::Run() {
  FBreak = FContinue = FExit = false;
  FPaused = false;
  // An abort requested before this point is forgotten; only requests made during the run count.
  FAbort = false;
  FLibraryCounter = 0;
  FDepth = 0;
  // Must come before the declarations are parsed; otherwise an error in one would be placed on a
  // token of the previous run.
  FPositions.clear();
  struct TRunEnd {
    TLibraryCache& Libraries;
    // As a destructor it also runs when an error or abort leaves Run.
    ~TRunEnd() { Libraries.Clear(); }  // libraries stay loaded until the run ends
  } runEnd{*FLibraries};
  std::erase_if(FSymbols, [](const auto& item) { return !item.second->Defined; });
  // Host and library routines go as well. The host's are declared again below from
  // DeclarePrototype; library routines must be registered anew by the program.
  std::erase_if(FFunctions, [](const auto& item) { return !item.second->IsIntrinsic; });
  std::erase_if(FProcedures, [](const auto& item) { return !item.second->IsIntrinsic; });
  TablesChanged();
  FLastPump = {};
  FListsSincePump = 16;  // the first list pumps
  for (const AnsiString& line : DeclarePrototype) {
    const AnsiString d = TrimBlanks(line);
    if (!d.empty()) DeclareRoutine(d, false);
  }
  const AnsiString program = JoinSource();
  TMacroScanner P(std::make_shared<const TTokenText>(program), 0);
  bool hasVar = false;
  if (P.TokenEquals("VAR")) {
    hasVar = true;
    P.NextToken();
    ParseVarSection(P);
  }
  // The current token is now BEGIN after a VAR section, or the first token without one. Its origin
  // goes to ExecList so that tokens counted within the cut text still map to their entries in
  // FPositions.
  const std::size_t start = static_cast<std::size_t>(P.Position());
  const TOrigin base = P.Origin();
  std::size_t lastEnd = std::string_view::npos;
  // Keeps overwriting, so the last END of the program wins and those of inner blocks are passed
  // over.
  for (; !P.AtEnd(); P.NextToken())
    if (P.TokenEquals("END")) lastEnd = static_cast<std::size_t>(P.Position());
  // The clamp keeps substr from throwing when the start lies past the end of the text.
  std::string_view main = std::string_view(program).substr(std::min(start, program.size()));
  if (hasVar) {
    if (lastEnd == std::string_view::npos || lastEnd < start) {
      Locate(base);  // the block that is not closed
      MacroError(u8"endがありません[%s]", "Block");
    }
    // With a VAR section the text runs from BEGIN up to, but not including, the last END. Without
    // one it runs to the end of the program.
    main = std::string_view(program).substr(start, lastEnd - start);
  }
  const TTextPtr mainText = Intern(main);
  ExecList(*mainText, base);
}

// ---- Errors ----------------------------------------------------------------------------------------------

AnsiString TMacroInterpreter::TokenShown(const TMacroScanner& P) const {
  // The fallback for tokens without a known place in Source: they are shown from the scanner's own
  // text.
  std::string_view bytes = P.Text().Text().substr(P.Current().Start);
  // A program token is shown from the line as written: cut-out texts hold a blank between the bytes of a
  // double-byte character outside a string, which the scanner takes one byte at a time.
  if (const TOrigin at = P.Origin(); at < FPositions.size()) {
    const TSourcePos& pos = FPositions[at];
    bytes = std::string_view(Source[static_cast<std::size_t>(pos.Line)]).substr(static_cast<std::size_t>(pos.Column));
  }
  const std::string_view token = bytes.substr(0, P.Token().size());
  // Other tokens are shown at the length the scanner gave them; only a leading double-byte
  // character needs the longer walk below.
  if (token.empty() || !tv::IsSjisLeadByte(static_cast<unsigned char>(token[0]))) return AnsiString(token);
  // A name written in Japanese: its double-byte characters, with the letters and digits among them.
  std::size_t n = 0;
  while (n < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[n]);
    // A lead byte at the very end of the line has no second byte and stops the walk. Two
    // double-byte characters and a "1" give 2 + 2 + 1 = 5 bytes.
    if (tv::IsSjisLeadByte(c) && n + 1 < bytes.size()) n += 2;
    else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') ++n;
    else break;
  }
  return AnsiString(bytes.substr(0, std::max(n, token.size())));
}

void TMacroInterpreter::Fail(const TMacroScanner& P, const char8_t* Format) {
  // Comes first because MacroError does not return, and Execute needs the place when it catches
  // the error.
  Locate(P.Origin());
  MacroError(Format, TokenShown(P));
}

// ---- Pause and abort -------------------------------------------------------------------------------------

class TMacroInterpreter::TWait final : public TPauseWait {
public:
  explicit TWait(TMacroInterpreter& I) : I_(I) {}
  // Reads the atomics without taking FWaitLock: Block calls it with that lock held, and locking
  // again would deadlock.
  bool Done() const override { return !I_.FPaused.load() || I_.FAbort.load(); }
  void Block() override {
    std::unique_lock lock(I_.FWaitLock);
    // The condition is tested before sleeping and after each wake, so an earlier Resume or a
    // spurious wake does no harm.
    I_.FWaitCond.wait(lock, [this] { return Done(); });
  }
  void SetOnWake(std::function<void()> Wake) override {
    // Resume and RequestAbort may copy the hook from another thread. A hook set after they have
    // run is not called for them, so Done has to be checked once it is set.
    std::lock_guard lock(I_.FWaitLock);
    I_.FWakeHook = std::move(Wake);
  }
  void Resume() override { I_.Resume(); }

private:
  TMacroInterpreter& I_;
};

// Changes the flag under the lock, so that a waiter between its test and its sleep cannot miss the
// notification. The hook is copied there but called after unlocking, as it may itself need the
// lock.
void TMacroInterpreter::Resume() {
  std::function<void()> wake;
  {
    std::lock_guard lock(FWaitLock);
    FPaused = false;
    wake = FWakeHook;
  }
  FWaitCond.notify_all();
  if (wake) wake();
}

// Wakes a paused run in the same way as Resume. FPaused is left alone, since Done also looks at
// FAbort, and BuiltinPause then raises the abort.
void TMacroInterpreter::RequestAbort() {
  std::function<void()> wake;
  {
    std::lock_guard lock(FWaitLock);
    FAbort = true;
    wake = FWakeHook;
  }
  FWaitCond.notify_all();
  if (wake) wake();
}

void TMacroInterpreter::Pump() {
  Services().ProcessMessages();
  CheckAbort();
}

void TMacroInterpreter::BuiltinPause() {
  // Set before the callback and the message processing, so a Resume from either one counts. Done
  // is then already true and the wait is skipped.
  FPaused = true;
  if (OnPauseProc) OnPauseProc();
  Services().ProcessMessages();
  TWait wait(*this);
  // Removes the hook on errors too. Declared after wait, it is destroyed first, so the hook is
  // gone before the wait object it may refer to.
  struct TUnhook {
    TMacroInterpreter& I;
    ~TUnhook() {
      std::lock_guard lock(I.FWaitLock);
      I.FWakeHook = nullptr;
    }
  } unhook{*this};
  if (!wait.Done()) Services().WaitPaused(wait);
  // A wait ended by RequestAbort must not go on to the next statement.
  CheckAbort();
}
