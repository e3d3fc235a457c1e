// The loader's own BMP decoder: every stored form read as Qt's BMP reader reads it, reduced decodes, broken files.
#include "widgets/BmpReader.h"

#include <bit>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>

#include <QImageReader>
#include <QPainter>

#include "tests/support/TempDir.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void Le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

QRgb PaletteColour(int i) { return qRgb(17 * i % 256, 255 - 13 * i % 256, i * 53 % 256); }

// How a test bitmap is stored.
struct Form {
  int Bits;
  std::uint32_t Compression = 0;  // 0 plain, 1 and 2 run-length, 3 bit fields
  std::uint32_t InfoSize = 40;    // 12: the core header
  bool TopDown = false;
  std::uint32_t Masks[4] = {};    // bit fields: red, green, blue, alpha (alpha needs a header of 56 bytes or more)
};

// The colour index of a pixel of a palette picture, and the colour of a pixel of a direct one (alpha varies
// where the form has an alpha mask).
int IndexAt(int x, int y, int colours) { return (x + 2 * y) % colours; }
QRgb ColourAt(int x, int y) { return qRgba(x * 19 % 256, y * 37 % 256, x * y * 11 % 256, 40 + x * 15); }

std::uint32_t Pack(std::uint32_t mask, int value) {  // an 8-bit value into a mask's bits
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return (static_cast<std::uint32_t>(value) * max / 255) << shift;
}

// The stored rows of a w x h picture in a plain or bit-field form.
std::string Rows(int w, int h, const Form& f) {
  std::string data;
  const int colours = 1 << std::min(f.Bits, 4);  // at most 16 colours, so 8-bit pictures use part of the table
  const std::uint32_t r = f.Masks[0] ? f.Masks[0] : f.Bits == 16 ? 0x7C00 : 0xFF0000;
  const std::uint32_t g = f.Masks[1] ? f.Masks[1] : f.Bits == 16 ? 0x03E0 : 0xFF00;
  const std::uint32_t b = f.Masks[2] ? f.Masks[2] : f.Bits == 16 ? 0x001F : 0xFF;
  for (int row = 0; row < h; ++row) {
    const int y = f.TopDown ? row : h - 1 - row;
    std::string line;
    std::uint32_t acc = 0;
    int filled = 0;
    for (int x = 0; x < w; ++x) {
      if (f.Bits <= 8) {
        acc = (acc << f.Bits) | static_cast<std::uint32_t>(IndexAt(x, y, colours));
        filled += f.Bits;
        if (filled == 8) {
          line += static_cast<char>(acc);
          acc = 0;
          filled = 0;
        }
        continue;
      }
      const QRgb c = ColourAt(x, y);
      if (f.Bits == 24) {
        line += static_cast<char>(qBlue(c));
        line += static_cast<char>(qGreen(c));
        line += static_cast<char>(qRed(c));
        continue;
      }
      Le(line, Pack(r, qRed(c)) | Pack(g, qGreen(c)) | Pack(b, qBlue(c)) | Pack(f.Masks[3], qAlpha(c)), f.Bits / 8);
    }
    if (filled > 0) line += static_cast<char>(acc << (8 - filled));
    line.resize((line.size() + 3) / 4 * 4, '\0');
    data += line;
  }
  return data;
}

// Run-length rows of a w x h picture of IndexAt colours: runs of two, one stretch of literal colours per row,
// and (8 bits) a jump over the last rows, which take colour 0.
std::string RunLengthRows(int w, int h, const Form& f) {
  const bool four = f.Compression == 2;
  std::string data;
  for (int y = h - 1; y >= 0; --y) {
    if (!four && y == 1) {
      data += std::string("\0\x02\0\x02", 4);  // two rows down: this one and the top one stay colour 0
      break;
    }
    int x = 0;
    // A literal stretch of five colours, padded to 16 bits.
    data += '\0';
    data += static_cast<char>(5);
    std::string literal;
    for (int i = 0; i < 5; ++i, ++x) {
      const int index = IndexAt(x, y, 16);
      if (!four) {
        literal += static_cast<char>(index);
      } else if (i % 2 == 0) {
        literal += static_cast<char>(index << 4);
      } else {
        literal.back() = static_cast<char>(literal.back() | index);
      }
    }
    if (literal.size() % 2 != 0) literal += '\0';
    data += literal;
    // The rest in runs of one colour each (two for four bits: both nibbles the same).
    for (; x < w; ++x) {
      const int index = IndexAt(x, y, 16);
      data += '\x01';
      data += static_cast<char>(four ? (index << 4 | index) : index);
    }
    data += std::string("\0\0", 2);
  }
  data += std::string("\0\x01", 2);
  return data;
}

