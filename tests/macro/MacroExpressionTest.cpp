// The three expression evaluators on a component with host symbols and objects.
#include <gtest/gtest.h>

#include <random>

#include "../support/PythonOracle.h"
#include "macro/MacroInterpreter.h"
#include "macro/MacroValues.h"
#include "macro/P2sHost.h"
#include "MacroTestUtil.h"

using namespace macrotest;

namespace {

// Evaluates expression texts in an integer, a real and a string context and compares the value or
// the error message with tables. The tables run on a fixture interpreter that knows an integer
// constant, a string constant and an integer object; cases with a REAL variable run as whole
// programs on a TP2sHost. The last test builds random integer expression trees, writes each one
// both as macro text and as nested Python calls, and compares the two results index by index.
enum TContext { cInt, cReal, cStr };

// The value of Text in a context, as text (integers in decimal, reals by FloatToStr), or the error message.
std::string Eval(TMacroInterpreter& m, TContext c, const std::string& text) {
  // Errors become ordinary text, so one table column can hold either a value or a message. Only
  // Exception is caught; anything else thrown fails the test.
  try {
    switch (c) {
      case cInt: return std::to_string(m.EvalIntText(text));
      case cReal: return U(FloatToStr(m.EvalRealText(text)));
      case cStr: return U(m.EvalStrText(text));
    }
  } catch (const Exception& e) {
    return "! " + U(e.Message);
  }
  return {};
}

struct Row {
  TContext context;
  std::string text;
  std::string expected;  // "! message" for an error
};

// googletest builds a new fixture for each test, so symbols and callbacks set in one test do not
// reach the next.
class MacroExpression : public testing::Test {
protected:
  MacroExpression() {
    m.DefineIntConst("n", true, 10);
    m.DefineStrConst("s", "abc", true);
    // Stored value 5, index 7. While no OnIntObjParam is set a read gives the stored value, so n *
    // 2 + obj is 25.
    m.DefineIntObject("obj", false, 5, 7);
  }
  void Check(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.text);
      EXPECT_EQ(Eval(m, r.context, U(S(std::u8string(r.text.begin(), r.text.end())))), r.expected);
    }
  }
  TMacroInterpreter m;
};

