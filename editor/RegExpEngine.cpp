// Regular-expression engine over CP932 text: scanner, parser, NFA, DFA, matching, preprocessing, cache.
#include "editor/RegExpEngine.h"

#include <algorithm>
#include <unordered_set>

#include "editor/FuzzyCharDic.h"

namespace {

// 不正な２バイト文字コードです。
const char* const kMsgDBCS =
    "\x95s\x90\xB3\x82\xC8\x82Q\x83o\x83" "C\x83g\x95\xB6\x8E\x9A\x83R\x81[\x83h\x82\xC5\x82\xB7\x81" "B";
// "\"の次には文字が必要です。
const char* const kMsgBackslash =
    "\x22\x5C\x22\x82\xCC\x8E\x9F\x82\xC9\x82\xCD\x95\xB6\x8E\x9A\x82\xAA\x95K\x97v\x82\xC5\x82\xB7\x81" "B";
// 不正な１６進数コード表記です。
const char* const kMsgHex =
    "\x95s\x90\xB3\x82\xC8\x82P\x82U\x90i\x90\x94\x83R\x81[\x83h\x95\x5C\x8BL\x82\xC5\x82\xB7\x81" "B";
// 不正な８進数コード表記です。
const char* const kMsgOct =
    "\x95s\x90\xB3\x82\xC8\x82W\x90i\x90\x94\x83R\x81[\x83h\x95\x5C\x8BL\x82\xC5\x82\xB7\x81" "B";
// 右ブラケット"]"が必要です
const char* const kMsgBracket =
    "\x89" "E\x83u\x83\x89\x83P\x83" "b\x83g\x22]\x22\x82\xAA\x95K\x97v\x82\xC5\x82\xB7";
// 不正なキャラクタ範囲です
const char* const kMsgRange = "\x95s\x90\xB3\x82\xC8\x83L\x83\x83\x83\x89\x83N\x83^\x94\xCD\x88\xCD\x82\xC5\x82\xB7";
// 正規表現に余分な文字があります
const char* const kMsgExtra =
    "\x90\xB3\x8BK\x95\x5C\x8C\xBB\x82\xC9\x97]\x95\xAA\x82\xC8\x95\xB6\x8E\x9A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7";
// 右(閉じ)括弧が必要です
const char* const kMsgRPar = "\x89" "E(\x95\xC2\x82\xB6)\x8A\x87\x8C\xCA\x82\xAA\x95K\x97v\x82\xC5\x82\xB7";
// 普通の文字、または左括弧"("が必要です
const char* const kMsgOperator =
    "\x95\x81\x92\xCA\x82\xCC\x95\xB6\x8E\x9A\x81" "A\x82\xDC\x82\xBD\x82\xCD\x8D\xB6\x8A\x87\x8C\xCA\x22(\x22"
    "\x82\xAA\x95K\x97v\x82\xC5\x82\xB7";
// 不正なキャラクタクラス指定です。
const char* const kMsgEmptyClass =
    "\x95s\x90\xB3\x82\xC8\x83L\x83\x83\x83\x89\x83N\x83^\x83N\x83\x89\x83X\x8Ew\x92\xE8\x82\xC5\x82\xB7\x81" "B";
// 正規表現が複雑すぎます。
const char* const kMsgComplex = "\x90\xB3\x8BK\x95\x5C\x8C\xBB\x82\xAA\x95\xA1\x8EG\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81" "B";
// TREParseTree : 致命的エラー
const char* const kMsgFatal = "TREParseTree : \x92v\x96\xBD\x93I\x83G\x83\x89\x81[";

// Nesting of parentheses beyond this would exhaust the stack of the recursive parser.
constexpr int kMaxNesting = 1000;

// "." : every code but NUL, LF and CR.
const std::pair<TRECode, TRECode> kDotRanges[] = {{0x0001, 0x0009}, {0x000B, 0x000C}, {0x000E, 0xFCFC}};

// The value of one hexadecimal digit, or -1 for any other character, which ReadEscape uses to find
// where the digits end.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character (one or two bytes) of the text at p.
inline TRECode ReadTextChar(const unsigned char* p, int& len) noexcept {
  // A lead byte right before the terminating NUL counts as a one-byte character; taking two bytes
  // there would carry the caller past the end of the text. Otherwise the bytes 0x82 0xA0 give 0x82
  // * 256 + 0xA0 = 0x82A0, the same numbering the scanner uses for the expression.
  if (REIsLeadByte(*p) && p[1] != 0) {
    len = 2;
    return static_cast<TRECode>(p[0]) * 256 + p[1];
  }
  len = 1;
  return *p;
}

// CP932 text cut into characters.
std::vector<AnsiString> SplitChars(const AnsiString& s) {
  std::vector<AnsiString> out;
  for (std::size_t i = 0; i < s.size();) {
    // A lead byte with nothing after it becomes a one-byte piece, so the pieces joined together
    // always give back s.
    std::size_t n = (REIsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

// Lead bytes of two-byte CP932 characters. The gap from 0xA0 to 0xDF stays single-byte, because
// the half-width kana lie there.
bool REIsLeadByte(unsigned char c) noexcept { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// ---------------------------------------------------------------------------------------------------------
// Scanner

TREScanner::TREScanner(AnsiString expression) : Str(std::move(expression)) {}

// Reads one character at Index, which counts bytes from 1, and moves Index past it. The caller
// must have checked that Index is within the string. A lead byte as the last byte is an error,
// reported at that byte.
TRECode TREScanner::ReadChar() {
  const std::size_t i = static_cast<std::size_t>(Index) - 1;
  const auto c = static_cast<unsigned char>(Str[i]);
  if (REIsLeadByte(c)) {
    if (i + 1 >= Str.size()) throw ERegExpParser(kMsgDBCS, Index);
    Index += 2;
    return static_cast<TRECode>(c) * 256 + static_cast<unsigned char>(Str[i + 1]);
  }
  ++Index;
  return c;
}

// Called with Index just past the backslash; returns the code and leaves Index behind the whole
// escape. Malformed escapes are reported at the backslash, except a broken two-byte character,
// which ReadChar reports at its own position.
TRECode TREScanner::ReadEscape() {
  const int escapePos = Index - 1;  // the "\"
  const int size = static_cast<int>(Str.size());
  if (Index > size) throw ERegExpParser(kMsgBackslash, escapePos);
  const char c = Str[static_cast<std::size_t>(Index) - 1];
  switch (c) {
    case 'b': ++Index; return 8;
    case 'r': ++Index; return 13;
    case 'n': ++Index; return 10;
    case 't': ++Index; return 9;
    case 'x': {
      ++Index;
      TRECode v = 0;
      int digits = 0;
      // Takes as many digits as it can, up to four, so a two-byte character can be written as one
      // code: \x82A0 is 0x82A0. The greed matters for what follows: \x41b is the single code
      // 0x41B, not "A" followed by "b".
      while (digits < 4 && Index <= size) {
        const int h = HexValue(Str[static_cast<std::size_t>(Index) - 1]);
        if (h < 0) break;
        v = v * 16 + static_cast<TRECode>(h);
        ++digits;
        ++Index;
      }
      if (digits == 0) throw ERegExpParser(kMsgHex, escapePos);
      return v;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    TRECode v = 0;
    int digits = 0;
    while (digits < 6 && Index <= size) {
      const char d = Str[static_cast<std::size_t>(Index) - 1];
      if (d < '0' || d > '7') break;
      v = v * 8 + static_cast<TRECode>(d - '0');
      ++digits;
      ++Index;
    }
    // Six octal digits can exceed 16 bits: \177777 is 65535 and accepted, \200000 is 65536 and
    // rejected.
    if (v > 65535) throw ERegExpParser(kMsgOct, escapePos);
    return v;
  }
  // Any other character stands for itself, which is how "\*" or "\\" becomes plain. Going through
  // ReadChar keeps a two-byte character after the backslash whole.
  return ReadChar();
}

// Reads the next token outside brackets. TokenStart and TokenEnd delimit it as a half-open range
// of 1-based positions, which the preprocessor uses to copy source text. Code is set only for Char
// tokens. At the end of the string it returns End without moving, so it can be called again.
REToken TREScanner::GetToken() {
  TokenStart = Index;
  Escaped = false;
  const int size = static_cast<int>(Str.size());
  if (Index > size) {
    Token = REToken::End;
    TokenEnd = Index;
    return Token;
  }
  const char c = Str[static_cast<std::size_t>(Index) - 1];
  switch (c) {
    case '|': Token = REToken::Union; ++Index; break;
    case '(': Token = REToken::LPar; ++Index; break;
    case ')': Token = REToken::RPar; ++Index; break;
    case '*': Token = REToken::Star; ++Index; break;
    case '+': Token = REToken::Plus; ++Index; break;
    case '?': Token = REToken::QMark; ++Index; break;
    case ']': Token = REToken::RBra; ++Index; break;
    case '.': Token = REToken::Dot; ++Index; break;
    case '^': Token = REToken::LHead; ++Index; break;
    case '$': Token = REToken::LTail; ++Index; break;
    // Only the opening "[" or "[^" is consumed here. The caller must read the members with
    // GetClassToken until RBra, since GetToken would treat characters such as "*" or "." inside
    // the brackets as operators.
    case '[':
      ++Index;
      if (Index > size) throw ERegExpParser(kMsgBracket, Index);
      if (Str[static_cast<std::size_t>(Index) - 1] == '^') {
        ++Index;
        Token = REToken::NegCharClass;
      } else {
        Token = REToken::CharClass;
      }
      break;
    case '\\':
      ++Index;
      Code = ReadEscape();
      // Tells "\*" from a plain character of the same code; the preprocessor leaves escaped
      // characters out of dictionary matching.
      Escaped = true;
      Token = REToken::Char;
      break;
    default:
      Code = ReadChar();
      Token = REToken::Char;
      break;
  }
  TokenEnd = Index;
  return Token;
}

// Reads one member of a bracketed class. Only "]" and the backslash are special here; "^", "-" and
// the operators come back as Char, and CharClass decides whether a "-" forms a range. Reaching the
// end of the string means the closing bracket is missing.
REToken TREScanner::GetClassToken() {
  TokenStart = Index;
  Escaped = false;
  if (Index > static_cast<int>(Str.size())) throw ERegExpParser(kMsgBracket, Index);
  const char c = Str[static_cast<std::size_t>(Index) - 1];
  if (c == ']') {
    ++Index;
    Token = REToken::RBra;
  } else if (c == '\\') {
    ++Index;
    Code = ReadEscape();
    Escaped = true;
    Token = REToken::Char;
  } else {
    Code = ReadChar();
    Token = REToken::Char;
  }
  TokenEnd = Index;
  return Token;
}

// Looks ahead without consuming. In "[a-z]" the dash after "a" makes a range; in "[a-]" it stands
// before "]" and is an ordinary member. A dash that ends the string also returns true, so that the
// following GetClassToken raises the missing-bracket error.
bool TREScanner::AtRangeDash() const {
  const auto size = static_cast<int>(Str.size());
  if (Index > size || Str[static_cast<std::size_t>(Index) - 1] != '-') return false;
  return Index + 1 > size || Str[static_cast<std::size_t>(Index)] != ']';
}

// ---------------------------------------------------------------------------------------------------------
// Parse tree

int TREParseTree::MakeLeaf(TRECode lo, TRECode hi) {
  // Both bounds packed into one key, so equal ranges share one node. The parse result is therefore
  // a graph with shared nodes rather than a strict tree, and SplitRanges relies on this when it
  // rewrites a leaf in place.
  const std::uint64_t key = (static_cast<std::uint64_t>(lo) << 32) | hi;
  auto it = LeafIndex.find(key);
  if (it != LeafIndex.end()) return it->second;
  Nodes.push_back({Kind::Range, lo, hi});
  const int index = static_cast<int>(Nodes.size()) - 1;
  LeafIndex.emplace(key, index);
  return index;
}

// Makes a node with no range and no children; the parser uses it for Empty as well as for the two
// anchors. These nodes are not shared.
int TREParseTree::MakeAnchor(Kind kind) {
  Nodes.push_back({kind});
  return static_cast<int>(Nodes.size()) - 1;
}

int TREParseTree::MakeInternal(Kind kind, int left, int right) {
  // A negative index means a missing child. Star has only a left child, so right is checked just
  // for Concat and Union.
  if (left < 0 || ((kind == Kind::Concat || kind == Kind::Union) && right < 0)) throw Exception(kMsgFatal);
  Nodes.push_back({kind, 0, 0, left, right});
  return static_cast<int>(Nodes.size()) - 1;
}

// Cuts the leaves so that any two ranges are either equal or disjoint. For "[a-c]|b" the leaves
// are 97-99 and 98-98 and the cuts are 97, 98, 99 and 100; the first leaf becomes a union of 97,
// 98 and 99, and its middle piece is the very node already used for "b". It must run after
// parsing, when all leaves are known.
void TREParseTree::SplitRanges() {
  std::vector<int> leaves;
  bool anchors = false;
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    if (Nodes[i].kind == Kind::Range) leaves.push_back(static_cast<int>(i));
    if (Nodes[i].kind == Kind::LHead || Nodes[i].kind == Kind::LTail) anchors = true;
  }
  std::vector<TRECode> cuts;
  for (int l : leaves) {
    cuts.push_back(Nodes[static_cast<std::size_t>(l)].lo);
    // A cut marks the first code of a new piece, so the upper bound contributes hi + 1.
    cuts.push_back(Nodes[static_cast<std::size_t>(l)].hi + 1);
  }
  if (anchors) {
    // An anchor away from the ends of the expression becomes the plain character "^" or "$"; keep those
    // codes apart too, so that every range the automaton sees is disjoint from every other.
    for (TRECode c : {TRECode('^'), TRECode('^' + 1), TRECode('$'), TRECode('$' + 1)}) cuts.push_back(c);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  for (int l : leaves) {
    // The bounds are copied because MakeLeaf and MakeInternal append to Nodes, which can move its
    // elements. For the same reason the nodes are addressed by index throughout.
    const TRECode lo = Nodes[static_cast<std::size_t>(l)].lo;
    const TRECode hi = Nodes[static_cast<std::size_t>(l)].hi;
    auto it = std::upper_bound(cuts.begin(), cuts.end(), lo);
    if (it == cuts.end() || *it > hi) continue;  // no cut inside: one piece
    std::vector<int> pieces;
    TRECode start = lo;
    for (; it != cuts.end() && *it <= hi; ++it) {
      pieces.push_back(MakeLeaf(start, *it - 1));
      start = *it;
    }
    pieces.push_back(MakeLeaf(start, hi));
    int u = pieces[0];
    // Joins all pieces but the last. With two pieces the loop does nothing and u stays the first
    // one; with three, u becomes the union of the first two.
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) u = MakeInternal(Kind::Union, u, pieces[i]);
    // The leaf itself becomes the last union, so every place that shares it sees the pieces.
    LeafIndex.erase((static_cast<std::uint64_t>(lo) << 32) | hi);
    Nodes[static_cast<std::size_t>(l)] = {Kind::Union, 0, 0, u, pieces.back()};
  }
}

// ---------------------------------------------------------------------------------------------------------
// Parser

TREParser::TREParser(const AnsiString& expression) : Scanner(expression) {}

// Reads one token ahead before parsing; each parse method expects the current token to be the
// first of its part and leaves the one after it current. Term stops only at "|", ")" or the end,
// so a token left over here is a ")" without its "(".
void TREParser::Run() {
  Scanner.GetToken();
  Tree.Root = Expression();
  if (Scanner.Token != REToken::End) throw ERegExpParser(kMsgExtra, Scanner.TokenStart);
  Tree.SplitRanges();
}

int TREParser::Expression() {
  int n = Term();
  while (Scanner.Token == REToken::Union) {
    Scanner.GetToken();
    const int r = Term();
    n = Tree.MakeInternal(TREParseTree::Kind::Union, n, r);
  }
  return n;
}

// A sequence of factors, joined from the left. An empty sequence, as in "", "()" or the right side
// of "a|", becomes an Empty node and so matches the empty string.
int TREParser::Term() {
  auto ends = [this] {
    return Scanner.Token == REToken::Union || Scanner.Token == REToken::RPar || Scanner.Token == REToken::End;
  };
  if (ends()) return Tree.MakeAnchor(TREParseTree::Kind::Empty);
  int n = Factor();
  while (!ends()) {
    const int r = Factor();
    n = Tree.MakeInternal(TREParseTree::Kind::Concat, n, r);
  }
  return n;
}

// Accepts at most one repetition operator after a primary. In "a**" the second star starts a new
// factor, which Primary rejects.
int TREParser::Factor() {
  const int p = Primary();
  switch (Scanner.Token) {
    case REToken::Star:
      Scanner.GetToken();
      return Tree.MakeInternal(TREParseTree::Kind::Star, p);
    case REToken::Plus:
      Scanner.GetToken();
      // "p+" is built as p followed by p*, with both places pointing at the same node. Generate
      // visits it once for each use, so each use gets its own transitions.
      return Tree.MakeInternal(TREParseTree::Kind::Concat, p, Tree.MakeInternal(TREParseTree::Kind::Star, p));
    case REToken::QMark:
      Scanner.GetToken();
      return Tree.MakeInternal(TREParseTree::Kind::Union, p, Tree.MakeAnchor(TREParseTree::Kind::Empty));
    default:
      return p;
  }
}

// Each case leaves the last token of its construct current (the character, ")" or "]"), and the
// GetToken at the end steps past it. A new case has to keep to this.
int TREParser::Primary() {
  int n = -1;
  switch (Scanner.Token) {
    case REToken::Char:
      n = Tree.MakeLeaf(Scanner.Code, Scanner.Code);
      break;
    case REToken::LPar:
      // Depth goes down only on success; an error abandons the whole parser, so the count needs no
      // unwinding.
      if (++Depth > kMaxNesting) throw ERegExpParser(kMsgComplex, 1);
      Scanner.GetToken();
      n = Expression();
      if (Scanner.Token != REToken::RPar) throw ERegExpParser(kMsgRPar, Scanner.TokenStart);
      --Depth;
      break;
    case REToken::CharClass:
    case REToken::NegCharClass:
      n = CharClass(Scanner.Token == REToken::NegCharClass);
      break;
    case REToken::Dot:
      n = UnionOfRanges({std::begin(kDotRanges), std::end(kDotRanges)});
      break;
    case REToken::LHead:
      n = Tree.MakeAnchor(TREParseTree::Kind::LHead);
      break;
    case REToken::LTail:
      n = Tree.MakeAnchor(TREParseTree::Kind::LTail);
      break;
    default:
      throw ERegExpParser(kMsgOperator, Scanner.TokenStart);
  }
  Scanner.GetToken();
  return n;
}

// Called with "[" or "[^" already consumed; returns with "]" as the current token. A class without
// members is an error, as is a range whose upper code is below its lower one.
int TREParser::CharClass(bool negated) {
  std::vector<std::pair<TRECode, TRECode>> ranges;
  while (Scanner.GetClassToken() != REToken::RBra) {
    const TRECode lo = Scanner.Code;
    const int loPos = Scanner.TokenStart;
    if (Scanner.AtRangeDash()) {
      Scanner.SkipByte();
      Scanner.GetClassToken();  // never "]": AtRangeDash excludes "-]"
      if (Scanner.Code < lo) throw ERegExpParser(kMsgRange, loPos);
      ranges.emplace_back(lo, Scanner.Code);
    } else {
      ranges.emplace_back(lo, lo);
    }
  }
  if (ranges.empty()) throw ERegExpParser(kMsgEmptyClass, Scanner.TokenStart);
  if (!negated) return UnionOfRanges(ranges);
  // "." less the listed ranges.
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<TRECode, TRECode>> rest;
  // Walks the sorted ranges, with from as the first code not yet dealt with. For "[^a-c]" the last
  // dot range, 0x000E-0xFCFC, leaves 0x000E-0x0060 and 0x0064-0xFCFC. The max keeps from in place
  // when a later range lies inside an earlier one. Starting from the dot ranges means that a
  // negated class never matches CR or LF.
  for (auto [dlo, dhi] : kDotRanges) {
    TRECode from = dlo;
    for (auto [lo, hi] : ranges) {
      if (hi < from || lo > dhi) continue;
      if (lo > from) rest.emplace_back(from, lo - 1);
      from = std::max(from, hi + 1);
    }
    if (from <= dhi) rest.emplace_back(from, dhi);
  }
  // Nothing left: NUL, which never matches because it ends the text.
  if (rest.empty()) rest.emplace_back(0, 0);
  return UnionOfRanges(rest);
}

// Needs at least one range. Overlaps are allowed, since SplitRanges separates them later.
int TREParser::UnionOfRanges(const std::vector<std::pair<TRECode, TRECode>>& ranges) {
  int n = Tree.MakeLeaf(ranges[0].first, ranges[0].second);
  for (std::size_t i = 1; i < ranges.size(); ++i)
    n = Tree.MakeInternal(TREParseTree::Kind::Union, n, Tree.MakeLeaf(ranges[i].first, ranges[i].second));
  return n;
}

// ---------------------------------------------------------------------------------------------------------
// NFA

TRE_NFA::TRE_NFA(const TREParseTree& tree) {
  // Initial is created first and so is state 0. No transition ever enters Initial and none leaves
  // Final, because Star loops over states of its own; Generate depends on this to recognise
  // anchors at the ends.
  Initial = NewState();
  Final = NewState();
  Generate(tree, tree.Root, Initial, Final);
}

int TRE_NFA::NewState() {
  States.emplace_back();
  return static_cast<int>(States.size()) - 1;
}

// Turns each node into transitions leading from one given state to another. A concatenation puts a
// new state between its halves, a union runs both sides between the same two states, and shared
// nodes are simply expanded again wherever they occur.
void TRE_NFA::Generate(const TREParseTree& tree, int root, int rootFrom, int rootTo) {
  using K = TREParseTree::Kind;
  struct Work {
    int node, from, to;
  };
  // An explicit stack: a long concatenation is a deep tree.
  std::vector<Work> stack{{root, rootFrom, rootTo}};
  while (!stack.empty()) {
    const Work w = stack.back();
    stack.pop_back();
    const auto& n = tree.Nodes[static_cast<std::size_t>(w.node)];
    auto& out = States[static_cast<std::size_t>(w.from)];
    switch (n.kind) {
      case K::Range:
        out.push_back({TransKind::Range, n.lo, n.hi, w.to});
        break;
      case K::LHead:
        // "^" is a line head only when it leaves the initial state, as in "^a" or "a|^b". In "a^b"
        // it starts from a middle state and becomes the plain character.
        if (w.from == Initial) {
          out.push_back({TransKind::LineHead, CONST_BOL, CONST_BOL, w.to});
          LineHeadFlag = true;
        } else {
          out.push_back({TransKind::Range, '^', '^', w.to});
        }
        break;
      case K::LTail:
        // The mirror of the line head: "$" is a line tail only when it leads to the final state,
        // so in "a$b" it matches a dollar sign.
        if (w.to == Final) {
          out.push_back({TransKind::LineTail, CONST_EOL, CONST_EOL, w.to});
          LineTailFlag = true;
        } else {
          out.push_back({TransKind::Range, '$', '$', w.to});
        }
        break;
      case K::Empty:
        out.push_back({TransKind::Empty, CONST_EMPTY, CONST_EMPTY, w.to});
        break;
      case K::Concat: {
        const int mid = NewState();
        stack.push_back({n.right, mid, w.to});
        stack.push_back({n.left, w.from, mid});
        break;
      }
      case K::Union:
        stack.push_back({n.right, w.from, w.to});
        stack.push_back({n.left, w.from, w.to});
        break;
      case K::Star: {
        const int s1 = NewState();
        const int s2 = NewState();
        // Looked up again because NewState may have moved the elements of States, which leaves out
        // unusable here. The loop runs s1, operand, s2 and back to s1, while s1 also leads on to
        // w.to; so zero passes go from the start through s1 straight to w.to.
        auto& from = States[static_cast<std::size_t>(w.from)];
        from.push_back({TransKind::Empty, CONST_EMPTY, CONST_EMPTY, s1});
        States[static_cast<std::size_t>(s2)].push_back({TransKind::Empty, CONST_EMPTY, CONST_EMPTY, s1});
        States[static_cast<std::size_t>(s1)].push_back({TransKind::Empty, CONST_EMPTY, CONST_EMPTY, w.to});
        stack.push_back({n.left, s1, s2});
        break;
      }
      default:
        throw Exception("This cannot happen in TRE_NFA.GenerateStateList");
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// DFA

bool TRE_NFAStateSet::Empty() const {
  return std::all_of(Bits.begin(), Bits.end(), [](char c) { return c == 0; });
}

// Subset construction: each DFA state stands for the set of NFA states reachable by the same
// input. States serves as its own work list, since stateOf appends new sets while the loop below
// walks towards the end. The initial set is always state 0, which the matching code relies on.
TRE_DFA::TRE_DFA(const TRE_NFA& nfa) : LineHeadFlag(nfa.LineHeadFlag), LineTailFlag(nfa.LineTailFlag) {
  const int n = static_cast<int>(nfa.States.size());
  std::unordered_map<std::string, int> index;
  std::vector<std::vector<int>> members;  // NFA states of each DFA state not yet processed

  // The empty-transition closure of seeds: the DFA state holding it, made when new.
  auto stateOf = [&](const std::vector<int>& seeds) {
    TRE_NFAStateSet set(n);
    std::vector<int> stack;
    std::vector<int> list;
    for (int s : seeds) {
      if (!set.Has(s)) {
        set.Include(s);
        stack.push_back(s);
      }
    }
    while (!stack.empty()) {
      const int s = stack.back();
      stack.pop_back();
      list.push_back(s);
      for (const auto& t : nfa.States[static_cast<std::size_t>(s)]) {
        if (t.kind == TRE_NFA::TransKind::Empty && !set.Has(t.to)) {
          set.Include(t.to);
          stack.push_back(t.to);
        }
      }
    }
    // The set's bits are the key, so the same set reached by another route, in whatever order,
    // yields the existing state. That lets loops close and the construction end.
    auto it = index.find(set.Bits);
    if (it != index.end()) return it->second;
    // Bounds the growth, since the number of sets can rise exponentially with the size of the
    // expression. The NFA's size is added to the limit, so a long but simple expression still
    // fits. The error is reported at position 1 as it belongs to no single place.
    if (static_cast<int>(States.size()) >= RE_MaxDFAStates + n) throw ERegExpParser(kMsgComplex, 1);
    State st;
    st.Accepting = set.Has(nfa.Final);
    // The line-tail transition is not followed as input; the state only remembers that the match
    // may end here if the line ends too, which LongestMatch tests.
    for (int s : list) {
      for (const auto& t : nfa.States[static_cast<std::size_t>(s)])
        if (t.kind == TRE_NFA::TransKind::LineTail) st.LineTail = true;
    }
    States.push_back(std::move(st));
    members.push_back(std::move(list));
    const int id = static_cast<int>(States.size()) - 1;
    index.emplace(std::move(set.Bits), id);
    return id;
  };

  stateOf({nfa.Initial});
  for (std::size_t current = 0; current < States.size(); ++current) {
    // Moved out before any call of stateOf, which appends to members and could invalidate a
    // reference into it.
    std::vector<int> list = std::move(members[current]);
    // Gather the range transitions; cut them into elementary intervals (they are already disjoint or
    // equal after range splitting, so each usually is one interval).
    std::vector<TRE_NFA::Trans> trans;
    std::vector<int> headTargets;
    for (int s : list) {
      for (const auto& t : nfa.States[static_cast<std::size_t>(s)]) {
        if (t.kind == TRE_NFA::TransKind::Range) trans.push_back(t);
        else if (t.kind == TRE_NFA::TransKind::LineHead) headTargets.push_back(t.to);
      }
    }
    // Line-head transitions start only at the NFA's initial state, so only state 0 gets a
    // LineHeadTarget. It leads to a separate state that AnchoredMatch enters without consuming a
    // character.
    if (!headTargets.empty()) {
      // stateOf may grow States, so its result is taken before States[current] is addressed. The
      // range transitions are likewise gathered in a local list and stored last.
      const int target = stateOf(headTargets);
      States[current].LineHeadTarget = target;
    }
    if (trans.empty()) continue;
    std::vector<TRECode> cuts;
    for (const auto& t : trans) {
      cuts.push_back(t.lo);
      cuts.push_back(t.hi + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // targets[i] belongs to the codes from cuts[i] up to cuts[i + 1] - 1; the last cut only closes
    // the interval before it. A target may be listed twice, which stateOf ignores.
    std::vector<std::vector<int>> targets(cuts.size());
    for (const auto& t : trans) {
      auto i = static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), t.lo) - cuts.begin());
      for (; i + 1 < cuts.size() && cuts[i] <= t.hi; ++i) targets[i].push_back(t.to);
    }
    std::vector<Trans> result;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      if (targets[i].empty()) continue;
      const int to = stateOf(targets[i]);
      const TRECode lo = cuts[i], hi = cuts[i + 1] - 1;
      // Joins neighbouring intervals with the same target again. In "[a-c]|b" the pieces 97, 98
      // and 99 all lead to the same state and end up as the single transition 97-99.
      if (!result.empty() && result.back().to == to && result.back().hi + 1 == lo) {
        result.back().hi = hi;
      } else {
        result.push_back({lo, hi, to});
      }
    }
    States[current].Transitions = std::move(result);
  }
}

// Finds the last transition whose lo is not above code, then checks its hi. This needs the list
// sorted and free of overlaps, as the constructor builds it. Returns -1 when the state has no way
// on for this code.
int TRE_DFA::Next(int state, TRECode code) const noexcept {
  const auto& list = States[static_cast<std::size_t>(state)].Transitions;
  auto it = std::upper_bound(list.begin(), list.end(), code, [](TRECode c, const Trans& t) { return c < t.lo; });
  if (it == list.begin()) return -1;
  --it;
  return code <= it->hi ? it->to : -1;
}

std::unique_ptr<TRE_DFA> RECompile(const AnsiString& expression) {
  TREParser parser(expression);
  parser.Run();
  const TRE_NFA nfa(parser.Tree);
  return std::make_unique<TRE_DFA>(nfa);
}

// ---------------------------------------------------------------------------------------------------------
// Fuzzy dictionary and preprocessor

const TREDictionary& REFuzzyCharDic() {
  static const TREDictionary dic = [] {
    TREDictionary d;
    std::vector<AnsiString> group;
    for (std::size_t i = 0; i < FuzzyCharDicDataCount; ++i) {
      // A null pointer closes a group. A group is stored only when its null is reached, so the
      // last one in the table needs it as well.
      if (FuzzyCharDicData[i] == nullptr) {
        d.push_back(std::move(group));
        group.clear();
      } else {
        group.emplace_back(FuzzyCharDicData[i]);
      }
    }
    return d;
  }();
  return dic;
}

AnsiString TREPreProcessor::Run(const AnsiString& expression) {
  // Positions count from 1, so entry 0 is a filler, and the extra entry at the end stands for the
  // position just past the expression, where errors about missing text are reported. It starts as
  // the identity map.
  PositionMap.assign(expression.size() + 2, 0);
  for (std::size_t i = 0; i < PositionMap.size(); ++i) PositionMap[i] = static_cast<int>(i);
  AnsiString result = expression;
  // Synonyms go first, so the fuzzy pass also widens the characters of the synonyms just inserted.
  // Each pass updates the same map, which thus always leads back to the original expression.
  if (UseSynonymDic && !SynonymDic.empty()) result = Rewrite(result, SynonymDic, PositionMap);
  if (UseFuzzyCharDic && !FuzzyCharDic.empty()) result = Rewrite(result, FuzzyCharDic, PositionMap);
  return result;
}

// Replaces each dictionary entry found among the plain characters by a parenthesised choice of its
// whole group, and rebuilds map to match. With the group {ab, c}, "xab" becomes "x(ab|c)":
// position 1 maps to 1, positions 2 to 7 map to 2, and the end position 8 maps to 4.
AnsiString TREPreProcessor::Rewrite(const AnsiString& expression, const std::vector<const TREDictionary*>& dics,
                                    std::vector<int>& map) {
  struct Prepared {
    std::vector<std::vector<AnsiString>> entries;  // each entry cut into characters
    AnsiString replacement;                        // "(" entry | entry ... ")"
  };
  std::vector<Prepared> groups;
  for (const TREDictionary* dic : dics) {
    for (const auto& group : *dic) {
      Prepared p;
      p.replacement = "(";
      for (std::size_t e = 0; e < group.size(); ++e) {
        if (e > 0) p.replacement += '|';
        p.entries.push_back(SplitChars(group[e]));
        // Escape per character: a trail byte 0x5C or 0x7C is part of its character, not a metacharacter.
        for (const AnsiString& ch : p.entries.back()) {
          if (ch.size() == 1 && AnsiString("^(|)+*?.[]$\\").find(ch[0]) != AnsiString::npos) p.replacement += '\\';
          p.replacement += ch;
        }
      }
      p.replacement += ')';
      groups.push_back(std::move(p));
    }
  }

  AnsiString out;
  std::vector<int> newMap{0};
  auto copy = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      out += expression[static_cast<std::size_t>(i) - 1];
      newMap.push_back(map[static_cast<std::size_t>(i)]);
    }
  };
  // One plain character of the current run: its half-open range of positions and its bytes,
  // compared whole so that a match cannot start at a trail byte.
  struct RunChar {
    int start, end;
    AnsiString text;
  };
  std::vector<RunChar> run;
  // Rewrites the collected run from left to right. The first entry that fits wins, in order of
  // dictionary, group and entry, not the longest one, so the order of the dictionaries affects the
  // result. Unmatched characters are copied as written.
  auto flush = [&] {
    for (std::size_t i = 0; i < run.size();) {
      const Prepared* hit = nullptr;
      std::size_t length = 0;
      for (const auto& g : groups) {
        for (const auto& entry : g.entries) {
          if (entry.empty() || entry.size() > run.size() - i) continue;
          bool same = true;
          for (std::size_t k = 0; k < entry.size() && same; ++k) same = entry[k] == run[i + k].text;
          if (same) {
            hit = &g;
            length = entry.size();
            break;
          }
        }
        if (hit) break;
      }
      if (hit) {
        out += hit->replacement;
        // Every byte of the replacement maps to the start of the text it replaces; going through
        // the old map combines this pass with an earlier one.
        newMap.insert(newMap.end(), hit->replacement.size(), map[static_cast<std::size_t>(run[i].start)]);
        i += length;
      } else {
        copy(run[i].start, run[i].end);
        ++i;
      }
    }
    run.clear();
  };

  TREScanner scanner(expression);
  while (scanner.GetToken() != REToken::End) {
    if (scanner.Token == REToken::Char && !scanner.Escaped) {
      run.push_back({scanner.TokenStart, scanner.TokenEnd,
                     expression.substr(static_cast<std::size_t>(scanner.TokenStart) - 1,
                                       static_cast<std::size_t>(scanner.TokenEnd - scanner.TokenStart))});
      continue;
    }
    // An operator, a class or an escaped character ends the run. The run has to be written out
    // before the token is copied, or the output would be out of order.
    flush();
    if (scanner.Token == REToken::CharClass || scanner.Token == REToken::NegCharClass) {
      const int start = scanner.TokenStart;
      // The class is read to its end and copied unchanged, because an inserted "(a|b)" would only
      // add literal members to it.
      while (scanner.GetClassToken() != REToken::RBra) {
      }
      copy(start, scanner.Index);
    } else {
      copy(scanner.TokenStart, scanner.TokenEnd);
    }
  }
  flush();
  newMap.push_back(map[expression.size() + 1]);
  map = std::move(newMap);
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Cache and current expression

TRegularExpression::TRegularExpression() {
  // Entry 0 holds the empty expression for good; SetRegExp falls back to it, so Current always
  // points at a usable automaton.
  Cache.push_back({AnsiString(), RECompile(AnsiString())});
  Current = Cache[0].dfa.get();
}

void TRegularExpression::SetRegExp(const AnsiString& value) {
  // A copy, so the text survives changes to FRegExp even if value refers to that member.
  const AnsiString expression = value;
  try {
    // The cache is keyed by the preprocessed text, so the same expression with a dictionary
    // switched on or off finds its own automaton.
    const AnsiString key = PreProcessor.Run(expression);
    for (const auto& e : Cache) {
      if (e.key == key) {
        Current = e.dfa.get();
        FRegExp = expression;
        return;
      }
    }
    std::unique_ptr<TRE_DFA> dfa;
    try {
      dfa = RECompile(key);
    } catch (ERegExpParser& e) {
      // Report the position in the expression as written, not in its widened form.
      if (e.ErrorPos >= 1 && static_cast<std::size_t>(e.ErrorPos) < PreProcessor.PositionMap.size())
        e.ErrorPos = PreProcessor.PositionMap[static_cast<std::size_t>(e.ErrorPos)];
      throw;
    }
    // Only a compiled expression enters the cache, so a failed one is compiled (and fails) again.
    if (static_cast<int>(Cache.size()) >= CacheCapacity) Cache.pop_back();
    Cache.insert(Cache.begin() + 1, Entry{key, std::move(dfa)});
    Current = Cache[1].dfa.get();
    FRegExp = expression;
  } catch (...) {
    // On failure the object holds the empty expression, not the previous one, and the error goes
    // on to the caller.
    Current = Cache[0].dfa.get();
    FRegExp.clear();
    throw;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Matching

const char* TMatchCORE::LongestMatch(int state, const char* p) const {
  const TRE_DFA& dfa = DFA();
  const unsigned char separator = LineSeparator == mcls_CRLF ? '\r' : '\n';
  const char* last = dfa.States[static_cast<std::size_t>(state)].Accepting ? p : nullptr;
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  while (*q != 0) {
    int len = 0;
    const TRECode code = ReadTextChar(q, len);
    const int next = dfa.Next(state, code);
    if (next < 0) break;
    state = next;
    q += len;
    if (dfa.States[static_cast<std::size_t>(state)].Accepting) last = reinterpret_cast<const char*>(q);
  }
  // The line tail is tested where the scan stopped, at the end of the text or at the separator,
  // which is not made part of the match. With CRLF lines the separator is the CR, so "a$" on "a",
  // CR, LF ends before the CR. As q is never before last, this match is the longest.
  if ((*q == 0 || *q == separator) && dfa.States[static_cast<std::size_t>(state)].LineTail)
    last = reinterpret_cast<const char*>(q);
  return last;
}

// Match at a position known to be the start of a line. The branches behind "^" are tried through
// the line-head state and the others from state 0, and the longer match wins. Null is returned
// when the line-head branch fails, even if another would match; both callers then try state 0 at
// the same position themselves.
const char* TMatchCORE::AnchoredMatch(const char* p) const {
  const TRE_DFA& dfa = DFA();
  if (!dfa.LineHeadFlag) return LongestMatch(0, p);
  const int head = dfa.States[0].LineHeadTarget;
  if (head < 0) return LongestMatch(0, p);
  const char* e1 = LongestMatch(head, p);
  if (e1 == nullptr) return nullptr;
  const char* e2 = LongestMatch(0, p);
  return (e2 != nullptr && e2 >= e1) ? e2 : e1;
}

// Leftmost, then longest match, without regard to line heads; used for expressions with no active
// anchor. The search steps by whole characters, so a match never starts at a trail byte. Both
// pointers are null when nothing matches.
bool TMatchCORE::MatchStd(const char* text, const char*& start, const char*& end) const {
  start = end = nullptr;
  if (*text == 0) {
    if (!DFA().States[0].Accepting) return false;
    start = end = text;
    return true;
  }
  for (const char* p = text; *p != 0;) {
    if (const char* e = LongestMatch(0, p)) {
      start = p;
      end = e;
      return true;
    }
    int len = 0;
    (void)ReadTextChar(reinterpret_cast<const unsigned char*>(p), len);
    p += len;
  }
  return false;
}

// Treats text as the start of a line, so the caller must pass a pointer where that holds. If the
// line-head attempt fails, the search starts over from the same place with MatchEx.
bool TMatchCORE::MatchAnchoredFirst(const char* text, const char*& start, const char*& end) const {
  if (const char* e = AnchoredMatch(text)) {
    start = text;
    end = e;
    return true;
  }
  return MatchEx(text, start, end);
}

bool TMatchCORE::MatchEx(const char* text, const char*& start, const char*& end) const {
  start = end = nullptr;
  const TRE_DFA& dfa = DFA();
  const char* p = text;
  while (*p != 0) {
    if (const char* e = LongestMatch(0, p)) {
      start = p;
      end = e;
      return true;
    }
    // The position after an LF is a line head. It is tried only once no match starts at the LF
    // itself, which keeps the leftmost match first.
    if (*p == '\n' && dfa.LineHeadFlag) {
      if (const char* e = AnchoredMatch(p + 1)) {
        start = p + 1;
        end = e;
        return true;
      }
    }
    int len = 0;
    (void)ReadTextChar(reinterpret_cast<const unsigned char*>(p), len);
    p += len;
  }
  // An expression that matches the empty string matches it at the end too (an empty text included,
  // where a failed line-head match would otherwise hide the unanchored branches).
  if (dfa.States[0].Accepting || (dfa.LineTailFlag && dfa.States[0].LineTail)) {
    start = end = p;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// TAWKStr

TAWKStr::TAWKStr() { PreProcessor.FuzzyCharDic.push_back(&REFuzzyCharDic()); }

void TAWKStr::SetRegExp(const AnsiString& value) {
  try {
    TMatchCORE::SetRegExp(value);
  } catch (...) {
    // After a failure the empty expression is in force, and it has no anchors.
    Anchored = false;
    throw;
  }
  Anchored = DFA().LineHeadFlag || DFA().LineTailFlag;
}

void TAWKStr::SetUseFuzzyCharDic(bool value) {
  PreProcessor.UseFuzzyCharDic = value;
  // The switch changes the preprocessed form, so the expression has to be set again to take
  // effect. If the widened form does not compile, the exception leaves the switch changed and the
  // expression empty.
  SetRegExp(AnsiString(GetRegExp()));
}

void TAWKStr::SetUseSynonymDic(bool value) {
  PreProcessor.UseSynonymDic = value;
  SetRegExp(AnsiString(GetRegExp()));
}

// The anchored search is needed only when the automaton has an active "^" or "$". An expression
// such as "a^b", whose anchor became a plain character, takes the simpler path.
bool TAWKStr::Match(const char* text, const char*& start, const char*& end) const {
  return Anchored ? MatchAnchoredFirst(text, start, end) : MatchStd(text, start, end);
}
