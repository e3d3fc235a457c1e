// Thumbnail loading: kinds, fitting, the reduced JPEG decode against djpeg, the resampler, the thumbnail
// store, text previews, plug-ins and hostile files.
#include "widgets/ImgUtils.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <QPainter>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/FileIcons.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"
#include "tests/widgets/JpegFixtures.h"
#include "widgets/Thumb.h"

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next call reads it. Binary mode keeps the CR, LF and NUL bytes that the tests place
// on purpose.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string; there is no separate sign of failure.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares every pixel with the top left one, after a conversion that makes the answer independent
// of the image's own format. An image without pixels counts as uniform because the loops do not
// run, so callers check the size first.
bool Uniform(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      if (rgb.pixel(x, y) != rgb.pixel(0, 0)) return false;
  return true;
}

QImage Filled(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(c);
  return image;
}

// The icon of a file is drawn 32 x 32 on BKColor.
void ExpectIcon(const TImgUtil& util) {
  EXPECT_EQ(util.Bitmap().size(), QSize(32, 32));
  EXPECT_EQ(util.PictureWidth(), 32);
}

// The peak of the whole process so far, which Linux gives in kilobytes. It does not fall when
// memory is freed, so the difference of two calls shows only growth beyond the earlier peak.
long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

TEST(ImgUtil, KindOfAFile) {
  tvtest::TempDir dir;
  std::filesystem::create_directory(dir / "plain");
  // A directory whose name ends in a picture extension: the expected kind is iitBmp, so the
  // extension decides before the directory check. "plain" has no extension and comes out as
  // iitDir.
  std::filesystem::create_directory(dir / "x.bmp");
  TImgUtil util;
  util.SetTextExt("*.LOG");
  // Apart from the two directories none of these names exists on disk, so the kind must come from
  // the name alone. Upper and lower case are equal here: the mask set as "*.LOG" matches a.log and
  // is read back in lower case below.
  const struct {
    const char* Name;
    TImageType Kind;
  } rows[] = {
      {"photo.JPEG", iitJpeg}, {"archive.tar.gz", iitNone}, {"plain", iitDir},     {"x.bmp", iitBmp},
      {"a.lo", iitTxt},        {"a.log", iitTxt},           {"a.txt", iitTxt},      {"noext", iitNone},
      {"a.", iitNone},         {"b.htm", iitHtml},          {"c.EXE", iitExe},      {"d.ani", iitAni},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(util.GetImageKind(dir / row.Name), row.Kind);
  }
  EXPECT_EQ(util.TextExt(), "*.log");
}

TEST(ImgUtil, FitAndScaleIntoTheBox) {
  // The longer side relative to the box sets the scale and the other side is rounded down: 250x188
  // into 94x94 gives 188 * 94 / 250 = 70.7, so 70. igtPreview only reduces, igtStretch enlarges as
  // well, igtFit fills the box without keeping the proportions, and igtNormal leaves the size
  // alone. For 341x32767 the width would come to 0.98 and is raised to 1.
  const struct {
    int w, h, W, H;
    TGetType type;
    QSize expected;
  } rows[] = {
      {250, 188, 94, 94, igtPreview, {94, 70}}, {40, 30, 94, 94, igtPreview, {40, 30}},
      {40, 30, 94, 94, igtStretch, {94, 70}},   {40, 30, 94, 94, igtFit, {94, 94}},
      {30, 40, 50, 100, igtStretch, {50, 66}},  {300, 100, 50, 100, igtStretch, {50, 16}},
      {100, 300, 94, 94, igtPreview, {31, 94}}, {40, 30, 94, 94, igtNormal, {40, 30}},
      // Thinner than the box: one pixel across, never left unscaled.
      {341, 32767, 94, 94, igtPreview, {1, 94}}, {32767, 341, 94, 94, igtPreview, {94, 1}},
      {1, 300, 94, 94, igtStretch, {1, 94}},    {2, 50, 94, 94, igtStretch, {3, 94}},
  };
  TImgUtil util;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + " type " + std::to_string(row.type));
    util.SetGetType(row.type);
    QImage image = Filled(row.w, row.h, Qt::red);
    util.ScaleToBox(image, row.W, row.H);
    EXPECT_EQ(image.size(), row.expected);
  }
  // FitRect centres the picture without enlarging it: (94 - 40) / 2 = 27 and (94 - 30) / 2 = 32. A
  // larger picture is first reduced to 94x70, which leaves (94 - 70) / 2 = 12 above it.
  EXPECT_EQ(TImgList::FitRect(40, 30, 94, 94), QRect(27, 32, 40, 30));
  EXPECT_EQ(TImgList::FitRect(250, 188, 94, 94), QRect(0, 12, 94, 70));
}

