// The message object: raw source, header block, part tree, lists, properties and events of one mail.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "mail/AddressList.h"
#include "mail/HeaderString.h"
#include "mail/MimeStrings.h"
#include "mail/MimeCharSet.h"
#include "mail/QelMimePart.h"
#include "platform/core/DateTime.h"
#include "platform/core/Strings.h"

enum TAttachNameEncode : unsigned char { aeMimeB, aeRfc2231, aeJis, aeSjis };
enum TMessageIdType : unsigned char { mtYMDHNS, mtDOS };
enum TMessageType : unsigned char { tsPlain, tsHtml, tsHtmlToAttach, tsObject };
enum TCharSetEncodeMode : unsigned char { ceLine, ceField, ceMessage };

enum class TMimeOption : unsigned char {
  AllHeaderDecode,       // GetHeaderText decodes encoded words
  AttachDecode,          // attachments are decoded into files
  MultiPartDecode,       // the MIME structure becomes the part tree; otherwise the body is one text
  SetDateField,          // composition writes a Date field
  ZeroByteFile,          // without AttachDecode an empty attachment file is still created
  CidReplace,            // saved HTML has its "cid:" references replaced by file paths
  TextPartUUEncodeScan,  // uuencoded blocks inside the first text part become files
  MakeSubDir,            // each message gets its own attachment subdirectory
  NoTimeToNow,           // a missing or unreadable Date gives the current time
};

// A set of TMimeOption.
class TMimeOptions {
public:
  constexpr TMimeOptions() = default;
  constexpr TMimeOptions(std::initializer_list<TMimeOption> options) {
    for (TMimeOption o : options) Include(o);
  }
  [[nodiscard]] constexpr bool Contains(TMimeOption o) const noexcept { return (FBits & Bit(o)) != 0; }
  constexpr void Include(TMimeOption o) noexcept { FBits = static_cast<std::uint16_t>(FBits | Bit(o)); }
  constexpr void Exclude(TMimeOption o) noexcept { FBits = static_cast<std::uint16_t>(FBits & ~Bit(o)); }
  friend constexpr bool operator==(TMimeOptions a, TMimeOptions b) noexcept { return a.FBits == b.FBits; }

private:
  static constexpr std::uint16_t Bit(TMimeOption o) noexcept {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(o));
  }
  std::uint16_t FBits = 0;
};

// The framework's invalid-operation error.
class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

// Settings for message/partial fragments.
class TPartialData {
public:
  int PartialSize = 16384;
  [[nodiscard]] const AnsiString& GetSubjectFormat() const noexcept { return FSubjectFormat; }
  // Raises EInvalidOperation when the text is not 7-bit.
  void SetSubjectFormat(const AnsiString& format);

private:
  AnsiString FSubjectFormat = "[%d/%d]";
};

// One mail message. Loading splits the source into header block and body; decoding into the part tree is
// done by Decode, composition by Encode.
class TQelMime {
public:
  using TNotifyEvent = std::function<void(TQelMime* Sender)>;
  using TContentTypeCreateEvent =
      std::function<void(TQelMime* Sender, const AnsiString& Ext, bool Default, AnsiString& ContentType)>;
  using THeaderFieldCreateEvent =
      std::function<void(TQelMime* Sender, const AnsiString& FieldName, AnsiString& Param)>;
  using THeaderFieldDecodedEvent = std::function<void(TQelMime* Sender, const AnsiString& FieldName,
                                                      const AnsiString& Param, TMimeCharSet MimeCharSet)>;
  using THeaderFieldDecodedWEvent = std::function<void(TQelMime* Sender, const AnsiString& FieldName,
                                                       const WideString& Param, TMimeCharSet MimeCharSet)>;
  using TTextEncodingEvent = std::function<void(TQelMime* Sender, const char16_t* PWStr, AnsiString& EncodedStr,
                                                AnsiString& ACharSet, AnsiString& AEncode)>;
  using TUseUnicodeEvent =
      std::function<void(TQelMime* Sender, bool& ToUnicode, TUnicodeEncodingType& UniType)>;
  using TMimePartDecodingEvent = std::function<void(
      TQelMime* Sender, const AnsiString& AParentBoundary, const AnsiString& ABoundary, const AnsiString& AHeader,
      const AnsiString& ABody, TContentType AType, const AnsiString& ASubType, const AnsiString& AOption)>;
  using TMimePartDecodedEvent = std::function<void(TQelMime* Sender, TQelMimePart* AddPart)>;
  using TAttachDecodingEvent = std::function<void(TQelMime* Sender, TContentType AType, const AnsiString& ASubType,
                                                  AnsiString& AFileName, bool& CanSave)>;

