// Whole-stream and whole-file text routines of the message object, with UTF-16 byte-order marks.
#pragma once

#include <iosfwd>

#include "platform/core/Strings.h"

// The failure of a file open, read or write; the message names the file.
class EMimeFileError : public Exception {
public:
  using Exception::Exception;
};

// Writes the bytes of the text.
void SaveStringToStream(const AnsiString& text, std::ostream& stream);
// Writes FF FE, then the UTF-16LE code units.
void SaveWideStringToStream(const WideString& text, std::ostream& stream);
// Create (or truncate) the file and write as above; raise EMimeFileError on failure.
void SaveStringToFile(const AnsiString& fileName, const AnsiString& text);
void SaveWideStringToFile(const AnsiString& fileName, const WideString& text);

// The whole stream from position 0 as bytes.
[[nodiscard]] AnsiString LoadStringFromStream(std::istream& stream);
// FF FE: UTF-16LE follows; FE FF: UTF-16BE follows; no mark: the bytes as code page 932 text, or as
// UTF-16LE when `withoutMarkIsWide`. A lone last byte of UTF-16 text is dropped.
[[nodiscard]] WideString LoadWideStringFromStream(std::istream& stream, bool withoutMarkIsWide);
// Open read-only and call the stream routine; raise EMimeFileError when the file cannot be read.
[[nodiscard]] AnsiString LoadStringFromFile(const AnsiString& fileName);
[[nodiscard]] WideString LoadWideStringFromFile(const AnsiString& fileName, bool withoutMarkIsWide);
