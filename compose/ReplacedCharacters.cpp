// The "?" that stand in the body for lost characters, and how they move with the edits.
#include "compose/ReplacedCharacters.h"

#include <algorithm>
#include <functional>

#include "compose/ComposeCommands.h"
#include "editor/TextEditorEdit.h"
#include "platform/core/CodePage.h"

namespace {

// A surrogate pair is one character.
std::size_t CharUnits(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
                 text[i + 1] <= 0xDFFF
             ? 2
             : 1;
}

// How far the changed span may slide to the left without changing what it says: over a run of equal bytes
// the edit could have been made at any place of it.
constexpr std::size_t kMaxSlide = 4096;
constexpr std::size_t kMaxSeen = 256;
// Bytes on each side of a "?" that tell it again after an edit that changed more than one place.
constexpr std::size_t kContext = 8;

}  // namespace

bool TBodyText::Lossy() const {
  return std::any_of(Marks.begin(), Marks.end(), [](const WideString& m) { return !m.empty(); });
}

TBodyText ToBodyText(std::u16string_view text) {
  bool lossy = false;
  const AnsiString ansi = tv::FromWide(tv::kSystemCodePage, text, &lossy);
  std::vector<WideString> marks;
  // The encoder writes one "?" per character it cannot carry: walk both texts side by side.
  std::size_t p = 0;
  for (std::size_t i = 0; lossy && i < text.size() && p < ansi.size();) {
    const std::size_t n = CharUnits(text, i);
    if (ansi[p] == '?') {
      marks.push_back(n == 1 && text[i] == u'?' ? WideString() : WideString(text.substr(i, n)));
      ++p;
    } else {
      p += tv::IsSjisLeadByte(static_cast<unsigned char>(ansi[p])) ? 2 : 1;
    }
    i += n;
  }
  // As the editor takes text: CR LF line ends, nothing after a NUL. Neither adds nor moves a "?".
  TBodyText out{NormalizeLineEnds(ansi), {}};
  marks.resize(static_cast<std::size_t>(std::count(out.Text.begin(), out.Text.end(), '?')));
  out.Marks = std::move(marks);
  return out;
}

WideString JoinLost(const std::vector<WideString>& marks) {
  WideString all;
  for (const WideString& m : marks) all += m;
  return tv::LostCharacters(tv::kSystemCodePage, all);
}

void TReplacedCharacters::Reset(const AnsiString& text, const std::vector<WideString>& marks) {
  FText = text;
  FReplaced.clear();
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '?') at.push_back(i);
  // The editor took the text as it was given; should the count differ, each "?" may be a replacement.
  const bool same = at.size() == marks.size();
  const WideString all = same ? WideString() : JoinLost(marks);
  for (std::size_t k = 0; k < at.size(); ++k) {
    const WideString& lost = same ? marks[k] : all;
    if (!lost.empty()) FReplaced.push_back({at[k], lost});
  }
  FExpected.reset();
  FSeen.clear();
  FSeenOrder.clear();
  FFollowing = FFollowing || !FReplaced.empty();
  Remember();
}

void TReplacedCharacters::Expect(const AnsiString& before, TBodyText inserted, std::optional<std::size_t> at) {
  // The offsets are of the text before the edit.
  if (FFollowing) {
    TextChanged(before);
  } else {
    FText = before;
    FFollowing = true;
  }
  FExpected = TExpected{std::move(inserted), at};
}

