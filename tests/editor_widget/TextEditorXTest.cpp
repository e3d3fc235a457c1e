// The extended editor offscreen (this file sorts after the widget tests, whose application object it reuses):
// marks, guide lines, hits and brackets as painted, find, double click, drag and drop with synthesised events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "editor/widget/TextEditorEx.h"
#include "platform/core/CodePage.h"

namespace {

// Takes the application object that exists already, because a second QApplication in a process is
// not allowed. When these tests run alone there is none, the cast gives null, and one is built
// here and left undestroyed.
QApplication& ExApp() {
  static int argc = 1;
  static char name[] = "test_editor_widget";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (app == nullptr) app = new QApplication(argc, argv);
  return *app;
}

constexpr TColor kRed = 0x0000FF;  // $00BBGGRR
// The same red as kRed in QRgb order and without alpha, so pixels are masked to 24 bits before
// they are compared with it.
constexpr QRgb kRedRgb = 0xFF0000;

// Raises the two drag functions to public, so that a test can put the editor into the state of an
// own drag without a real one running.
class TTestEditorEx : public TTextEditorEx {
public:
  using TTextEditorEx::BeginOwnDrag;
  using TTextEditorEx::EndOwnDrag;
};

class EditorEx : public testing::Test {
protected:
  // Each test gets its own editor, with the caret blink off so that pixels do not depend on time,
  // and with the show and resize events handled before anything is measured.
  void SetUp() override {
    ExApp();
    E = std::make_unique<TTestEditorEx>();
    E->SetCaretBlink(false);
    E->resize(800, 200);
    E->show();
    QApplication::processEvents();
  }
  void SetText(const std::string& Text) { E->Lines().SetTextStr(Text); }
  int W() const { return E->ColWidth(); }
  int H() const { return E->RowHeight(); }
  int L() const { return E->LeftMarginWidth(); }
  int T() const { return E->TopMarginHeight(); }
  // The left edge of a column at the present scroll position. A column scrolled out gives a value
  // inside or left of the margin: with LeftCol 1, column 0 lies at L() - W().
  int CellX(int Col) const { return L() + (Col - E->LeftCol()) * W(); }
  int RowY(int Row) const { return T() + (Row - E->TopRow()) * H(); }
  // One pixel inside the left edge and halfway down the row, so the point belongs to this cell and
  // not to a neighbour.
  QPointF CellPoint(int Row, int Col) const { return QPointF(CellX(Col) + 1, RowY(Row) + H() / 2); }
  // Returns the kept surface after pending painting, so the colour checks see the result of
  // incremental repainting. ExpectFresh compares that with a new rendering.
  QImage Image() {
    E->FlushPaint();
    return E->Surface();
  }
  static int Red(const QImage& Img, int X1, int X2, int Y1, int Y2) {
    int n = 0;
    for (int y = std::max(0, Y1); y < std::min(Img.height(), Y2); ++y)
      for (int x = std::max(0, X1); x < std::min(Img.width(), X2); ++x)
        if ((Img.pixel(x, y) & 0xFFFFFF) == kRedRgb) ++n;
    return n;
  }
  int RedInCell(const QImage& Img, int Row, int Col, int Cols = 1) const {
    return Red(Img, CellX(Col), CellX(Col) + Cols * W(), RowY(Row), RowY(Row) + H());
  }
  void ExpectFresh(const char* What) {
    E->FlushPaint();
    EXPECT_TRUE(E->Surface() == E->RenderImage()) << "stale pixels after " << What;
  }
  // One drag over the editor: enter and move at the point, then drop or leave.
  void Drag(const QMimeData& Data, QPointF At, Qt::KeyboardModifiers Keys, bool Drop) {
    // Both actions are offered, which leaves the choice between moving and copying to the editor
    // and the modifier keys.
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(At.toPoint(), actions, &Data, Qt::LeftButton, Keys);
    QApplication::sendEvent(E->viewport(), &enter);
    QDragMoveEvent move(At.toPoint(), actions, &Data, Qt::LeftButton, Keys);
    QApplication::sendEvent(E->viewport(), &move);
    // A drag ends in exactly one of the two ways, as Qt delivers it: a drop, or a leave without a
    // drop.
    if (Drop) {
      QDropEvent drop(At, actions, &Data, Qt::LeftButton, Keys);
      QApplication::sendEvent(E->viewport(), &drop);
    } else {
      QDragLeaveEvent leave;
      QApplication::sendEvent(E->viewport(), &leave);
    }
  }
  std::unique_ptr<TTestEditorEx> E;
};

}  // namespace

