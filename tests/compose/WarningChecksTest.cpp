/*
 * Checks the warnings raised before a composed mail is stored. A test writes switches into
 * tarvo.ini, fills fields of the model, stores into the drafts folder through the fixture, and
 * compares the lines handed to the warning dialog with the expected ones. The ini file has to be
 * written before the store for its switches to count, and the rows of a table share one model.
 * Where a store would refuse the input or cost too much, a TWarningChecks object is run on the
 * model directly.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "compose/WarningChecks.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "tests/compose/ComposeFixture.h"

using namespace compose_test;

namespace {

std::string U(const AnsiString& cp932) { return tv::SjisToUtf8(cp932); }

// Starts from a mail that has a receiver, a subject, a body and a signature, so a test disturbs
// just the part it is about.
class WarningChecksTest : public ComposeStoreFixture {
protected:
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    Model = Open("/N", TFolderKind::fkInbox, "");
    Model->ToText = u"to@example.jp";
    Model->SubjectText = u"subject";
    Model->SignatureLines = "sig\r\n";
    Editor.Text = "body\r\n";
  }
  // Erases the whole section first, so a key that is not in the list ends up missing rather than
  // keeping the value of an earlier row.
  void Switches(const std::vector<std::pair<const char*, const char*>>& values) {
    tv::IniFile ini(Root + "/tarvo.ini");
    ini.EraseSection("Warning");
    for (const auto& [key, value] : values) ini.WriteString("Warning", key, value);
    ini.Save();
  }
  void On(std::initializer_list<const char*> keys) {
    std::vector<std::pair<const char*, const char*>> values;
    for (const char* k : keys) values.emplace_back(k, "1");
    Switches(values);
  }
  // Stores into the drafts folder; returns the lines the dialog was shown (none: not shown).
  std::vector<std::string> Store(bool proceed = true) {
    // With proceed false, a shown dialog makes the save throw EAbort and the collected lines do
    // not reach the caller. The handler refers to locals of this call, so a later store needs a
    // new call of Store.
    std::vector<std::string> shown;
    Model->OnWarningDialog = [&](const std::vector<AnsiString>& lines) {
      for (const AnsiString& l : lines) shown.push_back(U(l));
      return proceed;
    };
    Model->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    return shown;
  }
  void SparseFile(const AnsiString& path, std::int64_t size) {
    // ftruncate sets the length without writing data, so on a file system with sparse files even 4
    // GiB take almost no space. A failed ASSERT leaves this method but not the test that called
    // it.
    const int fd = ::open(tv::ToSystemPath(path).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
  }
  std::unique_ptr<TComposeModel> Model;
};

TEST_F(WarningChecksTest, EveryFixedLineInRunOrderByteForByte) {
  Switches({});
  // Switches would erase the keys set so far, so the loop adds them one by one until all of
  // WarningSwitchKeys are on.
  for (const char* key : WarningSwitchKeys()) {
    tv::IniFile ini(Root + "/tarvo.ini");
    ini.WriteString("Warning", key, "1");
    ini.Save();
  }
  SetAccount("SMTPAUTH", "True");
  SetAccount("PopBeforeSmtp", "1");
  Model->ToText.clear();
  Model->CcText = u"cc@example.jp";
  Model->BccText = u"bcc@example.jp";
  Model->SubjectText.clear();
  Model->ReplyTo = "r@example.jp";
  Model->SignatureLines.clear();
  Model->XHeaderLines = {"X-A: 1"};
  Model->Mode = "/R";
  Model->OrgMessageId = "<id@example.jp>";
  const AnsiString file = Root + "/a.txt";
  ASSERT_TRUE(tv::WriteFileBytes(file, "x"));
  Model->AttachFiles = {file};
  Editor.Text.clear();
  EXPECT_EQ(Store(), (std::vector<std::string>{
                         "[警告01] Toアドレス(送信先)が指定されていません",
                         "[警告02] 件名がありません",
                         "[警告03] 本文がありません",
                         "[警告04] Reply-Toフィールドが設定されています",
                         "[警告05] SMTP認証を試みます",
                         "[警告06] Pop Before Smtp 認証を試みます",
                         "[注意01] Ccアドレス(送信先)が指定されています",
                         "[注意02] Bccアドレス(送信先)が指定されいます",
                         "[注意03] ファイルが添付されています",
                         "[注意05] In-Reply-Toフィールドが設定されています",
                         "[注意06] 拡張ヘッダフィールドが設定されています",
                         "[注意07] 署名がありません",
                     }));
}

TEST_F(WarningChecksTest, SwitchValues) {
  struct Row {
    const char* Value;  // nullptr: missing
    bool On;
  };
  // A number other than zero turns the switch on ("2" does), while "0", a missing key and text
  // that is no number leave it off. "Send" is on in every row and adds nothing when a draft is
  // stored, so the one line of an "on" row is the Cc line.
  const Row rows[] = {{"1", true}, {"0", false}, {nullptr, false}, {"abc", false}, {"2", true}};
  Model->CcText = u"cc@example.jp";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Value ? row.Value : "missing");
    if (row.Value)
      Switches({{"CC", row.Value}, {"Send", "1"}});
    else
      Switches({{"Send", "1"}});
    EXPECT_EQ(Store().size(), row.On ? 1u : 0u);
  }
  // All off: no dialog, the mail is stored.
  Switches({});
  Model->CcText.clear();
  EXPECT_TRUE(Store().empty());
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + Model->MailName + ".txt"));
}

TEST_F(WarningChecksTest, AccountValueThatIsNoBooleanStopsTheStoreNamingTheKey) {
  On({"BeforeSmtp"});
  SetAccount("PopBeforeSmtp", "x");
  // EAbort ends a store silently, as a refused dialog does, so it fails the test just like a store
  // that goes through. What passes is an Exception whose message names the key.
  try {
    Store();
    ADD_FAILURE() << "no error";
  } catch (const EAbort&) {
    ADD_FAILURE() << "silent";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("PopBeforeSmtp"), std::string::npos);
  }
  EXPECT_TRUE(tv::ListDirectory(Folder(TFolderKind::fkDraft), tv::ListKind::Files).empty());
}

// The draft stored first gives bytes to compare with. The refused second store must leave that
// file as it was, drop the mail built in FM, and keep what was typed into editor and subject.
TEST_F(WarningChecksTest, StopLeavesNothingWrittenAndFieldsKept) {
  On({"Signature"});
  Model->SignatureLines.clear();
  Model->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);  // no dialog handler: goes on
  const AnsiString draft = Folder(TFolderKind::fkDraft) + "/" + Model->MailName + ".txt";
  const std::string before = tv::ReadFileBytes(draft).value_or("");
  Editor.Text = "changed\r\n";
  EXPECT_THROW(Store(false), EAbort);
  EXPECT_EQ(tv::ReadFileBytes(draft).value_or(""), before);
  EXPECT_TRUE(Model->FM.GetSource().empty());
  EXPECT_EQ(Editor.Text, "changed\r\n");
  EXPECT_EQ(Model->SubjectText, u"subject");
}

TEST_F(WarningChecksTest, Boundaries) {
  // Python's cp932 codec agrees that 500 double-byte characters are 1000 bytes.
  const AnsiString wide500 = [] {
    AnsiString s;
    for (int i = 0; i < 500; ++i) s += tv::Sjis(u8"あ");
    return s;
  }();
  EXPECT_EQ(RunPython("import sys; print(len(('あ' * 500).encode('cp932')))"), "1000\n");

  // Limits are tested from both sides: 100 recipients pass and 101 warn, a line of 999 bytes
  // passes and one of 1000 warns, 307199 attached bytes pass and 307200 (300 * 1024) warn.
  struct Row {
    const char* Name;
    const char* Switch;
    std::function<void()> Setup;
    std::vector<std::string> Want;
  };
  auto recipients = [this](int n) {
    WideString to;
    for (int i = 0; i < n; ++i) to += (i ? u"," : u"") + tv::ToWide(932, "r" + std::to_string(i) + "@example.jp");
    Model->ToText = to;
  };
  // Empties the list before filling it, so a row can add a further path afterwards, as the
  // unreadable one does.
  auto attach = [this](std::vector<std::int64_t> sizes) {
    Model->AttachFiles.clear();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const AnsiString path = Root + "/f" + std::to_string(i);
      SparseFile(path, sizes[i]);
      Model->AttachFiles.push_back(path);
    }
  };
  const std::string line13 = "[警告13] 1000byte を超えている行があります Line: ";
  const std::string line10 = "[警告10] 添付ファイルの合計サイズが 300 KB 以上です";
  // CR LF is one line break, and so is a lone CR or LF: after "a", CR LF, "b", CR the long line is
  // the third. The 4 GiB row has 2^32 + 100 bytes, which would shrink to 100 in 32 bits and pass
  // unnoticed.
  const Row rows[] = {
      {"100-recipients", "RcptList", [&] { recipients(100); }, {}},
      {"101-recipients", "RcptList", [&] { recipients(101); }, {"[警告12] 送信先の合計が 100 件を超えています"}},
      {"line-999", "LineLength", [&] { Editor.Text = AnsiString(999, 'a'); }, {}},
      {"line-1000-third-after-cr-lf-and-cr", "LineLength",
       [&] { Editor.Text = "a\r\nb\r" + AnsiString(1000, 'c') + "\nd"; }, {line13 + "3"}},
      {"500-double-byte-after-lf", "LineLength", [&] { Editor.Text = "x\n" + wide500; }, {line13 + "2"}},
      {"signature-line-counts", "LineLength",
       [&] {
         Editor.Text = "x";
         Model->SignatureLines = AnsiString(1000, 's') + "\r\n";
       },
       {line13 + "2"}},
      {"attach-307199", "AttachTotal", [&] { attach({300000, 7199}); }, {}},
      {"attach-307200", "AttachTotal", [&] { attach({300000, 7200}); }, {line10}},
      {"attach-over-4GiB-does-not-wrap", "AttachTotal", [&] { attach({(std::int64_t{1} << 32) + 100}); }, {line10}},
      {"attach-unreadable-counts-nothing", "AttachTotal",
       [&] {
         attach({100});
         Model->AttachFiles.push_back(Root + "/missing");
       },
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    On({row.Switch});
    // Rows share one model, so what an earlier Setup changed is put back before the next one runs.
    Model->ToText = u"to@example.jp";
    Model->SignatureLines = "sig\r\n";
    Model->AttachFiles.clear();
    Editor.Text = "body\r\n";
    row.Setup();
    // Attachments are taken by the check itself: a store would encode gigabytes, and the encoder refuses a
    // missing file before the checks.
    if (std::string(row.Switch) == "AttachTotal") {
      TWarningChecks checks(*Model);
      checks.CheckAttachTotalSize();
      std::vector<std::string> got;
      for (const AnsiString& l : checks.WarningList) got.push_back(U(l));
      EXPECT_EQ(got, row.Want);
      continue;
    }
    EXPECT_EQ(Store(), row.Want);
  }
}

// A line is measured in the charset it goes out in: kanji are three bytes in UTF-8, and ISO-2022-JP adds
// its escapes.
TEST_F(WarningChecksTest, LineLengthCountsTheBytesSent) {
  struct Row {
    const char* Name;
    int Encode;  // section Encode, key Encode: 0 ISO-2022-JP for Japanese text, 5 UTF-8
    int Kanji;
    bool Warned;
  };
  // UTF-8: 334 * 3 = 1002 and 333 * 3 = 999. ISO-2022-JP: 497 * 2 = 994, plus 3 bytes to switch to
  // kanji and 3 to switch back, is 1000; 496 gives 998. In the editor's CP932 text the longest row
  // has 994 bytes, so measuring that would warn about none.
  const Row rows[] = {
      {"utf8-334-kanji-1002-bytes", 5, 334, true}, {"utf8-333-kanji-999-bytes", 5, 333, false},
      {"jis-497-kanji-1000-bytes", 0, 497, true},  {"jis-496-kanji-998-bytes", 0, 496, false},
  };
  On({"LineLength"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    tv::IniFile ini(Root + "/tarvo.ini");
    ini.WriteInteger("Encode", "Encode", row.Encode);
    ini.Save();
    Editor.Text.clear();
    for (int k = 0; k < row.Kanji; ++k) Editor.Text += tv::Sjis(u8"漢");
    const std::vector<std::string> want = {"[警告13] 1000byte を超えている行があります Line: 1"};
    EXPECT_EQ(Store(), row.Warned ? want : std::vector<std::string>{});
  }
}

TEST_F(WarningChecksTest, CarrierBodySizeAt500And501) {
  On({"docomo"});
  // The encoded body of an ASCII text: find its overhead once, then aim at 500 and 501 bytes.
  Model->SignatureLines.clear();
  Editor.Text = "x";
  Store();
  // FM still holds the encoded body after a store that went through. Its size less the one "x" is
  // the overhead, so row.Body - overhead ASCII characters bring the encoded body to row.Body
  // bytes.
  const std::size_t overhead = Model->FM.GetBody().size() - 1;
  struct Row {
    const char* Name;
    std::size_t Body;
    const char16_t* To;
    const char16_t* Cc;
    int Lines;
  };
  const Row rows[] = {
      {"500", 500, u"a@docomo.ne.jp", u"", 0},
      {"501", 501, u"a@docomo.ne.jp", u"", 1},
      {"to-and-cc-once", 501, u"a@docomo.ne.jp", u"b@docomo.ne.jp", 1},
      {"not-first-in-field", 501, u"a@example.jp, b@DOCOMO.NE.JP", u"", 1},
      {"no-carrier", 501, u"a@example.jp", u"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Model->ToText = row.To;
    Model->CcText = row.Cc;
    Editor.Text = AnsiString(row.Body - overhead, 'x');
    const auto lines = Store();
    // Proves that the overhead did not change with the length of the text.
    EXPECT_EQ(Model->FM.GetBody().size(), row.Body);
    ASSERT_EQ(static_cast<int>(lines.size()), row.Lines);
    if (row.Lines) {
      EXPECT_EQ(lines[0], "[警告11] @docomo.ne.jp への送信で本文が 500byte を超えています");
    }
  }
}

TEST_F(WarningChecksTest, AddressWalkAndTableMatching) {
  // A pattern is a list of pieces that must all match: d@xy-1.other.example has "@xy-" but lacks
  // ".pattern.example", so it is not reported. Own tables keep the test independent of those the
  // checks use by default.
  const TDomainTables tables{{{"@mobile.example"}, {"carrier.example"}, {"@xy-", ".pattern.example"}},
                             {{"@list.example"}},
                             "@mobile.example"};
  struct Row {
    const char* Name;
    const char16_t* To;
    const char16_t* Cc;
    const char16_t* Bcc;
    std::vector<std::string> Mobile;
    std::vector<std::string> List;
    std::vector<std::string> Invalid;
  };
  const Row rows[] = {
      {"one-piece-with-at", u"a@mobile.example", u"", u"", {"a@mobile.example"}, {}, {}},
      {"one-piece-without-at-matches-subdomain", u"b@sub.carrier.example", u"", u"", {"b@sub.carrier.example"}, {}, {}},
      {"two-pieces", u"c@xy-1.pattern.example, d@xy-1.other.example", u"", u"", {"c@xy-1.pattern.example"}, {}, {}},
      {"upper-case", u"E@MOBILE.EXAMPLE", u"", u"", {"E@MOBILE.EXAMPLE"}, {}, {}},
      {"cc-and-bcc-walked", u"x@example.jp", u"m@list.example", u"n@mobile.example", {"n@mobile.example"},
       {"m@list.example"}, {}},
      {"no-at", u"taro", u"", u"", {}, {}, {"taro"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Model->ToText = row.To;
    Model->CcText = row.Cc;
    Model->BccText = row.Bcc;
    Switches({});
    Store();  // builds and encodes FM
    // Given again after the store, to the model and to an emptied FM alike, so that the checks
    // walk this row's addresses.
    Model->ToText = row.To;
    Model->CcText = row.Cc;
    Model->BccText = row.Bcc;
    Model->FM.Clear();
    Model->FM.SetTo(row.To);
    Model->FM.SetCc(row.Cc);
    Model->FM.SetBcc(row.Bcc);
    TWarningChecks checks(*Model, tables);
    // The checks append to WarningList, so it is emptied before a run. The address is what follows
    // a line's last space, which works because no address in the rows contains one.
    auto run = [&](void (TWarningChecks::*check)()) {
      checks.WarningList.clear();
      (checks.*check)();
      std::vector<std::string> details;
      for (const AnsiString& l : checks.WarningList) details.push_back(U(l.substr(l.rfind(' ') + 1)));
      return details;
    };
    EXPECT_EQ(run(&TWarningChecks::CheckMobileAddresses), row.Mobile);
    EXPECT_EQ(run(&TWarningChecks::CheckMailingListAddresses), row.List);
    EXPECT_EQ(run(&TWarningChecks::CheckAddressValidity), row.Invalid);
  }
  // "taro" alone in To: the invalid-address line, not "no To".
  On({"TO", "MailAddressVal"});
  Model->ToText = u"taro";
  Model->CcText.clear();
  Model->BccText.clear();
  EXPECT_EQ(Store(), std::vector<std::string>{"[警告09] メールアドレスとしては無効と思われます taro"});
}

TEST_F(WarningChecksTest, AttachmentExtensionsAndExistence) {
  struct Row {
    const char* Path;
    bool Risky;
  };
  const Row rows[] = {
      {"/d/report.EXE", true}, {"/d/page.HTML", true}, {"/d/a.exe.txt", false}, {"/d/noext", false},
      {"/dir.exe/file", false}, {"/d/x.js", true},     {"/d/x.jsx", false},    {"c:\\dir.bat\\name", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Path);
    EXPECT_EQ(TWarningChecks::IsRiskyExtension(row.Path), row.Risky);
  }
  // Existence is reported per missing path, in list order (the encoder refuses such a store first, so the
  // check is taken directly).
  Model->AttachFiles = {Root + "/m1", Root + "/a.txt", Root + "/m2.exe", Root + "/m3"};
  ASSERT_TRUE(tv::WriteFileBytes(Root + "/a.txt", "x"));
  TWarningChecks checks(*Model);
  checks.CheckAttachFilesExist();
  // m2.exe does not exist and is still reported here, as this check goes by the name alone.
  checks.CheckAttachExtensions();
  const std::string missing = "[警告07] 添付指定されているファイルが見つかりません";
  std::vector<std::string> got;
  for (const AnsiString& l : checks.WarningList) got.push_back(U(l));
  EXPECT_EQ(got, (std::vector<std::string>{missing + Root + "/m1", missing + Root + "/m2.exe", missing + Root + "/m3",
                                           "[警告08] 添付ファイルは警戒されやすいファイル形式です m2.exe"}));
}

TEST(WarningLines, SortAndHelpTopics) {
  std::vector<AnsiString> lines = {tv::Sjis(u8"[注意09] b"), tv::Sjis(u8"[警告10] x"), tv::Sjis(u8"[注意01] a"),
                                   tv::Sjis(u8"[警告02] z"), tv::Sjis(u8"[警告02] y")};
  // 警告 lines go before 注意 lines, then the number decides, then the text, as the two [警告02] lines
  // show.
  SortWarningLines(lines);
  std::vector<std::string> got;
  for (const AnsiString& l : lines) got.push_back(U(l));
  EXPECT_EQ(got, (std::vector<std::string>{"[警告02] y", "[警告02] z", "[警告10] x", "[注意01] a", "[注意09] b"}));
  struct Row {
    const char8_t* Line;
    int Topic;
  };
  // 警告 gives 200 and 注意 300, plus the number: 07 becomes 207, 09 becomes 309. An unreadable
  // number, or 16 in the 警告 group, falls back to the bare 200.
  const Row rows[] = {{u8"[警告07] x", 207}, {u8"[注意09] x", 309}, {u8"[警告xx] x", 200}, {u8"[警告16] x", 200},
                      {u8"[注意15] x", 315}};
  for (const Row& row : rows) EXPECT_EQ(WarningHelpTopic(tv::Sjis(row.Line)), row.Topic);
}

}  // namespace
