// Editing of the window-less editor: insertion, deletion, keys, box paste, drops, marks, clipboard, the
// edit-control requests, and a random edit run checked against undo and redo.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "EditorTestUtil.h"
#include "editor/TextEditorEdit.h"
#include "platform/core/CodePage.h"
#include "tests/support/PeakMemory.h"

namespace {

// Fixed metrics (16-pixel rows, 8-pixel columns, 400 x 300), focused, with a clipboard of its own.
class TEditEditor : public TTextEditorEdit {
public:
  TEditEditor() { InitDrawInfo(); }
  bool Focused() const override { return true; }
  TEditorClipboard& Clipboard() override { return *Board; }
  void SetText(const std::string& Text) {
    Lines().SetTextStr(Text);
    InitDrawInfo();
    UpdateScrollBars();
  }
  [[nodiscard]] std::string Text() const { return FStore->Text(); }
  void Select(std::int32_t R1, std::int32_t C1, std::int32_t R2, std::int32_t C2) {
    SetRowCol(R1, C1);
    InitSelection();
    SetRowCol(R2, C2);
    UpdateSelection();
  }
  // Every row is a piece of one line; attributes fit their place; the caret never sits on a trail byte.
  void CheckInvariants() const {
    const std::int32_t n = RowCount();
    for (std::int32_t r = 0; r < n; ++r) {
      const AnsiString& s = FStore->Get(r);
      ASSERT_EQ(s.find_first_of("\r\n"), AnsiString::npos) << "row " << r;
      const auto a = FStore->RowAttribute(r);
      if (r + 1 < n) {
        ASSERT_NE(a, raLast) << "row " << r;
      }
      if (!WordWrap()) {
        ASSERT_NE(a, raWrapped) << "row " << r;
      }
    }
    if (n > 0) {
      ASSERT_NE(FStore->RowAttribute(n - 1), raWrapped);
    }
    ASSERT_GE(FCaretRow, 0);
    ASSERT_LE(FCaretRow, n);
    const AnsiString map = RowMap(FCaretRow);
    if (static_cast<std::size_t>(FCaretCol) < map.size()) {
      ASSERT_NE(map[static_cast<std::size_t>(FCaretCol)], ckTrail);
    }
  }
  std::shared_ptr<TMemoryClipboard> Board = std::make_shared<TMemoryClipboard>();
};

using TOp = std::function<void(TEditEditor&)>;

struct TEditCase {
  const char* Name;
  std::string Text;
  std::int32_t Row, Col;      // caret, or the selection's end when Sel
  bool Sel;                   // a selection from (AnchorRow, AnchorCol) to (Row, Col)
  std::int32_t AnchorRow, AnchorCol;
  TOp Op;
  std::string Want;
  std::int32_t WantRow, WantCol;
};

void RunCases(const std::vector<TEditCase>& Cases, const std::function<void(TEditEditor&)>& Setup = {}) {
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Name);
    TEditEditor e;
    if (Setup) Setup(e);
    e.SetText(c.Text);
    if (c.Sel) e.Select(c.AnchorRow, c.AnchorCol, c.Row, c.Col);
    else e.SetRowCol(c.Row, c.Col);
    c.Op(e);
    EXPECT_EQ(e.Text(), c.Want);
    EXPECT_EQ(e.CaretRow(), c.WantRow);
    EXPECT_EQ(e.CaretCol(), c.WantCol);
    EXPECT_FALSE(e.SelectionShown());
    e.CheckInvariants();
  }
}

const TOp Enter = [](TEditEditor& e) { e.KeyEnter(false); };
const TOp ShiftEnter = [](TEditEditor& e) { e.KeyEnter(true); };
const TOp Back = [](TEditEditor& e) { e.KeyBackspace(); };
const TOp Del = [](TEditEditor& e) { e.KeyDown(ekDelete, false, false, false); };
TOp Type(const std::string& S) {
  return [S](TEditEditor& e) { e.TypeText(S); };
}
TOp Buf(const std::string& S) {
  return [S](TEditEditor& e) { e.SetSelTextBuf(S); };
}

}  // namespace

TEST(TextEditorEdit, EnterBackspaceDeleteAndInsertion) {
  const std::string a = Sj(u8"あ");
  RunCases({
      {"enter keeps indent", "    abc", 0, 7, false, 0, 0, Enter, "    abc\r\n    ", 1, 4},
      {"enter splits", "abcd\r\nx", 0, 2, false, 0, 0, Enter, "ab\r\ncd\r\nx", 1, 0},
      {"enter on the empty place", "ab\r\n", 1, 0, false, 0, 0, Enter, "ab\r\n\r\n", 2, 0},
      {"enter in empty text", "", 0, 0, false, 0, 0, Enter, "\r\n", 1, 0},
      {"enter inside the indent", "    ab", 0, 2, false, 0, 0, Enter, "  \r\n    ab", 1, 2},
      {"enter past the row end", "ab", 0, 5, false, 0, 0, Enter, "ab\r\n", 1, 0},
      {"shift enter opens above", "  ab", 0, 3, false, 0, 0, ShiftEnter, "  \r\n  ab", 0, 2},
      {"enter over a selection", "abcd", 0, 3, true, 0, 1, Enter, "a\r\nd", 1, 0},
      {"backspace joins rows", "ab\r\ncd", 1, 0, false, 0, 0, Back, "abcd", 0, 2},
      {"backspace removes final line end", "ab\r\n", 1, 0, false, 0, 0, Back, "ab", 0, 2},
      {"backspace double byte", "a" + a, 0, 3, false, 0, 0, Back, "a", 0, 1},
      {"backspace on row 0 start", "ab", 0, 0, false, 0, 0, Back, "ab", 0, 0},
      {"backspace unindents", "    x\r\n        y", 1, 8, false, 0, 0, Back, "    x\r\n    y", 1, 4},
      {"backspace unindents to 0", "x\r\n  y", 1, 2, false, 0, 0, Back, "x\r\ny", 1, 0},
      {"backspace past the end moves", "ab", 0, 5, false, 0, 0, Back, "ab", 0, 4},
      {"backspace deletes selection", "abcd", 0, 3, true, 0, 1, Back, "ad", 0, 1},
      {"delete joins rows", "ab\r\ncd", 0, 2, false, 0, 0, Del, "abcd", 0, 2},
      {"delete at the last row end", "ab", 0, 2, false, 0, 0, Del, "ab", 0, 2},
      {"delete past the end pads", "ab\r\ncd", 0, 4, false, 0, 0, Del, "ab  cd", 0, 4},
      {"delete last line end", "ab\r\n", 0, 2, false, 0, 0, Del, "ab", 0, 2},
      {"delete double byte", a + "b", 0, 0, false, 0, 0, Del, "b", 0, 0},
      {"delete selection to the text end", "ab\r\ncd\r\n", 2, 0, true, 0, 1, Del, "a", 0, 1},
      {"typing past the end pads", "ab", 0, 4, false, 0, 0, Type("x"), "ab  x", 0, 5},
      {"typing kana", "ab", 0, 1, false, 0, 0, Type(Sj(u8"日本")), "a" + Sj(u8"日本") + "b", 0, 5},
      {"typing over a selection", "abcd", 0, 1, true, 0, 3, Type("X"), "aXd", 0, 2},
      {"typing drops control bytes", "", 0, 0, false, 0, 0, Type(std::string("a\x01\x7F" "b")), "ab", 0, 2},
      {"buffer empty deletes selection", "abcd", 0, 3, true, 0, 1, Buf(""), "ad", 0, 1},
      {"buffer empty without selection", "abcd", 0, 3, false, 0, 0, Buf(""), "abcd", 0, 3},
      {"buffer with lines", "abcd", 0, 3, true, 0, 1, Buf("XY\r\nZ"), "aXY\r\nZd", 1, 1},
      {"buffer lone LF", "ad", 0, 1, false, 0, 0, Buf("b\nc"), "ab\r\ncd", 1, 1},
      {"buffer ends with line end", "ab\r\n", 1, 0, false, 0, 0, Buf("x\r\n"), "ab\r\nx\r\n", 2, 0},
      {"buffer across rows", "ab\r\ncd\r\nef", 2, 1, true, 0, 1, Buf("-"), "a-f", 0, 2},
  });
}

