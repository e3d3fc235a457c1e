// Row store: random edits against a plain string model, undo/redo, Lines, file loading, screen update.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <iterator>
#include <unistd.h>

#include "FakeEditor.h"
#include "editor/MailHighlighter.h"
#include "editor/TextEditorHighlighter.h"
#include "editor/TextEditorScreen.h"

namespace {

// Byte offset of row Row in the joined text.
std::size_t OffsetOfRow(const TTextEditorScreenStrings& s, TRowIndex Row) {
  // A CR LF row adds two bytes beyond its own text, while a wrapped row adds none because no byte
  // of the text stands at a wrap. For "a\r\nb", row 1 starts at 1 + 2 = 3. A Row at or past
  // Count() gives the length of the whole text.
  std::size_t off = 0;
  for (TRowIndex i = 0; i < Row && i < s.Count(); ++i) off += s.Get(i).size() + (s.RowAttribute(i) == raCrLf ? 2 : 0);
  return off;
}

// Hops over index CR LF pairs, so the text must hold at least that many. In "a\r\nbc\r\nd", index
// 2 finds the pairs at 1 and 5 and returns 7.
std::size_t LineStart(const std::string& m, int index) {
  std::size_t p = 0;
  for (int i = 0; i < index; ++i) p = m.find("\r\n", p) + 2;
  return p;
}

// Compares the store with a plain string that the caller edits in parallel. It keeps only
// references to the editor and its store, so the editor must outlive it.
class Model {
public:
  explicit Model(TFakeEditor& e) : e(e), s(*e.Store) {}

  // The ASSERT macros return from this method only, so a caller that loops has to test
  // HasFatalFailure() itself before going on.
  void CheckInvariants(const std::string& model, const char* where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(s.Text(), model);
    for (TRowIndex i = 0; i < s.Count(); ++i) {
      ASSERT_EQ(s.Get(i).find_first_of("\r\n"), std::string::npos) << i;
      // raLast marks the open end of the text and may stand only on the final row. A final
      // raWrapped row would promise a continuation that does not exist.
      if (i + 1 < s.Count()) ASSERT_NE(s.RowAttribute(i), raLast) << i;
      else ASSERT_NE(s.RowAttribute(i), raWrapped);
    }
    // Rows equal a fresh wrap of the text.
    if (model.empty()) {
      // An empty text has two accepted forms: no rows, or one empty row marked raLast. They are
      // checked apart because the branch below reads model.back() and the last fresh row, which
      // need at least one byte and one row.
      ASSERT_TRUE(s.Count() == 0 || (s.Count() == 1 && s.Get(0).empty() && s.RowAttribute(0) == raLast));
    } else {
      TTextEditorStringList fresh;
      // The rows go into a separate list but use the store's own wrap options, so a row that an
      // edit failed to wrap again shows up as a difference in count, text or attribute.
      s.SetText(model, fresh);
      if (model.back() != '\n') fresh.SetRowAttribute(fresh.Count() - 1, raLast);
      ASSERT_EQ(fresh.Count(), s.Count());
      for (TRowIndex i = 0; i < s.Count(); ++i) {
        ASSERT_EQ(fresh.Get(i), s.Get(i)) << i;
        ASSERT_EQ(fresh.RowAttribute(i), s.RowAttribute(i)) << i;
      }
    }
    // Parsed rows equal a full parse; the edited row is parsed.
    auto parser = e.Highlighter->CreateParser();
    // Carries the parser state down the text: what RowEndState leaves in d for row i is the
    // expected start state of row i + 1.
    TRowAttributeData d;
    for (TRowIndex i = 0; i < s.Count(); ++i) {
      d.RowAttribute = s.RowAttribute(i);
      const TRowAttributeData stored = s.GetRowData(i);
      // A BracketIndex of -2 marks a row that has not been parsed yet, so it has no state to
      // compare. The parser still runs through it, which keeps d right for parsed rows further
      // down.
      if (stored.BracketIndex != -2) {
        ASSERT_EQ(stored, d) << "row " << i;
      }
      parser->RowEndState(s, i, d);
      // The next row's stored data holds the attribute of the row before it in StateBits, so it is
      // set after the parse and before the next comparison.
      d.StateBits = s.RowAttribute(i);
    }
  }

