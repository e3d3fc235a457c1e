// Mail list rows: index.dat lines, comparator, status fields.
#include "app/MailList.h"

#include <gtest/gtest.h>

namespace {

// Tabs cut a line into an image number, a caption and six sub-items. Fields that a short line
// lacks come out empty, and cutting stops at the last one, so a further tab stays inside it as
// text. An image that is out of range or not written plainly ("22", "x", "016") becomes -1, while
// the rest of the line is still kept.
TEST(MailListIndexLine, ParseTable) {
  struct Row {
    const char* name;
    AnsiString line;
    int image;
    const char* caption;
    std::array<const char*, 6> sub;
  };
  const Row rows[] = {
      {"full", "17\tS\tF\tD\t<m@x>\ta.txt\t<p@x>\t255", 17, "S", {"F", "D", "<m@x>", "a.txt", "<p@x>", "255"}},
      {"short", "16\tSubj", 16, "Subj", {"", "", "", "", "", ""}},
      {"only-image", "21", 21, "", {"", "", "", "", "", ""}},
      {"extra-tabs-stay-in-last", "19\tS\tF\tD\tM\tf.txt\tR\t0\textra", 19, "S", {"F", "D", "M", "f.txt", "R", "0\textra"}},
      {"image-out-of-range", "22\tS\tF\tD\tM\tf.txt\t\t0", -1, "S", {"F", "D", "M", "f.txt", "", "0"}},
      {"image-not-a-number", "x\tS", -1, "S", {"", "", "", "", "", ""}},
      {"image-padded", "016\tS", -1, "S", {"", "", "", "", "", ""}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const TMailListItem it = ParseIndexLine(r.line);
    EXPECT_EQ(it.ImageIndex, r.image);
    EXPECT_EQ(it.Caption, r.caption);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(it.SubItems[k], r.sub[k]) << k;
  }
}

// Tab, CR and LF are the separators of the index, so one left in a field would shift the columns
// or break the row in two. Each is replaced by one blank: the CR LF pair in the caption gives two
// blanks.
TEST(MailListIndexLine, ControlCharactersInFieldsBecomeBlanks) {
  TMailListItem it;
  it.ImageIndex = 17;
  it.Caption = "a\tb\r\nc";
  it.SubItems = {"F\r", "D", "M", "f.txt", "", "0"};
  const AnsiString line = FormatIndexLine(it);
  EXPECT_EQ(line, "17\ta b  c\tF \tD\tM\tf.txt\t\t0");
  EXPECT_EQ(SplitTextLines(line + "\r\n").size(), 1u);
  // A tab left in the caption or the sender would push the file name out of its field, and the row
  // would point to another mail.
  EXPECT_EQ(ParseIndexLine(line).FileName(), "f.txt");
  TMailListItem none;
  EXPECT_EQ(FormatIndexLine(none).substr(0, 3), "-1\t");
}

// CR LF counts as one line end, and a lone CR or LF as one too. A blank line between others is
// kept, but a line end at the very end opens no further line.
TEST(MailListIndexLine, SplitLines) {
  EXPECT_EQ(SplitTextLines("a\r\nb\nc\rd"), (std::vector<AnsiString>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitTextLines("a\r\n\r\nb\r\n"), (std::vector<AnsiString>{"a", "", "b"}));
  EXPECT_TRUE(SplitTextLines("").empty());
}

// Fills only the fields that sort columns 1 to 3 compare; the rest keep their defaults.
TMailListItem Item(const AnsiString& caption, const AnsiString& from, const AnsiString& date) {
  TMailListItem it;
  it.Caption = caption;
  it.SubItems[siFrom] = from;
  it.SubItems[siDate] = date;
  return it;
}

// The column counts from 1, its sign gives the direction, and 0 leaves rows unordered.
TEST(MailListCompare, Table) {
  struct Row {
    const char* name;
    TMailListItem a, b;
    int column;
    int sign;
  };
  // Dates compare by value: as text "9:25:00" would come after "10:00:00". Missing seconds count
  // as 0, and a row without a date follows even 9999/12/31. Bytes compare unsigned, or 0x82 would
  // sort before "a".
  const Row rows[] = {
      {"no-sort", Item("a", "", ""), Item("b", "", ""), 0, 0},
      {"caption", Item("a", "", ""), Item("b", "", ""), 1, -1},
      {"caption-reversed", Item("a", "", ""), Item("b", "", ""), -1, 1},
      {"case-ignored", Item("abc", "", ""), Item("ABC", "", ""), 1, 0},
      {"case-ignored-order", Item("abc", "", ""), Item("ABD", "", ""), 1, -1},
      {"prefix-first", Item("ab", "", ""), Item("abc", "", ""), 1, -1},
      {"from-column", Item("z", "a@x", ""), Item("a", "b@x", ""), 2, -1},
      {"date-at-midnight-has-no-time", Item("", "", "2024/01/10"), Item("", "", "2024/01/09 10:00:00"), 3, 1},
      {"date-9-before-10-same-day", Item("", "", "2024/01/09 9:25:00"), Item("", "", "2024/01/09 10:00:00"), 3, -1},
      {"date-reversed", Item("", "", "2024/01/09 9:25:00"), Item("", "", "2024/01/09 10:00:00"), -3, 1},
      {"date-seconds", Item("", "", "2024/01/09 10:00:09"), Item("", "", "2024/01/09 10:00:10"), 3, -1},
      {"date-equal", Item("", "", "2024/01/09 10:00:00"), Item("", "", "2024/01/09 10:00"), 3, 0},
      {"no-date-after-dates", Item("", "", "?"), Item("", "", "9999/12/31 23:59:59"), 3, 1},
      {"no-dates-as-text", Item("", "", "b"), Item("", "", "A"), 3, 1},
      {"high-bytes-by-value", Item("\x82\xa0", "", ""), Item("a", "", ""), 1, 1},
      // katakana A (83 41) and small tsu (83 61): a trail byte is no letter
      {"trail-byte-not-folded", Item("\x83\x41", "", ""), Item("\x83\x61", "", ""), 1, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const int c = CompareMailListItems(r.a, r.b, r.column);
    // Reduces the result to -1, 0 or 1, as only its sign is promised.
    EXPECT_EQ((c > 0) - (c < 0), r.sign);
  }
}

// The clicked column counts from 0 but is stored plus one, because 0 could not carry a sign. A
// second click on the same column turns 1 into -1.
TEST(MailListCompare, ColumnClickTogglesAndKeepsEqualRowsInOrder) {
  TMailList list;
  // "b" and "B" compare as equal, so the sender tells which of the two rows is which.
  list.Items = {Item("b", "1", ""), Item("a", "2", ""), Item("B", "3", "")};
  SortMailListByColumn(list, 0);
  EXPECT_EQ(list.SortColumn, 1);
  EXPECT_EQ(list.Items[0].Caption, "a");
  EXPECT_EQ(list.Items[1].SubItems[siFrom], "1");  // "b" and "B" keep their order
  SortMailListByColumn(list, 0);
  EXPECT_EQ(list.SortColumn, -1);
  EXPECT_EQ(list.Items[2].Caption, "a");
  // Another column starts ascending again, although the last sort was descending.
  SortMailListByColumn(list, 1);
  EXPECT_EQ(list.SortColumn, 2);
  EXPECT_EQ(list.Items[0].SubItems[siFrom], "1");
}

// The status must be one blank and a single capital letter after the colon; other spellings are
// unknown, not unread. Only a missing field means unread. A folded continuation line is ignored.
TEST(MailListStatus, FieldsTable) {
  struct Row {
    const char* raw;
    TMailStat stat;
  };
  const Row rows[] = {
      {"", TMailStat::msUnread},
      {"X-TV-Stat: R\r\n", TMailStat::msRead},
      {"X-TV-Stat: S", TMailStat::msReplied},
      {"X-TV-Stat: R\r\n more\r\n", TMailStat::msRead},
      {"X-TV-Stat: r\r\n", TMailStat::msUnknown},
      {"X-TV-Stat:R\r\n", TMailStat::msUnknown},
      {"X-TV-Stat: RS\r\n", TMailStat::msUnknown},
      {"X-TV-Stat: \r\n", TMailStat::msUnknown},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.raw);
    EXPECT_EQ(MailStatFromField(r.raw), r.stat);
  }
  EXPECT_EQ(ColorLabelFromField("X-TV-Color: 255\r\n"), "255");
  // The label is cut after ten characters.
  EXPECT_EQ(ColorLabelFromField("X-TV-Color: 123456789012\r\n"), "1234567890");
  EXPECT_EQ(ColorLabelFromField("X-TV-Color: \r\n"), "");
  EXPECT_EQ(ColorLabelFromField(""), "");
  // An attachment adds 3 to the state's image: replied is 18 without one and 21 with one. An
  // unknown state stays -1 either way.
  EXPECT_EQ(StateImageIndex(TMailStat::msUnread, false), 16);
  EXPECT_EQ(StateImageIndex(TMailStat::msReplied, true), 21);
  EXPECT_EQ(StateImageIndex(TMailStat::msUnknown, true), -1);
}

}  // namespace