TEST(TextEditorEdit, IndentOptionsAndTab) {
  RunCases({{"tab indent", "    abc", 0, 7, false, 0, 0, Enter, "    abc\r\n\t", 1, 4},
            {"tab inserts a tab", "abcdef", 0, 6, false, 0, 0, [](TEditEditor& e) { e.KeyTab(false, false); },
             "abcdef\t", 0, 8},
            {"shift tab nothing", "ab", 0, 1, false, 0, 0, [](TEditEditor& e) { e.KeyTab(true, false); }, "ab", 0, 1}},
           [](TEditEditor& e) {
             e.Caret().TabIndent = true;
             e.Caret().SetTabSpaceCount(4);
           });
  RunCases({{"soft tab", "abcdef", 0, 6, false, 0, 0, [](TEditEditor& e) { e.KeyTab(false, false); }, "abcdef  ", 0, 8},
            {"previous indent on an empty row", "  ab\r\n\r\nx", 1, 4, false, 0, 0, Enter, "  ab\r\n\r\n  \r\nx", 2, 2}},
           [](TEditEditor& e) {
             e.Caret().SoftTab = true;
             e.Caret().PrevSpaceIndent = true;
             e.Caret().SetTabSpaceCount(4);
           });
  // The wrap limit caps a soft tab: one column left before column 80.
  TEditEditor e;
  e.SetWordWrap(true);
  e.Caret().SoftTab = true;
  e.SetText(std::string(79, 'a'));
  e.SetRowCol(0, 79);
  e.KeyTab(false, false);
  EXPECT_EQ(e.Text(), std::string(79, 'a') + " ");
  e.WantTabs = false;
  e.KeyTab(false, false);
  EXPECT_EQ(e.Text(), std::string(79, 'a') + " ");
}

TEST(TextEditorEdit, WrappedRows) {
  TEditEditor e;
  e.WrapOption().SetWrapByte(20);
  e.SetWordWrap(true);
  e.SetText(std::string(30, 'a') + "\r\nb");
  ASSERT_EQ(e.RowCount(), 3);
  ASSERT_EQ(e.GetRowAttribute(0), raWrapped);
  // Backspace at the start of the second row of a wrapped line takes the last character of the first.
  e.SetRowCol(1, 0);
  e.KeyBackspace();
  EXPECT_EQ(e.Text(), std::string(29, 'a') + "\r\nb");
  e.CheckInvariants();
  // A wrap boundary adds no offset.
  EXPECT_EQ(e.EmLineIndex(1), 20);
  EXPECT_EQ(e.EmLineFromChar(20), 1);
  // Enter in the wrapped part keeps the line's indentation.
  e.SetText("  " + std::string(28, 'a'));
  e.SetRowCol(1, 5);
  e.KeyEnter(false);
  EXPECT_EQ(e.Text(), "  " + std::string(23, 'a') + "\r\n  " + std::string(5, 'a'));
  EXPECT_EQ(e.CaretRow(), 2);
  EXPECT_EQ(e.CaretCol(), 2);
}

// Select all takes the whole text, its final line breaks included: what replaces the selection is all that
// remains, and copy and cut carry every byte.
TEST(TextEditorEdit, SelectAllTakesTheWholeText) {
  const std::string para = std::string(50, 'p');
  struct TText {
    const char* Name;
    std::string Text;
    bool Wrap;
  };
  const TText texts[] = {
      {"no final line break", "abc\r\nde", false},
      {"one final line break", "abc\r\n", false},
      {"three final line breaks", "abc\r\n\r\n\r\n", false},
      {"wrapped paragraph and a line break", para + "\r\n", true},
  };
  struct TAct {
    const char* Name;
    TOp Op;
    const char* Want;  // the text afterwards; null: unchanged
    bool Clipped;      // the clipboard then holds the whole former text
  };
  const TAct acts[] = {
      {"delete", Del, "", false},
      {"cut", [](TEditEditor& e) { e.CutToClipboard(); }, "", true},
      {"copy", [](TEditEditor& e) { e.CopyToClipboard(); }, nullptr, true},
      {"typing", Type("x"), "x", false},
      {"paste", [](TEditEditor& e) { e.PasteFromClipboard(); }, "q", false},
  };
  for (const TText& t : texts)
    for (const TAct& a : acts) {
      SCOPED_TRACE(std::string(t.Name) + " / " + a.Name);
      TEditEditor e;
      e.WrapOption().SetWrapByte(20);
      e.SetWordWrap(t.Wrap);
      e.SetText(t.Text);
      e.Board->SetText("q", false);
      e.SelectAll();
      EXPECT_EQ(e.GetSelText(), t.Text);
      EXPECT_EQ(e.GetSelLength(), e.TextLength());
      a.Op(e);
      const std::string want = a.Want != nullptr ? a.Want : t.Text;
      EXPECT_EQ(e.Text(), want);
      if (want.empty()) {
        EXPECT_EQ(e.RowCount(), 0) << "an empty body holds no row";
      }
      bool box = true;
      if (a.Clipped) {
        EXPECT_EQ(e.Board->GetText(box), t.Text);
      }
      e.CheckInvariants();
      if (a.Want != nullptr) {
        e.Undo();
        EXPECT_EQ(e.Text(), t.Text) << "one undo brings the text back";
      }
    }
}

TEST(TextEditorEdit, ReadOnlyRefusesEveryEdit) {
  TEditEditor e;
  e.SetText("ab\r\ncd");
  e.Board->SetText("zz", false);
  e.SetReadOnly(true);
  e.Select(0, 0, 0, 2);
  e.TypeText("x");
  e.KeyEnter(false);
  e.KeyBackspace();
  e.KeyDelete();
  e.KeyTab(false, false);
  e.SetSelTextBuf("q");
  e.BoxInsertText("q");
  e.WmPaste();
  e.WmCut();
  e.WmClear();
  e.WmSetText("new");
  EXPECT_EQ(e.Text(), "ab\r\ncd");
  EXPECT_FALSE(e.CanUndo());
  // Navigation and copy still work.
  e.WmCopy();
  bool box = true;
  EXPECT_EQ(e.Board->GetText(box), "ab");
  e.KeyDown(ekDown, false, false, false);
  EXPECT_EQ(e.CaretRow(), 1);
}

