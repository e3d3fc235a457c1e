// Test and benchmark pictures: textured images written as JPEG through libjpeg, and as BMP.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

extern "C" {
#include <jpeglib.h>
}

namespace tvtest {

// A photo-like picture: gradients with a deterministic grain, so that reduced decodes are not flat.
inline QImage TexturedImage(int w, int h, unsigned seed = 1) {
  QImage image(w, h, QImage::Format_RGB888);
  std::uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>((state >> 24) & 31) - 16;
      row[x * 3 + 0] = static_cast<uchar>(std::clamp(x * 255 / std::max(w, 1) + grain, 0, 255));
      row[x * 3 + 1] = static_cast<uchar>(std::clamp(y * 255 / std::max(h, 1) + grain, 0, 255));
      row[x * 3 + 2] = static_cast<uchar>(std::clamp(((x / 8 + y / 8) % 2) * 160 + 40 + grain, 0, 255));
    }
  }
  return image;
}

// A progressive script of 1 + 3 x 63 x 2 = 379 scans, each AC coefficient of each component alone, sent in two
// bits of precision: legal, and a pass over the whole picture per scan.
inline std::vector<jpeg_scan_info> ManyScans() {
  std::vector<jpeg_scan_info> scans;
  scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int component = 0; component < 3; ++component)
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {component, 0, 0, 0}, k, k, 0, 1});
      scans.push_back({1, {component, 0, 0, 0}, k, k, 1, 0});
    }
  return scans;
}

// Compresses w x h samples of `components` channels into a JPEG file (UTF-8 path), asking `row(y)` for each row;
// false on failure. A scan script makes it progressive.
template <class RowFn>
inline bool CompressJpeg(const std::string& path, int w, int h, int components, J_COLOR_SPACE space, int quality,
                         bool progressive, const std::vector<jpeg_scan_info>& script, RowFn row) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  if (!script.empty()) {
    c.scan_info = script.data();
    c.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row(static_cast<int>(c.next_scanline))};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return true;
}

// Writes an RGB888 image as JPEG (UTF-8 path); false on failure. A scan script makes it progressive.
inline bool WriteJpeg(const std::string& path, const QImage& rgb, int quality = 90, bool progressive = false,
                      const std::vector<jpeg_scan_info>& script = {}) {
  const QImage image = rgb.convertToFormat(QImage::Format_RGB888);
  return CompressJpeg(path, image.width(), image.height(), 3, JCS_RGB, quality, progressive, script,
                      [&](int y) { return const_cast<uchar*>(image.constScanLine(y)); });
}

// Writes a grey w x h gradient as JPEG, a row at a time (no picture of that size is held), progressive or not;
// false on failure. A large one is a small file that libjpeg still keeps whole when progressive: two bytes a pixel.
inline bool WriteGreyJpeg(const std::string& path, int w, int h, bool progressive) {
  std::vector<JSAMPLE> line(static_cast<std::size_t>(w));
  return CompressJpeg(path, w, h, 1, JCS_GRAYSCALE, 85, progressive, {}, [&](int y) {
    for (int x = 0; x < w; ++x) line[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>((x + y) * 255 / (w + h));
    return line.data();
  });
}

}  // namespace tvtest
