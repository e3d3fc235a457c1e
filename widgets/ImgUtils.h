// Turning one file into a thumbnail picture (or its icon), the fixed-point resampler, the thumbnail store of
// equal cells on large pages, and the list of image decoder plug-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <QFont>
#include <QImage>
#include <QRect>

#include "platform/core/Strings.h"
#include "platform/core/WinColor.h"

enum TImageType {
  iitNone, iitPlugin, iitBmp, iitJpeg, iitIco, iitCur, iitAni, iitEmf, iitWmf, iitExe, iitDll, iitHtml, iitTxt,
  iitEml, iitDir, iitCustom, iitAvi
};
inline constexpr int kImageTypeCount = 17;

// A set of TImageType.
class TDispImage {
public:
  constexpr TDispImage() = default;
  constexpr TDispImage(std::initializer_list<TImageType> kinds) {
    for (TImageType k : kinds) FBits |= Bit(k);
  }
  [[nodiscard]] static constexpr TDispImage All() {
    TDispImage s;
    s.FBits = (1u << kImageTypeCount) - 1;
    return s;
  }
  [[nodiscard]] constexpr bool Contains(TImageType k) const { return (FBits & Bit(k)) != 0; }
  constexpr void Include(TImageType k) { FBits |= Bit(k); }
  constexpr void Exclude(TImageType k) { FBits &= ~Bit(k); }
  [[nodiscard]] constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TDispImage&) const = default;

private:
  static constexpr std::uint32_t Bit(TImageType k) { return 1u << static_cast<unsigned>(k); }
  std::uint32_t FBits = 0;
};

// Files of these kinds (and of iitNone) always show their icon.
[[nodiscard]] constexpr bool IsIconKind(TImageType k) {
  return k == iitIco || k == iitCur || k == iitAni || k == iitExe || k == iitDll || k == iitDir;
}

enum TGetType { igtNormal, igtPreview, igtStretch, igtFit };
enum TJPEGPerformance { jpBestQuality, jpBestSpeed };

// Limits for untrusted pictures. Sizes are checked from the header, before any pixel memory is taken; decoding
// gives up when it needs more memory or CPU time than this.
struct TPictureLimits {
  int MaxSide = 32767;
  std::int64_t MaxPixels = 64LL * 1024 * 1024;        // of the picture as decoded (after a reduction)
  std::int64_t MaxDecoderBytes = 256LL * 1024 * 1024;  // one decoder's own buffers and its picture
  // Of the pictures decoding at once in this process (several workers); one alone may still take a whole file's.
  std::int64_t SharedDecoderBytes = 512LL * 1024 * 1024;
  int MaxJpegScans = 100;                              // real progressive files have about ten
  // Of the picture a file's header declares, per byte of the file: Deflate packs 1-bit rows at best about 8,256
  // pixels to the byte, and no reader here does much better on a whole picture. A file that declares more cannot
  // hold its picture, and would only cost its full size in memory and time.
  std::int64_t MaxPixelsPerFileByte = 8256;
  std::int64_t CpuMs = 2000;                           // CPU time of the decoding thread, per file
};

// What decoding one file may still cost: the limits, and the CPU time the decoding thread has spent since the
// budget was made (so it is made and asked on that thread). The picture memory it allowed is held in a pool
// shared by every decoding thread until the budget ends.
class TDecodeBudget {
public:
  explicit TDecodeBudget(const TPictureLimits& limits = {}, std::function<bool()> stopped = {});
  ~TDecodeBudget();
  TDecodeBudget(const TDecodeBudget&) = delete;
  TDecodeBudget& operator=(const TDecodeBudget&) = delete;
  [[nodiscard]] const TPictureLimits& Limits() const { return FLimits; }
  // A w x h picture of that many bytes per pixel, beside decoderBytes of its decoder's own buffers, is within the
  // side, pixel and memory limits. That memory is then held; while other decodes hold too much of the shared pool
  // the first such call waits for room, and gives false when the worker is told to stop meanwhile.
  [[nodiscard]] bool Allows(std::int64_t w, std::int64_t h, int bytesPerPixel = 3,
                            std::int64_t decoderBytes = 0) const;
  // The CPU time is spent, or the worker was told to stop.
  [[nodiscard]] bool Exhausted() const;
  // Wakes the waiting budgets to look at their stop again (a worker was told to stop).
  static void WakeWaiting();
  // What all budgets hold now.
  [[nodiscard]] static std::int64_t HeldBytes();

private:
  TPictureLimits FLimits;
  std::int64_t FStartNs;
  std::function<bool()> FStopped;
  mutable std::int64_t FHeld = 0;
};

