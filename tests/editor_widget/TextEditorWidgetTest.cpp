// The editor widget offscreen: painted cells, colours, marks, the repaint oracle, shared rows, scrolling.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <random>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "editor/HTSearch.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorStrings.h"
#include "editor/widget/EditorSupport.h"
#include "editor/widget/TextEditor.h"
#include "platform/core/CodePage.h"

namespace {

// The application object is built on the first call and handed out again on later ones, since a
// process can hold only one QApplication.
QApplication& App() {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both sit in
  // statics; stack variables would dangle once this function returned.
  static int argc = 1;
  static char name[] = "test_editor_widget";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing the application down among the static destructors crashes the font cache.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class EditorWidget : public testing::Test {
protected:
  // Qt refuses to create a widget before the application object exists, so it is ensured before
  // the test body runs.
  void SetUp() override { App(); }
  // A shown editor of a fixed size with the caret blink stopped.
  static std::unique_ptr<TTextEditor> Make(int W = 400, int H = 200) {
    // A blinking caret would make the pixels depend on when the picture is taken, so it is stopped
    // before the editor is shown. The event loop then runs once, so that the pending show and
    // resize events are handled before a test reads margins or cell sizes.
    auto e = std::make_unique<TTextEditor>();
    e->SetCaretBlink(false);
    e->resize(W, H);
    e->show();
    QApplication::processEvents();
    return e;
  }
  // Pixels differing from Bg in the cell band [X1, X2) of a row.
  static int Ink(const QImage& Img, int X1, int X2, int Y1, int Y2, QRgb Bg) {
    // The limits are half-open and clipped to the image, so a caller may pass a band that runs
    // past an edge. The alpha byte is masked off and only the RGB value decides.
    int n = 0;
    for (int y = std::max(0, Y1); y < std::min(Img.height(), Y2); ++y)
      for (int x = std::max(0, X1); x < std::min(Img.width(), X2); ++x)
        if ((Img.pixel(x, y) & 0xFFFFFF) != (Bg & 0xFFFFFF)) ++n;
    return n;
  }
  // The counterpart of Ink: only pixels of exactly this RGB value count. Blended pixels at the
  // edge of an antialiased glyph are left out, so callers test against a share of the area or
  // against zero.
  static int Count(const QImage& Img, int X1, int X2, int Y1, int Y2, QRgb Colour) {
    int n = 0;
    for (int y = std::max(0, Y1); y < std::min(Img.height(), Y2); ++y)
      for (int x = std::max(0, X1); x < std::min(Img.width(), X2); ++x)
        if ((Img.pixel(x, y) & 0xFFFFFF) == (Colour & 0xFFFFFF)) ++n;
    return n;
  }
  // The repaint oracle. Pending areas are painted into the kept surface, which must then equal
  // what RenderImage returns, pixel for pixel. A region that some operation forgot to invalidate
  // shows up as a difference. Call it after an operation, with What naming that operation for the
  // failure text.
  static void ExpectSurfaceFresh(TTextEditor& E, const char* What) {
    E.FlushPaint();
    const QImage fresh = E.RenderImage();
    // The sizes must agree first, because the loops below read both images at the same
    // coordinates. A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(E.Surface().size(), fresh.size()) << What;
    if (E.Surface() != fresh) {
      // The rectangle starts out empty and is united with one 1x1 square per differing pixel, so
      // it ends as the bounding box of the stale area. Pixels inside it may still agree.
      QRect diff;
      for (int y = 0; y < fresh.height(); ++y)
        for (int x = 0; x < fresh.width(); ++x)
          if (E.Surface().pixel(x, y) != fresh.pixel(x, y)) diff |= QRect(x, y, 1, 1);
      ADD_FAILURE() << "stale pixels after " << What << " in " << diff.x() << "," << diff.y() << " "
                    << diff.width() << "x" << diff.height();
      // The variable names a directory for the pictures. Without it only the failure message is
      // produced.
      if (const char* dir = std::getenv("TARVO_ORACLE_DUMP")) {
        // One sample in seven rows, taken at the left edge of the box. A printed pair can be
        // equal, because the box is only the hull of the differences.
        for (int y = diff.top(); y <= diff.bottom(); y += 7)
          std::printf("y %d surface %08x fresh %08x width %d\n", y, E.Surface().pixel(diff.left(), y),
                      fresh.pixel(diff.left(), y), fresh.width());
        E.Surface().save(QString::fromLocal8Bit(dir) + "/surface.png");
        fresh.save(QString::fromLocal8Bit(dir) + "/fresh.png");
        // The crop takes 30 pixels more on each side and 10 above and below, cut at the image
        // border, and is enlarged four times so that single pixels can be told apart.
        const QRect around = diff.adjusted(-30, -10, 30, 10).intersected(fresh.rect());
        E.Surface().copy(around).scaled(around.size() * 4).save(QString::fromLocal8Bit(dir) + "/surface-crop.png");
        fresh.copy(around).scaled(around.size() * 4).save(QString::fromLocal8Bit(dir) + "/fresh-crop.png");
      }
    }
  }
};

}  // namespace

// The text is three bytes in CP932: the kanji takes columns 0 and 1, the letter column 2. Each of
// those cells must hold ink, and from column 3 to the right edge there must be none.
TEST_F(EditorWidget, KanjiCoversTwoCellsAndTheNextCellFollows) {
  auto e = Make();
  e->Lines().SetTextStr(tv::Sjis(u8"漢a"));
  const QImage img = e->RenderImage();
  const int L = e->LeftMarginWidth(), T = e->TopMarginHeight(), W = e->ColWidth(), H = e->CharHeight();
  const QRgb bg = qRgb(255, 255, 255);
  EXPECT_GT(Ink(img, L, L + W, T, T + H, bg), 0);
  EXPECT_GT(Ink(img, L + W, L + 2 * W, T, T + H, bg), 0) << "a full-width glyph reaches into its second cell";
  EXPECT_GT(Ink(img, L + 2 * W, L + 3 * W, T, T + H, bg), 0) << "the ASCII letter in the third cell";
  EXPECT_EQ(Ink(img, L + 3 * W, img.width(), T, T + H, bg), 0);
  // A full-width glyph fits its two columns.
  EXPECT_LE(QFontMetrics(e->font()).horizontalAdvance(QChar(0x6F22)), 2 * W);
}

TEST_F(EditorWidget, SelectionUsesSelectColours) {
  auto e = Make();
  e->Lines().SetTextStr("abcdef");
  e->SetSelStart(0);
  e->SetSelLength(3);
  const QImage img = e->RenderImage();
  const int L = e->LeftMarginWidth(), T = e->TopMarginHeight(), W = e->ColWidth(), H = e->CharHeight();
  const QRgb navy = EditorColor(e->View().Colors().Select().BkColor(), Qt::black).rgb();
  // Glyph pixels cover part of the background, so only more than half of the three cells has to be
  // exactly the selection colour. With cells of 8x16 that is more than 192 of 384 pixels.
  EXPECT_GT(Count(img, L, L + 3 * W, T, T + H, navy), 3 * W * H / 2);
  // The fourth column onward must be free of the selection colour, which pins the end of the
  // selection to the cell border.
  EXPECT_EQ(Count(img, L + 3 * W, img.width(), T, T + H, navy), 0);
  ExpectSurfaceFresh(*e, "selecting");
}

// A highlighter colour of clNone has to give the same picture as naming the editor's own
// background and font colours. One highlighter serves the three renderings, while each rendering
// gets a new editor.
TEST_F(EditorWidget, NoColourDrawsTheEditorsColours) {
  auto mail = THighlighter::Create<TMailHighlighter>();
  auto render = [&](TColor Bk, TColor Fg) {
    auto e = Make();
    e->SetColor(0xE0FFFF);
    e->SetFontColor(0x202020);
    mail->Url().SetBkColor(Bk);
    mail->Url().SetColor(Fg);
    // With the font style cleared, the renderings can differ by colour alone.
    mail->Url().SetStyle(0);
    e->SetHighlighter(mail.get());
    e->Lines().SetTextStr("see http://example.jp/x");
    QImage img = e->RenderImage();
    // The highlighter outlives this editor and goes on to the next one, so it is detached before
    // the editor is destroyed at the end of the lambda.
    e->SetHighlighter(nullptr);
    return img;
  };
  const QImage none = render(clNone, clNone);
  EXPECT_EQ(none, render(0xE0FFFF, 0x202020));
  // The counter-check: a red URL background must change the picture. Without it the comparison
  // above would also pass if the URL were not highlighted at all.
  EXPECT_NE(none, render(0x0000FF, 0x202020));
}

TEST_F(EditorWidget, EmptyTextShowsOnlyEof) {
  auto e = Make();
  e->Marks().EofMark.SetVisible(true);
  e->Marks().EofMark.SetColor(0x0000FF);
  const QImage img = e->RenderImage();
  const int L = e->LeftMarginWidth(), T = e->TopMarginHeight(), W = e->ColWidth(), H = e->CharHeight();
  const QRgb bg = qRgb(255, 255, 255);
  // TColor is ordered $00BBGGRR, so 0x0000FF is red and appears in the image as qRgb(255, 0, 0).
  // The mark has to lie within the first five columns of the first row.
  EXPECT_GT(Count(img, L, L + 5 * W, T, T + H, qRgb(255, 0, 0)), 0);
  // Together these two checks cover the remaining area: right of the mark over the full height,
  // then below the first row over the full width, with one pixel row of tolerance.
  EXPECT_EQ(Ink(img, L + 5 * W, img.width(), 0, img.height(), bg), 0);
  EXPECT_EQ(Ink(img, 0, img.width(), T + H + 1, img.height(), bg), 0);
}

// A row far wider than 1,000 columns is drawn to its end: the view and the scroll bar reach it, and what
// shows there is its text and the end-of-text mark.
TEST_F(EditorWidget, LongRowIsDrawnToItsEnd) {
  auto e = Make();
  e->SetScrollBars(ssBoth);
  e->Marks().EofMark.SetVisible(true);
  e->Marks().EofMark.SetColor(0x0000FF);
  e->Lines().SetTextStr(std::string(3000, 'x'));
  // The range ends where the end of the row stands in the middle of the view. With 50 visible
  // columns the last left column would be 3000 - 25 = 2975.
  EXPECT_EQ(e->horizontalScrollBar()->maximum(), 3000 - e->VisibleColCount() / 2);
  // A request beyond the range is cut to the same limit that the scroll bar has.
  e->SetLeftCol(5000);
  ASSERT_EQ(e->LeftCol(), 3000 - e->VisibleColCount() / 2);
  e->FlushPaint();
  // The kept surface is examined here, not a new rendering, so the outcome of scrolling and
  // repainting is what gets tested.
  const QImage img = e->Surface();
  const int W = e->ColWidth(), T = e->TopMarginHeight(), H = e->CharHeight();
  // The x position of column 3000, one behind the last letter: the text origin less the scrolled
  // pixels plus 3000 cells. With the left column at 2975 that is 25 cells into the text area.
  const int xEnd = e->LeftMarginWidth() - e->HorzOffset() + 3000 * W;
  const QRgb bg = qRgb(255, 255, 255);
  EXPECT_GT(Ink(img, xEnd - 10 * W, xEnd, T, T + H, bg), 0) << "the last columns are drawn";
  EXPECT_GT(Count(img, xEnd, xEnd + 6 * W, T, T + H, qRgb(255, 0, 0)), 0) << "the end-of-text mark";
  EXPECT_EQ(Ink(img, xEnd + 6 * W, img.width(), T, T + H, bg), 0) << "nothing past the mark";
  ExpectSurfaceFresh(*e, "scrolling to the end");
  // The caret goes there with End, and the view scrolls back with Home.
  e->SetLeftCol(0);
  e->KeyDown(ekEnd, false, false, false);
  EXPECT_EQ(e->CaretCol(), 3000);
  // LeftCol + VisibleColCount - 1 is the last visible column. It must reach 3000, the caret's
  // place behind the last letter, and not merely 2999.
  EXPECT_GE(e->LeftCol() + e->VisibleColCount() - 1, 3000);
  ExpectSurfaceFresh(*e, "End on the long row");
  e->KeyDown(ekHome, false, false, false);
  EXPECT_EQ(e->LeftCol(), 0);
}

TEST_F(EditorWidget, CornerJoinsRulerAndBars) {
  auto e = Make();
  // The four extra pixels open a strip between the ruler and the first row. The samples taken at T
  // - 1 lie in that strip.
  e->Margin().SetTop(4);
  e->Leftbar().SetVisible(true);
  e->Leftbar().SetBkColor(0xFFE0E0);  // $00BBGGRR
  e->Ruler().SetVisible(true);
  e->Ruler().SetBkColor(0x00FFFF);
  const QImage img = e->RenderImage();
  const int IW = e->ImagebarWidth(), LW = e->LeftbarWidth(), H = e->RulerHeight(), T = e->TopMarginHeight();
  ASSERT_GT(IW, 0);
  // The top margin is the ruler's height plus the set margin. The coordinates below depend on
  // this, so the test stops here if it does not hold.
  ASSERT_EQ(T, H + 4);
  // The same colours in RGB order: 0x00FFFF becomes (255, 255, 0) and 0xFFE0E0 becomes (224, 224,
  // 255). The left bar's colour is expected on the image bar too.
  const QRgb rulerBk = qRgb(255, 255, 0), barBk = qRgb(224, 224, 255), grey = qRgb(128, 128, 128);
  // Each sample is a single pixel. The ruler's background spans both bars, its last pixel row is a
  // grey edge, and the left bar's grey edge in its last pixel column runs through the ruler band
  // as well.
  struct TPixel {
    const char* Name;
    int X, Y;
    QRgb Want;
  } cases[] = {
      {"ruler band over the image bar", 1, 1, rulerBk},
      {"ruler band over the left bar", IW + LW / 2, 1, rulerBk},
      {"ruler edge", 1, H - 1, grey},
      {"image bar below the ruler", 1, T - 1, barBk},
      {"left bar below the ruler", IW + LW / 2, T - 1, barBk},
      {"left bar edge in the band", IW + LW - 1, 1, grey},
      {"left bar edge below the ruler", IW + LW - 1, T - 1, grey},
      {"margin below the ruler", e->LeftMarginWidth() - 1, T - 1, qRgb(255, 255, 255)},
  };
  for (const TPixel& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(img.pixel(c.X, c.Y) & 0xFFFFFF, c.Want & 0xFFFFFF);
  }
  // Without the ruler the corner is the bars' top margin only.
  e->Ruler().SetVisible(false);
  const QImage bare = e->RenderImage();
  // The pixel that was ruler yellow in the first sample now has to show the bar's colour.
  EXPECT_EQ(bare.pixel(1, 1) & 0xFFFFFF, barBk & 0xFFFFFF);
  ExpectSurfaceFresh(*e, "hiding the ruler");
}

// Random edits, scrolls, resizes, selections and option changes, with the surface compared after
// each step. The marks, the left bar and the highlighter are switched on so that many kinds of
// painting take part.
TEST_F(EditorWidget, RepaintOracleAfterRandomOperations) {
  auto e = Make(420, 230);
  e->SetScrollBars(ssBoth);
  e->Marks().RetMark.SetVisible(true);
  e->Marks().EofMark.SetVisible(true);
  e->Marks().WrapMark.SetVisible(true);
  e->Marks().Underline.SetVisible(true);
  e->Leftbar().SetVisible(true);
  auto mail = THighlighter::Create<TMailHighlighter>();
  e->SetHighlighter(mail.get());
  std::string text;
  for (int i = 0; i < 80; ++i) {
    // The lines mix what is hard to repaint: a quote prefix on each seventh line, a URL on each
    // fifth, double-byte text, a tab, and a tail of 0 to 66 letters that makes the row widths
    // differ.
    text += (i % 7 == 0 ? "> " : "") + std::string("line ") + std::to_string(i) + tv::Sjis(u8" 日本語\tの行 ") +
            (i % 5 == 0 ? "http://example.jp/" + std::to_string(i) : "") + std::string(static_cast<std::size_t>(i % 23) * 3, 'w') +
            "\r\n";
  }
  e->Lines().SetTextStr(text);
  e->setFocus();
  // The seed is fixed at 7, so a failing run can be repeated; the environment variable tries
  // another sequence.
  std::mt19937 rng(std::getenv("TARVO_ORACLE_SEED") ? std::atoi(std::getenv("TARVO_ORACLE_SEED")) : 7);
  // Gives 0 to n - 1. The argument must be above zero, or the remainder divides by zero; that is
  // why callers guard an empty row count with max or add one.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 160; ++step) {
    std::string what;
    // Values 0 to 10 have their own case and 11 falls to the default, which undoes. The four
    // options under case 10 share one chance in twelve.
    switch (pick(12)) {
      case 0: {
        const int row = pick(std::max(1, e->RowCount()));
        // The arguments are the first row, the number of rows to replace and the new text. One row
        // replaces, zero rows insert, and two rows with an empty text delete.
        e->ScreenStrings()->UpdateText(row, 1, tv::Sjis(u8"edit 変更 ") + std::to_string(step) + "\r\n");
        what = "edit";
        break;
      }
      case 1: {
        const int row = pick(std::max(1, e->RowCount()));
        e->ScreenStrings()->UpdateText(row, 0, "inserted\r\nrows\r\n");
        what = "insert";
        break;
      }
      case 2:
        // The highest pick is RowCount - 3, so two rows are always there to delete and the last
        // row stays. With four rows the pick is 0 or 1, and row 3 remains.
        if (e->RowCount() > 3) e->ScreenStrings()->UpdateText(pick(e->RowCount() - 2), 2, "");
        what = "delete";
        break;
      // The pick can equal RowCount, one row past the last, so the upper limit is exercised too.
      case 3: e->SetTopRow(pick(e->RowCount() + 1)); what = "top row"; break;
      case 4: e->SetLeftCol(pick(60)); what = "left col"; break;
      case 5: e->ScrollRows(pick(9) - 4); what = "scroll rows"; break;
      case 6: e->resize(300 + pick(200), 150 + pick(150)); QApplication::processEvents(); what = "resize"; break;
      // The length is not fitted to the text, so a selection near the end may ask for more
      // characters than remain.
      case 7: e->SetSelStart(pick(e->TextLength() + 1)); e->SetSelLength(pick(300)); what = "select"; break;
      case 8: e->CleanSelection(); e->SetRowCol(pick(e->RowCount() + 1), pick(40)); what = "caret"; break;
      case 9: e->SetBoxSelection(!e->BoxSelection()); what = "box"; break;
      case 10:
        switch (pick(4)) {
          case 0: e->Ruler().SetVisible(!e->Ruler().Visible()); what = "ruler"; break;
          case 1: e->WrapOption().SetWrapByte(30 + pick(40)); e->SetWordWrap(!e->WordWrap()); what = "wrap"; break;
          case 2: e->Leftbar().SetShowNumberMode(e->Leftbar().ShowNumberMode() == nmRow ? nmLine : nmRow); what = "numbers"; break;
          default: e->Marks().Underline.SetVisible(!e->Marks().Underline.Visible()); what = "underline"; break;
        }
        break;
      default: e->Undo(); what = "undo"; break;
    }
    SCOPED_TRACE(testing::Message() << "step " << step << " " << what);
    if (std::getenv("TARVO_ORACLE_TRACE"))
      std::printf("%d %s top %d caret %d,%d sel %d %d..%d rows %d vis %d h %d\n", step, what.c_str(), e->TopRow(),
                  e->CaretRow(), e->CaretCol(), e->SelectionState(), e->SelStartRow(), e->SelEndRow(), e->RowCount(),
                  e->VisibleRowCount(), e->Surface().height());
    ExpectSurfaceFresh(*e, what.c_str());
    // A stale area would probably be reported again by the following steps, so the first failing
    // one ends the run and its trace names the culprit.
    if (HasFailure()) break;
  }
  // The highlighter is declared after the editor and therefore destroyed before it. Detaching
  // keeps the editor from holding a pointer to a destroyed object.
  e->SetHighlighter(nullptr);
}

