// Message composition: Date and Message-ID makers and the content-type table.
#include "mail/QelMimeEncode.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string_view>

#include "mail/AddressField.h"
#include "platform/core/DosDate.h"
#include "mail/MimeParser.h"
#include "mail/MimeStrings.h"
#include "mail/QelCorder.h"
#include "mail/QelMime.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"

namespace {

// One engine serves the whole program: it is built and seeded from the random device on the first
// call. The reference matters, since drawing from a copy would leave the shared state in place and
// repeat the same letters.
std::mt19937& MessageIdRandom() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

struct TTypeEntry {
  std::string_view Ext;
  std::string_view Type;
};

// Extensions are stored in lower case with their dot, because ContentTypeOfExtension compares them
// exactly; an entry such as ".PNG" or "png" would never match what LowerFileExtension returns.
constexpr TTypeEntry kContentTypes[] = {
    {".txt", "text/plain"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".vcf", "text/x-vcard"},
    {".eps", "application/postscript"},
    {".ps", "application/postscript"},
    {".ai", "application/postscript"},
    {".rtf", "application/rtf"},
    {".au", "audio/basic"},
    {".snd", "audio/basic"},
    {".mid", "audio/mid"},
    {".midi", "audio/mid"},
    {".wav", "audio/x-wav"},
    {".aiff", "audio/x-aiff"},
    {".aif", "audio/x-aiff"},
    {".ra", "audio/x-pn-realaudio"},
    {".ram", "audio/x-pn-realaudio"},
    {".mp3", "audio/mpeg"},
    {".bmp", "image/bmp"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".jpe", "image/jpeg"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".jfx", "image/tiff"},
    {".eml", "message/rfc822"},
    {".mpg", "video/mpeg"},
    {".mpeg", "video/mpeg"},
    {".mpe", "video/mpeg"},
    {".qt", "video/quicktime"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".asf", "video/x-ms-asf"},
    {".xls", "application/x-msexcel"},
    {".doc", "application/msword"},
    {".ppt", "application/x-mspowerpoint"},
    {".zip", "application/x-zip-compressed"},
};

}  // namespace

// Gives text such as "Tue, 5 Mar 2024 09:07:03 " with the zone offset after the last blank. Day
// and month names come from the tables here, so the locale of the system cannot change them.
AnsiString MakeDateText() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // One reading of the clock for both the local time and its zone, so they cannot straddle a DST change.
  const std::int64_t now = tv::NowUnix();
  const tv::TDateTime local = tv::UnixToLocalDateTime(now);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  tv::DecodeDate(local, year, month, day);
  tv::DecodeTime(local, hour, minute, second, msec);
  char text[64];
  // DayOfWeek counts from 1 for Sunday and month from 1 for January, hence the minus one on both
  // indexes. The day is not padded, the time fields are.
  std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d ", kDays[tv::DayOfWeek(local) - 1], day,
                kMonths[month - 1], year, hour, minute, second);
  return text + ZoneOffsetText(now);
}

// After the same seed the letters of the ids repeat in the same order; the time stamp in front of
// them still comes from the clock.
void SeedMessageIdRandom(std::uint32_t seed) { MessageIdRandom().seed(seed); }

// The address ends the id and brings its "@" along: a@x at 09:07:03 on 5 March 2024 gives
// "<20240305090703", six letters, then "a@x>". Ids made within one second differ only by the
// letters, drawn from A to Y, which makes 25^6 = 244,140,625 combinations.
AnsiString MakeMessageId(const AnsiString& address, bool dosDate) {
  AnsiString letters;
  std::uniform_int_distribution<int> below25(0, 24);
  for (int k = 0; k < 6; ++k) letters += static_cast<char>('A' + below25(MessageIdRandom()));
  const tv::TDateTime now = tv::Now();
  AnsiString stamp;
  if (dosDate) {
    stamp = std::to_string(DateTimeToDosDate(now));
  } else {
    stamp = tv::FormatDateTime("yyyymmddhhnnss", now);
  }
  return "<" + stamp + letters + address + ">";
}

