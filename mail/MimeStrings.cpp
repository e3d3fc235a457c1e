// Whole-stream and whole-file text routines with UTF-16 byte-order marks.
#include "mail/MimeStrings.h"

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "mail/SysCodePage.h"

namespace {

WideString Utf16FromBytes(const AnsiString& bytes, std::size_t from, bool bigEndian) {
  WideString out;
  out.reserve((bytes.size() - from) / 2);
  for (std::size_t k = from; k + 1 < bytes.size(); k += 2) {
    const auto a = static_cast<unsigned char>(bytes[k]);
    const auto b = static_cast<unsigned char>(bytes[k + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  return out;
}

std::ofstream OpenForWrite(const AnsiString& fileName) {
  std::ofstream f(fileName, std::ios::binary | std::ios::trunc);
  if (!f) throw EMimeFileError("cannot create " + fileName);
  return f;
}

void Finish(std::ofstream& f, const AnsiString& fileName) {
  f.flush();
  if (!f) throw EMimeFileError("cannot write " + fileName);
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
  std::ofstream f = OpenForWrite(fileName);
  SaveStringToStream(text, f);
  Finish(f, fileName);
}

void SaveWideStringToFile(const AnsiString& fileName, const WideString& text) {
  std::ofstream f = OpenForWrite(fileName);
  SaveWideStringToStream(text, f);
  Finish(f, fileName);
}

AnsiString LoadStringFromStream(std::istream& stream) {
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
  std::ifstream f(fileName, std::ios::binary);
  if (!f) throw EMimeFileError("cannot open " + fileName);
  AnsiString text = LoadStringFromStream(f);
  if (f.bad()) throw EMimeFileError("cannot read " + fileName);
  return text;
}

WideString LoadWideStringFromFile(const AnsiString& fileName, bool withoutMarkIsWide) {
  std::ifstream f(fileName, std::ios::binary);
  if (!f) throw EMimeFileError("cannot open " + fileName);
  WideString text = LoadWideStringFromStream(f, withoutMarkIsWide);
  if (f.bad()) throw EMimeFileError("cannot read " + fileName);
  return text;
}
