// Row list, bit fields, notification bases and the byte-string helpers.
#include <gtest/gtest.h>

#include <utility>

#include "editor/EditorClasses.h"
#include "editor/EditorUtils.h"
#include "editor/RowAttributeUnit.h"
#include "EditorTestUtil.h"

namespace {

// Pins down the containers and byte helpers under the editor: packed row fields, whole-row
// records, change notices, line splitting, CP932 character tests and column maps. The row tests
// set all parts of a record and then move, reset or overwrite some of them to see that the rest
// stays put. List rows count from 0 and a bad index throws, while byte positions in strings count
// from 1 and a bad one gives false or 0. Notices follow one pattern: BeginUpdate mutes them and
// the closing EndUpdate sends a single one.
TEST(RowList, BitFieldsReplaceOnlyTheirOwnBits) {
  struct Field {
    const char* name;
    std::function<void(TRowAttributeStringList&, std::int64_t)> set;
    std::function<std::int64_t(const TRowAttributeStringList&)> get;
    std::int64_t value;     // written
    std::int64_t expected;  // read back (cut to the field)
  };
  // Several values are wider than their field, so the read-back shows the cut: 7 is 111 in binary
  // and keeps two bits, giving 3, and 0x1ABCD keeps 16 bits, giving 0xABCD.
  const std::vector<Field> fields = {
      {"RowAttribute", [](auto& l, auto v) { l.SetRowAttribute(0, static_cast<std::uint32_t>(v)); },
       [](auto& l) { return l.RowAttribute(0); }, 7, 3},
      {"StateBits", [](auto& l, auto v) { l.SetStateBits(0, static_cast<std::uint32_t>(v)); },
       [](auto& l) { return l.StateBits(0); }, 6, 2},
      {"BracketIndex", [](auto& l, auto v) { l.SetBracketIndex(0, static_cast<std::int32_t>(v)); },
       [](auto& l) { return l.BracketIndex(0); }, 13, 13},
      {"StateValue1", [](auto& l, auto v) { l.SetStateValue1(0, static_cast<std::int32_t>(v)); },
       [](auto& l) { return l.StateValue1(0); }, 0x1FF, 0xFF},
      {"WrappedByteCount", [](auto& l, auto v) { l.SetWrappedByteCount(0, static_cast<std::int32_t>(v)); },
       [](auto& l) { return l.WrappedByteCount(0); }, 200, 200},
      {"StateValue2", [](auto& l, auto v) { l.SetStateValue2(0, static_cast<std::int32_t>(v)); },
       [](auto& l) { return l.StateValue2(0); }, 255, 255},
      {"TokenKind", [](auto& l, auto v) { l.SetTokenKind(0, static_cast<std::uint32_t>(v)); },
       [](auto& l) { return l.TokenKind(0); }, 0x155, 0x55},
      {"StateByte", [](auto& l, auto v) { l.SetStateByte(0, static_cast<std::uint32_t>(v)); },
       [](auto& l) { return l.StateByte(0); }, 77, 77},
      {"RowMarks", [](auto& l, auto v) { l.SetRowMarks(0, static_cast<std::uint32_t>(v)); },
       [](auto& l) { return l.RowMarks(0); }, 0x1ABCD, 0xABCD},
  };
  // Filling with zeros exposes a setter that sets foreign bits, filling with ones exposes one that
  // clears them.
  for (std::uint32_t fill : {0u, 0xFFFFFFFFu}) {
    for (const auto& f : fields) {
      SCOPED_TRACE(std::string(f.name) + (fill ? " ones" : " zeros"));
      TRowAttributeStringList list;
      list.Add("x");
      list.SetDataA(0, fill);
      list.SetDataB(0, fill);
      std::vector<std::int64_t> before;
      for (const auto& g : fields) before.push_back(g.get(list));
      f.set(list, f.value);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // This compares pointers, which is enough because f is itself an element of fields.
        if (fields[i].name == f.name) EXPECT_EQ(fields[i].get(list), f.expected);
        else EXPECT_EQ(fields[i].get(list), before[i]) << fields[i].name;
      }
    }
  }
  TRowAttributeStringList list;
  list.Add("");
  EXPECT_EQ(list.RowAttribute(0), 0);
  EXPECT_EQ(list.BracketIndex(0), -2);
  EXPECT_EQ(list.TokenKind(0), 0);
  EXPECT_EQ(list.RowMarks(0), 0);
  // A new row reads as -2, and the range up to 13 holds 16 values, as many as four bits can tell
  // apart.
  for (int b = -2; b <= 13; ++b) {
    list.SetBracketIndex(0, b);
    EXPECT_EQ(list.BracketIndex(0), b);
  }
}

