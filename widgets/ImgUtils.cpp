// Turning one file into a thumbnail picture (or its icon), the fixed-point resampler, the thumbnail store of
// equal cells on large pages, and the list of image decoder plug-ins.
#include "widgets/ImgUtils.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <malloc.h>

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

#include "platform/core/CodePage.h"
#include "platform/core/Cp932Names.h"
#include "platform/core/Files.h"
#include "platform/ui/Colors.h"
#include "platform/ui/FileIcons.h"
#include "platform/ui/FontAliases.h"
#include "platform/ui/QtStrings.h"
#include "widgets/BmpReader.h"
#include "widgets/Thumb.h"

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

AnsiString AsciiLower(AnsiString s) {
  for (char& c : s) c = AsciiLower(c);
  return s;
}

// A TColor that has no valid QColor counterpart becomes white, so a fill gets a usable colour in
// either case.
QColor ToColor(TColor c) {
  const QColor q = tv::WinColorToQColor(c);
  return q.isValid() ? q : QColor(Qt::white);
}

// Negative sides count as 0 and give a null image, as does a failed allocation, so callers test
// isNull() before they paint.
QImage NewBitmap(int w, int h, TColor fill) {
  QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_RGB888);
  if (!image.isNull()) image.fill(ToColor(fill));
  return image;
}

// ---- Resampling --------------------------------------------------------------------------------------------

// Per destination point of a reducing pass: the source span and its two partial weights (18 bits).
struct ShrinkSpan {
  int First, Last;        // source points at the two boundaries
  std::uint32_t WFirst;   // weight of First (0: skipped)
  std::uint32_t WLast;    // weight of Last (0: skipped)
};

// Cuts n source points into m equal stretches. Boundary j lies at n*j/m: its whole part goes to ip
// and its fraction, times 2^18, to f. For n = 5 and m = 2 the boundaries are 0, 2.5 and 5, which
// gives the spans {0, 2, 262144, 131072} and {2, 5, 131072, 0}: points 0 and 1 whole and half of
// point 2, then the other half and points 3 and 4.
std::vector<ShrinkSpan> ShrinkSpans(int n, int m) {
  std::vector<int> ip(static_cast<std::size_t>(m) + 1);
  std::vector<std::uint32_t> f(ip.size());
  for (int j = 0; j <= m; ++j) {
    const double pos = static_cast<double>(n) * j / m;
    const double whole = std::floor(pos);
    ip[static_cast<std::size_t>(j)] = static_cast<int>(whole);
    // A fraction just below 1 can round up to the full 262144. The next span then gets WFirst = 0
    // and skips that point, which the span before has taken whole.
    f[static_cast<std::size_t>(j)] = static_cast<std::uint32_t>((pos - whole) * 262144.0 + 0.5);
  }
  std::vector<ShrinkSpan> spans(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    const auto a = static_cast<std::size_t>(j), b = a + 1;
    // The last boundary is n itself, one past the last source point, so its weight is forced to 0
    // and the resamplers never read there.
    spans[a] = {ip[a], ip[b], 262144u - f[a], ip[b] < n ? f[b] : 0u};
  }
  return spans;
}

// The ratio m/n with 22 fraction bits. Together with the 18 bits of the weights that makes the 40
// bits ShrinkValue shifts away. For 5 points to 2 it is 0.4 * 4194304 = 1677721.6, rounded to
// 1677722.
std::uint64_t ShrinkFactor(int n, int m) {
  return static_cast<std::uint64_t>(1.0 / (static_cast<double>(n) / m) * 4194304.0 + 0.5);
}

// A very uneven ratio rounds the factor up far enough to carry a full channel past 255: clamp, never wrap.
inline unsigned char ShrinkValue(std::uint64_t sum, std::uint64_t s) {
  const std::uint64_t v = (sum * s) >> 40;
  return static_cast<unsigned char>(std::min<std::uint64_t>(v, 255));
}

// The four source points that make one destination point of an enlarging pass, with their weights
// in 20 fraction bits. Weights can be negative, hence the signed type.
struct CubicTap {
  int Index[4];
  std::int64_t W[4];
};

// Lays the end points on each other: destination 0 falls on source 0 and m - 1 on n - 1. It is
// called only for m > n with n at least 1, which keeps the divisor m - 1 above zero. For n = 3, m
// = 5 and i = 1, p is 0.5, t is 1.5, the weights are -0.0625, 0.5625, 0.5625 and -0.0625, and the
// indices -1, 0, 1, 2 are clamped to 0, 0, 1, 2.
std::vector<CubicTap> CubicTaps(int n, int m) {
  std::vector<CubicTap> taps(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) {
    const double p = static_cast<double>(n - 1) * i / (m - 1);
    const int b = static_cast<int>(std::trunc(p)) - 1;
    const double t = (p - std::trunc(p)) + 1.0;
    // The cubic through four neighbours placed at 0, 1, 2 and 3, evaluated at t, which lies
    // between the middle two. At t = 1 the weights are 0, 1, 0, 0, so a destination point that
    // falls on a source point copies it.
    const double w[4] = {-(t - 1) * (t - 2) * (t - 3) / 6, t * (t - 2) * (t - 3) / 2, -t * (t - 1) * (t - 3) / 2,
                         t * (t - 1) * (t - 2) / 6};
    CubicTap& tap = taps[static_cast<std::size_t>(i)];
    for (int k = 0; k < 4; ++k) {
      // At both ends of a line the missing neighbours are replaced by the end point itself.
      tap.Index[k] = std::clamp(b + k, 0, n - 1);
      tap.W[k] = static_cast<std::int64_t>(std::trunc(w[k] * 1048576.0 + 0.5));
    }
  }
  return taps;
}

// The negative weights can carry the sum below black or above white next to a hard edge, so both
// ends are clamped. 267386880 is 255 * 2^20.
inline unsigned char CubicValue(std::int64_t v) {
  if (v < 0) return 0;
  if (v > 267386880) return 255;
  return static_cast<unsigned char>(v >> 20);
}

// Reduces by area averaging when m <= n and enlarges with the cubic otherwise. The spans or taps
// depend on the column alone, so they are worked out once and used for each row. The source must
// be RGB888, since pixels are addressed as three bytes; ResizeBitmap sees to that.
QImage ResizeHorz(const QImage& src, int m) {
  const int n = src.width(), h = src.height();
  QImage dst(m, h, QImage::Format_RGB888);
  // A failed allocation goes back as a null image, which ResizeBitmap checks before the vertical
  // pass.
  if (dst.isNull()) return dst;
  if (m <= n) {
    const std::vector<ShrinkSpan> spans = ShrinkSpans(n, m);
    const std::uint64_t s = ShrinkFactor(n, m);
    for (int y = 0; y < h; ++y) {
      const uchar* in = src.constScanLine(y);
      uchar* out = dst.scanLine(y);
      for (int j = 0; j < m; ++j) {
        const ShrinkSpan& sp = spans[static_cast<std::size_t>(j)];
        for (int c = 0; c < 3; ++c) {
          // Half a source point's weight, added before the factor is applied, so the result is
          // raised by 0.5 * m/n. A white span of 5 points to 2 comes to 255.2 and is cut to 255.
          std::uint64_t sum = 131072;
          if (sp.WFirst != 0) sum += std::uint64_t{in[sp.First * 3 + c]} * sp.WFirst;
          for (int k = sp.First + 1; k < sp.Last; ++k) sum += std::uint64_t{in[k * 3 + c]} * 262144u;
          if (sp.WLast != 0) sum += std::uint64_t{in[sp.Last * 3 + c]} * sp.WLast;
          out[j * 3 + c] = ShrinkValue(sum, s);
        }
      }
    }
  } else {
    const std::vector<CubicTap> taps = CubicTaps(n, m);
    for (int y = 0; y < h; ++y) {
      const uchar* in = src.constScanLine(y);
      uchar* out = dst.scanLine(y);
      for (int i = 0; i < m; ++i) {
        const CubicTap& t = taps[static_cast<std::size_t>(i)];
        for (int c = 0; c < 3; ++c) {
          // Half of 2^20, so that the shift in CubicValue rounds to the nearest value.
          std::int64_t v = 524288;
          for (int k = 0; k < 4; ++k) v += std::int64_t{in[t.Index[k] * 3 + c]} * t.W[k];
          out[i * 3 + c] = CubicValue(v);
        }
      }
    }
  }
  return dst;
}