TEST(TextEditorEdit, BoxPasteAndBoxCopy) {
  RunCases({
      {"short and missing rows", "abcd\r\nx", 0, 2, false, 0, 0, [](TEditEditor& e) { e.BoxInsertText("12\r\n34\r\n56"); },
       "ab12cd\r\nx 34\r\n  56", 2, 4},
      {"trailing line end", "abc\r\ndef\r\n", 0, 1, false, 0, 0, [](TEditEditor& e) { e.BoxInsertText("1\r\n2\r\n"); },
       "a1bc\r\nd2ef\r\n", 1, 2},
      {"on the empty place", "ab\r\n", 1, 0, false, 0, 0, [](TEditEditor& e) { e.BoxInsertText("1\r\n2"); },
       "ab\r\n1\r\n2", 2, 1},
  });
  // A box copy pastes as a box into another editor.
  TEditEditor a, b;
  b.Board = a.Board;
  a.SetText("abcd\r\nefgh\r\nijkl");
  a.SetBoxSelection(true);
  a.Select(0, 1, 1, 3);
  a.CopyToClipboard();
  bool box = false;
  EXPECT_EQ(a.Board->GetText(box), "bc\r\nfg\r\n");
  EXPECT_TRUE(box);
  a.CutToClipboard();
  EXPECT_EQ(a.Text(), "ad\r\neh\r\nijkl");
  b.SetText("12\r\n34");
  b.SetRowCol(0, 1);
  b.PasteFromClipboard();
  EXPECT_EQ(b.Text(), "1bc2\r\n3fg4");
  // Pasting over a box selection replaces it column-wise.
  b.SetBoxSelection(true);
  b.Select(0, 1, 1, 3);
  b.Board->SetText("X\r\nY\r\n", true);
  b.PasteFromClipboard();
  EXPECT_EQ(b.Text(), "1X2\r\n3Y4");
  // A plain copy pastes as text.
  b.SetBoxSelection(false);
  b.Board->SetText("p\r\nq", false);
  b.SetRowCol(0, 0);
  b.PasteFromClipboard();
  EXPECT_EQ(b.Text(), "p\r\nq1X2\r\n3Y4");
}

TEST(TextEditorEdit, ClipboardWithoutSelectionIsLeftAlone) {
  TEditEditor e;
  e.SetText("abc");
  e.Board->SetText("keep", false);
  e.WmCopy();
  e.WmCut();
  bool box = true;
  EXPECT_EQ(e.Board->GetText(box), "keep");
  EXPECT_FALSE(box);
  EXPECT_EQ(e.Text(), "abc");
  // Paste stops at a NUL and takes any line end.
  e.Board->SetText(std::string("x\ry\0z", 5), false);
  e.SetRowCol(0, 3);
  e.WmPaste();
  EXPECT_EQ(e.Text(), "abcx\r\ny");
}

TEST(TextEditorEdit, DropSelection) {
  const std::string t = "abcdef\r\nghij\r\nklmn";
  auto drop = [](std::int32_t R, std::int32_t C) { return [R, C](TEditEditor& e) { e.DropSelection(R, C); }; };
  auto copy = [](std::int32_t R, std::int32_t C) { return [R, C](TEditEditor& e) { e.CopySelectionTo(R, C); }; };
  RunCases({
      {"before, same row", t, 0, 5, true, 0, 3, drop(0, 1), "adebcf\r\nghij\r\nklmn", 0, 3},
      {"a row after", t, 0, 3, true, 0, 1, drop(1, 2), "adef\r\nghbcij\r\nklmn", 1, 4},
      {"end row after the end", t, 1, 1, true, 0, 4, drop(1, 3), "abcdhief\r\ngj\r\nklmn", 1, 1},
      {"above the start row", t, 1, 3, true, 1, 1, drop(0, 2), "abhicdef\r\ngj\r\nklmn", 0, 4},
      {"past a row end", t, 0, 2, true, 0, 0, drop(1, 6), "cdef\r\nghij  ab\r\nklmn", 1, 8},
      {"onto itself", t, 0, 4, true, 0, 1, drop(0, 2), t, 0, 4},
      {"just behind itself", t, 0, 4, true, 0, 1, drop(0, 4), t, 0, 4},
      {"copy", t, 0, 3, true, 0, 1, copy(2, 4), "abcdef\r\nghij\r\nklmnbc", 2, 6},
  });
  // A drop at either edge of the selection changes nothing and so leaves no undo step.
  for (const std::int32_t col : {1, 4}) {
    TEditEditor e;
    e.SetText(t);
    e.Select(0, 1, 0, 4);
    e.DropSelection(0, col);
    EXPECT_FALSE(e.CanUndo()) << "column " << col;
    EXPECT_FALSE(e.Modified);
  }
}

