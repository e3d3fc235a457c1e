// Encoding of structured address fields.
#include "mail/AddressField.h"

#include <vector>

#include "mail/MimeParser.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"

namespace {

bool AllBelow127(const WideString& s) {
  for (char16_t c : s)
    if (c >= 127) return false;
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// RFC 2047 bounds an encoded word at 75 characters.
constexpr std::size_t kMaxWord = 75;

// The text as few encoded words as fit. A name goes whole into one word wherever it fits: readers differ on
// the blank between two words (Python's address parser puts one there, RFC 2047 readers drop it), and a
// quote, comma or parenthesis inside a word is the name's own. A longer text is cut after a blank where one
// is near, never inside a surrogate pair.
AnsiString EncodeFittedWords(TMimeCharSet charset, const WideString& text) {
  auto isHigh = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  AnsiString out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos + (isHigh(text[pos]) && pos + 1 < text.size() ? 2 : 1);
    for (std::size_t next = end + 1; next <= text.size(); ++next) {
      if (isHigh(text[next - 1]) && next < text.size()) continue;
      if (EncodeWord(charset, text.substr(pos, next - pos)).size() > kMaxWord) break;
      end = next;
    }
    if (end < text.size()) {
      for (std::size_t b = end - 1; b > pos; --b) {
        if (!IsBlank(text[b])) continue;
        end = b + 1;
        break;
      }
    }
    if (!out.empty()) out += ' ';
    out += EncodeWord(charset, text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Folds at blanks between words only, outside quoted strings, so no line is empty or blank; runs of blanks
// become one.
AnsiString FoldAddressValue(const AnsiString& value) {
  std::vector<AnsiString> words;
  AnsiString word;
  bool quoted = false;
  int comment = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if ((quoted || comment > 0) && c == '\\' && i + 1 < value.size()) {
      word += c;
      word += value[++i];
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    } else if (comment > 0) {
      comment += c == '(' ? 1 : c == ')' ? -1 : 0;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(') {
      comment = 1;
    }
    word += c;
  }
  if (!word.empty()) words.push_back(word);
  AnsiString out;
  std::size_t line = 0;
  std::size_t limit = 58;
  for (const AnsiString& w : words) {
    if (line == 0) {
      out += w;
      line = w.size();
    } else if (line + 1 + w.size() > limit) {
      out += "\r\n " + w;
      line = w.size();
      limit = 64;
    } else {
      out += ' ' + w;
      line += 1 + w.size();
    }
  }
  return out;
}

}  // namespace

AnsiString EncodeAddressField(const WideString& text, TMimeCharSet& charset, bool detect) {
  if (detect) DetectHeaderCharset(text, charset);
  AnsiString result;
  // An encoded word must stand apart from what follows it (RFC 2047 section 5).
  bool afterWord = false;
  auto separate = [&] {
    if (!result.empty() && result.back() != ' ') result += ' ';
  };
  auto append = [&](const AnsiString& piece, bool isWord) {
    if (piece.empty()) return;
    if (isWord || afterWord) separate();
    result += piece;
    afterWord = isWord;
  };
  WideString pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::size_t first = 0, last = pending.size();
    while (first < last && IsBlank(pending[first])) ++first;
    while (last > first && IsBlank(pending[last - 1])) --last;
    const WideString core = pending.substr(first, last - first);
    if (!AllBelow127(core) && core.find(u'@') == WideString::npos) {
      // A display name: one piece, its blanks inside the words.
      append(EncodeFittedWords(charset, core), true);
    } else if (!core.empty()) {
      if (first > 0) separate();
      const AnsiString encoded = EncodeHeaderPhrase(core, charset, false, false);
      append(encoded, encoded.size() > 2 && encoded.compare(encoded.size() - 2, 2, "?=") == 0);
    }
    if (last < pending.size() || core.empty()) separate();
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
        // Encoded words never stand inside quotes (RFC 2047 section 5): a name that needs them goes whole
        // into words, where its quotes, commas and backslashes are plain text.
        if (AllBelow127(token))
          append(WideToSys(token), false);
        else
          append(EncodeFittedWords(charset, UnquotePhraseW(token)), true);
        break;
      case mpComment:
        if (AllBelow127(token)) {
          append(WideToSys(token), false);
        } else {
          std::vector<WideString> inside;
          (void)UnquotePhraseW(token, &inside);
          append("(" + EncodeFittedWords(charset, inside.empty() ? WideString() : inside.front()) + ")", false);
        }
        break;
      case mpSpecial:
        if (token == u"<") {
          separate();
          result += '<';
          afterWord = false;
        } else {
          append(WideToSys(token), false);
        }
        break;
      case mpAngle:
        append(EncodeHeaderPhrase(token, charset, false, false), false);
        break;
      default:
        break;
    }
  }
  flush();
  return FoldAddressValue(result);
}
