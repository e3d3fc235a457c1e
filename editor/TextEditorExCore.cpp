// The extended editor without its window: search options, the hit list of a line, find next and previous,
// bracket pairs, the control's own chunked search, and dropped-file lists.
#include "editor/TextEditorExCore.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "editor/HTSearch.h"
#include "editor/TextEditorBase.h"
#include "platform/core/CodePage.h"

namespace {

// Finds text, matching brackets and dropped file names over CP932 rows, where a logical line may
// be wrapped over several screen rows. There are two search paths. The class path folds and
// compiles the find string lazily in PrepareSearch, joins the rows of a line and lists its hits,
// and keeps the lists of visited lines until the string or options change. SearchRows instead
// joins rows into byte chunks and keeps no state. The free functions at the end take the origin
// from the editor's selection or caret, run one of the paths and select the hit. Hit positions are
// 1-based bytes, while offsets and indexes are 0-based.
constexpr std::size_t kMaxKeptHitLists = 8192;
constexpr std::size_t kChunkBytes = 8192;

// Full-width characters that break words.
const std::vector<bool>& FullWidthBreaks() {
  // A flag for each 16-bit code, built on first use, so a lookup is one index operation. The table
  // is indexed as lead byte << 8 | trail byte.
  static const std::vector<bool> set = [] {
    std::vector<bool> s(0x10000, false);
    const AnsiString chars = tv::Sjis(
        u8"　、。，．・：；？！゛゜´｀¨＾￣＿〇ー―‐／＼～∥｜…‥‘’“”（）〔〕［］｛｝〈〉《》「」『』【】＋－±×÷＝≠＜＞≦≧∞∴♂♀°′″℃￥＄￠￡％＃＆＊＠§☆★○●◎◇◆□■△▲▽");
    // Steps by two because the listed characters are double-byte in CP932: the bytes 0x81 0x41 set
    // entry 0x8141. A single-byte character added to the list would shift the pairs after it.
    for (std::size_t i = 0; i + 1 < chars.size(); i += 2)
      s[static_cast<std::size_t>(static_cast<unsigned char>(chars[i])) << 8 | static_cast<unsigned char>(chars[i + 1])] = true;
    return s;
  }();
  return set;
}

// The hyphen 0x2D is left out, so it counts as part of a word, while the underscore 0x5F lies
// inside 0x5B-0x60 and breaks one.
bool HalfWidthBreak(unsigned char b) {
  return b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x2C) || b == 0x2E || b == 0x2F ||
         (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) || (b >= 0x7B && b <= 0x7E) || b == 0xA1 ||
         b == 0xA4 || b == 0xA5;
}

// A lead byte with nothing after it counts as one byte, so stepping by this length cannot pass the
// end. The index must be inside the text and on a character start, since a trail byte can look
// like a lead byte.
std::size_t CharLen(std::string_view s, std::size_t i) {
  return IsLeadByte(s[i]) && i + 1 < s.size() ? 2 : 1;
}

std::int32_t RowLen(const TTextEditorScreenStrings& S, std::int32_t Row) {
  return static_cast<std::int32_t>(S.Get(Row).size());
}

// A wrapped row and the last row have no line end in the text, so they add nothing to offsets.
std::int32_t RowBreakLen(const TTextEditorScreenStrings& S, std::int32_t Row) {
  return S.ScreenRowAttribute(Row) == raCrLf ? 2 : 0;
}

struct TBracketPair {
  AnsiString Open, Close;
};