  TFakeEditor& e;
  TTextEditorScreenStrings& s;
};

// Joins zero to five pieces drawn from a small pool, so brackets, quotes and line ends meet often.
// The run of 23 "x" is longer than the 20-byte wrap used in RunModel and forces a break by itself.
// All choices come from rng, so a seed repeats its run.
std::string RandomText(std::mt19937& rng, bool mailLike) {
  static const std::vector<std::string> pieces = {
      Sj(u8"「"), Sj(u8"」"), "<B>", "</B>", "\"", "'", "ab", Sj(u8"漢字"), " ", "\r\n", std::string(23, 'x'),
      Sj(u8"。"), "#c", "q.r@s.t", "9"};
  // Quotation marks at line starts, URLs and addresses that the wrap cuts.
  static const std::vector<std::string> mailPieces = {
      "\r\n>", "\r\n> >", "\r\n#", Sj(u8"\r\n＞"), "http://ex.example/a/b?c=d", "mail.me@host.example",
      Sj(u8"「"), Sj(u8"」"), Sj(u8"漢字"), " ", "\r\n", std::string(23, 'x'), "\xFD", "'", "\""};
  const auto& pool = mailLike ? mailPieces : pieces;
  std::string t;
  const int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) t += pool[rng() % pool.size()];
  return t;
}

