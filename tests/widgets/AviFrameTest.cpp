// Video frames for thumbnails: a 200-frame AVI written here, one colour per frame, clips in the other common
// containers, and broken files.
#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"
#include "tests/widgets/PictureFixtures.h"
#include "widgets/ImgUtils.h"

TEST(ImgUtil, VideoFrameByPosition) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteVideo(dir / "clip.avi", "avi", AV_CODEC_ID_RAWVIDEO, 200));
  const struct {
    int Pos;
    int Frame;
  } rows[] = {{50, 100}, {0, 0}, {150, 40}, {20, 40}, {99, 198}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Pos);
    TImgUtil util;
    util.SetAviFramePos(row.Pos);
    ASSERT_EQ(util.LoadThumbnail(dir / "clip.avi", 94, 0, 94), 0);
    EXPECT_EQ(util.Kind(), iitAvi);
    EXPECT_EQ(QSize(util.PictureWidth(), util.PictureHeight()), QSize(32, 24));
    EXPECT_EQ(util.Bitmap().size(), QSize(32, 24));  // igtPreview never enlarges
    const QColor c = util.Bitmap().pixelColor(16, 12);
    EXPECT_NEAR(c.red(), row.Frame, 1);
    EXPECT_NEAR(c.blue(), 255 - row.Frame, 1);
  }
  const std::string whole = [&] {
    std::ifstream in(dir / "clip.avi", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::ofstream(dir / "cut.avi", std::ios::binary) << whole.substr(0, 300);
  std::ofstream(dir / "x.avi", std::ios::binary) << "just some text, not a video";
  std::ofstream(dir / "empty.avi", std::ios::binary) << "";
  for (const char* name : {"cut.avi", "x.avi", "empty.avi"}) {
    SCOPED_TRACE(name);
    TImgUtil util;
    EXPECT_NE(util.LoadThumbnail(dir / name, 94, 0, 94), 0);
    EXPECT_EQ(util.Bitmap().size(), QSize(32, 32));  // the icon
  }
}

// The containers of today's mail give their frame too, each read by the demuxer its extension names.
TEST(ImgUtil, VideoFrameOfEachContainer) {
  tvtest::TempDir dir;
  const struct {
    const char* Name;
    const char* Format;
    AVCodecID Codec;
  } rows[] = {
      {"clip.mp4", "mp4", AV_CODEC_ID_MPEG4},    {"clip.MOV", "mov", AV_CODEC_ID_MPEG4},
      {"clip.m4v", "mp4", AV_CODEC_ID_MPEG4},    {"clip.mkv", "matroska", AV_CODEC_ID_MPEG4},
      {"clip.webm", "webm", AV_CODEC_ID_VP8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    ASSERT_TRUE(tvtest::WriteVideo(dir / row.Name, row.Format, row.Codec, 50, 320, 240));
    TImgUtil util;
    util.SetAviFramePos(50);
    ASSERT_EQ(util.LoadThumbnail(dir / row.Name, 94, 0, 94), 0);
    EXPECT_EQ(util.Kind(), iitAvi);
    EXPECT_EQ(QSize(util.PictureWidth(), util.PictureHeight()), QSize(320, 240));
    EXPECT_EQ(util.Bitmap().size(), QSize(94, 70));
    const QColor c = util.Bitmap().pixelColor(47, 35);
    EXPECT_NEAR(c.red(), 25, 12);  // frame 25 of 50
    EXPECT_NEAR(c.blue(), 230, 12);
  }
  // A container read by the demuxer of another's extension is no video.
  std::filesystem::copy_file(dir / "clip.mp4", dir / "mp4-named.mkv");
  TImgUtil util;
  EXPECT_NE(util.LoadThumbnail(dir / "mp4-named.mkv", 94, 0, 94), 0);
  EXPECT_EQ(util.Bitmap().size(), QSize(32, 32));
}
