// The conformance suite: whole programs through p2srun's host, with their output and their end.
#include <gtest/gtest.h>

#include "MacroTestHost.h"

using namespace macrotest;

namespace {

// hsPlain runs a program on the host as it is. hsObjects adds the objects Counter and RO, whose
// accesses are written into the output.
enum TSetup { hsPlain, hsObjects };

// One program of the suite. The Runs test replaces the library placeholder in Source, executes the
// text on a new host and compares the joined result with Expected. Errors found midway keep the
// earlier output: "x|! ..." means that Out('x') ran before the failure.
struct TProgram {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and "-", which ProgramName turns into "_".
  const char* Name;
  TSetup Setup;
  std::string Source;    // UTF-8; "LIB" stands for the test library's path
  std::string Expected;  // output lines joined by "|", then "! message" when the run fails
};

// Some rows fix unusual rules. A FOR limit is evaluated after the start value is assigned: "1 to i
// + 5" runs to 6. Only its low 32 bits count, so 4294967296 acts as 0 and the loop from -2 prints
// -2, -1, 0. Assigning the variable in the body does not change the number of passes: 1, 2, 3 are
// printed although i becomes 100. In CASE each matching arm runs, so 3 hits both 1..5 and 3.
// RegisterRoutine gives -1 on success and 0 for a name already taken.
const TProgram kPrograms[] = {
    // ---- Scanner and literals through whole programs
    {"string-literal-holds-semicolon-and-end", hsPlain, "Out('a;b'); Out('end')", "a;b|end"},
    {"doubled-quotes-and-codes", hsPlain, "Out('it''s' + #33 + #$21)", "it's!!"},
    {"hash-without-digits", hsPlain, "Out(#)", "! '' は整数ではありません"},
    {"comment-lines-dropped", hsPlain, "// first\nOut('a') // tail\n// last", "a"},
    {"statement-spans-lines", hsPlain, "Out(\n'a' +\n'b')", "ab"},
    {"string-cut-at-zero", hsPlain, "var s: string; begin s := 'a'#0'b'; Out(s); Out(IntToStr(Length(s))) end", "a|1"},
    // ---- Program layout
    {"bare-statement-list", hsPlain, "Out('a'); Out('b')", "a|b"},
    {"block-with-dot", hsPlain, "begin Out('a') end.", "a"},
    {"var-text-after-last-end-ignored", hsPlain, "var i: integer; begin Out('a') end. Out('b')", "a"},
    {"var-without-end", hsPlain, "var i: integer; begin Out('a')", "! endがありません[Block]"},
    {"var-named-true", hsPlain, "var True: integer; begin end", "! 変数/定数名の重複定義[True]"},
    {"empty-program", hsPlain, "", ""},
    // ---- Assignments and statement errors
    {"assign-true", hsPlain, "True := 0", "! 読取専用オブジェクトには代入できません[True]"},
    {"unknown-name", hsPlain, "foo;", "! 文法エラーです[foo]"},
    {"missing-assign", hsPlain, "var i: integer; begin i = 1 end", "! 文法エラーです[=]"},
    {"statement-not-identifier", hsPlain, "1 := 2", "! 文法エラーです[1]"},
    {"real-assignment", hsPlain, "var r: real; begin r := 1 / 4; Out(FloatToStr(r)) end", "0.25"},
    {"function-as-statement", hsPlain, "Length('abc'); MessageBox('t', 'c', 0); Out('ok')", "ok"},
    {"procedure-with-empty-parens", hsPlain, "ProcessMessages(); Sleep(1); Out('s')", "s"},
    {"object-assignment-reported", hsObjects, "Counter := Counter + 1; Out(IntToStr(Counter))", "read Counter|set Counter 2|read Counter|2"},
    {"read-only-object", hsObjects, "RO := 1", "! 読取専用オブジェクトには代入できません[RO]"},
    // ---- FOR
    {"for-leaves-limit", hsPlain, "var i: integer; begin for i := 1 to 3 do ; Out(IntToStr(i)) end", "3"},
    {"for-no-iteration-leaves-start", hsPlain, "var i: integer; begin for i := 5 to 1 do Out('x'); Out(IntToStr(i)) end", "5"},
    {"for-downto", hsPlain, "var i: integer; begin for i := 3 downto 1 do Out(IntToStr(i)); Out(IntToStr(i)) end", "3|2|1|1"},
    {"for-limit-after-start", hsPlain, "var i, n: integer; begin for i := 1 to i + 5 do n := n + 1; Out(IntToStr(n)) end", "6"},
    {"for-body-assigns-variable", hsPlain,
     "var i: integer; begin for i := 1 to 3 do begin Out(IntToStr(i)); i := 100 end; Out(IntToStr(i)) end", "1|2|3|100"},
    {"for-limit-low-32-bits", hsPlain,
     "var i: integer; begin for i := -2 to 4294967296 do Out(IntToStr(i)); Out(IntToStr(i)) end", "-2|-1|0|0"},
    {"for-count-beyond-32-bits", hsPlain,
     "var i: integer; begin for i := -2147483648 to 2147483647 do begin Out(IntToStr(i)); if i >= -2147483647 then break end end",
     "-2147483648|-2147483647"},
    {"for-string-variable", hsPlain, "var s: string; begin for s := 1 to 2 do ; end", "! 文法エラーです[for]"},
    {"for-read-only", hsPlain, "for True := 1 to 2 do ;", "! 文法エラーです[for]"},
    {"for-without-assign", hsPlain, "var i: integer; begin for i 1 to 2 do ; end", "! 文法エラーです[for]"},
    {"for-without-to", hsPlain, "var i: integer; begin for i := 1 do ; end", "! 文法エラーです[for]"},
    {"for-without-do", hsPlain, "var i: integer; begin for i := 1 to 2 Out('x') end", "! 文法エラーです[for]"},
    {"for-object-start-reported", hsObjects, "for Counter := 1 to 2 do ; Out(IntToStr(Counter))", "set Counter 1|read Counter|2"},
    // ---- WHILE and REPEAT
    {"while", hsPlain, "var i: integer; begin while i < 3 do begin i := i + 1; Out(IntToStr(i)) end end", "1|2|3"},
    {"while-without-do", hsPlain, "while 1 Out('x')", "! 文法エラーです[while]"},
    {"repeat-runs-once", hsPlain, "repeat Out('x') until 1", "x"},
    {"continue-in-repeat", hsPlain,
     "var i: integer; begin repeat i := i + 1; if i < 3 then continue; Out(IntToStr(i)) until i = 5 end", "3|4|5"},
    {"repeat-without-condition", hsPlain, "repeat Out('x') until", "x|! 文法エラーです[]"},
    {"repeat-as-if-branch-loops", hsPlain,
     "var i: integer; begin if 1 then repeat i := i + 1; Out(IntToStr(i)) until i = 3 end", "1|2|3"},
    {"repeat-as-then-branch-with-else", hsPlain, "if 0 then repeat Out('x') until 1 else Out('e')", "e"},
    {"repeat-as-for-body", hsPlain, "var i: integer; begin for i := 1 to 2 do repeat Out(IntToStr(i)) until 1 end", "1|2"},
    // ---- BREAK, CONTINUE, EXIT
    {"break-in-block-in-loop", hsPlain,
     "var i: integer; begin for i := 1 to 5 do begin if i = 3 then begin Out('b'); break; Out('never') end; "
     "Out(IntToStr(i)) end; Out('after') end",
     "1|2|b|after"},
    {"continue-in-for", hsPlain,
     "var i: integer; begin for i := 1 to 4 do begin if i mod 2 = 0 then continue; Out(IntToStr(i)) end end", "1|3"},
    {"exit-in-nested-loops", hsPlain,
     "var i, j: integer; begin for i := 1 to 3 do for j := 1 to 3 do begin if j = 2 then exit; "
     "Out(IntToStr(i) + IntToStr(j)) end; Out('never') end",
     "11"},
    {"break-outside-loop-ends-program", hsPlain, "Out('a'); break; Out('b')", "a"},
    // ---- IF
    {"if-without-statement", hsPlain, "if 1 then", "! 文法エラーです[if]"},
    {"if-without-then", hsPlain, "if 1", "! 文法エラーです[if]"},
    {"else-after-semicolon", hsPlain, "if 1 then Out('a'); else Out('b')", "a|! 文法エラーです[else]"},
    {"nested-if-outer-else", hsPlain, "if 0 then if 1 then Out('a') else Out('b') else Out('c')", "c"},
    {"nested-if-inner-else", hsPlain, "if 1 then if 0 then Out('a') else Out('b') else Out('c')", "b"},
    {"dangling-else-nearest-if", hsPlain, "if 1 then if 0 then Out('a') else Out('b')", "b"},
    {"if-block-branches", hsPlain, "if 0 then begin Out('a') end else begin Out('b'); Out('c') end; Out('d')", "b|c|d"},
    {"empty-else", hsPlain, "if 0 then Out('a') else ; Out('z')", "z"},
    {"string-condition", hsPlain, "if 'a' < 'b' then Out('t'); if 'abc' then Out('u')", "t|u"},
    // ---- CASE
    {"case-overlapping-labels", hsPlain, "case 3 of 1..5: Out('a'); 3: Out('b'); end", "a|b"},
    {"case-else-two-statements", hsPlain, "case 9 of 1: Out('a') else Out('x'); Out('y') end", "x|y"},
    {"case-variable-label", hsPlain, "var k: integer; begin k := 4; case 2 + 2 of k: Out('k'); end end", "k"},
    {"case-label-list", hsPlain, "case 7 of 1, (2 + 5), 9..10: Out('hit'); end", "hit"},
    {"case-range-rescanned", hsPlain, "case 5 of 1..5: Out('in'); end; case 6 of 1 .. 5: Out('no'); end", "in"},
    {"case-simple-arm-before-end", hsPlain, "case 1 of 1: Out('x') end", "x|! endがありません[case]"},
    {"case-block-arm-before-end", hsPlain, "case 1 of 1: begin Out('x') end end; Out('y')", "x|y"},
    {"case-string-selector", hsPlain, "case '2' of 2: Out('two'); end", "two"},
    {"case-without-of", hsPlain, "case 1 Out('x')", "! ofがありません[case]"},
    {"case-label-without-colon", hsPlain, "case 1 of 1 Out('x') end", "! 式が不正です[case]"},
    {"case-without-end", hsPlain, "case 1 of 1: Out('x'); ", "x|! endがありません[case]"},
    {"break-in-case-arm", hsPlain,
     "var i: integer; begin for i := 1 to 3 do case i of 2: break else Out(IntToStr(i)) end; Out('done') end", "1|done"},
    // ---- Calls
    {"nested-calls-keep-arguments", hsPlain, "Out(Copy('abcdef', Pos('x', Copy('zzxzz', 2, 3)), 2))", "bc"},
    {"too-many-arguments", hsPlain, "Out(Copy('abc',1,2,3))", "! 文法エラーです[,]"},
    {"declared-only", hsPlain, "Out(IntToStr(IntToPtr(1)))", "! 未宣言の組み込み関数です[)]"},
    {"nested-blocks", hsPlain, "begin begin Out('a'); Out('b') end; Out('c') end", "a|b|c"},
    // ---- Library routines
    {"library-add", hsPlain,
     "Out(IntToStr(RegisterRoutine('LIB', 'add2', 'II', 'I'))); Out(IntToStr(add2(2, 3))); "
     "Out(IntToStr(RegisterRoutine('LIB', 'add2', 'II', 'I')))",
     "-1|5|0"},
    {"library-result-low-32-bits-unsigned", hsPlain, "RegisterRoutine('LIB', 'add2', 'II', 'I'); Out(IntToStr(add2(-5, 2)))",
     "4294967293"},
    {"library-by-address-changes-formal-only", hsPlain,
     "var n: integer; begin n := 5; RegisterRoutine('LIB', 'incl', 'L', 'L'); Out(IntToStr(incl(n))); Out(IntToStr(n)) end",
     "6|5"},
    {"library-real", hsPlain, "RegisterRoutine('LIB', 'half', 'R', 'R'); Out(FloatToStr(half(3)))", "1.5"},
    {"library-text", hsPlain, "RegisterRoutine('LIB', 'text', '', 'S'); Out(text)", "static text"},
    {"library-string-room", hsPlain, "RegisterRoutine('LIB', 'fill255', 'S', 'S'); Out(IntToStr(Length(fill255('a'))))", "255"},
    {"library-procedure", hsPlain,
     "RegisterRoutine('LIB', 'touch', '', ''); RegisterRoutine('LIB', 'touches', '', 'I'); touch; touch(); "
     "Out(IntToStr(touches))",
     "2"},
    {"library-missing", hsPlain,
     "RegisterRoutine('nonexistent-lib.so', 'f', 'I', 'I'); RegisterRoutine('LIB', 'nothere', '', 'S'); "
     "RegisterRoutine('user32.dll', 'MessageBeep', 'I', 'I'); "
     "Out(IntToStr(f(1)) + '[' + nothere + ']' + IntToStr(MessageBeep(0))); Out('goes on')",
     "0[]0|goes on"},
    {"library-data-is-no-code", hsPlain,
     "RegisterRoutine('LIB', 'data_object', '', 'I'); RegisterRoutine('LIB', 'tls_object', '', 'I'); "
     "Out(IntToStr(data_object) + IntToStr(tls_object))",
     "00"},
    {"library-letters-limit", hsPlain,
     "Out(IntToStr(RegisterRoutine('LIB', 'a32', 'IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII', 'I'))); "
     "Out(IntToStr(RegisterRoutine('LIB', 'a33', 'IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII', 'I')))",
     "-1|0"},
    {"library-name-of-builtin", hsPlain, "Out(IntToStr(RegisterRoutine('LIB', 'copy', 'I', 'I')))", "0"},
};

// Puts the test library's path into a program. The quotes belong to the pattern, so LIB inside a
// longer word stays as it is.
std::string Substitute(std::string s) {
  // The search starts again from the front after each replacement, so it ends only because the
  // path itself does not contain the placeholder. The 5 is the length of 'LIB' with its quotes.
  for (std::size_t p; (p = s.find("'LIB'")) != std::string::npos;) s.replace(p, 5, "'" MACRO_TESTLIB "'");
  return s;
}

// Cache settings under which every program must give the same output and end.
enum TCacheMode { cmOn, cmOff, cmTiny };

// The parameter pairs a program with a cache mode, so a failure names both.
class MacroConformance : public testing::TestWithParam<std::tuple<TProgram, TCacheMode>> {};

// The host is new for each pair. Several programs register add2, and a registration left over from
// another one would turn the expected -1 into 0.
TEST_P(MacroConformance, Runs) {
  const TProgram& p = std::get<0>(GetParam());
  TP2sHost host;
  switch (std::get<1>(GetParam())) {
    // Keeps the capacity the interpreter starts with.
    case cmOn: break;
    // Capacity 0 turns caching off, which makes this mode the reference for the other two.
    case cmOff: host.Interpreter.SetCacheCapacity(0); break;
    case cmTiny: host.Interpreter.SetCacheCapacity(1); break;  // evicts on every new text
  }
  if (p.Setup == hsObjects) {
    TMacroInterpreter& m = host.Interpreter;
    // Counter is writable and starts at 1. With "Counter := Counter + 1" the output is "read
    // Counter|set Counter 2|read Counter|2", where the last 2 comes from Out.
    m.DefineIntObject("Counter", false, 1, 1);
    // The true makes RO read-only. An assignment to it fails before the handler is called, so no
    // "set" line is expected.
    m.DefineIntObject("RO", true, 1, 2);
    // The accesses go into the same list as the lines from Out, so their order relative to the
    // program's own output is checked too.
    m.OnIntObjParam = [&host](const AnsiString& name, int, std::uint8_t mode, int&, std::int64_t& value) {
      // Mode 1 is a write and is logged with its value; other modes are logged as reads, and the
      // value stays as stored. A FOR loop over Counter logs "set Counter 1" for its start only,
      // although Counter ends at 2.
      host.Output.push_back((mode == 1 ? "set " : "read ") + name + (mode == 1 ? " " + std::to_string(value) : ""));
    };
  }
  EXPECT_EQ(RunText(host, Substitute(p.Source)), p.Expected);
}

// Builds the readable test name: "for-downto" with cmOff becomes "for_downto_uncached".
std::string ProgramName(const testing::TestParamInfo<std::tuple<TProgram, TCacheMode>>& info) {
  std::string n = std::get<0>(info.param).Name;
  // googletest accepts only letters, digits and underscores in parameter names.
  for (char& c : n)
    if (c == '-') c = '_';
  // The order must follow TCacheMode, because the enum value is the index. A new mode needs its
  // suffix here, or the lookup runs past the end.
  static const char* const kModes[] = {"_cached", "_uncached", "_tiny_cache"};
  // The suffix also keeps the three runs of one program apart, since names must not repeat within
  // a suite.
  return n + kModes[std::get<1>(info.param)];
}

// Combine crosses the table with the three modes, so a row added to kPrograms is tested under each
// of them without further changes.
INSTANTIATE_TEST_SUITE_P(Programs, MacroConformance,
                         testing::Combine(testing::ValuesIn(kPrograms), testing::Values(cmOn, cmOff, cmTiny)),
                         ProgramName);

}  // namespace

