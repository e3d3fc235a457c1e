// Where a failing program failed: the line, the column and the whole token, through every kind of cut-out
// text, with and without the text caches.
#include <gtest/gtest.h>

#include "MacroTestHost.h"
#include "macro/MacroValues.h"

using namespace macrotest;

namespace {

// Runs failing macro programs through a TP2sHost and compares the reported message, line, column
// and token with a table of expected faults. All rows share one host per cache capacity, so a
// later program also meets what earlier ones left in the caches. A second test checks how
// FormatMacroError turns such a place into text for the user, including an error that has no
// place.
struct TFault {
  const char* Name;
  std::string Program;  // UTF-8
  std::string Message;
  // Both count from 1, and the column starts afresh after each line break.
  int Line, Column;
  std::string Token;
};

const TFault kFaults[] = {
    {"unclosed-string-at-its-line", "var s: string;\nbegin\n  Out('a');\n  s := 'x';\n  s := 'line five;\n  Out(s);\nend.",
     "文字列が閉じていません['line five;]", 5, 8, "'line five;"},
    {"unclosed-string-on-last-line", "Out('abc", "文字列が閉じていません['abc]", 1, 5, "'abc"},
    {"japanese-name-shown-whole", "var n: integer;\nbegin\n  変数 := 2;\nend.", "文法エラーです[変数]", 3, 3, "変数"},
    {"trail-bytes-in-ascii-range", "var x: integer;\nbegin x :=\n ソース end", "文法エラーです[ソース]", 3, 2, "ソース"},
    {"name-in-condition-of-loop-body", "var i: integer;\nbegin\n  for i := 1 to 2 do\n    if i = zz then Out('x');\nend.",
     "変数または関数は定義されていません[zz]", 4, 12, "zz"},
    {"argument-on-next-line", "Out('a' +\n  zz)", "変数または関数は定義されていません[zz]", 2, 3, "zz"},
    {"division-is-the-operators", "Out('a');\nOut(IntToStr(10 div\n 0))", "ゼロによる除算", 2, 17, "div"},
    {"keyword-error-at-its-statement", "var i: integer;\nbegin\n  Out('a');\n  for i := 1 to 2 Out('b')\nend",
     "文法エラーです[for]", 4, 3, "for"},
    {"case-label-without-colon", "case 1 of\n  1 Out('a')\nend", "式が不正です[case]", 1, 1, "case"},
    {"block-not-closed", "var i: integer;\nbegin\n  Out('a')", "endがありません[Block]", 2, 1, "begin"},
    {"missing-parenthesis-at-the-end", "Out('a'", "文法エラーです[]", 1, 8, ""},
    {"duplicate-variable", "var a,\n  True: integer;\nbegin end", "変数/定数名の重複定義[True]", 2, 3, "True"},
    {"string-code-without-digits", "Out('a' +\n #)", "'' は整数ではありません", 2, 2, "#"},
    {"parenthesis-not-closed", "var x: integer;\nbegin\n  x := (1 + 2 3;\nend.", "右括弧がありません", 3, 15, "3"},
    {"case-arm-label", "case 2 of\n 1..zz: Out('a')\nend", "変数または関数は定義されていません[zz]", 2, 5, "zz"},
};

TEST(MacroErrorPlace, FaultsNameTheirLineColumnAndToken) {
  for (const std::size_t capacity : {TMacroInterpreter::DefaultCacheCapacity, std::size_t{0}}) {
    TP2sHost host;
    host.Interpreter.SetCacheCapacity(capacity);
    for (const TFault& f : kFaults) {
      // The second run finds the cut-out texts in the caches.
      for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(std::string(f.Name) + " capacity " + std::to_string(capacity) + " run " + std::to_string(run));
        const TP2sHost::TResult r = host.Run(S(std::u8string(f.Program.begin(), f.Program.end())));
        // Without an error the place means nothing, so the whole test stops here.
        ASSERT_EQ(r.End, TP2sHost::reError);
        EXPECT_EQ(U(r.Message), f.Message);
        EXPECT_EQ(r.Line, f.Line);
        EXPECT_EQ(r.Column, f.Column);
        EXPECT_EQ(U(r.Token), f.Token);
      }
    }
  }
}

TEST(MacroErrorPlace, MessageForTheUserNamesFileLineColumnAndToken) {
  const EMacroError placed(S(u8"文法エラーです[変数]"), 3, 5, S(u8"変数"));
  EXPECT_EQ(U(FormatMacroError(S(u8"/home/u/マクロ.p2s"), placed)),
            "文法エラーです[変数]\nファイル: /home/u/マクロ.p2s\n位置: 3行 : 5桁 「変数」");
  // With line and column 0 and an empty token, the text ends after the file name.
  const EMacroError outside(S(u8"定義エラーです"), 0, 0, "");
  EXPECT_EQ(U(FormatMacroError("m.p2s", outside)), "定義エラーです\nファイル: m.p2s");
}

}  // namespace