// The same two methods as ResizeHorz, applied to columns. It works through whole rows, so memory
// is read in order and not one column at a time.
QImage ResizeVert(const QImage& src, int m) {
  const int n = src.height(), w = src.width(), bytes = w * 3;
  QImage dst(w, m, QImage::Format_RGB888);
  if (dst.isNull()) return dst;
  if (m <= n) {
    const std::vector<ShrinkSpan> spans = ShrinkSpans(n, m);
    const std::uint64_t s = ShrinkFactor(n, m);
    // One running sum per byte of the row. 64 bits are needed: a white point at full weight adds
    // 255 * 262144 = 66846720, so 65 such rows would already pass 32 bits.
    std::vector<std::uint64_t> acc(static_cast<std::size_t>(bytes));
    auto addRow = [&](int row, std::uint64_t weight) {
      const uchar* in = src.constScanLine(row);
      for (int x = 0; x < bytes; ++x) acc[static_cast<std::size_t>(x)] += std::uint64_t{in[x]} * weight;
    };
    for (int j = 0; j < m; ++j) {
      const ShrinkSpan& sp = spans[static_cast<std::size_t>(j)];
      // The sums are used again for each destination row, so they start afresh, at the same
      // rounding amount as in ResizeHorz.
      std::fill(acc.begin(), acc.end(), 131072u);
      if (sp.WFirst != 0) addRow(sp.First, sp.WFirst);
      for (int k = sp.First + 1; k < sp.Last; ++k) addRow(k, 262144u);
      if (sp.WLast != 0) addRow(sp.Last, sp.WLast);
      uchar* out = dst.scanLine(j);
      for (int x = 0; x < bytes; ++x) out[x] = ShrinkValue(acc[static_cast<std::size_t>(x)], s);
    }
  } else {
    const std::vector<CubicTap> taps = CubicTaps(n, m);
    for (int i = 0; i < m; ++i) {
      const CubicTap& t = taps[static_cast<std::size_t>(i)];
      const uchar* rows[4];
      // At the top and bottom edge several of these pointers are the same row, because CubicTaps
      // clamps the indices.
      for (int k = 0; k < 4; ++k) rows[k] = src.constScanLine(t.Index[k]);
      uchar* out = dst.scanLine(i);
      for (int x = 0; x < bytes; ++x) {
        std::int64_t v = 524288;
        for (int k = 0; k < 4; ++k) v += std::int64_t{rows[k][x]} * t.W[k];
        out[x] = CubicValue(v);
      }
    }
  }
  return dst;
}

// ---- JPEG --------------------------------------------------------------------------------------------------

struct JpegErrorMgr {
  // Must stay the first member: libjpeg hands back a pointer to Pub, and the handlers cast it to
  // the whole struct.
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  // Set by JpegEmitMessage when libjpeg reports damaged data, and read at the end of
  // DecodeJpegFile.
  bool Warned;
};

// libjpeg relies on this handler not returning. The jump goes to the setjmp of the decode or
// encode that owns cinfo, whose frame must still be active.
extern "C" void JpegErrorExit(j_common_ptr cinfo) {
  // libjpeg's default handler ends the process.
  std::longjmp(reinterpret_cast<JpegErrorMgr*>(cinfo->err)->Jump, 1);
}

// libjpeg passes -1 for a warning about corrupt data and 0 or more for trace messages, which are
// dropped here.
extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) reinterpret_cast<JpegErrorMgr*>(cinfo->err)->Warned = true;
}

// Empty, so that libjpeg writes no messages to stderr.
extern "C" void JpegOutputMessage(j_common_ptr) {}

// Pub comes first for the same reason as in JpegErrorMgr: cinfo->progress is cast back to this
// struct.
struct JpegProgressMgr {
  jpeg_progress_mgr Pub;
  const TDecodeBudget* Budget;
};

// Called once per row band of each scan: a file may list scans without end, each one a pass over the picture.
extern "C" void JpegProgress(j_common_ptr cinfo) {
  const auto* progress = reinterpret_cast<JpegProgressMgr*>(cinfo->progress);
  // input_scan_number exists only in the decompress struct, so is_decompressor is tested before
  // the cast.
  const bool tooManyScans = cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number >
                                                          progress->Budget->Limits().MaxJpegScans;
  if (tooManyScans || progress->Budget->Exhausted()) {
    // The code only fills in the error record. What ends the decode is error_exit, which jumps out
    // and does not return.
    cinfo->err->msg_code = JERR_BAD_SCAN_SCRIPT;
    cinfo->err->error_exit(cinfo);
  }
}

// libjpeg's own memory, counted in the decode budget beside the picture: above all the DCT coefficients that a
// file of several scans (progressive, or components sent one by one) keeps whole, 128 bytes a block of every
// component at full size, whatever the reduction. What the decoder asks for is held before it is taken, and
// refused beyond one file's limit.
struct JpegMemory {
  // libjpeg's own functions, saved by HookJpegMemory. The wrappers below do the counting and then
  // pass each call on to them.
  void* (*AllocSmall)(j_common_ptr, int, size_t);
  void* (*AllocLarge)(j_common_ptr, int, size_t);
  JSAMPARRAY (*AllocSarray)(j_common_ptr, int, JDIMENSION, JDIMENSION);
  JBLOCKARRAY (*AllocBarray)(j_common_ptr, int, JDIMENSION, JDIMENSION);
  jvirt_sarray_ptr (*RequestVirtSarray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
  jvirt_barray_ptr (*RequestVirtBarray)(j_common_ptr, int, boolean, JDIMENSION, JDIMENSION, JDIMENSION);
  void (*RealizeVirtArrays)(j_common_ptr);
  const TDecodeBudget* Budget;
  std::int64_t Used;     // taken by libjpeg
  std::int64_t Pending;  // whole-image arrays asked for, taken when they are realized
  int PictureWidth, PictureHeight;  // the decoded picture, held from the start on
  bool Holding;          // the first hold is made from the header, so that it can wait for room
};

// Valid only once HookJpegMemory has set client_data; the wrappers that use it are installed in
// the same call.
JpegMemory& MemoryOf(j_common_ptr cinfo) { return *static_cast<JpegMemory*>(cinfo->client_data); }

// Adds to the running total and asks the budget for that whole total, not for the increase. Before
// Holding is set it only counts. A refusal jumps out of the decode, so callers must count first
// and allocate afterwards.
extern "C" void JpegTake(j_common_ptr cinfo, std::int64_t bytes) {
  JpegMemory& m = MemoryOf(cinfo);
  m.Used += bytes;
  if (m.Holding && !m.Budget->Allows(m.PictureWidth, m.PictureHeight, 3, m.Used)) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->msg_parm.i[0] = 0;
    cinfo->err->error_exit(cinfo);
  }
}

// The size of an array of rows as libjpeg lays it out: the samples or blocks plus one pointer per
// row. 8 rows of 100 one-byte samples with 8-byte pointers come to 8 * (100 + 8) = 864. The
// factors are widened first, so large dimensions do not wrap in 32 bits.
template <class Row>
std::int64_t ArrayBytes(JDIMENSION perRow, JDIMENSION rows, std::size_t unit) {
  return static_cast<std::int64_t>(rows) * (static_cast<std::int64_t>(perRow) * static_cast<std::int64_t>(unit) +
                                            static_cast<std::int64_t>(sizeof(Row)));
}

// This wrapper and the next three count the request before passing it on, so a refused block is
// never allocated.
extern "C" void* JpegAllocSmall(j_common_ptr cinfo, int pool, size_t size) {
  JpegTake(cinfo, static_cast<std::int64_t>(size));
  return MemoryOf(cinfo).AllocSmall(cinfo, pool, size);
}

extern "C" void* JpegAllocLarge(j_common_ptr cinfo, int pool, size_t size) {
  JpegTake(cinfo, static_cast<std::int64_t>(size));
  return MemoryOf(cinfo).AllocLarge(cinfo, pool, size);
}

extern "C" JSAMPARRAY JpegAllocSarray(j_common_ptr cinfo, int pool, JDIMENSION samples, JDIMENSION rows) {
  JpegTake(cinfo, ArrayBytes<JSAMPROW>(samples, rows, sizeof(JSAMPLE)));
  return MemoryOf(cinfo).AllocSarray(cinfo, pool, samples, rows);
}