std::string Bmp(int w, int h, const Form& f) {
  const bool runLength = f.Compression == 1 || f.Compression == 2;
  const std::string pixels = runLength ? RunLengthRows(w, h, f) : Rows(w, h, f);
  std::string info;
  if (f.InfoSize == 12) {
    Le(info, 12, 4);
    Le(info, static_cast<std::uint32_t>(w), 2);
    Le(info, static_cast<std::uint32_t>(h), 2);
    Le(info, 1, 2);
    Le(info, static_cast<std::uint32_t>(f.Bits), 2);
  } else {
    Le(info, f.InfoSize, 4);
    Le(info, static_cast<std::uint32_t>(w), 4);
    Le(info, static_cast<std::uint32_t>(f.TopDown ? -h : h), 4);
    Le(info, 1, 2);
    Le(info, static_cast<std::uint32_t>(f.Bits), 2);
    Le(info, f.Compression, 4);
    Le(info, static_cast<std::uint32_t>(pixels.size()), 4);
    Le(info, 2835, 4);
    Le(info, 2835, 4);
    Le(info, 0, 4);  // every colour of the table
    Le(info, 0, 4);
    for (int i = 0; i < 4 && info.size() + 4 <= f.InfoSize; ++i) Le(info, f.Masks[i], 4);
    info.resize(f.InfoSize, '\0');
    if (f.Compression == 3 && f.InfoSize == 40)
      for (int i = 0; i < 3; ++i) Le(info, f.Masks[i], 4);
  }
  std::string palette;
  for (int i = 0; f.Bits <= 8 && i < (1 << f.Bits); ++i) {
    const QRgb c = PaletteColour(i);
    palette += static_cast<char>(qBlue(c));
    palette += static_cast<char>(qGreen(c));
    palette += static_cast<char>(qRed(c));
    if (f.InfoSize != 12) palette += '\0';
  }
  std::string out = "BM";
  const auto offBits = static_cast<std::uint32_t>(14 + info.size() + palette.size());
  Le(out, offBits + static_cast<std::uint32_t>(pixels.size()), 4);
  Le(out, 0, 4);
  Le(out, offBits, 4);
  return out + info + palette + pixels;
}

QImage OnWhite(const QImage& image) {
  QImage flat(image.size(), QImage::Format_RGB888);
  flat.fill(Qt::white);
  QPainter(&flat).drawImage(0, 0, image);
  return flat;
}

}  // namespace

// Every stored form gives the picture Qt's BMP reader gives.
TEST(DecodeBmp, ReadsEveryStoredFormAsTheQtReaderDoes) {
  tvtest::TempDir dir;
  const struct {
    const char* Name;
    Form Shape;
    int Step;  // how far a channel may be from Qt's: it widens 5 and 6 bits by a shift, so white is not white
  } rows[] = {
      {"1-bit", {1}, 1},
      {"4-bit", {4}, 1},
      {"8-bit", {8}, 1},
      {"16-bit-555", {16}, 7},
      {"24-bit", {24}, 1},
      {"32-bit", {32}, 1},
      {"24-bit-top-down", {24, 0, 40, true}, 1},
      {"8-bit-core-header", {8, 0, 12}, 1},
      {"4-bit-core-header", {4, 0, 12}, 1},
      {"16-bit-565-fields", {16, 3, 40, false, {0xF800, 0x07E0, 0x001F, 0}}, 7},
      {"32-bit-fields-alpha-v5", {32, 3, 124, false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, 1},
      {"32-bit-fields-v4-top-down", {32, 3, 108, true, {0xFF000000, 0xFF0000, 0xFF00, 0}}, 1},
      {"run-length-8", {8, 1}, 1},
      {"run-length-4", {4, 2}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string path = dir / (std::string(row.Name) + ".bmp");
    WriteBytes(path, Bmp(13, 7, row.Shape));  // an odd width: padded rows and half-filled bytes
    QImageReader reader(QString::fromStdString(path), "bmp");
    const QImage theirs = OnWhite(reader.read());
    ASSERT_FALSE(theirs.isNull()) << reader.errorString().toStdString();
    QImage ours;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeBmp(path, {94, 94, igtNormal}, ours, w, h));
    EXPECT_EQ(QSize(w, h), QSize(13, 7));
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.format(), QImage::Format_RGB888);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        const QColor a = ours.pixelColor(x, y);
        // Rows jumped over take colour 0 here; Qt leaves them undefined.
        const bool jumped = row.Shape.Compression == 1 && y < 2;
        const QColor b = jumped ? QColor(PaletteColour(0)) : theirs.pixelColor(x, y);
        EXPECT_LE(std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())}),
                  row.Step)
            << x << "," << y << ": " << a.name().toStdString() << " vs " << b.name().toStdString();
      }
  }
}

