// The macro interpreter: runs a Pascal-like program straight from its text, statement by statement.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <unordered_map>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "macro/MacroScanner.h"
#include "macro/MacroServices.h"
#include "platform/core/Strings.h"

// Type codes of values, formals and results.
inline constexpr std::uint8_t vtInteger = 0;
inline constexpr std::uint8_t vtReal = 1;
inline constexpr std::uint8_t vtString = 2;
inline constexpr std::uint8_t vtIntByAddress = 3;  // library routines only

// The value record: one per symbol and one per formal parameter.
struct TVarStatus {
  bool Defined = false;   // entered by the host; survives runs
  bool ReadOnly = false;
  bool IsObject = false;  // reads and assignments are reported to the host
  std::uint8_t VarType = vtInteger;
  std::int64_t IntValue = 0;
  double RealValue = 0.0;
  AnsiString StrValue;
  std::int32_t Index = 0;
};

// One formal parameter (the host's Argument list is a list of these, in declaration order).
struct TParam {
  AnsiString Name;
  TVarStatus Status;
};
using TParamList = std::vector<TParam>;

// The record of one routine.
struct TFuncStatus {
  bool IsIntrinsic = false;
  bool IsLibrary = false;
  AnsiString LibName;
  std::int32_t Index = 0;
  TParamList Params;
  std::uint8_t ResultType = vtInteger;
  AnsiString LibSymbol;  // library routines: the name as registered
};

// Sorted, case-insensitive (ASCII) name order of the three tables.
struct TNoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

class TMacroInterpreter {
public:
  TMacroInterpreter();
  ~TMacroInterpreter();
  TMacroInterpreter(const TMacroInterpreter&) = delete;
  TMacroInterpreter& operator=(const TMacroInterpreter&) = delete;

  // ---- Host interface ----
  std::vector<AnsiString> Define;            // words tested by IsDefine
  std::vector<AnsiString> Source;            // the program, one line per item
  std::vector<AnsiString> DeclarePrototype;  // one host routine declaration per line

  std::function<void(const AnsiString& ProcName, int Index, const TParamList& Argument, int& Err_CD)> OnProcParam;
  std::function<void(const AnsiString& FuncName, int Index, const TParamList& Argument, int& Err_CD,
                     std::int64_t& ResultValue)> OnIntFuncParam;
  std::function<void(const AnsiString& FuncName, int Index, const TParamList& Argument, int& Err_CD,
                     double& ResultValue)> OnRealFuncParam;
  std::function<void(const AnsiString& FuncName, int Index, const TParamList& Argument, int& Err_CD,
                     AnsiString& ResultValue)> OnStrFuncParam;
  std::function<void(int Error_CD, AnsiString& Err_Message)> OnErrorProc;
  std::function<void(const AnsiString& ObjName, int Index, std::uint8_t GS_Mode, int& Err_CD, std::int64_t& Value)>
      OnIntObjParam;
  std::function<void(const AnsiString& ObjName, int Index, std::uint8_t GS_Mode, int& Err_CD, double& Value)>
      OnRealObjParam;
  std::function<void(const AnsiString& ObjName, int Index, std::uint8_t GS_Mode, int& Err_CD, AnsiString& Value)>
      OnStrObjParam;
  std::function<void()> OnPauseProc;

  // Never null; the defaults are headless.
  void SetServices(TMacroServices* Services) noexcept { FServices = Services ? Services : &DefaultMacroServices(); }
  [[nodiscard]] TMacroServices& Services() const noexcept { return *FServices; }

  void DefineIntConst(const AnsiString& Name, bool ReadOnly, std::int64_t Value);
  void DefineIntObject(const AnsiString& Name, bool ReadOnly, std::int64_t Value, std::int32_t Index);
  void DefineStrConst(const AnsiString& Name, const AnsiString& Value, bool ReadOnly);
  void DefineStrObject(const AnsiString& Name, const AnsiString& Value, bool ReadOnly, std::int32_t Index);

  // Runs Source once; errors leave as EMacroError (an abort as EAbort). May be called again.
  void Execute();

  // Ends a Pause wait and lets the run go on; callable from any thread.
  void Resume();
  // Ends the run at its next statement list, call or wait with the silent abort; callable from any thread.
  void RequestAbort();
  [[nodiscard]] bool Paused() const noexcept { return FPaused.load(); }

  // ---- Evaluation (also used by the statement executor and calls) ----
  [[nodiscard]] std::int64_t EvalIntText(std::string_view Text);
  [[nodiscard]] double EvalRealText(std::string_view Text);
  [[nodiscard]] AnsiString EvalStrText(std::string_view Text);
  [[nodiscard]] int ExpressionType(const TMacroScanner& Parser);
  [[nodiscard]] static AnsiString ReadStringLiteral(std::string_view T);

