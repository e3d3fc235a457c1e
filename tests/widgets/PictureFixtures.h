// Test pictures beyond JPEG: GIF written by hand (Qt has no GIF writer), large BMP written directly, video clips
// through FFmpeg's encoders, and the edits that make a file declare another size than it holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QColor>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tvtest {

// A GIF of frames w x h, frame i filled with colours[i % size] (at most 4 colours, one global table). The LZW
// data sends a clear code before every two pixels, so every code stays 3 bits wide.
inline std::string GifBytes(int w, int h, int frames, const std::vector<QColor>& colours) {
  std::string out = "GIF89a";
  auto u16 = [&out](int v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  };
  u16(w);
  u16(h);
  out += '\x81';  // global table of 4 entries
  out += '\0';
  out += '\0';
  for (int i = 0; i < 4; ++i) {
    const QColor c = colours[static_cast<std::size_t>(i) % colours.size()];
    out += static_cast<char>(c.red());
    out += static_cast<char>(c.green());
    out += static_cast<char>(c.blue());
  }
  for (int f = 0; f < frames; ++f) {
    out += "\x21\xF9\x04";  // graphic control: delay 1/100 s
    out += '\0';
    u16(1);
    out += '\0';
    out += '\0';
    out += ',';
    u16(0);
    u16(0);
    u16(w);
    u16(h);
    out += '\0';
    out += '\x02';  // LZW minimum code size
    std::string data;
    std::uint32_t bits = 0;
    int count = 0;
    auto code = [&](std::uint32_t c) {
      bits |= c << count;
      count += 3;
      while (count >= 8) {
        data += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        count -= 8;
      }
    };
    const auto pixel = static_cast<std::uint32_t>(f % static_cast<int>(std::min<std::size_t>(colours.size(), 4)));
    const long total = static_cast<long>(w) * h;
    for (long p = 0; p < total; ++p) {
      if (p % 2 == 0) code(4);  // clear
      code(pixel);
    }
    code(5);  // end of information
    if (count > 0) data += static_cast<char>(bits & 0xFF);
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      out += static_cast<char>(n);
      out += data.substr(at, n);
    }
    out += '\0';
  }
  out += ';';
  return out;
}

