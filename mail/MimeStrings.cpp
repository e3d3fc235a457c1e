// Whole-stream and whole-file text routines with UTF-16 byte-order marks.
#include "mail/MimeStrings.h"

#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>

#include "mail/SysCodePage.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

// Converts whole texts to and from bytes and moves them through streams and files. The wide
// routines sit on the byte routines: saving puts UTF-16LE behind a mark and passes the bytes on,
// while loading takes in the bytes first and lets the leading two choose the decoding. The wide
// file routines run the stream routines over a stream in memory, so a file and a stream are
// treated alike. A file that cannot be read or written ends in EMimeFileError.
WideString Utf16FromBytes(const AnsiString& bytes, std::size_t from, bool bigEndian) {
  WideString out;
  // The difference is unsigned, so `from` must not exceed the size or it would wrap to a huge
  // reservation.
  out.reserve((bytes.size() - from) / 2);
  for (std::size_t k = from; k + 1 < bytes.size(); k += 2) {
    const auto a = static_cast<unsigned char>(bytes[k]);
    const auto b = static_cast<unsigned char>(bytes[k + 1]);
    // The bytes 42 30 give 0x3042 in little-endian order and 0x4230 in big-endian order.
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

}  // namespace

void SaveStringToStream(const AnsiString& text, std::ostream& stream) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void SaveWideStringToStream(const WideString& text, std::ostream& stream) {
  AnsiString bytes("\xFF\xFE", 2);
  bytes.reserve(2 + text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  SaveStringToStream(bytes, stream);
}

void SaveStringToFile(const AnsiString& fileName, const AnsiString& text) {
  if (!tv::WriteFileBytes(fileName, text)) throw EMimeFileError(tv::Sjis(u8"ファイルに書き込めません: ") + fileName);
}

void SaveWideStringToFile(const AnsiString& fileName, const WideString& text) {
  std::ostringstream out;
  SaveWideStringToStream(text, out);
  SaveStringToFile(fileName, out.str());
}

AnsiString LoadStringFromStream(std::istream& stream) {
  // A stream that was read to its end may still carry its fail bit, and seekg would then not move.
  stream.clear();
  stream.seekg(0);
  return AnsiString(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

WideString LoadWideStringFromStream(std::istream& stream, bool withoutMarkIsWide) {
  const AnsiString bytes = LoadStringFromStream(stream);
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return Utf16FromBytes(bytes, 2, false);
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return Utf16FromBytes(bytes, 2, true);
  return withoutMarkIsWide ? Utf16FromBytes(bytes, 0, false) : SysToWide(bytes);
}

AnsiString LoadStringFromFile(const AnsiString& fileName) {
  std::optional<AnsiString> bytes = tv::ReadFileBytes(fileName);
  if (!bytes) throw EMimeFileError(tv::Sjis(u8"ファイルを読み込めません: ") + fileName);
  return std::move(*bytes);
}

WideString LoadWideStringFromFile(const AnsiString& fileName, bool withoutMarkIsWide) {
  std::istringstream in(LoadStringFromFile(fileName));
  return LoadWideStringFromStream(in, withoutMarkIsWide);
}
