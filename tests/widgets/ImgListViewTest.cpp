// The image list view offscreen: filling a folder, sorting and finding, thumbnails end to end, painted cells.
#include "widgets/ImgListView.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <QApplication>
#include <QTest>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/HangGuard.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempDir.h"
#include "tests/widgets/JpegFixtures.h"

namespace {

// Writes through a temporary stream that closes at the end of the statement, so the bytes are in
// the file before the next line of a test opens it. An existing file is truncated; a failed open
// is not reported here.
void Touch(const std::string& path, const std::string& bytes = "x") { std::ofstream(path, std::ios::binary) << bytes; }

// The condition is tested before the clock, so one that already holds returns true whatever the
// timeout. It runs on the calling thread between event passes, which lets the tests read counters
// that their view handlers change while events are handled.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = tvtest::kHangGuard) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    // Without this pause the loop would spin whenever no event is pending and take processor time
    // from the thumbnail workers it waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Keeps the view's own item order, so comparing the result with a list checks the sorting as well
// as the contents.
std::vector<AnsiString> Names(const TImgListView& view) {
  std::vector<AnsiString> names;
  for (int i = 0; i < view.ItemCount(); ++i) names.push_back(view.GetItem(i)->Name);
  return names;
}

// A view configured like the attachment pane, shown offscreen.
struct PaneView {
  // The fixed size decides how many cells fit on screen. SeveralWorkersServeWhatIsOnScreen needs
  // more than 4 and fewer than 30 of its 60 pictures visible, so a change here can break its
  // preconditions.
  PaneView() {
    view.ViewImage().ImgUtil().SetPerformance(jpBestQuality);
    view.SetIconStyle(iisImage);
    view.DefaultExec().DblClick = false;
    view.resize(700, 500);
  }
  // Waits for exposure because thumbnails are asked for when cells are painted; a view that is
  // never shown would leave the waits for loaded pictures running into their timeout.
  void Show() {
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  TImgListView view;
};

}  // namespace

// Each row configures a fresh view before the folder is opened and then compares the names in
// display order, so no setting leaks from one row into the next.
TEST(ImgListView, FillsAFolderWithItsTypesAndMask) {
  tvtest::TempDir dir;
  std::filesystem::create_directory(dir / "zdir");
  std::filesystem::create_directory(dir / ".hiddendir");
  for (const char* f : {"b.txt", "A.jpg", ".hidden.txt", "c.doc", "veto.txt"}) Touch(dir / f);
  // Remembered to show at the end that opening folders, even a missing one, leaves the process's
  // working directory as it was.
  const AnsiString cwd = tv::FromSystemPath(std::filesystem::current_path().string());
  // Expected is in display order: folders first, then files, without regard to case. In the mask
  // row "*.TXT" also takes the lower-case .txt names, c.doc matches literally, A.jpg drops out and
  // both folders stay. Descending reverses the whole list, so the folders end up last.
  const struct {
    const char* Name;
    std::function<void(TImgListView&)> Setup;
    std::vector<AnsiString> Expected;
  } rows[] = {
      {"everything", [](TImgListView&) {}, {".hiddendir", "zdir", ".hidden.txt", "A.jpg", "b.txt", "c.doc", "veto.txt"}},
      {"no-hidden", [](TImgListView& v) { v.View().DispTypes().SetHidden(false); }, {"zdir", "A.jpg", "b.txt", "c.doc", "veto.txt"}},
      {"no-folders", [](TImgListView& v) { v.View().DispTypes().SetFolders(false); },
       {".hidden.txt", "A.jpg", "b.txt", "c.doc", "veto.txt"}},
      {"mask", [](TImgListView& v) { v.View().DispTypes().SetExt("*.TXT;c.doc"); },
       {".hiddendir", "zdir", ".hidden.txt", "b.txt", "c.doc", "veto.txt"}},
      {"veto", [](TImgListView& v) {
         // The handler answers through allow, item by item while the list is filled; a refused
         // item never gets an index or a model row.
         v.OnImgItemAdd = [](TCustomImgListView*, TImgListItem* item, bool& allow) { allow = item->Name != "veto.txt"; };
       }, {".hiddendir", "zdir", ".hidden.txt", "A.jpg", "b.txt", "c.doc"}},
      {"descending", [](TImgListView& v) { v.SetDescend(true); },
       {"veto.txt", "c.doc", "b.txt", "A.jpg", ".hidden.txt", "zdir", ".hiddendir"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TImgListView view;
    row.Setup(view);
    int changes = 0;
    view.OnChangeFolder = [&](TCustomImgListView*) { ++changes; };
    // Opened with a trailing slash here and without one below. Both spellings must count as the
    // same folder, or the change handler would run twice.
    view.OpenFolder(dir.Path() + "/");
    EXPECT_EQ(Names(view), row.Expected);
    EXPECT_EQ(view.model()->rowCount(), static_cast<int>(row.Expected.size()));
    // The path must be joined with a single slash although the folder was given with one at its
    // end.
    EXPECT_EQ(view.GetItem(0)->GetPath(), dir.Path() + "/" + row.Expected[0]);
    view.OpenFolder(dir.Path());  // the folder on show: no refill
    EXPECT_EQ(changes, 1);
  }
  TImgListView view;
  view.OpenFolder(dir / "missing");
  EXPECT_EQ(view.ItemCount(), 0);
  EXPECT_EQ(tv::FromSystemPath(std::filesystem::current_path().string()), cwd);
}

// A caption too long for its cell is cut; the whole name shows as the item's tooltip, in every column.
TEST(ImgListView, TheTooltipHoldsTheWholeName) {
  tvtest::TempDir dir;
  const AnsiString longName = tv::Sjis(u8"見積書_株式会社サンプル_2024年度_第3四半期_改訂版_最終.pdf");
  // The name is held in Shift-JIS by the view's strings, but the file system needs UTF-8, so the
  // path is converted just for creating the file.
  Touch(tv::SjisToUtf8(dir.Path() + "/" + longName));
  PaneView pane;
  pane.view.OpenFolder(dir.Path());
  pane.Show();
  ASSERT_EQ(pane.view.ItemCount(), 1);
  for (int column = 0; column < 4; ++column)
    EXPECT_EQ(pane.view.model()->index(0, column).data(Qt::ToolTipRole).toString(), tv::ToQ(longName));
  // Confirms the premise: the name really is wider than a grid cell, so its caption cannot fit on
  // one line there and the tooltip is needed.
  const QFontMetrics metrics(pane.view.font());
  EXPECT_GT(metrics.horizontalAdvance(tv::ToQ(longName)), pane.view.gridSize().width());
}

// The sizes 3000, 10 and 2000 make Xab.txt the largest and abc.txt the smallest. Name order
// ignores case: by byte value the capital X would come before a and m, yet Xab.txt is expected
// last.
TEST(ImgListView, SortColumnsAndFind) {
  tvtest::TempDir dir;
  Touch(dir / "Xab.txt", std::string(3000, 'x'));
  Touch(dir / "abc.txt", std::string(10, 'x'));
  Touch(dir / "m.jpg", std::string(2000, 'x'));
  TImgListView view;
  view.OpenFolder(dir.Path());
  EXPECT_EQ(Names(view), (std::vector<AnsiString>{"abc.txt", "m.jpg", "Xab.txt"}));
  view.SetSortType(istSize);
  EXPECT_EQ(Names(view), (std::vector<AnsiString>{"abc.txt", "m.jpg", "Xab.txt"}));
  view.SetDescend(true);
  EXPECT_EQ(Names(view), (std::vector<AnsiString>{"Xab.txt", "m.jpg", "abc.txt"}));

  // Clicking the sort column twice gives Descend back; another column keeps it.
  view.SetDescend(false);
  // The view is still sorted by size, which is column 1, so this click turns the direction from
  // ascending to descending and the next one turns it back.
  view.ColumnClicked(1);
  EXPECT_TRUE(view.Descend());
  view.ColumnClicked(1);
  EXPECT_FALSE(view.Descend());
  view.SetDescend(true);
  // Column 0 is the name. Moving to it changes the sort type and leaves the descending flag set
  // just before.
  view.ColumnClicked(0);
  EXPECT_EQ(view.SortType(), istName);
  EXPECT_TRUE(view.Descend());
  // With ColumnClick off a click on the header is ignored, so the sort type stays at istName
  // although column 1 was clicked.
  view.ColumnClick = false;
  view.ColumnClicked(1);
  EXPECT_EQ(view.SortType(), istName);

  // Items without a file sort first, and last when descending.
  view.SetViewMode(ivmFile);
  view.SetDescend(false);
  // The comparisons below rely on items keeping the order of these calls: index 0 is m.jpg and
  // index 1 is the item without a file.
  view.AddFile(dir / "m.jpg");
  view.AddFile("");
  view.AddFile(dir / "abc.txt");
  EXPECT_GT(view.CompareItems(view.GetItem(0), view.GetItem(1)), 0);
  view.SetDescend(true);
  EXPECT_LT(view.CompareItems(view.GetItem(0), view.GetItem(1)), 0);
  // An item must equal itself in descending order too; a comparison that merely swapped "less" and
  // "not less" would give a sort an inconsistent order.
  EXPECT_EQ(view.CompareItems(view.GetItem(0), view.GetItem(0)), 0);
  // An empty name is accepted as an item without a file, but a name whose file does not exist adds
  // nothing and gives null.
  EXPECT_EQ(view.AddFile(dir / "nothing.txt"), nullptr);

  // The items are abc.txt (0), m.jpg (1) and Xab.txt (2). From index 1, a search that may match
  // inside a name finds Xab.txt; one that matches at the start passes it by and wraps round to
  // abc.txt; with wrapping off as well, the answer is -1. Case is ignored, and the start index
  // itself is searched.
  TImgListView names;
  names.OpenFolder(dir.Path());
  EXPECT_EQ(names.GetItem(names.FindItem("ab", 0, true, true))->Name, "abc.txt");
  EXPECT_EQ(names.GetItem(names.FindItem("ab", 1, true, true))->Name, "Xab.txt");
  EXPECT_EQ(names.GetItem(names.FindItem("ab", 1, false, true))->Name, "abc.txt");
  EXPECT_EQ(names.FindItem("ab", 1, false, false), -1);
  EXPECT_EQ(names.FindItem("zz", 0, true, true), -1);
}

// Follows pictures from the request at painting to the stored thumbnail, with one file that cannot
// be decoded and one of a type that is not asked for, then repeats the work with refresh and clear
// cutting in.
TEST(ImgListView, ThumbnailsEndToEnd) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "photo.jpg", tvtest::TexturedImage(800, 600)));
  ASSERT_TRUE(tvtest::TexturedImage(120, 90).save(QString::fromStdString(dir / "pic.bmp"), "BMP"));
  Touch(dir / "broken.jpg", "not a jpeg");
  Touch(dir / "notes.zzz", "x");
  PaneView pane;
  TImgListView& view = pane.view;
  std::map<AnsiString, int> loads, loaded;
  view.OnImageLoad = [&](TCustomImgListView*, TImgListItem* item) { ++loads[item->Name]; };
  view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem* item) { ++loaded[item->Name]; };
  view.OpenFolder(dir.Path());
  pane.Show();
  // Three, not four: notes.zzz is never queued, while broken.jpg is still reported as loaded once
  // its decoding has failed.
  ASSERT_TRUE(PumpUntil([&] { return loaded.size() == 3; }));
  // The last picture can be handed over before the queue has wound down, so being idle is awaited
  // separately.
  ASSERT_TRUE(PumpUntil([&] { return !view.Queue().Busy(); }));
  EXPECT_EQ(loaded, (std::map<AnsiString, int>{{"broken.jpg", 1}, {"photo.jpg", 1}, {"pic.bmp", 1}}));
  // Indexes follow name order: broken.jpg, notes.zzz, photo.jpg, pic.bmp. The check on photo's
  // name guards these fixed positions.
  TImgListItem* broken = view.GetItem(0);
  TImgListItem* photo = view.GetItem(2);
  TImgListItem* pic = view.GetItem(3);
  ASSERT_EQ(photo->Name, "photo.jpg");
  EXPECT_TRUE(photo->Loaded);
  EXPECT_GE(photo->ThumbIndex, 0);
  // This is the width of the source picture, not of the thumbnail made from it.
  EXPECT_EQ(photo->PictureWidth, 800);
  EXPECT_GE(pic->ThumbIndex, 0);
  EXPECT_EQ(broken->GetKind(), iitNone);
  EXPECT_LT(broken->ThumbIndex, 0);
  // Painting again asks for nothing more.
  view.viewport()->repaint();
  // Setting the variable to an existing directory keeps a picture of the view for looking at; the
  // test result does not depend on it.
  if (const char* save = std::getenv("TARVO_SAVE_THUMBNAILS")) view.grab().save(QString::fromUtf8(save) + "/view.png");
  QApplication::processEvents();
  // The failed picture has no thumbnail, so the repaint could have asked for it again; a count of
  // 1 shows that the failure is remembered.
  EXPECT_EQ(loads["broken.jpg"], 1);
  EXPECT_EQ(loads.count("notes.zzz"), 0u);

  // Refresh and clear while a slow worker runs: nothing stale lands, nothing is left running.
  view.Queue().Loader = [](TImgUtil& loader, const TImgRequest& r) {
    // The delay keeps a worker inside a picture while the lines below clear and refill the list; a
    // fast decode could finish first and leave nothing to interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return loader.LoadThumbnail(r.Path, r.Width, 0, r.Height);
  };
  loaded.clear();
  view.RefreshItems();
  // repaint() paints before it returns, so the requests are already queued when Busy() is checked
  // on the next line without running the event loop.
  view.viewport()->repaint();
  EXPECT_TRUE(view.Queue().Busy());
  view.ClearItems();
  EXPECT_EQ(view.ItemCount(), 0);
  view.RefreshItems();
  view.viewport()->repaint();
  ASSERT_TRUE(PumpUntil([&] { return loaded.size() == 3 && !view.Queue().Busy(); }));
  EXPECT_EQ(view.ItemCount(), 4);
  // Worker threads end once there is nothing left to do; idle ones kept waiting would be counted
  // here.
  EXPECT_EQ(tv::LiveWorkers(), 0u);
}

