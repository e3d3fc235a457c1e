// Raw header block with a lower-case twin.
#include "mail/HeaderString.h"

// Edits a header block as one string: FindField gives a field's offset, FieldEnd its end across
// continuation lines, and SetField cuts and refills that range. Changes go through SetText,
// DeleteRange, InsertText or Clear, which treat both copies alike. SetField and AppendLine put a
// CRLF in front of the block, because search keys begin with one and would otherwise miss the
// first field.
AnsiString LowerAscii(const AnsiString& text) {
  AnsiString out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

AnsiString TrimText(const AnsiString& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return text.substr(b, e - b);
}

void THeaderString::SetText(const AnsiString& text) {
  FText = text;
  FLower = LowerAscii(text);
}

void THeaderString::Clear() {
  FText.clear();
  FLower.clear();
}

std::size_t THeaderString::FindField(const AnsiString& key) const {
  // Searching for an empty string succeeds at 0, which would pass for a field at the start of the
  // block.
  if (key.empty()) return npos;
  return FLower.find(key);
}

std::size_t THeaderString::FieldEnd(std::size_t from) const {
  std::size_t p = from;
  while ((p = FText.find("\r\n", p)) != npos) {
    const std::size_t next = p + 2;
    // In "a\r\n b\r\nTo:" the CRLF at 1 is followed by a blank and skipped, so the field ends at
    // 5.
    if (next >= FText.size() || (FText[next] != ' ' && FText[next] != '\t')) return p;
    p = next;
  }
  return FText.size();
}

AnsiString THeaderString::GetField(const AnsiString& key) const {
  const std::size_t p = FindField(key);
  if (p == npos) return AnsiString();
  std::size_t start = p + key.size();
  const std::size_t end = FieldEnd(start);
  while (start < end && (FText[start] == ' ' || FText[start] == '\t')) ++start;
  return FText.substr(start, end - start);
}

void THeaderString::SetField(const AnsiString& key, const AnsiString& name, const AnsiString& value) {
  SetText("\r\n" + TrimText(FText) + "\r\n");
  const AnsiString trimmed = TrimText(value);
  const std::size_t p = FindField(key);
  if (p != npos) {
    // p stands on the CRLF that opens the key; a search from there would stop at once with an
    // empty range. The closing CRLF is kept, as it opens the next field.
    const std::size_t end = FieldEnd(p + 2);
    DeleteRange(p, end - p);
    if (!trimmed.empty()) InsertText("\r\n" + name + " " + trimmed, p);
  } else if (!trimmed.empty()) {
    AppendLine(name + " " + trimmed);
  }
}

void THeaderString::AppendLine(const AnsiString& line) {
  const AnsiString head = TrimText(FText);
  // An empty block must not gain an empty line: it would end the header at the next split.
  SetText(head.empty() ? "\r\n" + TrimText(line) + "\r\n"
                       : "\r\n" + head + "\r\n" + TrimText(line) + "\r\n");
}

void THeaderString::DeleteRange(std::size_t index, std::size_t count) {
  if (index >= FText.size()) return;
  FText.erase(index, count);
  FLower.erase(index, count);
}

void THeaderString::InsertText(const AnsiString& text, std::size_t index) {
  if (index > FText.size()) index = FText.size();
  FText.insert(index, text);
  FLower.insert(index, LowerAscii(text));
}
