#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "compose/AddressBook.h"
#include "mail/MimeParser.h"
#include "mail/QelMimeDecode.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "tests/compose/ComposeFixture.h"

using namespace compose_test;

namespace {

std::string U(const AnsiString& cp932) { return tv::SjisToUtf8(cp932); }
std::string U(const WideString& wide) { return tv::SjisToUtf8(tv::FromWide(932, wide)); }

class ComposeModelTest : public ComposeStoreFixture {
protected:
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    const AnsiString prop = Folder(TFolderKind::fkInbox) + "/SetProperty.dat";
    WriteLines(prop, "MesTemplate", {"M %fname%"});
    WriteLines(prop, "ResTemplate", {"R %subject%"});
    WriteLines(prop, "Signature", {"--", "sig"});
    WriteLines(prop, "XHeader", {"X-A: 1", "X-B: 2"});
    tv::IniFile ini(prop);
    ini.WriteString("Address", "To", "def@example.jp");
    ini.WriteString("Address", "Subject", "defsubj");
    ini.Save();
    PutMail(TFolderKind::fkInbox, "mail1.txt", FixtureMail());
  }
};

TEST_F(ComposeModelTest, ModeTable) {
  struct Row {
    const char* Mode;
    const char* To;
    const char* Cc;
    const char* Subject;
    const char* Editor;
    const char* Signature;
    int XHeaders;
    const char* MailName;
    const char* Title;
    const char* Panel1;
  };
  const Row rows[] = {
      {"/N", "def@example.jp", "", "defsubj", "M \r\n", "--\r\nsig\r\n", 2, "", "新規メール", "新規メール"},
      {"/R", "reply@example.jp", "", "Re: テスト件名",
       "M 山田 太郎\r\nR テスト件名\r\n>本文の一行目\r\n>二行目\r\n>", "--\r\nsig\r\n", 2, "", "返信メール",
       "返信メール"},
      // The last CR LF is the one a store puts after the editor's text.
      {"/S", "to@example.jp", "Cc Person <cc@example.jp>", "テスト件名", "本文の一行目\r\n二行目", "", 0,
       "mail1", "mail1", "再編集"},
      {"/F", "山田 太郎 <taro@example.jp>", "", "", "M 山田 太郎\r\n", "--\r\nsig\r\n", 2, "", "新規メール",
       "差出人へ新規メール"},
      {"/T", "", "", "Fw: テスト件名",
       "M 山田 太郎\r\n山田 太郎 <taro@example.jp>さんのメールを転送します\r\n----\r\n\r\n本文の一行目\r\n二行目\r\n",
       "--\r\nsig\r\n", 2, "", "メール転送", "メール転送"},
      {"/X", "", "", "", "", "", 0, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Mode);
    Editor.Text.clear();
    auto m = Open(row.Mode, TFolderKind::fkInbox, "mail1.txt");
    EXPECT_EQ(U(m->ToText), row.To);
    EXPECT_EQ(U(m->CcText), row.Cc);
    EXPECT_EQ(U(m->SubjectText), row.Subject);
    EXPECT_EQ(U(Editor.Text), row.Editor);
    EXPECT_EQ(U(m->SignatureLines), row.Signature);
    EXPECT_EQ(static_cast<int>(m->XHeaderLines.size()), row.XHeaders);
    EXPECT_EQ(m->MailName, row.MailName);
    EXPECT_EQ(U(m->TitleText), row.Title);
    EXPECT_EQ(U(m->ModeText), row.Panel1);
    EXPECT_EQ(U(m->Caption()), std::string("TARVO☆VOSK - user1 - ") + row.Title);
    EXPECT_TRUE(m->FM.GetSource().empty());
  }
}

