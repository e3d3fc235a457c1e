// The view's keyboard file commands and its folder watch: nothing is ever replaced or unlinked.
#include <sys/inotify.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "platform/core/Files.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/TempDir.h"
#include "widgets/ImgListView.h"

namespace {

// Creates the file or empties an existing one. The stream is a temporary, so the text is on disk
// when the call returns.
void Touch(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that can't be opened reads as an empty string, so a comparison with expected text fails
// without an exception.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the event loop until the condition holds and gives up after five seconds. The condition is
// tested before the clock, so one that already holds returns true at once. The short sleep keeps
// the wait from taking a whole processor.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Returns the position of the exact name, or -1. Rows move when the folder is read again, so a row
// should be looked up afresh after a change.
int RowOf(const TImgListView& view, const char* name) {
  for (int i = 0; i < view.ItemCount(); ++i)
    if (view.GetItem(i)->Name == name) return i;
  return -1;
}

// The trash lives under a temporary XDG_DATA_HOME for the test's length.
struct TempDataHome {
  TempDataHome() {
    const char* old = std::getenv("XDG_DATA_HOME");
    // The text is copied because the later setenv may make the pointer from getenv invalid.
    if (old != nullptr) saved = old;
    // Remembered separately, so that a variable that was unset is removed again at the end and not
    // left as an empty string.
    had = old != nullptr;
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
  }
  // The variable is put back before dir, a member, is destroyed, so it doesn't go on naming a
  // deleted folder.
  ~TempDataHome() {
    if (had)
      setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  tvtest::TempDir dir;
  std::string saved;
  bool had = false;
};

}  // namespace

TEST(ImgListViewCommands, DeleteAsksAndMovesToTheTrash) {
  TempDataHome home;
  // Both halves of the desktop trash layout are there beforehand: files for the contents and info
  // for the records.
  std::filesystem::create_directories(home.dir / "Trash/files");
  std::filesystem::create_directories(home.dir / "Trash/info");
  tvtest::TempDir dir;
  Touch(dir / "a.txt", "A");
  Touch(dir / "b.txt", "B");
  TImgListView view;
  view.OpenFolder(dir.Path());
  view.SetItemIndex(RowOf(view, "a.txt"));
  {
    tv::DialogScript script;
    // After a No the file must be untouched; the second block repeats the key with a Yes.
    script.Answer(tv::mrNo);
    QTest::keyClick(&view, Qt::Key_Delete);
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Buttons, tv::mbYes | tv::mbNo);
  }
  EXPECT_EQ(Read(dir / "a.txt"), "A");
  {
    tv::DialogScript script;
    script.Answer(tv::mrYes);
    QTest::keyClick(&view, Qt::Key_Delete);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
  bool trashed = false, info = false;
  // Searches the whole data folder, so the test doesn't fix where in the trash the file lands. The
  // contents are compared too, which shows that the file was moved and not just its name recorded.
  for (const auto& e : std::filesystem::recursive_directory_iterator(home.dir.Path())) {
    if (e.path().filename() == "a.txt" && Read(e.path().string()) == "A") trashed = true;
    if (e.path().filename() == "a.txt.trashinfo") info = true;
  }
  EXPECT_TRUE(trashed);
  EXPECT_TRUE(info);
  // No events are pumped before this, so the view has to have dropped the item by the time the key
  // press returns.
  EXPECT_EQ(view.ItemCount(), 1);
  // Nothing selected: no question, nothing happens.
  view.selectionModel()->clearSelection();
  // Has no answers queued; the empty call list shows that no question came up.
  tv::DialogScript none;
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_TRUE(none.Calls.empty());
  EXPECT_EQ(Read(dir / "b.txt"), "B");
}

// With the focus in the view, its own keys reach it before any shortcut of the window around it; other keys
// stay the window's.
TEST(ImgListViewCommands, ItsKeysComeBeforeTheWindowsShortcuts) {
  tvtest::TempDir dir;
  Touch(dir / "a.txt", "A");
  QWidget window;
  auto* view = new TImgListView(&window);
  view->OpenFolder(dir.Path());
  // Views is true for keys the view must take itself and false for those that must reach the
  // window.
  const struct {
    QKeySequence Key;
    bool Views;
  } rows[] = {
      {QKeySequence(Qt::Key_Delete), true},           {QKeySequence(Qt::CTRL | Qt::Key_C), true},
      {QKeySequence(Qt::CTRL | Qt::Key_X), true},     {QKeySequence(Qt::CTRL | Qt::Key_V), true},
      {QKeySequence(Qt::CTRL | Qt::Key_A), true},     {QKeySequence(Qt::CTRL | Qt::Key_I), true},
      {QKeySequence(Qt::Key_Space), true},            {QKeySequence(Qt::CTRL | Qt::Key_Space), true},
      {QKeySequence(Qt::SHIFT | Qt::Key_Delete), false}, {QKeySequence(Qt::Key_F3), false},
      {QKeySequence(Qt::CTRL | Qt::Key_G), false},
      {QKeySequence(Qt::Key_F2), true},  // last: the name editor takes the focus
  };
  std::vector<QKeySequence> fired;
  // Gives the window an action for every key in the table, so each press has two possible takers.
  // Qt first offers a shortcut key to the focused widget, and the action fires only if the widget
  // doesn't claim it.
  for (const auto& row : rows) {
    auto* action = new QAction(&window);
    action->setShortcut(row.Key);
    action->setShortcutContext(Qt::WindowShortcut);
    // The key is copied into the lambda, and the triggered action adds it to the list checked
    // below.
    QObject::connect(action, &QAction::triggered, [&fired, key = row.Key] { fired.push_back(key); });
    window.addAction(action);
  }
  window.show();
  window.activateWindow();
  // Without an active window no window shortcut would fire, and the rows marked true would pass
  // for the wrong reason.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  view->setFocus();
  ASSERT_TRUE(view->hasFocus());
  tv::DialogScript script;  // Delete's question: No
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Key.toString().toStdString());
    fired.clear();
    QTest::keySequence(view, row.Key);
    // An empty list means the window's action stayed silent, which must be so exactly where Views
    // is true.
    EXPECT_EQ(fired.empty(), row.Views);
  }
  // The loop also sent Delete, Cut and Paste to this file's view, and none of them may have
  // changed it.
  EXPECT_EQ(Read(dir / "a.txt"), "A");
}

