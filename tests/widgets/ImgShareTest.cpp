// The view's plumbing against a fake view: settings and size helpers, items on paths, the request queue and
// its tickets.
#include "widgets/ImgListItems.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QCoreApplication>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Threads.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TempDir.h"
#include "tests/widgets/JpegFixtures.h"

namespace {

// The small part of a view that items and queue need, with the result handling of the real one.
class FakeView : public QObject, public TImgViewHost {
public:
  // Items is built before Queue, so it cannot hold the queue itself. This hook gives it a way to
  // stop the workers, and the lambda looks Queue up when it is called, by which time both exist.
  FakeView() {
    Thumbs.SetCellWidth(94);
    Thumbs.SetCellHeight(94);
    Items.StopWorkers = [this] { Queue.Clear(); };
  }
  // Stops the workers while the members and the overrides of this class are still whole. Once the
  // body ends, Queue is destroyed first, then Items and the stores.
  ~FakeView() override { Queue.Clear(); }

  TViewImage& HostViewImage() override { return VI; }
  TViewMode HostViewMode() const override { return Mode; }
  const AnsiString& HostFolder() const override { return Folder; }
  std::vector<int> HostSelection() const override { return Selection; }
  TImgList& ThumbStore() override { return Thumbs; }
  TImgList& IconStore() override { return Icons; }
  std::map<QString, int>& IconCache() override { return Cache; }
  void RedrawItem(int) override { ++Redraws; }
  // Folder fills and opened paths go into one list, so a caller can check the paths and their
  // order but not which of the two calls brought them.
  void HostFillFromFolder(const AnsiString& path) override { Opened.push_back(path); }
  void HostOpenPath(const AnsiString& path) override { Opened.push_back(path); }
  // Keeps the ID and not the pointer, because an item may be gone by the time the list is
  // compared.
  void FireImageLoad(TImgListItem* item) override { LoadRequests.push_back(item->ID()); }
  void SetControlCount(int count) override { Count = count; }
  int ControlCount() const override { return Count; }
  bool HostHasWindow() const override { return true; }

  // Lists the folder afresh: the old items go first, then one item is made per directory entry.
  // Tests address items by position, so they rely on ListDirectory returning names in sorted
  // order.
  void Fill(const AnsiString& folder) {
    Folder = folder;
    Items.Clear();
    for (const AnsiString& name : tv::ListDirectory(folder)) Items.NewItem(name, tv::DirectoryExists(folder + "/" + name));
    Count = Items.Count();
  }

  // Runs on the thread that delivers events, so Results, Dropped and the items need no lock. The
  // queue first judges the event, then its finished results are stored, and then it may start more
  // work.
  bool event(QEvent* e) override {
    if (e->type() != TImgLoadedEvent::kType) return QObject::event(e);
    // A refused event belongs to requests that a Clear has thrown away. It still counts as
    // handled, and nothing is taken from the queue on its account.
    if (!Queue.Accept(static_cast<TImgLoadedEvent&>(*e))) {
      ++Dropped;
      return true;
    }
    TImgResult result;
    // One event does not mean one result. While an earlier request is unfinished the loop takes
    // nothing, and when that one arrives the loop also takes those that waited behind it. A result
    // whose item no longer exists stores nothing and is not recorded.
    while (Queue.TakeResult(result))
      if (TImgListItem* item = Items.StoreResult(result)) Results.emplace_back(item->ID(), result.Result);
    // Called after the results are stored, so that requests still waiting can be started.
    Queue.Run();
    return true;
  }

  // Handles the posted results until done() holds.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = tvtest::kHangGuard) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // Delivers the events posted to this view on the calling thread, so no event loop is needed.
      // Outside this call nothing is handled, which lets a test leave a posted result lying on
      // purpose.
      QCoreApplication::sendPostedEvents(this);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The time ran out before done() held. Callers assert on the return value, so a stuck worker
    // fails the test and does not hang it.
    return false;
  }
  bool WaitIdle() {
    return WaitFor([this] { return !Queue.Busy(); });
  }

  TViewImage VI;
  TViewMode Mode = ivmFolder;
  AnsiString Folder;
  std::vector<int> Selection;
  TImgList Thumbs, Icons;
  std::map<QString, int> Cache;
  int Count = 0, Redraws = 0, Dropped = 0;
  std::vector<AnsiString> Opened;
  std::vector<int> LoadRequests;
  // Item ID and result code, in the order in which the results were stored.
  std::vector<std::pair<int, int>> Results;
  // The order of these two matters: Queue takes the address of Items, so Items must be built
  // before it and outlive it.
  TImgListItems Items{this};
  TFileImage Queue{this, this, &Items};
};

