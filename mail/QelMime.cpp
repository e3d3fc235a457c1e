// The message object: loading, splitting, header access and body text.
#include "mail/QelMime.h"

#include <cmath>
#include <optional>
#include <istream>
#include <utility>

#include "mail/MimeParser.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

// Keeps a message as one source string and answers questions about its header, body and date from
// it. SetSource clears the old state, stores the text and has SplitSource cut it into a header
// object and a body range of offsets. Field getters unfold and decode on demand, and fall back to
// cached values while the header is empty. Changing a header field rebuilds the source and splits
// it again, whereas body text is looked up in the part tree first. The event wrappers do nothing
// when no handler is set.
const TMimeOptions kMainWindowOptions{TMimeOption::MultiPartDecode, TMimeOption::SetDateField,
                                      TMimeOption::ZeroByteFile,    TMimeOption::CidReplace,
                                      TMimeOption::TextPartUUEncodeScan, TMimeOption::MakeSubDir,
                                      TMimeOption::NoTimeToNow};

}  // namespace

// ---- properties ----

void TPartialData::SetSubjectFormat(const AnsiString& format) {
  // The whole format is checked before the assignment, so a refused one leaves the previous format
  // in place.
  for (char c : format)
    if (static_cast<unsigned char>(c) >= 0x80)
      throw EInvalidOperation(format + tv::Sjis(u8" はプロパティの要素としては不正です。"));
  FSubjectFormat = format;
}

TUnicodeEncodingType TQelMime::GetUnicodeEncoding() noexcept { return UnicodeEncoding.load(); }
void TQelMime::SetUnicodeEncoding(TUnicodeEncodingType value) noexcept { UnicodeEncoding.store(value); }

void TQelMime::SetMainWindowDesignValues() {
  AttachNameEncode = aeRfc2231;
  MessageIdType = mtYMDHNS;
  MessageType = tsPlain;
  DefaultEncodeCharSet = mcsISO_2022_JP;
  // The option set is replaced as a whole, so options included before this call are lost.
  Option = kMainWindowOptions;
  WantBcc = true;
  MimeSorted = false;
  UserEncode = false;
  SetUnicodeEncoding(ueUTF_7);
  Partials = TPartialData();
  CharSetEncodeMode = ceMessage;
}

void TQelMime::SetComposeWindowDesignValues() {
  // The shared values must come first: called later, this would overwrite the three settings
  // below.
  SetMainWindowDesignValues();
  DefaultEncodeCharSet = mcsUS_ASCII;
  Option.Include(TMimeOption::AttachDecode);
  CharSetEncodeMode = ceField;
}

// ---- events ----

void TQelMime::DoAttachDecoding(TContentType type, const AnsiString& subType, AnsiString& fileName, bool& canSave) {
  if (OnAttachDecoding) OnAttachDecoding(this, type, subType, fileName, canSave);
}
void TQelMime::DoHeaderFieldCreate(const AnsiString& fieldName, AnsiString& param) {
  if (OnHeaderFieldCreate) OnHeaderFieldCreate(this, fieldName, param);
}
void TQelMime::DoContentTypeCreate(const AnsiString& ext, bool isDefault, AnsiString& contentType) {
  if (OnContentTypeCreate) OnContentTypeCreate(this, ext, isDefault, contentType);
}
void TQelMime::DoHeaderFieldDecoded(const AnsiString& fieldName, const AnsiString& param, TMimeCharSet charSet) {
  if (OnHeaderFieldDecoded) OnHeaderFieldDecoded(this, fieldName, param, charSet);
}
void TQelMime::DoHeaderFieldDecodedW(const AnsiString& fieldName, const WideString& param, TMimeCharSet charSet) {
  if (OnHeaderFieldDecodedW) OnHeaderFieldDecodedW(this, fieldName, param, charSet);
}
void TQelMime::DoBeginDecode() {
  if (OnBeginDecode) OnBeginDecode(this);
}
void TQelMime::DoEndDecode() {
  if (OnEndDecode) OnEndDecode(this);
}
void TQelMime::DoCreatePartialData() {
  if (OnCreatePartialData) OnCreatePartialData(this);
}
void TQelMime::DoReassembled() {
  if (OnReassembled) OnReassembled(this);
}
void TQelMime::DoTextEncoding(const char16_t* text, AnsiString& encoded, AnsiString& charSet, AnsiString& encode) {
  if (OnTextEncoding) OnTextEncoding(this, text, encoded, charSet, encode);
}
void TQelMime::DoUseUnicode(bool& toUnicode, TUnicodeEncodingType& uniType) {
  if (OnUseUnicode) OnUseUnicode(this, toUnicode, uniType);
}
void TQelMime::DoMimePartDecoded(TQelMimePart* part) {
  if (OnMimePartDecoded) OnMimePartDecoded(this, part);
}
void TQelMime::MimePartDecoding(const AnsiString& parentBoundary, const AnsiString& boundary,
                                const AnsiString& header, const AnsiString& body, TContentType type,
                                const AnsiString& subType, const AnsiString& option) {
  if (OnMimePartDecoding) OnMimePartDecoding(this, parentBoundary, boundary, header, body, type, subType, option);
}

