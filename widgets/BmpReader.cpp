// The loader's own BMP decoder: reads a bitmap row by row straight into its thumbnail-sized reduction.
#include "widgets/BmpReader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/Files.h"
#include "widgets/BoxReducer.h"

namespace {

// Takes the highest byte first and shifts it up, so the result depends on neither host byte order
// nor alignment. The bytes 36 01 (hex) give 0x136, which is 310. At most four bytes fit.
std::uint32_t Le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// One colour of a bit-field pixel, widened to 8 bits.
struct Channel {
  std::uint32_t Mask = 0;
  int Shift = 0;
  // The field's largest value once shifted down; 0 marks a channel the file does not have.
  std::uint64_t Max = 0;
  // The widened value of each field value, for fields up to 16 bits: no division per pixel.
  std::vector<unsigned char> Widened;

  Channel() = default;
  // For the mask 0x7C00, Shift is 10 and Max 31, so a field value of 31 widens to 255 and 16 to
  // 131.
  explicit Channel(std::uint32_t mask) : Mask(mask) {
    // A zero mask has 32 trailing zeros, and shifting a 32-bit value that far is undefined.
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Max = mask >> Shift;
    // Wider fields get no table, which caps it at 65536 bytes; they are divided pixel by pixel
    // instead.
    if (Max > 0xFFFF) return;
    Widened.resize(static_cast<std::size_t>(Max) + 1);
    for (std::uint64_t v = 0; v <= Max; ++v) Widened[static_cast<std::size_t>(v)] = Widen(v);
  }
  // The 64-bit operand keeps value * 255 from overflowing for a field of up to 32 bits. Max must
  // not be 0 here.
  [[nodiscard]] unsigned char Widen(std::uint64_t value) const { return static_cast<unsigned char>(value * 255 / Max); }
  [[nodiscard]] unsigned char operator()(std::uint32_t pixel) const {
    const std::uint32_t value = (pixel & Mask) >> Shift;  // never above Max
    if (!Widened.empty()) return Widened[value];
    return Max == 0 ? 0 : Widen(value);
  }
};

enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

struct BmpFormat {
  // 64 bits wide, so that the lowest 32-bit height can be negated and width times bits cannot
  // overflow.
  std::int64_t Width = 0, Height = 0;
  bool TopDown = false;
  int Bits = 0;
  std::uint32_t Compression = kRgb;
  std::int64_t PixelsAt = 0;
  unsigned char Palette[256][3] = {};  // red, green, blue; entries the file lacks stay black
  Channel Red, Green, Blue, Alpha;
};

// Reads headers, masks and palette in file order while `at` counts the bytes passed. Zero or
// oversized dimensions still get through; DecodeBmp rejects them.
bool ReadHeader(std::FILE* f, std::int64_t fileSize, BmpFormat& fmt) {
  unsigned char head[14 + 124] = {};
  // 18 bytes are the 14-byte file header and the info header's own size field.
  if (std::fread(head, 1, 18, f) != 18 || head[0] != 'B' || head[1] != 'M') return false;
  const std::uint32_t infoSize = Le(head + 14, 4);
  // Core, Windows (and its later versions with masks and colour spaces) and the later OS/2 header.
  static constexpr std::uint32_t kInfoSizes[] = {12, 40, 52, 56, 64, 108, 124};
  // Must come before the next read: the largest listed size, 124, fills the 138-byte buffer
  // exactly (18 + 120).
  if (std::find(std::begin(kInfoSizes), std::end(kInfoSizes), infoSize) == std::end(kInfoSizes)) return false;
  if (std::fread(head + 18, 1, infoSize - 4, f) != infoSize - 4) return false;
  const unsigned char* info = head + 14;
  std::uint32_t colorsUsed = 0;
  std::size_t paletteEntry = 4;
  if (infoSize == 12) {
    // This short header has unsigned 16-bit sizes, so its rows run bottom-up.
    fmt.Width = Le(info + 4, 2);
    fmt.Height = Le(info + 6, 2);
    fmt.Bits = static_cast<int>(Le(info + 10, 2));
    paletteEntry = 3;
  } else {
    fmt.Width = static_cast<std::int32_t>(Le(info + 4, 4));
    fmt.Height = static_cast<std::int32_t>(Le(info + 8, 4));
    fmt.Bits = static_cast<int>(Le(info + 14, 2));
    fmt.Compression = Le(info + 16, 4);
    colorsUsed = Le(info + 32, 4);
  }
  // A negative height means that the top row is stored first.
  if (fmt.Height < 0) {
    fmt.TopDown = true;
    fmt.Height = -fmt.Height;
  }
  // The OS/2 header's codes 3 and 4 are Huffman and 24-bit run-length data, which nobody writes.
  if (infoSize == 64 && fmt.Compression >= kBitFields) return false;
  const bool fields = fmt.Compression == kBitFields || fmt.Compression == kAlphaBitFields;
  switch (fmt.Compression) {
    case kRgb:
      if (fmt.Bits != 1 && fmt.Bits != 4 && fmt.Bits != 8 && fmt.Bits != 16 && fmt.Bits != 24 && fmt.Bits != 32)
        return false;
      break;
    // Run-length data is stored bottom-up only.
    case kRle8: if (fmt.Bits != 8 || fmt.TopDown) return false; break;
    case kRle4: if (fmt.Bits != 4 || fmt.TopDown) return false; break;
    case kBitFields:
    case kAlphaBitFields: if (fmt.Bits != 16 && fmt.Bits != 32) return false; break;
    default: return false;
  }
  std::int64_t at = 14 + infoSize;
  std::uint32_t masks[4] = {};
  if (fields) {
    if (infoSize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = Le(info + 40 + 4 * i, 4);
      if (infoSize >= 56) masks[3] = Le(info + 52, 4);
    } else {
      // After the plain Windows header: three masks, four with the alpha one.
      const int count = fmt.Compression == kAlphaBitFields ? 4 : 3;
      unsigned char bytes[16];
      if (std::fread(bytes, 1, 4 * static_cast<std::size_t>(count), f) != 4 * static_cast<std::size_t>(count))
        return false;
      for (int i = 0; i < count; ++i) masks[i] = Le(bytes + 4 * i, 4);
      at += 4 * count;
    }
  } else if (fmt.Bits == 16) {
    // Five bits a colour, the top bit unused. No alpha mask is set, so these pixels count as
    // opaque.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  fmt.Red = Channel(masks[0]);
  fmt.Green = Channel(masks[1]);
  fmt.Blue = Channel(masks[2]);
  fmt.Alpha = Channel(masks[3]);
  if (fmt.Bits <= 8) {
    // A count of 0 means the full palette, 16 entries at 4 bits. The cap of 256 keeps the copy
    // below inside fmt.Palette.
    const std::size_t entries = colorsUsed == 0 ? std::size_t{1} << fmt.Bits : std::min<std::size_t>(colorsUsed, 256);
    std::vector<unsigned char> palette(entries * paletteEntry);
    if (std::fread(palette.data(), 1, palette.size(), f) != palette.size()) return false;
    for (std::size_t i = 0; i < entries; ++i) {
      const unsigned char* e = palette.data() + i * paletteEntry;
      fmt.Palette[i][0] = e[2];
      fmt.Palette[i][1] = e[1];
      fmt.Palette[i][2] = e[0];
    }
    at += static_cast<std::int64_t>(palette.size());
  }
  // A stored offset wins over the computed position, since there may be a gap before the pixels.
  const std::uint32_t offBits = Le(head + 10, 4);
  fmt.PixelsAt = offBits != 0 ? offBits : at;  // some writers leave the offset out
  return fmt.PixelsAt <= fileSize;
}

// One stored row in red, green, blue; transparent parts laid on white.
void ToRgb(const BmpFormat& fmt, const unsigned char* raw, unsigned char* rgb) {
  const std::int64_t w = fmt.Width;
  if (fmt.Bits <= 8) {
    const int perByte = 8 / fmt.Bits;
    const unsigned mask = (1u << fmt.Bits) - 1;
    for (std::int64_t x = 0; x < w; ++x, rgb += 3) {
      // The leftmost pixel sits in the highest bits: at 4 bits a pixel, x = 0 shifts by 4 and x =
      // 1 by 0.
      const unsigned shift = static_cast<unsigned>(8 - fmt.Bits * (1 + static_cast<int>(x % perByte)));
      std::memcpy(rgb, fmt.Palette[(raw[x / perByte] >> shift) & mask], 3);
    }
    return;
  }
  if (fmt.Bits == 24) {
    for (std::int64_t x = 0; x < w; ++x, raw += 3, rgb += 3) {
      rgb[0] = raw[2];
      rgb[1] = raw[1];
      rgb[2] = raw[0];
    }
    return;
  }
  const int bytes = fmt.Bits / 8;
  const bool alpha = fmt.Alpha.Max != 0;
  for (std::int64_t x = 0; x < w; ++x, raw += bytes, rgb += 3) {
    const std::uint32_t pixel = Le(raw, bytes);
    rgb[0] = fmt.Red(pixel);
    rgb[1] = fmt.Green(pixel);
    rgb[2] = fmt.Blue(pixel);
    if (alpha) {
      const unsigned a = fmt.Alpha(pixel);
      // Adding 127 rounds to nearest: black at alpha 128 gives (255 * 127 + 127) / 255 = 127, and
      // alpha 0 gives pure white.
      for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>((rgb[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
}

bool ReadRows(std::FILE* f, const BmpFormat& fmt, TBoxReducer& reducer, const TDecodeBudget& budget) {
  // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and are stored as 16.
  const auto rowBytes = static_cast<std::size_t>((fmt.Bits * fmt.Width + 31) / 32 * 4);
  std::vector<unsigned char> raw(rowBytes), rgb(static_cast<std::size_t>(fmt.Width) * 3);
  for (std::int64_t r = 0; r < fmt.Height; ++r) {
    // A file shorter than its rows is broken, not a picture with a blank end.
    if (budget.Exhausted() || std::fread(raw.data(), 1, rowBytes, f) != rowBytes) return false;
    ToRgb(fmt, raw.data(), rgb.data());
    // In a bottom-up file the first stored row is the picture's last, y = Height - 1.
    reducer.AddRow(static_cast<int>(fmt.TopDown ? r : fmt.Height - 1 - r), rgb.data());
  }
  return true;
}

// Run-length data: pairs of (count, colour), or an escape (0, code): end of row, end of picture, a jump right and
// down, or a stretch of literal colours. Pixels never drawn take colour 0.
bool ReadRunLength(std::FILE* f, const BmpFormat& fmt, TBoxReducer& reducer, const TDecodeBudget& budget) {
  const std::int64_t w = fmt.Width, h = fmt.Height;
  const bool four = fmt.Compression == kRle4;
  // Holds the palette indexes of the current row alone; colours are looked up when the row is
  // finished.
  std::vector<unsigned char> index(static_cast<std::size_t>(w), 0), rgb(static_cast<std::size_t>(w) * 3);
  bool drawn = false;
  std::int64_t x = 0, row = 0;  // row counts from the bottom
  // Hands the current row to the reducer and moves one up. It leaves x alone, because a jump down
  // keeps its column while an end of row resets it.
  const auto emitRow = [&] {
    if (budget.Exhausted()) return false;
    const int y = static_cast<int>(h - 1 - row);
    if (drawn) {
      for (std::int64_t i = 0; i < w; ++i) std::memcpy(&rgb[static_cast<std::size_t>(i) * 3], fmt.Palette[index[i]], 3);
      reducer.AddRow(y, rgb.data());
      // Without this, pixels skipped in the next row would show this row's colours.
      std::fill(index.begin(), index.end(), 0);
      drawn = false;
    } else {
      reducer.AddSolidRow(y, fmt.Palette[0]);
    }
    ++row;
    return true;
  };
  // Past the right edge only x moves on, so overlong data is dropped instead of written outside
  // the row.
  const auto put = [&](unsigned value) {
    if (x < w) {
      index[static_cast<std::size_t>(x)] = static_cast<unsigned char>(value);
      drawn = true;
    }
    ++x;
  };
  std::uint32_t pairs = 0;
  while (row < h) {
    // Rows that only run past the right edge never end a row: the budget is asked between them too.
    if ((++pairs & 0xFFFF) == 0 && budget.Exhausted()) return false;
    // The end of the file at count shows up in code as well, so one test covers both.
    const int count = getc_unlocked(f), code = getc_unlocked(f);
    if (code == EOF) return false;  // cut short
    if (count > 0) {
      // Limits the loop to what is left of the row: with w = 10, x = 8 and count = 5 it draws 2
      // and the line after adds the other 3. Since x may already lie beyond w here, the lower
      // bound is 0.
      const std::int64_t shown = std::clamp<std::int64_t>(w - x, 0, count);
      for (std::int64_t i = 0; i < shown; ++i) put(four ? ((i % 2 == 0) ? code >> 4 : code & 0xF) : code);
      x += count - shown;
      continue;
    }
    if (code == 0) {
      if (!emitRow()) return false;
      x = 0;
    } else if (code == 1) {
      // The unfinished row goes out first, then the rest in colour 0, as the reducer is given each
      // row of the picture.
      while (row < h)
        if (!emitRow()) return false;
    } else if (code == 2) {
      const int dx = getc_unlocked(f), dy = getc_unlocked(f);
      if (dy == EOF) return false;
      x += dx;
      // The first step closes the current row, the others are blank. The test of row stops a jump
      // that leads past the top.
      for (int i = 0; i < dy && row < h; ++i)
        if (!emitRow()) return false;
    } else {
      // Two pixels share a byte at 4 bits: 5 pixels take 3 bytes, stored as 4. The longest 8-bit
      // stretch, 255, is stored as 256 and just fits the buffer.
      const int bytes = four ? (code + 1) / 2 : code;
      unsigned char literal[256];
      // Each stretch ends on a 16-bit boundary.
      const auto stored = static_cast<std::size_t>(bytes + bytes % 2);
      if (std::fread(literal, 1, stored, f) != stored) return false;
      for (int i = 0; i < code; ++i) put(four ? ((i % 2 == 0) ? literal[i / 2] >> 4 : literal[i / 2] & 0xF) : literal[i]);
    }
    x = std::min(x, w);
  }
  // Reached once h rows are out, so a file without an end-of-picture code is accepted too.
  return true;
}

}  // namespace

bool DecodeBmp(const AnsiString& fileName, const TThumbBox& box, QImage& out, int& pictureWidth, int& pictureHeight,
               const TDecodeBudget& budget) {
  // Cleared first, so a failure leaves a null image and not the caller's old one.
  out = QImage();
  const std::optional<std::int64_t> fileSize = tv::FileSize(fileName);
  if (!fileSize) return false;
  std::FILE* f = std::fopen(tv::ToSystemPath(fileName).c_str(), "rb");
  if (f == nullptr) return false;
  BmpFormat fmt;
  bool ok = ReadHeader(f, *fileSize, fmt);
  if (ok) {
    // Set as soon as the header is read, so the caller learns the size even of a picture refused
    // below. Height can be 2^31, one more than an int holds.
    pictureWidth = static_cast<int>(std::min<std::int64_t>(fmt.Width, INT32_MAX));
    pictureHeight = static_cast<int>(std::min<std::int64_t>(fmt.Height, INT32_MAX));
  }
  const TPictureLimits& limits = budget.Limits();
  // The sides are checked before they are multiplied. The last test ties the pixel count to the
  // file's size, so a tiny file cannot claim a huge picture, run-length data included.
  ok = ok && fmt.Width > 0 && fmt.Height > 0 && fmt.Width <= limits.MaxSide && fmt.Height <= limits.MaxSide &&
       fmt.Width * fmt.Height <= *fileSize * limits.MaxPixelsPerFileByte;
  if (ok) {
    const int w = static_cast<int>(fmt.Width), h = static_cast<int>(fmt.Height);
    const int scale = box.Scale(w, h);
    // The budget is asked about the reduced size, rounded up: 1001 pixels at scale 4 make 251. The
    // seek passes over whatever lies between header and pixels.
    ok = budget.Allows((w + scale - 1) / scale, (h + scale - 1) / scale) && ::fseeko(f, fmt.PixelsAt, SEEK_SET) == 0;
    if (ok) {
      TBoxReducer reducer(w, h, scale);
      ok = !reducer.Failed() && (fmt.Compression == kRle8 || fmt.Compression == kRle4
                                     ? ReadRunLength(f, fmt, reducer, budget)
                                     : ReadRows(f, fmt, reducer, budget));
      if (ok) out = reducer.Take();
    }
  }
  // Failures after the open clear `ok` instead of returning, so that they all come through here.
  std::fclose(f);
  return ok && !out.isNull();
}
