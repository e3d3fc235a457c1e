#include "mail/AddressList.h"
#include "mail/MimeParser.h"

#include <gtest/gtest.h>

#include <vector>

#include "PyOracle.h"
#include "platform/core/CodePage.h"

namespace {

struct AddrRow {
  const char* name;
  AnsiString list;
  AnsiString addresses;  // ExtractAddresses
  AnsiString firstName;  // display name of the first element as ParseAddress gives it
  bool oracle;           // compare the addresses with Python's getaddresses
  bool oracleName = false;  // ... and the first element's name and address (ours keeps enclosing quotes)
};

// Display names differ from Python on purpose: quotes and parentheses stay in ours.
const std::vector<AddrRow> kRows = {
    {"a1.1-angle", "John Doe <jdoe@machine.example>", "jdoe@machine.example", "John Doe", true, true},
    {"a1.1-bare", "mary@example.net", "mary@example.net", "", true, true},
    {"a1.2-quoted-name-with-comma", "\"Joe Q. Public\" <john.q.public@example.com>, \"Smith, J\" <s@x.test>",
     "john.q.public@example.com,s@x.test", "\"Joe Q. Public\"", true, true},
    {"a1.2-list", "Mary Smith <mary@x.test>, jdoe@example.org, Who? <one@y.test>",
     "mary@x.test,jdoe@example.org,one@y.test", "Mary Smith", true, true},
    {"a1.2-empty-quoted-name", "\"Giant; \\\"Big\\\" Box\" <sysservices@example.net>",
     "sysservices@example.net", "\"Giant; \\\"Big\\\" Box\"", true},
    {"a1.3-group", "A Group:Ed Jones <c@a.test>,joe@where.test,John <jdoe@one.test>;",
     "c@a.test,joe@where.test,jdoe@one.test", "Ed Jones", true, true},
    {"a1.3-undisclosed", "Undisclosed recipients:;", "", "", true},
    {"undisclosed-then-address", "Undisclosed recipients:;, b@y.test", "b@y.test", "", true},
    {"empty-group-at-end", "a@x.test, Friends: ;", "a@x.test", "", true},
    {"a5-comments", "Pete(A nice \\) chap) <pete(his account)@silly.test(his host)>", "pete@silly.test",
     "Pete(A nice \\) chap) (his account)(his host)", true},
    {"a5-group-with-comments",
     "A Group(Some people) :Chris Jones <c@(Chris's host.)public.example>, joe@example.org, "
     "John <jdoe@one.test> (my dear friend); (the end of the group)",
     "c@public.example,joe@example.org,jdoe@one.test", "Chris Jones (Chris's host.)", true},
    {"bare-with-comment", "a@b.test (Alice Liddell)", "a@b.test", "(Alice Liddell)", true},
        // Python drops both; people do write ";" between addresses, and a group's ";" ends an element anyway.
    {"semicolon-separated", "a@x.test; b@y.test", "a@x.test,b@y.test", "", false},
    {"blank-run-between-words", "John  \t Smith <j@s.test>", "j@s.test", "John Smith", true, true},
    {"element-without-address-keeps-comma", "a@x.test, , b@y.test", "a@x.test,,b@y.test", "", false},
    // "<>" is the null sender of bounces: an angle address with nothing in it, never a glued-up name.
    {"null-sender-with-name", "Mail Delivery Subsystem <>", "", "Mail Delivery Subsystem", true, true},
    {"null-sender-quoted-name", "\"Quoted Name\" <>", "", "\"Quoted Name\"", true, true},
    {"null-sender-alone", "<>", "", "", true, true},
    {"null-sender-then-address", "Name <> , b@example.com", ",b@example.com", "Name", true, true},
    {"group-holding-null-sender", "Team: Name <>, c@x.test;", ",c@x.test", "Name", true, true},
    {"japanese-name", "\x8E\x52\x93\x63 \x91\xBE\x98\x59 <t@y.test>", "t@y.test", "\x8E\x52\x93\x63 \x91\xBE\x98\x59",
     false},
    // A decoded name that holds a comma: as mail has always been read (an attachment directory is named so).
    {"decoded-name-with-comma", "\x8E\x52\x93\x63, \x89\xD4\x8E\x71 <h@x.test>", ",h@x.test", "", false},
};

}  // namespace

