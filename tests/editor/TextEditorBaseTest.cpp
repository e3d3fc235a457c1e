// Options, caret normalisation, offsets, conversions, word steps and tokens of the window-less editor.
#include <gtest/gtest.h>

#include "EditorTestUtil.h"
#include "TestEditor.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorBase.h"

namespace {

// One option check: the value passed to the setter and the value the getter must then return.
struct TCase {
  const char* Name;
  std::int32_t Set;
  std::int32_t Want;
};

}  // namespace

TEST(TextEditorOptions, ClampsAndDefaults) {
  TTestEditor e;
  EXPECT_TRUE(e.Imagebar().Visible());
  EXPECT_FALSE(e.Leftbar().Visible());
  EXPECT_FALSE(e.Ruler().Visible());
  EXPECT_EQ(e.Caret().TabSpaceCount(), 8);
  EXPECT_EQ(e.Margin().Left(), 19);
  EXPECT_EQ(e.Margin().Top(), 2);
  EXPECT_EQ(e.UndoListMax(), 64);

  // Odd tab widths drop to the even number below, and the result stays within 2 to 8: 5 gives 4, 7
  // gives 6, 1 is raised to 2 and 12 is cut to 8.
  const TCase tab[] = {{"tab-5", 5, 4}, {"tab-1", 1, 2}, {"tab-12", 12, 8}, {"tab-7", 7, 6}};
  for (const auto& c : tab) {
    SCOPED_TRACE(c.Name);
    e.Caret().SetTabSpaceCount(c.Set);
    EXPECT_EQ(e.Caret().TabSpaceCount(), c.Want);
  }
  // The gauge takes only 8 or 10 in these cases: 9 and 3 end at 8, and 11 ends at 10.
  const TCase gauge[] = {{"gauge-9", 9, 8}, {"gauge-11", 11, 10}, {"gauge-3", 3, 8}};
  for (const auto& c : gauge) {
    SCOPED_TRACE(c.Name);
    e.Ruler().SetGaugeRange(c.Set);
    EXPECT_EQ(e.Ruler().GaugeRange(), c.Want);
  }
  const TCase column[] = {{"column-0", 0, 1}, {"column-20", 20, 8}};
  for (const auto& c : column) {
    SCOPED_TRACE(c.Name);
    e.Leftbar().SetColumn(c.Set);
    EXPECT_EQ(e.Leftbar().Column(), c.Want);
  }
  // Margins and widths are cut to their bounds instead of being refused, so a negative value
  // becomes 0 and 101 becomes 100.
  e.Margin().SetLeft(-5);
  EXPECT_EQ(e.Margin().Left(), 0);
  e.Margin().SetCharacter(101);
  EXPECT_EQ(e.Margin().Character(), 100);
  e.Imagebar().SetDigitWidth(-1);
  EXPECT_EQ(e.Imagebar().DigitWidth(), 0);
  // Only one character of the quotation mark is kept.
  e.View().SetQuotation(">>");
  EXPECT_EQ(e.View().Quotation(), ">");
  e.SetUndoListMax(10);
  EXPECT_EQ(e.UndoListMax(), 64);
}

TEST(TextEditorOptions, CaretChangeEmptiesUndoAndUnderlineAddsAPixel) {
  TTestEditor e;
  e.SetText("abc\r\ndef");
  // The edit goes through the row store so that there is something to undo. Without it the check
  // after SetStyle would pass on an empty history.
  e.ScreenStrings()->UpdateText(0, 1, "xyz\r\n");
  ASSERT_TRUE(e.CanUndo());
  e.Caret().SetStyle(csBrief);
  EXPECT_FALSE(e.CanUndo());

  // The height is measured first, because the underline's extra pixel is relative to the font's
  // row height and must vanish again when it is hidden.
  const std::int32_t h = e.RowHeight();
  e.Marks().Underline.SetVisible(true);
  EXPECT_EQ(e.RowHeight(), h + 1);
  e.Marks().Underline.SetVisible(false);
  EXPECT_EQ(e.RowHeight(), h);
}