void TReplacedCharacters::TextChanged(const AnsiString& text) {
  if (!FFollowing) return;
  const AnsiString& old = FText;
  if (text == old) {
    FExpected.reset();
    return;
  }
  const auto delta = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(old.size());
  std::vector<TReplacedChar> now;
  auto shifted = [&](TReplacedChar r) {
    r.Offset = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(r.Offset) + delta);
    return r;
  };

  // The edit put the expected text at the place it was told: exact.
  bool placed = false;
  if (FExpected && FExpected->At) {
    const AnsiString& piece = FExpected->Inserted.Text;
    const std::size_t at = *FExpected->At;
    const std::ptrdiff_t removed = static_cast<std::ptrdiff_t>(piece.size()) - delta;
    if (removed >= 0 && at + piece.size() <= text.size() && at + static_cast<std::size_t>(removed) <= old.size() &&
        text.compare(at, piece.size(), piece) == 0 && old.compare(0, at, text, 0, at) == 0 &&
        old.compare(at + static_cast<std::size_t>(removed), AnsiString::npos, text, at + piece.size(),
                    AnsiString::npos) == 0 &&
        // A replacement under the text it replaced may come back in it (a whole text reloaded): the span decides.
        std::none_of(FReplaced.begin(), FReplaced.end(), [&](const TReplacedChar& r) {
          return r.Offset >= at && r.Offset < at + static_cast<std::size_t>(removed);
        })) {
      for (const TReplacedChar& r : FReplaced) now.push_back(r.Offset < at ? r : shifted(r));
      std::size_t k = 0;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '?') continue;
        if (k < FExpected->Inserted.Marks.size() && !FExpected->Inserted.Marks[k].empty())
          now.push_back({at + i, FExpected->Inserted.Marks[k]});
        ++k;
      }
      placed = true;
    }
  }

  if (!placed) {
    // The changed span: what lies between the common start and the common end.
    const std::size_t shorter = std::min(old.size(), text.size());
    std::size_t p = 0;
    while (p < shorter && old[p] == text[p]) ++p;
    std::size_t s = 0;
    while (s < shorter - p && old[old.size() - 1 - s] == text[text.size() - 1 - s]) ++s;
    std::size_t oldEnd = old.size() - s, newEnd = text.size() - s;
    // Of the places the span may stand, the one that takes the fewest replacements: deleting one of two
    // adjacent "?" leaves the text the same whichever went, and a replacement is not to be lost on a guess.
    auto inside = [&](std::size_t from, std::size_t to) {
      return static_cast<std::size_t>(std::count_if(FReplaced.begin(), FReplaced.end(), [&](const TReplacedChar& r) {
        return r.Offset >= from && r.Offset < to;
      }));
    };
    std::size_t best = 0, bestCount = inside(p, oldEnd);
    for (std::size_t j = 1; j <= p && j <= kMaxSlide && bestCount > 0; ++j) {
      if (p != oldEnd && old[p - j] != old[oldEnd - j]) break;
      if (p != newEnd && text[p - j] != text[newEnd - j]) break;
      const std::size_t count = inside(p - j, oldEnd - j);
      if (count < bestCount) {
        best = j;
        bestCount = count;
      }
    }
    p -= best;
    oldEnd -= best;
    newEnd -= best;

    std::vector<TReplacedChar> displaced;
    for (const TReplacedChar& r : FReplaced) {
      if (r.Offset < p) now.push_back(r);
      else if (r.Offset >= oldEnd) now.push_back(shifted(r));
      else displaced.push_back(r);
    }
    std::vector<std::size_t> marks;
    for (std::size_t i = p; i < newEnd; ++i)
      if (text[i] == '?') marks.push_back(i);
    const auto oldMarks = static_cast<std::size_t>(std::count(old.begin() + static_cast<std::ptrdiff_t>(p),
                                                              old.begin() + static_cast<std::ptrdiff_t>(oldEnd), '?'));
    // A "?" of the span that kept a neighbour of a displaced replacement on one side is that replacement.
    std::vector<bool> used(displaced.size());
    auto neighbour = [&](std::size_t i) -> const WideString* {
      for (std::size_t k = 0; k < displaced.size(); ++k) {
        if (used[k]) continue;
        const std::size_t o = displaced[k].Offset;
        const std::size_t left = std::min({kContext, o, i});
        const std::size_t right = std::min({kContext, old.size() - o - 1, text.size() - i - 1});
        const bool sameLeft = left > 0 && old.compare(o - left, left, text, i - left, left) == 0;
        const bool sameRight = right > 0 && old.compare(o + 1, right, text, i + 1, right) == 0;
        if (sameLeft || sameRight || (left == 0 && right == 0)) {
          used[k] = true;
          return &displaced[k].Lost;
        }
      }
      return nullptr;
    };
    if (FExpected) {
      const TBodyText& in = FExpected->Inserted;
      const std::size_t n = in.Text.size();
      // Where the expected text covers the span.
      std::optional<std::size_t> at;
      for (std::size_t x = std::min(p, text.size() >= n ? text.size() - n : 0) + 1; x-- > (newEnd > n ? newEnd - n : 0);)
        if (x + n >= newEnd && text.compare(x, n, in.Text) == 0) {
          at = x;
          break;
        }
      if (at) {
        auto k = static_cast<std::size_t>(std::count(in.Text.begin(), in.Text.begin() + static_cast<std::ptrdiff_t>(p - *at), '?'));
        for (const std::size_t i : marks) {
          // Over a "?" it calls its own, a replacement that was there may still be standing (a text reloaded).
          const WideString* lost = k < in.Marks.size() && !in.Marks[k].empty() ? &in.Marks[k] : neighbour(i);
          if (lost) now.push_back({i, *lost});
          ++k;
        }
      } else if (displaced.empty() && oldMarks == 0 && marks.size() == in.Marks.size()) {
        // Changed on the way in (quoted, say) but with its "?" in order.
        for (std::size_t k = 0; k < marks.size(); ++k)
          if (!in.Marks[k].empty()) now.push_back({marks[k], in.Marks[k]});
      } else {
        // Which "?" of the span is which cannot be told: each may be a replacement.
        std::vector<WideString> all = in.Marks;
        for (const TReplacedChar& r : displaced) all.push_back(r.Lost);
        const WideString lost = JoinLost(all);
        if (!lost.empty())
          for (const std::size_t i : marks) now.push_back({i, lost});
      }
    } else {
      for (const std::size_t i : marks)
        if (const WideString* lost = neighbour(i)) now.push_back({i, *lost});
    }
  }
  FExpected.reset();

  // A text seen before (an undo, a redo) gets back the replacements it held.
  if (const auto it = FSeen.find(std::hash<AnsiString>{}(text)); it != FSeen.end()) {
    for (const TReplacedChar& r : it->second) {
      if (r.Offset >= text.size() || text[r.Offset] != '?') continue;
      if (std::none_of(now.begin(), now.end(), [&](const TReplacedChar& n) { return n.Offset == r.Offset; }))
        now.push_back(r);
    }
  }
  std::sort(now.begin(), now.end(), [](const TReplacedChar& a, const TReplacedChar& b) { return a.Offset < b.Offset; });
  FReplaced = std::move(now);
  FText = text;
  Remember();
}

void TReplacedCharacters::Remember() {
  if (FReplaced.empty()) return;
  const std::size_t key = std::hash<AnsiString>{}(FText);
  if (FSeen.find(key) == FSeen.end()) {
    FSeenOrder.push_back(key);
    if (FSeenOrder.size() > kMaxSeen) {
      FSeen.erase(FSeenOrder.front());
      FSeenOrder.pop_front();
    }
  }
  FSeen[key] = FReplaced;
}

WideString TReplacedCharacters::Standing() const {
  WideString all;
  for (const TReplacedChar& r : FReplaced) all += r.Lost;
  return tv::LostCharacters(tv::kSystemCodePage, all);
}