// The result keeps its dot: "/tmp/Photo.JPG" gives ".jpg". A dot before the last slash belongs to
// a directory, so "/a.b/file" gives an empty string. Only the bytes A to Z are folded, whatever
// the locale.
AnsiString LowerFileExtension(const AnsiString& fileName) {
  const std::size_t slash = fileName.rfind('/');
  const std::size_t dot = fileName.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return AnsiString();
  AnsiString ext = fileName.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Expects the output of LowerFileExtension. An extension not in the table, the empty one included,
// gives application/octet-stream, which ContentTypeOfFile takes as the sign of an unknown type.
AnsiString ContentTypeOfExtension(const AnsiString& lowerExt) {
  for (const TTypeEntry& e : kContentTypes)
    if (e.Ext == lowerExt) return AnsiString(e.Type);
  return "application/octet-stream";
}

// Counts the bytes since the last CR or LF, the line end itself not included. A line of exactly
// kMaxLineBytes still passes; one byte more makes the result true, also when the text ends without
// a line end.
bool HasOverlongLine(const AnsiString& bytes) noexcept {
  std::size_t run = 0;
  for (const char c : bytes) {
    run = c == '\r' || c == '\n' ? 0 : run + 1;
    if (run > kMaxLineBytes) return true;
  }
  return false;
}

// The coder reads through a pointer to the parameter, so the bytes have to stay alive and in place
// until Encode returns. Lines are joined by CRLF with none after the last; whatever follows must
// bring its own line break.
AnsiString Base64Lines(AnsiString bytes) {
  TQelCorder coder;
  coder.Mode = TQelCorder::ModeBase64;
  coder.Stream = &bytes;
  coder.Encode();
  AnsiString out;
  for (std::size_t k = 0; k < coder.Lines.size(); ++k) {
    if (k > 0) out += "\r\n";
    out += coder.Lines[k];
  }
  return out;
}

// Takes one address off the front at a time and goes on with the rest. An address already in the
// list is skipped, so calls for To, Cc and Bcc on the same list name each recipient once.
void AddRecipientAddresses(const WideString& addresses, TAddressList& list) {
  WideString rest = addresses;
  while (!rest.empty()) {
    const TParsedAddress parsed = ParseAddressW(rest);
    if (!parsed.Address.empty()) {
      const AnsiString address = WideToSys(parsed.Address);
      if (list.IndexOf(address) == -1) list.Add(address);
    }
    // A parse that consumes nothing would repeat forever; the loop goes on only while the rest
    // gets shorter.
    if (parsed.Rest.size() >= rest.size()) break;
    rest = parsed.Rest;
  }
}

// ---------------------------------------------------------------------------------------------------------
// TQelMime: composition

namespace {

// A string object and not a literal, because expressions here begin with kCrLf + "..." and two
// literals cannot be added.
const AnsiString kCrLf = "\r\n";

AnsiString FileNameOf(const AnsiString& path) {
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// Bare LF line ends become CRLF; CRLF pairs stay.
AnsiString ToCrLf(const AnsiString& bytes) {
  AnsiString out;
  out.reserve(bytes.size() + bytes.size() / 32);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    // Looks back at the input, not at the output: "a\nb" becomes "a\r\nb", while the LF of an
    // existing CRLF finds its CR and gets no second one. A CR standing alone is copied unchanged.
    if (bytes[k] == '\n' && (k == 0 || bytes[k - 1] != '\r')) out += '\r';
    out += bytes[k];
  }
  return out;
}

// The angle-bracket items of an id list ("<a@x> <b@y>"), each once in its first place; text outside
// brackets is split at blanks and commas, for ids stored without brackets.
std::vector<AnsiString> IdItems(const AnsiString& value) {
  // Items are returned without their brackets: "<a@x> b@y,<a@x>" gives a@x and b@y. The lambda
  // drops empty and repeated ids, so the loop can hand over whatever it has at each separator.
  std::vector<AnsiString> items;
  auto add = [&](const AnsiString& id) {
    if (id.empty()) return;
    for (const AnsiString& item : items)
      if (item == id) return;
    items.push_back(id);
  };
  AnsiString loose;
  for (std::size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    if (c == '<') {
      const std::size_t close = value.find('>', k + 1);
      // A bracket that is never closed ends the scan; the text from it onward is dropped, but
      // loose text gathered before it is still added after the loop.
      if (close == AnsiString::npos) break;
      add(TrimText(value.substr(k + 1, close - k - 1)));
      k = close;
    } else if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') {
      add(loose);
      loose.clear();
    } else {
      loose += c;
    }
  }
  add(loose);
  return items;
}

// The percent-encoded sections of an RFC 2231 value in `charset` (ISO-2022-JP or UTF-8). Some readers
// decode every section on its own, so each section is encoded from its own piece of the text: it holds
// whole characters and, in ISO-2022-JP, begins and ends in the initial shift state.
std::vector<AnsiString> Rfc2231Pieces(const WideString& text, TMimeCharSet charset) {
  // The limit applies to the percent-encoded length of a section alone; the parameter name,
  // section number and charset prefix come on top of it.
  constexpr std::size_t kSectionLimit = 48;
  // Each call works on its own copy of the charset, so encoding one piece cannot change the
  // charset used for the next.
  auto encode = [charset](const WideString& piece) {
    TMimeCharSet cs = charset;
    bool failed = false;
    return PercentEncode(WideToCharsetBytes(piece, cs, failed, false));
  };
  std::vector<AnsiString> pieces;
  WideString chunk;
  for (std::size_t k = 0; k < text.size();) {
    // A surrogate pair is one character.
    const std::size_t len = text[k] >= 0xD800 && text[k] <= 0xDBFF && k + 1 < text.size() ? 2 : 1;
    const WideString candidate = chunk + text.substr(k, len);
    // The whole candidate is encoded again for each character, since shift sequences add to the
    // length. In UTF-8 a kana takes three bytes, written as nine characters: five make 45, a sixth
    // would make 54, so a section holds five. The test for an empty chunk lets a single character
    // through even if it is over the limit.
    if (!chunk.empty() && encode(candidate).size() > kSectionLimit) {
      pieces.push_back(encode(chunk));
      chunk = text.substr(k, len);
    } else {
      chunk = candidate;
    }
    k += len;
  }
  // An empty text still yields one empty piece, so the caller gets a complete parameter and never
  // an empty list.
  if (!chunk.empty() || pieces.empty()) pieces.push_back(encode(chunk));
  return pieces;
}

// " name*=charset''value", or numbered sections one per line.
AnsiString Rfc2231Sections(const AnsiString& name, const AnsiString& charsetName,
                           const std::vector<AnsiString>& pieces) {
  if (pieces.size() == 1) return " " + name + "*=" + charsetName + "''" + pieces[0];
  AnsiString out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // Only section 0 names the charset; the later ones inherit it. Two UTF-8 pieces give "
    // name*0*=utf-8''...;" and " name*1*=..." on the next line, where the leading blank marks a
    // folded header line. The last section gets no semicolon.
    out += " " + name + "*" + std::to_string(k) + "*=" + (k == 0 ? charsetName + "''" : AnsiString()) + pieces[k];
    if (k + 1 < pieces.size()) out += ";" + kCrLf;
  }
  return out;
}