void WriteBytes(const std::string& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

}  // namespace

// The rows pin down the rules: case is ignored, a path is judged by its last part, a mask without
// a star must equal the name, and an empty list shows everything. A star inside a mask, as in
// a*.txt, matches neither a1.txt nor a.txt, and *.jpg needs the dot, so plain "jpg" fails.
TEST(ImgShare, MaskTable) {
  const struct {
    const char* Ext;
    const char* Name;
    bool Shown;
  } rows[] = {
      {"*.TXT;readme", "a.txt", true}, {"*.TXT;readme", "/dir/README", true}, {"*.TXT;readme", "b.doc", false},
      {"", "b.doc", true},             {"*.*", "anything", true},            {"a*.txt", "a1.txt", false},
      {"a*.txt", "a.txt", false},      {"*.jpg", "x.JPG", true},             {"*.jpg", "jpg", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.Ext) + " " + row.Name);
    TDispTypes types;
    types.SetExt(row.Ext);
    EXPECT_EQ(types.Matches(row.Name), row.Shown);
  }
}

TEST(ImgShare, SizeHelpersBevelsAndChanges) {
  TViewImage vi;
  int changes = 0;
  vi.OnChange = [&](void*) { ++changes; };
  EXPECT_EQ(vi.GetFrameWidth(), 3);
  EXPECT_EQ(vi.GetFrameInset(), 2);
  EXPECT_EQ(vi.GetSelectFrameInset(), 0);
  EXPECT_EQ(vi.GetCellMargin(), 3);
  vi.SetBorderStyle(ibsSingle);
  vi.SetBevelOuter(bvRaised);
  vi.SetBevelWidth(2);
  EXPECT_EQ(vi.GetOuterBevelOffset(), 7);
  EXPECT_EQ(vi.GetCellMargin(), 6);
  vi.SetBevelInner(bvLowered);
  EXPECT_EQ(vi.GetImageOffset(), 9);
  // One event for each setter so far: border style, outer bevel, bevel width and inner bevel. The
  // getters in between fire none.
  EXPECT_EQ(changes, 4);
  vi.SetBevelWidth(2);  // unchanged: no event
  vi.Frame().SetWidth(5);
  vi.ImgUtil().SetBKColor(0x123456);
  vi.BlankSpace().SetLeft(3);
  // The frame, the loader and the blank space pass their changes on to the same OnChange: 4 + 3 =
  // 7, with nothing added for the repeated bevel width.
  EXPECT_EQ(changes, 7);
  EXPECT_EQ(vi.GetSelectFrameInset(), 2);

  TColor tl = 0, br = 0;
  // True gives the sunken look, with the shadow at the top left and the highlight at the bottom
  // right. False swaps them.
  GetBevelColors(true, tl, br);
  EXPECT_EQ(tl, clBtnShadow);
  EXPECT_EQ(br, clBtnHighlight);
  GetBevelColors(false, tl, br);
  EXPECT_EQ(tl, clBtnHighlight);

  TSmallIcon a, b;
  b.SetIconPos(iipLeftTop);
  b.SetSpace(9);
  a.Assign(b);
  EXPECT_EQ(a.IconPos(), iipLeftTop);
  // Assign takes over the position but not the spacing: b was set to 9, and a still reports 2.
  EXPECT_EQ(a.Space(), 2);

  // The view has two separate events: a change of which files are shown fires OnChange1, while
  // spacing and captions fire OnChange2. Hence one call of the first and two of the second.
  TView view;
  int listed = 0, laidOut = 0;
  view.OnChange1 = [&](void*) { ++listed; };
  view.OnChange2 = [&](void*) { ++laidOut; };
  view.DispTypes().SetHidden(false);
  view.IconSpacing().SetX(20);
  view.SetShowCaptions(false);
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(laidOut, 2);
}

