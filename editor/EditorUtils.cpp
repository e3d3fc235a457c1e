// Byte-string helpers of the editor family.
#include "editor/EditorUtils.h"

#include <cstring>

#include "editor/RowStringUnit.h"

std::int32_t CountChar(const AnsiString& S, char Ch, std::int32_t Limit) {
  // A zero or negative Limit counts nothing; testing it first keeps a negative value from turning
  // into a huge size_t.
  const std::size_t n = Limit <= 0 ? 0 : std::min<std::size_t>(S.size(), static_cast<std::size_t>(Limit));
  std::int32_t count = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (S[i] == Ch) ++count;
  return count;
}

namespace {
// 0 single byte, 1 lead byte, 2 trail byte, -1 outside.
int ByteClass(const AnsiString& S, TBytePos Index) {
  if (Index < 1 || static_cast<std::size_t>(Index) > S.size()) return -1;
  // The walk has to begin at the first byte, because trail values overlap lead and ASCII values.
  // For the bytes 82 A0 41, Index 2 gives target 1: the lead at 0 claims it, so the result is 2.
  // For Index 3 the walk jumps from 0 to 2 and finds a single byte, 0.
  const std::size_t target = static_cast<std::size_t>(Index) - 1;
  std::size_t i = 0;
  while (i < target) {
    if (IsLeadByte(S[i])) {
      if (i + 1 == target) return 2;
      i += 2;
    } else {
      ++i;
    }
  }
  return IsLeadByte(S[i]) ? 1 : 0;
}
}  // namespace

bool IsDBCS1(const AnsiString& S, TBytePos Index) { return ByteClass(S, Index) == 1; }
bool IsDBCS2(const AnsiString& S, TBytePos Index) { return ByteClass(S, Index) == 2; }

unsigned char ByteAt(const AnsiString& S, TBytePos Index) {
  if (Index < 1 || static_cast<std::size_t>(Index) > S.size()) return 0;
  return static_cast<unsigned char>(S[static_cast<std::size_t>(Index) - 1]);
}

bool IncludeCharStr(std::string_view Ch, std::string_view S) {
  if (Ch.empty() || Ch.size() > S.size()) return false;
  const std::size_t n = Ch.size();
  std::size_t i = 0;
  while (i + n <= S.size()) {
    // The first byte decides most candidates without a call.
    if (S[i] == Ch[0] && (n == 1 || std::memcmp(S.data() + i + 1, Ch.data() + 1, n - 1) == 0)) return true;
    // Stepping by whole characters keeps a trail byte from matching: a search for 5C doesn't hit
    // the second byte of 83 5C.
    i += IsLeadByte(S[i]) ? 2 : 1;
  }
  return false;
}

void SetTextToList(const char* Text, std::size_t Length, TRowStringList& List) {
  List.BeginUpdate();
  List.Clear();
  if (Text == nullptr) {
    List.EndUpdate();
    return;
  }
  // Length is cut before the rows are counted, so nothing behind the NUL adds a row.
  if (const void* nul = std::memchr(Text, 0, Length)) Length = static_cast<std::size_t>(static_cast<const char*>(nul) - Text);
  std::size_t lines = 0;
  for (const char* p = Text; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(Text + Length - p)))); ++p)
    ++lines;
  // Text after the last LF forms one more row, and empty text still gives one empty row. "a\r\nb"
  // has one LF and so two rows. A lone CR isn't counted here; the loop below appends the rows such
  // breaks add.
  if (Length == 0 || Text[Length - 1] != '\n') ++lines;
  List.SetCapacity(static_cast<std::int32_t>(lines));
  // The rows are created empty first and then filled by Put; Add in the loop below covers what the
  // estimate missed.
  for (std::size_t i = 0; i < lines; ++i) List.Add(AnsiString());
  std::size_t pos = 0;
  std::int32_t row = 0;
  do {
    std::size_t end = pos;
    while (end < Length && Text[end] != '\r' && Text[end] != '\n') ++end;
    AnsiString s(Text + pos, end - pos);
    if (row < List.Count()) List.Put(row, std::move(s));
    else List.Add(std::move(s));
    ++row;
    pos = end;
    // CR and LF are tested one after the other, so CR LF is passed as one break while LF CR makes
    // two.
    if (pos < Length && Text[pos] == '\r') ++pos;
    if (pos < Length && Text[pos] == '\n') ++pos;
  } while (pos < Length);
  List.EndUpdate();
}