// A lower rank is written earlier: text with content, empty text, HTML, messages, then everything
// else.
int SortRank(const TQelMimePart* part) {
  if (auto* text = dynamic_cast<const TQelTextPart*>(part)) return text->HasText() ? 0 : 1;
  if (dynamic_cast<const TQelHtmlPart*>(part)) return 2;
  if (dynamic_cast<const TQelMessagePart*>(part)) return 3;
  return 4;
}

}  // namespace

// One run of TQelMime::Encode: the header builder, the body writer and the charset they share.
class TQelMimeEncoder {
public:
  explicit TQelMimeEncoder(TQelMime& mime) : M(mime) {}

  // The header is built first because, under ceMessage, the charset its fields settle on is the
  // one the body starts with. The result is the charset of the main text part after writing, or
  // US-ASCII when there is none.
  TMimeCharSet Run() {
    TMimeCharSet charset = M.DefaultEncodeCharSet;
    BuildHeader(charset);
    // The three content fields are then cleared from the header, since the body writer puts out
    // its own for the root part; kept, they would appear twice.
    if (M.CharSetEncodeMode == ceMessage) FCarried = charset;
    for (const char* name : {"Content-Disposition", "Content-Type", "Content-Transfer-Encoding"})
      M.SetHeaderField(name, AnsiString());
    if (!M.FRoot) M.SetBodyText(WideString());
    AnsiString body;
    if (auto* multi = dynamic_cast<TQelMultiPart*>(M.FRoot.get()))
      WriteMulti(multi, body);
    else
      WriteLeaf(M.FRoot.get(), body);
    // The body begins with CRLF and the content fields of the root part, which continue the
    // message header. The header's own trailing line end must be trimmed first, or a blank line
    // would end the header before those fields.
    M.FSource = TrimText(M.FHeader.Text()) + body;
    M.SplitSource();
    const TQelTextPart* main = M.MainTextPart();
    return main ? main->CharSet : mcsUS_ASCII;
  }

private:
  // ---- header builder ----

