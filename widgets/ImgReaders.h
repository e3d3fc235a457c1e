// The image plug-in list on this platform: one entry per installed Qt picture reader, and the one way pictures
// are read through those readers within a decode budget.
#pragma once

#include <QByteArray>
#include <QImage>

#include "widgets/ImgUtils.h"

// Reads the first picture of a file with the Qt reader of format and no other, as 24 bits with transparent
// parts laid on white. False when the header's size is unknown or beyond the budget's limits, when the budget
// runs out while reading, and on any error.
[[nodiscard]] bool ReadPicture(const AnsiString& fileName, const QByteArray& format, const TDecodeBudget& budget,
                               QImage& out);

// One installed reader as a plug-in entry: it supports a file whose first bytes its reader accepts.
class TImageReaderPlugin : public TSPluginEntry {
public:
  explicit TImageReaderPlugin(const QByteArray& format);
  [[nodiscard]] const QByteArray& Format() const { return FFormat; }
  [[nodiscard]] int IsSupported(const AnsiString& fileName, const unsigned char* head) override;
  [[nodiscard]] int GetPicture(const AnsiString& fileName, QImage& out, const TDecodeBudget& budget) override;
  [[nodiscard]] int GetPreview(const AnsiString& fileName, QImage& out, const TDecodeBudget& budget) override;

private:
  QByteArray FFormat;
};

// Adds an entry for every installed picture reader, except those of the kinds the loader decodes itself (BMP,
// JPEG, icons) and the vector ones. A reader that cannot tell a picture's size from its header reads nothing.
void AddImageReaderPlugins(TSPlugin& list);
