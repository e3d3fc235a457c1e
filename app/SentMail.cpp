// The sent mail's move to the sent folder and its refused recipients.
#include "app/SentMail.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "app/AppData.h"
#include "app/MailStore.h"
#include "mail/OutgoingCopy.h"
#include "mail/QelSmtp.h"
#include "mail/rfcMD5.h"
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

// Replies belong to addresses by position, so both lists have to be in the same order. Without an
// item, or past the end of its replies, the address is kept with an empty reply.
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

// Adds one field per refused recipient at the end of the header and leaves the body as it is. With
// nothing refused, a source that has a blank line comes back unchanged.
AnsiString WithRefusalFields(const AnsiString& source, const std::vector<TRefusedRecipient>& refused) {
  AnsiString fields;
  for (const TRefusedRecipient& r : refused) {
    fields += "X-TV-Refused: " + FieldText(r.Address);
    if (!r.Reply.empty()) fields += " " + FieldText(r.Reply);
    fields += "\r\n";
  }
  const std::size_t blank = source.find("\r\n\r\n");
  // Cuts behind the line break of the last field, so the blank line still follows the new fields.
  if (blank != AnsiString::npos) return source.substr(0, blank + 2) + fields + source.substr(blank + 2);
  const bool endsWithLineEnd = source.size() >= 2 && source.compare(source.size() - 2, 2, "\r\n") == 0;
  // An empty source gets no line break in front, since that would be a blank line and end the
  // header before the fields.
  return source + (endsWithLineEnd || source.empty() ? "" : "\r\n") + fields;
}