TEST(TextEditorOptions, ViewChangeReparsesAndNotifies) {
  TTestEditor e;
  e.SetText("abc");
  int changes = 0;
  // Assigning OnChange replaces a handler set earlier, so the lambda hands the call on to
  // OptionChanged to keep the editor informed. Setting the same value twice must notify once.
  e.View().OnChange = [&](void* s) {
    ++changes;
    e.OptionChanged(s);
  };
  e.View().SetMail(true);
  e.View().SetMail(true);
  EXPECT_EQ(changes, 1);
}

// --- offsets ---

TEST(TextEditorOffsets, SelectionLengthAndTextOverLineEndsAndWraps) {
  TTestEditor e;
  e.SetText("ab\r\ncd");
  // The offsets are a 0, b 1, CR 2, LF 3, c 4 and d 5, so four bytes from offset 1 run from "b" to
  // "c" across the line end.
  e.SetSelStart(1);
  e.SetSelLength(4);
  EXPECT_EQ(e.GetSelLength(), 4) << "CR LF counts 2";
  EXPECT_EQ(e.GetSelText(), "b\r\nc");
  EXPECT_EQ(e.GetSelStart(), 1);

  // Offset between CR and LF: the caret goes to the end of that row.
  e.SetSelStart(3);
  EXPECT_EQ(e.CaretRow(), 0);
  EXPECT_EQ(e.CaretCol(), 2);

  TTestEditor w;
  w.WrapOption().SetWrapByte(20);
  w.SetWordWrap(true);
  // The 25 digits break after 20. Offsets 18 and 19 are "89" on row 0, and 20 and 21 are "01" on
  // row 1.
  w.SetText("0123456789012345678901234");
  ASSERT_EQ(w.RowCount(), 2);
  ASSERT_EQ(w.GetRowAttribute(0), raWrapped);
  w.SetSelStart(18);
  w.SetSelLength(4);
  EXPECT_EQ(w.SelStartRow(), 0);
  EXPECT_EQ(w.SelEndRow(), 1);
  EXPECT_EQ(w.GetSelLength(), 4) << "a wrap counts nothing";
  EXPECT_EQ(w.GetSelText(), "8901");
}

// Turns each caret place into an offset and back, and expects the same row and column. The text
// mixes tabs, two-byte characters and wraps, where display columns, bytes and rows drift apart.
TEST(TextEditorOffsets, RoundTripsOnWrappedCp932TextWithTabs) {
  TTestEditor e;
  e.WrapOption().SetWrapByte(20);
  e.SetWordWrap(true);
  e.SetText(Sj(u8"a\tb日本語のテキストを折り返して表示する\r\n\tx\ty\r\n最後の行"));
  ASSERT_GT(e.RowCount(), 3);
  for (std::int32_t r = 0; r < e.RowCount(); ++r) {
    const AnsiString map = e.RowMap(r);
    for (std::int32_t c = 0; c <= static_cast<std::int32_t>(map.size()); ++c) {
      // The second half of a two-byte character and the filler columns of a tab are not places
      // where the caret rests, so they cannot come back unchanged. The bound is tested first
      // because c also takes the value map.size(), the row's end.
      if (c < static_cast<std::int32_t>(map.size()) && (map[c] == ckTrail || map[c] == ckTabFill)) continue;
      // The end of a wrapped row is the start of the next.
      if (c == static_cast<std::int32_t>(map.size()) && e.GetRowAttribute(r) == raWrapped) continue;
      SCOPED_TRACE(testing::Message() << "row " << r << " col " << c);
      const std::int32_t off = e.RowColToOffset(0, r, c);
      e.SetCaretByOffset(0, off);
      EXPECT_EQ(e.CaretRow(), r);
      EXPECT_EQ(e.CaretCol(), c);
      EXPECT_EQ(e.GetSelStart(), off);
    }
  }
  // Rows out of range: index -1, length 0, attribute 2.
  EXPECT_EQ(e.RowColToStrIndex(e.RowCount(), 0), -1);
  EXPECT_EQ(e.RowDisplayLength(-1), 0);
  EXPECT_EQ(e.GetRowAttribute(e.RowCount() + 3), raLast);
  // A column on the second row of a wrapped line indexes the whole line.
  EXPECT_EQ(e.RowColToStrIndex(1, 0), static_cast<std::int32_t>(e.GetRowString(0).size()));
}

