// Scanner that cuts header text into plain runs, RFC 2047 encoded words and skippable white space.
#pragma once

#include <cstddef>

#include "platform/core/Strings.h"

class TQelMimeAnalyser {
public:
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
  [[nodiscard]] bool OnlyBlanksSoFar() const;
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
  bool FInWord = false;
  int FQuestions = 0;
  std::size_t FCharsetStart = 0;
  std::size_t FEncodingPos = 0;
  std::size_t FTextStart = 0;
  std::size_t FCharsetLength = 0;
  std::size_t FTextLength = 0;
};
