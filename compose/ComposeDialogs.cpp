// Rows and line lists of the compose dialogs.
#include "compose/ComposeDialogs.h"

#include "mail/OutgoingCopy.h"
#include "platform/core/Files.h"

// Turns paths and editor text into the strings the compose dialogs show and store, without any
// window; the compose model uses the same line cutting for its extension headers.
TAttachRow AttachRowOf(const AnsiString& path) {
  // "/" never occurs as a CP932 trail byte, so the last one is the separator.
  const std::size_t slash = path.rfind('/');
  TAttachRow row;
  row.Name = slash == AnsiString::npos ? path : path.substr(slash + 1);
  row.Dir = slash == AnsiString::npos ? AnsiString() : path.substr(0, slash);
  const auto size = tv::FileSize(path);
  // Whole kilobytes, so a file of 1023 bytes shows "0 KB".
  row.Size = size ? std::to_string(*size / 1024) + " KB" : AnsiString("?");
  return row;
}

// An empty line in the middle stays: "a", CR LF, CR LF, "b" gives three lines. A lone CR or LF
// does not cut.
std::vector<AnsiString> LinesOfText(const AnsiString& text) {
  std::vector<AnsiString> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == AnsiString::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// The break goes only between lines.
AnsiString TextOfLines(const std::vector<AnsiString>& lines) {
  AnsiString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

AnsiString ReplyToRefusal(const WideString& text) {
  const TUnsendable bad = UnsendableAddress(text);
  return bad.Typed.empty() ? AnsiString() : "Reply-To: " + UnsendableText(bad);
}
