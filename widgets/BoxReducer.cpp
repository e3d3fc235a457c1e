// Reducing a picture by a whole factor while its rows arrive, so that a large picture is never held whole.
#include "widgets/BoxReducer.h"

#include <algorithm>

// Adds up the rows of a picture in one sum per output pixel and channel, and divides the sums into
// averages when a block row ends. AddRow and AddSolidRow start another block row as soon as y /
// FScale changes, which first flushes the one before; Take flushes the last. The rows of a block
// must come together, because returning to it later would start from zero and overwrite its
// pixels.
TBoxReducer::TBoxReducer(int w, int h, int scale)
    : FWidth(std::max(w, 0)), FHeight(std::max(h, 0)), FScale(std::max(scale, 1)) {
  // Rounds up: 10 pixels at scale 4 give 3 blocks, the last one 2 pixels wide.
  const int outW = (FWidth + FScale - 1) / FScale, outH = (FHeight + FScale - 1) / FScale;
  if (outW == 0 || outH == 0) return;
  FOut = QImage(outW, outH, QImage::Format_RGB888);
  if (FOut.isNull()) return;
  FOut.fill(Qt::black);
  FSums.assign(static_cast<std::size_t>(outW) * 3, 0);
}

void TBoxReducer::BeginBlockRow(int blockRow) {
  Flush();
  std::fill(FSums.begin(), FSums.end(), 0u);
  FBlockRow = blockRow;
  FRows = 0;
}

void TBoxReducer::AddRow(int y, const uchar* rgb) {
  if (Failed() || y < 0 || y >= FHeight) return;
  if (y / FScale != FBlockRow) BeginBlockRow(y / FScale);
  std::uint32_t* sum = FSums.data();
  for (int x = 0; x < FWidth; sum += 3) {
    const int end = std::min(x + FScale, FWidth);
    std::uint32_t r = 0, g = 0, b = 0;
    for (; x < end; ++x, rgb += 3) {
      r += rgb[0];
      g += rgb[1];
      b += rgb[2];
    }
    sum[0] += r;
    sum[1] += g;
    sum[2] += b;
  }
  ++FRows;
}

void TBoxReducer::AddSolidRow(int y, const uchar rgb[3]) {
  if (Failed() || y < 0 || y >= FHeight) return;
  if (y / FScale != FBlockRow) BeginBlockRow(y / FScale);
  const int outW = FOut.width();
  for (int ox = 0; ox < outW; ++ox) {
    const auto n = static_cast<std::uint32_t>(std::min(FScale, FWidth - ox * FScale));
    for (int c = 0; c < 3; ++c) FSums[static_cast<std::size_t>(ox) * 3 + c] += rgb[c] * n;
  }
  ++FRows;
}

void TBoxReducer::Flush() {
  if (FBlockRow < 0 || FRows == 0) return;
  uchar* out = FOut.scanLine(FBlockRow);
  const int outW = FOut.width();
  for (int ox = 0; ox < outW; ++ox) {
    // Edge blocks divide by their own pixel count: width 10, scale 4 and 3 rows give 12, 12 and 6.
    const auto n = static_cast<std::uint32_t>(std::min(FScale, FWidth - ox * FScale) * FRows);
    for (int c = 0; c < 3; ++c) {
      const std::size_t i = static_cast<std::size_t>(ox) * 3 + c;
      // Adding n / 2 rounds to the nearest value.
      out[i] = static_cast<uchar>((FSums[i] + n / 2) / n);
    }
  }
  FRows = 0;
}

QImage TBoxReducer::Take() {
  if (Failed()) return {};
  Flush();
  FBlockRow = -1;
  return std::move(FOut);
}