// A comparison gives -1 for true and 0 for false, and the result is an operand like any other: 1 <
// 2 < 3 becomes -1 < 3, which is -1. Sums and products wrap at 64 bits instead of failing. A
// string that is no number counts as -1 when it stands alone, but a symbol of the wrong type after
// an operator is an error.
TEST_F(MacroExpression, IntegerContext) {
  // A unary minus takes the rest of its term: 100 div -10 div 3 is 100 div -(10 div 3), so 100 div
  // -3, which is -33. For the same reason -1 shr 63 is -(1 shr 63), 0, while (-1) shr 63 is 1.
  // Shift counts use their low byte as a signed number: 64 to 127 give 0, 256 shifts by 0, and -1
  // keeps its low five bits and shifts by 31, giving 2147483648.
  Check({
      {cInt, "7 div 2", "3"},
      {cInt, "-7 div 2", "-3"},
      {cInt, "-7 mod 2", "-1"},
      {cInt, "7 mod -2", "1"},
      {cInt, "1 div 0", "! ゼロによる除算"},
      {cInt, "1 mod 0", "! ゼロによる除算"},
      {cInt, "$8000000000000000 div -1", "-9223372036854775808"},
      {cInt, "$8000000000000000 mod -1", "0"},
      {cInt, "9223372036854775807 + 1", "-9223372036854775808"},
      {cInt, "$8000000000000000 - 1", "9223372036854775807"},
      {cInt, "$4000000000000000 * 4", "0"},
      {cInt, "1 shl 63", "-9223372036854775808"},
      {cInt, "1 shl 64", "0"},
      {cInt, "(-1) shr 63", "1"},
      {cInt, "-1 shr 63", "0"},
      {cInt, "1 shl -1", "2147483648"},
      {cInt, "1 shl 256", "1"},
      {cInt, "1 shl 127", "0"},
      {cInt, "not 0", "-1"},
      {cInt, "not 1 = -2", "-1"},
      {cInt, "3 and not 1", "! 変数または関数は定義されていません[not]"},
      {cInt, "3 and (not 1)", "2"},
      {cInt, "1 < 2 < 3", "-1"},
      {cInt, "-1 shr 1", "0"},
      {cInt, "100 div -10 div 3", "-33"},
      {cInt, "2 + 3 * 4 = 14", "-1"},
      {cInt, "6 or 1 xor 3 and 2", "5"},
      {cInt, "1.9", "1"},
      {cInt, "-1.9", "! 文法エラーです[1.9]"},
      {cInt, "(-1.9)", "! 文法エラーです[1.9]"},
      {cInt, "-(1.9)", "-1"},
      {cInt, "1e400", "0"},
      {cInt, "9.3e18", "! 不正な浮動小数点数演算命令"},
      {cInt, "'12'", "12"},
      {cInt, "' 12'", "12"},
      {cInt, "'12 '", "-1"},
      {cInt, "'0x1F'", "31"},
      {cInt, "'-$10'", "-16"},
      {cInt, "'abc'", "-1"},
      {cInt, "'9223372036854775808'", "-1"},
      {cInt, "'a' < 'b'", "-1"},
      {cInt, "'a' + 1", "! 文法エラーです[1]"},
      {cInt, "(1 + 2", "! 右括弧がありません"},
      {cInt, "1 + )", "! 文法エラーです[]"},
      {cInt, "1 + ) 5", "! 文法エラーです[5]"},
      {cInt, "", "! 文法エラーです[]"},
      {cInt, "1 2", "1"},
      {cInt, "n * 2 + obj", "25"},
      {cInt, "True + False", "-1"},
      {cInt, "s", "-1"},
      {cInt, "1 + s", "! 変数の型が違います[s]"},
      {cInt, "1 + Nil", "! 変数の型が違います[Nil]"},
      {cInt, "zz + 1", "! 変数または関数は定義されていません[zz]"},
      {cInt, "Length('ab') * 2", "4"},
      {cInt, "Copy", "! 文法エラーです[]"},
      {cInt, "1 + Copy('a', 1, 1)", "! 関数の戻り値の型が違います[Copy]"},
      {cInt, "Frac(1.5)", "0"},
      {cInt, "1 + Frac(1.5)", "! 関数の戻り値の型が違います[Frac]"},
      {cInt, "N", "10"},
  });
}

// Division by zero has two messages, one for 1 / 0 and another for 0.0 / 0, and a result too large
// for a double is an error of its own. The literals $1F and 12E give 0 here without an error.
// Inside parentheses div still cuts to a whole number, so (1 div 4) is 0 while 1 / 4 is 0.25.
TEST_F(MacroExpression, RealContext) {
  Check({
      {cReal, "1 / 4", "0.25"},
      {cReal, "(1 div 4)", "0"},
      {cReal, "('x')", "-1"},
      {cReal, "('2.5') * 2", "5"},
      {cReal, "('x' + 1)", "! 文法エラーです[1]"},
      {cReal, "1 / 0", "! 0 による浮動小数点数除算"},
      {cReal, "0.0 / 0", "! 不正な浮動小数点数演算命令"},
      {cReal, "1e308 * 10", "! 浮動小数点数のオーバーフロー"},
      {cReal, "1e308 + 1e308", "! 浮動小数点数のオーバーフロー"},
      {cReal, "-2.5 * 2", "-5"},
      {cReal, "1 < 2", "-1"},
      {cReal, "$1F", "0"},
      {cReal, "12E", "0"},
      {cReal, "n / 4 + obj", "7.5"},
      {cReal, "s", "! 変数の型が違います[s]"},
      {cReal, "Frac(-2.75) + Length('abc')", "2.25"},
      {cReal, "IntToStr(1)", "! 関数の戻り値の型が違います[IntToStr]"},
      {cReal, "(1", "! 右括弧がありません"},
      {cReal, ")", "! 文法エラーです[]"},
  });
}

