/*
 * Exercises the mail message object from raw source to saved file. Loading splits the text at the
 * first blank line into header and body; header edits then rewrite the stored source, and the
 * getters read from the header before they fall back on values set by the caller. Body text goes
 * into a tree of parts owned by the message, whose shape decides where a new text part is placed.
 * Option presets, event hooks, the headers the parts write and file errors are checked as well.
 * The Unicode encoding is shared by the whole process, so a test that changes it affects later
 * ones.
 */
#include "mail/QelMime.h"

#include <unistd.h>

#include "platform/core/Files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// The length is given because the body starts with a zero byte, where a constructor taking a plain
// C string would stop. It also holds a blank line of its own, so a split at any blank line but the
// first would lose bytes.
const AnsiString kBinaryBody("\x00\x01\r\n\r\n\xFF\x00 end", 12);

// The To field is folded over two lines, and X-TV-ColorX begins with the whole name X-TV-Color, so
// a field search that ignores the colon would hit the wrong line.
AnsiString Message() {
  return "From: a@x.test\r\nTo: b@y.test,\r\n c@z.test\r\nX-TV-Color: 255\r\nX-TV-ColorX: 1\r\n"
         "Subject: hi\r\n\r\n" +
         kBinaryBody;
}

}  // namespace

TEST(QelMime, SplitsSourceAndKeepsBodyBytes) {
  TQelMime m;
  std::istringstream in(Message());
  m.LoadFromStream(in);
  EXPECT_EQ(m.GetBody(), kBinaryBody);
  // The stored header carries an extra CRLF in front, so its first field follows a line end like
  // the others do. GetHeaderText leaves that CRLF out.
  EXPECT_EQ(m.GetHeader().Text().substr(0, 8), "\r\nFrom: ");
  EXPECT_EQ(m.GetHeaderText().substr(0, 5), "From:");

  m.SetSource("Subject: no blank line\r\nTo: t@x");
  EXPECT_EQ(m.GetBody(), "");
  EXPECT_EQ(m.GetSubject(), u"no blank line");  // the first line of an all-header message is found

  // The object's own source given back must survive the clearing that comes first.
  m.SetSource("Subject: again\r\n\r\nbody\r\n.\r\n");
  m.SetSource(m.GetSource());
  EXPECT_EQ(m.GetSource(), "Subject: again\r\n\r\nbody\r\n.\r\n");
  EXPECT_EQ(m.GetBody(), "body\r\n.\r\n");
  (void)m.Decode();  // the POP3 end mark goes from the body, not from the stored source
  EXPECT_EQ(m.GetBody(), "body");
  EXPECT_EQ(m.GetSource(), "Subject: again\r\n\r\nbody\r\n.\r\n");
}

TEST(QelMime, HeaderFieldRawAndSetHeaderField) {
  TQelMime m;
  m.SetSource(Message());
  EXPECT_EQ(m.GetHeaderFieldRaw("X-TV-Color:"), "X-TV-Color: 255");
  // Field names match without regard to letter case. The raw field comes back with its name and
  // its inner fold, but without the final CRLF.
  EXPECT_EQ(m.GetHeaderFieldRaw("to:"), "To: b@y.test,\r\n c@z.test");
  EXPECT_EQ(m.GetHeaderFieldRaw("X-Missing:"), "");

  std::vector<AnsiString> seen;
  // The handler sees the name with its colon already added, and it is called for a removal too,
  // then with an empty value. An empty name is ignored before the handler is reached, hence three
  // entries for four calls.
  m.OnHeaderFieldCreate = [&](TQelMime*, const AnsiString& name, AnsiString& param) {
    seen.push_back(name + param);
  };
  m.SetHeaderField("X-TV-Stat", "R");       // colon added, field appended
  m.SetHeaderField("x-tv-color:", "");      // removed; X-TV-ColorX stays
  m.SetHeaderField("To:", "d@w.test");      // folded field replaced in place
  m.SetHeaderField("", "ignored");
  EXPECT_EQ(seen, (std::vector<AnsiString>{"X-TV-Stat:R", "x-tv-color:", "To:d@w.test"}));
  // A replaced field keeps its place, while a new one goes to the end of the header, ahead of the
  // blank line.
  EXPECT_EQ(m.GetSource(),
            "From: a@x.test\r\nTo: d@w.test\r\nX-TV-ColorX: 1\r\nSubject: hi\r\nX-TV-Stat: R\r\n\r\n" + kBinaryBody);
  EXPECT_EQ(m.GetBody(), kBinaryBody);
  EXPECT_EQ(m.GetHeaderFieldRaw("X-TV-Stat:"), "X-TV-Stat: R");
}

