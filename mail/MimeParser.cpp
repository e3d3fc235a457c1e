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

bool IsLineBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
// A full-width "＠" (typed by an input method left in full-width mode) marks an address as "@" does: such a
// word is an address to refuse, never a name that hides one.
bool HoldsAt(const WideString& text) { return text.find_first_of(u"@\uFF20") != WideString::npos; }
bool IsWideBlank(char16_t c) { return c == u'\u3000' || c == u'\u00A0'; }

// One piece of a list element: a word (atoms, quoted strings and other text between blanks), a comment, or an
// angle pair with its brackets.
struct TItem {
  enum TKind { ikWord, ikComment, ikAngle };
  TKind Kind = ikWord;
  std::size_t Start = 0, End = 0;  // [Start, End) in the element
  WideString Text{};               // a word as written; an angle pair's address (no comments, no blanks)
  WideString AsciiText{};          // a word's atoms and quoted strings only
  bool At = false;                 // a word that holds an "@" outside quotes
  int AtWords = 0;                 // an angle pair: how many of its words hold an "@"
  bool LineBefore = false;         // a line break stands between this item and the one before
};

// Adds a piece of word text: it continues the last word when no blank parted them (`open`), or when an "@"
// stands at the seam (old mail's "a @ b"); otherwise it starts a word. `old` pieces (atoms, quoted strings)
// also make the word's AsciiText.
void AddWordPiece(std::vector<TItem>& items, bool& open, bool& line, std::size_t start, std::size_t end,
                  const WideString& text, bool quoted, bool old) {
  const bool at = !quoted && HoldsAt(text);
  TItem* last = items.empty() || items.back().Kind != TItem::ikWord ? nullptr : &items.back();
  if (last && (open || last->Text.back() == u'@' || (!quoted && text.front() == u'@'))) {
    last->Text += text;
    if (old) last->AsciiText += text;
    last->End = end;
    last->At = last->At || at;
  } else {
    TItem word;
    word.Start = start;
    word.End = end;
    word.Text = text;
    if (old) word.AsciiText = text;
    word.At = at;
    word.LineBefore = line;
    items.push_back(std::move(word));
    line = false;
  }
  open = true;
}

std::vector<TItem> ScanItems(const WideString& element) {
  std::vector<TItem> items;
  std::vector<TItem> inner;  // the words inside the angle pair being read
  bool line = false, open = false, inAngle = false, innerOpen = false, innerLine = false;
  auto closeAngle = [&] {
    inAngle = false;
    const auto at = [](const TItem& w) { return w.At; };
    items.back().AtWords = static_cast<int>(std::count_if(inner.begin(), inner.end(), at));
  };
  TMimeParser p;
  p.SetText(element);
  for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
    const std::size_t start = p.TokenStart(), end = p.Cursor();
    const WideString token = p.TokenText();
    if (inAngle) {
      items.back().End = end;
      if (p.Kind() == mpAngle || p.Kind() == mpQuoted) {
        items.back().Text += token;
        AddWordPiece(inner, innerOpen, innerLine, start, end, token, p.Kind() == mpQuoted, true);
        continue;
      }
      innerOpen = false;  // blanks and comments part the words inside
      if (p.Kind() == mpSpecial && token == u">" && p.AngleDepth() == 0) closeAngle();
      continue;
    }
    switch (p.Kind()) {
      case mpAtom:
      case mpQuoted:
        AddWordPiece(items, open, line, start, end, token, p.Kind() == mpQuoted, true);
        break;
      case mpNonAscii:
        // An ideographic or no-break space parts words as a blank does.
        for (std::size_t from = 0; from <= token.size();) {
          std::size_t to = from;
          while (to < token.size() && !IsWideBlank(token[to])) ++to;
          if (to > from)
            AddWordPiece(items, open, line, start + from, start + to, token.substr(from, to - from), false, false);
          if (to < token.size()) open = false;
          from = to + 1;
        }
        break;
      case mpComment: {
        items.push_back({.Kind = TItem::ikComment, .Start = start, .End = end, .LineBefore = line});
        line = open = false;
        break;
      }
      case mpSpecial:
        if (token == u"<") {
          items.push_back({.Kind = TItem::ikAngle, .Start = start, .End = end, .LineBefore = line});
          line = false;
          inAngle = true;
          inner.clear();
          innerOpen = false;
        }
        open = false;
        break;
      case mpSpace:
        if (IsLineBreak(token.front())) line = true;
        open = false;
        break;
      default:
        open = false;
        break;
    }
  }
  if (inAngle) closeAngle();
  return items;
}

