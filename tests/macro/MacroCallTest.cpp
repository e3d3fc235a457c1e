// Routine declarations, calls, the built-in functions and whole runs of the component.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "macro/MacroInterpreter.h"
#include "macro/MacroValues.h"
#include "MacroTestHost.h"
#include "tests/support/HangGuard.h"

using namespace macrotest;

namespace {

// One program text and the result RunText must give for it. The lines written by Out are joined by
// "|", and a failed run ends with "! " and the message, so "b|! ..." means that output came before
// the error.
struct Row {
  std::string program;
  std::string expected;
};

// Runs the rows in order on one host, so a row would also fail if an earlier run left variables or
// output behind. EXPECT_EQ lets the later rows go on after a failure, and the trace names the
// program concerned.
void CheckRuns(TP2sHost& host, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.program);
    EXPECT_EQ(RunText(host, r.program), r.expected);
  }
}

// A host with P(A, B: Integer), Q, F: Integer and G(S: String; N: Integer): String, recording each call.
class MacroCalls : public testing::Test {
protected:
  // The prototypes are only texts at this point. They are declared when a program runs, so a test
  // can still replace a handler after the constructor has finished.
  MacroCalls() {
    TMacroInterpreter& m = host.Interpreter;
    m.DeclarePrototype.push_back("procedure P(A,B:Integer);");
    m.DeclarePrototype.push_back("procedure Q;");
    m.DeclarePrototype.push_back("function F:Integer;Index 7;");
    m.DeclarePrototype.push_back("function G(S:String;N:Integer):String;");
    // The handler already set must be copied before it is replaced, because it serves Out. Without
    // the copy the programs of this fixture would lose their output.
    auto base = m.OnProcParam;
    m.OnProcParam = [this, base](const AnsiString& name, int index, const TParamList& args, int& err) {
      // Routine names arrive in upper case, whatever the program wrote. Out goes to the earlier
      // handler and is left out of the recorded calls.
      if (name == "OUT") return base(name, index, args, err);
      std::string call = name + "(";
      // The formals' names come from the prototype and the values from the call: P(1, 2 + 3) is
      // recorded as "P(A=1;B=5;)".
      for (const TParam& p : args) call += p.Name + "=" + std::to_string(p.Status.IntValue) + ";";
      calls.push_back(call + ")");
    };
    m.OnIntFuncParam = [this](const AnsiString& name, int index, const TParamList&, int&, std::int64_t& r) {
      calls.push_back(name + " " + std::to_string(index));
      // A fixed result that programs can calculate with: F() + 1 must print 6 only if F gave 5, so
      // the recorded call below is the proof that F was reached.
      r = 5;
    };
    m.OnStrFuncParam = [this](const AnsiString& name, int, const TParamList& args, int&, AnsiString& r) {
      calls.push_back(name + "(" + args[0].Status.StrValue + "," + std::to_string(args[1].Status.IntValue) + ")");
      // The result depends on both arguments, so a nested call that disturbed the outer call's
      // arguments would show in the text: G('bc', 2) gives "bc2".
      r = args[0].Status.StrValue + std::to_string(args[1].Status.IntValue);
    };
  }
  TP2sHost host;
  std::vector<std::string> calls;
};

TEST_F(MacroCalls, ArgumentListsAndTheirErrors) {
  // The brackets in a message hold the piece of text at which parsing stopped, and stay empty when
  // the text ran out. In the nested row the inner Copy gives "zxz", Pos finds the x at 2, and the
  // outer Copy takes two characters from there: "bc".
  CheckRuns(host, {
      {"Out(Copy('abc',1,2,3))", "! 文法エラーです[,]"},
      {"Out(Copy 'abc')", "! 文法エラーです['abc']"},
      {"Out(Copy('abc', 2))", "! 文法エラーです[]"},
      {"Out(Copy('abc', 2, 1)", "b|! 文法エラーです[]"},  // Out runs, then misses its ")"
      {"Out(IntToStr(IntToPtr(1)))", "! 未宣言の組み込み関数です[)]"},
      {"Out(FloatToStr(PtrToFloat(1)))", "! 未宣言の組み込み関数です[)]"},
      {"var i: integer; begin i := F() + 1; Out(IntToStr(i)) end", "5"},
      {"Out(Copy('abcdef', Pos('x', Copy('zzxzz', 2, 3)), 2))", "bc"},
      {"Out(Copy('a(,)b', 2, 3))", "(,)"},
      {"Out(IntToStr(Length(Copy('abc', (1), (2)))))", "2"},
  });
  // F is reached exactly once over these rows, and with the index 7 from its prototype.
  EXPECT_EQ(calls, std::vector<std::string>{"F 7"});
}

