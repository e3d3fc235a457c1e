// Encoding of structured address fields.
#include "mail/AddressField.h"

#include "mail/MimeParser.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"

namespace {

bool EndsInBlank(const AnsiString& s) { return !s.empty() && (s.back() == ' ' || s.back() == '\t'); }

bool AllBelow127(const WideString& s) {
  for (char16_t c : s)
    if (c >= 127) return false;
  return true;
}

// The text of a quoted string without its quotes and with its backslash escapes resolved.
WideString UnquoteW(const WideString& quoted) {
  std::size_t end = quoted.size();
  if (end >= 2 && quoted.back() == u'"') --end;
  WideString out;
  for (std::size_t k = quoted.empty() || quoted.front() != u'"' ? 0 : 1; k < end; ++k) {
    if (quoted[k] == u'\\' && k + 1 < end) ++k;
    out += quoted[k];
  }
  return out;
}

}  // namespace

AnsiString EncodeAddressField(const WideString& text, TMimeCharSet& charset, bool detect) {
  if (detect) DetectHeaderCharset(text, charset);
  AnsiString result;
  WideString pending;
  auto flush = [&] {
    if (pending.empty()) return;
    result = JoinWords(result, EncodeHeaderPhrase(pending, charset, true, false));
    pending.clear();
  };

  TMimeParser p;
  p.SetText(text);
  for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
    const WideString token = p.TokenText();
    switch (p.Kind()) {
      case mpAtom:
      case mpSpace:
      case mpNonAscii:
        pending += token;
        continue;
      default:
        break;
    }
    flush();
    switch (p.Kind()) {
      case mpQuoted:
        if (AllBelow127(token)) {
          result = JoinWords(result, WideToSys(token));
        } else {
          // The quotes and their escapes are syntax, not part of the name: encoded they would show in every
          // reader. A name that needs quotes (a comma, say) keeps them around its words, so that a reader
          // that decodes the words before it parses the list still finds one address, not two; a name with
          // quotes or backslashes of its own would need escapes in the words, and stays bare.
          const WideString name = UnquoteW(token);
          const bool keepQuotes =
              QuoteDisplayNameW(name) != name && name.find_first_of(u"\"\\") == WideString::npos;
          const AnsiString words = EncodeWords(charset, name);
          if (!result.empty() && !EndsInBlank(result)) result += ' ';
          result += keepQuotes ? '"' + words + '"' : words;
        }
        break;
      case mpComment: {
        WideString inside = token.substr(1);
        if (!inside.empty() && inside.back() == u')') inside.pop_back();
        result = JoinWords(JoinWords(result + "(", EncodeHeaderPhrase(inside, charset, true, false)), ")");
        break;
      }
      case mpSpecial:
        if (token == u"<") {
          // No blank in front of a list that starts with "<".
          if (!result.empty() && !EndsInBlank(result)) result += ' ';
          result += '<';
        } else {
          result = JoinWords(result, WideToSys(token));
        }
        break;
      case mpAngle:
        result = JoinWords(result, EncodeHeaderPhrase(token, charset, false, false));
        break;
      default:
        break;
    }
  }
  flush();
  result = FoldHeader(result, ",", "");
  result = FoldHeader(result, "", "<");
  return FoldHeader(result, "", " \t");
}
