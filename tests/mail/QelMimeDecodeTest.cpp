// Decoding a mail into its part tree, main text and attachment files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CodecOracle.h"
#include "mail/QelMime.h"
#include "mail/QelMimeDecode.h"
#include "mail/QelMimeUtils.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"

namespace {

namespace fs = std::filesystem;

// Fixture names are appended directly, so the trailing slash has to stay; the same joined path is
// read here and sent to the Python oracle.
const std::string kFixtures = std::string(TARVO_SOURCE_DIR) + "/tests/fixtures/mail/decode/";

// Owns one scratch directory and removes it with its contents on destruction. Copying is deleted
// because two owners would remove the same tree. The tests declare it before the decoder that
// writes into it, so the decoder is destroyed first.
class TempDir {
public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and not a
    // literal.
    std::string pattern = testing::TempDir() + "decode-XXXXXX";
    Path = mkdtemp(pattern.data());
  }
  ~TempDir() { (void)tv::RemoveTree(Path); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path;
};

// A fixture that cannot be read becomes an empty mail, so it shows up as failed comparisons in the
// test, not as an error here.
AnsiString ReadFixture(const std::string& name) { return tv::ReadFileBytes(kFixtures + name).value_or(""); }

// Every regular file below dir, as paths relative to it (UTF-8), sorted.
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> out;
  // Only regular files are listed, so an empty directory adds nothing. The iteration order is
  // unspecified, which is why the result is sorted before tests compare it. A missing dir throws
  // and fails the test.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
// Searching the Shift_JIS bytes works because 0x2F cannot be the second byte of a double-byte
// character.
std::string BaseName(const AnsiString& path) { return tv::SjisToUtf8(path.substr(path.rfind('/') + 1)); }

std::string Lower(std::string s) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // bytes from 0x80 up become where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The tree as the oracle prints it: "multipart/mixed(text/plain,image/png)".
std::string Shape(const TQelMimePart* part) {
  // Also ends the recursion for a null child, which leaves an empty place between the commas.
  if (!part) return "";
  if (auto* multi = dynamic_cast<const TQelMultiPart*>(part)) {
    std::string s = "multipart/" + Lower(multi->SubType) + "(";
    for (std::size_t k = 0; k < multi->Children.Count(); ++k) s += (k ? "," : "") + Shape(multi->Children[k]);
    return s + ")";
  }
  // Text and HTML parts are recognised by their class; the remaining parts are named from their
  // raw header below.
  if (dynamic_cast<const TQelTextPart*>(part)) return "text/plain";
  if (dynamic_cast<const TQelHtmlPart*>(part)) return "text/html";
  std::string header = Lower(part->Header);
  const std::size_t p = header.find("content-type:");
  // A part without the field counts as text/plain, the MIME default.
  if (p == std::string::npos) return "text/plain";
  // 13 is the length of "content-type:". For "content-type: image/png; name=x" p is 0 and the
  // semicolon is at 23, so 10 characters, " image/png", are taken and then trimmed. With neither a
  // semicolon nor a CR the count is huge and substr stops at the end of the header.
  std::string value = header.substr(p + 13, header.find_first_of(";\r", p) - p - 13);
  value.erase(0, value.find_first_not_of(" \t"));
  return value.substr(0, value.find_last_not_of(" \t") + 1);
}

// Makes texts comparable across line-end styles: a CR goes only when an LF follows, and blanks and
// line ends at the very end are cut. "a\r\nb \r\n" becomes "a\nb"; a text of blanks only becomes
// empty, since npos + 1 is 0.
std::string Normalised(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out.substr(0, out.find_last_not_of(" \t\r\n") + 1);
}

// The common starting point: tests include or exclude single options afterwards, so call this
// first, as it replaces the whole set. AttachDir is only named here; the decoder creates it while
// saving.
void Configure(TQelMime& m, const std::string& root) {
  m.Option = TMimeOptions{TMimeOption::AttachDecode, TMimeOption::MultiPartDecode, TMimeOption::ZeroByteFile,
                          TMimeOption::TextPartUUEncodeScan, TMimeOption::MakeSubDir};
  m.AttachDir = root + "/Attach";
}

// Builds a mail with one text part and one Base64 attachment. The parameters follow "attachment;"
// directly, so callers begin them with a space. The default content is 10 bytes, the file size the
// tests look for, and the Message-ID <h@x> gives the directory ＜h@x＞.
AnsiString MailWithAttachment(const AnsiString& dispositionParams, const AnsiString& content = "0123456789") {
  return "From: a@example.jp\r\nSubject: s\r\nMessage-ID: <h@x>\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
         "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;" +
         dispositionParams + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(content) + "\r\n--b--\r\n";
}

}  // namespace