TEST_F(MacroCalls, HostProceduresAndFunctions) {
  EXPECT_EQ(RunText(host, "P(1)"), "! 文法エラーです[]");
  // A missing argument is found before the call, so the host sees nothing.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(RunText(host, "P(1,2,3)"), "! 文法エラーです[,]");
  // A surplus argument is found after the call: P has already run with its two arguments when the
  // second comma is rejected.
  EXPECT_EQ(calls, std::vector<std::string>{"P(A=1;B=2;)"});
  calls.clear();
  EXPECT_EQ(RunText(host, "Q(); Q; P(1, 2 + 3)"), "");
  EXPECT_EQ(calls, (std::vector<std::string>{"Q()", "Q()", "P(A=1;B=5;)"}));
  calls.clear();
  // Each call keeps its own arguments: the inner G does not overwrite the outer G's S.
  EXPECT_EQ(RunText(host, "Out(G('a', Length(G('bc', 2))))"), "a3");
  // The inner call is recorded first because arguments are evaluated before the call. Its result
  // "bc2" has length 3, which becomes the outer N.
  EXPECT_EQ(calls, (std::vector<std::string>{"G(bc,2)", "G(a,3)"}));
}

TEST_F(MacroCalls, HostErrorCodes) {
  // This replaces the whole handler, the branch for Out included, so the programs below must not
  // print.
  host.Interpreter.OnProcParam = [](const AnsiString&, int, const TParamList&, int& err) { err = 3; };
  // A nonzero code fails the run even with no text for it, which leaves the bare marker.
  EXPECT_EQ(RunText(host, "Q"), "! ");
  int code = 0;
  // The handler receives the code set by the procedure and fills in the message by reference; both
  // are checked below.
  host.Interpreter.OnErrorProc = [&](int c, AnsiString& message) {
    code = c;
    message = "bad";
  };
  EXPECT_EQ(RunText(host, "Q"), "! bad");
  EXPECT_EQ(code, 3);
}

TEST(MacroBuiltins, PureFunctions) {
  TMacroInterpreter m;
  // Names are compared without regard to case but with their spaces: IsDefine('abc') gives -1
  // here, IsDefine('ABC ') gives 0.
  m.Define = {"ABC"};
  // Some results need a calculation. 4294967298 is 2^32 + 2, and Copy uses its low 32 bits, so it
  // starts at 2 and gives "b". Lengths and positions count bytes, two for a kana, yet Pos must not
  // match the second byte of one. Round takes halves to the even neighbour: 2.5 gives 2 and 3.5
  // gives 4. FloatToStr keeps 15 significant digits, so 0.1 + 0.2 prints as 0.3.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Copy('abcdef', 0, 2)", "ab"},
      {"Copy('abc', 5, 1)", ""},
      {"Copy('abc', 2, -1)", ""},
      {"Copy('abc', 2, 100)", "bc"},
      {"Copy('abc', 4294967298, 1)", "b"},
      {"Delete('abcdef', 2, 3)", "aef"},
      {"Delete('abc', 0, 1)", "abc"},
      {"Delete('abc', 2, 100)", "a"},
      {"Delete('abc', 4, 1)", "abc"},
      {"Insert('XY', 'abc', 2)", "aXYbc"},
      {"Insert('XY', 'abc', 10)", "abcXY"},
      {"Insert('XY', 'abc', 0)", "XYabc"},
      {"IntToStr(Pos('c', 'abc'))", "3"},
      {"IntToStr(Pos('', 'abc'))", "0"},
      {"IntToStr(Pos('A', 'ア'))", "0"},
      {"IntToStr(Pos('B', 'アB'))", "3"},
      {"IntToStr(Length('あ'))", "2"},
      {"LowerCase('ア') + UpperCase('ッ')", "アッ"},
      {"UpperCase('aｂα') + LowerCase('XＹ')", "AＢΑxｙ"},
      {"'[' + Trim(#9' a '#13) + ']'", "[a]"},
      {"'[' + TrimLeft(' a ') + '][' + TrimRight(' a ') + ']'", "[a ][ a]"},
      {"IntToStr(-5) + IntToStr($8000000000000000)", "-5-9223372036854775808"},
      {"FloatToStr(2.0)", "2"},
      {"FloatToStr(0.1 + 0.2)", "0.3"},
      {"FloatToStr(1 / 3)", "0.333333333333333"},
      {"FloatToStr(1E20)", "1E20"},
      {"FloatToStr(1E-5)", "0.00001"},
      {"FloatToStr(1E15)", "1E15"},
      {"FloatToStr(123456789012345.6)", "123456789012346"},
      {"FloatToStr(-2.5E-6)", "-2.5E-6"},
      {"FloatToStr(0.25)", "0.25"},
      {"FloatToStr(0)", "0"},
      {"IntToStr(StrToInt('abc')) + IntToStr(StrToInt('$10')) + IntToStr(StrToInt(' 12'))", "01612"},
      {"FloatToStr(StrToFloat('x')) + ' ' + FloatToStr(StrToFloat('-1e3'))", "0 -1000"},
      {"IntToStr(IsDefine('abc')) + IntToStr(IsDefine('ABC '))", "-10"},
      {"IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Round(-2.5))", "24-2"},
      {"IntToStr(Trunc(-2.7))", "-2"},
      {"FloatToStr(Frac(-2.75)) + ' ' + FloatToStr(Int(-2.75))", "-0.75 -2"},
      {"IntToStr(Trunc(1E19))", "! 不正な浮動小数点数演算命令"},
      {"IntToStr(Round(-1E19))", "! 不正な浮動小数点数演算命令"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got;
    try {
      // The table is UTF-8, so the text is converted on the way in and the result on the way out.
      got = U(m.EvalStrText(S(std::u8string(c.text.begin(), c.text.end()))));
    } catch (const Exception& e) {
      got = "! " + U(e.Message);
    }
    EXPECT_EQ(got, c.expected);
  }
  // The space now stands in the defined name instead of the argument, and it must still prevent a
  // match.
  m.Define = {"ABC "};
  EXPECT_EQ(m.EvalIntText("IsDefine('ABC')"), 0);
}