TEST_F(EditorEx, TabArrowSpaceFrameAndHalfAFullWidthSpace) {
  // The tab reaches to column 8, so "a" is at 8, the space at 9 and "b" at 10. In the second row
  // the full-width space fills columns 0 and 1.
  SetText("\ta b\r\n" + tv::Sjis(u8"　") + std::string(200, 'x'));
  for (TTextEditorMark* m : {&E->ExMarks().TabMark, &E->ExMarks().SpaceMark, &E->ExMarks().DBSpaceMark}) {
    m->SetColor(kRed);
    m->SetVisible(true);
  }
  QImage img = Image();
  const int mid = RowY(0) + H() / 2;
  EXPECT_GE(Red(img, CellX(0), CellX(1), mid, mid + 1), W() - 2);  // the arrow's shaft
  EXPECT_EQ(RedInCell(img, 0, 1, 7), 0);                              // the rest of the tab stop
  // The frame's two upright sides alone have nearly 2 * H pixels; the 8 is tolerance. With a row
  // height of 16 more than 24 red pixels are needed.
  EXPECT_GT(RedInCell(img, 0, 9), 2 * H() - 8);                       // the frame of the space
  EXPECT_EQ(RedInCell(img, 0, 8) + RedInCell(img, 0, 10), 0);
  EXPECT_GT(RedInCell(img, 1, 0), 0);  // both halves of the full-width space
  EXPECT_GT(RedInCell(img, 1, 1), 0);
  EXPECT_EQ(RedInCell(img, 1, 2), 0);
  // The view now begins in the middle of the full-width space. Its right half must still be drawn,
  // and its hidden left half must not spill into the margin.
  E->SetLeftCol(1);
  img = Image();
  EXPECT_GT(RedInCell(img, 1, 1), 0);                          // its right half stays
  EXPECT_EQ(Red(img, 0, L(), RowY(1), RowY(1) + H()), 0);      // nothing in the margin
  ExpectFresh("scrolling marks");
}

TEST_F(EditorEx, GuideLineAt72GoesWhenScrolledLeftOfTheMargin) {
  SetText(std::string(300, 'x') + "\r\nshort");
  TVerticalLine& line = E->VerticalLines().Add();
  line.SetColor(kRed);
  line.SetPosition(72);
  QImage img = Image();
  // The line is one pixel wide and stands on the left edge of column 72, counted from the text
  // origin.
  const int x = L() + 72 * W();
  EXPECT_GE(Red(img, x, x + 1, T(), img.height()), img.height() - T() - 1);
  EXPECT_EQ(Red(img, 0, x, 0, img.height()) + Red(img, x + 1, img.width(), 0, img.height()), 0);
  // Position 72 is now left of the view. Its computed x would fall in or before the margin, where
  // nothing may be drawn.
  E->SetLeftCol(80);
  img = Image();
  EXPECT_EQ(Red(img, 0, img.width(), 0, img.height()), 0);
  E->SetLeftCol(60);
  img = Image();
  // With column 60 at the left, the line stands 72 - 60 = 12 cells from the text origin.
  EXPECT_GT(Red(img, L() + 12 * W(), L() + 12 * W() + 1, T(), img.height()), 0);
  ExpectFresh("guide line scrolled");
}

TEST_F(EditorEx, FindUnderlineUnderEachHitOfAWrappedLine) {
  E->WrapOption().SetWrapByte(20);
  E->SetWordWrap(true);
  std::string text;
  // Thirty characters wrapped at 20 give rows of 20 and 10, which splits one hit between them.
  for (int i = 0; i < 10; ++i) text += "xab";
  SetText(text);
  ASSERT_EQ(E->GetRowString(0).size(), 20u);
  E->ExMarks().FindMark.SetColor(kRed);
  E->ExMarks().FindMark.SetVisible(true);
  // Upper case on purpose: it finds "ab" as long as case is not matched, and the same string
  // serves the counter-check at the end.
  E->SetFindString("AB");
  const QImage img = Image();
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < static_cast<int>(E->GetRowString(row).size()); ++col) {
      // The place in the unwrapped line. Offset 19 is the "a" at the end of row 0 and offset 20
      // its "b" at the start of row 1, so both pieces must be underlined.
      const int offset = row * 20 + col;
      // The underline is expected in the bottom pixel row of the cell.
      const int y = RowY(row) + H() - 1;
      const int red = Red(img, CellX(col), CellX(col) + W(), y, y + 1);
      if (text[static_cast<std::size_t>(offset)] == 'x') EXPECT_EQ(red, 0) << row << "," << col;
      else EXPECT_GE(red, W() - 1) << row << "," << col;  // the hit at 19 runs on into the next row
    }
  }
  // With case matched "AB" occurs nowhere, so the underlines already painted have to disappear.
  E->SetExSearchOptions(soMatchCase);
  EXPECT_EQ(Red(Image(), 0, 800, 0, 200), 0);
}