TEST(RowList, RowDataRoundTripKeepsAttributeAndMarks) {
  TRowAttributeStringList list;
  list.Add("r");
  list.SetRowAttribute(0, raWrapped);
  list.SetRowMarks(0, 0x8001);
  // The attribute given here differs from the one set above, so the test can see that SetRowData
  // does not take it over.
  TRowAttributeData d{raLast, 3, 5, 200, 17, 99, 25, 7, "state"};
  list.SetRowData(0, d);
  TRowAttributeData back = list.GetRowData(0);
  EXPECT_EQ(back.RowAttribute, raWrapped);
  // The attribute is the one member expected to differ, so it is levelled before the rest is
  // compared as a whole.
  back.RowAttribute = raLast;
  EXPECT_EQ(back, d);
  EXPECT_EQ(list.RowMarks(0), 0x8001);
  // Clears the carried parse state and its string but leaves the wrap attribute and the marks,
  // which do not come from parsing.
  list.ResetRowData(0);
  EXPECT_EQ(list.BracketIndex(0), -2);
  EXPECT_EQ(list.RowAttribute(0), raWrapped);
  EXPECT_EQ(list.RowMarks(0), 0x8001);
  EXPECT_EQ(list.Strings2(0), "");
}

TEST(RowList, InsertDeleteExchangeMoveWholeRecords) {
  TRowAttributeStringList list;
  int changes = 0, changing = 0;
  list.OnChange = [&](void*) { ++changes; };
  list.OnChanging = [&](void*) { ++changing; };
  for (int i = 0; i < 4; ++i) {
    list.Add("r" + std::to_string(i));
    list.SetStrings2(i, "s" + std::to_string(i));
    list.SetDataA(i, 100u + static_cast<std::uint32_t>(i));
    list.SetDataB(i, 200u + static_cast<std::uint32_t>(i));
    list.SetRowObjects(i, &changes + i);
  }
  // One notice for each Add; the setters called in the same loop send none.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(changing, 4);
  // Checks that row at holds the complete record that was created as number from, so a move that
  // forgets one part is caught.
  auto same = [&](TRowIndex at, int from) {
    EXPECT_EQ(list.Get(at), "r" + std::to_string(from));
    EXPECT_EQ(list.Strings2(at), "s" + std::to_string(from));
    EXPECT_EQ(list.DataA(at), 100u + static_cast<std::uint32_t>(from));
    EXPECT_EQ(list.DataB(at), 200u + static_cast<std::uint32_t>(from));
    EXPECT_EQ(list.RowObjects(at), &changes + from);
  };
  list.Exchange(0, 3);
  same(0, 3);
  same(3, 0);
  // The order is now r3, new, r1, r2, r0. The inserted row must start blank and not with the data
  // of the row it displaced.
  list.Insert(1, "new");
  EXPECT_EQ(list.DataA(1), 0u);
  EXPECT_EQ(list.Strings2(1), "");
  same(2, 1);
  list.Delete(1);
  same(1, 1);
  same(2, 2);
  // An index equal to Count is valid for Insert and appends; for the other calls below it is
  // already out of range.
  list.Insert(list.Count(), "end");
  EXPECT_EQ(list.Get(4), "end");
  const TRowIndex n = list.Count();
  EXPECT_THROW(list.Insert(n + 1, "x"), EStringListError);
  EXPECT_THROW((void)list.Get(-1), EStringListError);
  EXPECT_THROW(list.Delete(n), EStringListError);
  EXPECT_THROW(list.Exchange(0, n), EStringListError);
  EXPECT_THROW((void)list.DataA(n), EStringListError);
  // The refused calls must not have changed the list halfway.
  EXPECT_EQ(list.Count(), n);
  try {
    list.Put(n, "x");
  } catch (const EStringListError& e) {
    EXPECT_EQ(e.Message, Sj(u8"リストのインデックスが範囲を超えています"));
  }
  // Capacity never drops below Count, so no live row is lost.
  list.SetCapacity(1);
  // The request for 1 is raised to at least the five rows in use.
  EXPECT_GE(list.Capacity(), n);
  same(1, 1);
  // The update state batches notifications; an unpaired EndUpdate changes nothing.
  changes = 0;
  // If this call pushed the update count below zero, the BeginUpdate after it would only bring it
  // back to zero and the two rows would send two notices.
  list.EndUpdate();
  list.BeginUpdate();
  list.Add("a");
  list.Add("b");
  EXPECT_EQ(changes, 0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.Add("c");
  EXPECT_EQ(changes, 2);
}

// Rows added one at a time (a pasted text of many lines) must grow the array by a share of itself: a step of
// one row would copy the whole array for every row.
TEST(RowList, OneRowAtATimeGrowsGeometrically) {
  // Lambdas without captures convert to plain function pointers, which lets both ways of appending
  // share one table.
  const std::pair<const char*, void (*)(TRowStringList&)> appenders[] = {
      {"Add", [](TRowStringList& l) { l.Add("x"); }},
      {"AppendEmpty", [](TRowStringList& l) { l.AppendEmpty(1); }},
  };
  for (const auto& [name, append] : appenders) {
    SCOPED_TRACE(name);
    TRowStringList list;
    int regrowths = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::int32_t before = list.Capacity();
      append(list);
      if (list.Capacity() != before) ++regrowths;
      ASSERT_GE(list.Capacity(), list.Count());
    }
    // Sixty steps from one row to 20000 allow for growth of about 18 percent a step. A fixed step
    // of 16 rows would need 1250.
    EXPECT_LT(regrowths, 60);
  }
}