TEST(MacroDeclarations, Table) {
  struct Case {
    const char* decl;
    const char* expected;  // "name kind index result formals" or "! message"
  } cases[] = {
      {"function F(A,B:Integer;S:String):Real;Index $10;", "F function 16 1 A:0,B:0,S:2,"},
      {"  procedure Pq ;  ", "PQ procedure 0 0 "},
      {"procedure P;Index abc;", "P procedure 0 0 "},
      {"function Fn:String; index 12;", "FN function 12 2 "},
      {"function F(A:Integer):Integer", "! 定義エラーです"},
      {"proc P;", "! 定義エラーです"},
      {"procedure 1P;", "! 定義エラーです"},
      {"function F;", "! 定義エラーです"},
      {"function F:Char;", "! 定義エラーです"},
      {"procedure P(A:Integer;", "! 定義エラーです"},
      {"procedure P(A:Integer;A:String);", "! 仮引数名の重複定義[A]"},
      {"function Copy(S:String):String;", "! 手続き/関数の重複宣言[COPY]"},
      {"procedure P(A Integer);", "! 文法エラーです[INTEGER]"},
      {"procedure P(A:Char);", "! 文法エラーです[CHAR]"},
      {"procedure P(A:Integer B:Integer);", "! 文法エラーです[B]"},
      {"procedure P(1:Integer);", "! 文法エラーです[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decl);
    // A new interpreter for each row, since the lookup below would otherwise also find routines
    // declared by earlier rows.
    TMacroInterpreter m;
    std::string got;
    try {
      m.DeclareRoutine(c.decl, false);
      // Lookups use upper case, the form in which names are stored: "Pq" is found as PQ.
      for (const char* name : {"F", "P", "PQ", "FN"}) {
        const TFuncStatus* f = m.FindFunction(name);
        const bool function = f != nullptr;
        if (!f) f = m.FindProcedure(name);
        if (!f) continue;
        // Type 0 is Integer, 1 Real and 2 String, but a procedure also has result type 0, so the
        // kind has to be part of the text. "Index $10" gives 16, and an index that is no number
        // leaves 0.
        got = std::string(name) + (function ? " function " : " procedure ") + std::to_string(f->Index) + " " +
              std::to_string(f->ResultType) + " ";
        for (const TParam& p : f->Params) got += p.Name + ":" + std::to_string(p.Status.VarType) + ",";
      }
    } catch (const Exception& e) {
      got = "! " + U(e.Message);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(MacroRun, Programs) {
  TP2sHost host;
  // A name repeated in one list, as in "a, a", is accepted, while a second declaration after the
  // semicolon is an error. Text after the last end is ignored, but "end; Out('y') end" has a later
  // end and therefore still runs Out('y').
  CheckRuns(host, {
      {"var a, b: integer; s: string; begin Out(IntToStr(a) + IntToStr(b) + '[' + s + ']') end", "00[]"},
      {"var x: real; begin Out(FloatToStr(x)) end", "0"},
      {"var True: integer; begin end", "! 変数/定数名の重複定義[True]"},
      {"var a: integer; a: string; begin end", "! 変数/定数名の重複定義[a]"},
      {"var a, a: integer; begin a := 2; Out(IntToStr(a)) end", "2"},
      {"var a: integer; begin a := 1", "! endがありません[Block]"},
      {"var a: integer; begin Out('x') end. Out('y')", "x"},
      {"var a: integer; begin Out('x') end; Out('y') end", "x|y"},
      {"var 1: integer; begin end", "! 文法エラーです[1]"},
      {"var a integer; begin end", "! 文法エラーです[integer]"},
      {"var a: char; begin end", "! 文法エラーです[char]"},
      {"var a: integer begin end", "! 文法エラーです[begin]"},
      {"begin Out('x') end.", "x"},
      {"Out('a'); Out('b')", "a|b"},
      {"Out('a') // comment\n; Out('b' // another\n)", "a|b"},
      {"MessageBox('t', 'c', 0);", ""},
      {"", ""},
      {"// only a comment", ""},
      {"True := 0", "! 読取専用オブジェクトには代入できません[True]"},
      {"foo;", "! 文法エラーです[foo]"},
      {"'x'", "! 文法エラーです['x']"},
  });
}

TEST(MacroRun, TwoRunsOfOneComponent) {
  TP2sHost host;
  std::vector<std::string> writes;
  // Counter is writable, starts at 1 and has index 4.
  host.Interpreter.DefineIntObject("Counter", false, 1, 4);
  host.Interpreter.OnIntObjParam = [&](const AnsiString& name, int index, std::uint8_t mode, int&,
                                       std::int64_t& value) {
    // Mode 1 is a write. Reads come through the same handler and leave the value untouched, so the
    // stored one is used.
    if (mode == 1) writes.push_back(name + " " + std::to_string(index) + " " + std::to_string(value));
  };
  const std::string program = "var a: integer; begin a := Counter + 1; Counter := a * 10; Out(IntToStr(Counter)) end";
  // 1 + 1 is 2, times 10 is 20. The second run starts from 20, so it gives 21 * 10 = 210.
  EXPECT_EQ(RunText(host, program), "20");
  EXPECT_EQ(RunText(host, program), "210");  // the variable is declared again, the object kept its value
  EXPECT_EQ(writes, (std::vector<std::string>{"Counter 4 20", "Counter 4 210"}));

  // Prototypes are declared before the program starts, so a bad one fails the run with no output.
  host.Interpreter.DeclarePrototype.push_back("procedure Bad(");
  EXPECT_EQ(RunText(host, "Out('never')"), "! 定義エラーです");
}

// ---- Exec ------------------------------------------------------------------------------------------------

// The children of this process that are still there, running or ended but not reaped.
int Children() {
  int count = 0;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // Entries without a stat file end here. The entry "." leads to /proc/stat, whose first line
    // has no ")" and is dropped below.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or ")", so the fields are
    // counted from the last one.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    // State and parent id follow the name. An ended child keeps its entry until it is reaped, so
    // it still counts.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid()) ++count;
  }
  closedir(d);
  return count;
}

TEST(MacroExec, ProcessesWithoutAShell) {
  TMacroInterpreter m;
  EXPECT_EQ(m.EvalIntText("Exec('/bin/sh', '-c \"exit 3\"', -1)"), 3);
  // The started sh expands $$ to its own id and kills itself. Death by a signal is reported as 128
  // plus its number, here 128 + 9.
  EXPECT_EQ(m.EvalIntText("Exec('/bin/sh', '-c \"kill -9 $$\"', -1)"), 137);
  // A program that cannot be started gives 0 and raises no exception.
  EXPECT_EQ(m.EvalIntText("Exec('/nonexistent/program', '', -1)"), 0);
  // With 0 as the last argument the result is -1 and not the child's exit status, which would be
  // 0.
  EXPECT_EQ(m.EvalIntText("Exec('/bin/sh', '-c \"exit 0\"', 0)"), -1);
  // The child let go ends and is reaped: none stays behind, not even as a zombie.
  EXPECT_TRUE(tvtest::Eventually([] { return Children() == 0; }));
}

}  // namespace
