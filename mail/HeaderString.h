// Raw header block with a lower-case twin, so fields are found by plain substring search and edited in place.
#pragma once

#include <cstddef>
#include <string>

#include "platform/core/Strings.h"

// Holds the header block exactly as stored (CRLF line ends, continuation lines) and an ASCII-lowered copy
// of equal length; every edit goes to both so a position found in the copy is valid in the raw text.
// Search keys are CRLF + lower-case field name + ":" ("\r\nsubject:").
class THeaderString {
public:
  static constexpr std::size_t npos = std::string::npos;

  THeaderString() = default;

  void SetText(const AnsiString& text);
  void Clear();
  [[nodiscard]] const AnsiString& Text() const noexcept { return FText; }
  [[nodiscard]] const AnsiString& LowerText() const noexcept { return FLower; }
  [[nodiscard]] bool IsEmpty() const noexcept { return FText.empty(); }

  // Position (0-based) of the key in the lower-case copy, or npos.
  [[nodiscard]] std::size_t FindField(const AnsiString& key) const;
  // Raw value after the key up to the end of the field, inner CRLFs kept, leading blanks and tabs removed.
  [[nodiscard]] AnsiString GetField(const AnsiString& key) const;
  // Replaces the field in place, appends it when absent, removes it when `value` is empty.
  // `name` is the field name as written, colon included ("X-TV-Stat:").
  void SetField(const AnsiString& key, const AnsiString& name, const AnsiString& value);
  void AppendLine(const AnsiString& line);
  void DeleteRange(std::size_t index, std::size_t count);
  void InsertText(const AnsiString& text, std::size_t index);

  // End of the field starting at `from`: the first CRLF at or after it not followed by blank or tab;
  // the text length when there is none.
  [[nodiscard]] std::size_t FieldEnd(std::size_t from) const;

private:
  AnsiString FText;
  AnsiString FLower;
};

// ASCII letters lowered; other bytes (CP932 lead and trail bytes included) unchanged, so positions match.
[[nodiscard]] AnsiString LowerAscii(const AnsiString& text);
// Leading and trailing control characters and blanks removed (bytes at or below 0x20).
[[nodiscard]] AnsiString TrimText(const AnsiString& text);