  TQelMime() = default;
  virtual ~TQelMime() = default;
  TQelMime(const TQelMime&) = delete;
  TQelMime& operator=(const TQelMime&) = delete;

  // The property values of the main window's and the compose window's components.
  void SetMainWindowDesignValues();
  void SetComposeWindowDesignValues();

  // ---- properties ----
  AnsiString AttachDir;
  TAttachNameEncode AttachNameEncode = aeRfc2231;
  TMessageIdType MessageIdType = mtYMDHNS;
  TMessageType MessageType = tsPlain;  // stored only; nothing reads it
  TMimeCharSet DefaultEncodeCharSet = mcsUS_ASCII;
  TMimeOptions Option{TMimeOption::AttachDecode,    TMimeOption::MultiPartDecode, TMimeOption::SetDateField,
                      TMimeOption::ZeroByteFile,    TMimeOption::CidReplace,      TMimeOption::TextPartUUEncodeScan,
                      TMimeOption::MakeSubDir,      TMimeOption::NoTimeToNow};
  bool WantBcc = true;
  bool MimeSorted = false;
  bool UserEncode = false;
  TPartialData Partials;
  TCharSetEncodeMode CharSetEncodeMode = ceField;
  // One setting shared by every message object of the process.
  [[nodiscard]] static TUnicodeEncodingType GetUnicodeEncoding() noexcept;
  static void SetUnicodeEncoding(TUnicodeEncodingType value) noexcept;

  // ---- events (raising one without a handler does nothing) ----
  TNotifyEvent OnBeginDecode;
  TNotifyEvent OnEndDecode;
  TContentTypeCreateEvent OnContentTypeCreate;
  THeaderFieldCreateEvent OnHeaderFieldCreate;
  THeaderFieldDecodedEvent OnHeaderFieldDecoded;
  THeaderFieldDecodedWEvent OnHeaderFieldDecodedW;
  TTextEncodingEvent OnTextEncoding;
  TUseUnicodeEvent OnUseUnicode;
  TMimePartDecodingEvent OnMimePartDecoding;
  TMimePartDecodedEvent OnMimePartDecoded;
  TNotifyEvent OnCreatePartialData;
  TNotifyEvent OnReassembled;
  TAttachDecodingEvent OnAttachDecoding;

  // ---- source and files (bytes, no conversion) ----
  // Raise EMimeFileError when the file cannot be read or written.
  void LoadFromFile(const AnsiString& fileName);
  void LoadFromStream(std::istream& stream);
  void SaveToFile(const AnsiString& fileName) const;
  // Clear, then store the text and split it into header block and body. Nothing is decoded. Taken by value:
  // a moved-in message is not copied, and the object's own source may be passed back in.
  void SetSource(AnsiString text);
  // Frees the part tree and empties every list, cached field, the header block, the body and the source.
  void Clear();
  [[nodiscard]] const AnsiString& GetSource() const noexcept { return FSource; }
  // A view into the source: valid until the source changes.
  [[nodiscard]] std::string_view GetBody() const noexcept { return std::string_view(FSource).substr(FBodyStart, FBodySize); }
  [[nodiscard]] THeaderString& GetHeader() noexcept { return FHeader; }
  [[nodiscard]] const THeaderString& GetHeader() const noexcept { return FHeader; }

