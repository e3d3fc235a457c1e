// Address-book pages: the reading rule, the writer, page names, listing, adding, deleting and appending, with
// Python's cp932 codec as the outside reader of what the store writes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "compose/AddressBook.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TempDir.h"

namespace {

// Tests address-book pages from single lines up to files in an account directory. Parsing and
// formatting are checked on plain strings first; the fixture then gives the page store a directory
// of its own and compares files byte by byte. Python encodes and decodes CP932 independently, so a
// mistake shared by the reader and the writer would still be noticed. Many samples use characters
// such as ソ, whose second CP932 byte is 0x5C, the code of a backslash, because code that looks at
// single bytes would break them.
AnsiString S(const char8_t* utf8) { return tv::Sjis(utf8); }

// Builds an entry in the field order of a stored line; what is left out is empty, and the mark is
// 0.
TAddressEntry E(AnsiString name, AnsiString address, AnsiString notes = {}, AnsiString url = {},
                AnsiString title = {}, int mark = 0) {
  return {std::move(name), std::move(address), std::move(notes), std::move(url), std::move(title), mark};
}

TEST(AddressPageRead, ReadingRule) {
  struct Row {
    const char* Name;
    AnsiString Line;
    TAddressEntry Expected;
  };
  // Fields missing at the end are read as empty. Only the first character of the mark counts, and
  // only if it is a digit: "35" gives 3, while "x" and "-1" give 0.
  const Row rows[] = {
      {"six-fields", "n\ta@x\tno\thttp://u\tt\t3", E("n", "a@x", "no", "http://u", "t", 3)},
      {"three-fields-of-add-sender", "n\ta@x\tno", E("n", "a@x", "no")},
      {"empty-line", "", E("", "")},
      {"mark-two-digits", "n\ta\t\t\t\t35", E("n", "a", "", "", "", 3)},
      {"mark-letter", "n\ta\t\t\t\tx", E("n", "a")},
      {"mark-negative", "n\ta\t\t\t\t-1", E("n", "a")},
      {"mark-none", "n\ta\t\t\t\t", E("n", "a")},
      {"more-than-six-fields", "n\ta\tb\tc\td\t4\tz\tq", E("n", "a", "b", "c", "d", 4)},
      // The TABs are taken out of what stands after the fifth: an empty sixth field lets the seventh speak.
      {"empty-sixth-field", "n\ta\tb\tc\td\t\t5", E("n", "a", "b", "c", "d", 5)},
      {"trail-bytes", S(u8"ソ\tゼ@x\tゾ"), E(S(u8"ソ"), S(u8"ゼ@x"), S(u8"ゾ"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ParseAddressLine(row.Line), row.Expected);
  }
}

TEST(AddressPageRead, LineEnds) {
  const std::vector<TAddressEntry> two = {E("a", "a@x"), E("b", "b@x")};
  // CR LF, LF and a lone CR each end one entry. A last line without an end still counts, and a
  // final line end does not open another entry.
  for (const char* bytes : {"a\ta@x\r\nb\tb@x\r\n", "a\ta@x\nb\tb@x\n", "a\ta@x\rb\tb@x\r", "a\ta@x\r\nb\tb@x"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(ParseAddressPage(bytes), two);
  }
  // A page of no bytes has no entries, although an empty line parsed by itself gives one empty
  // entry.
  EXPECT_TRUE(ParseAddressPage("").empty());
  EXPECT_EQ(ParseAddressPage("a\ta@x\r\n\r\n").size(), 2u);  // the empty line is an entry
}

TEST(AddressPageWrite, SeparatorsInsideFieldsBecomeBlanks) {
  // Each TAB, CR or LF within a field turns into one blank, so the CR LF after "a@x" leaves two.
  // Kept as they are, they would split the entry into other fields or lines when read back.
  EXPECT_EQ(FormatAddressLine(E("Ya\tmada", "a@x\r\n", "n\ro", "u\n", "t", 2)), "Ya mada\ta@x  \tn o\tu \tt\t2");
  // A negative mark is written as 0, so the sixth field stays a single digit.
  EXPECT_EQ(FormatAddressLine(E("n", "a", "", "", "", -1)), "n\ta\t\t\t\t0");
  EXPECT_EQ(FormatAddressPage({E("a", "b"), E("c", "d")}), "a\tb\t\t\t\t0\r\nc\td\t\t\t\t0\r\n");
}

// The account lies one level below the temporary directory, so a page name that climbed out with
// "../" would still land where Snapshot looks.
class AddressPages : public ::testing::Test {
protected:
  tvtest::TempDir Dir;
  AnsiString Account() const { return Dir.Path() + "/user"; }
  void SetUp() override { ASSERT_TRUE(tv::ForceDirectories(Account())); }
  // Every file under the data root, with its bytes.
  std::vector<std::pair<AnsiString, AnsiString>> Snapshot() const {
    std::vector<std::pair<AnsiString, AnsiString>> files;
    // Directories still to be visited wait in this list, and the loop ends when it is empty. A
    // file that cannot be read is entered with "?" rather than dropped.
    std::vector<AnsiString> dirs = {Dir.Path()};
    while (!dirs.empty()) {
      const AnsiString d = dirs.back();
      dirs.pop_back();
      for (const AnsiString& n : tv::ListDirectory(d, tv::ListKind::Directories)) dirs.push_back(d + "/" + n);
      for (const AnsiString& n : tv::ListDirectory(d, tv::ListKind::Files))
        files.emplace_back(d + "/" + n, tv::ReadFileBytes(d + "/" + n).value_or("?"));
    }
    return files;
  }
};

TEST_F(AddressPages, WrittenPageReadsBackByteEqualAndPythonAgrees) {
  const TAddressBookPages pages(Account());
  const std::vector<TAddressEntry> entries = {
      E(S(u8"ソニー"), "so@x.jp", S(u8"ゼミ"), "http://x.jp/?a=1", S(u8"様"), 5),
      E(S(u8"ゾウ"), S(u8"ゾ@x.jp"), "", "", S(u8"さん"), 0), E("", "")};
  // Write creates the page file if there is none, whereas Append below refuses a page that does
  // not exist.
  ASSERT_TRUE(pages.Write(S(u8"友人"), entries));
  EXPECT_EQ(pages.Read(S(u8"友人")), entries);
  const AnsiString bytes = *tv::ReadFileBytes(Account() + "/" + S(u8"友人") + ".abk");
  // Splitting at CR LF leaves an empty piece after the last line end, which [:-1] drops. The
  // wholly empty third entry must still come out as a line, "|||||0".
  const std::string oracle = tvtest::RunPython(
      "import sys\n"
      "for line in sys.stdin.buffer.read().decode('cp932').split('\\r\\n')[:-1]:\n"
      "    print('|'.join(line.split('\\t')))\n",
      bytes);
  EXPECT_EQ(oracle, tv::SjisToUtf8(S(u8"ソニー|so@x.jp|ゼミ|http://x.jp/?a=1|様|5\nゾウ|ゾ@x.jp|||さん|0\n|||||0\n")));
}

TEST_F(AddressPages, PythonWrittenPageReads) {
  // The first line has three fields, the second all six. 表 and 能 also end in the byte 0x5C, here
  // right before a TAB.
  const std::string script =
      "import sys\n"
      "sys.stdout.buffer.write('ソ\\tゼ@x\\tゾ\\r\\n表\\tb@x\\t\\t\\t能\\t4\\r\\n'.encode('cp932'))\n";
  ASSERT_TRUE(tv::WriteFileBytes(Account() + "/p.abk", tvtest::RunPython(script)));
  EXPECT_EQ(TAddressBookPages(Account()).Read("p"),
            (std::vector<TAddressEntry>{E(S(u8"ソ"), S(u8"ゼ@x"), S(u8"ゾ")), E(S(u8"表"), "b@x", "", "", S(u8"能"), 4)}));
}

TEST_F(AddressPages, ListingAndNames) {
  // Only two of these are pages: the extension matches in either case, but "a.abk.bak" ends
  // differently, ".abk" leaves no name, and the directory made below is not a file.
  for (const char* f : {"b.abk", "A.ABK", "a.abk.bak", "c.txt", ".abk"}) ASSERT_TRUE(tv::WriteFileBytes(Account() + "/" + f, ""));
  ASSERT_TRUE(tv::ForceDirectories(Account() + "/dir.abk"));
  const TAddressBookPages pages(Account());
  EXPECT_EQ(pages.List(), (std::vector<AnsiString>{"A", "b"}));
  // The path keeps the extension as it stands on disk; a path built with ".abk" would miss this
  // file where case matters.
  EXPECT_EQ(pages.PathOf("A"), Account() + "/A.ABK");
  EXPECT_EQ(*pages.FindNoCase("a"), "A");

  struct Row {
    const char* Name;
    AnsiString Page;
    bool Valid;
  };
  // The separator checks go by whole characters: the 0x5C inside ソ is allowed, a real backslash
  // after it is not. A lead byte without a valid trail byte is refused, so it cannot hide the
  // slash that follows. With ".abk", 251 bytes make 255, the usual limit for a file name, and 252
  // are one too many.
  const Row rows[] = {
      {"plain", "friends", true},
      {"kana-with-trail-5c", S(u8"ソフト"), true},
      {"parent", "../x", false},
      {"subdirectory", "a/b", false},
      {"backslash-after-kana", S(u8"ソ") + "\\x", false},
      {"lead-byte-then-slash", "\x83/x", false},
      {"lead-byte-then-slash-dotdot", "\x81/..", false},
      {"lead-byte-at-end", "a\x83", false},
      {"lead-byte-then-control", "\x83\x1F", false},
      {"empty", "", false},
      {"dot", ".", false},
      {"dot-dot", "..", false},
      {"control", "a\tb", false},
      {"251-bytes", AnsiString(251, 'n'), true},
      {"300-bytes", AnsiString(300, 'n'), false},
      // 84 kana are 252 UTF-8 bytes, though only 168 CP932 bytes.
      {"252-utf8-bytes", [] { AnsiString s; for (int i = 0; i < 84; ++i) s += S(u8"あ"); return s; }(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(IsValidPageName(row.Page), row.Valid);
  }
}

TEST_F(AddressPages, RefusedNamesWriteNothingAnywhere) {
  const TAddressBookPages pages(Account());
  const auto before = Snapshot();
  for (const AnsiString& name : {AnsiString("../x"), AnsiString("a/b"), S(u8"ソ") + "\\x", AnsiString(),
                                 AnsiString(".."), AnsiString(300, 'n')}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pages.Add(name), TAddressBookPages::TAddResult::arBadName);
    EXPECT_FALSE(pages.Write(name, {E("a", "b")}));
    // Append has no result of its own for a bad name and reports the page as missing.
    EXPECT_EQ(pages.Append(name, E("a", "b")), TAddressBookPages::TAppendResult::apMissing);
  }
  // The comparison covers the parent directory as well, where "../x" would have ended up.
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(AddressPages, AddDeleteAndAnExistingNameInOtherCase) {
  const TAddressBookPages pages(Account());
  ASSERT_EQ(pages.Add("Work"), TAddressBookPages::TAddResult::arAdded);
  // An absent file would give an empty optional, which is not equal to "", so this also proves
  // that the file exists.
  EXPECT_EQ(tv::ReadFileBytes(Account() + "/Work.abk"), "");
  ASSERT_TRUE(pages.Write("Work", {E("a", "a@x")}));
  AnsiString existing;
  // Names differing only in case count as the same page. The caller gets the spelling on disk, and
  // the entry written above has to survive the attempt.
  EXPECT_EQ(pages.Add("WORK", &existing), TAddressBookPages::TAddResult::arExists);
  EXPECT_EQ(existing, "Work");
  EXPECT_EQ(pages.Read("Work")->size(), 1u);
  EXPECT_EQ(pages.List(), std::vector<AnsiString>{"Work"});
  EXPECT_TRUE(pages.Delete("Work"));
  EXPECT_FALSE(tv::PathExists(Account() + "/Work.abk"));
  EXPECT_FALSE(pages.Delete("Work"));
}

TEST_F(AddressPages, AppendKeepsTheLastEntryWhole) {
  const TAddressBookPages pages(Account());
  struct Row {
    const char* Name;
    AnsiString Before;
    AnsiString After;
  };
  // A line end is put in front only where the last line has none; otherwise the new entry would
  // run on into "a@x". A final LF is enough and stays as it is, even though the new line ends in
  // CR LF.
  const Row rows[] = {
      {"no-final-line-end", "a\ta@x", "a\ta@x\r\nn\tn@x\tno\t\t\t0\r\n"},
      {"final-cr-lf", "a\ta@x\r\n", "a\ta@x\r\nn\tn@x\tno\t\t\t0\r\n"},
      {"final-lf", "a\ta@x\n", "a\ta@x\nn\tn@x\tno\t\t\t0\r\n"},
      {"empty-page", "", "n\tn@x\tno\t\t\t0\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    ASSERT_TRUE(tv::WriteFileBytes(Account() + "/p.abk", row.Before));
    EXPECT_EQ(pages.Append("p", E("n", "n@x", "no")), TAddressBookPages::TAppendResult::apAppended);
    EXPECT_EQ(tv::ReadFileBytes(Account() + "/p.abk"), row.After);
  }
  // A display name holding a TAB stays one entry of six fields.
  ASSERT_TRUE(tv::WriteFileBytes(Account() + "/p.abk", ""));
  ASSERT_EQ(pages.Append("p", E("Ya\tmada", "y@x")), TAddressBookPages::TAppendResult::apAppended);
  // With the TAB kept, "mada" would have been read as the address.
  EXPECT_EQ(pages.Read("p"), std::vector<TAddressEntry>{E("Ya mada", "y@x")});
  EXPECT_EQ(pages.Append("gone", E("n", "n@x")), TAddressBookPages::TAppendResult::apMissing);
  EXPECT_FALSE(tv::PathExists(Account() + "/gone.abk"));
}

}  // namespace