  void DeclareRoutine(const AnsiString& Decl, bool IsIntrinsic);
  // Enters a library routine; false when the name exists or G has more letters than there are slots.
  bool RegisterRoutine(const AnsiString& D, const AnsiString& A, const AnsiString& G, const AnsiString& R);
  void ExecStatement(std::string_view Text);

  // Table access (tests and hosts).
  [[nodiscard]] TVarStatus* FindSymbol(std::string_view Name) const;
  [[nodiscard]] TFuncStatus* FindFunction(std::string_view Name) const;
  [[nodiscard]] TFuncStatus* FindProcedure(std::string_view Name) const;

  // Nesting levels of parentheses, calls and statement lists before "ネストが深すぎます".
  static constexpr int MaxDepth = 200;

  // Texts tokenised once and kept with what is cut out of them, up to this many texts (0: nothing kept).
  void SetCacheCapacity(std::size_t Texts);
  static constexpr std::size_t DefaultCacheCapacity = 4096;
  // The pump at the start of a statement list runs at most once per interval of run time (0: every time).
  void SetPumpInterval(std::chrono::milliseconds Interval) noexcept { FPumpInterval = Interval; }

private:
  class TDepthGuard;
  class TWait;

  // Integer, real and string evaluators.
  std::int64_t IntRelation(TMacroScanner& P);
  std::int64_t IntSimpleExpr(TMacroScanner& P);
  std::int64_t IntTerm(TMacroScanner& P);
  std::int64_t IntFactor(TMacroScanner& P);
  std::int64_t IntIdentifier(TMacroScanner& P);
  double RealRelation(TMacroScanner& P);
  double RealSimpleExpr(TMacroScanner& P);
  double RealTerm(TMacroScanner& P);
  double RealFactor(TMacroScanner& P);
  double RealIdentifier(TMacroScanner& P);
  AnsiString StrRelation(TMacroScanner& P);
  AnsiString StrSimpleExpr(TMacroScanner& P);
  AnsiString StrFactor(TMacroScanner& P);
  AnsiString StrIdentifier(TMacroScanner& P);

  // Texts and the tables' state.
  TTextPtr Intern(std::string_view Text);
  const TTokenText::TResolved& Resolve(const TMacroScanner& P);
  void TablesChanged() noexcept;
  std::int64_t EvalInt(TMacroScanner P);
  double EvalReal(TMacroScanner P);
  AnsiString EvalStr(TMacroScanner P);
  void ExecList(const TTokenText& Text, TOrigin Base);
  void ExecList(const TTextRef& Text) { ExecList(*Text, Text.Base()); }
  // The statement items of Text, and the index of each item's first token in Text.
  std::vector<TTextPtr> SplitItems(const TTokenText& Text, std::vector<std::uint32_t>& Starts);

  std::int64_t ReadIntObject(const AnsiString& Name, TVarStatus& V);
  double ReadRealObject(const AnsiString& Name, TVarStatus& V);
  AnsiString ReadStrObject(const AnsiString& Name, TVarStatus& V);
  [[noreturn]] void HostError(int Err_CD);
  // The ")" that closes a parenthesised expression.
  void ExpectClose(TMacroScanner& P);

  // Calls.
  // One call's frame: its arguments, the stop check, the routine (own: intrinsic or library; host: the
  // embedding program's callback), the closing parenthesis, and the call's place on any error.
  template <class Own, class Host>
  void CallRoutine(TMacroScanner& P, TFuncStatus& f, Own own, Host host);
  // Name is the routine's name as written; the scanner stands after it.
  std::int64_t CallIntFunction(TMacroScanner& P, TFuncStatus& f, std::string_view Name);
  double CallRealFunction(TMacroScanner& P, TFuncStatus& f, std::string_view Name);
  AnsiString CallStrFunction(TMacroScanner& P, TFuncStatus& f, std::string_view Name);
  void CallProcedure(TMacroScanner& P, TFuncStatus& f, std::string_view Name);
  // Collects and evaluates the arguments of f into a frame of the call's own.
  class TArgFrame;
  void EvalArguments(TMacroScanner& P, const TFuncStatus& f, std::vector<TVarStatus>& frame);
  std::vector<TTextPtr> CollectArguments(TMacroScanner& P, std::size_t n, std::vector<std::uint32_t>& Starts);
  void CloseCall(TMacroScanner& P, const TFuncStatus& f);
  // Copies a call's frame into the routine's formals for the host or library, and clears them after.
  class TFrameBinding;
  std::int64_t IntBuiltin(const TFuncStatus& f, std::vector<TVarStatus>& a, TMacroScanner& P);
  double RealBuiltin(const TFuncStatus& f, std::vector<TVarStatus>& a, TMacroScanner& P);
  AnsiString StrBuiltin(const TFuncStatus& f, std::vector<TVarStatus>& a, TMacroScanner& P);

