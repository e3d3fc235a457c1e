// What becomes of a mail the server took, shared by the outbox batch and the compose window's send: the move
// to the sent folder, with the recipients the server refused noted in the stored mail, and their listing; the
// account's record of sent mails that could not be moved.
#pragma once

#include <vector>

#include "platform/core/Strings.h"

class TAppData;
class TSmtpItem;

struct TRefusedRecipient {
  AnsiString Address;
  AnsiString Reply;  // the server's reply, one line
};

// The refused recipients OnRcptError reported for a job (addresses with the job's replies beside them).
[[nodiscard]] std::vector<TRefusedRecipient> RefusedRecipients(const TSmtpItem* item,
                                                               const std::vector<AnsiString>& addresses);
// One line per recipient, "  address: reply\n", for the messages that name them.
[[nodiscard]] AnsiString RefusedRecipientLines(const std::vector<TRefusedRecipient>& refused);
// The stored source with one "X-TV-Refused: address reply" field per refused recipient at the end of its
// header; control and 8-bit bytes of what the server said become "?".
[[nodiscard]] AnsiString WithRefusalFields(const AnsiString& source, const std::vector<TRefusedRecipient>& refused);
// Moves a sent mail file into the sent folder without replacing anything there; with refused recipients the
// file first gets their fields, so the record of the mail says to whom it did not go. False when the file
// could not be rewritten or moved (it stays where it was).
[[nodiscard]] bool MoveSentMail(const TAppData& appData, const AnsiString& fileName, const AnsiString& sentDir,
                                const std::vector<TRefusedRecipient>& refused);

// The account's record of sent mails that could not be moved and stay in the send folder, so that no send
// takes them for mails still to go: accountDir/SentNotMoved.txt, one line per mail, its file name, a tab and
// the digest of the mail it was left with (SentMailDigest; the previous version digested the whole file). A
// line of a name alone, as earlier versions wrote it, cannot tell whether the file still holds the mail that
// was sent.
struct TSentNotMoved {
  AnsiString Name;
  AnsiString Digest;  // empty: recorded without one
};
[[nodiscard]] std::vector<TSentNotMoved> ReadSentNotMoved(const AnsiString& accountDir);
// Writes the record whole (none: no file); false when it could not be written.
[[nodiscard]] bool WriteSentNotMoved(const AnsiString& accountDir, const std::vector<TSentNotMoved>& entries);
// Records one mail, in place of an entry of the same name.
[[nodiscard]] bool RecordSentNotMoved(const AnsiString& accountDir, const AnsiString& name, const AnsiString& digest);
// Drops the entry of a name; false when the record could not be written.
[[nodiscard]] bool ForgetSentNotMoved(const AnsiString& accountDir, const AnsiString& name);
// The digest of a mail file's bytes less the program's own fields (32 hexadecimal digits): a colour label, a
// read or replied mark or the refusals noted at the move do not make the mail another one.
[[nodiscard]] AnsiString SentMailDigest(const AnsiString& bytes);
// Whether a digest of the record names these bytes: SentMailDigest's, or the whole-file digest the previous
// version recorded.
[[nodiscard]] bool RecordedDigestMatches(const AnsiString& bytes, const AnsiString& digest);

// Mails the server took while the program runs, by SentMailDigest (FileSentMail notes each, whichever window
// sent it): a compose window learns that the outbox send sent the mail it stored. UI thread.
[[nodiscard]] bool SentInThisRun(const AnsiString& digest);

// Mails queued or being sent while the program runs, by SentMailDigest, whichever window sends them: another
// send of the same mail is asked about (the compose window) or left to the one running (the outbox send). A
// mark holds its digest from its making until it goes. UI thread.
class TSendingMark {
public:
  TSendingMark() = default;
  explicit TSendingMark(const AnsiString& digest);
  ~TSendingMark();
  TSendingMark(TSendingMark&& other) noexcept;
  TSendingMark& operator=(TSendingMark&& other) noexcept;
  TSendingMark(const TSendingMark&) = delete;
  TSendingMark& operator=(const TSendingMark&) = delete;

private:
  void Drop() noexcept;
  AnsiString FDigest;  // empty: holds none
};
[[nodiscard]] bool BeingSent(const AnsiString& digest);

// What became of the file of a mail the server took.
enum class TSentFiling {
  Moved,       // into the sent folder
  Gone,        // no longer in the send folder: nothing to move
  Changed,     // the send folder holds other bytes under its name (stored again meanwhile): left there to go
  Recorded,    // could not be moved: left in the send folder, recorded as sent
  Unrecorded,  // could not be moved nor recorded: the next send takes it for a mail still to go
};
// Files the send folder's mail `name` of the account whose bytes had the digest `sentDigest` when they were
// sent: moved into the sent folder (MoveSentMail), else recorded as sent with the bytes it was left with. Notes
// the digest as sent in this run whatever becomes of the file.
[[nodiscard]] TSentFiling FileSentMail(const TAppData& appData, const AnsiString& accountDir, const AnsiString& name,
                                       const AnsiString& sentDigest, const std::vector<TRefusedRecipient>& refused);