// The expected texts follow size / 1024 + 1 in whole numbers: 1023 gives 0 + 1 = 1KB, 1024 gives 1
// + 1 = 2KB, 5000 gives 4 + 1 = 5KB. The 5 GB row needs sizes of more than 32 bits: 5242880 + 1.
TEST(ShellItems, TextsOfFilesInAFolder) {
  tvtest::TempDir dir;
  const struct {
    const char* Name;
    std::int64_t Size;
    const char* Text;
  } rows[] = {{"s0", 0, "1KB"},         {"s1023", 1023, "1KB"},      {"s1024", 1024, "2KB"},
              {"s5000", 5000, "5KB"},   {"s1m", 1048576, "1025KB"}, {"sparse5g", 5LL << 30, "5242881KB"}};
  for (const auto& row : rows) {
    WriteBytes(dir / row.Name, 0);
    // Growing an empty file sets its length without writing data, so on a file system with sparse
    // files the 5 GB row takes next to no space.
    std::filesystem::resize_file(dir / row.Name, static_cast<std::uintmax_t>(row.Size));
  }
  // In Shift_JIS the second byte of the first character is 0x5C, the backslash. Code that treats
  // that byte as a separator would split this name.
  const AnsiString soft = tv::Sjis(u8"ソフト.txt");
  WriteBytes(tv::SjisToUtf8(dir.Path() + "/" + soft), 3);
  FakeView view;
  view.Fill(dir.Path());
  ASSERT_EQ(view.Items.Count(), 7);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const int index = [&] {
      for (int i = 0; i < view.Items.Count(); ++i)
        if (view.Items.GetItem(i)->Name == row.Name) return i;
      // A missing name gives -1, which the assertion below stops before it is used as an index.
      return -1;
    }();
    ASSERT_GE(index, 0);
    TImgListItem* item = view.Items.GetItem(index);
    EXPECT_EQ(item->GetSizeText(), row.Text);
    EXPECT_EQ(item->GetPath(), dir.Path() + "/" + row.Name);
    EXPECT_EQ(item->GetDateText().size(), 16u);
  }
  // The name starts with a byte above 0x7F, so it sorts after the six names that begin with s.
  TImgListItem* so = view.Items.GetItem(6);
  EXPECT_EQ(so->GetDisplayName(), soft);
  EXPECT_EQ(so->GetPath(), dir.Path() + "/" + soft);
  EXPECT_EQ(so->GetKind(), iitTxt);
  EXPECT_FALSE(so->GetTypeName().empty());
  EXPECT_EQ(view.Items.GetItem(-1), nullptr);
  EXPECT_EQ(view.Items.GetItem(7), nullptr);

  // The date text keeps its first value across a reset.
  const AnsiString date = so->GetDateText();
  // Moves the file's time back by 400 days, more than a year, so a date read again from the disk
  // would give a different text.
  std::filesystem::last_write_time(tv::SjisToUtf8(so->GetPath()),
                                   std::filesystem::last_write_time(tv::SjisToUtf8(so->GetPath())) -
                                       std::chrono::hours(24 * 400));
  so->ResetCache();
  EXPECT_EQ(so->GetSizeText(), "1KB");
  EXPECT_EQ(so->GetDateText(), date);

  // Ids stay unique after a clear.
  const int lastID = view.Items.GetItem(6)->ID();
  // Lists the same folder again, so the same names come back as new items.
  view.Fill(dir.Path());
  EXPECT_EQ(view.Items.IndexOfID(lastID), -1);
  // Numbering goes on from the last ID and does not restart, so a late result for an old item
  // cannot be taken for one of the new items.
  EXPECT_GT(view.Items.GetItem(0)->ID(), lastID);
}

