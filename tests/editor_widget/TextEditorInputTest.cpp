// The editor widget's input offscreen: keys, input method, clipboard, context-menu shortcuts, mouse.
#include <gtest/gtest.h>

#include <random>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QToolTip>

#include "editor/widget/EditorSupport.h"
#include "editor/widget/TextEditor.h"
#include "editor/widget/TextEditorPopupMenu.h"
#include "platform/core/CodePage.h"
#include "tests/support/HangGuard.h"

namespace {

// Drives the editor widget with synthetic keys, input-method events, clipboard contents and mouse
// moves, and checks the stored text, the selection, the menus and the pictures. InputApp supplies
// the application object before a test starts; Make then gives a shown, focused editor, Commit
// plays an input method and Cell turns a row and column into a mouse point. Expected editor text
// is in CP932 with CRLF between lines, while the clipboard side holds Unicode with plain LF.
QApplication& InputApp() {
  // QApplication keeps references to argc and argv, so they must live as long as it does.
  static int argc = 1;
  static char name[] = "test_editor_widget";
  static char* argv[] = {name, nullptr};
  // Qt allows one application object per process, so an existing one is taken over.
  static QApplication* app = qApp != nullptr ? qApp : new QApplication(argc, argv);
  return *static_cast<QApplication*>(app);
}

class EditorInput : public testing::Test {
protected:
  void SetUp() override { InputApp(); }
  static std::unique_ptr<TTextEditor> Make() {
    auto e = std::make_unique<TTextEditor>();
    // A blinking caret could make two grabs of the same state differ.
    e->SetCaretBlink(false);
    e->resize(400, 200);
    e->show();
    e->setFocus();
    // Show and focus events are handled here, before the test sends its own input.
    QApplication::processEvents();
    return e;
  }
  static void Commit(TTextEditor& E, const QString& S) {
    // The text goes in as preedit first, as from a real input method; the second event commits it
    // with an empty preedit, which ends the composition.
    QInputMethodEvent pre(S, {});
    QApplication::sendEvent(&E, &pre);
    QInputMethodEvent ev;
    ev.setCommitString(S);
    QApplication::sendEvent(&E, &ev);
  }
  // A fixed pixel format lets pictures be compared and their alpha be read in one way.
  static QImage Picture(const QCursor& C) { return C.pixmap().toImage().convertToFormat(QImage::Format_ARGB32); }
  // The box around the opaque pixels of a cursor picture.
  static QRect Ink(const QCursor& C) {
    const QImage img = Picture(C);
    // Starts null, so the first opaque pixel sets it and a picture without one yields a null box.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) != 0) box |= QRect(x, y, 1, 1);
    return box;
  }
  // The extra pixel puts the point inside the cell instead of on its edge. Scrolling is not taken
  // into account, so this fits an editor still at its top left.
  static QPoint Cell(TTextEditor& E, int Row, int Col) {
    return {E.LeftMarginWidth() + Col * E.ColWidth() + 1, E.TopMarginHeight() + Row * E.RowHeight() + 1};
  }
};

}  // namespace