TEST(ImgUtil, LoadThumbnailResultsByKind) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "photo.JPEG", tvtest::TexturedImage(2000, 1500)));
  ASSERT_TRUE(tvtest::TexturedImage(120, 80).save(QString::fromStdString(dir / "pic.bmp"), "BMP"));
  WriteBytes(dir / "note.txt", "first line\r\nsecond\tline\r\n");
  WriteBytes(dir / "other.bin", "\x01\x02");
  std::filesystem::create_directory(dir / "folder");
  WriteBytes(dir / "broken.bmp", "BM not really");

  // Result 0 covers thumbnails as well as the plain icon of a file that is no picture. A picture
  // that cannot be decoded gives -1 and the icon, and a missing file gives 1 and no bitmap, with
  // kind iitNone in spite of its extension. Picture is the size before fitting: text is drawn at
  // 188x188, twice the box, and then reduced to 94x94.
  const struct {
    const char* Name;
    int Result;
    TImageType Kind;
    QSize Bitmap;
    QSize Picture;
  } rows[] = {
      {"photo.JPEG", 0, iitJpeg, {94, 70}, {2000, 1500}},
      {"pic.bmp", 0, iitBmp, {94, 62}, {120, 80}},
      {"note.txt", 0, iitTxt, {94, 94}, {188, 188}},
      {"other.bin", 0, iitNone, {32, 32}, {32, 32}},
      {"folder", 0, iitDir, {32, 32}, {32, 32}},
      {"broken.bmp", -1, iitBmp, {32, 32}, {32, 32}},
      {"missing.jpg", 1, iitNone, {0, 0}, {32, 32}},
  };
  TImgUtil util;
  // Setting this variable to a directory writes each thumbnail there as PNG, to be looked at by
  // eye; the checks run the same either way.
  const bool save = std::getenv("TARVO_SAVE_THUMBNAILS") != nullptr;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(util.LoadThumbnail(dir / row.Name, 94, 0, 94), row.Result);
    EXPECT_EQ(util.Kind(), row.Kind);
    EXPECT_EQ(util.Bitmap().size(), row.Bitmap);
    if (row.Result != 1) {
      EXPECT_EQ(util.Bitmap().format(), QImage::Format_RGB888);
    }
    EXPECT_EQ(QSize(util.PictureWidth(), util.PictureHeight()), row.Picture);
    // Rows that show only an icon are left out, since this check is about decoded or drawn
    // content.
    if (row.Result == 0 && row.Kind != iitNone && row.Kind != iitDir) {
      EXPECT_FALSE(Uniform(util.Bitmap()));
    }
    if (save) util.Bitmap().save(QString::fromUtf8(std::getenv("TARVO_SAVE_THUMBNAILS")) + "/" + row.Name + ".png");
  }
}

// The reduced decode, before any scaling, must equal djpeg's at the same scale and DCT.
TEST(ImgUtil, ReducedJpegDecodeMatchesDjpeg) {
  tvtest::TempDir dir;
  // In each row the scale is the largest of 1, 2, 4 and 8 that keeps both sides at least as long
  // as the box. 800x600 gives 200x150 at 1/4, while 1/8 would give 100x75, whose height is below
  // 94.
  const struct {
    int w, h, box, scale;
  } sizes[] = {{2000, 1500, 94, 8}, {800, 600, 94, 4}, {400, 300, 94, 2}, {150, 120, 94, 1}, {94, 94, 94, 1}};
  for (const auto& size : sizes) {
    for (bool progressive : {false, true}) {
      const std::string path = dir / ("p" + std::to_string(size.w) + (progressive ? "p.jpg" : ".jpg"));
      ASSERT_TRUE(tvtest::WriteJpeg(path, tvtest::TexturedImage(size.w, size.h, 7), 90, progressive));
      for (TJPEGPerformance perf : {jpBestSpeed, jpBestQuality}) {
        SCOPED_TRACE(path + (perf == jpBestSpeed ? " fast" : " int"));
        EXPECT_EQ(ReducedScaleFor(size.w, size.h, size.box, size.box), size.scale);
        QImage ours;
        int pw = 0, ph = 0;
        ASSERT_TRUE(DecodeJpeg(path, perf, size.box, size.box, igtPreview, ours, pw, ph));
        // The sizes handed back are those of the file, not of the reduced image in `ours`.
        EXPECT_EQ(QSize(pw, ph), QSize(size.w, size.h));
        const std::string ppm = path + ".ppm";
        // Runs the djpeg tool, which must be on the PATH; without it the ASSERT on the exit code
        // ends the test. The DCT name must follow `perf`, because the fast and the accurate
        // integer transform round differently.
        const std::string cmd = "djpeg -ppm -scale 1/" + std::to_string(size.scale) + " -dct " +
                                (perf == jpBestSpeed ? "fast" : "int") + " -outfile '" + ppm + "' '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // QImage equality needs equal formats as well as equal pixels, so the PPM is brought to
        // RGB888 first.
        const QImage theirs = QImage(QString::fromStdString(ppm), "PPM").convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_EQ(ours, theirs);
      }
    }
  }
}