class TThumb;

// The decoder's reduction for a w x h picture into a W x H box: the scale denominator 1, 2, 4 or 8, the largest
// that leaves the picture no smaller than the box.
[[nodiscard]] int ReducedScaleFor(int w, int h, int W, int H);

// The thumbnail a picture is decoded for: a decoder that can reduce while it reads gives the picture reduced by
// Scale, which then still covers the box. With igtNormal the picture comes whole.
struct TThumbBox {
  int W = 0, H = 0;
  TGetType GetType = igtNormal;
  [[nodiscard]] int Scale(int w, int h) const { return GetType == igtNormal ? 1 : ReducedScaleFor(w, h, W, H); }
};

// The extension of a file name: from the last "." of the last component, dot included; empty without one.
[[nodiscard]] AnsiString ExtractFileExt(const AnsiString& name);

// One image decoder plug-in: its extension list ("*.pic;*.mag") and its three calls, each 0 or nonzero.
class TSPluginEntry {
public:
  virtual ~TSPluginEntry() = default;
  AnsiString Extensions;
  bool UsePreview = false;
  // head holds the file's first 2176 bytes, zero-filled beyond its end.
  [[nodiscard]] virtual int IsSupported(const AnsiString& fileName, const unsigned char* head) = 0;
  // 0 on success with the picture in out, reduced for box where the decoder can, and its own size in size (left
  // invalid: the size of out); the decoder gives up when the budget is exhausted.
  [[nodiscard]] virtual int GetPicture(const AnsiString& fileName, const TThumbBox& box, QImage& out, QSize& size,
                                       const TDecodeBudget& budget) = 0;
  [[nodiscard]] virtual int GetPreview(const AnsiString& fileName, const TThumbBox& box, QImage& out, QSize& size,
                                       const TDecodeBudget& budget) = 0;
};

// The plug-in list (AddImageReaderPlugins fills it with the installed picture readers).
class TSPlugin {
public:
  static constexpr std::size_t kHeadSize = 2176;
  static constexpr int kNoPlugin = 200;

  bool Preview = false;

  void Add(std::unique_ptr<TSPluginEntry> entry) { FEntries.push_back(std::move(entry)); }
  [[nodiscard]] int Count() const { return static_cast<int>(FEntries.size()); }

  [[nodiscard]] bool IsSupported(int index, const AnsiString& fileName) const;
  // The entry's picture in bitmap (24 bits, reduced for box where the entry can) and its own size in size; the
  // entry's answer, 0 on success. Errors never escape.
  [[nodiscard]] int GetPicture(int index, const AnsiString& fileName, QImage& bitmap,
                               const TDecodeBudget& budget = TDecodeBudget(), const TThumbBox& box = {},
                               QSize* size = nullptr) const;
  // The first entry that supports the file and decodes it; 200 when none supports it (bitmap untouched).
  [[nodiscard]] int LoadPicture(const AnsiString& fileName, QImage& bitmap,
                                const TDecodeBudget& budget = TDecodeBudget(), const TThumbBox& box = {},
                                QSize* size = nullptr) const;
  // Index of the last entry that supports the file, -1 when none.
  [[nodiscard]] int FindPlugin(const AnsiString& fileName) const;

private:
  std::vector<std::unique_ptr<TSPluginEntry>> FEntries;
};

// Loads one file into its work bitmap as a thumbnail of a W x H box, or as the file's icon.
class TImgUtil {
public:
  TImgUtil();
  TImgUtil(const TImgUtil&) = delete;
  TImgUtil& operator=(const TImgUtil&) = delete;

  // 0: the work bitmap holds the thumbnail or the icon; 1: no such file; other: no picture, the icon is drawn.
  [[nodiscard]] int LoadThumbnail(const AnsiString& fileName, int W, int iconIndex, int H);
  // The kind of a file from its name (an existing directory without extension is iitDir). Safe to call while
  // another thread loads with this object: the kind belongs to the caller.
  [[nodiscard]] TImageType GetImageKind(const AnsiString& fileName) const;
  // Draws the file's icon into the work bitmap, unscaled, on BKColor. Always 0.
  int LoadIconImage(const AnsiString& fileName, int iconIndex);
  // The text of the file's head: at most `lines` lines of at most columns + 1 bytes, CR LF between lines.
  [[nodiscard]] static AnsiString ReadTextHead(const AnsiString& fileName, int lines, int columns);
  // The text a preview shows for such a head: UTF-8 when it is that (a character cut at a line's end aside),
  // else CP932.
  [[nodiscard]] static QString PreviewText(const AnsiString& head);

