// Transfer coder between a byte stream and encoded text lines (Base64 or uuencode).
#pragma once

#include <vector>

#include "platform/core/Strings.h"

// Encodes the bytes of `Stream` into `Lines` and decodes `Lines` back into `Stream`. Any mode other than
// 0 (Base64) or 1 (uuencode) makes both operations do nothing.
class TQelCorder {
public:
  static constexpr int ModeBase64 = 0;
  static constexpr int ModeUU = 1;

  TQelCorder() = default;
  TQelCorder(const TQelCorder&) = delete;
  TQelCorder& operator=(const TQelCorder&) = delete;

  // Base64: one line per 48 bytes (64 characters, the last line may be shorter). uuencode: the lines of
  // the encoded block, end line included.
  void Encode();
  // Every line decoded and the results concatenated; the stream is replaced by them.
  void Decode();

  std::vector<AnsiString> Lines;
  int Mode = ModeBase64;
  AnsiString* Stream = nullptr;  // the raw bytes; not owned
};