TEST_F(EditorWidget, EditsInARowWithoutAPaintBetween) {
  // A program (a macro) edits several times before the window paints: each scroll moves the areas still to be
  // painted of the edits before it.
  const struct {
    const char* Name;
    // Each function makes all its edits with no flush in between. The first one inserts [3], [2]
    // and [1] at index 1, giving alpha, [1], [2], [3], beta; the third leaves alpha, delta, new,
    // epsilon.
    std::function<void(TTextEditorStrings&)> Edit;
  } cases[] = {
      {"insert-downto", [](TTextEditorStrings& l) { for (int i = 3; i >= 1; --i) l.Insert(1, "[" + std::to_string(i) + "]"); }},
      {"insert-at-top", [](TTextEditorStrings& l) { for (int i = 0; i < 5; ++i) l.Insert(0, "top" + std::to_string(i)); }},
      {"delete-then-insert", [](TTextEditorStrings& l) { l.Delete(1); l.Delete(1); l.Insert(2, "new"); }},
      {"put-and-add", [](TTextEditorStrings& l) { l.Put(0, "first"); l.Insert(1, "x"); l.Add("last"); }},
  };
  for (const bool bars : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (bars ? " with bars" : ""));
      auto e = Make();
      e->Leftbar().SetVisible(bars);
      e->Imagebar().SetVisible(bars);
      e->Lines().SetTextStr("alpha\r\nbeta\r\ngamma\r\ndelta\r\nepsilon");
      // This flushes the initial text, so whatever is pending at the next check comes from the
      // edits alone.
      ExpectSurfaceFresh(*e, "the text");
      c.Edit(e->Lines());
      ExpectSurfaceFresh(*e, c.Name);
    }
  }
}