TEST(TextEditorOffsets, DisplayTextExpandsTabsOnlyAsFarAsAsked) {
  TTestEditor e;
  e.SetText("a\tb\tc");
  // With tab stops at 8, "a" is followed by seven blanks and "b" stands in column 8.
  EXPECT_EQ(e.GetDisplayRowText(0), "a       b       c");
  // The limit names the last column wanted, counted from 0, so 8 returns nine characters and 1000
  // returns 1001. The three million bytes below show that the result stays that short on a huge
  // row.
  EXPECT_EQ(e.GetDisplayRowText(0, 8), "a       b");
  TTestEditor big;
  big.SetText(std::string(3'000'000, 'x'));
  EXPECT_EQ(big.GetDisplayRowText(0, 1000).size(), 1001u);
}

// --- points ---

TEST(TextEditorPositions, PointToRowColRounding) {
  TTestEditor e;
  e.SetText(std::string(200, 'a') + "\r\nb");
  const std::int32_t L = e.LeftMarginWidth(), T = e.TopMarginHeight();
  // Columns are 8 pixels wide. Without Nearest, 31 pixels into the text is still column 3. With
  // it, 28 pixels stays at 3 and 29 goes to 4, so exactly half rounds down. In the unscrolled
  // view, points left of the text give column 0.
  struct {
    const char* Name;
    std::int32_t X;
    bool Nearest;
    std::int32_t Col;
  } cases[] = {{"floor", L + 8 * 3 + 7, false, 3},
               {"nearest-down", L + 8 * 3 + 4, true, 3},
               {"nearest-up", L + 8 * 3 + 5, true, 4},
               {"left-of-text", L - 1, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::int32_t col, row;
    e.PosToRowCol(c.X, T + 17, c.Nearest, col, row);
    EXPECT_EQ(col, c.Col);
    EXPECT_EQ(row, 1);
  }
  // Scrolled right, a point just left of the text rounds down into the column before the view.
  e.SetLeftCol(5);
  std::int32_t col, row;
  e.PosToRowCol(L - 1, T, false, col, row);
  EXPECT_EQ(col, 4);
}

// --- caret normalisation ---

TEST(TextEditorCaret, AdjustColTable) {
  const std::string kanji = Sj(u8"あいう");
  // In the kanji text each character fills two columns, so column 3 is the second half of the one
  // at 2. In "a\tb" the tab covers columns 1 to 7 and "b" stands at 8. The cap of 1000 binds the
  // free caret past the row's end, not a column inside a longer text.
  struct {
    const char* Name;
    std::string Text;
    bool FreeCaret, InTab, WordWrap;
    std::int32_t From, To, Want;
  } cases[] = {
      {"trail-forward", kanji, true, false, false, 0, 3, 4},
      {"trail-backward", kanji, true, false, false, 4, 3, 2},
      {"tabfill-forward", "a\tb", true, false, false, 0, 4, 8},
      {"tabfill-backward", "a\tb", true, false, false, 8, 5, 1},
      {"in-tab", "a\tb", true, true, false, 0, 4, 4},
      {"free-caret", "abc", true, false, false, 0, 30, 30},
      {"clipped", "abc", false, false, false, 0, 30, 3},
      {"wrap-column", "abc", true, false, true, 0, 25, 19},
      {"past-column-1000", std::string(1200, 'a'), false, false, false, 0, 1150, 1150},
      {"long-row-end", std::string(1200, 'a'), false, false, false, 0, 5000, 1200},
      {"lead-at-1000", std::string(999, 'a') + kanji, true, false, false, 0, 1001, 1001},
      {"free-caret-cap", "abc", true, false, false, 0, 5000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestEditor e;
    e.WrapOption().SetWrapByte(20);
    e.SetWordWrap(c.WordWrap);
    e.Caret().FreeCaret = c.FreeCaret;
    e.Caret().InTab = c.InTab;
    e.SetText(c.Text);
    // The starting column decides which way an impossible column is resolved. Going from 0 to 3
    // moves on to 4, but going from 4 to 3 falls back to 2.
    e.SetCol(c.From);
    e.SetCol(c.To);
    EXPECT_EQ(e.CaretCol(), c.Want);
  }
}

TEST(TextEditorCaret, KeepCaretAndWrappedRowEnd) {
  TTestEditor e;
  e.Caret().FreeCaret = false;
  e.Caret().KeepCaret = true;
  e.SetText("0123456789\r\n01\r\n0123456789");
  // Column 8 is the one to remember. Row 1 has only two characters and shows the caret at 2
  // without replacing the remembered column.
  e.SetRowCol(0, 8);
  e.SetRow(1);
  EXPECT_EQ(e.CaretCol(), 2);
  e.SetRow(2);
  EXPECT_EQ(e.CaretCol(), 8) << "long-short-long keeps the column";
  // A deliberate column move replaces the remembered 8, so the trip over the short row now comes
  // back to 3.
  e.SetCol(3);
  e.SetRow(1);
  e.SetRow(0);
  EXPECT_EQ(e.CaretCol(), 3);

  // The end of a wrapped row is the next row's start: the caret stops one short.
  TTestEditor w;
  w.WrapOption().SetWrapByte(20);
  w.SetWordWrap(true);
  w.SetText(std::string(30, 'a'));
  w.SetCol(20);
  EXPECT_EQ(w.CaretCol(), 19);
  // Rows clamp to the text; the empty place after a final CR LF is a row.
  w.SetRow(50);
  EXPECT_EQ(w.CaretRow(), 1);
  TTestEditor crlf;
  crlf.SetText("a\r\n");
  crlf.SetRow(50);
  EXPECT_EQ(crlf.CaretRow(), 1);
}

// --- words and tokens ---

TEST(TextEditorWords, WordStepOverDbcsRunsAndWrappedRows) {
  TTestEditor e;
  // The columns are "abc" 0, "漢字" 4, "かな" 8, "カナ" 12 and "def" 17, with the end at 20. A change of
  // script starts a new word even without a blank. WordStep returns false when it can go no
  // further, which ends both loops.
  e.SetText(Sj(u8"abc 漢字かなカナ def"));
  std::vector<std::int32_t> forward;
  std::int32_t row = 0, col = 0;
  while (e.WordStep(row, col, 1)) forward.push_back(col);
  EXPECT_EQ(forward, (std::vector<std::int32_t>{4, 8, 12, 17, 20}));
  std::vector<std::int32_t> back;
  while (e.WordStep(row, col, -1)) back.push_back(col);
  EXPECT_EQ(back, (std::vector<std::int32_t>{17, 12, 8, 4, 0}));

  TTestEditor w;
  w.WrapOption().SetWrapByte(20);
  w.SetWordWrap(true);
  // Row 0 takes 20 of the 25 letters, so row 1 is "aaaaa bb" and the next word start after its
  // beginning is column 6.
  w.SetText("aaaaaaaaaaaaaaaaaaaaaaaaa bb\r\ncc");
  ASSERT_EQ(w.GetRowAttribute(0), raWrapped);
  row = 0;
  col = 0;
  ASSERT_TRUE(w.WordStep(row, col, 1));
  EXPECT_EQ(row, 1) << "no word start left on a wrapped row: the next row's start";
  EXPECT_EQ(col, 0);
  ASSERT_TRUE(w.WordStep(row, col, 1));
  EXPECT_EQ(col, 6);
  // Backward over a line end stops at the end of the line above.
  row = 2;
  col = 0;
  ASSERT_TRUE(w.WordStep(row, col, -1));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, w.RowDisplayLength(1));
}

TEST(TextEditorWords, TokenUnderAPointOnAUrlSplitByTheWrap) {
  auto mail = THighlighter::Create<TMailHighlighter>();
  TTestEditor e;
  e.SetHighlighter(mail.get());
  e.WrapOption().SetWrapByte(20);
  e.SetWordWrap(true);
  e.SetText("see http://example.com/path/to/page ok\r\nmail me@example.jp");
  ASSERT_EQ(e.GetRowAttribute(0), raWrapped);
  const std::int32_t L = e.LeftMarginWidth(), T = e.TopMarginHeight();
  // Two columns and two pixels into the second row, which holds only the rest of the URL. The
  // token must still come back whole, joined across the wrap.
  const TPoint onSecondRow{L + 2 * e.ColWidth(), T + e.RowHeight() + 2};
  EXPECT_EQ(e.TokenKindAtPos(onSecondRow), 21);
  EXPECT_EQ(e.TokenStringAtPos(onSecondRow), "http://example.com/path/to/page");
  // The row of the second line depends on how many rows the first one wrapped into, so it is
  // searched for by its text.
  std::int32_t mailRow = 0;
  while (e.GetRowString(mailRow).rfind("mail", 0) != 0) ++mailRow;
  // Column 7 is the "@" of the address, which starts at column 5 behind "mail ".
  const TPoint onAddress{L + 7 * e.ColWidth(), T + mailRow * e.RowHeight() + 2};
  EXPECT_EQ(e.TokenKindAtPos(onAddress), 22);
  EXPECT_EQ(e.TokenStringAtPos(onAddress), "me@example.jp");
  // Off the text: nothing.
  EXPECT_EQ(e.TokenKindAtPos({L + 100 * e.ColWidth(), T}), 0);
  // Selecting the token puts the caret at its start and selects it whole.
  e.SelectTokenAtPos(onSecondRow);
  EXPECT_EQ(e.GetSelText(), "http://example.com/path/to/page");
  // Detaches the highlighter while both objects still exist, so the editor does not keep a pointer
  // to it.
  e.SetHighlighter(nullptr);
}

// --- view ---

TEST(TextEditorView, ScrollBoundsAndLeftbarDigits) {
  TTestEditor e;
  std::string text;
  for (int i = 0; i < 12345; ++i) text += "row\r\n";
  e.SetText(text);
  e.SetTopRow(1'000'000);
  EXPECT_EQ(e.TopRow(), e.RowCount()) << "the row after the last row may stand at the top";
  e.SetLeftCol(5000);
  // The view may scroll until column 1000 stands about in its middle, half the visible columns
  // from the left edge.
  EXPECT_EQ(e.LeftCol(), 1000 - e.VisibleColCount() / 2);

  e.Leftbar().SetVisible(true);
  // The column setting is a minimum. With 1, the 12345 rows ask for five digits, while 7 is more
  // than they need and wins. The small text has the default setting and gets four.
  e.Leftbar().SetColumn(1);
  EXPECT_EQ(e.LeftbarDigits(), 5);
  e.Leftbar().SetColumn(7);
  EXPECT_EQ(e.LeftbarDigits(), 7);
  TTestEditor small;
  small.Leftbar().SetVisible(true);
  small.SetText("a\r\nb");
  EXPECT_EQ(small.LeftbarDigits(), 4);
}

TEST(TextEditorView, CaretColumnRepaintsOnlyTheTwoRulerCells) {
  // Records what the caret moves ask to repaint within the ruler's strip.
  class TRulerEditor : public TTestEditor {
  public:
    std::vector<TRect> Cells;
    // The override only records and repaints nothing. Rectangles that start below the ruler are
    // dropped, so the caret's own repaints do not mix into the result.
    void InvalidateRect(const TRect& R) override {
      if (R.Top < RulerHeight()) Cells.push_back(R);
    }
  };
  TRulerEditor e;
  e.SetText("abcdefghijklmnopqrstuvwxyz\r\nabc");
  e.Ruler().SetVisible(true);
  // Without a free caret, moving from column 5 to the row "abc" clips the column to 3, which the
  // second check needs.
  e.Caret().FreeCaret = false;
  const std::int32_t L = e.LeftMarginWidth(), W = e.ColWidth(), H = e.RulerHeight();
  // The ruler cell of a text column in pixels, shifted by the scrolled columns so that it matches
  // what is on screen.
  auto cell = [&](std::int32_t Col) { return TRect{L + (Col - e.LeftCol()) * W, 0, L + (Col - e.LeftCol() + 1) * W, H}; };
  e.Cells.clear();
  e.SetCol(5);
  // The cell the caret leaves comes first, then the one it enters.
  EXPECT_EQ(e.Cells, (std::vector<TRect>{cell(0), cell(5)}));
  e.Cells.clear();
  e.SetRow(1);  // clipped to the short row's end
  EXPECT_EQ(e.Cells, (std::vector<TRect>{cell(5), cell(3)}));
  e.Cells.clear();
  e.SetRow(0);
  EXPECT_TRUE(e.Cells.empty()) << "the column did not change";
  e.Ruler().SetVisible(false);
  e.Cells.clear();
  e.SetCol(9);
  EXPECT_TRUE(e.Cells.empty()) << "no ruler, nothing to mark";
}

TEST(TextEditorView, ScrollRowsKeepsTheCaretOnItsScreenLine) {
  TTestEditor e;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "row\r\n";
  e.SetText(text);
  // The caret starts three rows below the top, so after scrolling by 10 it must be on row 13 with
  // row 10 at the top.
  e.SetRowCol(3, 0);
  e.ScrollRows(10);
  EXPECT_EQ(e.TopRow(), 10);
  EXPECT_EQ(e.CaretRow(), 13);
  e.ScrollRows(-50);
  EXPECT_EQ(e.TopRow(), 0);
  // The view is already at the top and cannot follow, yet the caret must end on row 0.
  e.ScrollRows(-1);
  EXPECT_EQ(e.CaretRow(), 0);
}

TEST(TextEditorSelection, HitStylesAndSelectAll) {
  TTestEditor e;
  e.SetText("hello world\r\nsecond");
  e.SelectAll();
  EXPECT_EQ(e.GetSelLength(), e.TextLength());
  EXPECT_EQ(e.GetSelText(), "hello world\r\nsecond");
  e.CleanSelection();
  EXPECT_EQ(e.GetSelLength(), 0);

  e.SetHitStyle(hsDraw);
  // The start is set first because SetHitSelLength marks the hit from there: offset 6 with length
  // 5 covers "world". With hsDraw the hit is also the selection.
  e.SetSelStart(6);
  e.SetHitSelLength(5);
  EXPECT_TRUE(e.HitShown());
  EXPECT_TRUE(e.HitSelected());
  EXPECT_EQ(e.GetSelText(), "world");
  EXPECT_EQ(e.HitLength(), 5);

  // A hit shown by the caret: the caret stays at the hit's start as a block; cleaning brings the bar back.
  e.SetHitStyle(hsCaret);
  e.SetSelStart(6);
  e.SetHitSelLength(5);
  EXPECT_FALSE(e.HitSelected());
  EXPECT_EQ(e.CaretCol(), 6);
  // The block covers the five columns of the hit, and the width of 2 after cleaning is the plain
  // bar.
  EXPECT_EQ(e.CaretWidth(), 5 * e.ColWidth());
  e.CleanSelection();
  EXPECT_EQ(e.CaretWidth(), 2);
  EXPECT_EQ(e.HitLength(), 0);
}
