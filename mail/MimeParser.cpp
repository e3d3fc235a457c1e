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
      // A line break typed or pasted into a field is a blank between words, never part of an address.
      case u'\r':
      case u'\n':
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

// ---- address routines ----

#include <algorithm>
#include <vector>

#include "mail/SysCodePage.h"

namespace {

constexpr std::size_t kNone = WideString::npos;

// One list element as cut by the separators: [start, end) of the text, where the rest begins, and whether
// the element opened a group or closed one.
struct TElement {
  std::size_t Start = 0;
  std::size_t End = 0;
  std::size_t RestStart = kNone;
  bool OpensGroup = false;
  bool ClosedBySemicolon = false;
};

TElement CutElement(const WideString& text) {
  TElement el;
  el.End = text.size();
  TMimeParser p;
  p.SetText(text);
  bool sawSpecial = false;
  for (;;) {
    p.NextToken();
    const TMimeTokenKind kind = p.Kind();
    if (kind == mpEnd) return el;
    if (kind == mpSpecial) {
      if (text[p.TokenStart()] == u',') {
        el.End = p.TokenStart();
        el.RestStart = p.Cursor();
        return el;
      }
      sawSpecial = true;
      continue;
    }
    if (kind != mpAtom) continue;
    for (std::size_t k = p.TokenStart(); k < p.Cursor(); ++k) {
      const char16_t c = text[k];
      if (c == u'\\') {
        ++k;
      } else if (c == u':' && !sawSpecial && !el.OpensGroup) {
        // A phrase ending in ":" names a group; what follows are its members.
        el.OpensGroup = true;
        el.Start = k + 1;
      } else if (c == u';') {
        el.End = k;
        el.RestStart = k + 1;
        el.ClosedBySemicolon = true;
        return el;
      }
    }
  }
}

// After a group's ";": blanks and comments are skipped and one "," taken; nothing left means no rest.
WideString RestAfterGroup(const WideString& text, std::size_t from) {
  TMimeParser p;
  p.SetText(text.substr(from));
  for (;;) {
    p.NextToken();
    switch (p.Kind()) {
      case mpSpace:
      case mpComment:
        continue;
      case mpEnd:
        return WideString();
      case mpSpecial:
        if (p.TokenText() == u",") return p.RestText();
        [[fallthrough]];
      default:
        return p.Source().substr(p.TokenStart());
    }
  }
}

bool HoldsOnlyBlanksAndComments(const WideString& text) {
  TMimeParser p;
  p.SetText(text);
  for (;;) {
    p.NextToken();
    if (p.Kind() == mpEnd) return true;
    if (p.Kind() != mpSpace && p.Kind() != mpComment) return false;
  }
}

// Appends a display-name piece, keeping one blank where the source had blanks between pieces.
struct TNameBuilder {
  WideString Text;
  bool PendingBlank = false;
  void Blank() {
    if (!Text.empty()) PendingBlank = true;
  }
  void Add(const WideString& piece) {
    if (PendingBlank && !Text.empty()) Text += u' ';
    PendingBlank = false;
    Text += piece;
  }
};

}  // namespace