extern "C" JBLOCKARRAY JpegAllocBarray(j_common_ptr cinfo, int pool, JDIMENSION blocks, JDIMENSION rows) {
  JpegTake(cinfo, ArrayBytes<JBLOCKROW>(blocks, rows, sizeof(JBLOCK)));
  return MemoryOf(cinfo).AllocBarray(cinfo, pool, blocks, rows);
}

// A request only registers the array. Its size waits in Pending until JpegRealizeVirtArrays, where
// the memory is really taken.
extern "C" jvirt_sarray_ptr JpegRequestVirtSarray(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION samples,
                                                  JDIMENSION rows, JDIMENSION access) {
  MemoryOf(cinfo).Pending += ArrayBytes<JSAMPROW>(samples, rows, sizeof(JSAMPLE));
  return MemoryOf(cinfo).RequestVirtSarray(cinfo, pool, zero, samples, rows, access);
}

extern "C" jvirt_barray_ptr JpegRequestVirtBarray(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION blocks,
                                                  JDIMENSION rows, JDIMENSION access) {
  MemoryOf(cinfo).Pending += ArrayBytes<JBLOCKROW>(blocks, rows, sizeof(JBLOCK));
  return MemoryOf(cinfo).RequestVirtBarray(cinfo, pool, zero, blocks, rows, access);
}

extern "C" void JpegRealizeVirtArrays(j_common_ptr cinfo) {
  JpegMemory& m = MemoryOf(cinfo);
  const std::int64_t pending = m.Pending;
  // Cleared before JpegTake, so that a later round of requests does not count these arrays a
  // second time.
  m.Pending = 0;
  JpegTake(cinfo, pending);
  m.RealizeVirtArrays(cinfo);
}

// Routes the decoder's allocations through the budget (once created, before anything is read).
void HookJpegMemory(j_decompress_ptr cinfo, JpegMemory& m, const TDecodeBudget& budget) {
  jpeg_memory_mgr& mem = *cinfo->mem;
  // The originals have to be saved before they are replaced below, or a wrapper would call itself
  // without end. Used starts at 0, so what jpeg_create_decompress took earlier is not counted. The
  // struct belongs to the caller and must live as long as cinfo is in use.
  m = JpegMemory{mem.alloc_small, mem.alloc_large, mem.alloc_sarray, mem.alloc_barray, mem.request_virt_sarray,
                 mem.request_virt_barray, mem.realize_virt_arrays, &budget, 0, 0, 0, 0, false};
  cinfo->client_data = &m;
  mem.alloc_small = JpegAllocSmall;
  mem.alloc_large = JpegAllocLarge;
  mem.alloc_sarray = JpegAllocSarray;
  mem.alloc_barray = JpegAllocBarray;
  mem.request_virt_sarray = JpegRequestVirtSarray;
  mem.request_virt_barray = JpegRequestVirtBarray;
  mem.realize_virt_arrays = JpegRealizeVirtArrays;
}

// What the decode set up in cinfo (output dimensions calculated) will still take: the whole-image coefficients
// of a file of several scans, the row buffers of every component, context rows and upsampling included, and the
// tables of the entropy decoder and the colour conversion.
std::int64_t JpegDecoderBytes(const jpeg_decompress_struct& cinfo) {
  // A sequential file whose first scan leaves out a component must have further scans, so its
  // coefficients are kept whole just like those of a progressive file.
  const bool wholeImage = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
  std::int64_t bytes = 16 * 1024;
  for (int i = 0; i < cinfo.num_components; ++i) {
    const jpeg_component_info& c = cinfo.comp_info[i];
    // libjpeg pads a component to whole sampling groups: 5 blocks with a sampling factor of 2 take
    // the room of 6.
    const auto roundUp = [](std::int64_t n, std::int64_t m) { return (n + m - 1) / m * m; };
    // Taken at full size even for a reduced decode. A 640 x 480 luminance component has 80 x 60
    // blocks, which is 4800 * 128 = 614400 bytes.
    if (wholeImage)
      bytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
               static_cast<std::int64_t>(sizeof(JBLOCK));
    // The row buffers do shrink with the reduction, through DCT_scaled_size. For the same
    // component at full size with a vertical factor of 2 this adds 80 * 8 * 2 * 8 * 4 = 40960 and
    // 640 * 2 * 2 = 2560 bytes.
    bytes += std::int64_t{c.width_in_blocks} * c.DCT_scaled_size * c.v_samp_factor * c.DCT_scaled_size * 4 +
             std::int64_t{cinfo.output_width} * cinfo.max_v_samp_factor * 2;
  }
  return bytes;
}

// What one decode is asked for, and the size of the unreduced picture it reports back. That size
// stays 0 when the header cannot be read, and is filled in even when the decode fails later. The
// budget is borrowed and must outlive the call.
struct JpegJob {
  TJPEGPerformance Performance;
  int W, H;
  TGetType GetType;
  const TDecodeBudget* Budget;
  int PictureWidth = 0, PictureHeight = 0;
};

// Only plain data lives in this frame: a longjmp out of libjpeg lands here and must skip no destructor.
bool DecodeJpegFile(std::FILE* file, const unsigned char* data, std::size_t size, JpegJob& job, QImage& out) {
  jpeg_decompress_struct cinfo;
  JpegErrorMgr err;
  JpegProgressMgr progress;
  JpegMemory memory;
  // jpeg_std_error fills in the default handlers, so the replacements have to come after it.
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = JpegErrorExit;
  err.Pub.emit_message = JpegEmitMessage;
  err.Pub.output_message = JpegOutputMessage;
  err.Warned = false;
  // Set before jpeg_create_decompress, because creating the decoder can already fail. Errors
  // raised in the calls below come back here with a non-zero value.
  if (setjmp(err.Jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Creation clears most of cinfo and builds its memory manager, so the memory hooks and the
  // progress monitor can only be attached afterwards.
  jpeg_create_decompress(&cinfo);
  HookJpegMemory(&cinfo, memory, *job.Budget);
  progress.Pub.progress_monitor = JpegProgress;
  progress.Budget = job.Budget;
  cinfo.progress = &progress.Pub;
  // Beyond this libjpeg asks for a backing store, which it has not: the decode fails before the allocation.
  cinfo.mem->max_memory_to_use = static_cast<long>(job.Budget->Limits().MaxDecoderBytes);
  // Both sources are borrowed. The file is closed by DecodeJpeg, and the bytes must stay in place
  // until the decode ends.
  if (file != nullptr)
    jpeg_stdio_src(&cinfo, file);
  else
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Stored before the size test, so the caller learns the dimensions of a refused picture too.
  job.PictureWidth = static_cast<int>(cinfo.image_width);
  job.PictureHeight = static_cast<int>(cinfo.image_height);
  // The limit applies to the size in the header, before any reduction.
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      static_cast<int>(std::max(cinfo.image_width, cinfo.image_height)) > job.Budget->Limits().MaxSide) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // libjpeg reduces while it decodes, which costs far less than decoding in full and scaling down.
  // A 4000 x 3000 picture for a 160 x 120 box is read at 1/8, as 500 x 375, and the resampler does
  // the rest.
  cinfo.scale_num = 1;
  cinfo.scale_denom = job.GetType == igtNormal
                          ? 1
                          : static_cast<unsigned>(ReducedScaleFor(job.PictureWidth, job.PictureHeight, job.W, job.H));
  cinfo.dct_method = job.Performance == jpBestSpeed ? JDCT_IFAST : JDCT_ISLOW;
  // Gives three bytes a pixel, which is the layout of the RGB888 rows that libjpeg writes into.
  cinfo.out_color_space = JCS_RGB;
  // Fills in the output size and the scaled block sizes. The lines below and JpegDecoderBytes
  // depend on them, and the decoder has not been started yet.
  jpeg_calc_output_dimensions(&cinfo);
  // Held whole before the start, while nothing else of this decode is held: this is where it waits for room.
  memory.PictureWidth = static_cast<int>(cinfo.output_width);
  memory.PictureHeight = static_cast<int>(cinfo.output_height);
  // Asks for the picture, the memory counted so far and the estimate of what is still to come in a
  // single hold. The call can block until other decodes give memory back.
  if (!job.Budget->Allows(cinfo.output_width, cinfo.output_height, 3, memory.Used + JpegDecoderBytes(cinfo))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // From here on JpegTake puts each further allocation to the budget, so a decoder that needs more
  // than the estimate must get the difference granted or is stopped.
  memory.Holding = true;
  jpeg_start_decompress(&cinfo);
  out = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), QImage::Format_RGB888);
  // The test for three components guards the row writes below: a wider pixel would run past the
  // end of a scan line.
  if (out.isNull() || cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    // Decodes straight into the bitmap. The row address is taken afresh each time because QImage
    // pads its rows.
    JSAMPROW row = out.scanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // A premature end or corrupt data that libjpeg papered over is still a broken file.
  return !err.Warned;
}

}  // namespace

