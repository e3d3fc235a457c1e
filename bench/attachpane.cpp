// The attachment pane on a folder of 500 photos and 20 bitmaps, and on one of 100 PNG screenshots: time to the
// first painted frame and to the last thumbnail, against decoding the same files in one plain loop (the photos
// at 1/8, the PNG files whole: their reader has no reduced decode). And the peak memory of the pane on a mail of
// ten large progressive pictures, which libjpeg keeps whole as coefficients whatever the reduction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QImageReader>
#include <QPaintEvent>

#include "platform/core/Files.h"
#include "tests/support/PeakMemory.h"
#include "tests/widgets/JpegFixtures.h"
#include "widgets/ImgListView.h"

namespace {

constexpr int kPhotos = 500;
constexpr int kBitmaps = 20;

struct Folder {
  Folder() {
    path = (std::filesystem::temp_directory_path() / "tarvo-bench-attachpane").string();
    const std::string sourceDir = path + "-src";
    std::filesystem::create_directories(path);
    std::filesystem::create_directories(sourceDir);
    // Ten distinct textured photos, each written through libjpeg at quality 90, copied to 500 names.
    std::vector<std::string> sources;
    for (int s = 0; s < 10; ++s) {
      const std::string src = sourceDir + "/src" + std::to_string(s) + ".jpg";
      if (!std::filesystem::exists(src)) tvtest::WriteJpeg(src, tvtest::TexturedImage(2000, 1500, 11 + s), 90);
      sources.push_back(src);
    }
    for (int i = 0; i < kPhotos; ++i) {
      const std::string name = path + "/photo" + std::to_string(1000 + i) + ".jpg";
      if (!std::filesystem::exists(name)) std::filesystem::copy_file(sources[i % 10], name);
      files.push_back(name);
    }
    for (int i = 0; i < kBitmaps; ++i) {
      const std::string name = path + "/bitmap" + std::to_string(100 + i) + ".bmp";
      if (!std::filesystem::exists(name)) tvtest::TexturedImage(400, 300, 50 + i).save(QString::fromStdString(name), "BMP");
      files.push_back(name);
    }
  }
  std::string path;
  std::vector<std::string> files;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

constexpr int kLargeCopies = 10;
constexpr int kLargeSide = 11000;

// Ten copies of one 11000 x 11000 progressive picture (under 1 MB, 242 MB of coefficients).
struct LargeFolder {
  LargeFolder() {
    path = (std::filesystem::temp_directory_path() / "tarvo-bench-attachpane-large").string();
    std::filesystem::create_directories(path);
    const std::string first = path + "/large0.jpg";
    if (!std::filesystem::exists(first)) tvtest::WriteGreyJpeg(first, kLargeSide, kLargeSide, true);
    for (int i = 1; i < kLargeCopies; ++i) {
      const std::string name = path + "/large" + std::to_string(i) + ".jpg";
      if (!std::filesystem::exists(name)) std::filesystem::copy_file(first, name);
    }
  }
  std::string path;
};

LargeFolder& TheLargeFolder() {
  static LargeFolder folder;
  return folder;
}

constexpr int kScreenshots = 100;

// A screenshot-like picture: flat panels, lines of "text" and a gradient bar; compresses as real ones do.
QImage ScreenshotImage(int w, int h, unsigned seed) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(240, 240, 240));
  std::uint32_t state = seed * 2654435761u + 7;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int y = 40; y + 14 < h; y += 18)
    for (int x = 20; x < w - 40;) {
      const int word = 12 + static_cast<int>(next() >> 27) * 3;
      for (int yy = y; yy < y + 10; ++yy)
        for (int xx = x; xx < std::min(x + word, w); ++xx)
          if (((xx ^ yy) & 3) != 0) image.setPixelColor(xx, yy, QColor(40, 40, 60));
      x += word + 8;
    }
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < 30; ++y) image.setPixelColor(x, y, QColor(60, 90, 160 + x * 90 / w));
  return image;
}

struct PngFolder {
  PngFolder() {
    path = (std::filesystem::temp_directory_path() / "tarvo-bench-attachpane-png").string();
    std::filesystem::create_directories(path);
    for (int i = 0; i < kScreenshots; ++i) {
      const std::string name = path + "/screen" + std::to_string(1000 + i) + ".png";
      if (!std::filesystem::exists(name)) ScreenshotImage(1280, 800, 3 + i).save(QString::fromStdString(name), "PNG");
      files.push_back(name);
    }
  }
  std::string path;
  std::vector<std::string> files;
};

