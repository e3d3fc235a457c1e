// Scanner that cuts header text into plain runs, RFC 2047 encoded words and skippable white space.
#pragma once

#include <cstddef>

#include "platform/core/Strings.h"

class TQelMimeAnalyser {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Characters below `plainBound` count as plain: U+00FF when decoding; encoders pass 0x80 so that
  // Latin-1 letters are encoded rather than sent as raw 8-bit bytes.
  explicit TQelMimeAnalyser(WideString text, char16_t plainBound = 0xFF);
  TQelMimeAnalyser(const TQelMimeAnalyser&) = delete;
  TQelMimeAnalyser& operator=(const TQelMimeAnalyser&) = delete;

  void Next();

  // The token, less one trailing blank when it is not plain.
  [[nodiscard]] WideString Text() const;
  [[nodiscard]] WideString CharSet() const;      // encoded word: its charset; plain: "US-ASCII"; else empty
  [[nodiscard]] char16_t Encoding() const;       // encoded word: its letter; else a blank
  [[nodiscard]] WideString EncodedText() const;  // encoded word: the text between third "?" and "?="
  [[nodiscard]] bool IsPlain() const;

  [[nodiscard]] int Kind() const noexcept { return FKind; }  // 0 plain run, 1 encoded word, 2 white space
  [[nodiscard]] int PrevKind() const noexcept { return FPrevKind; }
  [[nodiscard]] bool PrevPlain() const noexcept { return FPrevPlain; }
  [[nodiscard]] bool AtEnd() const noexcept { return FAtEnd; }

private:
  [[nodiscard]] bool IsPlainRange(std::size_t from, std::size_t to) const;
  // Whether the token so far is all plain, or all blanks. Both remember how far they looked, so a token
  // of many blanks is not read again at each of them.
  [[nodiscard]] bool TokenPlainSoFar();
  [[nodiscard]] bool OnlyBlanksSoFar() const noexcept { return !FNonBlankSeen; }
  // True when the token must end before the character at the position.
  [[nodiscard]] bool WordBoundary();

  WideString FText;
  char16_t FPlainBound;
  std::size_t FTokenStart = 0;
  std::size_t FPos = 0;
  int FPrevKind = 0;
  int FKind = 0;
  bool FPrevPlain = true;
  bool FAtEnd = false;
  bool FStarted = false;
  bool FBlankSeen = false;
  bool FNonBlankSeen = false;            // in the token so far
  std::size_t FPlainCheckedTo = 0;       // the token is plain up to here
  std::size_t FNonPlainAt = npos;        // its first character that is not plain, once found
  bool FInWord = false;
  int FQuestions = 0;
  std::size_t FCharsetStart = 0;
  std::size_t FEncodingPos = 0;
  std::size_t FTextStart = 0;
  std::size_t FCharsetLength = 0;
  std::size_t FTextLength = 0;
};