TEST_F(EditorWidget, TwoEditorsShareOneStore) {
  auto a = Make();
  auto b = Make();
  a->Lines().SetTextStr("one\r\ntwo\r\nthree\r\nfour\r\nfive");
  b->ShareRows(a.get());
  EXPECT_EQ(b->RowCount(), 5);
  // The caret of the second editor goes to the last of the five rows, which the edit through the
  // first editor is about to remove.
  b->SetRowCol(4, 2);
  std::weak_ptr<TTextEditorScreenStrings> store;
  {
    // Reach the shared store through the host interface of b.
    auto* s = b->ScreenStrings();
    ASSERT_EQ(s, a->ScreenStrings());
  }
  // Rows 1 to 4 become a single row, so a caret left at row 4 would lie outside the text.
  a->ScreenStrings()->UpdateText(1, 4, "only\r\n");
  // Equality is allowed: the text now ends in a line break, and the caret may stand on the empty
  // row behind it.
  EXPECT_LE(b->CaretRow(), b->RowCount());
  ExpectSurfaceFresh(*b, "an edit in the other editor");
  // The editor that set the text goes first. The rows must live on for the second one, which still
  // reads and paints them.
  a.reset();
  EXPECT_EQ(b->Lines().GetTextStr(), "one\r\nonly\r\n");
  ExpectSurfaceFresh(*b, "the other editor going");
}

