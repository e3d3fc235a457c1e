// The image plug-in list on this platform: one entry per installed Qt picture reader, and the one way pictures
// are read through those readers within a decode budget.
#pragma once

#include <QByteArray>
#include <QImage>

#include "widgets/ImgUtils.h"

// Reads the first picture of a file with the Qt reader of format and no other, in the reader's own form, and
// makes it 24 bits with transparent parts laid on white, reduced for box by TThumbBox::Scale a few rows at a time
// (no 24-bit copy of a large picture is made). size gets the picture's own size from the header. False when that
// size is unknown or beyond the budget's limits, when the budget runs out, and on any error.
[[nodiscard]] bool ReadPicture(const AnsiString& fileName, const QByteArray& format, const TThumbBox& box,
                               const TDecodeBudget& budget, QImage& out, QSize& size);

// One installed reader as a plug-in entry: it supports a file whose first bytes its reader accepts.
class TImageReaderPlugin : public TSPluginEntry {
public:
  explicit TImageReaderPlugin(const QByteArray& format);
  [[nodiscard]] const QByteArray& Format() const { return FFormat; }
  [[nodiscard]] int IsSupported(const AnsiString& fileName, const unsigned char* head) override;
  [[nodiscard]] int GetPicture(const AnsiString& fileName, const TThumbBox& box, QImage& out, QSize& size,
                               const TDecodeBudget& budget) override;
  [[nodiscard]] int GetPreview(const AnsiString& fileName, const TThumbBox& box, QImage& out, QSize& size,
                               const TDecodeBudget& budget) override;

private:
  QByteArray FFormat;
};

// Adds an entry for every installed picture reader, except those of the kinds the loader decodes itself (BMP,
// JPEG, icons) and the vector ones. A reader that cannot tell a picture's size from its header reads nothing.
void AddImageReaderPlugins(TSPlugin& list);