PngFolder& ThePngFolder() {
  static PngFolder folder;
  return folder;
}


// Counts the viewport's paints.
class PaintCounter : public QObject {
public:
  int Paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

void ConfigureAsPane(TImgListView& view) {
  view.ViewImage().ImgUtil().SetPerformance(jpBestQuality);
  view.ViewImage().ImgUtil().SetGetType(igtPreview);
  view.ViewImage().DispImage = TDispImage{iitPlugin, iitBmp, iitJpeg};
  view.SetIconStyle(iisImage);
  view.DefaultExec().DblClick = false;
  // Big enough that every cell is on screen, so every picture is asked for at the first paint.
  view.resize(26 * view.gridSize().width() + 40, 21 * view.gridSize().height());
}

// Opens the folder in a pane-like view and waits for every thumbnail.
void RunPane(benchmark::State& state, const std::string& folder, int expected) {
  const long rssBefore = tvtest::ResetPeakMemory();  // the peak from here on is this row's
  double firstPaintMs = 0, allMs = 0;
  std::int64_t storeBytes = 0;
  int withoutThumbnail = 0;
  for (auto _ : state) {
    TImgListView view;
    ConfigureAsPane(view);
    int loaded = 0;
    view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem*) { ++loaded; };
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    view.show();
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    view.OpenFolder(tv::FromSystemPath(folder));
    view.viewport()->repaint();  // the first frame: every cell framed, no picture yet
    const auto painted = std::chrono::steady_clock::now();
    while (loaded < expected) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      if (loaded < expected) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto end = std::chrono::steady_clock::now();
    firstPaintMs = std::chrono::duration<double, std::milli>(painted - start).count();
    allMs = std::chrono::duration<double, std::milli>(end - start).count();
    storeBytes = view.ThumbStore().Bytes() + view.IconStore().Bytes();
    withoutThumbnail = 0;
    for (int i = 0; i < view.ItemCount(); ++i) withoutThumbnail += view.GetItem(i)->ThumbIndex < 0 ? 1 : 0;
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["first_paint_ms"] = firstPaintMs;
  state.counters["all_thumbnails_ms"] = allMs;
  state.counters["store_bytes"] = static_cast<double>(storeBytes);
  state.counters["without_thumbnail"] = withoutThumbnail;  // failed pictures: a fast run that made none is no win
  state.counters["vmhwm_growth_kb"] = static_cast<double>(tvtest::ProcStatusKb("VmHWM") - rssBefore);
  state.counters["vmhwm_kb"] = static_cast<double>(tvtest::ProcStatusKb("VmHWM"));  // the peak of this row
  state.counters["workers"] = DefaultWorkerCount();
  state.SetItemsProcessed(state.iterations() * expected);
}

void BM_AttachPane500_Ours(benchmark::State& state) { RunPane(state, TheFolder().path, kPhotos + kBitmaps); }

void BM_AttachPanePng100_Ours(benchmark::State& state) { RunPane(state, ThePngFolder().path, kScreenshots); }

void BM_AttachPaneLargeProgressive10_Ours(benchmark::State& state) {
  RunPane(state, TheLargeFolder().path, kLargeCopies);
}

void BM_Decode500_Floor(benchmark::State& state) {
  Folder& folder = TheFolder();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : folder.files) {
      QImage image;
      if (f.size() > 4 && f.compare(f.size() - 4, 4, ".jpg") == 0) {
        int w = 0, h = 0;
        benchmark::DoNotOptimize(DecodeJpeg(tv::FromSystemPath(f), jpBestQuality, 94, 94, igtPreview, image, w, h));
      } else {
        QImageReader reader(QString::fromStdString(f), "bmp");
        benchmark::DoNotOptimize(reader.read(&image));
      }
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * (kPhotos + kBitmaps));
}

void BM_DecodePng100_Floor(benchmark::State& state) {
  PngFolder& folder = ThePngFolder();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& f : folder.files) {
      QImage image;
      QImageReader reader(QString::fromStdString(f), "png");
      benchmark::DoNotOptimize(reader.read(&image));
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kScreenshots);
}

}  // namespace

BENCHMARK(BM_AttachPane500_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode500_Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AttachPanePng100_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodePng100_Floor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AttachPaneLargeProgressive10_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  TheFolder();
  ThePngFolder();
  TheLargeFolder();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
