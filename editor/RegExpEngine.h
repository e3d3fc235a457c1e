// Regular expressions over CP932 text: parser, Thompson NFA, eager DFA, leftmost-longest matching, fuzzy
// widening of an expression by dictionaries of equivalent spellings, and a small cache of compiled expressions.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/Strings.h"

// A character: a single byte, or lead * 256 + trail for a double-byte character.
using TRECode = std::uint32_t;

// Special codes. They lie above every code of CP932 text (at most 0xFCFC), so the text never holds them.
constexpr TRECode CONST_BOL = 0xFFFD;    // line head
constexpr TRECode CONST_EOL = 0xFFFE;    // line tail
constexpr TRECode CONST_EMPTY = 0xFFFF;  // epsilon

// Subset construction is exponential on some expressions: compiling fails when the DFA needs more states
// than this plus the number of NFA states (a long literal needs about one state per character).
constexpr int RE_MaxDFAStates = 4096;

// Syntax error of an expression; ErrorPos is the 1-based byte index in the expression.
class ERegExpParser : public Exception {
public:
  ERegExpParser(AnsiString message, int errorPos) : Exception(std::move(message)), ErrorPos(errorPos) {}
  int ErrorPos;
};

[[nodiscard]] bool REIsLeadByte(unsigned char c) noexcept;

enum class REToken {
  End, Union, LPar, RPar, Star, Plus, QMark, CharClass, NegCharClass, RBra, Dot, LHead, LTail, Char
};

// Cuts an expression into tokens; Index is the 1-based byte index of the next unread byte.
class TREScanner {
public:
  explicit TREScanner(AnsiString expression);
  // Next token outside a character class.
  REToken GetToken();
  // Next item inside a class: Char, RBra, or End when the expression ends inside the class (raises).
  REToken GetClassToken();
  // True when the bytes at Index are "-" and something other than "]" (a range continues).
  [[nodiscard]] bool AtRangeDash() const;
  void SkipByte() { ++Index; }

  const AnsiString& Expression() const { return Str; }
  int Index = 1;
  REToken Token = REToken::End;
  TRECode Code = 0;        // the character of a Char token
  bool Escaped = false;    // the Char token was written with "\"
  int TokenStart = 1;      // 1-based first byte of the token
  int TokenEnd = 1;        // 1-based byte after the token

private:
  [[nodiscard]] TRECode ReadChar();
  [[nodiscard]] TRECode ReadEscape();
  AnsiString Str;
};

// Parse tree held as a node array; leaves with equal ranges are shared.
class TREParseTree {
public:
  enum class Kind { Range, LHead, LTail, Concat, Union, Star, Empty };
  struct Node {
    Kind kind;
    TRECode lo = 0, hi = 0;
    int left = -1, right = -1;
  };
  int MakeLeaf(TRECode lo, TRECode hi);
  int MakeAnchor(Kind kind);
  int MakeInternal(Kind kind, int left, int right = -1);
  // Splits overlapping leaf ranges so that all ranges in the tree are disjoint.
  void SplitRanges();

  std::vector<Node> Nodes;
  int Root = -1;

private:
  std::unordered_map<std::uint64_t, int> LeafIndex;
};

class TREParser {
public:
  explicit TREParser(const AnsiString& expression);
  void Run();
  TREParseTree Tree;

private:
  int Expression();
  int Term();
  int Factor();
  int Primary();
  int CharClass(bool negated);
  int UnionOfRanges(const std::vector<std::pair<TRECode, TRECode>>& ranges);
  TREScanner Scanner;
  int Depth = 0;
};

// Thompson NFA: per state a list of transitions; line anchors are transitions of their own kind.
class TRE_NFA {
public:
  enum class TransKind : std::uint8_t { Range, Empty, LineHead, LineTail };
  struct Trans {
    TransKind kind;
    TRECode lo, hi;
    int to;
  };
  explicit TRE_NFA(const TREParseTree& tree);

  std::vector<std::vector<Trans>> States;
  int Initial = 0;
  int Final = 1;
  bool LineHeadFlag = false;
  bool LineTailFlag = false;

private:
  int NewState();
  void Generate(const TREParseTree& tree, int node, int from, int to);
};

// Bit set of NFA states.
class TRE_NFAStateSet {
public:
  explicit TRE_NFAStateSet(int stateCount) : Bits(static_cast<std::size_t>(stateCount) / 8 + 1, 0) {}
  void Include(int s) { Bits[static_cast<std::size_t>(s) >> 3] |= static_cast<char>(1u << (s & 7)); }
  [[nodiscard]] bool Has(int s) const {
    return (static_cast<unsigned char>(Bits[static_cast<std::size_t>(s) >> 3]) >> (s & 7)) & 1u;
  }
  [[nodiscard]] bool Empty() const;
  std::string Bits;
};