// Each fixture against Python's email package: tree shape, main text, and every attachment's bytes. Our
// names are a column of their own: the decoder names nameless parts after the Subject, keeps further text
// parts as "Plain%d.txt", cuts uuencoded files out of the main text and keeps equal names apart.
TEST(QelMimeDecode, CorpusMatchesPythonEmail) {
  struct TCase {
    const char* file;
    std::vector<const char*> names;  // ours, in list order
    TMimeCharSet charset;
  };
  const TCase cases[] = {
      {"mixed_alt_related.eml", {"会議の資料.html", "image001.png", "report.pdf"}, mcsISO_2022_JP},
      {"names_japanese.eml", {"請求書.bin", "報告.dat", "見積書_最終版.txt", "表計算.xls"}, mcsUS_ASCII},
      {"nested_rfc822.eml", {"inner note.eml"}, mcsUS_ASCII},
      {"uuencode.eml", {"data.bin"}, mcsUS_ASCII},
      {"html_only_utf8.eml", {"html.html"}, mcsUS_ASCII},
      {"no_closing.eml", {"tail.bin"}, mcsUS_ASCII},
      {"shared_prefix.eml", {"prefix.html", "after.bin"}, mcsUS_ASCII},
      {"no_boundary.eml", {}, mcsUnKnown},
      {"base64_odd_lines.eml", {"odd.bin"}, mcsUS_ASCII},
      {"no_content_type.eml", {}, mcsUnKnown},
      {"plain_parts.eml", {"Plain1.txt", "image001.png", "Plain2.txt", "image001 (2).png"}, mcsUS_ASCII},
      {"headerless_part.eml", {"x.bin"}, mcsUnKnown},
      {"boundary_2231.eml", {"s.bin"}, mcsUS_ASCII},
  };
  TempDir tmp;
  struct TOurs {
    std::string shape, text;
    std::vector<AnsiString> files;
  };
  // Works in two passes: all fixtures are decoded first and their results kept, then a single
  // Python run answers for all of them. The files must still exist at that point, which is why tmp
  // lives outside the loop.
  std::vector<TOurs> ours;
  std::string request;
  for (const TCase& c : cases) {
    TQelMime m;
    // Each fixture gets its own root, so a suffix such as " (2)" can only come from equal names
    // within one mail.
    Configure(m, tmp.Path + "/" + c.file);
    m.SetSource(ReadFixture(c.file));
    EXPECT_EQ(m.Decode(), c.charset) << c.file;
    TOurs o{Shape(m.GetRootPart()), Normalised(tv::Utf16ToUtf8(m.GetBodyText())), {}};
    for (const TAttachList::TItem& item : m.GetAttachments().Items) o.files.push_back(item.FileName);
    // One MAIL line per fixture, then a FILE line for each attachment we wrote, in list order. The
    // second pass relies on the replies keeping this order.
    request += "MAIL " + kFixtures + c.file + "\n";
    for (const AnsiString& f : o.files) request += "FILE " + tv::SjisToUtf8(f) + "\n";
    ours.push_back(o);
  }
  const std::vector<std::string> lines = codec_oracle::Lines(codec_oracle::Run(
      std::string(TARVO_PYTHON) + " " + TARVO_SOURCE_DIR + "/tests/mail/decode_oracle.py", request));
  std::size_t at = 0;
  // Takes the next reply line if it has the wanted kind and returns what follows the kind and its
  // space. On a mismatch the position stays put and a "<missing ...>" text comes back, so the
  // comparison fails and shows which line was absent.
  auto next = [&](const std::string& kind) -> std::string {
    if (at >= lines.size() || lines[at].compare(0, kind.size() + 1, kind + " ") != 0) return "<missing " + kind + ">";
    return lines[at++].substr(kind.size() + 1);
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.file);
    // Called only to step over the line that opens this fixture's replies.
    next("MAIL");
    EXPECT_EQ(ours[i].shape, next("SHAPE"));
    EXPECT_EQ(ours[i].text, codec_oracle::Unhex(next("TEXT")));
    std::vector<std::pair<std::string, std::string>> theirs;  // name (or "-"), sha256
    // The number of ATT lines is not known beforehand, so they are read until another kind
    // appears.
    while (at < lines.size() && lines[at].compare(0, 4, "ATT ") == 0) {
      const std::string rest = next("ATT");
      // The name is hex encoded or "-", so the first space separates it from the hash even when
      // the real name contains spaces.
      const std::string name = rest.substr(0, rest.find(' '));
      theirs.emplace_back(name == "-" ? name : codec_oracle::Unhex(name), rest.substr(rest.find(' ') + 1));
    }
    // These must stop the test: the loop below indexes all three lists by the same k, and later
    // fixtures would start from the wrong reply line.
    ASSERT_EQ(ours[i].files.size(), c.names.size());
    ASSERT_EQ(theirs.size(), c.names.size());
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(BaseName(ours[i].files[k]), c.names[k]);
      // Python's name is compared only where the mail gives one. A name such as "image001 (2).png"
      // is skipped too, because the suffix is added by our decoder and is not in the mail.
      if (theirs[k].first != "-" && std::string(c.names[k]).find(" (") == std::string::npos) {
        EXPECT_EQ(theirs[k].first, c.names[k]);
      }
      // Each OURS line is the hash of the file we wrote, so equality with the hash from the ATT
      // line means equal bytes.
      EXPECT_EQ(next("OURS"), theirs[k].second) << c.names[k];
    }
  }
}