// Picks the strongest of the reductions 8, 4 and 2 that still covers the box on both sides, so
// that the final scaling only has to shrink. 1000 x 700 for 160 x 120: at 8 the height is 87, too
// low; at 4 it is 250 x 175, so 4 is returned.
int ReducedScaleFor(int w, int h, int W, int H) {
  if (w == W && h == H) return 1;
  for (int s : {8, 4, 2})
    if (h / s >= H && W <= w / s) return s;
  return 1;
}

// On failure out is emptied, since a decode that breaks off leaves a partly filled picture. The
// picture size is still handed over, as far as the header was read. If the file cannot be opened,
// the output arguments stay untouched.
bool DecodeJpeg(const AnsiString& fileName, TJPEGPerformance performance, int W, int H, TGetType getType,
                QImage& out, int& pictureWidth, int& pictureHeight, const TDecodeBudget& budget) {
  std::FILE* file = std::fopen(tv::ToSystemPath(fileName).c_str(), "rb");
  if (file == nullptr) return false;
  JpegJob job{performance, W, H, getType, &budget};
  const bool ok = DecodeJpegFile(file, nullptr, 0, job, out);
  // Reached after a libjpeg error too, because the jump lands inside DecodeJpegFile, which then
  // returns normally.
  std::fclose(file);
  pictureWidth = job.PictureWidth;
  pictureHeight = job.PictureHeight;
  if (!ok) out = QImage();
  return ok;
}

// The same decode from memory, used for thumbnails out of the store. Empty input is refused at
// once and leaves the output arguments as they were.
bool DecodeJpegBytes(const std::string& bytes, TJPEGPerformance performance, int W, int H, TGetType getType,
                     QImage& out, int& pictureWidth, int& pictureHeight, const TDecodeBudget& budget) {
  if (bytes.empty()) return false;
  JpegJob job{performance, W, H, getType, &budget};
  const bool ok =
      DecodeJpegFile(nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), job, out);
  pictureWidth = job.PictureWidth;
  pictureHeight = job.PictureHeight;
  if (!ok) out = QImage();
  return ok;
}