TEST_F(EditorWidget, ScrollBarsWheelAndClick) {
  auto e = Make(400, 200);
  e->SetScrollBars(ssBoth);
  EXPECT_FALSE(e->verticalScrollBar()->isEnabled()) << "nothing to scroll";
  std::string text;
  for (int i = 0; i < 100; ++i) text += "row " + std::to_string(i) + "\r\n";
  e->Lines().SetTextStr(text);
  EXPECT_TRUE(e->verticalScrollBar()->isEnabled());
  // The maximum is the row count itself, not the count less a page, so the view can scroll until
  // the text has left it.
  EXPECT_EQ(e->verticalScrollBar()->maximum(), e->RowCount());
  // Short rows still give a range based on 1000 columns, less half the view: 975 with 50 visible
  // columns.
  EXPECT_EQ(e->horizontalScrollBar()->maximum(), 1000 - e->VisibleColCount() / 2);
  e->verticalScrollBar()->setValue(40);
  EXPECT_EQ(e->TopRow(), 40);
  ExpectSurfaceFresh(*e, "the scroll bar");
  // An angle delta of -120 is one wheel notch downward. How many rows that means is the
  // application's setting, so the expectation asks for it instead of assuming three. Events go to
  // the viewport, where a scroll area receives its mouse and wheel input.
  QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(e->viewport(), &wheel);
  EXPECT_EQ(e->TopRow(), 40 + QApplication::wheelScrollLines());
  ExpectSurfaceFresh(*e, "the wheel");
  // A point just inside the cell at column 2, three rows below the top one. The small offsets keep
  // it off the cell borders.
  const int x = e->LeftMarginWidth() + 2 * e->ColWidth() + 1, y = e->TopMarginHeight() + 3 * e->RowHeight() + 2;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), e->viewport()->mapToGlobal(QPointF(x, y)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(e->viewport(), &press);
  EXPECT_EQ(e->CaretRow(), e->TopRow() + 3);
  EXPECT_EQ(e->CaretCol(), 2);
}