  // ---- header access ----
  // Wide and decoded, as people read them (the mail list, index.dat, templates); the cached value when the
  // header block is empty.
  [[nodiscard]] WideString GetSubject();
  [[nodiscard]] WideString GetFrom();
  [[nodiscard]] WideString GetTo();
  [[nodiscard]] WideString GetCc();
  [[nodiscard]] WideString GetBcc();
  [[nodiscard]] WideString GetReplyTo();
  [[nodiscard]] WideString GetSender();
  // An address field ("From:", "To:", "Cc:", "Bcc:", "Reply-To:", "Sender:") decoded for reading as a list:
  // an encoded name that holds a comma, a quote or another special, and an unquoted word with "@" right
  // before an angle address (ReceivedAddressListW), come back as quoted strings, so the text parses as the
  // same addresses and names (a reply, a re-edited mail). The cached value when the header block is empty.
  [[nodiscard]] WideString GetAddressList(const AnsiString& name);
  // Decoded to the system code page.
  [[nodiscard]] AnsiString GetXMailer();
  // Unfolded only.
  [[nodiscard]] AnsiString GetMessageId();
  [[nodiscard]] AnsiString GetInReplyTo();
  [[nodiscard]] AnsiString GetReferences();
  // Always read from the header; 0 when missing or unreadable (the current time with NoTimeToNow).
  [[nodiscard]] tv::TDateTime GetDate();
  // Raw value, not unfolded.
  [[nodiscard]] AnsiString GetContentType() const;
  // The whole raw field from its name to its end (continuation lines included), or empty. `name` carries
  // its colon ("X-TV-Stat:").
  [[nodiscard]] AnsiString GetHeaderFieldRaw(const AnsiString& name) const;
  // Adds, replaces or (empty value) removes a field and rebuilds the source; the part tree is not touched.
  void SetHeaderField(const AnsiString& name, const AnsiString& value);
  // The header block without its leading CRLF and blanks; decoded with AllHeaderDecode.
  [[nodiscard]] AnsiString GetHeaderText() const;

  // Cached field values, as CreateReply and the compose window set them before encoding.
  void SetSubject(const WideString& v) { FSubject = v; }
  void SetFrom(const WideString& v) { FFrom = v; }
  void SetTo(const WideString& v) { FTo = v; }
  void SetCc(const WideString& v) { FCc = v; }
  void SetBcc(const WideString& v) { FBcc = v; }
  void SetReplyTo(const WideString& v) { FReplyTo = v; }
  void SetSender(const WideString& v) { FSender = v; }
  void SetMessageId(const AnsiString& v) { FMessageId = v; }
  void SetInReplyTo(const AnsiString& v) { FInReplyTo = v; }
  void SetReferences(const AnsiString& v) { FReferences = v; }
  void SetXMailer(const AnsiString& v) { FXMailer = v; }
  void SetXNewsreader(const AnsiString& v) { FXNewsreader = v; }
  void SetNewsgroups(const AnsiString& v) { FNewsgroups = v; }
  void SetOrganization(const AnsiString& v) { FOrganization = v; }
  [[nodiscard]] const AnsiString& GetXNewsreader() const noexcept { return FXNewsreader; }
  [[nodiscard]] const AnsiString& GetNewsgroups() const noexcept { return FNewsgroups; }
  [[nodiscard]] const AnsiString& GetOrganization() const noexcept { return FOrganization; }

  // ---- composition (QelMimeEncode.cpp) ----
  // Builds the source from the fields, the parts, the attachment files and the extra headers, and refills
  // the recipient list; returns the main text part's charset (0 when there is none). Raises EMimeFileError
  // when an attachment file is missing or unreadable.
  TMimeCharSet Encode();
  // Turns the loaded message into its reply from `sender` and encodes it.
  TMimeCharSet CreateReply(const WideString& sender, bool quote, bool toAll);
  // The Date field value for the clock's current instant.
  [[nodiscard]] static AnsiString MakeDateText();
  // A new Message-ID for the sender's address, stamped as MessageIdType says.
  [[nodiscard]] AnsiString MakeMessageId(const AnsiString& address) const;
  // The content type of a file by its extension; OnContentTypeCreate may name one for unknown extensions.
  [[nodiscard]] AnsiString ContentTypeOfFile(const AnsiString& fileName);

  // ---- body and parts ----
  // The main text part's text; else the HTML part's (file content when the file exists); else the body.
  [[nodiscard]] WideString GetBodyText() const;
  // Sets the main text part (charset DefaultEncodeCharSet), adding one when there is none.
  void SetBodyText(WideString text);
  // The root part first, then depth-first: the first TQelTextPart with text.
  [[nodiscard]] TQelTextPart* MainTextPart() const;
  [[nodiscard]] TQelMimePart* GetRootPart() const noexcept { return FRoot.get(); }
  void SetRootPart(std::unique_ptr<TQelMimePart> root) { FRoot = std::move(root); }
  [[nodiscard]] TAddressList& GetRecipients() noexcept { return FRecipients; }
  [[nodiscard]] TAttachList& GetAttachList() noexcept { return FAttachList; }
  [[nodiscard]] std::vector<AnsiString>& GetExtraHeaders() noexcept { return FExtraHeaders; }