namespace {

AnsiString SentNotMovedFile(const AnsiString& accountDir) { return accountDir + "/SentNotMoved.txt"; }

// MD5 has 128 bits, which makes 32 hex digits.
constexpr std::size_t kDigestSize = 32;

bool IsDigest(std::string_view text) {
  return text.size() == kDigestSize &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Fields that WithoutPrivateFields takes out do not count, so two copies of a mail that differ
// only in them have the same digest.
AnsiString SentMailDigest(const AnsiString& bytes) { return MD5Hex(WithoutPrivateFields(bytes)); }

// Accepts a digest taken over the whole bytes as well as one made by SentMailDigest.
bool RecordedDigestMatches(const AnsiString& bytes, const AnsiString& digest) {
  return SentMailDigest(bytes) == digest || MD5Hex(bytes) == digest;
}

namespace {

// Lives in memory for the run of the program and is not written to disk. FileSentMail fills it.
std::set<AnsiString>& SentDigests() {
  static std::set<AnsiString> digests;
  return digests;
}

}  // namespace

bool SentInThisRun(const AnsiString& digest) { return SentDigests().count(digest) > 0; }

namespace {

// A multiset: two windows may send the same stored mail, and a retried job is queued before the first goes.
std::multiset<AnsiString>& SendingDigests() {
  static std::multiset<AnsiString> digests;
  return digests;
}

}  // namespace

TSendingMark::TSendingMark(const AnsiString& digest) : FDigest(digest) {
  // An empty digest marks nothing; in this class an empty FDigest means that no mark is held.
  if (!FDigest.empty()) SendingDigests().insert(FDigest);
}

TSendingMark::~TSendingMark() { Drop(); }

// A moved-from string may keep its text, so it is cleared by hand. Otherwise both objects would
// drop a mark for the one that was inserted.
TSendingMark::TSendingMark(TSendingMark&& other) noexcept : FDigest(std::move(other.FDigest)) { other.FDigest.clear(); }

TSendingMark& TSendingMark::operator=(TSendingMark&& other) noexcept {
  if (this != &other) {
    // The mark held so far has to go before its digest is overwritten, or it would stay in the set
    // for good. The self check keeps an object from dropping its own mark.
    Drop();
    FDigest = std::move(other.FDigest);
    other.FDigest.clear();
  }
  return *this;
}

void TSendingMark::Drop() noexcept {
  if (FDigest.empty()) return;
  auto& digests = SendingDigests();
  // Erasing by iterator takes out one entry. Erasing by value would also remove the marks of other
  // jobs that send the same mail.
  if (const auto it = digests.find(FDigest); it != digests.end()) digests.erase(it);
  FDigest.clear();
}

bool BeingSent(const AnsiString& digest) { return SendingDigests().count(digest) > 0; }

// A file that is missing or cannot be read gives an empty list, the same as one without entries.
std::vector<TSentNotMoved> ReadSentNotMoved(const AnsiString& accountDir) {
  std::vector<TSentNotMoved> entries;
  const auto record = tv::ReadFileBytes(SentNotMovedFile(accountDir));
  if (!record) return entries;
  std::size_t at = 0;
  while (at < record->size()) {
    // A record edited by hand may end its lines with LF alone.
    std::size_t end = record->find('\n', at);
    if (end == AnsiString::npos) end = record->size();
    std::string_view line = std::string_view(*record).substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The digest is split off from the end: the name is whatever stands before it.
    const std::size_t tab = line.size() > kDigestSize ? line.size() - kDigestSize - 1 : AnsiString::npos;
    // A tab at 0 would mean an empty name. A line that fails the test is kept whole as a name
    // without a digest, so a tab inside a name does no harm.
    if (tab != AnsiString::npos && tab > 0 && line[tab] == '\t' && IsDigest(line.substr(tab + 1)))
      entries.push_back({AnsiString(line.substr(0, tab)), AnsiString(line.substr(tab + 1))});
    else if (!line.empty())
      entries.push_back({AnsiString(line), AnsiString()});
    at = end + 1;
  }
  return entries;
}

bool WriteSentNotMoved(const AnsiString& accountDir, const std::vector<TSentNotMoved>& entries) {
  const AnsiString path = SentNotMovedFile(accountDir);
  // No entries means no file; if there is none already, that is success too.
  if (entries.empty()) return !tv::PathExists(path) || tv::DeleteFile(path);
  AnsiString text;
  // An entry without a digest gets no tab, which is the form ReadSentNotMoved takes for a bare
  // name.
  for (const TSentNotMoved& e : entries) text += e.Name + (e.Digest.empty() ? "" : "\t" + e.Digest) + "\r\n";
  return tv::ReplaceFileAtomic(path, text);
}

bool RecordSentNotMoved(const AnsiString& accountDir, const AnsiString& name, const AnsiString& digest) {
  std::vector<TSentNotMoved> entries = ReadSentNotMoved(accountDir);
  // Drops the older entry first, so a name stands in the record once, with its latest digest.
  std::erase_if(entries, [&](const TSentNotMoved& e) { return e.Name == name; });
  entries.push_back({name, digest});
  return WriteSentNotMoved(accountDir, entries);
}

bool ForgetSentNotMoved(const AnsiString& accountDir, const AnsiString& name) {
  std::vector<TSentNotMoved> entries = ReadSentNotMoved(accountDir);
  // Nothing to forget counts as success and leaves the file unwritten.
  if (std::erase_if(entries, [&](const TSentNotMoved& e) { return e.Name == name; }) == 0) return true;
  return WriteSentNotMoved(accountDir, entries);
}

bool MoveSentMail(const TAppData& appData, const AnsiString& fileName, const AnsiString& sentDir,
                  const std::vector<TRefusedRecipient>& refused) {
  // The refusals go in before the move, so a mail is not moved without them: if they cannot be
  // written, the move is not tried.
  if (!refused.empty()) {
    const auto source = tv::ReadFileBytes(fileName);
    if (!source || !tv::ReplaceFileAtomic(fileName, WithRefusalFields(*source, refused))) return false;
  }
  return appData.MoveFileToFolder(fileName, sentDir);
}

TSentFiling FileSentMail(const TAppData& appData, const AnsiString& accountDir, const AnsiString& name,
                         const AnsiString& sentDigest, const std::vector<TRefusedRecipient>& refused) {
  // Comes before the checks, so SentInThisRun knows the digest even if the file turns out to be
  // gone, changed or impossible to move.
  SentDigests().insert(sentDigest);
  const AnsiString file = accountDir + "/" + FixedFolderName(TFolderKind::fkOutbox) + "/" + name;
  if (!tv::FileExists(file)) return TSentFiling::Gone;
  const auto bytes = tv::ReadFileBytes(file);
  // A file whose digest differs is no longer the mail that was sent; it stays in the outbox and
  // gets no record. An unreadable file passes here and skips the move below.
  if (bytes && SentMailDigest(*bytes) != sentDigest) return TSentFiling::Changed;
  if (bytes && MoveSentMail(appData, file, accountDir + "/" + FixedFolderName(TFolderKind::fkSent), refused)) {
    // A stale entry of the name is harmless (its digest no longer matches): what cannot be dropped stays.
    (void)ForgetSentNotMoved(accountDir, name);
    return TSentFiling::Moved;
  }
  // The record names the bytes the file is left with: the refusals may have been written into it.
  const auto left = tv::ReadFileBytes(file);
  // The digest is taken from a fresh read, not from the bytes read earlier. If that read fails
  // there is nothing to record.
  if (!left || !RecordSentNotMoved(accountDir, name, SentMailDigest(*left))) return TSentFiling::Unrecorded;
  return TSentFiling::Recorded;
}