TEST(ImgUtil, ResamplerKeepsConstantsAndSizes) {
  // The 22-bit reciprocal of a large reduction is rounded: a channel may end one below, never wrap.
  const struct {
    int w, h, W, H, Tolerance;
  } rows[] = {{1, 1, 5, 7, 0},    {200, 100, 7, 3, 0}, {7, 3, 200, 100, 0}, {2000, 1500, 250, 188, 0},
              {30000, 1, 1, 1, 1}, {1, 3000, 1, 1, 1},  {3, 3, 2, 5, 0},     {5, 5, 4, 4, 0}};
  for (const auto& row : rows) {
    for (int value : {0, 255, 128}) {
      SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h) + " -> " + std::to_string(row.W) + "x" +
                   std::to_string(row.H) + " value " + std::to_string(value));
      // With a constant source every weighted average must give that constant again, so a wrong
      // sum of weights shows as a changed value, and a wrong index at an edge can show as an
      // uneven image.
      QImage image = Filled(row.w, row.h, QColor(value, value, value));
      TImgUtil::ResizeBitmap(image, row.W, row.H);
      ASSERT_EQ(image.size(), QSize(row.W, row.H));
      EXPECT_TRUE(Uniform(image));
      EXPECT_LE(std::abs(qRed(image.pixel(0, 0)) - value), row.Tolerance);
    }
  }
  // Halving averages pairs (rounded down); enlarging passes through the source points at both ends.
  QImage pairs(4, 1, QImage::Format_RGB888);
  const int values[] = {0, 100, 200, 255};
  for (int x = 0; x < 4; ++x) pairs.setPixel(x, 0, qRgb(values[x], values[x], values[x]));
  QImage half = pairs;
  TImgUtil::ResizeBitmap(half, 2, 1);
  // (0 + 100) / 2 = 50, and (200 + 255) / 2 = 227.5 is cut to 227.
  EXPECT_EQ(qRed(half.pixel(0, 0)), 50);
  EXPECT_EQ(qRed(half.pixel(1, 0)), 227);
  QImage wide = pairs;
  // Seven outputs over four sources advance by 3/6 of a source pixel each, so output 2 falls
  // exactly on source 1 and output 6 on source 3.
  TImgUtil::ResizeBitmap(wide, 7, 1);
  EXPECT_EQ(qRed(wide.pixel(0, 0)), 0);
  EXPECT_EQ(qRed(wide.pixel(2, 0)), 100);
  EXPECT_EQ(qRed(wide.pixel(6, 0)), 255);
}

TEST(ImgList, LayoutGrowthAndClipping) {
  TImgList list;
  list.SetCellWidth(94);
  list.SetCellHeight(94);
  EXPECT_EQ(list.Columns(), 10);
  // Ten columns of 94 make a page 940 wide. A page grows by rows as cells arrive: the 11th cell
  // opens a second row (188), the 100th sits in the tenth (940), and the 101st starts a new page
  // one row high.
  const struct {
    int Count;
    int Pages;
    QSize LastPage;
  } steps[] = {{1, 1, {940, 94}}, {10, 1, {940, 94}}, {11, 1, {940, 188}}, {100, 1, {940, 940}},
               {101, 2, {940, 94}}};
  int added = 0;
  for (const auto& step : steps) {
    while (added < step.Count) {
      // The factor 997 gives each cell its own colour. The largest value, 100 * 997 = 99700, stays
      // within the 24 colour bits, so the alpha byte is untouched and a cell stored in the wrong
      // place is noticed.
      QImage cell = Filled(94, 94, QColor::fromRgb(static_cast<QRgb>(0xFF000000u | static_cast<unsigned>(added * 997))));
      EXPECT_EQ(list.Add(cell), added++);
    }
    SCOPED_TRACE(step.Count);
    EXPECT_EQ(list.PageCount(), step.Pages);
    EXPECT_EQ(list.Page(list.PageCount() - 1).size(), step.LastPage);
  }
  // Every cell reads back as it was stored.
  for (int i = 0; i < added; ++i) {
    QImage cell;
    list.GetBitmap(i, cell);
    ASSERT_EQ(cell.size(), QSize(94, 94));
    EXPECT_EQ(cell.pixel(47, 47), QColor::fromRgb(static_cast<QRgb>(0xFF000000u | static_cast<unsigned>(i * 997))).rgb());
  }
  int x = -1, y = -1;
  // `added` is one past the last index, for which GetCell answers null. Index 10 is the first cell
  // of the second row, hence x 0 and y 94.
  EXPECT_EQ(list.GetCell(added, x, y), nullptr);
  EXPECT_NE(list.GetCell(10, x, y), nullptr);
  EXPECT_EQ(QPoint(x, y), QPoint(0, 94));
}

