// The "?" of the editor's text that stand for characters the rows (CP932) cannot hold, and how they follow the
// edits.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/core/Strings.h"

// One "?" that stands for characters the rows cannot hold.
struct TStandIn {
  std::size_t Offset = 0;  // of the "?" (CP932 bytes) from the start of the text it belongs to
  WideString Lost;         // what it stands for; more than one character when it is not known which
  bool operator==(const TStandIn&) const = default;
};
// By offset.
using TStandInList = std::vector<TStandIn>;

// UTF-16 text as the rows take it (CP932); each character CP932 lacks becomes a "?" recorded in StandIns, with
// offsets into the result. Line ends are left as they are.
[[nodiscard]] AnsiString StandInText(std::u16string_view Text, TStandInList& StandIns);

// What each "?" of Text stands for, by order: the k-th entry of Lost is the k-th "?" (empty: a "?" of the text
// itself). When the counts differ the order tells nothing: every "?" may stand for any of them.
[[nodiscard]] TStandInList StandInsByOrder(std::string_view Text, const std::vector<WideString>& Lost);
// The reverse: one entry per "?" of Text, empty for a "?" that stands for nothing.
[[nodiscard]] std::vector<WideString> LostByOrder(std::string_view Text, const TStandInList& StandIns);
// The stand-ins of From carried to Into, a rewrite of it that keeps its "?" in order (quoted, line ends made
// CR LF).
[[nodiscard]] TStandInList CarryStandIns(std::string_view From, const TStandInList& StandIns, std::string_view Into);
// Every "?" of Text in [From, To) standing for all the characters of StandIns (none when they name none): what
// is known when which "?" is which is not.
[[nodiscard]] TStandInList EachMayBeAny(std::string_view Text, std::size_t From, std::size_t To,
                                        const TStandInList& StandIns);
// The characters the stand-ins stand for, each once, in order.
[[nodiscard]] WideString StandInsLost(const TStandInList& StandIns);
// A and B (each by offset) in one list by offset; a "?" that both name stands for the characters of both.
[[nodiscard]] TStandInList UniteStandIns(const TStandInList& A, const TStandInList& B);
// Whether every stand-in lies on a "?" of Text.
[[nodiscard]] bool StandInsFit(std::string_view Text, const TStandInList& StandIns);

// What an edit did, told by the code that made it: the bytes [From, To) of the old text went, and a piece of
// Length bytes holding StandIns (offsets from its start) stands at At of the new text; the rest of the new text
// is the rest of the old one in order. Unplaced: the piece is somewhere in what changed, place unknown.
struct TTextSplice {
  std::size_t From = 0, To = 0, At = 0, Length = 0;
  TStandInList StandIns;
  bool Placed = true;
};

// The stand-ins of New, made from Old (holding OldStandIns) by an edit. Told the splice and found true to it,
// every stand-in goes exactly where its "?" went. Otherwise what changed is found by comparing the texts: the
// "?" of the changed bytes take the stand-ins of the bytes they replaced in order when their counts agree, and
// else each stands for all of them, so that no stand-in is dropped on a guess.
[[nodiscard]] TStandInList FollowEdit(std::string_view Old, const TStandInList& OldStandIns, std::string_view New,
                                      const TTextSplice* Splice);

// The stand-ins of a whole text as it is edited. A change costs what it touches and the stand-ins between it
// and the change before, never the number held: those before the last change are kept by offset, those after
// it by their distance from the text's end, which no change before them alters.
class TStandIns {
public:
  [[nodiscard]] bool Empty() const noexcept { return FFront.empty() && FBack.empty(); }
  [[nodiscard]] std::size_t Count() const noexcept { return FFront.size() + FBack.size(); }
  // The length of the text, as the changes told it.
  [[nodiscard]] std::size_t Size() const noexcept { return FSize; }
  void Reset(std::size_t Size, TStandInList StandIns = {});
  // [At, At + Removed) of the text became Inserted bytes holding StandIns (offsets from At, in order).
  void Replace(std::size_t At, std::size_t Removed, std::size_t Inserted, TStandInList StandIns);
  // Those in [From, To), offsets from From.
  [[nodiscard]] TStandInList Range(std::size_t From, std::size_t To) const;
  [[nodiscard]] TStandInList All() const { return Range(0, FSize); }

private:
  void MoveTo(std::size_t At);
  [[nodiscard]] std::size_t BackOffset(std::size_t i) const { return FSize - FBack[i].Offset; }
  std::vector<TStandIn> FFront;  // before the last change, by offset
  std::vector<TStandIn> FBack;   // after it, the nearest last; Offset is the distance from the text's end
  std::size_t FSize = 0;
};