// Applies up to 70 random edits to both the store and a string, then undoes them all and redoes
// them all, checking the rows after each step. history[k] is the text after k edits and serves as
// the expected result in both directions.
template <class THighlighterKind = TTestHighlighter>
void RunModel(bool wrap, std::uint32_t seed, bool mailLike = false) {
  SCOPED_TRACE(std::string(wrap ? "wrap" : "nowrap") + " seed " + std::to_string(seed));
  auto h = THighlighter::Create<THighlighterKind>();
  TFakeEditor e;
  e.Highlighter = h.get();
  e.Screen = 6;  // re-parse at most 12 rows past an edit
  TTextEditorScreenStrings& s = *e.Store;
  s.WrapOption().SetWrapByte(20);
  // The seed also picks the wrap options. Seed 1 turns on only FollowRetMark of the three that
  // depend on it, seed 6 turns on Leading and WordBreak, and the combinations repeat after 12
  // seeds.
  s.WrapOption().SetLeading(seed % 2 == 0);
  s.WrapOption().SetWordBreak(seed % 3 == 0);
  s.WrapOption().SetFollowPunctuation(true);
  s.WrapOption().SetFollowRetMark(seed % 4 == 1);
  s.SetWordWrap(wrap);
  // The limit has to exceed the 70 steps: with the default of 64, early edits could drop out and
  // the walk back to history[0] would fail.
  s.UndoObj().SetUndoListMax(1000);
  std::mt19937 rng(seed);
  // The start text already has an opened bracket, a 50-byte line that needs several rows when
  // wrapped, an unclosed quote and a last line without CR LF.
  std::string model = "a" + Sj(u8"「b") + "\r\n" + std::string(50, 'y') + "\r\n\"q\r\nend";
  e.Lines.SetTextStr(model);
  Model m(e);
  m.CheckInvariants(model, "start");
  std::vector<std::string> history{model};
  for (int step = 0; step < 70; ++step) {
    const int op = static_cast<int>(rng() % 10);
    const std::string text = RandomText(rng, mailLike);
    const std::string where = "step " + std::to_string(step) + " op " + std::to_string(op);
    // Six of the ten operations use the row primitive; 6 to 9 are Add, Insert, Put and Delete on
    // Lines. With no lines left the primitive is used whatever op says, because the other branch
    // takes a remainder by the line count.
    if (op < 6 || e.Lines.GetCount() == 0) {
      // The row may equal Count(), which means behind the last row, and count is then cut to 0
      // because no rows remain there.
      const TRowIndex row = static_cast<TRowIndex>(rng() % static_cast<std::uint32_t>(s.Count() + 1));
      const std::int32_t count = std::min<std::int32_t>(static_cast<std::int32_t>(rng() % 4), s.Count() - row);
      // A step that changes nothing is left out of history, which must stay level with the undo
      // list.
      if (count == 0 && text.empty()) continue;
      std::size_t off = OffsetOfRow(s, row);
      std::uint8_t attr;
      std::int32_t n;
      std::string old;
      // RowsText gives the text the rows cover, line ends included, so old.size() is the exact
      // number of bytes to replace in the model. It and the offset must be read before UpdateText
      // changes the rows.
      s.RowsText(row, count, attr, n, old);
      if (row == s.Count()) off = model.size();
      model.replace(off, old.size(), text);
      s.UpdateText(row, count, text);
    } else {
      const int lines = e.Lines.GetCount();
      const int index = static_cast<int>(rng() % static_cast<std::uint32_t>(lines));
      std::string line = text;
      // The text stands for a single line here, so line ends inside it become "-". Otherwise one
      // call would add several lines and the model's arithmetic would be wrong.
      for (auto& c : line)
        if (c == '\r' || c == '\n') c = '-';
      const std::size_t p = LineStart(model, index);
      const std::size_t eol = model.find("\r\n", p);
      const std::size_t end = eol == std::string::npos ? model.size() : eol;
      if (op == 6) {
        // Add keeps the way the text ends. Adding "c" to "a\r\nb" gives "a\r\nb\r\nc", but adding
        // it to "a\r\n" gives "a\r\nc\r\n". The attribute is read before the call, while it still
        // describes the old last row.
        if (s.Count() > 0 && s.RowAttribute(s.Count() - 1) != raCrLf) model += "\r\n" + line;
        else model += line + "\r\n";
        e.Lines.Add(line);
      } else if (op == 7) {
        if (e.Lines.LineToRow(index) == s.Count()) model += line + "\r\n";
        else model.insert(p, line + "\r\n");
        e.Lines.Insert(index, line);
      } else if (op == 8) {
        model.replace(p, end - p, line);
        e.Lines.Put(index, line);
      } else {
        model.erase(p, (eol == std::string::npos ? end : end + 2) - p);
        e.Lines.Delete(index);
      }
    }
    m.CheckInvariants(model, where.c_str());
    if (::testing::Test::HasFatalFailure()) return;
    history.push_back(model);
  }
  const std::size_t edits = history.size() - 1;
  // Each edit must have made exactly one undo entry, including those made through Lines, or the
  // walk through history below would lose step.
  ASSERT_EQ(s.UndoObj().UndoList.Count(), static_cast<int>(edits));
  // The test k-- > 0 compares before it decrements, so the body sees edits - 1 down to 0 and the
  // unsigned index does not wrap inside it.
  for (std::size_t k = edits; k-- > 0;) {
    s.Undo();
    m.CheckInvariants(history[k], ("undo to " + std::to_string(k)).c_str());
    if (::testing::Test::HasFatalFailure()) return;
  }
  // One undo more than there are entries must leave the text alone.
  s.Undo();
  EXPECT_EQ(s.Text(), history[0]);
  for (std::size_t k = 1; k <= edits; ++k) {
    s.Redo();
    m.CheckInvariants(history[k], ("redo to " + std::to_string(k)).c_str());
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(ScreenStrings, RandomEditsMatchModelWithUndoRedo) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    RunModel(false, seed);
    RunModel(true, seed);
  }
}

// The real highlighters carry quotations, quotes and URLs across wrapped rows: re-parse after edits must still
// equal a full parse.
TEST(ScreenStrings, RandomEditsWithTheEditorAndMailHighlighters) {
  // Fifteen seeds are enough to pass through all 12 option combinations. The last argument selects
  // the pieces with quotation marks, addresses and URLs.
  for (std::uint32_t seed = 1; seed <= 15; ++seed) {
    RunModel<TMailHighlighter>(true, seed, true);
    RunModel<TMailHighlighter>(false, seed, true);
    RunModel<TTextEditorHighlighter>(true, seed, true);
  }
}