  // Statements.
  void ExecOne(TMacroScanner& P);
  void ExecIf(TMacroScanner& P);
  void ExecFor(TMacroScanner& P);
  void ExecWhile(TMacroScanner& P);
  void ExecRepeat(TMacroScanner& P);
  void ExecCase(TMacroScanner& P);
  void Assign(TMacroScanner& P, const AnsiString& Name, TVarStatus& V);
  enum class TStop { Then, ToDownto, Do, Semicolon, Of, Colon };
  TTextRef SkipExpression(TMacroScanner& P, TStop Stop);
  // A branch or body: a REPEAT loop is cut whole so that it runs as a loop.
  TTextRef SkipStatement(TMacroScanner& P, bool Branch = true);
  // Start: the index of the first token taken.
  static AnsiString CutExpression(TMacroScanner& P, TStop Stop, std::uint32_t& Start);
  static AnsiString CutStatement(TMacroScanner& P, bool Branch, std::uint32_t& Start);
  // A cut of P's text at its position, from the text's cache or made by Cut (which moves P).
  template <class F> TTextRef CachedCut(TMacroScanner& P, std::uint64_t Key, F Cut);
  bool MatchCaseLabel(const TTextRef& LabelText, std::int64_t Selector);
  void CheckAbort() {
    if (FAbort.load(std::memory_order_relaxed)) Abort();
  }
  // Lets the application process its messages, then stops if it asked for the run to end.
  void Pump();

  // Errors. Fail raises Format with the current token, shown whole, and notes where it stands; Locate notes
  // where an error arose unless a more precise place is known already.
  [[noreturn]] void Fail(const TMacroScanner& P, const char8_t* Format);
  void Locate(TOrigin At) noexcept {
    if (FErrorAt == kNoOrigin) FErrorAt = At;
  }
  [[nodiscard]] AnsiString TokenShown(const TMacroScanner& P) const;

  // Run.
  void Run();
  // The program text: Source's tokens without comments, one blank between tokens and CR LF between lines;
  // notes where each token stands in Source.
  AnsiString JoinSource();
  void ParseVarSection(TMacroScanner& P);
  void AddSymbol(const AnsiString& Name, std::unique_ptr<TVarStatus> V);
  void ParseFormalParams(TMacroScanner& P, TParamList& Params);
  void BuiltinPause();

  using TSymbolTable = std::map<AnsiString, std::unique_ptr<TVarStatus>, TNoCaseLess>;
  using TRoutineTable = std::map<AnsiString, std::unique_ptr<TFuncStatus>, TNoCaseLess>;
  TSymbolTable FSymbols;
  TRoutineTable FProcedures, FFunctions;

  // Where each program token stands in Source, by origin.
  struct TSourcePos {
    std::int32_t Line = 0;    // index in Source
    std::int32_t Column = 0;  // byte offset in the line
    std::int32_t Length = 0;
  };
  std::vector<TSourcePos> FPositions;
  TOrigin FErrorAt = kNoOrigin;

  bool FBreak = false, FContinue = false, FExit = false;
  std::atomic<bool> FPaused{false}, FAbort{false};
  std::mutex FWaitLock;
  std::condition_variable FWaitCond;
  std::function<void()> FWakeHook;  // set while Pause waits
  int FDepth = 0;
  std::uint64_t FStamp = 0;
  std::size_t FCacheCapacity = DefaultCacheCapacity;
  std::unordered_map<std::string_view, TTextPtr> FTexts;  // keys view the texts they map to
  std::deque<TTextPtr> FTextOrder;                          // oldest first, for eviction
  std::chrono::milliseconds FPumpInterval{10};
  std::chrono::steady_clock::time_point FLastPump{};
  int FListsSincePump = 0;
  std::vector<std::unique_ptr<std::vector<TVarStatus>>> FFrames;  // argument frames, reused by nesting level
  std::size_t FFrameTop = 0;
  std::int32_t FLibraryCounter = 0;
  TMacroServices* FServices = &DefaultMacroServices();
  std::unique_ptr<class TLibraryCache> FLibraries;  // libraries opened during a run
};