// Values set by the caller are returned as long as the header has no such field. Once a source is
// loaded its fields win.
TEST(QelMime, CachedValuesWhenHeaderEmptyAndClear) {
  TQelMime m;
  m.SetSubject(u"set by caller");
  m.SetMessageId("<id@x>");
  EXPECT_EQ(m.GetSubject(), u"set by caller");
  EXPECT_EQ(m.GetMessageId(), "<id@x>");
  m.SetSource("Subject: s\r\nMessage-ID: <a@b\r\n >\r\n\r\nbody");
  EXPECT_EQ(m.GetSubject(), u"s");
  // Unfolding removes the CRLF but keeps the blank after it, so the blank stays inside the id.
  EXPECT_EQ(m.GetMessageId(), "<a@b >");
  m.Clear();
  EXPECT_EQ(m.GetSubject(), u"");
  EXPECT_EQ(m.GetSource(), "");
  EXPECT_EQ(m.GetRootPart(), nullptr);
}

// Compares a plain object with the two presets. The component keeps its constructor's values, and
// the presets differ from it in options, default charset and encode mode.
TEST(QelMime, DesignValues) {
  TQelMime component, main, compose;
  main.SetMainWindowDesignValues();
  compose.SetComposeWindowDesignValues();
  EXPECT_FALSE(component.Option.Contains(TMimeOption::AllHeaderDecode));
  EXPECT_TRUE(component.Option.Contains(TMimeOption::AttachDecode));
  EXPECT_FALSE(main.Option.Contains(TMimeOption::AttachDecode));
  EXPECT_TRUE(compose.Option.Contains(TMimeOption::AttachDecode));
  EXPECT_TRUE(compose.Option.Contains(TMimeOption::NoTimeToNow));
  EXPECT_EQ(component.DefaultEncodeCharSet, mcsUS_ASCII);
  EXPECT_EQ(main.DefaultEncodeCharSet, mcsISO_2022_JP);
  EXPECT_EQ(compose.DefaultEncodeCharSet, mcsUS_ASCII);
  EXPECT_EQ(component.CharSetEncodeMode, ceField);
  EXPECT_EQ(main.CharSetEncodeMode, ceMessage);
  EXPECT_EQ(compose.CharSetEncodeMode, ceField);
  EXPECT_EQ(main.Partials.PartialSize, 16384);
  EXPECT_EQ(main.Partials.GetSubjectFormat(), "[%d/%d]");
  // A refused format throws and leaves the earlier one in force.
  EXPECT_THROW(main.Partials.SetSubjectFormat("\x81\x79%d\x81\x7A"), EInvalidOperation);
  EXPECT_EQ(main.Partials.GetSubjectFormat(), "[%d/%d]");
  // One process-wide setting.
  main.SetUnicodeEncoding(ueUTF_8);
  EXPECT_EQ(compose.GetUnicodeEncoding(), ueUTF_8);
  // Since the setting is shared, this leaves UTF-7 rather than UTF-8 in force for tests that run
  // later in the process.
  compose.SetUnicodeEncoding(ueUTF_7);
}

TEST(QelMime, EventsGoThroughOverridableOperations) {
  struct TCounting : TQelMime {
    int begins = 0;
    // The override counts and then calls the base, which is what runs OnBeginDecode. Without that
    // call the handler would stay silent.
    void DoBeginDecode() override {
      ++begins;
      TQelMime::DoBeginDecode();
    }
    void Fire() {
      DoBeginDecode();
      DoEndDecode();  // no handler: nothing happens
      // Both values are passed by reference, so the handler's answers come back to the caller in
      // the same variables.
      bool toUnicode = true;
      TUnicodeEncodingType type = ueUTF_7;
      DoUseUnicode(toUnicode, type);
      EXPECT_FALSE(toUnicode);
      EXPECT_EQ(type, ueUTF_8);
    }
  } m;
  int handled = 0;
  m.OnBeginDecode = [&](TQelMime* sender) {
    EXPECT_EQ(sender, &m);
    ++handled;
  };
  m.OnUseUnicode = [](TQelMime*, bool& toUnicode, TUnicodeEncodingType& type) {
    toUnicode = false;
    type = ueUTF_8;
  };
  m.Fire();
  EXPECT_EQ(m.begins, 1);
  EXPECT_EQ(handled, 1);
}