// Delimiters are looked for by their dashes; dashes in the text, in the boundary and next to it must not
// hide one or make one up.
TEST(QelMimeDecode, DelimiterLines) {
  struct Row { const char* name; std::string text; std::string delimiter; std::size_t from; std::size_t at; };
  const std::size_t none = std::string::npos;
  // The result is the offset of the CR that starts the delimiter, not of its dashes. In the first
  // row the text takes 0 to 9, CRLF 10 and 11, "-" 12, CRLF 13 and 14, "--" 15 and 16, so the
  // match is at 17. In "longer-boundary-skipped" the line "--bb" is passed over, while "--b--" at
  // 8 counts because closing dashes may follow.
  const Row rows[] = {
      {"after-dashed-text", "a -- b---c\r\n-\r\n--\r\n--b\r\n", "\r\n--b", 0, 17},
      {"dashed-boundary", "x\r\n------=_P\r\n", "\r\n----=_P", 0, none},
      {"dashed-boundary-found", "x\r\n----=_P\r\n", "\r\n----=_P", 0, 1},
      {"longer-boundary-skipped", "\r\n--bb\r\n\r\n--b--", "\r\n--b", 0, 8},
      {"closing-at-end", "text\r\n--b", "\r\n--b", 0, 4},
      {"blank-after", "\r\n--b \r\n", "\r\n--b", 0, 0},
      {"from-past-the-first", "\r\n--b\r\n\r\n--b\r\n", "\r\n--b", 1, 7},
      {"cut-before-the-dashes", "\r\n-", "\r\n--b", 0, none},
      {"no-dash-in-delimiter", "a\r\nzz\r\n", "\r\nzz", 0, 1},
  };
  for (const Row& row : rows) EXPECT_EQ(FindDelimiter(row.text, row.delimiter, row.from), row.at) << row.name;
}

