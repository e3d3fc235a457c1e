// The thumbnail cache file: its bytes, lookups and removals, damaged files, and the loader using it.
#include "widgets/Thumb.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempDir.h"
#include "tests/widgets/JpegFixtures.h"
#include "widgets/ImgListView.h"
#include "widgets/ImgUtils.h"

namespace {

// A file that can't be opened reads as an empty string, so check the size before taking numbers
// out of the result.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are there for whatever runs next.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Copies four bytes in the host's byte order; memcpy is used because the offset need not be
// aligned. The caller must keep at + 4 within the string.
std::int32_t I32(const std::string& b, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

double F64(const std::string& b, std::size_t at) {
  double v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

void SetI32(std::string& b, std::size_t at, std::int32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A cache in dir/thumbs.dat.
struct Cache {
  explicit Cache(const std::string& dir) {
    thumb.Path = dir;
    thumb.FileName = "thumbs";
    thumb.SetAppName("TARVO");
    // Spelled out by hand, so the tests read the file without relying on GetCacheFileName; the
    // .dat is what a name without an extension gets.
    file = dir + "/thumbs.dat";
  }
  // The sizes travel in EntryInfo and not as arguments, so they must be set before thumb.Save. The
  // picture itself need not exist.
  void Save(const std::string& picture, const std::string& data, int tw = 94, int th = 70) {
    thumb.EntryInfo.ThumbWidth = tw;
    thumb.EntryInfo.ThumbHeight = th;
    thumb.EntryInfo.PictureWidth = 2000;
    thumb.EntryInfo.PictureHeight = 1500;
    thumb.Save(picture, data);
  }
  TThumb thumb;
  std::string file;
};

}  // namespace

TEST(Thumb, CacheFileNames) {
  const struct {
    TPathType Type;
    const char* Path;
    const char* FileName;
    const char* Expected;
  } rows[] = {
      {iptFree, "/c/cache", "thumbs", "/c/cache/thumbs.dat"},  {iptFree, "/c/cache/", "thumbs.bin", "/c/cache/thumbs.bin"},
      {iptFree, "", "", "/tarvo.dat"},                         {iptFolder, "", "", "/pics/tarvo.dat"},
      {iptFolder, "/ignored", "t", "/pics/t.dat"},             {iptApp, "", "x.y", "/data/x.y"},
  };
  // iptFree takes the folder from Path, iptFolder from the picture and iptApp from the
  // constructor's argument. An empty name becomes tarvo, and .dat is added only where the name has
  // no extension: t gives t.dat, x.y stays.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Expected);
    TThumb thumb("/data");
    thumb.PathType = row.Type;
    thumb.Path = row.Path;
    thumb.FileName = row.FileName;
    EXPECT_EQ(thumb.GetCacheFileName("/pics/a.jpg"), row.Expected);
  }
  TThumb thumb;
  thumb.SetAppName("ABCDEFGHIJKL");
  EXPECT_EQ(thumb.AppName(), "ABCDEFGHIJ");
  thumb.SetAppName("ABCDEFGHI" + tv::Sjis(u8"漢字"));  // the tenth byte starts a double-byte character
  EXPECT_EQ(thumb.AppName(), "ABCDEFGHI");
  // Eight letters and the two bytes of the first character fill the ten bytes exactly, so that
  // character stays whole and the second is dropped.
  thumb.SetAppName("ABCDEFGH" + tv::Sjis(u8"漢字"));
  EXPECT_EQ(thumb.AppName(), "ABCDEFGH" + tv::Sjis(u8"漢"));
}

TEST(Thumb, BytesOfTwoSaves) {
  tvtest::TempDir dir;
  // 70000 is more than 16 bits can hold, so a size cut to two bytes would show at offset 40 of the
  // entry.
  WriteAll(dir / "a.jpg", std::string(70000, 'p'));
  Cache cache(dir.Path());
  const double before = tv::Now();
  cache.Save(dir / "a.jpg", "DATA1", 94, 70);
  std::string b = ReadAll(cache.file);
  // A 24-byte header, then for each entry a fixed part of 56 bytes, the picture's path and the
  // thumbnail data, here the five bytes of DATA1. The offsets below are relative to the entry,
  // which starts at 24.
  ASSERT_EQ(b.size(), 24u + 56 + (dir / "a.jpg").size() + 5);
  EXPECT_EQ(I32(b, 0), 127);
  EXPECT_EQ(I32(b, 4), 103);
  EXPECT_EQ(b.substr(8, 10), std::string("TARVO\0\0\0\0\0", 10));
  EXPECT_EQ(I32(b, 20), 1);
  const std::string name = dir / "a.jpg";
  EXPECT_EQ(I32(b, 24 + 0), static_cast<std::int32_t>(name.size()));
  EXPECT_EQ(I32(b, 24 + 8), 5);
  EXPECT_EQ(I32(b, 24 + 12), 94);
  EXPECT_EQ(I32(b, 24 + 16), 70);
  // Times are counted in days, so the slack of 1e-6 is just under a tenth of a second.
  EXPECT_GE(F64(b, 24 + 24), before - 1e-6);
  EXPECT_EQ(F64(b, 24 + 32), TThumb::GetFileDate(name));
  EXPECT_EQ(I32(b, 24 + 40), 70000);
  EXPECT_EQ(I32(b, 24 + 44), 2000);
  EXPECT_EQ(I32(b, 24 + 48), 1500);
  EXPECT_EQ(b.substr(24 + 56, name.size()), name);
  EXPECT_EQ(b.substr(24 + 56 + name.size()), "DATA1");
  cache.Save(dir / "b.jpg", "DATA22");  // a missing picture: size 0
  b = ReadAll(cache.file);
  EXPECT_EQ(I32(b, 20), 2);
  // The second entry starts right behind the first one's data, with no padding between them.
  const std::size_t second = 24 + 56 + name.size() + 5;
  EXPECT_EQ(I32(b, second + 8), 6);
  EXPECT_EQ(I32(b, second + 40), 0);
  std::string data;
  ASSERT_TRUE(cache.thumb.Load(dir / "b.jpg", data));
  EXPECT_EQ(data, "DATA22");
  EXPECT_EQ(cache.thumb.EntryInfo.PictureWidth, 2000);

  // Python's struct builds the same file from the inputs; only the creation times (and "now" as the date of
  // a missing picture) are taken from the file.
  const std::string script = R"(
import sys, struct, os, time, datetime
b = sys.stdin.buffer.read()
def dos_date(path):
    t = time.localtime(os.stat(path).st_mtime)
    d = datetime.datetime(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)
    return (d - datetime.datetime(1899, 12, 30)).total_seconds() / 86400
entries = [(b"NAME_A", b"DATA1", 94, 70), (b"NAME_B", b"DATA22", 94, 70)]
out = struct.pack("<ii10s2si", 127, 103, b"TARVO", b"\0\0", len(entries))
for name, data, tw, th in entries:
    pos = len(out)
    path = name.decode()
    exists = os.path.exists(path)
    created, = struct.unpack_from("<d", b, pos + 24)
    date = dos_date(path) if exists else struct.unpack_from("<d", b, pos + 32)[0]
    size = os.stat(path).st_size & 0xFFFFFFFF if exists else 0
    out += struct.pack("<iiiii4sddiiii", len(name), 0, len(data), tw, th, b[pos + 20:pos + 24], created, date,
                       size, 2000, 1500, 0) + name + data
print("same" if out == b else "differs at %d" % next(i for i in range(min(len(out), len(b))) if out[i] != b[i]))
)";
  // The script rounds a picture's time down to an even second, 37 to 36 for example, before
  // turning it into days. It also copies bytes 20 to 23 of each entry from the file, so those are
  // not compared.
  std::string filled = script;
  filled.replace(filled.find("NAME_A"), 6, dir / "a.jpg");
  filled.replace(filled.find("NAME_B"), 6, dir / "b.jpg");
  // The cache goes in on standard input; on a mismatch the output names the offset of the first
  // differing byte.
  EXPECT_EQ(tvtest::RunPython(filled, ReadAll(cache.file)), "same\n");
}

TEST(Thumb, LoadAndDeleteTable) {
  tvtest::TempDir dir;
  for (const char* f : {"A.jpg", "a.jpg", "c.jpg", "d.jpg"}) WriteAll(dir / f, f);
  Cache cache(dir.Path());
  for (const char* f : {"A.jpg", "a.jpg", "c.jpg"}) cache.Save(dir / f, std::string("thumb of ") + f);
  std::string data;
  // Hits by scanning, then through the index; names differing only in case keep their own entries.
  for (int round = 0; round < 2; ++round) {
    for (const char* f : {"A.jpg", "a.jpg", "c.jpg"}) {
      ASSERT_TRUE(cache.thumb.Load(dir / f, data)) << f;
      EXPECT_EQ(data, std::string("thumb of ") + f);
    }
    // The picture d.jpg exists but was not saved yet, so this is a miss both before and after the
    // index is built.
    EXPECT_FALSE(cache.thumb.Load(dir / "d.jpg", data));
  }
  // An entry appended by another object after the index was built is found.
  Cache other(dir.Path());
  other.Save(dir / "d.jpg", "thumb of d");
  ASSERT_TRUE(cache.thumb.Load(dir / "d.jpg", data));
  EXPECT_EQ(data, "thumb of d");

  // A touched picture: its entry is removed at the next lookup, the others stay byte for byte.
  const std::string before = ReadAll(cache.file);
  // Two days back is far beyond any rounding of file times, so the stored date can't match any
  // more.
  std::filesystem::last_write_time(dir / "c.jpg", std::filesystem::last_write_time(dir / "c.jpg") - std::chrono::hours(48));
  EXPECT_FALSE(cache.thumb.Load(dir / "c.jpg", data));
  const std::string after = ReadAll(cache.file);
  // Four entries were in the file, three from the first object and one from the other; the lookup
  // itself took one out.
  EXPECT_EQ(I32(after, 20), 3);
  EXPECT_EQ(after.size(), before.size() - (56 + (dir / "c.jpg").size() + std::string("thumb of c.jpg").size()));
  // End of the first two entries. A.jpg and a.jpg have paths and data of equal length, so one
  // length counted twice covers both.
  const std::size_t keep = 24 + 2 * 56 + (dir / "A.jpg").size() * 2 + 2 * std::string("thumb of A.jpg").size();
  EXPECT_EQ(after.substr(24, keep - 24), before.substr(24, keep - 24));
  EXPECT_TRUE(cache.thumb.Load(dir / "a.jpg", data));

  EXPECT_TRUE(cache.thumb.DeleteList({dir / "A.jpg", dir / "a.jpg"}));
  // Already removed by the list above, so there is nothing to delete and the result is false.
  EXPECT_FALSE(cache.thumb.Delete(dir / "A.jpg"));
  EXPECT_TRUE(cache.thumb.Delete(dir / "d.jpg"));  // the last entry: the file goes
  EXPECT_FALSE(std::filesystem::exists(cache.file));
  EXPECT_FALSE(std::filesystem::exists(dir / "thumbs.~tmp"));
  // With the cache file gone, a lookup is a plain miss and not an error.
  EXPECT_FALSE(cache.thumb.Load(dir / "a.jpg", data));
}

TEST(Thumb, DeleteFilesPerFolder) {
  tvtest::TempDir dir;
  std::filesystem::create_directory(dir / "one");
  std::filesystem::create_directory(dir / "two");
  TThumb thumb;
  thumb.PathType = iptFolder;
  for (const char* f : {"one/x.jpg", "one/y.jpg", "two/x.jpg"}) {
    WriteAll(dir / f, f);
    thumb.Save(dir / f, f);
  }
  // The list mixes two folders, and with iptFolder each has a tarvo.dat of its own. The one in two
  // loses its last entry and disappears, while the one in one keeps y.jpg.
  EXPECT_TRUE(thumb.DeleteFiles({dir / "two/x.jpg", dir / "one/x.jpg"}));
  std::string data;
  EXPECT_FALSE(thumb.Load(dir / "one/x.jpg", data));
  EXPECT_TRUE(thumb.Load(dir / "one/y.jpg", data));
  EXPECT_FALSE(std::filesystem::exists(dir / "two/tarvo.dat"));
  EXPECT_FALSE(thumb.DeleteFiles({}));
}

TEST(Thumb, DamagedCachesAreMisses) {
  tvtest::TempDir dir;
  WriteAll(dir / "a.jpg", "a");
  WriteAll(dir / "b.jpg", "b");
  Cache good(dir.Path());
  good.Save(dir / "a.jpg", "AAAA");
  good.Save(dir / "b.jpg", "BBBB");
  const std::string valid = ReadAll(good.file);
  // Start of b.jpg's entry: header, the first entry's fixed part, its path and the four bytes
  // AAAA. The damage begins here or later, apart from the count in the header, so a.jpg's entry
  // stays intact.
  const std::size_t second = 24 + 56 + (dir / "a.jpg").size() + 4;
  const struct {
    const char* Name;
    std::function<void(std::string&)> Damage;
  } rows[] = {
      {"negative-name", [&](std::string& b) { SetI32(b, second, -1); }},
      {"huge-name", [&](std::string& b) { SetI32(b, second, 0x7FFFFFFF); }},
      {"negative-data", [&](std::string& b) { SetI32(b, second + 8, -5); }},
      {"data-past-end", [&](std::string& b) { SetI32(b, second + 8, 1 << 30); }},
      {"truncated-entry", [&](std::string& b) { b.resize(second + 30); }},
      {"count-above-entries", [&](std::string& b) { SetI32(b, 20, 50); b.resize(second); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::string bytes = valid;
    row.Damage(bytes);
    WriteAll(good.file, bytes);
    // A new object for each row, so that no index built from an earlier file can answer.
    Cache cache(dir.Path());
    std::string data;
    const auto start = std::chrono::steady_clock::now();
    // b.jpg is asked for first, which makes the scan pass the good entry and run into the damage.
    EXPECT_FALSE(cache.thumb.Load(dir / "b.jpg", data));
    ASSERT_TRUE(cache.thumb.Load(dir / "a.jpg", data));
    EXPECT_EQ(data, "AAAA");
    // A rewrite keeps the valid entries before the damage.
    cache.thumb.Delete(dir / "zzz.jpg");
    ASSERT_TRUE(cache.thumb.Load(dir / "a.jpg", data));
    // A length of 1 << 30 or a count of 50 must not lead to long reads or loops; the limit covers
    // the rewrite too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  std::string notCache = valid;
  // A wrong first number means the file is no cache at all, and that raises EThumbError, unlike
  // damage further in, which is only a miss.
  SetI32(notCache, 0, 128);
  WriteAll(good.file, notCache);
  Cache cache(dir.Path());
  std::string data;
  try {
    (void)cache.thumb.Load(dir / "a.jpg", data);
    FAIL() << "no EThumbError";
  } catch (const EThumbError& e) {
    // rfind with position 0 tests for a prefix: the message must begin with the cache's path, a
    // line break and two spaces.
    EXPECT_EQ(e.Message.rfind(good.file + "\r\n  ", 0), 0u);
  }
}

TEST(Thumb, LoaderUsesTheCacheAndTheViewForgetsIt) {
  tvtest::TempDir dir;
  const std::string photo = dir / "photo.jpg";
  ASSERT_TRUE(tvtest::WriteJpeg(photo, tvtest::TexturedImage(800, 600)));
  TThumb thumb;
  thumb.PathType = iptFolder;
  TImgUtil util;
  util.SetThumbnail(&thumb);
  util.SetAutoThumb(true);
  // Zero means success. With the automatic cache on, this first load also writes the thumbnail to
  // tarvo.dat beside the photo.
  ASSERT_EQ(util.LoadThumbnail(photo, 94, 0, 94), 0);
  const QImage first = util.Bitmap();
  ASSERT_TRUE(std::filesystem::exists(dir / "tarvo.dat"));
  // The picture spoiled but its date kept: only the cache can give the thumbnail now.
  const auto stamp = std::filesystem::last_write_time(photo);
  WriteAll(photo, "not a jpeg any more");
  // Without the old date the lookup would take the entry for outdated and remove it, as
  // LoadAndDeleteTable shows. The file's size did change, and the entry must be found all the
  // same.
  std::filesystem::last_write_time(photo, stamp);
  ASSERT_EQ(util.LoadThumbnail(photo, 94, 0, 94), 0);
  EXPECT_EQ(util.Bitmap().size(), first.size());
  // The spoiled file has no width to read, so 800 can only come from the cache entry.
  EXPECT_EQ(util.PictureWidth(), 800);
  std::string jpeg;
  ASSERT_TRUE(thumb.Load(photo, jpeg));
  QImage decoded;
  int w = 0, h = 0;
  // 800 x 600 fitted to a width of 94 gives a height of 70.5, stored as 70.
  ASSERT_TRUE(DecodeJpegBytes(jpeg, jpBestQuality, 94, 70, igtNormal, decoded, w, h));
  EXPECT_EQ(QSize(w, h), QSize(94, 70));
  WriteAll(dir / "cached.jpg", jpeg);
  // A second decoder, outside the program, must accept the cached bytes. The nine characters
  // compared are the PPM header with the size.
  const std::string ppm = tvtest::Run("djpeg -ppm '" + dir / "cached.jpg" + "'", "");
  EXPECT_EQ(ppm.substr(0, 9), "P6\n94 70\n");

  // The view's refresh removes the entries of its items.
  TImgListView view;
  view.ViewImage().ImgUtil().SetAutoThumb(true);
  // The view has a TThumb of its own; iptFolder makes it use the same tarvo.dat as thumb, and it
  // must be set before the folder is opened.
  view.ViewImage().Thumb().PathType = iptFolder;
  view.OpenFolder(dir.Path());
  view.RefreshItems();
  EXPECT_FALSE(thumb.Load(photo, jpeg));
}

// The view's workers load side by side with one cache: every entry is written whole and read back as its own.
TEST(Thumb, LoadersOnSeveralThreadsShareOneCache) {
  tvtest::TempDir dir;
  constexpr int kPhotos = 24, kThreads = 6;
  std::vector<std::string> photos;
  for (int i = 0; i < kPhotos; ++i) {
    photos.push_back(dir / ("p" + std::to_string(100 + i) + ".jpg"));
    // Each photo has its own width, 400 + i, so an entry read back for the wrong photo shows up as
    // a wrong number.
    ASSERT_TRUE(tvtest::WriteJpeg(photos.back(), tvtest::TexturedImage(400 + i, 300, static_cast<unsigned>(i))));
  }
  TThumb thumb;
  thumb.PathType = iptFolder;
  // Each thread loads every photo of its share with a loader of its own; the picture widths it saw, per photo.
  const auto loadAll = [&] {
    std::vector<int> widths(kPhotos, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        TImgUtil util;
        util.SetThumbnail(&thumb);
        util.SetAutoThumb(true);
        // Thread t takes every sixth photo from t on, so thread 1 has 1, 7, 13 and 19. No two
        // threads write the same element of widths, which therefore needs no lock; thumb is what
        // they share.
        for (int i = t; i < kPhotos; i += kThreads)
          widths[static_cast<std::size_t>(i)] = util.LoadThumbnail(photos[static_cast<std::size_t>(i)], 94, 0, 94) == 0
                                                    ? util.PictureWidth()
                                                    : -1;
      });
    // The threads hold references to widths, so they must all end before it is returned.
    for (std::thread& t : threads) t.join();
    return widths;
  };
  std::vector<int> expected;
  for (int i = 0; i < kPhotos; ++i) expected.push_back(400 + i);
  // The first round decodes the photos and fills the cache from six threads at once.
  EXPECT_EQ(loadAll(), expected);
  // Spoiled with their dates kept: now only the cache can give the thumbnails.
  for (const std::string& photo : photos) {
    const auto stamp = std::filesystem::last_write_time(photo);
    WriteAll(photo, "not a jpeg any more");
    std::filesystem::last_write_time(photo, stamp);
  }
  EXPECT_EQ(loadAll(), expected);
}

TEST(ImgUtil, HtmlPageRendersItsTextOnly) {
  tvtest::TempDir dir;
  QImage red(200, 200, QImage::Format_RGB888);
  red.fill(Qt::red);
  // A real red picture, so that red in the thumbnail would prove that the page had loaded it, by
  // its file address or by its relative name.
  red.save(QString::fromStdString(dir / "red.png"));
  WriteAll(dir / "page.html",
           "<html><head><meta charset=\"shift_jis\"></head><body><h1>" + tv::Sjis(u8"見出し") +
               "</h1><img src=\"file://" + dir / "red.png" + "\"><img src=\"red.png\">"
               "<img src=\"http://192.0.2.1/x.png\"></body></html>");
  TImgUtil util;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(util.LoadThumbnail(dir / "page.html", 94, 0, 94), 0);
  // A fetch of the unroutable address would wait for the connect time-out (minutes); a busy machine's slow
  // first font lookup must not count as one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(util.Kind(), iitHtml);
  EXPECT_EQ(util.Bitmap().size(), QSize(94, 94));
  // The page is laid out on a square of 640 and scaled down to 94; the reported picture size is
  // that of the layout.
  EXPECT_EQ(QSize(util.PictureWidth(), util.PictureHeight()), QSize(640, 640));
  bool ink = false, redSeen = false;
  for (int y = 0; y < 94; ++y)
    for (int x = 0; x < 94; ++x) {
      const QColor c = util.Bitmap().pixelColor(x, y);
      // Dark in both red and green: the heading's text was drawn, and a red pixel can't pass for
      // it.
      if (c.red() < 128 && c.green() < 128) ink = true;
      if (c.red() > 200 && c.green() < 60 && c.blue() < 60) redSeen = true;
    }
  EXPECT_TRUE(ink);
  EXPECT_FALSE(redSeen);
  EXPECT_NE(util.LoadThumbnail(dir / "page.html", 0, 0, 94), 0);  // no box: the icon
}
