// The main window's attachment pane: the attachment directory as thumbnails and icons, selection and paths.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/AppData.h"
#include "app/ui/MainUnit.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/QtStrings.h"
#include "tests/app_ui/MainWindowFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/widgets/JpegFixtures.h"
#include "widgets/ImgListView.h"

using tvtest::NoTray;

namespace {

// The test gives the main window's attachment pane a directory with a JPEG, a bitmap and a text
// file and checks thumbnails, icons, selection, refresh and the popup menu. Thumbnails arrive
// while events are handled, so PumpUntil keeps the Qt loop turning until its condition holds, and
// returns false once the hang guard time is over.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + tvtest::kHangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

TEST(AttachPane, ShowsThumbnailsAndIconsOfTheAttachmentDirectory) {
  QTemporaryDir dir;
  const AnsiString root = tv::FromQ(dir.path());
  // Kept for the last check: showing a folder must not change the process's working directory.
  const AnsiString cwd = tv::FromSystemPath(std::filesystem::current_path().string());
  TTarvoVoskMainForm form(root, std::make_unique<NoTray>());
  TImgListView& pane = *form.AttachView;
  // No mail is shown at start: the pane shows no folder, until a mail's directory is given to it.
  EXPECT_EQ(pane.Folder(), "");
  form.ShowAttachPane(form.AppData->AttachDir());
  EXPECT_EQ(pane.Folder(), form.AppData->AttachDir());
  EXPECT_EQ(pane.IconStyle(), iisImage);
  EXPECT_EQ(pane.ViewImage().ImgUtil().Performance(), jpBestQuality);
  EXPECT_FALSE(pane.DefaultExec().DblClick);

  const AnsiString attach = form.AppData->AttachDir();
  // That byte equals a backslash, so code that splits paths bytewise would cut the name; GetPath
  // is compared with the full name below.
  const AnsiString soft = tv::Sjis(u8"ソフト.txt");  // trail byte 0x5C in the name
  ASSERT_TRUE(tvtest::WriteJpeg(tv::SjisToUtf8(attach + "/photo.jpg"), tvtest::TexturedImage(640, 480)));
  ASSERT_TRUE(tvtest::TexturedImage(64, 48).save(tv::ToQ(attach + "/pic.bmp"), "BMP"));
  std::ofstream(tv::SjisToUtf8(attach + "/" + soft)) << "text";
  // Only bitmaps and JPEGs are to be shown as images, which leaves the text file with an icon.
  pane.ViewImage().DispImage = TDispImage{iitBmp, iitJpeg};
  int loaded = 0;
  // Set before RefreshItems so that no load goes uncounted.
  pane.OnImageLoaded = [&](TCustomImgListView*, TImgListItem*) { ++loaded; };
  pane.RefreshItems();
  form.resize(900, 700);
  form.show();
  pane.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ASSERT_EQ(pane.ItemCount(), 3);
  // Two of three items: the text file gets no thumbnail and does not raise the event.
  ASSERT_TRUE(PumpUntil([&] { return loaded == 2; }));
  EXPECT_GE(pane.GetItem(0)->ThumbIndex, 0);  // photo.jpg
  EXPECT_GE(pane.GetItem(1)->ThumbIndex, 0);  // pic.bmp
  EXPECT_LT(pane.GetItem(2)->ThumbIndex, 0);  // the text file: its icon
  EXPECT_TRUE(pane.GetItem(2)->Loaded);
  EXPECT_EQ(pane.GetItem(2)->GetPath(), attach + "/" + soft);
  // An index past the end gives null.
  EXPECT_EQ(pane.GetItem(3), nullptr);

  EXPECT_EQ(pane.ItemIndex(), -1);
  pane.SetItemIndex(1);
  EXPECT_EQ(pane.ItemIndex(), 1);
  pane.SelectAll();
  EXPECT_EQ(pane.Items.SelectionPaths().size(), 3u);
  // The new file is listed by the next RefreshItems, 3 + 1 = 4, although its content is no real
  // GIF.
  std::ofstream(tv::SjisToUtf8(attach + "/more.gif")) << "x";
  pane.RefreshItems();
  EXPECT_EQ(pane.ItemCount(), 4);
  pane.ClearItems();
  EXPECT_EQ(pane.ItemCount(), 0);

  // Sent straight to the viewport; the list has just been cleared, so the menu must open on an
  // empty pane too.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), pane.viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(pane.viewport(), &click);
  EXPECT_TRUE(form.AttachPopup->isVisible());
  form.AttachPopup->close();
  EXPECT_EQ(tv::FromSystemPath(std::filesystem::current_path().string()), cwd);
}
