// Word-wrap options, the column cursor and the line wrapper.
#include "editor/TextEditorWrapOption.h"

#include <algorithm>

namespace {
// "、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』!),.:;?]}｡｣､･ｰﾞﾟ"
const char kFollowStr[] =
    "\x81\x41\x81\x42\x81\x43\x81\x44\x81\x45\x81\x48\x81\x49\x81\x4A\x81\x4B\x81\x52\x81\x53\x81\x54\x81\x55"
    "\x81\x58\x81\x5B\x81\x6A\x81\x6E\x81\x70\x81\x76\x81\x78!),.:;?]}\xA1\xA3\xA4\xA5\xB0\xDE\xDF";
// "（［｛「『([{｢"
const char kLeadStr[] = "\x81\x69\x81\x6D\x81\x6F\x81\x75\x81\x77([{\xA2";
// "、。，．,.｡､"
const char kPunctuationStr[] = "\x81\x41\x81\x42\x81\x43\x81\x44,.\xA1\xA4";
}  // namespace

// The tables are CP932 bytes. They have no effect at first, because the switches that consult
// them, Leading and FollowPunctuation, start off.
TTextEditorWrapOption::TTextEditorWrapOption()
    : FFollowStr(kFollowStr), FLeadStr(kLeadStr), FPunctuationStr(kPunctuationStr) {}

// Setting a value already held returns early and sends no notification.
#define TV_WRAP_SETTER(Name, Type, Field)        \
  void TTextEditorWrapOption::Set##Name(Type Value) { \
    if (Field == Value) return;                  \
    Field = Value;                               \
    Changed();                                   \
  }
TV_WRAP_SETTER(FollowRetMark, bool, FFollowRetMark)
TV_WRAP_SETTER(FollowPunctuation, bool, FFollowPunctuation)
TV_WRAP_SETTER(FollowStr, const AnsiString&, FFollowStr)
TV_WRAP_SETTER(Leading, bool, FLeading)
TV_WRAP_SETTER(LeadStr, const AnsiString&, FLeadStr)
TV_WRAP_SETTER(PunctuationStr, const AnsiString&, FPunctuationStr)
TV_WRAP_SETTER(WordBreak, bool, FWordBreak)
#undef TV_WRAP_SETTER

void TTextEditorWrapOption::SetWrapByte(std::int32_t Value) {
  // Clamping comes before the comparison, so asking for 300 while 250 is set changes nothing and
  // notifies nobody.
  Value = std::clamp(Value, 20, 250);
  if (FWrapByte == Value) return;
  FWrapByte = Value;
  Changed();
}

// Writes the fields directly instead of through the setters, so listeners get one Changed() for
// the whole set, even if nothing differs.
void TTextEditorWrapOption::Assign(const TTextEditorWrapOption& Source) {
  if (&Source == this) return;
  FFollowRetMark = Source.FFollowRetMark;
  FFollowPunctuation = Source.FFollowPunctuation;
  FFollowStr = Source.FFollowStr;
  FLeading = Source.FLeading;
  FLeadStr = Source.FLeadStr;
  FPunctuationStr = Source.FPunctuationStr;
  FWordBreak = Source.FWordBreak;
  FWrapByte = Source.FWrapByte;
  Changed();
}

TTextEditorAttributeArray::TTextEditorAttributeArray(std::string_view Text, std::string_view Kinds)
    : Text(Text), Kinds(Kinds) {
  Next();
}

// Stops at the end mark when C lies past the text, and never goes back before column 1.
void TTextEditorAttributeArray::MoveTo(std::int32_t C) {
  while (Kind != ckEnd && Col < C) Next();
  while (Col >= 2 && Col > C) Prev();
}

std::string_view TTextEditorAttributeArray::GetChar() const {
  auto at = [this](std::int32_t from, std::size_t n) -> std::string_view {
    if (from < 1 || static_cast<std::size_t>(from) > Text.size()) return {};
    return Text.substr(static_cast<std::size_t>(from) - 1, n);
  };
  switch (Kind) {
    case ckEnd: return {};
    case ckLead: return at(Index, 2);
    case ckTrail: return at(Index - 1, 2);
    default: return at(Index, 1);
  }
}

// Steps forward and back again, so the cursor ends where it was. On a lead byte the next column is
// its trail, so the result is the character under the cursor itself.
std::string_view TTextEditorAttributeArray::NextChar() {
  if (Kind == ckEnd) return {};
  Next();
  const std::string_view c = GetChar();
  Prev();
  return c;
}