TEST(ImgList, CapacityJumpOverTwoPagesKeepsEveryCell) {
  TImgList list;
  list.SetCellWidth(100);
  list.SetCellHeight(100);  // 100 cells per page
  // Fifteen cells fill one row and half of another, so page 0 is only partly grown when the
  // capacity jumps.
  for (int i = 0; i < 15; ++i) list.Add(Filled(100, 100, QColor(i * 10, 0, 0)));
  // 250 cells need three pages, so page 0 must grow to full height with its cells kept and page 1
  // must be made at full height at once. Each of them then has ten rows of 100.
  list.SetCapacity(250);
  ASSERT_EQ(list.PageCount(), 3);
  EXPECT_EQ(list.Page(0).height(), 1000);
  EXPECT_EQ(list.Page(1).height(), 1000);
  for (int i = 0; i < 15; ++i) {
    QImage cell;
    list.GetBitmap(i, cell);
    EXPECT_EQ(qRed(cell.pixel(50, 50)), i * 10) << i;
  }
  while (list.Count() < 250) list.Add(Filled(100, 100, Qt::blue));
  QImage last;
  // The last index lies on the third page, 249 - 200 = 49, so this also proves that the page made
  // by SetCapacity takes cells.
  list.GetBitmap(249, last);
  EXPECT_EQ(last.pixel(50, 50), QColor(Qt::blue).rgb());
}

TEST(ImgList, OversizedPictureStaysInsideItsCell) {
  TImgList list;
  list.SetCellWidth(20);
  list.SetCellHeight(20);
  list.Add(Filled(20, 20, Qt::green));
  QImage big = Filled(60, 60, Qt::red);  // igtNormal pictures are not scaled
  // The painter is a temporary and ends with the statement, so painting is finished before `big`
  // is handed to Add.
  QPainter(&big).fillRect(30, 0, 30, 60, Qt::blue);
  list.Add(big);
  list.Add(Filled(20, 20, Qt::green));
  QImage cell;
  // The green cells on both sides would show red or blue if the 60 pixel picture were drawn past
  // the edges of its 20 pixel cell.
  for (int i : {0, 2}) {
    list.GetBitmap(i, cell);
    EXPECT_TRUE(Uniform(cell)) << i;
    EXPECT_EQ(cell.pixel(0, 0), QColor(Qt::green).rgb()) << i;
  }
  // Its middle shows: red left of the centre, blue right of it.
  list.GetBitmap(1, cell);
  // Centring puts the picture at (20 - 60) / 2 = -20, so cell column 2 shows picture column 22,
  // which is red, and column 17 shows 37, which is blue; the colours meet at 30.
  EXPECT_EQ(cell.pixel(2, 10), QColor(Qt::red).rgb());
  EXPECT_EQ(cell.pixel(17, 10), QColor(Qt::blue).rgb());
}