  // (w, h) fitted into (W, H), aspect kept, never enlarged: the rectangle at (0, 0).
  [[nodiscard]] static QRect FitSize(int w, int h, int W, int H);
  // Resizes into the box by GetType (nothing for igtNormal).
  void ScaleToBox(QImage& bitmap, int W, int H) const;
  // Resamples to width x height (24 bits): cubic enlarging, area-weighted reducing, one axis at a time.
  static void ResizeBitmap(QImage& bitmap, int width, int height);

  [[nodiscard]] const QImage& Bitmap() const { return FBitmap; }
  [[nodiscard]] QImage& Bitmap() { return FBitmap; }
  [[nodiscard]] TImageType Kind() const { return FKind; }
  [[nodiscard]] int PictureWidth() const { return FPictureWidth; }
  [[nodiscard]] int PictureHeight() const { return FPictureHeight; }
  [[nodiscard]] int IconIndex() const { return FIconIndex; }
  [[nodiscard]] int IconCount() const { return FIconCount; }

  [[nodiscard]] int Quality() const { return FQuality; }
  void SetQuality(int v) { FQuality = v; }
  [[nodiscard]] TJPEGPerformance Performance() const { return FPerformance; }
  void SetPerformance(TJPEGPerformance v) { FPerformance = v; }
  [[nodiscard]] const AnsiString& TextExt() const { return FTextExt; }
  void SetTextExt(const AnsiString& v);
  [[nodiscard]] bool PluginPriority() const { return FPluginPriority; }
  void SetPluginPriority(bool v) { FPluginPriority = v; }
  [[nodiscard]] bool AutoThumb() const { return FAutoThumb; }
  void SetAutoThumb(bool v) { FAutoThumb = v; }
  [[nodiscard]] const QFont& Font() const { return FFont; }
  void SetFont(const QFont& f) { FFont = f; }
  [[nodiscard]] TThumb* Thumbnail() const { return FThumbnail; }
  void SetThumbnail(TThumb* t) { FThumbnail = t; }
  [[nodiscard]] TSPlugin* SPlugin() const { return FSPlugin; }
  void SetSPlugin(TSPlugin* p) { FSPlugin = p; }
  [[nodiscard]] TGetType GetType() const { return FGetType; }
  void SetGetType(TGetType v) { FGetType = v; }
  [[nodiscard]] TColor BKColor() const { return FBKColor; }
  void SetBKColor(TColor v);
  [[nodiscard]] int AviFramePos() const { return FAviFramePos; }
  void SetAviFramePos(int v);

  std::function<void(TImgUtil*)> OnChange;
  // What one file may cost to decode.
  TPictureLimits Limits;
  // Asked while decoding: true makes the decoder give up (the worker was told to stop).
  std::function<bool()> Stopped;

  // Copies the settings that decide how files load (not the work bitmap): a worker's own loader.
  void AssignSettings(const TImgUtil& other);

private:
  int LoadImage(const AnsiString& fileName, int W, int iconIndex, int H);
  int LoadBmp(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget);
  int LoadJpeg(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget);
  int LoadText(const AnsiString& fileName, int W, int H);
  int LoadPlugin(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget);
  int LoadHtml(const AnsiString& fileName, int W, int H);
  int LoadAvi(const AnsiString& fileName, int W, int H, const TDecodeBudget& budget);
  enum class TCached { Miss, Hit, Refused };
  TCached LoadFromCache(const AnsiString& fileName, int W, int H);
  // The work bitmap's thumbnail, or an entry saying no thumbnail could be made.
  void SaveToCache(const AnsiString& fileName, bool refused);
  // Whether the cache remembers that no thumbnail of the file could be made for this box; remembering it.
  [[nodiscard]] bool Refused(const AnsiString& fileName, int W, int H);
  void Refuse(const AnsiString& fileName, int W, int H);
  [[nodiscard]] bool IsTextExt(const AnsiString& ext) const;