TEST(ShellItems, RenameNeverReplaces) {
  tvtest::TempDir dir;
  std::ofstream(dir / "a.txt") << "A";
  std::ofstream(dir / "b.txt") << "B";
  FakeView view;
  view.Fill(dir.Path());
  TImgListItem* a = view.Items.GetItem(0);
  // Refused names: one that exists already, one with a separator, the two directory entries and an
  // empty one.
  for (const char* bad : {"b.txt", "x/y", ".", "..", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(a->Rename(bad));
  }
  // The length of 4 keeps the zero byte inside the name. Without it the string would end there and
  // be the ordinary name "n".
  EXPECT_FALSE(a->Rename(AnsiString("n\0ul", 4)));
  // A file that is gone reads as an empty string here, so both a lost and an overwritten file fail
  // the comparison.
  EXPECT_EQ(tv::ReadFileBytes(dir.Path() + "/a.txt").value_or(""), "A");
  EXPECT_EQ(tv::ReadFileBytes(dir.Path() + "/b.txt").value_or(""), "B");
  const AnsiString soft = tv::Sjis(u8"ソ.txt");
  ASSERT_TRUE(a->Rename(soft));
  // The item carries its new path at once, without the folder being listed again.
  EXPECT_EQ(a->GetPath(), dir.Path() + "/" + soft);
  EXPECT_EQ(a->GetDisplayName(), soft);
  EXPECT_TRUE(tv::FileExists(dir.Path() + "/" + soft));
}

TEST(ShellItems, SymbolicLinksAndFolders) {
  tvtest::TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::ofstream(dir / "file.txt") << "x";
  std::filesystem::create_directory_symlink(dir / "sub", dir / "to-sub");
  std::filesystem::create_symlink(dir / "file.txt", dir / "to-file");
  FakeView view;
  view.Fill(dir.Path());
  ASSERT_EQ(view.Items.Count(), 4);  // file.txt sub to-file to-sub
  TImgListItem* sub = view.Items.GetItem(1);
  TImgListItem* toFile = view.Items.GetItem(2);
  TImgListItem* toSub = view.Items.GetItem(3);
  EXPECT_TRUE(sub->IsFolder);
  EXPECT_EQ(sub->GetKind(), iitDir);
  EXPECT_TRUE(toSub->HasAttributes(saLink));
  EXPECT_FALSE(sub->HasAttributes(saLink));
  EXPECT_TRUE(sub->HasAttributes(saFolder));
  sub->Open();
  // Set by hand so that Open has to go by the link: the view is then given the folder the link
  // points to, not the link's own path.
  toSub->IsFolder = false;
  toSub->OverlayIndex = 1;
  toSub->Open();
  ASSERT_EQ(view.Opened.size(), 2u);
  EXPECT_EQ(view.Opened[0], dir.Path() + "/sub");
  // The canonical path is compared because the temporary folder may itself lie behind a link.
  EXPECT_EQ(view.Opened[1], tv::FromSystemPath(std::filesystem::canonical(dir / "sub").string()));
  // Starts as true so that the false expected below must have been written by ResolveLink.
  bool isFolder = true;
  AnsiString target;
  EXPECT_TRUE(TShellItem::ResolveLink(toFile->GetPath(), isFolder, target));
  EXPECT_FALSE(isFolder);
  EXPECT_EQ(target, tv::FromSystemPath(std::filesystem::canonical(dir / "file.txt").string()));
  EXPECT_TRUE(view.Items.FolderHasAttributes(saFolder));
}

TEST(ImgListItems, SelectionAndIconCells) {
  tvtest::TempDir dir;
  for (const char* name : {"a.txt", "b.txt", "c.zzz"}) std::ofstream(dir / name) << "x";
  FakeView view;
  view.Icons.SetCellWidth(32);
  view.Icons.SetCellHeight(32);
  view.Fill(dir.Path());
  EXPECT_TRUE(view.Items.SelectionPaths().empty());
  // With nothing selected the answer is false, although no item lacks the attribute.
  EXPECT_FALSE(view.Items.SelectionHasAttributes(saCanCopy));
  view.Selection = {2, 0};
  // The paths follow the order of the selection, 2 then 0, not the order of the list.
  EXPECT_EQ(view.Items.SelectionPaths(), (std::vector<AnsiString>{dir.Path() + "/c.zzz", dir.Path() + "/a.txt"}));
  EXPECT_TRUE(view.Items.SelectionHasAttributes(saCanCopy));

  // Folder mode: one cell per icon key.
  int x = 0, y = 0;
  ASSERT_NE(view.Items.GetItem(0)->IconBitmap(x, y), nullptr);
  ASSERT_NE(view.Items.GetItem(1)->IconBitmap(x, y), nullptr);
  // Both files end in .txt and so share one icon cell, which is why the store holds a single cell
  // for two items.
  EXPECT_EQ(view.Items.GetItem(0)->IconIndex, view.Items.GetItem(1)->IconIndex);
  EXPECT_EQ(view.Icons.Count(), 1);
  EXPECT_EQ(view.Items.GetItem(0)->PictureWidth, 32);

  // File mode: each item keeps one bitmap of its own; painting again makes none.
  view.Mode = ivmFile;
  TImgListItem* item = view.Items.GetItem(2);
  // Fill passes only the name, so the folder is set here by hand. The reset then drops what was
  // cached before the mode changed.
  item->ParentDir = dir.Path();
  item->ResetCache();
  const QImage* first = item->IconBitmap(x, y);
  // Comparing addresses shows that the same bitmap is handed out again, not merely an equal one.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(item->IconBitmap(x, y), first);
  EXPECT_EQ(view.Icons.Count(), 1);

  // A wrong count is set on purpose. HintCheck brings it back to the three items there are.
  view.Count = 10;
  view.Items.HintCheck();
  EXPECT_EQ(view.Count, 3);
}

namespace {

// Records the order in which requests are taken; every request is void, so nothing runs.
class OrderQueue : public TImgThreads {
public:
  OrderQueue() : TImgThreads(nullptr) {}
  std::vector<int> Taken;

protected:
  // The request is popped even though it is void, so a single Run works its way through the whole
  // queue and Taken shows the complete order.
  std::optional<TImgRequest> TakeNext() override {
    Taken.push_back(PopRequest());
    return std::nullopt;
  }
};

}  // namespace

// Priority requests are taken newest first and before the others, which are taken oldest first.
// Adding a waiting ID again moves it and does not double it: 5, 7 and 5 again with priority, plus
// a plain 3, give 5, 7, 3.
TEST(ImgThreads, RequestOrder) {
  const struct {
    const char* Name;
    std::vector<std::pair<int, bool>> Adds;
    std::vector<int> Order;
  } rows[] = {
      {"priority-stack-then-queue", {{5, true}, {7, true}, {3, false}}, {7, 5, 3}},
      {"again-before-it-ran", {{5, true}, {7, true}, {3, false}, {5, true}}, {5, 7, 3}},
      {"look-ahead-in-item-order", {{1, false}, {2, false}, {3, false}}, {1, 2, 3}},
      {"paint-before-look-ahead", {{1, false}, {2, false}, {9, true}}, {9, 1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    OrderQueue queue;
    for (auto [id, priority] : row.Adds) queue.Add(id, priority);
    queue.Run();
    EXPECT_EQ(queue.Taken, row.Order);
    EXPECT_FALSE(queue.Busy());
  }
}

TEST(FileImage, ThumbnailsOfEachItemVoidIdsSkipped) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "a.jpg", tvtest::TexturedImage(400, 300)));
  std::ofstream(dir / "b.zzz") << "x";
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "c.jpg", tvtest::TexturedImage(100, 100)));
  FakeView view;
  view.Fill(dir.Path());
  // Being a priority request it is taken first, so it also shows that a void ID does not hold up
  // those behind it.
  view.Queue.Add(12345, true);  // no such item: skipped
  for (int i = 0; i < 3; ++i) view.Queue.Add(view.Items.GetItem(i)->ID(), false);
  view.Queue.Run();
  ASSERT_TRUE(view.WaitIdle());
  const int a = view.Items.GetItem(0)->ID(), b = view.Items.GetItem(1)->ID(), c = view.Items.GetItem(2)->ID();
  EXPECT_EQ(view.LoadRequests, (std::vector<int>{a, b, c}));
  // 0 is a loaded thumbnail. The file that is no picture reports -1 but still has its place in the
  // order.
  EXPECT_EQ(view.Results, (std::vector<std::pair<int, int>>{{a, 0}, {b, -1}, {c, 0}}));
  EXPECT_TRUE(view.Items.GetItem(0)->Loaded);
  EXPECT_EQ(view.Items.GetItem(0)->PictureWidth, 400);
  EXPECT_EQ(view.Items.GetItem(1)->GetKind(), iitNone);
  // Two cells for three items, as the failed one stores none.
  EXPECT_EQ(view.Thumbs.Count(), 2);
  QImage cell;
  view.Thumbs.GetBitmap(view.Items.GetItem(2)->ThumbIndex, cell);
  // The middle of a 94-pixel cell: a colour other than white shows that the picture was really
  // drawn there.
  EXPECT_NE(cell.pixel(47, 47), QColor(Qt::white).rgb());
  EXPECT_EQ(tv::LiveWorkers(), 0u);
}