TEST(ImgUtil, ReadTextHead) {
  tvtest::TempDir dir;
  // One byte short of the 1024 byte block in which the file is read: in the last row "b" fills the
  // block and "c" opens the next, and the line must run on across the boundary.
  const std::string block(1023, 'a');
  // Line ends come out as CR LF whatever the file has. A line keeps one character more than the
  // column limit (limit 3 gives "abcd"), and the text stops without a line end once the line limit
  // is reached. A NUL drops the rest of its block only: 3 + 1021 = 1024 bytes fill the first
  // block, so "after" is read from the next one. Explicit lengths are needed because a C string
  // would end at the NUL.
  const struct {
    const char* Name;
    std::string Content;
    int Lines, Columns;
    std::string Expected;
  } rows[] = {
      {"lf", "one\ntwo\nthree\n", 10, 80, "one\r\ntwo\r\nthree\r\n"},
      {"cr-dropped", "one\r\ntwo\r\n", 10, 80, "one\r\ntwo\r\n"},
      {"line-limit", "one\ntwo\nthree\n", 2, 80, "one\r\ntwo"},
      {"column-limit", "abcdefgh\nxy\n", 5, 3, "abcd\r\nxy\r\n"},
      {"no-lines", "one\n", 0, 80, ""},
      {"nul-skips-rest-of-block", std::string("one\ntw\0o\nthree\n", 16), 10, 80, "one\r\ntw"},
      {"nul-then-next-block", std::string("x\n\0", 3) + std::string(1021, 'z') + "after\n", 10, 2000,
       "x\r\nafter\r\n"},
      {"block-boundary", block + "bc\n", 3, 2000, block + "bc\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteBytes(dir / row.Name, row.Content);
    EXPECT_EQ(TImgUtil::ReadTextHead(dir / row.Name, row.Lines, row.Columns), row.Expected);
  }
  EXPECT_EQ(TImgUtil::ReadTextHead(dir / "missing", 5, 5), "");
}

TEST(ImgUtil, TextPreviewDrawsCp932) {
  tvtest::TempDir dir;
  const AnsiString line = tv::Sjis(u8"ソフト\tテスト");  // trail byte 0x5C in the first character
  WriteBytes(dir / "so.txt", line + "\r\n");
  TImgUtil util;
  // igtNormal keeps the drawn 188x188 page unscaled, so the bands checked below are measured in
  // the pixels the text was drawn in.
  util.SetGetType(igtNormal);
  ASSERT_EQ(util.LoadThumbnail(dir / "so.txt", 94, 0, 94), 0);
  ASSERT_EQ(util.Bitmap().size(), QSize(188, 188));
  // Ink in the first line's band, nothing below it.
  const QImage top = util.Bitmap().copy(0, 0, 188, 30);
  // The rows between 30 and 60 are left unchecked. Ink from row 60 down would mean that the line
  // was broken or that some character was drawn far too low.
  const QImage below = util.Bitmap().copy(0, 60, 188, 128);
  EXPECT_FALSE(Uniform(top));
  EXPECT_TRUE(Uniform(below));
}

TEST(ImgUtil, PreviewTextReadsUtf8AsUtf8) {
  const std::string utf8 = reinterpret_cast<const char*>(u8"日本語のテキスト");
  // Text that is valid UTF-8 is read as such, with a byte order mark removed, and anything else as
  // CP932. These Japanese characters take three bytes each, so 7 bytes are two characters and a
  // stray byte, and 5 bytes are one character and two stray bytes. Such a remainder is forgiven at
  // the end of a line only: in "utf8-broken-inside" the damage sits within the line, and the whole
  // text is read as CP932.
  const struct {
    const char* Name;
    std::string Head;
    QString Shown;
  } rows[] = {
      {"utf8", utf8 + "\r\nline 2", QString::fromUtf8(utf8) + "\r\nline 2"},
      {"utf8-bom", "\xEF\xBB\xBF" + utf8, QString::fromUtf8(utf8)},
      {"utf8-bom-ascii", "\xEF\xBB\xBFplain", "plain"},
      // A line cut at its column limit in the middle of a character: the part is dropped.
      {"utf8-cut-line", utf8.substr(0, 7) + "\r\n" + utf8.substr(0, 5), QString::fromUtf8(utf8.substr(0, 6) + "\r\n" + utf8.substr(0, 3))},
      {"cp932", tv::Sjis(u8"ソフト\tテスト"), tv::Q8(u8"ソフト\tテスト")},
      {"cp932-kana", tv::Sjis(u8"ｱｲｳ かな"), tv::Q8(u8"ｱｲｳ かな")},
      {"ascii", "plain text", "plain text"},
      {"utf8-broken-inside", utf8.substr(0, 4) + "x" + utf8.substr(6), QString::fromStdU16String(tv::ToWide(932, utf8.substr(0, 4) + "x" + utf8.substr(6)))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(TImgUtil::PreviewText(row.Head), row.Shown);
  }
  // The file shows as the same text stored in CP932 does.
  tvtest::TempDir dir;
  WriteBytes(dir / "utf8.txt", utf8 + "\r\n");
  WriteBytes(dir / "sjis.txt", tv::Utf8ToSjis(utf8) + "\r\n");
  TImgUtil util;
  ASSERT_EQ(util.LoadThumbnail(dir / "utf8.txt", 94, 0, 94), 0);
  // Kept in an image of its own, since the next load gives the util another bitmap.
  const QImage fromUtf8 = util.Bitmap();
  ASSERT_EQ(util.LoadThumbnail(dir / "sjis.txt", 94, 0, 94), 0);
  EXPECT_EQ(fromUtf8, util.Bitmap());
}

namespace {

// Decodes files whose head starts with "PIC!" into a green picture; GetPicture answers `result`.
class FakePlugin : public TSPluginEntry {
public:
  explicit FakePlugin(int result) : Result(result) { Extensions = "*.pic;*.mag"; }
  int IsSupported(const AnsiString&, const unsigned char* head) override {
    // Reads four bytes of the head without a length, so the caller must supply at least that many.
    return std::string(reinterpret_cast<const char*>(head), 4) == "PIC!";
  }
  int GetPicture(const AnsiString&, const TThumbBox&, QImage& out, QSize&, const TDecodeBudget&) override {
    // Counts every attempt, refused ones included; previews count too because GetPreview comes
    // through here. The tests use it to tell a real decode from an answer out of the cache.
    ++Calls;
    if (Result == 0) out = Filled(200, 100, Qt::green);
    return Result;
  }
  int GetPreview(const AnsiString& f, const TThumbBox& box, QImage& out, QSize& size,
                 const TDecodeBudget& budget) override {
    return GetPicture(f, box, out, size, budget);
  }
  int Result;
  int Calls = 0;
};

}  // namespace

TEST(SPlugin, EntriesAndTheLoader) {
  tvtest::TempDir dir;
  WriteBytes(dir / "a.pic", "PIC!data");
  WriteBytes(dir / "b.pic", "nope");
  WriteBytes(dir / "c.xyz", "PIC!");
  TSPlugin plugins;
  QImage untouched = Filled(3, 3, Qt::red);
  // With no plug-in for the file the answer is 200 and the caller's image stays as it was.
  EXPECT_EQ(plugins.LoadPicture(dir / "a.pic", untouched), 200);
  EXPECT_EQ(untouched.size(), QSize(3, 3));

  auto failing = std::make_unique<FakePlugin>(5);
  plugins.Add(std::move(failing));
  plugins.Add(std::make_unique<FakePlugin>(0));
  // Both entries accept a.pic, and the answer is the index of the one added last. The other two
  // files each miss one condition: b.pic has the extension but not the head, and c.xyz has the
  // head but not the extension.
  EXPECT_EQ(plugins.FindPlugin(dir / "a.pic"), 1);
  EXPECT_EQ(plugins.FindPlugin(dir / "b.pic"), -1);
  EXPECT_EQ(plugins.FindPlugin(dir / "c.xyz"), -1);
  QImage picture;
  EXPECT_EQ(plugins.LoadPicture(dir / "a.pic", picture), 0);
  EXPECT_EQ(picture.size(), QSize(200, 100));

  TImgUtil util;
  util.SetSPlugin(&plugins);
  EXPECT_EQ(util.GetImageKind(dir / "a.pic"), iitPlugin);
  EXPECT_EQ(util.LoadThumbnail(dir / "a.pic", 94, 0, 94), 0);
  EXPECT_EQ(util.Bitmap().size(), QSize(94, 47));

  // A plug-in that fails: its answer is the result and the icon is drawn.
  TSPlugin onlyFailing;
  onlyFailing.Add(std::make_unique<FakePlugin>(7));
  util.SetSPlugin(&onlyFailing);
  EXPECT_EQ(util.LoadThumbnail(dir / "a.pic", 94, 0, 94), 7);
  ExpectIcon(util);
}

// What gave no thumbnail is remembered by the thumbnail cache while the file stays as it is: shown again it is not
// decoded again (no picture, the icon). With AutoThumb the cache file keeps it, as an entry without data, for the
// next run too. A changed file, another box, a removal from the cache and a stopped worker's picture are decoded
// again.
TEST(ImgUtil, RefusedPicturesAreNotDecodedAgain) {
  tvtest::TempDir dir;
  TSPlugin plugins;
  auto owned = std::make_unique<FakePlugin>(7);
  // The reference stays good after the move, because the object itself stays where it is and only
  // its owner changes.
  const FakePlugin& fake = *owned;
  plugins.Add(std::move(owned));
  TThumb thumb;
  thumb.PathType = iptFolder;
  TImgUtil util;
  util.SetSPlugin(&plugins);
  util.SetThumbnail(&thumb);
  const std::string a = dir / "a.pic";
  WriteBytes(a, "PIC!data");
  // The first call passes on the plug-in's own 7. The second answers -1 from the cache, and the
  // call count stays at 1.
  EXPECT_EQ(util.LoadThumbnail(a, 94, 0, 94), 7);
  EXPECT_EQ(util.LoadThumbnail(a, 94, 0, 94), -1);
  ExpectIcon(util);
  EXPECT_EQ(fake.Calls, 1);
  EXPECT_FALSE(tv::FileExists(dir / "tarvo.dat"));  // no cache file without AutoThumb
  (void)util.LoadThumbnail(a, 200, 0, 200);  // a larger box reads the picture less reduced
  EXPECT_EQ(fake.Calls, 2);
  // The new content differs in length as well, so the change can be seen even if both writes fall
  // within one tick of the file time.
  WriteBytes(a, "PIC!other data");
  (void)util.LoadThumbnail(a, 94, 0, 94);
  EXPECT_EQ(fake.Calls, 3);

  const std::string b = dir / "b.pic";
  WriteBytes(b, "PIC!b");
  // The stopped call decodes but leaves nothing in the cache, so the next one decodes again and is
  // remembered, and the third is answered from the cache: 3 + 1 + 1 + 0 = 5.
  util.Stopped = [] { return true; };
  (void)util.LoadThumbnail(b, 94, 0, 94);
  util.Stopped = nullptr;
  (void)util.LoadThumbnail(b, 94, 0, 94);
  (void)util.LoadThumbnail(b, 94, 0, 94);
  EXPECT_EQ(fake.Calls, 5);

  const std::string c = dir / "c.pic";
  WriteBytes(c, "PIC!c");
  util.SetAutoThumb(true);
  EXPECT_EQ(util.LoadThumbnail(c, 94, 0, 94), 7);
  EXPECT_EQ(fake.Calls, 6);
  // A second TThumb and a second TImgUtil share no memory with the first pair, so what they know
  // about c.pic must come from the cache file, as in a new run.
  TThumb next;
  next.PathType = iptFolder;
  // Starts non-empty so that the check below proves that Load cleared it: a found entry with empty
  // data is the mark of a refused picture.
  std::string data = "not read";
  ASSERT_TRUE(next.Load(c, data));
  EXPECT_EQ(data, "");
  TImgUtil nextRun;
  nextRun.SetSPlugin(&plugins);
  nextRun.SetThumbnail(&next);
  nextRun.SetAutoThumb(true);
  EXPECT_EQ(nextRun.LoadThumbnail(c, 94, 0, 94), -1);
  ExpectIcon(nextRun);
  EXPECT_EQ(fake.Calls, 6);
  // The view's refresh removes its items from the cache: they are decoded anew.
  EXPECT_TRUE(thumb.DeleteFiles({c}));
  EXPECT_EQ(util.LoadThumbnail(c, 94, 0, 94), 7);
  EXPECT_EQ(fake.Calls, 7);
}

// Untrusted pictures: every one gives a nonzero result and the icon, quickly and without a large allocation.
TEST(ImgUtil, HostileFilesStayBounded) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "good.jpg", tvtest::TexturedImage(64, 48)));
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "good-prog.jpg", tvtest::TexturedImage(64, 48), 90, true));
  ASSERT_TRUE(tvtest::TexturedImage(64, 48).save(QString::fromStdString(dir / "good.bmp"), "BMP"));
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "scans.jpg", tvtest::TexturedImage(256, 192), 90, false, tvtest::ManyScans()));
  const std::string jpeg = ReadBytes(dir / "good.jpg");
  const std::string prog = ReadBytes(dir / "good-prog.jpg");
  const std::string bmp = ReadBytes(dir / "good.bmp");

  // Sets the frame size in the SOFn marker (0xFFC0 baseline, 0xFFC2 progressive).
  auto withJpegSize = [](std::string bytes, char sof, int w, int h) {
    // After the two marker bytes come a two byte length and one byte of precision, so the height
    // starts at offset 5 and the width at 7, both with the high byte first.
    const std::size_t at = bytes.find(std::string("\xFF") + sof);
    bytes[at + 5] = static_cast<char>(h >> 8);
    bytes[at + 6] = static_cast<char>(h & 0xFF);
    bytes[at + 7] = static_cast<char>(w >> 8);
    bytes[at + 8] = static_cast<char>(w & 0xFF);
    return bytes;
  };
  // Width and height are 32 bit little-endian fields at offsets 18 and 22 of a BMP file.
  auto withBmpSize = [](std::string bytes, std::int32_t w, std::int32_t h) {
    for (int i = 0; i < 4; ++i) {
      bytes[18 + i] = static_cast<char>((w >> (8 * i)) & 0xFF);
      bytes[22 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
    }
    return bytes;
  };
  std::string corruptJpeg = jpeg;
  // Damages every seventh byte of the second half and spares the last two, the end marker, so the
  // headers stay readable and the decoder gets as far as the picture data.
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size() - 2; i += 7) corruptJpeg[i] = '\xFF';
  const struct {
    const char* Name;
    std::string Bytes;
  } rows[] = {
      {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"header-only.jpg", jpeg.substr(0, 20)},
      {"corrupt.jpg", corruptJpeg},
      {"huge.jpg", withJpegSize(jpeg, '\xC0', 60000, 60000)},
      {"progressive-huge.jpg", withJpegSize(prog, '\xC2', 30000, 30000)},
      {"many-scans.jpg", ReadBytes(dir / "scans.jpg")},  // 379 scans, each a pass over the picture
      {"empty.jpg", ""},
      {"truncated.bmp", bmp.substr(0, bmp.size() / 2)},
      {"corrupt.bmp", bmp.substr(0, 14) + std::string(40, '\xFF') + bmp.substr(54)},
      {"huge.bmp", withBmpSize(bmp, 60000, 60000)},
      {"empty.bmp", ""},
      {"sides-near-2^31.bmp", withBmpSize(bmp.substr(0, 54), INT32_MAX, INT32_MIN)},
  };
  TImgUtil util;
  util.SetPerformance(jpBestQuality);
  // Taken after the good pictures are built, so that their memory is already part of the peak and
  // is not counted against the loads.
  const long rssBefore = MaxRssKb();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    WriteBytes(dir / row.Name, row.Bytes);
    const auto start = std::chrono::steady_clock::now();
    const long base = tvtest::ResetPeakMemory();
    // igtNormal is tried as well because it wants the picture unscaled, so a small box gives no
    // protection against a huge size in the header.
    for (TGetType type : {igtPreview, igtNormal}) {
      util.SetGetType(type);
      EXPECT_NE(util.LoadThumbnail(dir / row.Name, 94, 0, 94), 0);
      ExpectIcon(util);
    }
    // The five seconds cover both loads of the row.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The peak can be measured per row only where it can be reset; a negative base means that it
    // could not. The check after the loop covers the whole run instead, at 100 MB.
    if (tvtest::kPeakMemoryMeaningful && base >= 0) {
      EXPECT_LT(tvtest::PeakGrowthMb(base), 32);
    }
  }
  EXPECT_LT(MaxRssKb() - rssBefore, 100 * 1024);
}