TEST(ImgListViewCommands, CopyCutPasteNeverReplace) {
  tvtest::TempDir dir;
  std::filesystem::create_directory(dir / "other");
  Touch(dir / "a.txt", "mine");
  Touch(dir / "other/a.txt", "theirs");
  Touch(dir / "other/m.txt", "moved");
  TImgListView view;
  view.OpenFolder(dir.Path());
  // A second view on the subfolder; the two share only the application's clipboard and the disk.
  TImgListView other;
  other.OpenFolder(dir / "other");

  // Copy a.txt from the other folder onto this one's a.txt: both stay.
  other.SetItemIndex(RowOf(other, "a.txt"));
  QTest::keyClick(&other, Qt::Key_C, Qt::ControlModifier);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Read(dir / "a.txt"), "mine");
  // The name is taken, so the copy gets "_1" before the extension.
  EXPECT_EQ(Read(dir / "a_1.txt"), "theirs");
  EXPECT_EQ(Read(dir / "other/a.txt"), "theirs");
  // The pasting view must list the new file at once, without waiting for its folder watch.
  EXPECT_NE(RowOf(view, "a_1.txt"), -1);

  // Cut and paste moves.
  other.SetItemIndex(RowOf(other, "m.txt"));
  QTest::keyClick(&other, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Read(dir / "m.txt"), "moved");
  EXPECT_FALSE(std::filesystem::exists(dir / "other/m.txt"));

  // A file of another host is refused.
  auto* foreign = new QMimeData;
  foreign->setUrls({QUrl(QStringLiteral("file://elsewhere/etc/hostname"))});
  // The clipboard takes ownership of the data, so the test doesn't delete it.
  QApplication::clipboard()->setMimeData(foreign);
  EXPECT_FALSE(view.ShellCommand(svPaste));

  // Ctrl+I inverts, Ctrl+A selects all.
  view.SetItemIndex(0);
  QTest::keyClick(&view, Qt::Key_I, Qt::ControlModifier);
  // One item was selected before, so inverting leaves all the others.
  EXPECT_EQ(view.Items.SelectionPaths().size(), static_cast<std::size_t>(view.ItemCount() - 1));
  QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view.Items.SelectionPaths().size(), static_cast<std::size_t>(view.ItemCount()));
}