const std::vector<TBracketPair>& BracketPairs() {
  static const std::vector<TBracketPair> pairs = [] {
    const AnsiString open = tv::Sjis(u8"(<[{‘“（「『【＜≪");
    const AnsiString close = tv::Sjis(u8")>]}’”）」』】＞≫");
    std::vector<TBracketPair> v;
    // The opening character's length cuts both strings, so partners must stand at the same byte
    // position and have the same width.
    for (std::size_t i = 0; i < open.size();) {
      const std::size_t n = CharLen(open, i);
      v.push_back({open.substr(i, n), close.substr(i, n)});
      i += n;
    }
    return v;
  }();
  return pairs;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the text is folded, so the prefix has to be given in lower case.
bool StartsNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

// Whole-word applies to plain searches and fuzzy to expressions, so the switch that does not fit
// the mode is dropped. With soRegexp and soWholeWord both set, soRegexp stays.
TExSearchOptions NormalizeExSearchOptions(TExSearchOptions Value) noexcept {
  if (Value & soRegexp) return static_cast<TExSearchOptions>(Value & ~soWholeWord);
  return static_cast<TExSearchOptions>(Value & ~soFuzzy);
}

char CharClassAt(std::string_view S, std::size_t I) {
  if (I >= S.size()) return '0';
  const auto b = static_cast<unsigned char>(S[I]);
  if (IsLeadByte(b)) {
    if (I + 1 >= S.size()) return '0';
    const unsigned code = static_cast<unsigned>(b) << 8 | static_cast<unsigned char>(S[I + 1]);
    if (FullWidthBreaks()[code]) return '0';
    if (code >= 0x824F && code <= 0x829A) return '3';
    if (code >= 0x8340 && code <= 0x8396) return '4';
    if (code >= 0x829F && code <= 0x82F1) return '5';
    if (code >= 0x889F) return '6';
    return '0';
  }
  if (b == 0 || HalfWidthBreak(b)) return '0';
  if (b < 0x80) return '1';
  if (b >= 0xA1 && b <= 0xDF) return '2';
  return '0';
}

// Takes a 1-based byte position and walks from the start of the text, because a trail byte cannot
// be told from a single byte on its own. For a one-byte letter followed by a hiragana, position 3
// is the trail byte: the walk stops at index 1 and returns '5'.
char CharClass(const AnsiString& S, TBytePos I) {
  if (I < 1 || static_cast<std::size_t>(I) > S.size()) return '0';
  const auto target = static_cast<std::size_t>(I - 1);
  std::size_t i = 0;
  for (;;) {
    const std::size_t n = CharLen(S, i);
    if (i + n > target) break;
    i += n;
  }
  return CharClassAt(S, i);
}

// Searches bytes with memmem and then checks that the match starts on a character. Both cursors
// only move forward, so the character walk costs one pass over the text however many candidates
// turn up. Hits do not overlap: "aa" in "aaaa" gives positions 1 and 3.
void PlainHits(std::string_view Text, std::string_view Pattern, bool WholeWord, THitList& Hits) {
  Hits.clear();
  if (Pattern.empty() || Pattern.size() > Text.size()) return;
  const char* base = Text.data();
  const std::size_t len = Text.size();
  std::size_t cursor = 0;        // a character start, at or before the next candidate
  std::size_t before = 0;        // start of the character before cursor
  std::size_t from = 0;
  while (from + Pattern.size() <= len) {
    const void* f = ::memmem(base + from, len - from, Pattern.data(), Pattern.size());
    if (f == nullptr) break;
    const auto pos = static_cast<std::size_t>(static_cast<const char*>(f) - base);
    while (cursor < pos) {
      before = cursor;
      cursor += CharLen(Text, cursor);
    }
    // For the pattern 0x41 in the bytes 81 41 41, memmem first reports index 1, but the walk goes
    // from 0 to 2, so that match is a trail byte. The search resumes at 2 and finds the real
    // letter, stored as position 3.
    if (cursor != pos) {  // inside a double-byte character
      from = pos + 1;
      continue;
    }
    const std::size_t end = pos + Pattern.size();
    bool take = true;
    if (WholeWord) {
      // The last character of the match is found by walking from its start, since its final byte
      // may be a trail byte. Both edges must show a change of class, so "cat" is refused in "cats"
      // but taken in "cat-" only if the hyphen's class differs, which it does not.
      std::size_t last = pos;
      while (last + CharLen(Text, last) < end) last += CharLen(Text, last);
      const char first = CharClassAt(Text, pos);
      const char prev = pos == 0 ? '0' : CharClassAt(Text, before);
      take = first != prev && CharClassAt(Text, end) != CharClassAt(Text, last);
    }
    if (take) Hits.push_back({static_cast<std::int32_t>(pos + 1), static_cast<std::int32_t>(Pattern.size())});
    // A candidate refused by the whole-word test is skipped in full too, not retried one byte
    // later.
    from = end;
  }
}

// Collects the non-empty matches from left to right. Positions are measured from the start of the
// text, not from p, which moves on after each match.
std::int32_t TAWKStrEx::FillHitList(const AnsiString& Text, THitList& Hits) const {
  Hits.clear();
  const char* base = Text.c_str();
  const char* p = base;
  bool first = true;
  for (;;) {
    const char* s = nullptr;
    const char* e = nullptr;
    const bool found = first ? Match(p, s, e) : MatchEx(p, s, e);
    first = false;
    if (!found || s == nullptr) break;
    if (e > s) {
      Hits.push_back({static_cast<std::int32_t>(s - base + 1), static_cast<std::int32_t>(e - s)});
      p = e;
    } else {
      // An empty match is not recorded, but p must still advance or the same place would match
      // forever. It moves by a whole character so that the next attempt does not begin on a trail
      // byte, and the closing NUL ends the loop.
      if (*s == 0) break;
      p = s + (IsLeadByte(*s) && s[1] != 0 ? 2 : 1);
    }
  }
  return static_cast<std::int32_t>(Hits.size());
}

// Only marks the pattern as unprepared; compiling waits for the next search. The kept hit lists
// belong to the old string and are dropped at once. Returns false when nothing changed.
bool TTextEditorExCore::SetFindString(const AnsiString& Value) {
  if (Value == FFindString) return false;
  FFindString = Value;
  FPrepared = false;
  FHitCache.clear();
  return true;
}

bool TTextEditorExCore::SetExSearchOptions(TExSearchOptions Value) {
  if (Value == FOptions) return false;
  const TExSearchOptions v = NormalizeExSearchOptions(Value);
  if (v & soRegexp) {
    try {
      FMatcher.SetUseFuzzyCharDic((v & soFuzzy) != 0);
    } catch (const ERegExpParser&) {
      // The expression is compiled again, with the new switch, before the next search.
    }
  }
  // Compared after normalizing, so asking for soFuzzy without soRegexp when no option is set
  // reports no change.
  const bool changed = v != FOptions;
  FOptions = v;
  FPrepared = false;
  FHitCache.clear();
  return changed;
}

bool TTextEditorExCore::PrepareSearch() {
  if (FPrepared) return FPatternOk;
  // Set before the work, so an expression that fails to compile is remembered as bad through
  // FPatternOk and is not compiled again for each line.
  FPrepared = true;
  FPattern = FFindString;
  // Without soMatchCase the pattern is folded here and the text in ComputeHits. The hit positions
  // are then used on the unfolded rows, so folding has to keep byte lengths.
  if (!(FOptions & soMatchCase)) LowerCaseCP932(FPattern);
  FPatternOk = !FPattern.empty();
  if (FPatternOk && (FOptions & soRegexp)) {
    try {
      if (FMatcher.GetUseFuzzyCharDic() != ((FOptions & soFuzzy) != 0)) FMatcher.SetUseFuzzyCharDic((FOptions & soFuzzy) != 0);
      FMatcher.SetRegExp(FPattern);
    } catch (const ERegExpParser&) {
      FPatternOk = false;
    }
  }
  return FPatternOk;
}

// Takes the text by value because it may be folded and extended. An empty or bad pattern leaves
// the list empty. With an expression, a hit can include the two appended line-end bytes and so
// reach past the text of the rows.
void TTextEditorExCore::ComputeHits(AnsiString Text, bool LastLine, THitList& Hits) {
  Hits.clear();
  if (!PrepareSearch()) return;
  if (!(FOptions & soMatchCase)) LowerCaseCP932(Text);
  if (FOptions & soRegexp) {
    if (!LastLine) Text += "\r\n";  // so that an expression sees the line end
    FMatcher.FillHitList(Text, Hits);
  } else {
    PlainHits(Text, FPattern, (FOptions & soWholeWord) != 0, Hits);
  }
}

// Row may be any row of a wrapped line; the result is the text of the whole line without its line
// end. The first loop adds up the sizes so that the string is allocated once.
AnsiString TTextEditorExCore::LineText(const TTextEditorScreenStrings& S, std::int32_t Row) {
  AnsiString text;
  if (Row < 0 || Row >= S.Count()) return text;
  const std::int32_t first = S.LineStartRow(Row), last = S.LineEndRow(Row);
  std::size_t size = 0;
  for (std::int32_t r = first; r <= last; ++r) size += S.Get(r).size();
  text.reserve(size);
  for (std::int32_t r = first; r <= last; ++r) text += S.Get(r);
  return text;
}

// Turns an index in a row into an offset in its whole line. With two earlier rows of 10 bytes,
// index 3 in the third row becomes 23. A row out of range gives the index back unchanged.
std::int32_t TTextEditorExCore::LineOffset(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Index) {
  if (Row < 0 || Row >= S.Count()) return Index;
  std::int32_t offset = Index;
  for (std::int32_t r = S.LineStartRow(Row); r < Row; ++r) offset += RowLen(S, r);
  return offset;
}

// Lists are kept under the first row of the line, so the rows of a wrapped line share one. The key
// says nothing about the text, so a list goes stale when rows change. The reference holds until
// the cache is cleared, or, for a row out of range, until FScratch is used again.
const THitList& TTextEditorExCore::MakeHitList(const TTextEditorScreenStrings& S, std::int32_t Row) {
  if (Row < 0 || Row >= S.Count()) {
    FScratch.clear();
    return FScratch;
  }
  const std::int32_t first = S.LineStartRow(Row);
  if (auto it = FHitCache.find(first); it != FHitCache.end()) return it->second;
  // Emptying the whole cache at the limit bounds memory without tracking which lists are old. It
  // has to come before the new entry is made, since hits refers into the map.
  if (FHitCache.size() >= kMaxKeptHitLists) FHitCache.clear();
  THitList& hits = FHitCache[first];
  ComputeHits(LineText(S, first), S.ScreenRowAttribute(S.LineEndRow(first)) == raLast, hits);
  return hits;
}

// P is a 0-based offset in the line and a hit starting exactly there counts: for P = 4 the hit
// with Position 5 is taken and returned as offset 4. The search stops at the end of the text and
// does not wrap to the top.
bool TTextEditorExCore::FindNext(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t P, TLineHit& Hit) {
  if (Row < 0 || Row >= S.Count() || !PrepareSearch()) return false;
  // Every hit of a line counts, wrapped or not: the line is edited and shown whole however wide it is.
  std::int32_t first = S.LineStartRow(Row);
  for (const THit& h : MakeHitList(S, first)) {
    if (h.Position > P) {
      Hit = {first, h.Position - 1, h.Length};
      return true;
    }
  }
  // Goes on line by line, using FScratch instead of the cache, so a long search does not push out
  // the kept lists.
  for (std::int32_t r = S.LineEndRow(first) + 1; r < S.Count(); r = S.LineEndRow(r) + 1) {
    ComputeHits(LineText(S, r), S.ScreenRowAttribute(S.LineEndRow(r)) == raLast, FScratch);
    if (!FScratch.empty()) {
      Hit = {r, FScratch.front().Position - 1, FScratch.front().Length};
      return true;
    }
  }
  return false;
}

// Returns the nearest hit that starts strictly before P: for P = 4, Position 4 (offset 3)
// qualifies and Position 5 does not. The hit may still extend past P. A negative Row finds
// nothing.
bool TTextEditorExCore::FindPrev(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t P, TLineHit& Hit) {
  if (S.Count() == 0 || !PrepareSearch()) return false;
  std::int32_t r = Row;
  if (Row >= S.Count()) {
    r = S.Count() - 1;  // past the last row: every line lies before
  } else if (Row >= 0) {
    const std::int32_t first = S.LineStartRow(Row);
    const THitList& hits = MakeHitList(S, first);
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
      if (it->Position <= P) {
        Hit = {first, it->Position - 1, it->Length};
        return true;
      }
    }
    r = first - 1;
  }
  while (r >= 0) {
    const std::int32_t first = S.LineStartRow(r);
    ComputeHits(LineText(S, first), S.ScreenRowAttribute(S.LineEndRow(first)) == raLast, FScratch);
    if (!FScratch.empty()) {
      Hit = {first, FScratch.back().Position - 1, FScratch.back().Length};
      return true;
    }
    r = first - 1;
  }
  return false;
}