bool SameAddress(const WideString& a, const WideString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// Where the entry of the second address of an element begins, or kNone when the element holds one address at
// most. Every angle pair and every word holding "@" is an address of its own, so nothing a user typed beside
// another address turns into a name or is glued to it; only a word that repeats the address of the angle
// pair right after it is that pair's name ("a@x <a@x>", as some senders write it). The words between the two
// addresses go to one of them: those after a line break to the second; otherwise those before an angle pair
// are its name ("a@x Name <b@y>"); between bare addresses they go with the first when it opens the element
// ("a@x Name b@y Name"), else with the second ("Name a@x Name b@y"). Comments right after a bare address are
// its own.
std::size_t SecondEntryStart(const std::vector<TItem>& items) {
  std::size_t found[2] = {kNone, kNone};
  int count = 0;
  for (std::size_t i = 0; i < items.size() && count < 2; ++i) {
    const TItem& it = items[i];
    if (it.Kind == TItem::ikWord) {
      if (!it.At) continue;
      const bool nameOfNext = i + 1 < items.size() && items[i + 1].Kind == TItem::ikAngle &&
                              !items[i + 1].LineBefore && SameAddress(it.Text, items[i + 1].Text);
      if (nameOfNext) continue;
    } else if (it.Kind != TItem::ikAngle) {
      continue;
    }
    found[count++] = i;
  }
  if (count < 2) return kNone;
  const std::size_t a = found[0], b = found[1];
  const bool bareFirst = items[a].Kind == TItem::ikWord;
  std::size_t from = a + 1;
  if (bareFirst)
    while (from < b && items[from].Kind == TItem::ikComment && !items[from].LineBefore) ++from;
  std::size_t k = kNone;
  for (std::size_t j = from; j <= b; ++j)
    if (items[j].LineBefore) k = j;
  if (k == kNone) k = items[b].Kind == TItem::ikAngle ? from : bareFirst && a == 0 ? b : from;
  return items[k].Start;
}

// Reads one entry that holds one address at most (its items as ScanItems gives them).
void ReadEntry(const WideString& entry, const std::vector<TItem>& items, TParsedAddress& result) {
  TMimeParser p;
  p.SetText(entry);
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
  if (sawAngle) {
    // Two addresses inside one pair ("<a@x b@y>") are not one address.
    result.Glued = std::any_of(items.begin(), items.end(), [](const TItem& it) { return it.AtWords > 1; });
  } else {
    // No angle address: the word that holds "@" is the address, the other words and the comments make the
    // name ("hanako@example.jp 山田さん").
    name = TNameBuilder();
    result.Address.clear();
    const auto address = std::find_if(items.begin(), items.end(), [](const TItem& x) { return x.At; });
    std::vector<const TItem*> words;
    for (auto it = items.begin(); it != items.end(); ++it) {
      const bool comment = it->Kind == TItem::ikComment;
      if (!comment) words.push_back(&*it);
      if (address == items.end()) {
        // No address among the words: their atoms and quoted strings are the address, as mail has always
        // been read (an attachment directory is named from it); a writer must not send to it.
        if (comment) {
          name.Blank();
          name.Add(entry.substr(it->Start, it->End - it->Start));
        } else {
          result.Address += it->AsciiText;
        }
        continue;
      }
      if (it == address) {
        result.Address = it->Text;
        continue;
      }
      name.Blank();
      name.Add(comment ? entry.substr(it->Start, it->End - it->Start) : it->Text);
    }
    // One plain word alone is a local name ("postmaster"); anything else without "@" is no address.
    result.Glued = address == items.end() && !words.empty() &&
                   !(words.size() == 1 && words.front()->Text == words.front()->AsciiText);
  }
  // A wide blank typed between a name and its address belongs to neither.
  std::size_t first = 0, last = name.Text.size();
  while (first < last && IsWideBlank(name.Text[first])) ++first;
  while (last > first && IsWideBlank(name.Text[last - 1])) --last;
  result.Name = name.Text.substr(first, last - first);
}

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
    const std::vector<TItem> items = ScanItems(element);
    const std::size_t split = SecondEntryStart(items);
    if (split == kNone) {
      ReadEntry(element, items, result);
      result.Rest = rest;
    } else {
      // The rest begins with the second address's entry; the element's separator and what follows stay.
      const WideString entry = element.substr(0, split);
      ReadEntry(entry, ScanItems(entry), result);
      result.Rest = text.substr(el.Start + split);
    }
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
  // A full-width "＠" too: unquoted, the word would read as an address.
  if (text.find_first_of(u"(),.:;<>@[\\]\"\uFF20") == WideString::npos) return text;
  WideString out = u"\"";
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') out += u'\\';
    out += c;
  }
  return out + u'"';
}

