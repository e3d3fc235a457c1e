// The reply to a loaded message: recipients, subject, thread ids and quoted body.
#include <cctype>

#include "mail/MimeParser.h"
#include "mail/QelMime.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"

namespace {

WideString LowerAsciiW(const WideString& text) {
  WideString out = text;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

WideString TrimRightW(const WideString& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] <= u' ') --end;
  return text.substr(0, end);
}

// Walks the elements of an address list; `fn` gets each element that has an address.
template <class Fn>
void ForEachAddress(const WideString& list, Fn&& fn) {
  WideString rest = list;
  while (!rest.empty()) {
    const TParsedAddress parsed = ParseAddressW(rest);
    if (!parsed.Address.empty()) fn(parsed);
    if (parsed.Rest.size() >= rest.size()) break;
    rest = parsed.Rest;
  }
}

// The list with ", " between its entries, each as written: addresses that only blanks part are entries of their
// own to the parser, and must be so in the header too, or its readers take them for one.
WideString CommaJoined(const WideString& list) {
  const auto blank = [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\u3000' || c == u'\u00A0';
  };
  WideString out;
  WideString rest = list;
  while (!rest.empty()) {
    const TParsedAddress parsed = ParseAddressW(rest);
    if (parsed.Rest.size() >= rest.size()) break;
    WideString entry = rest.substr(0, rest.size() - parsed.Rest.size());
    while (!entry.empty() && blank(entry.back())) entry.pop_back();
    if (!parsed.Rest.empty() && !entry.empty() && entry.back() == u',') entry.pop_back();
    std::size_t start = 0;
    while (start < entry.size() && blank(entry[start])) ++start;
    if (start < entry.size()) out += (out.empty() ? u"" : u", ") + entry.substr(start);
    rest = parsed.Rest;
  }
  return rest.empty() ? out : list;
}

// The last "<...>" item of an id list, brackets included; empty when there is none.
AnsiString LastIdItem(const AnsiString& references) {
  const std::size_t close = references.rfind('>');
  if (close == AnsiString::npos) return AnsiString();
  const std::size_t open = references.rfind('<', close);
  if (open == AnsiString::npos) return AnsiString();
  return references.substr(open, close - open + 1);
}

}  // namespace

TMimeCharSet TQelMime::CreateReply(const WideString& sender, bool quote, bool toAll) {
  // Read as lists, so that a name decoded to "Yamada, Taro" stays one name in the new fields.
  const WideString replyTo = GetAddressList("Reply-To:");
  const WideString recipient = CommaJoined(replyTo.empty() ? GetAddressList("From:") : replyTo);

  WideString copies;
  if (toAll) {
    struct TEntry {
      WideString Key;   // the bare address, lowered
      WideString Text;  // display name + " <" + address + ">"
    };
    std::vector<TEntry> entries;
    for (const WideString& field : {GetAddressList("To:"), GetAddressList("Cc:"), GetAddressList("Bcc:")}) {
      ForEachAddress(field, [&](const TParsedAddress& a) {
        const WideString key = LowerAsciiW(a.Address);
        for (const TEntry& e : entries)
          if (e.Key == key) return;
        entries.push_back({key, TrimRightW(a.Name) + u" <" + a.Address + u">"});
      });
    }
    ForEachAddress(sender, [&](const TParsedAddress& a) {
      const WideString key = LowerAsciiW(a.Address);
      std::erase_if(entries, [&](const TEntry& e) { return e.Key == key; });
    });
    for (const TEntry& e : entries) copies += (copies.empty() ? u"" : u",") + e.Text;
  }

  // The answered message's id without brackets; the encoder's id list puts them back.
  const AnsiString id = WideToSys(StripDelimiters(SysToWide(TrimText(GetMessageId())), u'<', u'>'));
  const AnsiString lastReference = LastIdItem(GetReferences());
  AnsiString references;
  if (!id.empty()) references = (lastReference.empty() ? AnsiString() : lastReference + " ") + "<" + id + ">";

  WideString subject = GetSubject();
  if (LowerAsciiW(subject.substr(0, 3)) == u"re:") subject = subject.substr(3);
  subject = u"Re: " + TrimLeftBlanks(subject);

  WideString quoted;
  if (quote) {
    const WideString body = GetBodyText();
    if (body.find_first_not_of(u" \t\r\n") != WideString::npos) {
      quoted = u">";
      for (std::size_t k = 0; k < body.size(); ++k) {
        quoted += body[k];
        if (body[k] == u'\n' && k > 0 && body[k - 1] == u'\r') quoted += u'>';
      }
    }
  }

  Clear();
  FFrom = sender;
  FTo = recipient;
  if (toAll) FCc = copies;
  FInReplyTo = id;
  FReferences = references;
  FSubject = subject;
  if (quote) SetBodyText(quoted);
  return Encode();
}
