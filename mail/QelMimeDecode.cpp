// TQelMime::Decode: main fields, attachment directory, the part tree, text parts and attachment files.
#include "mail/QelMimeDecode.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "platform/core/DosDate.h"
#include "mail/HeaderString.h"
#include "mail/MimeCharSet.h"
#include "mail/MimeParser.h"
#include "mail/QelMime.h"
#include "mail/QelMimePart.h"
#include "mail/QelMimeUtils.h"
#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

constexpr std::size_t npos = AnsiString::npos;
// Deeper multiparts are kept as attachments: the decode recurses once per level, at receive and at every
// display.
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxComponentBytes = 255;

[[nodiscard]] unsigned char Byte(char c) noexcept { return static_cast<unsigned char>(c); }
[[nodiscard]] bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }
[[nodiscard]] bool IsTrailByte(unsigned char b) noexcept { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

[[nodiscard]] char LowerChar(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Case-blind (ASCII) search of a lower-case needle.
[[nodiscard]] std::size_t FindNoCase(std::string_view text, std::string_view lowerNeedle, std::size_t from) {
  if (lowerNeedle.empty()) return from;
  const char first = lowerNeedle[0];
  for (std::size_t i = from; i + lowerNeedle.size() <= text.size(); ++i) {
    i = text.find(first, i);  // the needles here start with CR, which has no case
    if (i == npos || i + lowerNeedle.size() > text.size()) return npos;
    std::size_t k = 1;
    while (k < lowerNeedle.size() && LowerChar(text[i + k]) == lowerNeedle[k]) ++k;
    if (k == lowerNeedle.size()) return i;
  }
  return npos;
}

[[nodiscard]] std::size_t Utf8Size(const AnsiString& s) { return tv::SjisToUtf8(s).size(); }

// The value of the field found by key in an unfolded header, up to its line end, leading blanks removed.
[[nodiscard]] AnsiString FieldValue(const AnsiString& header, const AnsiString& lower, const char* key) {
  std::size_t p = lower.find(key);
  if (p == npos) return {};
  p += std::char_traits<char>::length(key);
  while (p < header.size() && IsBlank(header[p])) ++p;
  std::size_t end = header.find("\r\n", p);
  if (end == npos) end = header.size();
  return header.substr(p, end - p);
}

// The transfer encoding word: after the colon and blanks, up to a blank, ";" or CR.
[[nodiscard]] AnsiString TransferEncodingWord(const AnsiString& lower) {
  std::size_t p = lower.find("\r\ncontent-transfer-encoding:");
  if (p == npos) return {};
  p += 28;
  while (p < lower.size() && IsBlank(lower[p])) ++p;
  std::size_t end = p;
  while (end < lower.size() && !IsBlank(lower[end]) && lower[end] != ';' && lower[end] != '\r') ++end;
  return lower.substr(p, end - p);
}

// Undoes the transfer encoding: the decoded bytes, held in storage, or the body itself where there is nothing to
// undo (a body of a hundred megabytes is not copied for nothing). Base64 is one stream across its lines,
// whatever their lengths.
[[nodiscard]] std::string_view TransferDecode(const AnsiString& encoding, std::string_view body, AnsiString& storage) {
  if (encoding == "base64")
    storage = Base64Decode(body);
  else if (encoding == "quoted-printable")
    storage = QDecode(body);  // soft breaks go with it
  else
    return body;
  return storage;
}

// Header text with only its last line end: "\r\n" + lines, so every field is found by "\r\nname:".
[[nodiscard]] AnsiString LowerOf(const AnsiString& text) { return LowerAscii(text); }

[[nodiscard]] AnsiString FileNameFromHeader(const AnsiString& header, const AnsiString& lower) {
  AnsiString name = Rfc2231Value(header, lower, "\r\ncontent-disposition:", "filename");
  if (name.empty()) name = Rfc2231Value(header, lower, "\r\ncontent-type:", "name");
  return name;
}

[[nodiscard]] AnsiString ExtractFileExt(const AnsiString& name) {
  const std::size_t dot = name.rfind('.');  // "." is never a trail byte
  return dot == npos ? AnsiString() : name.substr(dot);
}

[[nodiscard]] AnsiString AttachDirError() { return tv::Sjis(u8"添付ファイルの保存先ディレクトリが作成できません。"); }
[[nodiscard]] AnsiString AttachWriteError() { return tv::Sjis(u8"添付ファイルが保存できません。"); }

// What one decode may write: a mail of empty parts or nested encodings must not fill the disk.
constexpr int kMaxFilesPerMail = 1000;
constexpr std::size_t kBytesSlack = 1024 * 1024;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Names

AnsiString SafeComponentName(const AnsiString& name) {
  const AnsiString sanitized = SanitizeFileName(name);
  AnsiString out;
  out.reserve(sanitized.size());
  for (std::size_t i = 0; i < sanitized.size(); ++i) {
    const unsigned char b = Byte(sanitized[i]);
    if (tv::IsSjisLeadByte(b)) {
      // Only a real double-byte character is copied whole; a lead byte before "/" or NUL must not hide them.
      if (i + 1 < sanitized.size() && IsTrailByte(Byte(sanitized[i + 1]))) {
        out += sanitized[i];
        out += sanitized[++i];
      }
      continue;
    }
    if (b < 0x20 || b == 0x7F) continue;
    if (b == '/') {
      out += tv::Sjis(u8"／");
    } else if (b == '\\') {
      out += tv::Sjis(u8"￥");
    } else {
      out += static_cast<char>(b);
    }
  }
  std::size_t first = 0, last = out.size();
  while (first < last && Byte(out[first]) <= ' ') ++first;
  while (last > first && Byte(out[last - 1]) <= ' ') --last;
  out = out.substr(first, last - first);
  if (!out.empty() && out.find_first_not_of('.') == npos) {
    AnsiString dots;
    for (std::size_t k = 0; k < out.size(); ++k) dots += tv::Sjis(u8"．");
    out = dots;
  }
  return tv::CutPathComponents(out, kMaxComponentBytes);
}

std::vector<AnsiString> AttachSubDirNames(TQelMime& mime) {
  // Most mail has a Message-ID: the From field is decoded only for the rest.
  if (AnsiString name = SafeComponentName(mime.GetMessageId()); !name.empty()) return {name};
  const tv::TDateTime date = ParseMailDate(TQelMime::Unfold(mime.GetHeader().GetField("\r\ndate:")));
  const AnsiString stamp = std::to_string(DateTimeToDosDate(date));
  const WideString from = mime.GetFrom();
  // First the From as people read it, a word with "@" before an angle address being its name: the name a decode
  // gives. Then the names earlier versions gave: the From read as a list (an encoded name holding a comma
  // quoted, so "山田, 花子 <h@x>" gave "h@x" where the first gives ",h@x"), and the From with every word
  // holding "@" read as an address ("j@x <b@y>" gave "j@x,b@y").
  std::vector<AnsiString> names;
  for (const WideString& list : {ReceivedAddressListW(from), mime.GetAddressList("From:"), from}) {
    AnsiString name = SafeComponentName(stamp + ExtractAddresses(WideToSys(list)));
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

AnsiString FindAttachSubDir(TQelMime& mime, const std::function<bool(const AnsiString& name)>& exists) {
  const std::vector<AnsiString> names = AttachSubDirNames(mime);
  if (names.size() > 1)
    for (const AnsiString& name : names)
      if (exists(name)) return name;
  return names.front();
}

// ---------------------------------------------------------------------------------------------------------
// The decoder

class TQelMimeDecoder {
public:
  explicit TQelMimeDecoder(TQelMime& mime) : M(mime) {}
  TQelMimeDecoder(const TQelMimeDecoder&) = delete;
  TQelMimeDecoder& operator=(const TQelMimeDecoder&) = delete;

  TMimeCharSet Run();

private:
  void ReadMainFields();
  void WorkOutDirectory();
  void DecodePart(const AnsiString& lower, const AnsiString& header, const AnsiString& parentBoundary,
                  TQelMultiPart* parent, std::string_view body, int depth);
  void DecodeMultipart(TQelMultiPart* multi, std::string_view body, int depth);
  void DecodeTextPart(TQelTextPart* part, const AnsiString& lower, const AnsiString& header,
                      const AnsiString& charsetName, std::string_view body);
  void AddToTree(std::unique_ptr<TQelMimePart> part, TQelMultiPart* parent, const AnsiString& lower,
                 const AnsiString& header, bool isRoot);
  AnsiString WriteAttachment(TContentType type, const AnsiString& subType, const AnsiString& header,
                             const AnsiString& lower, std::string_view body);
  std::vector<AnsiString> UUScan(std::string_view text);
  void ReplaceContentIds();

  [[nodiscard]] AnsiString MadeName(const AnsiString& base, const AnsiString& extension) const;
  // Safe, and unique within this decode ("name (2).ext", ...).
  [[nodiscard]] AnsiString FinalName(const AnsiString& name, const AnsiString& fallback);
  [[nodiscard]] bool MayWrite() const;
  [[nodiscard]] bool EnsureDirectory();
  // Writes the content (AttachDecode) or makes an empty file when none is there (ZeroByteFile); false when
  // the file could not be written.
  bool WriteFile(const AnsiString& path, const AnsiString& content);
  void Report(const AnsiString& message, const AnsiString& path);
  void RecordContentId(const AnsiString& lower, const AnsiString& header, const AnsiString& path);
  [[nodiscard]] bool Has(TMimeOption o) const { return M.Option.Contains(o); }

  TQelMime& M;
  std::set<AnsiString> FUsedNames;  // lower-cased
  std::map<AnsiString, int> FLastSuffix;
  int FPlainNumber = 0;
  int FDirState = 0;                // 0 not tried, 1 exists, -1 cannot be created
  bool FDirReported = false;
  int FFilesPlaced = 0;
  std::size_t FBytesWritten = 0;
  bool FLimitReported = false;
};

TMimeCharSet TQelMimeDecoder::Run() {
  M.DoBeginDecode();
  M.FRoot.reset();
  M.FRecipients.Clear();
  M.FContentIds.clear();
  M.FSavedPaths.clear();
  M.FAttachList.Items.clear();
  M.FTextFound = false;
  M.FHtmlFound = false;

  if (M.GetBody().ends_with("\r\n.\r\n")) M.FBodySize -= 5;
  ReadMainFields();
  WorkOutDirectory();

  const AnsiString header = TQelMime::Unfold(M.FHeader.Text());
  const AnsiString lower = LowerOf(header);
  if (Has(TMimeOption::MultiPartDecode)) {
    DecodePart(lower, header, AnsiString(), nullptr, M.GetBody(), 0);
  } else {
    AnsiString storage;
    const std::string_view bytes = TransferDecode(TransferEncodingWord(lower), M.GetBody(), storage);
    TMimeCharSet met = mcsUS_ASCII;
    M.SetBodyText(CharsetBytesToWide(AnsiString(), bytes, bytes, met));
    if (TQelTextPart* main = M.MainTextPart()) main->CharSet = met;
  }
  const TQelTextPart* main = M.MainTextPart();
  const TMimeCharSet result = main ? main->CharSet : static_cast<TMimeCharSet>(0);
  if (Has(TMimeOption::CidReplace)) ReplaceContentIds();
  M.DoEndDecode();
  return result;
}

void TQelMimeDecoder::ReadMainFields() {
  struct TWideField {
    const char* key;
    const char* name;
    WideString TQelMime::*cache;
  };
  static const TWideField kWide[] = {
      {"\r\nsubject:", "subject:", &TQelMime::FSubject}, {"\r\nsender:", "sender:", &TQelMime::FSender},
      {"\r\nfrom:", "from:", &TQelMime::FFrom},          {"\r\nreply-to:", "reply-to:", &TQelMime::FReplyTo},
      {"\r\nto:", "to:", &TQelMime::FTo},                {"\r\ncc:", "cc:", &TQelMime::FCc},
      {"\r\nbcc:", "bcc:", &TQelMime::FBcc},
  };
  for (const TWideField& f : kWide) {
    TMimeCharSet charSet = mcsUS_ASCII;
    const WideString value = TQelMime::DecodeFieldW(TQelMime::Unfold(M.FHeader.GetField(f.key)), &charSet);
    M.*f.cache = value;
    if (!value.empty()) {
      M.DoHeaderFieldDecodedW(f.name, value, charSet);
      M.DoHeaderFieldDecoded(f.name, WideToSys(value), charSet);
    }
  }
  auto decoded = [&](const char* key) {
    return WideToSys(TQelMime::DecodeFieldW(TQelMime::Unfold(M.FHeader.GetField(key))));
  };
  auto raw = [&](const char* key) { return TQelMime::Unfold(M.FHeader.GetField(key)); };
  M.FNewsgroups = decoded("\r\nnewsgroups:");
  M.FMessageId = raw("\r\nmessage-id:");
  M.FInReplyTo = raw("\r\nin-reply-to:");
  M.FReferences = raw("\r\nreferences:");
  M.FXMailer = decoded("\r\nx-mailer:");
  M.FXNewsreader = decoded("\r\nx-newsreader:");
  M.FOrganization = decoded("\r\norganization:");
}

void TQelMimeDecoder::WorkOutDirectory() {
  AnsiString base = M.AttachDir.empty() ? M.DataRoot + (M.DataRoot.empty() || M.DataRoot.back() == '/' ? "" : "/") + "Attach/"
                                        : M.AttachDir;
  if (base.back() != '/') base += '/';
  // A mail decoded again writes into the directory it already has, under whichever name it was given.
  M.FSubDirName = FindAttachSubDir(M, [&](const AnsiString& name) {
    return Has(TMimeOption::MakeSubDir) && tv::DirectoryExists(base + name);
  });
  M.FMessageAttachDir = base + (Has(TMimeOption::MakeSubDir) ? M.FSubDirName + "/" : AnsiString());
}

void TQelMimeDecoder::DecodePart(const AnsiString& lower, const AnsiString& header, const AnsiString& parentBoundary,
                                 TQelMultiPart* parent, std::string_view body, int depth) {
  // Classify.
  TContentType type = ctText;
  AnsiString subType = "plain";
  std::size_t p = lower.find("\r\ncontent-type:");
  if (p != npos) {
    std::size_t v = p + 15;
    for (int blanks = 0; blanks < 2 && v < lower.size() && IsBlank(lower[v]); ++blanks) ++v;
    std::size_t end = lower.find("\r\n", v);
    if (end == npos) end = lower.size();
    static const char* const kWords[] = {"text", "image", "audio", "video", "application", "multipart", "message"};
    for (int k = 0; k < 7; ++k) {
      if (lower.compare(v, std::char_traits<char>::length(kWords[k]), kWords[k]) == 0) {
        type = static_cast<TContentType>(k);
        break;
      }
    }
    const std::size_t slash = lower.find('/', v);
    if (slash != npos && slash < end) {
      std::size_t stop = lower.find(';', slash);
      if (stop == npos || stop > end) stop = end;
      subType = lower.substr(slash + 1, stop - slash - 1);
      while (!subType.empty() && Byte(subType.back()) <= ' ') subType.pop_back();
    } else {
      type = ctText;  // no "/": not a media type; read it as missing
    }
  }
  const AnsiString option = Rfc2231Value(header, lower, "\r\ncontent-type:", "charset");
  AnsiString boundary;
  if (type == ctMultipart) boundary = Rfc2231Value(header, lower, "\r\ncontent-type:", "boundary");
  // The body is copied for the event only when someone listens: it may be megabytes, at every level.
  if (M.OnMimePartDecoding) M.MimePartDecoding(parentBoundary, boundary, header, AnsiString(body), type, subType, option);

  const bool isRoot = parent == nullptr && depth == 0;
  if (type == ctMultipart && !boundary.empty() && depth < kMaxDepth) {
    auto owned = std::make_unique<TQelMultiPart>();
    TQelMultiPart* multi = owned.get();
    multi->Boundary = boundary;
    AddToTree(std::move(owned), parent, lower, header, isRoot);
    multi->ParentBoundary = parentBoundary;
    multi->SubType = subType;
    M.DoMimePartDecoded(multi);
    DecodeMultipart(multi, body, depth);
    return;
  }

  std::unique_ptr<TQelMimePart> part;
  if (type == ctText || (type == ctMultipart && boundary.empty())) {
    // A multipart without boundary has no delimiter to split at ("--" alone would cut at "-- " signatures).
    if (type == ctMultipart) subType = "plain";
    if (subType == "plain") {
      auto text = std::make_unique<TQelTextPart>();
      DecodeTextPart(text.get(), lower, header, type == ctText ? option : AnsiString(), body);
      part = std::move(text);
    } else if (subType == "html") {
      M.FHtmlFound = true;
      auto html = std::make_unique<TQelHtmlPart>();
      const bool named = !FileNameFromHeader(header, lower).empty();
      html->SetFileName(WriteAttachment(type, subType, header, lower, body));
      html->Decoded = !named;
      AnsiString storage;
      html->Html = AnsiString(TransferDecode(TransferEncodingWord(lower), body, storage));
      html->CharSetName = option;
      part = std::move(html);
    } else {
      part = std::make_unique<TQelMessagePart>();
    }
  } else if (type == ctMessage && subType == "partial") {
    auto partial = std::make_unique<TQelPartialPart>();
    auto number = Rfc2231Value(header, lower, "\r\ncontent-type:", "number");
    auto total = Rfc2231Value(header, lower, "\r\ncontent-type:", "total");
    partial->Number = std::atoi(number.c_str());
    partial->Total = std::atoi(total.c_str());
    partial->Id = Rfc2231Value(header, lower, "\r\ncontent-type:", "id");
    part = std::move(partial);
  } else {
    part = std::make_unique<TQelMessagePart>();
  }
  if (!dynamic_cast<TQelTextPart*>(part.get()) && !dynamic_cast<TQelHtmlPart*>(part.get())) {
    part->SetFileName(WriteAttachment(type, subType, header, lower, body));
  }
  TQelMimePart* added = part.get();
  part->ParentBoundary = parentBoundary;
  part->SubType = subType;
  AddToTree(std::move(part), parent, lower, header, isRoot);
  M.DoMimePartDecoded(added);
}

void TQelMimeDecoder::AddToTree(std::unique_ptr<TQelMimePart> part, TQelMultiPart* parent, const AnsiString& lower,
                                const AnsiString& header, bool isRoot) {
  if (isRoot) {
    // The root's own lines, rebuilt from the message header.
    AnsiString lines;
    const AnsiString type = M.FHeader.GetField("\r\ncontent-type:");
    const AnsiString encoding = M.FHeader.GetField("\r\ncontent-transfer-encoding:");
    if (M.FHeader.FindField("\r\ncontent-type:") != THeaderString::npos) lines = "Content-Type: " + type;
    if (M.FHeader.FindField("\r\ncontent-transfer-encoding:") != THeaderString::npos)
      lines += (lines.empty() ? "" : "\r\n") + AnsiString("Content-Transfer-Encoding: ") + encoding;
    part->Header = lines;
  } else {
    part->Header = TrimText(header);
  }
  (void)lower;
  if (parent) {
    parent->Children.Add(std::move(part));
  } else if (!M.FRoot) {
    M.FRoot = std::move(part);
  }
  // Otherwise the part belongs to no multipart of the tree and is dropped.
}

std::size_t FindDelimiter(std::string_view text, std::string_view delimiter, std::size_t from) {
  // Candidates are found by the delimiter's first "-": Base64 has none and most text few, while every line
  // starts with the CR LF a plain search would stop at.
  const std::size_t key = delimiter.find('-');
  for (;;) {
    std::size_t p;
    if (key == npos) {
      p = text.find(delimiter, from);
    } else {
      p = npos;
      for (std::size_t q = from + key; q < text.size(); ++q) {
        const void* hit = std::memchr(text.data() + q, '-', text.size() - q);
        if (hit == nullptr) break;
        q = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (text.compare(q - key, delimiter.size(), delimiter) == 0) {
          p = q - key;
          break;
        }
      }
    }
    if (p == npos) return npos;
    const std::size_t after = p + delimiter.size();
    if (after >= text.size()) return p;
    const char c = text[after];
    if (c == '\r' || c == '\n' || IsBlank(c) || (c == '-' && after + 1 < text.size() && text[after + 1] == '-'))
      return p;
    from = p + 1;
  }
}

void TQelMimeDecoder::DecodeMultipart(TQelMultiPart* multi, std::string_view body, int depth) {
  // The text is CRLF + body; the CRLF is virtual so that a big body is not copied.
  const AnsiString delimiter = "\r\n--" + multi->Boundary;
  const std::string_view bare = std::string_view(delimiter).substr(2);
  // Delimiter positions are in body coordinates; -2 stands for the one at the very start.
  auto find = [&](std::size_t from) -> std::ptrdiff_t {
    if (from == 0 && body.substr(0, bare.size()) == bare) {
      const std::size_t after = bare.size();
      if (after >= body.size() || body[after] == '\r' || body[after] == '\n' || IsBlank(body[after]) ||
          (body[after] == '-' && after + 1 < body.size() && body[after + 1] == '-'))
        return -2;
    }
    const std::size_t p = FindDelimiter(body, delimiter, from);
    return p == npos ? -1 : static_cast<std::ptrdiff_t>(p);
  };
  std::ptrdiff_t d = find(0);
  if (d == -1) return;
  for (;;) {
    const std::size_t afterDelimiter = static_cast<std::size_t>(d + static_cast<std::ptrdiff_t>(delimiter.size()));
    if (afterDelimiter + 2 > body.size()) break;
    if (body[afterDelimiter] == '-' && body[afterDelimiter + 1] == '-') break;  // closing delimiter
    // Only the delimiter line's own end goes: a blank line right after it means a part without header lines.
    std::size_t start = body.find('\n', afterDelimiter);
    if (start == npos) break;
    ++start;
    const std::ptrdiff_t next = find(afterDelimiter);
    // A delimiter line followed at once by the next one gives an empty part.
    const std::size_t segmentEnd = next < 0 ? body.size() : static_cast<std::size_t>(next);
    std::string_view segment = segmentEnd > start ? body.substr(start, segmentEnd - start) : std::string_view();
    if (next < 0) {
      // No closing delimiter: the last part runs to the end of the text rather than being lost.
      std::size_t end = segment.size();
      while (end > 0 && (Byte(segment[end - 1]) <= ' ')) --end;
      if (end == 0) break;
    }
    AnsiString header;
    std::string_view partBody;
    if (segment.substr(0, 2) == "\r\n" || segment.substr(0, 1) == "\n") {
      partBody = segment.substr(segment[0] == '\r' ? 2 : 1);
    } else {
      const std::size_t split = segment.find("\r\n\r\n");
      if (split == npos) {
        header = AnsiString(segment) + "\r\n";
      } else {
        header = AnsiString(segment.substr(0, split + 2));
        partBody = segment.substr(split + 4);
      }
    }
    const AnsiString unfolded = TQelMime::Unfold("\r\n" + header);
    DecodePart(LowerOf(unfolded), unfolded, multi->Boundary, multi, partBody, depth + 1);
    if (next < 0) break;
    d = next;
  }
}

void TQelMimeDecoder::DecodeTextPart(TQelTextPart* part, const AnsiString& lower, const AnsiString& header,
                                     const AnsiString& charsetName, std::string_view body) {
  if (!FileNameFromHeader(header, lower).empty()) {
    part->SetFileName(WriteAttachment(ctText, "plain", header, lower, body));
    return;
  }
  AnsiString storage;
  const std::string_view bytes = TransferDecode(TransferEncodingWord(lower), body, storage);
  TMimeCharSet met = mcsUS_ASCII;
  part->SetText(CharsetBytesToWide(charsetName, bytes, bytes, met));
  part->CharSet = met;
  if (!M.FTextFound) {
    M.FTextFound = true;
    if (Has(TMimeOption::AttachDecode) && Has(TMimeOption::TextPartUUEncodeScan)) part->UUFiles = UUScan(bytes);
    return;
  }
  // A further text part is kept as a file. Numbered within the decode, so a display decode names the same
  // files the receive-time decode wrote instead of adding new ones.
  AnsiString name;
  do {
    name = "Plain" + std::to_string(++FPlainNumber) + ".txt";
  } while (!FUsedNames.insert(LowerAscii(name)).second);
  if (!MayWrite() || !EnsureDirectory()) return;
  const AnsiString path = M.FMessageAttachDir + name;
  AnsiString content;
  if (met >= mcsUTF_7) {
    content = "\xFF\xFE";
    for (char16_t c : part->GetText()) {
      content += static_cast<char>(c & 0xFF);
      content += static_cast<char>(c >> 8);
    }
  } else {
    content = WideToSys(part->GetText());
  }
  WriteFile(path, content);
  part->SetFileName(path);
  part->Decoded = true;
}

AnsiString TQelMimeDecoder::MadeName(const AnsiString& base, const AnsiString& extension) const {
  AnsiString stem = base.empty() ? WideToSys(M.FSubject) : base;
  if (stem.empty()) stem = "Attach" + M.FSubDirName;
  AnsiString ext = ".";
  for (std::size_t k = extension.empty() || extension[0] != '.' ? 0 : 1; k < extension.size(); ++k) {
    const char c = extension[k];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-')) break;
    ext += c;
  }
  return stem + ext;
}

AnsiString TQelMimeDecoder::FinalName(const AnsiString& name, const AnsiString& fallback) {
  AnsiString safe = SafeComponentName(name);
  if (safe.empty()) safe = SafeComponentName(fallback);
  if (safe.empty()) safe = "Attach";
  if (FUsedNames.insert(LowerAscii(safe)).second) return safe;
  AnsiString ext = ExtractFileExt(safe);
  if (ext.size() == safe.size() || Utf8Size(ext) > 16) ext.clear();
  const AnsiString stem = safe.substr(0, safe.size() - ext.size());
  // Counting on from the last number given to this name keeps a mail of many equal names linear.
  int& last = FLastSuffix[LowerAscii(safe)];
  for (int n = std::max(2, last + 1);; ++n) {
    last = n;
    const AnsiString suffix = " (" + std::to_string(n) + ")";
    const std::size_t room = kMaxComponentBytes - Utf8Size(suffix + ext);
    AnsiString cut = Utf8Size(stem) > room ? tv::CutPathComponents(stem, room) : stem;
    const AnsiString candidate = cut + suffix + ext;
    if (FUsedNames.insert(LowerAscii(candidate)).second) return candidate;
  }
}

bool TQelMimeDecoder::MayWrite() const {
  return Has(TMimeOption::AttachDecode) || Has(TMimeOption::ZeroByteFile);
}

bool TQelMimeDecoder::EnsureDirectory() {
  if (FDirState == 0) FDirState = tv::ForceDirectories(M.FMessageAttachDir) ? 1 : -1;
  if (FDirState < 0) Report(AttachDirError(), M.FMessageAttachDir);
  return FDirState > 0;
}

void TQelMimeDecoder::Report(const AnsiString& message, const AnsiString& path) {
  if (message == AttachDirError()) {
    if (FDirReported) return;
    FDirReported = true;
  }
  if (M.OnAttachError) M.OnAttachError(&M, message, path);
}

bool TQelMimeDecoder::WriteFile(const AnsiString& path, const AnsiString& content) {
  // Every file placed counts, also one a display decode finds already there, so no later decode of the same
  // mail goes past the cap either.
  const std::size_t maxBytes = M.GetSource().size() * 4 + kBytesSlack;
  if (FFilesPlaced >= kMaxFilesPerMail || content.size() > maxBytes - std::min(maxBytes, FBytesWritten)) {
    if (!FLimitReported) {
      FLimitReported = true;
      if (M.OnAttachError) M.OnAttachError(&M, AttachLimitMessage(), path);
    }
    return false;
  }
  ++FFilesPlaced;
  FBytesWritten += content.size();
  bool ok = true;
  if (Has(TMimeOption::AttachDecode)) {
    ok = tv::ReplaceFileAtomic(path, content, false);
  } else if (!tv::PathExists(path)) {
    // A display decode only makes the names visible; what the receive-time decode wrote stays as it is.
    ok = tv::WriteFileBytes(path, AnsiString());
  }
  if (!ok) Report(AttachWriteError(), path);
  return ok;
}

void TQelMimeDecoder::RecordContentId(const AnsiString& lower, const AnsiString& header, const AnsiString& path) {
  if (lower.find("\r\ncontent-id:") == npos) return;
  AnsiString id = FieldValue(header, lower, "\r\ncontent-id:");
  const std::size_t open = id.find('<');
  if (open != npos) {
    const std::size_t close = id.find('>', open + 1);
    if (close != npos) id = id.substr(open + 1, close - open - 1);
  }
  M.FContentIds.push_back(id);
  M.FSavedPaths.push_back(path);
}

AnsiString TQelMimeDecoder::WriteAttachment(TContentType type, const AnsiString& subType, const AnsiString& header,
                                            const AnsiString& lower, std::string_view body) {
  AnsiString name;
  AnsiString extension;
  AnsiString encoding;
  if (type != ctMessage) {
    extension = subType == "plain" ? ".txt" : "." + subType;
    name = FileNameFromHeader(header, lower);
    if (name.empty()) {
      name = MadeName(AnsiString(), extension);
    } else {
      const std::size_t q1 = name.find('"');
      const std::size_t q2 = name.rfind('"');
      if (q1 != npos && q2 > q1) name = name.substr(q1 + 1, q2 - q1 - 1);
      const AnsiString ext = ExtractFileExt(name);
      if (!IsAsciiText(ext) || ext.size() < 2) name += extension;
    }
    encoding = TransferEncodingWord(lower);
    if (encoding == "x-uuencode") {
      const std::vector<AnsiString> files = UUScan("\r\n" + AnsiString(body));
      const AnsiString path = files.empty() ? M.FMessageAttachDir + FinalName(name, MadeName({}, extension)) : files[0];
      RecordContentId(lower, header, path);
      return path;
    }
  } else {
    // The embedded message is named after its own Subject.
    const std::size_t headEnd = body.find("\r\n\r\n");
    const AnsiString innerHeader = "\r\n" + AnsiString(body.substr(0, headEnd == npos ? body.size() : headEnd + 2));
    const AnsiString innerLower = LowerOf(innerHeader);
    std::size_t p = innerLower.find("\r\nsubject:");
    AnsiString subject;
    if (p != npos) {
      p += 10;
      const std::size_t end = FieldEnd(innerHeader, p);
      subject = WideToSys(TQelMime::DecodeFieldW(TQelMime::Unfold(TrimLeftBlanks(innerHeader.substr(p, end - p)))));
    }
    extension = ".eml";
    name = MadeName(subject, extension);
  }
  const AnsiString fallback = MadeName(AnsiString(), extension);
  name = SafeComponentName(name);
  if (name.empty()) name = SafeComponentName(fallback);
  bool canSave = true;
  M.DoAttachDecoding(type, subType, name, canSave);
  name = FinalName(name, fallback);
  if (!canSave || !MayWrite() || !EnsureDirectory()) return name;
  const AnsiString path = M.FMessageAttachDir + name;
  if (Has(TMimeOption::AttachDecode)) {
    AnsiString storage;
    const std::string_view content = type == ctMessage ? body : TransferDecode(encoding, body, storage);
    if (content.data() != storage.data()) storage.assign(content);  // the body as it is
    WriteFile(path, storage);
  } else {
    WriteFile(path, AnsiString());
  }
  RecordContentId(lower, header, path);
  return path;
}

std::vector<AnsiString> TQelMimeDecoder::UUScan(std::string_view text) {
  // The next line at or after `from` that starts "begin " (any case); the text's own start is a line start.
  const auto beginLine = [&](std::size_t from) {
    if (from == 0 && text.size() >= 6 && LowerAscii(AnsiString(text.substr(0, 6))) == "begin ") return std::size_t{0};
    const std::size_t crlf = FindNoCase(text, "\r\nbegin ", from < 2 ? 0 : from - 2);
    return crlf == npos ? npos : crlf + 2;
  };
  std::vector<AnsiString> files;
  std::size_t pos = 0;
  for (;;) {
    std::size_t p = beginLine(pos);
    while (p != npos) {
      const std::size_t d = p + 6;
      if (d + 4 <= text.size() && std::isdigit(Byte(text[d])) && std::isdigit(Byte(text[d + 1])) &&
          std::isdigit(Byte(text[d + 2])))
        break;
      p = beginLine(p + 1);
    }
    if (p == npos) break;
    const std::size_t nameStart = p + 10;
    std::size_t lineEnd = text.find("\r\n", nameStart);
    if (lineEnd == npos) break;
    const std::size_t blockStart = lineEnd + 2;
    const std::size_t end = FindNoCase(text, "\r\nend", lineEnd);
    if (end == npos) break;
    const AnsiString rawName(text.substr(nameStart, lineEnd - nameStart));
    const AnsiString name = FinalName(rawName, MadeName(AnsiString(), ".bin"));
    if (MayWrite() && EnsureDirectory()) {
      const AnsiString path = M.FMessageAttachDir + name;
      WriteFile(path, Has(TMimeOption::AttachDecode) ? UUDecode(text.substr(blockStart, end - blockStart))
                                                     : AnsiString());
      files.push_back(path);
    } else {
      files.push_back(name);
    }
    pos = end + 7;  // past "\r\nend" and the line end after it
  }
  return files;
}

void TQelMimeDecoder::ReplaceContentIds() {
  if (M.FContentIds.empty()) return;
  const TAttachList& list = M.GetAttachments();
  const AnsiString& dir = M.FMessageAttachDir;
  for (const TAttachList::TItem& item : list.Items) {
    const AnsiString& path = item.FileName;
    if (path.compare(0, dir.size(), dir) != 0) continue;  // only files this decode placed
    const AnsiString ext = LowerAscii(ExtractFileExt(path));
    if (ext != ".htm" && ext != ".html") continue;
    if (!tv::FileExists(path)) continue;
    std::optional<AnsiString> content = tv::ReadFileBytes(path);
    if (!content) continue;
    AnsiString text = *content;
    for (std::size_t i = 0; i < M.FContentIds.size(); ++i) {
      const AnsiString from = "cid:" + M.FContentIds[i];
      if (from.size() == 4) continue;
      for (std::size_t p = text.find(from); p != npos; p = text.find(from, p + M.FSavedPaths[i].size())) {
        text.replace(p, from.size(), M.FSavedPaths[i]);
      }
    }
    if (text != *content && !tv::ReplaceFileAtomic(path, text, false)) Report(AttachWriteError(), path);
  }
}

// ---------------------------------------------------------------------------------------------------------

AnsiString AttachLimitMessage() {
  return tv::Sjis(u8"添付ファイルが多すぎるか大きすぎるため、残りは保存しませんでした。");
}

TMimeCharSet TQelMime::Decode() {
  TQelMimeDecoder decoder(*this);
  return decoder.Run();
}