TParsedAddress ParseAddressW(const WideString& list) {
  TParsedAddress result;
  WideString text = list;
  for (;;) {
    const TElement el = CutElement(text);
    const WideString element = text.substr(el.Start, el.End - el.Start);
    WideString rest;
    if (el.RestStart != kNone)
      rest = el.ClosedBySemicolon ? RestAfterGroup(text, el.RestStart) : text.substr(el.RestStart);
    if (el.OpensGroup && el.ClosedBySemicolon && HoldsOnlyBlanksAndComments(element)) {
      result.GroupOnly = true;
      if (rest.empty()) return result;
      text = rest;
      continue;
    }
    result.GroupOnly = false;
    result.Rest = rest;

    TMimeParser p;
    p.SetText(element);
    TNameBuilder name;
    bool sawAngle = false;
    for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
      switch (p.Kind()) {
        case mpAtom:
        case mpComment:
        case mpNonAscii:
          name.Add(p.TokenText());
          break;
        case mpQuoted:
          if (p.AngleDepth() < 1)
            name.Add(p.TokenText());
          else
            result.Address += p.TokenText();
          break;
        case mpAngle:
          result.Address += p.TokenText();
          sawAngle = true;
          break;
        case mpSpace:
          name.Blank();
          break;
        case mpSpecial:
          // "<" met at depth 0 opens an angle address even when it holds nothing: "<>" is the null
          // sender of every bounce, and its name must not be glued into an invented address.
          if (p.TokenText() == u"<" && p.AngleDepth() == 1) sawAngle = true;
          break;
        default:
          break;
      }
    }
    if (!sawAngle) {
      // No angle address: the word that holds "@" is the address, the other words and the comments make the
      // name ("hanako@example.jp 山田さん"). A word is a run of atoms, quoted strings and non-ASCII text
      // between blanks; blanks beside an "@" (old mail's "a @ b") do not end one.
      struct TPiece {
        WideString Text;
        bool Comment = false;
        bool At = false;
      };
      std::vector<TPiece> pieces;
      bool open = false;  // the last piece is a word that the next token continues
      p.SetText(element);
      for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
        const WideString token = p.TokenText();
        auto addWordPart = [&](const WideString& part, bool quoted) {
          const bool at = !quoted && part.find(u'@') != WideString::npos;
          const bool glue = !pieces.empty() && !pieces.back().Comment &&
                            (pieces.back().Text.back() == u'@' || (!quoted && part.front() == u'@'));
          if (open || glue) {
            pieces.back().Text += part;
            pieces.back().At = pieces.back().At || at;
          } else {
            pieces.push_back({part, false, at});
          }
          open = true;
        };
        switch (p.Kind()) {
          case mpAtom:
          case mpQuoted:
            addWordPart(token, p.Kind() == mpQuoted);
            break;
          case mpNonAscii:
            // An ideographic or no-break space typed beside an address parts words as a blank does.
            for (std::size_t start = 0; start <= token.size();) {
              std::size_t end = token.find_first_of(u"\u3000\u00A0", start);
              if (end == WideString::npos) end = token.size();
              if (end > start) addWordPart(token.substr(start, end - start), false);
              if (end < token.size()) open = false;
              start = end + 1;
            }
            break;
          case mpComment:
            pieces.push_back({p.TokenText(), true, false});
            open = false;
            break;
          default:
            open = false;
            break;
        }
      }
      name = TNameBuilder();
      result.Address.clear();
      const auto address = std::find_if(pieces.begin(), pieces.end(), [](const TPiece& x) { return x.At; });
      for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        if (address == pieces.end() && !it->Comment) {
          // No address among the words: they are the address, glued as they stand (the checks name it).
          result.Address += it->Text;
          continue;
        }
        if (it == address) {
          result.Address = it->Text;
          continue;
        }
        name.Blank();
        name.Add(it->Text);
      }
    }
    result.Name = name.Text;
    return result;
  }
}

void ParseAddress(const AnsiString& list, AnsiString& name, AnsiString& rest, AnsiString& address) {
  const TParsedAddress r = ParseAddressW(SysToWide(list));
  name = WideToSys(r.Name);
  rest = WideToSys(r.Rest);
  address = WideToSys(r.Address);
}

AnsiString ExtractAddresses(const AnsiString& list) {
  TParsedAddress r = ParseAddressW(SysToWide(list));
  WideString result = r.Address;
  while (!r.Rest.empty()) {
    r = ParseAddressW(r.Rest);
    // A trailing empty group adds no empty entry; any other element without an address keeps its ",".
    if (!r.GroupOnly) result += u',' + r.Address;
  }
  return WideToSys(result);
}

WideString QuoteDisplayNameW(const WideString& name) {
  static const WideString kSpecials = u"(),.:;<>@[\\]\"";
  const bool enclosed = name.size() >= 2 && name.front() == u'"' && name.back() == u'"';
  WideString out;
  bool needs = false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char16_t c = name[k];
    if (c == u'"') {
      needs = true;
      if (!(enclosed && (k == 0 || k + 1 == name.size()))) out += u'\\';
      out += c;
    } else {
      if (kSpecials.find(c) != WideString::npos) needs = true;
      out += c;
    }
  }
  if (!out.empty() && needs && out.front() != u'"' && out.back() != u'"') out = u'"' + out + u'"';
  return out;
}

WideString QuotePhraseW(const WideString& text) {
  if (text.find_first_of(u"(),.:;<>@[\\]\"") == WideString::npos) return text;
  WideString out = u"\"";
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  return out + u'"';
}

WideString UnquotePhraseW(const WideString& phrase, std::vector<WideString>* comments) {
  WideString out;
  TMimeParser p;
  p.SetText(phrase);
  for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
    const WideString token = p.TokenText();
    switch (p.Kind()) {
      case mpQuoted:
      case mpComment: {
        const bool quoted = p.Kind() == mpQuoted;
        const char16_t close = quoted ? u'"' : u')';
        WideString text;
        const std::size_t end = token.size() >= 2 && token.back() == close ? token.size() - 1 : token.size();
        for (std::size_t k = 1; k < end; ++k) {
          if (token[k] == u'\\' && k + 1 < end) ++k;
          text += token[k];
        }
        if (quoted)
          out += text;
        else if (comments)
          comments->push_back(text);
        break;
      }
      case mpSpace:
        if (!out.empty() && out.back() != u' ') out += u' ';
        break;
      default:
        out += token;
        break;
    }
  }
  while (!out.empty() && out.back() == u' ') out.pop_back();
  return out;
}

AnsiString QuoteDisplayName(const AnsiString& name) {
  return WideToSys(QuoteDisplayNameW(SysToWide(name)));
}