// Each row is a mail that consists of one image without a name, so the file is "s.jpeg" after the
// Subject and only the directory varies. The directory is checked through GetMessageAttachDir, on
// disk and through AttachSubDirNames.
TEST(QelMimeDecode, AttachmentDirectoryName) {
  struct TCase {
    const char* header;
    bool makeSubDir;
    const char* dir;  // below AttachDir, UTF-8
  };
  // In the third row the date half is (2024 - 1980) * 512 + 1 * 32 + 2 = 22562 and the time half 3
  // * 2048 + 4 * 32 + 5 / 2 = 6274; 22562 * 65536 + 6274 gives 1478629506. Characters unfit for a
  // file name turn into their full-width forms.
  const TCase cases[] = {
      {"Message-ID: <a.b@example.jp>\r\nDate: Tue, 02 Jan 2024 03:04:05 +0900\r\nFrom: A <a@x.jp>", true,
       "＜a.b@example.jp＞/"},
      {"Message-ID: <a.b@example.jp>", false, ""},
      // Without a Message-ID: the DOS date of the Date as read, then the bare From addresses.
      {"Date: Tue, 02 Jan 2024 03:04:05 +0000\r\nFrom: A <a@x.jp>, b@y.jp", true, "1478629506a@x.jp，b@y.jp/"},
      {"From: A <a@x.jp>", true, "0a@x.jp/"},
      {"Message-ID: ..\r\nFrom: a@x.jp", true, "．．/"},
  };
  // The Date is read as local time: fix the zone.
  const char* oldTz = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards oldTz
  // only tells whether TZ was set at all.
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed TZ, which not every local time function does by
  // itself.
  tzset();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir tmp;
    TQelMime m;
    Configure(m, tmp.Path);
    if (!c.makeSubDir) m.Option.Exclude(TMimeOption::MakeSubDir);
    // The clock must not matter: without a Date the name stays 0.
    tv::SetClockForTests([] { return std::int64_t{1700000000}; });
    m.Option.Include(TMimeOption::NoTimeToNow);
    m.SetSource(AnsiString(c.header) + "\r\nSubject: s\r\nContent-Type: image/jpeg\r\n\r\nxx");
    m.Decode();
    // The fixed clock is process-wide, so it is dropped before the checks and does not reach other
    // tests.
    tv::SetClockForTests(nullptr);
    const std::string expected = tv::SjisToUtf8(m.AttachDir) + "/" + c.dir + "s.jpeg";
    EXPECT_EQ(tv::SjisToUtf8(m.GetMessageAttachDir() + "s.jpeg"), expected);
    EXPECT_TRUE(fs::exists(expected));
    if (c.makeSubDir) {
      EXPECT_EQ(AttachSubDirNames(m).front() + "/", tv::Utf8ToSjis(c.dir));
    }
  }
  // An unset TZ and an empty one mean different things, so a variable that was absent is removed
  // again instead of being set to "".
  if (oldTz) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The mails carry no file name, so one is made from the Subject and the media subtype. Without a
