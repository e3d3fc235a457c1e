// Pictures through the installed readers (the plug-in list of this platform): which files they take, their
// thumbnails, thin pictures, hostile files, and the CPU budget every decoder keeps to.
#include "widgets/ImgReaders.h"

#include <sys/resource.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

#include <QBuffer>
#include <QImageWriter>

#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"
#include "tests/widgets/JpegFixtures.h"
#include "tests/widgets/PictureFixtures.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes.toStdString();
}

QImage Solid(int w, int h, QColor c, QImage::Format format = QImage::Format_RGB888) {
  QImage image(w, h, format);
  image.fill(c);
  return image;
}

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A loader with the installed readers as its plug-in list, as the view has it.
struct Loader {
  Loader() {
    AddImageReaderPlugins(Plugins);
    Util.SetSPlugin(&Plugins);
  }
  TSPlugin Plugins;
  TImgUtil Util;
};

const QColor kGreen(30, 160, 90);

}  // namespace

TEST(ImgReaders, PicturesOfTheInstalledReadersGetThumbnails) {
  tvtest::TempDir dir;
  const QImage picture = Solid(200, 150, kGreen);
  const struct {
    const char* Name;
    std::string Bytes;
    TImageType Kind;
    QSize Bitmap;
    QSize Picture;
    QColor Centre;
  } rows[] = {
      {"photo.png", Encoded(picture, "png"), iitPlugin, {94, 70}, {200, 150}, kGreen},
      {"PHOTO.PNG", Encoded(picture, "png"), iitPlugin, {94, 70}, {200, 150}, kGreen},
      {"clear.png", Encoded(Solid(200, 150, Qt::transparent, QImage::Format_ARGB32), "png"), iitPlugin,
       {94, 70}, {200, 150}, Qt::white},
      {"first-frame.gif", tvtest::GifBytes(200, 150, 2, {Qt::red, Qt::blue}), iitPlugin, {94, 70}, {200, 150},
       Qt::red},
      {"photo.webp", Encoded(picture, "webp", 90), iitPlugin, {94, 70}, {200, 150}, kGreen},
      {"scan.tiff", Encoded(picture, "tiff"), iitPlugin, {94, 70}, {200, 150}, kGreen},
      {"scan.tif", Encoded(picture, "tiff"), iitPlugin, {94, 70}, {200, 150}, kGreen},
      {"small.png", Encoded(Solid(40, 30, kGreen), "png"), iitPlugin, {40, 30}, {40, 30}, kGreen},
      // Thinner than the box's ratio: still scaled, one pixel wide.
      {"thin.bmp", tvtest::SolidBmp(341, 32767, kGreen), iitBmp, {1, 94}, {341, 32767}, kGreen},
      {"thin.png", Encoded(Solid(20, 4000, kGreen), "png"), iitPlugin, {1, 94}, {20, 4000}, kGreen},
      {"flat.png", Encoded(Solid(4000, 20, kGreen), "png"), iitPlugin, {94, 1}, {4000, 20}, kGreen},
      // The name says PNG, the bytes do not: no reader takes it.
      {"not-really.png", tvtest::GifBytes(20, 20, 1, {Qt::red}), iitNone, {32, 32}, {32, 32}, QColor()},
      {"text.gif", "just text", iitNone, {32, 32}, {32, 32}, QColor()},
  };
  Loader loader;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteBytes(dir / row.Name, row.Bytes);
    EXPECT_EQ(loader.Util.LoadThumbnail(dir / row.Name, 94, 0, 94), 0);
    EXPECT_EQ(loader.Util.Kind(), row.Kind);
    EXPECT_EQ(loader.Util.Bitmap().size(), row.Bitmap);
    EXPECT_EQ(loader.Util.Bitmap().format(), QImage::Format_RGB888);
    EXPECT_EQ(QSize(loader.Util.PictureWidth(), loader.Util.PictureHeight()), row.Picture);
    if (row.Centre.isValid()) {
      const QColor c = loader.Util.Bitmap().pixelColor(row.Bitmap.width() / 2, row.Bitmap.height() / 2);
      EXPECT_NEAR(c.red(), row.Centre.red(), 8);
      EXPECT_NEAR(c.green(), row.Centre.green(), 8);
      EXPECT_NEAR(c.blue(), row.Centre.blue(), 8);
    }
  }
  // BMP and JPEG stay with the loader's own decoders.
  EXPECT_EQ(loader.Plugins.FindPlugin(dir / "thin.bmp"), -1);
  EXPECT_GE(loader.Plugins.FindPlugin(dir / "photo.png"), 0);
}