// Each pass puts the cursor on the wrap column, then moves it back or forward by the enabled
// rules; the byte it ends on is the last of the row. The rules run in a fixed order: whole
// characters, word break, hanging punctuation, then the lead and follow tables.
std::int32_t WrapLineRows(std::string_view Line, bool WordWrap, const TTextEditorWrapOption& Option,
                          const TColumnKindOptions& Kinds,
                          const std::function<void(std::string_view, std::uint8_t)>& Emit) {
  const std::int32_t W = Option.WrapByte();
  TColumnKindOptions kinds = Kinds;
  kinds.WordWrap = true;
  kinds.WrapByte = W;
  const std::size_t limit = static_cast<std::size_t>(W) + 3;
  std::string map;
  if (WordWrap) AppendColumnKinds(Line.data(), Line.size(), kinds, limit, map);
  if (!WordWrap || map.size() < static_cast<std::size_t>(W)) {
    Emit(Line, 0);
    return 1;
  }
  map.push_back(ckEnd);
  const std::string_view follow = Option.FollowStr(), lead = Option.LeadStr(), punct = Option.PunctuationStr();
  // Lowest column the lead and follow rules may start a step back from: 64 for a width of 80.
  const std::int32_t floor = (W / 5) * 4;
  std::int32_t rows = 0;
  std::size_t off = 0;
  std::string_view pending;  // the last row cut, emitted once we know whether it ends the line
  bool havePending = false;
  while (true) {
    const std::string_view rest = Line.substr(off);
    if (off != 0) {
      map.clear();
      AppendColumnKinds(rest.data(), rest.size(), kinds, limit, map);
      map.push_back(ckEnd);
    }
    TTextEditorAttributeArray a(rest, map);
    a.MoveTo(W);
    if (a.Kind == ckEnd) break;
    if (a.Kind == ckLead) {
      a.Prev();  // the character would straddle the wrap column
    } else if (Option.WordBreak() && a.ColCount() > W) {
      // Walks back over a run of single-byte columns to cut behind whatever precedes it. A run
      // that fills the row is cut about a third of the way in, near column 26 for a width of 80.
      while ((a.Kind == ckSingle || a.Kind == ckLead) && a.Col > W / 3) {
        a.Prev();
        if (a.Kind == ckLead) a.Prev();
      }
    }
    if (Option.FollowPunctuation()) {
      // Punctuation may hang past the wrap column. With a width of 80 the cursor can reach 81, and
      // a two-byte mark taken from there ends on 83, the last of the W + 3 columns mapped.
      while (a.Col < W + 2) {
        if (!IncludeCharStr(a.NextChar(), punct)) break;
        a.Next();
        if (a.Kind == ckLead) a.Next();
      }
    }
    if (Option.Leading() && a.ColCount() > a.Col) {
      // A character of the lead table must not end a row, so it moves down to the next one.
      while (floor < a.Col) {
        const std::string_view c = a.GetChar();
        if (!IncludeCharStr(c, lead)) break;
        a.Prev();
        if (c.size() == 2) a.Prev();
      }
      if (a.ColCount() > a.Col + 1) {
        std::string_view n = a.NextChar(), c = a.GetChar();
        // A character of the follow table must not start a row. The cut moves back one character
        // at a time, n and c sliding along as the pair around it, until the pair is allowed or
        // floor is reached.
        if (IncludeCharStr(n, follow)) {
          while (floor < a.Col) {
            if (!IncludeCharStr(c, lead) && !IncludeCharStr(n, follow)) break;
            a.Prev();
            if (c.size() == 2) a.Prev();
            n = c;
            c = a.GetChar();
          }
        }
      }
    }
    // Every row takes at least one byte and never more than is left.
    const std::size_t take = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(a.Index, 1)), 1, rest.size());
    if (havePending) Emit(pending, 1);
    pending = rest.substr(0, take);
    havePending = true;
    ++rows;
    off += take;
  }
  const std::string_view rest = Line.substr(off);
  // Reached when the last cut fell exactly on the end of the line. With a width of 80 and 80
  // single-byte characters, FollowRetMark gives one row; without it an empty second row follows.
  if (rest.empty() && Option.FollowRetMark() && havePending) {
    Emit(pending, 0);
    return rows;
  }
  if (havePending) Emit(pending, 1);
  Emit(rest, 0);
  return rows + 1;
}