TEST(ImgListViewCommands, FolderWatchRefills) {
  // The mask is the union of what each kind asks for: IN_ATTRIB reports changed attributes,
  // IN_MODIFY and IN_CLOSE_WRITE changed contents.
  EXPECT_EQ(TShellChangeNotification::NotifyMask(intSize | intSecurity),
            static_cast<std::uint32_t>(IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE));
  EXPECT_EQ(TShellChangeNotification::NotifyMask(intCreation), 0u);
  tvtest::TempDir dir;
  Touch(dir / "a.txt", "A");
  TImgListView view;
  int refills = 0;
  // Set before the folder is opened, so the first fill can count as well. The check below uses a
  // lower bound, because writing one file can raise several inotify events.
  view.OnChangeFolder = [&](TCustomImgListView*) { ++refills; };
  view.OpenFolder(dir.Path());
  EXPECT_TRUE(view.ShellChangeNotification().Watching());
  Touch(dir / "new.txt", "N");
  // The new file must appear through the watch alone; the test makes no call that would refresh
  // the view.
  ASSERT_TRUE(PumpUntil([&] { return view.ItemCount() == 2; }));
  EXPECT_GE(refills, 2);
  view.ShellChangeNotification().SetEnabled(false);
  EXPECT_FALSE(view.ShellChangeNotification().Watching());
  Touch(dir / "later.txt", "L");
  // Runs the event loop for a while, so that a watch still active would have time to add the third
  // file.
  QTest::qWait(100);
  EXPECT_EQ(view.ItemCount(), 2);
}

TEST(ImgListViewCommands, MergedMenuNumbering) {
  tvtest::TempDir dir;
  Touch(dir / "a.txt", "A");
  TImgListView view;
  view.OpenFolder(dir.Path());
  QMenu app;
  int fiveClicks = 0;
  QAction* five = app.addAction(QStringLiteral("five"));
  // The number the merged menu uses to recognise this item, passed to Invoke further down.
  five->setProperty("command", 5);
  QObject::connect(five, &QAction::triggered, [&] { ++fiveClicks; });
  app.addAction(QStringLiteral("nine"))->setProperty("command", 9);
  // Hidden, so it must not take a place in the merged menu.
  app.addAction(QStringLiteral("hidden"))->setVisible(false);
  TImgListViewPopupMenu& popup = view.ImgPopupMenu();
  popup.PopupMenu = &app;
  popup.ShellMenuPos = 20;
  // The highest command number in the program's menu. The view's own verbs are numbered after it,
  // so the two ranges can't meet.
  EXPECT_EQ(popup.CommandOffset(), 9);
  QMenu merged;
  const auto entries = popup.Build(merged);
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[2].Verb, ivOpen);
  // The first verb gets the offset plus one, 9 + 1.
  EXPECT_EQ(entries[2].Command, 10);
  EXPECT_EQ(merged.actions().indexOf(entries[2].Action), 2);  // position min(20, 9) past the two items
  EXPECT_FALSE(entries[2].Action->statusTip().isEmpty());
  for (const auto& e : entries) {
    if (e.Verb == ivDelete) {
      // Delete is nineteen above the offset, 9 + 19 = 28, and this is the number invoked below.
      EXPECT_EQ(e.Command, 28);
    }
  }
  // A number within the program's own range triggers the program's action.
  popup.Invoke(5);
  EXPECT_EQ(fiveClicks, 1);

  // 28 is the delete verb: never carried out from the menu.
  view.SetItemIndex(0);
  tv::DialogScript script;
  popup.Invoke(28);
  EXPECT_TRUE(script.Calls.empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "a.txt"));

  // Rename only while the view is not read-only.
  auto renames = [&] {
    // Asked again on each call, because the list follows the view's current ReadOnly value.
    const std::vector<TImgVerb> verbs = popup.Verbs();
    return std::count(verbs.begin(), verbs.end(), ivRename);
  };
  view.ReadOnly = true;
  EXPECT_EQ(renames(), 0);
  view.ReadOnly = false;
  EXPECT_EQ(renames(), 1);

  // Disabled and without items of its own: a right click on a selection shows the control's popup menu.
  popup.Enabled = false;
  popup.PopupMenu = nullptr;
  QMenu control;
  // Qt doesn't show a menu without items, so it needs at least one.
  control.addAction(QStringLiteral("control item"));
  view.SetPopupMenu(&control);
  view.resize(300, 200);
  view.show();
  // Sent to the viewport, where a scroll area receives its mouse events. The item selected above
  // is still selected, as this case needs.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), view.viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(view.viewport(), &click);
  EXPECT_TRUE(control.isVisible());
  control.close();
}

