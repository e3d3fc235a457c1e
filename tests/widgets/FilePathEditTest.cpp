/*
 * Checks the path edit: how a long path is shortened, what the browse button does for each refer
 * type, and when a missing path is painted in the fault colour. Dialogs are answered by a
 * tv::DialogScript that lives in the test's scope; its answers are used in the order given, and
 * each is a result code or a function that works on the dialog and returns one. The fixture
 * supplies a temporary folder holding "sub" and "macro.p2s", the existing paths that the tests
 * compare with missing ones.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QtStrings.h"
#include "tests/support/TempDir.h"
#include "widgets/FilePathEdit.h"

namespace {

// Read before and after browsing to show that the dialog leaves the process's working directory
// alone.
std::string Cwd() { return std::filesystem::current_path().string(); }

TEST(PathEllipsis, KeepsTheLastComponentWhole) {
  // One unit per character, so the widths in the table can be counted by hand.
  const auto chars = [](const QString& s) { return static_cast<int>(s.size()); };
  struct Case {
    const char* Path;
    int Width;
    const char* Shown;
  };
  // "/home/user/file.txt" is 19 characters long. At 18 the folder "user" gives way to "...", at 16
  // "/home/" is cut to "/hom", and at 12 only ".../file.txt" is left. Width 5 gives the same 12
  // characters, so the result may be wider than asked. A bare name has no folder to drop and loses
  // its own end instead.
  const Case cases[] = {
      {"/home/user/file.txt", 19, "/home/user/file.txt"},  // fits
      {"/home/user/file.txt", 18, "/home/.../file.txt"},
      {"/home/user/file.txt", 16, "/hom.../file.txt"},
      {"/home/user/file.txt", 12, ".../file.txt"},
      {"/home/user/file.txt", 5, ".../file.txt"},  // the name is never cut
      {"/home/user/docs/", 12, "/ho.../docs/"},   // a folder keeps its trailing separator
      {"longname.txt", 8, "longn..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(tv::PathEllipsis(QString::fromUtf8(c.Path), c.Width, chars), QString::fromUtf8(c.Shown));
  }
}

class FilePathEditTest : public ::testing::Test {
protected:
  AnsiString Path(const std::string& name) const { return tv::FromSystemPath(dir_ / name); }
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "sub");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // test body runs.
    std::ofstream(dir_ / "macro.p2s") << "x";
  }
  tvtest::TempDir dir_;
};

TEST_F(FilePathEditTest, InitialFolderFollowsTheTextAndCancelKeepsIt) {
  struct Case {
    const char* Name;
    AnsiString Text, InitDir;
  };
  const Case cases[] = {
      {"existing file: its folder", Path("macro.p2s"), Path("")},
      {"existing folder: itself", Path("sub"), Path("sub")},
      {"missing: empty", Path("nothing/here.p2s"), ""},
  };
  const std::string cwd = Cwd();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFilePathEdit edit;
    edit.SetReferType(rtShowOpen);
    // The part before the bar is the description and the part after it the pattern; the dialog
    // must get them as "description (pattern)", as checked below.
    edit.Filter = tv::Sjis(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s)|*.p2s");
    edit.SetText(c.Text);
    QString started;
    QStringList filters;
    tv::DialogScript script;
    script.Answer([&](QDialog& d) {
      // A cast to a reference throws on a mismatch, so the test fails if another kind of dialog
      // opens. The values are copied out here, while the dialog is known to exist.
      auto& dialog = dynamic_cast<QFileDialog&>(d);
      started = dialog.directory().absolutePath();
      filters = dialog.nameFilters();
      return tv::mrCancel;
    });
    edit.ReferButton()->click();
    EXPECT_EQ(edit.InitDir, c.InitDir);
    EXPECT_EQ(edit.Text(), c.Text) << "cancel";
    EXPECT_EQ(filters, QStringList{tv::Q8(u8"ﾏｸﾛﾌｧｲﾙ(*.p2s) (*.p2s)")});
    // For a missing path InitDir is empty, and the test sets no rule for where the dialog starts.
    if (!c.InitDir.empty()) {
      AnsiString expected = c.InitDir;
      // QDir reports a folder without a trailing separator, so one at the end of InitDir is
      // removed before comparing.
      if (expected.back() == '/') expected.pop_back();
      EXPECT_EQ(tv::FromSystemPath(started.toStdString()), expected);
    }
    EXPECT_EQ(Cwd(), cwd);
  }
}

TEST_F(FilePathEditTest, OpenDialogChoiceBecomesTheText) {
  TFilePathEdit edit;
  edit.SetReferType(rtShowOpen);
  tv::DialogScript script;
  script.Answer([&](QDialog& d) {
    dynamic_cast<QFileDialog&>(d).selectFile(QString::fromStdString(dir_ / "macro.p2s"));
    return tv::mrOk;
  });
  edit.BrowseFolder();
  EXPECT_EQ(edit.Text(), Path("macro.p2s"));
}

TEST_F(FilePathEditTest, ReferToHandlerCanStopTheButton) {
  TFilePathEdit edit;
  edit.SetReferType(rtShowOpen);
  int calls = 0;
  edit.OnReferTo = [&](QObject* sender, bool& inherit) {
    EXPECT_EQ(sender, &edit);
    ++calls;
    // Clearing the flag stops the built-in action, so no dialog may follow even though the refer
    // type is rtShowOpen.
    inherit = false;
  };
  tv::DialogScript script;
  edit.BrowseFolder();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(script.Calls.empty());
}

TEST_F(FilePathEditTest, ChosenFolderEndsInASeparator) {
  TFilePathEdit edit;
  edit.SetReferType(rtShowDirectory);
  QString caption;
  tv::DialogScript script;
  script.Answer([&](QDialog& d) {
    caption = d.windowTitle();
    dynamic_cast<QFileDialog&>(d).setDirectory(QString::fromStdString(dir_ / "sub"));
    return tv::mrOk;
  });
  edit.BrowseFolder();
  EXPECT_EQ(caption, tv::Q8(u8"フォルダを選択してください。"));
  // The dialog was given the folder without a separator; the edit adds it.
  EXPECT_EQ(edit.Text(), Path("sub/"));
}

TEST_F(FilePathEditTest, SelectDirectoryCreatesAMissingFolderAfterAsking) {
  // Builds an answer that picks a path and accepts. The path is captured by value because the
  // answer runs after choose has returned.
  const auto choose = [](std::string path) {
    return [path](QDialog& d) {
      dynamic_cast<QFileDialog&>(d).selectFile(QString::fromStdString(path));
      return tv::mrOk;
    };
  };
  TFilePathEdit edit;
  edit.SetReferType(rtSelectDirectory);
  edit.SetText("keep");
  {
    tv::DialogScript script;
    // Two dialogs in order: the folder choice, then the question whether to create it.
    script.Answer(choose(dir_ / "new")).Answer(tv::mrNo);
    edit.BrowseFolder();
    EXPECT_EQ(edit.Text(), "keep") << "not created";
    EXPECT_FALSE(tv::DirectoryExists(Path("new")));
  }
  {
    tv::DialogScript script;
    // "macro.p2s" is a regular file, so no folder can be made below it. After the Yes an error box
    // follows, which takes the third answer.
    script.Answer(choose(dir_ / "macro.p2s/sub")).Answer(tv::mrYes).Answer(tv::mrOk);
    edit.BrowseFolder();
    ASSERT_EQ(script.Calls.size(), 3u);
    EXPECT_EQ(script.Calls[2].Type, tv::TMsgDlgType::mtError);
    EXPECT_EQ(edit.Text(), "keep") << "cannot be made";
  }
  {
    tv::DialogScript script;
    // The same path as in the first block, now with Yes: the folder is made and the text gets its
    // separator.
    script.Answer(choose(dir_ / "new")).Answer(tv::mrYes);
    edit.BrowseFolder();
    EXPECT_TRUE(tv::DirectoryExists(Path("new")));
    EXPECT_EQ(edit.Text(), Path("new/"));
  }
}

TEST_F(FilePathEditTest, LongPathsAndTheDropDownMenu) {
  TFilePathEdit edit;
  // 300 characters in all, which must come back uncut.
  const AnsiString longPath = "/" + AnsiString(299, 'a');
  edit.SetText(longPath);
  EXPECT_EQ(edit.Text(), longPath);
  QMenu menu;
  menu.addAction("x");
  edit.PopupMenu = &menu;
  edit.SetReferType(rtDropDown);
  edit.BrowseFolder();
  // The menu is checked after BrowseFolder returns, so it has to open without blocking.
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
  QApplication::sendEvent(&edit, &rightClick);
  EXPECT_TRUE(menu.isVisible()) << "also the edit's right-button menu";
  menu.hide();
}

TEST_F(FilePathEditTest, MissingPathIsDrawnOnFaultColorOnlyWhileUnfocused) {
  QWidget window;
  auto* edit = new TFilePathEdit(&window);
  auto* other = new QLineEdit(&window);
  edit->setGeometry(0, 0, 200, 24);
  other->setGeometry(0, 30, 200, 24);
  edit->SetFaultColor(0x0000FF);
  window.show();
  QApplication::setActiveWindow(&window);
  // Keeps the focus away from the path edit, since the fault colour is for the unfocused state.
  other->setFocus();
  const auto background = [&] {
    QImage image(edit->size(), QImage::Format_RGB32);
    edit->render(&image);
    // For an edit 200 pixels wide this is the pixel at (170, 4), taken as the background.
    return QColor(image.pixel(edit->width() - 30, 4));
  };
  edit->SetText(Path("missing.txt"));
  EXPECT_EQ(background(), QColor(255, 0, 0));
  edit->SetText(Path("macro.p2s"));
  EXPECT_NE(background(), QColor(255, 0, 0));
  edit->SetText(Path("missing.txt"));
  edit->setFocus();
  // Lets pending events run so that the focus change is complete before it is checked.
  QApplication::processEvents();
  ASSERT_TRUE(edit->hasFocus());
  EXPECT_NE(background(), QColor(255, 0, 0)) << "focused: the edit's own drawing";
  // With custom drawing off, a missing path keeps the normal background even without the focus.
  edit->SetCustomDraw(false);
  other->setFocus();
  EXPECT_NE(background(), QColor(255, 0, 0));
}

}  // namespace