// Several workers in the pane: the pictures on screen are made, each once, and handed over in the order they
// were taken; scrolled to the end, the ones shown then follow.
TEST(ImgListView, SeveralWorkersServeWhatIsOnScreen) {
  tvtest::TempDir dir;
  constexpr int kPhotos = 60;
  // Numbers from 100 to 159 all have three digits, so name order equals creation order, and the
  // loop index as seed varies the pictures.
  for (int i = 0; i < kPhotos; ++i)
    ASSERT_TRUE(tvtest::WriteJpeg(dir / ("p" + std::to_string(100 + i) + ".jpg"),
                                  tvtest::TexturedImage(320, 240, static_cast<unsigned>(i))));
  PaneView pane;
  TImgListView& view = pane.view;
  view.Queue().SetWorkers(4);
  std::vector<AnsiString> taken, handed;
  view.OnImageLoad = [&](TCustomImgListView*, TImgListItem* item) { taken.push_back(item->Name); };
  view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem* item) { handed.push_back(item->Name); };
  // A cell that is only partly visible counts as on screen, since intersects() accepts any
  // overlap. Column 0 stands for the whole item.
  const auto onScreen = [&view] {
    std::set<AnsiString> names;
    for (int i = 0; i < view.ItemCount(); ++i)
      if (view.viewport()->rect().intersects(view.visualRect(view.model()->index(i, 0))))
        names.insert(view.GetItem(i)->Name);
    return names;
  };
  view.OpenFolder(dir.Path());
  pane.Show();
  const std::set<AnsiString> top = onScreen();
  // More than four gives each of the 4 workers something to do with work left over. Fewer than
  // half of the 60 keeps the first and last screens apart, so the sums of their sizes below count
  // no picture twice.
  ASSERT_GT(top.size(), 4u);
  ASSERT_LT(top.size(), static_cast<std::size_t>(kPhotos) / 2);
  ASSERT_TRUE(PumpUntil([&] { return handed.size() == top.size() && !view.Queue().Busy(); }));
  EXPECT_EQ(std::set<AnsiString>(handed.begin(), handed.end()), top);

  view.scrollToBottom();
  const std::set<AnsiString> bottom = onScreen();
  ASSERT_TRUE(PumpUntil([&] { return handed.size() == top.size() + bottom.size() && !view.Queue().Busy(); }));
  EXPECT_EQ(std::set<AnsiString>(handed.begin() + static_cast<std::ptrdiff_t>(top.size()), handed.end()), bottom);
  // Workers may finish in any order, so equal lists show that results are held back until those
  // taken earlier have been handed over.
  EXPECT_EQ(handed, taken);
  for (int i = 0; i < view.ItemCount(); ++i) {
    TImgListItem* item = view.GetItem(i);
    // A picture that was on neither screen must have no thumbnail: scrolling past the middle does
    // not cause it to be made.
    EXPECT_EQ(item->ThumbIndex >= 0, top.count(item->Name) + bottom.count(item->Name) > 0) << item->Name;
  }
  EXPECT_EQ(tv::LiveWorkers(), 0u);
}