// A "?" that stands for a lost character keeps standing for it wherever the editor moves it: cut and pasted
// elsewhere or in place, copied, dragged, undone and redone, the text re-wrapped. Beside it a "?" typed stays
// only a "?".
TEST(TextEditorEdit, StandInsMoveWithTheirQuestionMarks) {
  const std::string t = "A?B\r\nline2\r\nend";
  const WideString smile = u"\U0001F600";
  auto show = [](const TStandInList& list) {
    std::string out;
    for (const TStandIn& s : list) out += (out.empty() ? "" : " ") + std::to_string(s.Offset) + ":" + tv::Utf16ToUtf8(s.Lost);
    return out;
  };
  auto selectMark = [](TEditEditor& e) { e.Select(0, 1, 0, 2); };
  struct Row {
    const char* Name;
    TOp Op;
    std::string Want;
    const char* Standing;
  };
  const Row rows[] = {
      {"cut-paste-elsewhere",
       [&](TEditEditor& e) {
         selectMark(e);
         e.CutToClipboard();
         e.SetRowCol(1, 5);
         e.PasteFromClipboard();
       },
       "AB\r\nline2?\r\nend", "9:😀"},
      {"cut-paste-in-place",
       [&](TEditEditor& e) {
         selectMark(e);
         e.CutToClipboard();
         e.PasteFromClipboard();
       },
       t, "1:😀"},
      {"select-all-cut-type-paste",
       [](TEditEditor& e) {
         e.SelectAll();
         e.CutToClipboard();
         e.TypeText("ok");
         e.KeyEnter(false);
         e.PasteFromClipboard();
       },
       "ok\r\n" + t, "5:😀"},
      {"copy-paste",
       [&](TEditEditor& e) {
         selectMark(e);
         e.CopyToClipboard();
         e.CleanSelection();
         e.SetRowCol(2, 3);
         e.PasteFromClipboard();
       },
       t + "?", "1:😀 15:😀"},
      {"dragged",
       [&](TEditEditor& e) {
         selectMark(e);
         e.DropSelection(2, 3);
       },
       "AB\r\nline2\r\nend?", "14:😀"},
      {"dragged-past-a-row-end",
       [&](TEditEditor& e) {
         selectMark(e);
         e.DropSelection(1, 7);
       },
       "AB\r\nline2  ?\r\nend", "11:😀"},
      {"drag-copied",
       [&](TEditEditor& e) {
         selectMark(e);
         e.CopySelectionTo(1, 0);
       },
       "A?B\r\n?line2\r\nend", "1:😀 5:😀"},
      {"deleted-undone",
       [&](TEditEditor& e) {
         selectMark(e);
         e.KeyDown(ekDelete, false, false, false);
         e.Undo();
       },
       t, "1:😀"},
      {"deleted-undone-redone",
       [&](TEditEditor& e) {
         selectMark(e);
         e.KeyDown(ekDelete, false, false, false);
         e.Undo();
         e.Redo();
       },
       "AB\r\nline2\r\nend", ""},
      {"typed-question-mark-before-it-deleted",
       [](TEditEditor& e) {
         e.SetRowCol(0, 1);
         e.TypeText("?");
         e.KeyBackspace();
       },
       t, "1:😀"},
      {"typed-question-mark-before-it",
       [](TEditEditor& e) {
         e.SetRowCol(0, 1);
         e.TypeText("?");
       },
       "A??B\r\nline2\r\nend", "2:😀"},
      {"the-other-of-two-deleted",
       [](TEditEditor& e) {
         e.SetRowCol(0, 2);
         e.TypeText("?");
         e.SetRowCol(0, 1);
         e.KeyDown(ekDelete, false, false, false);
       },
       t, ""},
      {"wrapped",
       [](TEditEditor& e) {
         e.WrapOption().SetWrapByte(2);
         e.SetWordWrap(true);
         e.SetRowCol(0, 0);
         e.TypeText("x");
       },
       "xA?B\r\nline2\r\nend", "2:😀"},
      // A box puts each line into a row of its own: its "?" may be any "?" of the rows it changed.
      {"box-copied",
       [](TEditEditor& e) {
         e.SetBoxSelection(true);
         e.Select(0, 1, 1, 2);
         e.CopyToClipboard();
         e.CleanSelection();
         e.SetBoxSelection(false);
         e.SetRowCol(2, 0);
         e.PasteFromClipboard();
       },
       "A?B\r\nline2\r\n?end\r\ni", "1:😀 12:😀"},
      {"box-pasted-from-the-menu",
       [&](TEditEditor& e) {
         selectMark(e);
         e.CopyToClipboard();
         e.CleanSelection();
         e.SetRowCol(2, 0);
         e.ExecuteCommand(ecBoxPaste);
       },
       t.substr(0, 12) + "?end", "1:😀 12:😀"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TEditEditor e;
    e.SetText(t);
    e.ScreenStrings()->SetStandIns({{1, smile}});
    row.Op(e);
    e.CleanSelection();
    EXPECT_EQ(e.Text(), row.Want);
    EXPECT_EQ(show(e.ScreenStrings()->AllStandIns()), row.Standing);
    e.CheckInvariants();
  }
}

// A reply to a long Korean text: 50,000 "?" that stand for lost characters. Typing, cutting and pasting cost what
// they touch: the record stays within a few MB however many it holds.
TEST(TextEditorEdit, StandInsCostWhatTheEditTouches) {
  std::string text;
  TStandInList held;
  for (int line = 0; line < 1250; ++line) {
    text += ">";
    for (int k = 0; k < 40; ++k) {
      held.push_back({text.size(), WideString(1, static_cast<char16_t>(0xAC00 + (line * 40 + k) % 11000))});
      text += "?";
    }
    text += "\r\n";
  }
  ASSERT_EQ(held.size(), 50000u);
  TEditEditor e;
  e.SetText(text);
  const long base = tvtest::ResetPeakMemory();
  e.ScreenStrings()->SetStandIns(held);
  for (int key = 0; key < 500; ++key) {
    e.SetRowCol(key % 2 ? 600 : 0, 0);
    e.TypeText("a");
  }
  e.SelectAll();
  e.CutToClipboard();
  e.TypeText("x");
  e.KeyEnter(false);
  e.PasteFromClipboard();
  EXPECT_EQ(e.ScreenStrings()->AllStandIns().size(), 50000u);
  EXPECT_TRUE(StandInsFit(e.Text(), e.ScreenStrings()->AllStandIns()));
  if (base >= 0 && tvtest::kPeakMemoryMeaningful) { EXPECT_LE(tvtest::PeakGrowthMb(base), 20); }
}

TEST(TextEditorEdit, SelectionDragWithTheMouse) {
  TEditEditor e;
  e.SetText("abcdef\r\nghij");
  const std::int32_t L = e.LeftMarginWidth(), T = e.TopMarginHeight(), W = e.ColWidth(), H = e.RowHeight();
  auto at = [&](std::int32_t R, std::int32_t C) { return TPoint{L + C * W + 1, T + R * H + 1}; };
  // Drag selection starts only after half a column.
  TPoint p = at(0, 1);
  e.MouseDown(p.X, p.Y, false);
  e.MouseMove(p.X + W / 2 - 1, p.Y, true, false);
  EXPECT_FALSE(e.SelectionShown());
  p = at(0, 3);
  e.MouseMove(p.X, p.Y, true, false);
  e.MouseUp(p.X, p.Y, false);
  ASSERT_TRUE(e.Selected());
  EXPECT_EQ(e.GetSelText(), "bc");
  // Shift-click extends.
  p = at(0, 5);
  e.MouseDown(p.X, p.Y, true);
  EXPECT_EQ(e.GetSelText(), "bcde");
  // Press inside the selection arms a drag; Ctrl shows the copy cursor, Esc cancels.
  p = at(0, 2);
  e.MouseDown(p.X, p.Y, false);
  EXPECT_EQ(e.DragState(), dsArmed);
  e.MouseMove(p.X + W, p.Y + H, true, false);
  EXPECT_EQ(e.DragState(), dsDragging);
  EXPECT_EQ(e.CursorKind(), ckDragSelCursor);
  e.DragKey(TTextEditorEdit::kKeyControl, true);
  EXPECT_EQ(e.CursorKind(), ckDragSelCopyCursor);
  e.DragKey(TTextEditorEdit::kKeyEscape, true);
  EXPECT_EQ(e.DragState(), dsNone);
  EXPECT_FALSE(e.SelectionShown());
  EXPECT_EQ(e.Text(), "abcdef\r\nghij");
  // A full drag moves the text to the drop point.
  e.Select(0, 1, 0, 3);
  p = at(0, 2);
  e.MouseDown(p.X, p.Y, false);
  p = at(1, 2);
  e.MouseMove(p.X, p.Y, true, false);
  e.MouseMove(p.X, p.Y, true, false);
  e.MouseUp(p.X, p.Y, false);
  EXPECT_EQ(e.Text(), "adef\r\nghbcij");
  // Cursor kinds by area.
  e.MouseMove(1, T + 1, false, false);
  EXPECT_EQ(e.CursorKind(), ckLeftMarginCursor);
  e.MouseMove(L + 1, 0, false, false);
  EXPECT_EQ(e.CursorKind(), ckTopMarginCursor);
}

TEST(TextEditorEdit, LeftBarRowSelection) {
  TEditEditor e;
  e.SetText("r0\r\nr1\r\nr2\r\nr3");
  const std::int32_t T = e.TopMarginHeight(), H = e.RowHeight();
  e.MouseDown(2, T + 2 * H + 1, false);
  EXPECT_EQ(e.GetSelText(), "r2\r\n");
  // Upward drag keeps the clicked row.
  e.MouseMove(2, T + 0 * H + 1, true, false);
  EXPECT_EQ(e.GetSelText(), "r0\r\nr1\r\nr2\r\n");
  // And back down below it.
  e.MouseMove(2, T + 3 * H + 1, true, false);
  EXPECT_EQ(e.GetSelText(), "r2\r\nr3");
  e.MouseUp(2, T + 3 * H + 1, false);
  EXPECT_FALSE(e.RowSelecting());
  // The last row without a line end.
  e.MouseDown(2, T + 3 * H + 1, false);
  EXPECT_EQ(e.GetSelText(), "r3");
  e.MouseMove(2, T + 2 * H + 1, true, false);
  EXPECT_EQ(e.GetSelText(), "r2\r\nr3");
}

TEST(TextEditorEdit, RowMarks) {
  TEditEditor e;
  e.SetText("a\r\nb\r\nc");
  e.PutRowMark(0, 3);
  e.PutRowMark(2, 3);
  EXPECT_EQ(e.GetRowMarks(0), 0);
  EXPECT_EQ(e.GetRowMarks(2), 1 << 3);
  e.PutRowMark(0, 12);
  e.PutRowMark(1, 12);
  EXPECT_EQ(e.GetRowMarks(0), 1 << 12);
  EXPECT_EQ(e.GetRowMarks(1), 1 << 12);
  EXPECT_TRUE(e.RowMarkUsed(3));
  e.SetRowCol(0, 0);
  e.GotoRowMark(3);
  EXPECT_EQ(e.CaretRow(), 2);
  e.ToggleRowMark(3);
  EXPECT_FALSE(e.RowMarkUsed(3));
  e.GotoRowMark(3);
  EXPECT_EQ(e.CaretRow(), 2);
  e.PutRowMark(9, 5);  // no such row: only taken away elsewhere
  EXPECT_FALSE(e.RowMarkUsed(5));
}

TEST(TextEditorEdit, Indentation) {
  TEditEditor e;
  e.Caret().SetTabSpaceCount(4);
  e.SetText("  a\r\n\r\n\tb\r\n" + Sj(u8"　") + "c\r\n");
  EXPECT_EQ(e.IndentWidth(""), -1);
  EXPECT_EQ(e.IndentWidth("x"), 0);
  EXPECT_EQ(e.IndentWidth(" \tx"), 4);
  EXPECT_EQ(e.IndentWidth(Sj(u8"　") + " x"), 3);
  EXPECT_EQ(e.PrevIndentWidth(2), 2);  // skips the empty row
  EXPECT_EQ(e.PrevIndentWidth(0), 0);
  EXPECT_EQ(e.PrevIndentWidth(4), 2);
  e.Clear();
  EXPECT_EQ(e.RowCount(), 0);
}

TEST(TextEditorEdit, NavigationKeys) {
  TEditEditor e;
  e.SetText("abc def\r\n" + Sj(u8"日本") + "\r\nxy");
  struct TKeyCase {
    const char* Name;
    std::int32_t Row, Col, Key;
    bool Shift, Ctrl;
    std::int32_t WantRow, WantCol;
    const char* Sel;  // selected text after the key, null for none
  };
  const TKeyCase cases[] = {
      {"right", 0, 0, ekRight, false, false, 0, 1, nullptr},
      {"right over kanji", 1, 0, ekRight, false, false, 1, 2, nullptr},
      {"left over kanji", 1, 4, ekLeft, false, false, 1, 2, nullptr},
      {"shift right", 0, 0, ekRight, true, false, 0, 1, "a"},
      {"shift down onto a trail column", 0, 1, ekDown, true, false, 1, 0, "bc def\r\n"},
      {"ctrl right word", 0, 0, ekRight, false, true, 0, 4, nullptr},
      {"end", 0, 2, ekEnd, false, false, 0, 7, nullptr},
      {"ctrl end", 0, 2, ekEnd, false, true, 2, 2, nullptr},
      {"ctrl home", 2, 1, ekHome, false, true, 0, 0, nullptr},
      {"shift home", 0, 3, ekHome, true, false, 0, 0, "abc"},
      {"down on last row", 2, 1, ekDown, false, false, 2, 1, nullptr},
      {"up on row 0", 0, 1, ekUp, false, false, 0, 1, nullptr},
      {"left at row start", 1, 0, ekLeft, false, false, 1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    e.CleanSelection();
    e.SetRowCol(c.Row, c.Col);
    e.KeyDown(c.Key, c.Shift, c.Ctrl, false);
    EXPECT_EQ(e.CaretRow(), c.WantRow);
    EXPECT_EQ(e.CaretCol(), c.WantCol);
    if (c.Sel) EXPECT_EQ(e.GetSelText(), c.Sel);
    else EXPECT_FALSE(e.SelectionShown());
  }
  // A move without Shift drops the selection; NextLine wraps to the row above.
  e.KeyDown(ekLeft, false, false, false);
  e.Caret().NextLine = true;
  e.SetRowCol(1, 0);
  e.KeyDown(ekLeft, false, false, false);
  EXPECT_EQ(e.CaretRow(), 0);
  EXPECT_EQ(e.CaretCol(), 7);
  // The empty place after a text ending with a line end is reachable.
  e.SetText("ab\r\n");
  e.SetRowCol(0, 0);
  e.KeyDown(ekDown, false, false, false);
  EXPECT_EQ(e.CaretRow(), 1);
}

TEST(TextEditorEdit, PageStepsAndAutoRepeat) {
  TEditEditor e;
  std::string t;
  for (int i = 0; i < 200; ++i) t += "row\r\n";
  e.SetText(t);
  const std::int32_t half = (e.VisibleRowCount() - 1) / 2;
  e.SetRowCol(0, 0);
  e.KeyDown(ekNext, false, false, false);
  EXPECT_EQ(e.TopRow(), half * e.Speed().PageVerticalRange);
  e.Speed().PageVerticalRangeAc = 4;
  const std::int32_t top = e.TopRow();
  e.KeyDown(ekNext, false, false, true);
  EXPECT_EQ(e.TopRow(), top + half * 4);
  // Auto-repeat on the last visible row steps CaretVerticalAc rows.
  e.SetRowCol(e.TopRow() + e.VisibleRowCount() - 1, 0);
  const std::int32_t row = e.CaretRow();
  e.KeyDown(ekDown, false, false, true);
  EXPECT_EQ(e.CaretRow(), row + e.Speed().CaretVerticalAc);
  e.KeyDown(ekDown, false, false, false);
  EXPECT_EQ(e.CaretRow(), row + e.Speed().CaretVerticalAc + 1);
}

TEST(TextEditorEdit, EditControlRequests) {
  TEditEditor e;
  e.SetText("ab\r\ncd\r\nef");
  EXPECT_EQ(e.EmLineIndex(2), 8);
  EXPECT_EQ(e.EmLineIndex(3), -1);
  EXPECT_EQ(e.EmLineIndex(0), 0);
  EXPECT_EQ(e.EmLineFromChar(3), 0);
  EXPECT_EQ(e.EmLineFromChar(4), 1);
  EXPECT_EQ(e.EmLineFromChar(100), 2);
  EXPECT_EQ(e.EmGetLineCount(), 3);
  EXPECT_EQ(e.EmGetLine(1, 1), "c");
  EXPECT_EQ(e.EmGetLine(3, 10), "");
  EXPECT_EQ(e.EmLineLength(5), 2);
  std::int32_t s = 0, n = 0;
  e.EmSetSel(0, -1);
  EXPECT_EQ(e.EmGetSel(&s, &n), MakeLong(0, 10));
  EXPECT_EQ(n, 10);
  e.EmSetSel(5, 2);
  e.EmGetSel(&s, &n);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(e.GetSelText(), "\r\nc");
  EXPECT_EQ(e.EmLineFromChar(-1), 0);
  e.EmSetSel(-1, 0);
  EXPECT_FALSE(e.SelectionShown());
  EXPECT_EQ(e.WmGetText(5), "ab\r\n");
  EXPECT_EQ(e.WmGetTextLength(), 10);
  EXPECT_EQ(e.EmPosFromChar(5), MakeLong(e.LeftMarginWidth() + e.ColWidth(), e.TopMarginHeight() + e.RowHeight()));
  EXPECT_EQ(e.EmCharFromPos(e.LeftMarginWidth() + e.ColWidth() + 1, e.TopMarginHeight() + e.RowHeight() + 1),
            MakeLong(5, 1));
  EXPECT_EQ(e.EmCharFromPos(-1, 0), -1);
  e.EmSetSel(1, 1);
  e.EmReplaceSel("X");
  EXPECT_EQ(e.WmGetText(100), "aXb\r\ncd\r\nef");
  EXPECT_TRUE(e.EmGetModify());
  e.EmSetModify(false);
  EXPECT_FALSE(e.EmGetModify());
  EXPECT_TRUE(e.EmCanUndo());
  EXPECT_EQ(e.EmUndo(), 1);
  EXPECT_EQ(e.WmGetText(100), "ab\r\ncd\r\nef");
  EXPECT_EQ(e.EmUndo(), 0);
  e.WmSetText(std::string("x\0y", 3));
  EXPECT_EQ(e.WmGetText(100), "x");
  e.EmSetModify(false);
  e.EmSetReadOnly(true);
  EXPECT_FALSE(e.EmCanUndo());
  e.EmSetModify(true);
  EXPECT_FALSE(e.EmGetModify());
}

TEST(TextEditorEdit, MenuCommandsDecideTheirStateWhenRun) {
  TEditEditor e;
  EXPECT_FALSE(e.CommandEnabled(ecSelectAll));
  EXPECT_FALSE(e.ExecuteCommand(ecUndo));
  e.SetText("abc");
  EXPECT_TRUE(e.CommandEnabled(ecSelectAll));
  EXPECT_FALSE(e.CommandEnabled(ecCopy));
  EXPECT_FALSE(e.CommandEnabled(ecPaste));
  EXPECT_TRUE(e.ExecuteCommand(ecSelectAll));
  EXPECT_TRUE(e.ExecuteCommand(ecCut));
  EXPECT_EQ(e.Text(), "");
  EXPECT_TRUE(e.ExecuteCommand(ecUndo));
  EXPECT_EQ(e.Text(), "abc");
  EXPECT_TRUE(e.ExecuteCommand(ecRedo));
  EXPECT_TRUE(e.ExecuteCommand(ecPaste));
  EXPECT_EQ(e.Text(), "abc");
  EXPECT_TRUE(e.ExecuteCommand(ecBoxMode));
  EXPECT_TRUE(e.CommandChecked(ecBoxMode));
  e.SetReadOnly(true);
  EXPECT_FALSE(e.CommandEnabled(ecUndo));
  EXPECT_FALSE(e.CommandEnabled(ecPaste));
}

// The "?" that stand for lost characters come back with the text: each on its own "?" after every edit, all as
// they were at the start after undoing everything, and as at the end after redoing it.
TEST(TextEditorEdit, RandomEditsUndoToTheStartAndRedoToTheEnd) {
  std::mt19937 rng(15);
  const std::vector<std::string> pieces = {"a", "xyz", Sj(u8"日本"), Sj(u8"ｶﾅ"), "\t", " ", "a\r\nb", Sj(u8"　"), "?"};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    TEditEditor e;
    e.SetUndoListMax(1000);
    e.SetWordWrap(round % 2 == 1);
    if (e.WordWrap()) e.WrapOption().SetWrapByte(20);
    const std::string start = "first? line\r\n    indented " + Sj(u8"漢字") + "??\r\n\r\nlast?";
    e.SetText(start);
    TStandInList held;
    for (std::size_t i = start.find('?'); i != std::string::npos; i = start.find('?', i + 1))
      held.push_back({i, WideString(1, static_cast<char16_t>(0xAC00 + i))});
    e.ScreenStrings()->SetStandIns(held);
    int edits = 0;
    for (int step = 0; step < 150; ++step) {
      const int rows = e.RowCount() + 1;
      e.SetRowCol(static_cast<std::int32_t>(rng() % static_cast<unsigned>(rows)), static_cast<std::int32_t>(rng() % 30));
      const std::string before = e.Text();
      switch (rng() % 9) {
        case 0: e.TypeText(pieces[rng() % pieces.size()]); break;
        case 1: e.KeyEnter(rng() % 2 == 0); break;
        case 2: e.KeyBackspace(); break;
        case 3: e.KeyDelete(); break;
        case 4: e.KeyDown(ekLeft + static_cast<std::int32_t>(rng() % 4), true, rng() % 2 == 0, false); break;
        case 5: e.BoxInsertText(pieces[rng() % pieces.size()] + "\r\nq"); break;
        case 6: {
          e.SetBoxSelection(rng() % 3 == 0);
          e.KeyDown(ekDown, true, false, false);
          e.KeyDown(ekRight, true, false, false);
          if (rng() % 2) e.CutToClipboard();
          else e.PasteFromClipboard();
          e.SetBoxSelection(false);
          break;
        }
        case 7: e.KeyTab(false, false); break;
        default: {
          e.KeyDown(ekRight, true, false, false);
          e.KeyDown(ekRight, true, false, false);
          if (e.Selected()) e.DropSelection(static_cast<std::int32_t>(rng() % static_cast<unsigned>(rows)), static_cast<std::int32_t>(rng() % 10));
          break;
        }
      }
      e.CleanSelection();
      e.CheckInvariants();
      ASSERT_TRUE(StandInsFit(e.Text(), e.ScreenStrings()->AllStandIns())) << "step " << step;
      if (e.Text() != before) ++edits;
    }
    const std::string end = e.Text();
    const TStandInList endHeld = e.ScreenStrings()->AllStandIns();
    while (e.CanUndo()) e.Undo();
    EXPECT_EQ(e.Text(), start);
    EXPECT_EQ(e.ScreenStrings()->AllStandIns(), held);
    while (e.CanRedo()) e.Redo();
    EXPECT_EQ(e.Text(), end);
    EXPECT_EQ(e.ScreenStrings()->AllStandIns(), endHeld);
    EXPECT_GT(edits, 30);
  }
}

// The caret may stand on the row after the last line; a selection made from there cuts and copies nothing
// instead of failing.
TEST(TextEditorEdit, SelectionBelowTheLastLineCutsNothing) {
  for (const char* text : {"ab\r\ncd", "ab\r\ncd\r\n", ""}) {
    SCOPED_TRACE(text);
    TEditEditor e;
    e.SetText(text);
    e.SetRowCol(e.RowCount(), 3);
    e.KeyDown(ekDown, true, false, false);
    e.KeyDown(ekRight, true, false, false);
    EXPECT_NO_THROW(e.CutToClipboard());
    EXPECT_NO_THROW(e.CopyToClipboard());
    e.CheckInvariants();
  }
}

namespace {

// A line of N bytes of kana that never repeat within 20 bytes, so a character out of place shows.
std::string LongKana(std::size_t N) {
  const std::string pool = Sj(u8"あいうえおかきくけこ");
  std::string s;
  while (s.size() < N) s += pool;
  s.resize(N);
  return s;
}

// Empty when equal, else where two long texts part (a whole dump of each would hide it).
std::string Parting(const std::string& Got, const std::string& Want) {
  if (Got == Want) return {};
  std::size_t i = 0;
  while (i < Got.size() && i < Want.size() && Got[i] == Want[i]) ++i;
  auto around = [i](const std::string& s) { return s.substr(i < 8 ? 0 : i - 8, 24); };
  return "sizes " + std::to_string(Got.size()) + "/" + std::to_string(Want.size()) + ", apart at byte " +
         std::to_string(i) + ": got \"" + around(Got) + "\" want \"" + around(Want) + "\"";
}

}  // namespace

// A line far wider than a screen (or than 1,000 columns) is edited like a short one: every byte is reachable,
// text lands where it is typed, and deletions take the whole selection.
TEST(TextEditorEdit, LongLineEditsLikeAShortOne) {
  const std::string L = LongKana(3000);
  const std::string k = Sj(u8"あいう");
  auto at = [&](std::size_t I, const std::string& S) { return L.substr(0, I) + S + L.substr(I); };
  const TOp End = [](TEditEditor& e) { e.KeyDown(ekEnd, false, false, false); };
  auto keys = [](std::int32_t Key, int N, bool Shift = false, bool Ctrl = false) {
    return [=](TEditEditor& e) {
      for (int i = 0; i < N; ++i) e.KeyDown(Key, Shift, Ctrl, false);
    };
  };
  auto then = [](TOp A, TOp B) { return [=](TEditEditor& e) { A(e), B(e); }; };
  const std::vector<TEditCase> cases = {
      {"end reaches the line end", L, 0, 0, false, 0, 0, End, L, 0, 3000},
      {"typing at the end", L, 0, 0, false, 0, 0, then(End, then(Type("a"), then(Type("b"), Type("c")))),
       L + "abc", 0, 3003},
      {"typing in the middle", L, 0, 2000, false, 0, 0, then(Type("a"), then(Type("b"), then(Type("c"), Type(k)))),
       at(2000, "abc" + k), 0, 2009},
      {"right arrow past column 1000", L, 0, 996, false, 0, 0, then(keys(ekRight, 4), Type("x")), at(1004, "x"), 0,
       1005},
      {"ctrl end on the last line", "ab\r\n" + L, 0, 0, false, 0, 0, then(keys(ekEnd, 1, false, true), Type("x")),
       "ab\r\n" + L + "x", 1, 3001},
      {"backspace at the end", L, 0, 3000, false, 0, 0, Back, L.substr(0, 2998), 0, 2998},
      {"delete in the middle", L, 0, 2400, false, 0, 0, Del, L.substr(0, 2400) + L.substr(2402), 0, 2400},
      {"select all and delete", L, 0, 0, false, 0, 0, then([](TEditEditor& e) { e.SelectAll(); }, Del), "", 0, 0},
      {"selection across column 1000", L, 0, 2500, true, 0, 500, Del, L.substr(0, 500) + L.substr(2500), 0, 500},
      {"shift home from the end", L + "\r\nx", 0, 3000, false, 0, 0,
       then(keys(ekHome, 1, true), [](TEditEditor& e) { e.CutToClipboard(); }), "\r\nx", 0, 0},
      {"paste at the end", L, 0, 3000, false, 0, 0, Buf(L), L + L, 0, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditEditor e;
    e.SetText(c.Text);
    if (c.Sel) e.Select(c.AnchorRow, c.AnchorCol, c.Row, c.Col);
    else e.SetRowCol(c.Row, c.Col);
    c.Op(e);
    EXPECT_EQ(Parting(e.Text(), c.Want), "");
    EXPECT_EQ(e.CaretRow(), c.WantRow);
    EXPECT_EQ(e.CaretCol(), c.WantCol);
    EXPECT_FALSE(e.SelectionShown());
    e.CheckInvariants();
  }
}

// Undo brings a long line back whole; the view follows the caret along it, and a click there lands on the
// column under the mouse.
TEST(TextEditorEdit, LongLineUndoViewAndClick) {
  const std::string L = LongKana(3000);
  TEditEditor e;
  e.SetText(L + "\r\nnext");
  e.SelectAll();
  e.KeyDown(ekDelete, false, false, false);
  EXPECT_EQ(e.Text(), "");
  e.Undo();
  EXPECT_EQ(Parting(e.Text(), L + "\r\nnext"), "");
  e.SetRowCol(0, 0);
  e.KeyDown(ekEnd, false, false, false);
  e.TypeText("xyz");
  EXPECT_EQ(e.CaretCol(), 3003);
  EXPECT_LE(e.LeftCol(), e.CaretCol());
  EXPECT_GE(e.LeftCol() + e.VisibleColCount() - 1, e.CaretCol()) << "the view shows the caret";
  e.Undo();
  EXPECT_EQ(Parting(e.Text(), L + "\r\nnext"), "");
  // A click in the scrolled view.
  e.SetRowCol(0, 2600);
  const std::int32_t left = e.LeftCol();
  ASSERT_GT(left, 1000);
  e.MouseDown(e.LeftMarginWidth() + 10 * e.ColWidth() + 1, e.TopMarginHeight() + 1, false);
  e.MouseUp(e.LeftMarginWidth() + 10 * e.ColWidth() + 1, e.TopMarginHeight() + 1, false);
  EXPECT_EQ(e.CaretCol(), (left + 10) / 2 * 2);
  // Every byte of the line is a caret place: the right arrow walks it to its end one character at a time.
  e.SetRowCol(0, 0);
  for (int i = 0; i < 1500; ++i) e.KeyDown(ekRight, false, false, false);
  EXPECT_EQ(e.CaretCol(), 3000);
  // The view spans the widest row, tabs expanded, also after the tab width changes.
  e.SetText("x\r\n" + std::string(300, '\t'));
  EXPECT_EQ(e.MaxLeftCol(), 2400 - e.VisibleColCount() / 2);
  e.Caret().SetTabSpaceCount(4);
  EXPECT_EQ(e.MaxLeftCol(), 1200 - e.VisibleColCount() / 2);
}

// Switching word wrap keeps the caret on its character, in view; what is typed next lands there.
TEST(TextEditorEdit, WordWrapSwitchKeepsTheCaretsCharacter) {
  const std::string para = LongKana(3000);
  const std::string text = "one\r\ntwo\r\n" + para + "\r\nlast\r\n";
  const TOp End = [](TEditEditor& e) { e.KeyDown(ekEnd, false, false, false); };
  struct TCase {
    const char* Name;
    bool WrapFirst;  // the state switched away from
    TOp Place;       // puts the caret
  };
  const TCase cases[] = {
      {"inside the paragraph, wrap on", false, [](TEditEditor& e) { e.SetRowCol(2, 150); }},
      {"far inside the paragraph, wrap on", false, [](TEditEditor& e) { e.SetRowCol(2, 2500); }},
      {"end of a screen row, wrap off", true, [&](TEditEditor& e) { e.SetRowCol(5, 0), End(e); }},
      {"start of a screen row, wrap off", true, [](TEditEditor& e) { e.SetRowCol(5, 0); }},
      {"end of the wrapped paragraph, wrap off", true,
       [&](TEditEditor& e) { e.SetRowCol(2 + 3000 / 72, 0), End(e); }},
      {"end of the paragraph, wrap on", false, [&](TEditEditor& e) { e.SetRowCol(2, 0), End(e); }},
      {"after the final line break, wrap on", false, [](TEditEditor& e) { e.SetRowCol(4, 0); }},
      {"after the final line break, wrap off", true, [](TEditEditor& e) { e.SetRowCol(4 + 3000 / 72, 0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditEditor e;
    e.WrapOption().SetWrapByte(72);
    e.SetWordWrap(c.WrapFirst);
    e.SetText(text);
    c.Place(e);
    e.ScrollCaret();
    const std::int32_t offset = e.GetSelStart();
    e.SetWordWrap(!c.WrapFirst);
    EXPECT_EQ(e.GetSelStart(), offset);
    EXPECT_GE(e.CaretRow(), e.TopRow());
    EXPECT_LT(e.CaretRow(), e.TopRow() + e.VisibleRowCount()) << "the caret's row is in view";
    EXPECT_GE(e.CaretCol(), e.LeftCol());
    EXPECT_LT(e.CaretCol(), e.LeftCol() + e.VisibleColCount()) << "the caret's column is in view";
    e.TypeText("X");
    EXPECT_EQ(Parting(e.Text(), text.substr(0, offset) + "X" + text.substr(offset)), "");
    e.CheckInvariants();
  }
  // A view scrolled away from its caret (a viewer read further down) goes on showing the text it showed.
  {
    TEditEditor v;
    v.WrapOption().SetWrapByte(72);
    v.SetText(text);
    v.SetRowCol(0, 0);
    v.SetTopRow(2);
    v.SetWordWrap(true);
    EXPECT_EQ(v.TopRow(), 2);
    v.SetTopRow(20);
    v.SetWordWrap(false);
    EXPECT_EQ(v.TopRow(), 2) << "the paragraph";
    EXPECT_EQ(v.CaretRow(), 0);
  }
  // A free caret past the end of a short line keeps its column.
  TEditEditor e;
  e.SetText("ab\r\ncd");
  e.SetRowCol(0, 6);
  e.SetWordWrap(true);
  EXPECT_EQ(e.CaretRow(), 0);
  EXPECT_EQ(e.CaretCol(), 6);
}

namespace {

// The caret's row is in the view and the caret is shown.
void ExpectCaretInView(const TEditEditor& E) {
  EXPECT_GE(E.CaretRow(), E.TopRow());
  EXPECT_LE(E.CaretRow(), E.TopRow() + E.VisibleRowCount() - 1);
  EXPECT_TRUE(E.CaretShown());
}

}  // namespace

// Taking line 2 to the end of a long text away, by any edit and from either end of the selection, leaves
// line 1 and the caret in view, in this editor and in one that shares its rows while looking at the end; undo
// brings the text back in view.
TEST(TextEditorEdit, EditsThatShortenTheTextKeepItInView) {
  // Ctrl+Home, Down, Shift+Ctrl+End.
  const TOp downToTheEnd = [](TEditEditor& e) {
    e.KeyDown(ekHome, false, true, false);
    e.KeyDown(ekDown, false, false, false);
    e.KeyDown(ekEnd, true, true, false);
  };
  // Ctrl+End, then up to the start of line 2: the caret stands where the edit leaves it.
  const TOp upFromTheEnd = [](TEditEditor& e) {
    e.KeyDown(ekEnd, false, true, false);
    e.InitSelection();
    e.SetRowCol(1, 0);
    e.UpdateSelection();
  };
  const TOp cut = [](TEditEditor& e) { e.CutToClipboard(); };
  const struct {
    const char* Name;
    TOp Select, Edit;
    std::string Rest;
  } rows[] = {
      {"delete", downToTheEnd, Del, ""},
      {"cut", downToTheEnd, cut, ""},
      {"backspace", downToTheEnd, Back, ""},
      {"typed over", downToTheEnd, Type("x"), "x"},
      {"pasted over", downToTheEnd, Buf("xy"), "xy"},
      {"delete upward", upFromTheEnd, Del, ""},
      {"cut upward", upFromTheEnd, cut, ""},
  };
  for (const int lines : {300, 20000})
    for (const char* ending : {"\r\n", ""}) {
      std::string text;
      for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + (i + 1 < lines ? "\r\n" : ending);
      for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.Name) + ", " + std::to_string(lines) + " lines" + (*ending ? ", line end" : ""));
        TEditEditor e;
        e.SetText(text);
        TEditEditor other;
        other.ShareRows(&e);
        other.KeyDown(ekEnd, false, true, false);
        ASSERT_GT(other.TopRow(), 0);
        r.Select(e);
        r.Edit(e);
        ASSERT_EQ(e.Text(), "line 0\r\n" + r.Rest);
        EXPECT_EQ(e.TopRow(), 0);
        ExpectCaretInView(e);
        EXPECT_EQ(other.TopRow(), 0);
        e.Undo();
        ASSERT_EQ(Parting(e.Text(), text), "");
        ExpectCaretInView(e);
        EXPECT_LE(e.TopRow() + e.VisibleRowCount(), e.RowCount() + 1) << "the view is full of text";
        e.CheckInvariants();
      }
    }
}

// Code that removes lines (as a macro does) while the view stands at the end, and an edit at a caret the
// view was scrolled away from, show the text and the caret.
TEST(TextEditorEdit, EditsByCodeAndAtACaretOutOfViewShowIt) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\r\n";
  TEditEditor e;
  e.SetText(text);
  e.KeyDown(ekEnd, false, true, false);
  for (int n = 299; n >= 1; --n) e.Lines().Delete(n);
  EXPECT_EQ(e.Text(), "line 0\r\n");
  EXPECT_EQ(e.TopRow(), 0);
  ExpectCaretInView(e);
  // A shorter text set anew while the view stood at the end of a longer one shows from its start.
  e.SetText(text);
  e.SetRowCol(0, 0);
  e.SetTopRow(290);
  e.Lines().SetTextStr("a\r\nb\r\n");
  EXPECT_EQ(e.TopRow(), 0);
  ExpectCaretInView(e);
  // The caret stays where it is: at a character it deletes, at a line end that takes the next line in.
  for (const int col : {0, 6}) {
    SCOPED_TRACE(col);
    e.SetText(text);
    e.SetRowCol(5, col);
    e.SetTopRow(200);
    ASSERT_EQ(e.TopRow(), 200);
    e.KeyDown(ekDelete, false, false, false);
    EXPECT_EQ(e.CaretCol(), col);
    ExpectCaretInView(e);
  }
}