  // The charset a field starts from, and taking over what its encoding chose.
  TMimeCharSet FieldStart(TMimeCharSet current) const {
    return M.CharSetEncodeMode == ceMessage ? current : M.DefaultEncodeCharSet;
  }
  void FieldDone(TMimeCharSet chosen, TMimeCharSet& current) const {
    // A field that needed only ASCII does not reset the charset: if the Subject chose ISO-2022-JP,
    // an ASCII Sender after it leaves that choice for the fields that follow.
    if (M.CharSetEncodeMode == ceMessage && chosen != mcsUS_ASCII) current = chosen;
  }
  // Under ceLine every encoded piece picks its own charset; otherwise the whole field is tested first.
  bool Detect() const { return M.CharSetEncodeMode != ceLine; }

  void AddressField(const char* name, const WideString& value, TMimeCharSet& current) {
    TMimeCharSet cs = FieldStart(current);
    // The charset goes in as the starting point and comes back as the one used, so FieldDone has
    // to follow the encoding.
    const AnsiString encoded = EncodeAddressField(value, cs, Detect());
    FieldDone(cs, current);
    M.SetHeaderField(name, encoded);
  }

  void PhraseField(const char* name, const WideString& value, TMimeCharSet& current) {
    TMimeCharSet cs = FieldStart(current);
    const AnsiString encoded = EncodeHeaderPhrase(value, cs, true, Detect());
    FieldDone(cs, current);
    M.SetHeaderField(name, encoded);
  }

  // Puts stored ids into one form, each in brackets with a blank between: "a@x, <b@y>" becomes
  // "<a@x> <b@y>". With no ids the result is empty and BuildHeader sets no field.
  static AnsiString IdList(const AnsiString& value) {
    AnsiString out;
    for (const AnsiString& id : IdItems(TrimLeftBlanks(value))) out += (out.empty() ? "<" : " <") + id + ">";
    return out;
  }

