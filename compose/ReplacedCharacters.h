// The "?" that stand in the body for characters CP932 lacks, followed through the edits, so that a store can
// name the ones still there and no question mark the user typed.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/Strings.h"

// One "?" that stands for a lost character.
struct TReplacedChar {
  std::size_t Offset = 0;  // of the "?" in the body (CP932 bytes)
  WideString Lost;         // what it stands for; more than one character when it is not known which
};

// Text on its way into the body: CP932 with CR LF line ends, and what each of its "?" stands for, in order
// (empty for a "?" that was in the text itself).
struct TBodyText {
  AnsiString Text;
  std::vector<WideString> Marks;
  [[nodiscard]] bool Lossy() const;
};
[[nodiscard]] TBodyText ToBodyText(std::u16string_view text);

// The lost characters of marks, each once, in order.
[[nodiscard]] WideString JoinLost(const std::vector<WideString>& marks);

class TReplacedCharacters {
public:
  // The body as it is now and what each of its "?" stands for, in order (as TBodyText::Marks).
  void Reset(const AnsiString& text, const std::vector<WideString>& marks);
  // Text the next edit puts into the body, and where it goes when known (the caret or selection start).
  void Expect(const AnsiString& before, TBodyText inserted, std::optional<std::size_t> at = std::nullopt);
  void ClearExpected() { FExpected.reset(); }
  // After an edit: the replacements move with the text around them; those whose "?" went go.
  void TextChanged(const AnsiString& text);
  // Whether TextChanged needs the text (nothing was ever replaced: it does not).
  [[nodiscard]] bool Following() const noexcept { return FFollowing; }
  // The characters whose "?" stand in the body, each once, in body order.
  [[nodiscard]] WideString Standing() const;
  [[nodiscard]] const std::vector<TReplacedChar>& Replaced() const noexcept { return FReplaced; }

private:
  struct TExpected {
    TBodyText Inserted;
    std::optional<std::size_t> At;
  };
  void Remember();
  AnsiString FText;
  std::vector<TReplacedChar> FReplaced;  // by offset
  std::optional<TExpected> FExpected;
  // Texts seen while they held replacements: an undo or redo brings back a text, and its "?" with it.
  std::unordered_map<std::size_t, std::vector<TReplacedChar>> FSeen;
  std::deque<std::size_t> FSeenOrder;
  bool FFollowing = false;
};