TEST(FileImage, LoaderThatThrowsFailsItsItemOnly) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "a.jpg", tvtest::TexturedImage(40, 30)));
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "b.jpg", tvtest::TexturedImage(40, 30)));
  FakeView view;
  view.Fill(dir.Path());
  view.Queue.Loader = [](TImgUtil& loader, const TImgRequest& r) -> int {
    // Thrown on the worker's thread. The queue must catch it there and turn it into result 2,
    // since an exception that leaves a thread's function ends the program.
    if (r.Path.find("a.jpg") != AnsiString::npos) throw std::runtime_error("damaged cache");
    return loader.LoadThumbnail(r.Path, r.Width, 0, r.Height);
  };
  for (int i = 0; i < 2; ++i) view.Queue.Add(view.Items.GetItem(i)->ID(), false);
  view.Queue.Run();
  ASSERT_TRUE(view.WaitIdle());
  ASSERT_EQ(view.Results.size(), 2u);
  EXPECT_EQ(view.Results[0].second, 2);
  EXPECT_EQ(view.Results[1].second, 0);
  EXPECT_EQ(view.Items.GetItem(0)->GetKind(), iitNone);
  EXPECT_FALSE(view.Items.PictureTest(0));
  EXPECT_TRUE(view.Items.GetItem(1)->Loaded);
}

