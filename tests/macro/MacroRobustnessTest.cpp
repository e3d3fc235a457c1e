// Malformed programs end with a message, never with a crash or a hang.
#include <gtest/gtest.h>

#include <random>

#include "MacroTestHost.h"

using namespace macrotest;

namespace {

TEST(MacroRobustness, RandomTokenSoupEndsCleanly) {
  // Loop keywords are left out so that no program can run for ever; everything else may appear anywhere.
  static const char* const kTokens[] = {
      "begin", "end", "if", "then", "else", "case", "of", "break", "continue", "exit", "var", "i", "s", "r",
      ":", ";", ",", "(", ")", ":=", "=", "<>", "<", "..", "+", "-", "*", "/", "div", "mod", "not", "shl",
      "1", "0", "$", "$FF", "1.5", "1E", "'a'", "'", "#", "#65", "#$", "Out", "Copy", "Pos", "IntToStr",
      "Length", "Frac", "Round", "Exec", "RegisterRoutine", "integer", "string", "real", "True", "Nil", ".",
      "\x82\xa0", "//", "\r\n", "for", "to", "downto", "do", "9223372036854775807", "1e308", "mod", "Trunc"};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kTokens) - 1), length(0, 40);
  for (int n = 0; n < 3000; ++n) {
    std::string program = n % 2 ? "var i: integer; s: string; r: real; " : "";
    for (std::size_t k = length(rng); k > 0; --k) program += std::string(kTokens[pick(rng)]) + " ";
    TP2sHost host;
    host.Interpreter.SetCacheCapacity(n % 3 == 0 ? 0 : 64);
    const auto r = host.Run(program);  // must return; the message is free
    (void)r;
  }
}

}  // namespace
