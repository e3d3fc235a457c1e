// The copy of a stored message that is handed to the SMTP client.
#include "mail/OutgoingCopy.h"

#include <algorithm>

#include "mail/HeaderString.h"
#include "mail/MimeCharSet.h"
#include "mail/MimeParser.h"
#include "mail/QelMimeDecode.h"
#include "mail/QelMimeEncode.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"

namespace {

constexpr int kMaxDepth = 64;

// The field as written: to the address parser an encoded word is an atom, so a display name that decodes to a
// comma or a quote cannot split an address or make one up. Raw JIS escapes are decoded first: their byte pairs
// would read as quotes, commas and brackets.
WideString RecipientText(const AnsiString& rawValue) {
  AnsiString unfolded = rawValue;
  for (std::size_t p; (p = unfolded.find("\r\n")) != AnsiString::npos;) unfolded.erase(p, 2);
  TMimeCharSet charset = mcsUS_ASCII;
  const WideString decoded = DetectRawCharset(unfolded, charset);
  return charset == mcsUS_ASCII ? SysToWide(unfolded) : decoded;
}

void RemoveFields(THeaderString& header, const AnsiString& key) {
  for (std::size_t p = header.FindField(key); p != THeaderString::npos; p = header.FindField(key))
    header.DeleteRange(p, header.FieldEnd(p + 2) - p);
}

// The fields the program writes into its stored mails (status marks, colour label, refusals noted at the move);
// they never leave it.
void RemovePrivateFields(THeaderString& header) {
  for (const char* key : {"\r\nx-tv-stat:", "\r\nx-tv-color:", "\r\nx-tv-refused:"}) RemoveFields(header, key);
}

// Where the header of a stored source ends: after the CR LF of its last line, before the empty line.
std::size_t HeaderEnd(std::string_view storedSource) {
  const std::size_t blank = storedSource.find("\r\n\r\n");
  return blank == std::string_view::npos ? storedSource.size() : blank + 2;
}

void FitLongLines(THeaderString& header, AnsiString& body, int depth);

// The parts of a multipart body, each fitted on its own; the delimiters, preamble and epilogue stay.
void FitParts(const AnsiString& boundary, AnsiString& body, int depth) {
  // With a CR LF in front, the first delimiter is found like every other.
  AnsiString text = "\r\n" + body;
  const AnsiString delimiter = "\r\n--" + boundary;
  for (std::size_t d = FindDelimiter(text, delimiter, 0); d != AnsiString::npos;) {
    const std::size_t after = d + delimiter.size();
    if (text.compare(after, 2, "--") == 0) break;
    const std::size_t lineEnd = text.find('\n', after);
    if (lineEnd == AnsiString::npos) break;
    const std::size_t start = lineEnd + 1;
    std::size_t next = FindDelimiter(text, delimiter, start >= 2 ? start - 2 : 0);
    const std::size_t end = next == AnsiString::npos ? text.size() : next;
    if (end > start) {
      const AnsiString segment = text.substr(start, end - start);
      if (HasOverlongLine(segment)) {
        // Header lines up to the empty line; a segment that starts with it has none.
        const std::size_t split = segment.compare(0, 2, "\r\n") == 0 ? 0 : segment.find("\r\n\r\n");
        if (split != AnsiString::npos) {
          THeaderString partHeader;
          partHeader.SetText("\r\n" + segment.substr(0, split + (split == 0 ? 0 : 2)));
          AnsiString partBody = segment.substr(split + (split == 0 ? 2 : 4));
          FitLongLines(partHeader, partBody, depth + 1);
          const AnsiString& lines = partHeader.Text();
          const AnsiString rebuilt = (lines.size() > 2 ? lines.substr(2) : AnsiString()) + "\r\n" + partBody;
          text.replace(start, end - start, rebuilt);
          if (next != AnsiString::npos) next = start + rebuilt.size();
        }
      }
    }
    d = next;
  }
  body = text.substr(2);
}

// A leaf whose body holds a line longer than the wire takes goes as Base64, its bytes unchanged; a multipart
// is fitted part by part. Anything else is left as stored, byte for byte.
void FitLongLines(THeaderString& header, AnsiString& body, int depth) {
  if (depth > kMaxDepth || !HasOverlongLine(body)) return;
  const AnsiString type = LowerAscii(TrimText(header.GetField("\r\ncontent-type:")));
  if (type.rfind("multipart/", 0) == 0) {
    const AnsiString boundary = Rfc2231Value(header.Text(), header.LowerText(), "\r\ncontent-type:", "boundary");
    if (!boundary.empty()) FitParts(boundary, body, depth);
    return;
  }
  // A message/rfc822 part may be written only as 7bit, 8bit or binary.
  if (type.rfind("message/", 0) == 0) return;
  const AnsiString transfer = LowerAscii(TrimText(header.GetField("\r\ncontent-transfer-encoding:")));
  if (transfer == "base64" || transfer == "quoted-printable") return;
  body = Base64Lines(std::move(body));
  header.SetField("\r\ncontent-transfer-encoding:", "Content-Transfer-Encoding:", "base64");
}

}  // namespace

