// One frame of a video file for its thumbnail, read through the one libavformat demuxer its extension names.
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/core/Files.h"
#include "widgets/ImgUtils.h"

namespace {

// A seek lands on a key frame; the wanted frame must come within this many packets after it.
constexpr int kMaxPackets = 1000;

struct Input {
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = av_packet_alloc();
  AVFrame* Frame = av_frame_alloc();
  SwsContext* Scale = nullptr;
  ~Input() {
    sws_freeContext(Scale);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
  }
};

// Polled by libavformat and libavcodec's readers: nonzero ends the running call.
int Interrupted(void* budget) { return static_cast<const TDecodeBudget*>(budget)->Exhausted() ? 1 : 0; }

}  // namespace

const char* VideoContainerOf(const AnsiString& ext) {
  static const struct {
    const char* Ext;
    const char* Demuxer;
  } kContainers[] = {{".avi", "avi"}, {".mp4", "mp4"},      {".m4v", "mp4"},
                     {".mov", "mov"}, {".mkv", "matroska"}, {".webm", "webm"}};
  AnsiString lower = ext;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& row : kContainers)
    if (lower == row.Ext) return row.Demuxer;
  return nullptr;
}

int LoadAviFrame(const AnsiString& fileName, QImage& bitmap, int framePos, const TDecodeBudget& budget) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  if (!tv::FileExists(fileName)) return -1;
  const char* container = VideoContainerOf(ExtractFileExt(fileName));
  if (container == nullptr) return -1;
  Input in;
  if (in.Packet == nullptr || in.Frame == nullptr) return -1;
  in.Format = avformat_alloc_context();
  if (in.Format == nullptr) return -1;
  in.Format->interrupt_callback = {Interrupted, const_cast<TDecodeBudget*>(&budget)};
  // The file is untrusted: the demuxer its extension names only, no probing of other formats.
  const AVInputFormat* demuxer = av_find_input_format(container);
  if (demuxer == nullptr || avformat_open_input(&in.Format, tv::ToSystemPath(fileName).c_str(), demuxer, nullptr) < 0)
    return -1;
  const int index = av_find_best_stream(in.Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return -1;
  AVStream* stream = in.Format->streams[index];
  const AVCodecParameters* par = stream->codecpar;
  // Some containers leave the size to the stream's own headers (0 here): the decoder's limit below holds then.
  const bool sizeKnown = par->width > 0 || par->height > 0;
  if (sizeKnown && !budget.Allows(par->width, par->height)) return -1;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return -1;
  in.Codec = avcodec_alloc_context3(codec);
  if (in.Codec == nullptr || avcodec_parameters_to_context(in.Codec, par) < 0) return -1;
  in.Codec->thread_count = 1;
  // A frame may declare another size than the stream: the decoder refuses one beyond the limit itself.
  in.Codec->max_pixels = budget.Limits().MaxPixels;
  if (avcodec_open2(in.Codec, codec, nullptr) < 0) return -1;

  // The frame count from the container's header, else the stream's duration × frame rate; a container that
  // tells neither frame count nor rate (Matroska) gives the position within the file's duration.
  std::int64_t frames = stream->nb_frames;
  const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (frames <= 0 && stream->duration > 0 && rate.num > 0)
    frames = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
  std::int64_t targetPts = 0;
  if (framePos > 0 && frames > 0) {
    const std::int64_t target = frames * framePos / 100;
    targetPts = rate.num > 0 ? av_rescale_q(target, av_inv_q(rate), stream->time_base) : target;
  } else if (framePos > 0 && in.Format->duration > 0) {
    targetPts = av_rescale_q(in.Format->duration * framePos / 100, AV_TIME_BASE_Q, stream->time_base);
  }
  if (targetPts > 0) av_seek_frame(in.Format, index, targetPts, AVSEEK_FLAG_BACKWARD);

  bool got = false;
  for (int packets = 0; !got && packets < kMaxPackets; ++packets) {
    if (budget.Exhausted()) return -1;
    const int read = av_read_frame(in.Format, in.Packet);
    if (read < 0) {
      avcodec_send_packet(in.Codec, nullptr);  // drain what the decoder holds
    } else if (in.Packet->stream_index != index) {
      av_packet_unref(in.Packet);
      continue;
    } else {
      const int sent = avcodec_send_packet(in.Codec, in.Packet);
      av_packet_unref(in.Packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return -1;
    }
    while (!got && avcodec_receive_frame(in.Codec, in.Frame) == 0) {
      const std::int64_t pts = in.Frame->best_effort_timestamp;
      if (pts == AV_NOPTS_VALUE || pts >= targetPts) got = true;
    }
    if (read < 0 && !got) return -1;
  }
  if (!got || !budget.Allows(in.Frame->width, in.Frame->height)) return -1;
  QImage image(in.Frame->width, in.Frame->height, QImage::Format_RGB888);
  if (image.isNull()) return -1;
  in.Scale = sws_getContext(in.Frame->width, in.Frame->height, static_cast<AVPixelFormat>(in.Frame->format),
                            in.Frame->width, in.Frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr,
                            nullptr);
  if (in.Scale == nullptr) return -1;
  uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
  int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  if (sws_scale(in.Scale, in.Frame->data, in.Frame->linesize, 0, in.Frame->height, dst, dstStride) <= 0) return -1;
  bitmap = std::move(image);
  return 0;
}