TEST_F(EditorInput, TypingImeNavigationAndUndo) {
  auto e = Make();
  QTest::keyClicks(e.get(), "ab");
  Commit(*e, QString::fromUtf8("日本"));
  EXPECT_EQ(e->Lines().GetTextStr(), "ab" + tv::Sjis(u8"日本"));
  EXPECT_TRUE(e->Preedit().isEmpty());
  // One commit is one undo record of 4 bytes.
  e->Undo();
  EXPECT_EQ(e->Lines().GetTextStr(), "ab");
  e->Redo();
  QTest::keyClick(e.get(), Qt::Key_Return);
  QTest::keyClicks(e.get(), "x");
  EXPECT_EQ(e->Lines().GetTextStr(), "ab" + tv::Sjis(u8"日本") + "\r\nx");
  QTest::keyClick(e.get(), Qt::Key_Up);
  // Up keeps column 1, behind the x, so Shift+Home takes just the "a" before it.
  QTest::keyClick(e.get(), Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(e->GetSelText(), "a");
  // A commit holding characters CP932 lacks goes in not at all, rather than as "?".
  e->CleanSelection();
  QTest::keyClick(e.get(), Qt::Key_End, Qt::ControlModifier);
  Commit(*e, QString::fromUtf8("😀é"));
  EXPECT_EQ(e->Lines().GetTextStr(), "ab" + tv::Sjis(u8"日本") + "\r\nx");
}

// Typed keys and commits the rows cannot hold are refused whole and reported with the characters at fault;
// the rest of the typing goes in as typed.
TEST_F(EditorInput, TypedTextOutsideCp932IsRefusedAndNamed) {
  auto e = Make();
  std::vector<std::pair<QString, QString>> refused;
  e->OnRefusedText = [&](const QString& Text, const QString& Lost) { refused.emplace_back(Text, Lost); };
  // The cases all type into one editor, and want gathers just the accepted texts, so a refused
  // text that left a trace would fail its own case and those after it. Lost names each foreign
  // character once, in order of first appearance: 𠮷野家𠮷 gives a single 𠮷, and a😀bé gives 😀é.
  struct {
    const char* Name;
    bool Commit;  // else a key press carrying the text
    const char* Typed;
    const char* Lost;  // null: accepted
  } cases[] = {
      {"emoji key", false, "😀", "😀"},
      {"accented key", false, "é", "é"},
      {"commit with one foreign character", true, "𠮷野家𠮷", "𠮷"},
      {"commit of several", true, "a😀bé", "😀é"},
      {"cp932 commit", true, "髙橋①", nullptr},
      {"cp932 key", false, "x", nullptr},
  };
  std::string want;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    refused.clear();
    const QString typed = QString::fromUtf8(c.Typed);
    if (c.Commit) {
      Commit(*e, typed);
    } else {
      // The event has key code 0, so the editor can go by the text alone.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
      QApplication::sendEvent(e.get(), &press);
    }
    if (c.Lost) {
      ASSERT_EQ(refused.size(), 1u);
      EXPECT_EQ(refused[0].first, typed);
      EXPECT_EQ(refused[0].second, QString::fromUtf8(c.Lost));
    } else {
      EXPECT_TRUE(refused.empty());
      want += tv::Sjis(std::string_view(c.Typed));
    }
    EXPECT_EQ(e->Lines().GetTextStr(), want);
  }
  EXPECT_EQ(want, tv::Sjis(u8"髙橋①x"));
  // Without a handler the editor names the characters itself, at the caret.
  e->OnRefusedText = nullptr;
  Commit(*e, QString::fromUtf8("😀"));
  EXPECT_EQ(e->Lines().GetTextStr(), want);
  EXPECT_TRUE(QToolTip::text().contains(QString::fromUtf8("😀"))) << QToolTip::text().toStdString();
  Commit(*e, QString::fromUtf8("あ"));
  // The tip may go with a delay, so events are run until it is hidden.
  EXPECT_TRUE(tvtest::Eventually([] {
    QApplication::processEvents();
    return !QToolTip::isVisible();
  })) << "typing on takes the tip away";
  EXPECT_EQ(e->Lines().GetTextStr(), want + tv::Sjis(u8"あ"));
}

