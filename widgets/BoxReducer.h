// Reducing a picture by a whole factor while its rows arrive, so that a large picture is never held whole.
#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

// Averages each scale x scale block of a w x h picture into one pixel of a ceil(w/scale) x ceil(h/scale) 24-bit
// image (the blocks at the right and bottom edges may be smaller). Rows come as 24-bit RGB, in any order that
// keeps each block's rows together (top-down and bottom-up storage both do).
class TBoxReducer {
public:
  TBoxReducer(int w, int h, int scale);
  TBoxReducer(const TBoxReducer&) = delete;
  TBoxReducer& operator=(const TBoxReducer&) = delete;

  // The output could not be allocated.
  [[nodiscard]] bool Failed() const { return FOut.isNull(); }
  // Row y (0 = top) of the picture: w pixels of red, green, blue.
  void AddRow(int y, const uchar* rgb);
  // Row y of the picture in one colour.
  void AddSolidRow(int y, const uchar rgb[3]);
  // The reduced picture; rows never added stay black.
  [[nodiscard]] QImage Take();

private:
  void BeginBlockRow(int blockRow);
  void Flush();

  int FWidth, FHeight, FScale;
  QImage FOut;
  std::vector<std::uint32_t> FSums;  // per output pixel and channel, of the block row being filled
  int FBlockRow = -1;
  int FRows = 0;  // rows added to that block row
};