// A true comparison gives the string -1, which can be compared again: 'a' = 'a' = '-1' first
// yields '-1' and then equals the last operand. Order goes by character code, so 'B' (66) is less
// than 'a' (97). Parts that stand side by side are joined without a plus, as in s 'x', which gives
// abcx.
TEST_F(MacroExpression, StringContext) {
  Check({
      {cStr, "'a' + 1", "! 文法エラーです[1]"},
      {cStr, "'ab' < 'b'", "-1"},
      {cStr, "'B' < 'a'", "-1"},
      {cStr, "'a' = 'a' = '-1'", "-1"},
      {cStr, "'あ' > 'z'", "-1"},
      {cStr, "'a'#13#10'b'", "a\r\nb"},
      {cStr, "s 'x'", "abcx"},
      {cStr, "('a') + 'b'", "ab"},
      {cStr, "1", "! 文法エラーです[1]"},
      {cStr, "n", "! 変数の型が違います[n]"},
      {cStr, "zz", "! 変数または関数は定義されていません[zz]"},
      {cStr, "Length('a')", "! 関数の戻り値の型が違います[Length]"},
      {cStr, "IntToStr(5) + 'x'", "5x"},
      {cStr, "('a'", "! 右括弧がありません"},
  });
}

// A REAL symbol exists only as a program variable: the first token chooses the evaluator.
TEST(MacroExpressionProgram, FirstTokenChoosesTheEvaluator) {
  // With r = 1.5, r * 2 starts with a REAL name and gives 3, while 2 * r starts with an integer
  // and r is then refused. An opening parenthesis does not decide: (r * 2) works and (2 * r)
  // fails.
  struct Case {
    const char* assignment;
    const char* expected;
  } cases[] = {{"i := r * 2", "3"}, {"i := 2 * r", "! 変数の型が違います[r]"}, {"i := (2 * r)", "! 変数の型が違います[r]"}, {"i := (r * 2)", "3"}};
  for (const Case& c : cases) {
    TP2sHost host;
    const auto res = host.Run(std::string("var i: integer; r: real; begin r := 1.5; ") + c.assignment +
                              "; Out(IntToStr(i)) end");
    const std::string got = res.End == TP2sHost::reOk ? U(host.Output.at(0)) : "! " + U(res.Message);
    EXPECT_EQ(got, c.expected) << c.assignment;
  }
}

TEST_F(MacroExpression, ObjectReadsGoThroughTheHost) {
  std::vector<std::string> calls;
  // The handler gets the stored value 5 by reference and an error code of 0. What it leaves in
  // value becomes the result of the read, here 42.
  m.OnIntObjParam = [&](const AnsiString& name, int index, std::uint8_t mode, int& err, std::int64_t& value) {
    calls.push_back(name + " " + std::to_string(index) + " " + std::to_string(mode) + " " + std::to_string(err) +
                    " " + std::to_string(value));
    value = 42;
  };
  // The name is found in any case, but the handler receives it as it was defined, obj.
  EXPECT_EQ(m.EvalIntText("OBJ + 1"), 43);
  EXPECT_EQ(calls, std::vector<std::string>{"obj 7 0 0 5"});
  EXPECT_EQ(m.FindSymbol("obj")->IntValue, 5);  // the stored value is not changed by a read

  // A code other than 0 makes the read fail. With no OnErrorProc to supply a text, the message is
  // empty.
  m.OnIntObjParam = [](const AnsiString&, int, std::uint8_t, int& err, std::int64_t&) { err = 5; };
  EXPECT_EQ(Eval(m, cInt, "obj"), "! ");
  int code = 0;
  m.OnErrorProc = [&](int c, AnsiString& message) {
    code = c;
    message = "bad";
  };
  EXPECT_EQ(Eval(m, cReal, "obj"), "! bad");
  EXPECT_EQ(code, 5);
}

// Constants and objects share one set of names, which also holds the built-in True. The message
// shows the name as the second definition spelled it.
TEST_F(MacroExpression, DefinitionsAreUniqueIgnoringCase) {
  EXPECT_EQ(ErrorOf([&] { m.DefineIntConst("N", false, 1); }), "変数/定数名の重複定義[N]");
  EXPECT_EQ(ErrorOf([&] { m.DefineStrObject("true", "", false, 1); }), "変数/定数名の重複定義[true]");
}

