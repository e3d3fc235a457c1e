// Mail charsets: names and labels, conversion of each to wide text and back, whole header values, file names.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/core/Strings.h"

// The order is the value stored and compared.
enum TMimeCharSet : unsigned char {
  mcsUS_ASCII,
  mcsISO_2022_JP,
  mcsSHIFT_JIS,
  mcsEUC_JP,
  mcsUTF_7,
  mcsUTF_8,
  mcsGB2312,
  mcsGB2312HZ,
  mcsGBK,
  mcsBIG5,
  mcsKSC5601,
  mcsEUC_KR,
  mcsISO_2022_KR,
  mcsISO_8859_1,
  mcsISO_8859_2,
  mcsISO_8859_3,
  mcsISO_8859_4,
  mcsISO_8859_5,
  mcsISO_8859_6,
  mcsISO_8859_7,
  mcsISO_8859_8,
  mcsISO_8859_9,
  mcsISO_8859_10,
  mcsUnKnown,
};

enum TUnicodeEncodingType : unsigned char { ueUTF_7, ueUTF_8 };

// The Unicode charset that text falls back to when its charset cannot carry it; one setting for the whole
// process, read and written through TQelMime's property.
extern std::atomic<TUnicodeEncodingType> UnicodeEncoding;

[[nodiscard]] TMimeCharSet CharSetFromName(const AnsiString& name);
// The MIME name written in outgoing mail and the charset's transfer encoding.
void TransferEncodingOf(TMimeCharSet charset, AnsiString& name, AnsiString& transferEncoding);

// Decoded bytes of the named charset to wide text. For charsets that are not decoded, `fallback` (the
// undecoded encoded word, or the same bytes) goes through the JIS decoder and code page 932 instead.
[[nodiscard]] WideString CharsetBytesToWide(const AnsiString& charsetName, std::string_view bytes,
                                            std::string_view fallback, TMimeCharSet& charset);
// Wide text to bytes of `charset`; may change `charset` (Japanese text always leaves as ISO-2022-JP).
// `failed` is set when a character could not be carried.
[[nodiscard]] AnsiString WideToCharsetBytes(const WideString& text, TMimeCharSet& charset, bool& failed,
                                            bool checkAscii);
// Header text (an encoded word, an attachment name) as bytes of `charset`, or of UTF-8 when readers could not
// take it back in that charset: a character it cannot carry, a vendor character in ISO-2022-JP (standard
// decoders refuse the whole word), or UTF-7, which few readers decode in a header. `charset` receives the
// charset of the bytes.
[[nodiscard]] AnsiString WideToHeaderBytes(const WideString& text, TMimeCharSet& charset);
// The test of a whole header field before its words are encoded: `charset` becomes UTF-8 when
// WideToHeaderBytes would leave it for a character of `text`; a Unicode charset stays as it is.
void DetectHeaderCharset(const WideString& text, TMimeCharSet& charset);

// A whole header value (raw bytes, CP932 where 8-bit) with its encoded words decoded. `charset` receives the
// charset of the last encoded word, mcsUS_ASCII when there is none. The control characters of a word become
// blanks; `wordControls`, when given, receives how many of them were other than tab.
[[nodiscard]] WideString DecodeHeaderField(const AnsiString& value, bool unfold, TMimeCharSet& charset,
                                           int* wordControls = nullptr);
// The same, converted to the system code page.
[[nodiscard]] AnsiString DecodeHeaderFieldA(const AnsiString& value, bool unfold, TMimeCharSet& charset);

// Header text without encoded words but with raw HZ, ISO-2022-KR or ISO-2022-JP escapes, decoded by the first
// one found; mcsUS_ASCII and an empty result when there is none.
[[nodiscard]] WideString DetectRawCharset(const AnsiString& bytes, TMimeCharSet& charset);

// A CP932 name made safe as a file name: TAB, CR, LF deleted, \ / : , ; * ? " < > | made full-width
// ("\" becomes "￥"), blanks trimmed at both ends.
[[nodiscard]] AnsiString SanitizeFileName(const AnsiString& text);
// Deletes parenthesised comments, nested ones included; "\(" and "\)" do not count.
[[nodiscard]] WideString RemoveComments(const WideString& text);
[[nodiscard]] bool IsAsciiText(const AnsiString& bytes) noexcept;   // every byte at most 127
[[nodiscard]] bool IsAsciiWide(const WideString& text) noexcept;    // every character at most 126
// 0-based index of the first CR LF not followed by a blank or tab, else the length.
[[nodiscard]] std::size_t FieldEnd(const AnsiString& text, std::size_t from = 0) noexcept;
// The value of parameter `name` in a field (0-based start and length, quotes kept); false when absent.
[[nodiscard]] bool ParamSpan(const AnsiString& field, const AnsiString& name, std::size_t& start,
                             std::size_t& length);

// Own byte-level converters.
[[nodiscard]] AnsiString JisToSjis(std::string_view jis);                   // ISO-2022-JP to Shift_JIS
[[nodiscard]] AnsiString SjisToJis(const AnsiString& sjis, bool& failed);   // Shift_JIS to ISO-2022-JP
[[nodiscard]] AnsiString EucToSjis(std::string_view euc);                   // EUC-JP to Shift_JIS
[[nodiscard]] WideString HzToWide(std::string_view hz);
[[nodiscard]] AnsiString WideToHz(const WideString& text, bool& failed);
[[nodiscard]] WideString Iso2022KrToWide(std::string_view bytes);
[[nodiscard]] AnsiString WideToIso2022Kr(const WideString& text, bool& failed);
