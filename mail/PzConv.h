// Small stand-alone decoder of ISO-2022-JP encoded words into Shift_JIS text.
#pragma once

#include "platform/core/Strings.h"

enum TJisByteCodeType : unsigned char { btAscii, btRoman };
enum TJisKanaConvType : unsigned char { ktNone, ktZenWithDaku, ktZenSepaDaku };

class TPzConv {
public:
  TPzConv() = default;
  TPzConv(const TPzConv&) = delete;
  TPzConv& operator=(const TPzConv&) = delete;

  // Stored only; decoding does not consult them.
  [[nodiscard]] TJisByteCodeType GetJisByteCodeType() const noexcept { return FJisByteCodeType; }
  void SetJisByteCodeType(TJisByteCodeType value) noexcept { FJisByteCodeType = value; }
  [[nodiscard]] TJisKanaConvType GetJisKanaConvType() const noexcept { return FJisKanaConvType; }
  void SetJisKanaConvType(TJisKanaConvType value) noexcept { FJisKanaConvType = value; }

  // "=?ISO-2022-JP?B?...?=" words decoded to Shift_JIS; everything else copied.
  [[nodiscard]] AnsiString DecodeHeader(const AnsiString& text) const;

private:
  TJisByteCodeType FJisByteCodeType = btAscii;
  TJisKanaConvType FJisKanaConvType = ktZenWithDaku;
};