TEST_F(MacroExpression, NestingIsLimited) {
  // The parentheses are never closed, so the nesting error has to come before the end of the text
  // is reached. Signs nest in the same way, while 150 balanced pairs must still pass.
  const std::string deep = std::string(10000, '(') + "1";
  EXPECT_EQ(Eval(m, cInt, deep), "! ネストが深すぎます[(]");
  EXPECT_EQ(Eval(m, cReal, deep), "! ネストが深すぎます[(]");
  EXPECT_EQ(Eval(m, cStr, std::string(10000, '(') + "'a'"), "! ネストが深すぎます[(]");
  EXPECT_EQ(Eval(m, cInt, std::string(10000, '-') + "1"), "! ネストが深すぎます[-]");
  EXPECT_EQ(Eval(m, cInt, std::string(150, '(') + "1" + std::string(150, ')')), "1");
  EXPECT_EQ(Eval(m, cInt, "1 + 1"), "2");  // the depth is back at zero after an error
}

// ---- Random integer expressions against Python's integers ------------------------------------------------

class TExprGen {
public:
  // A fixed seed repeats the same expressions on each run with the same standard library, so a
  // mismatch can be reproduced.
  explicit TExprGen(unsigned seed) : rng_(seed) {}
  // Macro text and the Python expression of the same tree.
  std::pair<std::string, std::string> Relation(int depth) {
    auto [t, p] = Simple(depth);
    // One relation in four gets a comparison, and just one; chains such as 1 < 2 < 3 arise only
    // through parentheses.
    if (Pick(4) == 0) {
      static const char* ops[][2] = {{"=", "eq"}, {"<>", "ne"}, {"<", "lt"}, {"<=", "le"}, {">", "gt"}, {">=", "ge"}};
      const auto& op = ops[Pick(6)];
      auto [t2, p2] = Simple(depth);
      t += std::string(" ") + op[0] + " " + t2;
      p = std::string(op[1]) + "(" + p + "," + p2 + ")";
    }
    return {t, p};
  }

private:
  // Joins one to three terms from left to right. The Python text so far becomes the first argument
  // of the next call, so 1 - 2 + 3 is add(sub(1,2),3) and Python's own precedence plays no part.
  std::pair<std::string, std::string> Simple(int depth) {
    auto [t, p] = Term(depth);
    for (int n = Pick(3); n > 0; --n) {
      static const char* ops[][2] = {{"+", "add"}, {"-", "sub"}, {"or", "bor"}, {"xor", "bxor"}};
      const auto& op = ops[Pick(4)];
      auto [t2, p2] = Term(depth);
      t += std::string(" ") + op[0] + " " + t2;
      p = std::string(op[1]) + "(" + p + "," + p2 + ")";
    }
    return {t, p};
  }
  std::pair<std::string, std::string> Term(int depth) {
    const bool negate = Pick(6) == 0;
    bool unary = false;
    auto [t, p] = Factor(depth, unary);
    // The not binds to the first factor alone, so not 1 * 2 pairs with mul(bnot(1),2). It is put
    // only at the start of a term, since the macro language refuses 3 and not 1.
    if (negate) {
      t = "not " + t;
      p = "bnot(" + p + ")";
    }
    // A unary sign takes the whole rest of the term, so no operator may follow it here.
    for (int n = unary ? 0 : Pick(3); n > 0 && !unary; --n) {
      static const char* ops[][2] = {{"*", "mul"}, {"div", "div"}, {"mod", "mod"},
                                     {"and", "band"}, {"shl", "shl"}, {"shr", "shr"}};
      const auto& op = ops[Pick(6)];
      // Factor sets unary anew, which ends the loop after a signed operand: in 100 div - 10 div 3
      // the inner term has already taken div 3.
      auto [t2, p2] = Factor(depth, unary);
      t += std::string(" ") + op[0] + " " + t2;
      p = std::string(op[1]) + "(" + p + "," + p2 + ")";
    }
    return {t, p};
  }
  std::pair<std::string, std::string> Factor(int depth, bool& unary) {
    unary = false;
    // At depth 0 only literals are left. Each nested call passes depth - 1, so the recursion ends.
    const int k = depth > 0 ? Pick(6) : 5;
    if (k == 0 || k == 1) {
      auto [t, p] = Relation(depth - 1);
      return {"(" + t + ")", p};
    }
    if (k == 2) {
      auto [t, p] = Term(depth - 1);
      unary = true;
      return {"- " + t, "neg(" + p + ")"};
    }
    if (k == 3 && Pick(3) == 0) {
      auto [t, p] = Term(depth - 1);
      unary = true;
      return {"+ " + t, p};
    }
    // Mostly edge values: shift counts around 64, 128 and 256, and both ends of the signed 64-bit
    // range. The hex forms stand for bit patterns, so their Python partners are the signed values.
    static const char* lits[][2] = {
        {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"7", "7"}, {"63", "63"}, {"64", "64"}, {"65", "65"},
        {"127", "127"}, {"128", "128"}, {"255", "255"}, {"256", "256"}, {"1000003", "1000003"},
        {"9223372036854775807", "9223372036854775807"}, {"$8000000000000000", "-9223372036854775808"},
        {"$FFFFFFFFFFFFFFFF", "-1"}, {"$7FFFFFFFFFFFFFFF", "9223372036854775807"}, {"$FF", "255"}};
    const auto& l = lits[Pick(sizeof lits / sizeof lits[0])];
    return {l[0], l[1]};
  }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

TEST(MacroExpressionOracle, RandomIntegerExpressionsMatchPython) {
  constexpr int kCount = 3000;
  TExprGen gen(20261212);
  std::vector<std::string> texts;
  std::string lines;
  for (int i = 0; i < kCount; ++i) {
    auto [t, p] = gen.Relation(3);
    texts.push_back(t);
    lines += p + "\n";
  }
  // Python's integers have no upper bound, so w folds results back into signed 64 bits: 2^63
  // becomes -2^63. The // operator rounds down, so div and mod work on absolute values and set the
  // sign afterwards; -7 by 2 gives -3 and -1. In count, 255 becomes -1 and then 31, 128 becomes
  // -128 and then 0, and 127 returns None, for which both shifts give 0. A zero divisor anywhere
  // in the tree makes the whole line Z.
  const std::string script = R"(
import sys
M = 1 << 64
def w(x): return ((x + (1 << 63)) % M) - (1 << 63)
def add(a, b): return w(a + b)
def sub(a, b): return w(a - b)
def mul(a, b): return w(a * b)
def neg(a): return w(-a)
def bnot(a): return w(~a)
def band(a, b): return w(a & b)
def bor(a, b): return w(a | b)
def bxor(a, b): return w(a ^ b)
class Zero(Exception): pass
def div(a, b):
    if b == 0: raise Zero()
    q = abs(a) // abs(b)
    return w(q if (a < 0) == (b < 0) else -q)
def mod(a, b):
    if b == 0: raise Zero()
    r = abs(a) % abs(b)
    return r if a >= 0 else -r
def count(b):
    c = b & 0xFF
    if c >= 128: c -= 256
    if c >= 64: return None
    return c & 31 if c < 0 else c
def shl(a, b):
    c = count(b)
    return 0 if c is None else w((a << c) % M)
def shr(a, b):
    c = count(b)
    return 0 if c is None else w((a % M) >> c)
def eq(a, b): return -1 if a == b else 0
def ne(a, b): return -1 if a != b else 0
def lt(a, b): return -1 if a < b else 0
def le(a, b): return -1 if a <= b else 0
def gt(a, b): return -1 if a > b else 0
def ge(a, b): return -1 if a >= b else 0
for line in sys.stdin:
    try:
        print(eval(line))
    except Zero:
        print("Z")
)";
  const std::string out = tvtest::RunPython(script, lines);
  std::vector<std::string> expected;
  for (std::size_t start = 0, nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
    expected.push_back(out.substr(start, nl - start));
  // One answer per expression is needed before the loop below pairs them by index.
  ASSERT_EQ(expected.size(), texts.size());
  TMacroInterpreter m;
  int zeroDivisions = 0, mismatches = 0;
  for (int i = 0; i < kCount; ++i) {
    std::string got = Eval(m, cInt, texts[i]);
    if (got == "! ゼロによる除算") {
      got = "Z";
      ++zeroDivisions;
    }
    // All mismatches are counted, but only the first ten are printed.
    if (got != expected[i] && ++mismatches <= 10) ADD_FAILURE() << texts[i] << "\n  ours " << got << "\n  python " << expected[i];
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_LT(zeroDivisions, kCount / 2);  // most expressions reach a value
}

}  // namespace