TEST_F(EditorInput, PreeditIsDrawnUnderlinedAtTheCaretAndNeverStored) {
  auto e = Make();
  e->Lines().SetTextStr("abcdef");
  e->SetRowCol(0, 1);
  const QImage before = e->viewport()->grab().toImage();
  QInputMethodEvent pre(QString::fromUtf8("あい"), {});
  QApplication::sendEvent(e.get(), &pre);
  const QImage shown = e->viewport()->grab().toImage();
  EXPECT_EQ(e->Lines().GetTextStr(), "abcdef");
  // Four cells from the caret on: one pixel row of them is a solid line in the font colour (the caret's
  // first pixels aside), and nothing outside them changed.
  const int x1 = Cell(*e, 0, 1).x() - 1, x2 = x1 + 4 * e->ColWidth(), top = Cell(*e, 0, 0).y() - 1;
  int underlined = 0;
  for (int y = top; y < top + e->RowHeight(); ++y) {
    int black = 0;
    for (int x = x1; x < x2; ++x) black += (shown.pixel(x, y) & 0xFFFFFF) == 0;
    if (black >= x2 - x1 - 3) ++underlined;
  }
  EXPECT_EQ(underlined, 1);
  int changedOutside = 0, changedInside = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const bool inside = x >= x1 && x < x2 && y >= top && y < top + e->RowHeight();
      if (shown.pixel(x, y) != before.pixel(x, y)) ++(inside ? changedInside : changedOutside);
    }
  EXPECT_EQ(changedOutside, 0);
  // The underline alone changes at most 4 * ColWidth() pixels, so more than that means the
  // characters were drawn too.
  EXPECT_GT(changedInside, 4 * e->ColWidth());
  // An empty preedit takes it away again.
  QInputMethodEvent gone;
  QApplication::sendEvent(e.get(), &gone);
  EXPECT_TRUE(e->viewport()->grab().toImage() == before);
}

