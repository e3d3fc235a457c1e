// The picker's logic: notations read back by our parser and by Python's getaddresses, cutting and joining the
// recipient texts, the duplicate test and the sort state.
#include <gtest/gtest.h>

#include "compose/AddressPicker.h"
#include "compose/ComposeModel.h"
#include "mail/MimeParser.h"
#include "platform/core/CodePage.h"
#include "tests/support/PythonOracle.h"

namespace {

// Tests the address picker's logic without its window: building a recipient from an entry, cutting
// and joining recipient texts, refusing duplicates and keeping the sort state. What one function
// writes is read back by another, and the notations also by Python's getaddresses, so quoting has
// to satisfy two independent parsers. The tests share nothing but the two conversions here between
// UTF-8 and wide strings.
WideString W(const char8_t* utf8) { return tv::Utf8ToUtf16(reinterpret_cast<const char*>(utf8)); }
std::string U(const WideString& w) { return tv::Utf16ToUtf8(w); }

TEST(AddressNotation, EveryNotationReadsBackAsTheAddressAlone) {
  struct Entry {
    const char* Name;
    WideString Person, Address, Notes, Title;
  };
  // The names and notes hold characters that mean something in an address list, such as commas,
  // angle brackets and quotes, so they have to be quoted when they enter the display part.
  const Entry entries[] = {
      {"plain", W(u8"山田太郎"), u"taro@x.jp", W(u8"営業部"), W(u8"様")},
      {"comma-in-name", u"Yamada, Taro", u"t@x.jp", u"sales; east", W(u8"様")},
      {"dot-in-name", u"T.Yamada", u"t.y@x.jp", u"a@b <c>", u"Mr."},
      {"quote-in-notes", u"Taro", u"q@x.jp", u"say \"hi\"", u""},
      // Unquoted, a word with a full-width "＠" would read as an address of its own.
      {"full-width-at-in-name", W(u8"山田＠東京"), u"y@x.jp", W(u8"営業＠本社"), u""},
  };
  // The items are gathered one per line, with the expected addresses in the same order, so that
  // one run of Python checks them all.
  std::string pythonInput;
  std::vector<std::string> expected;
  for (const Entry& e : entries) {
    for (int n = 0; n < kNotationCount; ++n) {
      SCOPED_TRACE(std::string(e.Name) + " notation " + std::to_string(n));
      const WideString item = BuildNotation(n, e.Person, e.Address, e.Notes, e.Title);
      const TParsedAddress parsed = ParseAddressW(item);
      EXPECT_EQ(U(parsed.Address), U(e.Address)) << U(item);
      // Text left over here would mean that the item was read as more than one recipient.
      EXPECT_TRUE(parsed.Rest.empty()) << U(item);
      pythonInput += U(item) + "\n";
      expected.push_back(U(e.Address));
    }
  }
  // All addresses found in a line are joined by "|", so an item that falls apart into two shows up
  // as a difference.
  const std::string out = tvtest::RunPython(
      "import sys\n"
      "from email.utils import getaddresses\n"
      "for line in sys.stdin.read().splitlines():\n"
      "    print('|'.join(a for _, a in getaddresses([line])))\n",
      pythonInput);
  std::string want;
  for (const std::string& a : expected) want += a + "\n";
  EXPECT_EQ(out, want);
  // The display part of each notation, unquoted where it needs no quotes.
  const Entry& e = entries[0];
  const char8_t* shapes[kNotationCount] = {u8"山田太郎 <taro@x.jp>",         u8"<taro@x.jp>",
                                           u8"山田太郎様 <taro@x.jp>",       u8"様山田太郎 <taro@x.jp>",
                                           u8"山田太郎営業部 <taro@x.jp>",   u8"営業部山田太郎 <taro@x.jp>",
                                           u8"営業部山田太郎様 <taro@x.jp>", u8"様山田太郎営業部 <taro@x.jp>"};
  for (int n = 0; n < kNotationCount; ++n)
    EXPECT_EQ(U(BuildNotation(n, e.Person, e.Address, e.Notes, e.Title)), reinterpret_cast<const char*>(shapes[n]));
  // The comma forces quotes around the name, while the shapes above need none.
  EXPECT_EQ(U(BuildNotation(0, u"Yamada, Taro", u"t@x.jp", u"", u"")), "\"Yamada, Taro\" <t@x.jp>");
  // A number outside the known notations falls back to 0, so it can be used as an index.
  EXPECT_EQ(ValidNotation(9), 0);
  EXPECT_EQ(ValidNotation(-1), 0);
  EXPECT_EQ(ValidNotation(7), 7);
}

TEST(RecipientTexts, SplitAndJoin) {
  struct Row {
    const char* Name;
    WideString Text;
    std::vector<WideString> Items;
    WideString Joined;
  };
  // A comma separates only outside quotes, angle brackets and comments, and a quote after a
  // backslash does not close the quoted part. Pieces are trimmed and empty ones dropped: "  a@x ,,
  // b@x , " gives two.
  const Row rows[] = {
      {"as-the-picker-writes", u"a <a@x> ,b <b@x>", {u"a <a@x>", u"b <b@x>"}, u"a <a@x> ,b <b@x>"},
      {"typed-without-blank", u"a,b", {u"a", u"b"}, u"a ,b"},
      {"quoted-comma", u"\"Yamada, Taro\" <t@x.jp>", {u"\"Yamada, Taro\" <t@x.jp>"}, u"\"Yamada, Taro\" <t@x.jp>"},
      {"escaped-quote", u"\"a\\\", b\" <a@x>, c@x", {u"\"a\\\", b\" <a@x>", u"c@x"}, u"\"a\\\", b\" <a@x> ,c@x"},
      {"comma-in-angle-and-comment", u"x <a,b@x> (c, d), e@x", {u"x <a,b@x> (c, d)", u"e@x"},
       u"x <a,b@x> (c, d) ,e@x"},
      {"empty", u"", {}, u""},
      {"blanks-and-empty-pieces", u"  a@x ,, b@x , ", {u"a@x", u"b@x"}, u"a@x ,b@x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::vector<WideString> items = SplitRecipients(row.Text);
    EXPECT_EQ(items, row.Items);
    EXPECT_EQ(JoinRecipients(items), row.Joined);
    // Joining always uses " ,", so text typed another way changes once and then stays the same.
    EXPECT_EQ(SplitRecipients(JoinRecipients(items)), items);
  }
  // What the store writes, opened and closed unchanged, normalises again to the same recipients.
  const WideString stored = TComposeModel::NormalizeAddressList(u"\"Yamada, Taro\" <t@x.jp>, b@x.jp,c <c@x.jp>");
  const WideString roundTrip = JoinRecipients(SplitRecipients(stored));
  // Compared after normalising, because the join puts its own blanks around the commas.
  EXPECT_EQ(TComposeModel::NormalizeAddressList(roundTrip), stored);
}

TEST(RecipientTexts, DuplicateTest) {
  struct Row {
    const char* Name;
    std::vector<WideString> List;
    WideString Address;
    bool Added;
  };
  const Row rows[] = {
      {"same-address", {u"A <a@x.jp>"}, u"a@x.jp", false},
      {"other-case", {u"A <A@X.jp>"}, u"a@x.jp", false},
      {"inside-a-longer-address", {u"ta@x.jp"}, u"a@x.jp", true},
      {"inside-a-name", {u"\"a@x.jp\" <b@y.jp>"}, u"a@x.jp", true},
      {"empty-address", {u"b@y.jp"}, u"", false},
      {"empty-list", {}, u"a@x.jp", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TRecipientKeys keys(row.List);
    EXPECT_EQ(keys.TakeNew(row.Address), row.Added);
  }
  // One addition that selects the same address twice adds it once.
  std::vector<WideString> items = {u"x@y"};
  const TAddressEntry a{"A", "a@x.jp", "", "", "", 0}, b{"B", "A@X.JP", "", "", "", 0}, c{"C", "", "", "", "", 0};
  // Only the first entry goes in: the second has the same address in other case, the third has
  // none. Notation 1 is the address alone in angle brackets.
  EXPECT_EQ(AddEntries(items, {&a, &b, &c}, 1), 1u);
  EXPECT_EQ(items, (std::vector<WideString>{u"x@y", u"<a@x.jp>"}));
}

TEST(EntrySort, StatesAndArrows) {
  struct Step {
    int Column;
    int State;
    const char* Arrow;
  };
  // The same column flips the direction; another column starts ascending.
  const Step steps[] = {{0, 1, " ▼"}, {0, -1, " ▲"}, {0, 1, " ▼"}, {2, 3, " ▼"}, {2, -3, " ▲"}, {0, 1, " ▼"}};
  // The state is the column number plus one, negative for descending. The shift by one leaves 0
  // free for "not sorted" and lets column 0 carry a sign.
  int state = 0;
  for (const Step& s : steps) {
    state = NextSortState(state, s.Column);
    EXPECT_EQ(state, s.State);
    EXPECT_STREQ(reinterpret_cast<const char*>(SortArrow(state)), s.Arrow);
  }
  EXPECT_EQ(DirectedCompare(0, -1), 0);
  // The result is cut down to its sign before the direction is applied, so -2 turned round gives 1
  // and not 2.
  EXPECT_EQ(DirectedCompare(-2, -1), 1);
  EXPECT_EQ(DirectedCompare(3, -1), -1);
}

}  // namespace