TEST(ScreenStrings, LinesBasics) {
  TFakeEditor e;
  auto& s = *e.Store;
  e.Lines.SetTextStr("a\r\nb");
  ASSERT_EQ(s.Count(), 2);
  EXPECT_EQ(s.RowAttribute(1), raLast);
  e.Lines.Add("c");
  EXPECT_EQ(e.Lines.GetTextStr(), "a\r\nb\r\nc");
  e.Lines.SetTextStr("a\r\n");
  // A final CR LF ends row 0 and does not open a second row.
  ASSERT_EQ(s.Count(), 1);
  EXPECT_EQ(s.RowAttribute(0), raCrLf);
  e.Lines.Add("c");
  EXPECT_EQ(e.Lines.GetTextStr(), "a\r\nc\r\n");
  // Deleting all text through the primitive leaves no rows.
  s.UpdateText(0, s.Count(), "");
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(e.Lines.GetCount(), 0);
  // One long wrapped line is one line.
  s.SetWordWrap(true);
  e.Lines.SetTextStr(std::string(300, 'w'));
  EXPECT_GT(s.Count(), 3);
  EXPECT_EQ(e.Lines.GetCount(), 1);
  EXPECT_EQ(e.Lines.Get(0), std::string(300, 'w'));
  // Inserting behind a text without a final line end joins the last row instead of breaking the rows.
  s.UpdateText(s.Count(), 0, "!");
  EXPECT_EQ(e.Lines.GetTextStr(), std::string(300, 'w') + "!");
}

TEST(ScreenStrings, UndoLimitAndRedoCleared) {
  TFakeEditor e;
  auto& s = *e.Store;
  e.Lines.SetTextStr("");
  // Seventy edits against the default limit of 64 push out the six oldest. Undoing everything that
  // is left therefore stops at the six lines "0" to "5".
  for (int i = 0; i < 70; ++i) s.UpdateText(s.Count(), 0, std::to_string(i) + "\r\n");
  int undos = 0;
  while (s.UndoObj().CanUndo()) {
    s.Undo();
    ++undos;
  }
  EXPECT_EQ(undos, 64);
  EXPECT_EQ(e.Lines.GetCount(), 6);
  // A limit of 10 is not accepted and leaves 64 in force, and the entries waiting for redo survive
  // the call.
  s.UndoObj().SetUndoListMax(10);
  EXPECT_EQ(s.UndoObj().UndoListMax, 64);
  s.Redo();
  EXPECT_EQ(e.Lines.GetCount(), 7);
  s.UpdateText(0, 0, "x");
  EXPECT_FALSE(s.UndoObj().CanRedo());
}

TEST(ScreenStrings, MarksFollowEditsAndUndo) {
  TFakeEditor e;
  auto& s = *e.Store;
  e.Lines.SetTextStr("a\r\nb\r\nc\r\n");
  s.SetRowMarks(1, 4);
  s.IncludeRowMarks(4);
  // Whole line deleted: its marks go to the row that takes its place.
  s.UpdateText(1, 1, "");
  EXPECT_EQ(s.RowMarks(1), 4);
  // A line broken at its start (caret column 0) carries its marks down with its text.
  e.Col = 0;
  s.UpdateText(1, 0, "new\r\n");
  EXPECT_EQ(s.Get(2), "c");
  EXPECT_EQ(s.RowMarks(2), 4);
  // Undo of rows appended behind a CR LF leaves their marks on the row that now holds the position.
  s.UpdateText(s.Count(), 0, "z\r\n");
  s.SetRowMarks(s.Count() - 1, 8);
  s.Undo();
  EXPECT_EQ(s.Text(), "a\r\nnew\r\nc\r\n");
  // Only bit 8 is tested, because this row may also hold the 4 it had from before.
  EXPECT_EQ(s.RowMarks(s.Count() - 1) & 8, 8);
  // Two editors share one store and one history; undo moves the focused editor's caret.
  TFakeEditor other(e.Store);
  other.HasFocus = true;
  // The caret is placed before the edit, so that the undo entry can record row 2, column 1. It is
  // then moved away to show that Undo brings it back.
  other.Row = 2;
  other.Col = 1;
  s.UpdateText(0, 1, "A\r\n");
  other.Row = 0;
  s.Undo();
  EXPECT_EQ(other.Row, 2);
  EXPECT_EQ(other.Col, 1);
  EXPECT_EQ(s.Get(0), "a");
}