TEST(QelMime, SetBodyTextShapes) {
  {  // empty message: the text part becomes the root
    TQelMime m;
    m.DefaultEncodeCharSet = mcsISO_2022_JP;
    m.SetBodyText(u"body");
    auto* root = dynamic_cast<TQelTextPart*>(m.GetRootPart());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->CharSet, mcsISO_2022_JP);
    EXPECT_EQ(m.GetBodyText(), u"body");
    m.SetBodyText(u"again");  // replaces the main text part's text
    // The part object is reused, so pointers to it stay valid when the text is replaced.
    EXPECT_EQ(m.GetRootPart(), root);
    EXPECT_EQ(root->GetText(), u"again");
  }
  {  // mixed root: added to its children
    TQelMime m;
    auto mixed = std::make_unique<TQelMultiPart>();
    mixed->SubType = "MIXED";
    // The returned pointer does not own the part. It is kept to show that the existing child stays
    // first after the tree has moved into the message.
    auto* attach = mixed->Children.Add(std::make_unique<TQelMessagePart>());
    m.SetRootPart(std::move(mixed));
    m.SetBodyText(u"t");
    auto* root = dynamic_cast<TQelMultiPart*>(m.GetRootPart());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Children.Count(), 2u);
    EXPECT_EQ(root->Children[0], attach);
    EXPECT_EQ(root->Children[1]->Parent, root);
    EXPECT_EQ(m.GetBodyText(), u"t");
  }
  {  // single-part root: a new multipart holds the old root and the text
    TQelMime m;
    auto html = std::make_unique<TQelHtmlPart>();
    html->Html = "<p>x</p>";
    // The address is taken before the move, because afterwards the unique_ptr is null.
    TQelMimePart* old = html.get();
    m.SetRootPart(std::move(html));
    EXPECT_EQ(m.GetBodyText(), u"<p>x</p>");
    m.SetBodyText(u"t");
    auto* root = dynamic_cast<TQelMultiPart*>(m.GetRootPart());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->SubType, "Mixed");
    ASSERT_EQ(root->Children.Count(), 2u);
    EXPECT_EQ(root->Children[0], old);
    EXPECT_EQ(old->Parent, root);
    // The text part now supplies the body text even though the HTML part stands before it. The
    // HTML was returned only while there was no text part.
    EXPECT_EQ(m.GetBodyText(), u"t");
  }
}

// A part takes its content either from memory or from a file. Setting one clears the other, and a
// new file name also resets Decoded.
TEST(QelMimePart, FileNameAndTextClearEachOther) {
  TQelTextPart t;
  t.SetText(u"x");
  t.Decoded = true;
  t.SetFileName("a.txt");
  EXPECT_FALSE(t.HasText());
  EXPECT_EQ(t.GetText(), u"");
  EXPECT_FALSE(t.Decoded);
  t.SetText(u"y");
  EXPECT_EQ(t.GetFileName(), "");
  TQelHtmlPart h;
  h.Html = "<b>";
  h.SetFileName("a.html");
  EXPECT_EQ(h.Html, "");
  EXPECT_EQ(h.GetHeader(), "Content-Type: text/html");
  TQelPartialPart p(2, 3, "id@x");
  EXPECT_EQ(p.GetHeader(),
            "Content-Type: message/partial; number=2; total=3;\r\n id=\"id@x\"\r\nContent-Transfer-Encoding: 7bit");
  TQelMultiPart mp;
  // The first 49 characters end with "QelMime_"; what follows in the boundary changes from one
  // part to the next.
  EXPECT_EQ(mp.GetHeader().substr(0, 49), "Content-Type: Multipart/Mixed; boundary=\"QelMime_");
}

TEST(QelMime, FileLoadSaveAndErrors) {
  // The process id keeps runs that happen at the same time out of each other's directory.
  const AnsiString dir = "/tmp/tarvo-qm-" + std::to_string(::getpid());
  ASSERT_TRUE(tv::ForceDirectories(dir));
  const AnsiString file = dir + "/20240102-10203000.txt";
  TQelMime m;
  m.SetSource(Message());
  m.SetHeaderField("X-TV-Stat:", "S");
  m.SaveToFile(file);
  m.SaveToFile(file);  // replacing an existing mail file
  TQelMime back;
  back.LoadFromFile(file);
  EXPECT_EQ(back.GetSource(), m.GetSource());
  EXPECT_EQ(back.GetBody(), kBinaryBody);
  EXPECT_THROW(back.LoadFromFile(dir + "/missing.txt"), EMimeFileError);
  EXPECT_THROW(m.SaveToFile(dir + "/no/such/dir.txt"), Exception);
  EXPECT_TRUE(tv::RemoveTree(dir));
}