// Every decoder gives up when the file's CPU time is spent or its worker is told to stop; with the usual
// budget the same files decode.
TEST(ImgReaders, EveryDecoderKeepsToItsBudget) {
  tvtest::TempDir dir;
  const QImage picture = tvtest::TexturedImage(640, 480);
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "photo.jpg", picture));
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "progressive.jpg", picture, 90, true));
  WriteBytes(dir / "pic.bmp", Encoded(picture, "bmp"));
  WriteBytes(dir / "pic.png", Encoded(picture, "png"));
  WriteBytes(dir / "pic.gif", tvtest::GifBytes(640, 480, 1, {Qt::red}));
  WriteBytes(dir / "pic.webp", Encoded(picture, "webp", 90));
  WriteBytes(dir / "pic.tiff", Encoded(picture, "tiff"));
  ASSERT_TRUE(tvtest::WriteVideo(dir / "clip.mp4", "mp4", AV_CODEC_ID_MPEG4, 10, 320, 240));
  for (const char* name :
       {"photo.jpg", "progressive.jpg", "pic.bmp", "pic.png", "pic.gif", "pic.webp", "pic.tiff", "clip.mp4"}) {
    SCOPED_TRACE(name);
    Loader usual;
    EXPECT_EQ(usual.Util.LoadThumbnail(dir / name, 94, 0, 94), 0);
    EXPECT_NE(usual.Util.Bitmap().size(), QSize(32, 32));
    Loader spent;
    spent.Util.Limits.CpuMs = 0;
    EXPECT_NE(spent.Util.LoadThumbnail(dir / name, 94, 0, 94), 0);
    EXPECT_EQ(spent.Util.Bitmap().size(), QSize(32, 32));  // the icon
    Loader stopped;
    stopped.Util.Stopped = [] { return true; };
    EXPECT_NE(stopped.Util.LoadThumbnail(dir / name, 94, 0, 94), 0);
  }
}

// Untrusted pictures end within the limits: refused from their header, cut off, or only their first frame read.
TEST(ImgReaders, HostilePicturesStayBounded) {
  tvtest::TempDir dir;
  const QImage picture = tvtest::TexturedImage(256, 192);
  const std::string png = Encoded(picture, "png");
  const std::string gif = tvtest::GifBytes(256, 192, 1, {Qt::red});
  const std::string webp = Encoded(picture, "webp", 90);
  const std::string tiff = Encoded(picture, "tiff");
  ASSERT_TRUE(tvtest::WriteVideo(dir / "good.mp4", "mp4", AV_CODEC_ID_MPEG4, 10, 320, 240));
  const std::string mp4 = [&] {
    std::ifstream in(dir / "good.mp4", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const struct {
    const char* Name;
    std::string Bytes;
    bool Decodes;
  } rows[] = {
      {"huge.png", tvtest::WithPngSize(png, 30000, 30000), false},
      {"huge.gif", tvtest::WithGifSize(gif, 30000, 30000), false},
      {"huge.tiff", tvtest::WithTiffSize(tiff, 30000, 30000), false},
      // A few kB that declare 64 million pixels: within the side and pixel limits, but no file this small holds
      // them. Refused from the header, not decoded to a blank picture.
      {"declares-8000.tiff", tvtest::WithTiffSize(tiff, 8000, 8000), false},
      {"run-length-8000.bmp", tvtest::Rle8Bmp(8000, 8000, tvtest::RleRows::None), false},  // 1,080 bytes
      {"huge.webp", tvtest::WithWebpSize(webp, 16383, 16383), false},
      {"truncated.png", png.substr(0, png.size() / 2), false},
      {"truncated.tiff", tiff.substr(0, tiff.size() / 2), false},
      {"truncated.webp", webp.substr(0, webp.size() / 2), false},
      {"truncated.mp4", mp4.substr(0, mp4.size() / 2), false},
      {"header-only.png", png.substr(0, 33), false},
      {"empty.png", "", false},
      {"frames.gif", tvtest::GifBytes(8, 8, 10000, {Qt::red, Qt::blue}), true},
  };
  const long rssBefore = MaxRssKb();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteBytes(dir / row.Name, row.Bytes);
    const long base = tvtest::ResetPeakMemory();
    for (TGetType type : {igtPreview, igtNormal}) {
      Loader loader;
      loader.Util.SetGetType(type);
      const double start = ThreadCpuSeconds();
      const int r = loader.Util.LoadThumbnail(dir / row.Name, 94, 0, 94);
      EXPECT_LT(ThreadCpuSeconds() - start, 1.0);
      if (row.Decodes) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(loader.Util.Bitmap().pixelColor(4, 4), QColor(Qt::red));  // the first frame
      } else {
        EXPECT_NE(r, 1);  // 1 would say the file is gone
        EXPECT_EQ(loader.Util.Bitmap().size(), QSize(32, 32));  // the icon
      }
    }
    if (tvtest::kPeakMemoryMeaningful && base >= 0) {
      EXPECT_LT(tvtest::PeakGrowthMb(base), 32);
    }
  }
  EXPECT_LT(MaxRssKb() - rssBefore, 100 * 1024);
}