TUnsendable UnsendableAddress(const WideString& addresses) {
  const auto trimmed = [](WideString element) {
    const auto blank = [](char16_t c) {
      return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000' || c == u'\u00A0';
    };
    while (!element.empty() && blank(element.back())) element.pop_back();
    std::size_t start = 0;
    while (start < element.size() && blank(element[start])) ++start;
    return element.substr(start);
  };
  WideString rest = addresses;
  while (!rest.empty()) {
    const TParsedAddress parsed = ParseAddressW(rest);
    WideString element = rest.substr(0, rest.size() - parsed.Rest.size());
    if (!parsed.Rest.empty() && !element.empty() && element.back() == u',') element.pop_back();
    // A control character would go raw into a header line and into RCPT TO. Line ends separate addresses.
    if (std::any_of(element.begin(), element.end(),
                    [](char16_t c) { return c != u'\r' && c != u'\n' && tv::IsStrayControl(c); })) {
      TUnsendable bad{trimmed(element)};
      bad.Control = true;
      return bad;
    }
    const bool nonAscii =
        std::any_of(parsed.Address.begin(), parsed.Address.end(), [](char16_t c) { return c >= 0x80; });
    const bool hasAt = parsed.Address.find(u'@') != WideString::npos;
    // Words without an "@" would be glued into an address nobody wrote ("taro yamada" gives "taroyamada"),
    // or dropped ("山田 太郎").
    if (nonAscii || parsed.Glued) {
      if (hasAt && !parsed.Glued) return {parsed.Address, true};
      return {trimmed(element), nonAscii && !parsed.Glued};
    }
    if (parsed.Rest.size() >= rest.size()) break;
    rest = parsed.Rest;
  }
  return {};
}

AnsiString UnsendableText(const TUnsendable& bad) {
  if (bad.Control)
    return tv::Sjis(u8"制御文字を含む宛先には送信できません: ") +
           tv::VisibleControls(tv::FromWide(tv::kSystemCodePage, bad.Typed));
  const char8_t* why = bad.NonAscii ? u8"ASCII 以外の文字を含むアドレスには送信できません: "
                                    : u8"アドレスとして読めない宛先です: ";
  return tv::Sjis(why) + tv::FromWide(tv::kSystemCodePage, bad.Typed);
}

AnsiString FieldWithControls(std::string_view source) {
  const std::string_view header = source.substr(0, HeaderEnd(source));
  AnsiString name, value;
  // C0 and DEL only: raw 8-bit text read as CP932 may give U+0080.
  const auto control = [](char32_t c) { return (c < 0x20 && c != u'\t') || c == 0x7F; };
  auto holds = [&] {
    if (name.empty()) return false;
    if (std::any_of(name.begin(), name.end(), [&](char c) { return control(static_cast<unsigned char>(c)); }))
      return true;
    TMimeCharSet charset = mcsUS_ASCII;
    int wordControls = 0;
    const WideString text = DecodeHeaderField(value, true, charset, &wordControls);
    return wordControls > 0 || std::any_of(text.begin(), text.end(), control);
  };
  for (std::size_t start = 0; start < header.size();) {
    std::size_t end = header.find("\r\n", start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(start, end - start);
    start = end + 2;
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += "\r\n";
      value += line;
      continue;
    }
    if (holds()) return name;
    const std::size_t colon = line.find(':');
    name = AnsiString(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
    value = colon == std::string_view::npos ? AnsiString(line) : AnsiString(line.substr(colon + 1));
  }
  return holds() ? name : AnsiString();
}

TOutgoingCopy MakeOutgoingCopy(const AnsiString& storedSource, bool renewDate) {
  // The header ends with the CRLF of its last line; the body starts after the empty line.
  const std::size_t blank = storedSource.find("\r\n\r\n");
  const std::size_t headerEnd = HeaderEnd(storedSource);
  THeaderString header;
  header.SetText("\r\n" + storedSource.substr(0, headerEnd));

  TOutgoingCopy copy;
  for (const char* key : {"\r\nto:", "\r\ncc:", "\r\nbcc:"}) {
    const WideString text = RecipientText(header.GetField(key));
    if (copy.Unsendable.Typed.empty()) copy.Unsendable = UnsendableAddress(text);
    AddRecipientAddresses(text, copy.Recipients);
  }
  // Reply-To names no recipient, but the replies go there: it is checked as the recipients are.
  if (copy.Unsendable.Typed.empty()) copy.Unsendable = UnsendableAddress(RecipientText(header.GetField("\r\nreply-to:")));

  RemoveFields(header, "\r\nbcc:");
  RemovePrivateFields(header);

  if (renewDate) {
    const AnsiString field = "\r\nDate: " + MakeDateText();
    const std::size_t p = header.FindField("\r\ndate:");
    if (p != THeaderString::npos) {
      header.DeleteRange(p, header.FieldEnd(p + 2) - p);
      header.InsertText(field, p);
    } else {
      const AnsiString& text = header.Text();
      const bool endsWithLineEnd = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
      header.InsertText(field, endsWithLineEnd ? text.size() - 2 : text.size());
    }
  }
  if (blank == AnsiString::npos) {
    copy.MailText = header.Text().substr(2);
    return copy;
  }
  AnsiString body = storedSource.substr(blank + 4);
  FitLongLines(header, body, 0);
  copy.MailText = header.Text().substr(2) + "\r\n" + body;
  return copy;
}

AnsiString WithoutPrivateFields(const AnsiString& storedSource) {
  const std::size_t headerEnd = HeaderEnd(storedSource);
  THeaderString header;
  header.SetText("\r\n" + storedSource.substr(0, headerEnd));
  RemovePrivateFields(header);
  return header.Text().substr(2) + storedSource.substr(headerEnd);
}