// Subject, "Attach" and the Message-ID take its place.
TEST(QelMimeDecode, MadeNamesAndLongSubjects) {
  struct TCase {
    std::string subject;  // UTF-8
    const char* type;
    std::string expected;  // UTF-8 base name; empty: check the 255-byte cut
  };
  std::string longSubject;
  // 120 characters are 240 bytes in Shift_JIS but 360 in UTF-8, so a length check on the Shift_JIS
  // form alone would let the name through.
  for (int k = 0; k < 120; ++k) longSubject += "あ";
  const TCase cases[] = {
      {"報告", "image/png", "報告.png"},
      {"", "image/jpeg", "Attach＜m@x＞.jpeg"},
      {"a/b:c", "application/x-zip-compressed", "a／b：c.x-zip-compressed"},
      {longSubject, "image/jpeg", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir tmp;
    TQelMime m;
    Configure(m, tmp.Path);
    m.SetSource("Message-ID: <m@x>\r\nSubject: " + EncodeWords(mcsUTF_8, tv::Utf8ToUtf16(c.subject)) +
                "\r\nContent-Type: " + c.type + "\r\n\r\nxx");
    m.Decode();
    const std::vector<std::string> files = FilesBelow(tmp.Path + "/Attach/" + tv::SjisToUtf8(AttachSubDirNames(m).front()));
    ASSERT_EQ(files.size(), 1u);
    if (!c.expected.empty()) {
      EXPECT_EQ(files[0], c.expected);
    } else {
      // ".jpeg" takes 5 of the 255 bytes, which leaves room for 83 whole characters of 3 bytes,
      // 254 bytes in all. The last 8 bytes show that the cut neither splits a character nor loses
      // the extension.
      EXPECT_LE(files[0].size(), 255u);
      EXPECT_GT(files[0].size(), 240u);
      EXPECT_EQ(files[0].substr(files[0].size() - 8), "あ.jpeg");
    }
  }
}

// Hostile names: the decode completes and every file lies directly in the message's directory.
TEST(QelMimeDecode, HostileNamesStayInsideTheDirectory) {
  const std::string threeHundred(300, 'n');
  // The rows reach a slash or dots in several ways: plainly, percent-encoded, after 0x81, which
  // opens a double-byte character in Shift_JIS, and joined from two numbered pieces. The space
  // after \x7f also ends the hex escape, since the d behind it is a hex digit.
  const AnsiString cases[] = {
      " filename=\"../../x\"",
      " filename=\"..\"",
      " filename=\".\"",
      " filename*=utf-8''%2E%2E%2F%2E%2E%2Fup",
      " filename*=utf-8''a%00b.txt",
      " filename=\"c\x01\x1f\x7f d.txt\"",
      " filename=\"" + threeHundred + ".bin\"",
      " filename=\"\x81/../\x81/x\"",
      " filename*0*=utf-8''%2F%2E%2E; filename*1=\"/etc/passwd\"",
  };
  for (const AnsiString& params : cases) {
    SCOPED_TRACE(params);
    TempDir tmp;
    TQelMime m;
    // The attachment directory lies below the scratch root, so a file that climbs a few levels
    // still appears in FilesBelow(tmp.Path), but without the expected prefix.
    Configure(m, tmp.Path + "/in/Attach");
    m.SetSource(MailWithAttachment(params));
    m.Decode();
    const std::vector<std::string> files = FilesBelow(tmp.Path);
    ASSERT_EQ(files.size(), 1u);
    const std::string inside = "in/Attach/Attach/＜h@x＞/";
    ASSERT_EQ(files[0].compare(0, inside.size(), inside), 0) << files[0];
    const std::string name = files[0].substr(inside.size());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_LE(name.size(), 255u);
    EXPECT_NE(name, "..");
    // Without the cast the UTF-8 bytes of Japanese characters would be negative where char is
    // signed, and would count as control characters.
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }));
    EXPECT_EQ(fs::file_size(tmp.Path + "/" + files[0]), 10u);
  }
}