namespace {

// The text of a phrase: quoted strings without their quotes and escapes, blank runs made one blank. Comments
// go to `comments` (their texts) or, with `inlineComments`, stay in place in parentheses.
WideString PhraseText(const WideString& phrase, std::vector<WideString>* comments, bool inlineComments) {
  WideString out;
  TMimeParser p;
  p.SetText(phrase);
  for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
    const WideString token = p.TokenText();
    switch (p.Kind()) {
      case mpQuoted:
      case mpComment: {
        // A quoted local part of an address stays as written.
        if (p.AngleDepth() >= 1) {
          out += token;
          break;
        }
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
        else if (inlineComments)
          out += u'(' + text + u')';
        if (!quoted && comments) comments->push_back(text);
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

}  // namespace

WideString UnquotePhraseW(const WideString& phrase, std::vector<WideString>* comments) {
  return PhraseText(phrase, comments, false);
}

WideString PlainNameW(const WideString& phrase) {
  std::vector<WideString> comments;
  const WideString text = PhraseText(phrase, &comments, true);
  // "a@x (Name)": the comment is all the name there is.
  if (comments.size() == 1 && text == u'(' + comments.front() + u')') return comments.front();
  return text;
}

WideString PlainAddressListW(const WideString& list) { return PhraseText(list, nullptr, true); }

WideString ReceivedAddressListW(const WideString& list) {
  WideString out;
  std::size_t copied = 0;                            // list[0, copied) is in `out`
  std::size_t wordStart = kNone, wordEnd = kNone;    // the word just read, while only blanks followed it
  bool wordAt = false;
  TMimeParser p;
  p.SetText(list);
  for (p.NextToken(); p.Kind() != mpEnd; p.NextToken()) {
    const TMimeTokenKind kind = p.Kind();
    if ((kind == mpAtom || kind == mpNonAscii || kind == mpQuoted) && p.AngleDepth() == 0) {
      if (wordStart == kNone || wordEnd != p.TokenStart()) {
        wordStart = p.TokenStart();
        wordAt = false;
      }
      wordEnd = p.Cursor();
      if (kind != mpQuoted) wordAt = wordAt || HoldsAt(p.TokenText());
      continue;
    }
    if (kind == mpSpace) continue;
    if (kind == mpSpecial && p.TokenText() == u"<" && p.AngleDepth() == 1 && wordStart != kNone && wordAt) {
      const WideString word = list.substr(wordStart, wordEnd - wordStart);
      // A group's colon or a list's separator glued to the word is no part of a name.
      if (word.find_first_of(u":;,") == WideString::npos) {
        out += list.substr(copied, wordStart - copied) + QuotePhraseW(UnquotePhraseW(word));
        copied = wordEnd;
      }
    }
    wordStart = kNone;
  }
  return copied == 0 ? list : out + list.substr(copied);
}

AnsiString QuoteDisplayName(const AnsiString& name) {
  return WideToSys(QuoteDisplayNameW(SysToWide(name)));
}