TEST(ScreenStrings, ReparseStopsAtTwoScreens) {
  auto h = THighlighter::Create<TTestHighlighter>();
  TFakeEditor e;
  e.Highlighter = h.get();
  e.Screen = 10;  // 20 rows
  std::string text;
  for (int i = 0; i < 200; ++i) text += "row\r\n";
  auto& s = *e.Store;
  e.Lines.SetTextStr(text);
  // Opening a span at the top changes every state below: parsing stops two screens down.
  s.UpdateText(0, 1, Sj(u8"「row") + "\r\n");
  // The edit is in row 0 and the limit is 2 * 10 rows, so row 20 is the last one parsed and row 21
  // still has the -2 of an unparsed row. Row 5 lies within the limit and starts inside the opened
  // bracket.
  EXPECT_NE(s.BracketIndex(20), -2);
  EXPECT_EQ(s.BracketIndex(21), -2);
  EXPECT_EQ(s.BracketIndex(199), -2);
  EXPECT_EQ(s.BracketIndex(5), 0);
}

TEST(ScreenStrings, LoadFromFile) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("tarvo-rows-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Binary mode writes the bytes unchanged. The stream is a temporary, so the file is closed
  // before its path is returned and loaded.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  // Several sizes sit around 8192 bytes. In one case the CR is byte 8192 and its LF comes after
  // it; in another the second kanji occupies offsets 8191 and 8192. The bytes 0x1A and NUL end the
  // text, which leaves "b" as an open last line.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
    int lastAttr;
  } cases[] = {
      {"crlf-final", "a\r\nb\r\n", {"a", "b"}, raCrLf},
      {"open-last-line", "a\nb", {"a", "b"}, raLast},
      {"cr-at-block-end", std::string(8191, 'x') + "\r\nz", {std::string(8191, 'x'), "z"}, raLast},
      {"eof-byte", "a\r\nb\x1A" "c\r\n", {"a", "b"}, raLast},
      {"nul-ends", std::string("a\r\nb\0c\r\n", 8), {"a", "b"}, raLast},
      {"lone-cr", "a\rb\r", {"a", "b"}, raCrLf},
      {"line-over-blocks", std::string(20000, 'q') + "\r\n", {std::string(20000, 'q')}, raCrLf},
      {"kanji-over-blocks", std::string(8189, 'x') + Sj(u8"漢字、かな。") + std::string(9000, 'y'),
       {std::string(8189, 'x') + Sj(u8"漢字、かな。") + std::string(9000, 'y')}, raLast},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeEditor e;
    e.Lines.LoadFromFile(write(c.name, c.bytes));
    auto& s = *e.Store;
    ASSERT_EQ(s.Count(), static_cast<TRowIndex>(c.rows.size()));
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(s.Get(static_cast<TRowIndex>(i)), c.rows[i]);
    EXPECT_EQ(s.RowAttribute(s.Count() - 1), c.lastAttr);
    // Wrapped while loading: the rows a fresh wrap of the same lines gives, also for lines read across blocks.
    std::string text;
    for (std::size_t i = 0; i < c.rows.size(); ++i) text += (i ? "\r\n" : "") + c.rows[i];
    if (c.lastAttr == raCrLf) text += "\r\n";
    TFakeEditor w;
    // Wrapping happens during the load, so the options must be set before it.
    w.Store->WrapOption().SetWrapByte(20);
    w.Store->WrapOption().SetFollowPunctuation(true);
    w.Store->SetWordWrap(true);
    w.Lines.LoadFromFile(write(c.name, c.bytes));
    TTextEditorStringList fresh;
    w.Store->SetText(text, fresh);
    fresh.SetRowAttribute(fresh.Count() - 1, static_cast<std::uint8_t>(c.lastAttr));
    ASSERT_EQ(w.Store->Count(), fresh.Count());
    for (TRowIndex i = 0; i < fresh.Count(); ++i) {
      EXPECT_EQ(w.Store->Get(i), fresh.Get(i)) << i;
      EXPECT_EQ(w.Store->RowAttribute(i), fresh.RowAttribute(i)) << i;
    }
  }
  TFakeEditor e;
  e.Lines.SetTextStr("keep");
  // A failed open must raise before the present text is given up.
  EXPECT_THROW(e.Lines.LoadFromFile((dir / "missing").string()), EFOpenError);
  EXPECT_EQ(e.Lines.GetTextStr(), "keep");
  fs::remove_all(dir);
}