// ---- source ----

void TQelMime::LoadFromFile(const AnsiString& fileName) { SetSource(LoadStringFromFile(fileName)); }

void TQelMime::LoadFromStream(std::istream& stream) { SetSource(LoadStringFromStream(stream)); }

void TQelMime::SaveToFile(const AnsiString& fileName) const {
  // Mail files are user data: never rewritten in place.
  if (!tv::ReplaceFileAtomic(fileName, FSource)) throw EMimeFileError(tv::Sjis(u8"ファイルに書き込めません: ") + fileName);
}

// `text` is this routine's own copy, so Clear may empty FSource even if the caller passed that
// very string.
void TQelMime::SetSource(AnsiString text) {
  Clear();
  FSource = std::move(text);
  SplitSource();
}

void TQelMime::SplitSource() {
  const std::size_t p = FSource.find("\r\n\r\n");
  if (p != AnsiString::npos) {
    // For "A: 1", an empty line and "xy", p is 4: the header text becomes CR LF, "A: 1", CR LF,
    // and the body starts at 8 with size 2. The last line end stays with the header and the empty
    // line belongs to neither.
    FHeader.SetText("\r\n" + FSource.substr(0, p + 2));
    FBodyStart = p + 4;
    FBodySize = FSource.size() - FBodyStart;
  } else {
    // All header: the leading CRLF keeps the first field findable like any other.
    FHeader.SetText(FSource.empty() ? AnsiString() : "\r\n" + FSource);
    // An empty range at the end of the source keeps the offsets valid for a message without a
    // body.
    FBodyStart = FSource.size();
    FBodySize = 0;
  }
}

// The cached fields must go too, because the getters answer from them while the header is empty
// and would show values of the previous message. Options, encoding settings and event handlers
// stay as they are.
void TQelMime::Clear() {
  FRoot.reset();
  FRecipients.Clear();
  FAttachList.Items.clear();  // the parts went with the tree
  FExtraHeaders.clear();
  FContentIds.clear();
  FSavedPaths.clear();
  FMessageId.clear();
  FReferences.clear();
  FInReplyTo.clear();
  FXMailer.clear();
  FXNewsreader.clear();
  FNewsgroups.clear();
  FOrganization.clear();
  FSubject.clear();
  FSender.clear();
  FReplyTo.clear();
  FFrom.clear();
  FTo.clear();
  FCc.clear();
  FBcc.clear();
  FHeader.Clear();
  FBodyStart = 0;
  FBodySize = 0;
  FSource.clear();
  FMessageAttachDir.clear();
  FSubDirName.clear();
  FTextFound = false;
  FHtmlFound = false;
}

// ---- header access ----