TEST_F(EditorEx, BracketPairFollowsTheCaret) {
  SetText("a(b)c\r\n" + tv::Sjis(u8"「x」"));
  E->ExMarks().ParenMark.SetColor(kRed);
  E->ExMarks().ParenMark.SetVisible(true);
  // The brackets are in columns 1 and 3. Standing behind the closing one is enough to find the
  // pair, while the letter between them stays unmarked.
  E->SetRowCol(0, 4);  // just after ")"
  ASSERT_TRUE(E->ParenFound());
  QImage img = Image();
  EXPECT_GT(RedInCell(img, 0, 1), H() * W() / 3);
  EXPECT_GT(RedInCell(img, 0, 3), H() * W() / 3);
  EXPECT_EQ(RedInCell(img, 0, 2), 0);
  // Here the caret stands in front of an opening full-width bracket. The pair covers columns 0 to
  // 1 and 3 to 4, and the marks in the row above must be cleared.
  E->SetRowCol(1, 0);
  img = Image();
  EXPECT_EQ(RedInCell(img, 0, 0, 5), 0);
  // More than half of the two cells has to be red, so marking only one half of the bracket would
  // not do.
  EXPECT_GT(RedInCell(img, 1, 0, 2), H() * W());
  EXPECT_GT(RedInCell(img, 1, 3, 2), H() * W());
  ExpectFresh("bracket pair moved");
}