TEST(Address, ParseAndExtractTable) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ExtractAddresses(row.list), row.addresses);
    AnsiString name, rest, address;
    ParseAddress(row.list, name, rest, address);
    EXPECT_EQ(name, row.firstName);
  }
}

TEST(Address, AgreesWithPythonGetaddresses) {
  std::string input;
  for (const auto& row : kRows)
    if (row.oracle) input += row.list + "\n";
  const std::string out = pyoracle::Run(
      "import sys\nfrom email.utils import getaddresses\n"
      "for line in open(sys.argv[1], encoding='ascii').read().split('\\n')[:-1]:\n"
      "    pairs = getaddresses([line]) or [('', '')]\n"
      "    print(','.join(a for n, a in pairs if a) + '\\t' + pairs[0][0] + '\\t' + pairs[0][1])\n",
      input);
  const auto lines = pyoracle::Lines(out);
  std::size_t k = 0;
  for (const auto& row : kRows) {
    if (!row.oracle) continue;
    SCOPED_TRACE(row.name);
    ASSERT_LT(k, lines.size());
    const std::string& line = lines[k++];
    const std::size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos);
    // Python has no element for an address-less entry; ours keeps its "," (checked in the table above).
    AnsiString ours = ExtractAddresses(row.list);
    while (ours.starts_with(",")) ours.erase(0, 1);
    while (ours.find(",,") != AnsiString::npos) ours.erase(ours.find(",,"), 1);
    EXPECT_EQ(ours, line.substr(0, tab1));
    if (!row.oracleName) continue;
    AnsiString name, rest, address;
    ParseAddress(row.list, name, rest, address);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    EXPECT_EQ(name, line.substr(tab1 + 1, tab2 - tab1 - 1));
    EXPECT_EQ(address, line.substr(tab2 + 1));
  }
}

TEST(Address, ParseAddressRest) {
  AnsiString name, rest, address;
  ParseAddress("Joe <j@x.test>, b@y.test", name, rest, address);
  EXPECT_EQ(address, "j@x.test");
  EXPECT_EQ(name, "Joe");
  EXPECT_EQ(rest, " b@y.test");
  ParseAddress("b@y.test", name, rest, address);
  EXPECT_EQ(rest, "");
}

TEST(Address, QuoteDisplayNameTable) {
  const struct {
    const char* name;
    AnsiString in;
    AnsiString out;
  } rows[] = {
      {"plain-unchanged", "John Smith", "John Smith"},
      {"full-stop-quoted", "Joe Q. Public", "\"Joe Q. Public\""},
      {"already-enclosed", "\"Smith, J\"", "\"Smith, J\""},
      {"inner-quote-escaped", "a\"b", "\"a\\\"b\""},
      {"enclosed-inner-quote-escaped", "\"a\"b\"", "\"a\\\"b\""},
      {"cp932-trail-backslash-not-special", "\x83\x5C\x83\x74\x83\x67", "\x83\x5C\x83\x74\x83\x67"},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuoteDisplayName(row.in), row.out);
  }
}

TEST(Address, AddressListKeepsCaseVariantsDropsDuplicates) {
  TAddressList list;
  EXPECT_EQ(list.Add("A <a@x.test>, a@X.test"), 1);
  EXPECT_EQ(list.Add("a@x.test, Team: b@y.test;"), 2);
  EXPECT_EQ(list.Add("Undisclosed recipients:;"), 2);
  // The first element without an address ends the walk.
  EXPECT_EQ(list.Add("(nobody), c@z.test"), 2);
  EXPECT_EQ(list.GetTextStr(), "a@x.test\r\na@X.test\r\nb@y.test\r\n");
  EXPECT_EQ(list.IndexOf("A@x.test"), -1);
  EXPECT_EQ(list.IndexOf("a@X.test"), 1);
}