TEST(ScreenStrings, SaveToFileWritesTheTextAsHeldAndNeverAPart) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarvo-save-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The text passes through SetTextStr first, which turns a bare LF into CR LF, so the expected
  // bytes can differ from the text given.
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"bare-lf-becomes-crlf", "a\nb\n", "a\r\nb\r\n"},
      {"open-last-line", "a\r\nb", "a\r\nb"},
      {"kanji", Sj(u8"漢字\r\nソ表"), Sj(u8"漢字\r\nソ表")},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeEditor e;
    e.Lines.SetTextStr(c.text);
    const fs::path file = dir / c.name;
    e.Lines.SaveToFile(file.string());
    EXPECT_EQ(read(file), c.bytes);
    // What it wrote loads back to the same text.
    TFakeEditor back;
    back.Lines.LoadFromFile(file.string());
    EXPECT_EQ(back.Lines.GetTextStr(), e.Lines.GetTextStr());
  }
  {
    // A CP932 name reaches the disk in its UTF-8 spelling, when saving and when loading.
    SCOPED_TRACE("cp932-name");
    TFakeEditor e;
    e.Lines.SetTextStr("x\r\ny");
    // In CP932 both "ソ" and "表" have 0x5C, the code of the backslash, as their second byte, so a
    // bytewise search for separators would find one inside the name.
    const std::string cp932Name = dir.string() + "/" + Sj(u8"ソ表.txt");
    e.Lines.SaveToFile(cp932Name);
    EXPECT_EQ(read(dir / fs::path(std::u8string(u8"ソ表.txt"))), "x\r\ny");
    TFakeEditor back;
    back.Lines.LoadFromFile(cp932Name);
    EXPECT_EQ(back.Lines.GetTextStr(), e.Lines.GetTextStr());
  }
  // A directory that does not exist raises; a file that cannot be replaced keeps its old content whole.
  TFakeEditor e;
  e.Lines.SetTextStr("new");
  EXPECT_THROW(e.Lines.SaveToFile((dir / "missing" / "f.txt").string()), EFCreateError);
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  std::ofstream(locked / "f.txt", std::ios::binary) << "old\r\n";
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Root may write despite the directory's permissions, so the refusal can be checked only for
  // other users.
  if (::geteuid() != 0) {
    EXPECT_THROW(e.Lines.SaveToFile((locked / "f.txt").string()), EFCreateError);
    EXPECT_EQ(read(locked / "f.txt"), "old\r\n");
  }
  // Write permission has to come back first, or remove_all could not delete the file inside.
  fs::permissions(locked, fs::perms::owner_all);
  fs::remove_all(dir);
}

// The log lists the planned steps in order. Replacing a row by one row repaints without scrolling,
// while an inserted or deleted row scrolls the rest by 1 or -1 and repaints the numbers beside it.
// Thirty new lines repaint everything.
TEST(ScreenStrings, ScreenUpdatePlansRepaint) {
  struct Case {
    const char* name;
    std::string before;
    TRowIndex row;
    std::int32_t count;
    std::string text;
    TLeftbarNumbers numbers;
    std::vector<std::string> log;
  } cases[] = {
      {"same-rows", "a\r\nb\r\nc\r\nd\r\ne\r\n", 1, 1, "B\r\n", TLeftbarNumbers::None, {"rows 1..2"}},
      {"same-rows-at-end", "a\r\nb\r\nc\r\n", 2, 1, "C\r\n", TLeftbarNumbers::nmRow, {"rows 2..4"}},
      {"insert-row", "a\r\nb\r\nc\r\nd\r\ne\r\n", 1, 0, "n\r\n", TLeftbarNumbers::nmLine,
       {"rows 1..2", "scroll 3 1", "left 3..11"}},
      {"delete-row", "a\r\nb\r\nc\r\nd\r\ne\r\n", 1, 1, "", TLeftbarNumbers::nmRow, {"rows 1..0", "scroll 1 -1", "left 1..11"}},
      {"many-rows", "a\r\n", 0, 1, std::string(30, '\n'), TLeftbarNumbers::None, {"all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeEditor e;
    TTextEditorScreen screen(e);
    e.Lines.SetTextStr(c.before);
    e.Numbers = c.numbers;
    // Hooked up after the text is set, so that only the edit below runs Update. Clearing the log
    // drops what the setup wrote.
    e.OnDoChange = [&] { screen.Update(); };
    e.Log.clear();
    e.Store->UpdateText(c.row, c.count, c.text);
    EXPECT_EQ(e.Log, c.log);
  }
}

}  // namespace
