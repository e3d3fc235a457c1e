// The image plug-in list on this platform: the installed Qt picture readers, each read within a decode budget.
#include "widgets/ImgReaders.h"

#include <mutex>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "platform/core/Files.h"
#include "widgets/BoxReducer.h"

namespace {

// Readers pull their data through this file, so a decoder that keeps reading stops at its next read once the
// budget is spent.
class BudgetFile : public QFile {
public:
  BudgetFile(const QString& name, const TDecodeBudget& budget) : QFile(name), FBudget(budget) {}

protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (FBudget.Exhausted()) return -1;
    return QFile::readData(data, maxSize);
  }

private:
  const TDecodeBudget& FBudget;
};

int BytesPerPixel(QImage::Format format) {
  if (format == QImage::Format_Invalid) return 8;  // unknown before reading: the widest the readers give
  return std::max(QImage::toPixelFormat(format).bitsPerPixel() / 8, 1);
}

// Rows y .. y + rows - 1 of a picture in 24 bits, transparent parts laid on white.
QImage FlatRows(const QImage& image, int y, int rows) {
  if (image.hasAlphaChannel()) {
    QImage flat(image.width(), rows, QImage::Format_RGB888);
    if (flat.isNull()) return flat;
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(QPoint(0, 0), image, QRect(0, y, image.width(), rows));
    return flat;
  }
  if (y == 0 && rows == image.height()) return image.convertToFormat(QImage::Format_RGB888);
  return image.copy(0, y, image.width(), rows).convertToFormat(QImage::Format_RGB888);
}

// The picture reduced by scale, made a band of rows at a time: no 24-bit copy of the whole of it is held, and the
// budget is asked between the bands.
QImage Reduced(const QImage& image, int scale, const TDecodeBudget& budget) {
  TBoxReducer reducer(image.width(), image.height(), scale);
  if (reducer.Failed()) return {};
  for (int y = 0; y < image.height(); y += scale) {
    if (budget.Exhausted()) return {};
    const int rows = std::min(scale, image.height() - y);
    const QImage band = FlatRows(image, y, rows);
    if (band.isNull()) return {};
    for (int r = 0; r < rows; ++r) reducer.AddRow(y + r, band.constScanLine(r));
  }
  return reducer.Take();
}

}  // namespace

bool ReadPicture(const AnsiString& fileName, const QByteArray& format, const TThumbBox& box,
                 const TDecodeBudget& budget, QImage& out, QSize& size) {
  BudgetFile file(QString::fromUtf8(tv::ToSystemPath(fileName)), budget);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&file, format);
  reader.setAutoDetectImageFormat(false);
  size = reader.size();
  if (!size.isValid() || size.isEmpty() ||
      std::int64_t{size.width()} * size.height() > file.size() * budget.Limits().MaxPixelsPerFileByte)
    return false;
  // The picture read and its 24-bit copy are counted whole, also when the copy is made reduced a few rows at a
  // time. The readers' own scaled reading is no help: they read the whole picture in 32 bits first.
  if (!budget.Allows(size.width(), size.height(), BytesPerPixel(reader.imageFormat()) + 3)) return false;
  QImage image;
  if (!reader.read(&image) || image.isNull() || budget.Exhausted() ||
      !budget.Allows(image.width(), image.height(), BytesPerPixel(image.format()) + 3))
    return false;
  const int scale = box.Scale(image.width(), image.height());
  out = scale == 1 ? FlatRows(image, 0, image.height()) : Reduced(image, scale, budget);
  return !out.isNull();
}

TImageReaderPlugin::TImageReaderPlugin(const QByteArray& format) : FFormat(format) {
  Extensions = "*." + format.toStdString();
}

int TImageReaderPlugin::IsSupported(const AnsiString&, const unsigned char* head) {
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(head), TSPlugin::kHeadSize);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, FFormat);
  reader.setAutoDetectImageFormat(false);
  return reader.canRead() ? 1 : 0;
}

int TImageReaderPlugin::GetPicture(const AnsiString& fileName, const TThumbBox& box, QImage& out, QSize& size,
                                   const TDecodeBudget& budget) {
  return ReadPicture(fileName, FFormat, box, budget, out, size) ? 0 : -1;  // as the loader's own decoders fail
}

// The readers have no cheaper preview than their reduced read: the preview is the picture.
int TImageReaderPlugin::GetPreview(const AnsiString& fileName, const TThumbBox& box, QImage& out, QSize& size,
                                   const TDecodeBudget& budget) {
  return GetPicture(fileName, box, out, size, budget);
}

void AddImageReaderPlugins(TSPlugin& list) {
  // Qt's own cap on one picture's memory is below ours; the budget's checks bound every read.
  static std::once_flag limit;
  std::call_once(limit, [] {
    const auto mb = TPictureLimits().MaxDecoderBytes / (1024 * 1024);
    if (QImageReader::allocationLimit() < mb) QImageReader::setAllocationLimit(static_cast<int>(mb));
  });
  // Decoded by the loader itself (BMP, JPEG), shown as icons (ico, cur), or drawn from vectors without a bound.
  static const char* const kOthers[] = {"bmp", "jpeg", "jpg", "jfif", "ico", "cur", "svg", "svgz"};
  // Only the readers' names: a reader is loaded when a file of its kind turns up.
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    if (std::find(std::begin(kOthers), std::end(kOthers), format) == std::end(kOthers))
      list.Add(std::make_unique<TImageReaderPlugin>(format));
}
