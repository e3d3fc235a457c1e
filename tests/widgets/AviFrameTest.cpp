// Video frames for thumbnails: a 200-frame AVI written here, one colour per frame, and broken files.
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "tests/support/TempDir.h"
#include "widgets/ImgUtils.h"

namespace {

// Frame i is filled with red = i and blue = 255 - i (raw BGR24, every frame a key frame).
bool WriteAvi(const std::string& path, int frames, int w = 32, int h = 24) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "avi", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->pix_fmt = AV_PIX_FMT_BGR24;
  c->time_base = {1, 25};
  st->time_base = c->time_base;
  bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0 &&
            avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  frame->format = c->pix_fmt;
  frame->width = w;
  frame->height = h;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(c, pkt) == 0) {
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(oc, pkt);
    }
  };
  for (int i = 0; ok && i < frames; ++i) {
    ok = av_frame_make_writable(frame) >= 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 3;
        p[0] = static_cast<uint8_t>(255 - i);  // blue
        p[1] = 0;
        p[2] = static_cast<uint8_t>(i);  // red
      }
    frame->pts = i;
    ok = ok && avcodec_send_frame(c, frame) >= 0;
    drain();
  }
  avcodec_send_frame(c, nullptr);
  drain();
  if (ok) av_write_trailer(oc);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

}  // namespace

TEST(ImgUtil, VideoFrameByPosition) {
  tvtest::TempDir dir;
  ASSERT_TRUE(WriteAvi(dir / "clip.avi", 200));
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