AnsiString TQelMime::Unfold(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    // A line end followed by a blank is a fold, and all three characters become one space: "a", CR
    // LF, tab, "b" gives "a b". A line end without a blank after it is copied, as are further
    // blanks after the first.
    if (text[k] == '\r' && k + 2 < text.size() && text[k + 1] == '\n' &&
        (text[k + 2] == ' ' || text[k + 2] == '\t')) {
      out += ' ';
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

WideString TQelMime::DecodeFieldW(const AnsiString& raw, TMimeCharSet* charSet) {
  TMimeCharSet met = mcsUS_ASCII;
  // Raw charset detection goes first. Encoded words are decoded only when it reports plain ASCII,
  // so text already decoded from raw bytes is not decoded twice.
  WideString text = DetectRawCharset(raw, met);
  if (met == mcsUS_ASCII) text = DecodeHeaderField(raw, true, met);
  if (charSet) *charSet = met;
  return text;
}

namespace {

// The end of the encoded word that starts at `at` ("=?charset?B?text?="), or npos when none starts there.
std::size_t EncodedWordEnd(const AnsiString& raw, std::size_t at) {
  // `at` may equal the size of raw, where compare simply finds no match; a larger value would
  // throw.
  if (raw.compare(at, 2, "=?") != 0) return AnsiString::npos;
  const std::size_t charsetEnd = raw.find('?', at + 2);
  // Exactly one encoding letter must stand between two question marks. In "=?x?B?QQ==?="
  // charsetEnd is 3, the letter is at 4, the text runs from 6 to 9, and the result is 12.
  if (charsetEnd == AnsiString::npos || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?' ||
      AnsiString("BbQq").find(raw[charsetEnd + 1]) == AnsiString::npos)
    return AnsiString::npos;
  // The search starts behind the question mark that opens the text. Otherwise a Q text beginning
  // with "=" would form "?=" with that mark and close the word at once.
  const std::size_t close = raw.find("?=", charsetEnd + 3);
  if (close == AnsiString::npos) return AnsiString::npos;
  // A blank before the closing mark disqualifies the word, which then counts as ordinary text.
  for (std::size_t k = at; k < close; ++k)
    if (raw[k] == ' ' || raw[k] == '\t') return AnsiString::npos;
  return close + 2;
}

}  // namespace

WideString TQelMime::DecodeAddressFieldW(const AnsiString& raw) {
  // Raw ISO-2022 or HZ text holds byte pairs that would read as quotes and brackets; such a field has no
  // encoded names to quote.
  TMimeCharSet met = mcsUS_ASCII;
  if (WideString text = DetectRawCharset(raw, met); met != mcsUS_ASCII) return text;
  // `out` holds the decoded text for everything before `plain`. Text from `plain` on is still raw
  // and is decoded in one go when a name has to be replaced, or at the end.
  WideString out;
  std::size_t plain = 0;  // start of the text not yet decoded
  // These track the address syntax of the raw text, so that encoded words are taken as names only
  // outside quotes, comments and angle brackets.
  bool quoted = false, angle = false;
  int comment = 0;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    // A CP932 character of a raw name is one: its trail byte may be a backslash.
    if (tv::IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < raw.size() &&
        tv::IsSjisTrailByte(static_cast<unsigned char>(raw[i + 1]))) {
      i += 2;
      continue;
    }
    if ((quoted || comment > 0) && c == '\\') {
      // The escaped character is skipped with its backslash, so an escaped quote or bracket does
      // not end the string or comment. The index may pass the end, which the loop condition
      // catches.
      i += 2;
      continue;
    }
    if (quoted) {
      quoted = c != '"';
      ++i;
      continue;
    }
    if (comment > 0) {
      // Comments nest, so the inner closing bracket of "(a (b) c)" takes the count from 2 to 1 and
      // the comment goes on.
      comment += c == '(' ? 1 : c == ')' ? -1 : 0;
      ++i;
      continue;
    }
    std::size_t end = angle ? AnsiString::npos : EncodedWordEnd(raw, i);
    if (end == AnsiString::npos) {
      // Neither a quote nor a comment is open at this point, so plain assignment is enough to open
      // one.
      quoted = c == '"';
      comment = c == '(' ? 1 : 0;
      if (c == '<') angle = true;
      if (c == '>') angle = false;
      ++i;
      continue;
    }
    // A run of words is one name: the blanks between them belong to no one.
    for (std::size_t next = end; next < raw.size();) {
      std::size_t k = next;
      while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t')) ++k;
      // At least one blank must separate two words of a run. When no further word follows, `end`
      // stays behind the last one, so the blank before "<" is kept as text.
      const std::size_t wordEnd = k > next ? EncodedWordEnd(raw, k) : AnsiString::npos;
      if (wordEnd == AnsiString::npos) break;
      end = next = wordEnd;
    }
    const WideString name = DecodeFieldW(raw.substr(i, end - i));
    const WideString phrase = QuotePhraseW(name);
    // A comma or quote that appears only after decoding would be read as address syntax, hence the
    // quoted form. A name that needs no change is left in the pending raw text, and `plain` does
    // not move.
    if (phrase != name) {
      // The pending text in front of the name goes out first to keep the order of the field.
      out += DecodeFieldW(raw.substr(plain, i - plain)) + phrase;
      plain = end;
    }
    i = end;
  }
  // `end` is greater than 0 for a word, so 0 here means that no name was replaced and the field
  // can be decoded whole.
  if (plain == 0) return DecodeFieldW(raw);
  return out + DecodeFieldW(raw.substr(plain));
}

// While there is a header the cache is overwritten on each call, not consulted. `key` is the
// lower-case field name with a leading CR LF and its colon.
WideString TQelMime::ReadWideField(const char* key, WideString& cache) {
  if (FHeader.IsEmpty()) return cache;
  cache = DecodeFieldW(Unfold(FHeader.GetField(key)));
  return cache;
}

WideString TQelMime::GetAddressList(const AnsiString& name) {
  // `name` has to bring its colon, since the keys below hold one: " To: " becomes CR LF and "to:".
  const AnsiString key = "\r\n" + LowerAscii(TrimText(name));
  if (FHeader.IsEmpty()) {
    const std::pair<const char*, const WideString*> caches[] = {
        {"\r\nfrom:", &FFrom}, {"\r\nto:", &FTo},           {"\r\ncc:", &FCc},
        {"\r\nbcc:", &FBcc},   {"\r\nreply-to:", &FReplyTo}, {"\r\nsender:", &FSender}};
    // Without a header the cached text is returned as it stands, without the address clean-up of
    // the last line. An unknown name gives an empty text.
    for (const auto& [k, cache] : caches)
      if (key == k) return *cache;
    return {};
  }
  return ReceivedAddressListW(DecodeAddressFieldW(Unfold(FHeader.GetField(key))));
}

// Unlike ReadWideField this one only unfolds the value; encoded words in it stay encoded.
AnsiString TQelMime::ReadRawField(const char* key, AnsiString& cache) {
  if (FHeader.IsEmpty()) return cache;
  cache = Unfold(FHeader.GetField(key));
  return cache;
}

WideString TQelMime::GetSubject() { return ReadWideField("\r\nsubject:", FSubject); }
WideString TQelMime::GetFrom() { return ReadWideField("\r\nfrom:", FFrom); }
WideString TQelMime::GetTo() { return ReadWideField("\r\nto:", FTo); }
WideString TQelMime::GetCc() { return ReadWideField("\r\ncc:", FCc); }
WideString TQelMime::GetBcc() { return ReadWideField("\r\nbcc:", FBcc); }
WideString TQelMime::GetReplyTo() { return ReadWideField("\r\nreply-to:", FReplyTo); }
WideString TQelMime::GetSender() { return ReadWideField("\r\nsender:", FSender); }

AnsiString TQelMime::GetXMailer() {
  if (FHeader.IsEmpty()) return FXMailer;
  FXMailer = WideToSys(DecodeFieldW(Unfold(FHeader.GetField("\r\nx-mailer:"))));
  return FXMailer;
}

AnsiString TQelMime::GetMessageId() { return ReadRawField("\r\nmessage-id:", FMessageId); }
AnsiString TQelMime::GetInReplyTo() { return ReadRawField("\r\nin-reply-to:", FInReplyTo); }
AnsiString TQelMime::GetReferences() { return ReadRawField("\r\nreferences:", FReferences); }

AnsiString TQelMime::GetContentType() const { return FHeader.GetField("\r\ncontent-type:"); }

tv::TDateTime TQelMime::GetDate() {
  tv::TDateTime result = ParseMailDate(Unfold(FHeader.GetField("\r\ndate:")));
  // ParseMailDate returns 0 for a date it cannot read, and with this option the caller gets the
  // current time instead and cannot tell the two apart.
  if (result == 0 && Option.Contains(TMimeOption::NoTimeToNow)) result = tv::Now();
  return result;
}

AnsiString TQelMime::GetHeaderFieldRaw(const AnsiString& name) const {
  const std::size_t p = FHeader.FindField("\r\n" + LowerAscii(TrimText(name)));
  if (p == THeaderString::npos) return AnsiString();
  const std::size_t end = FHeader.FieldEnd(p + 2);
  // p is the position of the CR LF in front of the field, so p + 2 is the first letter of its
  // name. The result therefore includes the name, and folds are kept.
  return FHeader.Text().substr(p + 2, end - (p + 2));
}

void TQelMime::SetHeaderField(const AnsiString& name, const AnsiString& value) {
  if (name.empty()) return;
  AnsiString field = name;
  // The colon is added before the key is built: "Subject" gives the field "Subject:" and the key
  // CR LF, "subject:".
  if (field.back() != ':') field += ':';
  const AnsiString key = "\r\n" + LowerAscii(TrimText(field));
  AnsiString param = value;
  // The event gets a copy of the value, and what `param` holds afterwards is what goes into the
  // header.
  DoHeaderFieldCreate(field, param);
  FHeader.SetField(key, field, param);
  AnsiString source = TrimText(FHeader.Text()) + "\r\n\r\n";
  source += GetBody();
  // FSource is replaced only after the old body has been appended, because the body range refers
  // to the old source.
  FSource = std::move(source);
  // The header length may have changed, so the body offsets must be worked out anew.
  SplitSource();
}

AnsiString TQelMime::GetHeaderText() const {
  const AnsiString& text = FHeader.Text();
  // The stored header text starts with the CR LF that SplitSource put there, and this index steps
  // over it.
  std::size_t b = 0;
  while (b < text.size() && (text[b] == '\r' || text[b] == '\n' || text[b] == ' ' || text[b] == '\t')) ++b;
  AnsiString out = text.substr(b);
  if (Option.Contains(TMimeOption::AllHeaderDecode)) {
    TMimeCharSet met = mcsUS_ASCII;
    out = DecodeHeaderFieldA(out, false, met);
  }
  return out;
}

// ---- body ----

TQelTextPart* TQelMime::MainTextPart() const {
  TQelTextPart* found = nullptr;
  WalkParts(FRoot.get(), [&](TQelMimePart* part) {
    auto* text = dynamic_cast<TQelTextPart*>(part);
    // The first text part that holds text wins, and the true result asks the walk to stop there.
    // Empty text parts are passed over.
    if (text && text->HasText()) found = text;
    return found != nullptr;
  });
  return found;
}

WideString TQelMime::GetBodyText() const {
  // The order of choice is a text part with text, then an HTML part, then the raw body.
  if (const TQelTextPart* text = MainTextPart()) return text->GetText();
  TQelHtmlPart* html = nullptr;
  WalkParts(FRoot.get(), [&](TQelMimePart* part) {
    // `html` is overwritten for every part visited, so the walk has to stop at the first match or
    // a later part would reset it to null.
    html = dynamic_cast<TQelHtmlPart*>(part);
    return html != nullptr;
  });
  if (html) {
    // Shown in the charset it names; without one as Shift_JIS text that may hold JIS escapes.
    TMimeCharSet met = mcsUS_ASCII;
    // A saved file takes precedence over the text in memory; if it cannot be read, the part's own
    // Html is used.
    if (!html->GetFileName().empty()) {
      if (std::optional<AnsiString> bytes = tv::ReadFileBytes(html->GetFileName()))
        return CharsetBytesToWide(html->CharSetName, *bytes, *bytes, met);
    }
    return CharsetBytesToWide(html->CharSetName, html->Html, html->Html, met);
  }
  // With no usable part the body is shown as system code page text, with no transfer encoding
  // undone.
  return SysToWide(AnsiString(GetBody()));
}

// A text part that exists but is empty is not found by MainTextPart, so a new part is added in
// that case. This routine itself leaves FSource as it is.
void TQelMime::SetBodyText(WideString text) {
  if (TQelTextPart* main = MainTextPart()) {
    main->SetText(std::move(text));
    main->CharSet = DefaultEncodeCharSet;
    return;
  }
  auto part = std::make_unique<TQelTextPart>();
  part->SetText(std::move(text));
  part->CharSet = DefaultEncodeCharSet;
  AddPart(std::move(part));
}

// ---- Date ----

namespace {

bool ReadNumber(const AnsiString& word, int& out) {
  // Nine digits at most reach 999999999, which fits a 32-bit int, while ten could overflow. On
  // failure `out` keeps its value, and the time parsing relies on defaults surviving.
  if (word.empty() || word.size() > 9) return false;
  int v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

AnsiString StripComments(const AnsiString& text) {
  AnsiString out;
  // `depth` counts open brackets, and characters are copied only at 0. A stray closing bracket
  // outside a comment is copied, and an unclosed comment swallows the rest.
  int depth = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (depth > 0 && c == '\\') {
      ++k;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Next word of a run-of-blanks separated text; `pos` moves past it.
AnsiString NextWord(const AnsiString& text, std::size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < text.size() && !IsBlank(text[pos])) ++pos;
  // At the end of the text this is an empty word, which ReadNumber refuses, so a missing day or
  // year fails like a malformed one.
  return text.substr(start, pos - start);
}

}  // namespace

// Reads day, month, year, time and zone in that order and returns 0 if the date part is unusable.
// "Tue, 5 Mar 24 09:30 +0900 (JST)" loses its comment and day name, then yields 5, 3, 2024, the
// time 9:30:00 and the zone "+0900".
tv::TDateTime ParseMailDate(const AnsiString& value) {
  AnsiString text = TrimText(StripComments(TrimText(value)));
  // Day name: "Tue," (also without a blank after the comma).
  if (text.size() > 5 && text[3] == ',') text = text.substr(4);
  std::size_t pos = 0;
  int day = 0;
  int year = 0;
  if (!ReadNumber(NextWord(text, pos), day) || day < 1 || day > 31) return 0;
  static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  // The month must be the three-letter English form in any case; a name written out in full
  // matches nothing and gives 0.
  const AnsiString monthWord = LowerAscii(NextWord(text, pos));
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (monthWord == kMonths[m]) month = m + 1;
  if (month == 0) return 0;
  if (!ReadNumber(NextWord(text, pos), year)) return 0;
  // Two-digit years up to 50 count as 2000 to 2050, and 51 to 99 as 1951 to 1999. A three-digit
  // year stays as it is and falls to the check below.
  if (year <= 50)
    year += 2000;
  else if (year <= 99)
    year += 1900;
  if (year < 1951) return 0;

  const AnsiString timeWord = NextWord(text, pos);
  int hms[3] = {0, 0, 0};
  std::size_t from = 0;
  // `from` may equal the length, as after the colon of "9:"; the item is then empty and keeps its
  // 0.
  for (int item = 0; item < 3 && from <= timeWord.size(); ++item) {
    std::size_t colon = timeWord.find(':', from);
    if (colon == AnsiString::npos) colon = timeWord.size();
    int v = 0;
    // An unreadable or out-of-range item stays 0 without failing the date: "9:75:10" gives 9, 0
    // and 10, and a second of 60 becomes 0.
    if (ReadNumber(timeWord.substr(from, colon - from), v) && v <= (item == 0 ? 23 : 59)) hms[item] = v;
    if (colon == timeWord.size()) break;
    from = colon + 1;
  }
  const AnsiString zone = TrimText(text.substr(pos));

  tv::TDateTime date = 0;
  // The day was checked only against 31, so a date such as 31 February is turned away here.
  if (!tv::TryEncodeDate(year, month, day, date)) return 0;
  // The time becomes a fraction of a day: 9:30:00 is 34200 seconds, about 0.3958.
  const tv::TDateTime dt = date + (hms[0] * 3600 + hms[1] * 60 + hms[2]) / 86400.0;
  return ZoneToLocal(zone, dt);
}