  // Under ceMessage the order of the fields counts, as each one starts from the charset chosen by
  // those before it.
  void BuildHeader(TMimeCharSet& current) {
    if (M.Option.Contains(TMimeOption::SetDateField)) M.SetHeaderField("Date:", TQelMime::MakeDateText());
    if (!TrimLeftBlanks(M.FFrom).empty()) AddressField("From:", M.FFrom, current);
    if (!M.FOrganization.empty()) AddressField("Organization:", SysToWide(M.FOrganization), current);
    if (!M.FSubject.empty()) PhraseField("Subject:", M.FSubject, current);
    if (!M.FNewsgroups.empty()) PhraseField("Newsgroups:", SysToWide(M.FNewsgroups), current);
    if (!M.FSender.empty()) AddressField("Sender:", M.FSender, current);
    if (!M.FReplyTo.empty()) AddressField("Reply-To:", M.FReplyTo, current);
    // The recipient list is rebuilt on every run; without the clearing, addresses removed since
    // the last Encode would stay in it.
    M.FRecipients.Clear();
    if (!M.FTo.empty()) {
      AddressField("To:", M.FTo, current);
      AddRecipientAddresses(M.FTo, M.FRecipients);
    }
    if (!M.FCc.empty()) {
      AddressField("Cc:", M.FCc, current);
      AddRecipientAddresses(M.FCc, M.FRecipients);
    }
    if (!M.FBcc.empty()) {
      // The Bcc field shows in the header only on request, yet its addresses join the recipients
      // either way, so the blind copies can be delivered without being visible to the others.
      if (M.WantBcc) AddressField("Bcc:", M.FBcc, current);
      AddRecipientAddresses(M.FBcc, M.FRecipients);
    }
    // An id is made only while there is none, and it is kept in the message, so encoding again
    // gives the same id. Without a usable From address no id is made.
    if (M.FMessageId.empty()) {
      const TParsedAddress from = ParseAddressW(TrimLeftBlanks(M.FFrom));
      if (!from.Address.empty()) M.FMessageId = M.MakeMessageId(WideToSys(from.Address));
    }
    if (!M.FMessageId.empty()) M.SetHeaderField("Message-Id:", M.FMessageId);
    const AnsiString inReplyTo = IdList(M.FInReplyTo);
    if (!inReplyTo.empty()) M.SetHeaderField("In-Reply-To:", inReplyTo);
    const AnsiString references = IdList(M.FReferences);
    if (!references.empty()) M.SetHeaderField("References:", references);
    M.SetHeaderField("MIME-Version:", "1.0");
    // From here on the fields use the charset reached so far but pass no choice back, so a mailer
    // name cannot influence the body.
    if (!M.FXMailer.empty()) M.SetHeaderField("X-Mailer:", EncodeHeaderText(SysToWide(M.FXMailer), current));
    if (!M.FXNewsreader.empty())
      M.SetHeaderField("X-NewsReader:", EncodeHeaderText(SysToWide(M.FXNewsreader), current));
    for (const AnsiString& line : M.FExtraHeaders) ExtraHeader(line, current);
  }

  void ExtraHeader(const AnsiString& line, TMimeCharSet current) {
    const std::size_t colon = line.find(':');
    if (colon == AnsiString::npos || colon == 0) return;
    const AnsiString name = line.substr(0, colon + 1);
    const AnsiString value = line.substr(colon + 1);
    for (std::size_t k = 0; k < colon; ++k) {
      // The cast keeps bytes from 0x80 up from turning negative where char is signed. Only 0x21 to
      // 0x7E may stand in a field name: "X-Note: a" passes, "X Note: a" is dropped, and so is a
      // name holding a line break.
      const auto c = static_cast<unsigned char>(name[k]);
      if (c <= 0x20 || c >= 0x7F) return;
    }
    // A blank value would remove a field of that name instead of adding one.
    if (TrimText(value).empty()) return;
    M.SetHeaderField(name, EncodeHeaderText(SysToWide(value), current));
  }

  // ---- body writer ----