// Another mail's folder while the workers are inside their pictures: every one of them has ended when the view
// shows the new folder, and only the new folder's pictures are handed over.
TEST(ImgListView, ChangingFolderEndsEveryWorker) {
  tvtest::TempDir root;
  for (const char* sub : {"old", "new"}) {
    std::filesystem::create_directory(root / sub);
    for (int i = 0; i < 6; ++i)
      ASSERT_TRUE(tvtest::WriteJpeg(root / (std::string(sub) + "/" + sub + std::to_string(i) + ".jpg"),
                                    tvtest::TexturedImage(200, 150, static_cast<unsigned>(i))));
  }
  PaneView pane;
  TImgListView& view = pane.view;
  view.Queue().SetWorkers(3);
  // Atomic because the loader below runs on several worker threads while the test thread reads the
  // count.
  std::atomic<int> inside{0};
  view.Queue().Loader = [&inside](TImgUtil& loader, const TImgRequest& r) {
    if (r.Path.find("/old/") != AnsiString::npos) {
      ++inside;
      while (!loader.Stopped()) std::this_thread::yield();  // held until told to stop
    }
    return loader.LoadThumbnail(r.Path, r.Width, 0, r.Height);
  };
  std::vector<AnsiString> handed;
  view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem* item) { handed.push_back(item->Name); };
  view.OpenFolder(root / "old");
  pane.Show();
  // With 3 workers and 6 pictures, each worker is now held in one picture and three pictures still
  // wait, so the folder change meets both running and queued work.
  ASSERT_TRUE(PumpUntil([&] { return inside == 3; }));
  view.OpenFolder(root / "new");
  // Checked without handling events in between, so OpenFolder itself must stop the held workers
  // and wait for their end before it returns.
  EXPECT_EQ(tv::LiveWorkers(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return handed.size() == 6 && !view.Queue().Busy(); }));
  // rfind with position 0 can match only at the start, so this is a "starts with" test.
  for (const AnsiString& name : handed) EXPECT_EQ(name.rfind("new", 0), 0u) << name;
  // Six, not more: thumbnails from the old folder must not remain in the store beside the new
  // ones.
  EXPECT_EQ(view.ThumbStore().Count(), 6);
}

