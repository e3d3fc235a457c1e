// Tokenizer over a wide header value.
#include "mail/MimeParser.h"

void TMimeParser::SetText(const WideString& text) {
  FSource = text;
  FTokenStart = 0;
  FCursor = 0;
  FKind = mpEnd;
  FAngleDepth = 0;
}

void TMimeParser::NextToken() {
  FTokenStart = FCursor;
  if (AtEnd()) {
    FKind = mpEnd;
    return;
  }
  if (FAngleDepth >= 1)
    FKind = mpAngle;
  else
    FKind = FSource[FCursor] < 128 ? mpAtom : mpNonAscii;

  while (!AtEnd()) {
    const char16_t c = FSource[FCursor];
    if ((FKind == mpAtom && c >= 128) || (FKind == mpNonAscii && c < 128)) return;
    switch (c) {
      case u',':
        if (AtTokenStart()) {
          FKind = mpSpecial;
          ++FCursor;
        }
        return;
      case u' ':
      case u'\t':
        if (AtTokenStart()) {
          FKind = mpSpace;
          ++FCursor;
        }
        return;
      case u'"':
        if (AtTokenStart()) ScanQuoted();
        return;
      case u'(':
        if (AtTokenStart()) ScanComment();
        return;
      case u'<':
        if (AtTokenStart()) {
          FKind = mpSpecial;
          ++FAngleDepth;
          ++FCursor;
        }
        return;
      case u'>':
        if (AtTokenStart()) {
          FKind = mpSpecial;
          // A stray ">" must not leave the depth negative, or the next "<addr>" would not count as
          // an angle address.
          if (FAngleDepth > 0) --FAngleDepth;
          ++FCursor;
        }
        return;
      case u'\\':
        ++FCursor;
        if (!AtEnd()) ++FCursor;
        break;
      default:
        ++FCursor;
        break;
    }
  }
}

void TMimeParser::ScanQuoted() {
  FKind = mpQuoted;
  ++FCursor;  // opening quote
  while (!AtEnd()) {
    const char16_t c = FSource[FCursor++];
    if (c == u'"') return;
    if (c == u'\\' && !AtEnd()) ++FCursor;
  }
}

void TMimeParser::ScanComment() {
  FKind = mpComment;
  ++FCursor;  // "("
  int depth = 1;
  while (!AtEnd() && depth >= 1) {
    const char16_t c = FSource[FCursor++];
    if (c == u'(')
      ++depth;
    else if (c == u')')
      --depth;
    else if (c == u'\\' && !AtEnd())
      ++FCursor;
  }
}

void TMimeParser::NextRun() {
  FTokenStart = FCursor;
  if (AtEnd()) {
    FKind = mpEnd;
    return;
  }
  const bool ascii = FSource[FCursor] < 127;
  FKind = ascii ? mpAtom : mpNonAscii;
  while (!AtEnd() && (FSource[FCursor] < 127) == ascii) ++FCursor;
}

WideString TMimeParser::TokenText() const {
  return FSource.substr(FTokenStart, FCursor - FTokenStart);
}

WideString TMimeParser::RestText() const {
  return FCursor < FSource.size() ? FSource.substr(FCursor) : WideString();
}