// A 24-bit BMP of w x h in one colour, written directly (Qt's writer takes seconds for a large one).
inline std::string SolidBmp(int w, int h, QColor c) {
  const std::uint32_t rowBytes = (static_cast<std::uint32_t>(w) * 3 + 3) / 4 * 4;
  const std::uint32_t image = rowBytes * static_cast<std::uint32_t>(h);
  std::string out(54, '\0');
  auto le = [&out](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B';
  out[1] = 'M';
  le(2, 54 + image, 4);
  le(10, 54, 4);
  le(14, 40, 4);
  le(18, static_cast<std::uint32_t>(w), 4);
  le(22, static_cast<std::uint32_t>(h), 4);
  le(26, 1, 2);
  le(28, 24, 2);
  le(34, image, 4);
  std::string row(rowBytes, '\0');
  for (int x = 0; x < w; ++x) {
    row[static_cast<std::size_t>(x) * 3] = static_cast<char>(c.blue());
    row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(c.green());
    row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(c.red());
  }
  out.reserve(out.size() + image);
  for (int y = 0; y < h; ++y) out += row;
  return out;
}

// What the rows of a run-length BMP hold: every row in runs of at most 255 pixels of colour 1 (the data holds the
// whole picture); only an end-of-row mark each (two bytes a row, a blank picture); or nothing, the end-of-picture
// mark alone following the palette (1,080 bytes in all).
enum class RleRows { Drawn, EndsOnly, None };

// An 8-bit run-length BMP that declares w x h; colour 0 is black, colour 1 red.
inline std::string Rle8Bmp(int w, int h, RleRows rows) {
  std::string data;
  for (int y = 0; rows != RleRows::None && y < h; ++y) {
    for (int x = 0; rows == RleRows::Drawn && x < w; x += 255) {
      data += static_cast<char>(std::min(255, w - x));
      data += '\x01';
    }
    data += std::string("\0\0", 2);  // end of row
  }
  data += std::string("\0\x01", 2);  // end of picture
  std::string out(54 + 1024, '\0');
  auto le = [&out](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  out[0] = 'B';
  out[1] = 'M';
  le(2, static_cast<std::uint32_t>(out.size() + data.size()), 4);
  le(10, static_cast<std::uint32_t>(out.size()), 4);
  le(14, 40, 4);
  le(18, static_cast<std::uint32_t>(w), 4);
  le(22, static_cast<std::uint32_t>(h), 4);
  le(26, 1, 2);
  le(28, 8, 2);
  le(30, 1, 4);  // run-length, 8 bits
  le(34, static_cast<std::uint32_t>(data.size()), 4);
  le(46, 256, 4);
  le(54 + 4, 0xFF0000, 4);  // colour 1: red (stored blue, green, red)
  return out + data;
}

inline std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// A PNG whose header declares w x h (its checksum made right again).
inline std::string WithPngSize(std::string png, std::uint32_t w, std::uint32_t h) {
  PutBigEndian(png, 16, w);
  PutBigEndian(png, 20, h);
  PutBigEndian(png, 29, Crc32(png.substr(12, 17)));
  return png;
}

// A GIF whose logical screen and first frame declare w x h.
inline std::string WithGifSize(std::string gif, int w, int h) {
  auto put = [&gif](std::size_t at, int v) {
    gif[at] = static_cast<char>(v & 0xFF);
    gif[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  put(6, w);
  put(8, h);
  const std::size_t frame = gif.find(',', 13 + 12);  // after the header and the 4-entry table
  put(frame + 5, w);
  put(frame + 7, h);
  return gif;
}

// A blank (white) one-bit TIFF of w x h in one Deflate-compressed strip: about 1 byte per 1,000 of its rows.
inline std::string BlankDeflateTiff(std::uint32_t w, std::uint32_t h) {
  const QByteArray rows(static_cast<qsizetype>((w + 7) / 8 * h), '\0');
  const QByteArray zlib = qCompress(rows, 9).mid(4);  // without Qt's length prefix: a plain zlib stream
  std::string out = std::string("II*\0", 4);
  auto le = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  le(8, 4);  // the directory follows the header
  const struct {
    std::uint16_t Tag, Type;  // 3 short, 4 long
    std::uint32_t Value;
  } entries[] = {{256, 4, w}, {257, 4, h}, {258, 3, 1},   {259, 3, 8},  // one bit, Deflate
                 {262, 3, 0}, {273, 4, 122}, {277, 3, 1}, {278, 4, h}, {279, 4, static_cast<std::uint32_t>(zlib.size())}};
  le(9, 2);
  for (const auto& e : entries) {
    le(e.Tag, 2);
    le(e.Type, 2);
    le(1, 4);
    le(e.Value, 4);  // a short sits in the field's first two bytes, as little-endian puts it
  }
  le(0, 4);  // no next directory; the strip starts at 8 + 2 + 9 * 12 + 4 = 122, white is zero (262 = 0)
  return out + zlib.toStdString();
}

// A little-endian TIFF whose first directory's width and length say w x h.
inline std::string WithTiffSize(std::string tiff, std::uint16_t w, std::uint16_t h) {
  auto u16 = [&tiff](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(tiff[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(tiff[at + 1])) << 8;
  };
  const std::size_t ifd = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
  for (unsigned i = 0; i < u16(ifd); ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    const unsigned tag = u16(entry);
    if (tag != 256 && tag != 257) continue;
    const std::uint32_t v = tag == 256 ? w : h;
    for (int k = 0; k < 4; ++k) tiff[entry + 8 + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
  }
  return tiff;
}

// A lossy WebP whose frame header declares w x h (14 bits each at most).
inline std::string WithWebpSize(std::string webp, int w, int h) {
  const std::size_t start = webp.find("\x9D\x01\x2A");
  webp[start + 3] = static_cast<char>(w & 0xFF);
  webp[start + 4] = static_cast<char>((w >> 8) & 0x3F);
  webp[start + 5] = static_cast<char>(h & 0xFF);
  webp[start + 6] = static_cast<char>((h >> 8) & 0x3F);
  return webp;
}

// A clip of `frames` frames of w x h in the container the path's format names ("avi", "mp4", "matroska"...),
// encoded with codec. Frame i has red = i and blue = 255 - i.
inline bool WriteVideo(const std::string& path, const char* format, AVCodecID codecId, int frames, int w = 32,
                       int h = 24) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, format, path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(codecId);
  if (codec == nullptr) {
    avformat_free_context(oc);
    return false;
  }
  const bool raw = codecId == AV_CODEC_ID_RAWVIDEO;
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = w;
  c->height = h;
  c->pix_fmt = raw ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
  c->time_base = {1, 25};
  c->framerate = {25, 1};
  c->gop_size = 5;
  c->bit_rate = 2000000;
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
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
    const int red = i, blue = 255 - i;
    for (int y = 0; ok && y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (raw) {
          uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 3;
          p[0] = static_cast<uint8_t>(blue);
          p[1] = 0;
          p[2] = static_cast<uint8_t>(red);
          continue;
        }
        // BT.601 limited range, as the decoders read it back.
        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(16 + (66 * red + 25 * blue + 128) / 256);
        if (x % 2 == 0 && y % 2 == 0) {
          frame->data[1][y / 2 * frame->linesize[1] + x / 2] =
              static_cast<uint8_t>(128 + (-38 * red + 112 * blue + 128) / 256);
          frame->data[2][y / 2 * frame->linesize[2] + x / 2] =
              static_cast<uint8_t>(128 + (112 * red - 18 * blue + 128) / 256);
        }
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

}  // namespace tvtest