// A reduced decode averages whole blocks: a picture of 2 x 2 blocks of one colour each, reduced by 2, gives those
// colours, the half blocks at the right and bottom edges included; the full size is still the picture's.
TEST(DecodeBmp, ReducedDecodeAveragesBlocks) {
  tvtest::TempDir dir;
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    const std::string path = dir / "blocks.bmp";
    Form form{24, 0, 40, topDown};
    std::string bytes = Bmp(13, 7, form);
    // Repaint the rows: pixel (x, y) takes the colour of block (x / 2, y / 2).
    const std::size_t offBits = 54, rowBytes = (13 * 3 + 3) / 4 * 4;
    const auto block = [](int bx, int by) { return qRgb(bx * 30, by * 60, 200); };
    for (int row = 0; row < 7; ++row) {
      const int y = topDown ? row : 6 - row;
      for (int x = 0; x < 13; ++x) {
        const QRgb c = block(x / 2, y / 2);
        const std::size_t at = offBits + static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(x) * 3;
        bytes[at] = static_cast<char>(qBlue(c));
        bytes[at + 1] = static_cast<char>(qGreen(c));
        bytes[at + 2] = static_cast<char>(qRed(c));
      }
    }
    WriteBytes(path, bytes);
    QImage ours;
    int w = 0, h = 0;
    ASSERT_TRUE(DecodeBmp(path, {3, 3, igtPreview}, ours, w, h));
    EXPECT_EQ(QSize(w, h), QSize(13, 7));
    ASSERT_EQ(ours.size(), QSize(7, 4));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 7; ++x) EXPECT_EQ(ours.pixel(x, y), block(x, y)) << x << "," << y;
  }
}

// Broken and hostile files are refused, not shown in part; the picture's size is known once the header was read.
TEST(DecodeBmp, BrokenFilesAreRefused) {
  tvtest::TempDir dir;
  const std::string plain = Bmp(13, 7, {24});
  const std::string runs = Bmp(13, 7, {8, 1});
  const auto edited = [](std::string bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
  };
  const struct {
    const char* Name;
    std::string Bytes;
    bool SizeKnown;
  } rows[] = {
      {"rows-cut-short", plain.substr(0, plain.size() - 5), true},
      {"runs-cut-short", runs.substr(0, runs.size() - 3), true},
      {"header-only", plain.substr(0, 54), true},
      {"not-a-bitmap", "GIF89a" + plain.substr(6), false},
      {"unknown-header-size", edited(plain, 14, 41), false},
      {"jpeg-inside", edited(plain, 30, 4), false},
      {"run-length-top-down", edited(runs, 22, static_cast<std::uint32_t>(-7)), false},
      {"pixels-past-the-end", edited(plain, 10, 1 << 20), false},
      {"zero-width", edited(plain, 18, 0), false},
      {"more-pixels-than-bytes-can-hold", edited(edited(plain, 18, 30000), 22, 30000), true},
      {"empty", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string path = dir / (std::string(row.Name) + ".bmp");
    WriteBytes(path, row.Bytes);
    QImage out(2, 2, QImage::Format_RGB888);
    int w = -1, h = -1;
    EXPECT_FALSE(DecodeBmp(path, {94, 94, igtPreview}, out, w, h));
    EXPECT_TRUE(out.isNull());
    if (row.SizeKnown) EXPECT_NE(w, -1);
  }
}
