// The "?" that stand for characters the rows cannot hold, and how they follow the edits.
#include "editor/StandIns.h"

#include <algorithm>

#include "platform/core/CodePage.h"

namespace {

// A surrogate pair is one character.
std::size_t CharUnits(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF
             ? 2
             : 1;
}

// "?" is below every CP932 trail byte: a byte scan finds only real ones.
std::vector<std::size_t> QuestionMarks(std::string_view text, std::size_t from = 0,
                                       std::size_t to = std::string_view::npos) {
  std::vector<std::size_t> at;
  to = std::min(to, text.size());
  // When no "?" is left, find gives npos, which is never below the clamped end, so the loop stops.
  for (std::size_t i = text.find('?', from); i < to; i = text.find('?', i + 1)) at.push_back(i);
  return at;
}

// How far the changed bytes may slide to the left without changing what the edit says: over a run of equal
// bytes it could have been made at any place of it.
constexpr std::size_t kMaxSlide = 4096;
constexpr std::size_t kMaxEachLost = 64;

std::size_t CountIn(const TStandInList& list, std::size_t from, std::size_t to) {
  const auto lo = std::lower_bound(list.begin(), list.end(), from,
                                   [](const TStandIn& s, std::size_t v) { return s.Offset < v; });
  const auto hi = std::lower_bound(lo, list.end(), to, [](const TStandIn& s, std::size_t v) { return s.Offset < v; });
  return static_cast<std::size_t>(hi - lo);
}

// Old without [from, to), compared over len bytes from r with New from n.
bool SameAsRest(std::string_view old, std::size_t from, std::size_t to, std::size_t r, std::string_view New,
                std::size_t n, std::size_t len) {
  // r counts in the old text with the gap already taken out: bytes before the gap compare in
  // place, later ones are read to - from further on.
  if (r < from) {
    const std::size_t k = std::min(len, from - r);
    if (old.substr(r, k) != New.substr(n, k)) return false;
    r += k, n += k, len -= k;
  }
  return old.substr(r + (to - from), len) == New.substr(n, len);
}

bool SpliceHolds(std::string_view old, std::string_view New, const TTextSplice& sp) {
  // The order of the tests matters: At is checked against the size before the subtraction, which
  // would otherwise wrap around.
  if (!sp.Placed || sp.From > sp.To || sp.To > old.size() || sp.At > New.size() || sp.Length > New.size() - sp.At)
    return false;
  // At is a place in the old text after the removal. Moving "bc" in "abcdef" has From 1, To 3 and
  // At 3 in the rest "adef", which gives "adebcf".
  const std::size_t rest = old.size() - (sp.To - sp.From);
  if (New.size() != rest + sp.Length || sp.At > rest) return false;
  for (const TStandIn& s : sp.StandIns)
    if (s.Offset >= sp.Length) return false;
  // The bytes before and after the piece must equal the rest of the old text; the piece's own
  // bytes are not compared.
  return SameAsRest(old, sp.From, sp.To, 0, New, 0, sp.At) &&
         SameAsRest(old, sp.From, sp.To, sp.At, New, sp.At + sp.Length, rest - sp.At);
}

}  // namespace

AnsiString StandInText(std::u16string_view Text, TStandInList& StandIns) {
  StandIns.clear();
  bool lossy = false;
  AnsiString ansi = tv::FromWide(tv::kSystemCodePage, Text, &lossy);
  // The encoder writes one "?" per character it cannot carry: walk both texts side by side.
  std::size_t p = 0;
  // Without loss the loop does not run and the list stays empty.
  for (std::size_t i = 0; lossy && i < Text.size() && p < ansi.size();) {
    const std::size_t n = CharUnits(Text, i);
    if (ansi[p] == '?') {
      if (n != 1 || Text[i] != u'?') StandIns.push_back({p, WideString(Text.substr(i, n))});
      ++p;
    } else {
      p += tv::IsSjisLeadByte(static_cast<unsigned char>(ansi[p])) ? 2 : 1;
    }
    i += n;
  }
  return ansi;
}

TStandInList StandInsByOrder(std::string_view Text, const std::vector<WideString>& Lost) {
  const std::vector<std::size_t> at = QuestionMarks(Text);
  TStandInList out;
  if (at.size() == Lost.size()) {
    for (std::size_t k = 0; k < at.size(); ++k)
      if (!Lost[k].empty()) out.push_back({at[k], Lost[k]});
    return out;
  }
  WideString all;
  // With unequal counts nothing tells which "?" stands for what, so each of them gets all the lost
  // characters.
  for (const WideString& w : Lost) all += w;
  all = tv::LostCharacters(tv::kSystemCodePage, all);
  if (!all.empty())
    for (const std::size_t i : at) out.push_back({i, all});
  return out;
}

std::vector<WideString> LostByOrder(std::string_view Text, const TStandInList& StandIns) {
  const std::vector<std::size_t> at = QuestionMarks(Text);
  std::vector<WideString> out(at.size());
  std::size_t k = 0;
  for (const TStandIn& s : StandIns) {
    while (k < at.size() && at[k] < s.Offset) ++k;
    if (k < at.size() && at[k] == s.Offset) out[k] = s.Lost;
  }
  return out;
}

