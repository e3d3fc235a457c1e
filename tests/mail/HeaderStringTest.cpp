/*
 * Runs two tables through THeaderString, one looking fields up and one replacing, removing or
 * appending them. Each row loads a fresh object with SetText, makes one GetField or SetField call
 * and then checks the text along with its lower-case twin. Keys are lower case and begin with CR
 * LF, which ties a match to the start of a line: "To:" is not found inside "Reply-To:" or in a
 * folded line.
 */
#include "mail/HeaderString.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// "\x83\x5C" is a CP932 character whose trail byte is a backslash; it must pass through untouched.
const AnsiString kBlock =
    "\r\nTo: first@x\r\nReply-To: r@x\r\nX-Original-To: o@x\r\n"
    "Subject: one\r\n two\r\n\tTo: not-a-field\r\n"
    "X-Name: \x83\x5C\x95\x5C\r\nX-TV-STAT: R\r\n";

// An empty value stands for a field that is not found.
struct GetRow {
  const char* name;
  AnsiString block;
  AnsiString key;
  AnsiString value;
};

// The key finds the old field, while field is the spelling written out; result is the whole block
// afterwards.
struct SetRow {
  const char* name;
  AnsiString block;
  AnsiString key;
  AnsiString field;
  AnsiString value;
  AnsiString result;
};

}  // namespace

TEST(HeaderString, GetFieldTable) {
  const std::vector<GetRow> rows = {
      {"first-line-found", kBlock, "\r\nto:", "first@x"},
      {"to-never-matches-reply-to", "\r\nReply-To: r@x\r\nX-Original-To: o@x\r\n", "\r\nto:", ""},
      {"folded-keeps-inner-crlf", kBlock, "\r\nsubject:", "one\r\n two\r\n\tTo: not-a-field"},
      {"name-in-continuation-not-found", "\r\nSubject: a\r\n To: fake\r\n", "\r\nto:", ""},
      {"upper-case-name", kBlock, "\r\nx-tv-stat:", "R"},
      {"leading-blanks-and-tabs-dropped", "\r\nX-A: \t  v \r\n", "\r\nx-a:", "v "},
      {"last-field-without-crlf", "\r\nX-A: v\r\n w", "\r\nx-a:", "v\r\n w"},
      {"cp932-bytes-kept", kBlock, "\r\nx-name:", "\x83\x5C\x95\x5C"},
      {"empty-block", "", "\r\nto:", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    THeaderString h;
    h.SetText(row.block);
    EXPECT_EQ(h.GetField(row.key), row.value);
    // With equal lengths, an offset in one text is the same place in the other.
    EXPECT_EQ(h.LowerText().size(), h.Text().size());
  }
}

TEST(HeaderString, SetFieldTable) {
  // Blanks around a new value are trimmed, and replacing a folded field removes its continuation
  // lines too. Every result begins and ends with CR LF, even where the input did not: "A: 1"
  // becomes "\r\nA: 1\r\n".
  const std::vector<SetRow> rows = {
      {"replace-folded-in-place", kBlock, "\r\nsubject:", "Subject:", " new ",
       "\r\nTo: first@x\r\nReply-To: r@x\r\nX-Original-To: o@x\r\nSubject: new\r\n"
       "X-Name: \x83\x5C\x95\x5C\r\nX-TV-STAT: R\r\n"},
      {"empty-value-removes", kBlock, "\r\nx-tv-stat:", "X-TV-Stat:", "",
       "\r\nTo: first@x\r\nReply-To: r@x\r\nX-Original-To: o@x\r\nSubject: one\r\n two\r\n\tTo: not-a-field\r\n"
       "X-Name: \x83\x5C\x95\x5C\r\n"},
      {"replace-first-line", "To: a@x\r\nB: 2", "\r\nto:", "To:", "b@y", "\r\nTo: b@y\r\nB: 2\r\n"},
      {"absent-is-appended", "\r\nA: 1\r\n", "\r\nx-tv-color:", "X-TV-Color:", "255",
       "\r\nA: 1\r\nX-TV-Color: 255\r\n"},
      {"empty-on-missing-only-normalises", "A: 1", "\r\nb:", "B:", "", "\r\nA: 1\r\n"},
      {"append-to-empty-block-has-no-blank-line", "", "\r\na:", "A:", "1", "\r\nA: 1\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    THeaderString h;
    h.SetText(row.block);
    h.SetField(row.key, row.field, row.value);
    EXPECT_EQ(h.Text(), row.result);
    // The lower-case text has to follow the edit, not keep the state from SetText.
    EXPECT_EQ(h.LowerText(), LowerAscii(row.result));
  }
}