// A picture of which no thumbnail could be made is not decoded again when its mail is shown again (the pane opens
// its folder anew): the workers' loaders share the view's thumbnail cache, which remembers it.
TEST(ImgListView, APictureRefusedOnceIsNotDecodedWhenShownAgain) {
  // Takes files that start with "PIC!" and never makes a picture of them.
  class Refusing : public TSPluginEntry {
  public:
    // Holds a reference to the test's counter, which is declared before the pane and so outlives
    // the view that owns this plug-in.
    explicit Refusing(std::atomic<int>& calls) : FCalls(calls) { Extensions = "*.pic"; }
    int IsSupported(const AnsiString&, const unsigned char* head) override { return std::memcmp(head, "PIC!", 4) == 0; }
    int GetPicture(const AnsiString&, const TThumbBox&, QImage&, QSize&, const TDecodeBudget&) override {
      ++FCalls;
      return 5;
    }
    // Passes through GetPicture so that an attempt is counted whichever of the two entry points
    // the loader uses.
    int GetPreview(const AnsiString& f, const TThumbBox& box, QImage& out, QSize& size,
                   const TDecodeBudget& budget) override {
      return GetPicture(f, box, out, size, budget);
    }

  private:
    std::atomic<int>& FCalls;
  };
  tvtest::TempDir root;
  for (const char* sub : {"first", "second"}) {
    std::filesystem::create_directory(root / sub);
    Touch(root / (std::string(sub) + "/" + sub + ".pic"), "PIC!");
  }
  std::atomic<int> decodes{0};
  PaneView pane;
  TImgListView& view = pane.view;
  view.ViewImage().SPlugin().Add(std::make_unique<Refusing>(decodes));
  int handed = 0;
  view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem*) { ++handed; };
  pane.Show();
  // The third opening repeats the first folder, so its picture comes up again after another folder
  // has been on show.
  for (const char* sub : {"first", "second", "first"}) {
    SCOPED_TRACE(sub);
    const int before = handed;
    view.OpenFolder(root / sub);
    // A refused picture still reports as loaded, once per opening, even when the answer comes from
    // the cache without a decode.
    ASSERT_TRUE(PumpUntil([&] { return handed == before + 1 && !view.Queue().Busy(); }));
    EXPECT_LT(view.GetItem(0)->ThumbIndex, 0);  // its icon
  }
  // One decode for each of the two files; the third opening adds none.
  EXPECT_EQ(decodes, 2);
}