namespace {

// Texts that differ only where a cache key could be confused run as they do without caches.
TEST(MacroCaches, NearlyEqualTextsKeepTheirOwnMeaning) {
  // The pairs differ in spacing ("1..1" and "2 .. 2"), in the case of keywords (THEN and then, DIV
  // and div), or hold keywords and semicolons inside string literals. A key that dropped spaces or
  // changed case within a literal would mix them up, for instance by printing "END;" as "end;".
  const std::string program =
      "var i: integer; begin "
      "for i := 1 to 2 do begin case i of 1..1: Out('r' + IntToStr(i)); 2 .. 2: Out('s' + IntToStr(i)); end end; "
      "Out('a;b'); Out('end'); Out('END;'); "
      "if 1 THEN Out('x') ELSE Out('y'); if 1 then Out('x') else Out('y'); "
      "Out('Begin' + 'End'); Out(IntToStr(1 DIV 1) + IntToStr(1 div 1)) end";
  // Two hosts, so that nothing cached by one can reach the other.
  TP2sHost cached, uncached;
  uncached.Interpreter.SetCacheCapacity(0);
  const std::string a = RunText(cached, program), b = RunText(uncached, program);
  // The literal result is checked as well, since comparing a with b alone would pass if both were
  // wrong in the same way. The loop gives r1 and s2, and the two divisions give the digits of 11.
  EXPECT_EQ(a, "r1|s2|a;b|end|END;|x|x|BeginEnd|11");
  EXPECT_EQ(a, b);
  // Now the texts are already cached from the first run, and entries made then must not carry over
  // values such as that of i.
  EXPECT_EQ(RunText(cached, program), a);  // a second run on warm caches
}

// A host event handled during a pump runs a second interpreter on the same texts.
TEST(MacroCaches, SecondInterpreterDuringAPump) {
  // Adds 1 + 2 + 3 and hands control to the host in each pass, so the nested runs fall into the
  // middle of the loop.
  const std::string program =
      "var i, s: integer; begin for i := 1 to 3 do begin s := s + i; ProcessMessages end; Out(IntToStr(s)) end";
  // Stands in for a host whose message handling starts another interpreter. It runs Program on a
  // host of its own from within ProcessMessages and collects the results in Inner.
  struct TNested : TMacroServices {
    std::string Inner;
    // Counts the nested runs in progress, so that the nesting stops after one level.
    int Depth = 0;
    std::string Program;
    void ProcessMessages() override {
      // A call that arrives during a nested run returns at once. Otherwise a program that itself
      // calls ProcessMessages could recurse without end.
      if (Depth > 0) return;
      ++Depth;
      // The inner host lives only for this call, while the outer run is suspended in its loop. Its
      // destruction must not disturb anything the outer run still uses.
      TP2sHost inner;
      // Appends one result per nested run, so two good runs leave "6;6;".
      Inner += RunText(inner, Program) + ";";
      --Depth;
    }
  } services;
  // Must be set before the outer run, because the first pump already reads it.
  services.Program = program;
  // The host is given a pointer to services, which is declared first and so outlives it.
  TP2sHost outer(&services);
  // An interval of zero removes the waiting time between pumps. How many nested runs result is
  // left open, and the checks below do not depend on the number.
  outer.Interpreter.SetPumpInterval(std::chrono::milliseconds(0));
  // The nested program uses the same names i and s. A sum other than 6 would mean that the two
  // runs shared variables or the state of the loop.
  EXPECT_EQ(RunText(outer, program), "6");
  // Proves that a nested run took place; the next check would also pass on an empty string.
  EXPECT_FALSE(services.Inner.empty());
  // Any character besides "6" and ";" fails, which covers a wrong digit as well as the "! " of an
  // error, and the collected text is then printed.
  EXPECT_EQ(services.Inner.find_first_not_of("6;"), std::string::npos) << services.Inner;
}

}  // namespace