namespace {

// Only plain data in this frame, as for the decoder.
bool EncodeJpegInto(const QImage& rgb, int quality, TJPEGPerformance performance, unsigned char** buffer,
                    unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegErrorMgr err;
  cinfo.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = JpegErrorExit;
  err.Pub.output_message = JpegOutputMessage;
  if (setjmp(err.Jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates the output with malloc and enlarges it as needed. The caller owns the buffer
  // and frees it.
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set before. Quality and DCT method come
  // after, or this call would overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = performance == jpBestSpeed ? JDCT_IFAST : JDCT_ISLOW;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but it only reads the rows. constScanLine keeps QImage from
    // detaching and copying the picture.
    JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

// Writes to out only on success. A quality outside 0 to 100 is clamped, and a null image is
// refused.
bool EncodeJpeg(const QImage& image, int quality, TJPEGPerformance performance, std::string& out) {
  if (image.isNull()) return false;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpegInto(rgb, std::clamp(quality, 0, 100), performance, &buffer, &size);
  if (ok && buffer != nullptr) out.assign(reinterpret_cast<const char*>(buffer), size);
  // The buffer comes from malloc, so it needs free and not delete. After an early failure the
  // pointer may still be null, which free accepts.
  std::free(buffer);
  return ok;
}

// ---- TSPlugin ----------------------------------------------------------------------------------------------

bool TSPlugin::IsSupported(int index, const AnsiString& fileName) const {
  if (index < 0 || index >= Count()) return false;
  TSPluginEntry& entry = *FEntries[static_cast<std::size_t>(index)];
  const AnsiString ext = AsciiLower(ExtractFileExt(fileName));
  // Closing both sides with ";" makes only whole extensions match: in ".pcx;.tga;" the search for
  // ".pcx;" succeeds and the one for ".pc;" does not. The file is opened only after this test has
  // passed.
  if (ext.empty() || AsciiLower(entry.Extensions + ";").find(ext + ";") == AnsiString::npos) return false;
  unsigned char head[kHeadSize] = {};
  std::ifstream in(tv::ToSystemPath(fileName), std::ios::binary);
  if (in) in.read(reinterpret_cast<char*>(head), kHeadSize);  // a short read leaves zeros
  try {
    // The plug-in has the last word, from the name and the first bytes. If the file could not be
    // opened it is still asked, with a head of zeros.
    return entry.IsSupported(fileName, head) != 0;
  } catch (...) {
    return false;
  }
}

int TSPlugin::GetPicture(int index, const AnsiString& fileName, QImage& bitmap, const TDecodeBudget& budget,
                         const TThumbBox& box, QSize* size) const {
  // 0 means success here; an index outside the list gives -1.
  if (index < 0 || index >= Count()) return -1;
  TSPluginEntry& entry = *FEntries[static_cast<std::size_t>(index)];
  int r = -1;
  try {
    QImage picture;
    QSize own;
    r = entry.UsePreview ? entry.GetPreview(fileName, box, picture, own, budget)
                         : entry.GetPicture(fileName, box, picture, own, budget);
    // A failed preview is not final: the same plug-in is then asked for the full picture.
    if (r != 0 && entry.UsePreview) r = entry.GetPicture(fileName, box, picture, own, budget);
    if (r == 0) {
      // The caller's bitmap changes only on success, and it is RGB888 as the resamplers expect.
      bitmap = picture.convertToFormat(QImage::Format_RGB888);
      // A plug-in that reports no size of its own leaves own invalid, and the size of the
      // delivered picture is used in its place.
      if (size != nullptr) *size = own.isValid() ? own : bitmap.size();
    }
  } catch (...) {
  }
  return r;
}

int TSPlugin::LoadPicture(const AnsiString& fileName, QImage& bitmap, const TDecodeBudget& budget,
                          const TThumbBox& box, QSize* size) const {
  // Tries the plug-ins in list order until one succeeds. If all that accept the file fail, the
  // answer of the last one tried is returned; kNoPlugin means that none accepted it.
  int r = kNoPlugin;
  for (int i = 0; i < Count(); ++i) {
    if (!IsSupported(i, fileName)) continue;
    FEntries[static_cast<std::size_t>(i)]->UsePreview = Preview;
    r = GetPicture(i, fileName, bitmap, budget, box, size);
    if (r == 0) break;
  }
  return r;
}

// Returns the last match, while LoadPicture starts with the first. The callers here only compare
// the result with -1.
int TSPlugin::FindPlugin(const AnsiString& fileName) const {
  int found = -1;
  for (int i = 0; i < Count(); ++i)
    if (IsSupported(i, fileName)) found = i;
  return found;
}

// "." and "/" are never trail bytes of CP932, so a byte scan is safe.
AnsiString ExtractFileExt(const AnsiString& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // A dot in a folder name is no extension: "/a.b/c" gives an empty result. Otherwise the dot is
  // part of the result, as in ".jpg".
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return {};
  return name.substr(dot);
}

// ---- TDecodeBudget -----------------------------------------------------------------------------------------

namespace {

// Counts only the CPU time of the calling thread, so waiting for memory or for the disk costs
// nothing. It also means that a budget must be used on the thread that created it.
std::int64_t ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The picture memory the budgets of all decoding threads hold.
struct DecodePool {
  DecodePool() {
    // malloc raises its mapping threshold to the size of a freed mapped block (up to 32 MB), and then keeps what
    // a decode frees in its thread's arena, one per worker: so many workers would hold a decode's memory each,
    // however few the pool let run at once. Fixed, a large block goes back to the system when it is freed; the
    // trim threshold, no longer raised with it either, is set where it would have gone, or every medium block
    // freed would shrink the heap and the next one grow it again.
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
  }
  std::mutex Mutex;
  // Signalled when memory is given back and when WakeWaiting is called.
  std::condition_variable Changed;
  // The sum of FHeld over all budgets, guarded by Mutex.
  std::int64_t Held = 0;
};

// Built on first use, which C++ makes safe between threads, so the malloc settings are in place
// before a budget takes its first hold.
DecodePool& Pool() {
  static DecodePool pool;
  return pool;
}

}  // namespace

// The CPU clock starts here. No memory is held until the first call to Allows.
TDecodeBudget::TDecodeBudget(const TPictureLimits& limits, std::function<bool()> stopped)
    : FLimits(limits), FStartNs(ThreadCpuNs()), FStopped(std::move(stopped)) {}

// Gives back the whole hold at once. All waiting threads are woken, because they wait for
// different amounts and the first one woken might still not fit.
TDecodeBudget::~TDecodeBudget() {
  if (FHeld == 0) return;
  DecodePool& pool = Pool();
  const std::lock_guard lock(pool.Mutex);
  pool.Held -= FHeld;
  pool.Changed.notify_all();
}

bool TDecodeBudget::Allows(std::int64_t w, std::int64_t h, int bytesPerPixel, std::int64_t decoderBytes) const {
  // The limits for a single file. Both sides are tested before they are multiplied, which keeps
  // the products in range.
  if (!(w > 0 && h > 0 && w <= FLimits.MaxSide && h <= FLimits.MaxSide && w * h <= FLimits.MaxPixels &&
        decoderBytes >= 0 && w * h * bytesPerPixel + decoderBytes <= FLimits.MaxDecoderBytes))
    return false;
  const std::int64_t bytes = w * h * bytesPerPixel + decoderBytes;
  // The hold only grows, up to the destructor, so a repeated question about the same or a smaller
  // total is answered without the lock.
  if (bytes <= FHeld) return true;
  DecodePool& pool = Pool();
  std::unique_lock lock(pool.Mutex);
  if (FHeld == 0) {
    // Only a budget that holds nothing waits, so no two wait on each other; alone in the pool it never waits.
    const auto stopped = [this] { return FStopped && FStopped(); };
    // The test for an empty pool lets a picture larger than SharedDecoderBytes run alone, where it
    // would otherwise wait for ever.
    pool.Changed.wait(lock,
                      [&] { return pool.Held == 0 || pool.Held + bytes <= FLimits.SharedDecoderBytes || stopped(); });
    // Also reached when there was room but the worker has been stopped: nothing is held then, and
    // the decode does not begin.
    if (stopped()) return false;
  }
  // Only the increase is added to the pool. A budget that already holds something gets it without
  // waiting, even beyond SharedDecoderBytes.
  pool.Held += bytes - FHeld;
  FHeld = bytes;
  return true;
}

// To be called after the stop condition has been set, because waiting threads look at it only when
// they are woken. Taking the lock ensures that a thread just about to sleep does not miss the
// signal.
void TDecodeBudget::WakeWaiting() {
  DecodePool& pool = Pool();
  const std::lock_guard lock(pool.Mutex);
  pool.Changed.notify_all();
}

std::int64_t TDecodeBudget::HeldBytes() {
  DecodePool& pool = Pool();
  const std::lock_guard lock(pool.Mutex);
  return pool.Held;
}

// The limit is in milliseconds and the clock in nanoseconds, hence the factor. A stop request
// counts as exhausted too, so a running decode ends at its next progress call.
bool TDecodeBudget::Exhausted() const {
  return ThreadCpuNs() - FStartNs > FLimits.CpuMs * 1000000 || (FStopped && FStopped());
}

// ---- TImgUtil ----------------------------------------------------------------------------------------------

TImgUtil::TImgUtil()
    : FBitmap(0, 0, QImage::Format_RGB888), FFont(tv::MakeFont(tv::Q8(u8"ＭＳ Ｐゴシック"), 12)) {}

// Copies settings only. The current bitmap, kind and picture size stay as they are, and so do the
// OnChange and Stopped callbacks. Both objects then use the same thumbnail store, which is why
// access to it goes through its Lock.
void TImgUtil::AssignSettings(const TImgUtil& o) {
  FThumbnail = o.FThumbnail;
  FSPlugin = o.FSPlugin;
  FQuality = o.FQuality;
  FPerformance = o.FPerformance;
  FPluginPriority = o.FPluginPriority;
  FAutoThumb = o.FAutoThumb;
  FFont = o.FFont;
  FTextExt = o.FTextExt;
  FTextExtList = o.FTextExtList;
  FGetType = o.FGetType;
  FBKColor = o.FBKColor;
  FAviFramePos = o.FAviFramePos;
  Limits = o.Limits;
}

// Builds the search list in lower case, with ";" at both ends and without "*": "*.txt;*.log"
// becomes ";.txt;.log;".
void TImgUtil::SetTextExt(const AnsiString& v) {
  FTextExt = AsciiLower(v);
  AnsiString list = AsciiLower(FTextExt);
  if (!list.empty()) {
    if (list.front() != ';') list.insert(list.begin(), ';');
    if (list.back() != ';') list.push_back(';');
    list.erase(std::remove(list.begin(), list.end(), '*'), list.end());
  }
  FTextExtList = list;
}

void TImgUtil::SetBKColor(TColor v) {
  if (v == FBKColor) return;
  FBKColor = v;
  if (OnChange) OnChange(this);
}

// Values outside 0 to 100 are ignored, not clamped.
void TImgUtil::SetAviFramePos(int v) {
  if (v >= 0 && v <= 100 && v != FAviFramePos) FAviFramePos = v;
}

bool TImgUtil::IsTextExt(const AnsiString& ext) const {
  const AnsiString e = AsciiLower(ext);
  // A name that ends in a dot has "." as its extension, which would be found in a list holding any
  // extension at all.
  if (e.empty() || e == ".") return false;
  return FTextExtList.find(e) != AnsiString::npos;
}

// The order decides: fixed extensions first, then video containers, the text list and last the
// plug-ins. The plug-ins come last also because asking them can open the file.
TImageType TImgUtil::GetImageKind(const AnsiString& fileName) const {
  const AnsiString ext = AsciiLower(ExtractFileExt(fileName));
  if (ext.empty()) {
    // Without an extension the name can only be a drive root such as "C:\", recognised by its
    // ending alone, or an existing folder.
    const bool driveRoot = fileName.size() >= 2 && fileName.compare(fileName.size() - 2, 2, ":\\") == 0;
    return driveRoot || tv::DirectoryExists(fileName) ? iitDir : iitNone;
  }
  static const struct {
    const char* Ext;
    TImageType Kind;
  } kTable[] = {{".bmp", iitBmp},  {".jpg", iitJpeg}, {".jpeg", iitJpeg}, {".ico", iitIco},  {".cur", iitCur},
                {".ani", iitAni},  {".emf", iitEmf},  {".wmf", iitWmf},   {".exe", iitExe},  {".dll", iitDll},
                {".html", iitHtml}, {".htm", iitHtml}, {".eml", iitEml},  {".txt", iitTxt}};
  for (const auto& row : kTable)
    if (ext == row.Ext) return row.Kind;
  if (VideoContainerOf(ext) != nullptr) return iitAvi;  // ".avi" and the other video containers
  if (IsTextExt(ext)) return iitTxt;
  if (FSPlugin != nullptr && FSPlugin->FindPlugin(fileName) != -1) return iitPlugin;
  return iitNone;
}

// Returns 0 for a picture, or for a kind that is meant to show its icon, and 1 if the path does
// not exist. Other values mean that the picture failed and FBitmap holds the icon in its place.
int TImgUtil::LoadThumbnail(const AnsiString& fileName, int W, int iconIndex, int H) {
  // The results of the previous file are cleared first, so an early return does not leave them
  // behind.
  FKind = iitNone;
  FIconIndex = -1;
  FIconCount = 0;
  FBitmap = QImage(0, 0, QImage::Format_RGB888);
  if (!tv::PathExists(fileName)) return 1;
  FKind = GetImageKind(fileName);
  if (FKind != iitNone && !IsIconKind(FKind)) {
    // The store is asked only for reduced pictures and with FAutoThumb on; a picture at its own
    // size is always decoded.
    const TCached cached = FGetType != igtNormal && FAutoThumb ? LoadFromCache(fileName, W, H) : TCached::Miss;
    if (cached == TCached::Hit) return 0;
    // What gave no thumbnail before is not decoded again, as long as the file stays as it was.
    if (cached == TCached::Refused || Refused(fileName, W, H)) {
      LoadIconImage(fileName, 0);
      return -1;
    }
    const int r = LoadImage(fileName, W, 0, H);
    // A stopped worker's picture is not at fault.
    if (r != 0 && !(Stopped && Stopped())) Refuse(fileName, W, H);
    // LoadImage has already drawn the icon by now. Leaving here keeps that icon from being saved
    // as the thumbnail.
    if (r != 0) return r;
    SaveToCache(fileName, false);
    return 0;
  }
  LoadIconImage(fileName, iconIndex);
  return 0;
}

// Sends the file to the loader for FKind, which LoadThumbnail has set. Exceptions and failures
// alike end in the icon.
int TImgUtil::LoadImage(const AnsiString& fileName, int W, int iconIndex, int H) {
  int r = -1;
  try {
    // One budget per file. It goes out of scope at the end of the try block, so the memory it held
    // is released before the icon is drawn.
    const TDecodeBudget budget(Limits, Stopped);
    switch (FKind) {
      case iitBmp: r = LoadBmp(fileName, W, H, budget); break;
      case iitJpeg: r = LoadJpeg(fileName, W, H, budget); break;
      case iitTxt: r = LoadText(fileName, W, H); break;
      case iitHtml: r = LoadHtml(fileName, W, H); break;
      case iitAvi: r = LoadAvi(fileName, W, H, budget); break;
      // Mail files have no page renderer here and show their icon, as do metafiles.
      case iitEml: case iitEmf: case iitWmf: case iitCustom: r = -1; break;
      default:
        // Kinds without a case of their own reach a plug-in if they were recognised by one, or if
        // FPluginPriority is set and one accepts the file. Otherwise r stays -1.
        if (FSPlugin != nullptr && (FKind == iitPlugin || (FPluginPriority && FSPlugin->FindPlugin(fileName) != -1)))
          r = LoadPlugin(fileName, W, H, budget);
        break;
    }
  } catch (...) {
    r = -1;
  }
  if (r != 0) LoadIconImage(fileName, iconIndex);
  return r;
}

// The box is passed to the decoder as well. The members change only after a successful decode.
int TImgUtil::LoadBmp(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget) {
  QImage image;
  int pw = 0, ph = 0;
  if (!DecodeBmp(fileName, {W, H, FGetType}, image, pw, ph, budget)) return -1;
  FPictureWidth = pw;
  FPictureHeight = ph;
  FBitmap = std::move(image);
  if (FGetType != igtNormal) ScaleToBox(FBitmap, W, H);
  return 0;
}

int TImgUtil::LoadJpeg(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget) {
  QImage image;
  int pw = 0, ph = 0;
  if (!DecodeJpeg(fileName, FPerformance, W, H, FGetType, image, pw, ph, budget)) return -1;
  FPictureWidth = pw;
  FPictureHeight = ph;
  FBitmap = std::move(image);
  // A picture that already has exactly the size of the box was decoded unreduced and needs no
  // scaling.
  if (FGetType != igtNormal && !(pw == W && ph == H)) ScaleToBox(FBitmap, W, H);
  return 0;
}

// Returns the first lines of the file with "\r\n" between them, each cut at the column limit,
// which counts bytes. Carriage returns in the file are dropped, so both kinds of line end come out
// alike.
AnsiString TImgUtil::ReadTextHead(const AnsiString& fileName, int lines, int columns) {
  AnsiString text;
  if (lines < 1) return text;
  std::ifstream in(tv::ToSystemPath(fileName), std::ios::binary);
  if (!in) return text;
  char block[1024];
  int lineCount = 0, column = 0;
  // The last read of a file usually fails for want of a full block but still delivers bytes, hence
  // the second test.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    const std::streamsize got = in.gcount();
    for (std::streamsize i = 0; i < got && block[i] != '\0'; ++i) {
      const char c = block[i];
      if (c == '\n') {
        // The last wanted line ends without a line break.
        if (++lineCount >= lines) return text;
        text += "\r\n";
        column = 0;
      } else if (c != '\r') {
        // Keeps columns + 1 bytes of a line: with a limit of 100, columns 0 to 100. The rest is
        // skipped up to the next line feed.
        if (column <= columns) {
          text += c;
          ++column;
        }
      }
    }
    if (got < static_cast<std::streamsize>(sizeof block)) break;
  }
  return text;
}

namespace {

// The bytes of a UTF-8 character that a line cut at its column limit left unfinished at its end.
std::size_t CutCharacterBytes(std::string_view line) {
  // Looks back at most three bytes for the lead byte of the last character. A line ending in E3 81
  // finds E3 two bytes back; it needs three, so 2 is returned. With E3 81 82 the character is
  // complete and the result is 0.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, line.size()); ++back) {
    const auto c = static_cast<unsigned char>(line[line.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

// Text with a byte order mark, or with bytes above 0x7F that are valid UTF-8, is read as UTF-8,
// and anything else as CP932. Cut characters are removed first, or a single long line would make
// the whole text fail the test.
QString TImgUtil::PreviewText(const AnsiString& head) {
  std::string_view text = head;
  const bool bom = text.starts_with("\xEF\xBB\xBF");
  if (bom) text.remove_prefix(3);
  std::string utf8;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    utf8.append(line.substr(0, line.size() - CutCharacterBytes(line)));
    if (end < text.size()) utf8 += "\r\n";
    start = end + 2;
  }
  const bool wide = std::any_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) != 0; });
  if ((bom || wide) && tv::IsUtf8(utf8)) return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // Converts the head as it was read: the trimming above follows UTF-8 rules and would damage
  // CP932 text.
  return QString::fromStdU16String(tv::ToWide(932, head));
}

int TImgUtil::LoadText(const AnsiString& fileName, int W, int H) {
  if (!tv::FileExists(fileName)) return 1;
  // The text is drawn on a canvas of twice the box and scaled down afterwards. The picture size
  // reported is that of the canvas.
  FBitmap = NewBitmap(2 * W, 2 * H, FBKColor);
  if (FBitmap.isNull()) return 1;
  FPictureWidth = FBitmap.width();
  FPictureHeight = FBitmap.height();
  const QFontMetrics metrics(FFont);
  const int lh = metrics.height();
  if (lh <= 0) return 1;
  // One line more than fits, for the one partly visible at the bottom, and a column limit of one
  // byte per two pixels. A canvas of 256 x 256 with a line height of 15 asks for 18 lines and a
  // limit of 128.
  const AnsiString head = ReadTextHead(fileName, FBitmap.height() / lh + 1, FBitmap.width() / 2);
  QString text = PreviewText(head);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  {
    // The inner block ends the painter before ScaleToBox replaces the image it paints on.
    QPainter p(&FBitmap);
    p.setFont(FFont);
    p.setPen(Qt::black);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(8.0 * metrics.averageCharWidth());
    p.drawText(QRectF(0, 0, FBitmap.width(), FBitmap.height()), text, option);
  }
  if (FGetType != igtNormal) ScaleToBox(FBitmap, W, H);
  return 0;
}

// Miss lets the caller decode the file, and Hit means that FBitmap is ready. Refused stands for an
// entry with no image data, the mark SaveToCache leaves for a picture that could not be shown.
TImgUtil::TCached TImgUtil::LoadFromCache(const AnsiString& fileName, int W, int H) {
  if (FThumbnail == nullptr) return TCached::Miss;
  std::string jpeg;
  int pictureWidth = 0, pictureHeight = 0;
  {
    // EntryInfo is shared by all users of the store, so it is copied under the same lock as the
    // Load that filled it. The decode runs outside the lock and does not hold up other threads.
    const std::lock_guard lock(FThumbnail->Lock);
    if (!FThumbnail->Load(fileName, jpeg)) return TCached::Miss;
    if (jpeg.empty()) return TCached::Refused;
    pictureWidth = FThumbnail->EntryInfo.PictureWidth;
    pictureHeight = FThumbnail->EntryInfo.PictureHeight;
  }
  QImage image;
  int w = 0, h = 0;
  // A damaged entry is a miss: the picture is decoded again.
  if (!DecodeJpegBytes(jpeg, FPerformance, W, H, FGetType, image, w, h)) return TCached::Miss;
  // The size of the original picture comes from the entry, since the JPEG knows only the size of
  // the thumbnail.
  FPictureWidth = pictureWidth;
  FPictureHeight = pictureHeight;
  FBitmap = std::move(image);
  if (FGetType != igtNormal && !(w == W && h == H)) ScaleToBox(FBitmap, W, H);
  return TCached::Hit;
}

void TImgUtil::SaveToCache(const AnsiString& fileName, bool refused) {
  if (FGetType == igtNormal || !FAutoThumb || FThumbnail == nullptr) return;
  std::string jpeg;  // none for a refused picture
  // Encoding is done before the lock is taken, so the store is blocked only for the write.
  if (!refused && (FBitmap.isNull() || !EncodeJpeg(FBitmap, FQuality, FPerformance, jpeg))) return;
  const std::lock_guard lock(FThumbnail->Lock);
  // Save works with the values in EntryInfo, so they are filled in and saved under one lock.
  TThumbEntryInfo& info = FThumbnail->EntryInfo;
  info.Reserved = 0;
  info.ThumbWidth = refused ? 0 : FBitmap.width();
  info.ThumbHeight = refused ? 0 : FBitmap.height();
  info.PictureWidth = refused ? 0 : FPictureWidth;
  info.PictureHeight = refused ? 0 : FPictureHeight;
  info.Reserved2 = 0;
  FThumbnail->Save(fileName, jpeg);
}

bool TImgUtil::Refused(const AnsiString& fileName, int W, int H) {
  if (FThumbnail == nullptr) return false;
  const std::lock_guard lock(FThumbnail->Lock);
  return FThumbnail->Refused(fileName, W, H, FGetType);
}

void TImgUtil::Refuse(const AnsiString& fileName, int W, int H) {
  if (FThumbnail == nullptr) return;
  {
    // Released at the end of this block, because SaveToCache takes the same lock itself.
    const std::lock_guard lock(FThumbnail->Lock);
    FThumbnail->Refuse(fileName, W, H, FGetType);
  }
  SaveToCache(fileName, true);
}

namespace {

// A page document that loads nothing beyond its own text: no network, no other file.
class SealedDocument : public QTextDocument {
public:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

// How much of a page LoadHtml reads; text beyond it does not appear in the thumbnail.
constexpr std::size_t kMaxPageBytes = 1024 * 1024;

// A byte order mark decides first, then a charset named in the first 2048 bytes. Without either,
// or with a name not in the table, the page is read as CP932.
QString DecodePage(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return QString::fromUtf8(bytes.data() + 3, static_cast<qsizetype>(bytes.size() - 3));
  if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool le = bytes[0] == '\xFF';
    std::u16string text;
    // Starts after the two marker bytes, and an odd byte at the end is dropped. FF FE 41 30 is
    // little-endian and gives 0x3041.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      text.push_back(static_cast<char16_t>(le ? (b << 8 | a) : (a << 8 | b)));
    }
    return QString::fromStdU16String(text);
  }
  static const QRegularExpression meta(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_:.-]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
  // Latin-1 maps each byte to one character, so the ASCII declaration can be searched before the
  // encoding is known.
  const QString head = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 2048)));
  const QString charset = meta.match(head).captured(1).toLower();
  static const struct {
    const char* Name;
    unsigned CodePage;
  } kCharsets[] = {{"utf-8", 65001},       {"utf8", 65001},      {"euc-jp", 20932},      {"iso-2022-jp", 50220},
                   {"iso-8859-1", 28591},  {"us-ascii", 28591},  {"windows-1252", 1252}, {"shift_jis", 932},
                   {"x-sjis", 932},        {"windows-31j", 932}, {"cp932", 932}};
  unsigned codePage = 932;
  for (const auto& c : kCharsets)
    if (charset == QLatin1String(c.Name)) codePage = c.CodePage;
  return QString::fromStdU16String(tv::ToWide(codePage, bytes));
}

}  // namespace