// A bare address with words beside it, or typed with a line break or a wide blank: the address is the word
// that holds "@", exactly as typed (a non-ASCII part included, for the caller to refuse), the other words
// are its name. Words without any "@" are no address: they read as mail has always been read (their atoms
// glued), flagged so that no one sends to it.
TEST(Address, BareAddressAmongWordsTable) {
  const struct {
    const char* name;
    WideString in;
    WideString address;
    WideString displayName;
    WideString rest;
    bool glued = false;
  } rows[] = {
      {"words-after", u"hanako@example.jp 山田さん", u"hanako@example.jp", u"山田さん", u""},
      {"words-before", u"山田 花子 hanako@example.jp, b@y.test", u"hanako@example.jp", u"山田 花子", u" b@y.test"},
      {"ideographic-blank", u"hanako@example.jp　花子", u"hanako@example.jp", u"花子", u""},
      {"ideographic-blank-before-angle", u"山田　<y@example.jp>", u"y@example.jp", u"山田", u""},
      {"trailing-line-break", u"dev-ml@lists.example.jp\r\n", u"dev-ml@lists.example.jp", u"", u""},
      {"line-break-in-angle", u"ML <dev-ml@lists.example.jp\r\n>", u"dev-ml@lists.example.jp", u"ML", u""},
      {"non-ascii-kept-whole", u"山田@例え.jp, ok3@example.jp", u"山田@例え.jp", u"", u" ok3@example.jp"},
      {"comment-and-word", u"a@b.test (Alice) Bob", u"a@b.test", u"(Alice) Bob", u""},
      {"blanks-around-at", u"a @ b.test", u"a@b.test", u"", u""},
      {"same-address-as-name", u"a@b.test <A@b.test>", u"A@b.test", u"a@b.test", u""},
      {"one-word-without-at", u"postmaster", u"postmaster", u"", u""},
      {"no-at-non-ascii-words", u"山田 太郎 (営業)", u"", u"(営業)", u"", true},
      {"no-at-ascii-words", u"taro yamada", u"taroyamada", u"", u"", true},
      {"two-in-one-angle-pair", u"Taro <a@x.test b@y.test>", u"a@x.testb@y.test", u"Taro", u"", true},
      // A full-width comma parts nothing: the two addresses are one word, not ASCII, for the caller to refuse.
      {"full-width-comma-between", u"hanako@example.jp，jiro@example.jp", u"hanako@example.jp，jiro@example.jp", u"",
       u""},
      {"full-width-at-alone", u"hanako＠example.jp 花子", u"hanako＠example.jp", u"花子", u""},
      {"full-width-at-in-a-quoted-name", u"\"山田＠東京\" <y@example.jp>", u"y@example.jp", u"\"山田＠東京\"", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TParsedAddress parsed = ParseAddressW(row.in);
    EXPECT_EQ(tv::Utf16ToUtf8(parsed.Address), tv::Utf16ToUtf8(row.address));
    EXPECT_EQ(tv::Utf16ToUtf8(parsed.Name), tv::Utf16ToUtf8(row.displayName));
    EXPECT_EQ(tv::Utf16ToUtf8(parsed.Rest), tv::Utf16ToUtf8(row.rest));
    EXPECT_EQ(parsed.Glued, row.glued);
  }
}

// Addresses with only blanks, tabs, line breaks or wide blanks between them are as many entries: none becomes
// the name of another, none is glued to another, and the words between go to the one they belong with.
TEST(Address, AddressesBesideEachOtherAreEntriesOfTheirOwn) {
  const struct {
    const char* name;
    WideString in;
    const char* entries;  // "name <address>" of each entry, joined with " | "
  } rows[] = {
      {"two-bare-blank", u"hanako@example.jp jiro@example.jp", "<hanako@example.jp> | <jiro@example.jp>"},
      {"two-bare-tab", u"hanako@example.jp\tjiro@example.jp", "<hanako@example.jp> | <jiro@example.jp>"},
      {"two-bare-wide-blank", u"hanako@example.jp　jiro@example.jp", "<hanako@example.jp> | <jiro@example.jp>"},
      {"pasted-one-per-line", u"hanako@example.jp\r\njiro@example.jp\r\n\"Yamada, Taro\" <taro2@example.jp>",
       "<hanako@example.jp> | <jiro@example.jp> | \"Yamada, Taro\" <taro2@example.jp>"},
      {"bare-then-named-angle", u"hanako@example.jp 山田 <y@example.jp>", "<hanako@example.jp> | 山田 <y@example.jp>"},
      {"angle-pairs", u"<hanako@example.jp> <jiro@example.jp>", "<hanako@example.jp> | <jiro@example.jp>"},
      {"angle-then-bare", u"Alice <a@x.test> b@y.test", "Alice <a@x.test> | <b@y.test>"},
      {"three-then-comma", u"a@x.test b@y.test, c@z.test", "<a@x.test> | <b@y.test> | <c@z.test>"},
      {"names-after", u"a@x.test Alice b@y.test Bob", "Alice <a@x.test> | Bob <b@y.test>"},
      {"names-before", u"Alice a@x.test Bob b@y.test", "Alice <a@x.test> | Bob <b@y.test>"},
      {"names-on-their-lines", u"a@x.test Alice\nBob b@y.test", "Alice <a@x.test> | Bob <b@y.test>"},
      {"comment-after-bare-is-its-own", u"a@x.test (Alice) <b@y.test>", "(Alice) <a@x.test> | <b@y.test>"},
      {"in-a-group", u"Team: a@x.test b@y.test;, c@z.test", "<a@x.test> | <b@y.test> | <c@z.test>"},
      // A word with a full-width "＠" (an input method in full-width mode) is an address too, never a name.
      {"full-width-at-beside-bare", u"hanako＠example.jp jiro@example.jp", "<hanako＠example.jp> | <jiro@example.jp>"},
      {"full-width-at-before-angle", u"hanako＠example.jp <jiro@example.jp>", "<hanako＠example.jp> | <jiro@example.jp>"},
      {"full-width-at-wide-blank", u"hanako＠example.jp　jiro@example.jp", "<hanako＠example.jp> | <jiro@example.jp>"},
      {"at-word-before-angle-as-typed", u"john@example.com <bounce@list.example>",
       "<john@example.com> | <bounce@list.example>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string entries;
    WideString rest = row.in;
    for (int guard = 0; !rest.empty() && guard < 10; ++guard) {
      const TParsedAddress parsed = ParseAddressW(rest);
      EXPECT_FALSE(parsed.Glued);
      if (!parsed.Address.empty()) {
        if (!entries.empty()) entries += " | ";
        entries += tv::Utf16ToUtf8(parsed.Name) + (parsed.Name.empty() ? "<" : " <") + tv::Utf16ToUtf8(parsed.Address) + ">";
      }
      ASSERT_LT(parsed.Rest.size(), rest.size());
      rest = parsed.Rest;
    }
    EXPECT_EQ(entries, row.entries);
  }
}

// A name as text becomes a phrase that reads back as the same text; a parsed name gives back that text.
TEST(Address, PhraseQuotingRoundTrip) {
  const struct {
    const char* name;
    WideString text;
    WideString phrase;
  } rows[] = {
      {"plain", u"山田 太郎", u"山田 太郎"},
      {"comma", u"Yamada, Taro", u"\"Yamada, Taro\""},
      {"inner-quotes", u"鈴木\"ジョン\"一郎", u"\"鈴木\\\"ジョン\\\"一郎\""},
      {"enclosing-quotes-are-text", u"\"高橋\"", u"\"\\\"高橋\\\"\""},
      {"backslash", u"a\\b", u"\"a\\\\b\""},
      {"parenthesis", u"田中(技術)", u"\"田中(技術)\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tv::Utf16ToUtf8(QuotePhraseW(row.text)), tv::Utf16ToUtf8(row.phrase));
    const TParsedAddress parsed = ParseAddressW(QuotePhraseW(row.text) + u" <a@b.test>");
    EXPECT_EQ(tv::Utf16ToUtf8(UnquotePhraseW(parsed.Name)), tv::Utf16ToUtf8(row.text));
  }
  std::vector<WideString> comments;
  EXPECT_EQ(tv::Utf16ToUtf8(UnquotePhraseW(u"Taro  (営業\\)部) \"Jr.\"", &comments)), "Taro Jr.");
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(tv::Utf16ToUtf8(comments[0]), "営業)部");
}

// A received list reads as received mail always read: an unquoted word with "@" right before an angle address
// is that address's name (list and shop mail write the address as the name), so it is quoted for every later
// reading; nothing else changes.
TEST(Address, ReceivedListTable) {
  const struct {
    const char* name;
    WideString in;
    WideString out;
    const char* addresses;  // ExtractAddresses of the result
  } rows[] = {
      {"at-word-before-angle", u"john@example.com <bounce@list.example>", u"\"john@example.com\" <bounce@list.example>",
       "bounce@list.example"},
      {"full-width-at-word", u"hanako＠example.jp <jiro@example.jp>", u"\"hanako＠example.jp\" <jiro@example.jp>",
       "jiro@example.jp"},
      {"words-then-at-word", u"Shop john@example.com <b@x.test>", u"Shop \"john@example.com\" <b@x.test>", "b@x.test"},
      {"second-element", u"a@x.test, j@x.test\t<b@y.test>", u"a@x.test, \"j@x.test\"\t<b@y.test>", "a@x.test,b@y.test"},
      {"same-address", u"a@x.test <a@x.test>", u"\"a@x.test\" <a@x.test>", "a@x.test"},
      {"bare-addresses-unchanged", u"a@x.test b@y.test", u"a@x.test b@y.test", "a@x.test,b@y.test"},
      {"quoted-unchanged", u"\"a@x.test\" <b@y.test>", u"\"a@x.test\" <b@y.test>", "b@y.test"},
      {"comment-between-unchanged", u"a@x.test (A) <b@y.test>", u"a@x.test (A) <b@y.test>", "a@x.test,b@y.test"},
      {"glued-group-colon-unchanged", u"Team:j@x.test <b@y.test>;", u"Team:j@x.test <b@y.test>;", "j@x.test,b@y.test"},
      {"name-without-at-unchanged", u"山田, 花子 <h@x.test>", u"山田, 花子 <h@x.test>", ",h@x.test"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const WideString out = ReceivedAddressListW(row.in);
    EXPECT_EQ(tv::Utf16ToUtf8(out), tv::Utf16ToUtf8(row.out));
    EXPECT_EQ(tv::SjisToUtf8(ExtractAddresses(tv::FromWide(932, out))), row.addresses);
  }
}

// What a person reads of an address list in a text: names as written, without the quotes and escapes that only
// the header needs.
TEST(Address, PlainListTable) {
  const struct {
    const char* name;
    WideString in;
    WideString out;
  } rows[] = {
      {"quoted-comma", u"\"Smith, John\" <john.smith@example.com>", u"Smith, John <john.smith@example.com>"},
      {"escaped-quotes", u"\"鈴木\\\"ジョン\\\"一郎\" <john2@example.jp>", u"鈴木\"ジョン\"一郎 <john2@example.jp>"},
      {"two-entries", u"\"Doe, Jane\" <j@x.test>, b@y.test", u"Doe, Jane <j@x.test>, b@y.test"},
      {"comment-kept-unescaped", u"a@x.test (Dept \\(A\\))", u"a@x.test (Dept (A))"},
      {"quoted-local-part-kept", u"Name <\"odd one\"@x.test>", u"Name <\"odd one\"@x.test>"},
      {"plain-unchanged", u"山田 太郎 <t@x.test>", u"山田 太郎 <t@x.test>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(tv::Utf16ToUtf8(PlainAddressListW(row.in)), tv::Utf16ToUtf8(row.out));
  }
}