  AnsiString EncodeText(const WideString& text, TMimeCharSet& charset, AnsiString& name, AnsiString& transfer) {
    // With UserEncode the handler supplies the bytes, the charset name and the transfer encoding
    // together; charset stays as it came in.
    if (M.UserEncode) {
      AnsiString encoded;
      M.DoTextEncoding(text.c_str(), encoded, name, transfer);
      return encoded;
    }
    bool failed = false;
    AnsiString bytes = WideToCharsetBytes(text, charset, failed, false);
    // Some character does not exist in the charset. The handler may choose the Unicode form or
    // decline it; when it declines, the bytes of the first conversion are used.
    if (failed) {
      bool toUnicode = true;
      TUnicodeEncodingType uniType = UnicodeEncoding.load();
      M.DoUseUnicode(toUnicode, uniType);
      if (toUnicode) {
        charset = uniType == ueUTF_8 ? mcsUTF_8 : mcsUTF_7;
        bytes = WideToCharsetBytes(text, charset, failed, false);
      }
    }
    // Has to come after the Unicode fallback, because the label and the transfer encoding are
    // derived from the charset finally used.
    TransferEncodingOf(charset, name, transfer);
    if (LowerAscii(transfer) == "quoted-printable") bytes = QuotedPrintableEncode(bytes);
    return bytes;
  }

  // A server refuses a line over the limit, and cutting it would change the text: such a text goes as Base64.
  static void FitLines(AnsiString& encoded, AnsiString& transfer) {
    // Base64 and quoted-printable break their own lines, so only other encodings are measured. The
    // charset label stays valid, since Base64 wraps the same bytes.
    const AnsiString lower = LowerAscii(transfer);
    if (lower == "base64" || lower == "quoted-printable" || !HasOverlongLine(encoded)) return;
    encoded = Base64Lines(std::move(encoded));
    transfer = "base64";
  }

  void WriteText(TQelTextPart* part, AnsiString& out) {
    TMimeCharSet charset = M.CharSetEncodeMode == ceMessage ? FCarried : part->CharSet;
    AnsiString name, transfer;
    AnsiString encoded = EncodeText(part->GetText(), charset, name, transfer);
    FitLines(encoded, transfer);
    // The label names the charset of the bytes just written, and a carried charset follows it, so a text
    // that fell back to Unicode is never labelled with the charset it could not be written in.
    part->CharSet = charset;
    if (M.CharSetEncodeMode == ceMessage) FCarried = charset;
    part->Header = "Content-Type: text/plain" + (name.empty() ? AnsiString() : "; charset=" + name) + kCrLf +
                   "Content-Transfer-Encoding:" + transfer;
    // The piece starts with CRLF and ends without one: it continues the message header or a
    // delimiter line, and the next delimiter brings the line break that closes the text.
    out += kCrLf + part->Header + kCrLf + kCrLf + encoded;
  }

  void WriteHtml(TQelHtmlPart* part, AnsiString& out) {
    AnsiString html = part->Html;
    if (!part->GetFileName().empty()) {
      // A readable file takes precedence over the HTML held in the part; if it cannot be read, the
      // held HTML is sent and no error is raised.
      if (std::optional<AnsiString> bytes = tv::ReadFileBytes(part->GetFileName())) html = *bytes;
    }
    AnsiString label, encoded;
    if (IsAsciiText(html)) {
      label = "quoted-printable";
      encoded = QuotedPrintableEncode(html);
    } else {
      label = "base64";
      encoded = Base64Lines(html);
    }
    out += kCrLf + "Content-Type: text/html" + kCrLf + "Content-Transfer-Encoding:" + label + kCrLf + kCrLf + encoded;
  }