int TImgUtil::LoadHtml(const AnsiString& fileName, int W, int H) {
  // W is a divisor below, so an empty box is refused first.
  if (W <= 0 || H <= 0) return -1;
  std::ifstream in(tv::ToSystemPath(fileName), std::ios::binary);
  if (!in) return -1;
  std::string bytes(kMaxPageBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  // The page is laid out 640 pixels wide, on a canvas with the proportions of the box: a 160 x 120
  // box gives a height of 480.
  const int height = static_cast<int>(std::trunc(640.0 / W * H));
  if (height <= 0 || height > Limits.MaxSide) return -1;
  FBitmap = NewBitmap(640, height, 0xFFFFFF);
  if (FBitmap.isNull()) return -1;
  FPictureWidth = FBitmap.width();
  FPictureHeight = FBitmap.height();
  {
    SealedDocument doc;
    doc.setDefaultFont(FFont);
    doc.setHtml(DecodePage(bytes));
    doc.setTextWidth(640);
    QPainter p(&FBitmap);
    doc.drawContents(&p, QRectF(0, 0, 640, height));
  }
  // The canvas already has the proportions of the box, so it is resized directly to W x H whatever
  // the reduced mode.
  if (FGetType != igtNormal) ResizeBitmap(FBitmap, W, H);
  return 0;
}

int TImgUtil::LoadAvi(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget) {
  QImage frame;
  if (LoadAviFrame(fileName, frame, FAviFramePos, budget) != 0) return -1;
  FBitmap = std::move(frame);
  FPictureWidth = FBitmap.width();
  FPictureHeight = FBitmap.height();
  if (FGetType != igtNormal) ScaleToBox(FBitmap, W, H);
  return 0;
}

int TImgUtil::LoadPlugin(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget) {
  QSize size;
  // The plug-in gets the box and may deliver a reduced picture, so the size of the original comes
  // back separately in size.
  const int r = FSPlugin->LoadPicture(fileName, FBitmap, budget, {W, H, FGetType}, &size);
  if (r != 0) return r;  // the plug-in's answer; the caller draws the icon
  FPictureWidth = size.width();
  FPictureHeight = size.height();
  if (FGetType != igtNormal) ScaleToBox(FBitmap, W, H);
  return 0;
}

int TImgUtil::LoadIconImage(const AnsiString& fileName, int iconIndex) {
  // An ELF program carries no icons, so the icon count of .exe and .dll stays 0.
  const QImage icon = tv::FileIcons::Icon(tv::FileIcons::IconKey(fileName), tv::FileIcons::kLarge);
  // The icon is painted over the background colour, because RGB888 has no transparency.
  FBitmap = NewBitmap(icon.width(), icon.height(), FBKColor);
  FPictureWidth = icon.width();
  FPictureHeight = icon.height();
  if (!FBitmap.isNull()) {
    QPainter p(&FBitmap);
    p.drawImage(0, 0, icon);
  }
  // Only the requested index is recorded; the icon drawn depends on the file name alone.
  FIconIndex = iconIndex;
  return 0;
}

namespace {

// The largest w x h shape (same aspect, truncated) that fits W x H, filling the box along the longer side. A
// side that truncates to nothing keeps one pixel: a picture thinner than the box's ratio still gets scaled.
QRect AspectFit(int w, int h, int W, int H) {
  // h must be above zero, which both callers check. For 300 x 200 in a 160 x 100 box the ratio is
  // 1.5: the full width gives a height of 106, too much, so the height becomes 100 and the width
  // 150.
  const double ratio = static_cast<double>(w) / h;
  int w2, h2;
  if (w > h) {
    w2 = W;
    h2 = static_cast<int>(std::trunc(W / ratio));
    if (h2 > H) {
      h2 = H;
      w2 = static_cast<int>(std::trunc(H * ratio));
    }
  } else {
    h2 = H;
    w2 = static_cast<int>(std::trunc(H * ratio));
    if (w2 > W) {
      w2 = W;
      h2 = static_cast<int>(std::trunc(W / ratio));
    }
  }
  // 1000 x 2 in a 100 x 100 box truncates to a height of 0 and is kept at 100 x 1.
  return {0, 0, std::max(w2, 1), std::max(h2, 1)};
}

}  // namespace

// Only ever shrinks: a picture that fits the box keeps its size. An empty picture that is too long
// on one side gets the whole box, which avoids a division by zero.
QRect TImgUtil::FitSize(int w, int h, int W, int H) {
  if (w > W || h > H) {
    if (w < 1 || h < 1) return {0, 0, W, H};
    return AspectFit(w, h, W, H);
  }
  return {0, 0, w, h};
}

// igtPreview only shrinks, igtStretch also enlarges and igtFit fills the box without regard to
// proportions.
void TImgUtil::ScaleToBox(QImage& bitmap, int W, int H) const {
  const int w = bitmap.width(), h = bitmap.height();
  QRect r;
  switch (FGetType) {
    case igtNormal: return;
    case igtPreview: r = FitSize(w, h, W, H); break;
    case igtStretch:
      // Enlarges only when both sides are smaller than the box: 50 x 40 in 100 x 100 becomes 100 x
      // 80. If one side already reaches the box there is no room to grow.
      if (w < W && h < H && h > 0) {
        r = AspectFit(w, h, W, H);
      } else {
        r = FitSize(w, h, W, H);
      }
      break;
    case igtFit: r = {0, 0, W, H}; break;
  }
  ResizeBitmap(bitmap, r.width(), r.height());
}

// Two separate passes, width first. A side that already fits skips its pass, and a target side
// below 1 leaves the bitmap as it is.
void TImgUtil::ResizeBitmap(QImage& bitmap, int width, int height) {
  if (bitmap.isNull() || width < 1 || height < 1) return;
  if (bitmap.format() != QImage::Format_RGB888) bitmap = bitmap.convertToFormat(QImage::Format_RGB888);
  if (width != bitmap.width()) bitmap = ResizeHorz(bitmap, width);
  // The horizontal pass returns a null image if its allocation fails.
  if (!bitmap.isNull() && height != bitmap.height()) bitmap = ResizeVert(bitmap, height);
}

// ---- TImgList ----------------------------------------------------------------------------------------------

TImgList::TImgList() { UpdateLayout(); }

// Works out how many cells fit on a page. A page of 800 x 600 with cells of 160 x 140 has 5
// columns and 4 rows, so 20 cells and a used area of 800 x 560. If a cell side is 0 everything
// becomes 0, and Add and SetCapacity take FColumns == 0 as "no layout yet".
void TImgList::UpdateLayout() {
  if (FCellWidth != 0 && FCellHeight != 0) {
    FColumns = FPageWidth / FCellWidth;
    FRowsPerPage = FPageHeight / FCellHeight;
    FCellsPerPage = FRowsPerPage * FColumns;
    FUsedPageWidth = std::max(FColumns * FCellWidth, FCellWidth);
    FUsedPageHeight = std::max(FRowsPerPage * FCellHeight, FCellHeight);
    // A cell larger than the page still takes one cell per page.
    FColumns = std::max(FColumns, 1);
    FRowsPerPage = std::max(FRowsPerPage, 1);
    FCellsPerPage = FRowsPerPage * FColumns;
  } else {
    FColumns = FRowsPerPage = FCellsPerPage = FUsedPageWidth = FUsedPageHeight = 0;
  }
}

// Fits the picture into the box without enlarging it and centres the result.
QRect TImgList::FitRect(int w, int h, int W, int H) {
  QRect r = TImgUtil::FitSize(w, h, W, H);
  r.translate((W - r.width()) / 2, (H - r.height()) / 2);
  return r;
}

// Drops the pages and their memory but keeps the layout.
void TImgList::Clear() {
  FPages.clear();
  FPages.shrink_to_fit();
  FCapacity = 0;
  FCount = 0;
}

// Makes room for n cells while keeping those already drawn. All pages but the last have the full
// used height; the last is only as high as its rows need. A smaller n cuts FCount and drops pages
// from the end.
void TImgList::SetCapacity(int n) {
  if (n == FCapacity || FColumns == 0 || n < 0) return;
  const auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
  // Taken before FCapacity changes, for the comparison further down.
  const int oldRows = ceilDiv(FCapacity, FColumns);
  FCapacity = n;
  FCount = std::min(FCount, n);
  const auto pagesNeeded = static_cast<std::size_t>(ceilDiv(FCapacity, FCellsPerPage));
  const QColor bg = ToColor(BkColor);
  auto resizePage = [&](QImage& page, int height) {
    if (page.height() == height) return;
    QImage grown(FUsedPageWidth, height, QImage::Format_RGB888);
    // A new QImage holds undefined pixels, so the background is filled in before the old rows are
    // copied over it.
    grown.fill(bg);
    if (!page.isNull()) {
      QPainter p(&grown);
      p.drawImage(0, 0, page);
    }
    page = std::move(grown);
  };
  if (pagesNeeded > FPages.size()) {
    // A page that stops being the last keeps every row: it grows to the full used height.
    if (!FPages.empty()) resizePage(FPages.back(), FUsedPageHeight);
    while (FPages.size() < pagesNeeded) {
      // The last page starts one row high and gets its real height below.
      QImage page(FUsedPageWidth, FPages.size() + 1 < pagesNeeded ? FUsedPageHeight : FCellHeight,
                  QImage::Format_RGB888);
      page.fill(bg);
      FPages.push_back(std::move(page));
    }
  } else {
    FPages.resize(pagesNeeded);
  }
  if (!FPages.empty() && ceilDiv(FCapacity, FColumns) != oldRows) {
    // With 5 columns and 20 cells a page, n = 27 needs 2 pages, and the second has (26 % 20) / 5 +
    // 1 = 2 rows. The capacity is then rounded up to the full rows, here 30.
    const int rows = ((FCapacity - 1) % FCellsPerPage) / FColumns + 1;
    resizePage(FPages.back(), rows * FCellHeight);
    FCapacity = ceilDiv(FCapacity, FColumns) * FColumns;
  }
}

// Needs a layout, since it divides by FCellsPerPage and FColumns. With 5 columns, 20 cells a page
// and cells of 160 x 140, index 27 is on page 1 at rest 7, so x = 320 and y = 140.
void TImgList::CellPos(int index, int& page, int& x, int& y) const {
  page = index / FCellsPerPage;
  const int r = index % FCellsPerPage;
  x = (r % FColumns) * FCellWidth;
  y = (r / FColumns) * FCellHeight;
}

void TImgList::DrawInCell(int index, const QImage& bitmap) {
  int page, x, y;
  CellPos(index, page, x, y);
  QImage& target = FPages[static_cast<std::size_t>(page)];
  QPainter p(&target);
  p.setClipRect(x, y, FCellWidth, FCellHeight);  // a picture larger than the cell must not reach its neighbours
  // Clears the whole cell first, or the edges of a larger picture drawn there before would remain
  // visible.
  p.fillRect(x, y, FCellWidth, FCellHeight, ToColor(BkColor));
  // Centred, also a picture larger than the cell (kept at its own size): its middle shows.
  p.drawImage(x + (FCellWidth - bitmap.width()) / 2, y + (FCellHeight - bitmap.height()) / 2, bitmap);
}

int TImgList::Add(const QImage& bitmap) {
  if (FColumns == 0) return -1;
  const int index = FCount;
  ++FCount;
  // SetCapacity rounds up to full rows, so the last page is copied about once a row and not for
  // each cell added.
  if (FCount > FCapacity) SetCapacity(FCount);
  DrawInCell(index, bitmap);
  return index;
}

bool TImgList::SetCell(int index, const QImage& bitmap) {
  if (index < 0 || index >= FCount) return false;
  DrawInCell(index, bitmap);
  return true;
}

// The result is a copy, independent of the page. With an invalid index bitmap is left unchanged.
void TImgList::GetBitmap(int index, QImage& bitmap) const {
  int x, y;
  const QImage* page = GetCell(index, x, y);
  if (page == nullptr) return;
  bitmap = page->copy(x, y, FCellWidth, FCellHeight).convertToFormat(QImage::Format_RGB888);
}

// The pointer leads into FPages and holds only until the pages change, through Add, SetCapacity,
// Clear or one of the size setters.
const QImage* TImgList::GetCell(int index, int& x, int& y) const {
  if (index < 0 || index >= FCount) return nullptr;
  int page;
  CellPos(index, page, x, y);
  return &FPages[static_cast<std::size_t>(page)];
}

void TImgList::SetCellWidth(int v) {
  if (v == FCellWidth) return;
  FCellWidth = v;
  // Cells already drawn do not fit the new grid, so they are discarded and the list is empty
  // afterwards. The same goes for the two setters below.
  Clear();
  UpdateLayout();
}

void TImgList::SetCellHeight(int v) {
  if (v == FCellHeight) return;
  FCellHeight = v;
  Clear();
  UpdateLayout();
}

void TImgList::SetPageWidth(int v) {
  if (v == FPageWidth) return;
  FPageWidth = v;
  Clear();
  UpdateLayout();
}

// Counts the pixel memory of the pages, including the padding at the end of each row.
std::int64_t TImgList::Bytes() const {
  std::int64_t total = 0;
  for (const QImage& p : FPages) total += p.sizeInBytes();
  return total;
}