// Decodes on several threads hold their picture memory in one pool: beside others a picture waits for room, and
// gives up when its worker is told to stop meanwhile; alone it takes what one file may.
TEST(DecodeBudget, PictureMemorySharedByEveryThread) {
  TPictureLimits limits;
  // Each picture below is 1000 * 1000 * 4 = 4,000,000 bytes: two fit the pool of 10,000,000 and a
  // third has to wait. One file alone may take 8,000,000.
  limits.MaxDecoderBytes = 8'000'000;
  limits.SharedDecoderBytes = 10'000'000;
  ASSERT_EQ(TDecodeBudget::HeldBytes(), 0);
  {
    // Held by pointer so that its share can be given back in the middle of the test, while
    // `second` keeps its own.
    auto first = std::make_unique<TDecodeBudget>(limits);
    TDecodeBudget second(limits);
    ASSERT_TRUE(first->Allows(1000, 1000, 4));
    ASSERT_TRUE(first->Allows(1000, 1000, 4));  // the same picture asked again holds nothing more
    ASSERT_TRUE(second.Allows(1000, 1000, 4));
    EXPECT_EQ(TDecodeBudget::HeldBytes(), 8'000'000);

    std::atomic<bool> stop{false};
    std::atomic<int> stopped{0};  // 1 allowed, 2 refused
    std::thread told([&] {
      const TDecodeBudget budget(limits, [&] { return stop.load(); });
      stopped = budget.Allows(1000, 1000, 4) ? 1 : 2;
    });
    // The flag is set before the wake-up; in the other order a waiter could look at it, find it
    // unset and go back to sleep. If the thread asks only after this point, it is refused as well,
    // so the result does not depend on timing.
    stop = true;
    TDecodeBudget::WakeWaiting();
    told.join();
    EXPECT_EQ(stopped, 2);

    // A plain integer is enough, since it is read only after the join.
    std::int64_t heldWhenAllowed = 0;
    std::thread waits([&] {
      const TDecodeBudget budget(limits);
      if (budget.Allows(1000, 1000, 4)) heldWhenAllowed = TDecodeBudget::HeldBytes();
    });
    // Gives 4,000,000 back, after which `second` and the new budget hold 8,000,000 together. The
    // sum is the same whether the thread was already waiting or asks later.
    first.reset();  // makes room
    waits.join();
    EXPECT_EQ(heldWhenAllowed, 8'000'000);
  }
  EXPECT_EQ(TDecodeBudget::HeldBytes(), 0);
  // The pool is now smaller than the picture, yet with nothing else held the picture is allowed,
  // as it would otherwise wait without end. The second request is 2000 * 1001 * 4 = 8,008,000
  // bytes, just over the limit for one file.
  limits.SharedDecoderBytes = 1'000'000;
  const TDecodeBudget alone(limits);
  EXPECT_TRUE(alone.Allows(1000, 1000, 4));
  EXPECT_FALSE(alone.Allows(2000, 1001, 4));  // beyond one file's limit, whatever the pool
}