// A 10 MB CP932 mail: loads, wraps at 72, paints in the mail highlighter's colours and scrolls in bounded
// time. TARVO_SCREENSHOT=<file.png> keeps a picture of the view for a look by eye.
TEST_F(EditorWidget, TenMegabyteMailReads) {
  const AnsiString body = tv::Sjis(
      u8"お世話になっております。添付の資料について確認をお願いします。詳しくは http://www.example.co.jp/"
      u8"docs/manual.html をご覧ください。連絡先は taro.yamada@example.co.jp です。ｶﾀｶﾅも混ざります。\r\n");
  const AnsiString quote = tv::Sjis(u8"> 前回のメールで書いた件ですが、まだ返事をいただいていません。\r\n");
  const AnsiString quote2 = tv::Sjis(u8">> さらに前の引用です。①②③のような機種依存文字もあります。\r\n");
  std::string text = tv::Sjis(u8"From: 山田 太郎 <taro@example.jp>\r\nSubject: テスト\r\n\r\n");
  // The size is in CP932 bytes, and the loop ends with the first round that reaches ten million.
  while (text.size() < 10'000'000) {
    text += body;
    text += quote;
    text += quote2;
    text += "\r\n";
  }
  auto mail = THighlighter::Create<TMailHighlighter>();
  // Colours as the viewer settings would set them.
  mail->Url().SetColor(0xC00000);
  mail->Url().SetStyle(fsUnderline);
  mail->Mail().SetColor(0x008000);
  mail->Quotation(1).SetColor(0x800000);
  mail->Quotation(2).SetColor(0x008080);
  mail->Kana().SetColor(0x800080);
  mail->PlatformDependent().SetBkColor(0x00FFFF);
  auto e = Make(820, 600);
  e->SetScrollBars(ssBoth);
  e->SetHighlighter(mail.get());
  e->WrapOption().SetWrapByte(72);
  e->SetWordWrap(true);
  // Building the text is outside the measurement. It covers loading and wrapping, the first paint,
  // a jump to the middle and twenty wheel notches.
  const auto t0 = std::chrono::steady_clock::now();
  e->Lines().SetTextStr(text);
  e->FlushPaint();
  // The jump lands in rows far from those painted so far, so the cost of reaching the middle is
  // part of the measured time.
  e->verticalScrollBar()->setValue(e->RowCount() / 2);
  e->FlushPaint();
  for (int i = 0; i < 20; ++i) {
    QWheelEvent wheel(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(e->viewport(), &wheel);
  }
  e->FlushPaint();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(seconds, 20.0);
  EXPECT_GT(e->RowCount(), 100'000);
  ExpectSurfaceFresh(*e, "scrolling the big mail");
  // Clicks five columns in and four rows down, to see that a point still maps to the right row
  // deep inside a wrapped text.
  const int x = e->LeftMarginWidth() + 5 * e->ColWidth() + 1, y = e->TopMarginHeight() + 4 * e->RowHeight() + 2;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), e->viewport()->mapToGlobal(QPointF(x, y)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(e->viewport(), &press);
  EXPECT_EQ(e->CaretRow(), e->TopRow() + 4);
  if (const char* shot = std::getenv("TARVO_SCREENSHOT")) {
    e->setFocus();
    QApplication::processEvents();
    e->grab().save(QString::fromLocal8Bit(shot));
  }
  e->SetHighlighter(nullptr);
}

TEST_F(EditorWidget, SearchSelectsTheHitAndRepaints) {
  auto e = Make();
  e->Lines().SetTextStr("alpha\r\nbeta ALPHA\r\ngamma");
  // The caret stands behind the first letter of the first "alpha", so a forward search passes that
  // word and reaches "ALPHA" in row 1.
  e->SetRowCol(0, 1);
  ASSERT_TRUE(e->Search("alpha", stForward));
  EXPECT_EQ(e->CaretRow(), 1);
  EXPECT_EQ(e->GetSelText(), "ALPHA");
  // From the hit onward there is no lower-case "alpha". The one in row 0 lies behind, so this also
  // shows that the search does not wrap around.
  EXPECT_FALSE(e->Search("alpha", stForward | stMatchCase));
  EXPECT_EQ(e->GetSelText(), "ALPHA");  // nothing found: the hit stays
  ExpectSurfaceFresh(*e, "a search hit");
}