TEST(RowList, SetTextToList) {
  // CR LF, LF and a lone CR each end a row, so "a\r\r\nb" has an empty row in the middle. A break
  // at the very end adds no further row, and a NUL ends the text even when the length goes beyond
  // it.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
  } cases[] = {
      {"crlf-two", "a\r\nb", {"a", "b"}},
      {"crlf-final", "a\r\n", {"a"}},
      {"lf", "a\nb\n", {"a", "b"}},
      {"lone-cr", "a\rb", {"a", "b"}},
      {"cr-then-crlf", "a\r\r\nb", {"a", "", "b"}},
      {"empty", "", {""}},
      {"only-break", "\r\n", {""}},
      {"two-breaks", "\r\n\r\n", {"", ""}},
      {"nul-ends", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {"trail-not-break", Sj(u8"ソ\r\n表"), {Sj(u8"ソ"), Sj(u8"表")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRowAttributeStringList list;
    // Must be gone afterwards: the call replaces the rows and does not append to them.
    list.Add("old");
    SetTextToList(c.text, list);
    ASSERT_EQ(list.Count(), static_cast<TRowIndex>(c.rows.size()));
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(list.Get(static_cast<TRowIndex>(i)), c.rows[i]);
  }
  TRowAttributeStringList list;
  list.Add("old");
  // A null text gives no rows at all, whereas the empty string above gives one empty row.
  SetTextToList(nullptr, 0, list);
  EXPECT_EQ(list.Count(), 0);
}

TEST(EditorUtils, ByteHelpers) {
  // Positions from 1: a at 1, ソ at 2 and 3, 表 at 4 and 5, the real backslash at 6.
  const std::string s = "a" + Sj(u8"ソ表") + "\\";  // trail bytes 0x5C in the lead-byte-looking text
  EXPECT_TRUE(IsDBCS1(s, 2));
  EXPECT_TRUE(IsDBCS2(s, 3));
  EXPECT_FALSE(IsDBCS1(s, 3));
  const std::string kanji = Sj(u8"\u8868\u8868");  // 表表: 0x95 0x5C 0x95 0x5C
  EXPECT_TRUE(IsDBCS2(kanji, 2));
  const std::string leadTrail = Sj(u8"ａ");  // 0x82 0x81: the trail lies in the lead range
  ASSERT_EQ(leadTrail.size(), 2u);
  // Makes sure the sample is the hard case: the second byte taken alone looks like a lead byte, so
  // only its place after the first one tells what it is.
  ASSERT_TRUE(IsLeadByte(leadTrail[1]));
  EXPECT_TRUE(IsDBCS2(leadTrail, 2));
  EXPECT_FALSE(IsDBCS1(leadTrail, 2));
  EXPECT_FALSE(IsDBCS1(s, 0));
  EXPECT_FALSE(IsDBCS2(s, 99));
  EXPECT_EQ(ByteAt(s, 1), 'a');
  EXPECT_EQ(ByteAt(s, 0), 0);
  EXPECT_EQ(ByteAt(s, 99), 0);
  // The last argument limits the search to the first three bytes, "a,b", which hold one comma. A
  // limit beyond the end is harmless and finds both.
  EXPECT_EQ(CountChar("a,b,c", ',', 3), 1);
  EXPECT_EQ(CountChar("a,b,c", ',', 100), 2);
  EXPECT_TRUE(IncludeCharStr("\\", s));
  EXPECT_FALSE(IncludeCharStr("\\", Sj(u8"ソ")));  // only a trail byte matches
  EXPECT_FALSE(IncludeCharStr("", s));
  EXPECT_TRUE(IncludeCharStr(Sj(u8"」"), Sj(u8"）」")));
  EXPECT_FALSE(IncludeCharStr(Sj(u8"ー"), "\x81\x81\x5B"));  // "[" would match the trail of 0x81 0x81 ... off-boundary
}

TEST(EditorUtils, DelimitersAndColumnKinds) {
  TDelimiterSet set;
  InitDelimiters(set);
  // The bytes that are neither word characters nor lead bytes delimit, among them 0xA0 to 0xA5,
  // which is why ｡ is mapped as a delimiter below.
  for (int b = 0; b < 256; ++b) {
    const bool word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
                      (b >= 0x81 && b <= 0x9F) || (b >= 0xA6 && b <= 0xFC);
    EXPECT_EQ(set.test(static_cast<std::size_t>(b)), !word) << b;
  }
  struct Case {
    const char* name;
    std::string text;
    // The second value is the tab width, the third switches word wrap on and the fourth is the
    // wrap column.
    TColumnKindOptions opt;
    // One digit per column: 1 for a word character, 2 for a delimiter or the first column of a
    // tab, 3 for the rest of a tab, 4 and 5 for the halves of a double-byte character. With wrap
    // at 20, a tab at column 18 stops at 20 instead of 24, and a long row is cut at 23 unless that
    // would split a character.
    std::string map;
  } cases[] = {
      {"ascii", "ab c", {}, "1121"},
      {"dbcs", "a" + Sj(u8"漢"), {}, "145"},
      {"tab-8", "a\tb", {}, "12333333" "1"},
      {"tab-4", "ab\tc", {nullptr, 4, false, 80}, "11231"},
      {"tab-at-stop", "1234567\tx", {}, "1111111" "2" "1"},
      {"tab-cut-at-wrap", std::string(18, 'x') + "\tz", {nullptr, 8, true, 20}, std::string(18, '1') + "231"},
      {"wrap-map-cut", std::string(30, 'x'), {nullptr, 8, true, 20}, std::string(23, '1')},
      {"dbcs-over-cut", std::string(22, 'x') + Sj(u8"漢"), {nullptr, 8, true, 20}, std::string(22, '1') + "45"},
      {"half-kana", Sj(u8"ｱ｡"), {}, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StrToAttribute(c.text, c.opt), c.map);
  }
  // Without word wrap the map covers the whole row, so the caret reaches every byte of it.
  EXPECT_EQ(StrToAttribute(std::string(3000, 'x'), {}).size(), 3000u);
  // The wrap column plus three: 80 + 3.
  EXPECT_EQ(StrToAttribute(std::string(3000, 'x'), {nullptr, 8, true, 80}).size(), 83u);
  // a takes column 0, the tab fills up to 8, b makes 9 and the kanji 11.
  EXPECT_EQ(ExpandTab("a\tb" + Sj(u8"漢"), {}), 11);
  EXPECT_EQ(ExpandTab(std::string(18, 'x') + "\t", {nullptr, 8, true, 20}), 20);
  EXPECT_EQ(ExpandTab(std::string(1200, 'x'), {}), 1200);
}

TEST(NotifyBases, UpdateNestingAndListeners) {
  TNotifyPersistent p;
  int fired = 0;
  p.OnChange = [&](void*) { ++fired; };
  p.EndUpdate();  // unpaired: must not leave the object muted
  EXPECT_EQ(p.UpdateCount, 0);
  EXPECT_EQ(fired, 1);
  p.BeginUpdate();
  p.Changed();
  EXPECT_EQ(fired, 1);
  p.EndUpdate();
  EXPECT_EQ(fired, 2);
  // A notice whose sender is the object itself is dropped; one from another sender is passed on.
  p.ChangedProc(&p);
  EXPECT_EQ(fired, 2);
  int other;
  p.ChangedProc(&other);
  EXPECT_EQ(fired, 3);

  int owner;
  // The owner is what listeners receive as their sender, which the first listener checks.
  TNotifyEventList list(&owner);
  std::vector<std::string> calls;
  int a, b;
  list.Add(&a, [&](void* s) { calls.push_back(s == &owner ? "a1" : "?"); });
  list.Add(&b, [&](void*) { calls.push_back("b"); });
  // The same key may be registered twice, and both listeners are called, in the order they were
  // added.
  list.Add(&a, [&](void*) { calls.push_back("a2"); });
  list.Changed();
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b", "a2"}));
  list.Remove(&a);  // the later copy only
  calls.clear();
  list.Changed();
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b"}));
}

TEST(NotifyBases, SortedListIgnoresAsciiCaseOnly) {
  TSortedStringList l;
  l.Add("Begin");
  // Equal to "Begin" apart from case, so it is not stored a second time and the count stays at 2.
  l.Add("BEGIN");
  l.Add("end");
  EXPECT_EQ(l.Count(), 2);
  std::int32_t i;
  EXPECT_TRUE(l.Find("begin", i));
  // 0x83 0x61 and 0x83 0x41 are different katakana: the trail byte is not a letter to fold.
  l.Add("\x83\x61");
  EXPECT_FALSE(l.Find("\x83\x41", i));
  EXPECT_TRUE(l.Find("\x83\x61", i));
}

}  // namespace