// A result posted before a Clear must never reach an item or stop the worker started after it.
TEST(FileImage, StaleTicketsAreDropped) {
  tvtest::TempDir dir;
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "old.jpg", tvtest::TexturedImage(40, 30)));
  ASSERT_TRUE(tvtest::WriteJpeg(dir / "new.jpg", tvtest::TexturedImage(40, 30)));
  // The rounds mix two conditions so that Clear meets the worker at different moments: every third
  // round has a slow loader, and every second one waits until the worker has ended.
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    FakeView view;
    // Atomic because the worker reads it while this thread may change it.
    std::atomic<int> slowMs{round % 3 == 0 ? 20 : 0};
    view.Queue.Loader = [&slowMs](TImgUtil& loader, const TImgRequest& r) -> int {
      std::this_thread::sleep_for(std::chrono::milliseconds(slowMs.load()));
      return loader.LoadThumbnail(r.Path, r.Width, 0, r.Height);
    };
    view.Fill(dir.Path());
    TImgListItem* old = view.Items.GetItem(1);  // old.jpg
    ASSERT_EQ(old->Name, "old.jpg");
    view.Queue.AddAndRun(old->ID(), true);
    if (round % 2 == 0) {
      // Let the worker post its result, unprocessed, before the clear.
      (void)tvtest::Eventually([] { return tv::LiveWorkers() == 0; });
    }
    // In even rounds the result is already posted but not handled, since no events have been
    // delivered yet. In odd rounds the worker may still be loading.
    view.Queue.Clear();
    EXPECT_FALSE(old->Loaded);
    slowMs = 0;
    TImgListItem* fresh = view.Items.GetItem(0);  // new.jpg
    view.Queue.AddAndRun(fresh->ID(), true);
    ASSERT_TRUE(view.WaitIdle());
    EXPECT_FALSE(old->Loaded);
    EXPECT_TRUE(fresh->Loaded);
    ASSERT_EQ(view.Results.size(), 1u);
    EXPECT_EQ(view.Results[0].first, fresh->ID());
    // Only even rounds are sure to have a posted event to refuse. In odd rounds the worker may
    // have been stopped before it posted one, so no number is checked.
    if (round % 2 == 0) {
      EXPECT_EQ(view.Dropped, 1);
    }
    EXPECT_EQ(view.Thumbs.Count(), 1);
  }
  EXPECT_EQ(tv::LiveWorkers(), 0u);
}

namespace {

// Pictures of the three decoders, named so that they list in the order written.
void WritePictures(const tvtest::TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    // Counting from 100 keeps the numbers at three digits, so that sorting by name is sorting by
    // number. With 24 files they run from p100 to p123.
    const std::string stem = dir / ("p" + std::to_string(100 + i));
    const QImage image = tvtest::TexturedImage(300 + i, 200, static_cast<unsigned>(i));
    // An assertion that fails in here leaves this helper but not the test that called it, which
    // goes on with fewer files.
    if (i % 3 == 0)
      ASSERT_TRUE(tvtest::WriteJpeg(stem + ".jpg", image));
    else
      ASSERT_TRUE(image.save(QString::fromStdString(stem + (i % 3 == 1 ? ".bmp" : ".png"))));
  }
}

}  // namespace

