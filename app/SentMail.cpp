// The sent mail's move to the sent folder and its refused recipients.
#include "app/SentMail.h"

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

bool MoveSentMail(const TAppData& appData, const AnsiString& fileName, const AnsiString& sentDir,
                  const std::vector<TRefusedRecipient>& refused) {
  if (!refused.empty()) {
    const auto source = tv::ReadFileBytes(fileName);
    if (!source || !tv::ReplaceFileAtomic(fileName, WithRefusalFields(*source, refused))) return false;
  }
  return appData.MoveFileToFolder(fileName, sentDir);
}