TStandInList CarryStandIns(std::string_view From, const TStandInList& StandIns, std::string_view Into) {
  if (StandIns.empty()) return {};
  // For the same text the offsets hold as they are; otherwise the "?" of the two texts are paired
  // by order.
  if (From == Into) return StandIns;
  return StandInsByOrder(Into, LostByOrder(From, StandIns));
}

TStandInList EachMayBeAny(std::string_view Text, std::size_t From, std::size_t To, const TStandInList& StandIns) {
  TStandInList out;
  WideString all = StandInsLost(StandIns);
  // Every "?" keeps its own copy: past a few dozen characters the copies would cost more than naming them is
  // worth; each "?" still asks.
  std::size_t cut = 0;
  // The cut advances by whole characters, so it never splits a surrogate pair.
  for (std::size_t chars = 0; cut < all.size() && chars < kMaxEachLost; ++chars) cut += CharUnits(all, cut);
  all.resize(cut);
  if (!all.empty())
    for (const std::size_t i : QuestionMarks(Text, From, To)) out.push_back({i, all});
  return out;
}

WideString StandInsLost(const TStandInList& StandIns) {
  WideString all;
  for (const TStandIn& s : StandIns) all += s.Lost;
  return tv::LostCharacters(tv::kSystemCodePage, all);
}

// Merges two ascending lists into one ascending list. Offsets 1, 4 and 4, 6 give 1, 4, 6, with the
// characters of both lists joined at 4.
TStandInList UniteStandIns(const TStandInList& A, const TStandInList& B) {
  TStandInList out;
  out.reserve(A.size() + B.size());
  auto a = A.begin(), b = B.begin();
  while (a != A.end() || b != B.end()) {
    if (b == B.end() || (a != A.end() && a->Offset < b->Offset)) {
      out.push_back(*a++);
    } else if (a == A.end() || b->Offset < a->Offset) {
      out.push_back(*b++);
    } else {
      out.push_back({a->Offset, tv::LostCharacters(tv::kSystemCodePage, a->Lost + b->Lost)});
      ++a, ++b;
    }
  }
  return out;
}

bool StandInsFit(std::string_view Text, const TStandInList& StandIns) {
  return std::all_of(StandIns.begin(), StandIns.end(),
                     [&](const TStandIn& s) { return s.Offset < Text.size() && Text[s.Offset] == '?'; });
}