// Several workers at once: every item gets its thumbnail, and the results reach the view in the order the requests
// were taken even when later ones are made first; no more workers run than allowed.
TEST(FileImage, SeveralWorkersDeliverEveryResultInTheOrderTaken) {
  tvtest::TempDir dir;
  constexpr int kFiles = 24;
  WritePictures(dir, kFiles);
  FakeView view;
  view.Queue.SetWorkers(4);
  view.Fill(dir.Path());
  ASSERT_EQ(view.Items.Count(), kFiles);
  const int first = view.Items.GetItem(0)->ID();
  std::atomic<int> running{0}, most{0}, finished{0};
  view.Queue.Loader = [&](TImgUtil& loader, const TImgRequest& r) {
    const int now = ++running;
    // Raises the highest count without a lock. A failed exchange reloads m, so the loop ends as
    // soon as this thread, or another one, has stored a value of at least now.
    for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
    }
    // The wait needs other workers to make progress: with a single worker it would not end.
    if (r.ItemID == first)  // the first request is made last: three later ones are done before it
      for (int f = finished; f < 3; f = finished) finished.wait(f);
    const int result = loader.LoadThumbnail(r.Path, r.Width, 0, r.Height);
    --running;
    // Counted before the notification, so the waiting worker sees the new value when it wakes.
    ++finished;
    finished.notify_all();
    return result;
  };
  std::vector<std::pair<int, int>> expected;
  // Everything is queued before Run, so the four workers start with all 24 requests waiting, and
  // plain requests are taken in item order.
  for (int i = 0; i < kFiles; ++i) {
    view.Queue.Add(view.Items.GetItem(i)->ID(), false);
    expected.emplace_back(view.Items.GetItem(i)->ID(), 0);
  }
  view.Queue.Run();
  EXPECT_EQ(view.Queue.Running(), 4);
  // A repaint asks again for the pictures being made: they are not made twice.
  for (int i = 0; i < 4; ++i) view.Queue.AddAndRun(view.Items.GetItem(i)->ID(), true);
  ASSERT_TRUE(view.WaitIdle());
  // Equal lists also show that nothing was made twice, as a repeated picture would add an entry.
  EXPECT_EQ(view.Results, expected);
  EXPECT_GE(most.load(), 2);
  EXPECT_LE(most.load(), 4);
  EXPECT_EQ(view.Thumbs.Count(), kFiles);
  EXPECT_EQ(tv::LiveWorkers(), 0u);
}

// Stopping with workers running and results waiting behind an unfinished one: every worker has ended when Clear
// returns, nothing of the old requests reaches an item, and the next folder gets only its own results.
TEST(FileImage, StopWithSeveralWorkersLeavesNoStrayResult) {
  tvtest::TempDir oldDir, newDir;
  WritePictures(oldDir, 8);
  WritePictures(newDir, 3);
  FakeView view;
  view.Queue.SetWorkers(3);
  view.Fill(oldDir.Path());
  const int first = view.Items.GetItem(0)->ID();
  std::atomic<int> finished{0};
  // The first request occupies one of the three workers until Clear sets its stop signal. The
  // other two carry on with the later requests.
  view.Queue.Loader = [&](TImgUtil& loader, const TImgRequest& r) {
    if (r.ItemID == first)  // held until it is told to stop
      while (!loader.Stopped()) std::this_thread::yield();
    const int result = loader.LoadThumbnail(r.Path, r.Width, 0, r.Height);
    ++finished;
    return result;
  };
  for (int i = 0; i < view.Items.Count(); ++i) view.Queue.AddAndRun(view.Items.GetItem(i)->ID(), false);
  // Later results are posted and handled, but wait behind the first.
  ASSERT_TRUE(view.WaitFor([&] { return finished >= 4; }));
  // At least four later pictures are done, yet none may overtake the first, so the view has stored
  // nothing.
  EXPECT_TRUE(view.Results.empty());
  view.Queue.Clear();
  EXPECT_EQ(tv::LiveWorkers(), 0u);
  EXPECT_FALSE(view.Queue.Busy());
  EXPECT_TRUE(view.Queue.Requests().empty());
  // Delivers whatever was posted before the Clear. Those events must be refused, which the empty
  // results confirm.
  QCoreApplication::sendPostedEvents(&view);
  EXPECT_TRUE(view.Results.empty());
  for (int i = 0; i < view.Items.Count(); ++i) EXPECT_FALSE(view.Items.GetItem(i)->Loaded);

  // Without a loader of its own the queue loads in the usual way. The function can be replaced
  // here because no worker is running that might call it.
  view.Queue.Loader = nullptr;
  view.Fill(newDir.Path());
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i < view.Items.Count(); ++i) {
    view.Queue.AddAndRun(view.Items.GetItem(i)->ID(), false);
    expected.emplace_back(view.Items.GetItem(i)->ID(), 0);
  }
  ASSERT_TRUE(view.WaitIdle());
  EXPECT_EQ(view.Results, expected);
  EXPECT_EQ(view.Thumbs.Count(), 3);
  EXPECT_EQ(tv::LiveWorkers(), 0u);
}