// Col is a 1-based byte column and may point at either byte of a character. Paren1 receives the
// opening bracket and Paren2 the closing one, whichever of them was at Col. When the partner is
// missing the result is false, but the bracket at Col stays filled in.
bool TTextEditorExCore::FindParen(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Col) {
  Paren1 = TParenInfo();
  Paren2 = TParenInfo();
  if (Row < 0 || Row >= S.Count()) return false;
  const AnsiString& text = S.Get(Row);
  if (Col < 1) Col = 1;
  if (static_cast<std::size_t>(Col) > text.size()) return false;
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = CharLen(text, at);
    if (at + n >= static_cast<std::size_t>(Col)) break;
    at += n;
  }
  const std::size_t clen = CharLen(text, at);
  const std::string_view ch(text.data() + at, clen);
  const TBracketPair* pair = nullptr;
  bool opening = false;
  for (const TBracketPair& p : BracketPairs()) {
    if (p.Open == ch) {
      pair = &p;
      opening = true;
      break;
    }
    if (p.Close == ch) {
      pair = &p;
      break;
    }
  }
  if (pair == nullptr) return false;
  const AnsiString& self = opening ? pair->Open : pair->Close;
  const AnsiString& partner = opening ? pair->Close : pair->Open;
  const TParenInfo mine{Row, static_cast<std::int32_t>(at + 1), self};
  (opening ? Paren1 : Paren2) = mine;
  TParenInfo& other = opening ? Paren2 : Paren1;
  const unsigned char b1 = static_cast<unsigned char>(self[0]), q1 = static_cast<unsigned char>(partner[0]);
  const bool dbl = clen == 2;
  const unsigned char b2 = dbl ? static_cast<unsigned char>(self[1]) : 0, q2 = dbl ? static_cast<unsigned char>(partner[1]) : 0;
  // +1 for the bracket, -1 for its partner, 0 for anything else; p is a character start.
  auto classify = [&](const unsigned char* p, const unsigned char* end) -> int {
    if (dbl) {
      if (p + 1 >= end) return 0;
      if (p[0] == b1 && p[1] == b2) return 1;
      if (p[0] == q1 && p[1] == q2) return -1;
      return 0;
    }
    if (p[0] == b1) return 1;
    if (p[0] == q1) return -1;
    return 0;
  };
  // Counting begins on the bracket itself, which makes the depth 1; the partner is where it
  // returns to 0. For "(a(b)c)" from column 1 the depths run 1, 2, 1, 0 and the match is column 7.
  // Other kinds of bracket are ignored, and the scan crosses line ends.
  std::int32_t depth = 0;
  if (opening) {
    for (std::int32_t r = Row; r < S.Count(); ++r) {
      const AnsiString& t = S.Get(r);
      const auto* begin = reinterpret_cast<const unsigned char*>(t.data());
      const auto* end = begin + t.size();
      const unsigned char* p = begin + (r == Row ? at : 0);
      if (!dbl) {
        // Single-byte brackets: only bytes below 0x80 outside double-byte characters can be one.
        while (p < end) {
          const unsigned char c = *p;
          if (c >= 0x80) {
            p += IsLeadByte(c) ? 2 : 1;
            continue;
          }
          if (c == b1) {
            ++depth;
          } else if (c == q1 && --depth == 0) {
            other = {r, static_cast<std::int32_t>(p - begin + 1), partner};
            return true;
          }
          ++p;
        }
      } else {
        while (p < end) {
          const unsigned char c = *p;
          if (IsLeadByte(c)) {
            if (const int k = classify(p, end)) {
              depth += k;
              if (depth == 0) {
                other = {r, static_cast<std::int32_t>(p - begin + 1), partner};
                return true;
              }
            }
            p += 2;
          } else {
            ++p;
          }
        }
      }
    }
    return false;
  }
  // CP932 cannot be read backwards reliably: the trail byte of 0x815B equals '['. So each row is
  // decoded forwards into a list of brackets, and that list is then read from its end.
  std::vector<std::pair<std::int32_t, int>> events;  // (0-based index, +1 / -1) in text order
  for (std::int32_t r = Row; r >= 0; --r) {
    const AnsiString& t = S.Get(r);
    const auto* begin = reinterpret_cast<const unsigned char*>(t.data());
    const auto* end = begin + t.size();
    // On the starting row the scan stops just after the bracket, which is therefore the last event
    // and the first one counted.
    const unsigned char* limit = r == Row ? begin + at + clen : end;
    events.clear();
    for (const unsigned char* p = begin; p < limit;) {
      const unsigned char c = *p;
      const std::size_t n = IsLeadByte(c) && p + 1 < end ? 2 : 1;
      if ((n == 2) == dbl && (c == b1 || c == q1))
        if (const int k = classify(p, end)) events.emplace_back(static_cast<std::int32_t>(p - begin), k);
      p += n;
    }
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      depth += it->second;
      if (depth == 0) {
        other = {r, it->first + 1, partner};
        return true;
      }
    }
  }
  return false;
}

