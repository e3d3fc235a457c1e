// The loader's own BMP decoder: reads a bitmap row by row straight into its thumbnail-sized reduction.
#pragma once

#include <QImage>

#include "widgets/ImgUtils.h"

// Decodes a BMP file (core and Windows headers; 1, 4, 8, 16, 24 and 32 bits; uncompressed, run-length and bit
// fields) into 24 bits, reduced for box by TThumbBox::Scale while its rows are read, so the whole picture is
// never held; transparent parts are laid on white. The header is checked first (sides, and no more pixels than
// the file's bytes can hold); the CPU time is that of the budget. False on any refusal, on a file shorter than
// its pixels, and on any error. pictureWidth/Height get the full size once the header was read.
[[nodiscard]] bool DecodeBmp(const AnsiString& fileName, const TThumbBox& box, QImage& out, int& pictureWidth,
                             int& pictureHeight, const TDecodeBudget& budget = TDecodeBudget());
