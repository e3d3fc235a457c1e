// What becomes of a mail the server took, shared by the outbox batch and the compose window's send: the move
// to the sent folder, with the recipients the server refused noted in the stored mail, and their listing.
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
// takes them for mails still to go: their file names, one a line, in accountDir/SentNotMoved.txt.
[[nodiscard]] std::vector<AnsiString> ReadSentNotMoved(const AnsiString& accountDir);
// Writes the record whole (none: no file); false when it could not be written.
[[nodiscard]] bool WriteSentNotMoved(const AnsiString& accountDir, const std::vector<AnsiString>& names);
// Adds one name to the record.
[[nodiscard]] bool RecordSentNotMoved(const AnsiString& accountDir, const AnsiString& name);