// Tries the character after the caret first, then the one before it. Column Index is the last byte
// of the previous character, which FindParen resolves to its start. With the caret at index 3
// behind "(a)", column 4 is past the end and column 3 finds the closing bracket.
bool TTextEditorExCore::FindParenAtCaret(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Index) {
  ParenFound = FindParen(S, Row, Index + 1);
  if (!ParenFound && Index > 0) ParenFound = FindParen(S, Row, Index);
  return ParenFound;
}

// HitRow is the first row of the chunk and HitOffset counts from there, line ends included, so the
// offset can lie far beyond that row's own text. The caller has to resolve the pair to a real row.
// The three outputs are set only on success.
bool SearchRows(const TTextEditorScreenStrings& S, std::int32_t Row, std::int32_t Index, const AnsiString& Pattern,
                std::uint16_t Options, std::int32_t& HitRow, std::int32_t& HitOffset, std::int32_t& HitLength) {
  const std::int32_t count = S.Count();
  if (count == 0 || Pattern.empty() || Row < 0) return false;
  AnsiString chunk;
  auto append = [&](std::int32_t r) {
    chunk += S.Get(r);
    if (S.ScreenRowAttribute(r) == raCrLf) chunk += "\r\n";
  };
  if (Options & stForward) {
    std::int32_t r = Row;
    std::int32_t offset = std::max(Index, 0);
    while (r < count) {
      chunk.clear();
      std::int32_t last = r;
      for (;; ++last) {
        append(last);
        if (chunk.size() >= kChunkBytes || last == count - 1) break;
      }
      TSearchRange range{std::min(offset, static_cast<std::int32_t>(chunk.size())), 0};
      if (SearchText(chunk, range, Pattern, Options)) {
        HitRow = r;
        HitOffset = range.Start;
        HitLength = range.Length;
        return true;
      }
      if (last == count - 1) return false;
      // Repeating the last row lets a match be found that starts in it and runs into the next
      // chunk. A chunk of one long row must step past itself, or the loop would not advance.
      r = last > r ? last : last + 1;  // one row of overlap
      offset = 0;
    }
    return false;
  }
  std::int32_t endRow = Row, endOffset = Index;
  // An origin below the text is moved to the very end of the last row.
  if (Row >= count) {
    endRow = count - 1;
    endOffset = RowLen(S, endRow) + RowBreakLen(S, endRow);
  }
  for (;;) {
    std::int32_t first = endRow;
    std::size_t size = static_cast<std::size_t>(RowLen(S, endRow) + RowBreakLen(S, endRow));
    // The chunk grows upwards from endRow until it holds 8192 bytes or reaches row 0.
    while (first > 0 && size < kChunkBytes) {
      --first;
      size += static_cast<std::size_t>(RowLen(S, first) + RowBreakLen(S, first));
    }
    chunk.clear();
    std::int32_t start = 0;
    for (std::int32_t r = first; r <= endRow; ++r) {
      // The origin becomes an offset in the chunk: after a 3-byte row with its line end, offset 2
      // in endRow gives 5 + 2 = 7.
      if (r == endRow) start = static_cast<std::int32_t>(chunk.size()) + std::max(endOffset, 0);
      append(r);
    }
    TSearchRange range{std::min(start, static_cast<std::int32_t>(chunk.size())), 0};
    if (SearchText(chunk, range, Pattern, Options)) {
      HitRow = first;
      HitOffset = range.Start;
      HitLength = range.Length;
      return true;
    }
    if (first == 0) return false;
    // As in the forward search, the shared row catches matches across the seam, and a chunk of one
    // row moves up by one so that the loop ends.
    endRow = first < endRow ? first : first - 1;  // one row of overlap
    endOffset = RowLen(S, endRow) + RowBreakLen(S, endRow);
  }
}

