// The extended editor's find commands and option objects on the window-less editor.
#include <gtest/gtest.h>

#include "EditorTestUtil.h"
#include "TestEditor.h"
#include "editor/HTSearch.h"
#include "editor/TextEditorBase.h"
#include "editor/TextEditorExCore.h"
#include "editor/TextEditorExMarks.h"

TEST(ExFind, NextAndPreviousSelectTheHits) {
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrap" : "no wrap");
    TTestEditor e;
    e.WrapOption().SetWrapByte(20);
    e.SetWordWrap(wrap);
    // "key" at offsets 4, 30 (in the wrapped part of line 0) and 42.
    const std::string text = "abc key " + std::string(22, '-') + "key\r\nxx key";
    e.SetText(text);
    TTextEditorExCore core;
    core.SetFindString("KEY");
    std::vector<int> starts;
    while (ExFindNext(e, core)) {
      starts.push_back(e.GetSelStart());
      EXPECT_EQ(e.GetSelText(), "key");
      ASSERT_LT(starts.size(), 10u);
    }
    EXPECT_EQ(starts, (std::vector<int>{4, 30, 38}));
    EXPECT_EQ(e.GetSelStart(), 38);  // nothing found: the selection stays
    EXPECT_EQ(e.GetSelLength(), 3);
    starts.clear();
    while (ExFindPrev(e, core)) {
      starts.push_back(e.GetSelStart());
      ASSERT_LT(starts.size(), 10u);
    }
    EXPECT_EQ(starts, (std::vector<int>{30, 4}));
    // From a user selection: the search goes on after it.
    e.CleanSelection();
    e.SetSelStart(2);
    e.SetSelLength(5);  // "c key" selected, caret at its end
    ASSERT_TRUE(ExFindNext(e, core));
    EXPECT_EQ(e.GetSelStart(), 30);
    e.SetSelStart(2);
    e.SetSelLength(5);
    EXPECT_FALSE(ExFindPrev(e, core));  // the hit inside the selection lies after its start
  }
}

// A hit anywhere in a long paragraph is found both ways, wrapped or not, and selected where it stands.
TEST(ExFind, HitsAnywhereInALongLine) {
  const std::string key = Sj(u8"鍵");
  std::string line(3000, '-');
  line.replace(1500, key.size(), key);
  line.replace(2998, key.size(), key);  // the line's last character
  const std::string text = "x\r\n" + line + "\r\ny" + key;
  const int base = 3;  // bytes before the long line
  for (bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrap" : "no wrap");
    TTestEditor e;
    e.WrapOption().SetWrapByte(72);
    e.SetWordWrap(wrap);
    e.SetText(text);
    TTextEditorExCore core;
    core.SetFindString(key);
    std::vector<int> starts;
    while (ExFindNext(e, core)) {
      starts.push_back(e.GetSelStart());
      EXPECT_EQ(e.GetSelText(), key);
      ASSERT_LT(starts.size(), 10u);
    }
    const int last = static_cast<int>(text.size()) - 2;
    EXPECT_EQ(starts, (std::vector<int>{base + 1500, base + 2998, last}));
    starts.clear();
    e.CleanSelection();
    e.SetRowCol(e.RowCount() - 1, 3);  // after the last hit
    while (ExFindPrev(e, core)) {
      starts.push_back(e.GetSelStart());
      ASSERT_LT(starts.size(), 10u);
    }
    EXPECT_EQ(starts, (std::vector<int>{last, base + 2998, base + 1500}));
    if (!wrap) {
      EXPECT_EQ(e.CaretRow(), 1);
      EXPECT_EQ(e.CaretCol(), 1502) << "the caret stands behind the hit";
    }
  }
}

TEST(ExFind, ControlSearchShowsTheHitByHitStyle) {
  TTestEditor e;
  std::string text;
  for (int i = 0; i < 300; ++i) text += "row " + std::to_string(i) + " of filler text\r\n";
  text += "the END";
  e.SetText(text);
  e.SetHitStyle(hsDraw);
  ASSERT_TRUE(EditorSearch(e, "end", stForward));
  EXPECT_TRUE(e.HitShown());
  EXPECT_EQ(e.GetSelStart(), static_cast<int>(text.size()) - 3);
  EXPECT_EQ(e.GetSelText(), "END");
  EXPECT_FALSE(EditorSearch(e, "end", stForward));
  ASSERT_TRUE(EditorSearch(e, "row 2 ", 0));
  EXPECT_EQ(e.CaretRow(), 2);
  ASSERT_TRUE(EditorSearch(e, "row 1", stForward | stMatchCase));
  EXPECT_EQ(e.CaretRow(), 10);
}

TEST(ExOptions, MarksAndGuideLinesNotify) {
  TTextEditorExMarks marks;
  int changes = 0;
  marks.OnChange = [&](void*) { ++changes; };
  marks.TabMark.SetVisible(true);
  EXPECT_EQ(changes, 1);
  TTextEditorExMarks other;
  other.FindMark.SetVisible(true);
  other.ParenMark.SetColor(clBlack);
  marks.Assign(other);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(marks.FindMark.Visible());
  EXPECT_FALSE(marks.TabMark.Visible());

  TVerticalLines lines;
  int updates = 0;
  lines.OnUpdate = [&] { ++updates; };
  TVerticalLine& line = lines.Add();
  EXPECT_EQ(line.Position(), 0);
  EXPECT_EQ(line.Color(), clBlack);
  EXPECT_TRUE(line.Visible());
  line.SetPosition(72);
  line.SetPosition(-3);  // ignored
  EXPECT_EQ(line.Position(), 72);
  EXPECT_EQ(line.OldPosition(), 0);
  line.SetVisible(false);
  EXPECT_EQ(updates, 3);  // added, moved, hidden
  TVerticalLines copy;
  copy.Assign(lines);
  EXPECT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0).Position(), 72);
  EXPECT_FALSE(copy.Items(0).Visible());
}