// Files of a few kilobytes (the bitmap with drawn rows: 529 kB) that declare 8000 x 8000 and hold it: read at the
// thumbnail's size where the decoder can, and reduced a few rows at a time where it cannot, they cost a fraction
// of the CPU budget and of the whole picture's memory (192 MB in 24 bits alone).
TEST(ImgReaders, SmallFilesOfLargePicturesCostLittle) {
  tvtest::TempDir dir;
  QImage mono(8000, 8000, QImage::Format_Mono);
  mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  mono.fill(1);
  const struct {
    const char* Name;
    std::string Bytes;
    QColor Centre;
  } rows[] = {
      {"blank-rows.bmp", tvtest::Rle8Bmp(8000, 8000, tvtest::RleRows::EndsOnly), Qt::black},
      {"drawn-rows.bmp", tvtest::Rle8Bmp(8000, 8000, tvtest::RleRows::Drawn), Qt::red},
      {"one-bit.png", Encoded(mono, "png"), Qt::white},
      {"one-bit-deflate.tiff", tvtest::BlankDeflateTiff(8000, 8000), Qt::white},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name + std::string(", ") + std::to_string(row.Bytes.size()) + " bytes");
    WriteBytes(dir / row.Name, row.Bytes);
    Loader loader;
    const long base = tvtest::ResetPeakMemory();
    const double start = ThreadCpuSeconds();
    ASSERT_EQ(loader.Util.LoadThumbnail(dir / row.Name, 94, 0, 94), 0);
    // Decoded whole, each took 1.3 s and more, and 240 MB and more.
    EXPECT_LT(ThreadCpuSeconds() - start, 1.0);
    if (tvtest::kPeakMemoryMeaningful && base >= 0) {
      EXPECT_LT(tvtest::PeakGrowthMb(base), 40);
    }
    EXPECT_EQ(loader.Util.Bitmap().size(), QSize(94, 94));
    EXPECT_EQ(QSize(loader.Util.PictureWidth(), loader.Util.PictureHeight()), QSize(8000, 8000));
    EXPECT_EQ(loader.Util.Bitmap().pixelColor(47, 47), row.Centre);
  }
}

// Pictures that do hold what they declare, decoded on several threads at once as a mail's attachments are: the
// memory they take together stays within the shared pool (the picture and its 24-bit copy each count), plus a
// little for the decoders' own state.
TEST(ImgReaders, ManyLargePicturesKeepToTheSharedPool) {
  tvtest::TempDir dir;
  WriteBytes(dir / "large.bmp", tvtest::Rle8Bmp(4000, 4000, tvtest::RleRows::Drawn));  // 16 million pixels in 136 kB
  constexpr std::int64_t kPool = 100LL * 1024 * 1024;
  const long base = tvtest::ResetPeakMemory();
  std::vector<std::thread> workers;
  std::atomic<int> decoded{0};
  for (int i = 0; i < 4; ++i)
    workers.emplace_back([&] {
      Loader loader;
      loader.Util.Limits.SharedDecoderBytes = kPool;
      loader.Util.Limits.CpuMs = 60'000;  // a loaded machine: the memory is what this measures
      if (loader.Util.LoadThumbnail(dir / "large.bmp", 94, 0, 94) == 0 &&
          loader.Util.Bitmap().size() == QSize(94, 94) && loader.Util.Bitmap().pixelColor(47, 47) == Qt::red)
        ++decoded;
    });
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(decoded, 4);
  EXPECT_EQ(TDecodeBudget::HeldBytes(), 0);
  if (tvtest::kPeakMemoryMeaningful && base >= 0) {
    EXPECT_LT(tvtest::PeakGrowthMb(base), kPool / (1024 * 1024) + 40);
  }
}