TEST_F(ComposeModelTest, ReplySubjectIsNotDoubledAndFromStandsInForMissingReplyTo) {
  std::string mail = FixtureMail("RE:x");
  const std::size_t at = mail.find("Reply-To: reply@example.jp\r\n");
  ASSERT_NE(at, std::string::npos);
  mail.erase(at, 28);
  PutMail(TFolderKind::fkInbox, "re.txt", mail);
  auto m = Open("/R", TFolderKind::fkInbox, "re.txt");
  EXPECT_EQ(U(m->SubjectText), "Re: x");
  EXPECT_EQ(U(m->ToText), "山田 太郎 <taro@example.jp>");
}

// Characters CP932 lacks, in the source mail's body and in the fields the templates quote ("M %fname%",
// "R %subject%"), become "?" when the window opens and are named then; the store names those whose "?" still
// stand in the body as the editor follows them (and those the signature's macros lose), never a "?" that was
// typed.
TEST_F(ComposeModelTest, CharactersLostOnOpeningAreNamedWhileTheirQuestionMarksStand) {
  PutMail(TFolderKind::fkInbox, "u8.txt",
          "From: =?UTF-8?B?8KCut+eUsA==?= <y@example.jp>\r\nSubject: =?UTF-8?B?5Lu25ZCN8J+YgA==?=\r\n"
          "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
          "森鷗外です😀。𠮷野家か?\r\n");
  struct Row {
    const char* Mode;
    const char* Lost;
  };
  const Row rows[] = {
      {"/R", "𠮷😀鷗"}, {"/T", "𠮷鷗😀"}, {"/S", "鷗😀𠮷"}, {"/F", "𠮷"}, {"/N", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Mode);
    Editor.Text.clear();
    auto m = Open(row.Mode, TFolderKind::fkInbox, "u8.txt");
    m->SignatureLines.clear();
    EXPECT_EQ(tv::Utf16ToUtf8(m->OpeningLost), row.Lost);
    EXPECT_EQ(tv::Utf16ToUtf8(m->StandingLost()), row.Lost);
    // A record that no longer fits the text cannot tell which "?" is which: while one stands, it names all.
    Editor.Text.insert(0, "x");
    EXPECT_EQ(tv::Utf16ToUtf8(m->StandingLost()), row.Lost);
    // Every "?" removed (the editor drops what they stood for), then one typed at the end.
    std::erase(Editor.Text, '?');
    Editor.StandIns.clear();
    Editor.Text += "?";
    EXPECT_EQ(tv::Utf16ToUtf8(m->StandingLost()), "");
    m->SignatureLines = "%FName%\r\n";
    EXPECT_EQ(tv::Utf16ToUtf8(m->StandingLost()), std::string(row.Mode) == "/N" ? "" : "𠮷");
  }
}

// Each section a folder lacks comes from the account's file; the unread count that opening a folder writes
// into the folder's file hides nothing, and what the folder's file holds wins.
TEST_F(ComposeModelTest, PropertyFileFallBack) {
  const AnsiString account = Root + "/" + Account + "/SetProperty.dat";
  WriteLines(account, "ResTemplate", {"acct reply"});
  WriteLines(account, "Signature", {"acct sig"});
  WriteLines(account, "XHeader", {"X-Acct: 1", "X-Acct: 2"});
  WriteLines(account, "MesTemplate", {"acct new"});
  // The inbox (SetUp) has its own sections; the sent folder holds only the unread count; the outbox its own
  // signature and nothing else; the trash has no file.
  ASSERT_TRUE(WriteFolderUnread(Folder(TFolderKind::fkSent), 4));
  WriteLines(Folder(TFolderKind::fkOutbox) + "/SetProperty.dat", "Signature", {"own sig"});
  struct Row {
    const char* Name;
    TFolderKind Folder;
    bool RemoveAccountFile;
    const char* Reply;
    const char* Signature;
    const char* XHeader;
    const char* Message;  // never from the account's file
  };
  const Row rows[] = {
      {"folder-own-sections", TFolderKind::fkInbox, false, "R \r\n", "--\r\nsig\r\n", "X-A: 1\r\nX-B: 2", "M \r\n"},
      {"unread-count-only", TFolderKind::fkSent, false, "acct reply\r\n", "acct sig\r\n", "X-Acct: 1\r\nX-Acct: 2", ""},
      {"some-sections", TFolderKind::fkOutbox, false, "acct reply\r\n", "own sig\r\n", "X-Acct: 1\r\nX-Acct: 2", ""},
      {"no-folder-file", TFolderKind::fkTrash, false, "acct reply\r\n", "acct sig\r\n", "X-Acct: 1\r\nX-Acct: 2", ""},
      {"no-account-file", TFolderKind::fkSent, true, "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.RemoveAccountFile) {
      ASSERT_TRUE(tv::DeleteFile(account));
    }
    TComposeModel m({Root, "", Account, Folder(row.Folder), ""}, Editor);
    m.Create();
    EXPECT_EQ(m.ReadReplyTemplate(), row.Reply);
    EXPECT_EQ(m.ReadSignatureLines(), row.Signature);
    EXPECT_EQ(m.ReadXHeaderLines(), row.XHeader);
    EXPECT_EQ(m.ReadMessageTemplate(), row.Message);
  }
}

