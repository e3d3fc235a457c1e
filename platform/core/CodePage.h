// Conversions between Windows code pages and UTF-16/UTF-8, independent of the process locale.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/Strings.h"

namespace tv {

// The "system code page" of the program, whatever the machine's locale says.
constexpr unsigned kSystemCodePage = 932;

// Bytes of a code page to UTF-16. Never fails: undefined codes become the code page's substitute
// (U+30FB for the East Asian double-byte pages, U+FFFD for UTF-7/UTF-8, the byte's own Latin-1 value
// for holes of the single-byte pages). An unknown code page decodes as 932.
[[nodiscard]] WideString ToWide(unsigned codePage, std::string_view bytes);

// UTF-16 to bytes of a code page. A character the page cannot carry becomes '?' and sets *substituted.
// An unknown code page encodes as 932.
[[nodiscard]] AnsiString FromWide(unsigned codePage, std::u16string_view text, bool* substituted = nullptr);

// The characters of text that the code page cannot carry (a surrogate pair is one), each once, in the order
// they first occur: what FromWide would turn into '?'.
[[nodiscard]] WideString LostCharacters(unsigned codePage, std::u16string_view text);
// The characters of text that do not come back as they were through the code page, each once, in the order they
// first occur: those lost as '?' and those written as a look-alike (U+301C WAVE DASH comes back as U+FF5E in 932).
[[nodiscard]] WideString AlteredCharacters(unsigned codePage, std::u16string_view text);

[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);
[[nodiscard]] WideString Utf8ToUtf16(std::string_view utf8);
[[nodiscard]] std::string SjisToUtf8(std::string_view cp932);
[[nodiscard]] AnsiString Utf8ToSjis(std::string_view utf8);

// Japanese literals written in UTF-8 source, turned into CP932: tv::Sjis(u8"受信箱").
[[nodiscard]] AnsiString Sjis(std::string_view utf8Literal);
[[nodiscard]] AnsiString Sjis(std::u8string_view utf8Literal);

// CP932 lead bytes: 0x81-0x9F and 0xE0-0xFC.
[[nodiscard]] bool IsSjisLeadByte(unsigned char byte) noexcept;
// CP932 trail bytes: 0x40-0x7E and 0x80-0xFC ("\\" among them).
[[nodiscard]] bool IsSjisTrailByte(unsigned char byte) noexcept;
// The control characters that never go into a mail: C0 but tab and the line ends, DEL, and C1. Raw in a mail
// they break it for its readers (an ISO-2022-JP text cannot be read past an ESC).
[[nodiscard]] constexpr bool IsStrayControl(char32_t c) noexcept {
  return (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || (c >= 0x7F && c <= 0x9F);
}
// Removes them from CP932 text (control bytes are never trail bytes, so a byte scan finds only real ones;
// 0x80-0x9F are lead bytes there); returns how many went.
int EraseControlBytes(AnsiString& text);
// Text that becomes one header line (a subject, a recipient list, an extension header): each line end (CR LF,
// CR or LF) becomes one blank, as a one-line field shows it, and the stray control characters go. Returns how
// many went (the blanks not counted).
int MakeHeaderLine(WideString& text);
int MakeHeaderLine(AnsiString& text);  // CP932
// What is said when they went (CP932).
[[nodiscard]] AnsiString ControlsDroppedText(int count);
// Control bytes made visible for a message: BEL as "^G", ESC as "^[", DEL as "^?".
[[nodiscard]] AnsiString VisibleControls(std::string_view text);
// Every lead byte is followed by a trail byte (0x40-0x7E, 0x80-0xFC). A name that fails this would join a
// lead byte with the delimiter or separator written after it ("\x83" + "/" reads as one character).
[[nodiscard]] bool IsWholeSjis(std::string_view text) noexcept;
// Text that reads as CP932: whole characters, every one defined (it comes back unchanged through UTF-8).
[[nodiscard]] bool IsCp932Text(std::string_view text);

// True for the code pages this layer converts.
[[nodiscard]] bool IsValidCodePage(unsigned codePage) noexcept;

}  // namespace tv