// Ten copies of one large progressive picture in one mail, taken by eight workers at once: libjpeg keeps each whole
// as DCT coefficients (two bytes a pixel, whatever the reduction), and that memory counts in the shared pool, so
// together they stay within it; the copies the pool cannot hold yet wait for their turn. A picture that one decoder
// may not hold is refused with its mark.
TEST(ImgListView, LargeProgressivePicturesKeepToTheSharedPool) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteGreyJpeg(dir / "p0.jpg", 4000, 4000, true));  // 32 MB of coefficients in 90 kB
  for (int i = 1; i < 10; ++i) std::filesystem::copy_file(dir / "p0.jpg", dir / ("p" + std::to_string(i) + ".jpg"));
  ASSERT_TRUE(tvtest::WriteGreyJpeg(dir / "wide.jpg", 6000, 4000, true));  // 48 MB
  PaneView pane;
  TImgListView& view = pane.view;
  TPictureLimits& limits = view.ViewImage().ImgUtil().Limits;
  // A copy needs 4000 x 4000 x 2 = 32 million bytes. The pool of about 75.5 million holds two (64
  // million) but not three (96 million). wide.jpg needs 48 million, above the single-decoder limit
  // of about 41.9 million, so waiting would not help it.
  constexpr std::int64_t kPool = 72LL * 1024 * 1024;  // two of them at once
  limits.SharedDecoderBytes = kPool;
  limits.MaxDecoderBytes = 40LL * 1024 * 1024;
  limits.CpuMs = 60'000;  // a loaded machine: the memory is what this measures
  view.Queue().SetWorkers(8);
  int handed = 0;
  view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem*) { ++handed; };
  // Taken after the fixtures are written, so the memory used to encode them does not count as
  // growth; a negative value skips the check below.
  const long base = tvtest::ResetPeakMemory();
  view.OpenFolder(dir.Path());
  pane.Show();
  // The ten copies and the refused wide.jpg, which is handed over as well.
  ASSERT_TRUE(PumpUntil([&] { return handed == 11 && !view.Queue().Busy(); }));
  // The bound is 72 + 40 = 112 MB, the 40 being room for whatever the process uses besides the
  // pool.
  if (tvtest::kPeakMemoryMeaningful && base >= 0) {
    // Each held alone, they took 8 x 32 MB.
    EXPECT_LT(tvtest::PeakGrowthMb(base), kPool / (1024 * 1024) + 40);
  }
  // Each decoder must give back its share, the refused one included; a leftover would shrink the
  // pool for later pictures.
  EXPECT_EQ(TDecodeBudget::HeldBytes(), 0);
  for (int i = 0; i < view.ItemCount(); ++i) {
    TImgListItem* item = view.GetItem(i);
    SCOPED_TRACE(item->Name);
    EXPECT_EQ(item->ThumbIndex >= 0, item->Name != "wide.jpg");
    EXPECT_EQ(item->PictureWidth, item->Name == "wide.jpg" ? 32 : 4000);  // the refused one shows its icon
  }
  TViewImage& image = view.ViewImage();
  // Both lookups use the same size and type, so the file alone makes the difference: waiting for
  // the pool must not leave a copy marked as refused.
  EXPECT_TRUE(image.Thumb().Refused(dir / "wide.jpg", image.ImageWidth(), image.ImageHeight(), image.ImgUtil().GetType()));
  EXPECT_FALSE(image.Thumb().Refused(dir / "p0.jpg", image.ImageWidth(), image.ImageHeight(), image.ImgUtil().GetType()));
}