// A picture kept at its own size is cut to what its cell shows before it waits for its turn: the cell is the same.
TEST(FileImage, ResultHoldsNoMoreThanItsCell) {
  // The sizes exceed the cell by odd amounts (301 - 94 = 207, 97 - 94 = 3) and by an even one (300
  // - 94 = 206), so a difference in rounding between the cut and the cell would show as a shifted
  // picture. The last row already fits.
  const struct {
    const char* Name;
    QSize Picture;
  } rows[] = {{"wider-odd", {301, 60}}, {"taller-even", {40, 300}}, {"both-larger", {97, 95}}, {"fits", {94, 50}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const QImage picture = tvtest::TexturedImage(row.Picture.width(), row.Picture.height(), 5);
    TImgRequest request;
    request.ItemID = 7;
    request.Width = request.Height = 94;
    request.Picture = true;
    // Called directly on this thread, with no queue or view, and with a stop test that never
    // fires.
    const TImgResult result = MakeThumbnail(
        request, [] { return false; },
        [&](TImgUtil& loader, const TImgRequest&) {
          // Puts the picture in at its full size, so whatever is smaller in the result was cut by
          // MakeThumbnail and not by a decoder.
          loader.Bitmap() = picture;
          return 0;
        });
    EXPECT_EQ(result.Result, 0);
    EXPECT_LE(result.Image.width(), 94);
    EXPECT_LE(result.Image.height(), 94);
    // One store gets the full picture and the other the cut one. The cells they draw must be the
    // same pixel for pixel.
    TImgList whole, cut;
    for (TImgList* store : {&whole, &cut}) {
      store->SetCellWidth(94);
      store->SetCellHeight(94);
    }
    QImage a, b;
    whole.GetBitmap(whole.Add(picture), a);
    cut.GetBitmap(cut.Add(result.Image), b);
    EXPECT_EQ(a, b);
  }
}

// A worker waiting for picture memory that other decodes hold ends as soon as the queue is stopped.
TEST(FileImage, StopEndsAWorkerWaitingForPictureMemory) {
  tvtest::TempDir dir;
  WritePictures(dir, 1);
  FakeView view;
  // A reference to the view's own limits, which the worker's loader is given, so both budgets
  // below draw on a pool of the same size.
  TPictureLimits& limits = view.VI.ImgUtil().Limits;
  limits.SharedDecoderBytes = 10'000'000;
  TDecodeBudget elsewhere(limits);
  // 2000 x 1000 x 4 takes 8,000,000 of the 10,000,000 bytes. The worker asks for as much again,
  // which cannot fit while this budget lives, and it lives past the Clear.
  ASSERT_TRUE(elsewhere.Allows(2000, 1000, 4));  // the pool is all but full
  std::atomic<int> inside{0};
  view.Queue.Loader = [&inside](TImgUtil& loader, const TImgRequest&) {
    // Counted before the memory is asked for, because afterwards the worker is stuck and could not
    // report that it had started.
    ++inside;
    // The stop signal is passed along so that a wait inside Allows can be broken off. It then
    // returns false and the loader reports 2.
    const TDecodeBudget budget(loader.Limits, loader.Stopped);
    return budget.Allows(2000, 1000, 4) ? 0 : 2;
  };
  view.Fill(dir.Path());
  view.Queue.AddAndRun(view.Items.GetItem(0)->ID(), true);
  ASSERT_TRUE(view.WaitFor([&] { return inside == 1; }));
  view.Queue.Clear();  // returns only once the worker has ended
  EXPECT_EQ(tv::LiveWorkers(), 0u);
  // A result the stopped worker may still have posted is delivered here and must not be stored.
  QCoreApplication::sendPostedEvents(&view);
  EXPECT_TRUE(view.Results.empty());
}