  TThumb* FThumbnail = nullptr;
  TSPlugin* FSPlugin = nullptr;
  int FQuality = 90;
  TJPEGPerformance FPerformance = jpBestSpeed;
  QImage FBitmap;
  TImageType FKind = iitNone;
  bool FPluginPriority = false;
  int FIconCount = 0;
  int FIconIndex = -1;
  bool FAutoThumb = false;
  QFont FFont;
  AnsiString FTextExt;
  AnsiString FTextExtList;
  TGetType FGetType = igtPreview;
  int FPictureWidth = 0;
  int FPictureHeight = 0;
  TColor FBKColor = 0xFFFFFF;
  int FAviFramePos = 20;
};

// Decodes a JPEG file at 1/scale (1, 2, 4 or 8) into a 24-bit image with the DCT Performance chooses. The
// header is checked first (sides, decoded size), libjpeg's memory, the scans and the CPU time are those of the
// budget; false on any refusal or error. pictureWidth/Height get the full size from the header when it was read.
[[nodiscard]] bool DecodeJpeg(const AnsiString& fileName, TJPEGPerformance performance, int W, int H, TGetType getType,
                              QImage& out, int& pictureWidth, int& pictureHeight,
                              const TDecodeBudget& budget = TDecodeBudget());
// The same over JPEG data in memory (a cached thumbnail).
[[nodiscard]] bool DecodeJpegBytes(const std::string& bytes, TJPEGPerformance performance, int W, int H,
                                   TGetType getType, QImage& out, int& pictureWidth, int& pictureHeight,
                                   const TDecodeBudget& budget = TDecodeBudget());
// Encodes an image as JPEG at a quality 0..100; false on failure.
[[nodiscard]] bool EncodeJpeg(const QImage& image, int quality, TJPEGPerformance performance, std::string& out);
// The frame at framePos percent of a video file's first video stream (frame 0 for 0 or less); 0, or -1 when the
// file cannot be read, is not a video of a container its extension names, or exceeds the budget.
[[nodiscard]] int LoadAviFrame(const AnsiString& fileName, QImage& bitmap, int framePos,
                               const TDecodeBudget& budget = TDecodeBudget());
// The container a video extension names (".avi", ".mp4", ".mkv"...: the demuxer's name), nullptr for any other.
[[nodiscard]] const char* VideoContainerOf(const AnsiString& ext);

// The thumbnail store: cells of one size packed row by row into pages that grow a row at a time.
class TImgList {
public:
  TImgList();
  TImgList(const TImgList&) = delete;
  TImgList& operator=(const TImgList&) = delete;

  // Adds a copy of bitmap, centred in the next cell and clipped to it; the cell's index.
  int Add(const QImage& bitmap);
  // The cell as an image of the cell size.
  void GetBitmap(int index, QImage& bitmap) const;
  // The page holding the cell and the cell's position on it; nullptr for an index outside the store.
  [[nodiscard]] const QImage* GetCell(int index, int& x, int& y) const;
  // Writes bitmap over a cell (as Add places it); false for an index outside the store.
  bool SetCell(int index, const QImage& bitmap);
  void Clear();
  void SetCapacity(int n);
  void SetCellWidth(int v);
  void SetCellHeight(int v);
  void SetPageWidth(int v);
  // The centred fit of (w, h) in the cell (W, H).
  [[nodiscard]] static QRect FitRect(int w, int h, int W, int H);

  [[nodiscard]] int Count() const { return FCount; }
  [[nodiscard]] int Capacity() const { return FCapacity; }
  [[nodiscard]] int CellWidth() const { return FCellWidth; }
  [[nodiscard]] int CellHeight() const { return FCellHeight; }
  [[nodiscard]] int Columns() const { return FColumns; }
  [[nodiscard]] int PageCount() const { return static_cast<int>(FPages.size()); }
  [[nodiscard]] const QImage& Page(int i) const { return FPages[static_cast<std::size_t>(i)]; }
  // The bytes of all pages.
  [[nodiscard]] std::int64_t Bytes() const;

  TColor BkColor = 0xFFFFFF;

private:
  void UpdateLayout();
  void CellPos(int index, int& page, int& x, int& y) const;
  void DrawInCell(int index, const QImage& bitmap);

  std::vector<QImage> FPages;
  int FCellWidth = 32, FCellHeight = 32;
  int FPageWidth = 1024, FPageHeight = 1024;
  int FCapacity = 0, FCount = 0;
  int FCellsPerPage = 0, FRowsPerPage = 0, FColumns = 0;
  int FUsedPageWidth = 0, FUsedPageHeight = 0;
};