// AttachDecode x ZeroByteFile x CanSave: which files exist, with what size; a display decode never empties a
// file the receive-time decode wrote.
TEST(QelMimeDecode, OptionMatrix) {
  struct TCase {
    bool attachDecode, zeroByte, canSave;
    int size;  // -1: no file
  };
  // A refusal through canSave wins over both options. If saving is allowed, AttachDecode writes
  // the 10 bytes; without it ZeroByteFile leaves an empty file, and with neither there is no file.
  const TCase cases[] = {
      {true, true, true, 10}, {true, false, true, 10}, {false, true, true, 0},    {false, false, true, -1},
      {true, true, false, -1}, {false, true, false, -1}, {false, false, false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.attachDecode) + std::to_string(c.zeroByte) + std::to_string(c.canSave));
    TempDir tmp;
    TQelMime m;
    Configure(m, tmp.Path);
    if (!c.attachDecode) m.Option.Exclude(TMimeOption::AttachDecode);
    if (!c.zeroByte) m.Option.Exclude(TMimeOption::ZeroByteFile);
    // The last parameter is a reference: the handler answers by assigning to it.
    m.OnAttachDecoding = [&](TQelMime*, TContentType, const AnsiString&, AnsiString&, bool& canSave) {
      canSave = c.canSave;
    };
    m.SetSource(MailWithAttachment(" filename=a.bin"));
    m.Decode();
    const std::string path = tmp.Path + "/Attach/＜h@x＞/a.bin";
    EXPECT_EQ(fs::exists(path) ? static_cast<int>(fs::file_size(path)) : -1, c.size);
  }
  TempDir tmp;
  TQelMime m;
  Configure(m, tmp.Path);
  m.SetSource(MailWithAttachment(" filename=a.bin"));
  m.Decode();
  m.Option.Exclude(TMimeOption::AttachDecode);  // the main window's display decode
  // Decodes the same source again. ZeroByteFile is still on and would create an empty file here,
  // as in the third row, so the existing 10 bytes must be left alone.
  m.Decode();
  EXPECT_EQ(fs::file_size(tmp.Path + "/Attach/＜h@x＞/a.bin"), 10u);

  // Nor does it add text files: further text parts are numbered within the decode, so every display names
  // the files the receive-time decode wrote.
  m.SetSource(ReadFixture("plain_parts.eml"));
  m.Option.Include(TMimeOption::AttachDecode);
  m.Decode();
  const std::string dir = tmp.Path + "/Attach/＜parts.11@example.jp＞";
  const std::vector<std::string> received = FilesBelow(dir);
  m.Option.Exclude(TMimeOption::AttachDecode);
  m.Decode();
  // Displayed twice, because a counter that ran on between decodes would add files such as
  // "Plain3.txt".
  m.Decode();
  EXPECT_EQ(FilesBelow(dir), received);
  EXPECT_EQ(fs::file_size(dir + "/Plain2.txt"), 11u);
}

TEST(QelMimeDecode, FailuresAreReportedAndTheDecodeGoesOn) {
  TempDir tmp;
  std::vector<std::string> reports;
  // Collects only the message. It refers to the vector outside the blocks, so the second block has
  // to clear it first.
  auto hook = [&](TQelMime*, const AnsiString& message, const AnsiString&) { reports.push_back(message); };
  {
    // The directory cannot be made (a file stands in the way): one report, the text is still decoded.
    ASSERT_TRUE(tv::WriteFileBytes(tmp.Path + "/blocker", "x"));
    TQelMime m;
    // Without MakeSubDir the files would go straight into AttachDir. The fixture has four of them,
    // yet the failed directory is to be reported once.
    m.Option = TMimeOptions{TMimeOption::AttachDecode, TMimeOption::MultiPartDecode};
    m.AttachDir = tmp.Path + "/blocker/Attach";
    m.OnAttachError = hook;
    m.SetSource(ReadFixture("plain_parts.eml"));
    m.Decode();
    EXPECT_EQ(reports, std::vector<std::string>{tv::Sjis(u8"添付ファイルの保存先ディレクトリが作成できません。")});
    EXPECT_EQ(m.GetBodyText(), u"Main text.");
  }
  {
    // One file cannot be written (a directory has its name): reported, the next attachment is written.
    reports.clear();
    TQelMime m;
    Configure(m, tmp.Path);
    m.OnAttachError = hook;
    // Creates the message's directory as well, with a directory in the place of the first image.
    // The second image still gets " (2)" although the first was never written.
    ASSERT_TRUE(tv::ForceDirectories(tmp.Path + "/Attach/" + tv::Sjis(u8"＜parts.11@example.jp＞/image001.png")));
    m.SetSource(ReadFixture("plain_parts.eml"));
    m.Decode();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(fs::exists(tmp.Path + "/Attach/＜parts.11@example.jp＞/image001 (2).png"));
  }
}