// Checks single pixels of the stored thumbnail and then of the painted view. The source pictures
// are plain red, so green or blue must come from the small icon or a frame.
TEST(ImgListView, PaintedCellsFramesAndSmallIconMark) {
  tvtest::TempDir dir;
  QImage red(400, 400, QImage::Format_RGB888);
  red.fill(Qt::red);
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "a.jpg", red));
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "b.jpg", red));
  for (TIconPosition pos : {iipLeftTop, iipRightBottom}) {
    SCOPED_TRACE(pos);
    PaneView pane;
    TImgListView& view = pane.view;
    view.ViewImage().SmallIcon().SetIconPos(pos);
    // Colours are given with blue in the high byte and red in the low one, so 0xFF0000 is blue
    // here, unlike Qt's own RGB order.
    view.ViewImage().SelectFrame().SetColor(0x00FF00);  // green
    view.ViewImage().Frame().SetColor(0xFF0000);        // blue
    view.HideSelection = false;
    EXPECT_EQ(view.iconSize(), QSize(view.CellWidth() - 16, view.CellHeight() - 4));
    // A 94-pixel thumbnail with 3 pixels on each side makes a cell of 100; the grid step is then
    // 115 wide.
    EXPECT_EQ(view.CellWidth(), 94 + 2 * 3);
    EXPECT_EQ(view.gridSize(), QSize(15 + view.CellWidth(), 32 + view.CellHeight()));
    int done = 0;
    view.OnImageLoaded = [&](TCustomImgListView*, TImgListItem*) { ++done; };
    view.OpenFolder(dir.Path());
    pane.Show();
    ASSERT_TRUE(PumpUntil([&] { return done == 2; }));
    QImage cell;
    view.ThumbStore().GetBitmap(view.GetItem(0)->ThumbIndex, cell);
    ASSERT_EQ(cell.size(), QSize(94, 94));
    // Looks for a clearly green or blue pixel in a 16 x 16 block. The threshold of 60 leaves room
    // for the small colour errors of JPEG in the red.
    auto marked = [&](int x0, int y0) {
      for (int y = y0; y < y0 + 16; ++y)
        for (int x = x0; x < x0 + 16; ++x)
          if (qGreen(cell.pixel(x, y)) > 60 || qBlue(cell.pixel(x, y)) > 60) return true;
      return false;
    };
    // Gives 76, so the block covers pixels 76 to 91 and stops two short of the edge at 93.
    const int far = 94 - 2 - 16;
    EXPECT_EQ(marked(0, 0), pos == iipLeftTop);
    EXPECT_EQ(marked(far, far), pos == iipRightBottom);
    EXPECT_FALSE(marked(40, 40));

    view.SetItemIndex(0);
    view.viewport()->repaint();
    const QImage shot = view.viewport()->grab().toImage();
    // The painted cell is narrower than the item's rectangle: it is centred across it and starts
    // at its top, so pixel offsets must be counted from here.
    auto cellAt = [&](int row) {
      const QRect r = view.visualRect(view.model()->index(row, 0));
      return QRect(r.left() + (r.width() - view.CellWidth()) / 2, r.top(), view.CellWidth(), view.CellHeight());
    };
    const QRect selected = cellAt(0), plain = cellAt(1);
    // The selection frame covers offset 2 but not offset 3, where the thumbnail begins.
    EXPECT_EQ(shot.pixelColor(selected.left() + 2, selected.top() + 2), QColor(Qt::green));
    // QRect::bottom() is the last row inside the rectangle, so this is the second row from the
    // bottom.
    EXPECT_EQ(shot.pixelColor(selected.center().x(), selected.bottom() - 1), QColor(Qt::green));
    EXPECT_NE(shot.pixelColor(selected.left() + 3, selected.top() + 3), QColor(Qt::green));
    // The frame of an unselected cell does not reach the outer corner; it shows at offset 2, right
    // against the picture.
    EXPECT_NE(shot.pixelColor(plain.left(), plain.top()), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(plain.left() + 2, plain.top() + 2), QColor(Qt::blue));
    EXPECT_GT(shot.pixelColor(plain.center()).red(), 200);
    EXPECT_LT(shot.pixelColor(plain.center()).green(), 60);
  }
}