TEST(ImgListViewCommands, RenameByF2NeverReplaces) {
  tvtest::TempDir dir;
  Touch(dir / "a.txt", "A");
  Touch(dir / "b.txt", "B");
  TImgListView view;
  view.OpenFolder(dir.Path());
  const int row = RowOf(view, "a.txt");
  EXPECT_TRUE(view.model()->flags(view.model()->index(row, 0)) & Qt::ItemIsEditable);
  // The name is taken, so the model has to refuse and leave both files as they are.
  EXPECT_FALSE(view.model()->setData(view.model()->index(row, 0), QStringLiteral("b.txt"), Qt::EditRole));
  EXPECT_EQ(Read(dir / "a.txt"), "A");
  EXPECT_EQ(Read(dir / "b.txt"), "B");
  // The refused rename must not leave the folder watch stopped either.
  EXPECT_TRUE(view.ShellChangeNotification().Watching());
  // The same call with a free name succeeds, and the contents move along with the name.
  EXPECT_TRUE(view.model()->setData(view.model()->index(row, 0), QStringLiteral("c.txt"), Qt::EditRole));
  EXPECT_EQ(Read(dir / "c.txt"), "A");
  EXPECT_TRUE(view.ShellChangeNotification().Watching());  // running again after the rename
  view.ReadOnly = true;
  EXPECT_FALSE(view.model()->flags(view.model()->index(row, 0)) & Qt::ItemIsEditable);

  view.ReadOnly = false;
  view.resize(300, 200);
  view.show();
  // The number was taken before the rename, so another file may stand there now. That doesn't
  // matter here, since any row can open the editor.
  view.SetItemIndex(row);
  QTest::keyClick(&view, Qt::Key_F2);
  EXPECT_NE(view.viewport()->findChild<QLineEdit*>(), nullptr);  // the name editor is open
}

