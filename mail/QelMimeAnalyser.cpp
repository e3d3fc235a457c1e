// Scanner of header text into plain runs, encoded words and skippable white space.
#include "mail/QelMimeAnalyser.h"

#include <utility>

namespace {
// Walks a header string held as one copy, one token per Next() call, and never goes back. Next()
// moves the position over a token and leaves its kind and offsets in fields; the accessors cut
// their strings from those offsets on demand, so their results hold only until the next call.
// WordBoundary() decides at a non-blank character whether a preceding blank ends the token.
[[nodiscard]] bool IsBlank(char16_t c) noexcept { return c == u' ' || c == u'\t'; }
}  // namespace

TQelMimeAnalyser::TQelMimeAnalyser(WideString text, char16_t plainBound)
    : FText(std::move(text)), FPlainBound(plainBound) {}

// Half-open range; an empty one counts as plain, so the state before the first token is plain too.
bool TQelMimeAnalyser::IsPlainRange(std::size_t from, std::size_t to) const {
  for (std::size_t i = from; i < to; ++i) {
    if (FText[i] >= FPlainBound) return false;
  }
  return true;
}

bool TQelMimeAnalyser::TokenPlainSoFar() {
  if (FNonPlainAt != npos) return FNonPlainAt >= FPos;
  for (; FPlainCheckedTo < FPos; ++FPlainCheckedTo) {
    if (FText[FPlainCheckedTo] >= FPlainBound) {
      FNonPlainAt = FPlainCheckedTo;
      return false;
    }
  }
  return true;
}

// Plain and non-plain text are cut at the blank between them; white space after an encoded word is a
// token of its own.
bool TQelMimeAnalyser::WordBoundary() {
  if (!FBlankSeen) return false;
  if (FPrevKind == 1 && OnlyBlanksSoFar()) {
    FKind = 2;
    return true;
  }
  // A plain token ends after each blank: "ab cd" gives "ab " and "cd".
  if (TokenPlainSoFar()) return true;
  std::size_t end = FPos;
  while (end < FText.size() && !IsBlank(FText[end])) ++end;
  if (IsPlainRange(FPos, end)) return true;
  // The next word is not plain either and joins this token. Without the reset, "あ いb" would be cut
  // before "b", whose remainder alone is plain.
  FBlankSeen = false;
  return false;
}

void TQelMimeAnalyser::Next() {
  // Must run before FTokenStart moves, while the range still spans the previous token.
  FPrevPlain = IsPlainRange(FTokenStart, FPos);
  FTokenStart = FPos;
  FCharsetStart = FEncodingPos = FTextStart = FPos;
  FCharsetLength = FTextLength = 0;
  FBlankSeen = false;
  FNonBlankSeen = false;
  FPlainCheckedTo = FPos;
  FNonPlainAt = npos;
  FInWord = false;
  FQuestions = 0;
  // Set only by a call that finds nothing left, not by the one returning the last token.
  FAtEnd = FPos >= FText.size();
  FPrevKind = FKind;
  FKind = 0;
  const std::size_t size = FText.size();
  while (FPos < size) {
    const char16_t c = FText[FPos];
    if (IsBlank(c)) {
      if (FPos == FTokenStart + 2 && FText[FTokenStart] == u'\r' && FText[FTokenStart + 1] == u'\n') FKind = 2;
      // Blanks ending the text never reach WordBoundary(), so their kind is set here.
      if (FPrevKind == 1 && OnlyBlanksSoFar()) FKind = 2;
      FBlankSeen = true;
      ++FPos;
      continue;
    }
    if (WordBoundary()) return;
    if (c == u'=') {
      if (!FInWord) {
        if (FPos != FTokenStart && FPos + 1 < size && FText[FPos + 1] == u'?') return;
      } else if (FQuestions >= 4 && FText[FPos - 1] == u'?') {
        FKind = 1;
        ++FPos;
        return;
      }
    } else if (c == u'?') {
      if (!FInWord) {
        if (FPos == FTokenStart + 1 && FText[FTokenStart] == u'=') {
          FInWord = true;
          FQuestions = 1;
          FCharsetStart = FPos + 1;
        }
      } else {
        ++FQuestions;
        if (FQuestions == 2) {
          FCharsetLength = FPos - FCharsetStart;
          FEncodingPos = FPos + 1;
          const char16_t letter = FEncodingPos < size ? FText[FEncodingPos] : u'\0';
          // Any other letter leaves the token an ordinary run.
          if (letter != u'B' && letter != u'b' && letter != u'Q' && letter != u'q') FInWord = false;
        } else if (FQuestions == 3) {
          FTextStart = FPos + 1;
        } else if (FQuestions == 4) {
          FTextLength = FPos - FTextStart;
        }
      }
    }
    FNonBlankSeen = true;
    ++FPos;
  }
  // Text that ends before "?=" still yields an encoded word, its content running to the end.
  if (FInWord && FQuestions >= 3) {
    FKind = 1;
    if (FQuestions == 3) FTextLength = size - FTextStart;
  }
}

WideString TQelMimeAnalyser::Text() const {
  WideString text = FText.substr(FTokenStart, FPos - FTokenStart);
  if (!IsPlain() && !text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

WideString TQelMimeAnalyser::CharSet() const {
  if (FKind == 1) return FText.substr(FCharsetStart, FCharsetLength);
  return IsPlain() ? WideString(u"US-ASCII") : WideString();
}

// Kind 1 implies Next() found a letter at this offset, so the index is in range.
char16_t TQelMimeAnalyser::Encoding() const { return FKind == 1 ? FText[FEncodingPos] : u' '; }

WideString TQelMimeAnalyser::EncodedText() const {
  return FKind == 1 ? FText.substr(FTextStart, FTextLength) : WideString();
}

bool TQelMimeAnalyser::IsPlain() const { return IsPlainRange(FTokenStart, FPos); }