// Checks the four column captions, the size text and its alignment, then the popup menu over both
// the report and the icon display.
TEST(ImgListView, ReportColumnsAndRightClick) {
  tvtest::TempDir dir;
  Touch(dir / "a.txt", std::string(5000, 'x'));
  TImgListView view;
  view.OpenFolder(dir.Path());
  const char8_t* captions[] = {u8"名前", u8"サイズ", u8"ファイルの種類", u8"更新日時"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(view.model()->headerData(c, Qt::Horizontal), tv::Q8(captions[c]));
  // 5000 bytes are about 4.88 times 1024 and show as a whole 5KB.
  EXPECT_EQ(view.model()->index(0, 1).data().toString(), "5KB");
  // The mask drops a vertical flag that may be combined with the horizontal one in the same value.
  EXPECT_EQ(view.model()->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight,
            Qt::AlignRight);
  view.SetViewStyle(vsReport);
  view.resize(500, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_TRUE(view.ReportView()->isVisible());
  EXPECT_EQ(view.ReportView()->header()->sectionSize(2), 138);

  QMenu menu;
  view.SetPopupMenu(&menu);
  for (QWidget* target : {static_cast<QWidget*>(view.ReportView()->viewport()), view.viewport()}) {
    // The report view is tested first, while it is showing; the view's own viewport gets its click
    // after the switch back to icons.
    if (target == view.viewport()) view.SetViewStyle(vsIcon);
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &click);
    // sendEvent returns after the handler has run, so the menu has to be opened without blocking;
    // a handler waiting for a choice would never reach this line.
    EXPECT_TRUE(menu.isVisible());
    menu.close();
  }
}

// Activation is emitted directly as a signal, so no mouse or double-click timing is involved.
TEST(ImgListView, ActivationDeletionAndColour) {
  tvtest::TempDir dir;
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Touch(dir / f);
  TImgListView view;
  view.OpenFolder(dir.Path());
  int dblClicks = 0;
  view.OnDblClick = [&](TCustomImgListView*) { ++dblClicks; };
  view.DefaultExec().DblClick = false;
  emit view.activated(view.model()->index(1, 0));
  EXPECT_EQ(dblClicks, 1);

  // Removes the item from the list and the model but not the file: reading the folder again below
  // brings back all three.
  view.DeleteItem(1);
  EXPECT_EQ(Names(view), (std::vector<AnsiString>{"a.txt", "c.txt"}));
  EXPECT_EQ(view.model()->rowCount(), 2);
  // An index past the end is ignored.
  view.DeleteItem(5);
  EXPECT_EQ(view.ItemCount(), 2);

  view.SetColor(0x00FFFF);  // yellow: the stores take it and the folder is read again
  EXPECT_EQ(view.ThumbStore().BkColor, 0x00FFFF);
  EXPECT_EQ(view.ItemCount(), 3);
  view.DeleteAllItems();
  EXPECT_EQ(view.ItemCount(), 0);
  EXPECT_EQ(view.model()->rowCount(), 0);
}