namespace {

// The drag handlers reachable from the test (an offscreen platform has no drag manager to deliver them).
struct DropView : TImgListView {
  using TCustomImgListView::dragEnterEvent;
  using TCustomImgListView::dragMoveEvent;
  using TCustomImgListView::dropEvent;
};

// Sends a drag over pos and, when asked, the drop; the answer is whether the drop was accepted.
bool DragTo(TImgListView& target, const QList<QUrl>& urls, QPoint pos, Qt::KeyboardModifiers mods, bool drop = true) {
  // The cast holds only if target really is a DropView, so callers must pass one. It serves to
  // reach the protected handlers.
  auto& view = static_cast<DropView&>(target);
  // The events keep a pointer to this data, so it has to outlive all three of them.
  QMimeData data;
  data.setUrls(urls);
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QDragEnterEvent enter(pos, actions, &data, Qt::LeftButton, mods);
  view.dragEnterEvent(&enter);
  // A drag refused on entry gets no move and no drop, as in a real one.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(pos, actions, &data, Qt::LeftButton, mods);
  view.dragMoveEvent(&move);
  // Without a drop the answer is whether the move was accepted. If a drop was wanted but the move
  // refused, it is false and no drop is sent.
  if (!drop || !move.isAccepted()) return move.isAccepted() && !drop;
  QDropEvent dropEvent(QPointF(pos), actions, &data, Qt::LeftButton, mods);
  view.dropEvent(&dropEvent);
  return dropEvent.isAccepted();
}

QUrl Url(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

}  // namespace

TEST(ImgListViewCommands, DropsCopyMoveOrAdd) {
  tvtest::TempDir src, dir;
  Touch(src / "one.txt", "1");
  Touch(src / "two.txt", "2");
  std::filesystem::create_directory(dir / "sub");
  // Has the same name as the file dropped on "sub" later, so that the copy meets a conflict.
  Touch(dir / "sub/one.txt", "old");
  DropView view;
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.OpenFolder(dir.Path());
  // Computed after the view is shown and filled, because the item's rectangle depends on the
  // layout.
  const QPoint onSub = view.visualRect(view.model()->index(RowOf(view, "sub"), 0)).center();
  // Close to the lower right corner of the 400 by 300 view, away from its few items, so the drop
  // goes to the open folder itself.
  const QPoint empty(390, 290);

  // Ctrl copies into the folder item under the pointer, next to the same name.
  EXPECT_TRUE(DragTo(view, {Url(src / "one.txt")}, onSub, Qt::ControlModifier));
  EXPECT_EQ(Read(dir / "sub/one.txt"), "old");
  EXPECT_EQ(Read(dir / "sub/one_1.txt"), "1");
  EXPECT_TRUE(std::filesystem::exists(src / "one.txt"));
  // No modifier moves into the view's folder.
  EXPECT_TRUE(DragTo(view, {Url(src / "two.txt")}, empty, Qt::NoModifier));
  EXPECT_EQ(Read(dir / "two.txt"), "2");
  EXPECT_FALSE(std::filesystem::exists(src / "two.txt"));
  EXPECT_NE(RowOf(view, "two.txt"), -1);
  // A file of another host is no file to drop.
  EXPECT_FALSE(DragTo(view, {QUrl(QStringLiteral("file://elsewhere/etc/hostname"))}, empty, Qt::NoModifier));
  // The handler can refuse.
  view.OnFileDragDrop = [](TCustomImgListView*, TFileDataObject& files, unsigned, QPoint, bool& accept) {
    // Accepts only two files or more, so the single file dropped next is refused and stays where
    // it was.
    accept = files.GetCount() > 1;
  };
  EXPECT_FALSE(DragTo(view, {Url(src / "one.txt")}, empty, Qt::NoModifier));
  EXPECT_TRUE(std::filesystem::exists(src / "one.txt"));

  // File mode: dropped files become items.
  DropView files;
  // This view has no folder to copy or move into; it just lists files from wherever they are.
  files.SetViewMode(ivmFile);
  files.resize(300, 200);
  EXPECT_TRUE(DragTo(files, {Url(src / "one.txt"), Url(dir / "two.txt")}, QPoint(10, 10), Qt::NoModifier));
  EXPECT_EQ(files.ItemCount(), 2);
  // The same drop without a modifier moved the file in folder mode, but here the source has to
  // stay.
  EXPECT_TRUE(std::filesystem::exists(src / "one.txt"));

  // The drop target switched off.
  view.DefaultExec().SetDropTarget(false);
  EXPECT_FALSE(view.viewport()->acceptDrops());
}

TEST(ImgListViewCommands, AutoScrollAtMostEvery300ms) {
  tvtest::TempDir dir;
  // Names f100 to f159, sixty files, enough to overflow the 200 by 150 view.
  for (int i = 0; i < 60; ++i) Touch(dir / ("f" + std::to_string(100 + i) + ".txt"), "x");
  Touch(dir / "drop.txt", "d");
  DropView view;
  qint64 now = 10000;
  // The view asks this function for the time in milliseconds, so the test can move the clock
  // without waiting.
  view.Clock = [&] { return now; };
  view.resize(200, 150);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.OpenFolder(dir.Path());
  // Lets the layout finish, because the scroll bar's range is read next.
  QApplication::processEvents();
  QScrollBar* bar = view.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Two pixels above the lower edge, where a drag has to scroll the view down.
  const QPoint nearBottom(50, view.viewport()->height() - 2);
  std::vector<int> values;
  // The drag at 0 scrolls, those at 100 and 299 come too early, and 300 scrolls again. From there
  // the count restarts: 450 is only 150 later, and 600 is due.
  for (qint64 t : {0, 100, 299, 300, 450, 600}) {
    now = 10000 + t;
    // Enter and move are both sent at the same clock value, so they can cause one step at most.
    // The final false leaves out the drop, so no file is moved between the steps.
    DragTo(view, {QUrl::fromLocalFile(QString::fromStdString(dir / "drop.txt"))}, nearBottom, Qt::NoModifier, false);
    values.push_back(bar->value());
  }
  EXPECT_GT(values[0], 0);
  EXPECT_EQ(values[1], values[0]);
  EXPECT_EQ(values[2], values[0]);
  EXPECT_GT(values[3], values[2]);
  EXPECT_EQ(values[4], values[3]);
  EXPECT_GT(values[5], values[4]);
}