std::vector<AnsiString> LocalFilesFromUriList(std::string_view UriList) {
  std::vector<AnsiString> files;
  std::size_t pos = 0;
  while (pos < UriList.size()) {
    std::size_t eol = UriList.find('\n', pos);
    if (eol == std::string_view::npos) eol = UriList.size();
    std::string_view line = UriList.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || !StartsNoCase(line, "file:")) continue;
    std::string_view rest = line.substr(5);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view host = rest.substr(0, slash);
      // Files on another host are skipped. The length check is needed because StartsNoCase tests a
      // prefix and would also accept a longer host name.
      if (!host.empty() && !(host.size() == 9 && StartsNoCase(host, "localhost"))) continue;
      rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/') continue;
    std::string path;
    bool bad = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // Two valid hex digits must follow, as in "%41", which gives 4 * 16 + 1 = 65, 'A'. Otherwise
      // the percent sign is kept as it stands.
      if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
        const char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
        // An encoded NUL drops the whole entry, since a path used as a C string would end there
        // and name a different file.
        if (c == '\0') bad = true;
        path += c;
        i += 2;
      } else {
        path += rest[i];
      }
    }
    if (!bad) files.push_back(tv::Utf8ToSjis(path));
  }
  return files;
}

void GetDropFiles(const TDropFiles& Drop, std::vector<AnsiString>& List) {
  List.clear();
  List.insert(List.end(), Drop.Files.begin(), Drop.Files.end());
}

