// The sent mail's move to the sent folder and its refused recipients.
#include "app/SentMail.h"

#include <algorithm>

#include "app/AppData.h"
#include "mail/QelSmtp.h"
#include "platform/core/Files.h"

namespace {

// A header field must stay one line of plain ASCII, whatever the server sent.
AnsiString FieldText(const AnsiString& text) {
  AnsiString out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return out;
}

}  // namespace

std::vector<TRefusedRecipient> RefusedRecipients(const TSmtpItem* item, const std::vector<AnsiString>& addresses) {
  std::vector<TRefusedRecipient> refused;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const bool hasReply = item != nullptr && i < item->RcptReplies.size();
    refused.push_back({addresses[i], hasReply ? item->RcptReplies[i] : AnsiString()});
  }
  return refused;
}

AnsiString RefusedRecipientLines(const std::vector<TRefusedRecipient>& refused) {
  AnsiString lines;
  for (const TRefusedRecipient& r : refused) lines += "  " + r.Address + (r.Reply.empty() ? "" : ": " + r.Reply) + "\n";
  return lines;
}

AnsiString WithRefusalFields(const AnsiString& source, const std::vector<TRefusedRecipient>& refused) {
  AnsiString fields;
  for (const TRefusedRecipient& r : refused) {
    fields += "X-TV-Refused: " + FieldText(r.Address);
    if (!r.Reply.empty()) fields += " " + FieldText(r.Reply);
    fields += "\r\n";
  }
  const std::size_t blank = source.find("\r\n\r\n");
  if (blank != AnsiString::npos) return source.substr(0, blank + 2) + fields + source.substr(blank + 2);
  const bool endsWithLineEnd = source.size() >= 2 && source.compare(source.size() - 2, 2, "\r\n") == 0;
  return source + (endsWithLineEnd || source.empty() ? "" : "\r\n") + fields;
}

namespace {

AnsiString SentNotMovedFile(const AnsiString& accountDir) { return accountDir + "/SentNotMoved.txt"; }

}  // namespace

std::vector<AnsiString> ReadSentNotMoved(const AnsiString& accountDir) {
  std::vector<AnsiString> names;
  const auto record = tv::ReadFileBytes(SentNotMovedFile(accountDir));
  if (!record) return names;
  std::size_t at = 0;
  while (at < record->size()) {
    std::size_t end = record->find("\r\n", at);
    if (end == AnsiString::npos) end = record->size();
    if (end > at) names.push_back(record->substr(at, end - at));
    at = end + 2;
  }
  return names;
}

bool WriteSentNotMoved(const AnsiString& accountDir, const std::vector<AnsiString>& names) {
  const AnsiString path = SentNotMovedFile(accountDir);
  if (names.empty()) return !tv::PathExists(path) || tv::DeleteFile(path);
  AnsiString text;
  for (const AnsiString& name : names) text += name + "\r\n";
  return tv::ReplaceFileAtomic(path, text);
}

bool RecordSentNotMoved(const AnsiString& accountDir, const AnsiString& name) {
  std::vector<AnsiString> names = ReadSentNotMoved(accountDir);
  if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  names.push_back(name);
  return WriteSentNotMoved(accountDir, names);
}

bool MoveSentMail(const TAppData& appData, const AnsiString& fileName, const AnsiString& sentDir,
                  const std::vector<TRefusedRecipient>& refused) {
  if (!refused.empty()) {
    const auto source = tv::ReadFileBytes(fileName);
    if (!source || !tv::ReplaceFileAtomic(fileName, WithRefusalFields(*source, refused))) return false;
  }
  return appData.MoveFileToFolder(fileName, sentDir);
}