// libjpeg keeps a file of several scans whole as DCT coefficients, two bytes a pixel of every component at full
// size whatever the reduction: the decode holds them in the pool beside its picture, and a file whose coefficients
// one decoder may not hold is refused before they are taken.
TEST(DecodeBudget, AJpegOfSeveralScansHoldsItsCoefficients) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteGreyJpeg(dir / "baseline.jpg", 2000, 2000, false));
  ASSERT_TRUE(tvtest::WriteGreyJpeg(dir / "progressive.jpg", 2000, 2000, true));
  constexpr std::int64_t kCoefficients = 2000LL * 2000 * 2;
  constexpr std::int64_t kPicture = 250LL * 250 * 3;  // decoded at 1/8
  // The coefficients take 8,000,000 bytes and the picture 187,500. The spare 512 KB leaves room
  // for row buffers but is far too small to hide the coefficients. In the last row the limit
  // equals the coefficients exactly, so nothing is left for the picture and the file is refused
  // with nothing held.
  const struct {
    const char* Name;
    const char* File;
    std::int64_t MaxDecoderBytes;
    bool Decoded;
    std::int64_t AtLeast, Below;
  } rows[] = {
      {"baseline: rows only", "baseline.jpg", TPictureLimits().MaxDecoderBytes, true, kPicture, kPicture + 512 * 1024},
      {"progressive: coefficients", "progressive.jpg", TPictureLimits().MaxDecoderBytes, true,
       kCoefficients + kPicture, kCoefficients + kPicture + 512 * 1024},
      {"progressive beyond one decoder", "progressive.jpg", kCoefficients, false, 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Holds from the second row on because the budget of the row before was destroyed at the end
    // of its loop pass.
    ASSERT_EQ(TDecodeBudget::HeldBytes(), 0);
    TPictureLimits limits;
    limits.MaxDecoderBytes = row.MaxDecoderBytes;
    const TDecodeBudget budget(limits);
    QImage out;
    int w = 0, h = 0;
    EXPECT_EQ(DecodeJpeg(dir / row.File, jpBestSpeed, 94, 94, igtPreview, out, w, h, budget), row.Decoded);
    EXPECT_EQ(out.size(), row.Decoded ? QSize(250, 250) : QSize(0, 0));
    // The memory stays held after DecodeJpeg returns, until `budget` goes out of scope, which is
    // why it can be measured here.
    EXPECT_GE(TDecodeBudget::HeldBytes(), row.AtLeast);
    EXPECT_LT(TDecodeBudget::HeldBytes(), row.Below);
  }
}
