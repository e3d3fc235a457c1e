// Pasted texts that CP932 does not keep as they are, for the tests of the boxes that ask before they take them.
#pragma once

namespace tvtest {

struct TReplacedText {
  const char* Name;
  const char* Pasted;          // UTF-8
  const char8_t* Kept;         // what a box holds once the user agrees
  const char* NamedAtPaste;    // a line of the paste's question
  const char* NamedAtStore;    // a line of the store's question: the look-alike is already the box's own character
};

inline constexpr TReplacedText kReplacedTexts[] = {
    {"emoji", "A😀B", u8"A?B", "\n😀\n", "\n😀\n"},
    {"lost-and-look-alike", "鷗〜", u8"?～", "\n鷗 〜\n", "\n鷗\n"},
};

}  // namespace tvtest