TEST_F(EditorEx, FindNextAndPrevSelectAndDoubleClickTakesTheToken) {
  SetText("one two one\r\ntwo one");
  E->SetFindString("one");
  ASSERT_TRUE(E->FindNext());
  EXPECT_EQ(E->GetSelStart(), 0);
  ASSERT_TRUE(E->FindNext());
  EXPECT_EQ(E->GetSelStart(), 8);
  ASSERT_TRUE(E->FindNext());
  // Offsets count the line break as two characters: row 1 begins at 11 + 2 = 13, and its "one" is
  // four further on.
  EXPECT_EQ(E->GetSelStart(), 17);
  // There is no wrap-around to the start. The hit at 17 stays the starting point, so the search
  // back finds the one at 8.
  EXPECT_FALSE(E->FindNext());
  ASSERT_TRUE(E->FindPrev());
  EXPECT_EQ(E->GetSelStart(), 8);
  EXPECT_EQ(E->GetSelText(), "one");
  E->CleanSelection();
  // Column 5 is the middle letter of "two", which spans columns 4 to 6. A press precedes the
  // double click, as Qt would send them.
  const QPointF at = CellPoint(0, 5);
  QMouseEvent press(QEvent::MouseButtonPress, at, E->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(E->viewport(), &press);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, E->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(E->viewport(), &dbl);
  EXPECT_EQ(E->GetSelText(), "two");
}

TEST_F(EditorEx, DragAndDropOfText) {
  // The selection is "hello", columns 0 to 4. An own drag dropped at 11 takes it out and appends
  // it, or with Ctrl keeps it as well. Dropped on itself it changes nothing, whereas foreign text
  // is inserted at the drop point and does not replace the selection.
  struct Case {
    const char* name;
    bool own;
    Qt::KeyboardModifiers keys;
    int dropCol;
    const char* expect;
  } cases[] = {
      {"own drag moves", true, Qt::NoModifier, 11, " worldhello"},
      {"own drag with Ctrl copies", true, Qt::ControlModifier, 11, "hello worldhello"},
      {"onto its own selection", true, Qt::NoModifier, 2, "hello world"},
      {"own drag before the selection", true, Qt::NoModifier, 0, "hello world"},
      {"foreign text at the drop point", false, Qt::NoModifier, 6, "hello fooworld"},
      {"foreign text onto the selection", false, Qt::NoModifier, 2, "hefoollo world"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText("hello world");
    E->SetSelStart(0);
    E->SetSelLength(5);
    ASSERT_EQ(E->GetSelText(), "hello");
    if (c.own) {
      // The data belongs to this scope and must outlive the events that point to it. BeginOwnDrag
      // and EndOwnDrag bracket the drag, which is how the editor tells its own text from foreign
      // text.
      std::unique_ptr<QMimeData> data = E->BeginOwnDrag();
      Drag(*data, CellPoint(0, c.dropCol), c.keys, true);
      E->EndOwnDrag();
    } else {
      QMimeData data;
      data.setText("foo");
      Drag(data, CellPoint(0, c.dropCol), c.keys, true);
    }
    EXPECT_EQ(E->Lines().Get(0), c.expect);
    EXPECT_FALSE(E->Selected());
  }
  // The caret ends behind the moved text.
  SetText("hello world");
  E->SetSelStart(0);
  E->SetSelLength(5);
  std::unique_ptr<QMimeData> data = E->BeginOwnDrag();
  Drag(*data, CellPoint(0, 11), Qt::NoModifier, true);
  E->EndOwnDrag();
  // Taking out "hello" shifts the drop point from 11 to 6, and five inserted characters bring the
  // caret back to 11.
  EXPECT_EQ(E->CaretCol(), 11);
}

TEST_F(EditorEx, LeaveAndUndroppedOwnDragRestoreTheCaret) {
  SetText("hello world\r\nsecond row");
  E->SetRowCol(0, 3);
  QMimeData data;
  data.setText("foo");
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  // Only the enter event is sent, without a move, so entering alone must already place the caret
  // under the mouse.
  QDragEnterEvent enter(CellPoint(1, 8).toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(E->viewport(), &enter);
  EXPECT_EQ(E->CaretRow(), 1);  // the caret follows the mouse
  EXPECT_EQ(E->CaretCol(), 8);
  E->setFocus();
  QDragLeaveEvent leave;
  QApplication::sendEvent(E->viewport(), &leave);
  // Leaving without a drop puts the caret back where it stood before the drag and leaves the text
  // untouched.
  EXPECT_EQ(E->CaretRow(), 0);
  EXPECT_EQ(E->CaretCol(), 3);
  EXPECT_EQ(E->Lines().Get(0), "hello world");
  // A press inside the selection runs a drag (here one that ends at once): the caret stays where the press
  // put it and the selection stays.
  E->SetSelStart(6);
  E->SetSelLength(5);
  // Column 7 lies inside the selected "world", which begins at 6. A press outside the selection
  // would not start a drag.
  const QPointF at = CellPoint(0, 7);
  QMouseEvent press(QEvent::MouseButtonPress, at, E->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(E->viewport(), &press);
  EXPECT_EQ(E->CaretCol(), 7);
  EXPECT_EQ(E->GetSelText(), "world");
  // An own drag that leaves: the caret returns to where the press put it.
  std::unique_ptr<QMimeData> own = E->BeginOwnDrag();
  Drag(*own, CellPoint(1, 2), Qt::NoModifier, false);
  E->EndOwnDrag();
  EXPECT_EQ(E->CaretRow(), 0);
  EXPECT_EQ(E->CaretCol(), 7);
}

TEST_F(EditorEx, DroppedLocalFilesReachOnDropFiles) {
  SetText("text");
  std::vector<AnsiString> got;
  TPoint point;
  // The handler copies what it receives, so that the list and the point can be checked after the
  // drop has returned.
  E->OnDropFiles = [&](void*, const TDropFiles& Drop, Qt::KeyboardModifiers, const TPoint& P) {
    got = Drop.Files;
    point = P;
  };
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile(QString::fromUtf8(u8"/tmp/ソフト/b c.txt"))});
  // The data carries text beside the URLs, so the test shows that the file list takes precedence
  // over inserting text.
  data.setText("/tmp/a.txt");
  const QPointF at = CellPoint(0, 2);
  Drag(data, at, Qt::NoModifier, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "/tmp/a.txt");
  // File names arrive as local paths in CP932, not as URLs or UTF-8.
  EXPECT_EQ(got[1], tv::Sjis(u8"/tmp/ソフト/b c.txt"));
  // The point is the drop position in viewport pixels, cut to whole numbers.
  EXPECT_EQ(point.X, static_cast<int>(at.x()));
  EXPECT_EQ(point.Y, static_cast<int>(at.y()));
  EXPECT_EQ(E->DropFileList(), got);
  EXPECT_EQ(E->Lines().Get(0), "text");  // the files' text is not inserted
}

TEST_F(EditorEx, HitsOfAWrappedLineAreSearchedOncePerChange) {
  E->WrapOption().SetWrapByte(20);
  E->SetWordWrap(true);
  // The first line wraps into 2000 / 20 = 100 rows, more than a window 200 pixels high can show,
  // so the short second line stays out of view.
  SetText(std::string(2000, 'a') + "\r\nab");
  E->ExMarks().FindMark.SetVisible(true);
  E->SetFindString("ab");
  (void)Image();
  EXPECT_EQ(E->Core().KeptHitLists(), 1u);  // every painted row belongs to the first line
  E->Lines().Put(1, "abab");
  (void)Image();
  // The last row is the changed line "abab" with two hits. A list kept from before the change
  // would still say one.
  EXPECT_EQ(E->MakeHitList(E->RowCount() - 1), 2);
}