namespace {

// Hit.Offset counts from the first row of the line, so on a wrapped line it can exceed that row's
// length; SetCaretByOffset receives it in that form.
void SelectLineHit(TTextEditorBase& E, const TLineHit& Hit) {
  E.CleanSelection();
  E.SetCaretByOffset(Hit.Row, Hit.Offset);
  E.SetSelLength(Hit.Length);
}

}  // namespace

// The start of a shown selection takes precedence over the caret. The cast is there to reach
// ScreenStrings; the rows are only read.
void SearchOrigin(const TTextEditorBase& E, std::int32_t& Row, std::int32_t& LineOffset) {
  auto& e = const_cast<TTextEditorBase&>(E);
  TTextEditorScreenStrings& S = *e.ScreenStrings();
  if (E.SelectionShown()) {
    Row = E.SelStartRow();
    LineOffset = TTextEditorExCore::LineOffset(S, Row, E.SelStartIndex());
  } else {
    Row = E.CaretRow();
    LineOffset = TTextEditorExCore::LineOffset(S, Row, E.CaretByteIndex());
  }
}

bool ExFindNext(TTextEditorBase& E, TTextEditorExCore& Core) {
  std::int32_t row = 0, p = 0;
  SearchOrigin(E, row, p);
  // Steps over the selected text so the current hit is not found again: a selection at offset 4 of
  // length 3 makes the search begin at 7.
  if (E.SelectionShown()) p += E.GetSelLength();
  TLineHit hit;
  if (!Core.FindNext(*E.ScreenStrings(), row, p, hit)) return false;
  SelectLineHit(E, hit);
  return true;
}