TEST_F(EditorInput, ClipboardBetweenEditors) {
  auto a = Make();
  auto b = Make();
  a->Lines().SetTextStr("abcd\r\nefgh");
  a->SetBoxSelection(true);
  // The corners (0, 1) and (1, 3) span columns 1 and 2 of both rows: "bc" over "fg".
  a->SetRowCol(0, 1);
  a->InitSelection();
  a->SetRowCol(1, 3);
  a->UpdateSelection();
  a->setFocus();
  QTest::keyClick(a.get(), Qt::Key_C, Qt::ControlModifier);
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text(), QStringLiteral("bc\nfg\n"));
  // Only a part of the format name is looked for, so anything a platform puts around it does not
  // matter.
  EXPECT_FALSE(m->formats().filter(QStringLiteral("Editor Box Selection")).isEmpty());
  b->Lines().SetTextStr("12\r\n34");
  b->setFocus();
  b->SetRowCol(0, 1);
  QTest::keyClick(b.get(), Qt::Key_V, Qt::ControlModifier);
  // Pasted as a box, each piece goes into its own row at column 1 instead of breaking the line
  // after "bc".
  EXPECT_EQ(b->Lines().GetTextStr(), "1bc2\r\n3fg4");
  // Outside text with an emoji; cut and copy without a selection keep the clipboard.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("x😀\ny"));
  // With nothing selected, neither key may overwrite the outside text with an empty one.
  b->CleanSelection();
  QTest::keyClick(b.get(), Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(b.get(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("x😀\ny"));
  b->Lines().SetTextStr("");
  QTest::keyClick(b.get(), Qt::Key_V, Qt::ControlModifier);
  // Pasting swaps a character CP932 lacks for "?", where typing refuses the whole text; the LF
  // becomes CRLF.
  EXPECT_EQ(b->Lines().GetTextStr(), "x?\r\ny");
}

TEST_F(EditorInput, MenuShortcutsWithoutOpeningTheMenu) {
  auto e = Make();
  e->Lines().SetTextStr("a\r\nb");
  e->SetRowCol(1, 0);
  QTest::keyClick(e.get(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
  // Marks are bits of a row's mask, so mark 3 reads as 8.
  EXPECT_EQ(e->GetRowMarks(1), 1 << 3);
  e->SetRowCol(0, 0);
  QTest::keyClick(e.get(), Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(e->CaretRow(), 1);
  QTest::keyClicks(e.get(), "z");
  QTest::keyClick(e.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(e->Lines().GetTextStr(), "a\r\nb");
  QTest::keyClick(e.get(), Qt::Key_Y, Qt::ControlModifier);  // redo
  EXPECT_EQ(e->Lines().GetTextStr(), "a\r\nzb");
  // Ctrl+A takes the whole text; Ctrl+C and Ctrl+Insert copy it.
  for (const Qt::Key copyKey : {Qt::Key_C, Qt::Key_Insert}) {
    e->CleanSelection();
    // Resetting the clipboard each time keeps the second key from passing on the first key's copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(e.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(e->GetSelText(), "a\r\nzb");
    QTest::keyClick(e.get(), copyKey, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\nzb"));
  }
  e->CleanSelection();
  QTest::keyClick(e.get(), Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(e->BoxSelection());
  // The popup's states and check marks.
  TTextEditorPopupMenu* m = e->OwnPopupMenu();
  // The items are read after this call, which brings them up to the editor's state: box mode and
  // mark 3 are on, and Copy is off as nothing is selected.
  m->UpdateItems();
  EXPECT_TRUE(m->BoxModeItem->isChecked());
  EXPECT_TRUE(m->MarkSet[3]->isChecked());
  EXPECT_FALSE(m->MarkSet[4]->isChecked());
  EXPECT_TRUE(m->SelectAllItem->isEnabled());
  EXPECT_FALSE(m->CopyItem->isEnabled());
  EXPECT_EQ(m->SelectAllItem->text(), QString::fromUtf8("すべて選択(&A)"));
  EXPECT_EQ(m->RedoItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+Y")));
  EXPECT_EQ(m->SelectAllItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+A")));
  e->Lines().SetTextStr("");
  m->UpdateItems();
  EXPECT_FALSE(m->SelectAllItem->isEnabled());
  // A form's own menu replaces the shortcuts.
  QMenu other;
  e->SetPopupMenu(&other);
  QTest::keyClick(e.get(), Qt::Key_K, Qt::ControlModifier);
  // Box mode was already on; had Ctrl+K still reached the old shortcut, it would be off now.
  EXPECT_TRUE(e->BoxSelection());
}

// The clipboard keys, the Insert family among them, work in every editor: with its own menu, and with a
// form's menu whether or not the window has a key of its own for them (the window's comes first).
TEST_F(EditorInput, ClipboardKeysInEveryEditor) {
  const struct {
    const char* Name;
    bool FormMenu, WindowCopyKey;
  } rows[] = {{"own menu", false, false}, {"form's menu", true, false}, {"form's menu, window key", true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    QWidget window;
    auto* e = new TTextEditor(&window);
    e->SetCaretBlink(false);
    e->resize(400, 200);
    QMenu formMenu;
    if (r.FormMenu) e->SetPopupMenu(&formMenu);
    int windowCopies = 0;
    if (r.WindowCopyKey) {
      auto* copy = new QAction(&window);
      copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
      copy->setShortcutContext(Qt::WindowShortcut);
      window.addAction(copy);
      QObject::connect(copy, &QAction::triggered, [&] {
        ++windowCopies;
        e->CopyToClipboard();
      });
    }
    window.show();
    window.activateWindow();
    // Window shortcuts fire in an active window only, so the test waits for that before it sends a
    // key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    e->setFocus();
    e->Lines().SetTextStr("abc\r\ndef");
    // The selection is anchored at the first position and extended to the second, whose column is
    // not included: 0 to 3 takes "abc".
    auto select = [&](std::int32_t R1, std::int32_t C1, std::int32_t R2, std::int32_t C2) {
      e->CleanSelection();
      e->SetRowCol(R1, C1);
      e->InitSelection();
      e->SetRowCol(R2, C2);
      e->UpdateSelection();
    };
    for (const Qt::Key key : {Qt::Key_C, Qt::Key_Insert}) {
      select(0, 0, 0, 3);
      QGuiApplication::clipboard()->setText(QStringLiteral("before"));
      QTest::keyClick(e, key, Qt::ControlModifier);
      EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc")) << key;
    }
    // Ctrl+C goes to the window's action once; Ctrl+Insert, for which the window has no key, still
    // copies through the editor.
    EXPECT_EQ(windowCopies, r.WindowCopyKey ? 1 : 0);
    e->CleanSelection();
    e->SetRowCol(1, 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("XY"));
    QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(e->Lines().GetTextStr(), "abc\r\nXYdef");
    // Shift+Delete cuts a selection; without one it deletes the character at the caret, as Delete does.
    select(1, 0, 1, 2);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(e, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(e->Lines().GetTextStr(), "abc\r\ndef");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("XY"));
    // Nothing is selected any more, so the "d" at the caret goes and the clipboard keeps "XY".
    QTest::keyClick(e, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(e->Lines().GetTextStr(), "abc\r\nef");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("XY"));
    // A read-only editor copies but neither cuts nor pastes.
    e->SetReadOnly(true);
    // A selection and clipboard text are both at hand, so it is the read-only state that keeps the
    // next two keys from changing the text.
    select(0, 0, 0, 3);
    QTest::keyClick(e, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(e->Lines().GetTextStr(), "abc\r\nef");
    QTest::keyClick(e, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
  }
}

TEST_F(EditorInput, ReturnsAndTabsByWish) {
  auto e = Make();
  // With this off Return inserts nothing, while Tab still puts in a tab character.
  e->WantReturns = false;
  QTest::keyClick(e.get(), Qt::Key_Return);
  QTest::keyClick(e.get(), Qt::Key_Tab);
  EXPECT_EQ(e->Lines().GetTextStr(), "\t");
}

TEST_F(EditorInput, RandomInputKeepsRowsSoundAndUndoes) {
  auto e = Make();
  // Undoing back to the start needs the oldest records too, so the limit is set high for 300
  // steps.
  e->SetUndoListMax(5000);
  const AnsiString start = "first\r\n  second " + tv::Sjis(u8"漢字") + "\r\nthird";
  e->Lines().SetTextStr(start);
  e->Modified = false;
  std::mt19937 rng(7);
  const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End,
                          Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Tab};
  for (int step = 0; step < 300; ++step) {
    switch (rng() % 6) {
      case 0: QTest::keyClick(e.get(), keys[rng() % 10], rng() % 3 == 0 ? Qt::ShiftModifier : Qt::NoModifier); break;
      case 1: QTest::keyClicks(e.get(), rng() % 2 ? "ab" : "x"); break;
      case 2: Commit(*e, rng() % 2 ? QString::fromUtf8("日本") : QString::fromUtf8("ｶﾅ")); break;
      case 3: {
        // Rows 0 to 4 and columns 0 to 19 can also hit places behind the text or below the last
        // row, and a press inside a selection can start a drag.
        const QPoint p = Cell(*e, static_cast<int>(rng() % 5), static_cast<int>(rng() % 20));
        QTest::mousePress(e->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseMove(e->viewport(), p + QPoint(static_cast<int>(rng() % 40), static_cast<int>(rng() % 30)));
        QTest::mouseRelease(e->viewport(), Qt::LeftButton, {}, p + QPoint(static_cast<int>(rng() % 40), 0));
        break;
      }
      case 4: {
        const Qt::Key k[] = {Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_B, Qt::Key_K};
        QTest::keyClick(e.get(), k[rng() % 5], Qt::ControlModifier);
        break;
      }
      default: e->CleanSelection(); break;
    }
    for (std::int32_t r = 0; r < e->RowCount(); ++r) {
      // A row must not contain a line break, and raLast belongs to the last row alone.
      ASSERT_EQ(e->GetRowString(r).find_first_of("\r\n"), AnsiString::npos);
      if (r + 1 < e->RowCount()) {
        ASSERT_NE(e->GetRowAttribute(r), raLast);
      }
    }
    // The map has one character per column. The caret may stand behind the row's end, outside the
    // map; inside it, a trail column would put the caret in the middle of a two-byte character.
    const AnsiString map = e->RowMap(e->CaretRow());
    if (static_cast<std::size_t>(e->CaretCol()) < map.size()) {
      ASSERT_NE(map[static_cast<std::size_t>(e->CaretCol())], ckTrail) << step;
    }
  }
  const AnsiString end = e->Lines().GetTextStr();
  while (e->CanUndo()) e->Undo();
  // Undo must stop at the text loaded above, so the loading is no step of its own; redo must then
  // rebuild the random result byte for byte.
  EXPECT_EQ(e->Lines().GetTextStr(), start);
  while (e->CanRedo()) e->Redo();
  EXPECT_EQ(e->Lines().GetTextStr(), end);
}

TEST_F(EditorInput, CursorsDrawnForTheirAreas) {
  // The drawn pictures: the row-picking arrow points up-right from its hot spot, the drag arrows up-left,
  // and the copying one adds its plus.
  const QCursor right = EditorCursor(crRightArrow), drag = EditorCursor(crDrag), copy = EditorCursor(crDragSelCopy);
  for (const QCursor* c : {&right, &drag, &copy}) ASSERT_EQ(c->shape(), Qt::BitmapCursor);
  // QRect::topRight() is the last pixel inside the box, not one beyond it, so the hot spot must
  // lie on the picture's own corner.
  EXPECT_EQ(right.hotSpot(), Ink(right).topRight());
  EXPECT_GT(Ink(right).height(), Ink(right).width()) << "an arrow, not a blot";
  EXPECT_EQ(drag.hotSpot(), Ink(drag).topLeft());
  EXPECT_EQ(copy.hotSpot(), Ink(copy).topLeft());
  EXPECT_GT(Ink(copy).width(), Ink(drag).width());
  EXPECT_NE(Picture(drag), Picture(copy));

  auto e = Make();
  e->Ruler().SetVisible(true);
  e->Lines().SetTextStr("abcdef\r\nsecond");
  const QPoint text = Cell(*e, 1, 2);
  struct TCase {
    const char* Name;
    QPoint At;
    Qt::CursorShape Shape;
  } cases[] = {
      {"left of the text", QPoint(e->LeftMarginWidth() - 2, text.y()), Qt::BitmapCursor},
      {"ruler", QPoint(text.x(), 1), Qt::ArrowCursor},
      {"text", text, Qt::IBeamCursor},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    e->MouseMove(c.At.x(), c.At.y(), false, false);
    EXPECT_EQ(e->viewport()->cursor().shape(), c.Shape);
  }
  e->MouseMove(1, text.y(), false, false);
  EXPECT_EQ(Picture(e->viewport()->cursor()), Picture(right));
  // The cursor options choose what each area shows.
  e->Caret().Cursors.LeftMarginCursor = crIBeam;
  // The pointer visits the text first, so that the left margin is entered anew with the changed
  // option.
  e->MouseMove(text.x(), text.y(), false, false);
  e->MouseMove(1, text.y(), false, false);
  EXPECT_EQ(e->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(EditorInput, DragSelectionCursorsAndCancel) {
  auto e = Make();
  e->Lines().SetTextStr("abcdef");
  const QPoint p1 = Cell(*e, 0, 1), p3 = Cell(*e, 0, 3);
  QTest::mousePress(e->viewport(), Qt::LeftButton, {}, p1);
  QTest::mouseMove(e->viewport(), p3);
  QTest::mouseRelease(e->viewport(), Qt::LeftButton, {}, p3);
  ASSERT_EQ(e->GetSelText(), "bc");
  // Column 2 lies inside the selected 1 to 3, so this press prepares a drag instead of a new
  // selection, and moving on starts it.
  QTest::mousePress(e->viewport(), Qt::LeftButton, {}, Cell(*e, 0, 2));
  e->MouseMove(p3.x() + 20, p3.y(), true, false);
  ASSERT_EQ(e->DragState(), dsDragging);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  // While dragging, the cursor is an application-wide override, so it is read there and not from
  // the viewport.
  EXPECT_EQ(Picture(*QGuiApplication::overrideCursor()), Picture(EditorCursor(crDrag)));
  // Ctrl changes the cursor to the copying one at once, without a mouse move.
  QTest::keyPress(e.get(), Qt::Key_Control);
  EXPECT_EQ(Picture(*QGuiApplication::overrideCursor()), Picture(EditorCursor(crDragSelCopy)));
  QTest::keyClick(e.get(), Qt::Key_Q);  // dropped while dragging
  QTest::keyClick(e.get(), Qt::Key_Escape);
  // Escape ends the drag, takes the override cursor off and moves no text.
  EXPECT_EQ(e->DragState(), dsNone);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(e->Lines().GetTextStr(), "abcdef");
}
