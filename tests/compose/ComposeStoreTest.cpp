/*
 * Stores compose windows into mail folders under a test root and judges the result by the bytes on
 * disk, largely as Python's mail parser reads them, so the writer is not checked by its own
 * reader. A typical test opens a model with a mode and perhaps a source mail, sets its fields and
 * the body in the fixture's Editor, calls SaveMailToFolder and compares the stored file, FM and
 * the model's fields. The process's own rename and unlink are replaced here so that a forked child
 * can die in the middle of a store. Clock and time zone are pinned where file names or dates are
 * compared, because stems are built from the current second. The address normaliser is tested on
 * its own, without folders.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "app/GetVerUnit.h"
#include "mail/MimeStrings.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "tests/compose/ComposeFixture.h"

using namespace compose_test;

namespace {

// Every rename and unlink of the process counts as a step of a file operation; a child that sets gKillAtStep
// dies by SIGKILL just before that step, as at a power cut or a kill.
int gKillAtStep = 0;
// Counts only while gKillAtStep is above 0, because the test in Step short-circuits. The parent
// process leaves that at 0, so a forked child starts counting from zero.
int gSteps = 0;
// Must run before the system call it guards. With gKillAtStep at 2 the first operation completes,
// and the second call raises SIGKILL with its rename or unlink still undone.
void Step() {
  if (gKillAtStep > 0 && ++gSteps == gKillAtStep) ::raise(SIGKILL);
}

}  // namespace

// A definition in the test program takes the place of the C library's for the calls linked against
// it. It goes on through renameat, since calling rename here would recurse; noexcept matches the
// library's declaration. Code that calls renameat directly is not counted.
extern "C" int rename(const char* from, const char* to) noexcept {
  Step();
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

// Flag 0 makes unlinkat behave as plain unlink, so apart from the counting the callers see the
// usual result and errno.
extern "C" int unlink(const char* path) noexcept {
  Step();
  return ::unlinkat(AT_FDCWD, path, 0);
}

namespace {

// U and W both pass through code page 932, so test literals must stay within the characters it can
// hold. U is for comparing with UTF-8 literals, W for filling a model's wide fields.
std::string U(const WideString& wide) { return tv::SjisToUtf8(tv::FromWide(932, wide)); }
WideString W(const char8_t* utf8) { return tv::ToWide(932, tv::Sjis(utf8)); }

using Addrs = std::vector<std::pair<std::string, std::string>>;

class ComposeStoreTest : public ComposeStoreFixture {
protected:
  // The base set-up runs first because paths and folders below depend on it. The same mail goes
  // into the inbox, for replies and forwards, and into the drafts, for re-editing; a listing of
  // the drafts folder therefore starts with one file. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    ComposeStoreFixture::SetUp();
    FileA = Root + "/a.bin";
    FileB = Root + "/b.txt";
    ASSERT_TRUE(tv::WriteFileBytes(FileA, AttachmentA()));
    ASSERT_TRUE(tv::WriteFileBytes(FileB, "text file\r\n"));
    PutMail(TFolderKind::fkInbox, "src.txt", FixtureMail());
    PutMail(TFolderKind::fkDraft, "src.txt", FixtureMail());
  }
  // A window's fields as the user left them.
  void Fill(TComposeModel& m) {
    // The recipients mix forms on purpose: a name with a blank, a bare address that has to gain
    // angle brackets, and in Cc a name whose dot has to gain quotes.
    m.ToText = W(u8"山田 太郎 <yamada@example.jp>, b@example.jp");
    m.CcText = u"Mr. Dot <dot@example.jp>";
    m.BccText = u"bcc@example.jp";
    m.SubjectText = W(u8"件名テスト");
    // The body is taken from the fixture's Editor, not from a field of the model, so a test that
    // opens several models has to set it again when it wants a certain body.
    Editor.Text = S(u8"本文\r\n");
    m.SignatureLines = "--\r\nsig\r\n";
    // The order matters: later checks expect FileA as attachment 0 and FileB as attachment 1.
    m.AttachFiles = {FileA, FileB};
    m.XHeaderLines = {"X-Ext: value"};
  }
  // A missing file comes back as an empty string, so a store that wrote nothing shows up as a
  // failed comparison in the caller rather than as an exception.
  [[nodiscard]] std::string Stored(TFolderKind kind, const TComposeModel& m) const {
    return tv::ReadFileBytes(Folder(kind) + "/" + m.MailName + ".txt").value_or("");
  }
  AnsiString FileA, FileB;
};

TEST_F(ComposeStoreTest, BuildTableReadByPython) {
  struct Row {
    const char* Mode;
    TFolderKind Source;
    bool Cut;
    bool Self;
    // ThreadCut takes away In-Reply-To but leaves References: the two /R rows differ in the first
    // and agree in the second. Forwards carry no In-Reply-To even uncut, yet still refer to the
    // original mail.
    const char* InReplyTo;
    const char* References;
    const char* ReplyTo;  // the source's is reply@example.jp: only a re-edited mail keeps it
  };
  const Row rows[] = {
      {"/N", TFolderKind::fkInbox, false, false, "", "", ""},
      {"/N", TFolderKind::fkInbox, true, true, "", "", ""},
      {"/R", TFolderKind::fkInbox, false, false, "<orig@example.jp>", "<orig@example.jp>", ""},
      {"/R", TFolderKind::fkInbox, true, true, "", "<orig@example.jp>", ""},
      {"/S", TFolderKind::fkDraft, false, true, "<parent@example.jp>", "<root@example.jp> <parent@example.jp>",
       "reply@example.jp"},
      {"/S", TFolderKind::fkDraft, true, false, "", "<root@example.jp> <parent@example.jp>", "reply@example.jp"},
      {"/F", TFolderKind::fkInbox, false, false, "", "<orig@example.jp>", ""},
      {"/T", TFolderKind::fkInbox, true, true, "", "<orig@example.jp>", ""},
  };
  // With the clock held still, new mails of this table fall into one second and must be kept apart
  // by the serial number at the end of their stems.
  ScopedClock clock(1772600767);
  std::vector<std::string> sources;
  for (const Row& row : rows) {
    auto m = Open(row.Mode, row.Source, "src.txt");
    Fill(*m);
    m->ThreadCut = row.Cut;
    m->SendToSelf = row.Self;
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    sources.push_back(Stored(TFolderKind::fkDraft, *m));
    // FM must hold exactly the bytes that went to disk; other tests rely on this when they read
    // FM.GetSource() instead of the file.
    EXPECT_TRUE(m->FM.GetSource() == sources.back());
    // The recipient texts now hold the normalised form.
    EXPECT_EQ(U(m->ToText), "山田 太郎 <yamada@example.jp>, <b@example.jp>");
    EXPECT_EQ(U(m->CcText), "\"Mr. Dot\" <dot@example.jp>");
  }
  // Results come back in the order of the sources, which is what lets mails[i] be checked against
  // rows[i].
  const auto mails = ReadWithPython(sources);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const TPyMail& p = mails[i];
    SCOPED_TRACE(std::string(row.Mode) + (row.Cut ? " cut" : "") + (row.Self ? " self" : ""));
    EXPECT_EQ(p.Defects, 0);
    EXPECT_EQ(p.Addresses.at("from"), (Addrs{{"user1", "me@example.jp"}}));
    EXPECT_EQ(p.Addresses.at("to"), (Addrs{{"山田 太郎", "yamada@example.jp"}, {"", "b@example.jp"}}));
    EXPECT_EQ(p.Addresses.at("cc"), (Addrs{{"Mr. Dot", "dot@example.jp"}}));
    // SendToSelf appends the account's own address, with its name, after the Bcc recipients the
    // user typed; it does not replace them.
    const Addrs bcc = row.Self ? Addrs{{"", "bcc@example.jp"}, {"user1", "me@example.jp"}} : Addrs{{"", "bcc@example.jp"}};
    EXPECT_EQ(p.Addresses.at("bcc"), bcc);
    EXPECT_EQ(p.Header("subject"), "件名テスト");
    EXPECT_EQ(p.Header("x-mailer"), "TARVO*VOSK Version " + GetFileVersionString(""));
    EXPECT_EQ(p.Header("in-reply-to"), row.InReplyTo);
    EXPECT_EQ(p.Header("references"), row.References);
    EXPECT_EQ(p.Header("reply-to"), row.ReplyTo);
    EXPECT_EQ(p.Header("x-ext"), "value");
    // One line break is put between body and signature. The body already ends in one, so "本文\r\n"
    // plus "\r\n" plus "--\r\nsig\r\n" shows a blank line above the signature.
    EXPECT_EQ(p.Body, "本文\r\n\r\n--\r\nsig\r\n");
    ASSERT_EQ(p.Attachments.size(), 2u);
    EXPECT_EQ(p.Attachments[0].Bytes, AttachmentA());
    EXPECT_EQ(p.Attachments[1].Bytes, "text file\r\n");
  }
}

// Control characters but tab and line ends (a terminal's colour codes come with a quoted mail or a template)
// never go into a stored mail: in an ISO-2022-JP body an ESC would stop its readers. The store counts them.
TEST_F(ComposeStoreTest, ControlCharactersNeverReachAStoredMail) {
  auto m = Open("/N", TFolderKind::fkInbox, "");
  Fill(*m);
  m->AttachFiles.clear();
  Editor.Text = S(u8"\x1b[01;34m青い字\x1b[0m\tタブ\x07\r\n次の行\x7f");
  m->SignatureLines = "--\x0c\r\n";
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  // The five are two ESC and one BEL in the first line, the DEL in the second, and the form feed
  // in the signature. The tab and the line ends are not counted.
  EXPECT_EQ(m->DroppedControls, 5);
  const std::string stored = Stored(TFolderKind::fkDraft, *m);
  // ESC is left out of this search because ISO-2022-JP uses it for its own charset switches. That
  // the user's two ESC are gone shows in the decoded body below, where just their printable tails
  // such as "[0m" remain.
  EXPECT_EQ(stored.find_first_of(std::string("\x07\x0c\x7f")), std::string::npos);
  const auto mails = ReadWithPython({stored});
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].BodyCharset, "iso-2022-jp");
  EXPECT_EQ(mails[0].Body, "[01;34m青い字[0m\tタブ\r\n次の行\r\n--\r\n");
  // A body without them stores as it is.
  Editor.Text = S(u8"本文\r\n");
  m->SignatureLines = "--\r\n";
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  // The count belongs to one save: the five from the save before must not be carried over.
  EXPECT_EQ(m->DroppedControls, 0);
}

// Whatever road a header text took to the store (a field, the address book, a re-edited mail, the Reply-To and
// extension-header dialogs, the account), no control character but tab reaches the stored header: line ends
// become blanks, the others go and are counted with the body's.
TEST_F(ComposeStoreTest, ControlCharactersNeverReachAStoredHeader) {
  struct Row {
    const char* Name;
    std::function<void(TComposeModel&)> Set;
    const char* Field;  // as Python names it
    const char* Read;   // its value as Python reads it
    // A line break turned into a blank is not counted. In the extension row "v", ESC, "[0m", CR
    // gives 1, for the ESC alone, and the blank made of the final CR does not show in the value
    // read.
    int Dropped;
  };
  // A NUL inside a literal would end the string when it is converted from a pointer, so it is
  // built by count and joined in. Likewise "c" stands in a literal of its own, because "\x7fc"
  // would be read as one longer hex escape.
  const std::u16string nul(1, u'\0');
  const Row rows[] = {
      {"subject-terminal-colours", [](TComposeModel& m) { m.SubjectText = W(u8"\x1b[01;34m青い字\x1b[0m ls"); },
       "subject", "[01;34m青い字[0m ls", 2},
      {"subject-nul-bell-del", [&](TComposeModel& m) { m.SubjectText = u"a" + nul + u"b\a\x7f" + u"c"; }, "subject",
       "abc", 3},
      {"subject-line-break-and-tab", [](TComposeModel& m) { m.SubjectText = W(u8"前半\r\n後半\tです"); }, "subject",
       "前半 後半\tです", 0},
      {"to-bell", [](TComposeModel& m) { m.ToText = u"taro@example.jp\a, b@example.jp"; }, "to",
       "taro@example.jp, b@example.jp", 1},
      {"cc-colours-in-the-name", [](TComposeModel& m) { m.CcText = W(u8"\x1b[1m太郎\x1b[0m <t@example.jp>"); }, "cc",
       "\"[1m太郎[0m\" <t@example.jp>", 2},
      {"bcc-nul", [&](TComposeModel& m) { m.BccText = u"bcc@example.jp" + nul; }, "bcc", "bcc@example.jp", 1},
      {"reply-to-bell", [](TComposeModel& m) { m.ReplyTo = "r@example.jp\a"; }, "reply-to", "r@example.jp", 1},
      {"extension-header-escape", [](TComposeModel& m) { m.XHeaderLines = {"X-Ext: v\x1b[0m\r"}; }, "x-ext", "v[0m", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto m = Open("/N", TFolderKind::fkInbox, "");
    Fill(*m);
    m->AttachFiles.clear();
    // Runs after Fill, so the row's field is the sole one with control characters and the count
    // can be pinned to it.
    row.Set(*m);
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    EXPECT_EQ(m->DroppedControls, row.Dropped);
    const std::string stored = Stored(TFolderKind::fkDraft, *m);
    // The header block ends at the first empty line. The body must stay out of the scan, since its
    // ISO-2022-JP text holds ESC legitimately.
    const std::string header = stored.substr(0, stored.find("\r\n\r\n"));
    // CR and LF pass because they end the header lines. ESC does not, so Japanese text in the
    // header has to be stored in an encoded, printable form.
    for (const char c : header)
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F || c == '\t' || c == '\r' || c == '\n')
          << static_cast<int>(c);
    const auto mails = ReadWithPython({stored});
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Defects, 0);
    EXPECT_EQ(mails[0].Header(row.Field), row.Read);
  }
}

// A mail stored earlier with control characters in its header (raw, or in an encoded word) comes back clean
// when it is re-edited and stored again.
TEST_F(ComposeStoreTest, ReEditedHeaderWithControlCharactersStoresClean) {
  PutMail(TFolderKind::fkOutbox, "old.txt",
          "From: user1 <me@example.jp>\r\nTo: <taro@example.jp\a>\r\n"
          "Subject: =?ISO-2022-JP?B?G1swMTszNG0bJEJARCQkGyhC?=\r\nMessage-Id: <old@example.jp>\r\n\r\nbody\r\n");
  auto m = Open("/S", TFolderKind::fkOutbox, "old.txt");
  // Stored back into the folder it was opened from, so the cleaned mail is the one read below.
  m->SaveMailToFolder(Folder(TFolderKind::fkOutbox), true);
  EXPECT_EQ(m->DroppedControls, 1);
  const auto mails = ReadWithPython({Stored(TFolderKind::fkOutbox, *m)});
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].Addresses.at("to"), (Addrs{{"", "taro@example.jp"}}));
  const std::string subject = mails[0].Header("subject");
  EXPECT_NE(subject.find("[01;34m青い"), std::string::npos) << subject;
  // The cast matters: UTF-8 bytes of the Japanese letters are above 0x7F and would compare as
  // negative where char is signed.
  for (const char c : subject) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << subject;
}

TEST_F(ComposeStoreTest, FromOfTheAccount) {
  struct Row {
    const char* Name;
    const char* Account;
    const char* From;  // the account's FROM, nullptr: none
    const char* Header;
  };
  const Row rows[] = {
      {"plain", "user1", "me@example.jp", "user1 <me@example.jp>"},
      {"no-from", "user2", nullptr, "user2 <>"},
      {"special-quoted", "a,b", "ab@example.jp", "\"a,b\" <ab@example.jp>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    Account = row.Account;
    // Folder paths follow Account, so the folders have to be made again after each change of
    // account and before the save.
    for (const auto& f : FixedFolders()) ASSERT_TRUE(tv::ForceDirectories(Folder(f.Kind)));
    if (row.From) SetAccount("FROM", row.From);
    auto m = Open("/N", TFolderKind::fkInbox, "");
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    // The line breaks on both sides make this a match of the whole header line. Without them
    // "user2 <>" could be found inside a longer value.
    EXPECT_NE(m->FM.GetSource().find(std::string("\r\nFrom: ") + row.Header + "\r\n"), std::string::npos)
        << m->FM.GetSource().substr(0, 300);
  }
}

TEST_F(ComposeStoreTest, PlacementOfSavesAndStops) {
  auto m = Open("/N", TFolderKind::fkInbox, "");
  Fill(*m);
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  const AnsiString name = m->MailName + ".txt";
  // The second save must reuse the stem of the first and overwrite its file. A new stem would
  // leave three files in the folder.
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  EXPECT_EQ(tv::ListDirectory(Folder(TFolderKind::fkDraft), tv::ListKind::Files).size(), 2u);  // + src.txt
  EXPECT_EQ(m->MailName + ".txt", name);

  // A stop at the checks: nothing written, the drafts copy stays, FM is empty.
  TAppData(Root).WriteIniBool("Warning", "Attach", true);
  // Returning false stands for the user declining the warning; the mail has attachments and the
  // attachment warning is on, so the store stops with EAbort.
  m->OnWarningDialog = [](const std::vector<AnsiString>&) { return false; };
  EXPECT_THROW(m->SaveMailToFolder(Folder(TFolderKind::fkOutbox), true), EAbort);
  EXPECT_FALSE(tv::FileExists(Folder(TFolderKind::fkOutbox) + "/" + name));
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + name));
  EXPECT_TRUE(m->FM.GetSource().empty());
  m->OnWarningDialog = nullptr;

  // The warning setting is still on, but with no handler set the store goes ahead. This is the
  // move: the send folder gains the file and the drafts copy goes.
  m->SaveMailToFolder(Folder(TFolderKind::fkOutbox), true);
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkOutbox) + "/" + name));
  EXPECT_FALSE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + name));

  // A mail re-edited from the send folder and kept as a draft leaves the send folder's file.
  auto again = Open("/S", TFolderKind::fkOutbox, name);
  // Storing clears the other folder's copy in one direction, drafts to send folder. Here the same
  // stem ends up in both.
  again->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  EXPECT_EQ(again->MailName + ".txt", name);
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkOutbox) + "/" + name));
  EXPECT_TRUE(tv::FileExists(Folder(TFolderKind::fkDraft) + "/" + name));
}

// A store into the send folder killed before each of its steps leaves the mail in the drafts folder or in
// the send folder, never in both, and a copy in the send folder is the new one.
TEST_F(ComposeStoreTest, KilledMoveFromDraftsToTheSendFolderLeavesOneCopy) {
  auto m = Open("/N", TFolderKind::fkInbox, "");
  Fill(*m);
  m->AttachFiles.clear();
  // Fixes the stem before the loop, so the parent and its forked children talk about the same file
  // name.
  m->EnsureMailFileName();
  const AnsiString name = "/" + m->MailName + ".txt";
  int killed = 0;
  // The loop has no upper bound of its own. It ends when the step number exceeds the renames and
  // unlinks a store makes, so the child finishes unharmed; steps added to the store are covered
  // without a change here.
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    (void)tv::DeleteFile(Folder(TFolderKind::fkOutbox) + "/" + m->MailName + ".txt");
    // Old text goes to the drafts and new text to the send folder, so the content tells which
    // store produced a surviving file.
    Editor.Text = "old\r\n";
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    Editor.Text = "new\r\n";
    // The child works on a copy of the model and sets gKillAtStep in its own memory, so the
    // parent's saves in the next round are not killed.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      gKillAtStep = step;
      try {
        m->SaveMailToFolder(Folder(TFolderKind::fkOutbox), true);
      } catch (...) {
        // _Exit leaves without destructors or exit handlers, so the child does not clean up or
        // report on behalf of the parent's test run. Code 2 tells a store that threw from one that
        // finished.
        std::_Exit(2);
      }
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto draft = tv::ReadFileBytes(Folder(TFolderKind::fkDraft) + name);
    const auto outbox = tv::ReadFileBytes(Folder(TFolderKind::fkOutbox) + name);
    // Unequal has_value() means exactly one copy exists: both present and both gone fail alike.
    EXPECT_NE(draft.has_value(), outbox.has_value());
    if (outbox) {
      EXPECT_NE(outbox->find("\r\n\r\nnew\r\n"), std::string::npos);
    }
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(outbox.has_value());
      break;
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ++killed;
  }
  // Guards the test itself: if the replaced rename and unlink were no longer called by the store,
  // the first child would exit normally and nothing would have been tested.
  EXPECT_GE(killed, 2);
  // What a killed store left behind goes at the next store, whichever folder that one writes to.
  const pid_t dead = ::fork();
  // This child exists just for its pid. Once waitpid has reaped it, the number belongs to a
  // process that has ended, and it goes into the temporary file's name below.
  ASSERT_GE(dead, 0);
  if (dead == 0) std::_Exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  ASSERT_TRUE(tv::WriteFileBytes(Folder(TFolderKind::fkOutbox) + "/.tvtmp-" + std::to_string(dead) + "-7-0000abcd", "x"));
  // The leftover lies in the send folder while this store writes to the drafts, so the clearing
  // must reach beyond the target folder.
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  for (const TFolderKind kind : {TFolderKind::fkDraft, TFolderKind::fkOutbox})
    for (const AnsiString& file : tv::ListDirectory(Folder(kind), tv::ListKind::Files))
      EXPECT_NE(file.rfind(".tvtmp-", 0), 0u) << file;
}

TEST_F(ComposeStoreTest, BadInputWritesNothingAndKeepsEveryField) {
  auto m = Open("/N", TFolderKind::fkInbox, "");
  Fill(*m);
  m->SignatureLines = "%yyyy%\r\n";
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  const AnsiString draft = Folder(TFolderKind::fkDraft) + "/" + m->MailName + ".txt";
  const std::string earlier = tv::ReadFileBytes(draft).value_or("");
  ASSERT_FALSE(earlier.empty());
  m->ToText = u"x@example.jp";  // not normalised yet
  m->SignatureLines = "%yyyy%\r\n";

  struct Row {
    const char* Name;
    // Break spoils one thing and Mend puts it back, so the next row starts from a model and
    // folders that could be stored.
    std::function<void()> Break;
    std::function<void()> Mend;
    TFolderKind Target;
    const char* InMessage;
  };
  const AnsiString outbox = Folder(TFolderKind::fkOutbox);
  const Row rows[] = {
      {"folder-is-a-file",
       [&] {
         ASSERT_TRUE(tv::RemoveTree(outbox));
         ASSERT_TRUE(tv::WriteFileBytes(outbox, "x"));
       },
       [&] {
         ASSERT_TRUE(tv::DeleteFile(outbox));
         ASSERT_TRUE(tv::ForceDirectories(outbox));
       },
       TFolderKind::fkOutbox, ""},
      {"attachment-removed", [&] { ASSERT_TRUE(tv::DeleteFile(FileB)); },
       [&] { ASSERT_TRUE(tv::WriteFileBytes(FileB, "text file\r\n")); }, TFolderKind::fkOutbox, "b.txt"},
      {"extension-line-without-colon", [&] { m->XHeaderLines = {"X-Ok: 1", "X-Foo bar"}; },
       [&] { m->XHeaderLines = {"X-Ext: value"}; }, TFolderKind::fkOutbox, "X-Foo bar"},
      {"extension-name-with-blank", [&] { m->XHeaderLines = {"X Foo: bar"}; },
       [&] { m->XHeaderLines = {"X-Ext: value"}; }, TFolderKind::fkDraft, "X Foo: bar"},
      // Reply-To, from the dialog or from the extension lines, is checked as To is.
      {"reply-to-not-ascii", [&] { m->ReplyTo = tv::Sjis(u8"山田@例え.jp"); }, [&] { m->ReplyTo.clear(); },
       TFolderKind::fkDraft, "Reply-To: "},
      {"extension-reply-to-full-width-at",
       [&] { m->XHeaderLines = {"X-Ext: value", "Reply-To: " + tv::Sjis(u8"hanako＠example.jp r@example.jp")}; },
       [&] { m->XHeaderLines = {"X-Ext: value"}; }, TFolderKind::fkOutbox, "Reply-To: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    row.Break();
    try {
      m->SaveMailToFolder(Folder(row.Target), row.Target == TFolderKind::fkOutbox);
      ADD_FAILURE() << "no error";
    } catch (const EAbort&) {
      ADD_FAILURE() << "silent";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message.find(row.InMessage), std::string::npos) << e.Message;
    }
    // The draft must be byte for byte the earlier one, also in the rows that target the drafts
    // folder itself, so the checks have to come before the file is touched.
    EXPECT_EQ(tv::ReadFileBytes(draft).value_or(""), earlier);
    EXPECT_FALSE(tv::FileExists(outbox + "/" + m->MailName + ".txt"));
    EXPECT_EQ(m->ToText, u"x@example.jp");
    EXPECT_EQ(m->SignatureLines, "%yyyy%\r\n");
    row.Mend();
  }
  // Empty lines and fields with an empty value pass.
  m->XHeaderLines = {"", "X-Empty:", "X-Ext: value"};
  // The same model, after its failed saves, now stores normally, which shows that the failures
  // left nothing behind to block it.
  m->SaveMailToFolder(outbox, true);
  EXPECT_TRUE(tv::FileExists(outbox + "/" + m->MailName + ".txt"));
}

// A Reply-To among the extension lines (a folder's standing one) stands for the dialog's and is written as the
// dialog's is: the addresses as typed, comma-joined, names whole, one field.
TEST_F(ComposeStoreTest, ReplyToOfTheExtensionLinesIsWrittenAsTheDialogs) {
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  auto m = Open("/N", TFolderKind::fkInbox, "");
  Fill(*m);
  m->ReplyTo = "d@example.jp";
  const struct {
    const char* Name;
    std::vector<AnsiString> Lines;
    // In the first row a lower-case field name is recognised, two addresses separated by a blank
    // become two entries, and the comma inside the quoted name does not split it. An extension
    // line without a value gives way to the dialog's address.
    TPairs ReplyTo;
  } rows[] = {
      {"extension-line", {"X-Ext: value", "reply-to: r1@example.jp " + tv::Sjis(u8"\"山田, 花子\" <r2@example.jp>")},
       {{"", "r1@example.jp"}, {tv::Utf16ToUtf8(u"山田, 花子"), "r2@example.jp"}}},
      {"empty-extension-line", {"X-Ext: value", "Reply-To:"}, {{"", "d@example.jp"}}},
      {"dialog", {"X-Ext: value"}, {{"", "d@example.jp"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    m->XHeaderLines = row.Lines;
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    const TPyMail py =
        ReadWithPython({tv::ReadFileBytes(Folder(TFolderKind::fkDraft) + "/" + m->MailName + ".txt").value_or("")})[0];
    EXPECT_EQ(py.Addresses.at("reply-to"), row.ReplyTo);
    // The extension line must not be written a second time as an ordinary extension header.
    EXPECT_EQ(py.Count("reply-to"), 1);
    EXPECT_EQ(py.Header("x-ext"), "value");
    EXPECT_EQ(py.Defects, 0);
  }
}

TEST(ComposeNormalize, AddressListTable) {
  struct Row {
    const char8_t* In;
    const char8_t* Out;
  };
  // A nameless entry becomes a blank and the bracketed address, so the result may begin with that
  // blank: "a@b,,c@d" gives " <a@b>, <c@d>", the empty entry dropped. A dot in a name brings
  // quotes; quotes already there are kept as they are.
  const Row rows[] = {
      {u8"", u8""},
      {u8"a@b", u8" <a@b>"},
      {u8"Taro <t@x>, b@y", u8"Taro <t@x>, <b@y>"},
      {u8"Taro Yamada <t@x>", u8"Taro Yamada <t@x>"},
      {u8"\"Last, First\" <l@x>", u8"\"Last, First\" <l@x>"},
      {u8"Mr. X <x@x>", u8"\"Mr. X\" <x@x>"},
      {u8"a@b,,c@d", u8" <a@b>, <c@d>"},
      {u8",a@b,", u8" <a@b>"},
      {u8"山田 太郎 <y@x>", u8"山田 太郎 <y@x>"},
      {u8"<>", u8""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(reinterpret_cast<const char*>(row.In));
    EXPECT_EQ(U(TComposeModel::NormalizeAddressList(W(row.In))), reinterpret_cast<const char*>(row.Out));
  }
}

TEST(ComposeNormalize, RandomTextsEndWithoutEmptyEntries) {
  // In Shift_JIS the second byte of both "ソ" and "表" is 0x5C, the code of the backslash, so a
  // parser that goes byte by byte would take it for an escape.
  const std::vector<WideString> pieces = {u"\"", u",", u"<", u">", u"a@b", u" ", u"(", u")", u"\\",
                                          W(u8"山田"), W(u8"ソ表"), u"x", u":", u";", u"@"};
  // A fixed seed and plain remainders give the same 3000 texts with any standard library; the
  // library's distributions may differ between implementations.
  std::mt19937 rng(42);
  for (int n = 0; n < 3000; ++n) {
    WideString text;
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
    const WideString out = TComposeModel::NormalizeAddressList(text);
    // An entry without an address can show up as " <>" anywhere, or as "<>" at the very start,
    // which the next check covers: rfind with position 0 matches nowhere else.
    EXPECT_EQ(out.find(u" <>"), WideString::npos) << U(text);
    EXPECT_NE(out.rfind(u"<>", 0), 0u) << U(text);
  }
}

TEST_F(ComposeStoreTest, StemsOfOneSecond) {
  ScopedTimeZone tz("UTC");
  ScopedClock clock(1772600767);  // 2026-03-04 05:06:07
  auto a = Open("/N", TFolderKind::fkInbox, "");
  auto b = Open("/N", TFolderKind::fkInbox, "");
  a->EnsureMailFileName();
  // Nothing has been stored yet, so a stem must be reserved from the moment a window takes it. The
  // last two digits are the serial within the second, hence 00 and then 01.
  b->EnsureMailFileName();
  EXPECT_EQ(a->MailName, "20260304-05060700");
  EXPECT_EQ(b->MailName, "20260304-05060701");
  EXPECT_EQ(a->TitleText, a->MailName);
  // A closed window gives its stem back; a stored mail keeps its own (any case).
  a.reset();
  ASSERT_TRUE(tv::WriteFileBytes(Folder(TFolderKind::fkSent) + "/20260304-05060700.TXT", "x"));
  auto c = Open("/N", TFolderKind::fkInbox, "");
  c->EnsureMailFileName();
  // 00 is taken by the file in the sent folder although its extension is in capitals, and 01 is
  // still held by window b, so 02 is the first one free.
  EXPECT_EQ(c->MailName, "20260304-05060702");
  auto d = Open("/N", TFolderKind::fkInbox, "");
  b.reset();
  // The stem is chosen here, not at Open. By now b is closed and has stored nothing, so the lowest
  // free number is 01 although 02 is in use.
  d->EnsureMailFileName();
  EXPECT_EQ(d->MailName, "20260304-05060701");
}

TEST_F(ComposeStoreTest, AllHundredTakenReadsTheClockAgain) {
  ScopedTimeZone tz("UTC");
  int calls = 0;
  // The first reading gives 05:06:07, later ones 05:06:08. With the hundred serials of the first
  // second taken, the name must come from a fresh reading and start at 00 again.
  tv::SetClockForTests([&calls] { return calls++ == 0 ? 1772600767 : 1772600768; });
  for (int n = 0; n < 100; ++n) {
    const std::string digits{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    // Even numbers go to the send folder and odd ones to the drafts, so a search of one folder
    // alone would find a gap.
    ASSERT_TRUE(tv::WriteFileBytes(Folder(n % 2 ? TFolderKind::fkDraft : TFolderKind::fkOutbox) + "/20260304-050607" + digits + ".txt", "x"));
  }
  auto m = Open("/N", TFolderKind::fkInbox, "");
  m->EnsureMailFileName();
  // The clock function refers to the local variable calls, so it has to be removed before this
  // test returns.
  tv::SetClockForTests({});
  EXPECT_EQ(m->MailName, "20260304-05060800");
}

TEST_F(ComposeStoreTest, EncodeSettings) {
  struct Row {
    const char* Encode;  // nullptr: key missing
    const char* Attach;
    // A value outside the known range, such as 7, leaves the charset a new window starts with.
    TMimeCharSet CharSet;
    // A missing or unreadable Attach counts as 0 and gives aeMimeB, while a number out of range, 7
    // or -1, leaves the starting aeRfc2231. The rows "x" and "-1" show the difference.
    TAttachNameEncode Names;
  };
  // A new window starts from the designed values, the US-ASCII charset and RFC 2231 names.
  const Row rows[] = {
      {nullptr, nullptr, mcsUS_ASCII, aeMimeB}, {"0", "0", mcsUS_ASCII, aeMimeB},
      {"1", "1", mcsISO_2022_JP, aeRfc2231},    {"2", "2", mcsSHIFT_JIS, aeJis},
      {"3", "3", mcsEUC_JP, aeSjis},            {"4", "7", mcsUTF_7, aeRfc2231},
      {"5", "-1", mcsUTF_8, aeRfc2231},         {"7", "x", mcsUS_ASCII, aeMimeB},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Encode ? row.Encode : "missing");
    tv::IniFile ini(Root + "/tarvo.ini");
    // Clears the keys of the row before; otherwise a row with a nullptr would still find the
    // earlier value.
    ini.EraseSection("Encode");
    if (row.Encode) ini.WriteString("Encode", "Encode", row.Encode);
    if (row.Attach) ini.WriteString("Encode", "Attach", row.Attach);
    ini.Save();
    auto m = Open("/N", TFolderKind::fkInbox, "");
    m->ApplyEncodeSettings();
    EXPECT_EQ(m->FM.DefaultEncodeCharSet, row.CharSet);
    EXPECT_EQ(m->FM.AttachNameEncode, row.Names);
  }
  // The charset Python reads for a Japanese body: the engine sends Japanese text of the 8-bit Japanese
  // charsets as ISO-2022-JP.
  const char* kWant[] = {"iso-2022-jp", "iso-2022-jp", "iso-2022-jp", "utf-7", "utf-8"};
  std::vector<std::string> sources;
  for (int e = 1; e <= 5; ++e) {
    tv::IniFile ini(Root + "/tarvo.ini");
    ini.WriteInteger("Encode", "Encode", e);
    ini.Save();
    auto m = Open("/N", TFolderKind::fkInbox, "");
    Editor.Text = S(u8"日本語の本文");
    // ApplyEncodeSettings is not called here: the save has to pick up the ini values by itself.
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    sources.push_back(m->FM.GetSource());
  }
  const auto mails = ReadWithPython(sources);
  for (int e = 0; e < 5; ++e) {
    SCOPED_TRACE(e + 1);
    EXPECT_EQ(mails[static_cast<std::size_t>(e)].BodyCharset, kWant[e]);
    EXPECT_EQ(mails[static_cast<std::size_t>(e)].Body, "日本語の本文\r\n");
  }
}

TEST_F(ComposeStoreTest, AttachmentNameEncodingAsPythonSeesIt) {
  const AnsiString file = Root + "/" + S(u8"添付.txt");
  ASSERT_TRUE(tv::WriteFileBytes(file, "x\r\n"));
  std::vector<std::string> sources;
  // The numbers are those of the Attach key, and sources[a] below is the mail stored with that
  // setting.
  for (int a = 0; a < 4; ++a) {
    tv::IniFile ini(Root + "/tarvo.ini");
    ini.WriteInteger("Encode", "Attach", a);
    ini.Save();
    auto m = Open("/N", TFolderKind::fkInbox, "");
    m->AttachFiles = {file};
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    sources.push_back(m->FM.GetSource());
  }
  // Python decodes the encoded-word and RFC 2231 forms to the name; the raw forms are read in the source.
  const auto mails = ReadWithPython(sources);
  for (const auto& m : mails) ASSERT_EQ(m.Attachments.size(), 1u);
  EXPECT_EQ(mails[0].Attachments[0].FileName, "添付.txt");  // aeMimeB
  EXPECT_NE(sources[0].find("name=\"=?"), std::string::npos);
  EXPECT_EQ(mails[1].Attachments[0].FileName, "添付.txt");  // aeRfc2231
  EXPECT_NE(sources[1].find("filename*"), std::string::npos);
  // Raw ISO-2022-JP begins with ESC $ B, the switch to the two-byte Japanese set. This name stands
  // in the header of the attachment's part, not in the mail's own header block.
  EXPECT_NE(sources[2].find("name=\"\x1b$B"), std::string::npos);                 // aeJis
  EXPECT_NE(sources[3].find("name=\"" + S(u8"添付.txt") + "\""), std::string::npos);  // aeSjis
}

TEST_F(ComposeStoreTest, SignatureDateIsTakenAtTheFirstSave) {
  ScopedTimeZone tz("UTC");
  auto m = Open("/N", TFolderKind::fkInbox, "");
  m->SignatureLines = "%yyyy%\r\n";
  {
    // The inner scope ends this clock before the next one is set up, so the two saves fall on
    // either side of the new year.
    ScopedClock clock(1798761599);  // 2026-12-31 23:59:59
    m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  }
  ScopedClock clock(1798761600);  // 2027-01-01
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  // The first save wrote the year into SignatureLines itself, so the second finds no placeholder
  // left and cannot move the date to 2027.
  EXPECT_EQ(m->SignatureLines, "2026\r\n");
  EXPECT_NE(Stored(TFolderKind::fkDraft, *m).find("2026"), std::string::npos);
}

TEST_F(ComposeStoreTest, RoundTripThroughReEdit) {
  auto m = Open("/R", TFolderKind::fkInbox, "src.txt");
  Fill(*m);
  // A name whose encoded words hold a comma and a quote must come back as one name.
  m->CcText = W(u8"\"株式会社ABC, 営業部\" <sales@example.jp>, \"鈴木\\\"ジョン\\\"\" <j@example.jp>");
  m->ReplyTo = "back@example.jp";
  m->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
  const std::string first = Stored(TFolderKind::fkDraft, *m);
  const AnsiString name = m->MailName + ".txt";
  // The first window is closed before its mail is opened again, so the rounds below start from the
  // stored file.
  m.reset();
  // Re-edited and stored unchanged, five times over.
  std::vector<std::string> sources{first};
  for (int k = 0; k < 5; ++k) {
    // Each round opens what the round before stored, so a small change such as an added blank or
    // line break would pile up and show in the last mail.
    auto again = Open("/S", TFolderKind::fkDraft, name);
    again->SaveMailToFolder(Folder(TFolderKind::fkDraft), false);
    sources.push_back(Stored(TFolderKind::fkDraft, *again));
  }
  const auto mails = ReadWithPython(sources);
  // First and last mail are compared with each other; the fixed values below then make sure they
  // do not agree merely by both having lost a field.
  for (const char* field : {"subject", "x-ext", "in-reply-to", "references"})
    EXPECT_EQ(mails[0].Header(field), mails.back().Header(field)) << field;
  EXPECT_EQ(mails[0].Header("x-ext"), "value");
  EXPECT_EQ(mails[0].Header("in-reply-to"), "<orig@example.jp>");
  for (const char* field : {"from", "to", "cc", "bcc", "reply-to"})
    EXPECT_EQ(mails[0].Addresses.at(field), mails.back().Addresses.at(field)) << field;
  // The comma inside the first name must not split it into two recipients, and the escaped quotes
  // of the second must come back as plain quotes in the name.
  EXPECT_EQ(mails.back().Addresses.at("cc"), (Addrs{{"株式会社ABC, 営業部", "sales@example.jp"}, {"鈴木\"ジョン\"", "j@example.jp"}}));
  ASSERT_EQ(mails.back().Attachments.size(), 2u);
  EXPECT_EQ(mails.back().Attachments[0].Bytes, AttachmentA());
  EXPECT_EQ(mails.back().Attachments[1].Bytes, "text file\r\n");
  // The body kept its signature once (the re-edited mail has none of its own) and gained no line break.
  for (std::size_t k = 1; k < mails.size(); ++k) EXPECT_EQ(mails[k].Body, mails[0].Body) << k;
}

}  // namespace