TStandInList FollowEdit(std::string_view Old, const TStandInList& OldStandIns, std::string_view New,
                        const TTextSplice* Splice) {
  TStandInList out;
  if (Splice && SpliceHolds(Old, New, *Splice)) {
    const TTextSplice& sp = *Splice;
    const std::size_t gone = sp.To - sp.From;
    out.reserve(OldStandIns.size() + sp.StandIns.size());
    bool pieceDone = false;
    auto piece = [&] {
      for (const TStandIn& s : sp.StandIns) out.push_back({sp.At + s.Offset, s.Lost});
      pieceDone = true;
    };
    for (const TStandIn& s : OldStandIns) {
      // Entries in the removed stretch are dropped; after a move they reappear only through the
      // piece's own list.
      if (s.Offset >= sp.From && s.Offset < sp.To) continue;
      // r is the offset after the removal. In the "abcdef" move above, "f" goes from 5 to r = 3,
      // which is not below At, and ends at 3 + 2 = 5.
      const std::size_t r = s.Offset < sp.From ? s.Offset : s.Offset - gone;
      if (r >= sp.At && !pieceDone) piece();
      out.push_back({r < sp.At ? r : r + sp.Length, s.Lost});
    }
    // No survivor stood after the piece, so it comes last.
    if (!pieceDone) piece();
    return out;
  }

  // The changed bytes: what lies between the common start and the common end.
  const std::size_t shorter = std::min(Old.size(), New.size());
  std::size_t p = 0;
  while (p < shorter && Old[p] == New[p]) ++p;
  // The common end is limited to what the common start left over, so the two never overlap in the
  // shorter text.
  std::size_t s = 0;
  while (s < shorter - p && Old[Old.size() - 1 - s] == New[New.size() - 1 - s]) ++s;
  std::size_t oldEnd = Old.size() - s, newEnd = New.size() - s;
  // Of the places the change may stand, the one that takes the fewest stand-ins: deleting one of two adjacent
  // "?" leaves the same text whichever went.
  std::size_t best = 0, bestCount = CountIn(OldStandIns, p, oldEnd);
  for (std::size_t j = 1; j <= p && j <= kMaxSlide && bestCount > 0; ++j) {
    // A slide by one is valid only if the byte entering the stretch equals the one leaving it, in
    // the old and the new text alike.
    if (p != oldEnd && Old[p - j] != Old[oldEnd - j]) break;
    if (p != newEnd && New[p - j] != New[newEnd - j]) break;
    const std::size_t count = CountIn(OldStandIns, p - j, oldEnd - j);
    if (count < bestCount) {
      best = j;
      bestCount = count;
    }
  }
  p -= best, oldEnd -= best, newEnd -= best;

  TStandInList displaced, after;
  // Entries before the change keep their offsets, those after it shift by the change in length,
  // and those inside it are settled below.
  for (const TStandIn& st : OldStandIns) {
    if (st.Offset < p) out.push_back(st);
    else if (st.Offset >= oldEnd) after.push_back({st.Offset - oldEnd + newEnd, st.Lost});
    else displaced.push_back(st);
  }
  const TStandInList none;
  // A splice that failed the check still contributes its lost characters, though not their
  // positions.
  const TStandInList& extra = Splice ? Splice->StandIns : none;
  const std::vector<std::size_t> oldMarks = QuestionMarks(Old, p, oldEnd);
  const std::vector<std::size_t> newMarks = QuestionMarks(New, p, newEnd);
  if (extra.empty() && oldMarks.size() == newMarks.size()) {
    // Rewritten with its "?" in order (indented, say).
    std::size_t k = 0;
    for (const TStandIn& st : displaced) {
      while (k < oldMarks.size() && oldMarks[k] < st.Offset) ++k;
      if (k < oldMarks.size() && oldMarks[k] == st.Offset) out.push_back({newMarks[k], st.Lost});
    }
  } else {
    displaced.insert(displaced.end(), extra.begin(), extra.end());
    const TStandInList each = EachMayBeAny(New, p, newEnd, displaced);
    out.insert(out.end(), each.begin(), each.end());
  }
  out.insert(out.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
  return out;
}

// ---------------------------------------------------------------- the whole text's stand-ins

void TStandIns::Reset(std::size_t Size, TStandInList StandIns) {
  // Everything starts in the front part; MoveTo shifts entries to the back part when an edit needs
  // it.
  FFront = std::move(StandIns);
  FBack.clear();
  FSize = Size;
}

// Splits the entries at At: the front holds offsets from the text's start, the back holds
// distances from its end, nearest entry last. An edit at the split then moves all later entries
// just by changing FSize: with size 10, offset 7 is kept as 3, and after two inserted bytes it
// reads 12 - 3 = 9.
void TStandIns::MoveTo(std::size_t At) {
  while (!FFront.empty() && FFront.back().Offset >= At) {
    FBack.push_back(std::move(FFront.back()));
    FFront.pop_back();
    FBack.back().Offset = FSize - FBack.back().Offset;
  }
  while (!FBack.empty() && FSize - FBack.back().Offset < At) {
    FFront.push_back(std::move(FBack.back()));
    FBack.pop_back();
    FFront.back().Offset = FSize - FFront.back().Offset;
  }
}

void TStandIns::Replace(std::size_t At, std::size_t Removed, std::size_t Inserted, TStandInList StandIns) {
  At = std::min(At, FSize);
  Removed = std::min(Removed, FSize - At);
  // This must come before FSize changes, because the distances are converted with the old size.
  // Afterwards the entries of the removed stretch are the last ones in the back part and can be
  // popped.
  MoveTo(At);
  while (!FBack.empty() && FSize - FBack.back().Offset < At + Removed) FBack.pop_back();
  FSize = FSize - Removed + Inserted;
  // Reserving just the needed size each time would copy the array on every edit, so the room at
  // least doubles.
  if (FFront.capacity() < FFront.size() + StandIns.size())
    FFront.reserve(std::max(FFront.size() + StandIns.size(), 2 * FFront.capacity()));
  for (TStandIn& s : StandIns)
    if (s.Offset < Inserted) FFront.push_back({At + s.Offset, std::move(s.Lost)});
}

TStandInList TStandIns::Range(std::size_t From, std::size_t To) const {
  const auto byOffset = [](const TStandIn& s, std::size_t v) { return s.Offset < v; };
  const auto lo = std::lower_bound(FFront.begin(), FFront.end(), From, byOffset);
  const auto hi = std::lower_bound(lo, FFront.end(), To, byOffset);
  // FBack runs from the text's end towards its start: the entries [0, Before(v)) lie at or after v.
  const auto before = [&](std::size_t v) {
    std::size_t a = 0, b = FBack.size();
    while (a < b) {
      const std::size_t mid = a + (b - a) / 2;
      if (BackOffset(mid) >= v) a = mid + 1;
      else b = mid;
    }
    return a;
  };
  // The entries of the range are [backTo, backFrom). With back offsets 9, 7, 5 and the range 6 to
  // 8 these are 1 and 2, which picks offset 7.
  const std::size_t backFrom = before(From), backTo = before(To);
  TStandInList out;
  out.reserve(static_cast<std::size_t>(hi - lo) + (backFrom - backTo));
  for (auto it = lo; it != hi; ++it) out.push_back({it->Offset - From, it->Lost});
  // Walking the back part downwards gives ascending offsets, all behind those of the front part.
  for (std::size_t i = backFrom; i-- > backTo;) out.push_back({BackOffset(i) - From, FBack[i].Lost});
  return out;
}