  // Raises OnMimePartDecoding (the part decoder calls it directly).
  void MimePartDecoding(const AnsiString& parentBoundary, const AnsiString& boundary, const AnsiString& header,
                        const AnsiString& body, TContentType type, const AnsiString& subType,
                        const AnsiString& option);

  // ---- decoding (QelMimeDecode.cpp, AttachList.cpp) ----
  // Builds the part tree, caches the main fields, writes the attachment files; returns the main text's charset.
  TMimeCharSet Decode();
  // The attachment list, refreshed from the part tree.
  TAttachList& GetAttachments();
  // Adds a part as SetBodyText adds its text part: as root, into a "mixed" root, or under a new multipart root.
  void AddPart(std::unique_ptr<TQelMimePart> part);
  // The attachment directory of the last decode ("/" at the end).
  [[nodiscard]] const AnsiString& GetMessageAttachDir() const noexcept { return FMessageAttachDir; }
  // Where attachments go when AttachDir is empty: DataRoot + "Attach/".
  AnsiString DataRoot;
  // An attachment directory that cannot be created (once per decode) or a file that cannot be written; the
  // decode goes on. The application shows the message.
  std::function<void(TQelMime* Sender, const AnsiString& Message, const AnsiString& Path)> OnAttachError;

  // Field value helpers shared with decoding: CRLF + blank and CRLF + tab become one blank.
  [[nodiscard]] static AnsiString Unfold(const AnsiString& text);

protected:
  friend class TQelMimeEncoder;
  // Overridable raising operations; each does nothing without a handler.
  virtual void DoAttachDecoding(TContentType type, const AnsiString& subType, AnsiString& fileName, bool& canSave);
  virtual void DoHeaderFieldCreate(const AnsiString& fieldName, AnsiString& param);
  virtual void DoContentTypeCreate(const AnsiString& ext, bool isDefault, AnsiString& contentType);
  virtual void DoHeaderFieldDecoded(const AnsiString& fieldName, const AnsiString& param, TMimeCharSet charSet);
  virtual void DoHeaderFieldDecodedW(const AnsiString& fieldName, const WideString& param, TMimeCharSet charSet);
  virtual void DoBeginDecode();
  virtual void DoEndDecode();
  virtual void DoCreatePartialData();
  virtual void DoReassembled();
  virtual void DoTextEncoding(const char16_t* text, AnsiString& encoded, AnsiString& charSet, AnsiString& encode);
  virtual void DoUseUnicode(bool& toUnicode, TUnicodeEncodingType& uniType);
  virtual void DoMimePartDecoded(TQelMimePart* part);

  // Splits FSource into the header block and the body.
  void SplitSource();
  // A header value decoded to wide text, and the charset met.
  [[nodiscard]] static WideString DecodeFieldW(const AnsiString& raw, TMimeCharSet* charSet = nullptr);
  // The same for an address field read as a list (GetAddressList).
  [[nodiscard]] static WideString DecodeAddressFieldW(const AnsiString& raw);
  [[nodiscard]] WideString ReadWideField(const char* key, WideString& cache);
  [[nodiscard]] AnsiString ReadRawField(const char* key, AnsiString& cache);

  AnsiString FSource;
  THeaderString FHeader;
  // The body lies in FSource: a second copy of a big message would cost as much as decoding it.
  std::size_t FBodyStart = 0;
  std::size_t FBodySize = 0;
  std::unique_ptr<TQelMimePart> FRoot;
  TAddressList FRecipients;
  TAttachList FAttachList;
  std::vector<AnsiString> FExtraHeaders;
  std::vector<AnsiString> FContentIds;
  std::vector<AnsiString> FSavedPaths;

  AnsiString FMessageId, FReferences, FInReplyTo, FXMailer, FXNewsreader, FNewsgroups, FOrganization;
  WideString FSubject, FSender, FReplyTo, FFrom, FTo, FCc, FBcc;

  AnsiString FMessageAttachDir;  // attachment directory of the current message
  AnsiString FSubDirName;
  bool FTextFound = false;
  bool FHtmlFound = false;

  friend class TQelMimeDecoder;
};

// Reads a Date field value (day name, comments and runs of blanks or tabs allowed) as local date-time;
// 0 when the day, month, year or the date itself is invalid.
[[nodiscard]] tv::TDateTime ParseMailDate(const AnsiString& value);
// The OnAttachError message of a decode that stopped writing at its cap on what one mail may write (a limit
// kept, not a failure of the disk).
[[nodiscard]] AnsiString AttachLimitMessage();