void InitDelimiters(TDelimiterSet& Set) {
  Set.reset();
  auto range = [&Set](int from, int to) {
    for (int b = from; b <= to; ++b) Set.set(static_cast<std::size_t>(b));
  };
  range(0x00, 0x2F);
  range(0x3A, 0x40);
  // 0x5F is left out between this range and the next, so "_" is not a delimiter and maps to
  // ckSingle.
  range(0x5B, 0x5E);
  range(0x60, 0x60);
  range(0x7B, 0x80);
  range(0xA0, 0xA5);
  range(0xFD, 0xFF);
}

const TDelimiterSet& DefaultDelimiters() {
  // Built on the first call and shared afterwards; callers get a reference to the same set.
  static const TDelimiterSet set = [] {
    TDelimiterSet s;
    InitDelimiters(s);
    return s;
  }();
  return set;
}

std::size_t AppendColumnKinds(const char* Text, std::size_t Length, const TColumnKindOptions& Options,
                              std::size_t MaxLength, std::string& Map) {
  const TDelimiterSet& delims = Options.Delimiters ? *Options.Delimiters : DefaultDelimiters();
  const std::size_t tab = static_cast<std::size_t>(Options.TabSpaceCount > 0 ? Options.TabSpaceCount : 8);
  const std::size_t wrap = static_cast<std::size_t>(Options.WrapByte > 0 ? Options.WrapByte : 80);
  std::size_t i = 0;
  // Without tabs the map grows by at most two columns per step: room for all of them at once.
  Map.reserve(Map.size() + (MaxLength == static_cast<std::size_t>(-1) ? Length : std::min(MaxLength + 1, 2 * Length)));
  while (i < Length && Map.size() < MaxLength) {
    const unsigned char b = static_cast<unsigned char>(Text[i]);
    if (IsLeadByte(b)) {
      // A double-byte character is written as a pair, so the map may end one column past MaxLength
      // rather than hold half a character.
      Map.push_back(ckLead);
      Map.push_back(ckTrail);
      i += 2;
      continue;
    }
    Map.push_back(delims.test(b) ? ckDelimiter : ckSingle);
    ++i;
    if (b == '\t') {
      const std::size_t len = Map.size();
      // Columns count from the start of Map, including what it held on entry. With tab stops of 8,
      // "ab" and a tab give len 3 and fill 5, ending at column 8; a tab after eight characters
      // gives len 9 and fill 7, ending at 16.
      std::size_t fill = tab - ((len - 1) % tab + 1);
      // The fill stops at the wrap column. With tab 8 and wrap 20, a tab after 16 columns gives
      // len 17: the stop asks for 7, the wrap leaves 3, and the map ends at 20.
      if (Options.WordWrap) fill = std::min(fill, wrap - ((len - 1) % wrap + 1));
      Map.append(fill, ckTabFill);
    }
  }
  // A lead byte at the very end moves i one past Length, so the count is clamped.
  return std::min(i, Length);
}

AnsiString StrToAttribute(const AnsiString& Text, const TColumnKindOptions& Options) {
  AnsiString map;
  // Without word wrap the whole row: the caret reaches every byte of a row however wide it is.
  const std::size_t limit =
      Options.WordWrap ? static_cast<std::size_t>(Options.WrapByte) + 3 : static_cast<std::size_t>(-1);
  AppendColumnKinds(Text.data(), Text.size(), Options, limit, map);
  return map;
}

std::int32_t ExpandTab(std::string_view Text, const TColumnKindOptions& Options) {
  const std::int64_t tab = Options.TabSpaceCount > 0 ? Options.TabSpaceCount : 8;
  const std::int64_t wrap = Options.WrapByte > 0 ? Options.WrapByte : 80;
  std::int64_t width = 0;
  for (std::size_t i = 0; i < Text.size();) {
    const unsigned char b = static_cast<unsigned char>(Text[i]);
    if (IsLeadByte(b)) {
      width += 2;
      i += 2;
      continue;
    }
    ++width;
    ++i;
    if (b == '\t') {
      // Same arithmetic as in AppendColumnKinds, with width in the place of the map's length; the
      // two must agree or the measured width and the column map drift apart.
      std::int64_t fill = tab - ((width - 1) % tab + 1);
      if (Options.WordWrap) fill = std::min(fill, wrap - ((width - 1) % wrap + 1));
      width += fill;
    }
    if (width > INT32_MAX - 16) break;
  }
  return static_cast<std::int32_t>(width);
}