  void WriteLeaf(TQelMimePart* part, AnsiString& out) {
    // The test after the cast is part of the choice: a text part with a file name that is not
    // Decoded is not written here but goes on to the later branches.
    if (auto* text = dynamic_cast<TQelTextPart*>(part); text && (text->GetFileName().empty() || text->Decoded)) {
      WriteText(text, out);
    } else if (auto* html = dynamic_cast<TQelHtmlPart*>(part);
               html && (html->GetFileName().empty() || html->Decoded)) {
      WriteHtml(html, out);
    } else if (auto* multi = dynamic_cast<TQelMultiPart*>(part)) {
      // Only the header and the blank line; WriteMulti calls this for its own header and then adds
      // the children and the closing delimiter.
      out += kCrLf + multi->GetHeader() + kCrLf + kCrLf;
    } else if (auto* partial = dynamic_cast<TQelPartialPart*>(part)) {
      AnsiString content = partial->StoredText;
      if (!partial->GetFileName().empty()) {
        if (std::optional<AnsiString> bytes = tv::ReadFileBytes(partial->GetFileName())) content = *bytes;
      }
      out += kCrLf + partial->GetHeader() + kCrLf + kCrLf + content;
    } else if (auto* message = dynamic_cast<TQelMessagePart*>(part)) {
      // The delimiter is passed empty because WriteMulti has already written that line.
      WriteAttachment(message->GetFileName(), AnsiString(), out);
    }
  }

  void WriteMulti(TQelMultiPart* multi, AnsiString& out) {
    WriteLeaf(multi, out);
    if (M.MimeSorted) {
      // The children are owned by the list, so they are moved out, sorted and moved back; the
      // message itself keeps the new order. The stable sort leaves parts of equal rank, such as
      // two attachments, in the order they were added.
      std::vector<std::unique_ptr<TQelMimePart>> children;
      while (multi->Children.Count() > 0) children.push_back(multi->Children.Extract(0));
      std::stable_sort(children.begin(), children.end(),
                       [](const auto& a, const auto& b) { return SortRank(a.get()) < SortRank(b.get()); });
      for (auto& child : children) multi->Children.Add(std::move(child));
    }
    for (std::size_t k = 0; k < multi->Children.Count(); ++k) {
      TQelMimePart* child = multi->Children[k];
      // The CRLF in front belongs to the delimiter and not to the part before it, so a part gets
      // back exactly its own bytes when read. Nested multiparts recurse and close with their own
      // boundary before the outer one continues.
      out += kCrLf + "--" + multi->Boundary;
      if (auto* inner = dynamic_cast<TQelMultiPart*>(child))
        WriteMulti(inner, out);
      else
        WriteLeaf(child, out);
    }
    out += kCrLf + "--" + multi->Boundary + "--" + kCrLf;
  }

  // The name parameters of an attachment in the form AttachNameEncode asks for.
  void NameParams(const AnsiString& fileName, AnsiString& nameParam, AnsiString& fileNameParam) const {
    const WideString wide = SysToWide(fileName);
    switch (M.AttachNameEncode) {
      case aeMimeB: {
        const AnsiString text = EncodeHeaderText(wide, FieldStart(FCarried));
        nameParam = " name=\"" + text + "\"";
        fileNameParam = " filename=\"" + text + "\"";
        break;
      }
      case aeRfc2231: {
        if (IsAsciiText(fileName)) {
          nameParam = Rfc2231Param("name", "us-ascii", PercentEncode(fileName));
          fileNameParam = Rfc2231Param("filename", "us-ascii", PercentEncode(fileName));
          break;
        }
        // WideToHeaderBytes is called only for its effect on cs, and its bytes are thrown away.
        // The sections and the charset name both follow the resulting cs, so they cannot disagree.
        TMimeCharSet cs = mcsISO_2022_JP;
        (void)WideToHeaderBytes(wide, cs);
        const std::vector<AnsiString> pieces = Rfc2231Pieces(wide, cs);
        const AnsiString charsetName = cs == mcsISO_2022_JP ? "iso-2022-jp" : "utf-8";
        nameParam = Rfc2231Sections("name", charsetName, pieces);
        fileNameParam = Rfc2231Sections("filename", charsetName, pieces);
        break;
      }
      case aeJis: {
        bool failed = false;
        const AnsiString jis = SjisToJis(fileName, failed);
        nameParam = " name=\"" + jis + "\"";
        fileNameParam = " filename=\"" + jis + "\"";
        break;
      }
      case aeSjis:
        nameParam = " name=\"" + fileName + "\"";
        fileNameParam = " filename=\"" + fileName + "\"";
        break;
    }
  }

