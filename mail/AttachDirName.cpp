// Attachment subdirectory names.
#include "mail/AttachDirName.h"

#include <string>

#include "mail/DosDate.h"
#include "mail/MimeCharSet.h"
#include "mail/MimeParser.h"
#include "mail/QelMime.h"
#include "platform/core/CodePage.h"

// Builds the name from the message id, or from the DOS date number followed by the sender's
// address when there is none.
AnsiString AttachSubDirName(TQelMime& mime) {
  AnsiString name = mime.GetMessageId();
  if (name.empty()) {
    const TMimeOptions saved = mime.Option;
    // Lifted for GetDate alone; the caller's options are put back right after.
    mime.Option.Exclude(TMimeOption::NoTimeToNow);
    const tv::TDateTime date = mime.GetDate();
    mime.Option = saved;
    name = std::to_string(DateTimeToDosDate(date)) +
           ExtractAddresses(tv::FromWide(tv::kSystemCodePage, mime.GetFrom()));
  }
  return SanitizeFileName(name);
}