TEST(QelMimeDecode, ContentIdsBecomePathsInSavedHtml) {
  TempDir tmp;
  TQelMime m;
  Configure(m, tmp.Path);
  m.Option.Include(TMimeOption::CidReplace);
  m.SetSource(ReadFixture("mixed_alt_related.eml"));
  m.Decode();
  const std::string dir = tmp.Path + "/Attach/＜mar.1@example.jp＞/";
  // The tv file functions get Shift_JIS paths, while the std::filesystem checks use UTF-8, hence
  // the conversion.
  const AnsiString html = tv::ReadFileBytes(tv::Utf8ToSjis(dir + "会議の資料.html")).value_or("");
  EXPECT_EQ(html.find("cid:"), AnsiString::npos);
  // The reference must hold the full path of the saved image, in Shift_JIS bytes like the name on
  // our side.
  EXPECT_NE(html.find("src=\"" + tv::Utf8ToSjis(dir) + "image001.png\""), AnsiString::npos) << html;
}

TEST(QelMimeDecode, EventsBodyDotAndSingleText) {
  TempDir tmp;
  TQelMime m;
  Configure(m, tmp.Path);
  std::vector<std::string> events;
  m.OnBeginDecode = [&](TQelMime*) { events.push_back("begin"); };
  m.OnEndDecode = [&](TQelMime*) { events.push_back("end"); };
  m.OnHeaderFieldDecodedW = [&](TQelMime*, const AnsiString& name, const WideString&, TMimeCharSet) {
    events.push_back(name);
  };
  // Nine characters are enough to tell the parts apart and leave out the child list: "multipart"
  // and "text/plai".
  m.OnMimePartDecoded = [&](TQelMime*, TQelMimePart* part) { events.push_back(Shape(part).substr(0, 9)); };
  m.SetSource("Subject: =?UTF-8?B?5pel5pys?=\r\nTo: t@x\r\nContent-Type: multipart/mixed; boundary=q\r\n\r\n"
              "--q\r\n\r\nline\r\n--q--\r\n.\r\n");
  m.Decode();
  // Header events come first, with names in lower case including the colon, and a multipart is
  // reported before its child. The child has no header of its own and so counts as text/plain.
  EXPECT_EQ(events, (std::vector<std::string>{"begin", "subject:", "to:", "multipart", "text/plai", "end"}));
  EXPECT_EQ(m.GetSubject(), u"日本");

  // Without MultiPartDecode the body is one text; a trailing CRLF "." CRLF goes.
  m.Option.Exclude(TMimeOption::MultiPartDecode);
  // The text is ISO-2022-JP without a declared charset: the escape sequences switch to JIS and
  // back, and the two bytes between them, 0x24 0x22, are "あ".
  m.SetSource("Subject: x\r\n\r\n\x1b$B$\"\x1b(B\r\n.\r\n");
  m.Decode();
  EXPECT_EQ(m.GetBodyText(), u"あ");
}