TEST_F(ComposeModelTest, QuotedPropertyValuesLoseTheirQuotes) {
  const AnsiString prop = Folder(TFolderKind::fkDraft) + "/SetProperty.dat";
  ASSERT_TRUE(tv::WriteFileBytes(prop, "[Signature]\r\nLineCount=1\r\nLine1=\" quoted \"\r\n[Address]\r\nTo=\"a@b\"\r\n"));
  auto m = Open("/N", TFolderKind::fkDraft, "");
  EXPECT_EQ(m->SignatureLines, " quoted \r\n");
  EXPECT_EQ(U(m->ToText), "a@b");
}

TEST_F(ComposeModelTest, TemplateMacros) {
  // 2026-03-04 05:06:07 local (Wednesday).
  ScopedTimeZone tz("UTC");
  ScopedClock clock(1772600767);
  struct Row {
    const char* Name;
    bool Source;
    const char* Template;
    const char* Want;
  };
  const Row rows[] = {
      {"dates", false, "%yyyy%/%yy%/%mm%/%m%/%dd%/%d% %hh%:%h%:%nn%:%n%:%ss%:%s%", "2026/26/03/3/04/4 05:5:06:6:07:7"},
      {"names", false, "%ddd% %dddd% %mmm% %mmmm%", "Wed Wednesday Mar March"},
      {"case-ignored", false, "%MM%/%Dd%", "03/04"},
      {"mm-then-m", false, "%mm%%m%", "033"},
      {"account", false, "%name% %address%", "user1 me@example.jp"},
      {"no-source-fields-empty", false, "[%from%%subject%%to%%cc%%sender%%messageid%%inreplyto%%fname%%faddress%]", "[]"},
      {"unknown-and-lone-percent", false, "100% %nope% %", "100% %nope% %"},
      {"source-fields", true, "%fname%|%faddress%|%messageid%|%inreplyto%|%replyto%|%cc%",
       "山田 太郎|taro@example.jp|<orig@example.jp>|<parent@example.jp>|reply@example.jp|Cc Person <cc@example.jp>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TComposeModel m({Root, "", Account, Folder(TFolderKind::fkInbox), row.Source ? "mail1.txt" : ""}, Editor);
    m.Create();
    if (row.Source) m.LoadOriginalMail();
    EXPECT_EQ(U(m.ExpandTemplateMacros(S(reinterpret_cast<const char8_t*>(row.Template)))), row.Want);
  }
}

TEST_F(ComposeModelTest, InsertedValuesAreNotExpandedAgain) {
  ScopedClock clock(1772600767);
  PutMail(TFolderKind::fkInbox, "macro.txt", FixtureMail("%address% %yyyy%"));
  auto m = Open("/R", TFolderKind::fkInbox, "macro.txt");
  EXPECT_EQ(m->ExpandTemplateMacros("%subject%"), "%address% %yyyy%");
  EXPECT_EQ(U(Editor.Text).rfind("M 山田 太郎\r\nR %address% %yyyy%\r\n", 0), 0u) << U(Editor.Text);
}

TEST_F(ComposeModelTest, FromWithoutDisplayNameGivesEmptyFname) {
  std::string mail = FixtureMail();
  const std::size_t from = mail.find("From: ");
  const std::size_t end = mail.find("\r\n", from);
  mail.replace(from, end - from, "From: plain@example.jp");
  PutMail(TFolderKind::fkInbox, "plain.txt", mail);
  TComposeModel m({Root, "", Account, Folder(TFolderKind::fkInbox), "plain.txt"}, Editor);
  m.Create();
  m.LoadOriginalMail();
  EXPECT_EQ(m.ExpandTemplateMacros("[%fname%][%faddress%]"), "[][plain@example.jp]");
}

// A received From reads as its owner wrote it wherever a person reads it: the list text and the index.dat row
// (as decoded, as before names were read as lists); "%from%", "%replyto%" and the forward line with the names as
// plain text, whether the header wrote them as encoded words or as quoted strings; "%fname%" and the
// add-sender proposal. The attachment directory of a mail without a Message-ID keeps its name; a reply's To keeps
// the name one name, and an address written as the name stays the name of the one address of the sender.
TEST_F(ComposeModelTest, ReceivedNamesReadAsWritten) {
  WriteLines(Folder(TFolderKind::fkInbox) + "/SetProperty.dat", "MesTemplate", {"[%from%][%fname%][%replyto%]"});
  SetAccount("FROM", "me@example.jp");
  struct Row {
    const char* Name;
    const char* From;   // raw field (UTF-8 here, stored as CP932), also the Reply-To
    const char* Text;   // list text, index.dat
    const char* Body;   // %from%, %replyto%, the forward line
    const char* Plain;  // %fname%, the add-sender dialog's name
    const char* Reply;  // the To of a reply
    const char* Dir;    // attachment directory of the mail, which has no Message-ID and no Date
  };
  const Row rows[] = {
      {"parentheses", "=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhCICgbJEIxRDZISXQbKEIp?= <yamada@example.jp>",
       "山田 太郎 (営業部) <yamada@example.jp>", "山田 太郎 (営業部) <yamada@example.jp>", "山田 太郎 (営業部)",
       "\"山田 太郎 (営業部)\" <yamada@example.jp>", "0yamada@example.jp"},
      {"full-stop", "=?UTF-8?B?5bGx55SwIFQu?= <t@example.jp>", "山田 T. <t@example.jp>", "山田 T. <t@example.jp>",
       "山田 T.", "\"山田 T.\" <t@example.jp>", "0t@example.jp"},
      {"comma", "=?UTF-8?B?5bGx55SwLCDoirHlrZA=?= <h@example.jp>", "山田, 花子 <h@example.jp>", "山田, 花子 <h@example.jp>",
       "山田, 花子", "\"山田, 花子\" <h@example.jp>", "0，h@example.jp"},
      {"quotes", "=?UTF-8?B?6Yi05pyoIuOCuOODp+ODsyLkuIDpg44=?= <john@example.jp>", "鈴木\"ジョン\"一郎 <john@example.jp>",
       "鈴木\"ジョン\"一郎 <john@example.jp>", "鈴木\"ジョン\"一郎", "\"鈴木\\\"ジョン\\\"一郎\" <john@example.jp>",
       "0john@example.jp"},
      {"quoted-as-written", "\"Yamada, Taro\" <t2@example.jp>", "\"Yamada, Taro\" <t2@example.jp>",
       "Yamada, Taro <t2@example.jp>", "Yamada, Taro", "\"Yamada, Taro\" <t2@example.jp>", "0t2@example.jp"},
      {"quoted-ascii-comma", "\"Smith, John\" <john.smith@example.com>", "\"Smith, John\" <john.smith@example.com>",
       "Smith, John <john.smith@example.com>", "Smith, John", "\"Smith, John\" <john.smith@example.com>",
       "0john.smith@example.com"},
      {"quoted-escaped-quotes", "\"鈴木\\\"ジョン\\\"一郎\" <john2@example.jp>",
       "\"鈴木\\\"ジョン\\\"一郎\" <john2@example.jp>", "鈴木\"ジョン\"一郎 <john2@example.jp>", "鈴木\"ジョン\"一郎",
       "\"鈴木\\\"ジョン\\\"一郎\" <john2@example.jp>", "0john2@example.jp"},
      {"address-as-name", "john@example.com <bounce@list.example>", "john@example.com <bounce@list.example>",
       "john@example.com <bounce@list.example>", "john@example.com", "\"john@example.com\" <bounce@list.example>",
       "0bounce@list.example"},
      {"comment-name", "jiro@example.jp (=?UTF-8?B?5L2Q6JekIOasoemDjg==?=)", "jiro@example.jp (佐藤 次郎)",
       "jiro@example.jp (佐藤 次郎)", "佐藤 次郎", "jiro@example.jp (佐藤 次郎)", "0jiro@example.jp"},
  };
  ASSERT_TRUE(tv::DeleteFile(Folder(TFolderKind::fkInbox) + "/mail1.txt"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const AnsiString from = tv::Utf8ToSjis(row.From);
    PutMail(TFolderKind::fkInbox, "r.txt", "From: " + from + "\r\nReply-To: " + from + "\r\nSubject: s\r\n\r\nbody\r\n");

    TAppData app(Root);
    TMailStore store(app);
    LoadAccounts(store.Tree, Root);
    ASSERT_EQ(store.Tree.Accounts.size(), 1u);
    const TFolderNode* inbox = store.Tree.Accounts[0]->Children[0].get();
    (void)store.OpenSelectedFolder(inbox);
    ASSERT_EQ(store.List.Items.size(), 1u);
    EXPECT_EQ(U(AnsiString(store.List.Items[0].SubItems[siFrom])), row.Text);
    const std::string index = U(tv::ReadFileBytes(Folder(TFolderKind::fkInbox) + "/index.dat").value_or(""));
    const std::size_t fromColumn = index.find('\t', index.find('\t') + 1) + 1;
    EXPECT_EQ(index.substr(fromColumn, index.find('\t', fromColumn) - fromColumn), row.Text) << index;
    TQelMime mime;
    mime.LoadFromFile(Folder(TFolderKind::fkInbox) + "/r.txt");
    EXPECT_EQ(U(AttachSubDirNames(mime).front()), row.Dir);
    EXPECT_EQ(U(ProposeSender(mime.GetAddressList("From:")).Name), row.Plain);

    Editor.Text.clear();
    auto forward = Open("/T", TFolderKind::fkInbox, "r.txt");
    EXPECT_EQ(U(Editor.Text).rfind(std::string("[") + row.Body + "][" + row.Plain + "][" + row.Body + "]\r\n" +
                                       row.Body + "さんのメールを転送します\r\n", 0),
              0u)
        << U(Editor.Text);
    auto reply = Open("/R", TFolderKind::fkInbox, "r.txt");
    EXPECT_EQ(U(reply->ToText), row.Reply);
    // The stored reply goes to the one address, under the name as written.
    reply->SaveMailToFolder(reply->DraftFolderDir(), false);
    const TPyMail py = ReadWithPython({tv::ReadFileBytes(reply->DraftFolderDir() + "/" + reply->MailName + ".txt").value_or("")})[0];
    const TParsedAddress sender = ParseAddressW(mime.GetAddressList("From:"));
    EXPECT_EQ(py.Addresses.at("to"), (std::vector<std::pair<std::string, std::string>>{
                                         {row.Plain, U(sender.Address)}}));
    EXPECT_EQ(py.Defects, 0);
    ASSERT_TRUE(tv::DeleteFile(Folder(TFolderKind::fkInbox) + "/index.dat"));
  }
}

TEST_F(ComposeModelTest, ReEditRestoresCopiesAttachmentsAndOwnExtensionHeaders) {
  const std::string mail = FixtureMail();
  PutMail(TFolderKind::fkDraft, "draft1.txt", mail);
  auto m = Open("/S", TFolderKind::fkDraft, "draft1.txt");
  EXPECT_EQ(U(m->CcText), "Cc Person <cc@example.jp>");
  EXPECT_EQ(U(m->BccText), "bcc@example.jp");
  EXPECT_EQ(m->ReplyTo, "reply@example.jp");
  ASSERT_EQ(m->AttachFiles.size(), 2u);
  EXPECT_EQ(tv::ReadFileBytes(m->AttachFiles[0]).value_or(""), AttachmentA());
  EXPECT_EQ(tv::ReadFileBytes(m->AttachFiles[1]).value_or(""), "second file\r\n");
  EXPECT_EQ(m->XHeaderLines, std::vector<AnsiString>{"X-Foo: bar baz"});

  // The same file in the inbox: its extra fields are trace fields, not the user's.
  auto inbox = Open("/S", TFolderKind::fkInbox, "mail1.txt");
  EXPECT_TRUE(inbox->XHeaderLines.empty());
  EXPECT_EQ(inbox->AttachFiles.size(), 2u);

  // A sent copy's note of refused recipients is the store's own, never a field of a new mail.
  PutMail(TFolderKind::fkSent, "sent1.txt", "X-TV-Refused: gone@example.jp 550 no such user\r\n" + mail);
  auto sent = Open("/S", TFolderKind::fkSent, "sent1.txt");
  EXPECT_EQ(sent->XHeaderLines, std::vector<AnsiString>{"X-Foo: bar baz"});
}

TEST_F(ComposeModelTest, MissingSourceLeavesFieldsEmptyUnreadableSourceRaises) {
  auto m = Open("/R", TFolderKind::fkInbox, "gone.txt");
  EXPECT_TRUE(m->ToText.empty());
  EXPECT_TRUE(m->SubjectText.empty());
  EXPECT_EQ(U(Editor.Text), "M \r\nR \r\n");

  const AnsiString dir = Folder(TFolderKind::fkInbox) + "/dir.txt";
  ASSERT_TRUE(tv::ForceDirectories(dir));
  // A directory is no file: treated as missing. An unreadable file raises and names itself.
  PutMail(TFolderKind::fkInbox, "locked.txt", FixtureMail());
  ASSERT_EQ(::chmod(tv::ToSystemPath(Folder(TFolderKind::fkInbox) + "/locked.txt").c_str(), 0), 0);
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TComposeModel locked({Root, "/S", Account, Folder(TFolderKind::fkInbox), "locked.txt"}, Editor);
  try {
    locked.Create();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message.find("locked.txt"), std::string::npos) << e.Message;
  }
}

TEST(ComposeRecipientField, CycleShowsEachTextAndEditsOnlyTheCurrentOne) {
  TStringEditor editor;
  TComposeModel m({"/tmp", "", "u", "/tmp", ""}, editor);
  m.ToText = u"to";
  m.CcText = u"cc";
  m.BccText = u"bcc";
  EXPECT_STREQ(TComposeModel::RecipientCaption(m.RecipientState()), "TO:");
  EXPECT_EQ(m.CycleRecipient(), u"cc");
  EXPECT_STREQ(TComposeModel::RecipientCaption(m.RecipientState()), "CC:");
  m.SetRecipientText(u"cc2");
  EXPECT_EQ(m.CycleRecipient(), u"bcc");
  EXPECT_STREQ(TComposeModel::RecipientCaption(m.RecipientState()), "BCC:");
  EXPECT_EQ(m.CycleRecipient(), u"to");
  EXPECT_EQ(m.ToText, u"to");
  EXPECT_EQ(m.CcText, u"cc2");
  EXPECT_EQ(m.BccText, u"bcc");
}

}  // namespace