  void WriteAttachment(const AnsiString& path, const AnsiString& delimiter, AnsiString& out) {
    // Only a full path names a file for sure: the working directory of the program is nobody's choice.
    if (path.empty() || path[0] != '/' || !tv::FileExists(path))
      throw EMimeFileError(tv::Sjis(u8"添付ファイルが見つかりません: ") + path);
    // A file that exists can still be unreadable, so the read is checked separately. Both checks
    // come before anything is appended to out.
    std::optional<AnsiString> bytes = tv::ReadFileBytes(path);
    if (!bytes) throw EMimeFileError(tv::Sjis(u8"ファイルを読み込めません: ") + path);
    const AnsiString type = M.ContentTypeOfFile(path);
    const AnsiString lead = delimiter.empty() ? kCrLf : delimiter + kCrLf;
    if (LowerFileExtension(path) == ".eml") {
      // The message goes in as it is, inside a 7bit multipart: only its line ends are made CRLF.
      out += lead + "Content-Type: " + type + kCrLf + kCrLf + ToCrLf(*bytes);
      return;
    }
    AnsiString nameParam, fileNameParam;
    NameParams(FileNameOf(path), nameParam, fileNameParam);
    // Each parameter string begins with a blank, so on its own line it is read as a continuation
    // of the field above it.
    out += lead + "Content-Type: " + type + ";" + kCrLf + nameParam + kCrLf + "Content-Disposition: attachment;" +
           kCrLf + fileNameParam + kCrLf + "Content-Transfer-Encoding: Base64" + kCrLf + kCrLf +
           Base64Lines(std::move(*bytes));
  }

  TQelMime& M;
  // Takes effect only under ceMessage: it starts with the charset the header reached, is replaced
  // by that of each text written, and is the start for attachment names in aeMimeB form.
  TMimeCharSet FCarried = mcsUS_ASCII;
};

TMimeCharSet TQelMime::Encode() {
  // A failed encode (an attachment that cannot be read) leaves the message as it was, so that nothing
  // half-built is saved or sent.
  const AnsiString source = FSource;
  const AnsiString messageId = FMessageId;
  const TAddressList recipients = FRecipients;
  try {
    return TQelMimeEncoder(*this).Run();
  } catch (...) {
    // The source is put back before SplitSource, which works from it. An id made during the failed
    // run is dropped too, so the next attempt makes its own.
    FSource = source;
    SplitSource();
    FMessageId = messageId;
    FRecipients = recipients;
    throw;
  }
}

// The leading :: picks the free function; without it the member would call itself without end.
AnsiString TQelMime::MakeDateText() { return ::MakeDateText(); }

AnsiString TQelMime::MakeMessageId(const AnsiString& address) const {
  return ::MakeMessageId(address, MessageIdType == mtDOS);
}

AnsiString TQelMime::ContentTypeOfFile(const AnsiString& fileName) {
  const AnsiString ext = LowerFileExtension(fileName);
  const AnsiString found = ContentTypeOfExtension(ext);
  const bool known = found != "application/octet-stream";
  AnsiString type = found;
  // The handler is asked for known extensions too, but its answer counts only for unknown ones:
  // ".png" stays image/png whatever it sets. If it leaves an empty type, application/octet-stream
  // is used.
  DoContentTypeCreate(ext, known, type);
  return known || type.empty() ? found : type;
}