// Deeply nested multiparts: the decode stops nesting at 64 levels and keeps the rest as an attachment.
TEST(QelMimeDecode, NestingIsCapped) {
  AnsiString body = "--b0\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n--b0--";
  // Builds from the inside out: each pass wraps the body in one more multipart, so b0 is innermost
  // and b500, named in the mail header below, outermost. Many boundaries are prefixes of others,
  // as b5 is of b50, so delimiters must match as a whole.
  for (int k = 0; k < 500; ++k) {
    body = "--b" + std::to_string(k + 1) + "\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(k) +
           "\r\n\r\n" + body + "\r\n--b" + std::to_string(k + 1) + "--";
  }
  TempDir tmp;
  TQelMime m;
  Configure(m, tmp.Path);
  m.SetSource("Subject: deep\r\nContent-Type: multipart/mixed; boundary=b500\r\n\r\n" + body + "\r\n");
  m.Decode();
  int depth = 0;
  // Follows the first child down and counts multiparts. The cast gives null for a leaf and for the
  // null set after an empty multipart, and either ends the loop.
  for (TQelMimePart* p = m.GetRootPart(); auto* multi = dynamic_cast<TQelMultiPart*>(p); ++depth)
    p = multi->Children.Count() ? multi->Children[0] : nullptr;
  EXPECT_EQ(depth, 64);
  EXPECT_EQ(m.GetAttachments().Count(), 1);
}

TEST(QelMimeDecode, AttachListKeepsTheTreeInStep) {
  TempDir tmp;
  TQelMime m;
  Configure(m, tmp.Path);
  m.SetSource(ReadFixture("plain_parts.eml"));
  m.Decode();
  auto names = [&] {
    std::vector<std::string> out;
    for (const TAttachList::TItem& item : m.GetAttachments().Items) out.push_back(BaseName(item.FileName));
    return out;
  };
  auto parts = [&] {
    int n = 0;
    // The comma expression counts the part and then returns false, so the walk goes on through the
    // whole tree.
    WalkParts(m.GetRootPart(), [&](TQelMimePart*) { return ++n, false; });
    return n;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"Plain1.txt", "image001.png", "Plain2.txt", "image001 (2).png"}));
  // The root, the main text and the four listed parts make six.
  ASSERT_EQ(parts(), 6);
  TAttachList& list = m.GetAttachments();
  list.Delete(0);  // a decoded text part stays
  EXPECT_EQ(parts(), 6);
  // Index 0 is now the image, as the first Delete took only the list entry of "Plain1.txt". That
  // name is back in the next check because its part never left the tree.
  list.Delete(0);  // an attachment goes with its part
  EXPECT_EQ(parts(), 5);
  EXPECT_EQ(names(), (std::vector<std::string>{"Plain1.txt", "Plain2.txt", "image001 (2).png"}));
  // The /tmp paths from here on are only names; the test creates no such files.
  m.GetAttachments().Put(2, "/tmp/renamed.png");
  EXPECT_EQ(names(), (std::vector<std::string>{"Plain1.txt", "Plain2.txt", "renamed.png"}));
  m.GetAttachments().Add("/tmp/new.txt");
  EXPECT_EQ(parts(), 6);
  EXPECT_EQ(names().back(), "new.txt");
  m.GetAttachments().Clear();  // only the decoded parts remain
  EXPECT_EQ(names(), (std::vector<std::string>{"Plain1.txt", "Plain2.txt"}));
  // Replaces the attachments but not the decoded text parts: four parts were left after Clear, and
  // the two new ones make six.
  m.GetAttachments().Assign({"/tmp/a.bin", "/tmp/b.bin"});
  EXPECT_EQ(names(), (std::vector<std::string>{"Plain1.txt", "Plain2.txt", "a.bin", "b.bin"}));
  EXPECT_EQ(parts(), 6);
  EXPECT_EQ(m.GetBodyText(), u"Main text.");

  // A single-part message whose root is the attachment: deleting it frees the tree.
  TQelMime single;
  Configure(single, tmp.Path);
  single.SetSource("Message-ID: <one@x>\r\nContent-Type: image/png; name=p.png\r\n\r\nxx");
  single.Decode();
  ASSERT_EQ(single.GetAttachments().Count(), 1);
  // There is no parent to remove the part from, so the root pointer itself has to become null.
  single.GetAttachments().Delete(0);
  EXPECT_EQ(single.GetRootPart(), nullptr);
}
