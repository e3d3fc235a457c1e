// The copy of a stored message that is handed to the SMTP client.
#include "mail/OutgoingCopy.h"

#include "mail/HeaderString.h"
#include "mail/MimeCharSet.h"
#include "mail/QelMimeEncode.h"

namespace {

void AddRecipients(const AnsiString& rawValue, TAddressList& list) {
  // Decoded as the message object decodes its fields: raw escapes first, then encoded words.
  TMimeCharSet charset = mcsUS_ASCII;
  WideString text = DetectRawCharset(rawValue, charset);
  if (charset == mcsUS_ASCII) text = DecodeHeaderField(rawValue, true, charset);
  AddRecipientAddresses(text, list);
}

void RemoveFields(THeaderString& header, const AnsiString& key) {
  for (std::size_t p = header.FindField(key); p != THeaderString::npos; p = header.FindField(key))
    header.DeleteRange(p, header.FieldEnd(p + 2) - p);
}

}  // namespace

TOutgoingCopy MakeOutgoingCopy(const AnsiString& storedSource, bool renewDate) {
  // The header ends with the CRLF of its last line; the body starts after the empty line.
  const std::size_t blank = storedSource.find("\r\n\r\n");
  const std::size_t headerEnd = blank == AnsiString::npos ? storedSource.size() : blank + 2;
  THeaderString header;
  header.SetText("\r\n" + storedSource.substr(0, headerEnd));

  TOutgoingCopy copy;
  for (const char* key : {"\r\nto:", "\r\ncc:", "\r\nbcc:"}) AddRecipients(header.GetField(key), copy.Recipients);

  for (const char* key : {"\r\nbcc:", "\r\nx-tv-stat:", "\r\nx-tv-color:", "\r\nx-tv-refused:"})
    RemoveFields(header, key);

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
  copy.MailText = header.Text().substr(2) + storedSource.substr(headerEnd);
  return copy;
}