class TRE_DFA {
public:
  struct Trans {
    TRECode lo, hi;
    int to;
  };
  struct State {
    bool Accepting = false;
    bool LineTail = false;       // some NFA state of the set has a line-tail transition
    int LineHeadTarget = -1;     // state reached on the line-head code
    std::vector<Trans> Transitions;  // sorted by range start, disjoint
  };
  // Raises ERegExpParser when the DFA would need more than RE_MaxDFAStates states.
  explicit TRE_DFA(const TRE_NFA& nfa);
  [[nodiscard]] int Next(int state, TRECode code) const noexcept;

  std::vector<State> States;
  bool LineHeadFlag = false;
  bool LineTailFlag = false;
};

// Compiles an expression to a DFA; raises ERegExpParser.
[[nodiscard]] std::unique_ptr<TRE_DFA> RECompile(const AnsiString& expression);

// A dictionary: groups of equivalent spellings, each spelling CP932 text.
using TREDictionary = std::vector<std::vector<AnsiString>>;

// The built-in fuzzy dictionary (145 groups).
[[nodiscard]] const TREDictionary& REFuzzyCharDic();

// Widens an expression with the synonym and fuzzy dictionaries.
class TREPreProcessor {
public:
  // Returns the processed expression; PositionMap then gives, for each 1-based byte of it (and one past its
  // end), the 1-based byte of the original expression it came from. Raises ERegExpParser for scanner errors.
  AnsiString Run(const AnsiString& expression);

  std::vector<const TREDictionary*> SynonymDic;
  std::vector<const TREDictionary*> FuzzyCharDic;
  bool UseFuzzyCharDic = false;
  bool UseSynonymDic = false;
  std::vector<int> PositionMap;  // index 0 unused

private:
  AnsiString Rewrite(const AnsiString& expression, const std::vector<const TREDictionary*>& dics,
                     std::vector<int>& map);
};

// Holds the current expression and a cache of compiled ones (index 0: the empty expression).
class TRegularExpression {
public:
  static constexpr int CacheCapacity = 30;

  TRegularExpression();
  virtual ~TRegularExpression() = default;
  TRegularExpression(const TRegularExpression&) = delete;
  TRegularExpression& operator=(const TRegularExpression&) = delete;

  [[nodiscard]] const AnsiString& GetRegExp() const noexcept { return FRegExp; }
  // Compiles (or finds in the cache) the expression. On an error the empty expression becomes current,
  // RegExp becomes empty, the cache is left as it was, and the error is raised.
  virtual void SetRegExp(const AnsiString& value);

  [[nodiscard]] int CacheCount() const noexcept { return static_cast<int>(Cache.size()); }
  [[nodiscard]] const AnsiString& CacheExpression(int index) const { return Cache.at(static_cast<std::size_t>(index)).key; }
  [[nodiscard]] const TRE_DFA& DFA() const noexcept { return *Current; }

protected:
  TREPreProcessor PreProcessor;

private:
  struct Entry {
    AnsiString key;
    std::unique_ptr<TRE_DFA> dfa;
  };
  std::vector<Entry> Cache;
  const TRE_DFA* Current = nullptr;
  AnsiString FRegExp;
};

enum TMatchCORE_LineSeparator { mcls_CRLF, mcls_LF };

// Matching routines. Each takes a NUL-terminated text and on success sets start and end (end exclusive).
class TMatchCORE : public TRegularExpression {
public:
  TMatchCORE_LineSeparator LineSeparator = mcls_CRLF;

  // Leftmost-longest match of an expression without anchors.
  [[nodiscard]] bool MatchStd(const char* text, const char*& start, const char*& end) const;
  // First search of a text for an expression with anchors: the text start is a line start.
  [[nodiscard]] bool MatchAnchoredFirst(const char* text, const char*& start, const char*& end) const;
  // Search from a position that need not be a line start (later searches in a text).
  [[nodiscard]] bool MatchEx(const char* text, const char*& start, const char*& end) const;

protected:
  [[nodiscard]] const char* LongestMatch(int state, const char* p) const;
  [[nodiscard]] const char* AnchoredMatch(const char* p) const;
};

// The matcher the editor uses: fuzzy and synonym switches and the routine for the first search of a text.
class TAWKStr : public TMatchCORE {
public:
  TAWKStr();
  void SetRegExp(const AnsiString& value) override;
  [[nodiscard]] bool GetUseFuzzyCharDic() const noexcept { return PreProcessor.UseFuzzyCharDic; }
  void SetUseFuzzyCharDic(bool value);
  [[nodiscard]] bool GetUseSynonymDic() const noexcept { return PreProcessor.UseSynonymDic; }
  void SetUseSynonymDic(bool value);
  // First search of a text: MatchStd without anchors, else MatchAnchoredFirst.
  [[nodiscard]] bool Match(const char* text, const char*& start, const char*& end) const;

private:
  bool Anchored = false;
};