// The selection's length is not added here: FindPrev wants a start strictly before the origin,
// which already rules out the selected hit.
bool ExFindPrev(TTextEditorBase& E, TTextEditorExCore& Core) {
  std::int32_t row = 0, p = 0;
  SearchOrigin(E, row, p);
  TLineHit hit;
  if (!Core.FindPrev(*E.ScreenStrings(), row, p, hit)) return false;
  SelectLineHit(E, hit);
  return true;
}

// Searches from the selection or caret and shows the result as a hit. When nothing is found it
// returns before touching the selection or caret.
bool EditorSearch(TTextEditorBase& E, const AnsiString& Pattern, std::uint16_t Options) {
  TTextEditorScreenStrings& S = *E.ScreenStrings();
  std::int32_t row = E.CaretRow(), index = 0;
  if (Options & stForward) {
    if (E.SelectionShown() && E.HitStyle() != hsCaret) {
      row = E.SelEndRow();
      // The end index is treated as the last selected byte, so the search starts one after it.
      index = E.SelEndIndex() + 1;
    } else {
      index = E.CaretByteIndex();
      // A hit shown at the caret is passed over by its length, so repeating the search moves on to
      // the next one.
      if (E.HitStyle() == hsCaret) index += E.HitLength();
    }
  } else if (E.SelectionShown()) {
    row = E.SelStartRow();
    index = E.SelStartIndex();
  } else {
    index = E.CaretByteIndex();
  }
  std::int32_t hitRow = 0, hitOffset = 0, hitLength = 0;
  if (!SearchRows(S, row, index, Pattern, Options, hitRow, hitOffset, hitLength)) return false;
  E.CleanSelection();
  E.SetCaretByOffset(hitRow, hitOffset);
  E.SetHitSelLength(hitLength);
  E.ScrollCaret();
  return true;
}
